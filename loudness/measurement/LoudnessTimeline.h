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

    Storage: besides its blocks the timeline keeps "room", storage past the last block already filled
    with negative infinities (reset and reserveBlocks make it, off the audio thread; writing it also
    makes its pages resident). Blocks within the room are taken by advancing the block count alone:
    `atWithinRoom` never resizes, allocates or touches a new page, and refuses (nullptr) past the room.
    That is how the engine's audio road records: when the room is used up it leaves the hop out, and
    the message thread makes more room (reserveBlocks into storage built aside, swapped in).

    Threads: a plain value type without locking; the engine guards its timeline with the optimisation
    mutex (LoudnessLockOrder.h). Growing access (at, atIndex) allocates once the room is used up.
*/

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

class LoudnessTimeline
{
public:
    /** Default tolerance of the tolerant comparison, in the units of the values (dB or LU). */
    static constexpr float LOUDNESS_INC = 0.001f;
    /** Entries of room reset makes (256 KiB, about 27 s of 30 ms hops in stereo). The engine grows the
        room on the message thread, asked well before it is used up, so its audio road never resizes. */
    static constexpr std::int64_t reservedEntries = 16384;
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

    /** Prepares a new run: no blocks, `channels` channels, room for at least `reservedEntries` entries
        (the storage kept when the channel count is unchanged). 0 channels gives an empty timeline; a
        negative count, or a failed initialisation, frees the storage (stride and channels stay).
        [message/worker] */
    void reset (int channels);

    /** One block of negative infinities for `channels` channels (0: empty; negative or failure: storage
        freed). [message/worker] */
    void initializeSingleBlock (int channels);

    /** Frees the storage; no blocks. [message/worker] */
    void clear() noexcept;

    /** Makes room for `numBlocks` blocks without adding any: the storage grows to hold them and all of
        its capacity becomes room (filled, so resident). No effect on the blocks; nothing when the size
        is out of range or memory runs out. [message/worker] */
    void reserveBlocks (int numBlocks);

    /** Becomes a copy of `other` within the storage this timeline already holds (the copy keeps no room
        past its blocks): false, and nothing changes, when that storage is too small. Allocates
        nothing. [any] */
    bool assignWithinStorage (const LoudnessTimeline& other) noexcept;

    /** Copies every block of `other` over the first blocks of this timeline: false, and nothing changes,
        when the shapes differ or `other` has more blocks. Allocates nothing. [any] */
    bool copyBlocksFrom (const LoudnessTimeline& other) noexcept;

    /** Takes the blocks of `other` (the same shape) into this timeline's room, which stays room past
        them: false, and nothing changes, when the shapes differ or the room is too small. Allocates
        nothing: the way a timeline grown aside takes over the recorded blocks. [any] */
    bool takeBlocksIntoRoom (const LoudnessTimeline& other) noexcept;

    /** Exchanges everything with another timeline. [any] */
    void swap (LoudnessTimeline& other) noexcept;

    int getBlockCount() const noexcept { return blocks; }
    int getStride() const noexcept { return stride; }
    int getNumChannels() const noexcept { return channels; }
    /** Entries of the blocks: blocks x stride. */
    std::size_t getMeasurementCount() const noexcept { return (std::size_t) blocks * (std::size_t) stride; }
    /** Entries the storage holds ready, the blocks' and the room past them. [any] */
    std::size_t getRoomEntries() const noexcept { return entries.size(); }
    /** Entries the storage can hold before it is reallocated. [any] */
    std::size_t getCapacityEntries() const noexcept { return entries.capacity(); }
    /** The first entry of the storage (changes when the storage is replaced). [any] */
    const void* getStorage() const noexcept { return entries.data(); }
    /** Channels of a loudness type: the channel count for a per-channel type, 1 for a linked one. */
    int getChannelCount (int loudnessType) const noexcept;

    /** Growing access to the entry of (block, loudness type, channel): a block at or past the end grows
        the timeline to block + 1 blocks of negative infinities. Returns nullptr, and changes nothing,
        when the block is negative, the channel is outside 0 .. channels - 1 for a per-channel type (a
        linked type ignores the channel), the grown size would reach 2^31 entries, or memory runs out.
        [any; resizes and may allocate past the room: not for the audio thread] */
    Measurement* at (int block, int loudnessType, int channel) noexcept;
    /** at() for the peak type. */
    Measurement* at (int block, int channel) noexcept;
    /** Growing access by flat index; nullptr for a negative or too large index. */
    Measurement* atIndex (std::int64_t index) noexcept;
    /** The entry at a flat index within the room: a block at or past the end raises the block count to
        block + 1, whose entries are negative infinity already. nullptr, and nothing changes, for an
        index outside the room. Never resizes, allocates or writes. [audio] */
    Measurement* atWithinRoom (std::int64_t index) noexcept;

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

    /** The entries of the blocks, block-major (getMeasurementCount of them). Callers copy them as a
        whole. */
    std::span<const Measurement> getMeasurements() const noexcept
    {
        return { entries.data(), getMeasurementCount() };
    }
    /** Whether both hold the same blocks, entry for entry (exact values). [any] */
    bool sameEntries (const LoudnessTimeline& other) const noexcept;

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
    /** Makes the whole capacity room (no allocation). */
    void fillRoom() noexcept;

    int stride = 1;
    int channels = 0;
    int blocks = 0;
    std::vector<Measurement> entries;
};
