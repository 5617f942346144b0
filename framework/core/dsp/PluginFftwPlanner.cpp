#include "framework/core/dsp/PluginFftwPlanner.h"

#include <juce_core/juce_core.h>

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>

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
    static char* exportWisdom() { return fftw_export_wisdom_to_string(); }
    static void forgetWisdom() { fftw_forget_wisdom(); }
    static bool importWisdom (const char* text) { return fftw_import_wisdom_from_string (text) != 0; }
    static const char* productWisdom() { return PluginTransformWisdom::doublePrecision; }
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
    static char* exportWisdom() { return fftwf_export_wisdom_to_string(); }
    static void forgetWisdom() { fftwf_forget_wisdom(); }
    static bool importWisdom (const char* text) { return fftwf_import_wisdom_from_string (text) != 0; }
    static const char* productWisdom() { return PluginTransformWisdom::singlePrecision; }
};

// Plans come from the product's wisdom (PluginTransformWisdom) where it covers them, otherwise from
// FFTW_ESTIMATE, which plans in milliseconds: FFTW_MEASURE would run 1.3 to 1.7 times faster transforms but
// spends up to a second per size (65536) timing candidates in every new process, which a host's prepare and
// the test suites would feel. FFTW_PRESERVE_INPUT keeps the caller's forward input intact; the inverse
// destroys only our complex work array.
constexpr unsigned forwardKind = FFTW_PRESERVE_INPUT;
constexpr unsigned inverseKind = FFTW_DESTROY_INPUT;

/** Both plans of `size` points on the transform's arrays: each from the wisdom in place alone where it
    covers the transform, otherwise as FFTW's `effort` plans it. Returns how many came from wisdom.
    [planner mutex] */
template <typename T>
int planBoth (int size, T* real, T* complexValues, unsigned effort, void*& forward, void*& inverse)
{
    using F = Fftw<T>;
    auto* complex = reinterpret_cast<typename F::Complex*> (complexValues);
    int fromWisdom = 0;
    const auto plan = [&] (auto make) -> void* {
        if (auto* fitted = make (FFTW_ESTIMATE | FFTW_WISDOM_ONLY))
        {
            ++fromWisdom;
            return fitted;
        }
        return make (effort);
    };
    forward =
        plan ([&] (unsigned flags) { return F::planForward (size, real, complex, flags | forwardKind); });
    inverse =
        plan ([&] (unsigned flags) { return F::planInverse (size, complex, real, flags | inverseKind); });
    return fromWisdom;
}
} // namespace

template <typename T>
PluginScopedFftwWisdom<T>::PluginScopedFftwWisdom (const char* wisdom) noexcept
{
    using F = Fftw<T>;
    saved = F::exportWisdom();
    if (saved == nullptr)
        return;
    F::forgetWisdom();
    if (wisdom != nullptr)
        (void) F::importWisdom (wisdom);
}

template <typename T>
PluginScopedFftwWisdom<T>::~PluginScopedFftwWisdom()
{
    if (saved == nullptr)
        return;
    using F = Fftw<T>;
    F::forgetWisdom();
    (void) F::importWisdom (saved);
    std::free (saved); // FFTW makes the text with malloc
}

template class PluginScopedFftwWisdom<float>;
template class PluginScopedFftwWisdom<double>;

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

    {
        // The product's wisdom in place of the process's: every process on this processor plans alike.
        std::lock_guard lock (pluginFftwPlannerMutex());
        const PluginScopedFftwWisdom<T> wisdom (Fftw<T>::productWisdom());
        plannedFromWisdom = planBoth (newSize,
                                      realStage.data(),
                                      complexWork.data(),
                                      (unsigned) FFTW_ESTIMATE,
                                      forwardPlan,
                                      inversePlan) == 2;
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
bool PluginRealTransform<T>::makeWisdom (int size, unsigned fftwPlannerFlags)
{
    if (size < 2 || size % 2 != 0)
        return false;
    PluginAlignedBuffer<T> real, complex;
    if (! real.allocate ((std::size_t) size) || ! complex.allocate ((std::size_t) size + 2))
        return false;
    std::lock_guard lock (pluginFftwPlannerMutex());
    void* plans[2] {};
    (void) planBoth (size, real.data(), complex.data(), fftwPlannerFlags, plans[0], plans[1]);
    bool ok = true;
    for (auto* plan : plans)
    {
        ok = ok && plan != nullptr;
        if (plan != nullptr)
            Fftw<T>::destroy (static_cast<typename Fftw<T>::Plan> (plan));
    }
    return ok;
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
    plannedFromWisdom = false;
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
