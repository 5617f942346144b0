#include "framework/core/settings/PluginGlobals.h"

#include "framework/core/PluginCliHelpers.h"

#include <algorithm>

#include <unistd.h>

namespace
{
constexpr const char* applicationName = "ZEM Marivane";
constexpr const char* settingsSuffix = "global.settings";
constexpr const char* settingsFolder = "~/.config";
constexpr const char* lockNamePrefix = "ZEM-settings-";
constexpr const char* unitTestOption = "--unit-tests";
constexpr const char* damagedSuffix = ".damaged";

juce::PropertiesFile::Options fileOptions (bool saveAllowed)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1; // saved only by an explicit synchronisation
    options.doNotSave = ! saveAllowed;
    return options;
}

// How many element ends salvageValues tries, from the last one backwards, before it gives up, and the
// largest damaged file it looks into (settings files are a few kilobytes).
constexpr int maxSalvageAttempts = 64;
constexpr juce::int64 maxSalvageBytes = 1 << 20;

/** The values of the complete "VALUE" elements at the start of a settings file that no longer parses
    as a whole (cut off while being written, or damaged further on): the text up to the end of the
    last element that still parses is closed with the root's end tag and read as JUCE reads the whole
    file. Empty when nothing before the damage can be read. */
juce::StringPairArray salvageValues (const juce::String& text)
{
    static constexpr const char* rootTag = "PROPERTIES";
    juce::StringPairArray values;
    const auto rootStart = text.indexOf ("<" + juce::String (rootTag));
    if (rootStart < 0)
        return values;

    auto searchEnd = text.length();
    for (int attempt = 0; attempt < maxSalvageAttempts; ++attempt)
    {
        const auto head = text.substring (0, searchEnd);
        const auto selfClosed = head.lastIndexOf ("/>");
        const auto closed = head.lastIndexOf ("</VALUE>");
        const auto cut = std::max (selfClosed < 0 ? -1 : selfClosed + 2, closed < 0 ? -1 : closed + 8);
        if (cut <= rootStart)
            break;

        if (const auto xml =
                juce::parseXMLIfTagMatches (text.substring (0, cut) + "</" + rootTag + ">", rootTag))
        {
            for (auto* element : xml->getChildWithTagNameIterator ("VALUE"))
            {
                const auto name = element->getStringAttribute ("name");
                if (name.isEmpty())
                    continue;
                const auto* child = element->getFirstChildElement();
                values.set (
                    name,
                    child != nullptr
                        ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                        : element->getStringAttribute ("val"));
            }
            return values;
        }
        searchEnd = cut - 1; // the damage reaches back into that element: try the one before
    }
    return values;
}

void replaceValues (juce::PropertySet& target, const juce::StringPairArray& values)
{
    target.clear();
    for (int i = 0; i < values.size(); ++i)
        target.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
}
} // namespace

//==============================================================================
PluginGlobals::SettingsStore::SettingsStore (const juce::File& path, const juce::String& lockName)
    : inMemory (path == juce::File()),
      interProcessLock (lockName)
{
    file = std::make_unique<juce::PropertiesFile> (path, fileOptions (! inMemory));
}

PluginGlobals::SettingsStore::~SettingsStore()
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    // Destroying the PropertiesFile must write nothing: the file is only written by a sync.
    file->setNeedsToBeSaved (false);
    file.reset();
}

bool PluginGlobals::SettingsStore::hasSynced()
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return synced;
}

juce::StringPairArray PluginGlobals::SettingsStore::getFileValues()
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return file->getAllProperties();
}

juce::File PluginGlobals::SettingsStore::getPath() const
{
    return file->getFile();
}

//==============================================================================
PluginGlobals::PluginGlobals() : store (&getSettingsStore()) {}

PluginGlobals::PluginGlobals (SettingsStore& storeToUse) : store (&storeToUse) {}

juce::File PluginGlobals::getSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = settingsSuffix;
    options.folderName = settingsFolder;
    options.osxLibrarySubFolder = "Application Support";
    return options.getDefaultFile();
}

juce::String PluginGlobals::getSettingsLockName()
{
    // JUCE keeps the lock as a file of this name in /var/tmp, shared by every user of the machine. The
    // first user's file is not writable for the others, whose syncs after the first would then all be
    // skipped; the user id keeps one lock per user (each user has a settings file of their own anyway).
    return lockNamePrefix + juce::File::createLegalFileName (applicationName).replaceCharacter (' ', '-') +
           "-" + juce::String ((juce::uint64) getuid());
}

PluginGlobals::SettingsStore& PluginGlobals::getSettingsStore()
{
    static SettingsStore store (hasCommandLineOption (unitTestOption) ? juce::File() : getSettingsFile(),
                                getSettingsLockName());
    return store;
}

//==============================================================================
juce::StringPairArray PluginGlobals::collectSettings()
{
    juce::PropertySet values (true);
    uiScale.storeScaleFactor (values);
    saveSettings (values);
    return values.getAllProperties();
}

void PluginGlobals::applySettings (juce::PropertySet& properties)
{
    uiScale.loadScaleFactor (properties);
    loadSettings (properties);
}

int PluginGlobals::reloadSettingsFile (juce::PropertiesFile& storeFile)
{
    if (store->inMemory)
        return reloadLoaded;

    const auto path = storeFile.getFile();
    for (int attempt = 0; attempt < reloadAttempts; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (reloadRetrySleepMs);

        if (! path.existsAsFile())
        {
            storeFile.clear();
            return reloadMissing;
        }

        // A second, read-only view; a half-written or foreign file does not load and is retried
        // (another process may be in the middle of replacing it).
        juce::PropertiesFile reader (path, fileOptions (false));
        if (reader.isValidFile())
        {
            replaceValues (storeFile, reader.getAllProperties());
            return reloadLoaded;
        }
    }

    juce::FileInputStream stream (path);
    if (! stream.openedOk())
        return reloadUnreadable;

    // The complete values before the damage are newer than this store's copy: take them over, so that
    // only the broken keys fall back (to the copy, or to defaults) and a later save keeps the rest.
    const auto salvaged = stream.getTotalLength() <= maxSalvageBytes
                              ? salvageValues (stream.readEntireStreamAsString())
                              : juce::StringPairArray();
    for (int i = 0; i < salvaged.size(); ++i)
        storeFile.setValue (salvaged.getAllKeys()[i], salvaged.getAllValues()[i]);
    return reloadUnparsable;
}

void PluginGlobals::syncSettings (int mode)
{
    auto& s = *store;
    const std::lock_guard<std::recursive_mutex> guard (s.mutex);
    auto& file = *s.file;

    bool locked = s.inMemory;
    bool enteredLock = false;
    if (! s.inMemory)
    {
        enteredLock = s.interProcessLock.enter (interProcessLockTimeoutMs);
        locked = enteredLock;
        // Another process holds the file: later syncs try again; the first one still reads.
        if (! locked && s.synced)
            return;
    }

    const auto releaseLock = [&] {
        file.setNeedsToBeSaved (false);
        if (enteredLock)
            s.interProcessLock.exit();
    };

    const int reloaded = reloadSettingsFile (file);
    if (reloaded == reloadUnreadable)
    {
        if (mode == syncStartup)
            applySettings (file);
        releaseLock();
        return;
    }

    if (locked && s.synced)
    {
        const auto mine = collectSettings();
        const auto theirs = file.getAllProperties(); // a copy: writing below changes the file's set
        juce::StringPairArray written (true);
        bool wroteAnything = false;

        for (int i = 0; i < mine.size(); ++i)
        {
            const auto key = mine.getAllKeys()[i];
            const auto value = mine.getAllValues()[i];
            const bool unchangedHere = s.lastSynced.containsKey (key) && s.lastSynced[key] == value;
            const bool theirsHasKey = theirs.containsKey (key);

            if (unchangedHere)
            {
                if (theirsHasKey)
                    continue; // keep theirs: another process may have changed it
            }
            else if (theirsHasKey && theirs[key] == value)
            {
                written.set (key, value); // already in the file
                continue;
            }

            file.setValue (key, value);
            written.set (key, value);
            wroteAnything = true;
        }

        // A damaged file is about to be replaced by a whole, valid one: keep its bytes beside it
        // so that a hand-edited file with a typo is not lost.
        if (wroteAnything && ! s.inMemory && reloaded == reloadUnparsable)
            (void) file.getFile().copyFileTo (
                file.getFile().getSiblingFile (file.getFile().getFileName() + damagedSuffix));

        if (wroteAnything && ! s.inMemory && ! file.save())
        {
            // Base stays as it was, so the same changes are tried again next time.
            releaseLock();
            return;
        }

        for (int i = 0; i < written.size(); ++i)
            s.lastSynced.set (written.getAllKeys()[i], written.getAllValues()[i]);
    }

    if (mode != syncPushChanges || ! s.synced)
    {
        applySettings (file);
        // Base gains this object's keys instead of being replaced by them: other globals objects on the
        // same store keep their own keys in base, so their unchanged values never count as changes that
        // would overwrite another process's newer ones.
        const auto loaded = collectSettings();
        for (int i = 0; i < loaded.size(); ++i)
            s.lastSynced.set (loaded.getAllKeys()[i], loaded.getAllValues()[i]);
        s.synced = true;
    }

    releaseLock();
}

bool PluginGlobals::hasUnsavedChanges()
{
    auto& s = *store;
    const std::lock_guard<std::recursive_mutex> guard (s.mutex);
    if (! s.synced)
        return false;

    const auto mine = collectSettings();
    for (int i = 0; i < mine.size(); ++i)
    {
        const auto key = mine.getAllKeys()[i];
        if (! s.lastSynced.containsKey (key) || s.lastSynced[key] != mine.getAllValues()[i])
            return true;
    }
    return false;
}

void PluginGlobals::syncIfChanged()
{
    if (hasUnsavedChanges())
        syncSettings (syncPushChanges);
}

void PluginGlobals::resetSettings()
{
    uiScale.resetScaleFactor();
    onReset();
    syncSettings (syncPushChanges);
}
