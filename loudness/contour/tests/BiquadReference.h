#pragma once

// Independent references for the biquad designs: the analogue prototypes the designs stand for, their
// bilinear transforms computed another way (from K = tan (w0 / 2) instead of sin and cos), a plain
// direct-form-I filter, pole radii from the roots of the denominator, and a steady-state sine
// measurement. Nothing here calls the code under test.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace biquad_reference
{
constexpr double pi = std::numbers::pi;

/** b0, b1, b2, a1, a2 with a0 = 1. */
struct Coefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** An analogue section (n0 s^2 + n1 s + n2) / (d0 s^2 + d1 s + d2) in s normalised to the corner. */
struct Analogue
{
    std::array<double, 3> n {};
    std::array<double, 3> d {};

    std::complex<double> at (double omega) const
    {
        const std::complex<double> s { 0.0, omega };
        return (n[0] * s * s + n[1] * s + n[2]) / (d[0] * s * s + d[1] * s + d[2]);
    }
};

enum class Shape
{
    FIRST_ORDER_LOW_PASS,
    FIRST_ORDER_HIGH_PASS,
    LOW_PASS,
    HIGH_PASS,
    BAND_PASS,
    NOTCH,
    PEAK,
    LOW_SHELF,
    HIGH_SHELF
};

/** 1 / Q of a shelf of slope s and amplitude a = 10^(g / 40). */
inline double shelfInverseQ (double a, double slope)
{
    return std::sqrt ((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
}

/** The analogue prototype of a design (q is the slope for shelves). */
inline Analogue prototype (Shape shape, double q, double gainDb)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    switch (shape)
    {
        case Shape::FIRST_ORDER_LOW_PASS:
            return { { 0.0, 0.0, 1.0 }, { 0.0, 1.0, 1.0 } };
        case Shape::FIRST_ORDER_HIGH_PASS:
            return { { 0.0, 1.0, 0.0 }, { 0.0, 1.0, 1.0 } };
        case Shape::LOW_PASS:
            return { { 0.0, 0.0, 1.0 }, { 1.0, 1.0 / q, 1.0 } };
        case Shape::HIGH_PASS:
            return { { 1.0, 0.0, 0.0 }, { 1.0, 1.0 / q, 1.0 } };
        case Shape::BAND_PASS:
            return { { 0.0, 1.0 / q, 0.0 }, { 1.0, 1.0 / q, 1.0 } };
        case Shape::NOTCH:
            return { { 1.0, 0.0, 1.0 }, { 1.0, 1.0 / q, 1.0 } };
        case Shape::PEAK:
            return { { 1.0, a / q, 1.0 }, { 1.0, 1.0 / (a * q), 1.0 } };
        case Shape::LOW_SHELF:
        {
            const double w = std::sqrt (a) * shelfInverseQ (a, q);
            return { { a, a * w, a * a }, { a, w, 1.0 } };
        }
        case Shape::HIGH_SHELF:
        {
            const double w = std::sqrt (a) * shelfInverseQ (a, q);
            return { { a * a, a * w, a }, { 1.0, w, a } };
        }
    }
    return {};
}

/** Bilinear transform s = (1 / k) (1 - z^-1) / (1 + z^-1) of an analogue section, normalised to a0 = 1. */
inline Coefficients bilinear (const Analogue& h, double k)
{
    if (h.n[0] == 0.0 && h.d[0] == 0.0)
    {
        // First order: (p1 s + p2) becomes (p1 + p2 k) + (p2 k - p1) z^-1 after multiplying by k (1 + z^-1).
        const double n0 = h.n[1] + h.n[2] * k, n1 = h.n[2] * k - h.n[1];
        const double d0 = h.d[1] + h.d[2] * k, d1 = h.d[2] * k - h.d[1];
        return { n0 / d0, n1 / d0, 0.0, d1 / d0, 0.0 };
    }
    const auto transform = [k] (const std::array<double, 3>& p) {
        return std::array<double, 3> { p[0] + p[1] * k + p[2] * k * k,
                                       -2.0 * p[0] + 2.0 * p[2] * k * k,
                                       p[0] - p[1] * k + p[2] * k * k };
    };
    const auto num = transform (h.n);
    const auto den = transform (h.d);
    return { num[0] / den[0], num[1] / den[0], num[2] / den[0], den[1] / den[0], den[2] / den[0] };
}

/** The digital design of a prototype at corner f (already clamped) and rate fs, by the bilinear
    transform prewarped at the corner. */
inline Coefficients design (Shape shape, double fs, double f, double q, double gainDb)
{
    return bilinear (prototype (shape, q, gainDb), std::tan (pi * f / fs));
}

/** The analogue prototype's response at digital frequency fx, where the bilinear transform maps it. */
inline std::complex<double>
prototypeResponse (Shape shape, double fs, double f, double q, double gainDb, double fx)
{
    const double omega = std::tan (pi * fx / fs) / std::tan (pi * f / fs);
    return prototype (shape, q, gainDb).at (omega);
}

/** H(e^jw) of coefficients at frequency fx. */
inline std::complex<double> response (const Coefficients& c, double fs, double fx)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * fx / fs);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

/** Largest magnitude of the roots of z^2 + a1 z + a2. */
inline double poleRadius (double a1, double a2)
{
    const std::complex<double> root = std::sqrt (std::complex<double> (a1 * a1 - 4.0 * a2, 0.0));
    return std::max (std::abs ((-a1 + root) / 2.0), std::abs ((-a1 - root) / 2.0));
}

/** A plain direct-form-I filter of one section. */
struct DirectFormOne
{
    Coefficients c;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double run (double x)
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** Runs a sine of bin `bin` of an analysis window of `window` samples through `filter` (a callable
    double -> double) for `settle` samples and then one window, and returns the complex gain at that
    bin: the output's DFT term over the input's. The sine completes whole periods in the window, so
    the steady state has no leakage. */
template <typename Filter>
std::complex<double> measureSineGain (Filter&& filter, int bin, int window, int settle)
{
    std::complex<double> in {}, out {};
    const double w = 2.0 * pi * bin / window;
    for (int i = 0; i < settle + window; ++i)
    {
        const double x = std::sin (w * i);
        const double y = filter (x);
        if (i >= settle)
        {
            const std::complex<double> kernel = std::polar (1.0, -w * (i - settle));
            in += x * kernel;
            out += y * kernel;
        }
    }
    return out / in;
}

/** Samples for the transient of poles of radius r to fall below 1e-12 of its start. */
inline int settleSamples (double radius)
{
    if (radius <= 0.0)
        return 16;
    return static_cast<int> (std::ceil (std::log (1e-12) / std::log (radius))) + 16;
}

/** Uniform white noise in -1 .. 1 from a fixed seed (a 32-bit xorshift). */
inline std::vector<double> whiteNoise (std::size_t count, unsigned seed = 0x12345678u)
{
    std::vector<double> out (count);
    unsigned x = seed;
    for (auto& v : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<double> (x) / 2147483648.0 - 1.0;
    }
    return out;
}
} // namespace biquad_reference
