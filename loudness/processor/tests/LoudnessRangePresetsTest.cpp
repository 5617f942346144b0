// Range and SPL presets: the shipped lists, applying an entry to the parameters and finding the entry
// that matches them, with the ids the editor's lists use.

#include "loudness/processor/LoudnessRangePresets.h"
#include "loudness/processor/tests/PresetTestSupport.h"

namespace MARIVANE_UNITY_ID
{

namespace
{
// Adds a LoudnessRangePresets and a shortcut for the visual range to PresetFixture. The tests
// below change params and globals directly and then ask ranges, so a result depends on both the
// parameter values and the marks kept in globals.
class RangePresetFixture : public PresetFixture
{
protected:
    // Writes all four inputs of the visual range in one go. With only two arguments both flags are
    // switched off, which is the state of a fixed range set by hand.
    void setVisualRange (float minLufs, float maxLufs, bool rangeAuto = false, bool perPanel = false)
    {
        params.setFloat (PARAM_FLOAT_LOUDNESS_MIN, false, nullptr, minLufs);
        params.setFloat (PARAM_FLOAT_LOUDNESS_MAX, false, nullptr, maxLufs);
        params.setRangeAuto (rangeAuto);
        params.setRangePerPanel (perPanel);
    }

    // Built after the PresetFixture base, so the target it is given already exists at this point.
    LoudnessRangePresets ranges { target };
};

// These ids are what findMatchingRangePreset returns: the position in the list plus one, with 0
// left for no match. Id 3 is therefore the entry that getRangePreset returns for index 2.
constexpr int standardReference = 3;
constexpr int deepRange = 4;
constexpr int customRange = 6;
// An id in the SPL lists, not the visual one: index 3 there is "K-System (83 dB SPL)".
constexpr int kSystem = 4;
} // namespace

// Source and target ship without entries, so the tests that need some bring their own. A kind
// outside the known ones counts as an empty list.
TEST_F (RangePresetFixture, ShippedLists)
{
    EXPECT_EQ (ranges.getRangePresetCount (RANGE_PRESET_KIND_SOURCE), 0);
    EXPECT_EQ (ranges.getRangePresetCount (RANGE_PRESET_KIND_TARGET), 0);
    // Asserted rather than expected, because the fixed indices below only mean something in a list
    // of six.
    ASSERT_EQ (ranges.getRangePresetCount (RANGE_PRESET_KIND_VISUAL), 6);
    EXPECT_EQ (ranges.getRangePresetCount (RANGE_PRESET_KIND_REFERENCE_SPL), 6);
    EXPECT_EQ (ranges.getRangePresetCount (RANGE_PRESET_KIND_TARGET_SPL), 6);
    EXPECT_EQ (ranges.getRangePresetCount (-1), 0);
    EXPECT_EQ (ranges.getRangePreset (RANGE_PRESET_KIND_VISUAL, 2)["name"].toString(),
               "Standard Reference (>= -90)");
    // Index 6 is one past the last of the six entries. Both ends out of range give a void value
    // instead of an entry, and applyRangePreset accepts such a value without doing anything.
    EXPECT_TRUE (ranges.getRangePreset (RANGE_PRESET_KIND_VISUAL, 6).isVoid());
    EXPECT_TRUE (ranges.getRangePreset (RANGE_PRESET_KIND_VISUAL, -1).isVoid());

    // Parses the document's text directly, past the ranges object, so the levels are checked as
    // the parser delivers them.
    const auto spl = parseSplPresets (globals.getDocument (RANGE_PRESET_KIND_REFERENCE_SPL).text);
    // Must stop the test on failure: the loop below reads levels by the same index, and a longer
    // list would run past that array.
    ASSERT_EQ (spl.size(), 6u);
    const double levels[] = { 68, 73, 79, 83, 85, 92 };
    for (size_t i = 0; i < spl.size(); ++i)
        EXPECT_EQ (spl[i].spl, levels[i]) << spl[i].name;
    EXPECT_EQ (spl[3].name, "K-System (83 dB SPL)");
    // Text that is not valid JSON gives an empty list rather than an error.
    EXPECT_TRUE (parseSplPresets ("{ broken").empty());
    // Of the three entries only the one with an empty name is dropped. A missing level does not
    // drop an entry, and neither does a level written as text.
    EXPECT_EQ (
        parseSplPresets (R"({"spl": [{"name": ""}, {"name": "No level"}, {"name": "Text", "spl": "71.5"}]})")
            .size(),
        2u);
    EXPECT_EQ (parseSplPresets (R"({"spl": [{"name": "Text", "spl": "71.5"}]})")[0].spl, 71.5);
}

// Checks apply and match as inverse operations first, then matching alone for ranges that no entry
// wrote, and finally how the manual mark is set and cleared.
TEST_F (RangePresetFixture, VisualRangesApplyAndMatchBack)
{
    // Takes an id, not an index. Id 7 becomes index 6, which is past the end, and so stands for a
    // void entry further down.
    const auto visual = [this] (int id) { return ranges.getRangePreset (RANGE_PRESET_KIND_VISUAL, id - 1); };

    // Every shipped entry, applied, matches back to its own id.
    struct Case
    {
        int id;
        bool rangeAuto, perPanel, manual;
        float minLufs, maxLufs; // NaN: unchanged
    };
    // NaN serves as the marker because it can't be confused with a real limit. It never compares
    // equal to itself, so the checks below have to ask std::isnan.
    const float unchanged = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 1, true, false, false, unchanged, unchanged }, { 2, true, true, false, unchanged, unchanged },
        { 3, false, false, false, -90.0f, 20.0f },       { 4, false, false, false, -120.0f, 20.0f },
        { 5, false, false, false, -160.0f, 40.0f },      { 6, false, false, true, unchanged, unchanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The per-panel flag and, on the next line, the manual mark start as the opposite of what
        // the entry must leave, so an entry that failed to write them would show. The limits -70
        // and -10 occur in no entry, which makes untouched limits recognizable.
        setVisualRange (-70.0f, -10.0f, true, ! c.perPanel);
        globals.manualVisualRange = ! c.manual;
        ASSERT_TRUE (ranges.applyRangePreset (visual (c.id), RANGE_PRESET_KIND_VISUAL).wasOk());
        EXPECT_EQ (params.isRangeAuto(), c.rangeAuto);
        EXPECT_EQ (params.isRangePerPanel(), c.perPanel);
        EXPECT_EQ (globals.manualVisualRange, c.manual);
        // Entry 1 leaves the limits alone, so -70 has to survive; entry 3 must replace it with
        // -90.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_LOUDNESS_MIN), std::isnan (c.minLufs) ? -70.0f : c.minLufs);
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_LOUDNESS_MAX), std::isnan (c.maxLufs) ? -10.0f : c.maxLufs);
        // The lookup works from the parameters and the manual mark and also records its result, so
        // the selection checked next must be read after this call.
        EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_VISUAL), c.id);
        EXPECT_EQ (globals.selectedRangePreset[RANGE_PRESET_KIND_VISUAL], c.id);
    }

    // Ranges set by hand: the middle decides, and anything else is the custom range.
    struct Range
    {
        float minLufs, maxLufs;
        int id;
        // The state of the manual mark after the lookup, which is a side effect of a range
        // matching nothing but the custom entry.
        bool manualAfter;
    };
    // The middle is the mean of both limits: -40 and -30 give -35, the same as -90 and 20 of entry
    // 3. The range -100 to -20 shares its middle of -60 with the full range, yet does not match
    // it, so the full range needs its own limits.
    const Range set[] = {
        { -40.0f, -30.0f, standardReference, false }, // middle -35
        { -100.0f, 0.0f, deepRange, false },          // middle -50
        { -100.0f, -20.0f, customRange, true },       // middle -60: none of the ranges
        { -160.0f, 40.0f, customRange, true },        // while marked manual only "Custom Range ..." matches
    };
    globals.manualVisualRange = false;
    // The order of the rows matters because the mark is not reset between them. The third row sets
    // it, and the fourth is judged with it still set, which is why -160 to 40 ends as the custom
    // range.
    for (const auto& r : set)
    {
        SCOPED_TRACE (juce::String (r.minLufs) + " to " + juce::String (r.maxLufs));
        setVisualRange (r.minLufs, r.maxLufs);
        EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_VISUAL), r.id);
        EXPECT_EQ (globals.manualVisualRange, r.manualAfter);
    }
    // With the mark cleared, the same limits as in the last row now give entry 5, so the mark
    // alone made the difference.
    globals.manualVisualRange = false;
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_VISUAL), 5) << "the full range";

    // Applying any other entry clears the manual mark; a void entry changes nothing.
    globals.manualVisualRange = true;
    ASSERT_TRUE (ranges.applyRangePreset (visual (standardReference), RANGE_PRESET_KIND_VISUAL).wasOk());
    EXPECT_FALSE (globals.manualVisualRange);
    // Taken after a valid entry was applied, so the comparison covers just the void one.
    const auto before = params.getState();
    ASSERT_TRUE (ranges.applyRangePreset (visual (7), RANGE_PRESET_KIND_VISUAL).wasOk());
    EXPECT_TRUE (differences (before, params.getState()).empty());
}

TEST_F (RangePresetFixture, SourceAndTargetEntriesFollowTheLoudnessType)
{
    // The range is half the width, taken to both sides: -14 minus 2 gives -16 and -14 plus 2 gives
    // -12.
    const auto entry = json (R"({"name": "Streaming", "targetLUFS": -14, "rangeLUFS": 2, "maxDBTP": -1})");
    struct Case
    {
        const char* label;
        int loudnessType;
        // The pair of parameters that the current loudness type selects. The same entry lands in
        // the LUFS pair or in the dBFS pair.
        int minIndex, maxIndex;
    };
    const Case cases[] = {
        { "LUFS type", LOUDNESS_TYPE_SHORT_TERM, PARAM_FLOAT_TARGET_MIN_LUFS, PARAM_FLOAT_TARGET_MAX_LUFS },
        { "true-peak type",
          LOUDNESS_TYPE_TRUE_PEAK,
          PARAM_FLOAT_TARGET_MIN_DBFS,
          PARAM_FLOAT_TARGET_MAX_DBFS },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Without the reset the second case would start with the limiter values of the first, and
        // the count of differences at the end would come out smaller.
        params.resetParams (true, true, true);
        // Set before the state is captured, so that the change of type is not counted as something
        // the entry did.
        params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, c.loudnessType, false, nullptr);
        const auto before = params.getState();
        ASSERT_TRUE (ranges.applyRangePreset (entry, RANGE_PRESET_KIND_TARGET).wasOk());
        EXPECT_EQ (params.getFloat (c.minIndex), -16.0f);
        EXPECT_EQ (params.getFloat (c.maxIndex), -12.0f);
        // A single "maxDBTP" drives three limiter parameters: threshold and ceiling take its
        // value, and the lookahead becomes 3 ms.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_LIMITER_THRESHOLD), -1.0f);
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_LIMITER_CEILING), -1.0f);
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 3.0f);
        // Two limits, threshold, ceiling and lookahead make five. A sixth difference would mean
        // that the entry also touched something it does not name.
        EXPECT_EQ (differences (before, params.getState()).size(), 5u);
    }

    // Without "maxDBTP" the limiter stays as it is; the source kind sets the source pair.
    params.resetParams (true, true, true);
    const auto before = params.getState();
    ASSERT_TRUE (
        ranges.applyRangePreset (json (R"({"targetLUFS": -20, "rangeLUFS": 5})"), RANGE_PRESET_KIND_TARGET)
            .wasOk());
    // -20 minus 5.
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_TARGET_MIN_LUFS), -25.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_LIMITER_CEILING), before.floats[PARAM_FLOAT_LIMITER_CEILING]);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS),
               before.floats[PARAM_FLOAT_LIMITER_LOOKAHEAD_MS]);
    ASSERT_TRUE (
        ranges.applyRangePreset (json (R"({"targetLUFS": "-20"})"), RANGE_PRESET_KIND_SOURCE).wasOk())
        << "a text holding a number reads as the number";
    // The entry has no "rangeLUFS", so a half width of 4.5 applies: -20 minus 4.5 is -24.5, and
    // -20 plus 4.5 is -15.5.
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MIN_LUFS), -24.5f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MAX_LUFS), -15.5f);

    // A percentile entry sets the source percentiles, in percent.
    ASSERT_TRUE (ranges
                     .applyRangePreset (json (R"({"sourceMinPercentile": 0.1, "sourceMaxPercentile": 0.9})"),
                                        RANGE_PRESET_KIND_SOURCE)
                     .wasOk());
    // The entry holds fractions and the parameter percent, so 0.1 becomes 10. The comparison
    // allows for the rounding of that multiplication.
    EXPECT_FLOAT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE), 10.0f);
    EXPECT_FLOAT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE), 90.0f);
}

// Uses lists of its own, since the shipped source and target lists are empty. Ids follow the order
// within each document, starting at 1.
TEST_F (RangePresetFixture, SourceAndTargetMatching)
{
    // The documents are replaced through the settings, as a user would.
    {
        juce::PropertySet settings;
        settings.setValue ("source", R"({"source": [{"name": "Pct", "sourceMaxPercentile": 0.9},
                                                    {"name": "Loud", "targetLUFS": -10},
                                                    {"name": "Full"}]})");
        settings.setValue ("target", R"({"target": [{"name": "Broadcast", "targetLUFS": -23, "maxDBTP": -1},
                                                    {"name": "Streaming", "targetLUFS": -14, "maxDBTP": -1},
                                                    {"name": "Any -14", "targetLUFS": -14}]})");
        // From here on ranges works with the two lists above, so the ids below refer to them.
        globals.loadSettings (settings);
        ScopedPresetSettings::set (false, true, true); // loading the settings read the user settings too
    }

    params.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -12.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, -8.0f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_SOURCE), 2)
        << "a percentile entry never matches";
    // -160 to 40 is the full range, and it matches the entry that has a name but no target at all.
    params.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -160.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, 40.0f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_SOURCE), 3);
    globals.manualVisualRange = true;
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_SOURCE), 3)
        << "the visual mark is the visual list's";
    // One changed limit is enough to lose the full range, and the new middle of -65 belongs to no
    // entry. There is no custom entry to fall back on here, so the result is 0 and the stored
    // selection is cleared as well.
    params.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, 30.0f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_SOURCE), 0);
    EXPECT_EQ (globals.selectedRangePreset[RANGE_PRESET_KIND_SOURCE], 0);

    // With the limiter on, the ceiling must be the entry's; with it off any entry of that middle matches.
    params.setFloat (PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -15.0f);
    params.setFloat (PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -13.0f);
    // The middle of -15 and -13 is -14, which both the second and the third entry have. The
    // earlier one wins, so the result is 2.
    params.setInt (PARAM_INT_LIMITER_MODE, 0, false, nullptr);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_TARGET), 2);
    params.setInt (PARAM_INT_LIMITER_MODE, 1, false, nullptr);
    // At a ceiling of -2 not even "Any -14" matches, although it names no ceiling.
    params.setFloat (PARAM_FLOAT_LIMITER_CEILING, false, nullptr, -2.0f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_TARGET), 0);
    // 0.005 away from the entry's -1 still counts as equal.
    params.setFloat (PARAM_FLOAT_LIMITER_CEILING, false, nullptr, -1.005f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_TARGET), 2);
    EXPECT_EQ (globals.selectedRangePreset[RANGE_PRESET_KIND_TARGET], 2);

    // An entry holding something other than a number where one belongs is refused and changes nothing.
    const auto before = params.getState();
    const auto refused =
        ranges.applyRangePreset (json (R"({"name": "Odd", "targetLUFS": "loud"})"), RANGE_PRESET_KIND_TARGET);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("\"Odd\" has a \"targetLUFS\" that is not a number"));
    // The target level of this entry is fine and just the limiter value is not. Since the state
    // must stay the same, everything has to be checked before the first parameter is written.
    EXPECT_TRUE (ranges
                     .applyRangePreset (json (R"({"name": "Odd", "targetLUFS": -20, "maxDBTP": [1]})"),
                                        RANGE_PRESET_KIND_TARGET)
                     .failed());
    EXPECT_TRUE (differences (before, params.getState()).empty());
}

// The two SPL kinds have lists of the same length but separate parameters; the kind passed to the
// call decides which parameter is written or compared.
TEST_F (RangePresetFixture, SplEntriesApplyAndMatchWithinTheTolerance)
{
    // Read from the reference list and applied as a target, so the entry itself is not tied to the
    // kind it came from.
    const auto kSystemEntry = ranges.getRangePreset (RANGE_PRESET_KIND_REFERENCE_SPL, kSystem - 1);
    ASSERT_TRUE (ranges.applyRangePreset (kSystemEntry, RANGE_PRESET_KIND_TARGET_SPL).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_TARGET_SPL), 83.0f);
    ASSERT_TRUE (ranges
                     .applyRangePreset (ranges.getRangePreset (RANGE_PRESET_KIND_REFERENCE_SPL, 0),
                                        RANGE_PRESET_KIND_REFERENCE_SPL)
                     .wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_REFERENCE_SPL), 68.0f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_REFERENCE_SPL), 1);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_TARGET_SPL), kSystem);

    // A selection that differs from the coming match, to show whether the lookup overwrites it.
    globals.selectedRangePreset[RANGE_PRESET_KIND_REFERENCE_SPL] = 5;
    // 0.004 above the entry's 83 is still a match, while the 0.02 tried below is not.
    params.setFloat (PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 83.004f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_REFERENCE_SPL), kSystem);
    EXPECT_EQ (globals.selectedRangePreset[RANGE_PRESET_KIND_REFERENCE_SPL], 5)
        << "a match of an SPL list stores nothing";
    params.setFloat (PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 83.02f);
    EXPECT_EQ (ranges.findMatchingRangePreset (RANGE_PRESET_KIND_REFERENCE_SPL), 0);
    // The two outcomes differ: a match leaves the stored selection alone, but finding nothing
    // resets it to 0.
    EXPECT_EQ (globals.selectedRangePreset[RANGE_PRESET_KIND_REFERENCE_SPL], 0);

    // An entry without "spl" stands for 83; one whose "spl" is no number is refused.
    ASSERT_TRUE (
        ranges.applyRangePreset (json (R"({"name": "Unset"})"), RANGE_PRESET_KIND_REFERENCE_SPL).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_REFERENCE_SPL), 83.0f);
    // Reading the level by itself has no way to report an error and falls back to 83. Applying the
    // same kind of entry is stricter and fails.
    EXPECT_EQ (LoudnessRangePresets::getRangePresetSpl (json (R"({"spl": "quiet"})")), 83.0);
    const auto refused = ranges.applyRangePreset (json (R"({"name": "Quiet", "spl": "quiet"})"),
                                                  RANGE_PRESET_KIND_REFERENCE_SPL);
    EXPECT_TRUE (refused.failed());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_REFERENCE_SPL), 83.0f);
}
} // namespace MARIVANE_UNITY_ID
