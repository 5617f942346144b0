/*
 * Answers reads and writes on three per-channel caches of value pairs, all guarded by one mutex.
 * Public calls take the lock, pick a cache through cacheFor and finish their work on it before the
 * lock is released; the setters leave the locking to writeCache. The helpers cacheFor and
 * readCache take no lock themselves, so their caller must hold it. Only resizeChannelCaches
 * changes the record counts, and until it has run, reads give the defaults and writes change
 * nothing.
 */
#include "loudness/engine/LoudnessOptimizationState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
bool validType (int loudnessType) noexcept
{
    return loudnessType >= 0 && loudnessType < numLoudnessTypes;
}

// The first or second value of one type over the records (channel -1: the smallest first or the largest
// second, NaN passed over) or of one record; the default range for a cache without records or a channel
// outside them.
float readCache (const LoudnessRangeCache& cache, int loudnessType, int channel, bool second)
{
    const float fallback = second ? LoudnessTypeRanges::defaultSecond : LoudnessTypeRanges::defaultFirst;
    if (cache.empty() || ! validType (loudnessType))
        return fallback;
    auto pick = [&] (const LoudnessTypeRanges& record) {
        const auto& pair = record.ranges[(std::size_t) loudnessType];
        return second ? pair.second : pair.first;
    };
    if (channel == -1)
    {
        // Starting at the opposite extreme lets the first number replace it; if every value is
        // NaN, the infinity itself is returned, not the fallback.
        constexpr float infinity = std::numeric_limits<float>::infinity();
        float result = second ? -infinity : infinity;
        for (const auto& record : cache)
        {
            const float v = pick (record);
            // First values of -30, NaN and -50 give -50.
            if (! std::isnan (v) && (second ? v > result : v < result))
                result = v;
        }
        return result;
    }
    if (channel < 0 || channel >= (int) cache.size())
        return fallback;
    // A single record is returned as stored, so a NaN comes through here.
    return pick (cache[(std::size_t) channel]);
}
} // namespace

LoudnessRangeCache& LoudnessOptimizationState::cacheFor (Cache cache) noexcept
{
    switch (cache)
    {
        case Cache::distributionBounds:
            return distributionBoundsCache;
        case Cache::distributionShape:
            return distributionShapeCache;
        case Cache::source:
        default:
            return sourceCache;
    }
}

const LoudnessRangeCache& LoudnessOptimizationState::cacheFor (Cache cache) const noexcept
{
    // The cast only reuses the switch above, which modifies nothing; the result is const again on
    // return.
    return const_cast<LoudnessOptimizationState*> (this)->cacheFor (cache);
}

void LoudnessOptimizationState::resizeChannelCaches (int channels)
{
    // A few hundred bytes per channel: resized under the mutex, so no write made meanwhile is lost.
    const auto n = (std::size_t) std::max (0, channels);
    const std::lock_guard lock (cacheMutex);
    // All three caches change size under one lock, so they keep equal record counts.
    sourceCache.resize (n);
    distributionBoundsCache.resize (n);
    distributionShapeCache.resize (n);
}

int LoudnessOptimizationState::getNumCacheChannels() const
{
    const std::lock_guard lock (cacheMutex);
    // The source cache speaks for all three.
    return (int) sourceCache.size();
}

LoudnessRangeCache LoudnessOptimizationState::copyCache (Cache cache) const
{
    const std::lock_guard lock (cacheMutex);
    // The copy is made before the lock is released, so a later resize cannot invalidate what the
    // caller holds.
    return cacheFor (cache);
}

float LoudnessOptimizationState::getCacheFirst (Cache cache, int loudnessType, int channel) const
{
    const std::lock_guard lock (cacheMutex);
    return readCache (cacheFor (cache), loudnessType, channel, false);
}

float LoudnessOptimizationState::getCacheSecond (Cache cache, int loudnessType, int channel) const
{
    const std::lock_guard lock (cacheMutex);
    return readCache (cacheFor (cache), loudnessType, channel, true);
}

void LoudnessOptimizationState::writeCache (
    Cache cache, int loudnessType, int channel, float value, bool second)
{
    // Without this check a linked type would still be written to every record for a channel such
    // as -2.
    if (channel < -1)
        return;
    const std::lock_guard lock (cacheMutex);
    auto& records = cacheFor (cache);
    for (int t = 0; t < numLoudnessTypes; ++t)
    {
        // A type that is neither LOUDNESS_TYPE_AUTO nor in range matches no t, so nothing is
        // written.
        if (loudnessType != LOUDNESS_TYPE_AUTO && t != loudnessType)
            continue;
        // A linked type has one value for all channels: every record gets it.
        const bool everyRecord = channel == -1 || isLinkedLoudnessType (t);
        // With LOUDNESS_TYPE_AUTO and channel 1, unlinked types change in record 1 only, linked
        // types in every record.
        for (int r = 0; r < (int) records.size(); ++r)
        {
            if (! everyRecord && r != channel)
                continue;
            auto& pair = records[(std::size_t) r].ranges[(std::size_t) t];
            (second ? pair.second : pair.first) = value;
        }
    }
}

void LoudnessOptimizationState::setCacheFirst (Cache cache, int loudnessType, int channel, float value)
{
    writeCache (cache, loudnessType, channel, value, false);
}

void LoudnessOptimizationState::setCacheSecond (Cache cache, int loudnessType, int channel, float value)
{
    writeCache (cache, loudnessType, channel, value, true);
}

void LoudnessOptimizationState::setDistributionCacheMin (int loudnessType, float value)
{
    // writeCache would ignore other types anyway; testing here avoids taking the lock.
    if (loudnessType == LOUDNESS_TYPE_AUTO || validType (loudnessType))
        setCacheFirst (Cache::distributionBounds, loudnessType, -1, value);
}

void LoudnessOptimizationState::setDistributionCacheMax (int loudnessType, float value)
{
    if (loudnessType == LOUDNESS_TYPE_AUTO || validType (loudnessType))
        setCacheSecond (Cache::distributionBounds, loudnessType, -1, value);
}

void LoudnessOptimizationState::setDistributionCacheLoudness (int loudnessType, int channel, float value)
{
    setCacheFirst (Cache::distributionShape, loudnessType, channel, value);
}

void LoudnessOptimizationState::setDistributionCacheRange (int loudnessType, int channel, float value)
{
    // Shape pairs are not a minimum and maximum: reading channel -1 gives the smallest centre and
    // the largest range, possibly from different channels.
    setCacheSecond (Cache::distributionShape, loudnessType, channel, value);
}
