/*
 * Keeps each channel's queue as two flat vectors, samples and position runs, each with its own
 * read index that advances instead of shifting memory on every read. Appends go through
 * addPositionRun first, so the run counts grow together with the samples, and consume takes the
 * same count off the front of both. Readers check availability and take a raw pointer, then
 * consume separately. Storage is reclaimed only inside consume, by clearing or by moving the
 * unread tail to the front.
 */
#include "loudness/contour/LoudnessSampleFifo.h"

#include <algorithm>

namespace
{
// Room for runs reserved per channel: a hop rarely spans more than a few transport jumps.
constexpr std::size_t minimumRunCapacity = 16;
} // namespace

template <typename Sample>
void LoudnessSampleFifo<Sample>::configure (int numChannels, int hopSize, int reserve)
{
    hop = hopSize;
    channels.resize ((std::size_t) std::max (0, numChannels));
    if (reserve < 1 && hopSize > 0)
        reserve = hopSize;
    for (auto& c : channels)
    {
        // clear keeps the capacity, so configuring again with sizes that already fit does not
        // allocate.
        c.samples.clear();
        c.runs.clear();
        c.readIndex = 0;
        c.runIndex = 0;
        c.expectedPosition = -1;
        c.pushedCount = 0;
        c.samples.reserve ((std::size_t) std::max (reserve, 0));
        if (c.runs.capacity() < minimumRunCapacity)
            c.runs.reserve (minimumRunCapacity);
    }
}

template <typename Sample>
void LoudnessSampleFifo<Sample>::addPositionRun (int channel, std::int64_t position, int count)
{
    auto& c = channels[(std::size_t) channel];
    if (c.runIndex == c.runs.size())
    {
        c.runs.clear();
        c.runIndex = 0;
        c.runs.push_back ({ position, (std::int32_t) count });
        return;
    }
    auto& last = c.runs.back();
    // An unknown run ends at -1, so a following unknown run merges with it. With a last run of
    // {100, 64}, position 164 extends it to {100, 128}, while 500 starts a new run.
    const auto end = last.position == -1 ? std::int64_t (-1) : last.position + last.count;
    if (end == position)
        last.count += (std::int32_t) count;
    else
        c.runs.push_back ({ position, (std::int32_t) count });
}

template <typename Sample>
Sample LoudnessSampleFifo<Sample>::push (
    int channel, const Sample* source, std::int64_t position, int count, Sample gain)
{
    addPositionRun (channel, position, count);
    auto& c = channels[(std::size_t) channel];
    const auto n = (std::size_t) std::max (count, 0);
    if (source == nullptr)
        c.samples.insert (c.samples.end(), n, Sample (0));
    else if (gain == Sample (1))
        c.samples.insert (c.samples.end(), source, source + n);
    else
        for (std::size_t i = 0; i < n; ++i)
            c.samples.push_back (source[i] * gain);
    c.pushedCount += (Sample) count;
    return c.pushedCount;
}

template <typename Sample>
Sample* LoudnessSampleFifo<Sample>::reserveWrite (int channel, int count)
{
    addPositionRun (channel, -1, count);
    auto& c = channels[(std::size_t) channel];
    c.pushedCount += (Sample) count;
    const auto start = c.samples.size();
    c.samples.resize (start + (std::size_t) std::max (count, 0), Sample (0));
    // The pointer is taken after the resize, which may have moved the storage; only the offset
    // `start` survives that.
    return c.samples.data() + start;
}

template <typename Sample>
void LoudnessSampleFifo<Sample>::consume (int channel, int count)
{
    if (count == 0)
        count = hop;
    auto& c = channels[(std::size_t) channel];

    c.readIndex += (std::uint64_t) std::max (count, 0);
    // Consuming more than is unread just empties the queue.
    if (c.readIndex >= c.samples.size())
    {
        c.samples.clear();
        c.readIndex = 0;
    }
    else if (c.readIndex > 0 && c.readIndex >= c.samples.size() / 2)
    {
        // At least half the storage has been read here, so no more samples are moved than were
        // consumed since the last move.
        c.samples.erase (c.samples.begin(), c.samples.begin() + (std::ptrdiff_t) c.readIndex);
        c.readIndex = 0;
    }

    auto remaining = (std::int64_t) count;
    while (remaining > 0 && c.runIndex < c.runs.size())
    {
        // With runs {100, 64} and {500, 64}, consuming 96 passes the first run and leaves {532,
        // 32}. An unknown position stays -1 when its run is shortened.
        auto& run = c.runs[(std::size_t) c.runIndex];
        if (remaining < run.count)
        {
            if (run.position != -1)
                run.position += remaining;
            run.count -= (std::int32_t) remaining;
            break;
        }
        remaining -= run.count;
        ++c.runIndex;
    }
    if (c.runIndex == c.runs.size())
    {
        c.runs.clear();
        c.runIndex = 0;
    }
    else if (c.runIndex > 0 && c.runIndex >= c.runs.size() / 2)
    {
        c.runs.erase (c.runs.begin(), c.runs.begin() + (std::ptrdiff_t) c.runIndex);
        c.runIndex = 0;
    }
}

template <typename Sample>
int LoudnessSampleFifo<Sample>::available (int channel) const noexcept
{
    const auto& c = channels[(std::size_t) channel];
    // consume leaves readIndex below the size or both at 0, so the unsigned difference does not
    // wrap.
    return (int) (c.samples.size() - c.readIndex);
}

template <typename Sample>
const Sample* LoudnessSampleFifo<Sample>::readPointer (int channel, int minimumCount) const noexcept
{
    const auto& c = channels[(std::size_t) channel];
    if (available (channel) < minimumCount)
        return nullptr;
    return c.samples.data() + c.readIndex;
}

template <typename Sample>
std::int64_t LoudnessSampleFifo<Sample>::oldestPosition (int channel) const noexcept
{
    const auto& c = channels[(std::size_t) channel];
    return c.runIndex < c.runs.size() ? c.runs[(std::size_t) c.runIndex].position : -1;
}

// The member definitions live in this source file and the header declares these instantiations
// extern, so another sample type needs its own line here to link.
template class LoudnessSampleFifo<float>;
template class LoudnessSampleFifo<double>;
