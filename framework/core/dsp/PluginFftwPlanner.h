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

/** FFTW's wisdom of one precision (T: float or double) replaced by a text of the product's while plans are
    made, and the process's own put back afterwards.

    FFTW's wisdom is process-wide: a host or another plug-in may hold some. The constructor saves it as text,
    forgets it and imports `wisdom` (FFTW's export format; null: none); the destructor forgets what the plans
    were made with and imports the saved text again. When the process's wisdom cannot be saved (no memory),
    nothing is swapped and planning goes on with the process's wisdom. Plans made meanwhile depend on
    `wisdom` alone, never on what other code in the process planned before. [any, not audio; with
    pluginFftwPlannerMutex held for the object's life] */
template <typename T>
class PluginScopedFftwWisdom
{
public:
    explicit PluginScopedFftwWisdom (const char* wisdom) noexcept;
    ~PluginScopedFftwWisdom();
    PluginScopedFftwWisdom (const PluginScopedFftwWisdom&) = delete;
    PluginScopedFftwWisdom& operator= (const PluginScopedFftwWisdom&) = delete;

private:
    char* saved = nullptr; // the process's wisdom, as FFTW exported it (malloc'd)
};

extern template class PluginScopedFftwWisdom<float>;
extern template class PluginScopedFftwWisdom<double>;

/** FFTW wisdom fixed in the product for PluginRealTransform's power-of-two sizes.

    FFTW's estimated plans run real transforms of 128 to 65536 points up to 2.6 times slower than the plans
    its timed planner finds; timing them in every process would cost up to a second per size and give each
    process plans (and rounding) of its own. The product carries the timed planner's answer instead, made
    once on an x86-64 processor with AVX (bench_wisdom --make): every process on a processor that runs the
    codelets it names plans alike; elsewhere (another processor family, another FFTW release, another size)
    the transforms are planned by FFTW's estimate. */
struct PluginTransformWisdom
{
    /** The transform sizes the texts cover. */
    static constexpr int sizes[] = { 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536 };
    /** FFTW's wisdom texts for float and double transforms. */
    static const char* const singlePrecision;
    static const char* const doublePrecision;
};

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
        std::swap (plannedFromWisdom, other.plannedFromWisdom);
    }

    bool isPrepared() const noexcept { return forwardPlan != nullptr && inversePlan != nullptr; }
    /** True when both plans came from the product's wisdom (PluginTransformWisdom) rather than FFTW's
        estimate. [any] */
    bool isPlannedFromWisdom() const noexcept { return plannedFromWisdom; }

    /** Plans the transforms of `size` points as prepare plans them, with FFTW's planner flags
        `fftwPlannerFlags` (FFTW_PATIENT, say), into the process's wisdom; what the wisdom in place covers
        already is taken from it. How PluginTransformWisdom's texts are made (bench_wisdom --make). False
        for a size prepare refuses or when memory or planning failed. [message/worker] */
    static bool makeWisdom (int size, unsigned fftwPlannerFlags);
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
    bool plannedFromWisdom = false;
};

extern template class PluginRealTransform<float>;
extern template class PluginRealTransform<double>;
