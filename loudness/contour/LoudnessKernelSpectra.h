#pragma once

/** The partition spectra of one phon contour's bank kernels, for the partitioned convolver.

    A kernel of L taps convolved in partitions of B taps is, to the convolver, P = ceil (L / B)
    spectra: the transform (size N = LoudnessPartitions::transformSizeFor (B), N / 2 + 1 complex
    bins, split in runs of 16 bins as the convolver keeps spectra) of each partition zero-padded to N,
    scaled by 1 / N so the inverse transform needs no scaling. A kernel built from
    the bank is a weighted sum of bank kernels and the unit impulse; the transform is linear, so its
    spectra are the same weighted sum of theirs. This object holds those spectra for the 121 kernels
    of one contour type (a diagonal slot, equal levels, is the unit impulse and shares its spectra),
    computed once from a kernel set, so that a kernel change costs a weighted sum and no transform.

    The spectra are stored in single precision, as the bank kernels are: the rounding (about 6e-8 of
    each bin) is of the order of the kernels' own. In minimum phase the bank kernels were converted
    once when the set was loaded, and every kernel since has been a weighted sum of those converted
    kernels, so the sum of their spectra is that kernel's spectrum too: nothing is approximated there.

    Immutable once built; shared through LoudnessContourKernelSet::acquireSpectra. Built on the
    preparing thread (message/worker); read from any thread. */

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <cstddef>
#include <memory>

class LoudnessContourKernelSet;

class LoudnessKernelSpectra
{
public:
    /** Spectra of the kernels of phon contour `type` (3 .. 5) of `kernels` in partitions of
        `partitionSize` taps; nullptr when the type has no kernels, the size is below 1 or memory or
        the transform failed. [message/worker] */
    static std::shared_ptr<const LoudnessKernelSpectra>
    build (const LoudnessContourKernelSet& kernels, int type, int partitionSize) noexcept;

    /** The P partition spectra of a slot (row a x 11 + column b), each getPartitionStride() floats
        apart, in the convolver's runs (LoudnessPartitions::SpectrumTerm): for each run of 16 bins
        the real parts, then the imaginary parts; nullptr outside 0 .. 120. [any] */
    const float* getSlot (int slot) const noexcept;
    /** The spectra of the unit impulse at the set's latency. [any] */
    const float* getIdentity() const noexcept { return identity; }

    /** The partitions [first, end) of a kernel's spectra that hold a non-zero tap; the others are
        exactly zero (the unit impulse lies in one partition). */
    struct PartitionSpan
    {
        int first = 0, end = 0;
    };
    /** The non-zero partitions of a slot (an empty span outside 0 .. 120) and of the identity. [any] */
    PartitionSpan getSlotPartitions (int slot) const noexcept;
    PartitionSpan getIdentityPartitions() const noexcept { return identitySpan; }

    int getType() const noexcept { return type; }
    int getPartitionSize() const noexcept { return partitionSize; }
    int getNumPartitions() const noexcept { return numPartitions; }
    /** Floats from one partition's spectrum to the next (LoudnessPartitions::termSpectrumSize of the
        N / 2 + 1 bins, a multiple of 32). */
    int getPartitionStride() const noexcept { return partitionStride; }
    int getKernelLength() const noexcept { return kernelLength; }
    /** Bytes held. [any] */
    std::size_t getMemoryBytes() const noexcept { return storage.size() * sizeof (float); }

private:
    LoudnessKernelSpectra() = default;

    PluginAlignedBuffer<float> storage;
    const float* identity = nullptr;
    const float* slots[121] {};
    PartitionSpan identitySpan;
    PartitionSpan slotSpans[121] {};
    int type = 0;
    int partitionSize = 0;
    int numPartitions = 0;
    int partitionStride = 0;
    int kernelLength = 0;
};
