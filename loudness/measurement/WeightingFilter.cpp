/*
 * Designs recursive filters for five weighting curves and runs them over planar or interleaved
 * samples. WeightingFilter checks the channel count, rate and type, builds one of two
 * implementations in a variant and forwards its calls there: KWeightingFilter runs a single
 * fourth-order recursion, LoudnessContourIIR a cascade of second-order sections. Both keep delay
 * states per channel between calls, so the blocks of one stream must arrive in order, and reset()
 * belongs between unrelated streams. Refused settings leave the filter empty; processing then
 * returns without touching the output, and getMagnitude reports 1.
 */
#include "loudness/measurement/WeightingFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <limits>
#include <numbers>

// Bulk coefficient data (WeightingFilterTables.cpp), indexed like LoudnessContourIIR::tableRatesHz.
namespace weighting_tables
{
/** Analogue ITU-R 468 poles in rad/s: p0 (real), re/im of four complex pairs, p9 (real). */
extern const std::array<std::array<double, 10>, LoudnessContourIIR::numTableRates> itu468Poles;
/** ECMA-418 second-order sections (b0, b1, b2, a1, a2) per table rate. */
extern const std::array<LoudnessContourIIR::Ecma418Table, LoudnessContourIIR::numTableRates> ecma418Sections;
} // namespace weighting_tables

namespace
{
constexpr double pi = std::numbers::pi;
using Complex = std::complex<double>;

// ITU-R BS.1770-4 K-weighting, pre-filter (high shelf) parameters.
constexpr double shelfFrequencyHz = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
// An exponent close to 0.5 puts the band gain vb near the geometric mean of 1 and the shelf gain
// vh: 3.99984 dB gives vh of about 1.5849 and vb of about 1.2587.
constexpr double shelfVbExponent = 0.4996667741545416;
// ITU-R BS.1770-4 K-weighting, RLB high-pass parameters.
constexpr double rlbFrequencyHz = 38.13547087602444;
constexpr double rlbQ = 0.5003270373238773;

// The A and C designs are scaled to gain 1 at this frequency. K-weighting is scaled there only on
// request, and the other two designs do not use it.
constexpr double normalisationFrequencyHz = 1000.0;
// A denominator this small is treated as a pole on the unit circle (magnitude 0 by convention).
constexpr double minDenominatorMagnitude = 1e-12;

// IEC 61672 A- and C-weighting pole frequencies (Hz), mapped by the matched z-transform.
constexpr double aPole1Hz = 20.598997;
// Poles 2 and 3 are single and share one section of the A design; poles 1 and 4 are double and
// take a section each.
constexpr double aPole2Hz = 107.65265;
constexpr double aPole3Hz = 737.86223;
constexpr double aPole4Hz = 12194.217;
constexpr double cPole1Hz = 20.6;
constexpr double cPole4Hz = 12200.0;

// ITU-R 468: +12.2 dB at 6.3 kHz, as a linear gain.
constexpr double itu468ReferenceHz = 6300.0;
// 10^(12.2 / 20) = 4.0738.
constexpr double itu468ReferenceGain = 4.073802778041127;
// Smallest real/imaginary part magnitude kept for an s-plane pole (rad/s).
constexpr double itu468MinPolePart = 1e-9;

// A non-finite sample would stay in the recursive delay states for ever: it enters as silence instead.
// (Branch-free: the comparison is false for NaN and both infinities.)
inline double cleanSample (double x) noexcept
{
    // This relies on IEEE comparisons. A build with finite-math-only optimisation may fold the
    // test away and let NaN into the delay states.
    return std::abs (x) <= std::numeric_limits<double>::max() ? x : 0.0;
}

// A rate must be positive and finite (NaN and infinity fail).
bool isUsableRate (double sampleRateHz)
{
    return sampleRateHz > 0.0 && sampleRateHz <= std::numeric_limits<double>::max();
}

// Shared entry check of the process methods. A cleared filter has 0 channels and fails here, and a
// zero scale is refused because the callers divide by it. A NaN scale passes, but it turns every
// sample into NaN, which then enters as silence.
bool isUsable (int channels, const void* input, const void* output, std::size_t count, double scale)
{
    return channels > 0 && input != nullptr && output != nullptr && count > 0 && scale != 0.0;
}

// Maps an analogue real pole to z = exp(-2 pi f / fs). For 12194.217 Hz at 48 kHz the exponent is
// about -1.596 and the pole about 0.2027; a positive frequency gives a value below 1, which keeps
// the recursion stable.
double matchedPole (double frequencyHz, double sampleRateHz)
{
    return std::exp (-2.0 * pi * frequencyHz / sampleRateHz);
}

// Section with real poles p, q, real zeros u, v and gain g.
LoudnessContourIIR::Section realSection (double p, double q, double u, double v, double g)
{
    // Expands g (1 - u/z)(1 - v/z) over (1 - p/z)(1 - q/z) into b0, b1, b2, a1, a2; the leading
    // denominator coefficient is an implied 1. With u = v = g = 1 the numerator is 1, -2, 1, which
    // is zero at DC.
    return { g, -g * (u + v), g * u * v, -(p + q), p * q };
}

// Evaluates the section at z = e^(j omega), with omega in radians per sample. The denominator is
// tested first so that a pole on the evaluation point gives 0 instead of an infinity.
double sectionMagnitude (const LoudnessContourIIR::Section& s, double omega)
{
    const Complex z1 = std::polar (1.0, -omega);
    const Complex z2 = z1 * z1;
    const Complex den = 1.0 + s.a1 * z1 + s.a2 * z2;
    if (std::abs (den) < minDenominatorMagnitude)
        return 0.0;
    return std::abs ((s.b0 + s.b1 * z1 + s.b2 * z2) / den);
}

// Frequencies outside 0 to half the rate are held at the nearer end: 30 kHz at 48 kHz is evaluated
// at 24 kHz, which is omega = pi. The rate must be positive, or the clamp bounds would be
// reversed.
double limitedOmega (double frequencyHz, double sampleRateHz)
{
    const double f = std::clamp (frequencyHz, 0.0, sampleRateHz * 0.5);
    return 2.0 * pi * f / sampleRateHz;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// KWeightingFilter

void KWeightingFilter::prepare (int numChannels, bool normalise, double sampleRateHz)
{
    // Clearing comes before the checks so that a refused call leaves an empty filter and not the
    // previous design.
    clear();
    if (numChannels <= 0 || ! isUsableRate (sampleRateHz))
        return;

    // Pre-filter: high shelf by the bilinear transform (ITU-R BS.1770-4, Annex 1).
    const double k = std::tan (pi * shelfFrequencyHz / sampleRateHz);
    // vh is the linear gain of the shelf at half the sample rate. At DC the numerator and
    // denominator both sum to 4 k^2 / d, so the low end keeps gain 1.
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, shelfVbExponent);
    // Dividing by d makes the leading denominator coefficient 1, which the recursion in process()
    // assumes.
    const double d = 1.0 + k / shelfQ + k * k;
    const double pb[3] = { (vh + vb * k / shelfQ + k * k) / d,
                           2.0 * (k * k - vh) / d,
                           (vh - vb * k / shelfQ + k * k) / d };
    const double pa[3] = { 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / shelfQ + k * k) / d };

    // RLB weighting: second-order high-pass.
    const double kr = std::tan (pi * rlbFrequencyHz / sampleRateHz);
    const double dr = 1.0 + kr / rlbQ + kr * kr;
    // The numerator is deliberately not divided by dr, so the high-pass gain at half the sample
    // rate is dr itself, about 1.005 at 48 kHz. Scaling it would shift every level measured
    // through this filter.
    const double rb[3] = { 1.0, -2.0, 1.0 };
    const double ra[3] = { 1.0, 2.0 * (kr * kr - 1.0) / dr, (1.0 - kr / rlbQ + kr * kr) / dr };

    // The two second-order filters are multiplied out into one fourth-order filter by polynomial
    // convolution. Factors that equal 1 (rb[0], rb[2], pa[0] and ra[0]) are left out of the
    // products, so changing any of those means rewriting these two lines.
    b = { pb[0], pb[0] * rb[1] + pb[1], pb[0] + pb[1] * rb[1] + pb[2], pb[1] + pb[2] * rb[1], pb[2] };
    a = { 1.0, ra[1] + pa[1], ra[2] + pa[1] * ra[1] + pa[2], pa[1] * ra[2] + pa[2] * ra[1], pa[2] * ra[2] };

    // The separate factors are kept for getMagnitude alone. They stay unscaled when b is
    // normalised, which is why gain has to carry that scaling.
    shelfB = { pb[0], pb[1], pb[2] };
    shelfA = { pa[0], pa[1], pa[2] };
    highPassB = { rb[0], rb[1], rb[2] };
    highPassA = { ra[0], ra[1], ra[2] };
    gain = 1.0;

    // The rate, coefficients and unit gain must be in place before the normalisation below,
    // because getMagnitude returns 1 for a filter without a rate and the scaling would then have
    // no effect.
    channels = numChannels;
    sampleRate = sampleRateHz;
    states.assign (static_cast<std::size_t> (numChannels), std::array<double, 4> {});

    if (normalise)
    {
        const double atReference = getMagnitude (normalisationFrequencyHz);
        if (atReference > 0.0 && std::isfinite (atReference))
        {
            for (auto& coefficient : b)
                coefficient /= atReference;
            // Must match the division of b above: if the magnitude at 1 kHz were 1.25, b would
            // shrink by that factor and gain become 0.8, so that getMagnitude reports 1 there,
            // just as the audio path behaves.
            gain = 1.0 / atReference;
        }
    }
}

template <typename In, typename Out>
void KWeightingFilter::process (
    int channel, const In* input, Out* output, std::size_t count, double scale) noexcept
{
    // On a refused call the output keeps its old contents; it is not filled with silence.
    if (! isUsable (channels, input, output, count, scale) || channel < 0 || channel >= channels)
        return;

    // The input is divided by scale and the output is not multiplied back: with scale 32768, an
    // input of 16384 is filtered as 0.5.
    const double inverseScale = 1.0 / scale;
    // Coefficients and states are held in locals because a write to output could alias the members
    // when Out is double, forcing a reload for each sample.
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    auto& st = states[static_cast<std::size_t> (channel)];
    double s1 = st[0], s2 = st[1], s3 = st[2], s4 = st[3];

    for (std::size_t i = 0; i < count; ++i)
    {
        const double x = cleanSample (static_cast<double> (input[i]) * inverseScale);
        // The newest state enters last, so the recursion's critical path is one multiply-add per sample.
        const double s0 = x - a4 * s4 - a3 * s3 - a2 * s2 - a1 * s1;
        // Direct form II: one delay line serves both poles and zeros. From cleared states, a unit
        // impulse gives s0 = 1 and output b0, then s0 = -a1 and output b1 - a1 * b0.
        output[i] = static_cast<Out> (b0 * s0 + b1 * s1 + b2 * s2 + b3 * s3 + b4 * s4);
        // The shift runs from the oldest state to the newest; in the reverse order s0 would be
        // copied into all four.
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = s0;
    }
    st = { s1, s2, s3, s4 };
}

template <typename In, typename Out>
void KWeightingFilter::processInterleaved (const In* input,
                                           Out* output,
                                           std::size_t frames,
                                           double scale) noexcept
{
    if (! isUsable (channels, input, output, frames, scale))
        return;

    const double inverseScale = 1.0 / scale;
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    const auto stride = static_cast<std::size_t> (channels);

    // Channels in pairs, one pair to a vector: each recursion is one long dependency chain, and two
    // of them side by side run in the time of one. Each lane's arithmetic is the channel's alone.
    using Pair = double __attribute__ ((vector_size (16)));
    using PairBits = long long __attribute__ ((vector_size (16)));
    // Casts between Pair and PairBits reinterpret the bits and convert no values. These vector
    // types are a GCC and Clang extension.
    const Pair largest = { std::numeric_limits<double>::max(), std::numeric_limits<double>::max() };
    // All bits set except the sign bit, so an AND with this mask yields the absolute value of each
    // lane.
    const PairBits magnitudeBits = { std::numeric_limits<long long>::max(),
                                     std::numeric_limits<long long>::max() };
    std::size_t c = 0;
    // Takes two channels per pass and leaves c at the first one not handled. With 5 channels the
    // pairs are 0/1 and 2/3, and channel 4 falls to the scalar loop below.
    for (; c + 1 < stride; c += 2)
    {
        auto& stL = states[c];
        auto& stR = states[c + 1];
        Pair s1 = { stL[0], stR[0] }, s2 = { stL[1], stR[1] }, s3 = { stL[2], stR[2] },
             s4 = { stL[3], stR[3] };
        const In* in = input + c;
        Out* out = output + c;

        for (std::size_t i = 0; i < frames; ++i)
        {
            Pair x = { static_cast<double> (in[i * stride]), static_cast<double> (in[i * stride + 1]) };
            x *= inverseScale;
            // cleanSample for both lanes: a non-finite sample enters as silence.
            const auto magnitude = (Pair) ((PairBits) x & magnitudeBits);
            // The comparison yields all ones in a lane that is finite and all zeros otherwise, so
            // the AND keeps the sample or replaces it with +0.0 without disturbing the other lane.
            x = (Pair) ((PairBits) x & (magnitude <= largest));
            const Pair s0 = x - a4 * s4 - a3 * s3 - a2 * s2 - a1 * s1;
            const Pair y = b0 * s0 + b1 * s1 + b2 * s2 + b3 * s3 + b4 * s4;
            out[i * stride] = static_cast<Out> (y[0]);
            out[i * stride + 1] = static_cast<Out> (y[1]);
            s4 = s3;
            s3 = s2;
            s2 = s1;
            s1 = s0;
        }
        // The lanes are transposed back into the per-channel order newest to oldest, the same
        // layout process() uses, so both entry points continue the same states.
        stL = { s1[0], s2[0], s3[0], s4[0] };
        stR = { s1[1], s2[1], s3[1], s4[1] };
    }
    for (; c < stride; ++c)
    {
        auto& st = states[c];
        double s1 = st[0], s2 = st[1], s3 = st[2], s4 = st[3];
        const In* in = input + c;
        Out* out = output + c;

        for (std::size_t i = 0; i < frames; ++i)
        {
            const double x = cleanSample (static_cast<double> (in[i * stride]) * inverseScale);
            const double s0 = x - a4 * s4 - a3 * s3 - a2 * s2 - a1 * s1;
            out[i * stride] = static_cast<Out> (b0 * s0 + b1 * s1 + b2 * s2 + b3 * s3 + b4 * s4);
            s4 = s3;
            s3 = s2;
            s2 = s1;
            s1 = s0;
        }
        st = { s1, s2, s3, s4 };
    }
}

// Silences the filter's memory but keeps the design, unlike clear(), which also drops the
// coefficients and the channel count.
void KWeightingFilter::reset() noexcept
{
    for (auto& st : states)
        st = {};
}

void KWeightingFilter::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    b = {};
    a = {};
    shelfB = shelfA = highPassB = highPassA = {};
    gain = 1.0;
    states.clear();
}

double KWeightingFilter::getMagnitude (double frequencyHz) const noexcept
{
    // a[0] is 1 after a successful prepare and 0 after clear(), so an empty filter reports a flat
    // response.
    if (! (sampleRate > 0.0) || a[0] == 0.0)
        return 1.0;

    // |sum(b_k z^-k) / sum(a_k z^-k)|, evaluated as the product of its two second-order factors.
    const double omega = limitedOmega (frequencyHz, sampleRate);
    const Complex z1 = std::polar (1.0, -omega), z2 = z1 * z1;
    // At 0 Hz the high-pass numerator is 1 - 2 + 1 = 0, so the product is 0. Working from the
    // factors also avoids the heavier cancellation of the multiplied-out polynomials at low
    // frequencies, where poles and zeros crowd near z = 1.
    auto factor = [&] (const std::array<double, 3>& num, const std::array<double, 3>& den) {
        return (num[0] + num[1] * z1 + num[2] * z2) / (den[0] + den[1] * z1 + den[2] * z2);
    };
    const double magnitude = gain * std::abs (factor (shelfB, shelfA) * factor (highPassB, highPassA));
    return std::isfinite (magnitude) ? magnitude : 0.0;
}

// ---------------------------------------------------------------------------------------------------------
// LoudnessContourIIR

int LoudnessContourIIR::nearestTableRateIndex (double sampleRateHz) noexcept
{
    // Picks a table row without interpolating, so a rate below or above the whole table gets the
    // nearest end row. The result is always a valid index.
    int best = 0;
    for (int i = 1; i < numTableRates; ++i)
        // Strictly nearer only: on equal distance the lower rate (found first) wins.
        if (std::abs (tableRatesHz[static_cast<std::size_t> (i)] - sampleRateHz) <
            std::abs (tableRatesHz[static_cast<std::size_t> (best)] - sampleRateHz))
            best = i;
    return best;
}

// The returned pointer refers to a table that lives as long as the program; the caller does not
// own it. An index outside the table gives nullptr.
const LoudnessContourIIR::Ecma418Table* LoudnessContourIIR::getEcma418Table (int tableIndex) noexcept
{
    if (tableIndex < 0 || tableIndex >= numTableRates)
        return nullptr;
    return &weighting_tables::ecma418Sections[static_cast<std::size_t> (tableIndex)];
}

// Every contour design ends here. newSections must not refer to this object's own section list,
// because clear() empties that before the copy.
void LoudnessContourIIR::setSections (int numChannels,
                                      const std::vector<Section>& newSections,
                                      double sampleRateHz)
{
    clear();
    if (numChannels <= 0 || ! isUsableRate (sampleRateHz))
        return;

    channels = numChannels;
    sampleRate = sampleRateHz;
    sections = newSections;
    // States lie channel by channel: 2 channels with 3 sections need 6 entries, and channel 1
    // starts at index 3. processStrided relies on this layout.
    states.assign (static_cast<std::size_t> (numChannels) * sections.size(), State {});
}

void LoudnessContourIIR::designAWeighting (int numChannels, double sampleRateHz)
{
    clear();
    if (numChannels < 1 || ! isUsableRate (sampleRateHz))
        return;

    const double p1 = matchedPole (aPole1Hz, sampleRateHz);
    const double p2 = matchedPole (aPole2Hz, sampleRateHz);
    const double p3 = matchedPole (aPole3Hz, sampleRateHz);
    const double p4 = matchedPole (aPole4Hz, sampleRateHz);

    // Four zeros at z = 1 and six poles (two double poles, two single).
    std::vector<Section> design { realSection (p1, p1, 1.0, 1.0, 1.0),
                                  realSection (p3, p2, 1.0, 1.0, 1.0),
                                  Section { 1.0, 0.0, 0.0, -2.0 * p4, p4 * p4 } };

    const double omega = 2.0 * pi * normalisationFrequencyHz / sampleRateHz;
    // g is the reciprocal of the cascade's gain at 1 kHz. It goes into the numerator of the first
    // section only; applying it to each section would raise it to the third power.
    const double g = 1.0 / (sectionMagnitude (design[2], omega) * sectionMagnitude (design[0], omega) *
                            sectionMagnitude (design[1], omega));
    design[0].b0 *= g;
    design[0].b1 *= g;
    design[0].b2 *= g;
    setSections (numChannels, design, sampleRateHz);
}

// Follows the A design without its two single poles, which leaves two sections and a double zero
// at DC.
void LoudnessContourIIR::designCWeighting (int numChannels, double sampleRateHz)
{
    clear();
    if (numChannels < 1 || ! isUsableRate (sampleRateHz))
        return;

    const double p1 = matchedPole (cPole1Hz, sampleRateHz);
    const double p4 = matchedPole (cPole4Hz, sampleRateHz);
    std::vector<Section> design { realSection (p1, p1, 1.0, 1.0, 1.0),
                                  Section { 1.0, 0.0, 0.0, -2.0 * p4, p4 * p4 } };

    const double omega = 2.0 * pi * normalisationFrequencyHz / sampleRateHz;
    const double g = 1.0 / (sectionMagnitude (design[0], omega) * sectionMagnitude (design[1], omega));
    design[0].b0 *= g;
    design[0].b1 *= g;
    design[0].b2 *= g;
    setSections (numChannels, design, sampleRateHz);
}

void LoudnessContourIIR::designItu468 (int numChannels, double sampleRateHz)
{
    clear();
    if (numChannels < 1 || ! isUsableRate (sampleRateHz))
        return;

    // The row is chosen by the nearest table rate, but the bilinear transform below uses the
    // actual rate, so a rate missing from the table still gets its own coefficients.
    const auto& row =
        weighting_tables::itu468Poles[static_cast<std::size_t> (nearestTableRateIndex (sampleRateHz))];

    // Forces the real part negative: 500 becomes -500 and 0 becomes -1e-9. The bilinear transform
    // maps only the left half-plane inside the unit circle, so this is what keeps the sections
    // stable.
    auto leftHalf = [] (double re) { return -std::max (std::abs (re), itu468MinPolePart); };
    auto nonZeroImag = [] (double im) {
        return std::abs (im) < itu468MinPolePart ? (im < 0.0 ? -itu468MinPolePart : itu468MinPolePart) : im;
    };

    // s-plane poles in the order p0, four conjugate pairs, p9.
    std::array<Complex, 10> sPoles;
    sPoles[0] = Complex (leftHalf (row[0]), 0.0);
    // Pair k has its real part at row[1 + 2k] and its imaginary part at row[2 + 2k], so the last
    // pair reads row[7] and row[8]. The conjugate is not in the table and is stored right after
    // its pole.
    for (std::size_t pair = 0; pair < 4; ++pair)
    {
        const Complex p (leftHalf (row[1 + 2 * pair]), nonZeroImag (row[2 + 2 * pair]));
        sPoles[1 + 2 * pair] = p;
        sPoles[2 + 2 * pair] = std::conj (p);
    }
    sPoles[9] = Complex (leftHalf (row[9]), 0.0);

    // Bilinear transform with c = 2 fs; the analogue zero at s = 0 maps to z = 1, nine more go to z = -1.
    const double c = 2.0 * sampleRateHz;
    std::array<Complex, 10> zPoles;
    // For example, s = 0 maps to z = 1 and s = -c maps to z = 0.
    for (std::size_t i = 0; i < sPoles.size(); ++i)
        zPoles[i] = (c + sPoles[i]) / (c - sPoles[i]);
    std::array<Complex, 10> zZeros;
    zZeros[0] = 1.0;
    for (std::size_t i = 1; i < zZeros.size(); ++i)
        zZeros[i] = -1.0;

    const Complex z0 = std::polar (1.0, 2.0 * pi * itu468ReferenceHz / sampleRateHz);
    // Gain of the unscaled filter at 6.3 kHz, the product of zero distances over pole distances.
    // Dividing the reference gain by its magnitude fixes the response at that frequency.
    Complex response = 1.0;
    for (std::size_t i = 0; i < 10; ++i)
        response *= (z0 - zZeros[i]) / (z0 - zPoles[i]);
    // The tiny offset keeps a degenerate set from dividing by zero.
    const double g = itu468ReferenceGain / (std::abs (response) + 1e-30);

    // Each pair is either the two real poles or a pole with its conjugate, so sum and product are
    // real and taking real() below loses nothing. Mixing the pairs would change the filter.
    static constexpr std::array<std::array<std::size_t, 2>, 5> polePairs {
        { { 0, 9 }, { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8 } }
    };
    std::vector<Section> design;
    // Zeros are taken in order: section 0 gets z = 1 and z = -1, numerator 1, 0, -1, and the other
    // four get a double zero at -1, numerator 1, 2, 1.
    for (std::size_t i = 0; i < 5; ++i)
    {
        const Complex za = zZeros[2 * i], zb = zZeros[2 * i + 1];
        const Complex pa = zPoles[polePairs[i][0]], pb = zPoles[polePairs[i][1]];
        design.push_back (
            { 1.0, -(za.real() + zb.real()), (za * zb).real(), -(pa.real() + pb.real()), (pa * pb).real() });
    }
    design[0].b0 *= g;
    design[0].b1 *= g;
    design[0].b2 *= g;
    setSections (numChannels, design, sampleRateHz);
}

// The table rows are used as digital coefficients with no rescaling. At a rate that is not in the
// table, the curve is therefore stretched along the frequency axis by the ratio of the actual rate
// to the table rate.
void LoudnessContourIIR::designEcma418 (int numChannels, double sampleRateHz)
{
    clear();
    if (numChannels < 1 || ! isUsableRate (sampleRateHz))
        return;

    // The index comes from nearestTableRateIndex and is always in range, so the pointer is not
    // null.
    const auto& table = *getEcma418Table (nearestTableRateIndex (sampleRateHz));
    std::vector<Section> design;
    design.reserve (table.size());
    for (const auto& row : table)
        design.push_back ({ row[0], row[1], row[2], row[3], row[4] });
    setSections (numChannels, design, sampleRateHz);
}

// Does no checking of its own: the callers guarantee a valid channel, non-null buffers and a
// non-zero scale. stride is the distance between two samples of one channel, 1 for planar data.
template <typename In, typename Out>
void LoudnessContourIIR::processStrided (
    int channel, const In* input, Out* output, std::size_t count, std::size_t stride, double scale) noexcept
{
    const double inverseScale = 1.0 / scale;
    const std::size_t numSections = sections.size();
    State* st = states.data() + static_cast<std::size_t> (channel) * numSections;

    // Section by section over chunks of a double scratch: each recursion runs over contiguous data and the
    // intermediate results keep double precision whatever the output type.
    constexpr std::size_t chunkSize = 256;
    double buffer[chunkSize];

    for (std::size_t start = 0; start < count; start += chunkSize)
    {
        // The last chunk may be short: 600 samples run as 256, 256 and 88.
        const std::size_t n = std::min (chunkSize, count - start);
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = cleanSample (static_cast<double> (input[(start + i) * stride]) * inverseScale);

        for (std::size_t s = 0; s < numSections; ++s)
        {
            const Section& sec = sections[s];
            double w1 = st[s].w1, w2 = st[s].w2;
            for (std::size_t i = 0; i < n; ++i)
            {
                const double w = buffer[i] - sec.a2 * w2 - sec.a1 * w1;
                buffer[i] = sec.b0 * w + sec.b1 * w1 + sec.b2 * w2;
                w2 = w1;
                w1 = w;
            }
            // Saved after each chunk so that the next chunk, or the next call, continues the
            // recursion; where a stream is split does not alter the result.
            st[s] = { w1, w2 };
        }

        // A chunk is written only after it has been read and filtered completely, so input and
        // output may be the same buffer when the sample types match.
        for (std::size_t i = 0; i < n; ++i)
            output[(start + i) * stride] = static_cast<Out> (buffer[i]);
    }
}

template <typename In, typename Out>
void LoudnessContourIIR::process (
    int channel, const In* input, Out* output, std::size_t count, double scale) noexcept
{
    if (! isUsable (channels, input, output, count, scale) || channel < 0 || channel >= channels)
        return;
    processStrided (channel, input, output, count, 1, scale);
}

template <typename In, typename Out>
void LoudnessContourIIR::processInterleaved (const In* input,
                                             Out* output,
                                             std::size_t frames,
                                             double scale) noexcept
{
    if (! isUsable (channels, input, output, frames, scale))
        return;
    const auto stride = static_cast<std::size_t> (channels);
    // Each channel starts at its own offset and steps over the others, so it touches only its own
    // samples and states.
    for (int c = 0; c < channels; ++c)
        processStrided (c, input + c, output + c, frames, stride, scale);
}

void LoudnessContourIIR::reset() noexcept
{
    std::fill (states.begin(), states.end(), State {});
}

void LoudnessContourIIR::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    sections.clear();
    states.clear();
}

double LoudnessContourIIR::getMagnitude (double frequencyHz) const noexcept
{
    if (! (sampleRate > 0.0) || sections.empty())
        return 1.0;

    const double omega = limitedOmega (frequencyHz, sampleRate);
    double magnitude = 1.0;
    // Sections run in series, so their magnitudes multiply; the normalising gain is already in the
    // first section's numerator.
    for (const auto& s : sections)
        magnitude *= sectionMagnitude (s, omega);
    return magnitude;
}

// ---------------------------------------------------------------------------------------------------------
// WeightingFilter

bool WeightingFilter::prepare (int numChannels, int newType, bool shouldNormalise, double sampleRateHz)
{
    clear();
    if (numChannels <= 0 || ! isUsableRate (sampleRateHz))
        return false;

    // Stored before the design step because redesign() reads these members and takes no arguments.
    channels = numChannels;
    normalise = shouldNormalise;
    sampleRate = sampleRateHz;

    if (newType < 0 || newType >= WEIGHTING_TYPE_COUNT)
    {
        // Channels and rate were already stored above, so they are withdrawn again before the type
        // is refused.
        clear();
        return false;
    }
    try
    {
        return prepareType (newType);
    }
    catch (const std::exception&)
    {
        // No memory for the delay states of that many channels: refused like any other unusable setting.
        clear();
        return false;
    }
}

// Builds a fresh implementation in the variant, which discards the old design and states. The type
// must be set before redesign(), whose switch reads it. An allocation failure leaves by exception
// and is handled in prepare().
bool WeightingFilter::prepareType (int newType)
{
    if (newType >= WEIGHTING_TYPE_ECMA418 && newType < WEIGHTING_TYPE_COUNT)
    {
        filter.emplace<LoudnessContourIIR>();
        type = static_cast<std::int8_t> (newType);
    }
    else
    {
        filter.emplace<KWeightingFilter>();
        type = WEIGHTING_TYPE_K;
    }
    redesign();
    return true;
}

void WeightingFilter::redesign()
{
    if (auto* k = std::get_if<KWeightingFilter> (&filter))
    {
        // The normalise option reaches only K-weighting; the contour designs below have fixed
        // reference gains.
        k->prepare (channels, normalise, sampleRate);
        return;
    }

    auto& iir = std::get<LoudnessContourIIR> (filter);
    switch (type)
    {
        case WEIGHTING_TYPE_ECMA418:
            iir.designEcma418 (channels, sampleRate);
            break;
        case WEIGHTING_TYPE_ITU468:
            iir.designItu468 (channels, sampleRate);
            break;
        case WEIGHTING_TYPE_A:
            iir.designAWeighting (channels, sampleRate);
            break;
        case WEIGHTING_TYPE_C:
            iir.designCWeighting (channels, sampleRate);
            break;
        default:
            iir.clear();
            break;
    }
}

// Empties the active implementation but leaves the variant's alternative, the type and the
// normalise option as they were.
void WeightingFilter::clear() noexcept
{
    std::visit ([] (auto& f) { f.clear(); }, filter);
    channels = 0;
    sampleRate = 0.0;
}

void WeightingFilter::reset() noexcept
{
    std::visit ([] (auto& f) { f.reset(); }, filter);
}

double WeightingFilter::getMagnitude (double frequencyHz) const noexcept
{
    return std::visit ([frequencyHz] (const auto& f) { return f.getMagnitude (frequencyHz); }, filter);
}

bool WeightingFilter::isPrepared() const noexcept
{
    return std::visit ([] (const auto& f) { return f.isPrepared(); }, filter);
}

template <typename In, typename Out>
void WeightingFilter::process (
    int channel, const In* input, Out* output, std::size_t count, double scale) noexcept
{
    // The variant is resolved once per block, not per sample, and the active implementation makes
    // the argument checks.
    std::visit ([&] (auto& f) { f.process (channel, input, output, count, scale); }, filter);
}

template <typename In, typename Out>
void WeightingFilter::processInterleaved (const In* input,
                                          Out* output,
                                          std::size_t frames,
                                          double scale) noexcept
{
    std::visit ([&] (auto& f) { f.processInterleaved (input, output, frames, scale); }, filter);
}

// The four sample-type forms of every process operation.
#define MARIVANE_WEIGHTING_FORMS(In, Out)                                                                    \
    template void KWeightingFilter::process<In, Out> (int, const In*, Out*, std::size_t, double) noexcept;   \
    template void KWeightingFilter::processInterleaved<In, Out> (                                            \
        const In*, Out*, std::size_t, double) noexcept;                                                      \
    template void LoudnessContourIIR::process<In, Out> (int, const In*, Out*, std::size_t, double) noexcept; \
    template void LoudnessContourIIR::processInterleaved<In, Out> (                                          \
        const In*, Out*, std::size_t, double) noexcept;                                                      \
    template void WeightingFilter::process<In, Out> (int, const In*, Out*, std::size_t, double) noexcept;    \
    template void WeightingFilter::processInterleaved<In, Out> (                                             \
        const In*, Out*, std::size_t, double) noexcept;

// The process templates are defined in this source file, so other source files can link only to
// the combinations instantiated here; a further sample type needs its own line.
MARIVANE_WEIGHTING_FORMS (float, float)
MARIVANE_WEIGHTING_FORMS (float, double)
MARIVANE_WEIGHTING_FORMS (double, float)
MARIVANE_WEIGHTING_FORMS (double, double)
#undef MARIVANE_WEIGHTING_FORMS
