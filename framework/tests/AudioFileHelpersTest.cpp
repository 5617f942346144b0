/*
 * Tests the parts of audio file playback that work without a file on disk: the linear fade, the
 * block-wise decoding of a whole file, and the placing of file channels on outputs. The fade tests
 * send blocks of ones through a PluginAudioFileFilterState, so the output samples are the gains
 * themselves. Decoding goes in two steps, setSource to take over the reader's format and length
 * and then readAll to fill the buffer, with a WAV file in memory or a reader that fails on purpose
 * as the source. The channel tests compare the map that setChannelLayouts builds for pairs of
 * layouts.
 */
#include "framework/core/media/PluginAudioFileData.h"
#include "framework/core/media/PluginAudioFileFilterState.h"
#include "framework/core/media/PluginAudioFileState.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Fade = AudioFadeState;
constexpr auto idle = Fade::AUDIO_FADE_STATE_IDLE;
constexpr auto fadingIn = Fade::AUDIO_FADE_STATE_FADING_IN;
constexpr auto fadingOut = Fade::AUDIO_FADE_STATE_FADING_OUT;

// Keeps the state changes in the order they are reported, so a test can compare the whole sequence
// and notice an extra or repeated one.
struct FadeRecorder : StateMachine<AudioFadeState>::StateMachineListener
{
    void stateChanged (Fade oldState, Fade newState) override { changes.emplace_back (oldState, newState); }
    std::vector<std::pair<Fade, Fade>> changes;
};

// Runs `numBlocks` blocks of ones through the fade and returns the gains seen, one per sample.
std::vector<float> runOnes (PluginAudioFileFilterState& fade,
                            int numBlocks,
                            int blockSize,
                            int fadeLength,
                            PluginFadeOutEnd end = PluginFadeOutEnd::FADE_OUT_END_IDLE)
{
    std::vector<float> gains;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        // process works in place, so the ones are written again for each block. Otherwise the
        // gains of one block would be multiplied into the next.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, blockSize);
        fade.process (block, fadeLength, end);
        for (int i = 0; i < blockSize; ++i)
        {
            EXPECT_EQ (block.getSample (0, i), block.getSample (1, i)) << "channels fade together";
            gains.push_back (block.getSample (0, i));
        }
    }
    return gains;
}

// A reader without a stream that claims 1000 stereo samples. It fills nothing in and only reports
// success or failure, which is enough to test how readAll handles a failed read.
class FailingReader : public juce::AudioFormatReader
{
public:
    FailingReader() : juce::AudioFormatReader (nullptr, "failing")
    {
        sampleRate = 48000.0;
        numChannels = 2;
        lengthInSamples = 1000;
        bitsPerSample = 16;
    }
    // The count goes up before the comparison, so calls 1 and 2 succeed and the third and all
    // later ones fail. Nothing in the reader resets it.
    bool readSamples (int* const*, int, int, juce::int64, int) override { return ++calls < 3; }
    int calls = 0;
};
} // namespace

TEST (AudioFileHelpers, FadeLengthIsOneHundredFiftyMilliseconds)
{
    struct Case
    {
        double rate;
        int expected;
    };
    // The length is 0.15 times the rate with the fraction dropped: 22050 gives 3307.5 and so 3307.
    // A rate of zero or less gives 0.
    for (const auto& c : std::vector<Case> {
             { 48000.0, 7200 }, { 44100.0, 6615 }, { 22050.0, 3307 }, { 0.0, 0 }, { -5.0, 0 } })
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (PluginAudioFileFilterState::getFadeLength (c.rate), c.expected);
    }
}

TEST (AudioFileHelpers, FadeInRampsLinearlyOverWholeBlocksThenPasses)
{
    PluginAudioFileFilterState fade;
    FadeRecorder recorder;
    fade.addListener (&recorder);
    const auto length = PluginAudioFileFilterState::getFadeLength (48000.0);

    // Idle leaves audio untouched.
    auto gains = runOnes (fade, 1, 512, length);
    EXPECT_EQ (gains.front(), 1.0f);

    fade.fadeIn (48000.0);
    // 16 blocks of 512 are 8192 samples, 992 more than the fade needs, so the end of the ramp and
    // whole blocks after it are both seen.
    gains = runOnes (fade, 16, 512, length);
    // Sample i has the gain i / 7200: the ramp starts at exactly 0, and its last sample is still
    // just below 1.
    for (int i = 0; i < 7200; ++i)
        ASSERT_NEAR (gains[(std::size_t) i], i / 7200.0f, 1e-4f) << "sample " << i;
    // 14 full blocks and a last ramp of 32 samples: the rest of the 15th block and all later blocks pass.
    for (std::size_t i = 7200; i < gains.size(); ++i)
        ASSERT_EQ (gains[i], 1.0f) << "sample " << i;
    EXPECT_EQ (fade.getState(), idle);
    EXPECT_EQ (fade.fadePosition, 0);
    EXPECT_EQ (recorder.changes,
               (std::vector<std::pair<Fade, Fade>> { { idle, fadingIn }, { fadingIn, idle } }));
    // recorder is declared after fade and destroyed before it, so it is taken off the listener
    // list while both still exist.
    fade.removeListener (&recorder);
}

TEST (AudioFileHelpers, ReversingAFadeKeepsTheGainContinuous)
{
    PluginAudioFileFilterState fade;
    const auto length = PluginAudioFileFilterState::getFadeLength (48000.0);
    fade.fadeIn (48000.0);
    auto gains = runOnes (fade, 1, 3600, length);
    EXPECT_NEAR (gains.back(), 3599.0f / 7200.0f, 1e-4f);

    fade.fadeOut (48000.0); // halfway in: fade out from the middle
    EXPECT_EQ (fade.getState(), fadingOut);
    // A reversal mirrors the position, length minus position, here 7200 - 3600. Halfway the two
    // are equal; the second reversal below shows the difference.
    EXPECT_EQ (fade.fadePosition, 3600);
    gains = runOnes (fade, 1, 1000, length);
    EXPECT_NEAR (gains.front(), 0.5f, 1e-4f) << "no jump at the reversal";
    EXPECT_NEAR (gains.back(), 1.0f - 4599.0f / 7200.0f, 1e-4f);

    fade.fadeOut (48000.0); // already fading out: nothing changes
    EXPECT_EQ (fade.fadePosition, 4600);
    fade.fadeIn (48000.0);
    EXPECT_EQ (fade.getState(), fadingIn);
    // 7200 - 4600 = 2600. The fade-out had reached a gain of 1 - 4600 / 7200, which is the 2600 /
    // 7200 at which the fade-in goes on.
    EXPECT_EQ (fade.fadePosition, 2600);
    gains = runOnes (fade, 1, 10, length);
    EXPECT_NEAR (gains.front(), 2600.0f / 7200.0f, 1e-4f);
}

TEST (AudioFileHelpers, CompletedFadeOutGoesSilentThenIdleOrBackIn)
{
    struct Case
    {
        PluginFadeOutEnd end;
        Fade expectedState;
        float expectedGainAfter; // first gain of the block after the fade completed
        const char* label;
    };
    for (const auto& c : std::vector<Case> {
             { PluginFadeOutEnd::FADE_OUT_END_IDLE, idle, 1.0f, "idle: later blocks pass unchanged" },
             { PluginFadeOutEnd::FADE_OUT_END_FADE_IN, fadingIn, 0.0f, "fade back in from silence" } })
    {
        SCOPED_TRACE (c.label);
        PluginAudioFileFilterState fade;
        fade.fadeOut (1000.0); // 150 samples
        // The block is 50 samples longer than the ramp, so the fade ends inside it. The rest of
        // that block must be silent whichever end is chosen; the end shows only from the next
        // block on.
        auto gains = runOnes (fade, 1, 200, 150, c.end);
        for (int i = 0; i < 150; ++i)
            ASSERT_NEAR (gains[(std::size_t) i], 1.0f - i / 150.0f, 1e-5f) << "sample " << i;
        for (int i = 150; i < 200; ++i)
            ASSERT_EQ (gains[(std::size_t) i], 0.0f) << "silence after the ramp, sample " << i;
        EXPECT_EQ (fade.getState(), c.expectedState);
        gains = runOnes (fade, 1, 200, 150, c.end);
        EXPECT_EQ (gains.front(), c.expectedGainAfter);
    }

    // A fade-out whose length is already used up silences the whole block.
    PluginAudioFileFilterState fade;
    // A rate of 0 gives a fade length of 0, so there is no ramp to run and the fade completes in
    // its first block.
    fade.fadeOut (0.0);
    const auto gains = runOnes (fade, 1, 64, 0);
    for (auto g : gains)
        ASSERT_EQ (g, 0.0f);
    EXPECT_EQ (fade.getState(), idle);
}

TEST (AudioFileHelpers, ReadAllDecodesWholeBlocks)
{
    // A 1000-sample stereo WAV file written and read in memory.
    juce::MemoryBlock file;
    {
        // The inner scope destroys the writer, and with it the stream, before the bytes are read.
        // Only then are the WAV header and the memory block's size final.
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (file, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> audio (2, 1000);
        for (int i = 0; i < 1000; ++i)
        {
            // Multiples of 1/128 from -50/128 to 49/128, which 24 bits can hold; one 24-bit step
            // is about 1.2e-7, well within the tolerance below. The right channel is the negated
            // left, so swapped channels would show.
            audio.setSample (0, i, (float) ((i % 100) - 50) / 128.0f);
            audio.setSample (1, i, -(float) ((i % 100) - 50) / 128.0f);
        }
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 1000));
    }
    juce::WavAudioFormat wav;
    // The input stream does not copy the bytes, so file has to outlive the reader. The true lets
    // JUCE delete the stream if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (file, false), true));
    ASSERT_NE (reader, nullptr);

    PluginAudioFileData data;
    ASSERT_TRUE (data.setSource (*reader));
    EXPECT_EQ (data.numChannels, 2);
    EXPECT_EQ (data.lengthSamples, 1000);
    EXPECT_EQ (data.sampleRate, 48000.0);
    ASSERT_TRUE (data.channelLayout.has_value());

    std::vector<double> progress;
    ASSERT_TRUE (data.readAll (*reader, 256, 0, [&progress] (double p) {
        progress.push_back (p);
        return true;
    }));
    // Each block reports the share done before it, for example 256 / 1000, so the last value is
    // 0.768 and not 1.
    EXPECT_EQ (progress, (std::vector<double> { 0.0, 0.256, 0.512, 0.768 }));
    EXPECT_EQ (data.lengthSamples, 1000);
    // The buffer is rounded up to whole blocks, 4 x 256, while lengthSamples keeps the true 1000.
    // The 24 samples beyond it must be zero.
    ASSERT_EQ (data.audio.getNumSamples(), 1024);
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_NEAR (data.audio.getSample (0, i), (float) ((i % 100) - 50) / 128.0f, 1e-6f) << "sample " << i;
        ASSERT_NEAR (data.audio.getSample (1, i), -(float) ((i % 100) - 50) / 128.0f, 1e-6f)
            << "sample " << i;
    }
    for (int i = 1000; i < 1024; ++i)
        ASSERT_EQ (data.audio.getSample (0, i), 0.0f);

    // From a later reader sample, with an explicit length.
    ASSERT_TRUE (data.setSource (*reader, 300));
    ASSERT_TRUE (data.readAll (*reader, 128, 500));
    // 300 samples in blocks of 128 take three blocks, which is 384.
    EXPECT_EQ (data.audio.getNumSamples(), 384);
    EXPECT_NEAR (data.audio.getSample (0, 0), (float) ((500 % 100) - 50) / 128.0f, 1e-6f);

    // Cancelled by the callback after the second block.
    int calls = 0;
    // The callback agrees on its first call and declines on the second. 300 samples in blocks of
    // 64 need five blocks, so the refusal comes well before the end.
    EXPECT_FALSE (data.readAll (*reader, 64, 0, [&calls] (double) { return ++calls < 2; }));
}

TEST (AudioFileHelpers, ReadAllRejectsBadArgumentsAndFailedReads)
{
    FailingReader reader;
    PluginAudioFileData data;
    ASSERT_TRUE (data.setSource (reader));
    EXPECT_FALSE (data.readAll (reader, 0)) << "block size 0";
    EXPECT_FALSE (data.readAll (reader, -4)) << "negative block size";
    // 1000 samples in blocks of 100 would take ten reads; the reader allows two.
    EXPECT_FALSE (data.readAll (reader, 100)) << "the third read fails";

    EXPECT_FALSE (data.setSource (reader, (juce::int64) std::numeric_limits<int>::max() + 1))
        << "a length beyond an int is refused";
    // The length of 1000 taken over earlier is replaced by -1, so a refused source leaves nothing
    // that readAll could still use.
    EXPECT_EQ (data.lengthSamples, -1);
    EXPECT_FALSE (data.readAll (reader, 256));

    reader.numChannels = 0;
    ASSERT_TRUE (data.setSource (reader));
    EXPECT_FALSE (data.readAll (reader, 256)) << "no channels";

    reader.numChannels = 1;
    ASSERT_TRUE (data.setSource (reader, 0));
    // The reader has used up its good reads by now, so success means that an empty source needs
    // none.
    EXPECT_TRUE (data.readAll (reader, 256)) << "an empty file reads as empty";
    EXPECT_EQ (data.audio.getNumSamples(), 0);
}

TEST (AudioFileHelpers, ChannelMapPlacesFileChannelsOnOutputs)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        std::optional<Set> file, output;
        std::vector<int> expected;
        bool identity;
        const char* label;
    };
    // The map has one entry per file channel, holding its output index or -1 for no output, so 5.1
    // on stereo keeps left and right and drops the other four. Stereo on 5.1 also maps to 0, 1 but
    // is not an identity, because the channel counts differ. Without either layout the map is
    // empty.
    const std::vector<Case> cases {
        { Set::stereo(), Set::stereo(), { 0, 1 }, true, "same layouts" },
        { Set::create5point1(), Set::create5point1(), { 0, 1, 2, 3, 4, 5 }, true, "same surround layouts" },
        { Set::mono(), Set::stereo(), { PluginAudioFileState::channelToAll }, false, "mono file on stereo" },
        { Set::stereo(), Set::mono(), { 0, 0 }, false, "stereo file on mono" },
        { Set::create5point1(), Set::stereo(), { 0, 1, -1, -1, -1, -1 }, false, "5.1 file on stereo" },
        { Set::stereo(), Set::create5point1(), { 0, 1 }, false, "stereo file on 5.1" },
        { std::nullopt, Set::stereo(), {}, false, "no file layout" },
        { Set::stereo(), std::nullopt, {}, false, "no output layout" },
    };
    PluginAudioFileState state;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Given a size before each call, so the zero checked below shows that setChannelLayouts
        // empties the buffer. The state itself is reused, so each map must fully replace the one
        // before.
        state.scratch.setSize (2, 64);
        state.setChannelLayouts (c.file, c.output, 44100.0);
        EXPECT_EQ (state.channelMap, c.expected);
        EXPECT_EQ (state.channelMapIsIdentity, c.identity);
        EXPECT_EQ (state.inputLayout, c.file);
        EXPECT_EQ (state.sampleRate, 44100.0);
        EXPECT_EQ (state.scratch.getNumSamples(), 0);
    }
    EXPECT_EQ (state.getState(), AudioFileState::AUDIO_FILE_STATE_CLOSED);
}
} // namespace MARIVANE_UNITY_ID
