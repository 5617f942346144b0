#pragma once

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "framework/core/dsp/PluginFftwPlanner.h"

/** Window applied before a spectrum analysis; the values are the parameter's choice indices. */
enum class PluginFftWindow
{
    FFT_WINDOW_RECTANGULAR = 0, ///< no table; window sum N
    FFT_WINDOW_HANN = 1,        ///< JUCE table normalised to sum N
    FFT_WINDOW_HAMMING = 2,     ///< JUCE table normalised to sum N
    FFT_WINDOW_BLACKMAN = 3,    ///< JUCE table normalised to sum N
    FFT_WINDOW_KAISER = 4       ///< JUCE table with the window parameter as beta, not normalised
};

/** Double-precision real FFT of one size with an optional analysis window, on FFTW.

    Spectra are packed in N doubles: [0] the real DC value, [1] the real Nyquist value, then the real and
    imaginary parts of bins 1 to N / 2 - 1 in pairs. This is both the transform's own order and the
    canonical order (reorderSpectrum is a copy). Transforms are unscaled: forward then inverse multiplies
    by N. Every array (scratch, window table) is 64-byte aligned and built by prepare; transforms, magnitudes
    and bin sums never allocate and may run on the audio thread.

    No locking: never prepare while another thread transforms with the same object, and run parallel
    transforms on separate objects. */
class PluginFFT
{
public:
    PluginFFT() = default;
    PluginFFT (const PluginFFT&) = delete;
    PluginFFT& operator= (const PluginFFT&) = delete;

    /** Releases everything, then plans a transform of `size` (2^a x 3^b x 5^c with a >= 5, e.g. the powers
        of two 128..65536), zeroes the scratch buffer and builds the window table (type as
        PluginFftWindow, other values act as rectangular; `windowParameter` is the Kaiser beta).
        False when the size is not accepted or memory or planning failed: the object is then released.
        [message/worker] */
    [[nodiscard]] bool prepare (int size, int windowType, double windowParameter);

    /** Rebuilds the window table for the prepared size; type 0 (or unknown) removes it. [message/worker] */
    void buildWindow (int windowType);

    /** Frees the plans, buffers and window table. [message/worker] */
    void release() noexcept;

    /** Exchanges everything with another FFT, so a prepared one can be built aside and swapped in
        without planning inside a critical section. [any; neither object in use] */
    void swap (PluginFFT& other) noexcept
    {
        std::swap (size, other.size);
        std::swap (paddedSize, other.paddedSize);
        std::swap (numBins, other.numBins);
        std::swap (windowParameter, other.windowParameter);
        std::swap (windowSum, other.windowSum);
        std::swap (windowTable, other.windowTable);
        std::swap (scratch, other.scratch);
        transform.swap (other.transform);
    }

    /** Forward transform of N real values into a packed spectrum of N values; may run in place. [audio] */
    void performForward (const double* input, double* output) noexcept;

    /** Inverse transform of a packed spectrum into N real values, unscaled; may run in place. [audio] */
    void performInverse (const double* input, double* output) noexcept;

    /** product = scale x a x b, bin by bin as complex products, replacing the product's contents. Any of the
        three may be the same array. [audio] */
    void convolve (const double* a, const double* b, double* product, double scale) const noexcept;

    /** Copies a forward result into canonical order (the orders are the same here). [audio] */
    void reorderSpectrum (const double* input, double* output) const noexcept;

    /** Writes `getNumBins()` magnitudes of a packed spectrum. With `normalise` (and a window sum above 1e-9)
        DC and Nyquist are scaled by 1 / window sum and the other bins by 2 / window sum, so a full-scale
        sine at a bin centre reads 1. [audio] */
    void getMagnitudes (const double* spectrum, float* magnitudes, bool normalise) const noexcept;

    /** sum[k] += values[k] for every bin. [audio] */
    void accumulateBins (float* sum, const float* values) const noexcept;

    /** sum[k] -= values[k]; results below 1e-6 are then lowered by 1 dB (x 0.8912509) and raised to 0 if
        negative, so tiny residues decay instead of sticking and rounding never leaves a negative sum.
        [audio] */
    void subtractBins (float* sum, const float* values) const noexcept;

    /** subtractBins over `count` values from where the pointers stand: a run of the bins, for a caller
        that subtracts a spectrum in pieces. [audio] */
    static void subtractValues (float* sum, const float* values, int count) noexcept;

    /** frequency x N / sampleRate, clamped to 0 .. bins - 1 (a fractional bin). [any] */
    float frequencyToBin (double frequencyHz, double sampleRate) const noexcept;

    /** bin x sampleRate / N. [any] */
    float binToFrequency (double bin, double sampleRate) const noexcept;

    bool isPrepared() const noexcept { return transform.isPrepared(); }
    int getSize() const noexcept { return size; }
    int getPaddedSize() const noexcept { return paddedSize; }
    int getNumBins() const noexcept { return numBins; }
    double getWindowParameter() const noexcept { return windowParameter; }
    double getWindowSum() const noexcept { return windowSum; }
    /** The window table of N values, or nullptr for the rectangular window. */
    const double* getWindowTable() const noexcept
    {
        return windowTable.empty() ? nullptr : windowTable.data();
    }
    /** A zeroed buffer of padded-size doubles for the caller's use (e.g. an in-place analysis). */
    double* getScratch() noexcept { return scratch.data(); }

    /** True for sizes this owner accepts: 2^a x 3^b x 5^c with a >= 5. [any] */
    static bool isSupportedSize (int size) noexcept;

private:
    int size = 0;
    int paddedSize = 0;
    int numBins = 0;
    double windowParameter = 0.0;
    double windowSum = 0.0;
    PluginAlignedBuffer<double> windowTable;
    PluginAlignedBuffer<double> scratch;
    PluginRealTransform<double> transform;
};
