#pragma once

/** The engine's optimisation state and its per-channel range caches.

    The state is one atomic integer (LoudnessOptimizationStateValue); every change goes through
    setOptimizationState, which the engine overrides to tell its listeners. Beside it stand three caches
    with one record per channel, each record holding a (first, second) pair of floats per loudness type:
    the source cache (minimum, maximum loudness; filled by the optimiser), the distribution bounds
    (minimum, maximum) and the distribution shape (loudness = centre, range). A record that has never
    been written holds (-160, 40), the widest range the meters report.

    `LoudnessOptimizationState` is a base of the engine (`Loudness`).

    Threads: the state is atomic. The caches are read and written from any thread (the parameter
    callbacks, the optimiser, the editor) under their own leaf mutex (LoudnessLockOrder.h), held only to
    copy values or to resize the small arrays.
*/

#include "framework/core/params/PluginParamTexts.h"
#include "loudness/measurement/LoudnessLockOrder.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

/** Values of the optimisation state. 1 is never set by the engine. */
enum LoudnessOptimizationStateValue : int
{
    LOUDNESS_OPTIMIZATION_STATE_NONE = 0,
    LOUDNESS_OPTIMIZATION_STATE_ANALYZING = 2,
    LOUDNESS_OPTIMIZATION_STATE_ANALYZED = 3,
    LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING = 4,
    LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED = 5
};

/** Twelve (first, second) pairs of one channel, indexed by the loudness type 0..11. */
struct LoudnessTypeRanges
{
    /** The pair a record holds before anything is written: the meters' floor and ceiling. */
    static constexpr float defaultFirst = -160.0f;
    static constexpr float defaultSecond = 40.0f;

    std::array<std::pair<float, float>, numLoudnessTypes> ranges;

    LoudnessTypeRanges() noexcept { ranges.fill ({ defaultFirst, defaultSecond }); }
};

using LoudnessRangeCache = std::vector<LoudnessTypeRanges>;

class LoudnessOptimizationState
{
public:
    /** The three caches, in their order in the state. */
    enum class Cache
    {
        source,
        distributionBounds,
        distributionShape
    };

    LoudnessOptimizationState() = default;
    virtual ~LoudnessOptimizationState() = default;

    LoudnessOptimizationState (const LoudnessOptimizationState&) = delete;
    LoudnessOptimizationState& operator= (const LoudnessOptimizationState&) = delete;

    //==============================================================================
    /** The state (acquire, so data published before a change is seen with it). [any] */
    virtual int getOptimizationState() const noexcept { return state.load (std::memory_order_acquire); }
    /** Stores a state; the engine overrides this to notify its listeners of real transitions. [any] */
    virtual void setOptimizationState (int newState) { state.exchange (newState, std::memory_order_acq_rel); }
    /** Stores `to` only when the state is `from`, atomically, without notification; false when it was
        something else. [any] */
    bool compareAndSetOptimizationState (int from, int to) noexcept
    {
        return state.compare_exchange_strong (from, to, std::memory_order_acq_rel);
    }

    /** The fixed transitions the engine overrides: reset to NONE, start OPTIMIZING, wait (ANALYZED),
        finish (ANALYZED). */
    virtual void resetOptimization() { setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE); }
    virtual void startOptimizing() { setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING); }
    virtual void waitForOptimization() { setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED); }
    virtual void finishOptimization() { setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED); }

    //==============================================================================
    // Caches. [any]

    /** Every cache gets exactly `channels` records (negative: 0); records that stay keep their values,
        added ones hold (-160, 40). [message/worker: allocates] */
    void resizeChannelCaches (int channels);
    int getNumCacheChannels() const;

    /** The first value of one type (0..11): for channel -1 the smallest over the records, NaN passed over
        (positive infinity when every value is NaN); for a channel within the records that record's;
        -160 for any other channel or a cache without records. */
    float getCacheFirst (Cache cache, int loudnessType, int channel) const;
    /** As getCacheFirst with the second value and the largest over the records; 40 where that gives -160. */
    float getCacheSecond (Cache cache, int loudnessType, int channel) const;

    /** Write the first (second) value of the given type (every type for LOUDNESS_TYPE_AUTO). Channels
        written, decided per type: every record for channel -1 or a linked type, else that channel alone;
        a channel at or beyond the record count, or below -1, writes nothing. */
    void setCacheFirst (Cache cache, int loudnessType, int channel, float value);
    void setCacheSecond (Cache cache, int loudnessType, int channel, float value);

    /** The distribution bounds' minimum (maximum) of a type (every type for LOUDNESS_TYPE_AUTO) in every
        record; any other type outside 0..11 changes nothing. */
    void setDistributionCacheMin (int loudnessType, float value);
    void setDistributionCacheMax (int loudnessType, float value);
    /** The distribution shape's loudness (range), with setCacheFirst's choice of types and channels. */
    void setDistributionCacheLoudness (int loudnessType, int channel, float value);
    void setDistributionCacheRange (int loudnessType, int channel, float value);

    /** A copy of one cache. */
    LoudnessRangeCache copyCache (Cache cache) const;

private:
    void writeCache (Cache cache, int loudnessType, int channel, float value, bool second);
    LoudnessRangeCache& cacheFor (Cache cache) noexcept;
    const LoudnessRangeCache& cacheFor (Cache cache) const noexcept;

    std::atomic<int> state { LOUDNESS_OPTIMIZATION_STATE_NONE };
    mutable LoudnessDistributionCacheMutex cacheMutex;
    LoudnessRangeCache sourceCache;
    LoudnessRangeCache distributionBoundsCache;
    LoudnessRangeCache distributionShapeCache;
};
