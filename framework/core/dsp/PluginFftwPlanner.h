#pragma once

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <cstddef>
#include <mutex>
#include <utility>

/** The one process-wide lock around FFTW's planner.

    FFTW's planner (plan creation and destruction, wisdom) is not thread-safe; executing a finished plan is.
    Every plan in the process, ours or any other code's, is created and destroyed under this mutex. Plans are
    made while preparing, never on the audio thread. [any, not audio] */
std::mutex& pluginFftwPlannerMutex() noexcept;

/** A real FFT of one size on FFTW in single (float) or double precision, spectra packed in N values.

    Packed order: [0] the real DC value, [1] the real value at N / 2 (Nyquist), then the real and imaginary
    parts of bins 1 to N / 2 - 1 in pairs. Forward and inverse are unscaled (a pair multiplies by N). Input
    and output may be the same array and need no particular alignment: arrays that are not aligned as FFTW
    planned are staged through aligned buffers of our own. Transforms never allocate. One transform at a time
    per object (the work arrays are shared). */
template <typename T>
class PluginRealTransform
{
public:
    PluginRealTransform() = default;
    ~PluginRealTransform() { release(); }
    PluginRealTransform (const PluginRealTransform&) = delete;
    PluginRealTransform& operator= (const PluginRealTransform&) = delete;

    /** Plans forward and inverse transforms of `size` (even, at least 2); false when planning or memory
        failed, which leaves the object released. [message/worker] */
    [[nodiscard]] bool prepare (int size);

    /** Destroys the plans and frees the work arrays. [message/worker] */
    void release() noexcept;

    /** Exchanges everything with another transform. The plans stay valid: they refer to the work
        arrays, whose storage moves along with them. [any; neither object in use] */
    void swap (PluginRealTransform& other) noexcept
    {
        std::swap (size, other.size);
        std::swap (forwardPlan, other.forwardPlan);
        std::swap (inversePlan, other.inversePlan);
        std::swap (realStage, other.realStage);
        std::swap (complexWork, other.complexWork);
    }

    bool isPrepared() const noexcept { return forwardPlan != nullptr && inversePlan != nullptr; }
    int getSize() const noexcept { return size; }

    /** Forward transform of `size` real values into a packed spectrum of `size` values. [audio] */
    void forward (const T* input, T* packedOutput) noexcept;

    /** Inverse transform of a packed spectrum into `size` real values. [audio] */
    void inverse (const T* packedInput, T* output) noexcept;

private:
    int size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    PluginAlignedBuffer<T> realStage;   // size values: transform input/output when the caller's is unaligned
    PluginAlignedBuffer<T> complexWork; // size + 2 values: FFTW's half-complex spectrum (N / 2 + 1 pairs)
};

extern template class PluginRealTransform<float>;
extern template class PluginRealTransform<double>;
