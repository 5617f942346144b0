#pragma once

/** Zero-latency FFT convolution of long kernels, uniformly partitioned, with kernel slots per channel.

    The kernel (L taps) is cut into P partitions of B taps, each transformed once (FFT size 2B) when
    the kernel is installed. Each channel keeps the spectra of its last P input blocks (a frequency-
    domain delay line) shared by all its slots. Every call returns as many outputs as it was given
    inputs: the current, partly filled block is transformed on each call and multiplied by the first
    partition, and everything older comes from a sum over the other partitions computed once per
    completed block. So the only latency is the kernel's own, and any call size works (0, 1, odd,
    many blocks).

    A channel has two kernel slots sharing its input history. A kernel installed into a slot takes
    over the slot's state as if it had always been the slot's kernel: its output is the exact
    convolution of the whole input history with the new kernel, which makes a crossfade between two
    slots a blend of two steady filter outputs. Only slots processed across a block boundary keep
    their running sums; installing recomputes them.

    Cost per call: one forward transform of size 2B, per slot one product and one inverse transform,
    per completed block and slot P - 1 spectrum products. Installing: P forward transforms, 2P
    products and one inverse transform.

    Threads: prepare/release allocate ([message/worker]); install, process and reset never allocate,
    lock or throw ([audio]). One thread at a time per object: the work buffers are shared. */

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "framework/core/dsp/PluginFFT.h"

#include <vector>

class LoudnessPartitionedConvolver
{
public:
    static constexpr int numSlots = 2;

    /** Partition size for an expected call size: the next power of two, 256 .. 4096. [any] */
    static int partitionSizeFor (int expectedBlockSize) noexcept;

    /** Sizes everything for kernels of `kernelLength` taps, `numChannels` channels and partitions of
        `partitionSize` (a power of two, at least 32); every state zero, every kernel zero. False (and
        released) when memory or the transform failed. [message/worker] */
    [[nodiscard]] bool prepare (int kernelLength, int partitionSize, int numChannels);

    /** Frees everything. [message/worker] */
    void release() noexcept;

    /** Clears every input history and slot state (kernels stay). [audio] */
    void reset() noexcept;

    /** Installs `kernel` (kernelLength values) into a channel's slot. [audio] */
    void install (int channel, int slot, const double* kernel) noexcept;

    /** Installs the kernel of another channel's slot (spectra copied, state rebuilt from this
        channel's history). [audio] */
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
    struct Slot
    {
        PluginAlignedBuffer<double> partitions; // P spectra of 2B values
        PluginAlignedBuffer<double> sum;        // the older partitions' share of the current block
        PluginAlignedBuffer<double> spill;      // B values carried into the current block
    };

    struct Channel
    {
        PluginAlignedBuffer<double> history; // P input spectra of 2B values, a ring
        PluginAlignedBuffer<double> block;   // the current input block, B values
        int newest = 0;                      // ring index of the last completed block's spectrum
        int fill = 0;                        // samples in the current block
        Slot slots[numSlots];
    };

    const double* historySpectrum (const Channel& c, int age) const noexcept;
    void rebuildState (Channel& c, Slot& s) noexcept;
    void multiplyAdd (double* accumulator, const double* a, const double* b) const noexcept;

    PluginFFT fft;
    std::vector<Channel> channels;
    PluginAlignedBuffer<double> time, spectrum, product;
    int kernelLength = 0;
    int blockSize = 0;
    int fftSize = 0;
    int numPartitions = 0;
    bool prepared = false;
};
