/*
 * Keeps, for each channel, a ring of the newest samples and a fixed block of float windows that
 * are lent out and given back. Samples enter through the write calls; a window is then taken
 * either already filled from the ring, or deferred, with only its start recorded so that the copy
 * can happen later. Ring and deferred windows share one running sample count, which decides
 * whether a window's samples are still there. Prepare comes first and builds the channel buffers;
 * taken windows go back to the channel they came from.
 */
#include "framework/core/dsp/PluginWindowPool.h"

#include "framework/core/dsp/PluginAlignedMemory.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <limits>

// The ring length, span, is the interval plus the slack, clamped so that the sum cannot overflow
// an int: interval 1000 and slack 200 give 1200. If storage stays null, the free list stays empty
// and every acquire returns null.
PluginWindowPool::WindowBuffer::WindowBuffer (
    int intervalIn, int paddedIn, int blockSizeIn, int windowCountIn, int slackIn)
    : interval (std::max (0, intervalIn)),
      paddedInterval (std::max (0, paddedIn)),
      blockSize (blockSizeIn),
      windowCount (std::max (0, windowCountIn)),
      span (interval > 0 ? interval + std::min (std::max (0, slackIn),
                                                std::max (0, std::numeric_limits<int>::max() / 2 - interval))
                         : 0)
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
    // Two copies of the ring lie end to end, so up to span samples can be read in one run from any
    // ring position. With span 6, four samples from index 4 are entries 4 to 7, where 6 and 7
    // repeat 0 and 1.
    history.assign (static_cast<std::size_t> (span) * 2, 0.0f);
    starts.assign (static_cast<std::size_t> (windowCount), holdsItsSamples);
    freeList.reserve (static_cast<std::size_t> (windowCount));
    reset();
}

PluginWindowPool::WindowBuffer::~WindowBuffer()
{
    pluginAlignedFree (storage);
}

// Puts every window back on the free list, including those a caller still holds, so pointers taken
// earlier must be dropped.
void PluginWindowPool::WindowBuffer::reset() noexcept
{
    currentWindow = nullptr;
    std::fill (history.begin(), history.end(), 0.0f);
    // The zeroed history counts as written, so a window taken now stands for zeros.
    written = span;
    // Position stays equal to written modulo span, which is 0 here. Starting written at span also
    // keeps the start of a deferred window from being negative.
    position = 0;
    std::fill (starts.begin(), starts.end(), holdsItsSamples);
    freeList.clear();
    if (storage == nullptr)
        return; // nothing to hand out
    for (int w = 0; w < windowCount; ++w)
        freeList.push_back (w * paddedInterval); // within the reserved capacity: no allocation
}

// The window released last goes out first, with its old contents. Null means that all windows are
// lent out or that there is no storage.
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
        // A zeroed history is a whole span of new (zero) samples: no deferred window finds its own any
        // more.
        std::fill (history.begin(), history.end(), 0.0f);
        // The last sample of a window deferred just before has number old written - 1, one below
        // the new oldest sample. Adding a whole span leaves position unchanged.
        written += span;
        position = span > 0 ? (int) (written % span) : 0;
        return;
    }
    if (numSamples <= 0 || interval == 0)
        return;
    if (numSamples > span)
    {
        // Only the newest span survives.
        written += numSamples - span;
        // Skipped samples still count, so sample n always lands at n modulo span.
        position = (int) (written % span);
        samples += numSamples - span;
        numSamples = span;
    }
    float* const ring = history.data();
    while (numSamples > 0)
    {
        // A run stops at the ring's end: with span 1200 and position 1000, 500 samples go in as
        // 200 and then 300.
        const int run = std::min (numSamples, span - position);
        std::copy (samples, samples + run, ring + position);
        std::copy (samples, samples + run, ring + span + position);
        samples += run;
        numSamples -= run;
        written += run;
        position = position + run == span ? 0 : position + run;
    }
}

int PluginWindowPool::WindowBuffer::windowIndex (const float* window) const noexcept
{
    if (storage == nullptr || paddedInterval <= 0 || window < storage ||
        window >= storage + (std::ptrdiff_t) windowCount * paddedInterval ||
        (window - storage) % paddedInterval != 0)
        return -1;
    return (int) ((window - storage) / paddedInterval);
}

float* PluginWindowPool::WindowBuffer::takeWindow() noexcept
{
    currentWindow = acquire();
    if (currentWindow != nullptr)
    {
        std::copy (getHistory(), getHistory() + interval, currentWindow);
        starts[(std::size_t) windowIndex (currentWindow)] = holdsItsSamples;
    }
    return currentWindow;
}

// Records where the window begins instead of copying: at written 5000 with interval 1000 the start
// is 4000. The window's memory holds stale data until fillWindow succeeds, which works as long as
// no more than the slack has been written since.
float* PluginWindowPool::WindowBuffer::takeDeferredWindow() noexcept
{
    currentWindow = acquire();
    if (currentWindow != nullptr)
        starts[(std::size_t) windowIndex (currentWindow)] = written - interval;
    return currentWindow;
}

bool PluginWindowPool::WindowBuffer::copyWindowSamples (const float* window,
                                                        int offset,
                                                        int count,
                                                        float* destination) const noexcept
{
    const int w = windowIndex (window);
    // Comparing count with interval - offset avoids the overflow that offset + count could have.
    if (w < 0 || offset < 0 || count < 0 || count > interval - offset || destination == nullptr)
        return false;
    const auto start = starts[(std::size_t) w];
    if (start == holdsItsSamples)
    {
        std::copy_n (window + offset, count, destination);
        return true;
    }
    // The history holds samples from `written - span`; a window's samples never lie past `written`.
    const auto first = start + offset;
    // One overwritten sample fails the whole request, and nothing is copied.
    if (first < written - span)
        return false;
    std::copy_n (history.data() + (std::size_t) (first % span), count, destination);
    return true;
}

// True also covers a pointer that is no window of this buffer and a window already filled. False
// means the ring has moved past the start; the window then stays deferred.
bool PluginWindowPool::WindowBuffer::fillWindow (float* window) noexcept
{
    const int w = windowIndex (window);
    if (w < 0 || starts[(std::size_t) w] == holdsItsSamples)
        return true;
    if (! copyWindowSamples (window, 0, interval, window))
        return false;
    starts[(std::size_t) w] = holdsItsSamples;
    return true;
}

void PluginWindowPool::prepare (
    int intervalIn, int blockSizeIn, int windowCountIn, int numChannels, int slackIn)
{
    numChannels = std::max (0, numChannels);
    slackIn = std::max (0, slackIn);
    // Unchanged settings keep the existing storage and only reset it.
    if (intervalIn == interval && blockSizeIn == blockSize && windowCountIn == windowCount &&
        slackIn == slack && static_cast<std::size_t> (numChannels) == buffers.size())
    {
        reset();
        return;
    }

    interval = std::max (0, intervalIn);
    // Rounds up to a multiple of 32 floats (1000 becomes 1024), so windows start a multiple of 128
    // bytes apart.
    paddedInterval = (interval + 31) / 32 * 32;
    blockSize = blockSizeIn;
    windowCount = std::max (0, windowCountIn);
    slack = slackIn;
    // Destroys the old buffers, so windows taken before this point dangle.
    buffers.clear();
    buffers.reserve (static_cast<std::size_t> (numChannels));
    for (int c = 0; c < numChannels; ++c)
        buffers.push_back (
            std::make_unique<WindowBuffer> (interval, paddedInterval, blockSize, windowCount, slack));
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
    // Stays within the reserved capacity for blocks up to blockSize; a longer block may allocate.
    conversion.resize (static_cast<std::size_t> (numSamples));
    std::transform (samples, samples + numSamples, conversion.begin(), [] (double x) { return (float) x; });
    buffers[(std::size_t) channel]->write (conversion.data(), numSamples);
}

// With takeNew false no further window is taken, so no extra release is due.
float* PluginWindowPool::acquireWindow (int channel, bool takeNew) noexcept
{
    jassert (channel >= 0 && channel < getNumChannels());
    auto& buffer = *buffers[(std::size_t) channel];
    return takeNew ? buffer.takeWindow() : buffer.getCurrentWindow();
}

float* PluginWindowPool::acquireDeferredWindow (int channel) noexcept
{
    jassert (channel >= 0 && channel < getNumChannels());
    return buffers[(std::size_t) channel]->takeDeferredWindow();
}

bool PluginWindowPool::copyWindowSamples (
    int channel, const float* window, int offset, int count, float* destination) const noexcept
{
    if (channel < 0 || channel >= getNumChannels())
        return false;
    return buffers[(std::size_t) channel]->copyWindowSamples (window, offset, count, destination);
}

bool PluginWindowPool::fillWindow (int channel, float* window) noexcept
{
    if (channel < 0 || channel >= getNumChannels())
        return true;
    return buffers[(std::size_t) channel]->fillWindow (window);
}

// Another channel's buffer would refuse the pointer, and the window would stay lent out.
void PluginWindowPool::releaseWindow (int channel, float* window) noexcept
{
    jassert (channel >= 0 && channel < getNumChannels());
    buffers[(std::size_t) channel]->release (window);
}
