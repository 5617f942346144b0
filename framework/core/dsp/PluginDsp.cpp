/*
 * Converts between frequencies, FFT bins and display positions from 0 to 1, and measures the
 * strength of one frequency directly from samples, without an FFT. The two range functions map the
 * range ends through toScale and work linearly between them; denormaliseInRange then returns
 * through fromScale, so those two switches must stay exact inverses. No state is kept between
 * calls.
 */
#include "framework/core/dsp/PluginDsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace PluginDsp
{
namespace
{
// Keeps the logarithms finite at 0 Hz: the lowest results are -6 for log10 and about -19.9 for
// log2.
constexpr float scaleFloor = 1.0e-6f;
// Mel scale after O'Shaughnessy: m = 2595 log10(1 + f / 700).
constexpr float melFactor = 2595.0f;
constexpr float melCornerHz = 700.0f;
constexpr float displayLowHz = 10.0f;
// Displays stop at 98 % of Nyquist, where anti-alias filters roll off.
constexpr float displayNyquistShare = 0.5f * 0.98f;
constexpr float displayFallbackHighHz = 21609.0f; // 0.49 x 44100

template <typename Sample>
double magnitudeAt (const Sample* samples, std::size_t count, double sampleRate, double frequencyHz) noexcept
{
    // Written as a negated comparison so that a NaN rate is turned away as well.
    if (count == 0 || samples == nullptr || ! (sampleRate > 0.0))
        return 0.0;
    // Phase advance per sample in radians. At 12000 Hz and a rate of 48000 it is pi / 2, so the
    // phasor runs 1, i, -1, -i and repeats. Sine and cosine are needed once only, but rounding in
    // the phasor builds up with the count.
    const auto w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const auto stepRe = std::cos (w), stepIm = std::sin (w);
    double phasorRe = 1.0, phasorIm = 0.0; // e^(i w k), advanced by one complex multiplication per sample
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const auto x = (double) samples[k];
        re += x * phasorRe;
        im -= x * phasorIm;
        // Held aside because the next line still needs the old phasorRe.
        const auto nextRe = phasorRe * stepRe - phasorIm * stepIm;
        phasorIm = phasorRe * stepIm + phasorIm * stepRe;
        phasorRe = nextRe;
    }
    return std::sqrt (re * re + im * im);
}
} // namespace

float frequencyToBin (int size, int numBins, double sampleRate, double frequencyHz) noexcept
{
    if (! (sampleRate > 0.0) || numBins <= 0)
        return 0.0f;
    const auto bin = (float) (frequencyHz * size / sampleRate);
    // std::clamp would let NaN through, hence the test first. The result stays fractional: 1000 Hz
    // with size 1024 at 48000 is bin 21.33.
    return std::isnan (bin) ? 0.0f : std::clamp (bin, 0.0f, (float) (numBins - 1));
}

float binToFrequency (int size, double sampleRate, double bin) noexcept
{
    return size == 0 ? 0.0f : (float) (bin * sampleRate / size);
}

float toScale (int scale, float x) noexcept
{
    switch (scale)
    {
        case FREQUENCY_SCALE_LOG:
            return std::log10 (std::max (x, scaleFloor));
        case FREQUENCY_SCALE_NOTE:
            return std::log2 (std::max (x, scaleFloor));
        case FREQUENCY_SCALE_MEL:
            // The cut at 0 keeps the logarithm's argument at 1 or more; 1000 Hz maps to about
            // 1000.
            return x < 0.0f ? 0.0f : melFactor * std::log10 (1.0f + x / melCornerHz);
        default:
            return x;
    }
}

float fromScale (int scale, float v) noexcept
{
    switch (scale)
    {
        case FREQUENCY_SCALE_LOG:
            return std::pow (10.0f, v);
        case FREQUENCY_SCALE_NOTE:
            return std::exp2 (v);
        case FREQUENCY_SCALE_MEL:
            return melCornerHz * (std::pow (10.0f, v / melFactor) - 1.0f);
        default:
            return v;
    }
}

float normaliseInRange (Range range, int scale, float x) noexcept
{
    const auto low = toScale (scale, range.low);
    const auto span = toScale (scale, range.high) - low;
    // Rejects equal, reversed and NaN ends before the division below.
    if (! std::isfinite (span) || ! (span > 0.0f))
        return 0.0f;
    // On the log scale with range 10 to 1000, x = 100 gives (2 - 1) / (3 - 1) = 0.5.
    const auto t = (toScale (scale, x) - low) / span;
    if (std::isnan (t) || t < 0.0f)
        return 0.0f;
    return std::min (t, 1.0f);
}

float denormaliseInRange (Range range, int scale, float t) noexcept
{
    const auto low = toScale (scale, range.low);
    const auto span = toScale (scale, range.high) - low;
    if (! std::isfinite (span) || ! (span > 0.0f))
        return range.low;
    // The ends map exactly to the range ends, whatever the scale's rounding.
    if (! (t > 0.0f))
        return range.low;
    if (t >= 1.0f)
        return range.high;
    // The reverse path: position 0.5 in 10 to 1000 on the log scale is 10^2 = 100. Rounding in the
    // power can land just outside the range, so the result is limited again below.
    const auto v = fromScale (scale, low + span * t);
    if (v < range.low)
        return range.low;
    return std::min (v, range.high);
}

Range getDisplayFrequencyRange (double sampleRate) noexcept
{
    auto high = (float) sampleRate * displayNyquistShare;
    // A rate of 48000 gives 23520; zero, negative, NaN and infinite rates take the fallback.
    if (! std::isfinite (high) || ! (high > displayLowHz))
        high = displayFallbackHighHz;
    return { displayLowHz, high };
}

double getMagnitudeAtFrequency (const float* samples,
                                std::size_t count,
                                double sampleRate,
                                double frequencyHz) noexcept
{
    return magnitudeAt (samples, count, sampleRate, frequencyHz);
}

double getMagnitudeAtFrequency (const double* samples,
                                std::size_t count,
                                double sampleRate,
                                double frequencyHz) noexcept
{
    return magnitudeAt (samples, count, sampleRate, frequencyHz);
}
} // namespace PluginDsp
