#include "framework/core/dsp/PluginFloatFFT.h"

#include "framework/core/dsp/PluginDsp.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// The smallest real transform with vector passes; shorter requests get no transform.
constexpr int minimumTransformSize = 32;
// Largest transform we plan: 2^30 floats is already 4 GiB per buffer.
constexpr int maximumTransformSize = 1 << 30;
// Log-magnitude floor relative to the smallest non-zero bin: keeps ln() finite at spectral zeros without
// lifting them enough to change the phase of the rest.
constexpr float logFloorRelative = 1.0e-7f;
constexpr float logFloorAbsolute = 1.0e-19f; // when every bin is zero
// Below this gain at the normalisation frequency the kernel is not rescaled (it would blow up).
constexpr double minimumNormalisationGain = 1.0e-12;
} // namespace

int PluginFloatFFT::transformSizeFor (int length) noexcept
{
    if (length <= 0)
        return 0;
    const auto exponent = std::ceil (std::log2 (4.0 * (double) length));
    if (exponent > std::log2 ((double) maximumTransformSize))
        return 0;
    return 1 << (int) exponent;
}

bool PluginFloatFFT::prepare (int length)
{
    release();
    requestedLength = std::max (0, length);
    transformSize = transformSizeFor (length);
    if (transformSize == 0)
        return false;

    const auto m = (std::size_t) transformSize;
    if (! input.allocate (m) || ! output.allocate (m) || ! work.allocate (m))
    {
        release();
        return false;
    }
    if (transformSize < minimumTransformSize)
        return false; // buffers exist, but no transform: the caller sees isPrepared() false
    if (! transform.prepare (transformSize))
    {
        release();
        return false;
    }
    return true;
}

void PluginFloatFFT::release() noexcept
{
    transform.release();
    (void) input.allocate (0);
    (void) output.allocate (0);
    (void) work.allocate (0);
    requestedLength = 0;
    transformSize = 0;
}

void PluginFloatFFT::performForward (const float* in, float* out) noexcept
{
    transform.forward (in, out);
}

void PluginFloatFFT::performInverse (const float* in, float* out) noexcept
{
    transform.inverse (in, out);
}

void PluginFloatFFT::makeMinimumPhase (double* kernel,
                                       int length,
                                       double sampleRate,
                                       double normalisationFrequencyHz) noexcept
{
    if (length <= 0 || kernel == nullptr)
        return;
    jassert (isPrepared() && length <= requestedLength);
    if (! isPrepared() || length > transformSize)
        return;

    const auto m = transformSize;
    const auto half = m / 2;
    const auto targetGain = PluginDsp::getMagnitudeAtFrequency (
        kernel, (std::size_t) length, sampleRate, normalisationFrequencyHz);

    auto* in = input.data();
    auto* spectrum = output.data();
    auto* cepstrum = work.data();
    std::fill (in, in + m, 0.0f);
    std::transform (kernel, kernel + length, in, [] (double x) { return (float) x; });
    performForward (in, spectrum);

    // Log magnitude, with a floor at 1e-7 of the smallest non-zero magnitude.
    auto binMagnitude = [spectrum] (int k) { return std::hypot (spectrum[2 * k], spectrum[2 * k + 1]); };
    float smallest = 0.0f;
    auto consider = [&smallest] (float magnitude) {
        if (magnitude > 0.0f && (smallest == 0.0f || magnitude < smallest))
            smallest = magnitude;
    };
    consider (std::abs (spectrum[0]));
    consider (std::abs (spectrum[1]));
    for (int k = 1; k < half; ++k)
        consider (binMagnitude (k));
    const auto floor = smallest > 0.0f ? logFloorRelative * smallest : logFloorAbsolute;

    spectrum[0] = std::log (std::abs (spectrum[0]) + floor);
    spectrum[1] = std::log (std::abs (spectrum[1]) + floor);
    for (int k = 1; k < half; ++k)
    {
        spectrum[2 * k] = std::log (binMagnitude (k) + floor);
        spectrum[2 * k + 1] = 0.0f;
    }

    // Real cepstrum, folded onto positive quefrencies: the causal (minimum-phase) part.
    performInverse (spectrum, cepstrum);
    const auto scale = 1.0f / (float) m;
    for (int i = 0; i < m; ++i)
        cepstrum[i] *= scale;
    for (int i = 1; i < half; ++i)
        cepstrum[i] *= 2.0f;
    std::fill (cepstrum + half + 1, cepstrum + m, 0.0f);

    // Back to a spectrum, exponentiated: the minimum-phase spectrum with the original magnitudes.
    performForward (cepstrum, spectrum);
    spectrum[0] = std::exp (spectrum[0]);
    spectrum[1] = std::exp (spectrum[1]);
    for (int k = 1; k < half; ++k)
    {
        const auto magnitude = std::exp (spectrum[2 * k]);
        const auto phase = spectrum[2 * k + 1];
        spectrum[2 * k] = magnitude * std::cos (phase);
        spectrum[2 * k + 1] = magnitude * std::sin (phase);
    }
    performInverse (spectrum, in);
    for (int i = 0; i < length; ++i)
        kernel[i] = (double) (in[i] * scale);

    if (sampleRate > 0.0)
    {
        const auto gain = PluginDsp::getMagnitudeAtFrequency (
            kernel, (std::size_t) length, sampleRate, normalisationFrequencyHz);
        if (gain > minimumNormalisationGain)
        {
            const auto correction = targetGain / gain;
            for (int i = 0; i < length; ++i)
                kernel[i] *= correction;
        }
    }
}
