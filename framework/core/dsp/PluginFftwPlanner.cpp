#include "framework/core/dsp/PluginFftwPlanner.h"

#include <juce_core/juce_core.h>

#include <fftw3.h>

#include <algorithm>

std::mutex& pluginFftwPlannerMutex() noexcept
{
    // Never destroyed: FFT owners with static storage may destroy their plans after other statics are gone.
    static auto* mutex = new std::mutex();
    return *mutex;
}

namespace
{
// FFTW's float and double interfaces behind one name each.
template <typename T>
struct Fftw;

template <>
struct Fftw<double>
{
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static Plan planForward (int n, double* in, Complex* out, unsigned flags)
    {
        return fftw_plan_dft_r2c_1d (n, in, out, flags);
    }
    static Plan planInverse (int n, Complex* in, double* out, unsigned flags)
    {
        return fftw_plan_dft_c2r_1d (n, in, out, flags);
    }
    static void executeForward (Plan p, double* in, Complex* out) { fftw_execute_dft_r2c (p, in, out); }
    static void executeInverse (Plan p, Complex* in, double* out) { fftw_execute_dft_c2r (p, in, out); }
    static void destroy (Plan p) { fftw_destroy_plan (p); }
    static int alignmentOf (const double* p) { return fftw_alignment_of (const_cast<double*> (p)); }
};

template <>
struct Fftw<float>
{
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static Plan planForward (int n, float* in, Complex* out, unsigned flags)
    {
        return fftwf_plan_dft_r2c_1d (n, in, out, flags);
    }
    static Plan planInverse (int n, Complex* in, float* out, unsigned flags)
    {
        return fftwf_plan_dft_c2r_1d (n, in, out, flags);
    }
    static void executeForward (Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c (p, in, out); }
    static void executeInverse (Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r (p, in, out); }
    static void destroy (Plan p) { fftwf_destroy_plan (p); }
    static int alignmentOf (const float* p) { return fftwf_alignment_of (const_cast<float*> (p)); }
};

// FFTW_ESTIMATE plans in milliseconds. FFTW_MEASURE would run 1.3 to 1.7 times faster transforms but spends
// up to a second per size (65536) timing candidates in every new process, which a host's prepare and the test
// suites would feel. FFTW_PRESERVE_INPUT keeps the caller's forward input intact.
constexpr unsigned forwardFlags = FFTW_ESTIMATE | FFTW_PRESERVE_INPUT;
constexpr unsigned inverseFlags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT; // destroys only our complex work array
} // namespace

template <typename T>
bool PluginRealTransform<T>::prepare (int newSize)
{
    release();
    if (newSize < 2 || newSize % 2 != 0)
        return false;
    if (! realStage.allocate ((std::size_t) newSize) || ! complexWork.allocate ((std::size_t) newSize + 2))
    {
        release();
        return false;
    }

    using F = Fftw<T>;
    auto* complex = reinterpret_cast<typename F::Complex*> (complexWork.data());
    {
        std::lock_guard lock (pluginFftwPlannerMutex());
        forwardPlan = F::planForward (newSize, realStage.data(), complex, forwardFlags);
        inversePlan = F::planInverse (newSize, complex, realStage.data(), inverseFlags);
    }
    size = newSize;
    if (! isPrepared())
    {
        release();
        return false;
    }
    // Some planner modes scribble over the arrays while planning.
    realStage.clear();
    complexWork.clear();
    return true;
}

template <typename T>
void PluginRealTransform<T>::release() noexcept
{
    using F = Fftw<T>;
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        std::lock_guard lock (pluginFftwPlannerMutex());
        if (forwardPlan != nullptr)
            F::destroy (static_cast<typename F::Plan> (forwardPlan));
        if (inversePlan != nullptr)
            F::destroy (static_cast<typename F::Plan> (inversePlan));
    }
    forwardPlan = inversePlan = nullptr;
    size = 0;
    (void) realStage.allocate (0);
    (void) complexWork.allocate (0);
}

template <typename T>
void PluginRealTransform<T>::forward (const T* input, T* packedOutput) noexcept
{
    jassert (isPrepared());
    if (! isPrepared())
        return;
    using F = Fftw<T>;
    const auto n = (std::size_t) size;

    // The new-array execute functions need arrays aligned as the planned ones (64 bytes here).
    auto* source = const_cast<T*> (input);
    if (F::alignmentOf (input) != 0)
    {
        std::copy (input, input + n, realStage.data());
        source = realStage.data();
    }
    auto* spectrum = complexWork.data();
    F::executeForward (static_cast<typename F::Plan> (forwardPlan),
                       source,
                       reinterpret_cast<typename F::Complex*> (spectrum));

    // Half-complex pairs (re0, 0, re1, im1, ..., reN/2, 0) into the packed order; safe in place since the
    // spectrum lives in our own array.
    packedOutput[0] = spectrum[0];
    packedOutput[1] = spectrum[n];
    std::copy (spectrum + 2, spectrum + n, packedOutput + 2);
}

template <typename T>
void PluginRealTransform<T>::inverse (const T* packedInput, T* output) noexcept
{
    jassert (isPrepared());
    if (! isPrepared())
        return;
    using F = Fftw<T>;
    const auto n = (std::size_t) size;

    auto* spectrum = complexWork.data();
    spectrum[0] = packedInput[0];
    spectrum[1] = T {};
    std::copy (packedInput + 2, packedInput + n, spectrum + 2);
    spectrum[n] = packedInput[1];
    spectrum[n + 1] = T {};

    const bool aligned = F::alignmentOf (output) == 0;
    auto* destination = aligned ? output : realStage.data();
    F::executeInverse (static_cast<typename F::Plan> (inversePlan),
                       reinterpret_cast<typename F::Complex*> (spectrum),
                       destination);
    if (! aligned)
        std::copy (destination, destination + n, output);
}

template class PluginRealTransform<float>;
template class PluginRealTransform<double>;
