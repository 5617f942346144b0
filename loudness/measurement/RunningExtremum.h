#pragma once

// Sliding-window extrema built on a monotonic deque held in a fixed-capacity circular buffer:
// the front entry is always the extremum of the window.
//
// - RunningExtremum: sample-timed running maximum. Each push covers a block of n samples; queries
//   may ask for the maximum over any interval up to the window. The multi-channel meter keeps one
//   per measurement slot for its true-peak and sample-peak readouts.
// - RunningMaximum / RunningMinimum: count-timed lanes (one push = one step), grouped in banks
//   (RunningMaximumBank / RunningMinimumBank) that share one window length.
//
// Single-threaded: each lane and bank belongs to one owner, which serialises access. Pushes are
// amortised O(1) and never allocate: a RunningExtremum's capacity is set by setWindow (and
// reserveForBlockLength) alone, never by the lengths of the blocks pushed.

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <vector>

/** Sample-timed running maximum over a window of samples, plus a held maximum. */
class RunningExtremum
{
public:
    /** Query modes of query(). */
    enum QueryMode : int
    {
        QUERY_CURRENT = 0,
        QUERY_WINDOW = 1,
        QUERY_WINDOW_SHORT = 2,
        QUERY_HELD = 3
    };

    /** Capacity of a lane for long windows when no block length is reserved: a window of more samples
        than this is covered exactly by blocks of at least window / maxDefaultEntries samples. */
    static constexpr int maxDefaultEntries = 4096;

    /** [message] Window 1, empty, with the capacity for that window. */
    RunningExtremum();

    /** [any] Empties the lane: window 1, no reserved block length, current and held -inf. Keeps the
        capacity. */
    void reset() noexcept;

    /** [audio] Forgets the held maximum (used when an integrated measurement restarts). */
    void clearHeld() noexcept { held = -std::numeric_limits<float>::infinity(); }

    /** [message] Sets the window in samples (at least 1), drops expired entries and grows the buffer
        when it is smaller than one entry per sample of the window plus one (at most maxDefaultEntries
        + 1, or more when a shorter block length is reserved); the buffer never shrinks, so once a lane
        has held a long window, later window changes do not allocate. May allocate. */
    void setWindow (int windowSamples);

    /** [message] Sizes the buffer for a full window of blocks as short as minBlockSamples (kept for
        later window changes), so that such blocks are covered exactly. Does nothing for
        minBlockSamples < 1. May allocate. */
    void reserveForBlockLength (int minBlockSamples);

    /** [audio] Records the level of a block of numSamples samples. A non-finite value (NaN, +-inf)
        only advances time. Returns the held maximum, or value itself when it is not finite.
        numSamples < 1 changes nothing. Never allocates and never throws: when the window holds more
        blocks than the capacity (blocks shorter than the sizing assumed), the newest larger entry
        also covers the new block, so a maximum is remembered at most that block longer. */
    float push (int numSamples, float value) noexcept;

    /** [any] mode 0: the last pushed value; modes 1 and 2: the maximum over the last max(n, 1)
        samples (-inf when nothing finite was pushed in that interval); mode 3: the held maximum;
        any other mode: -inf. */
    [[nodiscard]] float query (int mode, int numSamples) const noexcept;

    /** [audio] Drops entries whose block ended max(n, 1) or more samples ago. */
    void expire (int numSamples) noexcept;

    [[nodiscard]] int getWindow() const noexcept { return window; }
    [[nodiscard]] int64_t getTotal() const noexcept { return total; }
    [[nodiscard]] float getHeld() const noexcept { return held; }
    [[nodiscard]] float getCurrent() const noexcept { return current; }
    [[nodiscard]] size_t getNumEntries() const noexcept { return entries.size(); }
    [[nodiscard]] size_t getCapacity() const noexcept { return entries.capacity(); }

private:
    struct Entry
    {
        float value;
        int64_t time; // lane total when the block was pushed: the index just past its last sample
    };

    static size_t capacityFor (int windowSamples, int stepSamples) noexcept;
    static size_t defaultCapacityFor (int windowSamples) noexcept;
    void dropBefore (int64_t limit) noexcept;

    boost::circular_buffer<Entry> entries;
    int64_t total = 0;
    int window = 1;
    int reservedStep = 0; // shortest block length reserved for (0: none)
    float current = -std::numeric_limits<float>::infinity();
    float held = -std::numeric_limits<float>::infinity();
};

/** Orders of the count-timed lanes. */
enum class RunningOrder
{
    RUNNING_ORDER_MAXIMUM,
    RUNNING_ORDER_MINIMUM
};

/** Count-timed running extremum lane: the extremum of the last `window` pushes of its bank. */
template <RunningOrder order>
class RunningCountLane
{
public:
    /** The value a lane holds before its first push: -inf for a maximum, +inf for a minimum. */
    static constexpr float emptyValue = order == RunningOrder::RUNNING_ORDER_MAXIMUM
                                            ? -std::numeric_limits<float>::infinity()
                                            : std::numeric_limits<float>::infinity();

    explicit RunningCountLane (uint64_t capacity) : entries (static_cast<size_t> (capacity)) {}

    /** [audio] One step: x enters the lane; entries older than windowPushes pushes leave it.
        NaN advances the step counter but is never stored. */
    void push (float x, uint64_t windowPushes) noexcept;

    /** [message] Changes the window: when shrinking, drops entries windowPushes or more pushes old
        first; the capacity becomes windowPushes. May allocate. */
    void setWindow (uint64_t windowPushes, uint64_t oldWindowPushes);

    /** [any] Empties the lane: no entries, held back to emptyValue; the capacity stays. */
    void clear() noexcept
    {
        entries.clear();
        held = emptyValue;
    }

    /** [any] The extremum over the window (emptyValue before the first push). */
    [[nodiscard]] float getCurrent() const noexcept
    {
        return entries.empty() ? emptyValue : entries.front().value;
    }
    /** [any] The value of the newest retained entry: the last value pushed (emptyValue when the lane
        holds nothing). */
    [[nodiscard]] float getNewest() const noexcept
    {
        return entries.empty() ? emptyValue : entries.back().value;
    }
    /** [any] The extremum ever pushed (emptyValue before the first push). */
    [[nodiscard]] float getHeld() const noexcept { return held; }
    [[nodiscard]] uint64_t getCounter() const noexcept { return counter; }
    [[nodiscard]] size_t getNumEntries() const noexcept { return entries.size(); }

private:
    static bool atLeastAsExtreme (float x, float than) noexcept
    {
        if constexpr (order == RunningOrder::RUNNING_ORDER_MAXIMUM)
            return x >= than;
        else
            return x <= than;
    }

    struct Entry
    {
        float value;
        uint64_t index;
    };

    boost::circular_buffer<Entry> entries;
    uint64_t counter = 0;
    uint64_t startMark = 0; // entries with an index below this mark leave at the next push
    float held = emptyValue;
};

using RunningMaximum = RunningCountLane<RunningOrder::RUNNING_ORDER_MAXIMUM>;
using RunningMinimum = RunningCountLane<RunningOrder::RUNNING_ORDER_MINIMUM>;

/** A set of count-timed lanes (one per channel or history lane) sharing one window length. */
template <RunningOrder order>
class RunningCountBank
{
public:
    using Lane = RunningCountLane<order>;

    /** [message] Replaces every lane with numLanes fresh lanes covering windowPushes pushes. Allocates. */
    void reset (uint64_t windowPushes, uint64_t numLanes);

    /** [message] Changes the window of every lane, keeping the entries of the last windowPushes pushes.
        Nothing happens when the window is unchanged. May allocate. */
    void setWindow (uint64_t windowPushes);

    /** [audio] Pushes x into lane laneIndex. The caller passes a valid lane (checked by jassert only). */
    void push (size_t laneIndex, float x) noexcept;

    /** [any] Empties every lane (holds back to the empty value); capacities stay. */
    void clear() noexcept
    {
        for (auto& lane : lanes)
            lane.clear();
    }

    [[nodiscard]] uint64_t getWindow() const noexcept { return window; }
    [[nodiscard]] size_t getNumLanes() const noexcept { return lanes.size(); }
    /** [any] Lane laneIndex, or a shared empty lane for an index outside the bank (a negative int
        converts to a huge index). */
    [[nodiscard]] const Lane& getLane (size_t laneIndex) const noexcept
    {
        return laneIndex < lanes.size() ? lanes[laneIndex] : emptyLane;
    }

private:
    // Built while the program loads, not on first use: a function-local static would be constructed
    // (behind a guard, registering its destructor, which can allocate) by whichever thread first asks
    // for a lane outside the bank, and the audio thread does when a history keeps no lanes.
    static inline const Lane emptyLane { 0 };

    uint64_t window = 0;
    std::vector<Lane> lanes;
};

using RunningMaximumBank = RunningCountBank<RunningOrder::RUNNING_ORDER_MAXIMUM>;
using RunningMinimumBank = RunningCountBank<RunningOrder::RUNNING_ORDER_MINIMUM>;

extern template class RunningCountLane<RunningOrder::RUNNING_ORDER_MAXIMUM>;
extern template class RunningCountLane<RunningOrder::RUNNING_ORDER_MINIMUM>;
extern template class RunningCountBank<RunningOrder::RUNNING_ORDER_MAXIMUM>;
extern template class RunningCountBank<RunningOrder::RUNNING_ORDER_MINIMUM>;
