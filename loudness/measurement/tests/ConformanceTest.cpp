// EBU Tech 3341 (loudness metering, minimum requirements) and EBU Tech 3342 (loudness range) cases,
// synthesised here, measured by the R128 meter state at 48 kHz and 44.1 kHz in list and histogram mode,
// with and without running-sum windows. Momentary and short-term are read every 10 ms.

#include "loudness/measurement/Ebur128State.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr double toneHz = 1000.0;
// Tolerances of EBU Tech 3341 (M, S, I), EBU Tech 3342 (LRA) and the true-peak cases (+0.2 / -0.4 dB).
constexpr double loudnessToleranceLu = 0.1;
constexpr double rangeToleranceLu = 1.0;
constexpr double truePeakOverDb = 0.2;
constexpr double truePeakUnderDb = 0.4;
constexpr int allModes = EBUR128_MODE_LRA | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;

struct Config
{
    std::uint64_t rate;
    int extraMode;
    int priming;

    std::string label() const
    {
        return std::to_string (rate) + " Hz, " + (extraMode != 0 ? "histogram" : "list") + ", priming " +
               std::to_string (priming);
    }
};

enum class Readout
{
    FINAL,      // read once at the end: every combination of rate, block store and energy source
    EVERY_10_MS // read every 10 ms: running-sum windows only (re-summing 3 s of ring 100 times a second
                // is what the windows exist to avoid; the ring path is covered by the final readouts)
};

std::vector<Config> configs (Readout readout = Readout::FINAL)
{
    std::vector<Config> out;
    for (std::uint64_t rate : { 48000u, 44100u })
        for (int extraMode : { 0, int (EBUR128_MODE_HISTOGRAM) })
        {
            const int windows = static_cast<int> (rate / 100);
            if (readout == Readout::FINAL)
                out.push_back ({ rate, extraMode, extraMode != 0 ? windows : 0 });
            else if ((rate == 48000) == (extraMode == 0)) // the block store does not affect M and S
                out.push_back ({ rate, extraMode, windows });
        }
    return out;
}

struct StateDeleter
{
    void operator() (Ebur128State* s) const { Ebur128State::destroy (s); }
};
using StatePtr = std::unique_ptr<Ebur128State, StateDeleter>;

/** One stretch of a test signal: per-channel sine amplitude in dBFS (-inf: silence) for `seconds`. */
struct Segment
{
    std::vector<double> levelsDbfs;
    double seconds;
};

/** Interleaved 1 kHz sine with continuous phase across segments. */
std::vector<float> synthesise (const std::vector<Segment>& segments, double rate)
{
    const std::size_t channels = segments.front().levelsDbfs.size();
    std::vector<float> out;
    std::size_t n = 0;
    for (const auto& s : segments)
    {
        const auto frames = static_cast<std::size_t> (std::llround (s.seconds * rate));
        std::vector<double> gains;
        for (double level : s.levelsDbfs)
            gains.push_back (std::pow (10.0, level / 20.0));
        for (std::size_t i = 0; i < frames; ++i, ++n)
        {
            const double phase = std::sin (2.0 * pi * toneHz * static_cast<double> (n) / rate);
            for (std::size_t c = 0; c < channels; ++c)
                out.push_back (static_cast<float> (gains[c] * phase));
        }
    }
    return out;
}

Segment stereo (double dbfs, double seconds)
{
    return { { dbfs, dbfs }, seconds };
}

Segment silence (double seconds)
{
    const double off = -std::numeric_limits<double>::infinity();
    return { { off, off }, seconds };
}

/** Feeds the signal in 10 ms chunks, calling `onChunk` (state, end time in s) after each. */
StatePtr measure (const std::vector<float>& signal,
                  unsigned int channels,
                  const Config& config,
                  const std::function<void (Ebur128State*, double)>& onChunk = {})
{
    StatePtr s (Ebur128State::create (channels, config.rate, allModes | config.extraMode, config.priming, 0));
    EXPECT_NE (s, nullptr);
    if (s == nullptr)
        return s;
    const std::size_t chunk = config.rate / 100;
    const std::size_t frames = signal.size() / channels;
    for (std::size_t done = 0; done < frames;)
    {
        const std::size_t n = std::min (chunk, frames - done);
        EXPECT_EQ (Ebur128State::addFrames (s.get(), signal.data() + done * channels, n), EBUR128_SUCCESS);
        done += n;
        if (onChunk)
            onChunk (s.get(), static_cast<double> (done) / static_cast<double> (config.rate));
    }
    return s;
}

double readMomentary (Ebur128State* s)
{
    double v = -std::numeric_limits<double>::infinity();
    EXPECT_EQ (Ebur128State::loudnessMomentary (s, &v), EBUR128_SUCCESS);
    return v;
}

double readShortTerm (Ebur128State* s)
{
    double v = -std::numeric_limits<double>::infinity();
    EXPECT_EQ (Ebur128State::loudnessShortTerm (s, &v), EBUR128_SUCCESS);
    return v;
}

double readIntegrated (Ebur128State* s)
{
    double v = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (Ebur128State::gatedLoudness (s, &v), EBUR128_SUCCESS);
    return v;
}
} // namespace

// Tech 3341 cases 1 to 6: steady sines and gated sequences; integrated (and for 1, 2 momentary and
// short-term at the end) within +-0.1 LU.
TEST (Conformance, Tech3341IntegratedCases)
{
    struct Case
    {
        int number;
        std::vector<Segment> segments;
        double expectedLufs;
        bool checkMomentaryAndShortTerm;
    };
    const std::vector<Case> cases {
        { 1, { stereo (-23.0, 20.0) }, -23.0, true },
        { 2, { stereo (-33.0, 20.0) }, -33.0, true },
        { 3, { stereo (-36.0, 10.0), stereo (-23.0, 60.0), stereo (-36.0, 10.0) }, -23.0, false },
        { 4,
          { stereo (-72.0, 10.0),
            stereo (-36.0, 10.0),
            stereo (-23.0, 60.0),
            stereo (-36.0, 10.0),
            stereo (-72.0, 10.0) },
          -23.0,
          false },
        { 5, { stereo (-26.0, 20.0), stereo (-20.0, 20.1), stereo (-26.0, 20.0) }, -23.0, false },
        // 5.0: L and R at -28, C at -24, Ls and Rs at -30 dBFS (default designations L R C Ls Rs).
        { 6, { { { -28.0, -28.0, -24.0, -30.0, -30.0 }, 20.0 } }, -23.0, true },
    };

    for (const auto& config : configs())
    {
        SCOPED_TRACE (config.label());
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("Tech 3341 case " + std::to_string (c.number));
            const auto channels = static_cast<unsigned int> (c.segments.front().levelsDbfs.size());
            const auto signal = synthesise (c.segments, static_cast<double> (config.rate));
            auto s = measure (signal, channels, config);
            ASSERT_NE (s, nullptr);
            const double integrated = readIntegrated (s.get());
            std::printf ("[ 3341 #%-2d ] %-32s I %.3f", c.number, config.label().c_str(), integrated);
            EXPECT_NEAR (integrated, c.expectedLufs, loudnessToleranceLu);
            if (c.checkMomentaryAndShortTerm)
            {
                const double m = readMomentary (s.get()), st = readShortTerm (s.get());
                std::printf ("  M %.3f  S %.3f", m, st);
                EXPECT_NEAR (m, c.expectedLufs, loudnessToleranceLu);
                EXPECT_NEAR (st, c.expectedLufs, loudnessToleranceLu);
            }
            std::printf ("\n");
        }
    }
}

// Tech 3341 case 9 (short-term constant after 3 s: 1.34 s at -20 and 1.66 s at -30 dBFS, five times) and
// case 12 (momentary constant after 1 s: 0.18 s at -20 and 0.22 s at -30 dBFS, 25 times).
TEST (Conformance, Tech3341ConstantMomentaryAndShortTerm)
{
    struct Case
    {
        int number;
        double loudSeconds, quietSeconds;
        int repeats;
        bool shortTerm;
        double settleSeconds;
    };
    const std::vector<Case> cases { { 9, 1.34, 1.66, 5, true, 3.0 }, { 12, 0.18, 0.22, 25, false, 1.0 } };

    for (const auto& config : configs (Readout::EVERY_10_MS))
    {
        SCOPED_TRACE (config.label());
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("Tech 3341 case " + std::to_string (c.number));
            std::vector<Segment> segments;
            for (int i = 0; i < c.repeats; ++i)
            {
                segments.push_back (stereo (-20.0, c.loudSeconds));
                segments.push_back (stereo (-30.0, c.quietSeconds));
            }
            const auto signal = synthesise (segments, static_cast<double> (config.rate));
            double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
            auto s = measure (signal, 2, config, [&] (Ebur128State* st, double t) {
                if (t < c.settleSeconds - 1e-9)
                    return;
                const double v = c.shortTerm ? readShortTerm (st) : readMomentary (st);
                lowest = std::min (lowest, v);
                highest = std::max (highest, v);
            });
            std::printf ("[ 3341 #%-2d ] %-32s %s from %.3f to %.3f\n",
                         c.number,
                         config.label().c_str(),
                         c.shortTerm ? "S" : "M",
                         lowest,
                         highest);
            EXPECT_NEAR (lowest, -23.0, loudnessToleranceLu);
            EXPECT_NEAR (highest, -23.0, loudnessToleranceLu);
        }
    }
}

// Tech 3341 cases 10, 11 (3 s tone bursts: maximum short-term) and 13, 14 (0.4 s tone bursts: maximum
// momentary). Twenty bursts each, separated by silence, starting 0, 5, ... 95 ms off the 100 ms grid;
// cases 10 and 13 at -23 dBFS, cases 11 and 14 at -38 ... -19 dBFS in 1 dB steps. Read every 10 ms.
TEST (Conformance, Tech3341MaximumMomentaryAndShortTerm)
{
    struct Case
    {
        int number;
        double burstSeconds;
        bool risingLevels;
        bool shortTerm;
    };
    const std::vector<Case> cases {
        { 10, 3.0, false, true }, { 11, 3.0, true, true }, { 13, 0.4, false, false }, { 14, 0.4, true, false }
    };
    constexpr int numBursts = 20;
    constexpr double offsetStepSeconds = 0.005;

    for (const auto& config : configs (Readout::EVERY_10_MS))
    {
        SCOPED_TRACE (config.label());
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("Tech 3341 case " + std::to_string (c.number));
            // Each burst sits in a slot long enough for the window to empty before the next one.
            const double slotSeconds = 2.0 * c.burstSeconds + 1.0;
            std::vector<Segment> segments;
            std::vector<double> expected, burstStart;
            double t = 0.0;
            for (int i = 0; i < numBursts; ++i)
            {
                const double lead = 0.5 + offsetStepSeconds * i;
                const double level = c.risingLevels ? -38.0 + i : -23.0;
                segments.push_back (silence (lead));
                segments.push_back (stereo (level, c.burstSeconds));
                segments.push_back (silence (slotSeconds - lead - c.burstSeconds));
                expected.push_back (level);
                burstStart.push_back (t + lead);
                t += slotSeconds;
            }
            const auto signal = synthesise (segments, static_cast<double> (config.rate));
            std::vector<double> maxima (numBursts, -std::numeric_limits<double>::infinity());
            auto s = measure (signal, 2, config, [&] (Ebur128State* st, double now) {
                const auto slot = std::min (static_cast<int> (now / slotSeconds - 1e-9), numBursts - 1);
                const double v = c.shortTerm ? readShortTerm (st) : readMomentary (st);
                maxima[static_cast<std::size_t> (slot)] =
                    std::max (maxima[static_cast<std::size_t> (slot)], v);
            });
            double worst = 0.0;
            for (int i = 0; i < numBursts; ++i)
            {
                SCOPED_TRACE ("burst " + std::to_string (i));
                EXPECT_NEAR (maxima[static_cast<std::size_t> (i)],
                             expected[static_cast<std::size_t> (i)],
                             loudnessToleranceLu);
                worst = std::max (
                    worst,
                    std::abs (maxima[static_cast<std::size_t> (i)] - expected[static_cast<std::size_t> (i)]));
            }
            std::printf ("[ 3341 #%-2d ] %-32s max %s worst deviation %.3f LU over %d bursts\n",
                         c.number,
                         config.label().c_str(),
                         c.shortTerm ? "S" : "M",
                         worst,
                         numBursts);
        }
    }
}

// Tech 3341 cases 15 to 19: sines at fs/4, fs/6 and fs/8 with phase offsets; true peak within +0.2/-0.4 dB.
TEST (Conformance, Tech3341TruePeak)
{
    struct Case
    {
        int number;
        double fractionOfRate;
        double phaseDegrees;
        double truePeakDb;
    };
    const std::vector<Case> cases {
        { 15, 1.0 / 4.0, 0.0, -6.0 },  { 16, 1.0 / 4.0, 45.0, -6.0 }, { 17, 1.0 / 6.0, 60.0, -6.0 },
        { 18, 1.0 / 8.0, 67.5, -6.0 }, { 19, 1.0 / 4.0, 45.0, 3.0 },
    };
    for (const auto& config : configs())
    {
        SCOPED_TRACE (config.label());
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("Tech 3341 case " + std::to_string (c.number));
            const auto frames = static_cast<std::size_t> (config.rate * 2);
            const double amplitude = std::pow (10.0, c.truePeakDb / 20.0);
            // A 20 ms raised-cosine fade in and out: an abrupt start would ring (Gibbs) above the tone's
            // peak.
            const auto fadeFrames = static_cast<std::size_t> (config.rate / 50);
            std::vector<float> signal (frames * 2);
            for (std::size_t i = 0; i < frames; ++i)
            {
                const std::size_t edge = std::min (i, frames - 1 - i);
                const double fade = edge >= fadeFrames
                                        ? 1.0
                                        : 0.5 - 0.5 * std::cos (pi * static_cast<double> (edge) / fadeFrames);
                signal[2 * i] = signal[2 * i + 1] = static_cast<float> (
                    fade * amplitude *
                    std::sin (2.0 * pi * c.fractionOfRate * i + c.phaseDegrees * pi / 180.0));
            }
            auto s = measure (signal, 2, config);
            ASSERT_NE (s, nullptr);
            double left = 0.0, right = 0.0;
            ASSERT_EQ (Ebur128State::truePeak (s.get(), 0, &left), EBUR128_SUCCESS);
            ASSERT_EQ (Ebur128State::truePeak (s.get(), 1, &right), EBUR128_SUCCESS);
            const double db = 20.0 * std::log10 (std::max (left, right));
            std::printf ("[ 3341 #%-2d ] %-32s true peak %+.3f dBTP (expected %+.1f)\n",
                         c.number,
                         config.label().c_str(),
                         db,
                         c.truePeakDb);
            EXPECT_LE (db, c.truePeakDb + truePeakOverDb);
            EXPECT_GE (db, c.truePeakDb - truePeakUnderDb);
        }
    }
}

// Tech 3342 cases 1 to 4: loudness range of stepped stereo sines within +-1 LU.
TEST (Conformance, Tech3342LoudnessRange)
{
    struct Case
    {
        int number;
        std::vector<double> levelsDbfs; // 20 s each
        double expectedLu;
    };
    const std::vector<Case> cases { { 1, { -20.0, -30.0 }, 10.0 },
                                    { 2, { -20.0, -15.0 }, 5.0 },
                                    { 3, { -40.0, -20.0 }, 20.0 },
                                    { 4, { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 } };
    for (const auto& config : configs())
    {
        SCOPED_TRACE (config.label());
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("Tech 3342 case " + std::to_string (c.number));
            std::vector<Segment> segments;
            for (double level : c.levelsDbfs)
                segments.push_back (stereo (level, 20.0));
            const auto signal = synthesise (segments, static_cast<double> (config.rate));
            auto s = measure (signal, 2, config);
            ASSERT_NE (s, nullptr);
            double range = -1.0;
            ASSERT_EQ (Ebur128State::loudnessRange (s.get(), &range), EBUR128_SUCCESS);
            std::printf ("[ 3342 #%d  ] %-32s LRA %.3f LU (expected %.0f)\n",
                         c.number,
                         config.label().c_str(),
                         range,
                         c.expectedLu);
            EXPECT_NEAR (range, c.expectedLu, rangeToleranceLu);
        }
    }
}
} // namespace MARIVANE_UNITY_ID
