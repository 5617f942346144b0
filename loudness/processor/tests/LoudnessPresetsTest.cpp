// Presets and themes on a bare store: key lookup and the version-1 migration, the check that refuses a
// malformed preset, the four-pass load with its filters and conversions, look-ahead scaling, "Full
// Reset" and the default preset, matching, the load with its theme and the browser's view of entries.

#include "loudness/processor/tests/PresetTestSupport.h"

#include <set>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Counts changes and allChanged, and records the order of changes by kind and index. */
class ChangeRecorder : public PluginParamsListener
{
public:
    // Registering in the constructor means only changes made after the recorder is declared are
    // seen. Tests therefore declare it after their setup loads, and the destructor takes it off
    // the store's listener list again.
    explicit ChangeRecorder (PluginParams& storeToWatch) : store (storeToWatch) { store.addListener (this); }
    ~ChangeRecorder() override { store.removeListener (this); }

    // The old and new values are dropped on purpose: the tests ask which parameters changed and in
    // what order. A parameter notified twice appears twice, because nothing here removes
    // duplicates.
    void floatChanged (int index, bool, float, float) override
    {
        order.emplace_back (PARAM_RESET_KIND_FLOAT, index);
    }
    void intChanged (int index, int, int, bool) override { order.emplace_back (PARAM_RESET_KIND_INT, index); }
    void boolChanged (int index, bool, bool, bool) override
    {
        order.emplace_back (PARAM_RESET_KIND_BOOL, index);
    }
    // Counted apart from the single changes, so a test can require exactly one bulk notification
    // for a whole load, or none for a refused one.
    void allChanged() override { ++allChangedCount; }

    // Asks the store whether a recorded change shapes latency. The same index means a different
    // parameter in each kind, so the kind has to choose the query. Any kind other than int or
    // float falls to the bool query, which is enough because the three callbacks above record no
    // other kind.
    bool isLatency (const std::pair<int, int>& change) const
    {
        switch (change.first)
        {
            case PARAM_RESET_KIND_INT:
                return store.isLatencyInt (change.second);
            case PARAM_RESET_KIND_FLOAT:
                return store.isLatencyFloat (change.second);
            default:
                return store.isLatencyBool (change.second);
        }
    }

    // Held by reference and used again in the destructor, so the store must outlive the recorder.
    PluginParams& store;
    // Each pair is the parameter kind first and the index within that kind second, in the order
    // the notifications came in.
    std::vector<std::pair<int, int>> order;
    int allChangedCount = 0;
};

// The theme test walks this many floats upwards from PARAM_FLOAT_SOURCE_R, so it relies on the
// twelve colours having consecutive indices.
constexpr int numThemeColours = 12;
} // namespace

//==============================================================================
TEST (LoudnessPresetFormat, ParameterKeysResolveByIdentifierAndInVersionOneByMigrationIndex)
{
    // The process-wide migration lists come from the settings' first load.
    const ScopedTemporaryHome home;
    // The temporary home is declared before the store and the globals, so it is destroyed after
    // both of them.
    const auto store = home.makeStore();
    LoudnessGlobals globals (nullptr, nullptr, *store);
    globals.syncSettings (PluginGlobals::syncStartup);

    // An expected value of -1 means that the key names no parameter of that kind in that preset
    // version.
    struct Case
    {
        int version;
        const char* key;
        int kind;
        int expected;
    };
    // The key "17" shows the rule: it is a migration index in version 1 and resolves to the attack
    // time, but in versions 2 and 3 it is just an unknown identifier. Identifiers work in version
    // 1 too, and "AttackMs" shows that they are case-sensitive. "99999999999" does not fit in 32
    // bits and must give -1 rather than wrap round to some valid index.
    const Case cases[] = {
        { 2, "attackMs", PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS },
        { 1, "attackMs", PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS },
        { 1, "17", PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS },
        { 2, "17", PARAM_RESET_KIND_FLOAT, -1 },
        { 3, "17", PARAM_RESET_KIND_FLOAT, -1 },
        { 1, "11", PARAM_RESET_KIND_FLOAT, -1 }, // "reserved04" is no parameter any more
        { 1, "86", PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY },
        { 1, "91", PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY }, // listed twice
        { 1, "103", PARAM_RESET_KIND_FLOAT, -1 },                                     // past the list
        { 1, "99999999999", PARAM_RESET_KIND_FLOAT, -1 },
        { 1, "2", PARAM_RESET_KIND_INT, -1 }, // "PLUGIN_PARAM_INT_RESERVED_01"
        { 1, "0", PARAM_RESET_KIND_INT, 0 },
        { 1, "5", PARAM_RESET_KIND_BOOL, PARAM_BOOL_RANGE_AUTO },
        { 2, "adaptiveSPL", PARAM_RESET_KIND_BOOL, PARAM_BOOL_ADAPTIVE_SPL },
        { 2, "adaptiveSPL", PARAM_RESET_KIND_FLOAT, -1 }, // identifiers are looked up in their own kind
        { 2, "AttackMs", PARAM_RESET_KIND_FLOAT, -1 },
        { 2, "", PARAM_RESET_KIND_INT, -1 },
    };
    // EXPECT lets the remaining rows run after a failure, so the streamed version, key and kind
    // are what identify the row that failed.
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessPresets::findParameterIndex (c.version, c.key, c.kind), c.expected)
            << "version " << c.version << " key \"" << c.key << "\" kind " << c.kind;
}

// The function names the float that a load must leave out when a preset carries both keys, since
// the two describe one setting and applying both would make the result depend on their order. The
// result is the key to skip, not the key to use.
TEST (LoudnessPresetFormat, ExcludedKeyOfAPresetHoldingBothTargetSplAndGain)
{
    const auto both = json (R"({"targetSPL": 70, "marivaneV3": 3})");
    // The position in this array is the mode, so the order of the entries matters. Mode 2 alone
    // skips the gain. Mode 1 skips the target, although a gain standing alone is converted to a
    // target in that mode. Mode 4 has no rule and excludes nothing.
    const std::optional<int> expected[] = { PARAM_FLOAT_TARGET_SPL,
                                            PARAM_FLOAT_TARGET_SPL,
                                            PARAM_FLOAT_MARIVANE_V3,
                                            PARAM_FLOAT_TARGET_SPL,
                                            std::nullopt };
    // The bound has to equal the number of entries in the array above, which is indexed directly
    // by the mode.
    for (int mode = 0; mode < 5; ++mode)
        EXPECT_EQ (LoudnessPresets::getExcludedFloatParameter (both, mode), expected[mode])
            << "mode " << mode;
    // With only one of the two keys present there is nothing to choose between, so nothing is
    // excluded even in a mode that would skip that key. A void preset gives the same answer.
    EXPECT_EQ (LoudnessPresets::getExcludedFloatParameter (json (R"({"targetSPL": 70})"), 2), std::nullopt);
    EXPECT_EQ (LoudnessPresets::getExcludedFloatParameter (json (R"({"marivaneV3": 3})"), 0), std::nullopt);
    EXPECT_EQ (LoudnessPresets::getExcludedFloatParameter ({}, 0), std::nullopt);
}

TEST (LoudnessPresetFormat, BrowserViewOfEntries)
{
    struct Case
    {
        const char* preset;
        const char* category;
        int order;
        const char* tags;
        const char* description;
    };
    // The rows fix the fallbacks. Text is trimmed, and blank tags are dropped before the rest are
    // joined, so " a ", "" and "b" give "a, b". An empty category on a user preset becomes "User",
    // while a missing one on other entries becomes "Uncategorized". An order written as text is
    // read as a number, 12.7 is cut to 12, and a missing or empty order gives 100000, which sorts
    // after the other orders shown here.
    const Case cases[] = {
        { R"({"category": " Mixing ", "categoryOrder": 810, "tags": [" a ", "", "b"], "description": " d "})",
          "Mixing",
          810,
          "a, b",
          "d" },
        { R"({"categoryOrder": "850"})", "Uncategorized", 850, "", "" },
        { R"({"category": "", "user": true, "tags": "not a list"})", "User", 100000, "", "" },
        { R"({"categoryOrder": ""})", "Uncategorized", 100000, "", "" },
        { R"({"categoryOrder": 12.7})", "Uncategorized", 12, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        const auto preset = json (c.preset);
        EXPECT_EQ (getPresetCategory (preset), c.category);
        EXPECT_EQ (getPresetCategoryOrder (preset), c.order);
        EXPECT_EQ (getPresetTags (preset), c.tags);
        EXPECT_EQ (getPresetDescription (preset), c.description);
    }
    EXPECT_TRUE (isUserPreset (json (R"({"user": true})")));
    // A preset without the "user" key counts as not being a user preset.
    EXPECT_FALSE (isUserPreset (json (R"({"name": "x"})")));
}

//==============================================================================
// A preset that does not have the shape of a preset is refused whole, with a message naming what is
// wrong, and changes nothing: no value, no name, no notification, no suspension.
TEST_F (PresetFixture, MalformedPresetsAreRefusedAndChangeNothing)
{
    // The message is a fragment that the error text must contain, so wording around it may change
    // without breaking the test.
    struct Case
    {
        const char* preset;
        const char* message;
    };
    // A true in "parametersInt" is refused, so a bool does not pass for a number there. The last
    // row has no "options" and so counts as version 1: there "17" names the attack time, and its
    // null value is checked and refused. In the "releaseMs" row a valid attack time comes before
    // the bad value, which would expose a load that applied values as it went along.
    const Case cases[] = {
        { R"([{"name": "list"}])", "must be a JSON object, not a list" },
        { R"({"name": 5})", "has a \"name\" that is 5, not a text" },
        { R"({"name": "A", "themeNameHint": 1})", "The preset \"A\" has a \"themeNameHint\"" },
        { R"({"name": "A", "options": []})", "\"options\" that are a list, not an object" },
        { R"({"name": "A", "options": {"version": "2"}})",
          "\"version\" that is the text \"2\", not a number" },
        { R"({"name": "A", "options": {"version": 2, "scaleLookahead": "yes"}})", "\"scaleLookahead\"" },
        { R"({"name": "A", "parametersFloat": [1, 2]})",
          "\"parametersFloat\" that is a list, not an object" },
        { R"({"name": "A", "parametersFloat": {"attackMs": 12, "releaseMs": "fast"}})",
          "\"releaseMs\" in \"parametersFloat\" is the text \"fast\", not a number" },
        { R"({"name": "A", "parametersInt": {"marivaneModeV2": true}})",
          "\"marivaneModeV2\" in \"parametersInt\"" },
        { R"({"name": "A", "parametersBool": {"adaptiveSPL": "on"}})", "not true or false" },
        { R"({"name": "A", "parametersFloat": {"17": null}})", "\"17\" in \"parametersFloat\" is null" },
    };

    // 55 differs from the 12 that two of the rows carry for the attack time, so a partly applied
    // preset would show up in the comparison with the snapshot.
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 55.0f);
    // This load gives the object a name that the refused loads must keep. It has to come before
    // the snapshot and the recorder, because a successful load changes the name and sends
    // notifications of its own.
    ASSERT_TRUE (presets.loadPreset (json (R"({"name": "Before"})"), true).wasOk());
    const auto before = params.getState();
    const ChangeRecorder recorder (params);
    // The load of "Before" may already have suspended processing, so the test compares with this
    // count instead of with zero.
    const int suspendsBefore = target.suspends;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        // Each row goes through all three entry points: the plain load, the check alone, and the
        // load with a theme. They must agree, or a caller that checks first could accept a preset
        // which the load then refuses.
        const auto result = presets.loadPreset (json (c.preset), true);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        EXPECT_TRUE (LoudnessPresets::validatePreset (json (c.preset)).failed());
        EXPECT_TRUE (loadPresetWithTheme (presets, json (c.preset), themes).failed());
    }
    // These checks stand after the loop and so cover all rows together. One row that changed a
    // value, sent a notification or suspended processing would fail them.
    EXPECT_TRUE (differences (before, params.getState()).empty());
    EXPECT_TRUE (recorder.order.empty());
    EXPECT_EQ (recorder.allChangedCount, 0);
    EXPECT_EQ (target.suspends, suspendsBefore);
    EXPECT_EQ (presets.getCurrentName(), "Before");

    // Keys that name no parameter are not checked, and the browser's keys never are.
    EXPECT_TRUE (
        LoudnessPresets::validatePreset (
            json (R"({"parametersFloat": {"noSuchParameter": "x"}, "tags": 3, "categoryOrder": []})"))
            .wasOk());
    // A version-2 preset's index keys are no parameter keys either.
    EXPECT_TRUE (LoudnessPresets::validatePreset (
                     json (R"({"options": {"version": 2}, "parametersFloat": {"17": "x"}})"))
                     .wasOk());
    // A void preset changes nothing and is no error.
    EXPECT_TRUE (presets.loadPreset ({}, true).wasOk());
    // The recorder is still attached, so this also proves that loading a void preset sends no bulk
    // notification.
    EXPECT_EQ (recorder.allChangedCount, 0);
    // Void is accepted, but a value that is plain text is not an object and is refused.
    EXPECT_TRUE (LoudnessPresets::validatePreset (juce::var ("text")).failed());
}

//==============================================================================
TEST_F (PresetFixture, VersionOnePresetsAreMigratedAndTheSharedEntryKeepsTheConvertedForm)
{
    // Without "options" the preset counts as version 1, so its numeric keys are migration indices:
    // float 17 is attackMs, float 21 is releaseMs, int 23 is limiterMode and bool 5 is rangeAuto.
    // The values 1.7 and 1 have the wrong types for an int and a bool, which makes the type
    // conversion visible.
    const auto old = json (R"({"name": "Old", "user": true,
                               "parametersFloat": {"17": 30.0, "21": 250},
                               "parametersInt": {"23": 1.7},
                               "parametersBool": {"5": 1}})");
    const auto converted = LoudnessPresets::migratePreset (old);
    // Comparing the object pointers is what tells a copy from the same object, since a JUCE var
    // holding an object shares it when the var is copied.
    EXPECT_NE (converted.getDynamicObject(), old.getDynamicObject()) << "a deep copy";
    EXPECT_FALSE (old.hasProperty (LoudnessPresets::optionsKey)) << "the original stays as it was";

    const auto floats = converted[LoudnessPresets::floatsKey];
    EXPECT_EQ ((double) floats["17"], 30.0) << "the old key stays";
    EXPECT_EQ ((double) floats["attackMs"], 30.0);
    EXPECT_EQ ((double) floats["releaseMs"], 250.0);
    // The type is checked as well as the value. 1.7 must be stored as the int 1, not kept as a
    // fraction that is cut each time it is read.
    EXPECT_TRUE (converted[LoudnessPresets::intsKey]["limiterMode"].isInt());
    EXPECT_EQ ((int) converted[LoudnessPresets::intsKey]["limiterMode"], 1);
    EXPECT_TRUE (converted[LoudnessPresets::boolsKey]["rangeAuto"].isBool());
    EXPECT_EQ (LoudnessPresets::getVersion (converted), 2);
    // A current preset is returned as it is.
    EXPECT_EQ (LoudnessPresets::migratePreset (converted).getDynamicObject(), converted.getDynamicObject());

    // Loading the shared entry sets the values and replaces the entry by its converted form.
    appendToSharedList (PRESET_TYPE_PRESETS, { old });
    ASSERT_TRUE (presets.loadPreset (sharedEntry (PRESET_TYPE_PRESETS, "Old"), false).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 30.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_RELEASE_MS), 250.0f);
    EXPECT_EQ (params.getInt (PARAM_INT_LIMITER_MODE), 1);
    EXPECT_TRUE (params.getBool (PARAM_BOOL_RANGE_AUTO));
    // The entry is fetched again because the load replaces the one in the list, while the local
    // "old" still refers to the unconverted object.
    const auto stored = sharedEntry (PRESET_TYPE_PRESETS, "Old");
    EXPECT_EQ (LoudnessPresets::getVersion (stored), 2);
    EXPECT_TRUE (stored[LoudnessPresets::floatsKey].hasProperty ("17"));
    EXPECT_TRUE (stored[LoudnessPresets::floatsKey].hasProperty ("attackMs"));

    // The same keys in a version-2 preset are no parameters.
    params.resetParams (true, true, true);
    ASSERT_TRUE (
        presets.loadPreset (json (R"({"options": {"version": 2}, "parametersFloat": {"17": 99}})"), false)
            .wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS),
               PluginParams::getFloatDefault (PARAM_FLOAT_ATTACK_MS));
}

//==============================================================================
// Target SPL and gain convert with targetSPL = referenceSPL - marivaneV3 in both directions, and loading
// a preset in either form and matching it back agree.
TEST_F (PresetFixture, TargetSplAndGainConvertWithOneSignConvention)
{
    // "floats" holds bare JSON members without their braces, ready to be pasted into
    // "parametersFloat". "destination" is the parameter that must end up with the expected value,
    // which need not be the one the preset names.
    struct Case
    {
        const char* label;
        int mode;
        const char* floats;
        int destination;
        float expected;
    };
    // In these rows modes 1 and 2 end in the target and modes 0 and 3 end in the gain. With the
    // reference at 83, a target of 70 in mode 0 gives 83 - 70 = 13, and a gain of -5 in mode 1
    // gives 83 + 5 = 88. A target of 20 would need a gain of 63, which is limited to 48.
    const Case cases[] = {
        { "target SPL mode: gain 3 becomes target 83 - 3",
          2,
          R"("marivaneV3": 3)",
          PARAM_FLOAT_TARGET_SPL,
          80.0f },
        { "AGC mode: gain -5 becomes target 88", 1, R"("marivaneV3": -5)", PARAM_FLOAT_TARGET_SPL, 88.0f },
        { "gain mode: target 70 becomes gain 13", 0, R"("targetSPL": 70)", PARAM_FLOAT_MARIVANE_V3, 13.0f },
        { "gain mode: target 20 becomes gain 63, limited to 48",
          0,
          R"("targetSPL": 20)",
          PARAM_FLOAT_MARIVANE_V3,
          48.0f },
        { "mode 3: target 90 becomes gain -7", 3, R"("targetSPL": 90)", PARAM_FLOAT_MARIVANE_V3, -7.0f },
        { "target SPL mode: target as is", 1, R"("targetSPL": 70)", PARAM_FLOAT_TARGET_SPL, 70.0f },
        { "gain mode: gain as is", 3, R"("marivaneV3": 5)", PARAM_FLOAT_MARIVANE_V3, 5.0f },
        { "both keys, mode 2: the target",
          2,
          R"("targetSPL": 75, "marivaneV3": 9)",
          PARAM_FLOAT_TARGET_SPL,
          75.0f },
        { "both keys, mode 0: the gain",
          0,
          R"("targetSPL": 75, "marivaneV3": 9)",
          PARAM_FLOAT_MARIVANE_V3,
          9.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Every row starts from the defaults, so neither a value nor a mode left by the previous
        // row can make the next one pass.
        params.resetParams (true, true, true);
        // The label doubles as the preset's name, which lets the match at the end of the loop be
        // traced back to its row.
        const auto text = juce::String (R"({"name": ")") + c.label + R"(", "options": {"version": 2},
                          "parametersInt": {"marivaneModeV2": )" +
                          juce::String (c.mode) + R"(}, "parametersFloat": {)" + c.floats + "}}";
        // JSON::parse returns a void value for text it cannot read, and loading void succeeds
        // without doing anything. A slip in the text above would therefore show up in the value
        // checks below, not in the load's result.
        const auto preset = juce::JSON::parse (text);
        const auto before = params.getState();
        ASSERT_TRUE (presets.loadPreset (preset, true).wasOk());

        EXPECT_FLOAT_EQ (params.getFloat (c.destination), c.expected);
        // The load must write only the destination. When a gain of 3 becomes the target 80, for
        // example, the gain parameter itself keeps its earlier value.
        const int other =
            c.destination == PARAM_FLOAT_TARGET_SPL ? PARAM_FLOAT_MARIVANE_V3 : PARAM_FLOAT_TARGET_SPL;
        EXPECT_EQ (params.getFloat (other), before.floats[(size_t) other]) << "the other one stays";
        // The conversion reads the reference level, so a load that moved it would change what the
        // expected numbers mean.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_REFERENCE_SPL), 83.0f);

        appendToSharedList (PRESET_TYPE_PRESETS, { preset });
        // The store now holds the converted value while the entry still holds the original key, so
        // matching has to apply the same conversion and limit as the load. Entries of earlier rows
        // stay in the list, which means the right one must be picked from a growing number.
        const auto match = presets.findMatch();
        EXPECT_EQ (match.kind, LoudnessPresetMatch::entry);
        EXPECT_EQ (
            LoudnessPresets::getName (LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS)[match.index]),
            juce::String (c.label));
    }
}

TEST_F (PresetFixture, ScaledLookaheadIsAMultipleOfTheLoudnessWindow)
{
    // Set before the load because the preset names no loudness type: the window that scales the
    // look-ahead comes from the store.
    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false, nullptr);
    const auto preset = json (R"({"name": "Scaled", "options": {"version": 2, "scaleLookahead": true},
                                  "parametersFloat": {"lookaheadMsV2": 0.5, "attackMs": 2}})");
    ASSERT_TRUE (presets.loadPreset (preset, true).wasOk());
    // The short-term window is 3000 ms, so a factor of 0.5 gives 0.5 * 3000 = 1500 ms.
    EXPECT_FLOAT_EQ (params.getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 1500.0f);
    EXPECT_FLOAT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 2.0f) << "other times are not scaled";

    appendToSharedList (PRESET_TYPE_PRESETS, { preset });
    EXPECT_EQ (presets.findMatch().kind, LoudnessPresetMatch::entry);
    // Only the loudness type changes here. The stored look-ahead stays at 1500, while the entry
    // now stands for 0.5 * 400 = 200 ms.
    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false, nullptr);
    EXPECT_EQ (presets.findMatch().kind, LoudnessPresetMatch::none) << "400 ms window: 200 would be expected";
}

// Matching checks each shared list once and keeps the result while the list stands: an entry that fails
// the check never matches, and a list replaced by an edit is checked again, with its new entries.
TEST_F (PresetFixture, MatchingChecksEachSharedListAgainWhenItIsReplaced)
{
    // Both entries used in this test carry the attack time 33, so whether they match depends on
    // the check alone and not on their values.
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 33.0f);
    appendToSharedList (PRESET_TYPE_PRESETS, { json (R"({"name": "Refused", "options": {"version": 2},
                                    "parametersFloat": {"attackMs": 33, "releaseMs": "slow"}})") });
    EXPECT_EQ (presets.findMatch().kind, LoudnessPresetMatch::none)
        << "its values agree, but it fails the check";
    // The second call meets an unchanged list, so it works from the kept result, which must still
    // mark the entry as refused.
    EXPECT_EQ (presets.findMatch().kind, LoudnessPresetMatch::none)
        << "and still fails it when matched again";

    // The same number of entries, the refused one replaced by one that passes.
    ASSERT_TRUE (LoudnessPresets::editSharedList (PRESET_TYPE_PRESETS, [] (juce::Array<juce::var>& list) {
        // The entry appended above is the last one, so this replaces it and leaves the length
        // alone. A kept result that was told apart only by the number of entries would go stale
        // here.
        list.set (list.size() - 1, json (R"({"name": "Accepted", "options": {"version": 2},
                                            "parametersFloat": {"attackMs": 33}})"));
        return true;
    }));
    const auto match = presets.findMatch();
    // The index is -1 when nothing matches, so the kind has to be settled before the index is used
    // on the list.
    ASSERT_EQ (match.kind, LoudnessPresetMatch::entry);
    EXPECT_EQ (LoudnessPresets::getName (LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS)[match.index]),
               "Accepted");
}

//==============================================================================
TEST_F (PresetFixture, LoadFiltersWithholdVisualsAndRangesUnlessForced)
{
    // The keys cover every group the filters treat differently: colours, other visuals such as
    // loudnessMin and deltaFieldType, ranges such as sourceMinLUFS and dynamicsType, the ordinary
    // attackMs, and the two outputs gainReduction and gainChangeWrite, which no load may write.
    const char* text = R"({"name": "Filtered", "options": {"version": 2%s},
        "parametersFloat": {"sourceMinLUFS": -40, "sourceR": 10, "sourceG": 20, "outputB": 30, "loudnessMin": -70,
                            "historyLengthSecs": 9, "attackMs": 44, "gainReduction": -6, "gainChangeWrite": 3},
        "parametersInt": {"dynamicsType": 2, "deltaFieldType": 0, "marivaneModeV2": 1},
        "parametersBool": {"rangeAuto": true}})";
    // The "%s" is replaced as plain text, with no printf involved. With force the options become
    // {"version": 2, "forceLoadPresetRanges": true}. Every call parses anew, so no two loads share
    // an object.
    auto preset = [text] (bool force) {
        return juce::JSON::parse (
            juce::String (text).replace ("%s", force ? R"(, "forceLoadPresetRanges": true)" : ""));
    };

    // The first three flags are the settings and the preset's option, the last two what must come
    // through. Force overrides only the range setting, as the third row shows: ranges are off and
    // still load.
    struct Case
    {
        const char* label;
        bool visuals, ranges, force;
        bool expectVisuals, expectRanges;
    };
    const Case cases[] = {
        { "everything loads", true, true, false, true, true },
        { "no ranges", true, false, false, true, false },
        { "no ranges, forced", true, false, true, true, true },
        { "no visuals: no colour at all, sourceR included", false, true, false, false, true },
        { "neither", false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        params.resetParams (true, true, true);
        // The arguments are, in this order, reset on load, load visuals and load ranges.
        ScopedPresetSettings::set (false, c.visuals, c.ranges);
        // Taken after the reset, so a parameter counts as loaded only if it moved away from its
        // default. Each value in the preset above therefore has to differ from that default, or a
        // value that did load would look as if it had been withheld.
        const auto before = params.getState();
        ASSERT_TRUE (presets.loadPreset (preset (c.force), true).wasOk());
        // The flag must follow the preset loaded last, both in this object and in the target. The
        // unforced row after the forced one proves that it is cleared again.
        EXPECT_EQ (presets.getLoadedPresetForcesLoadPresetRanges(), c.force);
        EXPECT_EQ (target.forcesRanges, c.force);

        // Takes a fresh snapshot on each call and compares one value with the state before the
        // load. It knows only ints and floats, and any other kind would be read as a float, which
        // is why the bool is checked directly.
        const auto loaded = [&] (int kind, int index) {
            const auto now = params.getState();
            return kind == PARAM_RESET_KIND_INT ? now.ints[(size_t) index] != before.ints[(size_t) index]
                                                : now.floats[(size_t) index] != before.floats[(size_t) index];
        };
        for (const int colour : { PARAM_FLOAT_SOURCE_R, PARAM_FLOAT_SOURCE_G, PARAM_FLOAT_OUTPUT_B })
            EXPECT_EQ (loaded (PARAM_RESET_KIND_FLOAT, colour), c.expectVisuals) << colour;
        EXPECT_EQ (loaded (PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LOUDNESS_MIN), c.expectVisuals);
        EXPECT_EQ (loaded (PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_HISTORY_LENGTH_SECS), c.expectVisuals);
        EXPECT_EQ (loaded (PARAM_RESET_KIND_INT, PARAM_INT_DELTA_FIELD_TYPE), c.expectVisuals);
        EXPECT_EQ (loaded (PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SOURCE_MIN_LUFS), c.expectRanges);
        EXPECT_EQ (loaded (PARAM_RESET_KIND_INT, PARAM_INT_DYNAMICS_TYPE), c.expectRanges);
        EXPECT_TRUE (loaded (PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS));
        EXPECT_TRUE (params.getBool (PARAM_BOOL_RANGE_AUTO)) << "bools are never filtered";
        // The outputs are compared with the snapshot in every row, because neither the settings
        // nor the force option may let a preset write them.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_GAIN_REDUCTION), before.floats[PARAM_FLOAT_GAIN_REDUCTION]);
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE),
                   before.floats[PARAM_FLOAT_GAIN_CHANGE_WRITE]);
    }

    // Without filters everything but the outputs loads.
    ScopedPresetSettings::set (false, false, false);
    params.resetParams (true, true, true);
    // The second argument decides whether the filters apply at all. The settings withhold visuals
    // and ranges here, exactly as in the "neither" row, yet with false both the colour and the
    // range load.
    ASSERT_TRUE (presets.loadPreset (preset (false), false).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R), 10.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MIN_LUFS), -40.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
}

TEST_F (PresetFixture, ThemesChangeOnlyTheTwelveColours)
{
    // The attack time, loudnessMin, the mode and the bypass are in the theme only to be ignored.
    // Each would add an entry to the differences below if it got through.
    const auto theme = json (R"({"name": "Loud theme", "options": {"version": 2},
        "parametersFloat": {"sourceR": 1, "sourceG": 2, "sourceB": 3, "normalR": 4, "normalG": 5, "normalB": 6,
                            "targetR": 7, "targetG": 8, "targetB": 9, "outputR": 10, "outputG": 11, "outputB": 12,
                            "attackMs": 99, "loudnessMin": -20},
        "parametersInt": {"marivaneModeV2": 2}, "parametersBool": {"bypass": true}})");
    ScopedPresetSettings::set (false, false, false); // the visual filter does not apply to themes
    const auto before = params.getState();
    const ChangeRecorder recorder (params);
    ASSERT_TRUE (themes.loadPreset (theme, true).wasOk());

    const auto changed = differences (before, params.getState());
    // This has to stop the test on a wrong count, since the loop below indexes the list without
    // any further check.
    ASSERT_EQ (changed.size(), (size_t) numThemeColours);
    for (int i = 0; i < numThemeColours; ++i)
    {
        // The theme numbers its colours 1 to 12 in parameter order: source, normal, target and
        // output, each as R, G, B. At i = 3 the parameter is normalR and its value must be 4. The
        // comparison also expects the differences in ascending index order.
        EXPECT_EQ (changed[(size_t) i],
                   std::make_pair ((int) PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_SOURCE_R + i));
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R + i), (float) (i + 1));
    }
    EXPECT_EQ (target.suspends, 0) << "a theme load does not suspend processing";
    EXPECT_EQ (recorder.allChangedCount, 1);
    EXPECT_EQ (themes.getCurrentName(), "Loud theme");
    EXPECT_EQ (presets.getCurrentName(), "") << "the presets object keeps its own name";

    // A theme named "Full Reset" is an ordinary theme.
    ASSERT_TRUE (
        themes.loadPreset (json (R"({"name": "Full Reset", "parametersFloat": {"sourceR": 200}})"), true)
            .wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R), 200.0f);
    // Green keeps the 2 from the theme loaded before, so colours that a theme leaves out are
    // neither reset nor cleared, even under this name.
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_G), 2.0f);

    // Matching a theme compares the colours alone.
    appendToSharedList (PRESET_TYPE_THEMES, { theme });
    // This brings red back from 200 to within the tolerance, as 1.005 is 0.005 away from the
    // theme's 1. The attack time set next is far from the theme's 99 and must not matter.
    params.setFloat (PARAM_FLOAT_SOURCE_R, false, nullptr, 1.005f);
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 1.0f);
    const auto match = themes.findMatch();
    EXPECT_EQ (match.kind, LoudnessPresetMatch::entry);
    EXPECT_EQ (LoudnessPresets::getName (LoudnessPresets::getSharedList (PRESET_TYPE_THEMES)[match.index]),
               "Loud theme");
}

TEST_F (PresetFixture, FourPassesSetLatencyShapingParametersFirstAndSuspendProcessing)
{
    // Parameters of all three kinds are mixed, so the order observed must come from the passes and
    // not from one kind happening to be loaded first.
    const auto preset = json (R"({"name": "Passes", "options": {"version": 2},
        "parametersInt": {"marivaneModeV2": 1, "phaseMode": 1},
        "parametersFloat": {"attackMs": 12, "lookaheadBudgetMs": 100},
        "parametersBool": {"adaptiveSPL": true, "delayCompensation": false}})");
    const ChangeRecorder recorder (params);
    ASSERT_TRUE (presets.loadPreset (preset, true).wasOk());

    // With no recorded change the loop below would check nothing, and the order would appear to
    // hold.
    ASSERT_FALSE (recorder.order.empty());
    bool ordinarySeen = false;
    int numLatency = 0;
    for (const auto& change : recorder.order)
    {
        // Once an ordinary change has been seen, no latency-shaping one may follow. Latency,
        // latency, ordinary passes, while latency, ordinary, latency fails at the third change.
        if (recorder.isLatency (change))
        {
            EXPECT_FALSE (ordinarySeen)
                << "latency-shaping parameter " << change.second << " set after the others";
            ++numLatency;
        }
        else
            ordinarySeen = true;
    }
    // Makes sure that the order check had latency-shaping changes to work on.
    EXPECT_GE (numLatency, 2);
    EXPECT_EQ (recorder.allChangedCount, 1);
    // One suspend and one resume mean that all four passes run inside a single bracket and not one
    // bracket for each pass.
    EXPECT_EQ (target.suspends, 1);
    EXPECT_EQ (target.resumes, 1);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS), 100.0f);
    EXPECT_FALSE (params.getBool (PARAM_BOOL_DELAY_COMPENSATION));
}

//==============================================================================
TEST_F (PresetFixture, FullResetRestoresTheDefaultsAndTheDefaultPreset)
{
    const auto fullReset = sharedEntry (PRESET_TYPE_PRESETS, LoudnessPresets::fullResetName);
    // Loading a void value succeeds without doing anything, so a missing entry has to be caught
    // here before the later checks become misleading.
    ASSERT_FALSE (fullReset.isVoid());

    // Without a default preset: the defaults, and the factory default name (empty).
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 77.0f);
    params.setInt (PARAM_INT_MARIVANE_MODE_V2, 2, false, nullptr);
    ASSERT_TRUE (presets.loadPreset (fullReset, true).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS),
               PluginParams::getFloatDefault (PARAM_FLOAT_ATTACK_MS));
    EXPECT_EQ (params.getInt (PARAM_INT_MARIVANE_MODE_V2), 0);
    EXPECT_EQ (presets.getCurrentName(), "");
    EXPECT_EQ (target.resets, 1);
    // A null filter marks a reset that spares nothing, unlike the resets before an ordinary
    // preset, which pass one of the two sparing filters.
    EXPECT_EQ (target.lastResetFilter, nullptr);
    // No default preset is set yet, so no second load is nested inside the reset.
    EXPECT_EQ (target.maxDepth, 1);
    EXPECT_EQ (target.suspends, target.resumes);

    // "Full Reset" is told apart from "no preset matches"; the host's program index is 0 for both.
    auto match = presets.findMatch();
    EXPECT_EQ (match.kind, LoudnessPresetMatch::fullReset);
    EXPECT_EQ (match.index, 0);
    // This number is the list index plus one, with 0 for no match. "Full Reset" at index 0
    // therefore gives 1, while the program index below is 0 in both cases.
    EXPECT_EQ (presets.findMatchingPreset(), 1);
    EXPECT_EQ (presets.getCurrentIndex(), 0);

    // A factory preset holds exactly the defaults: loaded after "Full Reset", it is the one reported.
    const juce::String equalToDefaults ("Mixing - Compensated Gain Control");
    ASSERT_TRUE (presets.loadPreset (sharedEntry (PRESET_TYPE_PRESETS, equalToDefaults), true).wasOk());
    match = presets.findMatch();
    EXPECT_EQ (match.kind, LoudnessPresetMatch::entry);
    EXPECT_EQ (LoudnessPresets::getName (LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS)[match.index]),
               equalToDefaults);

    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 31.0f);
    match = presets.findMatch();
    EXPECT_EQ (match.kind, LoudnessPresetMatch::none);
    EXPECT_EQ (presets.findMatchingPreset(), 0);
    EXPECT_EQ (presets.getCurrentIndex(), 0);

    // With a default preset: the defaults, then the default preset without filters.
    ScopedPresetSettings::set (false, false, false);
    globals.setDefaultPreset (
        json (R"({"name": "default", "parametersFloat": {"attackMs": 12, "sourceR": 90}})"));
    ASSERT_TRUE (presets.loadPreset (fullReset, true).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 12.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R), 90.0f);
    EXPECT_EQ (presets.getCurrentName(), "default");
    // The reference state for "Full Reset" is now the defaults with the default preset laid over
    // them, so an attack time of 12 belongs to it.
    EXPECT_EQ (presets.findMatch().kind, LoudnessPresetMatch::fullReset);

    // A fresh object knows the "Full Reset" state without having loaded it (a restored instance).
    LoudnessPresets fresh (PRESET_TYPE_PRESETS, target);
    EXPECT_EQ (fresh.findMatch().kind, LoudnessPresetMatch::fullReset);
    // 91 is a whole step from the default preset's 90 and well outside the matching tolerance of
    // 0.01.
    params.setFloat (PARAM_FLOAT_SOURCE_R, false, nullptr, 91.0f);
    EXPECT_EQ (fresh.findMatch().kind, LoudnessPresetMatch::none);

    // A default preset named "Full Reset" is loaded as a default preset, not as another reset.
    globals.setDefaultPreset (json (R"({"name": "Full Reset", "parametersFloat": {"attackMs": 13}})"));
    ASSERT_TRUE (presets.loadPreset (fullReset, true).wasOk());
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 13.0f);
    // The greatest nesting depth seen so far. If the name led to another reset, each reset would
    // load the default preset again and the depth would go beyond 2.
    EXPECT_EQ (target.maxDepth, 2) << "the reset and the default preset's load, nothing deeper";
    EXPECT_EQ (target.suspends, target.resumes);

    // A default preset a load refuses leaves the defaults and says why.
    globals.setDefaultPreset (json (R"({"name": "default", "parametersFloat": {"attackMs": "slow"}})"));
    // The result is a failure although the reset has already been carried out. Unlike a malformed
    // preset loaded directly, a failure here does not mean that the store is unchanged.
    const auto refused = presets.loadPreset (fullReset, true);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("default preset"));
    EXPECT_EQ (presets.getCurrentName(), "") << "the factory default state's name";
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS),
               PluginParams::getFloatDefault (PARAM_FLOAT_ATTACK_MS));
}

TEST_F (PresetFixture, DefaultPresetOrFactoryDefaultName)
{
    // Loaded only to raise the forcing flag, so that the default state below has something to
    // clear.
    ASSERT_TRUE (
        presets.loadPreset (json (R"({"name": "Forcing", "options": {"forceLoadPresetRanges": true}})"), true)
            .wasOk());
    ASSERT_TRUE (target.forcesRanges);
    // No default preset is set at this point, and that is no error: the call succeeds, leaves the
    // name empty and drops the forcing flag in both places.
    ASSERT_TRUE (presets.loadDefaultPreset().wasOk());
    EXPECT_EQ (presets.getCurrentName(), "");
    EXPECT_FALSE (presets.getLoadedPresetForcesLoadPresetRanges());
    EXPECT_FALSE (target.forcesRanges);

    globals.setDefaultPreset (json (R"({"name": "default", "parametersInt": {"marivaneModeV2": 2}})"));
    ASSERT_TRUE (presets.loadDefaultPreset().wasOk());
    EXPECT_EQ (params.getInt (PARAM_INT_MARIVANE_MODE_V2), 2);
    EXPECT_EQ (presets.getCurrentName(), "default");

    // Hints are the name and the forcing flag, in that order. They are put back without loading a
    // preset, and the flag must reach the target as it does after a real load.
    presets.restoreHints ({ "Restored", true });
    EXPECT_EQ (presets.getHints().currentName, "Restored");
    EXPECT_TRUE (target.forcesRanges);
}

//==============================================================================
TEST_F (PresetFixture, MatchingToleranceAndTheNameOfThePresetLastLoaded)
{
    const auto a = json (R"({"name": "A", "user": true, "parametersFloat": {"attackMs": 40}})");
    const auto b = json (R"({"name": "B", "user": true, "parametersFloat": {"attackMs": 40}})");
    const auto c = json (R"({"name": "C", "user": true, "parametersFloat": {"attackMs": 50}})");
    appendToSharedList (PRESET_TYPE_PRESETS, { a, b, c });
    // The factory entries come first and their number may change, so A's place is counted back
    // from the end: three entries were appended, and A is the first of them.
    const int indexOfA = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS).getArray()->size() - 3;

    // The offset counts from A, so B is 1 and C is 2. For a row without a match it is not used.
    struct Case
    {
        float attackMs;
        const char* currentName;
        LoudnessPresetMatch::Kind kind;
        int offset; // from A
    };
    const Case cases[] = {
        { 50.005f, "", LoudnessPresetMatch::entry, 2 }, // within 0.01: the only match
        { 50.02f, "", LoudnessPresetMatch::none, -1 },  // 0.02 off
        { 40.0f, "", LoudnessPresetMatch::none, -1 },   // A and B, neither loaded last
        { 40.0f, "A", LoudnessPresetMatch::entry, 0 },  // the one loaded last wins
        { 40.0f, "B", LoudnessPresetMatch::entry, 1 },
        { 40.0f, "C", LoudnessPresetMatch::none, -1 }, // C does not match at all
        { 50.0f, "A", LoudnessPresetMatch::entry, 2 }, // the only match, whatever the name
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.attackMs) + " " + k.currentName);
        params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, k.attackMs);
        // Sets the name of the last loaded preset without a load, which would overwrite the attack
        // time just set. That allows a name and a value that do not belong together, as in the row
        // with the name "A" and the value 50.
        presets.restoreHints ({ k.currentName, false });
        const auto match = presets.findMatch();
        EXPECT_EQ (match.kind, k.kind);
        // Three views of one result are checked here. Without a match the index is -1, the number
        // from findMatchingPreset equals the match's own id, and the program index falls back to
        // 0.
        EXPECT_EQ (match.index, k.kind == LoudnessPresetMatch::none ? -1 : indexOfA + k.offset);
        EXPECT_EQ (presets.findMatchingPreset(), match.getId());
        EXPECT_EQ (presets.getCurrentIndex(), k.kind == LoudnessPresetMatch::none ? 0 : indexOfA + k.offset);
    }

    // Two entries of one name: the last of them.
    appendToSharedList (PRESET_TYPE_PRESETS,
                        { json (R"({"name": "A", "user": true, "parametersFloat": {"attackMs": 40}})") });
    params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 40.0f);
    presets.restoreHints ({ "A", false });
    // The list now ends in A, B, C, A. The offsets 0, 1 and 3 all match 40, and the name "A" picks
    // 3, not 0.
    EXPECT_EQ (presets.findMatch().index, indexOfA + 3);

    // Entries a load would refuse never match: its name leaves three equal entries and no choice.
    appendToSharedList (PRESET_TYPE_PRESETS,
                        { json (R"({"name": "Broken", "parametersFloat": {"attackMs": "x"}})") });
    // A, B and the second A all fit 40, but none of them is called "Broken", and the entry that is
    // has been left out. With no name to decide between the three, the result is no match.
    presets.restoreHints ({ "Broken", false });
    EXPECT_EQ (presets.findMatch().kind, LoudnessPresetMatch::none);
    presets.restoreHints ({ "B", false });
    EXPECT_EQ (presets.findMatch().index, indexOfA + 1);
}

//==============================================================================
TEST_F (PresetFixture, LoadWithThemeResetsFirstThenLoadsTheThemeAndThePreset)
{
    const auto preset = json (R"({"name": "With theme", "themeNameHint": "ZEM Red",
        "parametersFloat": {"attackMs": 21, "sourceMinLUFS": -33}})");
    // Read from the globals so that the expected colour comes from the theme itself and is not
    // copied into the test.
    const auto red = globals.findTheme ("ZEM Red");
    ASSERT_FALSE (red.isVoid());

    struct Case
    {
        const char* label;
        bool reset, visuals, ranges;
    };
    const Case cases[] = {
        { "plain", false, true, true },
        { "reset on load", true, true, true },
        { "reset, no visuals, no ranges", true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        params.resetParams (true, true, true);
        // Three markers that the preset does not touch. The release time can change only through
        // the reset, normalR through the theme or the reset, and sourceMaxLUFS only through a
        // reset that includes the ranges.
        params.setFloat (PARAM_FLOAT_RELEASE_MS, false, nullptr, 999.0f);
        params.setFloat (PARAM_FLOAT_NORMAL_R, false, nullptr, 3.0f);
        params.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, -5.0f);
        ScopedPresetSettings::set (c.reset, c.visuals, c.ranges);
        // Cleared after the row's own setup, so that only resets made by the load below are
        // counted.
        target.resets = 0;

        ASSERT_TRUE (loadPresetWithTheme (presets, preset, themes).wasOk());
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 21.0f);
        // Compares two truth values: the 999 must survive exactly when the row asks for no reset.
        // The similar checks below work the same way.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_RELEASE_MS) == 999.0f, ! c.reset);
        EXPECT_EQ (target.resets, c.reset ? 1 : 0);
        if (c.reset)
        {
            // The function's address shows which rule the reset used. The last row shows its
            // effect: colours and ranges come through the reset when their settings are off.
            EXPECT_EQ (target.lastResetFilter, &isResetSparedForPreset);
        }
        // The theme comes with the visuals; without them the colours stay, even through the reset.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R),
                   c.visuals ? (float) red[LoudnessPresets::floatsKey]["sourceR"]
                             : PluginParams::getFloatDefault (PARAM_FLOAT_SOURCE_R));
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_NORMAL_R) == 3.0f, ! c.visuals);
        if (c.visuals)
        {
            EXPECT_EQ (themes.getCurrentName(), "ZEM Red");
        }
        // The preset's range, and the range reset, follow "loadPresetRanges".
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MIN_LUFS) == -33.0f, c.ranges);
        // The preset does not name this maximum. It stays at -5 in the first row because nothing
        // resets it and in the last because ranges are spared, and it changes only in the second.
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MAX_LUFS) == -5.0f, ! c.reset || ! c.ranges);
        EXPECT_EQ (presets.getCurrentName(), "With theme");
    }

    // A preset that forces its ranges is reset around them; a theme that does not exist changes nothing.
    ScopedPresetSettings::set (true, true, false);
    const auto forcing = json (R"({"name": "Forcing", "themeNameHint": "No such theme",
        "options": {"forceLoadPresetRanges": true}, "parametersFloat": {"sourceMinLUFS": -44}})");
    // The last row above left this colour at its default, so a reset could not move it either. A
    // change would have to come from a theme being loaded.
    const float sourceR = params.getFloat (PARAM_FLOAT_SOURCE_R);
    ASSERT_TRUE (loadPresetWithTheme (presets, forcing, themes).wasOk());
    EXPECT_EQ (target.lastResetFilter, &isResetSparedForForcedRanges);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_MIN_LUFS), -44.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R), sourceR);

    // "Full Reset" is never reset before it loads (it resets itself).
    target.resets = 0;
    ASSERT_TRUE (loadPresetWithTheme (
                     presets, sharedEntry (PRESET_TYPE_PRESETS, LoudnessPresets::fullResetName), themes)
                     .wasOk());
    // Reset on load is still switched on from above, so a second reset would be counted here. The
    // single one has a null filter, which shows that it is the reset "Full Reset" makes itself.
    EXPECT_EQ (target.resets, 1);
    EXPECT_EQ (target.lastResetFilter, nullptr);
}
} // namespace MARIVANE_UNITY_ID
