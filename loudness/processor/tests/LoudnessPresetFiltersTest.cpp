// The load and reset filters: which parameters a preset load withholds and a reset before a preset
// spares, for each choice of the user settings.

#include "loudness/processor/LoudnessPresetFilters.h"
#include "loudness/processor/tests/PresetTestSupport.h"

namespace MARIVANE_UNITY_ID
{

// Runs 22 parameters through the eight combinations of two settings and the force flag. The
// expected answer is worked out from the table's group columns, so a new case needs its two flags
// right and no expected results of its own.
TEST (LoudnessPresetFilters, VisualAndRangeGroupsFollowTheUserSettings)
{
    // Lives to the end of the test, while the loops below overwrite the same settings through the
    // static set.
    const ScopedPresetSettings scoped (false, true, true);
    struct Case
    {
        int kind;
        int index;
        bool visual, range;
    };
    const Case cases[] = {
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SOURCE_R, true, false }, // the first theme colour is visual too
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SOURCE_G, true, false },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_OUTPUT_B, true, false },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_DELTA_T, true, false },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH, true, false },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_PANEL_PARAM3, true, false },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SOURCE_MIN_LUFS, false, true },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_TARGET_MAX_DBFS, false, true },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, true },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_DISTRIBUTION_RANGE, false, true },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_TARGET_TOLERANCE, false, true },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SECONDARY_TOLERANCE, false, true },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS, false, false },
        { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_MS, false, false }, // 38 lies between the groups
        { PARAM_RESET_KIND_INT, PARAM_INT_HISTORY_LENGTH_UNITS, true, false },
        { PARAM_RESET_KIND_INT, PARAM_INT_HISTORY_LENGTH_UNITS_V2, true, false },
        { PARAM_RESET_KIND_INT, PARAM_INT_DELTA_FIELD_TYPE, true, false },
        { PARAM_RESET_KIND_INT, PARAM_INT_DYNAMICS_TYPE, false, true },
        { PARAM_RESET_KIND_INT, PARAM_INT_DISTRIBUTION_RANGE_TYPE, false, true },
        { PARAM_RESET_KIND_INT, PARAM_INT_MARIVANE_MODE_V2, false, false },
        { PARAM_RESET_KIND_INT, 1, false, false },
        { PARAM_RESET_KIND_BOOL, PARAM_BOOL_RANGE_AUTO, false, false }, // bools belong to no group
    };

    for (const bool visuals : { true, false })
        for (const bool ranges : { true, false })
            for (const bool force : { false, true })
            {
                // The same two choices go into the options object and into the user settings,
                // because one overload of the filter takes the options and the other does without
                // them. Both must agree for the same choice.
                const LoudnessPresetLoadOptions options { visuals, ranges };
                ScopedPresetSettings::set (false, visuals, ranges);
                for (const auto& c : cases)
                {
                    SCOPED_TRACE (juce::String (c.kind) + "/" + juce::String (c.index) + " visuals " +
                                  juce::String ((int) visuals) + " ranges " + juce::String ((int) ranges) +
                                  " force " + juce::String ((int) force));
                    // Force lifts the range group but not the visual one. With both settings off,
                    // SOURCE_MIN_LUFS is withheld without force and passes with it, while SOURCE_R
                    // is withheld either way.
                    const bool withheld = (c.visual && ! visuals) || (c.range && ! ranges && ! force);
                    // The bool case matches neither branch, so the two reset filters below are
                    // what checks it.
                    if (c.kind == PARAM_RESET_KIND_FLOAT)
                    {
                        EXPECT_EQ (isPresetFilteredFloatParameter (c.index, force, options), withheld);
                        EXPECT_EQ (isPresetFilteredFloatParameter (c.index, force), withheld);
                    }
                    else if (c.kind == PARAM_RESET_KIND_INT)
                    {
                        EXPECT_EQ (isPresetFilteredIntParameter (c.index, force, options), withheld);
                        EXPECT_EQ (isPresetFilteredIntParameter (c.index, force), withheld);
                    }
                    // The reset filters take no force argument. With ranges off and force on,
                    // withheld is false for a range parameter that a reset still spares, so the
                    // comparison holds for the unforced rounds alone.
                    if (! force)
                    {
                        EXPECT_EQ (isResetSparedForPreset (c.kind, c.index), withheld);
                        // Range parameters are spared here whatever the ranges setting says: with
                        // ranges on, TARGET_MAX_DBFS gives false in the check above and true in
                        // this one. ATTACK_MS gives false in both.
                        EXPECT_EQ (isResetSparedForForcedRanges (c.kind, c.index), withheld || c.range);
                    }
                }
            }
}
} // namespace MARIVANE_UNITY_ID
