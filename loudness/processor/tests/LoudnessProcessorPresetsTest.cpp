// Presets in a running processor: each factory preset loaded between audio blocks changes exactly the
// parameters it holds (and its theme's colours) and is matched back; a user preset survives saving,
// export, import into a fresh home folder and loading; the default preset is loaded at construction;
// the preset hints travel with the host state; values out of range are limited as the store keeps
// them.

#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresetList.h"
#include "loudness/processor/tests/PresetTestSupport.h"

#include <set>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** One factory preset as the product documents it. */
struct FactoryPreset
{
    // UTF-8 bytes. Four of the names hold the two-byte plus-minus sign, so the test decodes them
    // with juce::String::fromUTF8 before comparing them with the list.
    const char* name;
    // Whole-number choices, widened to float in expectedValues so that they can stand in one list
    // with the other values. The table uses 1 for the contour type, 0 or 1 for the phase mode and
    // 0 to 2 for the mode; scramble relies on that to pick values no row holds.
    int splContourType, phaseMode, marivaneMode;
    // The look-ahead has to fit its budget: the mixing rows hold 0 and 0 ms, the mastering rows 50
    // ms within 100 ms. The two limits mirror each other at 6, 12 or 24.
    float attackMs, releaseMs, lookaheadBudgetMs, lookaheadMs, marivaneMin, marivaneMax;
    bool holdsTargetSpl; ///< else it holds the gain "marivaneV3"
    // Read together with holdsTargetSpl. A row with true and 68 expects a target SPL of 68. The
    // rows with false all hold a gain of 0, so in mode 1 they expect the target to equal the
    // reference SPL.
    float gainOrTarget;
    // Looked up by name among the processor's themes; the colour values expected after the load
    // come from the theme found there, not from this table.
    const char* theme;
};

// clang-format off
constexpr FactoryPreset factoryPresets[] = {
    { "Mixing - Compensated Gain Control",              1, 0, 0,  30, 120,   0,  0, -24, 24, false,  0, "ZEM Default" },
    { "Mixing - Compensated AGC (\xc2\xb1 6 dB)",         1, 0, 1, 100, 500,   0,  0,  -6,  6, false,  0, "ZEM Vermilion" },
    { "Mixing - Compensated AGC (\xc2\xb1 12 dB)",        1, 0, 1, 100, 500,   0,  0, -12, 12, false,  0, "ZEM Red" },
    { "Mixing - Translation Check - Quiet",             1, 0, 2,  30, 120,   0,  0, -24, 24, true,  68, "ZEM Turquoise" },
    { "Mixing - Translation Check - Casual",            1, 0, 2,  30, 120,   0,  0, -24, 24, true,  73, "ZEM Orange" },
    { "Mixing - Translation Check - Broadcast",         1, 0, 2,  30, 120,   0,  0, -24, 24, true,  79, "ZEM Aquamarine" },
    { "Mixing - Translation Check - Cinematic",         1, 0, 2,  30, 120,   0,  0, -24, 24, true,  85, "ZEM Cyan" },
    { "Mixing - Translation Check - Club",              1, 0, 2,  30, 120,   0,  0, -24, 24, true,  92, "ZEM Spring" },
    { "Mastering - Compensated Gain Control",           1, 1, 0,  30, 120, 100, 50, -24, 24, false,  0, "ZEM Default" },
    { "Mastering - Compensated AGC (\xc2\xb1 6 dB)",      1, 1, 1, 100, 500, 100, 50,  -6,  6, false,  0, "ZEM Vermilion" },
    { "Mastering - Compensated AGC (\xc2\xb1 12 dB)",     1, 1, 1, 100, 500, 100, 50, -12, 12, false,  0, "ZEM Red" },
    { "Mastering - Translation Check - Quiet",          1, 1, 2,  30, 120, 100, 50, -24, 24, true,  68, "ZEM Turquoise" },
    { "Mastering - Translation Check - Casual",         1, 1, 2,  30, 120, 100, 50, -24, 24, true,  73, "ZEM Orange" },
    { "Mastering - Translation Check - Broadcast",      1, 1, 2,  30, 120, 100, 50, -24, 24, true,  79, "ZEM Aquamarine" },
    { "Mastering - Translation Check - Cinematic",      1, 1, 2,  30, 120, 100, 50, -24, 24, true,  85, "ZEM Cyan" },
    { "Mastering - Translation Check - Club",           1, 1, 2,  30, 120, 100, 50, -24, 24, true,  92, "ZEM Spring" },
};
// clang-format on

using Value = std::pair<std::pair<int, int>, float>; // ((kind, index), value)

/** What loading a factory preset with its theme must leave in the store. */
std::vector<Value> expectedValues (const FactoryPreset& p, const juce::var& theme, float referenceSpl)
{
    // Each entry names a parameter and the value it must end up with. The list is used twice: for
    // comparing values, and as the full set of parameters that a load may change, so a parameter
    // missing here makes the test fail as an unexpected change.
    std::vector<Value> values = {
        { { PARAM_RESET_KIND_INT, PARAM_INT_SPL_CONTOUR_TYPE }, (float) p.splContourType },
        { { PARAM_RESET_KIND_INT, PARAM_INT_PHASE_MODE }, (float) p.phaseMode },
        { { PARAM_RESET_KIND_INT, PARAM_INT_MARIVANE_MODE_V2 }, (float) p.marivaneMode },
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_ATTACK_MS }, p.attackMs },
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_RELEASE_MS }, p.releaseMs },
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_BUDGET_MS }, p.lookaheadBudgetMs },
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_MS }, p.lookaheadMs },
        // The engine carries the legacy look-ahead into the current one.
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_LOOKAHEAD_MS_V2 }, p.lookaheadMs },
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_MARIVANE_MIN }, p.marivaneMin },
        { { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_MARIVANE_MAX }, p.marivaneMax },
        { { PARAM_RESET_KIND_BOOL, PARAM_BOOL_ADAPTIVE_SPL }, 1.0f },
    };
    // Gain presets in the AGC mode (1) take a target SPL: targetSPL = referenceSPL - gain.
    if (p.holdsTargetSpl || p.marivaneMode == 1)
        values.push_back ({ { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_TARGET_SPL },
                            p.holdsTargetSpl ? p.gainOrTarget : referenceSpl - p.gainOrTarget });
    else
        values.push_back ({ { PARAM_RESET_KIND_FLOAT, PARAM_FLOAT_MARIVANE_V3 }, p.gainOrTarget });
    // Walks the colour channels by index, which needs them to be numbered without a gap from
    // PARAM_FLOAT_SOURCE_R to PARAM_FLOAT_OUTPUT_B. scramble covers the same span, so every colour
    // expected here has been moved away from its value before the load.
    for (int i = PARAM_FLOAT_SOURCE_R; i <= PARAM_FLOAT_OUTPUT_B; ++i)
        values.push_back ({ { PARAM_RESET_KIND_FLOAT, i },
                            (float) theme[LoudnessPresets::floatsKey][PluginParams::getFloatId (i)] });
    return values;
}

// Brings a parameter of any kind to a float so that it can be compared with an expected value.
// Bools become 1 or 0, which matches the 1.0f that expectedValues gives for the adaptive SPL
// switch.
float valueOf (const PluginParams& store, std::pair<int, int> parameter)
{
    switch (parameter.first)
    {
        case PARAM_RESET_KIND_INT:
            return (float) store.getInt (parameter.second);
        case PARAM_RESET_KIND_FLOAT:
            return store.getFloat (parameter.second);
        // Everything that is neither int nor float is read as a bool, so a new parameter kind
        // would need its own case here.
        default:
            return store.getBool (parameter.second) ? 1.0f : 0.0f;
    }
}

/** Sets every parameter a factory preset or its theme holds to a value other than the one `next` loads. */
void scramble (PluginParams& store, const FactoryPreset& next)
{
    // All rows of the table hold contour type 1, so 0 is certain to differ.
    store.setInt (PARAM_INT_SPL_CONTOUR_TYPE, 0, false, nullptr);
    // Swaps the two phase modes: a mixing row with 0 gets 1, a mastering row with 1 gets 0. This
    // is the one value that depends on the preset to be loaded, since no fixed choice would differ
    // from both.
    store.setInt (PARAM_INT_PHASE_MODE, 1 - next.phaseMode, false, nullptr);
    // The table holds modes 0 to 2 only, so 3 has to be replaced by any preset.
    store.setInt (PARAM_INT_MARIVANE_MODE_V2, 3, false, nullptr);
    // 7 matches none of the times in the table (0, 30, 50, 100, 120 and 500) and no gain. The
    // budget comes before the look-ahead, so 7 ms of look-ahead is asked for when the store has
    // already been given 7 ms of budget. The current look-ahead is not written here, although the
    // test counts it among the changed parameters: it has to follow the legacy one.
    for (const int i : { PARAM_FLOAT_ATTACK_MS,
                         PARAM_FLOAT_RELEASE_MS,
                         PARAM_FLOAT_LOOKAHEAD_BUDGET_MS,
                         PARAM_FLOAT_LOOKAHEAD_MS,
                         PARAM_FLOAT_MARIVANE_V3 })
        store.setFloat (i, false, nullptr, 7.0f);
    // Limits of -1 and 1 are narrower than the tightest pair in the table, -6 and 6, so both ends
    // have to move.
    store.setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, -1.0f);
    store.setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 1.0f);
    // Below every target SPL in the table, which run from 68 to 92.
    store.setFloat (PARAM_FLOAT_TARGET_SPL, false, nullptr, 50.0f);
    // Every load is expected to switch this on, so it has to be off beforehand to show up as a
    // change.
    store.setBool (PARAM_BOOL_ADAPTIVE_SPL, false, false, nullptr);
    // Works as long as no theme used by the table has a colour channel of exactly 3. Such a
    // channel would be expected as a change but would not differ from the snapshot, and the
    // comparison of the two sets would fail.
    for (int i = PARAM_FLOAT_SOURCE_R; i <= PARAM_FLOAT_OUTPUT_B; ++i)
        store.setFloat (i, false, nullptr, 3.0f);
}

/** A prepared processor that processes noise blocks between preset loads. */
class RunningProcessor
{
public:
    // Prepares the processor at once, so a test can call processBlocks straight after
    // construction. Processors built on the same settings store share what is saved there, which
    // is how a test shows that a later instance finds an earlier one's presets.
    explicit RunningProcessor (PluginGlobals::SettingsStore& store)
        : processor (LoudnessAudioProcessor::processorIdentifier, &store)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Runs the engine for a few blocks so that parameter changes made by the test take their
    // effect, and the engine's own follow-up changes land in the store, before the test takes a
    // snapshot or compares values.
    void processBlocks (int count)
    {
        // JUCE passes input and output in one buffer, which must have room for the larger side.
        // With a stereo input, a stereo sidechain and a stereo output that is 4 channels, not 2.
        const int channels =
            std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < count; ++b)
        {
            // Refilled for each block because processBlock works in place and leaves its output in
            // the buffer. nextFloat gives 0 up to but not including 1, so the samples lie between
            // -0.25 and 0.25.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
        }
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    LoudnessAudioProcessor processor;
    // A fixed seed gives each instance the same noise, so a failure can be repeated.
    juce::Random random { 7 };
};

// GoogleTest builds a new fixture for each test, so each starts with its own temporary home and
// settings store. The order of the members matters: the store is made from the home, and on
// destruction it goes first, while the home still exists.
class ProcessorPresetFixture : public ::testing::Test
{
protected:
    ScopedPresetSettings settings { false, true, true };
    ScopedTemporaryHome home;
    std::unique_ptr<PluginGlobals::SettingsStore> store = home.makeStore();
};
} // namespace

// Proves "exactly" by comparing two snapshots around each load. scramble first moves every held
// parameter off its coming value, so a parameter the load forgets is missing from the changed set,
// and one it touches by mistake is an extra member.
TEST_F (ProcessorPresetFixture, EachFactoryPresetChangesExactlyWhatItHoldsAndIsMatchedBack)
{
    RunningProcessor running (*store);
    auto& processor = running.processor;
    auto& params = processor.getParams();
    ScopedPresetSettings::set (false, true, false); // the processor read the user settings when it was built
    running.processBlocks (4);

    // The full reset takes position 0 in the shared list, so the factory presets start at 1 and
    // list entry i belongs to factoryPresets[i - 1]. The size is asserted first because the loop
    // below indexes the table by the list's size.
    const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
    ASSERT_EQ (list.size(), 1 + (int) std::size (factoryPresets));
    ASSERT_EQ (LoudnessPresets::getName (list[0]), LoudnessPresets::fullResetName);

    for (int i = 1; i < list.size(); ++i)
    {
        const auto& p = factoryPresets[i - 1];
        SCOPED_TRACE (p.name);
        const auto entry = list[i];
        ASSERT_EQ (LoudnessPresets::getName (entry), juce::String::fromUTF8 (p.name));
        const auto theme = processor.getGlobals().findTheme (p.theme);
        // Has to stop the test here, as expectedValues reads the colours out of this object.
        ASSERT_FALSE (theme.isVoid());

        // The blocks between scrambling and the snapshot let the engine finish what the scrambled
        // values set off, such as carrying the legacy look-ahead over. Without them those changes
        // would fall after the snapshot and count as the preset's.
        scramble (params, p);
        running.processBlocks (2);
        const auto before = params.getState();
        ASSERT_TRUE (loadPresetWithTheme (processor.getPresets(), entry, processor.getThemes()).wasOk());
        running.processBlocks (2);

        // The reference SPL is read after the load. It is not among the held parameters, so a
        // preset that altered it would still be caught by the set comparison below.
        const auto expected = expectedValues (p, theme, params.getFloat (PARAM_FLOAT_REFERENCE_SPL));
        std::set<std::pair<int, int>> held;
        for (const auto& [parameter, value] : expected)
        {
            held.insert (parameter);
            EXPECT_EQ (valueOf (params, parameter), value)
                << "kind " << parameter.first << " index " << parameter.second;
        }
        const auto changed = differences (before, params.getState());
        // Gathered into a set, like the held parameters, so that the order in which differences
        // are reported plays no part in the comparison.
        const std::set<std::pair<int, int>> changedSet (changed.begin(), changed.end());
        EXPECT_EQ (changedSet, held) << "every value the preset and its theme hold was set, and nothing else";

        // The match has to be found from the parameter values in effect after the blocks. Its
        // index counts the full reset entry, so it equals i and not the position in the factory
        // table.
        const auto match = processor.getPresets().findMatch();
        EXPECT_EQ (match.kind, LoudnessPresetMatch::entry);
        EXPECT_EQ (match.index, i);
        EXPECT_EQ (processor.getPresets().getCurrentIndex(), i);
        EXPECT_EQ (processor.getThemes().findMatch().kind, LoudnessPresetMatch::entry);
        // The host parameters follow the store.
        EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), p.attackMs);
    }

    // "Full Reset" returns every parameter to what a new processor starts with and is matched as such.
    const RunningProcessor fresh (*store);
    scramble (params, factoryPresets[0]);
    ASSERT_TRUE (loadPresetWithTheme (processor.getPresets(), list[0], processor.getThemes()).wasOk());
    running.processBlocks (2);
    const auto reset = params.getState();
    const auto initial = fresh.processor.getParams().getState();
    // The engine's outputs are left out because one processor has run many blocks and the fresh
    // one none. The other floats may differ by 0.0001, while ints and bools are compared exactly
    // below.
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        if (! LoudnessParams::isOutputOnlyFloat (i))
        {
            EXPECT_NEAR (reset.floats[(size_t) i], initial.floats[(size_t) i], 1.0e-4)
                << PluginParams::getFloatId (i);
        }
    }
    EXPECT_EQ (reset.ints, initial.ints);
    EXPECT_EQ (reset.bools, initial.bools);
    const auto match = processor.getPresets().findMatch();
    EXPECT_EQ (match.kind, LoudnessPresetMatch::fullReset);
    // The same state has two numbers: findMatchingPreset answers 1 for the full reset, while
    // getCurrentIndex answers 0, its position in the list.
    EXPECT_EQ (processor.getPresets().findMatchingPreset(), 1);
    EXPECT_EQ (processor.getPresets().getCurrentIndex(), 0) << "the host's program index";
}

// Takes a preset along the whole route: saved from a running processor, exported to a file,
// imported by a processor that has a different home, loaded there, and compared parameter by
// parameter with the state it was saved from.
TEST_F (ProcessorPresetFixture, AUserPresetSurvivesExportAndImportIntoAFreshHome)
{
    // Lies in the fixture's home, which lasts until the end of the test, so the file is still
    // there when the second processor imports it.
    const auto file = home.getFolder().getChildFile ("shared").getChildFile ("My master.preset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Declared outside the inner block because the first processor is destroyed before the second
    // one is built; only this snapshot and the exported file carry over.
    PluginParameterState saved;
    {
        RunningProcessor running (*store);
        auto& params = running.processor.getParams();
        running.processBlocks (2);
        // Distinct values across kinds, ranges and visuals among them.
        params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 12.5f);
        params.setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 62.0f);
        params.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -41.0f);
        params.setFloat (PARAM_FLOAT_SOURCE_G, false, nullptr, 17.0f);
        params.setFloat (PARAM_FLOAT_TARGET_SPL, false, nullptr, 77.0f);
        params.setInt (PARAM_INT_MARIVANE_MODE_V2, 2, false, nullptr);
        params.setInt (PARAM_INT_PHASE_MODE, 1, false, nullptr);
        params.setBool (PARAM_BOOL_ADAPTIVE_SPL, false, false, nullptr);
        running.processBlocks (2);
        // Taken after the blocks, so it holds the values as the engine settled them, which are
        // also the ones saveCurrent stores next.
        saved = params.getState();

        LoudnessPresetList list (PRESET_TYPE_PRESETS, running.processor.getGlobals());
        int index = -1;
        // Fills in the position of the new entry, which the export then uses to pick out this one
        // preset.
        ASSERT_TRUE (list.saveCurrent (params, "My master", -1, &index).wasOk());
        ASSERT_TRUE (list.exportToFile ({ index }, file).wasOk());
    }

    const ScopedTemporaryHome freshHome;
    const auto freshStore = freshHome.makeStore();
    RunningProcessor running (*freshStore);
    auto& params = running.processor.getParams();
    // Set again after the second processor is built, because construction reads the user settings
    // and may replace the flags the fixture chose.
    ScopedPresetSettings::set (false, true, true);
    LoudnessPresetList list (PRESET_TYPE_PRESETS, running.processor.getGlobals());
    // The shared list is reached through static calls, so an entry left over from the first
    // processor could make the later lookup succeed without any import.
    ASSERT_TRUE (list.findEntry ("My master").isVoid()) << "a fresh home knows only the factory presets";

    int imported = 0;
    ASSERT_TRUE (list.importFromFile (file, &imported).wasOk());
    EXPECT_EQ (imported, 1);
    running.processBlocks (2);
    ASSERT_TRUE (running.processor.getPresets().loadPreset (list.findEntry ("My master"), true).wasOk());
    running.processBlocks (2);

    const auto loaded = params.getState();
    // Guards the three loops below. If the registration checks skipped parameters by mistake, the
    // comparisons would pass with little or nothing compared; the expected 125 is the 127 host
    // parameters less the two outputs.
    int numCompared = 0;
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        // The engine writes its outputs from the audio it processes, so they are no part of what a
        // preset has to bring back.
        if (PluginAudioParameterState::isFloatRegistered (i) && ! LoudnessParams::isOutputOnlyFloat (i))
        {
            EXPECT_EQ (loaded.floats[(size_t) i], saved.floats[(size_t) i]) << PluginParams::getFloatId (i);
            ++numCompared;
        }
    }
    for (int i = 0; i < PluginParams::numInts; ++i)
    {
        if (PluginAudioParameterState::isIntRegistered (i))
        {
            EXPECT_EQ (loaded.ints[(size_t) i], saved.ints[(size_t) i]) << PluginParams::getIntId (i);
            ++numCompared;
        }
    }
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        if (PluginAudioParameterState::isBoolRegistered (i))
        {
            EXPECT_EQ (loaded.bools[(size_t) i], saved.bools[(size_t) i]) << PluginParams::getBoolId (i);
            ++numCompared;
        }
    }
    EXPECT_EQ (numCompared, 125) << "every host parameter but the two outputs";
    EXPECT_EQ (running.processor.getPresets().findMatch().kind, LoudnessPresetMatch::entry);

    // The import is in the fresh home's settings file: the next instance has it.
    RunningProcessor next (*freshStore);
    EXPECT_FALSE (LoudnessPresetList (PRESET_TYPE_PRESETS, next.processor.getGlobals())
                      .findEntry ("My master")
                      .isVoid());
}

// Two saves go into one default preset: first the parameters, then a theme. The second must add
// its colours without disturbing what the first one stored, and the next processor must start with
// both.
TEST_F (ProcessorPresetFixture, TheDefaultPresetLoadsAtConstructionAndSurvivesAThemeSavedAsDefault)
{
    {
        RunningProcessor running (*store);
        auto& params = running.processor.getParams();
        EXPECT_EQ (running.processor.getPresetHints().currentName, "") << "no default preset yet";
        params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 44.0f);
        params.setInt (PARAM_INT_MARIVANE_MODE_V2, 1, false, nullptr);
        LoudnessPresetList (PRESET_TYPE_PRESETS, running.processor.getGlobals()).saveAsDefault (params);

        // The theme manager's "Save as Default" adds its colours to the default preset.
        params.setFloat (PARAM_FLOAT_ATTACK_MS, false, nullptr, 1.0f);
        // The attack was set to 1 just before this. If saving the theme wrote more than its own
        // values, the next processor would start with an attack of 1 instead of 44.
        params.setFloat (PARAM_FLOAT_NORMAL_B, false, nullptr, 200.0f);
        LoudnessPresetList (PRESET_TYPE_THEMES, running.processor.getGlobals()).saveAsDefault (params);
    }

    RunningProcessor next (*store);
    const auto& params = next.processor.getParams();
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 44.0f);
    EXPECT_EQ (params.getInt (PARAM_INT_MARIVANE_MODE_V2), 1);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_NORMAL_B), 200.0f);
    EXPECT_EQ (next.processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 44.0f)
        << "the host sees it too";
    EXPECT_EQ (next.processor.getPresetHints().currentName, "default");
    // Once a default preset has been saved, the full reset is matched against it, so an attack of
    // 44 counts as a full reset although it is not the built-in default.
    EXPECT_EQ (next.processor.getPresets().findMatch().kind, LoudnessPresetMatch::fullReset);
    // The state tree starts from it; the A/B slots hold the defaults, as after any full reset.
    EXPECT_EQ ((float) next.processor.getStateTree().getProperty ("attackMs"), 44.0f);
    // Loading the default preset during construction must not leave a step that the user could
    // undo.
    EXPECT_FALSE (next.processor.getUndoManager().canUndo());
    // Recalling slot B replaces the 44 ms with the built-in default, which shows that the slots
    // were filled without the default preset's values.
    ASSERT_TRUE (next.processor.recallSlot (LoudnessABSlots::SLOT_B));
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS),
               PluginParams::getFloatDefault (PARAM_FLOAT_ATTACK_MS));
}

TEST_F (ProcessorPresetFixture, PresetHintsTravelWithTheHostState)
{
    juce::MemoryBlock state;
    // Handed to loadPreset directly and not yet in any list, so the second processor can learn the
    // name "Forcing" only from the restored state.
    const auto forcing =
        json (R"({"name": "Forcing", "user": true, "options": {"forceLoadPresetRanges": true},
                                   "parametersFloat": {"sourceMinLUFS": -33}})");
    {
        RunningProcessor running (*store);
        ASSERT_TRUE (running.processor.getPresets().loadPreset (forcing, true).wasOk());
        running.processor.getStateInformation (state);
    }
    RunningProcessor restored (*store);
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.processor.getPresetHints().currentName, "Forcing");
    EXPECT_TRUE (restored.processor.getPresetHints().loadedPresetForcesLoadPresetRanges);
    EXPECT_EQ (restored.processor.getParams().getFloat (PARAM_FLOAT_SOURCE_MIN_LUFS), -33.0f);

    // The restored name decides between equal entries.
    appendToSharedList (PRESET_TYPE_PRESETS,
                        { json (R"({"name": "Twin", "user": true, "options": {"forceLoadPresetRanges": true},
                                            "parametersFloat": {"sourceMinLUFS": -33}})"),
                          forcing });
    // Both appended entries hold the same option and the same value, with "Twin" first. A search
    // that took the first equal entry would answer "Twin"; the restored name has to tip the choice
    // to "Forcing".
    const auto match = restored.processor.getPresets().findMatch();
    EXPECT_EQ (match.kind, LoudnessPresetMatch::entry);
    EXPECT_EQ (LoudnessPresets::getName (LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS)[match.index]),
               "Forcing");
}

TEST_F (ProcessorPresetFixture, OutOfRangeValuesAreLimitedAsTheStoreKeepsThem)
{
    RunningProcessor running (*store);
    auto& params = running.processor.getParams();
    // Each value lies outside its parameter's range, on either side: 1e12 becomes 3000, -50
    // becomes 0, 999 becomes 255, mode 99 becomes 3 and -4 becomes 0. The number 5 given for a
    // bool counts as true.
    const auto preset = json (R"({"name": "Extreme", "user": true, "options": {"version": 2},
        "parametersFloat": {"attackMs": 1e12, "dryWet": -50, "sourceR": 999},
        "parametersInt": {"marivaneModeV2": 99, "dynamicsType": -4},
        "parametersBool": {"adaptiveSPL": 5}})");
    ASSERT_TRUE (running.processor.getPresets().loadPreset (preset, false).wasOk());
    running.processBlocks (1);

    EXPECT_EQ (params.getFloat (PARAM_FLOAT_ATTACK_MS), 3000.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_DRY_WET), 0.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SOURCE_R), 255.0f);
    EXPECT_EQ (params.getInt (PARAM_INT_MARIVANE_MODE_V2), 3);
    EXPECT_EQ (params.getInt (PARAM_INT_DYNAMICS_TYPE), 0)
        << "an int without a host range stays within its choices";
    EXPECT_TRUE (params.getBool (PARAM_BOOL_ADAPTIVE_SPL));
    EXPECT_EQ (running.processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS)->get(), 3000.0f);

    // Matching compares in the form the store keeps: the preset matches what it loaded.
    appendToSharedList (PRESET_TYPE_PRESETS, { preset });
    EXPECT_EQ (running.processor.getPresets().findMatch().kind, LoudnessPresetMatch::entry);
}

TEST_F (ProcessorPresetFixture, ProgramsAreTheSharedPresetList)
{
    RunningProcessor running (*store);
    auto& processor = running.processor;
    const auto list = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
    ASSERT_EQ (processor.getNumPrograms(), list.size());
    EXPECT_EQ (processor.getProgramName (1), LoudnessPresets::getName (list[1]));
    // Positions just outside the list on both sides give an empty name instead of reading past it.
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (list.size()), "");

    // A program change loads the entry and the list is matched again.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    // Program 3 is the third row of the table, since program 0 is the full reset. That row holds
    // mode 1.
    EXPECT_EQ (processor.getParams().getInt (PARAM_INT_MARIVANE_MODE_V2), factoryPresets[2].marivaneMode);
    processor.setCurrentProgram (list.size()); // outside the list: nothing changes
    EXPECT_EQ (processor.getCurrentProgram(), 3);

    // A renamed program is seen by every later reader of the shared list; a copy taken before keeps
    // the old name.
    const auto before = LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS);
    processor.changeProgramName (2, "Renamed for the host");
    EXPECT_EQ (processor.getProgramName (2), "Renamed for the host");
    EXPECT_EQ (LoudnessPresets::getName (LoudnessPresets::getSharedList (PRESET_TYPE_PRESETS)[2]),
               "Renamed for the host");
    EXPECT_EQ (LoudnessPresets::getName (before[2]), LoudnessPresets::getName (list[2]));
    // Five past the last position of the list: the call must neither rename nor add an entry, so
    // the number of programs stays as it was.
    processor.changeProgramName (list.size() + 5, "nothing");
    EXPECT_EQ (processor.getNumPrograms(), list.size());
    // Puts the first name back, because the shared list does not belong to this test's processor
    // alone.
    processor.changeProgramName (2, LoudnessPresets::getName (list[2]));
}
} // namespace MARIVANE_UNITY_ID
