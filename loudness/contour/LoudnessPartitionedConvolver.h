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

    The transforms are FFTW plans of this object working straight on the history, the kernel
    partitions and the product (FFTW's own half-complex layout, B + 1 complex bins), so nothing is
    copied or reordered around them; the spectrum products have a clone for AVX2/FMA processors.

    Cost per call that completes a block: one forward transform of size 2B, per slot P spectrum
    products and one inverse transform. A partial call adds, once per block and slot, P - 1 products.
    Installing: P forward transforms.

    Threads: prepare/release allocate ([message/worker]); install, process and reset never allocate,
    lock or throw ([audio]). One thread at a time per object: the work buffers are shared. */

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <vector>

class LoudnessPartitionedConvolver
{
public:
    static constexpr int numSlots = 2;

    /** Partition size for an expected call size: the call size itself (or its largest divisor) when
        it lies within 256 .. 4096 and twice it is a transform size PluginFFT accepts, so every call
        completes whole blocks; otherwise the next power of two, 256 .. 4096. [any] */
    static int partitionSizeFor (int expectedBlockSize) noexcept;

    /** Sizes everything for kernels of `kernelLength` taps, `numChannels` channels and partitions of
        `partitionSize` (at least 32, with 2 x partitionSize a size PluginFFT accepts); every state
        zero, every kernel zero. False (and released) when the size is not accepted or memory or the
        transform failed. [message/worker] */
    [[nodiscard]] bool prepare (int kernelLength, int partitionSize, int numChannels);

    /** Frees everything. [message/worker] */
    void release() noexcept;

    /** Clears every input history and slot state (kernels stay). [audio] */
    void reset() noexcept;

    /** Installs `kernel` (kernelLength values) into a channel's slot. [audio] */
    void install (int channel, int slot, const double* kernel) noexcept;

    /** Installs the kernel of another channel's slot: the slot shares its spectra and convolves this
        channel's own history with them. [audio] */
    void copyKernel (int fromChannel, int fromSlot, int channel, int slot) noexcept;

    /** Convolves `numSamples` inputs of a channel with slot `slotA` into outputA and, when slotB is
        0 or 1, with slot `slotB` into outputB (each output may be null: the state still advances).
        [audio] */
    void process (int channel,
                  const double* input,
                  int numSamples,
                  int slotA,
                  double* outputA,
                  int slotB,
                  double* outputB) noexcept;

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
        int newest = 0;                      // ring index of the last completed window's spectrum
        int fill = 0;                        // samples in the current block
        Slot slots[numSlots];
    };

    double* windowSpectrum (Channel& c, int age) const noexcept;
    const double* partition (const Slot& s, int k) const noexcept;
    int ownKernel (Slot& s) noexcept;
    void forward (const double* input, double* spectrum) const noexcept;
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
    bool prepared = false;
};
