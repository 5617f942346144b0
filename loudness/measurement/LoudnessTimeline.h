#pragma once

/** The record of every measurement the engine makes, one block per hop.

    For each hop and each of the six measurements of a channel (LoudnessAlgorithmType) the timeline holds
    one entry per channel and one linked entry across all channels; an entry holds four values, one per
    MeasurementType (Source, Normal, Target, Output). A block is one contiguous run of `stride` entries:
    the channel part first (by algorithm, then by channel), then the six linked entries. A value that was
    never written is negative infinity.

    The engine owns one timeline and appends to it while it processes; the optimiser, the capture and the
    tests read it. It also compares two timelines (exactly or within a tolerance) and dumps one loudness
    type as CSV.

    Threads: a plain value type without locking; the engine guards its timeline with the optimisation
    mutex (LoudnessLockOrder.h). Growing access allocates once the reserved capacity is used up.
*/

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

class LoudnessTimeline
{
public:
    /** Default tolerance of the tolerant comparison, in the units of the values (dB or LU). */
    static constexpr float LOUDNESS_INC = 0.001f;
    /** Entries past the last block made resident ahead of the audio road (256 KiB: about 27 s of 30 ms
        hops in stereo), so that appending into reserved storage takes no page faults. */
    static constexpr std::int64_t prefaultEntries = 16384;
    /** Entries reserved by reset: twice what is kept resident ahead (512 KiB, about 55 s of 30 ms hops
        in stereo). The storage grows on demand beyond that; the engine grows it on the message thread,
        asked well before it is full, so its audio road never allocates. */
    static constexpr std::int64_t reservedEntries = 2 * prefaultEntries;
    /** Entries and strides stay below 2^31 so that every index fits an int. */
    static constexpr std::int64_t maxEntries = std::int64_t (1) << 31;

    /** One entry: four values indexed by MeasurementType, negative infinity until written. */
    struct Measurement
    {
        std::array<float, 4> values { -std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity() };

        /** The value of one MeasurementType; negative infinity for any other index. [any] */
        float getMeasurement (int measurementType) const noexcept;

        /** The four values compared as the tolerant timeline comparison compares them; the loudness type
            chooses the floor of the normalisation (-70 for the peak types, -160 for the others). [any] */
        bool
        equals (const Measurement& other, int loudnessType, bool normalise, float tolerance) const noexcept;

        /** Exact comparison of the four values (a NaN is never equal). */
        bool operator== (const Measurement& other) const noexcept { return values == other.values; }
    };

    /** Empty: stride 1, no channels, no blocks. */
    LoudnessTimeline() = default;

    /** Replaces the storage with `blocks` blocks of negative infinities for `channels` channels. False,
        and nothing changed, when a count is negative, when there are blocks but no channels, when the
        stride or the entry count would reach 2^31, or when the memory cannot be had. [message/worker] */
    [[nodiscard]] bool initialize (int channels, int blocks);

    /** Prepares a new run: no blocks, `channels` channels, storage for at least `reservedEntries` entries
        (kept when the channel count is unchanged). 0 channels gives an empty timeline; a negative count,
        or a failed initialisation, frees the storage (stride and channels stay). [message/worker] */
    void reset (int channels);

    /** One block of negative infinities for `channels` channels (0: empty; negative or failure: storage
        freed). [message/worker] */
    void initializeSingleBlock (int channels);

    /** Frees the storage; no blocks. [message/worker] */
    void clear() noexcept;

    /** Makes room for `numBlocks` blocks without adding any (no effect when the room exists or the size
        is out of range). [message/worker] */
    void reserveBlocks (int numBlocks);

    /** The reserved storage after the last block, up to prefaultEntries of it: where it starts, its
        size, and the entry count it reaches (`storage` is the start of the whole storage). Reading it
        is cheap: take it under the owner's lock, then make it resident outside the lock with
        pluginPrefaultForWriting, which changes no value. [any, under the owner's lock] */
    struct StorageAhead
    {
        const void* storage = nullptr;
        const void* begin = nullptr;
        std::size_t bytes = 0;
        std::int64_t endEntry = 0;
    };
    StorageAhead storageAhead() const noexcept;

    /** Becomes a copy of `other` within the storage this timeline already holds: false, and nothing
        changes, when that storage is too small. Allocates nothing. [any] */
    bool assignWithinStorage (const LoudnessTimeline& other) noexcept;

    /** Copies every block of `other` over the first blocks of this timeline: false, and nothing changes,
        when the shapes differ or `other` has more blocks. Allocates nothing. [any] */
    bool copyBlocksFrom (const LoudnessTimeline& other) noexcept;

    /** Exchanges everything with another timeline. [any] */
    void swap (LoudnessTimeline& other) noexcept;

    int getBlockCount() const noexcept { return blocks; }
    int getStride() const noexcept { return stride; }
    int getNumChannels() const noexcept { return channels; }
    std::size_t getMeasurementCount() const noexcept { return entries.size(); }
    /** Channels of a loudness type: the channel count for a per-channel type, 1 for a linked one. */
    int getChannelCount (int loudnessType) const noexcept;

    /** Growing access to the entry of (block, loudness type, channel): a block at or past the end grows
        the timeline to block + 1 blocks of negative infinities. Returns nullptr, and changes nothing,
        when the block is negative, the channel is outside 0 .. channels - 1 for a per-channel type (a
        linked type ignores the channel), the grown size would reach 2^31 entries, or memory runs out.
        [any; allocates only past the reserved capacity] */
    Measurement* at (int block, int loudnessType, int channel) noexcept;
    /** at() for the peak type. */
    Measurement* at (int block, int channel) noexcept;
    /** Growing access by flat index; nullptr for a negative or too large index. */
    Measurement* atIndex (std::int64_t index) noexcept;

    /** The entry of (block, loudness type, channel) when it exists (nothing grows), else nullptr. [any] */
    const Measurement* getMeasurement (int block, int loudnessType, int channel) const noexcept;
    Measurement* getMeasurement (int block, int loudnessType, int channel) noexcept;

    /** The flat index of (block, loudness type, channel), or -1 when the block is negative, the channel
        is out of range for a per-channel type or the index does not fit an int. Nothing is accessed. */
    int indexOf (int block, int loudnessType, int channel) const noexcept;

    /** Sets value `measurementType` of every entry of the type, in every block, to negative infinity. */
    void clearMeasurement (int loudnessType, int measurementType) noexcept;

    /** Keeps only blocks first .. first + count - 1. False, and nothing changed, when the range is not
        within the blocks or memory runs out. [message/worker] */
    [[nodiscard]] bool crop (int firstBlock, int count);

    /** Removes blocks first .. first + count - 1, moving later blocks down. False, and nothing changed,
        when the range is not within the blocks. [message/worker] */
    [[nodiscard]] bool eraseBlocks (int firstBlock, int count);

    /** The entry array, block-major. Callers copy it as a whole. */
    const std::vector<Measurement>& getMeasurements() const noexcept { return entries; }

    /** Tolerant comparison of one loudness type (LOUDNESS_TYPE_AUTO: every type, in the auto order):
        false when the block counts differ or any entry is missing in either timeline; values match when
        equal or closer than `tolerance`; with `normalise`, values below the floor (or not finite) count
        as negative infinity. [any] */
    bool equal (const LoudnessTimeline& other,
                int loudnessType,
                float tolerance = LOUDNESS_INC,
                bool normalise = false) const noexcept;

    /** The optimiser's order of blocks for one (loudness type, channel): by Source value, ties by block
        index. A missing entry reads as negative infinity. [any] */
    bool compareBlocks (int loudnessType, int channel, int blockA, int blockB) const noexcept;

    /** Writes one loudness type as CSV lines "%d,%f,%f,%f,%f,%f": block, Source, Target, Output, 0, 0, for
        every block of every channel in turn (one pass for a linked type), no header; infinities print as
        "-inf"/"inf" and the decimal point is always '.'. The file is written beside the target and renamed
        over it when complete. False when it could not be written. [message/worker] */
    [[nodiscard]] bool writeCsv (const juce::File& file, int loudnessType) const;

private:
    std::int64_t flatIndex (int block, int loudnessType, int channel) const noexcept;
    bool growTo (int numBlocks) noexcept;

    int stride = 1;
    int channels = 0;
    int blocks = 0;
    std::vector<Measurement> entries;
};
