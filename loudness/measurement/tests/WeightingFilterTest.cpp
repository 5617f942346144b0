/*
 * Checks the five selectable weightings of WeightingFilter, and the K and table-based designs
 * directly, against fixed reference figures and against their own processed output. Tests obtain a
 * filter through makeFilter, then either ask getMagnitude for the designed response, which is
 * linear and goes through toDb for comparison, or run samples through process and
 * processInterleaved. A filter carries state from one process call to the next, so tests that
 * compare runs call reset or build a fresh filter in between. A prepare that fails must drop any
 * earlier setup, after which processing writes nothing and the magnitude reads 1.0.
 */
#include "loudness/measurement/WeightingFilter.h"

#include "loudness/measurement/tests/ScopedAddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double pi = std::numbers::pi;

// A magnitude of 0 gives minus infinity, so responses with a true null are compared as linear
// values instead. Half gain, 0.5, gives about -6.02 dB.
double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

// EXPECT is used because ASSERT needs a function returning void. If prepare fails, the test
// therefore carries on with an unprepared filter, whose magnitude is 1.0, and may report further
// mismatches.
WeightingFilter makeFilter (int type, double rate, int channels = 1, bool normalise = true)
{
    WeightingFilter f;
    EXPECT_TRUE (f.prepare (channels, type, normalise, rate));
    return f;
}

std::vector<double> sine (double frequencyHz, double rate, std::size_t count, double amplitude = 1.0)
{
    std::vector<double> out (count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = amplitude * std::sin (2.0 * pi * frequencyHz * static_cast<double> (i) / rate);
    return out;
}

// Steady-state gain of `count` samples after `settle` samples, as an RMS ratio.
double measuredGain (WeightingFilter& f, double frequencyHz, double rate)
{
    // The first 0.6 s lets the filter's transient die away; only the following 0.2 s is measured.
    // At 100 Hz that window holds about 20 cycles, so a partial cycle at its edge weighs little.
    const auto settle = static_cast<std::size_t> (rate * 0.6);
    const auto count = static_cast<std::size_t> (rate * 0.2);
    const auto in = sine (frequencyHz, rate, settle + count);
    std::vector<double> out (in.size());
    f.process (0, in.data(), out.data(), in.size(), 1.0);
    double inSum = 0.0, outSum = 0.0;
    for (std::size_t i = settle; i < in.size(); ++i)
    {
        inSum += in[i] * in[i];
        outSum += out[i] * out[i];
    }
    // Both sums cover the same samples, so the sample count and the amplitude of the sine cancel
    // out of the ratio.
    return std::sqrt (outSum / inSum);
}
} // namespace

// The magnitude responses at 48 kHz of all five weightings (K normalised), in dB.
TEST (WeightingFilter, ResponsesAt48kHzMatchTheReferenceTable)
{
    // Marks a response of exactly no gain, written in dB like the rest of the table. The loop
    // below recognises it by its infinity.
    constexpr double zero = -std::numeric_limits<double>::infinity();
    struct Row
    {
        double frequencyHz;
        std::array<double, 5> db; // K, ECMA-418, ITU-R 468, A, C
    };
    // Columns are indexed by the type number, so their order must follow the weighting constants,
    // and a sixth weighting would need a wider array. The last row is the Nyquist frequency at 48
    // kHz.
    const std::vector<Row> rows {
        { 0, { zero, -19.53, zero, zero, zero } },          { 20, { -13.97, -24.15, -33.84, -50.40, -6.23 } },
        { 31.5, { -8.49, -20.30, -29.89, -39.54, -3.04 } }, { 63, { -3.36, -14.58, -23.87, -26.23, -0.83 } },
        { 100, { -1.83, -11.09, -19.86, -19.15, -0.31 } },  { 200, { -0.96, -6.86, -13.85, -10.86, -0.04 } },
        { 500, { -0.66, -1.28, -5.92, -3.26, 0.02 } },      { 1000, { 0.00, 0.09, 0.00, 0.00, 0.00 } },
        { 2000, { 2.37, 1.37, 5.65, 1.23, -0.14 } },        { 4000, { 3.27, 6.52, 10.53, 1.13, -0.66 } },
        { 6300, { 3.33, -3.13, 12.20, 0.31, -1.57 } },      { 10000, { 3.34, -10.03, 8.06, -1.40, -3.31 } },
        { 16000, { 3.35, -15.03, -11.87, -3.85, -5.77 } },  { 20000, { 3.35, -22.94, -63.94, -4.83, -6.75 } },
        { 24000, { 3.35, -23.82, zero, -5.16, -7.08 } },
    };

    std::vector<WeightingFilter> filters;
    for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
        filters.push_back (makeFilter (type, 48000.0));

    for (const auto& row : rows)
        for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " at " + std::to_string (row.frequencyHz) +
                          " Hz");
            const double magnitude = filters[static_cast<std::size_t> (type)].getMagnitude (row.frequencyHz);
            const double expected = row.db[static_cast<std::size_t> (type)];
            if (std::isinf (expected))
            {
                // No finite dB tolerance works around minus infinity, so a null only has to lie
                // below 1e-6, which is -120 dB.
                EXPECT_LT (magnitude, 1e-6);
            }
            else
            {
                // The table is rounded to two decimals, which alone can be off by 0.005 dB; the
                // tolerance adds just a sliver to that.
                EXPECT_NEAR (toDb (magnitude), expected, 0.0051);
            }
        }
}

TEST (WeightingFilter, KWeightingCoefficientsAndNormalisation)
{
    const auto normalised = makeFilter (WEIGHTING_TYPE_K, 48000.0, 1, true);
    const auto plain = makeFilter (WEIGHTING_TYPE_K, 48000.0, 1, false);
    // Normalising scales K to unity gain at 1 kHz. The plain design reads 0.698 dB there, and the
    // first numerator coefficients further down show the same factor: 1.41664 / 1.53512 = 0.9228,
    // or -0.698 dB.
    EXPECT_NEAR (normalised.getMagnitude (1000.0), 1.0, 1e-12);
    EXPECT_NEAR (toDb (plain.getMagnitude (1000.0)), 0.698, 0.001);

    // The response holds up to the highest rate, also near DC where the 4th-order polynomials cancel.
    for (double hz : { 5.0, 20.0, 100.0, 997.0, 10000.0 })
    {
        SCOPED_TRACE (hz);
        const auto high = makeFilter (WEIGHTING_TYPE_K, 2822400.0, 1, false);
        EXPECT_NEAR (toDb (high.getMagnitude (hz)), toDb (plain.getMagnitude (hz)), 0.1);
    }

    // BS.1770-4 Table 1 and 2 coefficients at 48 kHz, multiplied out (unnormalised).
    KWeightingFilter k;
    k.prepare (1, false, 48000.0);
    const std::array<double, 5> pb { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const std::array<double, 3> pa { 1.0, -1.69065929318241, 0.73248077421585 };
    const std::array<double, 3> ra { 1.0, -1.99004745483398, 0.99007225036621 };
    // Polynomial product of pb with the second stage's numerator { 1, -2, 1 }. For example b[1] =
    // -2.69170 - 2 * 1.53512 = -5.76195. That second factor is a double zero at DC, which is why K
    // has no gain at 0 Hz.
    const std::array<double, 5> b {
        pb[0], pb[1] - 2 * pb[0], pb[0] - 2 * pb[1] + pb[2], pb[1] - 2 * pb[2], pb[2]
    };
    // Product of the two stage denominators pa and ra, in rising powers of delay. For example a[1]
    // = -1.99005 - 1.69066 = -3.68071, the same as in the normalised design, since normalising
    // only changes the numerator.
    const std::array<double, 5> a {
        1.0, ra[1] + pa[1], ra[2] + pa[1] * ra[1] + pa[2], pa[1] * ra[2] + pa[2] * ra[1], pa[2] * ra[2]
    };
    for (std::size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (k.getNumerator()[i], b[i], 1e-8);
        EXPECT_NEAR (k.getDenominator()[i], a[i], 1e-8);
    }

    // The normalised design at 48 kHz, to 12 significant digits.
    KWeightingFilter kn;
    kn.prepare (1, true, 48000.0);
    const std::array<double, 5> bn {
        1.41663668766, -5.31721176649, 7.49040867551, -4.6957288022, 1.10589520552
    };
    const std::array<double, 5> an { 1.0, -3.68070674802, 5.08704524797, -3.13154635145, 0.725208888478 };
    for (std::size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        // The tolerance is relative because rounding to 12 significant digits shifts a value by at
        // most 5e-12 of its size.
        EXPECT_NEAR (kn.getNumerator()[i], bn[i], 1e-11 * std::abs (bn[i]));
        EXPECT_NEAR (kn.getDenominator()[i], an[i], 1e-11 * std::abs (an[i]));
    }
}

TEST (WeightingFilter, Itu468HitsItsAnchorsAtEveryTableRate)
{
    for (double rate : LoudnessContourIIR::tableRatesHz)
    {
        SCOPED_TRACE (rate);
        const auto f = makeFilter (WEIGHTING_TYPE_ITU468, rate);
        // 176.4 kHz reads +0.05 dB at 1 kHz with its stored pole set.
        EXPECT_NEAR (toDb (f.getMagnitude (1000.0)), 0.0, 0.06);
        EXPECT_NEAR (toDb (f.getMagnitude (6300.0)), 12.2, 0.005);
        EXPECT_NEAR (toDb (f.getMagnitude (31.5)), -29.9, 0.1);
        EXPECT_NEAR (toDb (f.getMagnitude (100.0)), -19.8, 0.15);
        // Both ends of the band must be nulls at each table rate, not only at 48 kHz.
        EXPECT_LT (f.getMagnitude (0.0), 1e-9);
        EXPECT_LT (f.getMagnitude (rate / 2.0), 1e-6);
    }
}

// The derived ECMA-418 tables must follow the 48 kHz reference within 0.1 dB from 50 Hz to 8 kHz.
TEST (WeightingFilter, Ecma418TablesMatchThe48kHzResponseAtEveryRate)
{
    const auto reference = makeFilter (WEIGHTING_TYPE_ECMA418, 48000.0);
    constexpr int numChecks = 2000;
    for (double rate : LoudnessContourIIR::tableRatesHz)
    {
        SCOPED_TRACE (rate);
        const auto f = makeFilter (WEIGHTING_TYPE_ECMA418, rate);
        double worst = 0.0;
        for (int i = 0; i <= numChecks; ++i)
        {
            // Steps evenly in log frequency: i = 0 gives 50 Hz, i = 1000 about 632 Hz and i = 2000
            // gives 8 kHz.
            const double hz = 50.0 * std::pow (8000.0 / 50.0, i / double (numChecks));
            const double error = std::abs (toDb (f.getMagnitude (hz)) - toDb (reference.getMagnitude (hz)));
            // std::max (worst, NaN) would return worst and hide the NaN, so a non-finite error is
            // replaced by a huge one that fails the check.
            worst = std::max (worst, std::isfinite (error) ? error : 1e9);
        }
        std::printf ("[ ECMA-418 ] %6.0f Hz: max error %.4f dB from 50 Hz to 8 kHz\n", rate, worst);
        EXPECT_LT (worst, 0.1);
        // 20 Hz lies below the band checked above, so a much looser match is accepted.
        EXPECT_NEAR (toDb (f.getMagnitude (20.0)), toDb (reference.getMagnitude (20.0)), 1.5);

        // No out-of-band bump above the reference's level near 24 kHz.
        for (double hz = 8000.0; hz <= rate / 2.0; hz *= 1.05)
            EXPECT_LT (toDb (f.getMagnitude (hz)), 6.6) << hz;
    }
}

TEST (WeightingFilter, NearestTableRate)
{
    struct Case
    {
        double rate;
        double expected;
    };
    // 46050, 38050, 92100 and 184200 lie exactly halfway between two table rates and must go to
    // the lower one: 46050 is 1950 from both 44100 and 48000. 8000 and 1e6 fall outside the table
    // and take its lowest and highest rate.
    const std::vector<Case> cases { { 50000.0, 48000.0 }, { 46050.0, 44100.0 },  { 8000.0, 22050.0 },
                                    { 1e6, 192000.0 },    { 92100.0, 88200.0 },  { 96000.0, 96000.0 },
                                    { 38050.0, 32000.0 }, { 184200.0, 176400.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (LoudnessContourIIR::tableRatesHz[static_cast<std::size_t> (
                       LoudnessContourIIR::nearestTableRateIndex (c.rate))],
                   c.expected);
    }
    // 50 kHz designs exactly the 48 kHz ECMA-418 sections.
    LoudnessContourIIR at50k, at48k;
    at50k.designEcma418 (1, 50000.0);
    at48k.designEcma418 (1, 48000.0);
    // ASSERT, because the next line indexes section 7. The coefficient there must match exactly:
    // the stored table is used as it is, without being adapted to 50 kHz.
    ASSERT_EQ (at50k.getSections().size(), 22u);
    EXPECT_EQ (at50k.getSections()[7].a1, at48k.getSections()[7].a1);
}

TEST (WeightingFilter, InvalidPreparationLeavesTheFilterUnprepared)
{
    struct Case
    {
        int channels, type;
        double rate;
        const char* label;
    };
    const std::vector<Case> cases { { 1, 5, 48000.0, "type 5" },
                                    { 1, -1, 48000.0, "type -1" },
                                    { 0, 0, 48000.0, "no channels" },
                                    { 2, 3, 0.0, "rate 0" },
                                    { 2, 3, std::numeric_limits<double>::quiet_NaN(), "rate NaN" },
                                    { 2, 0, std::numeric_limits<double>::infinity(), "rate infinite" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        WeightingFilter f;
        // Preparing successfully first shows that the failing call discards a working setup rather
        // than leaving it in force.
        ASSERT_TRUE (f.prepare (2, WEIGHTING_TYPE_A, true, 48000.0));
        EXPECT_FALSE (f.prepare (c.channels, c.type, true, c.rate));
        EXPECT_FALSE (f.isPrepared());
        EXPECT_EQ (f.getNumChannels(), 0);
        EXPECT_EQ (f.getMagnitude (100.0), 1.0);
        // Input 0.5 and output 7.0 differ from each other and from 0, so passing the input through
        // or clearing the output would both be noticed. 32 frames fill the 64 samples at the two
        // channels of the earlier setup.
        std::vector<float> in (64, 0.5f), out (64, 7.0f);
        f.process (0, in.data(), out.data(), in.size(), 1.0);
        f.processInterleaved (in.data(), out.data(), 32, 1.0);
        for (float v : out)
            ASSERT_EQ (v, 7.0f);
    }
}

// A channel count whose delay states cannot be allocated is refused, not thrown out of prepare.
TEST (WeightingFilter, UnallocatableChannelCountIsRefused)
{
    MARIVANE_SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
    {
        SCOPED_TRACE (type);
        WeightingFilter f;
        // Starts as true so that the check below can pass only if prepare really returned false.
        bool prepared = true;
        {
            // The inner block ends the limit's lifetime before the checks and the second prepare,
            // which need to allocate normally. Even a single double per channel would take about
            // 16 GiB at this channel count.
            ScopedAddressSpaceLimit limit;
            // Leaves the test before the huge request is made if the limit did not take hold.
            ASSERT_TRUE (limit.isActive());
            prepared = f.prepare (std::numeric_limits<int>::max(), type, false, 48000.0);
        }
        EXPECT_FALSE (prepared);
        EXPECT_FALSE (f.isPrepared());
        EXPECT_EQ (f.getNumChannels(), 0);
        EXPECT_EQ (f.getMagnitude (100.0), 1.0);
        EXPECT_TRUE (f.prepare (2, type, false, 48000.0)); // still usable afterwards
    }
}

TEST (WeightingFilter, MagnitudesAreFiniteAndLimitedToNyquist)
{
    // 8 kHz and 384 kHz lie outside the table rates, so the table-based weightings run there with
    // a design meant for another rate.
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " at " + std::to_string (rate));
            const auto f = makeFilter (type, rate);
            for (double hz = 0.0; hz <= rate / 2.0; hz += rate / 2000.0)
                ASSERT_TRUE (std::isfinite (f.getMagnitude (hz))) << hz;
            // Frequencies are clamped, not wrapped: on the unit circle the sample rate coincides
            // with DC, but here it must read as Nyquist. Negative values read as 0 Hz.
            EXPECT_EQ (f.getMagnitude (rate), f.getMagnitude (rate / 2.0));
            EXPECT_EQ (f.getMagnitude (-5.0), f.getMagnitude (0.0));
        }
}

// Processing must realise the designed response: a settled sine comes out with getMagnitude's gain.
TEST (WeightingFilter, ProcessedSineGainFollowsTheMagnitudeResponse)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 192000.0, 384000.0 })
        for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
            for (double hz : { 100.0, 997.0, 5000.0 })
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " rate " + std::to_string (rate) + " at " +
                              std::to_string (hz));
                // A new filter for each tone keeps the tail of the previous one out of the
                // measurement.
                auto f = makeFilter (type, rate, 1, false);
                EXPECT_NEAR (toDb (measuredGain (f, hz, rate)), toDb (f.getMagnitude (hz)), 0.01);
            }
}

// Every form and chunking gives the same result; reset reproduces the first run.
TEST (WeightingFilter, FormsChunkingAndResetAgree)
{
    constexpr int channels = 3;
    constexpr std::size_t frames = 4000;
    const double rate = 44100.0;
    std::vector<double> interleaved (frames * channels);
    // The quadratic phase sweeps the cosine's frequency, giving broad content. Since i also counts
    // across channels, each channel gets a different signal, so mixed-up channels would show.
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = 0.6 * std::sin (0.37 * static_cast<double> (i)) + 0.2 * std::cos (0.011 * i * i);
    // The float values are the common input of all the forms; widening them to double later is
    // exact, so input rounding cannot cause differences.
    std::vector<float> interleavedFloat (interleaved.begin(), interleaved.end());

    for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
    {
        SCOPED_TRACE (type);
        auto f = makeFilter (type, rate, channels);
        std::vector<double> whole (interleaved.size());
        f.processInterleaved (interleavedFloat.data(), whole.data(), frames, 2.0);

        // Reset, then varying chunk sizes (1, odd, large) through the interleaved float-in, double-out form.
        f.reset();
        std::vector<double> chunked (interleaved.size());
        // The list sums to 2391 frames and then repeats: 1, 7, 1 and 333 bring the total to 2733,
        // and the next chunk is cut from 2048 to the remaining 1267.
        const std::size_t chunks[] = { 1, 7, 1, 333, 2048, 1 };
        std::size_t done = 0, k = 0;
        while (done < frames)
        {
            const std::size_t n = std::min (chunks[k++ % std::size (chunks)], frames - done);
            f.processInterleaved (
                interleavedFloat.data() + done * channels, chunked.data() + done * channels, n, 2.0);
            done += n;
        }
        // Exact equality holds only if the state carries over between calls without any dependence
        // on block boundaries.
        EXPECT_EQ (whole, chunked);

        // Per channel through the double-in, float-out form.
        f.reset();
        // One reset serves all channels: each keeps its own state, so running them one after
        // another must match the interleaved run.
        for (int c = 0; c < channels; ++c)
        {
            std::vector<double> in (frames);
            std::vector<float> out (frames);
            for (std::size_t i = 0; i < frames; ++i)
                in[i] = static_cast<double> (interleavedFloat[i * channels + static_cast<std::size_t> (c)]);
            f.process (c, in.data(), out.data(), frames, 2.0);
            for (std::size_t i = 0; i < frames; i += 97)
                ASSERT_FLOAT_EQ (out[i],
                                 static_cast<float> (whole[i * channels + static_cast<std::size_t> (c)]));
        }

        // A bad channel, a zero scale or null buffers write nothing.
        std::vector<double> untouched (16, 3.0);
        f.process (channels, interleaved.data(), untouched.data(), 16, 1.0);
        f.process (-1, interleaved.data(), untouched.data(), 16, 1.0);
        f.process (0, interleaved.data(), untouched.data(), 16, 0.0);
        // The template arguments are spelled out because a sample type cannot be deduced from
        // nullptr.
        f.process<double, double> (0, nullptr, untouched.data(), 16, 1.0);
        EXPECT_EQ (untouched, std::vector<double> (16, 3.0));
    }
}

// A NaN or infinite sample enters as silence: the filter keeps working after it.
TEST (WeightingFilter, NonFiniteInputDoesNotPoisonTheState)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
        for (float value : bad)
        {
            SCOPED_TRACE (type);
            auto dirty = makeFilter (type, 48000.0, 2);
            auto clean = makeFilter (type, 48000.0, 2);
            std::vector<float> in (2 * 4800);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
            auto withBad = in;
            // With two interleaved channels, index 101 is frame 50 of the second channel. The
            // clean run gets 0 at the same place.
            withBad[101] = value;
            in[101] = 0.0f;
            std::vector<double> a (in.size()), b (in.size());
            clean.processInterleaved (in.data(), a.data(), in.size() / 2, 1.0);
            dirty.processInterleaved (withBad.data(), b.data(), in.size() / 2, 1.0);
            // NaN never equals itself, so one NaN left in the output, as from a recursive state
            // that had absorbed it, would fail this comparison.
            EXPECT_EQ (a, b);
        }
}
} // namespace MARIVANE_UNITY_ID
