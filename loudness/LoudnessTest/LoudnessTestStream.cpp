// The audio road as a host sees it: latency, transport jumps, stream contexts and bypass from the first
// block.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/params/PluginParamIds.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
/** Channel by channel, byte for byte. */
bool matches (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (
                a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

/** `buffer` delayed by `delay` samples (zeros before), at the same length. */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& buffer, int delay)
{
    juce::AudioBuffer<float> out (buffer.getNumChannels(), buffer.getNumSamples());
    out.clear();
    const int n = buffer.getNumSamples() - delay;
    for (int c = 0; c < buffer.getNumChannels() && n > 0; ++c)
        out.copyFrom (c, delay, buffer, c, 0, n);
    return out;
}
} // namespace

//==============================================================================
void LoudnessTest::runLatencyTest()
{
    constexpr double sampleRate = 44100.0;
    constexpr float impulse = 0.5f;

    const auto detectionSweep = [this] {
        for (const int engineBlock : { 65, 66, 71 })
            for (const int hostBlock : { 1, 2, 7 })
            {
                setFloatParam (PARAM_FLOAT_BLOCK_SIZE, (float) engineBlock);
                (void) prepareToPlay (hostBlock, 1, 1, sampleRate);
                (void) setStreamLayout (1, 1, true, sampleRate);
                const int latencySamples = getStreamLatency();

                const int n = latencySamples + engineBlock + hostBlock;
                const int m = std::max (engineBlock, hostBlock);
                const int length = n == 0 ? 0 : m * ((2 * n - 1) / m + 1);
                // One host block more of silence: the last block may reach past the input's end.
                m_inputBuffer.setSize (1, length + hostBlock);
                m_inputBuffer.clear();
                m_inputBuffer.setSample (0, 0, impulse);

                juce::AudioBuffer<float> block (1, hostBlock);
                int detectedSample = -1;
                for (int position = 0; position < length && detectedSample < 0; position += hostBlock)
                {
                    block.copyFrom (0, 0, m_inputBuffer, 0, position, hostBlock);
                    processBlock (getMainStream(), true, 1, 1, block, block, block, position, false);
                    for (int i = 0; i < hostBlock; ++i)
                        if (block.getSample (0, i) == impulse)
                        {
                            detectedSample = position + i;
                            break;
                        }
                }
                LOUDNESS_EXPECT (detectedSample == latencySamples);
            }
    };

    setBoolParam (PARAM_BOOL_BYPASS, true);
    detectionSweep();
    for (const int phaseMode : { 0, 1 })
    {
        setIntParam (PARAM_INT_PHASE_MODE, phaseMode);
        setBoolParam (PARAM_BOOL_ENABLE_MAKEUP_GAIN, false);
        setIntParam (PARAM_INT_SPL_CONTOUR_TYPE, 0);
        setFloatParam (PARAM_FLOAT_MARIVANE_V3, 0.0f);
        detectionSweep();
    }
}

//==============================================================================
void LoudnessTest::runDiscontinuityTest()
{
    // The host plays 3 s of the fixture, jumps back to 0.5 s and plays 1.5 s from there, in blocks that
    // do not divide the engine block. The output stays the input stream delayed by the latency (bypass:
    // bit for bit), and the timeline rewrites the blocks the second pass plays instead of appending.
    LOUDNESS_EXPECT (openFixture (pink_noise_5s));
    setBoolParam (PARAM_BOOL_BYPASS, true);
    const double rate = m_reader->sampleRate;
    const int channels = (int) m_reader->numChannels;
    constexpr int hostBlock = 700;
    const int hop = getBlockSize();
    // The first pass ends on a hop boundary, so every hop it fed is measured before the jump; the jump
    // lands on one too, so the replayed hops cover the blocks they rewrite exactly.
    const int firstEnd = (int) (3.0 * rate) / hop * hop;
    const int jumpTarget = (int) (0.5 * rate) / hop * hop;
    const int secondEnd = (int) (2.0 * rate);
    setChannelSet (m_reader->getChannelLayout());
    (void) prepareToPlay (hostBlock, channels, channels, rate);

    juce::AudioBuffer<float> file (channels, (int) m_reader->lengthInSamples);
    m_reader->read (&file, 0, file.getNumSamples(), 0, true, true);

    // The stream the engine hears, in order, and what it gave back.
    const int streamLength = firstEnd + (secondEnd - jumpTarget);
    juce::AudioBuffer<float> heard (channels, streamLength), output (channels, streamLength);
    juce::AudioBuffer<float> block (channels, hostBlock);
    LoudnessTimeline beforeJump;
    int streamPosition = 0;
    const auto play = [&] (int from, int to) {
        for (int position = from; position < to; position += hostBlock)
        {
            const int count = std::min (hostBlock, to - position);
            block.setSize (channels, count, false, false, true);
            for (int c = 0; c < channels; ++c)
            {
                block.copyFrom (c, 0, file, c, position, count);
                heard.copyFrom (c, streamPosition, file, c, position, count);
            }
            processBlock (getMainStream(), true, channels, channels, block, block, block, position, false);
            for (int c = 0; c < channels; ++c)
                output.copyFrom (c, streamPosition, block, c, 0, count);
            streamPosition += count;
        }
    };
    play (0, firstEnd);
    beforeJump = copyTimelineLocked();
    play (jumpTarget, secondEnd);
    const auto afterJump = copyTimelineLocked();

    LOUDNESS_EXPECT (matches (output, delayed (heard, getStreamLatency())));
    LOUDNESS_EXPECT (beforeJump.getBlockCount() > 0);
    LOUDNESS_EXPECT (afterJump.getBlockCount() == beforeJump.getBlockCount());

    const int type = getLoudnessType();
    const int jumpBlock = jumpTarget / hop;
    const int settledBlock = (jumpTarget + (int) (0.4 * rate)) / hop + 2; // the 400 ms window refilled
    const int lastReplayedBlock = secondEnd / hop - 2;
    int unchangedBlocks = 0, rewrittenBlocks = 0;
    for (int b = 0; b < afterJump.getBlockCount(); ++b)
        for (int c = 0; c < afterJump.getChannelCount (type); ++c)
        {
            const auto* before = beforeJump.getMeasurement (b, type, c);
            const auto* after = afterJump.getMeasurement (b, type, c);
            LOUDNESS_EXPECT (before != nullptr && after != nullptr);
            const float first = before->getMeasurement (MEASUREMENT_TYPE_SOURCE);
            const float second = after->getMeasurement (MEASUREMENT_TYPE_SOURCE);
            if (b < jumpBlock - 1 || b > secondEnd / hop + 1)
            {
                // Blocks the second pass never reached keep their values exactly.
                LOUDNESS_EXPECT (*before == *after);
                ++unchangedBlocks;
            }
            else if (b >= settledBlock && b <= lastReplayedBlock)
            {
                // Once the window holds only replayed audio, the rewritten block measures as before.
                LOUDNESS_EXPECT (std::isfinite (second));
                LOUDNESS_EXPECT_TEXT (equalUI (first, second),
                                      "equalUI (first, second) at block " + std::to_string (b) + ": " +
                                          std::to_string (first) + " then " + std::to_string (second));
                ++rewrittenBlocks;
            }
        }
    LOUDNESS_EXPECT (unchangedBlocks > 0 && rewrittenBlocks > 0);
}

//==============================================================================
void LoudnessTest::runStreamContextTest()
{
    const float sr = getSampleRate();
    setRanges (-40.0f, -10.0f, -30.0f, -20.0f);
    setFloatParam (PARAM_FLOAT_ATTACK, 2205.0f);
    setFloatParam (PARAM_FLOAT_RELEASE, 8820.0f);
    // A Marivane gain away from 0 dB, so the contour really filters both streams: at 0 dB (the
    // fixture's default, the leveler that would move it being compiled off) the filter is the unit
    // impulse and every output is only the delayed input.
    setFloatParam (PARAM_FLOAT_MARIVANE_V3, -12.0f);
    (void) prepareToPlay (441, 2, 2, sr);
    (void) setStreamLayout (2, 2, true, sr);

    constexpr int streamLength = 132300;
    constexpr int blockLength = 441;
    constexpr std::int64_t secondStreamOffset = 4410000;
    juce::AudioBuffer<float> firstStream (2, streamLength), secondStream (2, streamLength);
    for (int i = 0; i < streamLength; ++i)
    {
        const float first = std::sin ((float) i * 6283.1855f / sr) * (i <= 52919 ? 0.5f : 0.05f);
        const float second = std::sin ((float) i * 1382.3008f / sr) * (i <= 83789 ? 0.02f : 0.3f);
        firstStream.setSample (0, i, first);
        firstStream.setSample (1, i, first * 0.5f);
        secondStream.setSample (0, i, second);
        secondStream.setSample (1, i, second * 0.5f);
    }

    juce::AudioBuffer<float> block (2, blockLength), sideChain (2, blockLength);
    const auto processInto = [&] (LoudnessStreamContext& context,
                                  bool publish,
                                  const juce::AudioBuffer<float>& stream,
                                  const juce::AudioBuffer<float>* detector,
                                  std::int64_t offset,
                                  int k,
                                  juce::AudioBuffer<float>& result) {
        block.copyFrom (0, 0, stream, 0, k * blockLength, blockLength);
        block.copyFrom (1, 0, stream, 1, k * blockLength, blockLength);
        const auto* side = &block;
        if (detector != nullptr)
        {
            sideChain.copyFrom (0, 0, *detector, 0, k * blockLength, blockLength);
            sideChain.copyFrom (1, 0, *detector, 1, k * blockLength, blockLength);
            side = &sideChain;
        }
        processBlock (context, publish, 2, 2, block, *side, block, offset + k * blockLength, false);
        result.copyFrom (0, k * blockLength, block, 0, 0, blockLength);
        result.copyFrom (1, k * blockLength, block, 1, 0, blockLength);
    };
    const auto processStream =
        [&] (LoudnessStreamContext& context, const juce::AudioBuffer<float>& stream, std::int64_t offset) {
            juce::AudioBuffer<float> result (2, streamLength);
            for (int k = 0; k < streamLength / blockLength; ++k)
                processInto (context, false, stream, nullptr, offset, k, result);
            return result;
        };

    // The main context alone, published.
    juce::AudioBuffer<float> firstAlone (2, streamLength);
    for (int k = 0; k < streamLength / blockLength; ++k)
        processInto (getMainStream(), true, firstStream, nullptr, 0, k, firstAlone);
    const int latency = getStreamLatency();
    LOUDNESS_EXPECT (! matches (firstAlone, firstStream));
    LOUDNESS_EXPECT (! matches (firstAlone, delayed (firstStream, latency)));
    const float peakLatestDb = getOutputPeakDb();
    const auto processedSamples = getProcessedSampleCount();

    // A fresh secondary context, unpublished, reproduces the main context's output bit for bit.
    LoudnessStreamContext firstContext, secondContext;
    LOUDNESS_EXPECT (matches (processStream (firstContext, firstStream, 0), firstAlone));
    const auto secondAlone = processStream (secondContext, secondStream, secondStreamOffset);
    LOUDNESS_EXPECT (! matches (secondAlone, secondStream));
    LOUDNESS_EXPECT (! matches (secondAlone, firstAlone));

    // Two contexts in alternation do not disturb each other.
    LoudnessStreamContext firstTogetherContext, secondTogetherContext;
    juce::AudioBuffer<float> firstTogether (2, streamLength), secondTogether (2, streamLength);
    for (int k = 0; k < streamLength / blockLength; ++k)
    {
        processInto (firstTogetherContext, false, firstStream, nullptr, 0, k, firstTogether);
        processInto (
            secondTogetherContext, false, secondStream, nullptr, secondStreamOffset, k, secondTogether);
    }
    LOUDNESS_EXPECT (matches (firstTogether, firstAlone));
    LOUDNESS_EXPECT (matches (secondTogether, secondAlone));

    // Both streams through one context: the state lives in the context.
    LoudnessStreamContext sharedContext;
    juce::AudioBuffer<float> firstShared (2, streamLength), secondShared (2, streamLength);
    for (int k = 0; k < streamLength / blockLength; ++k)
    {
        processInto (sharedContext, false, firstStream, nullptr, 0, k, firstShared);
        processInto (sharedContext, false, secondStream, nullptr, secondStreamOffset, k, secondShared);
    }
    LOUDNESS_EXPECT (! matches (firstShared, firstAlone));
    LOUDNESS_EXPECT (! matches (secondShared, secondAlone));

    // Unpublished blocks leave what publishing writes as it was.
    LOUDNESS_EXPECT (getOutputPeakDb() == peakLatestDb);
    LOUDNESS_EXPECT (getProcessedSampleCount() == processedSamples);

    // A secondary context processed with publishing on: the same audio, and it publishes.
    LoudnessStreamContext meteredContext;
    juce::AudioBuffer<float> secondMetered (2, streamLength);
    for (int k = 0; k < streamLength / blockLength; ++k)
        processInto (meteredContext, true, secondStream, nullptr, secondStreamOffset, k, secondMetered);
    LOUDNESS_EXPECT (matches (secondMetered, secondAlone));
    LOUDNESS_EXPECT (getOutputPeakDb() != peakLatestDb);
    LOUDNESS_EXPECT (getProcessedSampleCount() > processedSamples);

    // A forced relayout restarts the main context; a secondary one behind it is rebuilt.
    (void) setStreamLayout (2, 2, true, sr);
    juce::AudioBuffer<float> firstBeside (2, streamLength), secondBeside (2, streamLength);
    for (int k = 0; k < streamLength / blockLength; ++k)
    {
        processInto (getMainStream(), true, firstStream, nullptr, 0, k, firstBeside);
        processInto (
            secondTogetherContext, false, secondStream, nullptr, secondStreamOffset, k, secondBeside);
    }
    LOUDNESS_EXPECT (matches (firstBeside, firstAlone));
    LOUDNESS_EXPECT (matches (secondBeside, secondAlone));

    // A synchronised context restarts its measurement, look-ahead and queues without any
    // reconfiguration: nothing is measured yet, and the first delivered samples are the zeros of its
    // delay again instead of the end of the previous stream. (Its contour filter keeps its state.)
    const int type = getLoudnessType();
    const auto accumulated = [&] (LoudnessStreamContext& context) {
        const std::lock_guard lock (context.mutex);
        return context.state.meter != nullptr ? context.state.meter->getMeasurement (0, type, true)
                                              : std::numeric_limits<float>::quiet_NaN();
    };
    LoudnessStreamContext continuedContext; // up to date with the main context, never synchronised
    (void) processStream (continuedContext, secondStream, secondStreamOffset);
    LOUDNESS_EXPECT (std::isfinite (accumulated (secondTogetherContext)));
    LOUDNESS_EXPECT (syncStreamContext (secondTogetherContext));
    LOUDNESS_EXPECT (accumulated (secondTogetherContext) == -std::numeric_limits<float>::infinity());
    const auto afterSync = processStream (secondTogetherContext, secondStream, secondStreamOffset);
    const auto continued = processStream (continuedContext, secondStream, secondStreamOffset);
    const int delay = secondTogetherContext.state.hopAlignedDelay;
    LOUDNESS_EXPECT (delay > 0);
    float restartedTail = 0.0f, continuedTail = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < delay; ++j)
        {
            restartedTail = std::max (restartedTail, std::abs (afterSync.getSample (c, j)));
            continuedTail = std::max (continuedTail, std::abs (continued.getSample (c, j)));
        }
    LOUDNESS_EXPECT (restartedTail == 0.0f);
    LOUDNESS_EXPECT (continuedTail > 0.0f);

    // The gain path is a filter steered by the detector alone: with the same detector, the output of a
    // difference is the difference of the outputs (superposition), to float rounding.
    const auto processWithDetector = [&] (const juce::AudioBuffer<float>& audio) {
        LoudnessStreamContext context;
        juce::AudioBuffer<float> result (2, streamLength);
        for (int k = 0; k < streamLength / blockLength; ++k)
            processInto (context, false, audio, &firstStream, 0, k, result);
        return result;
    };
    juce::AudioBuffer<float> difference;
    difference.makeCopyOf (firstStream);
    difference.addFrom (0, 0, secondStream, 0, 0, streamLength, -1.0f);
    difference.addFrom (1, 0, secondStream, 1, 0, streamLength, -1.0f);
    const auto wholeOutput = processWithDetector (firstStream);
    const auto partOutput = processWithDetector (secondStream);
    const auto differenceOutput = processWithDetector (difference);
    LOUDNESS_EXPECT (! matches (wholeOutput, firstStream));
    LOUDNESS_EXPECT (! matches (partOutput, secondStream));
    float largestSumError = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < streamLength; ++j)
            largestSumError =
                std::max (largestSumError,
                          std::abs (differenceOutput.getSample (c, j) + partOutput.getSample (c, j) -
                                    wholeOutput.getSample (c, j)));
    LOUDNESS_EXPECT (largestSumError <= 1.0e-5f);
}

//==============================================================================
void LoudnessTest::runStartupBypassTest (bool bypass, bool delayed)
{
    const float sr = getSampleRate();
    const int silenceEnd = delayed ? (int) sr : 0;
    m_startupHooks = true;

    setFloatParam (PARAM_FLOAT_ATTACK, sr * 0.5f);
    setFloatParam (PARAM_FLOAT_RELEASE, sr * 0.5f);
    setBoolParam (PARAM_BOOL_SIDECHAIN, false);
    // A Marivane gain of -10 dB: processing changes the level, so passing the input through unchanged
    // is something the bypass has to do.
    setFloatParam (PARAM_FLOAT_MARIVANE_V3, -10.0f);
    setIntParam (PARAM_INT_OUTPUT_TYPE, bypass ? 1 : 0);
    (void) prepareToPlay (512, 2, 2, sr);
    setChannelSet (juce::AudioChannelSet::stereo());

    const int latency = getStreamLatency();
    const int total = latency + (int) (sr * 3.0f);
    const float amplitude = levelToGain (false, -6.0f);
    const auto signal = [&] (int j) {
        return j < silenceEnd ? 0.0f : amplitude * std::sin ((float) (j % 48) * 6.2831855f / 48.0f);
    };

    juce::AudioBuffer<float> buffer (2, 512), sideChain (2, 512);
    float maxError = 0.0f;
    for (int s = 0; s < total; s += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
            {
                buffer.setSample (c, k, signal (s + k));
                sideChain.setSample (c, k, signal (s + k));
            }
        processBlock (getMainStream(), true, 2, 2, buffer, sideChain, buffer, s, false);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
            {
                const int m = s + k - latency;
                const float expected = m < silenceEnd ? 0.0f : signal (m);
                maxError = std::max (maxError, std::abs (buffer.getSample (c, k) - expected));
            }
    }

    const auto message =
        juce::String ("Marivane") + (delayed ? " delayed" : "") + " max null error " +
        juce::String::formatted ("%f", (double) maxError) +
        (bypass ? "; bypass must pass the input through from the first audible sample"
                : "; processing must change the fixture for the bypass check to mean anything");
    LOUDNESS_EXPECT_TEXT (bypass ? maxError <= 1.0e-6f : maxError > 0.001f, message.toStdString());
}
