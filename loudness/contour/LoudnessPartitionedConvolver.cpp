#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include "framework/core/dsp/PluginFftwPlanner.h"
#include "loudness/contour/LoudnessClones.h"
#include "loudness/contour/LoudnessConvolverWisdom.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <type_traits>

// The spectrum products are most of the work per block besides the transforms: x86-64 processors with
// AVX2 and FMA run a clone of them built for those (LoudnessClones.h).

namespace
{
constexpr int smallestPartition = 256;
constexpr int largestPartition = 4096;
// Transform sizes 2^a m with a >= 5 and these odd m run on FFTW's fastest codelets.
constexpr int fastOddParts[] = { 1, 3, 5, 9, 15, 25, 27, 45, 75 };
constexpr int fastPowerOfTwo = 32;

// FFTW's single- and double-precision real transforms behind one name.
template <typename T>
struct ConvolverFftw;

template <>
struct ConvolverFftw<float>
{
    using Complex = fftwf_complex;
    static void* planForward (int n, float* in, float* out, unsigned effort)
    {
        return fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<Complex*> (out), effort | FFTW_PRESERVE_INPUT);
    }
    static void* planInverse (int n, float* in, float* out, unsigned effort)
    {
        return fftwf_plan_dft_c2r_1d (n, reinterpret_cast<Complex*> (in), out, effort | FFTW_DESTROY_INPUT);
    }
    static void forward (void* plan, const float* in, float* out) noexcept
    {
        fftwf_execute_dft_r2c (
            static_cast<fftwf_plan> (plan), const_cast<float*> (in), reinterpret_cast<Complex*> (out));
    }
    static void inverse (void* plan, float* in, float* out) noexcept
    {
        fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plan), reinterpret_cast<Complex*> (in), out);
    }
    static void* planPair (int n, float* in, float* out, unsigned effort)
    {
        return fftwf_plan_dft_1d (
            n, reinterpret_cast<Complex*> (in), reinterpret_cast<Complex*> (out), FFTW_BACKWARD, effort);
    }
    static void pair (void* plan, float* in, float* out) noexcept
    {
        fftwf_execute_dft (static_cast<fftwf_plan> (plan),
                           reinterpret_cast<Complex*> (in),
                           reinterpret_cast<Complex*> (out));
    }
    static void destroy (void* plan) { fftwf_destroy_plan (static_cast<fftwf_plan> (plan)); }
    static char* exportWisdom() { return fftwf_export_wisdom_to_string(); }
    static void forgetWisdom() { fftwf_forget_wisdom(); }
    static bool importWisdom (const char* text) { return fftwf_import_wisdom_from_string (text) != 0; }
};

template <>
struct ConvolverFftw<double>
{
    using Complex = fftw_complex;
    static void* planForward (int n, double* in, double* out, unsigned effort)
    {
        return fftw_plan_dft_r2c_1d (n, in, reinterpret_cast<Complex*> (out), effort | FFTW_PRESERVE_INPUT);
    }
    static void* planInverse (int n, double* in, double* out, unsigned effort)
    {
        return fftw_plan_dft_c2r_1d (n, reinterpret_cast<Complex*> (in), out, effort | FFTW_DESTROY_INPUT);
    }
    static void forward (void* plan, const double* in, double* out) noexcept
    {
        fftw_execute_dft_r2c (
            static_cast<fftw_plan> (plan), const_cast<double*> (in), reinterpret_cast<Complex*> (out));
    }
    static void inverse (void* plan, double* in, double* out) noexcept
    {
        fftw_execute_dft_c2r (static_cast<fftw_plan> (plan), reinterpret_cast<Complex*> (in), out);
    }
    static void* planPair (int n, double* in, double* out, unsigned effort)
    {
        return fftw_plan_dft_1d (
            n, reinterpret_cast<Complex*> (in), reinterpret_cast<Complex*> (out), FFTW_BACKWARD, effort);
    }
    static void pair (void* plan, double* in, double* out) noexcept
    {
        fftw_execute_dft (
            static_cast<fftw_plan> (plan), reinterpret_cast<Complex*> (in), reinterpret_cast<Complex*> (out));
    }
    static void destroy (void* plan) { fftw_destroy_plan (static_cast<fftw_plan> (plan)); }
    static char* exportWisdom() { return fftw_export_wisdom_to_string(); }
    static void forgetWisdom() { fftw_forget_wisdom(); }
    static bool importWisdom (const char* text) { return fftw_import_wisdom_from_string (text) != 0; }
};

// The product's FFTW wisdom (LoudnessConvolverWisdom.h) in place of the process's while the convolver
// plans; whatever wisdom the process held (the host's, another plug-in's) is put back as it was. When
// that wisdom cannot be saved, nothing is swapped and planning goes on as FFTW would plan anyway.
// Under the planner mutex.
template <typename T>
class ProductWisdom
{
public:
    ProductWisdom()
    {
        using F = ConvolverFftw<T>;
        saved = F::exportWisdom();
        if (saved == nullptr)
            return;
        F::forgetWisdom();
        (void) F::importWisdom (std::is_same_v<T, float> ? LoudnessConvolverWisdom::singlePrecision
                                                         : LoudnessConvolverWisdom::doublePrecision);
    }
    ~ProductWisdom()
    {
        if (saved == nullptr)
            return;
        using F = ConvolverFftw<T>;
        F::forgetWisdom();
        (void) F::importWisdom (saved);
        std::free (saved); // FFTW makes the text with malloc
    }
    ProductWisdom (const ProductWisdom&) = delete;
    ProductWisdom& operator= (const ProductWisdom&) = delete;

private:
    char* saved = nullptr;
};

/** The convolver's plans for N points on its buffers (time: N reals; bins: N / 2 + 1 complex; the pair's
    bins and values: N complex each, null for no pair plan): each from wisdom alone where the wisdom in
    place covers it, otherwise as FFTW's `effort` plans it, the pair plan too unless `pairFromWisdomOnly`
    (then it stays null where the wisdom does not cover it). plans: forward, inverse, pair. Returns how
    many came from wisdom. [message/worker, planner mutex] */
template <typename T>
int planTransforms (int n,
                    T* time,
                    T* bins,
                    T* pairBins,
                    T* pairTime,
                    unsigned effort,
                    bool pairFromWisdomOnly,
                    void* (&plans)[3])
{
    using F = ConvolverFftw<T>;
    int fromWisdom = 0;
    const auto plan = [&] (bool wisdomOnly, auto make) {
        if (auto* fitted = make (FFTW_ESTIMATE | FFTW_WISDOM_ONLY))
        {
            ++fromWisdom;
            return fitted;
        }
        return wisdomOnly ? nullptr : make (effort);
    };
    plans[0] = plan (false, [&] (unsigned flags) { return F::planForward (n, time, bins, flags); });
    plans[1] = plan (false, [&] (unsigned flags) { return F::planInverse (n, bins, time, flags); });
    plans[2] = pairBins != nullptr && pairTime != nullptr
                   ? plan (pairFromWisdomOnly,
                           [&] (unsigned flags) { return F::planPair (n, pairBins, pairTime, flags); })
                   : nullptr;
    return fromWisdom;
}

// Spectra are kept in runs of bins ("chunks") of one cache line of values, `lanes` of them: a set of Q
// spectra (the P windows of a channel, the P partitions of a kernel, or one product) holds, for each
// chunk in turn, the chunk's real then imaginary parts of spectrum 0, then of spectrum 1, ... So the
// products over all partitions for a run of bins read contiguous memory, and their sums stay in
// registers.
template <typename T>
inline constexpr int lanes = 64 / (int) sizeof (T);

// The loops below are inlined into the clones that follow, so every clone compiles them for its own
// instruction set. `n`: the bins (N / 2 + 1); `chunks`: ceil (n / lanes); `stride`: values per chunk of
// a set (Q x 2 lanes).

/** Spectrum `offset` (q x 2 lanes) of a set = scale x FFTW's interleaved bins. Bins past n stay. */
template <typename T>
[[gnu::always_inline]] inline void
splitBins (T* __restrict set, int stride, int offset, const T* __restrict bins, int n, T scale)
{
    constexpr int L = lanes<T>;
    for (int c = 0; c * L < n; ++c)
    {
        T* __restrict re = set + (std::size_t) c * (std::size_t) stride + offset;
        const T* __restrict source = bins + 2 * c * L;
        const int count = std::min (L, n - c * L);
        for (int e = 0; e < count; ++e)
        {
            re[e] = scale * source[2 * e];
            re[L + e] = scale * source[2 * e + 1];
        }
    }
}

/** FFTW's interleaved bins = a single spectrum (a set of one). */
template <typename T>
[[gnu::always_inline]] inline void joinBins (T* __restrict bins, const T* __restrict spectrum, int n)
{
    constexpr int L = lanes<T>;
    for (int c = 0; c * L < n; ++c)
    {
        const T* __restrict re = spectrum + 2 * c * L;
        T* __restrict target = bins + 2 * c * L;
        const int count = std::min (L, n - c * L);
        for (int e = 0; e < count; ++e)
        {
            target[2 * e] = re[e];
            target[2 * e + 1] = re[L + e];
        }
    }
}

/** Values e < m of a run of bins of the spectra of two real signals a and b (real parts at [e], imaginary
    parts at [L + e]): bin k of z = a + i b, A (k) + i B (k), into low as (re, im) pairs, and bin N - k,
    conj A (k) + i conj B (k), into high, in the same order. */
template <typename T>
[[gnu::always_inline]] inline void
pairRun (T* __restrict low, T* __restrict high, const T* __restrict a, const T* __restrict b, int m)
{
    constexpr int L = lanes<T>;
    for (int e = 0; e < m; ++e)
    {
        low[2 * e] = a[e] - b[L + e];
        low[2 * e + 1] = a[L + e] + b[e];
        high[2 * e] = a[e] + b[L + e];
        high[2 * e + 1] = b[e] - a[L + e];
    }
}

/** The N complex bins of z = a + i b from the single spectra of two real signals a and b (N / 2 + 1
    bins each): bin k is A (k) + i B (k), bin N - k conj A (k) + i conj B (k). `mirrors` (N + 2 values)
    holds the latter on the way. As FFTW's real inverse transform does, the imaginary parts of the
    spectra's first and last bins (0 and N / 2, zero for real signals) are not read. */
template <typename T>
[[gnu::always_inline]] inline void joinPairBins (
    T* __restrict z, T* __restrict mirrors, const T* __restrict a, const T* __restrict b, int n, int size)
{
    constexpr int L = lanes<T>;
    for (int c = 0; c * L < n; ++c)
    {
        const auto at = (std::size_t) (2 * c * L);
        // Whole runs with a constant count, so the loop compiles to full vectors.
        if (n - c * L >= L)
            pairRun (z + at, mirrors + at, a + at, b + at, L);
        else
            pairRun (z + at, mirrors + at, a + at, b + at, n - c * L);
    }
    // Bins N - k, k = 1 .. N / 2 - 1: the mirrors in reverse order, pair by pair.
    for (int k = 1; k < n - 1; ++k)
    {
        z[2 * (size - k)] = mirrors[2 * k];
        z[2 * (size - k) + 1] = mirrors[2 * k + 1];
    }
    z[0] = a[0];
    z[1] = b[0];
    const int last = n - 1;
    const auto at = (std::size_t) (last / L * 2 * L + last % L);
    z[2 * last] = a[at];
    z[2 * last + 1] = b[at];
}

/** a = the sum over partitions k in [first, last) of window (x at xOffsets[k]) times kernel partition k
    (h at k x 2 lanes), and with `two` b the same with kernel g (a crossfade's second slot); a and b are
    single spectra. Each value is loaded once and each sum stored once. */
template <bool two, typename T>
[[gnu::always_inline]] inline void partitionSums (T* __restrict a,
                                                  T* __restrict b,
                                                  const T* __restrict x,
                                                  const int* __restrict xOffsets,
                                                  const T* __restrict h,
                                                  const T* __restrict g,
                                                  int first,
                                                  int last,
                                                  int stride,
                                                  int chunks)
{
    constexpr int L = lanes<T>;
    for (int c = 0; c < chunks; ++c)
    {
        const auto base = (std::size_t) c * (std::size_t) stride;
        T ar[L] = {}, ai[L] = {}, br[L] = {}, bi[L] = {};
        for (int k = first; k < last; ++k)
        {
            const T* __restrict xr = x + base + xOffsets[k];
            const T* __restrict hr = h + base + 2 * k * L;
            for (int e = 0; e < L; ++e)
            {
                ar[e] += xr[e] * hr[e] - xr[L + e] * hr[L + e];
                ai[e] += xr[e] * hr[L + e] + xr[L + e] * hr[e];
            }
            if constexpr (two)
            {
                const T* __restrict gr = g + base + 2 * k * L;
                for (int e = 0; e < L; ++e)
                {
                    br[e] += xr[e] * gr[e] - xr[L + e] * gr[L + e];
                    bi[e] += xr[e] * gr[L + e] + xr[L + e] * gr[e];
                }
            }
        }
        for (int e = 0; e < L; ++e)
        {
            a[2 * c * L + e] = ar[e];
            a[2 * c * L + L + e] = ai[e];
            if constexpr (two)
            {
                b[2 * c * L + e] = br[e];
                b[2 * c * L + L + e] = bi[e];
            }
        }
    }
}

/** partitionSums in double precision, written out in vectors of four values (one 256-bit register
    where the processor has AVX, two 128-bit ones elsewhere): left to the loop vectoriser, the
    crossfade's pair ran one value at a time. Each lane computes exactly what the scalar expression
    does. */
template <bool two>
[[gnu::always_inline]] inline void partitionSumsDouble (double* __restrict a,
                                                        double* __restrict b,
                                                        const double* __restrict x,
                                                        const int* __restrict xOffsets,
                                                        const double* __restrict h,
                                                        const double* __restrict g,
                                                        int first,
                                                        int last,
                                                        int stride,
                                                        int chunks)
{
    constexpr int L = lanes<double>;
    using Quad = double __attribute__ ((vector_size (32)));
    constexpr int P = L / 4; // vectors per part of a run
    for (int c = 0; c < chunks; ++c)
    {
        const auto base = (std::size_t) c * (std::size_t) stride;
        Quad ar[P] {}, ai[P] {}, br[P] {}, bi[P] {};
        for (int k = first; k < last; ++k)
        {
            const double* __restrict xr = x + base + xOffsets[k];
            const double* __restrict hr = h + base + 2 * k * L;
            const double* __restrict gr = two ? g + base + 2 * k * L : nullptr;
            for (int e = 0; e < P; ++e)
            {
                Quad xre, xim, hre, him;
                __builtin_memcpy (&xre, xr + 4 * e, sizeof (Quad));
                __builtin_memcpy (&xim, xr + L + 4 * e, sizeof (Quad));
                __builtin_memcpy (&hre, hr + 4 * e, sizeof (Quad));
                __builtin_memcpy (&him, hr + L + 4 * e, sizeof (Quad));
                ar[e] += xre * hre - xim * him;
                ai[e] += xre * him + xim * hre;
                if constexpr (two)
                {
                    Quad gre, gim;
                    __builtin_memcpy (&gre, gr + 4 * e, sizeof (Quad));
                    __builtin_memcpy (&gim, gr + L + 4 * e, sizeof (Quad));
                    br[e] += xre * gre - xim * gim;
                    bi[e] += xre * gim + xim * gre;
                }
            }
        }
        for (int e = 0; e < P; ++e)
        {
            __builtin_memcpy (a + 2 * c * L + 4 * e, &ar[e], sizeof (Quad));
            __builtin_memcpy (a + 2 * c * L + L + 4 * e, &ai[e], sizeof (Quad));
            if constexpr (two)
            {
                __builtin_memcpy (b + 2 * c * L + 4 * e, &br[e], sizeof (Quad));
                __builtin_memcpy (b + 2 * c * L + L + 4 * e, &bi[e], sizeof (Quad));
            }
        }
    }
}

template <bool two>
[[gnu::always_inline]] inline void partitionSums (double* __restrict a,
                                                  double* __restrict b,
                                                  const double* __restrict x,
                                                  const int* __restrict xOffsets,
                                                  const double* __restrict h,
                                                  const double* __restrict g,
                                                  int first,
                                                  int last,
                                                  int stride,
                                                  int chunks)
{
    partitionSumsDouble<two> (a, b, x, xOffsets, h, g, first, last, stride, chunks);
}

/** Values e < m of a run of bins: re[e] = the sum of w[q] x term q's real part there, re[L + e] of
    the imaginary parts; the terms' real parts at t[q][e], their imaginary parts at t[q][R + e]. */
template <int count, typename T>
[[gnu::always_inline]] inline void
weightedRun (T* __restrict re, const float* const* __restrict t, const T* __restrict w, int m)
{
    constexpr int L = lanes<T>;
    constexpr int R = LoudnessPartitions::termRunBins;
    for (int e = 0; e < m; ++e)
    {
        T r {}, i {};
        for (int q = 0; q < count; ++q)
        {
            r += w[q] * (T) t[q][e];
            i += w[q] * (T) t[q][R + e];
        }
        re[e] = r;
        re[L + e] = i;
    }
}

/** Spectrum `offset` of a set = the sum of w[q] x term q over `count` terms (float spectra in runs of
    termRunBins bins, SpectrumTerm), in one pass. Bins past n stay. */
template <int count, typename T>
[[gnu::always_inline]] inline void
weightedTerms (T* __restrict set, int stride, int offset, const float* const* terms, const T* weights, int n)
{
    constexpr int L = lanes<T>;
    constexpr int R = LoudnessPartitions::termRunBins;
    // A chunk of the set's bins lies within one run of the terms'.
    static_assert (R % L == 0);
    // count 0 writes zeros (a partition no term reaches).
    T w[count > 0 ? count : 1] {};
    for (int q = 0; q < count; ++q)
        w[q] = weights[q];
    const float* t[count > 0 ? count : 1] {};
    for (int c = 0; c * L < n; ++c)
    {
        T* __restrict re = set + (std::size_t) c * (std::size_t) stride + offset;
        const int j0 = c * L;
        const auto source = (std::size_t) (j0 / R * 2 * R + j0 % R);
        for (int q = 0; q < count; ++q)
            t[q] = terms[q] + source;
        // Whole chunks with a constant count, so the loop compiles to full vectors.
        if (n - j0 >= L)
            weightedRun<count> (re, t, w, L);
        else
            weightedRun<count> (re, t, w, n - j0);
    }
}

/** Spectrum `offset` of a set += w x term (in runs of termRunBins bins). */
template <typename T>
[[gnu::always_inline]] inline void
addWeightedTerm (T* __restrict set, int stride, int offset, const float* __restrict term, T w, int n)
{
    constexpr int L = lanes<T>;
    constexpr int R = LoudnessPartitions::termRunBins;
    for (int c = 0; c * L < n; ++c)
    {
        T* __restrict re = set + (std::size_t) c * (std::size_t) stride + offset;
        const int j0 = c * L;
        const float* __restrict t = term + (j0 / R * 2 * R + j0 % R);
        const int m = std::min (L, n - j0);
        for (int e = 0; e < m; ++e)
        {
            re[e] += w * (T) t[e];
            re[L + e] += w * (T) t[R + e];
        }
    }
}

template <typename T>
[[gnu::always_inline]] inline void addValues (T* __restrict out, const T* __restrict a, int count)
{
    for (int j = 0; j < count; ++j)
        out[j] += a[j];
}

// The entry points, one per precision (function clones cannot be templates).
#define MARIVANE_SPECTRUM_ENTRY_POINTS(T)                                                                    \
    MARIVANE_SPECTRUM_CLONES void splitSpectrum (                                                            \
        T* set, int stride, int offset, const T* bins, int n, T scale)                                       \
    {                                                                                                        \
        splitBins (set, stride, offset, bins, n, scale);                                                     \
    }                                                                                                        \
    MARIVANE_SPECTRUM_CLONES void joinSpectrum (T* bins, const T* spectrum, int n)                           \
    {                                                                                                        \
        joinBins (bins, spectrum, n);                                                                        \
    }                                                                                                        \
    MARIVANE_SPECTRUM_CLONES void joinSpectrumPair (                                                         \
        T* z, T* mirrors, const T* a, const T* b, int n, int size)                                           \
    {                                                                                                        \
        joinPairBins (z, mirrors, a, b, n, size);                                                            \
    }                                                                                                        \
    MARIVANE_SPECTRUM_CLONES void sumProducts (                                                              \
        T* a, const T* x, const int* xOffsets, const T* h, int first, int last, int stride, int chunks)      \
    {                                                                                                        \
        partitionSums<false> (                                                                               \
            a, (T*) nullptr, x, xOffsets, h, (const T*) nullptr, first, last, stride, chunks);               \
    }                                                                                                        \
    MARIVANE_SPECTRUM_CLONES void sumProductPairs (T* a,                                                     \
                                                   T* b,                                                     \
                                                   const T* x,                                               \
                                                   const int* xOffsets,                                      \
                                                   const T* h,                                               \
                                                   const T* g,                                               \
                                                   int last,                                                 \
                                                   int stride,                                               \
                                                   int chunks)                                               \
    {                                                                                                        \
        partitionSums<true> (a, b, x, xOffsets, h, g, 0, last, stride, chunks);                              \
    }                                                                                                        \
    MARIVANE_SPECTRUM_CLONES void weightedSum (                                                              \
        T* set, int stride, int offset, const float* const* terms, const T* weights, int numTerms, int n)    \
    {                                                                                                        \
        switch (numTerms)                                                                                    \
        {                                                                                                    \
            case 0:                                                                                          \
                weightedTerms<0> (set, stride, offset, terms, weights, n);                                   \
                break;                                                                                       \
            case 1:                                                                                          \
                weightedTerms<1> (set, stride, offset, terms, weights, n);                                   \
                break;                                                                                       \
            case 2:                                                                                          \
                weightedTerms<2> (set, stride, offset, terms, weights, n);                                   \
                break;                                                                                       \
            case 3:                                                                                          \
                weightedTerms<3> (set, stride, offset, terms, weights, n);                                   \
                break;                                                                                       \
            case 4:                                                                                          \
                weightedTerms<4> (set, stride, offset, terms, weights, n);                                   \
                break;                                                                                       \
            default:                                                                                         \
                weightedTerms<5> (set, stride, offset, terms, weights, n);                                   \
                for (int q = 5; q < numTerms; ++q)                                                           \
                    addWeightedTerm (set, stride, offset, terms[q], weights[q], n);                          \
                break;                                                                                       \
        }                                                                                                    \
    }                                                                                                        \
    MARIVANE_SPECTRUM_CLONES void addSpectra (T* out, const T* a, int count)                                 \
    {                                                                                                        \
        addValues (out, a, count);                                                                           \
    }

MARIVANE_SPECTRUM_ENTRY_POINTS (float)
MARIVANE_SPECTRUM_ENTRY_POINTS (double)
#undef MARIVANE_SPECTRUM_ENTRY_POINTS
} // namespace

//==============================================================================
int LoudnessPartitions::partitionSizeFor (int expectedBlockSize) noexcept
{
    // Blocks the calls complete exactly need no partial-block sums: prefer the call size or the
    // largest divisor of it that fits.
    for (int divisor = 1; expectedBlockSize / divisor >= smallestPartition; ++divisor)
    {
        const int size = expectedBlockSize / divisor;
        if (expectedBlockSize % divisor == 0 && size <= largestPartition)
            return size;
    }
    int size = smallestPartition;
    while (size < expectedBlockSize && size < largestPartition)
        size *= 2;
    return size;
}

int LoudnessPartitions::transformSizeFor (int partitionSize) noexcept
{
    if (partitionSize < 1 || partitionSize > (1 << 24))
        return 0;
    const int least = 2 * partitionSize;
    int best = 0;
    for (const int odd : fastOddParts)
    {
        int size = odd * fastPowerOfTwo;
        while (size < least)
            size *= 2;
        if (best == 0 || size < best)
            best = size;
    }
    return best;
}

bool LoudnessPartitions::pairsFasterAt (int transformSize) noexcept
{
    // The paired transform's share of the time of two real ones, best of 7 rounds on one core: 0.36 at
    // 1024 to 0.84 at 10240 at every size but these, where it took 0.86 to 1.30 (5760, twice the 30 ms
    // hop at 96 kHz, 1.12; 2880, at 44.1 and 48 kHz, 0.46).
    constexpr int slower[] = { 768, 800, 1440, 2304, 2560, 5760, 6912, 9216, 12800, 16384 };
    return transformSize >= 512 && transformSize <= 16384 &&
           std::find (std::begin (slower), std::end (slower), transformSize) == std::end (slower);
}

//==============================================================================
template <typename Sample>
bool LoudnessPartitionedConvolver<Sample>::prepare (int newKernelLength,
                                                    int partitionSize,
                                                    int numChannels,
                                                    LoudnessPartitions::InversePairing pairing)
{
    release();
    if (newKernelLength < 1 || partitionSize < 32 || partitionSize > (1 << 20) || numChannels < 0)
        return false;
    constexpr int L = lanes<Sample>;
    kernelLength = newKernelLength;
    blockSize = partitionSize;
    fftSize = LoudnessPartitions::transformSizeFor (partitionSize);
    numBins = fftSize / 2 + 1;
    numChunks = (numBins + L - 1) / L;
    numPartitions = (kernelLength + blockSize - 1) / blockSize;
    spectrumSize = numChunks * 2 * L;
    setStride = numPartitions * 2 * L;
    recentSize = (numPartitions - 1) * blockSize + fftSize;
    const auto n = (std::size_t) fftSize;
    const auto set = (std::size_t) numPartitions * (std::size_t) spectrumSize;
    using Pairing = LoudnessPartitions::InversePairing;
    // By size, crossfades pair their inverse transforms where FFTW's estimated plans run the pair clearly
    // faster, and at every size the product's wisdom covers: with its plans the pair took 0.55 to 0.87 of
    // the time of two real inverse transforms at each of them (bench_wisdom), 5760 points included.
    const bool pairByEstimate =
        pairing == Pairing::PAIRING_ALWAYS ||
        (pairing == Pairing::PAIRING_BY_SIZE && LoudnessPartitions::pairsFasterAt (fftSize));
    const bool pairIfWise = ! pairByEstimate && pairing == Pairing::PAIRING_BY_SIZE;
    const bool mayPair = pairByEstimate || pairIfWise;
    // The complex transform's buffers and plan only where crossfades may pair their inverse transforms.
    bool ok = time.allocate (n) && bins.allocate ((std::size_t) (2 * numBins)) &&
              products.allocate ((std::size_t) (numSlots * spectrumSize)) &&
              pairBins.allocate (mayPair ? 2 * n : 0) && pairTime.allocate (mayPair ? 2 * n : 0);
    try
    {
        ageOffsets.assign ((std::size_t) numPartitions, 0);
        channels.resize ((std::size_t) numChannels);
        kernelSpectra.resize ((std::size_t) numChannels * numSlots);
    }
    catch (...)
    {
        ok = false;
    }
    for (std::size_t k = 0; ok && k < kernelSpectra.size(); ++k)
    {
        ok = kernelSpectra[k].partitions.allocate (set);
        kernelSpectra[k].users = 1;
    }
    for (std::size_t c = 0; ok && c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        ok = channel.history.allocate (set) && channel.window.allocate (n) &&
             channel.recent.allocate ((std::size_t) recentSize);
        for (int s = 0; s < numSlots; ++s)
        {
            ok = ok && channel.slots[s].sum.allocate ((std::size_t) spectrumSize);
            channel.slots[s].kernel = (int) c * numSlots + s;
        }
    }
    if (ok)
    {
        // Planned on this object's own 64-byte aligned buffers; every buffer the transforms later
        // run on is aligned the same way, as FFTW's new-array execution requires.
        // The product's wisdom first: every process on this processor then plans (and rounds) alike.
        std::lock_guard lock (pluginFftwPlannerMutex());
        const ProductWisdom<Sample> wisdom;
        void* plans[3] {};
        const int fromWisdom = planTransforms (fftSize,
                                               time.data(),
                                               bins.data(),
                                               mayPair ? pairBins.data() : nullptr,
                                               mayPair ? pairTime.data() : nullptr,
                                               FFTW_ESTIMATE,
                                               pairIfWise,
                                               plans);
        forwardPlan = plans[0];
        inversePlan = plans[1];
        pairPlan = plans[2];
        pairInverses = pairPlan != nullptr;
        plannedFromWisdom = fromWisdom == (pairInverses ? 3 : 2);
        ok = forwardPlan != nullptr && inversePlan != nullptr && (pairPlan != nullptr || ! pairByEstimate);
    }
    if (ok && mayPair && ! pairInverses)
        ok = pairBins.allocate (0) && pairTime.allocate (0);
    if (! ok)
    {
        release();
        return false;
    }
    // Planning may scribble over the arrays.
    time.clear();
    bins.clear();
    pairBins.clear();
    pairTime.clear();
    prepared = true;
    return true;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::destroyPlans() noexcept
{
    if (forwardPlan == nullptr && inversePlan == nullptr && pairPlan == nullptr)
        return;
    using F = ConvolverFftw<Sample>;
    std::lock_guard lock (pluginFftwPlannerMutex());
    for (auto* plan : { forwardPlan, inversePlan, pairPlan })
        if (plan != nullptr)
            F::destroy (plan);
    forwardPlan = inversePlan = pairPlan = nullptr;
}

template <typename Sample>
bool LoudnessPartitionedConvolver<Sample>::makeWisdom (int transformSize, unsigned fftwPlannerFlags)
{
    if (transformSize < 2 || transformSize % 2 != 0)
        return false;
    const auto n = (std::size_t) transformSize;
    PluginAlignedBuffer<Sample> planTime, planBins, planPairBins, planPairTime;
    if (! (planTime.allocate (n) && planBins.allocate (n + 2) && planPairBins.allocate (2 * n) &&
           planPairTime.allocate (2 * n)))
        return false;
    std::lock_guard lock (pluginFftwPlannerMutex());
    void* plans[3] {};
    (void) planTransforms (transformSize,
                           planTime.data(),
                           planBins.data(),
                           planPairBins.data(),
                           planPairTime.data(),
                           fftwPlannerFlags,
                           false,
                           plans);
    bool ok = true;
    for (auto* plan : plans)
    {
        ok = ok && plan != nullptr;
        if (plan != nullptr)
            ConvolverFftw<Sample>::destroy (plan);
    }
    return ok;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::release() noexcept
{
    prepared = false;
    destroyPlans();
    channels.clear();
    channels.shrink_to_fit();
    ageOffsets.clear();
    ageOffsets.shrink_to_fit();
    kernelSpectra.clear();
    kernelSpectra.shrink_to_fit();
    (void) time.allocate (0);
    (void) bins.allocate (0);
    (void) products.allocate (0);
    (void) pairBins.allocate (0);
    (void) pairTime.allocate (0);
    kernelLength = blockSize = fftSize = numBins = numChunks = spectrumSize = setStride = numPartitions =
        recentSize = 0;
    pairInverses = false;
    plannedFromWisdom = false;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::reset() noexcept
{
    for (auto& c : channels)
    {
        c.history.clear();
        c.window.clear();
        c.recent.clear();
        c.written = 0;
        c.newest = 0;
        c.fill = 0;
        c.stale = false;
        for (auto& s : c.slots)
            s.sumValid = false;
    }
}

template <typename Sample>
std::size_t LoudnessPartitionedConvolver<Sample>::getMemoryBytes() const noexcept
{
    std::size_t values = time.size() + bins.size() + products.size() + pairBins.size() + pairTime.size();
    for (const auto& k : kernelSpectra)
        values += k.partitions.size();
    for (const auto& c : channels)
    {
        values += c.history.size() + c.window.size() + c.recent.size();
        for (const auto& s : c.slots)
            values += s.sum.size();
    }
    return values * sizeof (Sample) + ageOffsets.capacity() * sizeof (int);
}

//==============================================================================
template <typename Sample>
int LoudnessPartitionedConvolver<Sample>::windowIndex (const Channel& c, int age) const noexcept
{
    // Age 0 is the current (partly filled) window, age k the window completed k blocks ago.
    return (c.newest + 1 - age + numPartitions) % numPartitions;
}

template <typename Sample>
const Sample* LoudnessPartitionedConvolver<Sample>::kernelOf (const Slot& s) const noexcept
{
    return kernelSpectra[(std::size_t) s.kernel].partitions.data();
}

template <typename Sample>
int LoudnessPartitionedConvolver<Sample>::ownKernel (Slot& s) noexcept
{
    auto& current = kernelSpectra[(std::size_t) s.kernel];
    if (current.users <= 1)
        return s.kernel;
    // Shared with another slot: take spectra nobody uses. There always are some, since the slots
    // are as many as the spectra and this slot's are used twice.
    for (std::size_t k = 0; k < kernelSpectra.size(); ++k)
        if (kernelSpectra[k].users == 0)
        {
            --current.users;
            kernelSpectra[k].users = 1;
            s.kernel = (int) k;
            break;
        }
    return s.kernel;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::forward (const Sample* input,
                                                    Sample* set,
                                                    int index,
                                                    Sample scale) noexcept
{
    ConvolverFftw<Sample>::forward (forwardPlan, input, bins.data());
    splitSpectrum (set, setStride, index * 2 * lanes<Sample>, bins.data(), numBins, scale);
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::inverse (const Sample* spectrum) noexcept
{
    joinSpectrum (bins.data(), spectrum, numBins);
    ConvolverFftw<Sample>::inverse (inversePlan, bins.data(), time.data());
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::inversePair (const Sample* spectrumA,
                                                        const Sample* spectrumB) noexcept
{
    // The single transform's bins are free meanwhile: they hold the mirrored bins on the way.
    joinSpectrumPair (pairBins.data(), bins.data(), spectrumA, spectrumB, numBins, fftSize);
    ConvolverFftw<Sample>::pair (pairPlan, pairBins.data(), pairTime.data());
}

//==============================================================================
template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::install (int channel, int slot, const double* kernel) noexcept
{
    if (! prepared)
        return;
    auto& s = channels[(std::size_t) channel].slots[slot];
    auto* spectra = kernelSpectra[(std::size_t) ownKernel (s)].partitions.data();
    // Each partition's spectrum carries the inverse transform's 1 / N, so outputs need no scaling.
    const auto scale = (Sample) (1.0 / fftSize);
    for (int k = 0; k < numPartitions; ++k)
    {
        const auto start = k * blockSize;
        const auto count = std::min (blockSize, kernelLength - start);
        for (int i = 0; i < count; ++i)
            time[(std::size_t) i] = (Sample) kernel[start + i];
        std::fill (time.begin() + count, time.end(), Sample {});
        forward (time.data(), spectra, k, scale);
    }
    s.sumValid = false;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::installSpectra (
    int channel, int slot, const SpectrumTerm* terms, int numTerms, int stride) noexcept
{
    if (! prepared)
        return;
    auto& s = channels[(std::size_t) channel].slots[slot];
    auto* spectra = kernelSpectra[(std::size_t) ownKernel (s)].partitions.data();
    if (numTerms <= 0)
    {
        std::fill (spectra, spectra + (std::size_t) numPartitions * (std::size_t) spectrumSize, Sample {});
        s.sumValid = false;
        return;
    }
    // The terms' weights and spectra, a few per kernel (the filter sums at most five). A partition
    // sums the terms that may be non-zero there, in their order: a zero term would add exact zeros,
    // so the sum is the same to the bit, and the unit impulse, one term of most kernels, is read in
    // one partition instead of all of them.
    constexpr int maxTerms = 8;
    Sample weights[maxTerms];
    const float* sources[maxTerms];
    numTerms = std::min (numTerms, maxTerms);
    for (int k = 0; k < numPartitions; ++k)
    {
        int used = 0;
        for (int t = 0; t < numTerms; ++t)
            if (k >= terms[t].firstPartition && k < terms[t].endPartition)
            {
                weights[used] = (Sample) terms[t].weight;
                sources[used++] = terms[t].spectra + (std::size_t) k * (std::size_t) stride;
            }
        weightedSum (spectra, setStride, k * 2 * lanes<Sample>, sources, weights, used, numBins);
    }
    s.sumValid = false;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::copyKernel (int fromChannel,
                                                       int fromSlot,
                                                       int channel,
                                                       int slot) noexcept
{
    if (! prepared)
        return;
    auto& s = channels[(std::size_t) channel].slots[slot];
    const auto source = channels[(std::size_t) fromChannel].slots[fromSlot].kernel;
    if (s.kernel != source)
    {
        --kernelSpectra[(std::size_t) s.kernel].users;
        ++kernelSpectra[(std::size_t) source].users;
        s.kernel = source;
    }
    s.sumValid = false;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::process (int channel,
                                                    const Sample* input,
                                                    int numSamples,
                                                    int slotA,
                                                    Sample* outputA,
                                                    int slotB,
                                                    Sample* outputB) noexcept
{
    if (! prepared || numSamples <= 0)
        return;
    auto& c = channels[(std::size_t) channel];
    if (c.stale)
        rebuild (c);
    const int slotIndex[numSlots] = { slotA, slotB };
    Sample* outputs[numSlots] = { outputA, outputB };
    const int used = (slotB == 0 || slotB == 1) && slotB != slotA ? 2 : 1;
    const auto b = (std::size_t) blockSize;
    const auto n = (std::size_t) fftSize;
    constexpr int L = lanes<Sample>;

    int done = 0;
    while (done < numSamples)
    {
        const int m = std::min (numSamples - done, blockSize - c.fill);
        std::copy (input + done, input + done + m, c.window.data() + (n - b) + (std::size_t) c.fill);
        record (c, input + done, m);
        forward (c.window.data(), c.history.data(), windowIndex (c, 0), Sample (1));
        const bool whole = c.fill == 0 && m == blockSize;

        // Where the window of each age sits in the channel's set.
        for (int k = 0; k < numPartitions; ++k)
            ageOffsets[(std::size_t) k] = windowIndex (c, k) * 2 * L;
        const auto* windows = c.history.data();
        const auto* offsets = ageOffsets.data();
        auto* productA = products.data();
        auto* productB = productA + spectrumSize;
        if (whole && used == 2)
            // A crossfade: both slots' products in one pass over the windows.
            sumProductPairs (productA,
                             productB,
                             windows,
                             offsets,
                             kernelOf (c.slots[slotIndex[0]]),
                             kernelOf (c.slots[slotIndex[1]]),
                             numPartitions,
                             setStride,
                             numChunks);
        else
        {
            for (int u = 0; u < used; ++u)
            {
                auto& s = c.slots[slotIndex[u]];
                auto* p = u == 0 ? productA : productB;
                const auto* kernel = kernelOf (s);
                if (whole)
                {
                    sumProducts (p, windows, offsets, kernel, 0, numPartitions, setStride, numChunks);
                    continue;
                }
                sumProducts (p, windows, offsets, kernel, 0, 1, setStride, numChunks);
                if (numPartitions > 1)
                {
                    // The older windows' share of this block, once per block and slot.
                    if (! s.sumValid)
                    {
                        sumProducts (
                            s.sum.data(), windows, offsets, kernel, 1, numPartitions, setStride, numChunks);
                        s.sumValid = true;
                    }
                    addSpectra (p, s.sum.data(), spectrumSize);
                }
            }
        }

        // Overlap-save: the last B values of the window's circular convolution are exact.
        const auto from = (n - b) + (std::size_t) c.fill;
        if (used == 2 && pairInverses)
        {
            inversePair (productA, productB);
            const auto* pair = pairTime.data() + 2 * from;
            for (int u = 0; u < used; ++u)
                if (auto* out = outputs[u])
                    for (int i = 0; i < m; ++i)
                        out[done + i] = pair[2 * i + u];
        }
        else
            for (int u = 0; u < used; ++u)
            {
                inverse (u == 0 ? productA : productB);
                if (auto* out = outputs[u])
                    std::copy (time.data() + from, time.data() + from + (std::size_t) m, out + done);
            }

        c.fill += m;
        done += m;
        if (c.fill == blockSize)
        {
            std::copy (c.window.data() + b, c.window.data() + n, c.window.data());
            std::fill (c.window.data() + (n - b), c.window.data() + n, Sample {});
            completeBlock (c);
        }
    }
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::completeBlock (Channel& c) noexcept
{
    c.newest = (c.newest + 1) % numPartitions;
    c.fill = 0;
    for (auto& s : c.slots)
        s.sumValid = false;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::record (Channel& c, const Sample* input, int count) noexcept
{
    auto position = (int) (c.written % recentSize);
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, recentSize - position);
        std::copy (input + done, input + done + run, c.recent.data() + position);
        done += run;
        position = 0;
    }
    c.written += count;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::readRecent (const Channel& c,
                                                       std::int64_t first,
                                                       int count,
                                                       Sample* destination) const noexcept
{
    // Inputs before the last reset are zeros; the record reaches back (P - 1) B + N inputs.
    int done = 0;
    for (; done < count && first + done < 0; ++done)
        destination[done] = Sample {};
    while (done < count)
    {
        const auto position = (int) ((first + done) % recentSize);
        const int run = std::min (count - done, recentSize - position);
        std::copy (c.recent.data() + position, c.recent.data() + position + run, destination + done);
        done += run;
    }
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::rebuild (Channel& c) noexcept
{
    // The windows of the last P - 1 completed blocks (the products read ages 0 .. P - 1; age 0, the
    // current window, is transformed by every call anyway), then the current window's inputs. The
    // window of block j holds the N inputs up to the end of block j.
    const auto b = (std::size_t) blockSize;
    const auto n = (std::size_t) fftSize;
    const auto completed = c.written / blockSize;
    constexpr int L = lanes<Sample>;
    for (int age = 1; age < numPartitions; ++age)
    {
        const int index = windowIndex (c, age);
        const auto block = completed - age;
        if (block < 0)
        {
            for (int chunk = 0; chunk < numChunks; ++chunk)
            {
                auto* spectrum =
                    c.history.data() + (std::size_t) chunk * (std::size_t) setStride + index * 2 * L;
                std::fill (spectrum, spectrum + 2 * L, Sample {});
            }
            continue;
        }
        readRecent (c, (block + 1) * blockSize - fftSize, fftSize, time.data());
        forward (time.data(), c.history.data(), index, Sample (1));
        ++rebuiltWindows;
    }
    readRecent (c, completed * blockSize - (fftSize - blockSize), fftSize - blockSize, c.window.data());
    readRecent (c, completed * blockSize, c.fill, c.window.data() + (n - b));
    std::fill (c.window.data() + (n - b) + (std::size_t) c.fill, c.window.data() + n, Sample {});
    for (auto& s : c.slots)
        s.sumValid = false;
    c.stale = false;
}

template <typename Sample>
void LoudnessPartitionedConvolver<Sample>::advance (
    int channel, const Sample* input, int numSamples, double gain, int delay, Sample* output) noexcept
{
    if (! prepared || numSamples <= 0)
        return;
    auto& c = channels[(std::size_t) channel];
    c.stale = true;
    delay = std::clamp (delay, 0, kernelLength - 1);
    int done = 0;
    while (done < numSamples)
    {
        // Block by block, so the delayed inputs read are always still recorded.
        const int m = std::min (numSamples - done, blockSize - c.fill);
        const auto first = c.written;
        record (c, input + done, m);
        if (output != nullptr)
        {
            readRecent (c, first - delay, m, output + done);
            if (gain != 1.0)
                for (int i = 0; i < m; ++i)
                    output[done + i] = (Sample) ((double) output[done + i] * gain);
        }
        c.fill += m;
        done += m;
        if (c.fill == blockSize)
            completeBlock (c);
    }
}

template class LoudnessPartitionedConvolver<float>;
template class LoudnessPartitionedConvolver<double>;
