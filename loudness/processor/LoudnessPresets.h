#pragma once

/** Presets and themes: named sets of parameter values in one JSON format, loaded into the parameter
    store and matched back against it.

    Format (an object; every key optional, unknown keys are kept and ignored): "name" (text, the
    identity: matching, merging and theme lookup compare it exactly; "Full Reset" is special),
    "parametersInt", "parametersFloat", "parametersBool" (objects: parameter identifier -> number, or
    boolean for bools; a version-1 preset may use the decimal index of the parameter-migration lists
    instead of the identifier), "options" ("version": absent means 1, documents written now carry 2;
    "scaleLookahead": look-ahead times are multiples of the loudness type's window;
    "forceLoadPresetRanges": the preset's ranges load even when the user does not load preset ranges),
    "themeNameHint" (the theme loaded with the preset), and for the browser "category",
    "categoryOrder", "tags", "description" and "user" (a user entry; see LoudnessGlobals). A theme is a
    preset carrying the twelve theme colours; loaded as a theme, it changes only those.

    The lists live in the process-wide documents of LoudnessGlobals (factory entries merged with the
    user's); LoudnessPresetList edits them. One LoudnessPresets object per PresetType loads entries into
    the store of its target and remembers what was loaded (the name, and for presets whether the preset
    forced its ranges: the hints the saved state carries).

    A load checks the preset first: one whose parameter objects or options have the wrong JSON type, or
    whose parameter values have the wrong type, is refused with a message and changes nothing. Values
    are limited as the store keeps them (the store clamps to each parameter's range; an int without a
    range is limited to its choice list). Target SPL and loudness-compensated gain convert with one
    convention, targetSPL = referenceSPL - marivaneV3 (LoudnessStateSerialization::targetSplForGain).

    Threads: [message] (the construction thread for the default preset). A preset load suspends the
    target's processing for its whole duration; the static-data mutex of LoudnessGlobals is held only to
    copy or replace a list; no lock is held while parameters are set.
*/

#include "loudness/processor/LoudnessPresetFilters.h"
#include "loudness/processor/LoudnessState.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

class LoudnessParams;
class LoudnessPresetTarget;

/** Which list a LoudnessPresets object serves. */
enum PresetType : int
{
    PRESET_TYPE_PRESETS = 0,
    PRESET_TYPE_THEMES = 1
};

/** The word for an entry of a list, as messages use it: "theme" or "preset". */
[[nodiscard]] inline const char* presetTypeWord (PresetType type) noexcept
{
    return type == PRESET_TYPE_THEMES ? "theme" : "preset";
}

/** What matching found: an entry, the "Full Reset" state, or nothing. */
struct LoudnessPresetMatch
{
    enum Kind
    {
        none,      ///< no entry matches the current parameters
        fullReset, ///< the parameters are what "Full Reset" gives (the defaults and the default preset)
        entry      ///< an ordinary entry matches
    };

    Kind kind = none;
    /** 0-based position in the list (of the "Full Reset" entry for fullReset); -1 for none. */
    int index = -1;

    /** The editor's 1-based id: index + 1, or 0 for none. */
    [[nodiscard]] int getId() const noexcept { return index + 1; }
};

class LoudnessPresets
{
public:
    //==============================================================================
    // Keys of the format.
    static constexpr const char* nameKey = "name";
    static constexpr const char* intsKey = "parametersInt";
    static constexpr const char* floatsKey = "parametersFloat";
    static constexpr const char* boolsKey = "parametersBool";
    static constexpr const char* optionsKey = "options";
    static constexpr const char* versionKey = "version";
    static constexpr const char* scaleLookaheadKey = "scaleLookahead";
    static constexpr const char* forceLoadPresetRangesKey = "forceLoadPresetRanges";
    static constexpr const char* themeNameHintKey = "themeNameHint";
    static constexpr const char* categoryKey = "category";
    static constexpr const char* categoryOrderKey = "categoryOrder";
    static constexpr const char* tagsKey = "tags";
    static constexpr const char* descriptionKey = "description";
    static constexpr const char* userKey = "user";

    /** The preset that restores the factory state (the defaults, then the user's default preset). */
    static constexpr const char* fullResetName = "Full Reset";
    /** The version documents are written in; version 1 may address parameters by index. */
    static constexpr int currentVersion = 2;
    /** A float matches when it differs from the current value by less than this. */
    static constexpr float matchTolerance = 0.01f;
    /** A target SPL converted into a gain is limited to +-48 dB. */
    static constexpr float maxConvertedGainDb = 48.0f;

    /** An object for the list of `type`, writing the store of `target` (which outlives it). */
    LoudnessPresets (PresetType type, LoudnessPresetTarget& target);

    [[nodiscard]] PresetType getType() const noexcept { return type; }
    [[nodiscard]] LoudnessPresetTarget& getTarget() noexcept { return target; }

    //==============================================================================
    // Loading. [message]

    /** Loads a preset (or, for the themes object, a theme) into the store. A void preset changes
        nothing. A preset the check refuses (see validatePreset) changes nothing and gives the reason.
        Otherwise, for presets named "Full Reset": every parameter is reset and the default preset is
        loaded (loadDefaultPreset). Any other: a version-1 preset is converted (migratePreset; an entry
        of the shared list is replaced there by its converted form), then its values are set in four
        passes (latency-shaping parameters, the others, and both again, so that values which depend
        on each other settle), each pass ints, floats, bools. With `applyFilters` a preset skips what
        the load filters withhold and a theme sets only the twelve theme colours. "gainReduction" and
        "gainChangeWrite" never come from a preset. Float conversions by the current
        "marivaneModeV2": in modes 1 and 2 (target SPL) a "targetSPL" is set as is and a "marivaneV3"
        becomes targetSPL = targetSplForGain (referenceSPL, gain); in modes 0 and 3 (gain) a
        "targetSPL" becomes marivaneV3 = gainForTargetSpl (referenceSPL, target) limited to +-48 dB
        and a "marivaneV3" is set as is. A preset holding both keys uses the one of the mode. With
        "scaleLookahead" the look-ahead times ("lookaheadBudgetMs", "lookaheadMs", "lookaheadMsV2",
        "attackBudgetMs") are multiplied by the selected loudness type's window in ms. Finally every
        store listener hears allChanged. Presets suspend the target's processing meanwhile. */
    [[nodiscard]] juce::Result loadPreset (const juce::var& preset, bool applyFilters);

    /** Presets: loads the user's default preset without filters, or, when there is none, only sets the
        name to the factory default name (empty) and clears the force flag. A default preset the check
        refuses counts as none, and the failure says why. A default preset is never taken for "Full
        Reset", whatever its name. */
    [[nodiscard]] juce::Result loadDefaultPreset();

    /** Presets: with the user setting "resetOnPresetLoad" on, resets every parameter before an ordinary
        preset (not a void one, not "Full Reset"), sparing what the preset will not load
        (isResetSparedForPreset, or isResetSparedForForcedRanges when it forces its ranges). */
    void resetBeforeLoad (const juce::var& preset);

    //==============================================================================
    // Matching. [message]

    /** The 1-based position of the list entry that matches the current parameters, or 0 (see
        findMatch); sets the current index (0-based, 0 when none). */
    int findMatchingPreset();

    /** Compares every entry but "Full Reset" with the current parameters, each key in the form a load
        would store it, through the filters a load applies (presets: the load filters with the entry's
        own force flag, the mode's target-SPL or gain key; themes: the twelve colours only): ints and
        bools exactly, floats within matchTolerance; an entry without compared keys matches. Among the
        matching entries the last named like the preset last loaded wins, else the only one, else none.
        Presets: the state "Full Reset" gives (the defaults and the default preset) is reported as the
        "Full Reset" entry when "Full Reset" was loaded last and nothing changed since (a factory preset
        may hold exactly the defaults), or when no entry matches. */
    LoudnessPresetMatch findMatch();

    /** 0-based index of the entry last matched, 0 when none (the host's current program). */
    [[nodiscard]] int getCurrentIndex() const noexcept { return currentIndex; }
    /** The result of the last findMatch. */
    [[nodiscard]] const LoudnessPresetMatch& getLastMatch() const noexcept { return lastMatch; }

    //==============================================================================
    // What the saved state carries. [message]

    /** The name of the preset last loaded (or restored from a state) and its force flag. */
    [[nodiscard]] const LoudnessPresetHints& getHints() const noexcept { return hints; }
    [[nodiscard]] const juce::String& getCurrentName() const noexcept { return hints.currentName; }
    [[nodiscard]] bool getLoadedPresetForcesLoadPresetRanges() const noexcept
    {
        return hints.loadedPresetForcesLoadPresetRanges;
    }
    /** Takes over hints read from a saved state. */
    void restoreHints (const LoudnessPresetHints& restored);

    //==============================================================================
    // The format. [any]

    /** The parameter index a key names for `kind` (PARAM_RESET_KIND_INT, _FLOAT or _BOOL), or -1. A
        key of digits only (the empty key counts as one) resolves only in version 1, through the
        parameter-migration list of its kind (position = the key's value); then, like any key, by the
        parameter identifiers. Names that are no identifier any more resolve to -1. */
    [[nodiscard]] static int findParameterIndex (int version, const juce::String& key, int kind);

    /** For a "parametersFloat" object holding both "targetSPL" and "marivaneV3": the one the mode does
        not use (marivaneV3 in mode 2, targetSPL in modes 0, 1 and 3); otherwise none. */
    [[nodiscard]] static std::optional<int> getExcludedFloatParameter (const juce::var& parametersFloat,
                                                                       int marivaneMode);

    /** The preset's "options" "forceLoadPresetRanges" (false when missing). */
    [[nodiscard]] static bool getForceLoadPresetRanges (const juce::var& preset);
    /** The preset's "options" "scaleLookahead" (false when missing). */
    [[nodiscard]] static bool getScaleLookahead (const juce::var& preset);
    /** The preset's "options" "version", 1 when missing. */
    [[nodiscard]] static int getVersion (const juce::var& preset);
    /** The preset's "name" as text. */
    [[nodiscard]] static juce::String getName (const juce::var& preset);

    /** Checks that a value is a preset object a load can take: an object (not a list); "name" and
        "themeNameHint" texts; the three parameter members and "options" objects; "version" a number;
        the option flags booleans (or numbers); every value of a key that names a parameter a finite
        number (ints, floats) or a boolean or number (bools). Keys that name no parameter and the
        browser's keys are not checked. The failure names the preset, the member and what is wrong.
        `what` ("preset" or "theme") words the message. */
    [[nodiscard]] static juce::Result validatePreset (const juce::var& preset, const char* what = "preset");

    /** A version-1 preset converted to the current version: a deep copy in which every key that
        resolves also appears under its identifier (in ascending identifier order, later keys of the
        same identifier winning; the old keys stay) with the value converted to the kind, and whose
        "options" (created when missing) say version 2. Any other preset is returned as it is. */
    [[nodiscard]] static juce::var migratePreset (const juce::var& preset);

    /** A copy of the shared "presets" or "themes" list (void when there is none). [any] */
    [[nodiscard]] static juce::var getSharedList (PresetType type);

    /** Runs `edit` on a copy of the shared "presets" or "themes" list under the static-data mutex; when
        it answers true the copy becomes the shared list, in a new document object (every other
        property of the document stays), so copies held by readers never change under them. `edit`
        must not take that mutex. [any] */
    static bool editSharedList (PresetType type, const std::function<bool (juce::Array<juce::var>&)>& edit);

    /** A preset of the current values: "name", "options" {"version": 2}, and the three parameter
        objects with every host-registered parameter but "gainReduction" and "gainChangeWrite"
        (`coloursOnly`: only the twelve theme colours, no ints or bools). [any] */
    [[nodiscard]] static juce::var
    createPreset (const PluginParams& store, const juce::String& name, bool coloursOnly);

    /** True for the twelve theme colours, floats "sourceR" (50) to "outputB" (61). [any] */
    [[nodiscard]] static bool isThemeColour (int floatIndex) noexcept;

private:
    /** A load after the check and the "Full Reset" rule. */
    void applyPreset (const juce::var& preset, bool applyFilters);
    bool
    matchesEntry (const juce::var& entry, LoudnessParams& store, const LoudnessPresetLoadOptions& options);
    [[nodiscard]] PluginParameterState simulateFullReset (LoudnessParams& store) const;

    const PresetType type;
    LoudnessPresetTarget& target;
    int currentIndex = 0;
    LoudnessPresetMatch lastMatch;
    LoudnessPresetHints hints;

    /** The parameters right after the last "Full Reset", with the default preset (as JSON text) it
        applied; matching compares against them while that default preset stays the same. */
    std::optional<PluginParameterState> fullResetState;
    juce::String fullResetDefaultText;

    /** Which entries of a shared list pass the check, for the list they were checked in (held, so its
        array cannot be freed and another list take its address). The shared lists are replaced, never
        edited in place, so a list with the same array holds the same entries: matching, which runs at
        every change the editor shows, checks each list once instead of every entry every time. */
    juce::var checkedList;
    std::vector<bool> entryPassesCheck;

    JUCE_DECLARE_NON_COPYABLE (LoudnessPresets)
};

/** What a program change and the editor's preset list run: the check of `preset` (a refused preset
    changes nothing), presets.resetBeforeLoad, then, with the user setting "loadPresetVisuals" on, the
    theme named by its "themeNameHint" (a theme that does not exist changes nothing) with filters,
    then the preset itself with filters. [message] */
[[nodiscard]] juce::Result
loadPresetWithTheme (LoudnessPresets& presets, const juce::var& preset, LoudnessPresets& themes);

//==============================================================================
// The browser's view of an entry. [any]

/** The trimmed "category"; when empty "User" for a user entry, else "Uncategorized". */
[[nodiscard]] juce::String getPresetCategory (const juce::var& preset);
/** "categoryOrder" as an integer (a number, or a text holding one); 100000 when missing or empty. */
[[nodiscard]] int getPresetCategoryOrder (const juce::var& preset);
/** The trimmed "description". */
[[nodiscard]] juce::String getPresetDescription (const juce::var& preset);
/** The non-empty trimmed texts of "tags" joined with ", " (empty when "tags" is no list). */
[[nodiscard]] juce::String getPresetTags (const juce::var& preset);
/** "user" is true. */
[[nodiscard]] bool isUserPreset (const juce::var& preset);
