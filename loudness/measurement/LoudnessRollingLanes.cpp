/*
 * Keeps a sliding window of levels per channel in parallel forms: a ring with the levels
 * themselves, windowed statistics, and a sliding maximum and minimum. push feeds all of them,
 * while popOldest and trim take levels out of the ring only, trim also out of a histogram.
 * configure has to come first, since without lanes push does nothing. The window length is shared,
 * so changing it through one channel also changes the statistics and sliding extremes of the
 * others.
 */
#include "loudness/measurement/LoudnessRollingLanes.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/params/PluginParamTexts.h"
#include "loudness/measurement/LoudnessHistograms.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float positiveInfinity = std::numeric_limits<float>::infinity();
} // namespace

void LoudnessRollingLanes::configure (int channels, int newLength)
{
    channels = std::max (0, channels);
    newLength = std::max (1, newLength);
    // Compares the ring capacities, because setLaneLength can resize a single channel's ring; one
    // that differs forces the full rebuild.
    const bool same = lanes.size() == (std::size_t) channels &&
                      std::all_of (lanes.begin(), lanes.end(), [newLength] (const Lane& lane) {
                          return lane.ring.capacity() == (std::size_t) newLength;
                      });
    if (same)
    {
        reset();
        return;
    }

    lanes.clear();
    lanes.resize ((std::size_t) channels);
    for (auto& lane : lanes)
        lane.ring.set_capacity ((std::size_t) newLength);
    statistics.prepare ((std::size_t) newLength, (std::size_t) channels);
    maximumBank.reset ((std::uint64_t) newLength, (std::uint64_t) channels);
    minimumLanes.clear();
    minimumLanes.reserve ((std::size_t) channels);
    for (int c = 0; c < channels; ++c)
        minimumLanes.emplace_back ((std::uint64_t) newLength);
    length = newLength;
}

void LoudnessRollingLanes::reset() noexcept
{
    for (auto& lane : lanes)
    {
        lane.ring.clear();
        lane.pushes = 0;
        // The extremes start inverted, so the first finite level replaces both.
        lane.maximum = negativeInfinity;
        lane.minimum = positiveInfinity;
    }
    statistics.reset();
    maximumBank.clear();
    for (auto& minimum : minimumLanes)
        minimum.clear();
}

void LoudnessRollingLanes::setLaneLength (int channel, int newLength)
{
    if (! validChannel (channel))
        return;
    newLength = std::max (1, newLength);
    auto& ring = lanes[(std::size_t) channel].ring;
    const auto wanted = (std::size_t) newLength;
    if (ring.size() < wanted)
    {
        ring.set_capacity (wanted);
        // Fillers go in at the oldest end, so the real levels stay the newest: a ring of 3 set to
        // 5 gets two in front.
        while (ring.size() < wanted)
            ring.push_front (negativeInfinity);
    }
    else
    {
        // The surplus has to go before the capacity shrinks, because set_capacity on its own would
        // drop levels from the newest end.
        while (ring.size() > wanted)
            ring.pop_front();
        ring.set_capacity (wanted);
    }

    statistics.setLength (wanted);
    maximumBank.setWindow ((std::uint64_t) newLength);
    // length still holds the old window here and is passed along with the new one, so it may be
    // updated only after this loop.
    if (newLength != length)
        for (auto& minimum : minimumLanes)
            minimum.setWindow ((std::uint64_t) newLength, (std::uint64_t) length);
    length = newLength;
}

void LoudnessRollingLanes::push (int channel, float level) noexcept
{
    if (! validChannel (channel))
        return;
    auto& lane = lanes[(std::size_t) channel];
    lane.ring.push_back (level);
    ++lane.pushes;
    statistics.push ((std::size_t) channel, level);
    maximumBank.push ((std::size_t) channel, level);
    minimumLanes[(std::size_t) channel].push (level, (std::uint64_t) length);
    // Non-finite levels enter the ring but not these extremes, which run since their last reset
    // and so include levels that have left the window; getWindowMinimum gives the windowed value.
    if (std::isfinite (level))
    {
        lane.maximum = std::max (lane.maximum, level);
        lane.minimum = std::min (lane.minimum, level);
    }
}

void LoudnessRollingLanes::pushMaximum (int channel, float level) noexcept
{
    if (trackMaximum && validChannel (channel) && (std::size_t) channel < maximumBank.getNumLanes())
        maximumBank.push ((std::size_t) channel, level);
}

// Only the ring loses the level; the push count, the statistics and the sliding extremes stay as
// they are.
float LoudnessRollingLanes::popOldest (int channel) noexcept
{
    if (! validChannel (channel) || lanes[(std::size_t) channel].ring.empty())
        return negativeInfinity;
    auto& ring = lanes[(std::size_t) channel].ring;
    const float oldest = ring.front();
    ring.pop_front();
    return oldest;
}

void LoudnessRollingLanes::resetExtremes (int channel) noexcept
{
    if (! validChannel (channel))
        return;
    lanes[(std::size_t) channel].maximum = negativeInfinity;
    lanes[(std::size_t) channel].minimum = positiveInfinity;
}

void LoudnessRollingLanes::resetExtremes() noexcept
{
    for (int c = 0; c < (int) lanes.size(); ++c)
        resetExtremes (c);
}

const LoudnessRollingLanes::Lane* LoudnessRollingLanes::getLane (int channel) const noexcept
{
    return validChannel (channel) ? &lanes[(std::size_t) channel] : nullptr;
}

float LoudnessRollingLanes::getWindowMinimum (int channel) const noexcept
{
    return validChannel (channel) ? minimumLanes[(std::size_t) channel].getCurrent() : positiveInfinity;
}

void LoudnessRollingLanes::trim (
    LoudnessHistograms& histograms, int channel, int loudnessType, int measurementType, int keep) noexcept
{
    if (! validChannel (channel))
        return;
    auto& ring = lanes[(std::size_t) channel].ring;
    const auto limit = (std::size_t) std::max (0, keep);
    const bool typesValid = loudnessType >= 0 && loudnessType < numLoudnessTypes && measurementType >= 0 &&
                            measurementType < numMeasurementTypes;
    bool tracking = true;
    // Stops at keep - 1 levels, so that the next push brings the count to keep: with keep 3 and 3
    // levels, one is removed. A keep of 0 or 1 empties the ring.
    while (! ring.empty() && ring.size() >= limit)
    {
        const float oldest = ring.front();
        ring.pop_front();
        // Once false it stays false for the rest of the call, even if the histogram's rolling flag
        // is set again meanwhile.
        tracking = tracking && typesValid && histograms.isRolling (measurementType);
        if (tracking)
            histograms.removeValue (channel, loudnessType, measurementType, oldest);
    }
}

void LoudnessRollingLanes::pushWithHistogram (LoudnessHistograms& histograms,
                                              int channel,
                                              int loudnessType,
                                              int measurementType,
                                              float level,
                                              int keep,
                                              bool skipTrim) noexcept
{
    histograms.addValue (channel, loudnessType, measurementType, level);
    // Has to run before push: a full ring overwrites its oldest level silently, and the histogram
    // would go on counting a level that the ring no longer holds.
    if (! skipTrim)
        trim (histograms, channel, loudnessType, measurementType, keep);
    push (channel, level);
}
