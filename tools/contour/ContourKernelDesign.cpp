#include "tools/contour/ContourKernelDesign.h"

#include "loudness/contour/LoudnessContourType.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>

namespace
{
// Kaiser window: about -80 dB side lobes, so the leakage of a 50 dB bass lift stays far below the
// table's resolution elsewhere.
constexpr double kaiserBeta = 8.0;
// Passes that multiply the sampled target by target / realised response.
constexpr int correctionPasses = 2;
// Largest change of the sampled target in one correction pass.
constexpr double maximumCorrection = 2.0;
// Above 20 kHz the compensation fades to 0 dB: only the 192 kHz kernels reach far beyond it, and
// lifting inaudible ultrasound by tens of dB would only amplify noise.
constexpr double fadeStartHz = 20000.0;
constexpr double fadeEndHz = 30000.0;

// Iterative radix-2 complex FFT in double precision; twiddles from libm once per size.
class Fft
{
public:
    explicit Fft (int size) : n (size), twiddles ((std::size_t) size / 2)
    {
        for (int k = 0; k < n / 2; ++k)
        {
            const auto angle = 2.0 * std::numbers::pi * k / n;
            twiddles[(std::size_t) k] = { std::cos (angle), std::sin (angle) };
        }
    }

    // sign -1: forward, +1: inverse (unscaled).
    void transform (std::vector<std::complex<double>>& x, int sign) const
    {
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (x[(std::size_t) i], x[(std::size_t) j]);
        }
        for (int length = 2; length <= n; length <<= 1)
        {
            const int stride = n / length;
            for (int i = 0; i < n; i += length)
                for (int k = 0; k < length / 2; ++k)
                {
                    auto w = twiddles[(std::size_t) (k * stride)];
                    if (sign < 0)
                        w = std::conj (w);
                    const auto v = x[(std::size_t) (i + k + length / 2)] * w;
                    const auto u = x[(std::size_t) (i + k)];
                    x[(std::size_t) (i + k)] = u + v;
                    x[(std::size_t) (i + k + length / 2)] = u - v;
                }
        }
    }

    int size() const { return n; }

private:
    int n;
    std::vector<std::complex<double>> twiddles;
};

const Fft& fftOfSize (int n)
{
    thread_local std::map<int, Fft> cache;
    auto it = cache.find (n);
    if (it == cache.end())
        it = cache.emplace (n, Fft (n)).first;
    return it->second;
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

double targetDb (int type, const float* table, int a, int b, double frequencyHz)
{
    const auto* levels = contourPhonAxis();
    const auto f = (float) frequencyHz;
    double d = (double) interpolateContourTable (type, table, f, levels[b]).first -
               (double) interpolateContourTable (type, table, f, levels[a]).first;
    if (frequencyHz >= fadeEndHz)
        return 0.0;
    if (frequencyHz > fadeStartHz)
        d *= 0.5 *
             (1.0 + std::cos (std::numbers::pi * (frequencyHz - fadeStartHz) / (fadeEndHz - fadeStartHz)));
    return d;
}
} // namespace

namespace ContourKernelDesign
{
Kernel design (int type, const float* table, int a, int b, double sampleRate, int taps)
{
    const int centre = (taps - 1) / 2;
    Kernel kernel;
    kernel.half.assign ((std::size_t) centre + 1, 0.0f);
    if (a == b)
    {
        kernel.half.back() = 1.0f;
        return kernel;
    }

    int n = 1;
    while (n < 2 * taps)
        n <<= 1;
    const auto& fft = fftOfSize (n);
    const int bins = n / 2 + 1;

    std::vector<double> target ((std::size_t) bins), sampled ((std::size_t) bins);
    for (int k = 0; k < bins; ++k)
        target[(std::size_t) k] = std::pow (10.0, targetDb (type, table, a, b, k * sampleRate / n) / 20.0);
    sampled = target;

    std::vector<double> window ((std::size_t) centre + 1);
    for (int i = 0; i <= centre; ++i)
    {
        const auto r = (double) i / (centre + 1);
        window[(std::size_t) i] = besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
    }

    std::vector<std::complex<double>> x ((std::size_t) n);
    std::vector<double> h ((std::size_t) centre + 1);
    for (int pass = 0;; ++pass)
    {
        // Zero-phase impulse of the sampled target (real and even), windowed to the kernel length.
        for (int k = 0; k < bins; ++k)
        {
            x[(std::size_t) k] = sampled[(std::size_t) k];
            if (k > 0 && k < n / 2)
                x[(std::size_t) (n - k)] = sampled[(std::size_t) k];
        }
        fft.transform (x, +1);
        for (int i = 0; i <= centre; ++i)
            h[(std::size_t) i] = x[(std::size_t) i].real() / n * window[(std::size_t) i];
        if (pass == correctionPasses)
            break;

        // Realised response on the same grid; steer the sampled target by the remaining error.
        std::fill (x.begin(), x.end(), std::complex<double> {});
        x[0] = h[0];
        for (int i = 1; i <= centre; ++i)
            x[(std::size_t) i] = x[(std::size_t) (n - i)] = h[(std::size_t) i];
        fft.transform (x, -1);
        for (int k = 0; k < bins; ++k)
        {
            const auto realised = x[(std::size_t) k].real();
            if (realised > 1e-9)
                sampled[(std::size_t) k] *= std::clamp (
                    target[(std::size_t) k] / realised, 1.0 / maximumCorrection, maximumCorrection);
        }
    }

    for (int t = 0; t <= centre; ++t)
        kernel.half[(std::size_t) t] = (float) h[(std::size_t) (centre - t)];

    // The makeup gain: minus the mean power gain over the contour axis (log-spaced frequencies).
    const auto* axis = contourFrequencyAxis();
    double power = 0.0;
    for (int i = 0; i < numContourFrequencies; ++i)
        power += std::pow (10.0, targetDb (type, table, a, b, axis[i]) / 10.0);
    kernel.levelDb = (float) (-10.0 * std::log10 (power / numContourFrequencies));
    return kernel;
}
} // namespace ContourKernelDesign
