#include "loudness/contour/LoudnessContourModel.h"

#include "loudness/contour/LoudnessContourType.h"
#include "loudness/measurement/WeightingFilter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
//==============================================================================
// ISO 226: the 29 one-third-octave frequencies and the parameters of both editions.
constexpr int numIsoFrequencies = 29;
constexpr std::array<double, numIsoFrequencies> isoFrequencies {
    20,  25,  31.5, 40,   50,   63,   80,   100,  125,  160,  200,  250,  315,   400,  500,
    630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500
};
constexpr int isoIndex1k = 17;

struct IsoParameters
{
    std::array<double, numIsoFrequencies> alpha, lu, tf;
};

// ISO 226:2003, Table 1.
constexpr IsoParameters iso2003 {
    { 0.532, 0.506, 0.480, 0.455, 0.432, 0.409, 0.387, 0.367, 0.349, 0.330, 0.315, 0.301, 0.288, 0.276, 0.267,
      0.259, 0.253, 0.250, 0.246, 0.244, 0.243, 0.243, 0.243, 0.242, 0.242, 0.245, 0.254, 0.271, 0.301 },
    { -31.6, -27.2, -23.0, -19.1, -15.9, -13.0, -10.3, -8.1, -6.2, -4.5, -3.1, -2.0,  -1.1,  -0.4, 0.0,
      0.3,   0.5,   0.0,   -2.7,  -4.1,  -1.0,  1.7,   2.5,  1.2,  -2.1, -7.1, -11.2, -10.7, -3.1 },
    { 78.5, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6,  6.2, 4.4,
      3.0,  2.2,  2.4,  3.5,  1.7,  -1.3, -4.2, -6.0, -5.4, -1.5, 6.0,  12.6, 13.9, 12.3 }
};

// ISO 226:2023, Table 1.
constexpr IsoParameters iso2023 {
    { 0.635, 0.602, 0.569, 0.537, 0.509, 0.482, 0.456, 0.433, 0.412, 0.391, 0.373, 0.357, 0.343, 0.330, 0.320,
      0.311, 0.303, 0.300, 0.295, 0.292, 0.290, 0.290, 0.289, 0.289, 0.289, 0.293, 0.303, 0.323, 0.354 },
    { -31.5, -27.2, -23.1, -19.3, -16.1, -13.1, -10.4, -8.2, -6.3, -4.6, -3.2, -2.1,  -1.2,  -0.5, 0.0,
      0.4,   0.5,   0.0,   -2.7,  -4.2,  -1.2,  1.4,   2.3,  1.0,  -2.3, -7.2, -11.2, -10.9, -3.5 },
    { 78.1, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6,  6.2, 4.4,
      3.0,  2.2,  2.4,  3.5,  1.7,  -1.3, -4.2, -6.0, -5.4, -1.5, 6.0,  12.6, 13.9, 12.3 }
};

double isoSplAt (int edition, int i, double phon)
{
    const auto s = (std::size_t) i;
    if (edition == 2023)
    {
        // ISO 226:2023, formula (1); alpha_r = 0.300 at 1 kHz.
        const auto a = iso2023.alpha[s];
        const auto lu = iso2023.lu[s];
        const auto tf = iso2023.tf[s];
        const auto sum =
            std::pow (4.0e-10, 0.3 - a) * (std::pow (10.0, 0.03 * phon) - std::pow (10.0, 0.072)) +
            std::pow (10.0, a * (tf + lu) / 10.0);
        return 10.0 / a * std::log10 (sum) - lu;
    }
    // ISO 226:2003, formulas (1) and (2).
    const auto a = iso2003.alpha[s];
    const auto lu = iso2003.lu[s];
    const auto tf = iso2003.tf[s];
    const auto af = 4.47e-3 * (std::pow (10.0, 0.025 * phon) - 1.15) +
                    std::pow (0.4 * std::pow (10.0, (tf + lu) / 10.0 - 9.0), a);
    return 10.0 / a * std::log10 (af) - lu + 94.0;
}

// Negated contour relative to 1 kHz at one of the standard frequencies.
double isoValueAt (int edition, int i, double phon)
{
    return isoSplAt (edition, isoIndex1k, phon) - isoSplAt (edition, i, phon);
}

// Shape of the extension above 12.5 kHz, 0 at 12.5 kHz and 1 at 20 kHz: the hearing threshold of
// ISO 226 at 12.5 kHz (12.3 dB) and ISO 389-7 at 16 and 18 kHz (40.2 and 70.4 dB), continued to
// 20 kHz with the 16-to-18 kHz slope (100.6 dB), piecewise linear in log frequency.
double extensionShape (double frequencyHz)
{
    constexpr std::array<double, 4> f { 12500.0, 16000.0, 18000.0, 20000.0 };
    constexpr std::array<double, 4> threshold { 12.3, 40.2, 70.4, 100.6 };
    const auto x = std::clamp (frequencyHz, f.front(), f.back());
    std::size_t k = 0;
    while (k + 2 < f.size() && x > f[k + 1])
        ++k;
    const auto t = std::log (x / f[k]) / std::log (f[k + 1] / f[k]);
    const auto value = threshold[k] + (threshold[k + 1] - threshold[k]) * t;
    return (value - threshold.front()) / (threshold.back() - threshold.front());
}

// The product's 20 kHz values of the ISO rows (dB): 2003 at 20, 80 and 120 phon, 2023 at 20 and
// 120 phon. Other levels follow the drop from 12.5 to 20 kHz, quadratic in level through the 2003
// values and mapped onto the two 2023 values.
constexpr std::array<double, 3> topLevels2003 { 20.0, 80.0, 120.0 };
constexpr std::array<double, 3> topValues2003 { -47.036, -22.079, -3.687 };
constexpr std::array<double, 2> topValues2023 { -44.886, -5.698 };

double drop2003 (double phon)
{
    std::array<double, 3> d {};
    for (std::size_t i = 0; i < 3; ++i)
        d[i] = isoValueAt (2003, numIsoFrequencies - 1, topLevels2003[i]) - topValues2003[i];
    // Lagrange interpolation through the three drops.
    double result = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        double term = d[i];
        for (std::size_t j = 0; j < 3; ++j)
            if (j != i)
                term *= (phon - topLevels2003[j]) / (topLevels2003[i] - topLevels2003[j]);
        result += term;
    }
    return result;
}

double drop2023 (double phon)
{
    const auto top = numIsoFrequencies - 1;
    const auto low = isoValueAt (2023, top, topLevels2003.front()) - topValues2023[0];
    const auto high = isoValueAt (2023, top, topLevels2003.back()) - topValues2023[1];
    const auto ref0 = drop2003 (topLevels2003.front());
    const auto ref1 = drop2003 (topLevels2003.back());
    return low + (high - low) * (drop2003 (phon) - ref0) / (ref1 - ref0);
}

// Linear interpolation in log frequency between the standard frequencies of value(i), the
// frequency clamped to 20 .. 12500 Hz.
template <typename Value>
double interpolateIso (double frequencyHz, Value value)
{
    const auto f = std::clamp (frequencyHz, isoFrequencies.front(), isoFrequencies.back());
    std::size_t k = 0;
    while (k + 2 < isoFrequencies.size() && f > isoFrequencies[k + 1])
        ++k;
    const auto t = std::log (f / isoFrequencies[k]) / std::log (isoFrequencies[k + 1] / isoFrequencies[k]);
    const auto a = value ((int) k);
    return a + (value ((int) k + 1) - a) * t;
}

double isoValue (int edition, double frequencyHz, double phon)
{
    if (frequencyHz > isoFrequencies.back())
    {
        const auto atTop = isoValueAt (edition, numIsoFrequencies - 1, phon);
        const auto last = LoudnessContourModel::iso226TopValueDb (edition, phon);
        return atTop + (last - atTop) * extensionShape (frequencyHz);
    }
    return interpolateIso (frequencyHz, [&] (int i) { return isoValueAt (edition, i, phon); });
}

//==============================================================================
// Fletcher-Munson model: c - a u^p + m (G(f) - G(1 kHz)) - h v^2, with
//   u = ln(1000 / f) / ln(50) below 1 kHz (0 above, 1 at 20 Hz): the bass term;
//   G = a presence bump at 3.5 kHz, 0.8 octave wide (the classic charts' dip in SPL there);
//   v = ln(f / 5 kHz) / ln(4) above 5 kHz (1 at 20 kHz): the treble roll-off.
// At 20 and 120 phon (a, p, c, h) are solved so the curve passes through the product's values at
// 20 Hz, 99.92 Hz, 994.7 Hz and 20 kHz; between, every parameter is linear in level.
struct FletcherMunsonAnchors
{
    double level, at20Hz, at100Hz, at1kHz, at20kHz, presenceDb;
};
constexpr std::array<FletcherMunsonAnchors, 2> fmAnchors { {
    { 20.0, -56.369, -31.382, -0.035, -26.054, 5.0 },
    { 120.0, -7.965, -3.880, -0.051, -10.603, 3.0 },
} };
// The frequencies of contour axis points 119 and 289 (20 x 1000^(i / 511)).
const double fmMidAnchorHz = 20.0 * std::pow (1000.0, 119.0 / 511.0);
const double fmOneKAnchorHz = 20.0 * std::pow (1000.0, 289.0 / 511.0);
constexpr double fmPresenceHz = 3500.0;
constexpr double fmPresenceOctaves = 0.8;
constexpr double fmTrebleStartHz = 5000.0;

struct FletcherMunsonParameters
{
    double a = 0.0, p = 1.0, c = 0.0, h = 0.0, m = 0.0;
};

double fmBass (double f)
{
    return f < 1000.0 ? std::log (1000.0 / std::max (f, 20.0)) / std::log (50.0) : 0.0;
}

double fmPresence (double f)
{
    const auto x = std::log2 (f / fmPresenceHz) / fmPresenceOctaves;
    return std::exp (-0.5 * x * x) -
           std::exp (-0.5 * std::pow (std::log2 (1000.0 / fmPresenceHz) / fmPresenceOctaves, 2));
}

double fmTreble (double f)
{
    if (f <= fmTrebleStartHz)
        return 0.0;
    const auto v = std::log (f / fmTrebleStartHz) / std::log (20000.0 / fmTrebleStartHz);
    return v * v;
}

double fmEvaluate (const FletcherMunsonParameters& q, double f)
{
    const auto u = fmBass (f);
    const auto bass = u > 0.0 ? q.a * std::pow (u, q.p) : 0.0;
    return q.c - bass + q.m * fmPresence (f) - q.h * fmTreble (f);
}

FletcherMunsonParameters fmSolve (const FletcherMunsonAnchors& anchor)
{
    FletcherMunsonParameters q;
    q.m = anchor.presenceDb;
    // Fixed-point iteration: the bass term's share at 994.7 Hz is tiny, so c settles at once.
    for (int iteration = 0; iteration < 60; ++iteration)
    {
        const auto u1k = fmBass (fmOneKAnchorHz);
        q.c = anchor.at1kHz + q.a * std::pow (u1k, q.p) - q.m * fmPresence (fmOneKAnchorHz);
        q.a = q.c + q.m * fmPresence (20.0) - anchor.at20Hz;
        const auto ratio = (q.c + q.m * fmPresence (fmMidAnchorHz) - anchor.at100Hz) / q.a;
        q.p = std::log (ratio) / std::log (fmBass (fmMidAnchorHz));
    }
    q.h = q.c + q.m * fmPresence (20000.0) - anchor.at20kHz;
    return q;
}

double fletcherMunsonValue (double f, double phon)
{
    static const std::array<FletcherMunsonParameters, 2> solved { fmSolve (fmAnchors[0]),
                                                                  fmSolve (fmAnchors[1]) };
    const auto t =
        std::clamp ((phon - fmAnchors[0].level) / (fmAnchors[1].level - fmAnchors[0].level), 0.0, 1.0);
    const auto mix = [t] (double x, double y) { return x + (y - x) * t; };
    const FletcherMunsonParameters q { mix (solved[0].a, solved[1].a),
                                       mix (solved[0].p, solved[1].p),
                                       mix (solved[0].c, solved[1].c),
                                       mix (solved[0].h, solved[1].h),
                                       mix (solved[0].m, solved[1].m) };
    return fmEvaluate (q, f);
}

//==============================================================================
// Weightings.
double itu468Value (double f)
{
    // ITU-R 468 closed form, 1 kHz referenced, held at its table's ends (31.5 Hz, 16 kHz).
    const auto x = std::clamp (f, 31.5, 16000.0);
    const auto h1 = -4.737338981378384e-24 * std::pow (x, 6) + 2.043828333606125e-15 * std::pow (x, 4) -
                    1.363894795463638e-7 * x * x + 1.0;
    const auto h2 = 1.306612257412824e-19 * std::pow (x, 5) - 2.118150887518656e-11 * std::pow (x, 3) +
                    5.559488023498642e-4 * x;
    const auto r = 1.246332637532143e-4 * x / std::sqrt (h1 * h1 + h2 * h2);
    return 18.2 + 20.0 * std::log10 (r);
}

// IEC 61672-1 pole frequencies (Hz).
constexpr double iecF1 = 20.598997, iecF2 = 107.65265, iecF3 = 737.86223, iecF4 = 12194.217;

double aWeightingValue (double f)
{
    const auto f2 = f * f;
    const auto r = iecF4 * iecF4 * f2 * f2 /
                   ((f2 + iecF1 * iecF1) * std::sqrt ((f2 + iecF2 * iecF2) * (f2 + iecF3 * iecF3)) *
                    (f2 + iecF4 * iecF4));
    return 20.0 * std::log10 (r) + 2.000;
}

double cWeightingValue (double f)
{
    const auto f2 = f * f;
    const auto r = iecF4 * iecF4 * f2 / ((f2 + iecF1 * iecF1) * (f2 + iecF4 * iecF4));
    return 20.0 * std::log10 (r) + 0.062;
}

// The product's digital K and ECMA-418 filters at 48 kHz, relative to 1 kHz.
constexpr double filterRateHz = 48000.0;

double kWeightingValue (double f)
{
    static const KWeightingFilter filter = [] {
        KWeightingFilter k;
        k.prepare (1, true, filterRateHz);
        return k;
    }();
    return 20.0 * std::log10 (filter.getMagnitude (f) / filter.getMagnitude (1000.0));
}

double ecma418Value (double f)
{
    static const LoudnessContourIIR filter = [] {
        LoudnessContourIIR e;
        e.designEcma418 (1, filterRateHz);
        return e;
    }();
    // The stored design is 0.09 dB above unity at 1 kHz; the product's curve is the design itself.
    return 20.0 * std::log10 (filter.getMagnitude (f));
}
} // namespace

namespace LoudnessContourModel
{
double iso226Spl (int edition, double frequencyHz, double phon)
{
    return interpolateIso (frequencyHz, [&] (int i) { return isoSplAt (edition, i, phon); });
}

double iso226TopValueDb (int edition, double phon)
{
    const auto atTop = isoValueAt (edition, numIsoFrequencies - 1, phon);
    return atTop - (edition == 2023 ? drop2023 (phon) : drop2003 (phon));
}

double contourValueDb (int type, double frequencyHz, double phon)
{
    switch (type)
    {
        case LOUDNESS_CONTOUR_K_WEIGHTING:
            return kWeightingValue (frequencyHz);
        case LOUDNESS_CONTOUR_ECMA418:
            return ecma418Value (frequencyHz);
        case LOUDNESS_CONTOUR_ISO226_2003:
            return isoValue (2003, frequencyHz, phon);
        case LOUDNESS_CONTOUR_ISO226_2023:
            return isoValue (2023, frequencyHz, phon);
        case LOUDNESS_CONTOUR_FLETCHER_MUNSON:
            return fletcherMunsonValue (frequencyHz, phon);
        case LOUDNESS_CONTOUR_ITU468:
            return itu468Value (frequencyHz);
        case LOUDNESS_CONTOUR_A_WEIGHTING:
            return aWeightingValue (frequencyHz);
        case LOUDNESS_CONTOUR_C_WEIGHTING:
            return cWeightingValue (frequencyHz);
        default:
            return 0.0;
    }
}
} // namespace LoudnessContourModel
