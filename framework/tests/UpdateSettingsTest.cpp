#include "framework/core/update/PluginUpdateSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
/** Writes a settings file holding one feed address (or none) and reads it back through a store. */
juce::String
feedAddressRead (const juce::File& file, const juce::String& lockName, const juce::String* stored)
{
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile writer (file, options);
        writer.clear();
        if (stored != nullptr)
            writer.setValue (PluginUpdateSettings::feedAddressKey, *stored);
        EXPECT_TRUE (writer.saveIfNeeded());
    }
    PluginGlobals::SettingsStore store (file, lockName);
    PluginUpdateSettings settings (store);
    settings.syncSettings (PluginGlobals::syncStartup);
    return settings.getFeedAddress();
}
} // namespace

TEST (UpdateSettingsTest, FeedAddressIsASettingThatRefusesUnsafeValues)
{
    const auto folder = juce::File::createTempFile ("update-settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("test.global.settings");
    const auto lockName = "ZEM-update-settings-test-" + juce::String (getpid());

    struct Case
    {
        const char* label;
        bool present;
        juce::String stored;
        juce::String expected;
    };
    const juce::String makers = PluginUpdateService::defaultBaseAddress;
    const Case cases[] = {
        { "missing key", false, {}, makers },
        { "mirror over https", true, "https://mirror.example", "https://mirror.example" },
        { "loopback test server", true, " http://127.0.0.1:8080 ", "http://127.0.0.1:8080" },
        { "plain http elsewhere", true, "http://mirror.example", makers },
        { "not an address", true, "file:///etc/passwd", makers },
        { "empty", true, "", makers },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (feedAddressRead (file, lockName, c.present ? &c.stored : nullptr), c.expected);
    }

    PluginGlobals::SettingsStore store (file, lockName);
    PluginUpdateSettings settings (store);
    settings.syncSettings (PluginGlobals::syncStartup);
    EXPECT_EQ (settings.makeService().getFeedAddress(), makers + "/update/latest.json");

    folder.deleteRecursively();
    juce::File ("/var/tmp").getChildFile (lockName).deleteFile();
}
