// The main stream's output hops write, beside each hop's Source value, the loudness the engine aims
// the hop at (Target: Source plus the gain the contour moves toward) and the loudness of its output
// (Output: Source plus the level change the delivered audio got). Values nothing writes stay negative
// infinity.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int hop = 512;
constexpr int hops = 48;
constexpr double rate = 48000.0;
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

LoudnessTimeline copyTimeline (Loudness& engine)
{
    const std::lock_guard lock (engine.optimisationMutex);
    return engine.timeline;
}

void prepare (Loudness& engine, int loudnessType)
{
    keepContourKernels();
    setHopSamples (engine, hop);
    setImmediateRamps (engine);
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, loudnessType);
    ASSERT_TRUE (engine.prepareToPlay (hop, 2, 2, rate));
}

/** A steady 1 kHz tone at -20 dBFS peak on both channels, played from host position 0. */
juce::AudioBuffer<float> tone()
{
    return makeSine (2, hops * hop, 1000.0, rate, 0.1);
}

float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

float gainToDb (float gain)
{
    return 20.0f * std::log10 (gain);
}

struct LevelCase
{
    const char* name;
    int marivaneMode;
    float marivaneGain;
    float outputGain;
    int outputType;
    float dryWet;
    bool bypass;
    float wantedChange; ///< dB: Target minus Source
    float outputChange; ///< dB: Output minus Source
};

// Gain Control (3) and Compensated Gain Control (0) apply the Marivane gain plus the output gain as a
// broadband gain; dry/wet mixes it with the dry signal, "Delta" leaves the difference, and a bypass
// delivers the input while the engine still aims where its settings say.
const LevelCase levelCases[] = {
    { "unity", 3, 0.0f, 0.0f, 0, 100.0f, false, 0.0f, 0.0f },
    { "gain control -6 dB", 3, -6.0f, 0.0f, 0, 100.0f, false, -6.0f, -6.0f },
    { "compensated +4 dB with output -2 dB", 0, 4.0f, -2.0f, 0, 100.0f, false, 2.0f, 2.0f },
    { "output -10 dB at 50 % wet",
      3,
      0.0f,
      -10.0f,
      0,
      50.0f,
      false,
      -10.0f,
      gainToDb (0.5f + 0.5f * dbToGain (-10.0f)) },
    { "delta of -6 dB", 3, 0.0f, -6.0f, 2, 100.0f, false, -6.0f, gainToDb (1.0f - dbToGain (-6.0f)) },
    { "bypassed with -6 dB set", 3, -6.0f, 0.0f, 0, 100.0f, true, -6.0f, 0.0f },
};
} // namespace

TEST (LoudnessTimelineLevels, TargetAndOutputAreTheSourcePlusTheHopsLevelChange)
{
    for (const auto& c : levelCases)
    {
        SCOPED_TRACE (c.name);
        Loudness engine;
        prepare (engine, LOUDNESS_TYPE_MOMENTARY);
        setIntParam (engine, PARAM_INT_MARIVANE_MODE_V2, c.marivaneMode);
        setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, c.marivaneGain);
        setFloatParam (engine, PARAM_FLOAT_OUTPUT_GAIN_V2, c.outputGain);
        setIntParam (engine, PARAM_INT_OUTPUT_TYPE, c.outputType);
        setFloatParam (engine, PARAM_FLOAT_DRY_WET, c.dryWet);
        setBoolParam (engine, PARAM_BOOL_BYPASS, c.bypass);
        (void) runBlocks (
            engine, tone(), 2, [] (int) { return hop; }, 0);

        const auto timeline = copyTimeline (engine);
        ASSERT_EQ (timeline.getBlockCount(), hops);
        // Past the first hops the momentary window is full and the settings have settled.
        for (int b = 16; b < hops; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto* entry = timeline.getMeasurement (b, LOUDNESS_TYPE_MOMENTARY, channel);
                ASSERT_NE (entry, nullptr);
                const float source = entry->values[MEASUREMENT_TYPE_SOURCE];
                ASSERT_TRUE (std::isfinite (source)) << b;
                EXPECT_NEAR (entry->values[MEASUREMENT_TYPE_TARGET] - source, c.wantedChange, 0.001f) << b;
                EXPECT_NEAR (entry->values[MEASUREMENT_TYPE_OUTPUT] - source, c.outputChange, 0.001f) << b;
                EXPECT_EQ (entry->values[MEASUREMENT_TYPE_NORMAL], minusInfinity)
                    << "the optimiser's rank, not written while processing";
            }
            // The linked entry takes the change of the processed channels (the same on both here);
            // a type that was not measured has no Source, so no Target or Output either.
            const auto* linked = timeline.getMeasurement (b, LOUDNESS_TYPE_MOMENTARY_LINKED, 0);
            ASSERT_NE (linked, nullptr);
            if (std::isfinite (linked->values[MEASUREMENT_TYPE_SOURCE]))
            {
                EXPECT_NEAR (linked->values[MEASUREMENT_TYPE_OUTPUT] -
                                 linked->values[MEASUREMENT_TYPE_SOURCE],
                             c.outputChange,
                             0.001f);
            }
            const auto* unmeasured = timeline.getMeasurement (b, LOUDNESS_TYPE_SHORT_TERM, 1);
            ASSERT_NE (unmeasured, nullptr);
            for (const float value : unmeasured->values)
                EXPECT_EQ (value, minusInfinity);
        }
    }
}

TEST (LoudnessTimelineLevels, OutputIsWhatTheDeliveredAudioMeasures)
{
    // A broadband gain of -9 dB: the Output values of the tone equal the Source values of the same
    // tone played 9 dB quieter, hop by hop, with and without a look-ahead (which delays the output
    // hop behind the hop it measures).
    for (const int lookahead : { 0, 4 * hop })
    {
        SCOPED_TRACE (lookahead);
        const auto play = [lookahead] (float inputGainDb, float marivaneGainDb) {
            Loudness engine;
            keepContourKernels();
            setHopSamples (engine, hop);
            setImmediateRamps (engine);
            setLookaheadBudgetSamples (engine, lookahead);
            setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_RMS);
            setIntParam (engine, PARAM_INT_MARIVANE_MODE_V2, 3);
            setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, marivaneGainDb);
            EXPECT_TRUE (engine.prepareToPlay (hop, 2, 2, rate));
            auto input = tone();
            input.applyGain (dbToGain (inputGainDb));
            (void) runBlocks (
                engine, input, 2, [] (int) { return 300; }, 0);
            return copyTimeline (engine);
        };
        const auto processed = play (0.0f, -9.0f);
        const auto quieter = play (-9.0f, 0.0f);
        ASSERT_EQ (processed.getBlockCount(), quieter.getBlockCount());
        int compared = 0;
        for (int b = 16; b < processed.getBlockCount(); ++b)
            for (int channel = 0; channel < 2; ++channel)
            {
                const float output =
                    processed.getMeasurement (b, LOUDNESS_TYPE_RMS, channel)->values[MEASUREMENT_TYPE_OUTPUT];
                const float measured =
                    quieter.getMeasurement (b, LOUDNESS_TYPE_RMS, channel)->values[MEASUREMENT_TYPE_SOURCE];
                if (! std::isfinite (output))
                    continue; // a hop still inside the look-ahead when the input ended
                EXPECT_NEAR (output, measured, 0.01f) << "block " << b << ", channel " << channel;
                ++compared;
            }
        EXPECT_GT (compared, 40);
    }
}

TEST (LoudnessTimelineLevels, TwoRunsRecordTheSameValuesAndSecondaryStreamsNone)
{
    const auto run = [] {
        Loudness engine;
        prepare (engine, LOUDNESS_TYPE_MOMENTARY_LINKED);
        setIntParam (engine, PARAM_INT_MARIVANE_MODE_V2, 3);
        setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, -3.0f);
        (void) runBlocks (
            engine, makeNoise (2, hops * hop, 0.3f), 2, [] (int i) { return 128 + 64 * (i % 5); }, 0);

        // A secondary stream processes without touching the engine's timeline.
        const auto before = copyTimeline (engine);
        LoudnessStreamContext file;
        juce::AudioBuffer<float> block (2, hop);
        for (int i = 0; i < 8; ++i)
        {
            block.makeCopyOf (makeNoise (2, hop, 0.9f, 99u + (std::uint32_t) i));
            engine.processBlock (file, false, 2, 2, block, block, block, (std::int64_t) i * hop, false);
        }
        EXPECT_TRUE (copyTimeline (engine).sameEntries (before));
        return before;
    };
    const auto first = run();
    const auto second = run();
    EXPECT_TRUE (first.sameEntries (second));
    EXPECT_TRUE (first.equal (second, LOUDNESS_TYPE_AUTO, 0.0f));
    const auto* entry = first.getMeasurement (30, LOUDNESS_TYPE_MOMENTARY_LINKED, 0);
    ASSERT_NE (entry, nullptr);
    EXPECT_NEAR (
        entry->values[MEASUREMENT_TYPE_OUTPUT] - entry->values[MEASUREMENT_TYPE_SOURCE], -3.0f, 0.001f);
}

} // namespace MARIVANE_UNITY_ID
