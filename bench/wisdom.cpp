// The partitioned convolver's transforms planned from the product's FFTW wisdom (LoudnessConvolverWisdom.h)
// against FFTW's estimated plans of the same transforms, in the same process: for each size the wisdom
// covers and each precision, the time of a forward, an inverse and a paired inverse transform, and the
// ratio estimate / wisdom (above 1: the wisdom's plans are faster). Says for each whether the convolver's
// prepare took its plans from the wisdom on this processor.
//
// Usage: bench_wisdom [--make]
// --make plans the same transforms by FFTW's timed planner (FFTW_PATIENT) from no wisdom and prints the
// two texts to put into LoudnessConvolverWisdom.cpp. Run it pinned to one quiet core.

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "framework/core/dsp/PluginFftwPlanner.h"
#include "loudness/contour/LoudnessConvolverWisdom.h"
#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace
{
template <typename T>
struct Fftw;

template <>
struct Fftw<float>
{
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static char* exportWisdom() { return fftwf_export_wisdom_to_string(); }
    static void forgetWisdom() { fftwf_forget_wisdom(); }
    static bool importWisdom (const char* text) { return fftwf_import_wisdom_from_string (text) != 0; }
    static Plan forward (int n, float* in, float* out, unsigned flags)
    {
        return fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<Complex*> (out), flags | FFTW_PRESERVE_INPUT);
    }
    static Plan inverse (int n, float* in, float* out, unsigned flags)
    {
        return fftwf_plan_dft_c2r_1d (n, reinterpret_cast<Complex*> (in), out, flags | FFTW_DESTROY_INPUT);
    }
    static Plan pair (int n, float* in, float* out, unsigned flags)
    {
        return fftwf_plan_dft_1d (
            n, reinterpret_cast<Complex*> (in), reinterpret_cast<Complex*> (out), FFTW_BACKWARD, flags);
    }
    static void execute (Plan plan) { fftwf_execute (plan); }
    static void destroy (Plan plan) { fftwf_destroy_plan (plan); }
};

template <>
struct Fftw<double>
{
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static char* exportWisdom() { return fftw_export_wisdom_to_string(); }
    static void forgetWisdom() { fftw_forget_wisdom(); }
    static bool importWisdom (const char* text) { return fftw_import_wisdom_from_string (text) != 0; }
    static Plan forward (int n, double* in, double* out, unsigned flags)
    {
        return fftw_plan_dft_r2c_1d (n, in, reinterpret_cast<Complex*> (out), flags | FFTW_PRESERVE_INPUT);
    }
    static Plan inverse (int n, double* in, double* out, unsigned flags)
    {
        return fftw_plan_dft_c2r_1d (n, reinterpret_cast<Complex*> (in), out, flags | FFTW_DESTROY_INPUT);
    }
    static Plan pair (int n, double* in, double* out, unsigned flags)
    {
        return fftw_plan_dft_1d (
            n, reinterpret_cast<Complex*> (in), reinterpret_cast<Complex*> (out), FFTW_BACKWARD, flags);
    }
    static void execute (Plan plan) { fftw_execute (plan); }
    static void destroy (Plan plan) { fftw_destroy_plan (plan); }
};

/** Microseconds per execution of `plan`, best of 7 rounds. */
template <typename T>
double microsecondsPer (typename Fftw<T>::Plan plan, int calls)
{
    double best = 1e300;
    for (int round = 0; round < 7; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            Fftw<T>::execute (plan);
        best = std::min (
            best,
            std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count() /
                calls);
    }
    return best;
}

/** The three transforms of n points planned from `wisdom` (none: FFTW's estimate alone), timed. */
template <typename T>
bool timeTransforms (int n, const char* wisdom, double (&micros)[3])
{
    using F = Fftw<T>;
    PluginAlignedBuffer<T> time ((std::size_t) n), bins ((std::size_t) n + 2), pairBins (2 * (std::size_t) n),
        pairTime (2 * (std::size_t) n);
    if (time.data() == nullptr || bins.data() == nullptr || pairBins.data() == nullptr ||
        pairTime.data() == nullptr)
        return false;
    typename F::Plan plans[3] {};
    {
        std::lock_guard lock (pluginFftwPlannerMutex());
        F::forgetWisdom();
        if (wisdom != nullptr && ! F::importWisdom (wisdom))
            return false;
        const unsigned flags = FFTW_ESTIMATE | (wisdom != nullptr ? FFTW_WISDOM_ONLY : 0u);
        plans[0] = F::forward (n, time.data(), bins.data(), flags);
        plans[1] = F::inverse (n, bins.data(), time.data(), flags);
        plans[2] = F::pair (n, pairBins.data(), pairTime.data(), flags);
        F::forgetWisdom();
    }
    bool ok = true;
    const int calls = std::max (200, 4'000'000 / n);
    for (int k = 0; k < 3; ++k)
    {
        ok = ok && plans[k] != nullptr;
        if (plans[k] == nullptr)
            continue;
        // Input of a moderate level throughout: an inverse transform destroys its input, and values
        // that grew or shrank on every call would time denormals or infinities instead.
        std::fill (time.begin(), time.end(), (T) 0.25);
        std::fill (bins.begin(), bins.end(), (T) 0.25);
        std::fill (pairBins.begin(), pairBins.end(), (T) 0.25);
        micros[k] = microsecondsPer<T> (plans[k], calls);
        std::lock_guard lock (pluginFftwPlannerMutex());
        F::destroy (plans[k]);
    }
    return ok;
}

template <typename T>
bool report (const char* label, const char* wisdom)
{
    bool ok = true;
    for (const int n : LoudnessConvolverWisdom::sizes)
    {
        double estimated[3] {}, wise[3] {};
        if (! timeTransforms<T> (n, nullptr, estimated) || ! timeTransforms<T> (n, wisdom, wise))
        {
            std::printf (
                "  %s %5d points: the wisdom does not cover every transform on this processor\n", label, n);
            ok = false;
            continue;
        }
        // Does the convolver itself take its plans from the wisdom? (A partition of n / 2 taps.)
        LoudnessPartitionedConvolver<T> convolver;
        const bool prepared =
            convolver.prepare (n, n / 2, 1, LoudnessPartitions::InversePairing::PAIRING_ALWAYS);
        std::printf ("  %s %5d points: forward %6.2f / %6.2f us = %4.2fx, inverse %6.2f / %6.2f us = %4.2fx, "
                     "pair %6.2f / %6.2f us = %4.2fx; the convolver %s\n",
                     label,
                     n,
                     estimated[0],
                     wise[0],
                     estimated[0] / wise[0],
                     estimated[1],
                     wise[1],
                     estimated[1] / wise[1],
                     estimated[2],
                     wise[2],
                     estimated[2] / wise[2],
                     ! prepared                        ? "failed to prepare"
                     : convolver.isPlannedFromWisdom() ? "plans from the wisdom"
                                                       : "plans by FFTW's estimate");
        ok = ok && prepared && convolver.isPlannedFromWisdom();
    }
    return ok;
}

template <typename T>
bool make (const char* name)
{
    {
        std::lock_guard lock (pluginFftwPlannerMutex());
        Fftw<T>::forgetWisdom();
    }
    for (const int n : LoudnessConvolverWisdom::sizes)
        if (! LoudnessPartitionedConvolver<T>::makeWisdom (n, FFTW_PATIENT))
            return false;
    std::lock_guard lock (pluginFftwPlannerMutex());
    char* text = Fftw<T>::exportWisdom();
    if (text == nullptr)
        return false;
    std::printf ("const char* const LoudnessConvolverWisdom::%s = R\"(%s)\";\n\n", name, text);
    std::free (text);
    Fftw<T>::forgetWisdom();
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "--make") == 0)
        return make<float> ("singlePrecision") && make<double> ("doublePrecision") ? 0 : 1;
    if (argc > 1)
    {
        std::fprintf (stderr, "usage: bench_wisdom [--make]\n");
        return 2;
    }
    std::printf (
        "The convolver's transforms, FFTW's estimated plans / the product's wisdom, best of 7 rounds\n");
    const bool single = report<float> ("float ", LoudnessConvolverWisdom::singlePrecision);
    const bool dual = report<double> ("double", LoudnessConvolverWisdom::doublePrecision);
    return single && dual ? 0 : 1;
}
