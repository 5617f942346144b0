// Whole-programme analysis of finished files: the same readings as the R128 state in list mode (exact
// blocks), whatever the block sizes, with the identical true peak.

#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/LoudnessProgrammeAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Level-stepped noise with quiet and silent passages, channel c at its own level.
std::vector<std::vector<float>> programme (int channels, double rate, double seconds)
{
    // Each channel is given this same frame count, which viaState relies on when it takes the
    // length from the first channel.
    const auto frames = static_cast<std::size_t> (seconds * rate);
    std::vector<std::vector<float>> out (static_cast<std::size_t> (channels), std::vector<float> (frames));
    // The fixed seed makes the noise the same on each run, so the exact peak comparison below is
    // repeatable.
    std::uint64_t seed = 99;
    for (std::size_t i = 0; i < frames; ++i)
    {
        // A passage lasts 1.7 s and six make a cycle: at 11 s, 11 / 1.7 is 6.47, cut to 6, and 6 %
        // 6 is 0, the -18 dB passage again.
        const auto part = static_cast<int> (static_cast<double> (i) / rate / 1.7) % 6;
        // -200 dB is an amplitude of 1e-10, silence in practice without being zero, and -75 dB
        // lies below the -70 LUFS absolute gate of R128, so the gating has passages to drop.
        const double levelDb[] = { -18.0, -40.0, -200.0, -24.0, -75.0, -12.0 };
        for (int c = 0; c < channels; ++c)
        {
            // Unsigned 64-bit overflow wraps, which this generator relies on. One seed runs
            // through all channels, so they carry different noise.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits divided by 2^53 give a value in [0, 1), stretched here to [-1, 1).
            const auto white = static_cast<double> (seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
            out[static_cast<std::size_t> (c)][i] =
                static_cast<float> (std::pow (10.0, (levelDb[part] - 3.0 * c) / 20.0) * white);
        }
    }
    return out;
}

struct Readings
{
    // Integrated loudness is in LUFS and range in LU; truePeak is a linear amplitude, the largest
    // over the channels.
    double integrated, range, truePeak;
};

Readings
viaState (const std::vector<std::vector<float>>& audio, double rate, const juce::AudioChannelSet& layout)
{
    const auto channels = static_cast<unsigned> (audio.size());
    auto* state = Ebur128State::create (channels,
                                        static_cast<std::uint64_t> (rate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK,
                                        0,
                                        0);
    // The designations set the weight of each channel in the loudness sum, so they must be in
    // place before frames are added.
    for (unsigned c = 0; c < channels; ++c)
        (void) Ebur128State::setChannel (state,
                                         c,
                                         LoudnessMeter::designationForChannelType (
                                             layout.getTypeOfChannel (static_cast<int> (c)), layout));
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < audio[0].size(); ++i)
        for (const auto& channel : audio)
            interleaved.push_back (channel[i]);
    (void) Ebur128State::addFrames (state, interleaved.data(), audio[0].size());
    std::vector<float> silence (64 * channels, 0.0f);
    // Both gated readings are taken before the silence goes in, so the extra 64 frames cannot
    // change them. The silence then pushes the last programme samples through the true-peak
    // interpolator, whose output lags its input.
    Readings r {};
    (void) Ebur128State::gatedLoudness (state, &r.integrated);
    (void) Ebur128State::loudnessRange (state, &r.range);
    (void) Ebur128State::addFrames (state, silence.data(), 64);
    r.truePeak = 0.0;
    for (unsigned c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        (void) Ebur128State::truePeak (state, c, &peak);
        r.truePeak = std::max (r.truePeak, peak);
    }
    // The state is a raw pointer owned by this function, released only after the last peak has
    // been read.
    Ebur128State::destroy (state);
    return r;
}
} // namespace

TEST (LoudnessProgrammeAnalysis, ReadsAsTheListModeStateForAnyBlockSizes)
{
    struct Case
    {
        double rate;
        juce::AudioChannelSet layout;
    };
    const Case cases[] = {
        { 48000.0, juce::AudioChannelSet::stereo() },
        { 44100.0, juce::AudioChannelSet::create5point1() },
        { 96000.0, juce::AudioChannelSet::createLCR() },
        { 192000.0, juce::AudioChannelSet::mono() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout.getDescription().toStdString() + " at " + std::to_string (c.rate));
        const auto audio = programme (c.layout.size(), c.rate, 12.0);
        const auto expected = viaState (audio, c.rate, c.layout);
        // An infinite or nearly constant reference would make the comparisons below meaningless,
        // so the generated programme itself is checked first.
        ASSERT_TRUE (std::isfinite (expected.integrated));
        ASSERT_GT (expected.range, 1.0);

        // Zero stands for block lengths that change from call to call.
        for (const int blockSize : { 1, 7, 4096, 0 })
        {
            SCOPED_TRACE (blockSize == 0 ? std::string ("varying blocks") : std::to_string (blockSize));
            constexpr int maxBlock = 4096;
            LoudnessProgrammeAnalysis analysis;
            ASSERT_TRUE (analysis.prepare (c.layout.size(), c.rate, c.layout, maxBlock));
            // The plain sample peak is gathered here by the test, because getTruePeak takes it as
            // an argument.
            double peak = 0.0;
            std::vector<const float*> pointers (audio.size());
            for (std::size_t start = 0, k = 0; start < audio[0].size(); ++k)
            {
                // The varying lengths run 1, 978, 1955, 2932, 3909, 790 and so on; the modulo
                // keeps them within 1 to maxBlock, the limit given to prepare.
                const auto wanted = blockSize == 0 ? static_cast<std::size_t> (1 + (k * 977) % maxBlock)
                                                   : static_cast<std::size_t> (blockSize);
                // The last block is cut to what remains: 576000 frames in blocks of 7 end with a
                // block of 5.
                const auto n = std::min (wanted, audio[0].size() - start);
                for (std::size_t ch = 0; ch < audio.size(); ++ch)
                {
                    pointers[ch] = audio[ch].data() + start;
                    for (std::size_t i = 0; i < n; ++i)
                        peak = std::max (peak, static_cast<double> (std::abs (audio[ch][start + i])));
                }
                ASSERT_TRUE (analysis.process (pointers.data(), static_cast<int> (n)));
                start += n;
            }
            EXPECT_NEAR (analysis.getIntegratedLufs(), expected.integrated, 1e-9);
            EXPECT_NEAR (analysis.getLoudnessRangeLu(), expected.range, 1e-9);
            // The flush comes after the loudness readings and uses the same 64 frames as viaState,
            // so both interpolators have seen the same samples.
            analysis.flushTruePeak (64);
            EXPECT_EQ (analysis.getTruePeak (peak), expected.truePeak);
        }
    }
}

TEST (LoudnessProgrammeAnalysis, RefusesWhatItCannotMeasureAndReadsSilenceAsNothing)
{
    LoudnessProgrammeAnalysis analysis;
    // Each call breaks one condition: the channel count, a rate that is not a whole number, and an
    // empty maximum block.
    EXPECT_FALSE (analysis.prepare (65, 48000.0, juce::AudioChannelSet::discreteChannels (65), 4096));
    EXPECT_FALSE (analysis.prepare (2, 44100.5, juce::AudioChannelSet::stereo(), 4096));
    EXPECT_FALSE (analysis.prepare (2, 48000.0, juce::AudioChannelSet::stereo(), 0));

    // The refused calls above must leave the object usable, since the same instance is prepared
    // here.
    ASSERT_TRUE (analysis.prepare (2, 48000.0, juce::AudioChannelSet::stereo(), 4096));
    std::vector<float> zeros (4096, 0.0f);
    const float* pointers[] = { zeros.data(), zeros.data() };
    // 100 blocks of 4096 are about 8.5 s, well past the 3 s short-term window, so the empty
    // readings come from silence and not from too little input.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (analysis.process (pointers, 4096));
    EXPECT_EQ (analysis.getIntegratedLufs(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (analysis.getLoudnessRangeLu(), 0.0);
    EXPECT_EQ (analysis.getTruePeak (0.0), 0.0);
}
} // namespace MARIVANE_UNITY_ID
