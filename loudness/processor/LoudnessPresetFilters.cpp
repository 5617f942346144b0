/*
 * Sorts parameter indexes into a visual and a range group and answers whether a preset load or a
 * reset must leave one alone. The group tests are plain index comparisons; isWithheld combines
 * their result with the load options, and the reset filters reuse the load filters so that both
 * agree. Since the groups are index ranges, a parameter inserted inside one joins it without any
 * change here.
 */
#include "loudness/processor/LoudnessPresetFilters.h"

#include "framework/core/params/PluginParams.h"

namespace
{
constexpr bool inRange (int index, int first, int last) noexcept
{
    return index >= first && index <= last;
}
/** A parameter of the visual or range group that the options (or the preset's force) do not load. */
bool isWithheld (bool isVisual,
                 bool isRange,
                 bool forceRanges,
                 const LoudnessPresetLoadOptions& options) noexcept
{
    // Forcing lifts the range block but not the visual one. With both options off and forceRanges
    // true, a range parameter is loaded and a visual one is still withheld.
    return (isVisual && ! options.loadPresetVisuals) ||
           (isRange && ! options.loadPresetRanges && ! forceRanges);
}
} // namespace

LoudnessPresetLoadOptions LoudnessPresetLoadOptions::fromUserSettings()
{
    // A single getValues call supplies both flags, so they come from the same read.
    const auto values = LoudnessUserSettings::getInstance().getValues();
    return { values.loadPresetVisuals, values.loadPresetRanges };
}

bool isVisualFloatParameter (int index) noexcept
{
    // The theme colours start at "sourceR" (50): a preset without visuals must not mix its own red
    // of the source colour with the current theme's green and blue.
    return inRange (index, PARAM_FLOAT_HISTORY_LENGTH, PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN) ||
           inRange (index, PARAM_FLOAT_SOURCE_R, PARAM_FLOAT_DELTA_T) ||
           inRange (index, PARAM_FLOAT_BUCKET_SIZE, PARAM_FLOAT_PANEL_PARAM3);
}

bool isVisualIntParameter (int index) noexcept
{
    return index == PARAM_INT_HISTORY_LENGTH_UNITS || index == PARAM_INT_HISTORY_LENGTH_UNITS_V2 ||
           index == PARAM_INT_DELTA_FIELD_TYPE;
}

bool isRangeFloatParameter (int index) noexcept
{
    return inRange (index, PARAM_FLOAT_SOURCE_MIN_LUFS, PARAM_FLOAT_TARGET_MAX_DBFS) ||
           index == PARAM_FLOAT_SOURCE_MIN_PERCENTILE || index == PARAM_FLOAT_SOURCE_MAX_PERCENTILE ||
           inRange (index, PARAM_FLOAT_DISTRIBUTION_MIN, PARAM_FLOAT_DISTRIBUTION_RANGE) ||
           inRange (index, PARAM_FLOAT_TARGET_LOUDNESS, PARAM_FLOAT_TARGET_TOLERANCE) ||
           index == PARAM_FLOAT_SECONDARY_LOUDNESS || index == PARAM_FLOAT_SECONDARY_TOLERANCE;
}

bool isRangeIntParameter (int index) noexcept
{
    return index == PARAM_INT_DYNAMICS_TYPE || index == PARAM_INT_DISTRIBUTION_RANGE_TYPE;
}

bool isPresetFilteredFloatParameter (int index,
                                     bool forceRanges,
                                     const LoudnessPresetLoadOptions& options) noexcept
{
    return isWithheld (isVisualFloatParameter (index), isRangeFloatParameter (index), forceRanges, options);
}

bool isPresetFilteredIntParameter (int index,
                                   bool forceRanges,
                                   const LoudnessPresetLoadOptions& options) noexcept
{
    return isWithheld (isVisualIntParameter (index), isRangeIntParameter (index), forceRanges, options);
}

// Fetches the settings anew on each call, so a change between two calls can split one load; pass
// the options to avoid that.
bool isPresetFilteredFloatParameter (int index, bool forceRanges)
{
    return isPresetFilteredFloatParameter (index, forceRanges, LoudnessPresetLoadOptions::fromUserSettings());
}

bool isPresetFilteredIntParameter (int index, bool forceRanges)
{
    return isPresetFilteredIntParameter (index, forceRanges, LoudnessPresetLoadOptions::fromUserSettings());
}

bool isResetSparedForPreset (int kind, int index)
{
    switch (kind)
    {
        case PARAM_RESET_KIND_INT:
            // No force here: a preset that forces its ranges goes through
            // isResetSparedForForcedRanges instead.
            return isPresetFilteredIntParameter (index, false);
        case PARAM_RESET_KIND_FLOAT:
            return isPresetFilteredFloatParameter (index, false);
        default:
            return false;
    }
}

bool isResetSparedForForcedRanges (int kind, int index)
{
    // Spares ranges whatever the settings say. With loadPresetRanges on, float 29 gives false in
    // isResetSparedForPreset but true here.
    if (kind == PARAM_RESET_KIND_INT && isRangeIntParameter (index))
        return true;
    if (kind == PARAM_RESET_KIND_FLOAT && isRangeFloatParameter (index))
        return true;
    return isResetSparedForPreset (kind, index);
}
