// Speed of PluginFFT (double) and PluginFloatFFT (float) on FFTW against a plain iterative radix-2 complex
// FFT of our own run on the real signal (as a plain program would), measured in the same run. Prints
// nanoseconds per forward + inverse pair, the ratio naive / ours (above 1: ours is faster) and, as a sanity
// check, the largest difference between the two spectra.
#include "framework/core/dsp/PluginFFT.h"
#include "framework/core/dsp/PluginFloatFFT.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// Textbook in-place iterative radix-2 FFT (bit reversal, then butterflies) on separate real and imaginary
// arrays, with a twiddle table computed in double precision once per size, so the reference is a fair
// plain implementation (no library complex multiplication with its NaN handling). sign -1 forward, +1
// inverse.
template <typename T>
struct NaiveFft
{
    explicit NaiveFft (std::size_t size) : n (size), cosTable (size / 2), sinTable (size / 2)
    {
        for (std::size_t k = 0; k < n / 2; ++k)
        {
            cosTable[k] = (T) std::cos (2.0 * std::numbers::pi * (double) k / (double) n);
            sinTable[k] = (T) std::sin (2.0 * std::numbers::pi * (double) k / (double) n);
        }
    }

    void perform (std::vector<T>& re, std::vector<T>& im, int sign) const
    {
        for (std::size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
            {
                std::swap (re[i], re[j]);
                std::swap (im[i], im[j]);
            }
        }
        for (std::size_t len = 2; len <= n; len <<= 1)
        {
            const auto stride = n / len;
            for (std::size_t i = 0; i < n; i += len)
            {
                for (std::size_t k = 0; k < len / 2; ++k)
                {
                    const auto wr = cosTable[k * stride], wi = (T) sign * sinTable[k * stride];
                    const auto a = i + k, b = i + k + len / 2;
                    const auto vr = re[b] * wr - im[b] * wi;
                    const auto vi = re[b] * wi + im[b] * wr;
                    re[b] = re[a] - vr;
                    im[b] = im[a] - vi;
                    re[a] += vr;
                    im[a] += vi;
                }
            }
        }
    }

    std::size_t n;
    std::vector<T> cosTable, sinTable;
};

template <typename F>
double nanosecondsPerCall (F&& call, int numCalls)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < numCalls; ++i)
            call();
        const auto elapsed =
            std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start);
        best = std::min (best, elapsed.count() / numCalls);
    }
    return best;
}

volatile double sink = 0.0;

template <typename T, typename Owner>
void benchOne (const char* label, int n, Owner& owner, T* buffer)
{
    std::mt19937 rng (42);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<T> signal ((std::size_t) n);
    for (auto& v : signal)
        v = (T) uniform (rng);
    const NaiveFft<T> naiveFft ((std::size_t) n);

    // Sanity: the same spectrum from both (packed order against the complex bins).
    std::copy (signal.begin(), signal.end(), buffer);
    owner.performForward (buffer, buffer);
    auto re = signal;
    std::vector<T> im ((std::size_t) n, T {});
    naiveFft.perform (re, im, -1);
    double maxDifference = std::abs ((double) buffer[0] - (double) re[0]);
    for (std::size_t k = 1; k < (std::size_t) n / 2; ++k)
        maxDifference = std::max (maxDifference,
                                  std::abs (std::complex<double> (buffer[2 * k], buffer[2 * k + 1]) -
                                            std::complex<double> (re[k], im[k])));

    const int numCalls = std::max (4, (1 << 22) / n);
    const auto ours = nanosecondsPerCall (
        [&] {
            owner.performForward (buffer, buffer);
            owner.performInverse (buffer, buffer);
            buffer[0] *= (T) (1.0 / n);
            sink = sink + (double) buffer[0];
        },
        numCalls);
    re = signal;
    std::fill (im.begin(), im.end(), T {});
    const auto naive = nanosecondsPerCall (
        [&] {
            naiveFft.perform (re, im, -1);
            naiveFft.perform (re, im, 1);
            re[0] *= (T) (1.0 / n);
            sink = sink + (double) re[0];
        },
        numCalls);
    std::printf ("%-14s n=%6d  ours %11.0f ns  naive radix-2 %11.0f ns  ratio %6.2fx  max diff %.2e\n",
                 label,
                 n,
                 ours,
                 naive,
                 naive / ours,
                 maxDifference);
}
} // namespace

int main()
{
    std::printf ("Forward + inverse real FFT, best of 5 runs; ratio = naive / ours\n");
    for (int n : { 1024, 4096, 16384, 65536 })
    {
        PluginFFT fft;
        if (! fft.prepare (n, 0, 0.0))
        {
            std::fprintf (stderr, "PluginFFT: size %d could not be prepared\n", n);
            return 1;
        }
        benchOne<double> ("PluginFFT", n, fft, fft.getScratch());
    }
    for (int n : { 1024, 4096, 16384, 65536 })
    {
        PluginFloatFFT fft;
        if (! fft.prepare (n / 4) || fft.getTransformSize() != n)
        {
            std::fprintf (stderr, "PluginFloatFFT: size %d could not be prepared\n", n);
            return 1;
        }
        benchOne<float> ("PluginFloatFFT", n, fft, fft.getInputBuffer());
    }
    return 0;
}
