#pragma once

#include "framework/core/settings/PluginUiScale.h"

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>

/** Process-wide user settings shared with every other process of the product.

    One settings file per user ("~/.config/ZEM Marivane.global.settings", JUCE's XML form for a
    `juce::PropertiesFile`) holds the interface scale ("scaleFactor") and the product's own keys,
    which a subclass adds through loadSettings / saveSettings / onReset. Every plug-in instance in
    every host process and the standalone application share it: a `SettingsStore` keeps one
    in-memory copy per process, and `syncSettings` merges this process's changes with the file
    three ways (mine = the current values, theirs = the file, base = the values of the last
    synchronisation) under an inter-process lock, so that two processes changing different keys
    never lose each other's changes.

    Threads: any thread but the audio thread; every store operation runs under the store's
    recursive mutex, and the inter-process lock is entered inside it. `PluginGlobals` objects
    borrow the store and may come and go; all objects of a process share the same store, file and
    scale text. */
class PluginGlobals
{
public:
    /** Synchronisation modes of syncSettings. */
    static constexpr int syncPushChanges = 0; ///< write this process's changes, keep its values
    static constexpr int syncReload = 1;      ///< also take over changes made by other processes
    static constexpr int syncStartup = 2;     ///< as reload; re-applies memory when the file is unreadable

    /** Results of reloadSettingsFile. */
    static constexpr int reloadMissing = 0;
    static constexpr int reloadLoaded = 1;
    static constexpr int reloadUnparsable = 2;
    static constexpr int reloadUnreadable = 3;

    /** How long a synchronisation waits for another process's lock (ms). */
    static constexpr int interProcessLockTimeoutMs = 2000;
    static constexpr int reloadAttempts = 5;
    static constexpr int reloadRetrySleepMs = 20;

    /** The settings file, its last synchronised values and the inter-process lock of one process.
        Stores on the same file in different processes (or in one test) cooperate through the
        file and the lock name. */
    class SettingsStore
    {
    public:
        /** A store on the given file; an empty path (`juce::File()`) keeps everything in memory.
            Every process of the product uses the same lock name for the same file; tests use a
            temporary file and a lock name of their own. [any] */
        SettingsStore (const juce::File& path, const juce::String& lockName);

        /** Writes nothing: clears the file's needs-saving flag first. */
        ~SettingsStore();

        SettingsStore (const SettingsStore&) = delete;
        SettingsStore& operator= (const SettingsStore&) = delete;

        [[nodiscard]] bool isInMemory() const noexcept { return inMemory; }

        /** True after the first successful load. [any] */
        [[nodiscard]] bool hasSynced();

        /** The values of the store's file copy ("theirs" as last read, plus what was written). [any] */
        [[nodiscard]] juce::StringPairArray getFileValues();

        /** The path of the settings file (empty for an in-memory store). */
        [[nodiscard]] juce::File getPath() const;

    private:
        friend class PluginGlobals;

        std::recursive_mutex mutex;
        std::unique_ptr<juce::PropertiesFile> file;
        juce::StringPairArray lastSynced { true }; // keys compare case-insensitively
        bool synced = false;
        const bool inMemory;
        juce::InterProcessLock interProcessLock;
    };

    /** Globals on the process-wide store. [any] */
    PluginGlobals();

    /** Globals on a store that the caller keeps alive (tests). [any] */
    explicit PluginGlobals (SettingsStore& storeToUse);

    virtual ~PluginGlobals() = default;

    PluginGlobals (const PluginGlobals&) = delete;
    PluginGlobals& operator= (const PluginGlobals&) = delete;

    /** Reads the subclass's keys from the set (missing or broken values read as defaults). */
    virtual void loadSettings (juce::PropertySet& properties) { juce::ignoreUnused (properties); }

    /** Writes the subclass's keys into the set. */
    virtual void saveSettings (juce::PropertySet& properties) { juce::ignoreUnused (properties); }

    /** Restores the subclass's defaults. */
    virtual void onReset() {}

    /** The default settings file: JUCE's default `juce::PropertiesFile` location for the
        application "ZEM Marivane", suffix "global.settings", folder "~/.config" (on Linux
        "~/.config/ZEM Marivane.global.settings"). [any] */
    [[nodiscard]] static juce::File getSettingsFile();

    /** The lock name every process of the product run by this user takes for the settings file:
        "ZEM-settings-ZEM-Marivane-" followed by the user id (the lock lives in a folder shared by
        all users, and another user's lock file cannot be opened). [any] */
    [[nodiscard]] static juce::String getSettingsLockName();

    /** The process-wide store, created on first use (in memory when the process was started with
        "--unit-tests") and destroyed at process exit. [any] */
    [[nodiscard]] static SettingsStore& getSettingsStore();

    /** The store these globals use. */
    [[nodiscard]] SettingsStore& getStore() const noexcept { return *store; }

    /** Synchronises with the file (see the class comment; modes syncPushChanges, syncReload,
        syncStartup). Skipped when another process holds the lock for more than 2000 ms, except at
        the first synchronisation, which then only reads. [message, or the engine's construction
        and destruction thread] */
    void syncSettings (int mode);

    /** True when a current value differs from (or is missing in) the last synchronised values;
        false before the first synchronisation. [any] */
    [[nodiscard]] bool hasUnsavedChanges();

    /** syncSettings (syncPushChanges) when there are unsaved changes. */
    void syncIfChanged();

    /** Stores the scale "100%", calls onReset, then pushes the changes. */
    void resetSettings();

    /** The current values: "scaleFactor" first, then the subclass's keys. [any] */
    [[nodiscard]] juce::StringPairArray collectSettings();

    /** Applies a set: the scale (default "100%"), then the subclass's keys. [any] */
    void applySettings (juce::PropertySet& properties);

    /** Re-reads the store's file into `storeFile` (caller holds the store's mutex): returns
        reloadMissing (values cleared), reloadLoaded, reloadUnparsable or reloadUnreadable after up
        to five attempts 20 ms apart. Unreadable leaves the values as they were; unparsable keeps
        them too but takes over the complete "VALUE" elements that still parse before the damage
        (a file cut off while being written keeps every value written before the cut). An
        in-memory store returns reloadLoaded without touching anything. */
    [[nodiscard]] int reloadSettingsFile (juce::PropertiesFile& storeFile);

    /** The interface scale (its state is process-wide). */
    PluginUiScale uiScale;

private:
    SettingsStore* store;
};
