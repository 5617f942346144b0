#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/Ebur128RunningSums.h"
#include "loudness/measurement/WeightingFilter.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double pi = std::numbers::pi;
constexpr int allModes = EBUR128_MODE_LRA | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;

struct StateDeleter
{
    void operator() (Ebur128State* s) const { Ebur128State::destroy (s); }
};
using StatePtr = std::unique_ptr<Ebur128State, StateDeleter>;

StatePtr makeState (unsigned int channels, std::uint64_t rate, int mode, int priming = 0)
{
    return StatePtr (Ebur128State::create (channels, rate, mode, priming, 0));
}

// Interleaved sine of `channels` identical channels.
std::vector<float> sine (double hz, double rate, double seconds, double amplitude, unsigned int channels = 1)
{
    const auto frames = static_cast<std::size_t> (seconds * rate);
    std::vector<float> out (frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<float> (amplitude * std::sin (2.0 * pi * hz * i / rate));
    return out;
}

double momentary (Ebur128State* s)
{
    double v = 0.0;
    EXPECT_EQ (Ebur128State::loudnessMomentary (s, &v), EBUR128_SUCCESS);
    return v;
}

// Every readout of a state, for comparing two runs.
std::vector<double> readouts (Ebur128State* s)
{
    std::vector<double> r (6, -1.0);
    Ebur128State::loudnessMomentary (s, &r[0]);
    Ebur128State::loudnessShortTerm (s, &r[1]);
    Ebur128State::gatedLoudness (s, &r[2]);
    Ebur128State::loudnessRange (s, &r[3]);
    Ebur128State::truePeak (s, 0, &r[4]);
    Ebur128State::samplePeak (s, 0, &r[5]);
    return r;
}
} // namespace

TEST (Ebur128State, CreationChecksItsArguments)
{
    struct Case
    {
        unsigned int channels;
        std::uint64_t rate;
        int mode;
        bool valid;
        const char* label;
    };
    const std::vector<Case> cases {
        { 0, 48000, EBUR128_MODE_M, false, "0 channels" },
        { 65, 48000, EBUR128_MODE_M, false, "65 channels" },
        { 2, 15, EBUR128_MODE_M, false, "15 Hz" },
        { 2, 2822401, EBUR128_MODE_M, false, "2,822,401 Hz" },
        { 2, 48000, 0x02, false, "mode without momentary bit" },
        { 64, 48000, EBUR128_MODE_M, true, "64 channels" },
        { 1, 2822400, EBUR128_MODE_M, true, "2,822,400 Hz" },
        { 1, 16, allModes, true, "16 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto s = makeState (c.channels, c.rate, c.mode, c.rate > 192000 ? 0 : 1);
        EXPECT_EQ (s != nullptr, c.valid);
    }

    Ebur128State* raw = Ebur128State::create (1, 48000, EBUR128_MODE_M, 0, 7);
    ASSERT_NE (raw, nullptr);
    EXPECT_EQ (raw->tag, 7u);
    Ebur128State::destroy (raw);
    EXPECT_EQ (raw, nullptr);

    int major = 0, minor = 0, patch = 0;
    Ebur128State::getVersion (&major, &minor, &patch);
    EXPECT_EQ (major * 10000 + minor * 100 + patch, 10206);
}

// At the lowest rates a 400 ms block is longer than 400 ms of whole frames: the ring must still hold it.
TEST (Ebur128State, LowestRatesMeasureSafely)
{
    for (std::uint64_t rate : { 16u, 19u, 24u, 25u })
    {
        SCOPED_TRACE (rate);
        auto s = makeState (2, rate, allModes | EBUR128_MODE_HISTOGRAM, 1);
        ASSERT_NE (s, nullptr);
        const auto tone = sine (1.0, static_cast<double> (rate), 20.0, 0.5, 2);
        ASSERT_EQ (Ebur128State::addFrames (s.get(), tone.data(), tone.size() / 2), EBUR128_SUCCESS);
        double integrated = 0.0;
        ASSERT_EQ (Ebur128State::gatedLoudness (s.get(), &integrated), EBUR128_SUCCESS);
        EXPECT_TRUE (std::isfinite (integrated));
        EXPECT_TRUE (std::isfinite (momentary (s.get())));
    }
}

TEST (Ebur128State, RingLengthLimitsReadouts)
{
    struct Case
    {
        std::uint64_t rate;
        std::uint64_t ringFrames;
    };
    // 3 s rounded up to whole 100 ms steps ((rate + 5) / 10 frames each).
    for (const auto& c : std::vector<Case> { { 44100, 132300 }, { 44101, 136710 }, { 48000, 144000 } })
    {
        SCOPED_TRACE (c.rate);
        auto s = makeState (1, c.rate, EBUR128_MODE_S);
        double v = 0.0;
        EXPECT_EQ (Ebur128State::loudnessMomentary (s.get(), &v, c.ringFrames), EBUR128_SUCCESS);
        EXPECT_EQ (Ebur128State::loudnessMomentary (s.get(), &v, c.ringFrames + 1),
                   EBUR128_ERROR_INVALID_MODE);
    }
    auto m = makeState (1, 48000, EBUR128_MODE_M);
    double v = 0.0;
    EXPECT_EQ (Ebur128State::loudnessShortTerm (m.get(), &v), EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (Ebur128State::loudnessWindow (m.get(), 19200, &v), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::loudnessWindow (m.get(), 19201, &v), EBUR128_ERROR_INVALID_MODE);
}

// A 0 dBFS 997 Hz sine on one channel reads -3.01 LUFS (ITU-R BS.1770-4); designations weight it.
TEST (Ebur128State, SineReadingsFollowBS1770AndChannelWeights)
{
    struct Case
    {
        int designation;
        double expectedLufs;
        const char* label;
    };
    const std::vector<Case> cases {
        { EBUR128_LEFT, -3.01, "left" },
        { EBUR128_DUAL_MONO, -3.01 + 3.0103, "dual mono" },
        { EBUR128_LEFT_SURROUND, -3.01 + 10.0 * std::log10 (1.41), "left surround" },
        { EBUR128_MP060, -3.01 + 10.0 * std::log10 (1.41), "M+060" },
        { EBUR128_UP030, -3.01, "U+030" },
        { EBUR128_UNUSED, -std::numeric_limits<double>::infinity(), "unused" },
    };
    for (std::uint64_t rate : { 44100u, 48000u, 96000u })
        for (int priming : { 0, 512 })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (std::string (c.label) + " at " + std::to_string (rate) + ", priming " +
                              std::to_string (priming));
                auto s = makeState (1, rate, EBUR128_MODE_S | EBUR128_MODE_I, priming);
                ASSERT_EQ (Ebur128State::setChannel (s.get(), 0, c.designation), EBUR128_SUCCESS);
                const auto tone = sine (997.0, static_cast<double> (rate), 4.0, 1.0);
                ASSERT_EQ (Ebur128State::addFrames (s.get(), tone.data(), tone.size()), EBUR128_SUCCESS);
                double shortTerm = 0.0, integrated = 0.0;
                EXPECT_EQ (Ebur128State::loudnessShortTerm (s.get(), &shortTerm), EBUR128_SUCCESS);
                EXPECT_EQ (Ebur128State::gatedLoudness (s.get(), &integrated), EBUR128_SUCCESS);
                if (std::isinf (c.expectedLufs))
                {
                    EXPECT_EQ (momentary (s.get()), c.expectedLufs);
                    EXPECT_EQ (integrated, c.expectedLufs);
                    continue;
                }
                // BS.1770 fixes -3.01 at 48 kHz; the same analogue design by the bilinear transform at other
                // rates differs by up to 0.02 dB at 997 Hz.
                const double tolerance = rate == 48000 ? 0.005 : 0.02;
                EXPECT_NEAR (momentary (s.get()), c.expectedLufs, tolerance);
                EXPECT_NEAR (shortTerm, c.expectedLufs, tolerance);
                EXPECT_NEAR (integrated, c.expectedLufs, tolerance);
            }
}

TEST (Ebur128State, ChannelDesignationsAndErrors)
{
    auto mono = makeState (1, 48000, EBUR128_MODE_M);
    auto stereo = makeState (2, 48000, EBUR128_MODE_M);
    EXPECT_EQ (Ebur128State::setChannel (mono.get(), 0, EBUR128_DUAL_MONO), EBUR128_SUCCESS);

    testing::internal::CaptureStderr();
    EXPECT_EQ (Ebur128State::setChannel (stereo.get(), 0, EBUR128_DUAL_MONO),
               EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");

    int designation = -1;
    EXPECT_EQ (Ebur128State::getChannel (stereo.get(), 0, &designation), EBUR128_SUCCESS);
    EXPECT_EQ (designation, EBUR128_LEFT);
    EXPECT_EQ (Ebur128State::setChannel (stereo.get(), 2, EBUR128_LEFT), EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (Ebur128State::setChannel (stereo.get(), 1, 32), EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (Ebur128State::setChannel (stereo.get(), 1, -1), EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (Ebur128State::getChannel (stereo.get(), 2, &designation), EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (Ebur128State::setWeighting (stereo.get(), 5), EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (stereo->weighting, WEIGHTING_TYPE_K);

    // Default maps: 4 channels L R Ls Rs, 5 channels L R C Ls Rs, 6 and more L R C (unused) Ls Rs, unused.
    struct MapCase
    {
        unsigned int channels;
        std::vector<int> map;
    };
    for (const auto& c : std::vector<MapCase> { { 4, { 1, 2, 4, 5 } },
                                                { 5, { 1, 2, 3, 4, 5 } },
                                                { 8, { 1, 2, 3, 0, 4, 5, 0, 0 } },
                                                { 3, { 1, 2, 3 } } })
    {
        SCOPED_TRACE (c.channels);
        auto s = makeState (c.channels, 48000, EBUR128_MODE_M);
        ASSERT_EQ (Ebur128State::setChannel (s.get(), 0, EBUR128_CENTER), EBUR128_SUCCESS);
        Ebur128State::reset (s.get());
        for (unsigned int i = 0; i < c.channels; ++i)
        {
            ASSERT_EQ (Ebur128State::getChannel (s.get(), i, &designation), EBUR128_SUCCESS);
            EXPECT_EQ (designation, c.map[i]) << i;
        }
    }

    // Readouts that lack their mode bits or name a bad channel leave the output alone.
    double out = 42.0;
    EXPECT_EQ (Ebur128State::gatedLoudness (stereo.get(), &out), EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (Ebur128State::loudnessRange (stereo.get(), &out), EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (Ebur128State::samplePeak (stereo.get(), 0, &out), EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (Ebur128State::truePeak (stereo.get(), 0, &out), EBUR128_ERROR_INVALID_MODE);
    auto peaks = makeState (2, 48000, EBUR128_MODE_TRUE_PEAK);
    EXPECT_EQ (Ebur128State::samplePeak (peaks.get(), 2, &out), EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (Ebur128State::lastTruePeak (peaks.get(), 7, &out), EBUR128_ERROR_INVALID_CHANNEL_INDEX);
    EXPECT_EQ (out, 42.0);
}

TEST (Ebur128State, GatingBlocksAndRevision)
{
    auto s = makeState (1, 48000, EBUR128_MODE_I);
    double integrated = 0.0, threshold = 0.0;
    const auto tone = sine (997.0, 48000.0, 1.0, 0.1);
    ASSERT_EQ (Ebur128State::addFrames (s.get(), tone.data(), 19199), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getGatingRevision (s.get()), 0u);
    EXPECT_EQ (Ebur128State::gatedLoudness (s.get(), &integrated), EBUR128_SUCCESS);
    EXPECT_EQ (integrated, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (Ebur128State::relativeThreshold (s.get(), &threshold), EBUR128_SUCCESS);
    EXPECT_EQ (threshold, -70.0);

    ASSERT_EQ (Ebur128State::addFrames (s.get(), tone.data() + 19199, 1), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getGatingRevision (s.get()), 1u);
    ASSERT_EQ (Ebur128State::addFrames (s.get(), tone.data() + 19200, 48000 - 19200), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getGatingRevision (s.get()), 7u);
    EXPECT_EQ (Ebur128State::relativeThreshold (s.get(), &threshold), EBUR128_SUCCESS);
    EXPECT_NEAR (threshold, -3.01 - 20.0 - 10.0, 0.02);

    // Once the tone and the filter's tail have left the blocks, silence below -70 LUFS adds none.
    const std::vector<float> silence (48000, 0.0f);
    ASSERT_EQ (Ebur128State::addFrames (s.get(), silence.data(), silence.size()), EBUR128_SUCCESS);
    const auto afterTail = Ebur128State::getGatingRevision (s.get());
    EXPECT_GE (afterTail, 10u);
    ASSERT_EQ (Ebur128State::addFrames (s.get(), silence.data(), silence.size()), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getGatingRevision (s.get()), afterTail);
    EXPECT_EQ (Ebur128State::getGatingRevision (nullptr), 0u);
}

// A steady level of -22.97 LUFS: list mode reads it exactly, histogram mode the centre of its 0.1 LU bin.
TEST (Ebur128State, HistogramAndListModes)
{
    const double target = -22.97;
    const auto level = static_cast<float> (std::sqrt (std::pow (10.0, (target + 0.691) / 10.0)));
    const std::vector<float> dc (48000 * 5, level);
    struct Case
    {
        int extraMode;
        double expected;
        const char* label;
    };
    for (const auto& c :
         std::vector<Case> { { 0, -22.97, "list" }, { EBUR128_MODE_HISTOGRAM, -22.95, "histogram" } })
    {
        SCOPED_TRACE (c.label);
        auto s = makeState (1, 48000, EBUR128_MODE_LRA | EBUR128_MODE_I | c.extraMode);
        Ebur128State::setWeightingBypass (s.get(), 1);
        ASSERT_EQ (Ebur128State::addFrames (s.get(), dc.data(), dc.size()), EBUR128_SUCCESS);
        double integrated = 0.0, range = -1.0;
        ASSERT_EQ (Ebur128State::gatedLoudness (s.get(), &integrated), EBUR128_SUCCESS);
        EXPECT_NEAR (integrated, c.expected, 1e-4);
        ASSERT_EQ (Ebur128State::loudnessRange (s.get(), &range), EBUR128_SUCCESS);
        EXPECT_NEAR (range, 0.0, 1e-9);
    }

    // Mixed modes cannot be combined for the loudness range; integrated loudness can.
    auto list = makeState (1, 48000, EBUR128_MODE_LRA | EBUR128_MODE_I);
    auto histogram = makeState (1, 48000, EBUR128_MODE_LRA | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    const Ebur128State* both[] = { list.get(), nullptr, histogram.get() };
    double out = 0.0;
    EXPECT_EQ (Ebur128State::loudnessRange (both, 3, &out), EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (Ebur128State::gatedLoudness (both, 3, &out), EBUR128_SUCCESS);
}

TEST (Ebur128State, MaxHistory)
{
    auto range = makeState (1, 48000, EBUR128_MODE_LRA | EBUR128_MODE_I);
    EXPECT_EQ (Ebur128State::setMaxHistory (range.get(), 100), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::setMaxHistory (range.get(), 3000), EBUR128_ERROR_NO_CHANGE);

    auto s = makeState (1, 48000, EBUR128_MODE_I);
    EXPECT_EQ (Ebur128State::setMaxHistory (s.get(), 100), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::setMaxHistory (s.get(), 400), EBUR128_ERROR_NO_CHANGE);

    // With a 1 s history only the last ten gating blocks count: loud then quiet reads the quiet part.
    ASSERT_EQ (Ebur128State::setMaxHistory (s.get(), 1000), EBUR128_SUCCESS);
    const auto loud = sine (997.0, 48000.0, 3.0, 1.0);
    const auto quiet = sine (997.0, 48000.0, 3.0, 0.1);
    Ebur128State::addFrames (s.get(), loud.data(), loud.size());
    Ebur128State::addFrames (s.get(), quiet.data(), quiet.size());
    double integrated = 0.0;
    ASSERT_EQ (Ebur128State::gatedLoudness (s.get(), &integrated), EBUR128_SUCCESS);
    EXPECT_NEAR (integrated, -23.01, 0.01);
    const auto revision = Ebur128State::getGatingRevision (s.get());
    ASSERT_EQ (Ebur128State::setMaxHistory (s.get(), 500), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getGatingRevision (s.get()), revision + 1);
}

TEST (Ebur128State, PeaksAndTruePeaks)
{
    // Silence: every peak is 0, not -inf.
    auto s = makeState (2, 48000, EBUR128_MODE_TRUE_PEAK);
    const std::vector<float> silence (9600, 0.0f);
    Ebur128State::addFrames (s.get(), silence.data(), 4800);
    double peak = -1.0;
    EXPECT_EQ (Ebur128State::maxSamplePeak (s.get(), &peak), EBUR128_SUCCESS);
    EXPECT_EQ (peak, 0.0);
    EXPECT_EQ (Ebur128State::maxTruePeak (s.get(), &peak), EBUR128_SUCCESS);
    EXPECT_EQ (peak, 0.0);

    // A 0 dBFS sine at fs/4 sampled 45 degrees off its peaks: sample peak 0.707, true peak 1.
    std::vector<float> quarter (48000 * 2);
    for (std::size_t i = 0; i < quarter.size() / 2; ++i)
    {
        quarter[2 * i] = static_cast<float> (std::sin (pi / 2.0 * i + pi / 4.0));
        quarter[2 * i + 1] = 0.25f * quarter[2 * i];
    }
    Ebur128State::addFrames (s.get(), quarter.data(), quarter.size() / 2);
    EXPECT_EQ (Ebur128State::samplePeak (s.get(), 0, &peak), EBUR128_SUCCESS);
    EXPECT_NEAR (peak, std::sqrt (0.5), 1e-6);
    EXPECT_EQ (Ebur128State::truePeak (s.get(), 0, &peak), EBUR128_SUCCESS);
    EXPECT_NEAR (20.0 * std::log10 (peak), 0.0, 0.2);
    EXPECT_EQ (Ebur128State::truePeak (s.get(), 1, &peak), EBUR128_SUCCESS);
    EXPECT_NEAR (20.0 * std::log10 (peak / 0.25), 0.0, 0.2);
    EXPECT_EQ (Ebur128State::maxTruePeak (s.get(), &peak), EBUR128_SUCCESS);
    EXPECT_NEAR (20.0 * std::log10 (peak), 0.0, 0.2);

    // An add call of 0 frames clears the last-call peaks only.
    Ebur128State::addFrames (s.get(), quarter.data(), 0);
    EXPECT_EQ (Ebur128State::lastSamplePeak (s.get(), 0, &peak), EBUR128_SUCCESS);
    EXPECT_EQ (peak, 0.0);
    EXPECT_EQ (Ebur128State::samplePeak (s.get(), 0, &peak), EBUR128_SUCCESS);
    EXPECT_NEAR (peak, std::sqrt (0.5), 1e-6);

    // From 192 kHz there is no interpolator: true peak equals the sample peak.
    auto high = makeState (1, 192000, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> tone (19200);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float> (0.8 * std::sin (2.0 * pi * 48000.0 * i / 192000.0 + pi / 4.0));
    Ebur128State::addFrames (high.get(), tone.data(), tone.size());
    double sample = 0.0, truePeak = 0.0;
    Ebur128State::samplePeak (high.get(), 0, &sample);
    Ebur128State::truePeak (high.get(), 0, &truePeak);
    EXPECT_EQ (sample, truePeak);
}

// Non-finite samples enter as silence: readouts equal those of the same signal with zeros in their place.
TEST (Ebur128State, NonFiniteSamplesNeverEnterTheMeasurement)
{
    auto clean = sine (997.0, 48000.0, 5.0, 0.5, 2);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (std::size_t i = 0; i < dirty.size(); i += 997)
    {
        dirty[i] = bad[(i / 997) % 3];
        clean[i] = 0.0f;
    }
    for (int priming : { 0, 480 })
    {
        SCOPED_TRACE (priming);
        auto a = makeState (2, 48000, allModes, priming);
        auto b = makeState (2, 48000, allModes, priming);
        ASSERT_EQ (Ebur128State::addFrames (a.get(), clean.data(), clean.size() / 2), EBUR128_SUCCESS);
        ASSERT_EQ (Ebur128State::addFrames (b.get(), dirty.data(), dirty.size() / 2), EBUR128_SUCCESS);
        const auto ra = readouts (a.get());
        const auto rb = readouts (b.get());
        for (double v : rb)
            EXPECT_TRUE (std::isfinite (v));
        EXPECT_EQ (ra, rb);
    }
}

// Results do not depend on how the frames are cut into calls; reset reproduces the first run.
TEST (Ebur128State, ChunkingAndResetGiveIdenticalReadouts)
{
    std::vector<float> programme;
    for (double amplitude : { 0.5, 0.05, 0.3, 0.01 })
    {
        const auto part = sine (440.0 + 1000.0 * amplitude, 44100.0, 2.5, amplitude, 2);
        programme.insert (programme.end(), part.begin(), part.end());
    }
    const std::size_t frames = programme.size() / 2;

    for (int extraMode : { 0, int (EBUR128_MODE_HISTOGRAM) })
        for (int priming : { 0, 1024 })
        {
            SCOPED_TRACE ("mode " + std::to_string (extraMode) + ", priming " + std::to_string (priming));
            auto whole = makeState (2, 44100, allModes | extraMode, priming);
            ASSERT_EQ (Ebur128State::addFrames (whole.get(), programme.data(), frames), EBUR128_SUCCESS);
            const auto expected = readouts (whole.get());

            auto chunked = makeState (2, 44100, allModes | extraMode, priming);
            const std::size_t sizes[] = { 1, 4410, 7, 4096, 333, 17640, 1 };
            std::size_t done = 0, k = 0;
            while (done < frames)
            {
                const std::size_t n = std::min (sizes[k++ % std::size (sizes)], frames - done);
                ASSERT_EQ (Ebur128State::addFrames (chunked.get(), programme.data() + done * 2, n),
                           EBUR128_SUCCESS);
                done += n;
            }
            const auto got = readouts (chunked.get());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR (got[i], expected[i], 1e-9) << i;

            Ebur128State::setWeighting (whole.get(), WEIGHTING_TYPE_A);
            Ebur128State::reset (whole.get());
            EXPECT_EQ (whole->weighting, WEIGHTING_TYPE_K);
            EXPECT_EQ (Ebur128State::getGatingRevision (whole.get()), 0u);
            ASSERT_EQ (Ebur128State::addFrames (whole.get(), programme.data(), frames), EBUR128_SUCCESS);
            EXPECT_EQ (readouts (whole.get()), expected);
        }
}

// The running-sum windows give the same readings as summing the ring, and re-priming keeps the latest block.
TEST (Ebur128State, RunningSumWindowsMatchTheRing)
{
    const auto tone = sine (1500.0, 48000.0, 6.0, 0.3, 2);
    auto ring = makeState (2, 48000, allModes, 0);
    auto windows = makeState (2, 48000, allModes, 4800);
    Ebur128State::addFrames (ring.get(), tone.data(), tone.size() / 2);
    Ebur128State::addFrames (windows.get(), tone.data(), tone.size() / 2);
    const auto a = readouts (ring.get());
    const auto b = readouts (windows.get());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (a[i], b[i], 1e-6) << i;

    // A momentary readout over 100 ms resizes the window; both sources agree again.
    double fromRing = 0.0, fromWindow = 0.0;
    ASSERT_EQ (Ebur128State::loudnessMomentary (ring.get(), &fromRing, 4800), EBUR128_SUCCESS);
    ASSERT_EQ (Ebur128State::loudnessMomentary (windows.get(), &fromWindow, 4800), EBUR128_SUCCESS);
    EXPECT_NEAR (fromRing, fromWindow, 1e-6);

    // Growing the window back keeps only the 4800 values it holds: the sum covers them until it refills.
    double grown = 0.0, shortRing = 0.0;
    ASSERT_EQ (Ebur128State::loudnessMomentary (windows.get(), &grown), EBUR128_SUCCESS);
    ASSERT_EQ (Ebur128State::energyInInterval (ring.get(), 4800, EBUR128_WINDOW_RING, &shortRing),
               EBUR128_SUCCESS);
    EXPECT_NEAR (grown, 10.0 * std::log10 (shortRing * 4800.0 / 19200.0) - 0.691, 1e-6);
    Ebur128State::addFrames (ring.get(), tone.data(), 14400);
    Ebur128State::addFrames (windows.get(), tone.data(), 14400);
    ASSERT_EQ (Ebur128State::loudnessMomentary (ring.get(), &fromRing), EBUR128_SUCCESS);
    ASSERT_EQ (Ebur128State::loudnessMomentary (windows.get(), &fromWindow), EBUR128_SUCCESS);
    EXPECT_NEAR (fromRing, fromWindow, 1e-6);

    // Re-priming keeps the latest 4800 samples: a 4800-frame energy over a window of 19200 frames.
    Ebur128State::resetWindows (windows.get());
    double energy = 0.0, ringEnergy = 0.0;
    ASSERT_EQ (Ebur128State::energyInInterval (windows.get(), 19200, EBUR128_WINDOW_GATING, &energy),
               EBUR128_SUCCESS);
    ASSERT_EQ (Ebur128State::energyInInterval (windows.get(), 4800, EBUR128_WINDOW_RING, &ringEnergy),
               EBUR128_SUCCESS);
    EXPECT_NEAR (energy * 19200.0 / 4800.0, ringEnergy, ringEnergy * 1e-9);
}

// Two channels' squares added in one pass give each channel the sums it gets alone, to the bit: for
// chunks that start and end inside blocks, with NaN, infinities and values whose squares overflow
// (all counted as zero) among them.
TEST (Ebur128State, BlockSumsOfChannelPairsAreEachChannelsOwn)
{
    constexpr std::size_t channels = 3;
    for (const std::uint64_t resolution : { 48u, 7u })
    {
        SCOPED_TRACE (resolution);
        Ebur128BlockSums paired, single;
        for (auto* sums : { &paired, &single })
            sums->prepare (resolution, 40 * resolution, channels);
        std::uint32_t seed = 17;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return (double) (seed >> 8) / 16777216.0 - 0.5;
        };
        std::size_t fed = 0;
        for (const std::size_t count : { 1u, 5u, 48u, 100u, 13u, 0u, 96u, 3u, 250u })
        {
            // (At least one frame's room, so an empty push still gets pointers into an array.)
            std::vector<double> values (std::max<std::size_t> (count, 1) * channels);
            for (auto& v : values)
                v = next();
            if (count > 3)
            {
                values[1] = std::numeric_limits<double>::quiet_NaN();
                values[3 * channels] = std::numeric_limits<double>::infinity();
                values[2 * channels + 1] = 1e200;
            }
            paired.pushSquaresOfPair (0, values.data(), channels, count);
            paired.pushSquaresOf (2, values.data() + 2, channels, count);
            for (std::size_t c = 0; c < channels; ++c)
                single.pushSquaresOf (c, values.data() + c, channels, count);
            for (auto* sums : { &paired, &single })
                sums->advance (count);
            fed += count;
            for (std::size_t c = 0; c < channels; ++c)
                for (const std::uint64_t interval :
                     { (std::uint64_t) 1, resolution, 3 * resolution + 2, (std::uint64_t) fed })
                {
                    const double a = paired.sum (c, interval), b = single.sum (c, interval);
                    ASSERT_TRUE (std::isfinite (a)) << c << " " << interval;
                    ASSERT_EQ (a, b) << "channel " << c << ", " << interval << " frames after " << fed;
                }
        }
        EXPECT_GT (paired.sum (0, 40 * resolution), 0.0);
    }
}

// With block sums, a state that measures no peaks has its weighting filter read the source itself
// (scaling and cleaning on the way) instead of a converted copy: its loudness readings must be those of
// the same state measuring sample or true peaks, to the bit, for each weighting, with a scale, and
// with NaN and infinite samples (measured as silence) in the programme.
TEST (Ebur128State, BlockSumsReadTheSameWhetherOrNotPeaksAreMeasured)
{
    constexpr std::uint64_t rate = 48000, resolution = 48, hop = 1440;
    const int loudnessModes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA;
    std::vector<float> programme;
    for (int segment = 0; segment < 6; ++segment)
    {
        const auto part = sine (90.0 + 900.0 * segment, (double) rate, 1.0, 0.01 + 0.12 * segment, 2);
        programme.insert (programme.end(), part.begin(), part.end());
    }
    programme[1001] = std::numeric_limits<float>::quiet_NaN();
    programme[70000] = std::numeric_limits<float>::infinity();
    programme[200001] = -std::numeric_limits<float>::infinity();
    const auto frames = programme.size() / 2;

    for (const int weighting :
         { (int) WEIGHTING_TYPE_K, (int) WEIGHTING_TYPE_A, (int) WEIGHTING_TYPE_ITU468 })
        for (const double scale : { 1.0, 0.25 })
        {
            SCOPED_TRACE (std::to_string (weighting) + " / " + std::to_string (scale));
            std::vector<StatePtr> states;
            for (const int peaks : { 0, (int) EBUR128_MODE_SAMPLE_PEAK, (int) EBUR128_MODE_TRUE_PEAK })
            {
                states.emplace_back (
                    Ebur128State::create (2, rate, loudnessModes | peaks, (int) hop, 0, resolution));
                ASSERT_NE (states.back(), nullptr);
                ASSERT_EQ (Ebur128State::getResolution (states.back().get()), resolution);
                states.back()->weighting = weighting;
            }
            for (std::size_t done = 0; done + hop <= frames; done += hop)
            {
                std::vector<double> first;
                for (auto& state : states)
                {
                    ASSERT_EQ (
                        Ebur128State::addFramesScaled (state.get(), programme.data() + done * 2, hop, scale),
                        EBUR128_SUCCESS);
                    auto r = readouts (state.get());
                    r.resize (4); // momentary, short-term, integrated, range: not the peaks
                    for (const double v : r)
                        ASSERT_FALSE (std::isnan (v)) << done;
                    if (first.empty())
                        first = r;
                    else
                        ASSERT_EQ (r, first) << done;
                }
            }
            double momentaryNow = 0.0;
            ASSERT_EQ (Ebur128State::loudnessMomentary (states.front().get(), &momentaryNow),
                       EBUR128_SUCCESS);
            EXPECT_GT (momentaryNow, -40.0);
        }
}

// Block sums instead of every sample: a state whose readouts all end on block boundaries (blocks fed
// in whole blocks, windows of whole blocks) reads what the per-sample state reads: windows, ring
// intervals, gating and range blocks (so integrated loudness and LRA), through level changes, window
// lengths set between blocks, re-priming, a reset and a rate change. A resolution that does not divide
// the 100 ms step is refused (per-sample history), and an interval starting inside a block is read in
// proportion (exact for a steady signal).
TEST (Ebur128State, BlockSumsReadAsEverySample)
{
    struct Case
    {
        std::uint64_t rate, resolution, hop;
    };
    for (const auto& c : { Case { 48000, 480, 1440 }, Case { 48000, 48, 1440 }, Case { 44100, 441, 1323 } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " / " + std::to_string (c.resolution));
        std::vector<float> programme;
        for (int segment = 0; segment < 10; ++segment)
        {
            const auto part = sine (300.0 + 170.0 * segment,
                                    (double) c.rate,
                                    0.9,
                                    segment % 3 == 2 ? 0.0 : 0.02 + 0.05 * segment,
                                    2);
            programme.insert (programme.end(), part.begin(), part.end());
        }
        constexpr double silenceLufs = -100.0;
        auto exact = makeState (2, c.rate, allModes, (int) c.hop);
        auto blocks = StatePtr (Ebur128State::create (2, c.rate, allModes, (int) c.hop, 0, c.resolution));
        ASSERT_EQ (Ebur128State::getResolution (blocks.get()), c.resolution);
        ASSERT_EQ (Ebur128State::getResolution (exact.get()), 1u);
        const auto frames = programme.size() / 2;
        const auto windowLengths =
            std::vector<std::uint64_t> { c.resolution * 10, c.resolution * 40, c.resolution * 11 };
        int hops = 0;
        for (std::size_t done = 0; done + c.hop <= frames; done += c.hop, ++hops)
        {
            for (auto* state : { exact.get(), blocks.get() })
                ASSERT_EQ (Ebur128State::addFrames (state, programme.data() + done * 2, c.hop),
                           EBUR128_SUCCESS);
            if (hops == 150)
                for (auto* state : { exact.get(), blocks.get() })
                    Ebur128State::resetWindows (state);
            const auto window = windowLengths[(std::size_t) (hops / 50) % windowLengths.size()];
            const auto same = [&] (double x, double y) {
                if (x > silenceLufs)
                    ASSERT_NEAR (x, y, 1e-6) << hops;
                else
                    ASSERT_LT (y, silenceLufs + 10.0) << hops;
            };
            double a = 0.0, b = 0.0;
            ASSERT_EQ (Ebur128State::loudnessMomentary (exact.get(), &a, window), EBUR128_SUCCESS);
            ASSERT_EQ (Ebur128State::loudnessMomentary (blocks.get(), &b, window), EBUR128_SUCCESS);
            same (a, b);
            ASSERT_EQ (Ebur128State::loudnessShortTerm (exact.get(), &a), EBUR128_SUCCESS);
            ASSERT_EQ (Ebur128State::loudnessShortTerm (blocks.get(), &b), EBUR128_SUCCESS);
            same (a, b);
            for (const auto interval : { c.hop, c.hop * 3, c.resolution * 50 })
            {
                ASSERT_EQ (Ebur128State::energyInInterval (exact.get(), interval, EBUR128_WINDOW_RING, &a),
                           EBUR128_SUCCESS);
                ASSERT_EQ (Ebur128State::energyInInterval (blocks.get(), interval, EBUR128_WINDOW_RING, &b),
                           EBUR128_SUCCESS);
                same (10.0 * std::log10 (a) - 0.691, 10.0 * std::log10 (b) - 0.691);
            }
        }
        const auto a = readouts (exact.get());
        const auto b = readouts (blocks.get());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR (a[i], b[i], 1e-6) << i;

        // A reset starts both afresh.
        for (auto* state : { exact.get(), blocks.get() })
        {
            Ebur128State::reset (state);
            ASSERT_EQ (Ebur128State::addFrames (state, programme.data(), c.hop * 20), EBUR128_SUCCESS);
        }
        const auto ra = readouts (exact.get());
        const auto rb = readouts (blocks.get());
        for (std::size_t i = 0; i < ra.size(); ++i)
            EXPECT_NEAR (ra[i], rb[i], 1e-6) << i;
    }

    // Not a divisor of the 100 ms step: the per-sample history.
    auto refused = StatePtr (Ebur128State::create (1, 48000, allModes, 1440, 0, 1000));
    EXPECT_EQ (Ebur128State::getResolution (refused.get()), 1u);
    // A rate change keeps the resolution where it still divides the step.
    auto changed = StatePtr (Ebur128State::create (1, 48000, allModes, 1440, 0, 480));
    ASSERT_EQ (Ebur128State::changeParameters (changed.get(), 1, 96000), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getResolution (changed.get()), 480u);
    ASSERT_EQ (Ebur128State::changeParameters (changed.get(), 1, 44100), EBUR128_SUCCESS);
    EXPECT_EQ (Ebur128State::getResolution (changed.get()), 1u);

    // Half a block into the interval: the block's share in proportion, exact for a steady tone.
    auto steady = StatePtr (Ebur128State::create (1, 48000, allModes, 1440, 0, 480));
    auto reference = makeState (1, 48000, allModes, 1440);
    const auto tone = sine (1000.0, 48000.0, 2.0, 0.25);
    Ebur128State::addFrames (steady.get(), tone.data(), tone.size());
    Ebur128State::addFrames (reference.get(), tone.data(), tone.size());
    double part = 0.0, whole = 0.0;
    ASSERT_EQ (Ebur128State::energyInInterval (steady.get(), 4800 + 240, EBUR128_WINDOW_RING, &part),
               EBUR128_SUCCESS);
    ASSERT_EQ (Ebur128State::energyInInterval (reference.get(), 4800 + 240, EBUR128_WINDOW_RING, &whole),
               EBUR128_SUCCESS);
    EXPECT_NEAR (part, whole, whole * 1e-3);
}

// The momentary and short-term windows share the gating and range windows' sums while both modes of a
// pair are on; they must read like the ring when the integrated or range mode is switched off and on
// again (the pair parts), after a reset (the pair joins again) and after re-priming.
TEST (Ebur128State, MomentaryAndShortTermWindowsFollowModeChanges)
{
    constexpr std::uint64_t rate = 48000;
    // A level step every 0.7 s, so that stale or skipped window sums show.
    std::vector<float> programme;
    for (int segment = 0; segment < 12; ++segment)
    {
        const auto part = sine (700.0 + 90.0 * segment, rate, 0.7, 0.05 + 0.07 * (segment % 4), 2);
        programme.insert (programme.end(), part.begin(), part.end());
    }
    const std::size_t frames = programme.size() / 2;
    constexpr std::size_t chunk = 3000;
    constexpr int momentaryAndShortTermOnly = EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK;

    struct Case
    {
        std::function<int (std::size_t chunkIndex)> mode; // the mode bits while feeding chunk i
        bool resetHalfway;
        const char* label;
    };
    const Case cases[] = {
        { [] (std::size_t) { return allModes; }, false, "all modes throughout" },
        { [] (std::size_t i) { return i % 7 < 3 ? momentaryAndShortTermOnly : allModes; },
          false,
          "integrated and range off now and then" },
        { [] (std::size_t i) { return i % 5 == 2 ? (allModes & ~0x04) : allModes; },
          false,
          "integrated off" },
        { [] (std::size_t i) { return i < 20 ? momentaryAndShortTermOnly : allModes; },
          true,
          "parted, then reset" },
        // Parting copies only the values a window holds: once its ring has wrapped, and when it holds
        // none at all (the first block after a reset).
        { [] (std::size_t i) { return i < 60 ? allModes : momentaryAndShortTermOnly; },
          false,
          "parted after the windows wrapped" },
        { [] (std::size_t i) { return i < 30 ? allModes : momentaryAndShortTermOnly; },
          true,
          "parted by the first block after a reset" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto ring = makeState (2, rate, allModes, 0);
        auto windows = makeState (2, rate, allModes, 4800);
        for (std::size_t start = 0, i = 0; start < frames; start += chunk, ++i)
        {
            if (c.resetHalfway && i == 30)
            {
                Ebur128State::reset (ring.get());
                Ebur128State::reset (windows.get());
            }
            const auto n = std::min (chunk, frames - start);
            windows->mode = c.mode (i);
            ring->mode = c.mode (i);
            ASSERT_EQ (Ebur128State::addFrames (ring.get(), programme.data() + start * 2, n),
                       EBUR128_SUCCESS);
            ASSERT_EQ (Ebur128State::addFrames (windows.get(), programme.data() + start * 2, n),
                       EBUR128_SUCCESS);

            double expected = 0.0, actual = 0.0;
            ASSERT_EQ (Ebur128State::loudnessMomentary (ring.get(), &expected), EBUR128_SUCCESS);
            ASSERT_EQ (Ebur128State::loudnessMomentary (windows.get(), &actual), EBUR128_SUCCESS);
            EXPECT_NEAR (actual, expected, 1e-6) << "momentary after chunk " << i;
            if (start + n >= 3 * rate)
            {
                ASSERT_EQ (Ebur128State::loudnessShortTerm (ring.get(), &expected), EBUR128_SUCCESS);
                ASSERT_EQ (Ebur128State::loudnessShortTerm (windows.get(), &actual), EBUR128_SUCCESS);
                EXPECT_NEAR (actual, expected, 1e-6) << "short-term after chunk " << i;
            }
            double ringEnergy = 0.0, windowEnergy = 0.0;
            ASSERT_EQ (Ebur128State::energyInInterval (ring.get(), 19200, EBUR128_WINDOW_RING, &ringEnergy),
                       EBUR128_SUCCESS);
            ASSERT_EQ (Ebur128State::energyInInterval (
                           windows.get(), 19200, EBUR128_WINDOW_MOMENTARY, &windowEnergy),
                       EBUR128_SUCCESS);
            EXPECT_NEAR (windowEnergy, ringEnergy, ringEnergy * 1e-9 + 1e-15) << "energy after chunk " << i;
        }

        // Re-priming keeps the newest 4800 values in the momentary window, mirrored or not.
        Ebur128State::resetWindows (windows.get());
        double primed = 0.0, newest = 0.0;
        ASSERT_EQ (Ebur128State::energyInInterval (windows.get(), 19200, EBUR128_WINDOW_MOMENTARY, &primed),
                   EBUR128_SUCCESS);
        ASSERT_EQ (Ebur128State::energyInInterval (ring.get(), 4800, EBUR128_WINDOW_RING, &newest),
                   EBUR128_SUCCESS);
        EXPECT_NEAR (primed * 19200.0 / 4800.0, newest, newest * 1e-9);
    }
}

TEST (Ebur128State, ChangeParametersRebuildsForTheNewFormat)
{
    auto s = makeState (1, 44100, allModes, 1024);
    const auto mono = sine (997.0, 44100.0, 2.0, 1.0);
    Ebur128State::addFrames (s.get(), mono.data(), mono.size());

    EXPECT_EQ (Ebur128State::changeParameters (s.get(), 0, 48000), EBUR128_ERROR_NOMEM);
    EXPECT_EQ (Ebur128State::changeParameters (s.get(), 65, 48000), EBUR128_ERROR_NOMEM);
    EXPECT_EQ (Ebur128State::changeParameters (s.get(), 1, 15), EBUR128_ERROR_NOMEM);
    EXPECT_EQ (Ebur128State::changeParameters (s.get(), 1, 44100), EBUR128_ERROR_NO_CHANGE);

    // More channels (the windows must follow, or feeding writes out of bounds), then another rate.
    ASSERT_EQ (Ebur128State::changeParameters (s.get(), 6, 48000), EBUR128_SUCCESS);
    EXPECT_EQ (s->channels, 6u);
    const auto surround = sine (997.0, 48000.0, 4.0, 1.0, 6);
    ASSERT_EQ (Ebur128State::addFrames (s.get(), surround.data(), surround.size() / 6), EBUR128_SUCCESS);
    // L R C (LFE unused) Ls Rs: 3 x 1 + 2 x 1.41 times one channel's energy.
    const double expected = -3.01 + 10.0 * std::log10 (3.0 + 2.0 * 1.41);
    EXPECT_NEAR (momentary (s.get()), expected, 0.005);
    double shortTerm = 0.0;
    ASSERT_EQ (Ebur128State::loudnessShortTerm (s.get(), &shortTerm), EBUR128_SUCCESS);
    EXPECT_NEAR (shortTerm, expected, 0.005);
    double peak = 0.0;
    EXPECT_EQ (Ebur128State::truePeak (s.get(), 5, &peak), EBUR128_SUCCESS);

    ASSERT_EQ (Ebur128State::changeParameters (s.get(), 2, 96000), EBUR128_SUCCESS);
    const auto stereo = sine (997.0, 96000.0, 4.0, 1.0, 2);
    ASSERT_EQ (Ebur128State::addFrames (s.get(), stereo.data(), stereo.size() / 2), EBUR128_SUCCESS);
    EXPECT_NEAR (momentary (s.get()), -3.01 + 3.0103, 0.02);
}

// Histogram mode adds frames and reads every value without touching the heap once the windows have their
// readout lengths.
TEST (Ebur128State, SteadyStateAllocatesNothing)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    for (int priming : { 0, 512 })
    {
        SCOPED_TRACE (priming);
        auto s = makeState (2, 48000, allModes | EBUR128_MODE_HISTOGRAM, priming);
        const auto tone = sine (997.0, 48000.0, 8.0, 0.5, 2);
        const std::size_t frames = tone.size() / 2;
        Ebur128State::addFrames (s.get(), tone.data(), 48000);
        readouts (s.get());

        allocation_counter::ScopedCount counter;
        for (std::size_t done = 48000; done + 512 <= frames; done += 512)
        {
            Ebur128State::addFrames (s.get(), tone.data() + done * 2, 512);
            double v[7];
            Ebur128State::loudnessMomentary (s.get(), &v[0]);
            Ebur128State::loudnessShortTerm (s.get(), &v[1]);
            Ebur128State::gatedLoudness (s.get(), &v[2]);
            Ebur128State::loudnessRange (s.get(), &v[3]);
            Ebur128State::truePeak (s.get(), 0, &v[4]);
            Ebur128State::maxTruePeak (s.get(), &v[5]);
            Ebur128State::relativeThreshold (s.get(), &v[6]);
        }
        // Shorter readouts, growing back, re-priming and reset reuse the windows' storage.
        double v = 0.0;
        Ebur128State::loudnessMomentary (s.get(), &v, 4800);
        Ebur128State::loudnessShortTerm (s.get(), &v, 48000);
        Ebur128State::loudnessMomentary (s.get(), &v);
        Ebur128State::loudnessShortTerm (s.get(), &v);
        Ebur128State::resetWindows (s.get());
        Ebur128State::reset (s.get());
        Ebur128State::addFrames (s.get(), tone.data(), 4800);
        EXPECT_EQ (counter.allocations(), 0u);
    }
}

// touchMemory maps a state's ring and running-sum windows up front and changes no value: touched
// part-way through a run, a state reads exactly as its untouched twin, and feeding it afterwards (past
// the rings' first wrap) takes no page faults.
TEST (Ebur128State, TouchedMemoryKeepsValuesAndTakesNoFaults)
{
    const auto tone = sine (997.0, 48000.0, 9.0, 0.5, 2);
    const std::size_t frames = tone.size() / 2;
    for (int priming : { 0, 4800 })
    {
        SCOPED_TRACE (priming);
        const int mode = allModes | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_S;
        auto touched = makeState (2, 48000, mode, priming);
        auto twin = makeState (2, 48000, mode, priming);
        Ebur128State::addFrames (touched.get(), tone.data(), 24000);
        Ebur128State::addFrames (twin.get(), tone.data(), 24000);
        Ebur128State::touchMemory (touched.get());
        Ebur128State::touchMemory (nullptr); // harmless

        long faults = 0;
        {
            page_fault_counter::ScopedCount counter;
            for (std::size_t done = 24000; done + 512 <= frames; done += 512)
                Ebur128State::addFrames (touched.get(), tone.data() + done * 2, 512);
            faults = counter.faults();
        }
        for (std::size_t done = 24000; done + 512 <= frames; done += 512)
            Ebur128State::addFrames (twin.get(), tone.data() + done * 2, 512);
        EXPECT_EQ (readouts (touched.get()), readouts (twin.get()));
        // Sanitizers map shadow memory as they go. Untouched rings take 469 and 935 faults here; a
        // machine short of memory may take back code pages and fault them in again, so some spare.
        if (allocation_counter::isAvailable())
        {
            EXPECT_LE (faults, 64);
        }
    }
}

// Loudness-range blocks: the first after 3 s, the next after 3.1 s, then every 100 ms. Unweighted DC steps
// make each block's energy exact: 3 s at energy 0.01, then 100 ms steps at energy 0.1.
TEST (Ebur128State, LoudnessRangeBlocksEvery100msAfter3s)
{
    auto s = makeState (1, 48000, EBUR128_MODE_LRA);
    Ebur128State::setWeightingBypass (s.get(), 1);
    const std::vector<float> quiet (48000 * 3, 0.1f);
    const std::vector<float> loud (4800, static_cast<float> (std::sqrt (0.1)));
    double range = -1.0;

    Ebur128State::addFrames (s.get(), quiet.data(), quiet.size() - 1);
    ASSERT_EQ (Ebur128State::loudnessRange (s.get(), &range), EBUR128_SUCCESS);
    EXPECT_EQ (range, 0.0); // no block before 3 s
    Ebur128State::addFrames (s.get(), quiet.data(), 1);

    struct Step
    {
        double expectedLu;
        const char* label;
    };
    // Blocks at 3.0, 3.1, 3.2 s: energies 0.01, (2.9 x 0.01 + 0.1 x 0.1) / 3, (2.8 x 0.01 + 0.2 x 0.1) / 3;
    // the range spans the lowest to the highest (10 % and 95 % of two or three blocks).
    const std::vector<Step> steps { { 10.0 * std::log10 (1.3), "block at 3.1 s" },
                                    { 10.0 * std::log10 (1.6), "block at 3.2 s" } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        Ebur128State::addFrames (s.get(), loud.data(), loud.size() - 1);
        const double before = range;
        ASSERT_EQ (Ebur128State::loudnessRange (s.get(), &range), EBUR128_SUCCESS);
        EXPECT_EQ (range, before); // not yet
        Ebur128State::addFrames (s.get(), loud.data(), 1);
        ASSERT_EQ (Ebur128State::loudnessRange (s.get(), &range), EBUR128_SUCCESS);
        EXPECT_NEAR (range, step.expectedLu, 1e-6);
    }
}

// The states keep K-weighting exactly as BS.1770 defines it (+0.70 dB at 1 kHz), while the other four
// weightings keep their own 1 kHz anchors (0 dB; ECMA-418 +0.09 dB): a 0 dBFS 1 kHz sine reads
// 10 log10 (0.5) - 0.691 plus that gain.
TEST (Ebur128State, WeightingsKeepTheirGainAt1kHz)
{
    struct Case
    {
        int weighting;
        double gainDb; // at 1 kHz
        const char* label;
    };
    const std::vector<Case> cases { { WEIGHTING_TYPE_K, 0.698, "K-weighting, not normalised" },
                                    { WEIGHTING_TYPE_ECMA418, 0.09, "ECMA-418" },
                                    { WEIGHTING_TYPE_ITU468, 0.0, "ITU-R 468" },
                                    { WEIGHTING_TYPE_A, 0.0, "A-weighting" },
                                    { WEIGHTING_TYPE_C, 0.0, "C-weighting" } };
    const auto tone = sine (1000.0, 48000.0, 1.0, 1.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto s = makeState (1, 48000, EBUR128_MODE_M);
        ASSERT_EQ (Ebur128State::setWeighting (s.get(), c.weighting), EBUR128_SUCCESS);
        ASSERT_EQ (Ebur128State::addFrames (s.get(), tone.data(), tone.size()), EBUR128_SUCCESS);
        EXPECT_NEAR (momentary (s.get()), 10.0 * std::log10 (0.5) - 0.691 + c.gainDb, 0.006);
    }
}
} // namespace MARIVANE_UNITY_ID
