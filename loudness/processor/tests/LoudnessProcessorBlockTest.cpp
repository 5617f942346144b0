// The processor's block entry: playback state and tempo from the play head, the sidechain as detector,
// bypassed blocks, channels the engine was not prepared for, and a block path that allocates nothing
// while the host automates every parameter on the audio thread.

#include "ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;

/** Runs `blocks` blocks of `input` (looped) through the processor; returns the last output. */
juce::AudioBuffer<float> runProcessor (LoudnessAudioProcessor& processor,
                                       const juce::AudioBuffer<float>& input,
                                       int blockSize,
                                       int blocks,
                                       bool bypassed = false)
{
    juce::AudioBuffer<float> buffer (input.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        const int start = (b * blockSize) % std::max (1, input.getNumSamples() - blockSize);
        for (int c = 0; c < input.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, input, c, start, blockSize);
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }
    return buffer;
}
} // namespace

TEST (LoudnessProcessorBlock, PlaybackStateAndTempoFollowThePlayHead)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto& engine = processor.getEngine();
    engine.setFloat (PARAM_FLOAT_BPM, false, nullptr, 133.0f);
    ASSERT_TRUE (engine.getBool (PARAM_BOOL_HOST_BPM)) << "on by default in a host";

    struct Case
    {
        const char* label;
        bool withPlayHead, reports, playing;
        std::optional<juce::int64> time;
        std::optional<double> bpm;
        bool nonRealtime;
        std::int64_t position;
        bool offline;
        int expectedState;
        float expectedTempo;
    };
    constexpr auto none = std::nullopt;
    // clang-format off
    const Case cases[] = {
        { "no play head",                          false, false, false, none, none,  false, -1,    false, 1, 133.0f },
        { "a play head without a position",        true,  false, false, none, none,  false, -1,    false, 1, 133.0f },
        { "stopped host with a position",          true,  true,  false, 4800, 120.0, false, -1,    false, 1, 120.0f },
        { "playing host in real time",             true,  true,  true,  4800, 120.0, false, -1,    false, 2, 120.0f },
        { "the same host rendering offline",       true,  true,  true,  4800, 120.0, true,  -1,    false, 3, 120.0f },
        { "playing without a time in samples",     true,  true,  true,  none, 90.0,  false, -1,    false, 1, 90.0f },
        { "a host tempo of 0 is no tempo",         true,  true,  true,  4800, 0.0,   false, -1,    false, 2, 133.0f },
        { "exporter's call: a position, offline",  false, false, false, none, none,  false, 96000, true,  3, 133.0f },
        { "a caller's position in real time",      false, false, false, none, none,  false, 96000, false, 2, 133.0f },
        { "a playing host wins over the caller",   true,  true,  true,  4800, none,  false, 96000, false, 2, 133.0f },
    };
    // clang-format on

    TestPlayHead head;
    juce::AudioBuffer<float> buffer (blockChannels (processor), 256);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        head.reports = c.reports;
        head.playing = c.playing;
        head.timeInSamples = c.time;
        head.bpm = c.bpm;
        processor.setPlayHead (c.withPlayHead ? &head : nullptr);
        processor.setNonRealtime (c.nonRealtime);
        buffer.clear();
        processor.processBlockImpl (buffer, c.position, false, c.offline);
        EXPECT_EQ (engine.getPlaybackState(), c.expectedState);
        EXPECT_EQ (engine.getHostBpm(), c.expectedTempo);
    }

    // With "hostBPM" off the tempo is always the parameter's.
    engine.setBool (PARAM_BOOL_HOST_BPM, false, false, nullptr);
    head = TestPlayHead();
    head.bpm = 100.0;
    processor.setPlayHead (&head);
    processor.setNonRealtime (false);
    processor.processBlockImpl (buffer, -1, false, false);
    EXPECT_EQ (engine.getHostBpm(), 133.0f);
    processor.setPlayHead (nullptr);
}

TEST (LoudnessProcessorBlock, SidechainFeedsTheDetectorWhenSwitchedOn)
{
    // Silent main input, noise on the sidechain: only with "sidechain" on does the engine measure it.
    auto input = makeNoise (4, 48000, 0.3f);
    input.clear (0, 0, input.getNumSamples());
    input.clear (1, 0, input.getNumSamples());

    for (const bool sidechain : { false, true })
    {
        SCOPED_TRACE (sidechain);
        LoudnessAudioProcessor processor;
        prepareProcessor (processor);
        processor.getParams().setBool (PARAM_BOOL_SIDECHAIN, sidechain, false, nullptr);
        ASSERT_EQ (blockChannels (processor), 4);
        (void) runProcessor (processor, input, 512, 200);
        const float loudness = processor.getEngine().getLastLookaheadLoudness();
        if (sidechain)
        {
            EXPECT_GT (loudness, -30.0f);
        }
        else
        {
            EXPECT_FALSE (std::isfinite (loudness) && loudness > -100.0f) << loudness;
        }
    }

    // Without a sidechain bus the detector has no channels: silence is measured, nothing breaks.
    LoudnessAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    prepareProcessor (processor);
    processor.getParams().setBool (PARAM_BOOL_SIDECHAIN, true, false, nullptr);
    auto noise = makeNoise (2, 48000, 0.3f);
    const auto output = runProcessor (processor, noise, 512, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (c, i)));
    EXPECT_FALSE (std::isfinite (processor.getEngine().getLastLookaheadLoudness()) &&
                  processor.getEngine().getLastLookaheadLoudness() > -100.0f);
}

TEST (LoudnessProcessorBlock, BypassedBlocksGiveTheDrySignalWithTheLatency)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    const int latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);

    const auto input = makeNoise (4, 4 * 48000, 0.4f);
    constexpr int block = 480;
    juce::AudioBuffer<float> buffer (4, block);
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= input.getNumSamples(); start += block)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, input, c, start, block);
        processor.processBlockBypassed (buffer, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, buffer, c, 0, block);
        // The sidechain channels (inputs only) are left as the host gave them.
        for (int c = 2; c < 4; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, start + i));
    }
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i - latency), 1.0e-6f) << c << " " << i;
}

TEST (LoudnessProcessorBlock, ChannelsBeyondThePreparedOnesAreLeftAlone)
{
    // The engine prepared for one channel (as a player of a mono file would): the second main channel
    // is not touched.
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    ASSERT_TRUE (processor.getEngine().prepareToPlay (512, 1, 1, rate));
    const auto input = makeNoise (4, 512, 0.4f);
    juce::AudioBuffer<float> buffer (input);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i));
}

namespace
{
/** Host automation of every host parameter (normalised values, extremes included) on the calling
    thread while blocks of varying sizes run; the counted part must not allocate. */
template <typename Sample>
void runAutomatedBlocks (LoudnessAudioProcessor& processor, int maxBlock)
{
    const auto parameters = processor.getParameters();
    juce::Random random (77);
    // Sized through setSize, whose rounding later calls keep to (the constructor's differs).
    juce::AudioBuffer<Sample> buffer;
    buffer.setSize (blockChannels (processor), maxBlock);
    const auto noise = makeNoise (blockChannels (processor), maxBlock, 0.5f);
    juce::MidiBuffer midi;
    TestPlayHead head;
    head.playing = true;
    head.bpm = 120.0;
    processor.setPlayHead (&head);

    const auto automateAndProcess = [&] (int block) {
        for (int k = 0; k < 4; ++k)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            const float extremes[] = { 0.0f, 1.0f, random.nextFloat() };
            parameter->setValueNotifyingHost (extremes[random.nextInt (3)]);
        }
        const int size = block % 7 == 0 ? 0 : 1 + random.nextInt (maxBlock);
        buffer.setSize (buffer.getNumChannels(), size, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < size; ++i)
                buffer.setSample (c, i, (Sample) noise.getSample (c, i));
        head.timeInSamples = (juce::int64) block * maxBlock;
        processor.processBlock (buffer, midi);
    };

    // One block first: the thread becomes the engine's audio thread.
    automateAndProcess (1);

    std::size_t allocations = 0;
    bool finite = true;
    {
        allocation_counter::ScopedCount counter;
        for (int block = 0; block < 2000; ++block)
        {
            automateAndProcess (block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    finite = finite && std::isfinite ((double) buffer.getSample (c, i));
        }
        allocations = counter.allocations();
    }
    processor.setPlayHead (nullptr);
    EXPECT_EQ (allocations, 0u) << "the block path and host automation on the audio thread allocate nothing";
    EXPECT_TRUE (finite);
    for (auto* parameter : parameters)
        EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f)
            << parameter->getName (64);
}
} // namespace

TEST (LoudnessProcessorBlock, AutomatedBlocksAllocateNothing)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    constexpr int maxBlock = 1024;
    for (const bool doublePrecision : { false, true })
    {
        SCOPED_TRACE (doublePrecision ? "double" : "float");
        LoudnessAudioProcessor processor;
        if (doublePrecision)
            processor.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        prepareProcessor (processor, rate, maxBlock);
        // The audio thread is another thread than the message thread, as in a host.
        std::thread audio ([&] {
            if (doublePrecision)
                runAutomatedBlocks<double> (processor, maxBlock);
            else
                runAutomatedBlocks<float> (processor, maxBlock);
        });
        audio.join();
        // What the automation left to the message thread runs there afterwards.
        processor.runMessageThreadWork();
        pumpMessages (10);
    }
}
} // namespace MARIVANE_UNITY_ID
