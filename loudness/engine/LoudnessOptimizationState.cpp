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

// The value of one type over the records (channel -1, NaN passed over) or of one record; `fallback` for a
// cache without records or a channel outside them.
template <typename Pick, typename Better>
float readCache (const LoudnessRangeCache& cache,
                 int loudnessType,
                 int channel,
                 float fallback,
                 float start,
                 Pick pick,
                 Better better)
{
    if (cache.empty() || ! validType (loudnessType))
        return fallback;
    if (channel == -1)
    {
        float result = start;
        for (const auto& record : cache)
        {
            const float v = pick (record.ranges[(std::size_t) loudnessType]);
            if (! std::isnan (v) && better (v, result))
                result = v;
        }
        return result;
    }
    if (channel < 0 || channel >= (int) cache.size())
        return fallback;
    return pick (cache[(std::size_t) channel].ranges[(std::size_t) loudnessType]);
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
    return const_cast<LoudnessOptimizationState*> (this)->cacheFor (cache);
}

void LoudnessOptimizationState::resizeChannelCaches (int channels)
{
    // A few hundred bytes per channel: resized under the mutex, so no write made meanwhile is lost.
    const auto n = (std::size_t) std::max (0, channels);
    const std::lock_guard lock (cacheMutex);
    sourceCache.resize (n);
    distributionBoundsCache.resize (n);
    distributionShapeCache.resize (n);
}

int LoudnessOptimizationState::getNumCacheChannels() const
{
    const std::lock_guard lock (cacheMutex);
    return (int) sourceCache.size();
}

LoudnessRangeCache LoudnessOptimizationState::copyCache (Cache cache) const
{
    const std::lock_guard lock (cacheMutex);
    return cacheFor (cache);
}

float LoudnessOptimizationState::getCacheFirst (Cache cache, int loudnessType, int channel) const
{
    const std::lock_guard lock (cacheMutex);
    return readCache (
        cacheFor (cache),
        loudnessType,
        channel,
        LoudnessTypeRanges::defaultFirst,
        std::numeric_limits<float>::infinity(),
        [] (const auto& pair) { return pair.first; },
        [] (float v, float best) { return v < best; });
}

float LoudnessOptimizationState::getCacheSecond (Cache cache, int loudnessType, int channel) const
{
    const std::lock_guard lock (cacheMutex);
    return readCache (
        cacheFor (cache),
        loudnessType,
        channel,
        LoudnessTypeRanges::defaultSecond,
        -std::numeric_limits<float>::infinity(),
        [] (const auto& pair) { return pair.second; },
        [] (float v, float best) { return v > best; });
}

template <typename Fn>
void LoudnessOptimizationState::forTypesAndChannels (int loudnessType, int channel, Fn&& write)
{
    for (int t = 0; t < numLoudnessTypes; ++t)
    {
        if (loudnessType != LOUDNESS_TYPE_AUTO && t != loudnessType)
            continue;
        if (channel == -1 || isLinkedLoudnessType (t))
            write (t, -1);
        else
            write (t, channel);
    }
}

void LoudnessOptimizationState::setCacheFirst (Cache cache, int loudnessType, int channel, float value)
{
    if (channel < -1)
        return;
    const std::lock_guard lock (cacheMutex);
    auto& records = cacheFor (cache);
    forTypesAndChannels (loudnessType, channel, [&] (int t, int c) {
        for (int r = 0; r < (int) records.size(); ++r)
            if (c == -1 || r == c)
                records[(std::size_t) r].ranges[(std::size_t) t].first = value;
    });
}

void LoudnessOptimizationState::setCacheSecond (Cache cache, int loudnessType, int channel, float value)
{
    if (channel < -1)
        return;
    const std::lock_guard lock (cacheMutex);
    auto& records = cacheFor (cache);
    forTypesAndChannels (loudnessType, channel, [&] (int t, int c) {
        for (int r = 0; r < (int) records.size(); ++r)
            if (c == -1 || r == c)
                records[(std::size_t) r].ranges[(std::size_t) t].second = value;
    });
}

void LoudnessOptimizationState::setDistributionCacheMin (int loudnessType, float value)
{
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
    setCacheSecond (Cache::distributionShape, loudnessType, channel, value);
}
