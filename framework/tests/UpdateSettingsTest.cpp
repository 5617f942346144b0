#include "framework/core/update/PluginUpdateSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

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
        { "mirror over https with blanks", true, " https://mirror.example ", "https://mirror.example" },
        { "plain http to a loopback host", true, "http://127.0.0.1:8080", makers },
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

TEST (UpdateSettingsTest, SynchronisingNeverReplacesTheConfiguredAddress)
{
    const auto folder = juce::File::createTempFile ("update-settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("test.global.settings");
    const auto lockName = "ZEM-update-settings-keep-" + juce::String (getpid());
    const juce::String mirror = "https://mirror.example";
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile writer (file, options);
        writer.setValue ("scaleFactor", "100%");
        writer.setValue (PluginUpdateSettings::feedAddressKey, mirror);
        ASSERT_TRUE (writer.saveIfNeeded());
    }
    const auto storedAddress = [&file] {
        juce::PropertiesFile::Options options;
        options.doNotSave = true;
        return juce::PropertiesFile (file, options).getValue (PluginUpdateSettings::feedAddressKey);
    };

    // Other globals synchronised the store first; the update settings join later and push before
    // they have read anything: their default must not reach the file.
    PluginGlobals::SettingsStore store (file, lockName);
    PluginGlobals others (store);
    others.syncSettings (PluginGlobals::syncStartup);
    PluginUpdateSettings settings (store);
    settings.syncSettings (PluginGlobals::syncPushChanges);
    EXPECT_EQ (storedAddress(), mirror);
    settings.resetSettings();
    EXPECT_EQ (storedAddress(), mirror) << "a reset restores the default in memory only";

    settings.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (settings.getFeedAddress(), mirror);
    EXPECT_EQ (settings.makeService().getFeedAddress(), mirror + "/update/latest.json");
    others.syncSettings (PluginGlobals::syncReload);
    EXPECT_EQ (storedAddress(), mirror);

    folder.deleteRecursively();
    juce::File ("/var/tmp").getChildFile (lockName).deleteFile();
}
} // namespace MARIVANE_UNITY_ID
