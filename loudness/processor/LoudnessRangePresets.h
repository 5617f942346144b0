#pragma once

/** The five short lists that set display ranges and sound pressure levels in one step: source ranges,
    target ranges, visual ranges, reference SPLs and target SPLs (RangePresetKind).

    The lists are the per-engine documents of LoudnessGlobals (the array under the kind's key); the
    editor lists their names, selects the entry that matches the current parameters and applies the
    one the user picks. Entry ids are 1-based positions (0 = none).

    Range entry keys (kinds source, target, visual; all optional): "name"; "autoGlobal",
    "autoPerPanel", "manual" (visual kind: automatic range for all panels, for each panel, or a range
    set by hand); "sourceMinPercentile", "sourceMaxPercentile" (fractions; when the maximum is present
    the entry sets the source percentiles instead of a range); "targetLUFS" (-17) and "rangeLUFS" (4.5):
    the range is targetLUFS +- rangeLUFS (without "targetLUFS": -160 to 40); "maxDBTP" (target kind: the
    limiter's threshold and ceiling); "limiterTargetLUFS" (read, no effect). The source and target kinds
    write the dBFS pair of their range under a peak loudness type, the LUFS pair otherwise.
    SPL entry keys: "name", "spl" (dB SPL; missing counts as 83), "description".

    Numbers may be JSON numbers or texts holding a number; an entry holding anything else where a
    number belongs is refused with a message and changes nothing.

    Threads: [message]. The documents are read without a lock; they change only when the globals reload
    the settings.
*/

#include "loudness/engine/LoudnessGlobals.h"

#include <vector>

class LoudnessPresetTarget;

/** One entry of an SPL list, as the editor lists it. */
struct SplPreset
{
    juce::String name;
    double spl = 83.0;
};

/** The named entries of an SPL document text ("spl" list; entries with an empty name are left out);
    empty when the text does not parse. [any] */
[[nodiscard]] std::vector<SplPreset> parseSplPresets (const juce::String& text);

class LoudnessRangePresets
{
public:
    /** SPL of an entry without a usable "spl" (the K-System reference). */
    static constexpr double defaultSpl = 83.0;
    /** A range entry matches when the middle of the current range differs from its "targetLUFS" (and a
        limiter ceiling from its "maxDBTP") by less than this; an SPL entry likewise. */
    static constexpr double matchTolerance = 0.01;

    /** Range presets for the store and globals of `target` (which outlives this). */
    explicit LoudnessRangePresets (LoudnessPresetTarget& target);

    /** The entry at 0-based `index` of the kind's list, void outside it. */
    [[nodiscard]] juce::var getRangePreset (int kind, int index) const;
    /** The number of entries (0 when the document holds no list). */
    [[nodiscard]] int getRangePresetCount (int kind) const;

    /** Writes an entry into the parameters (a void entry changes nothing): SPL kinds set referenceSPL or
        targetSPL; the visual kind sets or clears the automatic range ("rangeAuto", "rangePerPanel") and
        the manual mark, and otherwise "loudnessMin"/"loudnessMax"; an entry with "sourceMaxPercentile"
        sets the selected type's source percentiles; the source kind sets the source pair, the target
        kind the target pair and, with "maxDBTP", limiterThreshold = limiterCeiling = maxDBTP and
        limiterLookaheadMs = 3. No notification of its own: the caller switches learning off and tells
        the engine's listeners that settings changed. */
    [[nodiscard]] juce::Result applyRangePreset (const juce::var& entry, int kind);

    /** The 1-based id of the entry that matches the current parameters, or 0. SPL kinds: the first
        entry within matchTolerance of the current SPL. Range kinds: the visual kind's automatic states
        and manual mark match only the entry of that kind; otherwise an entry with "targetLUFS" matches
        the middle of the current range (and, for the target kind with the limiter on, the ceiling of
        its "maxDBTP"); an entry without automatic keys matches when it is "manual" (which sets the
        manual mark) or the range is the full -160 to 40. Range kinds store the id (0 when none) as the
        kind's selected range preset; SPL kinds store only a failure. */
    int findMatchingRangePreset (int kind);

    /** The entry's "spl", defaultSpl when missing or not a finite number. [any] */
    [[nodiscard]] static double getRangePresetSpl (const juce::var& entry);

private:
    [[nodiscard]] const juce::Array<juce::var>* getList (int kind) const;
    bool matchesRange (const juce::var& entry, int kind, double minLufs, double maxLufs, double dbtp);

    LoudnessPresetTarget& target;
};
