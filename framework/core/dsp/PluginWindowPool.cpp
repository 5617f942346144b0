#include "framework/core/dsp/PluginWindowPool.h"

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <limits>

PluginWindowPool::WindowBuffer::WindowBuffer (int intervalIn,
                                              int paddedIn,
                                              int blockSizeIn,
                                              int windowCountIn)
    : interval (std::max (0, intervalIn)),
      paddedInterval (std::max (0, paddedIn)),
      blockSize (blockSizeIn),
      windowCount (std::max (0, windowCountIn))
{
    const auto numFloats =
        static_cast<std::uint64_t> (windowCount) * static_cast<std::uint64_t> (paddedInterval);
    // Window offsets are ints: storage whose last offset would not fit one is treated as an allocation
    // that failed (no windows), never handed out with wrapped offsets.
    if (numFloats > 0 && numFloats <= static_cast<std::uint64_t> (std::numeric_limits<int>::max()) &&
        numFloats <= SIZE_MAX / sizeof (float))
    {
        storage =
            static_cast<float*> (pluginAlignedAlloc (static_cast<std::size_t> (numFloats) * sizeof (float)));
        // Zeroed here, on the preparing thread: the audio thread then never takes the page faults of
        // a window's first use.
        if (storage != nullptr)
            std::fill (storage, storage + numFloats, 0.0f);
    }
    history.assign (static_cast<std::size_t> (interval) * 2, 0.0f);
    freeList.reserve (static_cast<std::size_t> (windowCount));
    reset();
}

PluginWindowPool::WindowBuffer::~WindowBuffer()
{
    pluginAlignedFree (storage);
}

void PluginWindowPool::WindowBuffer::reset() noexcept
{
    currentWindow = nullptr;
    std::fill (history.begin(), history.end(), 0.0f);
    position = 0;
    freeList.clear();
    if (storage == nullptr)
        return; // nothing to hand out
    for (int w = 0; w < windowCount; ++w)
        freeList.push_back (w * paddedInterval); // within the reserved capacity: no allocation
}

float* PluginWindowPool::WindowBuffer::acquire() noexcept
{
    if (freeList.empty() || storage == nullptr)
        return nullptr;
    const auto offset = freeList.back();
    freeList.pop_back();
    return storage + offset;
}

void PluginWindowPool::WindowBuffer::release (float* window) noexcept
{
    jassert (storage != nullptr && window >= storage && window < storage + windowCount * paddedInterval);
    // A stranger pointer or a second release would hand one window out twice; refuse it.
    if (storage == nullptr || window < storage || window >= storage + windowCount * paddedInterval ||
        (window - storage) % paddedInterval != 0 || freeList.size() >= static_cast<std::size_t> (windowCount))
        return;
    const auto offset = static_cast<int> (window - storage);
    if (std::find (freeList.begin(), freeList.end(), offset) != freeList.end())
        return;
    freeList.push_back (offset);
}

void PluginWindowPool::WindowBuffer::write (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr)
    {
        std::fill (history.begin(), history.end(), 0.0f);
        position = 0;
        return;
    }
    if (numSamples <= 0 || interval == 0)
        return;
    if (numSamples > interval)
    {
        // Only the newest interval survives.
        samples += numSamples - interval;
        numSamples = interval;
    }
    float* const ring = history.data();
    while (numSamples > 0)
    {
        const int run = std::min (numSamples, interval - position);
        std::copy (samples, samples + run, ring + position);
        std::copy (samples, samples + run, ring + interval + position);
        samples += run;
        numSamples -= run;
        position = position + run == interval ? 0 : position + run;
    }
}

float* PluginWindowPool::WindowBuffer::takeWindow() noexcept
{
    currentWindow = acquire();
    if (currentWindow != nullptr)
        std::copy (getHistory(), getHistory() + interval, currentWindow);
    return currentWindow;
}

void PluginWindowPool::prepare (int intervalIn, int blockSizeIn, int windowCountIn, int numChannels)
{
    numChannels = std::max (0, numChannels);
    if (intervalIn == interval && blockSizeIn == blockSize && windowCountIn == windowCount &&
        static_cast<std::size_t> (numChannels) == buffers.size())
    {
        reset();
        return;
    }

    interval = std::max (0, intervalIn);
    paddedInterval = (interval + 31) / 32 * 32;
    blockSize = blockSizeIn;
    windowCount = std::max (0, windowCountIn);
    buffers.clear();
    buffers.reserve (static_cast<std::size_t> (numChannels));
    for (int c = 0; c < numChannels; ++c)
        buffers.push_back (std::make_unique<WindowBuffer> (interval, paddedInterval, blockSize, windowCount));
    conversion.reserve (static_cast<std::size_t> (std::max (0, blockSize)));
}

void PluginWindowPool::reset() noexcept
{
    for (auto& b : buffers)
        b->reset();
}

void PluginWindowPool::write (int channel, const float* samples, int numSamples) noexcept
{
    jassert (channel >= 0 && channel < getNumChannels());
    buffers[(std::size_t) channel]->write (samples, numSamples);
}

void PluginWindowPool::writeDoubles (int channel, const double* samples, int numSamples)
{
    jassert (channel >= 0 && channel < getNumChannels());
    if (samples == nullptr)
    {
        buffers[(std::size_t) channel]->write (nullptr, numSamples);
        return;
    }
    if (numSamples <= 0)
        return;
    conversion.resize (static_cast<std::size_t> (numSamples));
    std::transform (samples, samples + numSamples, conversion.begin(), [] (double x) { return (float) x; });
    buffers[(std::size_t) channel]->write (conversion.data(), numSamples);
}

float* PluginWindowPool::acquireWindow (int channel, bool takeNew) noexcept
{
    jassert (channel >= 0 && channel < getNumChannels());
    auto& buffer = *buffers[(std::size_t) channel];
    return takeNew ? buffer.takeWindow() : buffer.getCurrentWindow();
}

void PluginWindowPool::releaseWindow (int channel, float* window) noexcept
{
    jassert (channel >= 0 && channel < getNumChannels());
    buffers[(std::size_t) channel]->release (window);
}
