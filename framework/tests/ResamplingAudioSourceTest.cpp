/*
 * Exercises an audio source that wraps another one and delivers it at the rate given to
 * prepareToPlay, either unchanged or through soxr. The playback tests wrap a memory source holding
 * a known sine, pull blocks from it and compare them with a formula, the original samples or a
 * second playback. Two position scales are in use: the total length and the next read position
 * count output samples, while setSourcePosition and the wrapped source count source samples.
 * Before prepareToPlay and after releaseResources the wrapper yields silence. Seeking and changes
 * to looping discard the resamplers' history.
 */
#include "framework/core/media/PluginResamplingAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The channel number is added to the phase in radians, so the channels differ and a swap would be
// noticed. The phase depends on time in seconds, which lets the same call at another rate serve as
// the ideal result. With an amplitude of 0.5 the RMS is about 0.354, the figure behind later
// thresholds.
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double frequencyHz, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (
                ch, i, (float) (0.5 * std::sin (2.0 * std::numbers::pi * frequencyHz * i / sampleRate + ch)));
    return buffer;
}

// Plays `total` output samples through the source in blocks from `blockSizes` (cycled).
juce::AudioBuffer<float>
play (juce::PositionableAudioSource& source, int numChannels, int total, const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> out (numChannels, total);
    out.clear();
    int done = 0;
    for (std::size_t b = 0; done < total; ++b)
    {
        // The last block is cut to what is left. For 10000 samples in blocks of 480 that is 20
        // full blocks and one of 400, so the source advances by exactly `total`.
        const auto n = std::min (blockSizes[b % blockSizes.size()], total - done);
        juce::AudioSourceChannelInfo info (&out, done, n);
        source.getNextAudioBlock (info);
        done += n;
    }
    return out;
}

// Takes a start and a count so that callers can leave out filter edges or look at one stretch. The
// count must be above zero, as it is the divisor.
double rms (const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return std::sqrt (sum / count);
}
} // namespace

TEST (ResamplingAudioSource, SourceBlockSizeFollowsTheRateRatio)
{
    struct Case
    {
        int block;
        double sourceRate, outputRate;
        int expected;
    };
    // Where the block is large the size is block times rate ratio, rounded up: 4096 * 44100 /
    // 48000 = 3763.2 gives 3764, and 100000 * 8000 / 192000 = 4166.7 gives 4167. Blocks of 512
    // would need only about 470 or 1024 samples, yet get 2048 and 4096, so small blocks are read
    // in larger portions. An output rate of 0 must not be used as a divisor; the ratio is then
    // left out.
    for (const auto& c : std::vector<Case> { { 512, 44100, 48000, 2048 },
                                             { 4096, 44100, 48000, 3764 },
                                             { 512, 96000, 48000, 4096 },
                                             { 512, 48000, 0, 2048 },
                                             { 4096, 48000, 0, 4096 },
                                             { 100000, 8000, 192000, 4167 } })
    {
        SCOPED_TRACE (std::to_string (c.block) + " at " + std::to_string (c.sourceRate) + " -> " +
                      std::to_string (c.outputRate));
        EXPECT_EQ (PluginResamplingAudioSource::computeSourceBlockSize (c.block, c.sourceRate, c.outputRate),
                   c.expected);
    }
}

TEST (ResamplingAudioSource, EqualRatesPassThrough)
{
    auto audio = makeSine (2, 3000, 440.0, 48000.0);
    juce::MemoryAudioSource memory (audio, true);
    PluginResamplingAudioSource source (&memory, 2, 48000.0);
    source.prepareToPlay (256, 48000.0);
    EXPECT_TRUE (source.isPrepared());
    EXPECT_FALSE (source.isResampling());
    EXPECT_EQ (source.getTotalLength(), 3000);
    EXPECT_EQ (source.getRequiredInputLength (512), 512);
    EXPECT_EQ (source.getRequiredInputLength (0), 0);

    // One channel more than the source has, filled with 7, so a channel that is skipped instead of
    // cleared is caught.
    juce::AudioBuffer<float> out (3, 3000);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 7.0f, 3000);
    // Blocks of 500 exceed the 256 announced in prepareToPlay. Passing through has to work for
    // them too, and bit for bit, as the exact comparison below demands.
    for (int start = 0; start < 3000; start += 500)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, 500));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (out.getSample (ch, i), audio.getSample (ch, i)) << "channel " << ch << " sample " << i;
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (out.getSample (2, i), 0.0f) << "channels beyond the source's are silent";
    EXPECT_EQ (source.getNextReadPosition(), 3000);
}

// One second of silence is enough here, since only the numbers matter: 44100 source samples become
// 48000 output samples.
TEST (ResamplingAudioSource, LengthsAndPositionsConvertBetweenRates)
{
    juce::AudioBuffer<float> audio (1, 44100);
    audio.clear();
    juce::MemoryAudioSource memory (audio, true);
    PluginResamplingAudioSource source (&memory, 1, 44100.0);
    source.prepareToPlay (512, 48000.0);
    ASSERT_TRUE (source.isResampling());
    EXPECT_EQ (source.getSourceBlockSize(), 2048);
    EXPECT_EQ (source.getTotalLength(), 48000);
    EXPECT_EQ (source.getRequiredInputLength (0), 0);
    // The bare ratio gives 918 in integer arithmetic. A freshly prepared resampler needs more than
    // that before it can deliver 1000 samples.
    EXPECT_GT (source.getRequiredInputLength (1000), 1000 * 44100 / 48000);

    // Given in source samples: 22050 is half a second, so the output position becomes 24000. The
    // calls to setNextReadPosition further down take output samples and convert the other way.
    source.setSourcePosition (22050);
    EXPECT_EQ (source.getNextReadPosition(), 24000);
    EXPECT_EQ (memory.getNextReadPosition(), 22050);

    source.setNextReadPosition (0);
    EXPECT_EQ (memory.getNextReadPosition(), 0);
    source.setNextReadPosition (24000);
    EXPECT_EQ (memory.getNextReadPosition(), 22050);
    // Negative positions are held at 0 in both scales.
    source.setNextReadPosition (-5);
    EXPECT_EQ (source.getNextReadPosition(), 0);
    source.setSourcePosition (-5);
    EXPECT_EQ (memory.getNextReadPosition(), 0);
}

TEST (ResamplingAudioSource, ResampledSineMatchesTheIdealSineForAnyBlockSize)
{
    struct Case
    {
        double sourceRate, outputRate;
    };
    // The patterns cover single samples, a large block and a mix. As prepareToPlay gets only the
    // first entry, the mixed pattern is prepared for 17 and then asked for 4096.
    const std::vector<std::vector<int>> blockPatterns { { 512 }, { 1 }, { 17, 4096, 3, 700 }, { 8192 } };
    for (const auto& c : std::vector<Case> { { 44100, 48000 }, { 96000, 48000 }, { 48000, 44100 } })
    {
        SCOPED_TRACE (std::to_string ((int) c.sourceRate) + " -> " + std::to_string ((int) c.outputRate));
        const int sourceLength = (int) c.sourceRate; // one second
        auto audio = makeSine (2, sourceLength, 1000.0, c.sourceRate);
        const auto ideal = makeSine (2, (int) c.outputRate, 1000.0, c.outputRate);

        juce::AudioBuffer<float> first;
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE ("first block " + std::to_string (pattern.front()));
            juce::MemoryAudioSource memory (audio, true);
            PluginResamplingAudioSource source (&memory, 2, c.sourceRate);
            source.prepareToPlay (pattern.front(), c.outputRate);
            const int total = (int) source.getTotalLength();
            ASSERT_EQ (total, (int) c.outputRate);
            const auto out = play (source, 2, total, pattern);

            // soxr compensates its delay: away from the edges the output is the sine at the new rate.
            for (int ch = 0; ch < 2; ++ch)
            {
                double maxError = 0.0;
                // The first and last 2000 samples are left out because the filter there sees the
                // sudden start and end of the sine. Sample i is compared with sample i, so even a
                // small remaining delay would exceed the tolerance.
                for (int i = 2000; i < total - 2000; ++i)
                    maxError = std::max (maxError,
                                         (double) std::abs (out.getSample (ch, i) - ideal.getSample (ch, i)));
                EXPECT_LT (maxError, 1e-5) << "channel " << ch;
            }
            // The first pattern's output becomes the reference for the others, this time over the
            // full length, edges included.
            if (first.getNumSamples() == 0)
                first = out;
            else
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < total; ++i)
                        ASSERT_NEAR (out.getSample (ch, i), first.getSample (ch, i), 1e-6)
                            << "block size changed the output at " << i;
        }
    }
}

// At 48 kHz the highest frequency that can be represented is 24 kHz. Without filtering, the 30 kHz
// tone would fold down to 48 - 30 = 18 kHz and be heard at nearly full level; the measured span
// skips 4000 samples at each end.
TEST (ResamplingAudioSource, DownsamplingRemovesContentAboveTheNewNyquist)
{
    auto audio = makeSine (1, 96000, 30000.0, 96000.0);
    juce::MemoryAudioSource memory (audio, true);
    PluginResamplingAudioSource source (&memory, 1, 96000.0);
    source.prepareToPlay (512, 48000.0);
    const auto out = play (source, 1, 48000, { 512 });
    EXPECT_LT (rms (out, 0, 4000, 40000), 1e-5) << "30 kHz cannot pass to a 48 kHz stream";
}

TEST (ResamplingAudioSource, EndOfSourceIsSilentAndPositionStillAdvances)
{
    // The second rate equals the source's, so the end of the material is tested both with
    // resampling and on the direct path.
    for (double outputRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (outputRate);
        auto audio = makeSine (1, 44100, 1000.0, 44100.0);
        juce::MemoryAudioSource memory (audio, true);
        PluginResamplingAudioSource source (&memory, 1, 44100.0);
        source.prepareToPlay (512, outputRate);
        const auto total = source.getTotalLength();
        // Only 100 samples remain for a block of 512. The position must still move by the whole
        // block, to 412 past the end, and by another 512 to 924 after the next one.
        source.setNextReadPosition (total - 100);

        juce::AudioBuffer<float> out (1, 512);
        // Prefilled with 9 so that samples the source leaves unwritten cannot pass for silence.
        for (int i = 0; i < 512; ++i)
            out.setSample (0, i, 9.0f);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        EXPECT_EQ (source.getNextReadPosition(), total + 412);
        EXPECT_GT (rms (out, 0, 0, 100), 0.3) << "the last 100 samples are audio";
        for (int i = 100; i < 512; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << "sample " << i;

        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f) << "past the end only silence";
        EXPECT_EQ (source.getNextReadPosition(), total + 924);
    }
}

TEST (ResamplingAudioSource, SeekingRestartsCleanlyAtTheNewPosition)
{
    // After playing a while and seeking, the output equals a fresh playback from that position.
    auto audio = makeSine (1, 44100, 1000.0, 44100.0);
    // A rising ramp, because a plain sine repeats itself and would hide a seek to the wrong place.
    for (int i = 0; i < 44100; ++i)
        audio.setSample (0, i, audio.getSample (0, i) * (float) i / 44100.0f); // no two stretches alike

    juce::MemoryAudioSource memory (audio, true);
    PluginResamplingAudioSource source (&memory, 1, 44100.0);
    source.prepareToPlay (480, 48000.0);
    (void) play (source, 1, 10000, { 480 });
    source.setNextReadPosition (30000);
    const auto afterSeek = play (source, 1, 4800, { 480 });

    juce::MemoryAudioSource freshMemory (audio, true);
    PluginResamplingAudioSource fresh (&freshMemory, 1, 44100.0);
    fresh.prepareToPlay (480, 48000.0);
    // The reference seeks as well, but with no playback before it. Exact equality then means that
    // nothing of the earlier 10000 samples remains in the filter.
    fresh.setNextReadPosition (30000);
    const auto expected = play (fresh, 1, 4800, { 480 });
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (afterSeek.getSample (0, i), expected.getSample (0, i)) << "sample " << i;

    // Looping changes reach the wrapped source and also restart the resamplers.
    source.setLooping (true);
    EXPECT_TRUE (memory.isLooping());
    EXPECT_TRUE (source.isLooping());
    // Starting 1000 before the end, samples 1500 to 3499 lie wholly after the wrap. The ramp makes
    // the beginning of the material quiet, hence the low threshold.
    source.setNextReadPosition (source.getTotalLength() - 1000);
    const auto wrapped = play (source, 1, 4000, { 512 });
    EXPECT_GT (rms (wrapped, 0, 1500, 2000), 1e-3) << "a looping source keeps playing past its end";
}

TEST (ResamplingAudioSource, UnpreparedOrReleasedSourcePlaysSilence)
{
    auto audio = makeSine (1, 4800, 1000.0, 48000.0);
    juce::MemoryAudioSource memory (audio, true);
    PluginResamplingAudioSource source (&memory, 1, 44100.0);
    juce::AudioBuffer<float> out (1, 256);
    // A stray value that the call must overwrite with silence. The position advances by 256 even
    // though nothing has been prepared.
    out.setSample (0, 3, 1.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (source.getNextReadPosition(), 256);

    source.prepareToPlay (256, 48000.0);
    source.releaseResources();
    EXPECT_FALSE (source.isPrepared());
    EXPECT_EQ (source.getSourceBlockSize(), 0);
    out.setSample (0, 3, 1.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);
}
} // namespace MARIVANE_UNITY_ID
