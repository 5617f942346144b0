#pragma once

/** Edits of the shared presets or themes list, as the preset manager, the host's program interface and
    the editor run them: save the current settings, replace, insert, delete, move, rename, import from
    and export to files, save as default and factory reset.

    Every edit goes to a copy of the list that then replaces the shared one (LoudnessPresets::
    editSharedList), and ends by pushing the change to the settings file and reloading it, so the lists
    of every instance and process follow. The merge with the factory documents on reload keeps factory
    entries as they are embedded and user entries only with "user": true and a name no factory entry
    has (LoudnessGlobals::mergeUserDocument). So that no edit is silently undone by the next reload,
    factory entries are read-only here (not replaced, renamed or deleted, and user entries never move
    in front of them), stored entries are marked "user": true, and a user entry may not take a factory
    entry's name: such an edit is refused with a message and changes nothing.

    Positions are indices into the whole list. The presets list begins with the factory entry "Full
    Reset" (getNumFixedEntries), which no edit touches and no export writes.

    Preset and theme files ("*.preset", "*.theme") hold a bare JSON array of preset (or theme) objects.
    They are untrusted input, read by the product's strict JSON reader (PluginJsonReader) within
    maximumFileBytes, maximumFileDepth and maximumFileKeys, with nothing after the array. An import takes
    a whole file or nothing: a file over those limits, that does not parse, is not an array or holds an
    entry a load would refuse (LoudnessPresets::validatePreset) or a name longer than maximumNameLength
    changes nothing. Names are kept as text and never used as paths; an export writes to a temporary file
   beside the chosen one and renames it when complete.

    Threads: [message], except where a function says otherwise.
*/

#include "framework/core/PluginJsonReader.h"
#include "loudness/processor/LoudnessPresets.h"

#include <string_view>
#include <vector>

class LoudnessGlobals;

class LoudnessPresetList
{
public:
    /** The list of `type`; `globals` (which outlives this) synchronises the settings file. */
    LoudnessPresetList (PresetType type, LoudnessGlobals& globals);

    /** Largest preset or theme file imported: a thousand presets of every parameter take about 12 MB. */
    static constexpr size_t maximumFileBytes = 32 * 1024 * 1024;
    /** Deepest nesting of a preset file (a valid one nests three levels). */
    static constexpr int maximumFileDepth = 16;
    /** Most distinct keys a preset file names (every parameter identifier, old and new, is under 600). */
    static constexpr int maximumFileKeys = 4096;
    /** Longest text a preset file holds (a description, a tag, a name), in UTF-8 bytes: the reader
        refuses a longer one where it gets too long, without copying the rest of it. */
    static constexpr size_t maximumFileTextBytes = 64 * 1024;
    /** Longest preset or theme name, in characters (also for a preset's "themeNameHint"). A name is one
        line: a row of the lists, a menu item, the host's program name (VST3 hands those over in 128
        UTF-16 units); the longest factory name has 41 characters. Twice the host's room is plenty for
        any name a person gives, and keeps every place a name is shown, compared or stored cheap (a
        file holding a name of millions of characters is refused in the reader). */
    static constexpr int maximumNameLength = 256;

    /** A preset (theme) file read for an import: its checked entries, or why it was refused. */
    struct ImportFile
    {
        juce::Result result = juce::Result::ok();
        juce::Array<juce::var> entries;
    };

    [[nodiscard]] PresetType getType() const noexcept { return type; }
    /** Entries at the head of the list that no edit touches: 1 for presets ("Full Reset"), 0 for themes. */
    [[nodiscard]] int getNumFixedEntries() const noexcept { return type == PRESET_TYPE_PRESETS ? 1 : 0; }

    //==============================================================================
    // Reading. [any]

    [[nodiscard]] juce::var getList() const { return LoudnessPresets::getSharedList (type); }
    [[nodiscard]] int size() const;
    /** The entry at `index`, void outside the list. */
    [[nodiscard]] juce::var getEntry (int index) const;
    /** The first entry whose "name" equals `name`, void when none. */
    [[nodiscard]] juce::var findEntry (const juce::String& name) const;
    /** True when the entry at `index` is a factory entry (its name is a factory name). */
    [[nodiscard]] bool isFactoryEntry (int index) const;
    /** True when an entry of the embedded factory document has this name. */
    [[nodiscard]] static bool isFactoryName (PresetType type, const juce::String& name);

    //==============================================================================
    // Edits. [message]

    /** Saves the current values of every host parameter (LoudnessPresets::createPreset) as a user entry
        named `name` (any text, the empty one too): in place of the user entry of that name when there
        is one, otherwise directly after `selectedIndex` (never in front of a factory entry), or at the
        end when `selectedIndex` is -1. `savedIndex` receives the entry's position. A factory name is
        refused. */
    [[nodiscard]] juce::Result saveCurrent (const PluginParams& store,
                                            const juce::String& name,
                                            int selectedIndex,
                                            int* savedIndex = nullptr);

    /** Replaces the user entry at `index` by `entry` (an edited copy), marked as a user entry. */
    [[nodiscard]] juce::Result replaceEntry (int index, const juce::var& entry);

    /** Inserts `entry`, marked as a user entry, at `index` (limited to the user entries' part). */
    [[nodiscard]] juce::Result insertEntry (int index, const juce::var& entry);

    /** Deletes the entries at `indices` (refused whole when one is a factory entry). */
    [[nodiscard]] juce::Result deleteEntries (const std::vector<int>& indices);

    /** Moves each selected user entry one place up (down); an entry that would cross a factory entry, the
        list's end or a selected entry that cannot move stays. Returns the new positions of the
        selected entries, ascending. */
    std::vector<int> moveUp (const std::vector<int>& indices);
    std::vector<int> moveDown (const std::vector<int>& indices);

    /** Renames the user entry at `index` (the host's program rename). */
    [[nodiscard]] juce::Result renameEntry (int index, const juce::String& newName);

    /** Appends every entry of a preset (theme) file as a user entry: readImportFile, then addImported. */
    [[nodiscard]] juce::Result importFromFile (const juce::File& file,
                                               int* numImported = nullptr,
                                               juce::StringArray* skippedNames = nullptr);

    /** Reads and checks a preset (theme) file for an import, touching no list (so a worker thread can
        do it): a file that cannot be read, is over the limits or does not parse, whose top level is not
        an array, that holds a name longer than maximumNameLength or an entry a load would refuse, is
        refused whole with a message naming it; the message begins "Failed to parse JSON data" for all
        but an unreadable file. [any] */
    [[nodiscard]] static ImportFile readImportFile (const juce::File& file, PresetType type);

    /** Appends `entries` (checked by readImportFile) as user entries. Entries named like a factory
        entry are already in the list: they are skipped and their names given in `skippedNames`.
        `numImported` receives the number appended. [message] */
    [[nodiscard]] juce::Result addImported (const juce::Array<juce::var>& entries,
                                            int* numImported = nullptr,
                                            juce::StringArray* skippedNames = nullptr);

    /** Writes the entries at `indices` (ascending, "Full Reset" never) to `file` as a preset file,
        through a temporary file beside it; an existing file is replaced only when the new one is
        complete. */
    [[nodiscard]] juce::Result exportToFile (const std::vector<int>& indices, const juce::File& file) const;

    /** Stores the current values as the user's default preset (named "default"), shared by presets and
        themes: presets store every host parameter, themes only the twelve colours. Values already in
        the default preset that this save does not write are kept, so saving a theme as default never
        loses the default preset's other settings. */
    void saveAsDefault (const PluginParams& store);

    /** Restores the factory list (every user entry of this type goes). Presets clear the default
        preset; themes remove only the colours from it (the whole default preset when it then holds
        nothing else). */
    void factoryReset();

    //==============================================================================
    /** The entries of a preset file's text, each checked (see readImportFile); messages name the text
        `sourceName`. [any] */
    [[nodiscard]] static juce::Result parseFileText (const juce::String& text,
                                                     PresetType type,
                                                     juce::Array<juce::var>& entries,
                                                     const juce::String& sourceName);
    /** The same over the file's bytes (UTF-8). [any] */
    [[nodiscard]] static juce::Result parseFileDocument (std::string_view text,
                                                         PresetType type,
                                                         juce::Array<juce::var>& entries,
                                                         const juce::String& sourceName);
    /** The limits a preset or theme file is read within. */
    [[nodiscard]] static PluginJsonReader::Limits fileLimits();
    /** Fails, naming `what`, for a name longer than maximumNameLength. [any] */
    [[nodiscard]] static juce::Result checkNameLength (const juce::String& name, const juce::String& what);
    /** The text of a preset file: the JSON array, with line breaks, at most 15 decimal places. */
    [[nodiscard]] static juce::String toFileText (const juce::Array<juce::var>& entries);

private:
    /** Position of the first entry after the factory entries at the head of the list. */
    [[nodiscard]] int firstUserIndex (const juce::Array<juce::var>& list) const;
    [[nodiscard]] juce::Result checkUserName (const juce::String& name) const;
    /** An entry a load takes and a reload keeps (see validatePreset and checkUserName). */
    [[nodiscard]] juce::Result checkStorable (const juce::var& entry) const;
    /** Pushes the changed list to the settings file and reloads it. */
    void persist();

    const PresetType type;
    LoudnessGlobals& globals;
};
