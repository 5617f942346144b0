/*
 * Manages a packed real transform together with its window table, and does arithmetic on packed
 * spectra and on arrays of bin values. A successful prepare has to come first, since the sizes it
 * sets bound the loops here. The transforms don't apply the window: the caller multiplies by the
 * table, and getMagnitudes only divides by the table's sum. accumulateBins and subtractBins
 * maintain a running sum of such magnitudes, adding new spectra and removing old ones.
 */
#include "framework/core/dsp/PluginFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Residues below this are treated as numerical leftovers of a running sum of spectra.
constexpr float residueThreshold = 1.0e-6f;
// 10^(-1/20): a leftover decays by 1 dB per subtraction.
constexpr float residueDecay = 0.8912509f;
constexpr double minimumWindowSum = 1.0e-9;
} // namespace

bool PluginFFT::isSupportedSize (int n) noexcept
{
    // The sizes a packed real transform with vector passes supports: 2^a x 3^b x 5^c, a >= 5.
    if (n < 32 || n % 32 != 0)
        return false;
    // Divides out the permitted factors; anything left is a foreign prime. 96 ends at 1 and
    // passes, while 224 = 32 x 7 ends at 7 and fails.
    for (int factor : { 2, 3, 5 })
        while (n % factor == 0)
            n /= factor;
    return n == 1;
}

bool PluginFFT::prepare (int newSize, int windowType, double newWindowParameter)
{
    release();
    if (! isSupportedSize (newSize))
        return false;

    size = newSize;
    paddedSize = (newSize + 31) / 32 * 32;
    numBins = newSize / 2 + 1;
    windowParameter = newWindowParameter;
    windowSum = newSize;

    if (! scratch.allocate ((std::size_t) paddedSize) || ! transform.prepare (newSize))
    {
        // Clears the sizes set above, so a failed prepare doesn't leave bin loops running over a
        // transform that isn't there.
        release();
        return false;
    }
    // Needs size and windowParameter already stored. A failed table allocation doesn't fail
    // prepare; the analysis becomes rectangular instead.
    buildWindow (windowType);
    return true;
}

void PluginFFT::buildWindow (int windowType)
{
    using Method = juce::dsp::WindowingFunction<double>::WindowingMethod;
    Method method {};
    bool normalise = true;
    switch (windowType)
    {
        case (int) PluginFftWindow::FFT_WINDOW_HANN:
            method = Method::hann;
            break;
        case (int) PluginFftWindow::FFT_WINDOW_HAMMING:
            method = Method::hamming;
            break;
        case (int) PluginFftWindow::FFT_WINDOW_BLACKMAN:
            method = Method::blackman;
            break;
        case (int) PluginFftWindow::FFT_WINDOW_KAISER:
            method = Method::kaiser;
            normalise = false;
            break;
        default:
            (void) windowTable.allocate (0);
            windowSum = size;
            return;
    }

    // Set before the allocation, so that a failure leaves the sum matching the rectangular window.
    windowSum = size;
    if (size <= 0 || ! windowTable.allocate ((std::size_t) size))
        return; // no table: analysed as rectangular
    juce::dsp::WindowingFunction<double>::fillWindowingTables (
        windowTable.data(), (std::size_t) size, method, normalise, windowParameter);
    // Summed from the finished table because the Kaiser window isn't normalised, and its sum
    // therefore differs from N.
    double sum = 0.0;
    for (auto v : windowTable)
        sum += v;
    windowSum = sum;
}

void PluginFFT::release() noexcept
{
    transform.release();
    (void) windowTable.allocate (0);
    (void) scratch.allocate (0);
    size = paddedSize = numBins = 0;
    windowSum = 0.0;
}

void PluginFFT::performForward (const double* input, double* output) noexcept
{
    transform.forward (input, output);
}

void PluginFFT::performInverse (const double* input, double* output) noexcept
{
    transform.inverse (input, output);
}

void PluginFFT::convolve (const double* a, const double* b, double* product, double scale) const noexcept
{
    if (size < 2)
        return;
    // The first two slots are separate real values, DC and Nyquist, not one complex number, so
    // each is multiplied by itself alone.
    product[0] = scale * a[0] * b[0];
    product[1] = scale * a[1] * b[1];
    for (int i = 2; i < size; i += 2)
    {
        // Both parts are computed before either is stored, since product may be a or b. For
        // example (1 + 2i)(3 + 4i) gives -5 and 10.
        const auto re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const auto im = a[i] * b[i + 1] + a[i + 1] * b[i];
        product[i] = scale * re;
        product[i + 1] = scale * im;
    }
}

void PluginFFT::reorderSpectrum (const double* input, double* output) const noexcept
{
    // std::copy must not be given its own source start as destination.
    if (input != output)
        std::copy (input, input + size, output);
}

void PluginFFT::getMagnitudes (const double* spectrum, float* magnitudes, bool normalise) const noexcept
{
    // After release numBins is 0, and the Nyquist write below would land at index -1.
    if (numBins < 2)
        return;
    float g = 1.0f, h = 1.0f;
    if (normalise && windowSum > minimumWindowSum)
    {
        g = 1.0f / (float) windowSum;
        // A real signal splits each inner bin's amplitude with a mirror bin that isn't stored,
        // hence the 2. With N = 1024 and no window, a full-scale sine at bin 10 has modulus 512,
        // and 512 x 2 / 1024 = 1.
        h = 2.0f * g;
    }
    magnitudes[0] = (float) std::abs (spectrum[0]) * g;
    magnitudes[numBins - 1] = (float) std::abs (spectrum[1]) * g;
    int k = 1;
#if defined(__SSE2__)
    // Two bins at a time. The compiler keeps the scalar loop's sqrt scalar (it may set errno); the
    // vector square root is as exactly rounded as the scalar one, so each bin gets the same value.
    for (; k + 1 < numBins - 1; k += 2)
    {
        // Each load takes one bin's real and imaginary part; the unpacking regroups them as two
        // reals and two imaginaries.
        const __m128d first = _mm_loadu_pd (spectrum + 2 * k), second = _mm_loadu_pd (spectrum + 2 * k + 2);
        const __m128d re = _mm_unpacklo_pd (first, second), im = _mm_unpackhi_pd (first, second);
        const __m128 modulus =
            _mm_cvtpd_ps (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (re, re), _mm_mul_pd (im, im))));
        alignas (16) float pair[4];
        _mm_store_ps (pair, modulus);
        magnitudes[k] = pair[0] * h;
        magnitudes[k + 1] = pair[1] * h;
    }
#endif
    // Finishes what the pairs left over, or does all inner bins without SSE2. With 513 bins the
    // pairs cover 1 to 510 and this loop takes 511.
    for (; k < numBins - 1; ++k)
    {
        const auto re = spectrum[2 * k];
        const auto im = spectrum[2 * k + 1];
        magnitudes[k] = (float) std::sqrt (re * re + im * im) * h;
    }
}

void PluginFFT::accumulateBins (float* sum, const float* values) const noexcept
{
    for (int k = 0; k < numBins; ++k)
        sum[k] += values[k];
}

void PluginFFT::subtractBins (float* sum, const float* values) const noexcept
{
    subtractValues (sum, values, numBins);
}

void PluginFFT::subtractValues (float* sum, const float* values, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto s = sum[k] - values[k];
        // A leftover of 5e-7 becomes about 4.46e-7 and shrinks further with later subtractions;
        // -1e-8 becomes 0 at once.
        if (s < residueThreshold)
            s = std::max (0.0f, s * residueDecay);
        sum[k] = s;
    }
}

float PluginFFT::frequencyToBin (double frequencyHz, double sampleRate) const noexcept
{
    if (! (sampleRate > 0.0) || numBins == 0)
        return 0.0f;
    const auto bin = (float) (frequencyHz * size / sampleRate);
    // NaN is replaced before the clamp, which would pass it on.
    return std::clamp (std::isnan (bin) ? 0.0f : bin, 0.0f, (float) (numBins - 1));
}

float PluginFFT::binToFrequency (double bin, double sampleRate) const noexcept
{
    return size == 0 ? 0.0f : (float) (bin * sampleRate / size);
}
