#include "loudness/contour/LoudnessBiquad.h"

#include "framework/core/params/PluginParamTexts.h"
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

// Every rate from 8 kHz to 384 kHz that audio interfaces and hosts run at.
const std::vector<double> allRates { 8000.0,   11025.0,  12000.0,  16000.0, 22050.0, 24000.0,
                                     32000.0,  44100.0,  48000.0,  64000.0, 88200.0, 96000.0,
                                     176400.0, 192000.0, 352800.0, 384000.0 };

std::vector<float> cornerFrequencies (double fs)
{
    const auto nyquist = static_cast<float> (fs / 2.0);
    return { -infinity,
             -1.0f,
             0.0f,
             1e-30f,
             1e-3f,
             1.0f,
             19.99f,
             20.0f,
             1000.0f,
             0.45f * static_cast<float> (fs),
             0.49f * static_cast<float> (fs),
             nyquist,
             1.2f * nyquist,
             static_cast<float> (fs),
             1e9f,
             infinity };
}

const std::vector<float> cornerQs { -infinity, -1.0f, 0.0f, 1e-5f, 0.2f, 0.707f, 20.0f, 1e6f, infinity };
const std::vector<float> cornerGains { -infinity, -1e4f, -60.0f, -15.0f, 0.0f, 15.0f, 60.0f, 1e4f, infinity };
const std::vector<float> cornerSlopes {
    -infinity, -1.0f, 0.0f, 1e-3f, 0.01f, 0.5f, 1.0f, 3.5f, 1e3f, infinity
};

bool allFinite (double b0, double b1, double b2, double a1, double a2)
{
    return std::isfinite (b0) && std::isfinite (b1) && std::isfinite (b2) && std::isfinite (a1) &&
           std::isfinite (a2);
}

bool sameCoefficients (const EqSection& x, const EqSection& y)
{
    return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

bool isIdentity (const EqSection& s)
{
    return s.b0 == 1.0 && s.b1 == 0.0 && s.b2 == 0.0 && s.a1 == 0.0 && s.a2 == 0.0;
}
} // namespace

//==============================================================================
// Every design at every rate with frequencies at, above and far beyond Nyquist, tiny, zero, negative
// and infinite, Qs and slopes at and beyond their limits and gains up to infinity: the coefficients
// are finite and the poles (the roots of the denominator, found independently) lie strictly inside
// the unit circle, in the double and in the float forms.
TEST (LoudnessBiquad, NoDesignIsUnstableAtAnyCorner)
{
    int designs = 0;
    int floatNudged = 0;
    double largestRadius = 0.0;
    for (const Shape shape : allShapes)
        for (const double fs : allRates)
            for (const float f : cornerFrequencies (fs))
                for (const float q : isShelf (shape) ? cornerSlopes : cornerQs)
                    for (const float g : cornerGains)
                    {
                        EqSection d;
                        designInto (d, shape, fs, f, q, g);
                        ++designs;
                        const double radius = ref::poleRadius (d.a1, d.a2);
                        largestRadius = std::max (largestRadius, radius);
                        if (! allFinite (d.b0, d.b1, d.b2, d.a1, d.a2) || ! (radius < 1.0) || ! isStable (d))
                        {
                            ADD_FAILURE() << nameOf (shape) << " unstable at " << fs << " Hz, f " << f
                                          << ", q " << q << ", g " << g << ": radius " << radius;
                            return;
                        }
                        if (! hasFloatForm (shape))
                            continue;
                        FloatSection s;
                        designInto (s, shape, fs, f, q, g);
                        const double floatRadius = ref::poleRadius (s.a1, s.a2);
                        if (s.a1 != static_cast<float> (d.a1) || s.a2 != static_cast<float> (d.a2))
                            ++floatNudged;
                        if (! allFinite (s.b0, s.b1, s.b2, s.a1, s.a2) || ! (floatRadius < 1.0) ||
                            ! isStable (s))
                        {
                            ADD_FAILURE() << nameOf (shape) << " (float) unstable at " << fs << " Hz, f " << f
                                          << ", q " << q << ", g " << g << ": radius " << floatRadius;
                            return;
                        }
                    }
    EXPECT_GT (designs, 50000);
    EXPECT_LT (largestRadius, 1.0);
    // Rounding to float does reach the unit circle at the corners (strong low shelves and cutting high
    // shelves near 20 Hz at 96 kHz and above): the sweep must meet designs the float forms step back
    // inside, or it does not test that guard.
    EXPECT_GT (floatNudged, 0);
    RecordProperty ("floatNudged", floatNudged);
}

// A frequency beyond the range designs the same section as the limit itself, a Q beyond 0.2 .. 20 the
// same as the limit, a gain beyond +-60 dB the same as +-60 dB.
TEST (LoudnessBiquad, OutOfRangeInputsAreClampedBeforeTheyReachTheCoefficients)
{
    for (const double fs : { 8000.0, 44100.0, 384000.0 })
    {
        const float top = clampDesignFrequency (infinity, fs, designFrequencyFraction);
        EXPECT_FLOAT_EQ (top, 0.49f * static_cast<float> (fs));
        for (const Shape shape : allShapes)
        {
            SCOPED_TRACE (nameOf (shape) + " at " + std::to_string (fs));
            const auto make = [&] (float f, float q, float g) { return designWith (shape, fs, f, q, g); };
            const float q = isShelf (shape) ? 0.7f : 2.0f;
            for (const float f : { static_cast<float> (fs / 2.0), static_cast<float> (fs), 1e9f, infinity })
                EXPECT_TRUE (sameCoefficients (make (f, q, 6.0f), make (top, q, 6.0f))) << f;
            for (const float f : { -infinity, -1.0f, 0.0f, 1e-3f, 19.0f })
                EXPECT_TRUE (sameCoefficients (make (f, q, 6.0f), make (20.0f, q, 6.0f))) << f;
            if (! isShelf (shape))
            {
                for (const float big : { 20.0001f, 1e6f, infinity })
                    EXPECT_TRUE (sameCoefficients (make (1000.0f, big, 6.0f), make (1000.0f, 20.0f, 6.0f)));
                for (const float small : { 0.19f, 1e-5f, 0.0f, -3.0f, -infinity })
                    EXPECT_TRUE (sameCoefficients (make (1000.0f, small, 6.0f), make (1000.0f, 0.2f, 6.0f)));
            }
            for (const float big : { 61.0f, 1e4f, infinity })
            {
                EXPECT_TRUE (sameCoefficients (make (1000.0f, q, big), make (1000.0f, q, 60.0f)));
                EXPECT_TRUE (sameCoefficients (make (1000.0f, q, -big), make (1000.0f, q, -60.0f)));
            }
        }
    }
    // A sample rate of 30 Hz puts every frequency at 14.7 Hz.
    EqSection low, at;
    designLowPass (low, 30.0, 1000.0f, 1.0f);
    designLowPass (at, 30.0, 14.7f, 1.0f);
    EXPECT_TRUE (sameCoefficients (low, at));
    EXPECT_TRUE (isStable (low));
}

// Inputs that are not numbers, and sample rates that are not finite and positive, are rejected: the
// design is the identity, and the double forms keep the caller's mix setting.
TEST (LoudnessBiquad, RejectedInputsDesignTheIdentity)
{
    struct Case
    {
        double fs;
        float f, q, g;
        const char* label;
    };
    const Case cases[] {
        { 48000.0, notANumber, 1.0f, 6.0f, "frequency not a number" },
        { 48000.0, 1000.0f, notANumber, 6.0f, "Q not a number" },
        { 48000.0, 1000.0f, 1.0f, notANumber, "gain not a number" },
        { 0.0, 1000.0f, 1.0f, 6.0f, "rate 0" },
        { -48000.0, 1000.0f, 1.0f, 6.0f, "negative rate" },
        { std::numeric_limits<double>::infinity(), 1000.0f, 1.0f, 6.0f, "infinite rate" },
        { std::numeric_limits<double>::quiet_NaN(), 1000.0f, 1.0f, 6.0f, "rate not a number" },
    };
    for (const auto& c : cases)
        for (const Shape shape : allShapes)
        {
            if ((std::isnan (c.q) && ! usesQ (shape)) || (std::isnan (c.g) && ! usesGain (shape)))
                continue;
            SCOPED_TRACE (nameOf (shape) + ": " + c.label);
            EqSection s;
            s.b0 = 0.25;
            s.a1 = -0.5;
            s.mixed = true;
            s.mix = 0.3;
            designInto (s, shape, c.fs, c.f, c.q, c.g);
            EXPECT_TRUE (isIdentity (s));
            EXPECT_TRUE (s.mixed);
            EXPECT_EQ (s.mix, 0.3);
            if (hasFloatForm (shape))
            {
                FloatSection fsec { 0.5f, 0.1f, 0.1f, 0.1f, 0.1f };
                designInto (fsec, shape, c.fs, c.f, c.q, c.g);
                EXPECT_EQ (fsec.b0, 1.0f);
                EXPECT_EQ (fsec.b1, 0.0f);
                EXPECT_EQ (fsec.b2, 0.0f);
                EXPECT_EQ (fsec.a1, 0.0f);
                EXPECT_EQ (fsec.a2, 0.0f);
            }
        }
}

// The float form steps a pole that rounding put on the unit circle back inside, and keeps every
// coefficient it can.
TEST (LoudnessBiquad, FloatRoundingIsKeptInsideTheUnitCircle)
{
    struct Case
    {
        double a1, a2;
        const char* label;
    };
    // Poles of radius 1 - 1e-8 at a small angle: a2 rounds to 1.0f. A pole pair 1e-9 inside the
    // triangle edge |a1| = 1 + a2: the rounded a1 and a2 lie exactly on it.
    const double r = 1.0 - 1e-8;
    const Case cases[] {
        { -2.0 * r * std::cos (1e-3), r * r, "a2 rounds onto the circle" },
        { -1.9 + 1e-9, 0.9, "a1 rounds onto the triangle's edge" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EqSection tight;
        tight.b0 = 1e-6;
        tight.a1 = c.a1;
        tight.a2 = c.a2;
        ASSERT_TRUE (isStable (tight));
        const FloatSection plain { static_cast<float> (tight.b0),
                                   0.0f,
                                   0.0f,
                                   static_cast<float> (tight.a1),
                                   static_cast<float> (tight.a2) };
        ASSERT_FALSE (isStable (plain)) << "the fixture must be one that rounding breaks";
        const FloatSection rounded = toFloatSection (tight);
        EXPECT_TRUE (isStable (rounded));
        EXPECT_LT (ref::poleRadius (rounded.a1, rounded.a2), 1.0);
        EXPECT_EQ (rounded.b0, plain.b0);
        EXPECT_LE (std::abs (rounded.a1 - plain.a1), 4.0f * std::numeric_limits<float>::epsilon());
        EXPECT_LE (std::abs (rounded.a2 - plain.a2), std::numeric_limits<float>::epsilon());
    }

    // A section that is unstable in double is passed through as it is (toFloatSection is a copy, not a
    // design; every designer hands it stable sections only).
    EqSection unstable;
    unstable.a2 = 1.5;
    EXPECT_EQ (toFloatSection (unstable).a2, 1.5f);
}

//==============================================================================
// Cut filters: slope indices to Butterworth cascades, the Q scaling, the capacity and rejection.
TEST (LoudnessBiquad, CutFilterCascades)
{
    const double fs = 48000.0;
    struct Case
    {
        int slopeIndex;
        bool firstOrder;
        std::vector<float> qs;
    };
    const Case cases[] {
        { 0, false, { butterworthQ } },
        { 1, true, { 1.0f } },
        { 2, false, { 0.5412f, 1.3066f } },
        { 3, false, { 0.5176f, 0.7071f, 1.9319f } },
        { 4, false, { 0.5098f, 0.6013f, 0.9000f, 2.5629f } },
        { -1, false, { butterworthQ } }, // any other index is 12 dB/oct
        { 9, false, { butterworthQ } },
    };
    for (const EqCutFilter kind : { EqCutFilter::EQ_CUT_HIGH_PASS, EqCutFilter::EQ_CUT_LOW_PASS })
        for (const auto& c : cases)
        {
            const bool highPass = kind == EqCutFilter::EQ_CUT_HIGH_PASS;
            SCOPED_TRACE (std::string (highPass ? "low cut" : "high cut") + ", slope " +
                          std::to_string (c.slopeIndex));
            EqSectionList list;
            appendCutFilter (list, kind, c.slopeIndex, fs, 2000.0f, 0.707f);
            ASSERT_EQ (list.size(), static_cast<int> (c.qs.size()) + (c.firstOrder ? 1 : 0));
            int index = 0;
            if (c.firstOrder)
            {
                EqSection expected;
                highPass ? designFirstOrderHighPass (expected, fs, 2000.0f)
                         : designFirstOrderLowPass (expected, fs, 2000.0f);
                EXPECT_TRUE (sameCoefficients (list[index++], expected));
            }
            for (const float q : c.qs)
            {
                // The section equals the designer's section at the expected Q (to the Q's precision).
                EqSection expected;
                highPass ? designHighPass (expected, fs, 2000.0f, q)
                         : designLowPass (expected, fs, 2000.0f, q);
                const EqSection& actual = list[index++];
                EXPECT_NEAR (actual.b0, expected.b0, 1e-4 * std::abs (expected.b0));
                EXPECT_NEAR (actual.a1, expected.a1, 1e-4);
                EXPECT_NEAR (actual.a2, expected.a2, 1e-4);
                EXPECT_FALSE (actual.mixed);
            }
        }

    // 12 dB/oct at Q 0.707 is exactly one section of Q 0.70710677.
    EqSectionList one;
    appendCutFilter (one, EqCutFilter::EQ_CUT_LOW_PASS, 0, fs, 2000.0f, 0.707f);
    EqSection butterworth;
    designLowPass (butterworth, fs, 2000.0f, butterworthQ);
    ASSERT_EQ (one.size(), 1);
    EXPECT_TRUE (sameCoefficients (one[0], butterworth));

    // The requested Q moves the product of the section Qs: Q 2 multiplies it by 2 / 0.707, split evenly.
    for (const float q : { 0.2f, 0.5f, 2.0f, 5.0f })
    {
        EqSectionList list;
        appendCutFilter (list, EqCutFilter::EQ_CUT_HIGH_PASS, 4, fs, 300.0f, q);
        ASSERT_EQ (list.size(), 4);
        const double scale = std::pow (static_cast<double> (q) / 0.707, 0.25);
        const ButterworthSections b = butterworthSectionQs (8);
        for (int k = 0; k < 4; ++k)
        {
            EqSection expected;
            designHighPass (
                expected,
                fs,
                300.0f,
                std::clamp (static_cast<float> (scale * b.qs[static_cast<std::size_t> (k)]), 0.2f, 20.0f));
            EXPECT_NEAR (list[k].a1, expected.a1, 1e-6) << "q " << q << ", section " << k;
            EXPECT_NEAR (list[k].a2, expected.a2, 1e-6) << "q " << q << ", section " << k;
        }
    }

    // The design frequency is clamped once more inside the cascade: 30 kHz at 44.1 kHz is 21609 Hz.
    EqSectionList high, atLimit;
    appendCutFilter (high, EqCutFilter::EQ_CUT_LOW_PASS, 3, 44100.0, 30000.0f, 0.707f);
    appendCutFilter (atLimit, EqCutFilter::EQ_CUT_LOW_PASS, 3, 44100.0, 21609.0f, 0.707f);
    ASSERT_EQ (high.size(), atLimit.size());
    for (int k = 0; k < high.size(); ++k)
        EXPECT_TRUE (sameCoefficients (high[k], atLimit[k]));

    // Rejected requests append nothing.
    EqSectionList rejected;
    appendCutFilter (rejected, EqCutFilter::EQ_CUT_HIGH_PASS, 4, fs, notANumber, 0.707f);
    appendCutFilter (rejected, EqCutFilter::EQ_CUT_HIGH_PASS, 4, fs, 100.0f, notANumber);
    appendCutFilter (rejected, EqCutFilter::EQ_CUT_HIGH_PASS, 4, 0.0, 100.0f, 0.707f);
    appendCutFilter (rejected, EqCutFilter::EQ_CUT_HIGH_PASS, 4, std::nan (""), 100.0f, 0.707f);
    EXPECT_TRUE (rejected.isEmpty());
}

// A list holds at most 24 sections: a cascade that does not fit is cut at 24, and appending to a full
// list leaves it unchanged.
TEST (LoudnessBiquad, SectionListCapacity)
{
    EqSectionList list;
    EXPECT_EQ (list.size(), 0);
    for (int i = 0; i < 5; ++i)
        appendCutFilter (list, EqCutFilter::EQ_CUT_HIGH_PASS, 4, 48000.0, 100.0f + 10.0f * i, 0.707f);
    EXPECT_EQ (list.size(), 20);
    appendCutFilter (list, EqCutFilter::EQ_CUT_LOW_PASS, 1, 48000.0, 9000.0f, 0.707f); // 2 sections
    appendCutFilter (list, EqCutFilter::EQ_CUT_LOW_PASS, 4, 48000.0, 9000.0f, 0.707f); // 2 of 4 fit
    ASSERT_EQ (list.size(), EqSectionList::capacity);
    EXPECT_TRUE (list.isFull());
    EqSection lastFit;
    designLowPass (lastFit, 48000.0, 9000.0f, 0.6013f);
    EXPECT_NEAR (list[23].a2, lastFit.a2, 1e-4);

    const EqSectionList before = list;
    EqSection extra;
    designPeak (extra, 48000.0, 1000.0f, 1.0f, 6.0f);
    list.append (extra);
    appendCutFilter (list, EqCutFilter::EQ_CUT_HIGH_PASS, 0, 48000.0, 50.0f, 0.707f);
    ASSERT_EQ (list.size(), EqSectionList::capacity);
    for (int k = 0; k < list.size(); ++k)
        EXPECT_TRUE (sameCoefficients (list[k], before[k])) << k;

    list.clear();
    EXPECT_TRUE (list.isEmpty());
    EXPECT_TRUE (list.used().empty());
}

// The realised cascade of an 8th-order Butterworth cut is 1 / sqrt (1 + W^16) in the warped frequency
// W = tan (pi f / fs) / tan (pi fc / fs), -3.01 dB at the corner, at a table of rates and frequencies.
TEST (LoudnessBiquad, CutFilterResponsesAreButterworth)
{
    for (const double fs : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
        for (const float fc : { 40.0f, 1000.0f, 3500.0f })
            for (const int slopeIndex : { 0, 1, 2, 3, 4 })
            {
                const int order = utilitySlopeToFilterOrder (slopeIndex);
                EqSectionList low, high;
                appendCutFilter (high, EqCutFilter::EQ_CUT_HIGH_PASS, slopeIndex, fs, fc, 0.707f);
                appendCutFilter (low, EqCutFilter::EQ_CUT_LOW_PASS, slopeIndex, fs, fc, 0.707f);
                for (const double fx : { 10.0, 31.5, 100.0, 500.0, 1000.0, 2000.0, 3000.0, 3900.0, 15000.0 })
                {
                    if (fx >= fs / 2.0)
                        continue;
                    const double w = std::tan (ref::pi * fx / fs) / std::tan (ref::pi * fc / fs);
                    const double lowExpected = 1.0 / std::sqrt (1.0 + std::pow (w, 2.0 * order));
                    const double highExpected = 1.0 / std::sqrt (1.0 + std::pow (1.0 / w, 2.0 * order));
                    const EqResponsePoint p = makeResponsePoint (2.0 * ref::pi * fx / fs, fs);
                    // Section Qs are floats: 1e-6 relative.
                    EXPECT_NEAR (magnitudeAt (low, p), lowExpected, 2e-6 * lowExpected + 1e-12)
                        << fs << " Hz, corner " << fc << ", order " << order << ", at " << fx;
                    EXPECT_NEAR (magnitudeAt (high, p), highExpected, 2e-6 * highExpected + 1e-12)
                        << fs << " Hz, corner " << fc << ", order " << order << ", at " << fx;
                }
                const EqResponsePoint corner = makeResponsePoint (2.0 * ref::pi * fc / fs, fs);
                EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (low, corner)), -3.0103, 1e-4);
                EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (high, corner)), -3.0103, 1e-4);
            }
}
} // namespace MARIVANE_UNITY_ID
