#pragma once

/** The contour kernels of every phon contour, loaded for one stream rate and phase mode.

    Loading takes the 363 bank kernels of the rate block that matches the stream rate (the 192 kHz
    block for any other rate), resamples them with the framework's one-shot soxr resampler when the
    rate is not the block's own, and places every kernel in `kernelLength` (L) floats centred on the
    reported latency (L - 1) / 2. A resampled kernel's centre is generally fractional (6350.4 at
    88.2 kHz): it is moved onto the latency by a band-limited fractional shift, so kernels, the unit
    impulse and the dry path share one delay at every rate. Diagonal kernels (equal levels) are exact
    unit impulses. In minimum phase every kernel is converted once here (the real-cepstrum method of
    PluginFloatFFT), so a kernel rebuild on the audio thread is only an interpolation.

    L is the longest loaded kernel made odd: 22.05 kHz 3841, 32 kHz 5377, 44.1 kHz 7681, 48 kHz 8193,
    192 kHz 27649, 96 kHz 13825, 88.2 kHz 12703, 16 kHz 2305.

    A set is immutable once built and shared: `acquire` keeps one per (rate, phase mode) for as long
    as any filter holds it, so every instance at the same rate shares one copy and only the first
    prepare pays for loading. Loading runs on a bounded task pool joined before it returns; each worker
    decodes, resamples and places its kernels straight into the set with buffers of its own (L comes
    from the bank's size table, not from a first pass), so nothing but the set outlives a load, and the
    bank's pages are given back afterwards. Any failure (memory, soxr, a task, a damaged bank record)
    gives no set at all, never a partial one.

    Threads: load/acquire on the preparing thread (message/worker), never the audio thread; a
    finished set is read-only and may be read from any thread. */

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

/** Kernels and partition spectra start on a cache line: a multiple of 16 floats. */
inline constexpr int kernelStrideAlignment = 16;

class LoudnessKernelSpectra;

class LoudnessContourKernelSet
{
public:
    /** Phase modes (the int parameter `phaseMode`). */
    static constexpr int phaseMinimum = 0;
    static constexpr int phaseLinear = 1;
    /** Kernels per phon contour: one per (row, column) of the 11 x 11 level grid. */
    static constexpr int slotsPerType = 121;

    /** Options of a load; the defaults are the product's. */
    struct LoadOptions
    {
        int maxThreads = 0;            ///< 0: the hardware's thread count
        bool threadStartFails = false; ///< test hook: no thread can be started
        int failingTask = -1;          ///< test hook: this task index fails
    };

    /** Loads a new set; nullptr when anything failed. [message/worker] */
    static std::shared_ptr<const LoudnessContourKernelSet>
    load (double sampleRate, int phaseMode, const LoadOptions& options) noexcept;

    /** The shared set for (rate, phase mode): the one in use when there is one, else a new load with
        the default options (or the test options, which bypass sharing). nullptr when loading
        failed. [message/worker] */
    static std::shared_ptr<const LoudnessContourKernelSet> acquire (double sampleRate,
                                                                    int phaseMode) noexcept;

    /** Test hook: options every later acquire loads with, bypassing the shared sets; nullptr restores
        the product's behaviour. [message] */
    static void setLoadOptionsForTesting (const LoadOptions* options) noexcept;

    /** The kernel of a phon contour (type 3 .. 5) and slot (row a x 11 + column b): L floats; nullptr
        for other types. [any] */
    const float* getKernel (int type, int slot) const noexcept;
    /** The unit impulse: 1 at the latency (linear phase) or at 0 (minimum phase). [any] */
    const float* getIdentity() const noexcept { return identity; }

    int getKernelLength() const noexcept { return kernelLength; }
    int getLatency() const noexcept { return latency; }
    int getPhaseMode() const noexcept { return phaseMode; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** Bytes held by the kernels. [any] */
    std::size_t getMemoryBytes() const noexcept { return storage.size() * sizeof (float); }

    /** The partition spectra of phon contour `type`'s kernels in partitions of `partitionSize` taps
        (LoudnessKernelSpectra): the ones another filter of this set holds, else built now. nullptr
        for a type without kernels or when building failed. [message/worker: heavy, allocates] */
    std::shared_ptr<const LoudnessKernelSpectra> acquireSpectra (int partitionSize, int type) const noexcept;

private:
    LoudnessContourKernelSet() = default;

    // The spectra filters of this set hold, by (partition size, type); built on request.
    mutable std::mutex spectraMutex;
    mutable std::map<std::pair<int, int>, std::weak_ptr<const LoudnessKernelSpectra>> spectraCache;

    PluginAlignedBuffer<float> storage;
    const float* identity = nullptr;
    int kernelLength = 0;
    int stride = 0;
    int latency = 0;
    int phaseMode = phaseLinear;
    double sampleRate = 0.0;
};
