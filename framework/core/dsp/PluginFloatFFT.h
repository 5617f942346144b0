#pragma once

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "framework/core/dsp/PluginFftwPlanner.h"

/** Single-precision real FFT sized for the linear convolution or cepstrum of a signal of n values.

    The transform size is M = 2^ceil(log2(4 n)) (n = 1000 or 1024 gives 4096, n = 1025 gives 8192), at
    least 32: for n of 4 or less (M below 32) no transform is planned. Three zeroed, 64-byte aligned buffers
   of M floats serve as the caller's transform input, output and work area. Spectra are packed in M floats
   like PluginFFT's
    ([0] DC, [1] Nyquist, then re/im pairs); transforms are unscaled and never allocate. No locking. */
class PluginFloatFFT
{
public:
    PluginFloatFFT() = default;
    PluginFloatFFT (const PluginFloatFFT&) = delete;
    PluginFloatFFT& operator= (const PluginFloatFFT&) = delete;

    /** Releases everything, then sets M for `length` and plans the transform with its three buffers.
        False when M is below 32 (no transform exists then; the buffers do) or memory or planning failed.
       [message/worker] */
    [[nodiscard]] bool prepare (int length);

    /** Frees plans and buffers; the requested length and the transform size become 0. [message/worker] */
    void release() noexcept;

    /** Forward transform of M real values into a packed spectrum of M values; may run in place. [audio] */
    void performForward (const float* input, float* output) noexcept;

    /** Inverse transform of a packed spectrum into M real values, unscaled; may run in place. [audio] */
    void performInverse (const float* input, float* output) noexcept;

    /** Replaces a kernel of `length` values in place by its minimum-phase counterpart (real-cepstrum method
       on this transform, single precision), then rescales it so its gain at `normalisationFrequencyHz` is
        unchanged (double precision; skipped for a rate that is not positive). The kernel must be at most the
        prepared length; otherwise, or unprepared, it is left unchanged. [audio/worker: no allocation] */
    void makeMinimumPhase (double* kernel,
                           int length,
                           double sampleRate,
                           double normalisationFrequencyHz) noexcept;

    /** The transform size for a requested length: 2^ceil(log2(4 n)), 0 for n <= 0. [any] */
    static int transformSizeFor (int length) noexcept;

    bool isPrepared() const noexcept { return transform.isPrepared(); }
    int getRequestedLength() const noexcept { return requestedLength; }
    int getTransformSize() const noexcept { return transformSize; }
    float* getInputBuffer() noexcept { return input.data(); }
    float* getOutputBuffer() noexcept { return output.data(); }
    float* getWorkBuffer() noexcept { return work.data(); }

private:
    int requestedLength = 0;
    int transformSize = 0;
    PluginAlignedBuffer<float> input, output, work;
    PluginRealTransform<float> transform;
};
