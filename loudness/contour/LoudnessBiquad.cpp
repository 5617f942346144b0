/*
 * Turns a frequency, a Q or slope and a gain into filter sections, runs samples through them and
 * computes their frequency response. The formulas work in double precision on a coefficient set
 * scaled to a0 = 1; rejected input or an unstable result becomes the identity. The set is then
 * copied into a double section or rounded to a float one, where rounding can call for a stability
 * correction. Cut filters are built as a Butterworth cascade appended to a section list, which the
 * sample loop and the response code walk in order. Filter memory stays with the caller, one entry
 * per section in list order, so a list and its state must be kept together from sample to sample.
 */
#include "loudness/contour/LoudnessBiquad.h"

#include "framework/core/params/PluginParamTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace LoudnessBiquad
{
namespace
{
constexpr double pi = std::numbers::pi;

/** The shelf slope guard: slopes below this (in single precision) are designed at it. */
constexpr float minShelfSlope = 0.01f;
/** Keeps the shelf's bandwidth term real: Smax = k / (k - 2 + margin), so k (1/S - 1) + 2 >= margin. */
constexpr double shelfSlopeMargin = 0.0025;
/** A section whose denominator is at most this large at a frequency contributes 0 there. */
constexpr double minDenominatorMagnitude = 1e-12;
/** The floor of safeLog2. */
constexpr float minLog2Argument = 1e-6f;
/** The cut filters' requested Q that keeps them Butterworth. */
constexpr float cutFilterReferenceQ = 0.707f;
/** Gain steps of the adaptive band Q: +-26 dB makes a band ten times narrower. */
constexpr float adaptiveQDbPerDecade = 26.0f;

/** The five coefficients of a design, in double precision. The default is the identity. */
struct Coefficients
{
    // There is no a0: the designs divide by it first, so the recursion can use these values as
    // they are.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

bool isValidRate (double sampleRateHz) noexcept
{
    // The comparison turns away zero, negative and NaN rates; isfinite turns away infinity.
    return sampleRateHz > 0.0 && std::isfinite (sampleRateHz);
}

bool polesInside (double a1, double a2) noexcept
{
    // Both roots of z^2 + a1 z + a2 lie inside the unit circle exactly when these two conditions
    // hold. With a1 = -1.8 and a2 = 0.81, 1.8 < 1.81 passes (a double pole at 0.9); a1 = -2 and a2
    // = 1 fails. NaN fails too.
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

bool allFinite (const Coefficients& c) noexcept
{
    // The numerator has to be tested here because the pole test looks at a1 and a2 only.
    return std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2) && std::isfinite (c.a1) &&
           std::isfinite (c.a2);
}

/** The identity for anything that is not finite or not strictly stable: the inputs are clamped so this
    does not happen, but no caller may ever receive an unstable section. */
Coefficients checked (const Coefficients& c) noexcept
{
    return allFinite (c) && polesInside (c.a1, c.a2) ? c : Coefficients {};
}

/** The design's angle w0 = 2 pi f / fs at the clamped frequency, or nothing when the inputs are rejected. */
bool designAngle (double sampleRateHz, float frequencyHz, double& w0) noexcept
{
    // NaN must be caught before the clamp, which would pass it on. An infinite frequency is
    // accepted and lands on a limit. On false, w0 is left as it was.
    if (! isValidRate (sampleRateHz) || std::isnan (frequencyHz))
        return false;
    const float f = clampDesignFrequency (frequencyHz, sampleRateHz, designFrequencyFraction);
    w0 = 2.0 * pi * static_cast<double> (f) / sampleRateHz;
    return true;
}

double clampedGainDb (float gainDb) noexcept
{
    // std::clamp lets NaN through, so callers test the gain first.
    return static_cast<double> (std::clamp (gainDb, -maxDesignGainDb, maxDesignGainDb));
}

Coefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // A zero a0 gives infinities or NaN here, which the check turns into the identity.
    return checked ({ b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 });
}

Coefficients firstOrder (EqCutFilter kind, double sampleRateHz, float frequencyHz) noexcept
{
    double w0 = 0.0;
    if (! designAngle (sampleRateHz, frequencyHz, w0))
        return {};
    // The bilinear transform with the corner prewarped, so the digital corner falls exactly on the
    // requested frequency. At a quarter of the sample rate w0 = pi / 2, k = 1 and n = 0.5: the low
    // pass becomes b0 = b1 = 0.5 with a1 = 0.
    const double k = std::tan (w0 / 2.0);
    const double n = 1.0 / (k + 1.0);
    if (kind == EqCutFilter::EQ_CUT_LOW_PASS)
        return checked ({ k * n, k * n, 0.0, (k - 1.0) * n, 0.0 });
    // Reached for any kind other than low pass. The opposite signs of b0 and b1 cancel a constant
    // input, and the gain at half the sample rate is 1.
    return checked ({ n, -n, 0.0, (k - 1.0) * n, 0.0 });
}

/** The four cookbook forms that share the denominator 1 + alpha, -2 cos w0, 1 - alpha. */
enum class PlainShape
{
    LOW_PASS,
    HIGH_PASS,
    BAND_PASS,
    NOTCH
};

Coefficients plainSecondOrder (PlainShape shape, double sampleRateHz, float frequencyHz, float q) noexcept
{
    double w0 = 0.0;
    // clampQ passes NaN on, so it is tested here.
    if (std::isnan (q) || ! designAngle (sampleRateHz, frequencyHz, w0))
        return {};
    // Alpha sets the bandwidth: a higher Q gives a smaller alpha and poles closer to the unit
    // circle. At a quarter of the sample rate with a clamped Q of 0.5, alpha = 1 and c is about 0,
    // so a0 = 2 and the low pass becomes 0.25, 0.5, 0.25 with a1 and a2 about 0.
    const double alpha = std::sin (w0) / (2.0 * static_cast<double> (clampQ (q)));
    const double c = std::cos (w0);
    const double a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
    switch (shape)
    {
        case PlainShape::LOW_PASS:
            return normalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, a0, a1, a2);
        case PlainShape::HIGH_PASS:
            return normalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, a0, a1, a2);
        case PlainShape::BAND_PASS:
            // This numerator gives a gain of 1 at the centre whatever the Q, so a change of Q
            // alters the width and not the level.
            return normalised (alpha, 0.0, -alpha, a0, a1, a2);
        case PlainShape::NOTCH:
            // The zeros sit on the unit circle at w0, so the centre frequency is cancelled
            // completely.
            return normalised (1.0, -2.0 * c, 1.0, a0, a1, a2);
    }
    // Reached only by a value outside the enumeration; it yields the identity.
    return {};
}

Coefficients peak (double sampleRateHz, float frequencyHz, float q, float gainDb) noexcept
{
    double w0 = 0.0;
    if (std::isnan (q) || std::isnan (gainDb) || ! designAngle (sampleRateHz, frequencyHz, w0))
        return {};
    // Divided by 40, not 20, because a is the square root of the linear gain: it multiplies alpha
    // above and divides it below, so the centre gain is a squared. For 12 dB, a is about 1.995 and
    // the centre gain about 3.98.
    const double a = std::pow (10.0, clampedGainDb (gainDb) / 40.0);
    const double alpha = std::sin (w0) / (2.0 * static_cast<double> (clampQ (q)));
    const double c = std::cos (w0);
    // At 0 dB a = 1, so numerator and denominator agree and the response is flat. Opposite gains
    // swap the two, which makes a cut the exact inverse of the equal boost.
    return normalised (
        1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

enum class ShelfSide
{
    LOW,
    HIGH
};

Coefficients
shelf (ShelfSide side, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept
{
    double w0 = 0.0;
    if (std::isnan (slope) || std::isnan (gainDb) || ! designAngle (sampleRateHz, frequencyHz, w0))
        return {};
    const double a = std::pow (10.0, clampedGainDb (gainDb) / 40.0);
    // At least 2, and exactly 2 at 0 dB; the steepest usable slope falls as k grows.
    const double k = a + 1.0 / a;

    // The slope guard keeps r = k m + 2 at least the margin, so the square root below stays real.
    double m = 0.0;
    // Zero and negative slopes come here as well, so the other branch never divides by zero. m is
    // then about 99.
    if (slope < minShelfSlope)
        m = 1.0 / static_cast<double> (minShelfSlope) - 1.0;
    else
    {
        // At 12 dB k is about 2.496, so the limit is about 5.0; a steeper slope gets m of about
        // -0.8 and r comes out at the margin, 0.0025. At 0 dB the limit is 800.
        const double maxSlope = k / (k - 2.0 + shelfSlopeMargin);
        const double s = static_cast<double> (slope);
        m = (s > maxSlope ? 1.0 / maxSlope : 1.0 / s) - 1.0;
    }
    const double r = k * m + 2.0;
    // Should rounding still leave r at zero or below, alpha becomes 0. Then a2 equals a0, the
    // poles are not strictly inside, and the result is the identity.
    const double alpha = r > 0.0 ? std::sin (w0) / 2.0 * std::sqrt (r) : 0.0;

    const double c = std::cos (w0);
    const double t = 2.0 * std::sqrt (a) * alpha;
    // The low shelf has gain a squared at zero frequency and 1 at half the sample rate; the high
    // shelf below is its mirror image, with the signs of the cosine terms changed.
    if (side == ShelfSide::LOW)
        return normalised (a * ((a + 1.0) - (a - 1.0) * c + t),
                           2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                           a * ((a + 1.0) - (a - 1.0) * c - t),
                           (a + 1.0) + (a - 1.0) * c + t,
                           -2.0 * ((a - 1.0) + (a + 1.0) * c),
                           (a + 1.0) + (a - 1.0) * c - t);
    return normalised (a * ((a + 1.0) + (a - 1.0) * c + t),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                       a * ((a + 1.0) + (a - 1.0) * c - t),
                       (a + 1.0) - (a - 1.0) * c + t,
                       2.0 * ((a - 1.0) - (a + 1.0) * c),
                       (a + 1.0) - (a - 1.0) * c - t);
}

void store (EqSection& section, const Coefficients& c) noexcept
{
    // Only the coefficients are written. The section's mixed and mix keep the caller's values, so
    // a redesign does not disturb them.
    section.b0 = c.b0;
    section.b1 = c.b1;
    section.b2 = c.b2;
    section.a1 = c.a1;
    section.a2 = c.a2;
}

FloatSection toFloat (const Coefficients& c) noexcept
{
    EqSection section;
    store (section, c);
    // Goes through toFloatSection rather than casting here, so that rounding cannot leave a stable
    // design unstable.
    return toFloatSection (section);
}

bool isFiniteSample (double x) noexcept
{
    // NaN fails the comparison and infinity exceeds the largest double, so both give false.
    return std::abs (x) <= std::numeric_limits<double>::max();
}

std::complex<double> ratio (std::complex<double> numerator, std::complex<double> denominator) noexcept
{
    return std::abs (denominator) <= minDenominatorMagnitude ? std::complex<double> {}
                                                             : numerator / denominator;
}
} // namespace

//==============================================================================
float clampDesignFrequency (float frequencyHz, double sampleRateHz, float fraction) noexcept
{
    // Written as a negation so that a NaN rate also ends here; the frequency then comes back
    // unclamped.
    if (! (sampleRateHz > 0.0))
        return frequencyHz;
    const float safeFraction = std::isnan (fraction) ? designFrequencyFraction : fraction;
    const float highest =
        std::clamp (safeFraction, 0.0f, maxFrequencyFraction) * static_cast<float> (sampleRateHz * 0.5);
    // At a very low rate the upper limit can fall below the usual minimum. The lower limit follows
    // it down, because std::clamp requires low <= high.
    const float lowest = std::min (minDesignFrequencyHz, highest);
    return std::clamp (frequencyHz, lowest, highest);
}

float clampQ (float q) noexcept
{
    // NaN comes back as NaN, so callers have to test for it before or after.
    return std::clamp (q, minQ, maxQ);
}

float clampBandGain (float gainDb) noexcept
{
    // Unlike clampQ, this turns NaN into a neutral 0 dB.
    return std::isnan (gainDb) ? 0.0f : std::clamp (gainDb, -maxBandGainDb, maxBandGainDb);
}

float limitBandQ (bool adaptive, float q, float gainDb) noexcept
{
    const float qc = clampQ (q);
    if (! adaptive || std::isnan (qc) || std::isnan (gainDb))
        return qc;
    // The gain that takes qc to the top of the range, so the power below never overflows.
    const float capDb = adaptiveQDbPerDecade * std::log10 (maxQ / qc);
    // Boost and cut narrow the band alike, as the sign is dropped: 13 dB multiplies Q by about
    // 3.16 unless the cap is lower. An infinite gain is held at the cap.
    const float exponentDb = std::min (std::abs (gainDb), capDb);
    return clampQ (qc * std::pow (10.0f, exponentDb / adaptiveQDbPerDecade));
}

ButterworthSections butterworthSectionQs (int order) noexcept
{
    ButterworthSections result;
    if (order <= 0)
        return result;
    // Higher orders are cut down to what the fixed array of section Qs can hold.
    const int n = std::min (order, 2 * ButterworthSections::maxSections);
    result.firstOrder = (n % 2) != 0;
    result.count = n / 2;
    // The poles of a Butterworth filter of order n lie at equal angles on the unit circle; the pair at
    // angle theta from the negative real axis has Q = 1 / (2 cos theta). Ascending k gives ascending Q.
    for (int k = 0; k < result.count; ++k)
    {
        // An odd order has a real pole at angle 0, so its pairs sit at whole steps of pi / n; an
        // even order starts half a step out. Order 3 gives pi / 3 and Q = 1. Order 4 gives pi / 8
        // and 3 pi / 8, so Q is about 0.541 and 1.307.
        const double theta = result.firstOrder ? static_cast<double> (k + 1) * pi / n
                                               : static_cast<double> (2 * k + 1) * pi / (2.0 * n);
        result.qs[static_cast<std::size_t> (k)] = static_cast<float> (1.0 / (2.0 * std::cos (theta)));
    }
    return result;
}

//==============================================================================
void designFirstOrderLowPass (EqSection& section, double sampleRateHz, float frequencyHz) noexcept
{
    // Rejected input stores the identity here and in the designs below; old coefficients do not
    // survive a failed call.
    store (section, firstOrder (EqCutFilter::EQ_CUT_LOW_PASS, sampleRateHz, frequencyHz));
}

void designFirstOrderLowPass (FloatSection& section, double sampleRateHz, float frequencyHz) noexcept
{
    // The design is computed in double and rounded once at the end, as in the other float
    // overloads.
    section = toFloat (firstOrder (EqCutFilter::EQ_CUT_LOW_PASS, sampleRateHz, frequencyHz));
}

void designFirstOrderHighPass (EqSection& section, double sampleRateHz, float frequencyHz) noexcept
{
    store (section, firstOrder (EqCutFilter::EQ_CUT_HIGH_PASS, sampleRateHz, frequencyHz));
}

void designFirstOrderHighPass (FloatSection& section, double sampleRateHz, float frequencyHz) noexcept
{
    section = toFloat (firstOrder (EqCutFilter::EQ_CUT_HIGH_PASS, sampleRateHz, frequencyHz));
}

void designLowPass (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    store (section, plainSecondOrder (PlainShape::LOW_PASS, sampleRateHz, frequencyHz, q));
}

void designLowPass (FloatSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    section = toFloat (plainSecondOrder (PlainShape::LOW_PASS, sampleRateHz, frequencyHz, q));
}

void designHighPass (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    store (section, plainSecondOrder (PlainShape::HIGH_PASS, sampleRateHz, frequencyHz, q));
}

void designHighPass (FloatSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    section = toFloat (plainSecondOrder (PlainShape::HIGH_PASS, sampleRateHz, frequencyHz, q));
}

void designBandPass (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    store (section, plainSecondOrder (PlainShape::BAND_PASS, sampleRateHz, frequencyHz, q));
}

void designBandPass (FloatSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    section = toFloat (plainSecondOrder (PlainShape::BAND_PASS, sampleRateHz, frequencyHz, q));
}

void designNotch (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept
{
    store (section, plainSecondOrder (PlainShape::NOTCH, sampleRateHz, frequencyHz, q));
}

void designPeak (EqSection& section, double sampleRateHz, float frequencyHz, float q, float gainDb) noexcept
{
    store (section, peak (sampleRateHz, frequencyHz, q, gainDb));
}

void designPeak (
    FloatSection& section, double sampleRateHz, float frequencyHz, float q, float gainDb) noexcept
{
    section = toFloat (peak (sampleRateHz, frequencyHz, q, gainDb));
}

void designLowShelf (
    EqSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept
{
    // A shelf takes a slope where the peak takes a Q. It bypasses clampQ and is limited inside
    // shelf, by a bound that depends on the gain.
    store (section, shelf (ShelfSide::LOW, sampleRateHz, frequencyHz, slope, gainDb));
}

void designLowShelf (
    FloatSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept
{
    section = toFloat (shelf (ShelfSide::LOW, sampleRateHz, frequencyHz, slope, gainDb));
}

void designHighShelf (
    EqSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept
{
    store (section, shelf (ShelfSide::HIGH, sampleRateHz, frequencyHz, slope, gainDb));
}

void designHighShelf (
    FloatSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept
{
    section = toFloat (shelf (ShelfSide::HIGH, sampleRateHz, frequencyHz, slope, gainDb));
}

FloatSection toFloatSection (const EqSection& section) noexcept
{
    FloatSection f { static_cast<float> (section.b0),
                     static_cast<float> (section.b1),
                     static_cast<float> (section.b2),
                     static_cast<float> (section.a1),
                     static_cast<float> (section.a2) };
    // A section that was already unstable in double is returned simply rounded; the correction
    // below serves only sections that rounding has spoilt.
    if (isStable (f) || ! isStable (section))
        return f;

    // Poles within about 1e-7 of z = +-1 (a low corner at a high rate, a strong shelf) can land on or
    // past the unit circle when a1 and a2 are rounded. Step them back inside, one float at a time.
    if (std::abs (f.a2) >= 1.0f)
        f.a2 = std::copysign (std::nextafter (1.0f, 0.0f), f.a2);
    // Moving a1 towards zero widens the gap in |a1| < 1 + a2. For |a1| between 1 and 2 a step is
    // about 1.2e-7, so the poles barely move, and the count bounds the loop.
    constexpr int maxSteps = 64;
    for (int step = 0; step < maxSteps && ! isStable (f); ++step)
        f.a1 = std::nextafter (f.a1, 0.0f);
    // With a1 = 0 the pole condition holds for any |a2| < 1, which the step above has ensured.
    if (! isStable (f))
        f.a1 = 0.0f;
    return f;
}

bool isStable (const EqSection& section) noexcept
{
    return allFinite ({ section.b0, section.b1, section.b2, section.a1, section.a2 }) &&
           polesInside (section.a1, section.a2);
}

bool isStable (const FloatSection& section) noexcept
{
    // Widening to double is exact, so the rounded values themselves are judged, and 1 + a2 is not
    // rounded again in float.
    return isStable (EqSection { section.b0, section.b1, section.b2, section.a1, section.a2 });
}

//==============================================================================
void appendCutFilter (EqSectionList& list,
                      EqCutFilter kind,
                      int slopeIndex,
                      double sampleRateHz,
                      float frequencyHz,
                      float q) noexcept
{
    // Rejected input appends nothing, whereas the single designs store an identity section.
    if (! isValidRate (sampleRateHz) || std::isnan (frequencyHz) || std::isnan (q))
        return;
    const float f = clampDesignFrequency (frequencyHz, sampleRateHz, designFrequencyFraction);
    ButterworthSections butterworth = butterworthSectionQs (utilitySlopeToFilterOrder (slopeIndex));

    // At the corner, a second-order section's gain equals its Q, so the Qs multiply along the
    // cascade. Taking the root shares the change out: q = 1.414 with two sections gives a scale of
    // 2, or about 1.414 each, turning 0.541 and 1.307 into about 0.765 and 1.848. A filter with no
    // second-order section ignores q.
    float scale = clampQ (q) / cutFilterReferenceQ;
    if (butterworth.count > 1)
        scale = std::pow (scale, 1.0f / static_cast<float> (butterworth.count));
    for (int k = 0; k < butterworth.count; ++k)
        butterworth.qs[static_cast<std::size_t> (k)] =
            clampQ (scale * butterworth.qs[static_cast<std::size_t> (k)]);

    const bool highPass = kind == EqCutFilter::EQ_CUT_HIGH_PASS;
    EqSection section;
    // The first-order section goes in first, then the pairs by rising Q. The entries of the
    // caller's state follow this order.
    if (butterworth.firstOrder)
    {
        store (section, firstOrder (kind, sampleRateHz, f));
        list.append (section);
    }
    for (int k = 0; k < butterworth.count; ++k)
    {
        const float sectionQ = butterworth.qs[static_cast<std::size_t> (k)];
        store (section,
               plainSecondOrder (
                   highPass ? PlainShape::HIGH_PASS : PlainShape::LOW_PASS, sampleRateHz, f, sectionQ));
        list.append (section);
    }
}

//==============================================================================
double processSample (const EqSectionList& list, EqSectionListState& state, double gain, double x) noexcept
{
    // One NaN or infinity would enter the recursive state and spoil the samples after it, so it is
    // replaced by silence.
    if (! isFiniteSample (x))
        x = 0.0;
    // Advances in step with the sections, pairing the first entry with the first section and so
    // on. Changing the order of the list under a running state would mix up their memories.
    auto* values = state.values.data();
    for (const EqSection& s : list.used())
    {
        auto& v = *values++;
        // Transposed direct form II. The output uses the old v[0]; v[0] must then be updated
        // before v[1], because it takes in the old v[1].
        const double y = s.b0 * x + v[0];
        v[0] = s.b1 * x + v[1] - s.a1 * y;
        v[1] = s.b2 * x - s.a2 * y;
        // The blend affects what the next section receives, not this section's state. A mix of
        // 0.25 gives a quarter of the filtered signal and three quarters of the input.
        x = s.mixed ? x + (y - x) * s.mix : y;
    }
    // Applied once after the last section, so an empty list is a plain gain.
    return x * gain;
}

float processSample (const FloatSection& section, FloatSectionState& state, float x) noexcept
{
    if (! (std::abs (x) <= std::numeric_limits<float>::max()))
        x = 0.0f;
    const float y = section.b0 * x + state.s1;
    // s1 has to be updated before s2, as it needs the s2 of the previous sample.
    state.s1 = section.b1 * x + state.s2 - section.a1 * y;
    state.s2 = section.b2 * x - section.a2 * y;
    return y;
}

void processBlock (const FloatSection& section,
                   FloatSectionState& state,
                   float* samples,
                   int numSamples) noexcept
{
    if (samples == nullptr)
        return;
    // Works in place, and the state carries over between calls, so splitting a signal into blocks
    // does not change the result. A count of zero or less does nothing.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (section, state, samples[i]);
}

//==============================================================================
EqResponsePoint makeResponsePoint (double omega, double sampleRateHz) noexcept
{
    EqResponsePoint point;
    // The powers z^-1 and z^-2 for omega in radians per sample, computed once so that many
    // sections can be evaluated at the same point.
    point.z1 = std::polar (1.0, -omega);
    point.z2 = std::polar (1.0, -2.0 * omega);
    // Omega = pi at 48000 Hz gives 24000 Hz. Without a positive rate the label is 0, while z1 and
    // z2 remain usable.
    point.frequencyHz = sampleRateHz > 0.0 ? static_cast<float> (omega * sampleRateHz / (2.0 * pi)) : 0.0f;
    return point;
}

std::complex<double> sectionResponse (const EqSection& section, const EqResponsePoint& point) noexcept
{
    const std::complex<double> h = ratio (section.b0 + section.b1 * point.z1 + section.b2 * point.z2,
                                          1.0 + section.a1 * point.z1 + section.a2 * point.z2);
    // The frequency-domain form of the blend in processSample: x + (y - x) * mix has the response
    // h * mix + (1 - mix).
    return section.mixed ? h * section.mix + (1.0 - section.mix) : h;
}

std::complex<double> sectionResponse (const FloatSection& section, const EqResponsePoint& point) noexcept
{
    return sectionResponse (EqSection { section.b0, section.b1, section.b2, section.a1, section.a2 }, point);
}

float magnitudeAt (const EqSectionList& list, const EqResponsePoint& point) noexcept
{
    // Starting from 1 makes an empty list flat. The gain passed to processSample is not part of
    // this result.
    std::complex<double> h { 1.0, 0.0 };
    for (const EqSection& s : list.used())
        h *= sectionResponse (s, point);
    return static_cast<float> (std::abs (h));
}

void magnitudeResponse (const EqSectionList& list,
                        std::span<const EqResponsePoint> axis,
                        std::span<float> magnitudes) noexcept
{
    // The shorter span decides; surplus magnitudes are left untouched.
    const std::size_t n = std::min (axis.size(), magnitudes.size());
    for (std::size_t i = 0; i < n; ++i)
        magnitudes[i] = magnitudeAt (list, axis[i]);
}

float safeLog2 (float x) noexcept
{
    // std::clamp would pass NaN on, so it gets the floor explicitly, about -19.93. Zero and
    // negative values reach the same floor through the clamp, and infinity gives about 128.
    if (std::isnan (x))
        return std::log2 (minLog2Argument);
    return std::log2 (std::clamp (x, minLog2Argument, std::numeric_limits<float>::max()));
}
} // namespace LoudnessBiquad

//==============================================================================
void EqSectionList::clear() noexcept
{
    // The slots are reset along with the count, so old coefficients do not linger behind an empty
    // list.
    sections.fill (EqSection {});
    count = 0;
}

void EqSectionList::append (const EqSection& section) noexcept
{
    // A full list drops the section without notice, so a caller that needs to know has to compare
    // the count.
    if (count < 0 || count >= capacity)
        return;
    sections[static_cast<std::size_t> (count)] = section;
    ++count;
}
