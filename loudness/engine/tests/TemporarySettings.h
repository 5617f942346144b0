#pragma once

// Settings fixtures for the globals and user-settings tests: a temporary home folder (HOME points at
// it while the fixture lives, so the product's default settings file and the user's music folder lie
// inside it) and settings stores on that file with a lock name of their own.

#include "framework/core/settings/PluginGlobals.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome() : folder (juce::File::createTempFile ("home"))
    {
        folder.createDirectory();
        if (const char* previous = std::getenv ("HOME"))
            previousHome = previous;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        static int counter = 0;
        lockName = "ZEM-settings-test-" + juce::String (getpid()) + "-" + juce::String (++counter);
    }

    ~ScopedTemporaryHome()
    {
        if (previousHome)
            setenv ("HOME", previousHome->c_str(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
        // JUCE keeps inter-process locks as files in /var/tmp (or /tmp).
        juce::File ("/var/tmp").getChildFile (lockName).deleteFile();
        juce::File ("/tmp").getChildFile (lockName).deleteFile();
    }

    ScopedTemporaryHome (const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator= (const ScopedTemporaryHome&) = delete;

    const juce::File& getFolder() const { return folder; }

    /** The product's settings file as every process would find it with this home. */
    juce::File getSettingsFile() const { return PluginGlobals::getSettingsFile(); }

    /** A store on the settings file, as one process of the product holds it. */
    std::unique_ptr<PluginGlobals::SettingsStore> makeStore() const
    {
        return std::make_unique<PluginGlobals::SettingsStore> (getSettingsFile(), lockName);
    }

    /** Writes a settings file holding exactly these values (as another process would have saved it). */
    void writeSettingsFile (const juce::StringPairArray& values) const
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile file (getSettingsFile(), options);
        for (int i = 0; i < values.size(); ++i)
            file.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
        getSettingsFile().getParentDirectory().createDirectory();
        [[maybe_unused]] const bool saved = file.save();
        jassert (saved);
    }

private:
    juce::File folder;
    std::optional<std::string> previousHome;
    juce::String lockName;
};
