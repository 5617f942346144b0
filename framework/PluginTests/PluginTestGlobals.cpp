// Settings file sync suite: process-wide settings as several processes see them. Two settings
// objects with separate stores on one file stand for two processes; further stores stand for a fresh
// process, a settings path that cannot be read and a damaged file. Everything happens in a fresh
// temporary folder with a lock name of its own, never on the real settings file.

#include "framework/PluginTests/PluginTest.h"

#include "framework/core/settings/PluginGlobals.h"

#include <random>

namespace
{
constexpr const char* defaultText = "default";

// Checks report this function's name, as the other failures of this suite do.
#define GLOBALS_EXPECT(condition, checkText)                                                                 \
    PluginTests::expect ((condition), (checkText), __FILE__, __LINE__, "runGlobalsStorageTest")

/** Settings with two keys of their own, "first" and "second". */
class PluginTestGlobals : public PluginGlobals
{
public:
    explicit PluginTestGlobals (SettingsStore& storeToUse) : PluginGlobals (storeToUse) {}

    void loadSettings (juce::PropertySet& properties) override
    {
        first = properties.getValue ("first", defaultText);
        second = properties.getValue ("second", defaultText);
    }

    void saveSettings (juce::PropertySet& properties) override
    {
        properties.setValue ("first", first);
        properties.setValue ("second", second);
    }

    juce::String first { defaultText };
    juce::String second { defaultText };
};

/** One key of a settings file, read without ever writing it; "absent" when missing. */
juce::String readValue (const juce::File& file, const juce::String& key)
{
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile properties (file, options);
    return properties.containsKey (key) ? properties.getValue (key) : juce::String ("absent");
}

juce::String randomLockName()
{
    std::random_device source;
    const auto high = static_cast<juce::uint64> (source());
    const auto low = static_cast<juce::uint64> (source());
    return "ZEM-test-globals-" +
           juce::String::toHexString ((juce::int64) ((high << 32) | (low & 0xffffffffu)));
}

/** Deletes the folder with everything in it on every way out. */
struct ScopedFolderDeletion
{
    explicit ScopedFolderDeletion (juce::File folderToDelete) : folder (std::move (folderToDelete)) {}
    ~ScopedFolderDeletion() { folder.deleteRecursively (false); }
    ScopedFolderDeletion (const ScopedFolderDeletion&) = delete;
    ScopedFolderDeletion& operator= (const ScopedFolderDeletion&) = delete;

    juce::File folder;
};
} // namespace

void PluginTest::runGlobalsStorageTest()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zem-common-globals-" + juce::Uuid().toString());
    GLOBALS_EXPECT (folder.createDirectory().wasOk(), "folder.createDirectory()");
    const ScopedFolderDeletion cleanUp (folder);
    const auto lockName = randomLockName();
    const auto file = folder.getChildFile ("test.global.settings");

    // Two processes on one file: a change merged by one keeps the other's value for a key it did
    // not change; only a reload brings the other's value into memory.
    {
        PluginGlobals::SettingsStore storeA (file, lockName);
        PluginGlobals::SettingsStore storeB (file, lockName);
        {
            PluginTestGlobals stale (storeA);
            PluginTestGlobals other (storeB);
            stale.syncSettings (PluginGlobals::syncStartup);
            other.syncSettings (PluginGlobals::syncStartup);

            other.second = "saved";
            other.syncSettings (PluginGlobals::syncPushChanges);

            stale.first = "changed";
            stale.syncIfChanged();
            GLOBALS_EXPECT (readValue (file, "first") == "changed",
                            "readValue(file, \"first\") == \"changed\"");
            GLOBALS_EXPECT (readValue (file, "second") == "saved",
                            "readValue(file, \"second\") == \"saved\"");

            stale.syncSettings (PluginGlobals::syncReload);
            GLOBALS_EXPECT (stale.second == "saved", "stale.second == \"saved\"");
        }
    }

    // A fresh process that loads and changes nothing leaves the file byte for byte as it was.
    {
        const auto before = file.loadFileAsString();
        PluginGlobals::SettingsStore storeC (file, lockName);
        PluginTestGlobals fresh (storeC);
        fresh.syncSettings (PluginGlobals::syncStartup);
        fresh.syncIfChanged();
        GLOBALS_EXPECT (file.loadFileAsString() == before, "file.loadFileAsString() == before");
    }

    // A directory where the settings file should be: never replaced, and memory keeps its value.
    {
        const auto unreadable = folder.getChildFile ("unreadable.global.settings");
        GLOBALS_EXPECT (unreadable.createDirectory().wasOk(), "unreadable.createDirectory()");
        PluginGlobals::SettingsStore storeD (unreadable, lockName);
        PluginTestGlobals blocked (storeD);
        blocked.syncSettings (PluginGlobals::syncStartup);
        blocked.first = "kept";
        blocked.syncSettings (PluginGlobals::syncPushChanges);
        blocked.syncIfChanged();
        GLOBALS_EXPECT (unreadable.isDirectory(), "unreadable.isDirectory()");
        GLOBALS_EXPECT (blocked.first == "kept", "blocked.first == \"kept\"");
    }

    // A damaged file is replaced by the first sync with changes, holding every current value.
    {
        const auto corrupt = folder.getChildFile ("corrupt.global.settings");
        GLOBALS_EXPECT (corrupt.replaceWithText ("not settings"),
                        "corrupt.replaceWithText(\"not settings\")");
        PluginGlobals::SettingsStore storeE (corrupt, lockName);
        PluginTestGlobals healing (storeE);
        healing.syncSettings (PluginGlobals::syncStartup);
        healing.first = "healed";
        healing.syncSettings (PluginGlobals::syncPushChanges);
        GLOBALS_EXPECT (readValue (corrupt, "first") == "healed",
                        "readValue(corrupt, \"first\") == \"healed\"");
        GLOBALS_EXPECT (readValue (corrupt, "second") == "default",
                        "readValue(corrupt, \"second\") == \"default\"");
    }
}

#undef GLOBALS_EXPECT
