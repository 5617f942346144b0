// The audio road end to end, with the real contour filter: latency and gain, "Delta", dry/wet, hops
// against block sizes, both precisions, channel layouts, publication and discontinuities.

#include "EngineTestSupport.h"
#include "framework/core/PluginLevelConversions.h"
#include "loudness/engine/LoudnessPublicationReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 4096;

/** An engine prepared for `inputs` x `outputs` channels at 48 kHz, contour settings immediate. */
struct Engine
{
    Loudness engine;
    /** Reads as an open editor does, so the blocks publish peaks and spectra. */
    const LoudnessPublicationReader reader { engine, LoudnessPublicationReader::Needs::spectraAndCurves };
    Engine (int inputs = 2, int outputs = 2, int phaseMode = 0)
    {
        keepContourKernels();
        setImmediateRamps (engine);
        setIntParam (engine, PARAM_INT_PHASE_MODE, phaseMode);
        EXPECT_TRUE (engine.prepareToPlay (maxBlock, inputs, outputs, rate));
    }
};

std::function<int (int)> fixedBlocks (int n)
{
    return [n] (int) { return n; };
}

/** `input` x gain delayed by `delay` samples (zeros before). */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int delay, float gain)
{
    juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples());
    result.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = delay; i < input.getNumSamples(); ++i)
            result.setSample (c, i, gain * input.getSample (c, i - delay));
    return result;
}

/** Energy of a buffer from `start`. */
double energy (const juce::AudioBuffer<float>& buffer, int start)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < buffer.getNumSamples(); ++i)
            sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
    return sum;
}
} // namespace

TEST (LoudnessBlockProcessing, FlatContourOutputIsTheGainedInputDelayedByTheLatency)
{
    for (const int phaseMode : { 0, 1 })
    {
        SCOPED_TRACE (phaseMode);
        Engine prepared (2, 2, phaseMode);
        auto& engine = prepared.engine;
        setFloatParam (engine, PARAM_FLOAT_INPUT_GAIN_V2, 6.0f);
        const int latency = engine.getLatencySamples();
        EXPECT_EQ (latency, phaseMode == 0 ? 1440 : 1440 + 4096);
        const auto input = makeNoise (2, 48000);
        const auto output = runBlocks (engine, input, 2, fixedBlocks (512));
        const auto expected = delayed (input, latency, levelToGain (false, 6.0f));
        EXPECT_LT (maxDifference (output, expected), 1e-5);
        EXPECT_GT (energy (output, latency), 0.1 * energy (input, 0));
        // The latency is exact: one sample less would be a different signal.
        EXPECT_GT (maxDifference (output, delayed (input, latency - 1, levelToGain (false, 6.0f))), 0.1);
    }
}

TEST (LoudnessBlockProcessing, BlockSizesAndPrecisionsGiveTheSameOutput)
{
    const auto input = makeNoise (2, 30000);
    const auto configure = [] (Loudness& engine) {
        setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, -12.0f); // a real contour correction
        setFloatParam (engine, PARAM_FLOAT_DRY_WET, 70.0f);
    };
    Engine reference;
    configure (reference.engine);
    const auto expected = runBlocks (reference.engine, input, 2, fixedBlocks (512));
    ASSERT_GT (maxDifference (expected, delayed (input, 1440, 1.0f)), 0.01) << "the contour must act";

    std::uint32_t seed = 99;
    const std::vector<std::pair<const char*, std::function<int (int)>>> schedules {
        { "1", fixedBlocks (1) },
        { "37", fixedBlocks (37) },
        { "256", fixedBlocks (256) },
        { "1024", fixedBlocks (1024) },
        { "4096", fixedBlocks (4096) },
        { "longer than prepared", fixedBlocks (9000) },
        { "varying",
          [&seed] (int) {
              seed = seed * 1664525u + 1013904223u;
              return (int) ((seed >> 8) % 3000);
          } },
    };
    for (const auto& [label, schedule] : schedules)
    {
        SCOPED_TRACE (label);
        Engine run;
        configure (run.engine);
        EXPECT_LT (maxDifference (runBlocks (run.engine, input, 2, schedule), expected), 1e-6);
    }

    Engine twin;
    configure (twin.engine);
    EXPECT_LT (maxDifference (runBlocks<double> (twin.engine, input, 2, fixedBlocks (512)), expected), 1e-5)
        << "float and double agree within float precision";
}

TEST (LoudnessBlockProcessing, DeltaAndDryWet)
{
    const auto input = makeNoise (2, 24000);
    const auto runWith = [&] (int outputType, float dryWet, float gainDb) {
        Engine prepared;
        setIntParam (prepared.engine, PARAM_INT_OUTPUT_TYPE, outputType);
        setFloatParam (prepared.engine, PARAM_FLOAT_DRY_WET, dryWet);
        setFloatParam (prepared.engine, PARAM_FLOAT_MARIVANE_V3, gainDb);
        return runBlocks (prepared.engine, input, 2, fixedBlocks (480));
    };
    // "Delta" of a signal the filter leaves unchanged is silence.
    juce::AudioBuffer<float> silence (2, 24000);
    silence.clear();
    EXPECT_LT (maxDifference (runWith (2, 100.0f, 0.0f), silence), 1e-5);

    const auto processed = runWith (0, 100.0f, -12.0f);
    const auto dry = runWith (0, 0.0f, -12.0f);
    EXPECT_LT (maxDifference (dry, delayed (input, 1440, 1.0f)), 1e-6) << "0 % wet: the delayed dry signal";
    EXPECT_LT (maxDifference (runWith (0, 99.95f, -12.0f), processed), 1e-7) << "99.95 % wet: unchanged";
    juce::AudioBuffer<float> mean (2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
            mean.setSample (c, i, 0.5f * (processed.getSample (c, i) + dry.getSample (c, i)));
    EXPECT_LT (maxDifference (runWith (0, 50.0f, -12.0f), mean), 1e-5) << "50 %: the mean";
    // "Delta" of a real correction: processed minus the delayed dry signal.
    juce::AudioBuffer<float> difference (2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
            difference.setSample (c, i, processed.getSample (c, i) - dry.getSample (c, i));
    EXPECT_LT (maxDifference (runWith (2, 100.0f, -12.0f), difference), 1e-5);
    // Bypass: the dry signal with the same latency.
    EXPECT_LT (maxDifference (runWith (1, 100.0f, -12.0f), dry), 1e-6);
}

TEST (LoudnessBlockProcessing, MoreInputsThanOutputsAndTheReverse)
{
    {
        // 2 in, 4 out, in place: channels 2 and 3 keep what the buffer held.
        Engine prepared (2, 4);
        juce::AudioBuffer<float> buffer (4, 512);
        const auto noise = makeNoise (4, 512);
        for (int block = 0; block < 20; ++block)
        {
            buffer.makeCopyOf (noise);
            prepared.engine.process (2, 4, buffer, -1, false);
        }
        for (int c = 2; c < 4; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), noise.getSample (c, i));
    }
    {
        // 4 in, 2 out: two channels processed and delivered, all four measured.
        Engine prepared (4, 2);
        auto& engine = prepared.engine;
        setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
        const auto input = makeSine (4, 24000, 1000.0, rate, 0.5);
        const auto output = runBlocks (engine, input, 2, fixedBlocks (512));
        EXPECT_LT (maxDifference (output, delayed (input, 1440, 1.0f)), 1e-5);
        const auto& ring = engine.getMainStream().state.lookahead.ring;
        ASSERT_EQ (ring.getNumChannels(), 4);
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE (std::isfinite (ring.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, c)->values[0])) << c;
    }
}

TEST (LoudnessBlockProcessing, BuffersShorterOrNarrowerThanTheBlock)
{
    Engine prepared;
    auto& engine = prepared.engine;
    const auto input = makeNoise (2, 4096);
    juce::AudioBuffer<float> detector (1, 100); // one channel, and shorter than the block
    detector.clear();
    juce::AudioBuffer<float> output (2, 4000); // shorter than the block
    for (int i = 0; i < 8; ++i)
        engine.process (2, 2, input, detector, output, -1, false);
    // The detector counts as silence: the meter reads nothing; the output gets what fits.
    const auto& ring = engine.getMainStream().state.lookahead.ring;
    EXPECT_EQ (ring.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, 1)->values[0], -INFINITY);
    EXPECT_GT (output.getMagnitude (0, 4000), 0.0f);
}

TEST (LoudnessBlockProcessing, HopsAgainstHostBlocks)
{
    Engine prepared;
    auto& engine = prepared.engine;
    setHopSamples (engine, 512);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    std::vector<std::int64_t> hops;
    for (int i = 0; i < 6; ++i)
    {
        engine.process (2, 2, block, -1, false);
        hops.push_back (engine.getHopsWritten());
    }
    EXPECT_EQ (hops, (std::vector<std::int64_t> { 0, 1, 1, 2, 2, 3 })) << "one hop every second block of 256";
    juce::AudioBuffer<float> large (2, 1024);
    large.clear();
    engine.process (2, 2, large, -1, false);
    EXPECT_EQ (engine.getHopsWritten(), 5) << "two hops in a block of 1024";

    // Until the output FIFO holds a block, the host hears silence and the peaks read -inf.
    Engine fresh;
    setHopSamples (fresh.engine, 512);
    setLookaheadBudgetSamples (fresh.engine, 1000);
    const auto sine = makeSine (2, 2048, 1000.0, rate, 0.5);
    auto loud = sine;
    fresh.engine.process (2, 2, loud, -1, false);
    EXPECT_EQ (loud.getMagnitude (0, 1536), 0.0f) << "the 1536 primed zeros";
    for (int i = 1536; i < 2048; ++i)
        ASSERT_NEAR (loud.getSample (0, i), sine.getSample (0, i - 1536), 1e-5f);
    juce::AudioBuffer<float> shortBlock (2, 100);
    shortBlock.clear();
    Engine late;
    setHopSamples (late.engine, 512);
    setLookaheadBudgetSamples (late.engine, 1000);
    for (int i = 0; i < 20; ++i)
        late.engine.process (2, 2, shortBlock, -1, false);
    EXPECT_EQ (late.engine.getOutputPeakDb(), -INFINITY) << "silence out, peaks -inf";
}

TEST (LoudnessBlockProcessing, PublicationAndGainReduction)
{
    Engine prepared;
    auto& engine = prepared.engine;
    setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, -10.0f);
    const auto input = makeSine (2, 48000, 1000.0, rate, 0.5);
    const auto clock = engine.getEngineClockMs();
    (void) clock;
    runBlocks (engine, input, 2, fixedBlocks (512));
    // The filter's mean level offset is published; the parameter follows on the message thread.
    EXPECT_NEAR (engine.getGainReductionDb(), -10.0f, 1e-3f);
    EXPECT_EQ (engine.getFloat (PARAM_FLOAT_GAIN_REDUCTION), 0.0f) << "the audio road writes no parameter";
    engine.publishGainReduction();
    EXPECT_NEAR (engine.getFloat (PARAM_FLOAT_GAIN_REDUCTION), -10.0f, 1e-3f);
    // Peaks: the newest hop's and the held one, in dB; the look-ahead loudness of the last hop.
    EXPECT_TRUE (std::isfinite (engine.getOutputPeakDb()));
    EXPECT_GE (engine.getOutputPeakHoldDb(), engine.getOutputPeakDb());
    EXPECT_LT (engine.getOutputPeakHoldDb(), 0.0f);
    EXPECT_TRUE (std::isfinite (engine.getLastLookaheadLoudness()));

    // A block that does not publish leaves peaks, lanes and the processed-sample clock alone but
    // still writes the gain reduction.
    const float peak = engine.getOutputPeakDb();
    const auto hops = engine.getHopsWritten();
    setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, -4.0f);
    auto silent = juce::AudioBuffer<float> (2, 4096);
    silent.clear();
    engine.processBlock (engine.getMainStream(), false, 2, 2, silent, silent, silent, -1, false);
    EXPECT_GT (engine.getHopsWritten(), hops);
    EXPECT_EQ (engine.getOutputPeakDb(), peak);
    EXPECT_NEAR (engine.getGainReductionDb(), -4.0f, 1e-3f);

    // Adaptive SPL off: the meter is not fed and the ring holds -inf.
    setBoolParam (engine, PARAM_BOOL_ADAPTIVE_SPL, false);
    runBlocks (engine, input, 2, fixedBlocks (512));
    const auto& ring = engine.getMainStream().state.lookahead.ring;
    for (int row = 0; row < ring.getBlockCount(); ++row)
        EXPECT_EQ (ring.getMeasurement (row, engine.getLoudnessType(), 0)->values[0], -INFINITY);
}

TEST (LoudnessBlockProcessing, RealTimeQueuesWindowsThatNoteTheirSamplesOfflineCopiesThem)
{
    // In real time the audio road queues a window without copying the history into it: its reader
    // copies the samples out of the pool; offline the window takes its copy at once.
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        Engine prepared;
        auto& engine = prepared.engine;
        setHopSamples (engine, 512);
        engine.setPlaybackState (offline ? 3 : 1);
        ASSERT_EQ (engine.isOffline(), offline);
        auto* pool = engine.history.getWindowPool (MEASUREMENT_TYPE_SOURCE);
        ASSERT_GT (pool->getWindowCount(), 0);
        juce::AudioBuffer<float> block (2, 512);
        const auto noise = makeNoise (2, 512);
        for (int i = 0; i < 4; ++i)
        {
            block.makeCopyOf (noise);
            engine.process (2, 2, block, -1, false);
        }
        const int size = pool->getInterval();
        for (int c = 0; c < 2; ++c)
        {
            // The last window queued stands for the history as it is now.
            const float* window = pool->acquireWindow (c, false);
            ASSERT_NE (window, nullptr);
            const float* history = pool->getBuffer (c).getHistory();
            ASSERT_NE (std::count (history, history + size, 0.0f), size) << "the noise reached the history";
            std::vector<float> samples ((std::size_t) size);
            ASSERT_TRUE (pool->copyWindowSamples (c, window, 0, size, samples.data()));
            EXPECT_TRUE (std::equal (samples.begin(), samples.end(), history));
            EXPECT_EQ (std::equal (window, window + size, history), offline)
                << "the window itself holds its samples only offline";
        }
    }
}

TEST (LoudnessBlockProcessing, DiscontinuitiesDropSpectraAndReturnTheirWindows)
{
    Engine prepared;
    auto& engine = prepared.engine;
    setHopSamples (engine, 512);
    auto& history = engine.history;
    auto* sourceQueue = history.getJobQueue (MEASUREMENT_TYPE_SOURCE);
    auto* sourcePool = history.getWindowPool (MEASUREMENT_TYPE_SOURCE);
    ASSERT_NE (sourceQueue, nullptr);
    const int windows = sourcePool->getWindowCount();
    ASSERT_GT (windows, 0);

    juce::AudioBuffer<float> block (2, 512);
    const auto noise = makeNoise (2, 512);
    std::int64_t position = 0;
    const auto run = [&] (std::int64_t at) {
        block.makeCopyOf (noise);
        engine.process (2, 2, block, at, false);
    };
    // Continuous positions: jobs accumulate (no renderer runs them here).
    for (int i = 0; i < 10; ++i, position += 512)
        run (position);
    EXPECT_EQ (sourceQueue->getNumJobs(), 2u * 10u);
    // A jump: the queue restarts with this block's hops.
    position += 100000;
    run (position);
    EXPECT_EQ (sourceQueue->getNumJobs(), 2u);

    // A thousand jumps in a row: every dropped job hands its window back.
    for (int i = 0; i < 1000; ++i)
    {
        position += 7777;
        run (position);
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (sourcePool->getBuffer (c).getNumFree(), windows - 1) << c;
    // Spectra keep coming: the next continuous blocks queue jobs with windows.
    for (int i = 0; i < 5; ++i)
    {
        position += 512;
        run (position);
    }
    EXPECT_EQ (sourceQueue->getNumJobs(), 2u * 6u);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (sourcePool->getBuffer (c).getNumFree(), windows - 6) << c;
    history.flushSpectra();
    EXPECT_EQ (sourceQueue->getNumJobs(), 0u);

    // Without host positions nothing is ever dropped.
    for (int i = 0; i < 7; ++i)
        run (-1);
    EXPECT_EQ (sourceQueue->getNumJobs(), 2u * 7u);
}

TEST (LoudnessBlockProcessing, LookaheadWindowsReadTheHopsAroundTheHopBeingOutput)
{
    // One loud detector hop among silent ones, the peak type and the "Peak" statistic: a forward
    // window (positive look-ahead of n hops) sees the loud hop from n hops before it up to itself,
    // a backward window (negative look-ahead) from itself up to n hops after it. The ring must still
    // hold the hops a backward window reads behind the hop being output.
    constexpr int hop = 512;
    constexpr int n = 3;
    for (const bool backward : { false, true })
        for (const int loudHop : { 0, 2, 5 })
        {
            SCOPED_TRACE (std::string (backward ? "backward" : "forward") + ", loud hop " +
                          std::to_string (loudHop));
            Loudness engine;
            keepContourKernels();
            setHopSamples (engine, hop);
            setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
            setIntParam (engine, PARAM_INT_LOOKAHEAD_MODE_V2, LOUDNESS_LOOKAHEAD_PEAK);
            setLookaheadBudgetSamples (engine, n * hop);
            setFloatParam (engine,
                           PARAM_FLOAT_LOOKAHEAD_MS_V2,
                           (backward ? -1.0f : 1.0f) * (float) (n * hop) * 1000.0f / (float) rate);
            ASSERT_TRUE (engine.prepareToPlay (hop, 2, 2, rate));

            juce::AudioBuffer<float> input (2, hop), detector (2, hop), output (2, hop);
            std::vector<float> hopLoudness;
            for (int block = 0; block < loudHop + 3 * n + 3; ++block)
            {
                input.clear();
                detector.clear();
                if (block == loudHop)
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < hop; ++i)
                            detector.setSample (c, i, i % 2 == 0 ? 1.0f : -1.0f);
                const auto hops = engine.getHopsWritten();
                engine.processBlock (
                    engine.getMainStream(), true, 2, 2, input, detector, output, block * hop, false);
                if (engine.getHopsWritten() > hops)
                    hopLoudness.push_back (engine.getLastLookaheadLoudness());
            }
            ASSERT_GE ((int) hopLoudness.size(), loudHop + n + 1);
            for (int k = 0; k < (int) hopLoudness.size(); ++k)
            {
                const bool seen =
                    backward ? (k - n <= loudHop && loudHop <= k) : (k <= loudHop && loudHop <= k + n);
                EXPECT_EQ (hopLoudness[(std::size_t) k] > -6.0f, seen) << "output hop " << k;
            }
        }
}

TEST (LoudnessBlockProcessing, FreshStreamsReproduceTheMainStreamBitForBit)
{
    // A context's output depends on its own state, its input and the host positions alone: a fresh
    // secondary context, and the main context rebuilt after other audio went through, give the main
    // context's first output exactly. The contour really filters (a Marivane gain of -12 dB) and
    // adaptive SPL (on by default) moves the reference level with the look-ahead loudness, which the
    // first pass leaves far from where a fresh stream starts.
    constexpr double sampleRate = 44100.0;
    constexpr int block = 441;
    constexpr int length = 150 * block;
    keepContourKernels();
    Loudness engine;
    setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, -12.0f);
    ASSERT_TRUE (engine.prepareToPlay (block, 2, 2, sampleRate));

    juce::AudioBuffer<float> stream (2, length);
    for (int i = 0; i < length; ++i)
    {
        // 1 kHz and 100 Hz (where the contour acts most), 20 dB quieter after half the stream.
        const float t = (float) i / (float) sampleRate;
        const float sample =
            (std::sin (t * 6283.1855f) + std::sin (t * 628.31855f)) * (i < length / 2 ? 0.3f : 0.03f);
        stream.setSample (0, i, sample);
        stream.setSample (1, i, sample * 0.5f);
    }
    const auto run = [&] (LoudnessStreamContext& context, bool publish) {
        juce::AudioBuffer<float> result (2, length), buffer (2, block);
        for (int start = 0; start < length; start += block)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, stream, c, start, block);
            engine.processBlock (context, publish, 2, 2, buffer, buffer, buffer, start, false);
            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, start, buffer, c, 0, block);
        }
        return result;
    };
    const auto identical = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) length) !=
                0)
                return false;
        return true;
    };

    const auto first = run (engine.getMainStream(), true);
    const int latency = engine.getLatencySamples();
    EXPECT_GT (maxDifference (first, delayed (stream, latency, levelToGain (false, -12.0f)), latency), 1.0e-3)
        << "the contour must filter for this comparison to mean anything";
    ASSERT_TRUE (std::isfinite (engine.getLastLookaheadLoudness()));

    LoudnessStreamContext secondary;
    const auto fresh = run (secondary, false);
    EXPECT_TRUE (identical (fresh, first)) << "largest difference " << maxDifference (fresh, first);

    ASSERT_TRUE (engine.setStreamLayout (2, 2, true, sampleRate));
    const auto rebuilt = run (engine.getMainStream(), true);
    EXPECT_TRUE (identical (rebuilt, first)) << "largest difference " << maxDifference (rebuilt, first);
}
} // namespace MARIVANE_UNITY_ID
