#include "loudness/measurement/RunningExtremum.h"

#include "framework/core/PluginLevelConversions.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{

bool isFiniteValue (float value) noexcept
{
    return std::abs (value) <= std::numeric_limits<float>::max(); // false for NaN and +-inf
}
} // namespace

//==============================================================================
size_t RunningExtremum::capacityFor (int windowSamples, int stepSamples) noexcept
{
    // Enough for a full window of blocks of stepSamples, plus the entry about to expire.
    const auto w = static_cast<int64_t> (std::max (windowSamples, 1));
    const auto s = static_cast<int64_t> (std::max (stepSamples, 1));
    return static_cast<size_t> ((w + s - 1) / s + 1);
}

size_t RunningExtremum::defaultCapacityFor (int windowSamples) noexcept
{
    return std::min (capacityFor (windowSamples, 1), static_cast<size_t> (maxDefaultEntries + 1));
}

void RunningExtremum::dropBefore (int64_t limit) noexcept
{
    while (! entries.empty() && entries.front().time <= limit)
        entries.pop_front();
}

RunningExtremum::RunningExtremum() : entries (defaultCapacityFor (1)) {}

void RunningExtremum::reset() noexcept
{
    entries.clear();
    total = 0;
    window = 1;
    reservedStep = 0;
    current = negativeInfinity;
    held = negativeInfinity;
}

void RunningExtremum::setWindow (int windowSamples)
{
    window = std::max (windowSamples, 1);
    dropBefore (total - window);

    auto wanted = defaultCapacityFor (window);
    if (reservedStep > 0)
        wanted = std::max (wanted, capacityFor (window, reservedStep));
    // Grow only: a lane that once held a long window keeps its buffer, so shortening and lengthening
    // the window again (parameter automation applied between blocks) never allocates.
    if (wanted > entries.capacity())
        entries.set_capacity (wanted);
}

void RunningExtremum::reserveForBlockLength (int minBlockSamples)
{
    if (minBlockSamples < 1)
        return;

    reservedStep = reservedStep > 0 ? std::min (reservedStep, minBlockSamples) : minBlockSamples;
    const auto wanted = capacityFor (window, reservedStep);
    if (wanted > entries.capacity())
        entries.set_capacity (wanted);
}

float RunningExtremum::push (int numSamples, float value) noexcept
{
    if (numSamples < 1)
        return value;

    total += numSamples;
    current = value;
    dropBefore (total - std::max (window, 1));

    const bool finite = isFiniteValue (value);

    if (finite)
    {
        // An equal older value is replaced by the newer one, so it survives one block longer.
        while (! entries.empty() && entries.back().value <= value)
            entries.pop_back();

        if (entries.full() && ! entries.empty())
        {
            // More blocks in the window than the fixed capacity holds (blocks shorter than
            // window / capacity): the newest entry, larger than this value, now also covers this
            // block. A maximum may then be remembered up to one short block longer, never shorter.
            entries.back().time = total;
        }
        else
        {
            entries.push_back ({ value, total });
        }
        held = isFiniteValue (held) ? std::max (held, value) : value;
    }
    return finite ? held : value;
}

float RunningExtremum::query (int mode, int numSamples) const noexcept
{
    switch (mode)
    {
        case QUERY_CURRENT:
            return current;
        case QUERY_WINDOW:
        case QUERY_WINDOW_SHORT:
        {
            // Values decrease from front to back: the first entry inside the interval is its maximum.
            // An entry counts as inside as soon as the last sample of its block is.
            const auto limit = total - std::max (numSamples, 1);
            for (const auto& entry : entries)
                if (entry.time > limit)
                    return entry.value;
            return negativeInfinity;
        }
        case QUERY_HELD:
            return held;
        default:
            return negativeInfinity;
    }
}

void RunningExtremum::expire (int numSamples) noexcept
{
    dropBefore (total - std::max (numSamples, 1));
}

//==============================================================================
template <RunningOrder order>
void RunningCountLane<order>::push (float x, uint64_t windowPushes) noexcept
{
    ++counter;

    // NaN has no order: storing it would freeze the deque behind it, so it only advances time.
    if (! std::isnan (x))
    {
        if (atLeastAsExtreme (x, held))
            held = x;

        while (! entries.empty() && atLeastAsExtreme (x, entries.back().value))
            entries.pop_back();

        entries.push_back ({ x, counter });
    }

    while (! entries.empty() &&
           ! (entries.front().index >= startMark && counter - entries.front().index < windowPushes))
        entries.pop_front();
}

template <RunningOrder order>
void RunningCountLane<order>::setWindow (uint64_t windowPushes, uint64_t oldWindowPushes)
{
    if (windowPushes < oldWindowPushes)
        while (! entries.empty() && counter - entries.front().index >= windowPushes)
            entries.pop_front();

    entries.set_capacity (static_cast<size_t> (windowPushes));
}

template <RunningOrder order>
void RunningCountBank<order>::reset (uint64_t windowPushes, uint64_t numLanes)
{
    lanes.clear();
    lanes.reserve (static_cast<size_t> (numLanes));
    for (uint64_t i = 0; i < numLanes; ++i)
        lanes.emplace_back (windowPushes);
    window = windowPushes;
}

template <RunningOrder order>
void RunningCountBank<order>::setWindow (uint64_t windowPushes)
{
    if (windowPushes == window)
        return;

    for (auto& lane : lanes)
        lane.setWindow (windowPushes, window);
    window = windowPushes;
}

template <RunningOrder order>
void RunningCountBank<order>::push (size_t laneIndex, float x) noexcept
{
    jassert (laneIndex < lanes.size());
    lanes[laneIndex].push (x, window);
}

template class RunningCountLane<RunningOrder::RUNNING_ORDER_MAXIMUM>;
template class RunningCountLane<RunningOrder::RUNNING_ORDER_MINIMUM>;
template class RunningCountBank<RunningOrder::RUNNING_ORDER_MAXIMUM>;
template class RunningCountBank<RunningOrder::RUNNING_ORDER_MINIMUM>;
