#pragma once

/** Which parameters a preset may change: the visual and range groups and the user's choice to load
    them or not.

    A preset carries display settings (history length, theme colours, visualiser ranges, shader and
    panel parameters) and analysis ranges (source and target ranges, percentiles, distribution and
    target loudness) beside its sound. The user settings "loadPresetVisuals" and "loadPresetRanges"
    decide whether a preset load takes them; a preset whose options set "forceLoadPresetRanges"
    always takes its ranges. Bool parameters belong to neither group.

    The same groups decide which parameters "Reset on preset load" spares (the reset filters), so a
    preset never finds a group reset that it will not load.

    Threads: [any] but the audio thread. The forms without LoudnessPresetLoadOptions read the
    process-wide user settings under their mutex; a loader reads the options once per load instead.
*/

#include "loudness/engine/LoudnessUserSettings.h"

/** The two user settings the load filters read. */
struct LoudnessPresetLoadOptions
{
    bool loadPresetVisuals = true;
    bool loadPresetRanges = true;

    /** The current values of the process-wide user settings. [any] */
    [[nodiscard]] static LoudnessPresetLoadOptions fromUserSettings();
};

/** The visual group: floats 12..16 (history length), 50..71 (the twelve theme colours from "sourceR"
    on, the visualiser and delta-field ranges) and 90..96 (bucket size, shader and panel parameters);
    ints 2, 3 (history length units) and 13 ("deltaFieldType"). [any] */
[[nodiscard]] bool isVisualFloatParameter (int index) noexcept;
[[nodiscard]] bool isVisualIntParameter (int index) noexcept;

/** The range group: floats 29..36 (source and target ranges), 98, 99 (source percentiles), 107..110
    (distribution), 148..150 (target loudness and tolerance), 199, 200 (secondary loudness and
    tolerance); ints 17 ("dynamicsType") and 27 ("distributionRangeType"). [any] */
[[nodiscard]] bool isRangeFloatParameter (int index) noexcept;
[[nodiscard]] bool isRangeIntParameter (int index) noexcept;

/** True when a preset load leaves the parameter unchanged: a visual parameter while
    "loadPresetVisuals" is off, or a range parameter while "loadPresetRanges" is off and the preset
    does not force its ranges (`forceRanges`). [any] */
[[nodiscard]] bool isPresetFilteredFloatParameter (int index,
                                                   bool forceRanges,
                                                   const LoudnessPresetLoadOptions& options) noexcept;
[[nodiscard]] bool
isPresetFilteredIntParameter (int index, bool forceRanges, const LoudnessPresetLoadOptions& options) noexcept;

/** The same with the current user settings. [any] */
[[nodiscard]] bool isPresetFilteredFloatParameter (int index, bool forceRanges);
[[nodiscard]] bool isPresetFilteredIntParameter (int index, bool forceRanges);

/** Reset filters for PluginParams::resetParams (kind 0 int, 1 float, 2 bool; true keeps the current
    value). isResetSparedForPreset keeps what an ordinary preset load would withhold (never a bool);
    isResetSparedForForcedRanges also keeps the whole range group, so a preset that forces its ranges
    never sees them reset. Both read the current user settings. [message] */
[[nodiscard]] bool isResetSparedForPreset (int kind, int index);
[[nodiscard]] bool isResetSparedForForcedRanges (int kind, int index);
