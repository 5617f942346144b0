/*
 * Checks the filter design functions numerically, from their input limits up to whole responses.
 * Expected values come from literal tables or from analogue prototypes in biquad_reference, so the
 * coefficients are not measured against their own formulas. A shape goes through designWith to a
 * section, coefficientsOf reduces that to five numbers, and these are compared directly or turned
 * into a response. Where a reference needs the limited corner, the test calls clampDesignFrequency
 * itself, so an error there would reach both sides; the literal table for the clamp is what pins
 * it down. The tests share no mutable state and can run in any order.
 */
#include "loudness/contour/LoudnessBiquad.h"

#include "loudness/contour/tests/BiquadDesigns.h"
#include "loudness/contour/tests/BiquadReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

using namespace LoudnessBiquad;
namespace ref = biquad_reference;
using namespace biquad_designs;

namespace
{

// A magnitude of 0 gives -infinity rather than an error, which lets a perfect null pass the "below
// -150 dB" comparison further down. Amplitude, not power: 0.5 gives about -6.02 dB.
double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

void expectCoefficientsNear (const ref::Coefficients& actual,
                             const ref::Coefficients& expected,
                             double tolerance)
{
    EXPECT_NEAR (actual.b0, expected.b0, tolerance);
    EXPECT_NEAR (actual.b1, expected.b1, tolerance);
    EXPECT_NEAR (actual.b2, expected.b2, tolerance);
    EXPECT_NEAR (actual.a1, expected.a1, tolerance);
    EXPECT_NEAR (actual.a2, expected.a2, tolerance);
}
} // namespace

//==============================================================================
TEST (LoudnessBiquad, ClampDesignFrequency)
{
    struct Case
    {
        float frequencyHz;
        double rate;
        float fraction;
        float expected;
        const char* label;
    };
    // The upper limit is the fraction, itself capped at 0.999, times half the rate: 0.98 x 24000 =
    // 23520 at 48 kHz. The lower limit is 20 Hz unless the upper one is smaller, as at a rate of
    // 30 Hz, where both become 0.98 x 15 = 14.7. A fraction that is not a number gives the same
    // result as 0.98, and a rate of zero or less switches the limits off.
    const Case cases[] {
        { 30000.0f, 44100.0, 0.98f, 21609.0f, "30 kHz at 44.1 kHz is designed at 0.98 x 22050" },
        { 1000.0f, 30.0, 0.98f, 14.7f, "at 30 Hz every frequency becomes 14.7 Hz" },
        { 1.0f, 30.0, 0.98f, 14.7f, "the low limit follows a high limit below 20 Hz" },
        { 1000.0f, 48000.0, 0.98f, 1000.0f, "inside the range" },
        { 10.0f, 48000.0, 0.98f, 20.0f, "below 20 Hz" },
        { -5.0f, 48000.0, 0.98f, 20.0f, "negative" },
        { 0.0f, 384000.0, 0.98f, 20.0f, "zero" },
        { 1e-30f, 8000.0, 0.98f, 20.0f, "tiny" },
        { infinity, 48000.0, 0.98f, 23520.0f, "positive infinity" },
        { -infinity, 48000.0, 0.98f, 20.0f, "negative infinity" },
        { 24000.0f, 48000.0, 0.98f, 23520.0f, "at Nyquist" },
        { 30000.0f, 48000.0, 2.0f, 0.999f * 24000.0f, "fraction above 0.999" },
        { 30000.0f, 48000.0, notANumber, 23520.0f, "fraction not a number" },
        { 30000.0f, 0.0, 0.98f, 30000.0f, "rate 0 leaves the frequency unchanged" },
        { -3.0f, -48000.0, 0.98f, -3.0f, "negative rate leaves it unchanged" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_FLOAT_EQ (clampDesignFrequency (c.frequencyHz, c.rate, c.fraction), c.expected);
    }
    // A frequency that is not a number is passed through, unlike a fraction that is not one. It
    // needs its own check because a NaN never compares equal, so it cannot be a row of the table.
    EXPECT_TRUE (std::isnan (clampDesignFrequency (notANumber, 48000.0, 0.98f)));
}

TEST (LoudnessBiquad, ClampsOfQAndBandGainAndTheAdaptiveBandQ)
{
    struct Case
    {
        float value;
        float expected;
        const char* label;
    };
    // Q is held to 0.2 to 20, and a negative Q lands on the lower limit instead of being mirrored.
    for (const Case& c : { Case { 50.0f, 20.0f, "Q 50" },
                           Case { 0.1f, 0.2f, "Q 0.1" },
                           Case { 0.707f, 0.707f, "Q 0.707" },
                           Case { -1.0f, 0.2f, "Q -1" },
                           Case { infinity, 20.0f, "Q infinite" } })
    {
        SCOPED_TRACE (c.label);
        EXPECT_FLOAT_EQ (clampQ (c.value), c.expected);
    }
    // Band gain is held to -15 to +15 dB. Not a number becomes 0 dB, the neutral gain, while an
    // infinity goes to the limit on its side.
    for (const Case& c : { Case { 20.0f, 15.0f, "+20 dB" },
                           Case { -20.0f, -15.0f, "-20 dB" },
                           Case { 6.0f, 6.0f, "+6 dB" },
                           Case { notANumber, 0.0f, "not a number" },
                           Case { -infinity, -15.0f, "-infinity" } })
    {
        SCOPED_TRACE (c.label);
        EXPECT_FLOAT_EQ (clampBandGain (c.value), c.expected);
    }

    struct QCase
    {
        bool adaptive;
        float q, gainDb, expected;
        const char* label;
    };
    // With the flag set, Q is multiplied by 10^(|gain| / 26) and then held to at most 20. For Q
    // 0.707 at 6 dB the factor is 10^(6/26) = 1.70125, which gives about 1.203. The Q 2 row needs
    // a factor of 10 and so meets the limit exactly, while the rows at 200 dB and infinity have to
    // be cut back to it. Without the flag just the plain Q limits apply.
    const QCase qCases[] {
        { true, 1.0f, 12.0f, 2.8942661f, "Q 1 at 12 dB: 10^(12/26)" },
        { true, 1.0f, -12.0f, 2.8942661f, "cuts narrow the band like boosts" },
        { true, 10.0f, 26.0f, 20.0f, "Q 10 at 26 dB reaches the top" },
        { true, 0.707f, 6.0f, 0.707f * 1.7012543f, "Q 0.707 at 6 dB" },
        { true, 0.707f, 0.0f, 0.707f, "0 dB keeps Q" },
        { true, 2.0f, 26.0f, 20.0f, "a band at 26 dB is ten times narrower" },
        { true, 1.0f, 200.0f, 20.0f, "very large gains stop at 20" },
        { true, 1.0f, infinity, 20.0f, "infinite gain stops at 20" },
        { true, 1.0f, notANumber, 1.0f, "a gain that is not a number counts as 0 dB" },
        { false, 50.0f, 12.0f, 20.0f, "without the flag Q 50 gives 20" },
        { false, 0.1f, 12.0f, 0.2f, "without the flag Q 0.1 gives 0.2" },
        { false, 3.0f, 12.0f, 3.0f, "without the flag the gain does nothing" },
    };
    for (const auto& c : qCases)
    {
        SCOPED_TRACE (c.label);
        // The tolerance is relative, so at Q 20 it would accept 20.0002. The check below it
        // therefore tests the upper limit without any tolerance.
        EXPECT_NEAR (limitBandQ (c.adaptive, c.q, c.gainDb), c.expected, 1e-5f * c.expected);
        EXPECT_LE (limitBandQ (c.adaptive, c.q, c.gainDb), maxQ);
    }
}

TEST (LoudnessBiquad, ButterworthSectionQs)
{
    // The length of qs doubles as the expected section count. A first-order section is signalled
    // by firstOrder alone and has no entry in the list.
    struct Case
    {
        int order;
        bool firstOrder;
        std::vector<float> qs;
    };
    // The Qs follow 1 / (2 cos t), with t the angle of each pole pair from the negative real axis,
    // in rising order. For order 4 the angles are 22.5 and 67.5 degrees, giving 0.5412 and 1.3066.
    // Odd orders add one real pole, so order 3 has a single pair at 60 degrees with Q 1. Orders
    // below 1 give no sections at all.
    const Case cases[] {
        { -1, false, {} },
        { 0, false, {} },
        { 1, true, {} },
        { 2, false, { 0.70710677f } },
        { 3, true, { 1.0f } },
        { 4, false, { 0.5412f, 1.3066f } },
        { 5, true, { 0.6180f, 1.6180f } },
        { 6, false, { 0.5176f, 0.7071f, 1.9319f } },
        { 7, true, { 0.5550f, 0.8019f, 2.2470f } },
        { 8, false, { 0.5098f, 0.6013f, 0.9000f, 2.5629f } },
        { 9, false, { 0.5098f, 0.6013f, 0.9000f, 2.5629f } }, // designed as 8
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("order " + std::to_string (c.order));
        const ButterworthSections b = butterworthSectionQs (c.order);
        EXPECT_EQ (b.firstOrder, c.firstOrder);
        // Fatal on purpose of indexing: the loop below runs to b.count and would read past the end
        // of c.qs if the counts differed.
        ASSERT_EQ (b.count, static_cast<int> (c.qs.size()));
        for (int k = 0; k < b.count; ++k)
            EXPECT_NEAR (b.qs[static_cast<std::size_t> (k)], c.qs[static_cast<std::size_t> (k)], 5e-5f);
    }
    // Exact to float: the second-order Q is 1 / sqrt 2 rounded.
    EXPECT_EQ (butterworthSectionQs (2).qs[0], butterworthQ);

    // The product of a Butterworth filter's section Qs with its first-order pole gives |H| = 1/sqrt 2 at
    // the corner: the analogue magnitude of every order is 1 / sqrt (1 + w^2n).
    for (int order = 1; order <= 8; ++order)
    {
        const ButterworthSections b = butterworthSectionQs (order);
        // One frequency below the corner, the corner itself and one above it, in units of the
        // corner frequency. At w = 1 every order must give 0.7071; at w = 2.7 order 8 has already
        // fallen to about 0.00035.
        for (double w : { 0.3, 1.0, 2.7 })
        {
            // The real pole of an odd order contributes 1 / (1 + jw). Even orders start from 1 so
            // that the product holds just the second-order sections.
            std::complex<double> h = b.firstOrder ? 1.0 / std::complex<double> (1.0, w) : 1.0;
            for (int k = 0; k < b.count; ++k)
                h *= ref::prototype (ref::Shape::LOW_PASS, b.qs[static_cast<std::size_t> (k)], 0.0).at (w);
            // The Qs are stored as floats, so the product cannot match the closed form to double
            // precision; 2e-6 leaves room for that rounding.
            EXPECT_NEAR (std::abs (h), 1.0 / std::sqrt (1.0 + std::pow (w, 2.0 * order)), 2e-6)
                << "order " << order << " at " << w;
        }
    }
}

//==============================================================================
// Coefficients against the bilinear transform of each design's analogue prototype, computed from
// K = tan (w0 / 2) rather than from sin and cos, at a table of rates, corners and settings.
TEST (LoudnessBiquad, CoefficientsMatchTheBilinearTransformOfTheirPrototypes)
{
    struct Setting
    {
        float frequencyHz, q, gainDb;
    };
    // The rows reach both ends of the Q range and go up to 60 dB either way, far past the 15 dB
    // band limit, so the designers are tested beyond what clampBandGain lets through. For shelves
    // the q column is halved and used as a slope.
    const std::vector<Setting> settings {
        { 20.0f, 0.707f, 6.0f },   { 100.0f, 0.2f, -15.0f },  { 1000.0f, 0.70710677f, 12.0f },
        { 1000.0f, 20.0f, -6.0f }, { 5000.0f, 2.5f, 3.0f },   { 12000.0f, 1.0f, -24.0f },
        { 19000.0f, 4.0f, 15.0f }, { 3500.0f, 0.5f, -60.0f }, { 250.0f, 10.0f, 60.0f },
    };
    const std::vector<double> rates { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

    for (const ref::Shape shape : allShapes)
        for (const double fs : rates)
            for (const auto& s : settings)
            {
                // The designer below receives the unlimited frequency while the reference receives
                // this one, so the comparison also proves that the designer applies the limit
                // itself. At a rate of 8 kHz the 19 kHz row is designed at 0.98 x 4000 = 3920 Hz.
                const float f = clampDesignFrequency (s.frequencyHz, fs, designFrequencyFraction);
                // Shelves take a slope; keep it inside the slope guard, where the prototype holds.
                const double a = std::pow (10.0, s.gainDb / 40.0);
                // The largest slope the guard lets through. For the 60 dB row a is about 31.62 and
                // the limit about 1.067, so the halved q of 5 is replaced by 0.9 x 1.067 = 0.96.
                const double maxSlope = (a + 1.0 / a) / (a + 1.0 / a - 2.0 + 0.0025);
                const float q = isShelf (shape)
                                    ? static_cast<float> (std::min<double> (s.q / 2.0f, 0.9 * maxSlope))
                                    : s.q;
                SCOPED_TRACE (nameOf (shape) + " at " + std::to_string (fs) + " Hz, f " + std::to_string (f) +
                              ", q " + std::to_string (q) + ", g " + std::to_string (s.gainDb));
                const EqSection designed = designWith (shape, fs, s.frequencyHz, q, s.gainDb);
                const auto expected = ref::design (shape, fs, f, q, s.gainDb);
                // Relative to the largest coefficient (a 60 dB shelf's b0 reaches 1000).
                const double scale = std::max ({ 1.0, std::abs (expected.b0), std::abs (expected.b1) });
                expectCoefficientsNear (coefficientsOf (designed), expected, 1e-9 * scale);
                // A first-order design must leave its second-order terms at exactly zero, not
                // merely within the tolerance above.
                if (shape == ref::Shape::FIRST_ORDER_LOW_PASS || shape == ref::Shape::FIRST_ORDER_HIGH_PASS)
                {
                    EXPECT_EQ (designed.b2, 0.0);
                    EXPECT_EQ (designed.a2, 0.0);
                }
            }
}

// Values every designer must meet by construction, independent of the formulas: the gain at the
// corner, at DC and at Nyquist.
TEST (LoudnessBiquad, TellingResponsesAtCornerDcAndNyquist)
{
    const double sqrtHalfDb = toDb (std::sqrt (0.5));
    struct Case
    {
        ref::Shape shape;
        float q, gainDb;
        double atCornerDb, atDcDb, atNyquistDb;
    };
    // Marks a null in the table. It is a signal for the check below, not a value that the response
    // has to reach.
    constexpr double zero = -std::numeric_limits<double>::infinity();
    // At the corner a low or high pass has a gain equal to its Q, so Q 4 gives about +12.04 dB and
    // Q 0.5 about -6.02 dB. A shelf reaches half its gain in dB there, such as 6 dB of 12,
    // whatever its slope; the q column holds the slope in those two rows.
    const Case cases[] {
        { ref::Shape::FIRST_ORDER_LOW_PASS, 0.0f, 0.0f, sqrtHalfDb, 0.0, zero },
        { ref::Shape::FIRST_ORDER_HIGH_PASS, 0.0f, 0.0f, sqrtHalfDb, zero, 0.0 },
        { ref::Shape::LOW_PASS, butterworthQ, 0.0f, sqrtHalfDb, 0.0, zero },
        { ref::Shape::LOW_PASS, 4.0f, 0.0f, toDb (4.0), 0.0, zero },
        { ref::Shape::HIGH_PASS, 0.5f, 0.0f, toDb (0.5), zero, 0.0 },
        { ref::Shape::BAND_PASS, 3.0f, 0.0f, 0.0, zero, zero },
        { ref::Shape::NOTCH, 1.0f, 0.0f, zero, 0.0, 0.0 },
        { ref::Shape::PEAK, 2.0f, 9.0f, 9.0, 0.0, 0.0 },
        { ref::Shape::PEAK, 0.2f, -15.0f, -15.0, 0.0, 0.0 },
        { ref::Shape::LOW_SHELF, 1.0f, 12.0f, 6.0, 12.0, 0.0 },
        { ref::Shape::HIGH_SHELF, 0.5f, -10.0f, -5.0, 0.0, -10.0 },
    };
    // The highest corner, 3 kHz, stays under the limit of 3920 Hz at the lowest rate. No corner is
    // moved, so the response can be read at f itself.
    for (const double fs : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
        for (const float f : { 100.0f, 1000.0f, 3000.0f })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (nameOf (c.shape) + " at " + std::to_string (fs) + " Hz, corner " +
                              std::to_string (f));
                const auto designed = coefficientsOf (designWith (c.shape, fs, f, c.q, c.gainDb));
                const auto check = [&] (double at, double expectedDb) {
                    const double db = toDb (std::abs (ref::response (designed, fs, at)));
                    // Rounding can leave a tiny remainder where a null is expected, so nulls are
                    // checked against a ceiling of -150 dB and the other values against a narrow
                    // tolerance.
                    if (std::isinf (expectedDb))
                    {
                        EXPECT_LT (db, -150.0) << "at " << at << " Hz";
                    }
                    else
                    {
                        EXPECT_NEAR (db, expectedDb, 1e-6) << "at " << at << " Hz";
                    }
                };
                check (f, c.atCornerDb);
                check (0.0, c.atDcDb);
                check (fs / 2.0, c.atNyquistDb);
            }
}

// The response of every design evaluated through sectionResponse against the analogue prototype at
// the frequency the bilinear transform maps there, on a table of rates and frequencies.
TEST (LoudnessBiquad, MagnitudeResponsesMatchThePrototypesAcrossRates)
{
    struct Setting
    {
        ref::Shape shape;
        float frequencyHz, q, gainDb;
    };
    // The shelf slopes of 0.8 and 1 lie inside the slope guard for their gains, so the prototype
    // needs no adjusted slope here. Some corners are too high for the lower rates, such as 15 kHz
    // at 16 kHz, and are designed at the limited frequency instead.
    const std::vector<Setting> settings {
        { ref::Shape::FIRST_ORDER_LOW_PASS, 8000.0f, 0.0f, 0.0f },
        { ref::Shape::FIRST_ORDER_HIGH_PASS, 40.0f, 0.0f, 0.0f },
        { ref::Shape::LOW_PASS, 15000.0f, 0.9f, 0.0f },
        { ref::Shape::HIGH_PASS, 30.0f, 2.5629f, 0.0f },
        { ref::Shape::BAND_PASS, 2000.0f, 8.0f, 0.0f },
        { ref::Shape::NOTCH, 60.0f, 20.0f, 0.0f },
        { ref::Shape::PEAK, 3150.0f, 1.4f, -9.5f },
        { ref::Shape::PEAK, 80.0f, 0.2f, 15.0f },
        { ref::Shape::LOW_SHELF, 200.0f, 0.8f, 7.0f },
        { ref::Shape::HIGH_SHELF, 6000.0f, 1.0f, -12.0f },
    };
    const std::vector<double> rates { 8000.0, 16000.0, 44100.0, 48000.0, 88200.0, 192000.0, 384000.0 };
    const std::vector<double> frequencies { 0.0,     10.0,    31.5,    63.0,    125.0,  250.0,
                                            500.0,   1000.0,  2000.0,  3000.0,  3900.0, 8000.0,
                                            12500.0, 16000.0, 20000.0, 40000.0, 96000.0 };
    for (const double fs : rates)
        for (const auto& s : settings)
        {
            const EqSection section = designWith (s.shape, fs, s.frequencyHz, s.q, s.gainDb);
            const double f = clampDesignFrequency (s.frequencyHz, fs, designFrequencyFraction);
            for (const double fx : frequencies)
            {
                // The bilinear transform maps half the rate to an infinite analogue frequency, so
                // the prototype is evaluated strictly below it.
                if (fx >= fs / 2.0)
                    continue;
                SCOPED_TRACE (nameOf (s.shape) + " at " + std::to_string (fs) + " Hz, " +
                              std::to_string (fx) + " Hz");
                const auto expected = std::abs (ref::prototypeResponse (s.shape, fs, f, s.q, s.gainDb, fx));
                // A point is built from the angle per sample, 2 pi fx / fs, and the rate is needed
                // to recover the frequency in Hz. The floor of 1 in the next tolerance keeps the 0
                // Hz row from demanding a tolerance of zero.
                const EqResponsePoint point = makeResponsePoint (2.0 * ref::pi * fx / fs, fs);
                EXPECT_NEAR (point.frequencyHz, fx, 1e-3 * std::max (1.0, fx));
                const double actual = std::abs (sectionResponse (section, point));
                EXPECT_NEAR (actual, expected, 1e-9 * std::max (1.0, expected));
            }
        }
}

//==============================================================================
// The slope guard of the shelves: below 0.01 the slope is 0.01 (m from the single-precision 0.01,
// 99.00000223517424); above Smax it is Smax, where the bandwidth term k m + 2 equals 0.0025 (Q 20).
TEST (LoudnessBiquad, ShelfSlopeGuard)
{
    const double fs = 48000.0;
    for (const ref::Shape shape : { ref::Shape::LOW_SHELF, ref::Shape::HIGH_SHELF })
        for (const float gainDb : { -15.0f, -3.0f, 0.5f, 12.0f, 60.0f })
        {
            SCOPED_TRACE (nameOf (shape) + " " + std::to_string (gainDb) + " dB");
            const double a = std::pow (10.0, gainDb / 40.0);
            const double k = a + 1.0 / a;
            // Solves k (1/S - 1) + 2 = 0.0025 for the slope S. At 12 dB, a is 1.9953 and k is
            // 2.4964, so the largest slope is 2.4964 / 0.4989, or about 5.0. Near 0 dB k
            // approaches 2 and the limit rises towards 800.
            const double maxSlope = k / (k - 2.0 + 0.0025);

            // Below the guard: every slope designs what 0.01 designs; the prototype with
            // m = 99.00000223517424 gives the coefficients.
            const auto atGuard = coefficientsOf (designWith (shape, fs, 500.0f, 0.01f, gainDb));
            for (const float slope : { 0.009f, 1e-6f, 0.0f, -2.0f, -infinity })
            {
                const auto guarded = coefficientsOf (designWith (shape, fs, 500.0f, slope, gainDb));
                // Zero tolerance: the guarded slopes must give identical coefficients, including
                // zero, negative and infinite ones, for which 1/S - 1 would be useless.
                expectCoefficientsNear (guarded, atGuard, 0.0);
            }
            // Widening the float 0.01 to double keeps its rounding error, so m is slightly more
            // than 99. Using the double 0.01 here would put the reference off by more than the
            // comparison allows for.
            const double m = 1.0 / static_cast<double> (0.01f) - 1.0;
            EXPECT_DOUBLE_EQ (m, 99.00000223517424);
            const double invQ = std::sqrt (k * m + 2.0);
            const double w = std::sqrt (a) * invQ;
            // Each row runs from the squared term down to the constant. For the low shelf the
            // constants give a * a at DC, the full gain, and the squared terms give a / a = 1 far
            // above the corner. The high shelf is the same pair with each row reversed, which
            // swaps the two ends.
            const ref::Analogue lowGuard { { a, a * w, a * a }, { a, w, 1.0 } };
            const ref::Analogue highGuard { { a * a, a * w, a }, { 1.0, w, a } };
            const auto expectedGuard = ref::bilinear (shape == ref::Shape::LOW_SHELF ? lowGuard : highGuard,
                                                      std::tan (ref::pi * 500.0 / fs));
            const double scale = std::max (1.0, std::abs (expectedGuard.b0));
            expectCoefficientsNear (atGuard, expectedGuard, 1e-9 * scale);

            // Above Smax every slope designs Smax itself, whose bandwidth term is 0.0025 (1 / Q = 0.05).
            const auto atMax = coefficientsOf (designWith (shape, fs, 500.0f, infinity, gainDb));
            // The factor 1.01 puts the first slope just above the limit by a margin that survives
            // rounding to float. The second lies far above the limit for all the gains in the
            // loop.
            for (const float slope : { static_cast<float> (maxSlope * 1.01), 1e6f })
            {
                const auto guarded = coefficientsOf (designWith (shape, fs, 500.0f, slope, gainDb));
                expectCoefficientsNear (guarded, atMax, 0.0);
            }
            // The 0.05 is 1 / Q at the limit, the square root of the bandwidth term 0.0025.
            const double wMax = std::sqrt (a) * 0.05;
            const ref::Analogue lowMax { { a, a * wMax, a * a }, { a, wMax, 1.0 } };
            const ref::Analogue highMax { { a * a, a * wMax, a }, { 1.0, wMax, a } };
            const auto expectedMax = ref::bilinear (shape == ref::Shape::LOW_SHELF ? lowMax : highMax,
                                                    std::tan (ref::pi * 500.0 / fs));
            expectCoefficientsNear (atMax, expectedMax, 1e-9 * scale);
            // A pole radius below 1 means the filter is stable, checked here at both extremes of
            // the slope.
            for (const auto& c : { atGuard, atMax })
                EXPECT_LT (ref::poleRadius (c.a1, c.a2), 1.0);
        }
}

//==============================================================================
// The float forms are the double designs rounded, and respond like them within float precision.
TEST (LoudnessBiquad, FloatFormsRoundTheDoubleDesigns)
{
    const double fs = 48000.0;
    for (const ref::Shape shape : allShapes)
    {
        if (! hasFloatForm (shape))
            continue;
        for (const float f : { 50.0f, 1000.0f, 15000.0f })
        {
            SCOPED_TRACE (nameOf (shape) + " at " + std::to_string (f));
            // The value 0.9 serves as Q or, for shelves, as slope. Shapes without a gain or a Q
            // ignore the surplus arguments.
            const EqSection d = designWith (shape, fs, f, 0.9f, 6.0f);
            const auto s = designWith<FloatSection> (shape, fs, f, 0.9f, 6.0f);
            const FloatSection rounded = toFloatSection (d);
            // Exact equality: the float form must be the double design rounded once at the end,
            // since arithmetic done in float would drift in the last digits.
            EXPECT_EQ (s.b0, static_cast<float> (d.b0));
            EXPECT_EQ (s.b1, static_cast<float> (d.b1));
            EXPECT_EQ (s.b2, static_cast<float> (d.b2));
            EXPECT_EQ (s.a1, static_cast<float> (d.a1));
            EXPECT_EQ (s.a2, static_cast<float> (d.a2));
            EXPECT_EQ (rounded.a1, s.a1);
            for (const double fx : { 20.0, 100.0, 1000.0, 10000.0, 20000.0 })
            {
                const double expected = std::abs (ref::response (coefficientsOf (d), fs, fx));
                const double actual = std::abs (ref::response (coefficientsOf (s), fs, fx));
                // Below 1e-3, or -60 dB, a tiny change in a coefficient moves the level by many
                // dB, so the comparison in dB is limited to points above that.
                if (expected > 1e-3)
                {
                    EXPECT_NEAR (toDb (actual), toDb (expected), 0.01) << fx << " Hz";
                }
            }
        }
    }
}
} // namespace MARIVANE_UNITY_ID
