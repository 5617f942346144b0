#pragma once

/** Zero-latency FFT convolution of long kernels, uniformly partitioned, with kernel slots per channel.

    The kernel (L taps) is cut into P partitions of B taps, each transformed once (FFT size 2B) when
    the kernel is installed. Each channel keeps the spectra of its last P input windows (a frequency-
    domain delay line, overlap-save: a window is the previous block of B inputs followed by the
    current one) shared by all its slots. Every call returns as many outputs as it was given inputs:
    the current, partly filled block is transformed on each call and multiplied by the first
    partition, and the older windows' share of the block (the other partitions) is summed once per
    block and slot, when a partial call first needs it. A call that fills a whole block at once (the
    usual case when the partition size is the caller's block size) multiplies all partitions in one
    pass and needs no such sum. So the only latency is the kernel's own, and any call size works (0,
    1, odd, many blocks).

    A channel has two kernel slots sharing its input history. A kernel installed into a slot takes
    over the slot as if it had always been the slot's kernel: its output is the exact convolution of
    the whole input history with the new kernel, which makes a crossfade between two slots a blend of
    two steady filter outputs. Installing transforms the kernel's partitions and nothing else: the
    output is computed from the history, with no per-slot state to rebuild. A kernel copied from
    another channel is shared, not copied (its spectra are reference-counted among the slots and
    copied only when one of the sharers installs a kernel of its own).

    A channel also keeps its last (P + 1) B inputs in the time domain. A call that wants no
    convolution (`advance`: the host's bypass, or a kernel that is the unit impulse, which only
    delays and scales) records its inputs there and transforms nothing; the spectra of the windows
    it skipped are made from that record when a convolution is next asked for, so the output is
    then exactly what it would have been had every window been transformed on its way.

    The transforms are FFTW plans of this object working straight on the history, the kernel
    partitions and the product (FFTW's own half-complex layout, B + 1 complex bins), so nothing is
    copied or reordered around them; the spectrum products have a clone for AVX2/FMA processors.

    Cost per call that completes a block: one forward transform of size 2B, per slot P spectrum
    products and one inverse transform. A partial call adds, once per block and slot, P - 1 products.
    Installing: P forward transforms, or, from partition spectra made beforehand (installSpectra),
    one weighted sum per partition and no transform.

    Threads: prepare/release allocate ([message/worker]); install, process and reset never allocate,
    lock or throw ([audio]). One thread at a time per object: the work buffers are shared. */

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <cstdint>
#include <vector>

class LoudnessPartitionedConvolver
{
public:
    static constexpr int numSlots = 2;

    /** Partition size for an expected call size: the call size itself (or its largest divisor) when
        it lies within 256 .. 4096 and twice it is a transform size this convolver plans
        (isTransformSize), so every call completes whole blocks; otherwise the next power of two,
        256 .. 4096. [any] */
    static int partitionSizeFor (int expectedBlockSize) noexcept;

    /** Sizes everything for kernels of `kernelLength` taps, `numChannels` channels and partitions of
        `partitionSize` (at least 32, with 2 x partitionSize a transform size: isTransformSize); every state
        zero, every kernel zero. False (and released) when the size is not accepted or memory or the
        transform failed. [message/worker] */
    [[nodiscard]] bool prepare (int kernelLength, int partitionSize, int numChannels);

    /** Frees everything. [message/worker] */
    void release() noexcept;

    /** Clears every input history and slot state (kernels stay). [audio] */
    void reset() noexcept;

    /** Installs `kernel` (kernelLength values) into a channel's slot. [audio] */
    void install (int channel, int slot, const double* kernel) noexcept;

    /** One weighted kernel of a sum given by partition spectra: P spectra in this convolver's layout
        (the transforms of the kernel's partitions zero-padded to 2B, scaled by 1 / 2B, B + 1 (re, im)
        pairs each), one after another `stride` floats apart (LoudnessKernelSpectra). */
    struct SpectrumTerm
    {
        const float* spectra = nullptr;
        double weight = 0.0;
    };

    /** Installs into a channel's slot the kernel that is the weighted sum of the terms' kernels
        (none: a zero kernel), from their spectra alone: the transform is linear, so nothing is
        transformed. The terms must have been made for this partition size and kernel length.
        [audio] */
    void installSpectra (int channel, int slot, const SpectrumTerm* terms, int numTerms, int stride) noexcept;

    /** Whether a transform of `size` (even) points is one this convolver plans: 2^a 3^b 5^c 7^d. [any] */
    static bool isTransformSize (int size) noexcept;

    /** Installs the kernel of another channel's slot: the slot shares its spectra and convolves this
        channel's own history with them. [audio] */
    void copyKernel (int fromChannel, int fromSlot, int channel, int slot) noexcept;

    /** Convolves `numSamples` inputs of a channel with slot `slotA` into outputA and, when slotB is
        0 or 1, with slot `slotB` into outputB (each output may be null: the state still advances).
        Windows that `advance` skipped are transformed first. [audio] */
    void process (int channel,
                  const double* input,
                  int numSamples,
                  int slotA,
                  double* outputA,
                  int slotB,
                  double* outputB) noexcept;

    /** Takes `numSamples` inputs of a channel into its history without convolving: into `output`
        (may be null) goes what the unit impulse at `delay` samples (0 .. kernelLength - 1) times
        `gain` gives, the input delayed and scaled. Nothing is transformed: the skipped windows'
        spectra are made by the next `process`. [audio] */
    void advance (
        int channel, const double* input, int numSamples, double gain, int delay, double* output) noexcept;

    /** Windows transformed so far from the time-domain record, after calls of `advance`. [any] */
    std::uint64_t getRebuiltWindowCount() const noexcept { return rebuiltWindows; }

    bool isPrepared() const noexcept { return prepared; }
    int getPartitionSize() const noexcept { return blockSize; }
    int getNumPartitions() const noexcept { return numPartitions; }
    int getKernelLength() const noexcept { return kernelLength; }
    /** Bytes held by the object. [any] */
    std::size_t getMemoryBytes() const noexcept;

private:
    struct KernelSpectra
    {
        PluginAlignedBuffer<double> partitions; // P spectra
        int users = 0;                          // slots referring to these spectra
    };

    struct Slot
    {
        int kernel = 0;                  // index into kernelSpectra
        PluginAlignedBuffer<double> sum; // the older windows' share of the current block
        bool sumValid = false;
    };

    struct Channel
    {
        PluginAlignedBuffer<double> history; // P window spectra, a ring; newest + 1 is current
        PluginAlignedBuffer<double> window;  // 2B inputs: the previous block, then the current one
        PluginAlignedBuffer<double> recent;  // the last (P + 1) B inputs: input n at n mod (P + 1) B
        std::int64_t written = 0;            // inputs since the last reset
        int newest = 0;                      // ring index of the last completed window's spectrum
        int fill = 0;                        // samples in the current block
        bool stale = false;                  // history and window lag behind `recent` (advance)
        Slot slots[numSlots];
    };

    double* windowSpectrum (Channel& c, int age) const noexcept;
    const double* partition (const Slot& s, int k) const noexcept;
    int ownKernel (Slot& s) noexcept;
    void forward (const double* input, double* spectrum) const noexcept;
    void record (Channel& c, const double* input, int count) noexcept;
    void readRecent (const Channel& c, std::int64_t first, int count, double* destination) const noexcept;
    void rebuild (Channel& c) noexcept;
    void completeBlock (Channel& c) noexcept;
    void inverse (double* spectrum, double* output) const noexcept;
    void destroyPlans() noexcept;

    std::vector<Channel> channels;
    std::vector<KernelSpectra> kernelSpectra;
    PluginAlignedBuffer<double> time, product;
    void* forwardPlan = nullptr; // fftw_plan: 2B reals into B + 1 complex bins
    void* inversePlan = nullptr; // fftw_plan: B + 1 complex bins (destroyed) into 2B reals
    int kernelLength = 0;
    int blockSize = 0;
    int fftSize = 0;
    int spectrumSize = 0; // doubles per spectrum (2B + 2, rounded up to a cache line)
    int numPartitions = 0;
    int recentSize = 0; // (P + 1) B
    std::uint64_t rebuiltWindows = 0;
    bool prepared = false;
};
