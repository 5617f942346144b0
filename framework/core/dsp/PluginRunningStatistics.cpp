#include "framework/core/dsp/PluginRunningStatistics.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void PluginRunningStatistics::prepare (std::size_t lengthValues, std::size_t numChannels)
{
    channels.clear();
    channels.resize (numChannels);
    length = lengthValues;
    for (auto& c : channels)
    {
        c.ring.set_capacity (lengthValues);
        c.warmUp = lengthValues;
    }
}

void PluginRunningStatistics::reset() noexcept
{
    for (auto& c : channels)
    {
        c.ring.clear();
        c.windowSum = 0.0;
        c.total = 0.0;
        c.count = 0.0;
        c.warmUp = length;
    }
}

void PluginRunningStatistics::setLength (std::size_t lengthValues)
{
    for (auto& c : channels)
    {
        if (c.ring.capacity() == lengthValues)
            continue;

        // After recomputeSums the ring may hold older values that are not in the window sum: the window
        // covers only the newest (length - warm-up) of them. Only those may be subtracted when they leave.
        const auto held = c.ring.size();
        const auto inWindow = std::min (held, length > c.warmUp ? length - c.warmUp : std::size_t { 0 });
        if (lengthValues < held)
            for (auto i = held - inWindow; i < held - lengthValues; ++i)
                if (std::isfinite (c.ring[i]))
                    c.windowSum -= c.ring[i];

        c.ring.rset_capacity (lengthValues); // keeps the newest values
        c.warmUp = lengthValues - std::min (inWindow, lengthValues);
    }
    length = lengthValues;
}

void PluginRunningStatistics::recomputeSums (std::size_t numValues) noexcept
{
    for (auto& c : channels)
    {
        const auto held = c.ring.size();
        const auto kept = std::min (held, numValues);
        c.warmUp = length > kept ? length - kept : 0;

        double sum = 0.0;
        double finiteCount = 0.0;
        for (auto i = held - kept; i < held; ++i)
        {
            if (std::isfinite (c.ring[i]))
            {
                sum += c.ring[i];
                finiteCount += 1.0;
            }
        }
        c.windowSum = sum;
        c.total = sum;
        // Only the values actually summed are counted, so getTotalMean stays the mean of those values.
        c.count = finiteCount;
    }
}

void PluginRunningStatistics::push (std::size_t channel, double value) noexcept
{
    jassert (channel < channels.size());
    auto& c = channels[channel];

    if (c.ring.capacity() == 0)
    {
        // An empty window holds nothing and sums nothing; only the running total moves.
        if (std::isfinite (value))
        {
            c.total += value;
            c.count += 1.0;
        }
        return;
    }

    if (c.warmUp > 0)
        --c.warmUp;
    else if (! c.ring.empty() && std::isfinite (c.ring.front()))
        c.windowSum -= c.ring.front();

    if (std::isfinite (value))
    {
        c.windowSum += value;
        c.total += value;
        c.count += 1.0;
    }

    c.ring.push_back (value); // overwrites the oldest value when full
}

double PluginRunningStatistics::getSum (std::size_t channel) const noexcept
{
    jassert (channel < channels.size());
    return channels[channel].windowSum;
}

double PluginRunningStatistics::getMean (std::size_t channel) const noexcept
{
    jassert (channel < channels.size());
    return length == 0 ? 0.0 : channels[channel].windowSum / static_cast<double> (length);
}

double PluginRunningStatistics::getTotalMean (std::size_t channel) const noexcept
{
    jassert (channel < channels.size());
    const auto& c = channels[channel];
    return c.count > 0.0 ? c.total / c.count : 0.0;
}

double PluginRunningStatistics::getCount (std::size_t channel) const noexcept
{
    jassert (channel < channels.size());
    return channels[channel].count;
}

std::size_t PluginRunningStatistics::getNumHeld (std::size_t channel) const noexcept
{
    jassert (channel < channels.size());
    return channels[channel].ring.size();
}
