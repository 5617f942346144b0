#pragma once

/** Zero-latency FFT convolution of long kernels, uniformly partitioned, with kernel slots per channel.

    The kernel (L taps) is cut into P partitions of B taps, each transformed once (a transform of N
    points, N >= 2B: LoudnessPartitions::transformSizeFor picks a size FFTW runs fast) when the
    kernel is installed. Each channel keeps the spectra of its last P input windows (a frequency-domain
   delay line, overlap-save: a window is the last N inputs up to the end of a block) shared by all its slots.
   Every call returns as many outputs as it was given inputs: the current, partly filled block is transformed
   on each call and multiplied by the first partition, and the older windows' share of the block (the other
   partitions) is summed once per block and slot, when a partial call first needs it. A call that fills a
   whole block at once (the usual case when the partition size is the caller's block size) multiplies all
   partitions in one pass and needs no such sum. So the only latency is the kernel's own, and any call size
   works (0, 1, odd, many blocks).

    A channel has two kernel slots sharing its input history. A kernel installed into a slot takes
    over the slot as if it had always been the slot's kernel: its output is the exact convolution of
    the whole input history with the new kernel, which makes a crossfade between two slots a blend of
    two steady filter outputs. Installing transforms the kernel's partitions and nothing else: the
    output is computed from the history, with no per-slot state to rebuild. A kernel copied from
    another channel is shared, not copied (its spectra are reference-counted among the slots and
    copied only when one of the sharers installs a kernel of its own).

    A channel also keeps its last (P - 1) B + N inputs in the time domain. A call that wants no
    convolution (`advance`: the host's bypass, or a kernel that is the unit impulse, which only
    delays and scales) records its inputs there and transforms nothing; the spectra of the windows
    it skipped are made from that record when a convolution is next asked for, so the output is
    then exactly what it would have been had every window been transformed on its way.

    Precision: the template runs in the precision of the samples it is given (float or double), its
    transforms too (FFTW's single- or double-precision plans). The owner picks the one of the audio it
    filters: a single-precision output loses nothing to single-precision transforms beyond rounding.

    Layout: FFTW's real transforms run on this object's 64-byte aligned buffers (new-array execution)
    and give interleaved complex bins; the history, the kernel partitions and the products are kept
    split in runs of one cache line of bins (real parts, then imaginary parts), the P spectra of a
    history or kernel run after run, so the spectrum products, most of the work per block besides the
    transforms, are plain vector loops over contiguous memory whose sums stay in registers; they have a
    clone for AVX2/FMA processors.

    Cost per call that completes a block: one forward transform, per slot P spectrum products and one
    inverse transform (a crossfade's two slots share each window's loads, and their two outputs, both
    real, can come from one complex inverse transform of N points, the first as its real part and the
    second as its imaginary part: with FFTW's estimated plans the complex transform took 0.36 to 0.84 of
    the time of the two real ones at most sizes from 512 to 16384 points and 0.86 to 1.3 at ten, so by
    default they are paired only where that is clearly faster, LoudnessPartitions::pairsFasterAt, and at
    the sizes the product's own FFTW wisdom covers, whose plans pair faster at each of them
    (LoudnessConvolverWisdom.h); the outputs differ by rounding alone). A partial call adds, once per block
    and slot, P - 1 products. Installing: P forward transforms, or, from partition spectra made beforehand
    (installSpectra), one weighted sum per partition and no transform.

    Threads: prepare/release allocate ([message/worker]); install, process and reset never allocate,
    lock or throw ([audio]). One thread at a time per object: the work buffers are shared. */

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <cstdint>
#include <vector>

/** Sizes and terms every precision of the convolver shares. */
struct LoudnessPartitions
{
    static constexpr int numSlots = 2;

    /** Partition size for an expected call size: the call size itself, or its largest divisor,
        when that lies within 256 .. 4096, so every call completes whole blocks; otherwise the next
        power of two, 256 .. 4096. [any] */
    static int partitionSizeFor (int expectedBlockSize) noexcept;

    /** The transform size for partitions of `partitionSize` taps (at least 1): the smallest size not
        below 2 x partitionSize of the form 2^a m, a >= 5, m one of 1, 3, 5, 9, 15, 25, 27, 45, 75,
        sizes FFTW runs fast (within 20 % of 2 x partitionSize from 256 taps on). A size such as
        2646 = 2 x 3^3 x 7^2, twice the 30 ms hop at 44.1 kHz, runs half as fast per point as 2880,
        taken instead. [any] */
    static int transformSizeFor (int partitionSize) noexcept;

    /** How a call on both slots of a channel (a crossfade) turns its two products into outputs: one
        complex inverse transform of N points for both, or a real one each. */
    enum class InversePairing
    {
        PAIRING_BY_SIZE, ///< paired at the transform sizes where it runs clearly faster (pairsFasterAt, or
                         ///< the product's wisdom covers the size on this processor)
        PAIRING_ALWAYS,
        PAIRING_NEVER
    };

    /** Whether one complex inverse transform of `transformSize` points runs clearly faster (under 0.85 of
        the time) than two real ones with FFTW's estimated plans: a fixed answer per size, so that every
        run of the product on a machine rounds alike (a choice timed while running could differ from one
        process to the next). Measured in single precision on x86-64 (AVX2) at the sizes transformSizeFor
        gives from 512 to 16384 points; larger sizes are not paired. [any] */
    static bool pairsFasterAt (int transformSize) noexcept;

    /** Bins per run of a partition spectrum made beforehand (SpectrumTerm): one cache line of floats. */
    static constexpr int termRunBins = 16;

    /** Floats a partition spectrum of `numBins` bins takes in the runs of a SpectrumTerm. [any] */
    static constexpr int termSpectrumSize (int numBins) noexcept
    {
        return (numBins + termRunBins - 1) / termRunBins * 2 * termRunBins;
    }

    /** One weighted kernel of a sum given by partition spectra: P spectra (the transforms of the
        kernel's partitions zero-padded to transformSizeFor (B), scaled by 1 / that size, N / 2 + 1
        bins), one after another `stride` floats apart (LoudnessKernelSpectra). Each is split in runs
        of termRunBins bins as the convolver keeps its own spectra: the run's real parts, then its
        imaginary parts (termSpectrumSize floats; the last run's unused places are zero). The weighted
        sum then reads each value where the convolver writes it, with no shuffling of pairs. */
    struct SpectrumTerm
    {
        const float* spectra = nullptr;
        double weight = 0.0;
        /** The partitions [firstPartition, endPartition) that may be non-zero: the sum reads no
            other partition of this term (they are zero; the unit impulse, say, lies in one). */
        int firstPartition = 0;
        int endPartition = 1 << 30;
    };
};

template <typename Sample>
class LoudnessPartitionedConvolver
{
public:
    static constexpr int numSlots = LoudnessPartitions::numSlots;
    using SpectrumTerm = LoudnessPartitions::SpectrumTerm;

    LoudnessPartitionedConvolver() = default;
    ~LoudnessPartitionedConvolver() { release(); }
    LoudnessPartitionedConvolver (const LoudnessPartitionedConvolver&) = delete;
    LoudnessPartitionedConvolver& operator= (const LoudnessPartitionedConvolver&) = delete;

    /** Sizes everything for kernels of `kernelLength` taps, `numChannels` channels and partitions of
        `partitionSize` (at least 32) with transforms of transformSizeFor (partitionSize) points; every
        state zero, every kernel zero; `pairing` says how a call on both slots makes its outputs (by
        default as LoudnessPartitions::pairsFasterAt answers for the transform size, or paired where the
        product's wisdom covers it). The transforms are planned from the product's FFTW wisdom where it
        covers them on this processor, otherwise by FFTW's estimate; the process's own wisdom is left as it
        was. False (and released) when the size is not accepted or memory or the transform failed.
        [message/worker] */
    [[nodiscard]] bool prepare (
        int kernelLength,
        int partitionSize,
        int numChannels,
        LoudnessPartitions::InversePairing pairing = LoudnessPartitions::InversePairing::PAIRING_BY_SIZE);

    /** Frees everything. [message/worker] */
    void release() noexcept;

    /** Clears every input history and slot state (kernels stay). [audio] */
    void reset() noexcept;

    /** Installs `kernel` (kernelLength values) into a channel's slot. [audio] */
    void install (int channel, int slot, const double* kernel) noexcept;

    /** Installs into a channel's slot the kernel that is the weighted sum of the terms' kernels
        (none: a zero kernel), from their spectra alone: the transform is linear, so nothing is
        transformed. The terms must have been made for this partition size and kernel length. Each
        partition sums only the terms that may be non-zero there, in the order given, so leaving out
        the zero ones changes no bit. [audio] */
    void installSpectra (int channel, int slot, const SpectrumTerm* terms, int numTerms, int stride) noexcept;

    /** Installs the kernel of another channel's slot: the slot shares its spectra and convolves this
        channel's own history with them. [audio] */
    void copyKernel (int fromChannel, int fromSlot, int channel, int slot) noexcept;

    /** Convolves `numSamples` inputs of a channel with slot `slotA` into outputA and, when slotB is
        0 or 1, with slot `slotB` into outputB (each output may be null: the state still advances).
        Windows that `advance` skipped are transformed first. [audio] */
    void process (int channel,
                  const Sample* input,
                  int numSamples,
                  int slotA,
                  Sample* outputA,
                  int slotB,
                  Sample* outputB) noexcept;

    /** Takes `numSamples` inputs of a channel into its history without convolving: into `output`
        (may be null) goes what the unit impulse at `delay` samples (0 .. kernelLength - 1) times
        `gain` gives, the input delayed and scaled (the product in double precision, rounded once).
        Nothing is transformed: the skipped windows' spectra are made by the next `process`. [audio] */
    void advance (
        int channel, const Sample* input, int numSamples, double gain, int delay, Sample* output) noexcept;

    /** True when every transform was planned from the product's FFTW wisdom (LoudnessConvolverWisdom.h)
        rather than by FFTW's estimate. [any] */
    bool isPlannedFromWisdom() const noexcept { return plannedFromWisdom; }

    /** Plans the transforms of `transformSize` points as prepare plans them, with FFTW's planner flags
        `fftwPlannerFlags` (FFTW_PATIENT, say), so that the process's FFTW wisdom then holds them; a
        transform the wisdom in place covers already is taken from it. How LoudnessConvolverWisdom's
        texts are made (bench_wisdom --make). False for an odd size or when memory or planning failed.
        [message/worker] */
    static bool makeWisdom (int transformSize, unsigned fftwPlannerFlags);

    /** Windows transformed so far from the time-domain record, after calls of `advance`. [any] */
    std::uint64_t getRebuiltWindowCount() const noexcept { return rebuiltWindows; }

    bool isPrepared() const noexcept { return prepared; }
    /** True when a call on both slots takes its outputs from one complex inverse transform. [any] */
    bool isPairingInverses() const noexcept { return pairInverses; }
    int getPartitionSize() const noexcept { return blockSize; }
    int getTransformSize() const noexcept { return fftSize; }
    int getNumPartitions() const noexcept { return numPartitions; }
    int getKernelLength() const noexcept { return kernelLength; }
    /** Bytes held by the object. [any] */
    std::size_t getMemoryBytes() const noexcept;

private:
    struct KernelSpectra
    {
        PluginAlignedBuffer<Sample> partitions; // P spectra, a set (see below)
        int users = 0;                          // slots referring to these spectra
    };

    struct Slot
    {
        int kernel = 0;                  // index into kernelSpectra
        PluginAlignedBuffer<Sample> sum; // the older windows' share of the current block
        bool sumValid = false;
    };

    struct Channel
    {
        PluginAlignedBuffer<Sample> history; // P window spectra, a set used as a ring; newest + 1 is current
        PluginAlignedBuffer<Sample> window;  // the last N inputs: the current block ends B from the end
        PluginAlignedBuffer<Sample> recent;  // the last (P - 1) B + N inputs: input n at n mod size
        std::int64_t written = 0;            // inputs since the last reset
        int newest = 0;                      // ring index of the last completed window's spectrum
        int fill = 0;                        // samples in the current block
        bool stale = false;                  // history and window lag behind `recent` (advance)
        Slot slots[numSlots];
    };

    // A set of Q spectra holds, for each run ("chunk") of one cache line of bins in turn, the run's
    // real parts, then its imaginary parts, of spectrum 0, then of spectrum 1, ... (a single spectrum
    // is a set of one): the products over all partitions for a run of bins read contiguous memory.
    int windowIndex (const Channel& c, int age) const noexcept;
    const Sample* kernelOf (const Slot& s) const noexcept;
    int ownKernel (Slot& s) noexcept;
    /** Transforms N time values into spectrum `index` of a set of P, scaled by `scale`. */
    void forward (const Sample* input, Sample* set, int index, Sample scale) noexcept;
    /** Transforms a single spectrum into N time values in `time`. */
    void inverse (const Sample* spectrum) noexcept;
    /** Transforms two single spectra at once into N pairs of time values in `pairTime`: the first's
        value then the second's, time by time. */
    void inversePair (const Sample* spectrumA, const Sample* spectrumB) noexcept;
    void record (Channel& c, const Sample* input, int count) noexcept;
    void readRecent (const Channel& c, std::int64_t first, int count, Sample* destination) const noexcept;
    void rebuild (Channel& c) noexcept;
    void completeBlock (Channel& c) noexcept;
    void destroyPlans() noexcept;

    std::vector<Channel> channels;
    std::vector<KernelSpectra> kernelSpectra;
    std::vector<int> ageOffsets; // where the window of each age starts within a chunk of the history
    PluginAlignedBuffer<Sample> time, bins, products;
    void* forwardPlan = nullptr; // N reals into N / 2 + 1 interleaved complex bins
    void* inversePlan = nullptr; // N / 2 + 1 interleaved complex bins (destroyed) into N reals
    void* pairPlan = nullptr;    // N complex bins into N complex values (backward, unscaled)
    PluginAlignedBuffer<Sample> pairBins, pairTime; // the pair plan's bins and values, N complex each
    int kernelLength = 0;
    int blockSize = 0;
    int fftSize = 0;
    int numBins = 0;
    int numChunks = 0;    // runs of bins of one cache line
    int spectrumSize = 0; // values of a single spectrum: chunks x 2 x values per cache line
    int setStride = 0;    // values per chunk of a set of P spectra
    int numPartitions = 0;
    int recentSize = 0; // (P - 1) B + N
    std::uint64_t rebuiltWindows = 0;
    bool prepared = false;
    bool pairInverses = false;
    bool plannedFromWisdom = false;
};

extern template class LoudnessPartitionedConvolver<float>;
extern template class LoudnessPartitionedConvolver<double>;
