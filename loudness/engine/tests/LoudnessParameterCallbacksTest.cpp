// The engine's parameter callbacks: legacy twins, timing-mode mappings, silent changes, the settings
// counter, distribution edits, theme forwarding and the rebuilds they start.

#include "EngineTestSupport.h"
#include "framework/core/PluginThemeTarget.h"
#include "loudness/engine/LoudnessPublicationReader.h"

#include <gtest/gtest.h>

#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Keeps the indices of forwarded changes in arrival order and ignores their values, so a test can
// compare a whole list and catch extra or repeated calls as well as lost ones.
struct ThemeRecorder : PluginThemeTarget
{
    std::vector<int> floats, bools;
    int rereads = 0;
    void floatParameterChanged (PluginParams&, int index) override { floats.push_back (index); }
    void boolParameterChanged (int index, bool) override { bools.push_back (index); }
    void setColoursFromParameters (PluginParams&) override { ++rereads; }
};
} // namespace

// One engine serves all the tables, so a row starts from what the rows before it left behind.
// Where two rows write the same twin, the second must overwrite the first: marivane sets V3 to 4,
// then marivaneV2 sets it to -5.
TEST (LoudnessParameterCallbacks, LegacyTwinsAndMappings)
{
    struct FloatCase
    {
        int legacy;
        float value;
        int twin;
        float expected;
        const char* label;
    };
    // The four ratio rows are scaled by 100, so 0.25 arrives as 25. The remaining rows must arrive
    // unchanged, sign included.
    const FloatCase floats[] = {
        { PARAM_FLOAT_LOOKAHEAD_MS, 12.5f, PARAM_FLOAT_LOOKAHEAD_MS_V2, 12.5f, "lookaheadMs" },
        { PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO,
          0.5f,
          PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
          50.0f,
          "attack ratio" },
        { PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO,
          0.25f,
          PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
          25.0f,
          "release ratio" },
        { PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO,
          1.0f,
          PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
          100.0f,
          "hold ratio" },
        { PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO,
          0.1f,
          PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT,
          10.0f,
          "release hold" },
        { PARAM_FLOAT_INPUT_GAIN, -3.0f, PARAM_FLOAT_INPUT_GAIN_V2, -3.0f, "input gain" },
        { PARAM_FLOAT_OUTPUT_GAIN, 2.0f, PARAM_FLOAT_OUTPUT_GAIN_V2, 2.0f, "output gain" },
        { PARAM_FLOAT_MARIVANE, 4.0f, PARAM_FLOAT_MARIVANE_V3, 4.0f, "marivane" },
        { PARAM_FLOAT_MARIVANE_V2, -5.0f, PARAM_FLOAT_MARIVANE_V3, -5.0f, "marivaneV2" },
        { PARAM_FLOAT_MAX_RANGE_POSITIVE, 18.0f, PARAM_FLOAT_MARIVANE_MAX, 18.0f, "max range positive" },
        { PARAM_FLOAT_MAX_RANGE_NEGATIVE, -18.0f, PARAM_FLOAT_MARIVANE_MIN, -18.0f, "max range negative" },
        { PARAM_FLOAT_TARGET_LOUDNESS, -16.0f, PARAM_FLOAT_TARGET_LOUDNESS_V2, -16.0f, "target loudness" },
    };
    Loudness engine;
    for (const auto& c : floats)
    {
        SCOPED_TRACE (c.label);
        setFloatParam (engine, c.legacy, c.value);
        // EXPECT_FLOAT_EQ allows a few units in the last place, which leaves room for rounding
        // when a ratio such as 0.1f is scaled.
        EXPECT_FLOAT_EQ (engine.getFloat (c.twin), c.expected);
    }

    struct IntCase
    {
        int legacy, value, twin, expected;
        const char* label;
    };
    // Several twins number their choices differently: history units 2 becomes 3 while 0 and 1
    // stay, and IIR 3 becomes 4 while 0 stays. Timing mode V2 shifts zero too, 0 to 1. The rows
    // expecting 0 follow rows that left the twin non-zero, so a write that got lost would show.
    const IntCase ints[] = {
        { PARAM_INT_HISTORY_LENGTH_UNITS, 2, PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3, "history units 2 -> 3" },
        { PARAM_INT_HISTORY_LENGTH_UNITS, 1, PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1, "history units 1 -> 1" },
        { PARAM_INT_HISTORY_LENGTH_UNITS, 0, PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0, "history units 0 -> 0" },
        { PARAM_INT_LOOKAHEAD_MODE, 5, PARAM_INT_LOOKAHEAD_MODE_V2, 5, "look-ahead mode" },
        { PARAM_INT_LOUDNESS_TYPE, 6, PARAM_INT_LOUDNESS_TYPE_V2, 6, "loudness type" },
        { PARAM_INT_METER_TYPE, 3, PARAM_INT_METER_TYPE_V2, 3, "meter type" },
        { PARAM_INT_LOW_LEVEL_TYPE, 1, PARAM_INT_LOW_LEVEL_TYPE_V3, 2, "low level 1 -> 2" },
        { PARAM_INT_LOW_LEVEL_TYPE_V2, 2, PARAM_INT_LOW_LEVEL_TYPE_V3, 3, "low level V2 2 -> 3" },
        { PARAM_INT_LOW_LEVEL_TYPE, 0, PARAM_INT_LOW_LEVEL_TYPE_V3, 0, "low level 0 -> 0" },
        { PARAM_INT_IIR_CONTOUR_TYPE, 3, PARAM_INT_IIR_CONTOUR_TYPE_V2, 4, "IIR 3 -> 4" },
        { PARAM_INT_IIR_CONTOUR_TYPE, 0, PARAM_INT_IIR_CONTOUR_TYPE_V2, 0, "IIR 0 stays" },
        { PARAM_INT_CALIBRATION_SIGNAL_TYPE,
          2,
          PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2,
          2,
          "calibration signal" },
        { PARAM_INT_MARIVANE_MODE, 1, PARAM_INT_MARIVANE_MODE_V2, 1, "marivane mode" },
        { PARAM_INT_SIDECHAIN_MODE, 1, PARAM_INT_SIDECHAIN_MODE_V2, 1, "sidechain mode" },
        { PARAM_INT_TIMING_MODE_V2, 0, PARAM_INT_TIMING_MODE_V3, 1, "timingModeV2 0 -> 1" },
        { PARAM_INT_TIMING_MODE_V2, 3, PARAM_INT_TIMING_MODE_V3, 4, "timingModeV2 3 -> 4" },
        { PARAM_INT_FFT_SCALE_TYPE, 2, PARAM_INT_FFT_SCALE_TYPE_V2, 2, "FFT scale" },
    };
    for (const auto& c : ints)
    {
        SCOPED_TRACE (c.label);
        setIntParam (engine, c.legacy, c.value);
        EXPECT_EQ (engine.getInt (c.twin), c.expected);
    }

    struct TimingCase
    {
        int value, v3;
        bool lowLatency;
    };
    // The oldest timing mode splits into two parameters, a V3 mode and a low-latency flag. Values
    // 9 and 0 give the same pair, so the old value can't be recovered from the new ones. The order
    // makes the flag go on, off, on and off again, which checks clearing as well as setting.
    for (const auto& c : { TimingCase { 5, 2, true },
                           TimingCase { 9, 1, false },
                           TimingCase { 0, 1, false },
                           TimingCase { 7, 4, true },
                           TimingCase { 2, 3, false } })
    {
        SCOPED_TRACE (c.value);
        setIntParam (engine, PARAM_INT_TIMING_MODE, c.value);
        EXPECT_EQ (engine.getInt (PARAM_INT_TIMING_MODE_V3), c.v3);
        EXPECT_EQ (engine.getBool (PARAM_BOOL_TIMING_LOW_LATENCY), c.lowLatency);
    }

    // A bool drives a mode number here: off selects 2 and on selects 0. The int table wrote 1 to
    // this twin, so neither result can be a leftover from it.
    setBoolParam (engine, PARAM_BOOL_APPLY_GAIN, false);
    EXPECT_EQ (engine.getInt (PARAM_INT_MARIVANE_MODE_V2), 2);
    setBoolParam (engine, PARAM_BOOL_APPLY_GAIN, true);
    EXPECT_EQ (engine.getInt (PARAM_INT_MARIVANE_MODE_V2), 0);
}

// A legacy ratio may hold a fraction or a percentage. The callback has to tell them apart and then
// keep the result inside the range of the percent parameter.
TEST (LoudnessParameterCallbacks, LegacyRatiosNeverLeaveTheirTargetRange)
{
    Loudness engine;
    // The table default of a legacy ratio (100) is already a percentage: a non-silent reset of a
    // changed ratio must not write 10000 %.
    setFloatParam (engine, PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.3f);
    EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), 30.0f);
    // The ratio was moved to 0.3 first so that the reset really changes it and its callback has
    // something to forward.
    engine.resetParameters (true, false, false);
    EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO), 100.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), 100.0f);
    struct Case
    {
        float value, expected;
    };
    // 0.75 is scaled to 75, but 40 is taken as a percentage already: scaling it to 4000 and
    // limiting that would give 100. 250 stops at the upper end and -2 at the lower.
    for (const auto& c :
         { Case { 250.0f, 100.0f }, Case { 40.0f, 40.0f }, Case { -2.0f, 0.0f }, Case { 0.75f, 75.0f } })
    {
        SCOPED_TRACE (c.value);
        setFloatParam (engine, PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, c.value);
        EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT), c.expected);
    }
    // A range override of the target bounds the forwarded value instead.
    engine.setFloatRange (PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 0.0f, 400.0f, 0.0f);
    // Only an unscaled value held to the new range gives 250. Scaling would reach 25000 and stop
    // at 400, and a fixed limit would give 100.
    setFloatParam (engine, PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, 250.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT), 250.0f);
}

// Silent writes must store the value without starting the callback, so neither the twins, the
// theme target nor the interaction kind may move.
TEST (LoudnessParameterCallbacks, SilentChangesDoNothing)
{
    Loudness engine;
    ThemeRecorder theme;
    engine.setThemeTarget (&theme);
    const int clockKind = engine.getInteractionKind();
    // The silent flag comes second in setFloat, before the value, but third in setInt and setBool,
    // after it.
    engine.setFloat (PARAM_FLOAT_LOOKAHEAD_MS, true, nullptr, 20.0f);
    engine.setFloat (PARAM_FLOAT_SOURCE_R, true, nullptr, 0.3f);
    engine.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, true, nullptr, -33.0f);
    engine.setInt (PARAM_INT_TIMING_MODE, 5, true, nullptr);
    // Inverting the current value makes this a real change whatever the default is, so a quiet
    // theme target can't be explained by an unchanged parameter.
    engine.setBool (PARAM_BOOL_PREFER_DARK, ! engine.getBool (PARAM_BOOL_PREFER_DARK), true, nullptr);
    EXPECT_EQ (engine.getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), 0.0f);
    // A forwarded 5 would have set V3 to 2, as in the timing table of the first test.
    EXPECT_EQ (engine.getInt (PARAM_INT_TIMING_MODE_V3),
               PluginParams::getIntDefault (PARAM_INT_TIMING_MODE_V3));
    EXPECT_TRUE (theme.floats.empty());
    EXPECT_TRUE (theme.bools.empty());
    EXPECT_EQ (engine.getInteractionKind(), clockKind);

    // Not silent: the theme target hears colours and dark mode.
    setFloatParam (engine, PARAM_FLOAT_SOURCE_G, 0.4f);
    setBoolParam (engine, PARAM_BOOL_PREFER_DARK, ! engine.getBool (PARAM_BOOL_PREFER_DARK));
    // Comparing the whole list also shows that the earlier silent writes left no late
    // notification.
    EXPECT_EQ (theme.floats, std::vector<int> { PARAM_FLOAT_SOURCE_G });
    EXPECT_EQ (theme.bools, std::vector<int> { PARAM_BOOL_PREFER_DARK });
    // The theme is declared after the engine and so is destroyed first. Detaching it keeps the
    // engine from holding a pointer to a dead object.
    engine.setThemeTarget (nullptr);
}

// A distribution is held as minimum and maximum and also as loudness and range. Editing one form
// must update the other for the types the edit applies to.
TEST (LoudnessParameterCallbacks, DistributionEditsWriteBothForms)
{
    Loudness engine;
    keepContourKernels();
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM);
    setFloatParam (engine, PARAM_FLOAT_DISTRIBUTION_MAX, -10.0f);
    setFloatParam (engine, PARAM_FLOAT_DISTRIBUTION_MIN, -30.0f);
    // The centre is (-10 + -30) / 2 = -20 and the range is -10 - (-30) = 20.
    EXPECT_FLOAT_EQ (engine.getDistributionCacheLoudness (LOUDNESS_TYPE_SHORT_TERM), -20.0f);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheRange (LOUDNESS_TYPE_SHORT_TERM), 20.0f);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM), -30.0f);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheMax (LOUDNESS_TYPE_SHORT_TERM), -10.0f);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_MOMENTARY),
                     LoudnessTypeRanges::defaultFirst)
        << "only the selected type";
    // With this selection an edit reaches the caches of all loudness types, which the loop below
    // checks one by one.
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SELECTED);
    setFloatParam (engine, PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -14.0f);
    for (int type = 0; type < numLoudnessTypes; ++type)
    {
        EXPECT_FLOAT_EQ (engine.getDistributionCacheLoudness (type), -14.0f) << type;
        // The range is read back from the engine, so the check holds whatever value the parameter
        // has by now; a range of 20 would give -24.
        EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (type),
                         -14.0f - engine.getFloat (PARAM_FLOAT_DISTRIBUTION_RANGE) / 2)
            << type;
    }
}

TEST (LoudnessParameterCallbacks, ReconfigurationTriggers)
{
    Loudness engine;
    const LoudnessPublicationReader reader (
        engine, LoudnessPublicationReader::Needs::spectra); // the history keeps its transforms
    keepContourKernels();
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    ThemeRecorder theme;
    engine.setThemeTarget (&theme);
    // Read after prepareToPlay, so the rebuilds made by preparing don't count towards the first
    // case.
    const auto rebuilds = engine.getRebuildCount();
    struct Case
    {
        std::function<void()> change;
        bool rebuilds;
        const char* label;
    };
    // The cases run in this order on one engine and their settings stay in force, which the checks
    // after the loop rely on.
    const Case cases[] = {
        { [&] { setFloatParam (engine, PARAM_FLOAT_BLOCK_SIZE_MS, 20.0f); }, true, "hop" },
        { [&] { setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 50.0f); },
          true,
          "look-ahead budget" },
        { [&] {
             // Both writes belong to one case. The loop only asks whether the count rose, so one
             // rebuild or two will pass.
             setIntParam (engine, PARAM_INT_ATTACK_BUDGET_UNITS, 0);
             setFloatParam (engine, PARAM_FLOAT_ATTACK_BUDGET, 3000.0f);
         },
          true,
          "attack budget" },
        { [&] { setIntParam (engine, PARAM_INT_PHASE_MODE, 1); }, true, "phase mode (forced)" },
        { [&] { setBoolParam (engine, PARAM_BOOL_DELAY_COMPENSATION, false); },
          true,
          "delay compensation (forced)" },
        { [&] { setBoolParam (engine, PARAM_BOOL_ENABLE_GAIN_CORRECTION, false); },
          true,
          "gain correction (forced)" },
        { [&] { setFloatParam (engine, PARAM_FLOAT_DRY_WET, 30.0f); }, false, "dry/wet" },
        { [&] { setFloatParam (engine, PARAM_FLOAT_REFERENCE_SPL, 79.0f); }, false, "reference SPL" },
    };
    auto before = rebuilds;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.change();
        const auto after = engine.getRebuildCount();
        EXPECT_EQ (after > before, c.rebuilds);
        // Moving the base forward judges the next case by its own rebuilds alone.
        before = after;
    }
    // Six cases expect a rebuild. The bound is a minimum because a case may rebuild more than
    // once.
    EXPECT_GE (theme.rereads, 6) << "every rebuild re-reads the theme colours";
    EXPECT_EQ (engine.getLatencySamples(), 0);
    // The first case set a 20 ms hop: 0.020 * 48000 = 960 samples.
    EXPECT_EQ (engine.getMainStream().state.hop, 960);

    // History parameters resize the history without a stream rebuild; FFT parameters rebuild it.
    before = engine.getRebuildCount();
    setFloatParam (engine, PARAM_FLOAT_HISTORY_LENGTH_SECS, 2.0f);
    // Two seconds at 48 kHz are 96000 samples, which makes 100 blocks of 960.
    EXPECT_EQ (engine.history.getHistoryBlocks(), 96000 / 960);
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 4);
    EXPECT_EQ (engine.history.getFft (MEASUREMENT_TYPE_SOURCE).getSize(), 2048);
    EXPECT_EQ (engine.getRebuildCount(), before);
    engine.setThemeTarget (nullptr);
}

// Parameter writes on the real-time audio thread may only leave work pending. The message thread
// then applies it in one go, while offline processing applies it at once.
TEST (LoudnessParameterCallbacks, AutomationOnTheAudioThreadLeavesHeavyWorkToTheMessageThread)
{
    Loudness engine;
    const LoudnessPublicationReader reader (
        engine, LoudnessPublicationReader::Needs::spectra); // the history keeps its transforms
    keepContourKernels();
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    const auto rebuilds = engine.getRebuildCount();
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 512);
        // juce::AudioBuffer doesn't zero its memory when constructed.
        block.clear();
        engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
        // Processing a block comes before the parameter writes so that the engine knows this
        // thread as its audio thread, which the next line confirms.
        engine.process (2, 2, block, -1, false);
        EXPECT_TRUE (engine.isAudioThread());
        setFloatParam (engine, PARAM_FLOAT_BLOCK_SIZE_MS, 20.0f);
        setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 3);
        setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_RMS);
    });
    // Joining first orders the thread's writes before the reads below, so the engine can be
    // inspected here without a lock.
    audio.join();
    EXPECT_FALSE (engine.isAudioThread());
    EXPECT_TRUE (engine.hasPendingWork());
    EXPECT_EQ (engine.getRebuildCount(), rebuilds);
    // Still the 30 ms hop, 0.030 * 48000 = 1440, although 20 ms has been requested.
    EXPECT_EQ (engine.getMainStream().state.hop, 1440);
    engine.runPendingWork();
    EXPECT_FALSE (engine.hasPendingWork());
    // Three parameters changed but just one rebuild follows. The new FFT size is applied in the
    // same call without adding another.
    EXPECT_EQ (engine.getRebuildCount(), rebuilds + 1);
    EXPECT_EQ (engine.getMainStream().state.hop, 960);
    EXPECT_EQ (engine.history.getFft (MEASUREMENT_TYPE_SOURCE).getSize(), 1024);

    // Offline the same thread does the work at once.
    std::thread offline ([&] {
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        engine.setPlaybackState (PLUGIN_PLAYBACK_OFFLINE);
        engine.process (2, 2, block, -1, false);
        // Going back to 30 ms makes the change visible, since the hop was 960 before this thread
        // started.
        setFloatParam (engine, PARAM_FLOAT_BLOCK_SIZE_MS, 30.0f);
        EXPECT_FALSE (engine.hasPendingWork());
        EXPECT_EQ (engine.getMainStream().state.hop, 1440);
    });
    offline.join();
}
} // namespace MARIVANE_UNITY_ID
