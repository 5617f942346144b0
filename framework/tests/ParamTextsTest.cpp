// Choice texts, loudness-type names, units and classification, meter readouts, contour-choice
// and slope mappings.
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace MARIVANE_UNITY_ID
{

// The classification helpers are constexpr: the build itself checks a few of them.
static_assert (LOUDNESS_TYPE_AUTO == 13 && LOUDNESS_TYPE_COUNT == 12);
// The linked form of the algorithms below Integrated lies five above the unlinked one (RMS is 2
// and 7), but Integrated has its own pair, 10 and 11. Adding five to algorithm 5 would give 10,
// the unlinked type, which this line rules out.
static_assert (makeLoudnessType (LOUDNESS_ALGORITHM_INTEGRATED, true) == LOUDNESS_TYPE_INTEGRATED_LINKED);
// The two predicates are not opposites: 12, the count, is neither linked nor unlinked, while 13,
// the automatic type, counts as unlinked. Negating one is therefore no substitute for calling the
// other.
static_assert (! isLinkedLoudnessType (12) && ! isUnlinkedLoudnessType (12) && isUnlinkedLoudnessType (13));

TEST (ParamTexts, LoudnessTypes)
{
    // One type number with the expected answer of each of the ten helpers called in the loop
    // below.
    struct Row
    {
        int type;
        const char* text;
        const char* unit;
        const char* deltaUnit;
        // RMS is neither LUFS nor peak, and the automatic type is not LUFS although its unit is "
        // LUFS". The unit text therefore cannot be worked out from these flags.
        bool lufs, peak, linked, unlinked, integrated;
        // The base is an algorithm number, the unlinked type is a type number. They agree up to 4
        // and part at Integrated: type 7 gives 2 and 2, type 11 gives 5 and 10.
        int base, unlinkedType;
    };
    // Types 0 to 4 are unlinked, 5 to 9 repeat them linked in the same order, and 10 and 11 are
    // the Integrated pair. The values -1, 12 and 14 pin the fallback for numbers that are no type:
    // the "Auto" text, LUFS units, no flag set and base 0. Type 13 differs from them only in being
    // unlinked.
    const Row rows[] = {
        { -1, "Auto", " LUFS", " LU", false, false, false, false, false, 0, 0 },
        { 0, "Momentary", " LUFS", " LU", true, false, false, true, false, 0, 0 },
        { 1, "Short term", " LUFS", " LU", true, false, false, true, false, 1, 1 },
        { 2, "RMS", " dBFS", " dB", false, false, false, true, false, 2, 2 },
        { 3, "True Peak", " dBTP", " dB", false, true, false, true, false, 3, 3 },
        { 4, "Peak", " dBFS", " dB", false, true, false, true, false, 4, 4 },
        { 5, "Momentary (Linked)", " LUFS", " LU", true, false, true, false, false, 0, 0 },
        { 6, "Short term (Linked)", " LUFS", " LU", true, false, true, false, false, 1, 1 },
        { 7, "RMS (Linked)", " dBFS", " dB", false, false, true, false, false, 2, 2 },
        { 8, "True Peak (Linked)", " dBTP", " dB", false, true, true, false, false, 3, 3 },
        { 9, "Peak (Linked)", " dBFS", " dB", false, true, true, false, false, 4, 4 },
        { 10, "Integrated", " LUFS", " LU", true, false, false, true, true, 5, 10 },
        { 11, "Integrated (Linked)", " LUFS", " LU", true, false, true, false, true, 5, 10 },
        { 12, "Auto", " LUFS", " LU", false, false, false, false, false, 0, 0 },
        { 13, "Auto", " LUFS", " LU", false, false, false, true, false, 0, 0 },
        { 14, "Auto", " LUFS", " LU", false, false, false, false, false, 0, 0 },
    };
    for (const auto& r : rows)
    {
        // The same assertions run for each row, so a failure message needs the type number to show
        // which row broke.
        SCOPED_TRACE (r.type);
        // The helpers return C strings. EXPECT_STREQ compares their characters, where EXPECT_EQ
        // would compare addresses. The leading space of a unit is part of the expected text.
        EXPECT_STREQ (getLoudnessTypeText (r.type), r.text);
        EXPECT_STREQ (getLoudnessTypeUnit (r.type), r.unit);
        EXPECT_STREQ (getLoudnessTypeDeltaUnit (r.type), r.deltaUnit);
        EXPECT_EQ (isLufsLoudnessType (r.type), r.lufs);
        EXPECT_EQ (isPeakLoudnessType (r.type), r.peak);
        EXPECT_EQ (PluginParams::isChannelLinked (r.type), r.linked);
        EXPECT_EQ (isUnlinkedLoudnessType (r.type), r.unlinked);
        EXPECT_EQ (isIntegratedLoudnessType (r.type), r.integrated);
        EXPECT_EQ (getBaseLoudnessType (r.type), r.base);
        EXPECT_EQ (getUnlinkedLoudnessType (r.type), r.unlinkedType);
    }

    // Round trip: an algorithm and a linked flag packed into a type must both come back out of it.
    // Algorithm 2 with the flag set gives type 7, which reads as linked with base 2.
    for (int algorithm = 0; algorithm < numLoudnessAlgorithms; ++algorithm)
        for (bool linked : { false, true })
        {
            SCOPED_TRACE (std::to_string (algorithm) + (linked ? " linked" : ""));
            const int type = makeLoudnessType (algorithm, linked);
            EXPECT_EQ (PluginParams::isChannelLinked (type), linked);
            EXPECT_EQ (getBaseLoudnessType (type), algorithm);
        }
    // An algorithm out of range is taken as algorithm 0, but the linked flag still counts: 9
    // unlinked gives 0 (Momentary), and -1 linked gives 5 (Momentary, linked).
    EXPECT_EQ (makeLoudnessType (9, false), 0);
    EXPECT_EQ (makeLoudnessType (-1, true), 5);

    // The automatic order visits each of the twelve types once.
    int seen = 0;
    // Each type sets the bit of its own number, so the order of the entries does not affect the
    // result.
    for (int type : loudnessTypeAutoOrder)
        seen |= 1 << type;
    // For twelve types the full mask is 4095, bits 0 to 11. A missing type leaves a gap in it, and
    // a number past the last type sets a higher bit.
    EXPECT_EQ (seen, (1 << numLoudnessTypes) - 1);
    EXPECT_EQ (loudnessTypeAutoOrder[2], LOUDNESS_TYPE_INTEGRATED);
}

TEST (ParamTexts, NamesOfAlgorithmsSignalsAndMeters)
{
    // These names are indexed by algorithm, so Integrated is 5 here, not type 10. Index 6 lies
    // past it and reads as the momentary name.
    EXPECT_STREQ (getLoudnessAlgorithmTypeName (1), "LUFS Short-Term");
    EXPECT_STREQ (getLoudnessAlgorithmTypeName (5), "LUFS Integrated");
    EXPECT_STREQ (getLoudnessAlgorithmTypeName (6), "LUFS Momentary");
    EXPECT_STREQ (getSignalTypeName (3), "Output");
    // A negative signal type gets a valid name too, not an empty string.
    EXPECT_STREQ (getSignalTypeName (-2), "Source");
    EXPECT_STREQ (getDeltaUnit(), " dB");

    struct Case
    {
        int meterType;
        // Chooses between the short and the long name, as in "PSR" and "PSR (True Peak -
        // Short-Term)". It has no part in the unit.
        bool full;
        int loudnessType;
        const char* name;
        const char* unit;
    };
    // Meters 8, 9 and 10 show " dB" whatever the loudness type. Meters 2 and 7 take the unit of
    // the loudness type: type 3 gives " dBTP" and type 7 gives " dBFS". Meter 0 stays in LUFS even
    // with type 3, and the meter numbers 11 and -1 fall back to its name and unit.
    const Case cases[] = {
        { 8, false, 6, "PSR", " dB" },
        { 8, true, 6, "PSR (True Peak - Short-Term)", " dB" },
        { 10, false, 0, "Crest", " dB" },
        { 9, true, 0, "PLR (True Peak - Integrated)", " dB" },
        { 2, true, 3, "History Peak", " dBTP" },
        { 7, false, 7, "Source", " dBFS" },
        { 0, true, 3, "Integrated (LUFS)", " LUFS" },
        { 11, true, 3, "Integrated (LUFS)", " LUFS" },
        { -1, false, 2, "Integrated (LUFS)", " LUFS" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.meterType) + "/" + std::to_string (c.loudnessType));
        EXPECT_STREQ (PluginParams::getMeterTypeStr (c.meterType, c.full), c.name);
        EXPECT_STREQ (PluginParams::getMeterTypeUnitsStr (c.meterType, c.loudnessType), c.unit);
    }
}

TEST (ParamTexts, ChoiceTexts)
{
    // A parameter index, a value of that parameter, and the text the lookup must return for the
    // pair.
    struct Case
    {
        int intIndex;
        int value;
        const char* expected;
    };
    // Each list has its own answer to a value outside it: rate mode 99 reads as "OFF", the
    // distribution range as its "Loudness/Range" entry, and the loudness contour as "Unknown". The
    // last rows expect an empty text, for parameters without a list and for index 75, which is
    // past the last parameter.
    const Case cases[] = {
        { PARAM_INT_BLOCK_SIZE_UNITS, 1, "Time (ms)" },
        { PARAM_INT_ATTACK_BUDGET_UNITS, 2, "Beats" },
        { PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, "Time (mins)" },
        { PARAM_INT_RATE_MODE, 2, "Linear rate: Fixed" },
        { PARAM_INT_RATE_MODE, 99, "Linear rate: OFF" },
        { PARAM_INT_LOOKAHEAD_MODE_V2, 8, "Look-ahead: Trend" },
        { PARAM_INT_LOUDNESS_TYPE_V2, 11, "Integrated (Linked)" },
        { PARAM_INT_LOUDNESS_TYPE_V2, 12, "Auto" },
        { PARAM_INT_METER_TYPE, 8, "Integrated (LUFS)" },
        { PARAM_INT_METER_TYPE_V2, 10, "Crest (Peak - RMS)" },
        { PARAM_INT_DYNAMICS_TYPE, 0, "Source \xe2\x80\xba Target" },
        { PARAM_INT_DYNAMICS_TYPE, 5, "Soft Limiting" },
        { PARAM_INT_LOW_LEVEL_TYPE_V3, 3, "Low-Level Gate" },
        { PARAM_INT_LAYOUT_TARGET_MODE, 4, "Target over Output" },
        { PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, "Min/Max" },
        { PARAM_INT_DISTRIBUTION_RANGE_TYPE, 5, "Loudness/Range" },
        { PARAM_INT_DISTRIBUTION_RANGE_TYPE, -1, "Loudness/Range" },
        { PARAM_INT_GATE_ATTACK_MODE, 2, "Gate attack: ms-soft" },
        { PARAM_INT_GATE_RELEASE_MODE, 7, "Gate release: sync" },
        { PARAM_INT_FFT_WINDOW_SIZE, 9, "65536" },
        { PARAM_INT_LOUDNESS_CONTOUR_TYPE, 8, "C-Weighting (High-SPL)" },
        { PARAM_INT_LOUDNESS_CONTOUR_TYPE, 9, "Unknown" },
        { PARAM_INT_LOUDNESS_CONTOUR_TYPE, -1, "Unknown" },
        { PARAM_INT_IIR_CONTOUR_TYPE_V2, 2, "ITU-R 468" },
        { PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, 4, "Headphones: Dialog (Female)" },
        { PARAM_INT_SIDECHAIN_MODE_V2, 5, "Disengage Trg" },
        { PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE, 5, "48 dB/oct" },
        { PARAM_INT_EQ_UTIL_HP_SLOPE, 0, "12 dB/oct" },
        { PARAM_INT_EQ_BAND8_TYPE, 4, "Tilt" },
        { PARAM_INT_TIMING_MODE_V3, 4, "Traditional (300ms)" },
        { PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 2, "Compensation: Integrated" },
        { PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 3, "Compensation: None" },
        { PARAM_INT_SYNC_QUIET_REFERENCE_MODE, 1, "Release" },
        { PARAM_INT_LOOKAHEAD_MODE, 0, "" }, // legacy row: no list
        { PARAM_INT_CHANNEL_INDEX, 0, "" },
        { 75, 0, "" },
    };
    for (const auto& c : cases)
    {
        // The row with index 75 passes through here too. A std::string cannot be built from a null
        // pointer, so getIntId has to return a string even for an index past the end.
        SCOPED_TRACE (std::string (PluginParams::getIntId (c.intIndex)) + " = " + std::to_string (c.value));
        // EXPECT_STREQ tells an empty string from a null pointer, so the rows expecting "" also
        // require a non-null result.
        EXPECT_STREQ (getIntChoiceText (c.intIndex, c.value), c.expected);
    }

    // The named functions are the same lists.
    EXPECT_STREQ (getLookaheadModeText (3), "Look-ahead: Peak");
    EXPECT_STREQ (getTimingModeText (1), "Focus (100ms)");
    EXPECT_STREQ (getGuardModeText (3), "Dual Guard");
    EXPECT_STREQ (getRasterOrientationText (1), "Horizontal");
    EXPECT_STREQ (getLegacyContourTypeText (3), "ISO 226:2023 (Refined)");
    EXPECT_STREQ (getLegacyContourTypeText (4), "None (Flat)");
    EXPECT_STREQ (getVisualizationModeText (6), "Combined: delta");
    EXPECT_STREQ (getKeyDisplayText (1), "Key Probability");
    EXPECT_STREQ (getLowLevelModeText (4), "Low-Level: Target");
    EXPECT_STREQ (getLowLevelModeText (5), "Low-Level: Disabled");

    // The dynamics text carries U+203A as one character.
    const auto dynamics = juce::String::fromUTF8 (getDynamicsTypeText (0));
    // "Source", a space, the arrow, a space and "Target" make 6 + 1 + 1 + 1 + 6 = 15 characters,
    // with the arrow at index 7. It takes three bytes in UTF-8, so a count of bytes would give 17.
    EXPECT_EQ (dynamics.length(), 15);
    EXPECT_EQ (dynamics[7], (juce::juce_wchar) 0x203a);
}

TEST (ParamTexts, ChoiceCountsCoverEveryListedRow)
{
    struct Case
    {
        int intIndex;
        int count;
    };
    // Indices 7 and 69 are parameters without a list, while 75 and -1 are no parameters at all.
    // Each of them must give 0.
    const Case cases[] = { { 0, 3 },   { 3, 4 },  { 8, 9 },  { 10, 12 }, { 14, 8 }, { 15, 11 }, { 17, 6 },
                           { 31, 10 }, { 35, 0 }, { 37, 9 }, { 43, 5 },  { 56, 5 }, { 63, 5 },  { 67, 5 },
                           { 74, 2 },  { 7, 0 },  { 69, 0 }, { 75, 0 },  { -1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.intIndex);
        EXPECT_EQ (getIntChoiceCount (c.intIndex), c.count);
    }

    // The parameters that have no choice texts. Giving one of them a list, or adding a parameter
    // without one, means changing this array as well.
    const int withoutList[] = { 7, 9, 18, 19, 35, 38, 42, 44, 48, 65, 66, 69 };
    for (int i = 0; i < PluginParams::numInts; ++i)
    {
        SCOPED_TRACE (PluginParams::getIntId (i));
        // std::find returns the end of the array when the index is not in it, which here means
        // that the parameter must have a list.
        const bool listed =
            std::find (std::begin (withoutList), std::end (withoutList), i) == std::end (withoutList);
        // This works in both directions: it fails if a parameter loses its list and also if one
        // named above gains a list.
        EXPECT_EQ (getIntChoiceCount (i) > 0, listed);
        // Each value below the count must have a text. A count of 0 skips the loop.
        for (int v = 0; v < getIntChoiceCount (i); ++v)
            EXPECT_FALSE (std::string (getIntChoiceText (i, v)).empty());
    }
}

TEST (ParamTexts, ContourSlopeAndBallisticsMappings)
{
    struct Case
    {
        // The conversions run while the array is built, so the loop sees only two numbers. The
        // label tells which call they came from.
        const char* label;
        int actual;
        int expected;
    };
    // At 6 dB per octave for each filter order, slope 5 gives order 8, matching its text "48
    // dB/oct" above, and utility slope 0 gives order 2, matching "12 dB/oct". The two slope
    // numberings are not interchangeable: order 8 is index 5 in one and 4 in the other. Their
    // fallbacks differ as well, order 1 for slope 6 and order 2 for utility slope -1.
    const Case cases[] = {
        { "iir 0", iirContourToLoudnessContourType (0), 1 },
        { "iir 2", iirContourToLoudnessContourType (2), 6 },
        { "iir 4", iirContourToLoudnessContourType (4), 8 },
        { "iir -1", iirContourToLoudnessContourType (-1), 1 },
        { "spl 1", splContourToLoudnessContourType (1), 4 },
        { "spl 2", splContourToLoudnessContourType (2), 5 },
        { "spl 7", splContourToLoudnessContourType (7), 3 },
        { "legacy 1", legacyContourToLoudnessContourType (1), 2 },
        { "legacy 3", legacyContourToLoudnessContourType (3), 4 },
        { "legacy 9", legacyContourToLoudnessContourType (9), 0 },
        { "slope 4", slopeToFilterOrder (4), 6 },
        { "slope 5", slopeToFilterOrder (5), 8 },
        { "slope 6", slopeToFilterOrder (6), 1 },
        { "utility 0", utilitySlopeToFilterOrder (0), 2 },
        { "utility 4", utilitySlopeToFilterOrder (4), 8 },
        { "utility -1", utilitySlopeToFilterOrder (-1), 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (c.actual, c.expected);
    }

    EXPECT_TRUE (isDitheredBallistics (0));
    EXPECT_FALSE (isDitheredBallistics (1));
    EXPECT_TRUE (isDitheredBallistics (2));
    EXPECT_FALSE (isDitheredBallistics (3));
    // Value 7 is dithered although it is odd, so the rule is not a test for even numbers.
    EXPECT_TRUE (isDitheredBallistics (7));
}

TEST (ParamTexts, CalibrationInstructions)
{
    // Copied into std::string so that the comparisons below look at characters, not at pointers.
    const std::string speakers = getCalibrationInstructions (0);
    const std::string dialog = getCalibrationInstructions (3);
    EXPECT_EQ (
        speakers,
        "adjust reference SPL slider and/or speaker volume to match SPL meter reading (C-weighted, slow)");
    // Calibration signals 3 and 4 share one instruction text.
    EXPECT_EQ (dialog, getCalibrationInstructions (4));
    // "3 feet" is six characters long, so this compares just the end of the text.
    EXPECT_EQ (dialog.substr (dialog.size() - 6), "3 feet");
    // Numbers past the last signal or below zero get the instructions of signal 0.
    EXPECT_EQ (std::string (getCalibrationInstructions (5)), speakers);
    EXPECT_EQ (std::string (getCalibrationInstructions (-1)), speakers);
}
} // namespace MARIVANE_UNITY_ID
