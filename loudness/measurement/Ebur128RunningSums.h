#pragma once

// Private to the R128 meter state: the running-sum windows of its momentary, short-term, gating and range
// energies, and the block sums that replace the per-sample ring and windows when every readout of the
// state ends on a block boundary.

#include "loudness/measurement/Ebur128StateInternal.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Per-channel sums of squared weighted samples over consecutive blocks of `resolution` frames,
    counted from the last reset, covering at least the last `capacity` frames (block-major ring). An
    interval of frames is the sum of its blocks, exact when its first frame starts a block (the owner
    reads only such intervals); an interval starting inside a block takes the part of that block's sum
    proportional to the frames it covers. Sums are added afresh for every readout, so nothing drifts.
    One value per block instead of one per frame: a 3 s window at 48 kHz in 10 ms blocks is 300
    values where it was 144,000. */
class Ebur128BlockSums
{
public:
    void prepare (std::uint64_t resolutionFrames, std::uint64_t capacityFrames, std::size_t numChannels)
    {
        resolution = std::max<std::uint64_t> (resolutionFrames, 1);
        capacity = capacityFrames;
        numBlocks = (capacityFrames + resolution - 1) / resolution + 2;
        channels = numChannels;
        sums = Ebur128Detail::ZeroedDoubles (static_cast<std::size_t> (numBlocks) * channels);
        frames = 0;
    }

    void reset() noexcept { frames = 0; }

    void touchMemory() noexcept { Ebur128Detail::touchPages (sums); }

    std::uint64_t getResolution() const noexcept { return resolution; }
    std::uint64_t getCapacity() const noexcept { return capacity; }
    /** Frames added since the last reset. */
    std::uint64_t getFrames() const noexcept { return frames; }

    /** Adds the squares of one channel's next `count` frames (the frames after getFrames; every
        channel is given the same frames, then `advance`), the values `stride` apart. Non-finite
        squares count as zero. */
    void
    pushSquaresOf (std::size_t channel, const double* values, std::size_t stride, std::size_t count) noexcept
    {
        forEachBlockRun (channel, count, [&] (double* entry, bool fresh, std::size_t i, std::size_t run) {
            // Two partial sums keep the additions independent of each other.
            double s0 = 0.0, s1 = 0.0;
            std::size_t k = 0;
            const double* const v = values + i * stride;
            for (; k + 2 <= run; k += 2)
            {
                s0 += finite (square (v[k * stride]));
                s1 += finite (square (v[(k + 1) * stride]));
            }
            if (k < run)
                s0 += finite (square (v[k * stride]));
            *entry = (fresh ? 0.0 : *entry) + (s0 + s1);
        });
    }

    /** pushSquaresOf for channels `channel` and `channel + 1`, whose values lie side by side (the
        second's one place after the first's): both in one pass, each lane adding exactly what
        pushSquaresOf adds for its channel, so the sums are the same to the bit, with twice the
        independent additions in flight. */
    void pushSquaresOfPair (std::size_t channel,
                            const double* values,
                            std::size_t stride,
                            std::size_t count) noexcept
    {
        using Pair = double __attribute__ ((vector_size (16)));
        using PairBits = long long __attribute__ ((vector_size (16)));
        const Pair largest = { DBL_MAX, DBL_MAX };
        const PairBits magnitudeBits = { LLONG_MAX, LLONG_MAX };
        // finite (square (x)) for both lanes: the square where its magnitude is at most DBL_MAX, else zero.
        const auto finiteSquares = [&] (const double* at) {
            Pair x = { at[0], at[1] };
            x = x * x;
            const auto magnitude = (Pair) ((PairBits) x & magnitudeBits);
            return (Pair) ((PairBits) x & (magnitude <= largest));
        };
        forEachBlockRun (channel, count, [&] (double* entry, bool fresh, std::size_t i, std::size_t run) {
            Pair s0 = {}, s1 = {};
            std::size_t k = 0;
            const double* const v = values + i * stride;
            for (; k + 2 <= run; k += 2)
            {
                s0 += finiteSquares (v + k * stride);
                s1 += finiteSquares (v + (k + 1) * stride);
            }
            if (k < run)
                s0 += finiteSquares (v + k * stride);
            entry[0] = (fresh ? 0.0 : entry[0]) + (s0[0] + s1[0]);
            entry[1] = (fresh ? 0.0 : entry[1]) + (s0[1] + s1[1]);
        });
    }

    /** Ends the frames given to push: they count from now on. */
    void advance (std::size_t count) noexcept { frames += count; }

    /** The sum of one channel's last `count` frames (frames before the last reset count as silence;
        `count` at most the capacity). */
    double sum (std::size_t channel, std::uint64_t count) const noexcept
    {
        if (count == 0 || frames == 0)
            return 0.0;
        const std::uint64_t start = count >= frames ? 0 : frames - count;
        const std::uint64_t first = start / resolution;
        const std::uint64_t last = (frames - 1) / resolution;
        const double* const base = sums.data();
        const auto at = [&] (std::uint64_t block) {
            return base[static_cast<std::size_t> (block % numBlocks) * channels + channel];
        };
        double total = 0.0;
        std::uint64_t block = first;
        if (start % resolution != 0)
        {
            // An interval starting inside a block: that block's share in proportion to its frames.
            const std::uint64_t end = std::min ((first + 1) * resolution, frames);
            total += at (first) * static_cast<double> (end - start) /
                     static_cast<double> (end - first * resolution);
            ++block;
        }
        // The ring's places in order, wrapping without a division per block.
        auto place = static_cast<std::size_t> (block % numBlocks);
        const auto blocks = static_cast<std::size_t> (numBlocks);
        for (; block <= last; ++block)
        {
            total += base[place * channels + channel];
            place = place + 1 == blocks ? 0 : place + 1;
        }
        return total;
    }

private:
    /** Cuts the `count` frames after getFrames into runs that each lie in one block, and calls
        addRun (the channel's entry of that block, whether the run starts the block, the run's first
        frame, its length) for each in order. */
    template <typename AddRun>
    void forEachBlockRun (std::size_t channel, std::size_t count, AddRun&& addRun) noexcept
    {
        std::uint64_t position = frames;
        for (std::size_t i = 0; i < count;)
        {
            const std::uint64_t block = position / resolution;
            const std::uint64_t offset = position % resolution;
            const auto run =
                static_cast<std::size_t> (std::min<std::uint64_t> (count - i, resolution - offset));
            addRun (sums.data() + static_cast<std::size_t> (block % numBlocks) * channels + channel,
                    offset == 0,
                    i,
                    run);
            i += run;
            position += run;
        }
    }

    static double finite (double x) noexcept { return std::abs (x) <= DBL_MAX ? x : 0.0; }
    static double square (double x) noexcept { return x * x; }

    std::uint64_t resolution = 1;
    std::uint64_t capacity = 0;
    std::uint64_t numBlocks = 0;
    std::uint64_t frames = 0;
    std::size_t channels = 0;
    Ebur128Detail::ZeroedDoubles sums;
};

/** Per-channel sliding sums over the last L values, with the semantics of the framework's running
    statistics (a window refills after reset or re-priming before it drops old values, setLength keeps the
    newest values, non-finite values are held as zeros and never summed), plus a block push: each step of the
   state feeds a whole channel in one tight loop instead of one call per value, which makes the windows cost
    about as much as one addition per value. */
class Ebur128RunningSums
{
public:
    /** A window over block sums instead of values of its own, with the per-value window's semantics
        and nothing to push: it holds the newest min(L, frames since `dataStart`) frames of `store`
        (what a per-value ring would hold) and its sum covers the newest min(L, frames since
        `sumStart`) of them (recomputation shortens the sum, not what is held; a length change keeps
        what is held). */
    void prepareView (Ebur128BlockSums& blockStore, std::size_t lengthValues)
    {
        channels.clear();
        store = &blockStore;
        length = lengthValues;
        dataStart = sumStart = store->getFrames();
    }

    bool isView() const noexcept { return store != nullptr; }

    void prepare (std::size_t lengthValues, std::size_t numChannels)
    {
        store = nullptr;
        std::vector<Channel> fresh (numChannels);
        for (auto& c : fresh)
        {
            c.ring = Ebur128Detail::ZeroedDoubles (lengthValues);
            c.warmUp = lengthValues;
        }
        channels = std::move (fresh);
        length = lengthValues;
    }

    /** Maps every page of the rings now (values unchanged), so feeding them takes no page faults. */
    void touchMemory() noexcept
    {
        for (auto& c : channels)
            Ebur128Detail::touchPages (c.ring);
    }

    void reset() noexcept
    {
        if (store != nullptr)
            dataStart = sumStart = store->getFrames();
        for (auto& c : channels)
        {
            c.start = 0;
            c.held = 0;
            c.sum = 0.0;
            c.warmUp = length;
        }
    }

    /** Empties the windows and gives them length n; a length no ring has room for keeps the current
        one (never happens for the creation lengths, since rings never shrink). */
    void resetWithLength (std::size_t n) noexcept
    {
        if (store != nullptr ? n <= store->getCapacity()
                             : (channels.empty() || n <= channels.front().ring.size()))
            length = n;
        reset();
    }

    std::size_t getLength() const noexcept { return length; }

    /** Becomes a copy of `other` (same channel count, rings no larger than these: no allocation). Only the
        held values are copied: every other place of a ring is written before it is read, so a copy of a
        window just reset costs nothing (the first block after a reset parts the mirrored windows on the
        audio thread). */
    void copyFrom (const Ebur128RunningSums& other) noexcept
    {
        length = other.length;
        dataStart = other.dataStart;
        sumStart = other.sumStart;
        for (std::size_t ch = 0; ch < channels.size() && ch < other.channels.size(); ++ch)
        {
            auto& c = channels[ch];
            const auto& o = other.channels[ch];
            const auto capacity = std::min (c.ring.size(), o.ring.size());
            if (length > 0 && length <= capacity)
            {
                // The held values sit at start, start + 1, ... modulo the length: at most two runs.
                const auto start = static_cast<std::ptrdiff_t> (o.start);
                const auto first = static_cast<std::ptrdiff_t> (std::min (o.held, length - o.start));
                const auto rest = static_cast<std::ptrdiff_t> (o.held) - first;
                std::copy (o.ring.begin() + start, o.ring.begin() + start + first, c.ring.begin() + start);
                std::copy (o.ring.begin(), o.ring.begin() + rest, c.ring.begin());
            }
            else
                std::copy (
                    o.ring.begin(), o.ring.begin() + static_cast<std::ptrdiff_t> (capacity), c.ring.begin());
            c.start = o.start;
            c.held = o.held;
            c.sum = o.sum;
            c.warmUp = o.warmUp;
        }
    }
    double getSum (std::size_t channel) const noexcept
    {
        return store != nullptr ? store->sum (channel, since (sumStart)) : channels[channel].sum;
    }

    /** Changes L, keeping each channel's newest min(held, n) values and their sum. The rings never shrink,
        so this allocates only when n exceeds every length used before. */
    void setLength (std::size_t n)
    {
        if (n == length)
            return;
        if (store != nullptr)
        {
            dataStart = sumStart = store->getFrames() - std::min<std::uint64_t> (since (dataStart), n);
            length = n;
            return;
        }
        if (! channels.empty() && n > channels.front().ring.size())
        {
            // Grow every ring first, so that a failed allocation changes nothing.
            std::vector<Ebur128Detail::ZeroedDoubles> rings (channels.size());
            for (auto& ring : rings)
                ring = Ebur128Detail::ZeroedDoubles (n);
            for (std::size_t ch = 0; ch < channels.size(); ++ch)
            {
                auto& c = channels[ch];
                for (std::size_t i = 0; i < c.held; ++i)
                    rings[ch][i] = c.at (i, length);
                c.ring = std::move (rings[ch]);
                c.start = 0;
            }
        }
        for (auto& c : channels)
        {
            // Put the held values in order at the front, then keep the newest of them.
            std::rotate (c.ring.begin(),
                         c.ring.begin() + static_cast<std::ptrdiff_t> (c.start),
                         c.ring.begin() + static_cast<std::ptrdiff_t> (std::max (length, c.start)));
            c.start = 0;
            const std::size_t kept = std::min (c.held, n);
            std::copy (c.ring.begin() + static_cast<std::ptrdiff_t> (c.held - kept),
                       c.ring.begin() + static_cast<std::ptrdiff_t> (c.held),
                       c.ring.begin());
            // The sum of the kept values, added afresh rather than by subtraction (no rounding residue).
            double sum = 0.0;
            for (std::size_t i = 0; i < kept; ++i)
                sum += finite (c.ring[i]);
            c.sum = sum;
            c.held = kept;
            c.warmUp = n - kept;
        }
        length = n;
    }

    /** Each sum becomes that of the newest min(held, n) values; the window then refills to L values. */
    void recomputeSums (std::size_t n) noexcept
    {
        if (store != nullptr)
            sumStart = store->getFrames() - std::min<std::uint64_t> (since (dataStart), n);
        for (auto& c : channels)
        {
            const std::size_t m = std::min (c.held, n);
            c.warmUp = length - m;
            double sum = 0.0;
            for (std::size_t i = c.held - m; i < c.held; ++i)
                sum += finite (c.at (i, length));
            c.sum = sum;
        }
    }

    void pushBlock (std::size_t channel, const double* values, std::size_t count) noexcept
    {
        // A view is fed through its block sums.
        if (store != nullptr || length == 0)
            return;
        auto& c = channels[channel];
        std::size_t i = 0;
        // Filling (after creation, reset or re-priming): nothing leaves the window yet.
        for (; i < count && c.warmUp > 0; ++i)
        {
            --c.warmUp;
            const double v = finite (values[i]);
            c.sum += v;
            if (c.held < length)
                c.ring[(c.start + c.held++) % length] = v;
            else
            {
                c.ring[c.start] = v;
                c.start = c.start + 1 == length ? 0 : c.start + 1;
            }
        }
        // Full: every value replaces the oldest one (the ring is full whenever warm-up is over). The ring
        // holds values already cleaned, so only the incoming ones need the check.
        double* const ring = c.ring.data();
        std::size_t position = c.start;
        double delta0 = 0.0, delta1 = 0.0;
        while (i < count)
        {
            const std::size_t run = std::min (count - i, length - position);
            const double* v = values + i;
            double* r = ring + position;
            std::size_t k = 0;
            for (; k + 2 <= run; k += 2)
            {
                const double v0 = finite (v[k]), v1 = finite (v[k + 1]);
                delta0 += v0 - r[k];
                delta1 += v1 - r[k + 1];
                r[k] = v0;
                r[k + 1] = v1;
            }
            for (; k < run; ++k)
            {
                const double v0 = finite (v[k]);
                delta0 += v0 - r[k];
                r[k] = v0;
            }
            i += run;
            position += run;
            if (position == length)
                position = 0;
        }
        c.start = position;
        c.sum += delta0 + delta1;
    }

private:
    struct Channel
    {
        Ebur128Detail::ZeroedDoubles ring;
        std::size_t start = 0; // oldest value
        std::size_t held = 0;
        double sum = 0.0;
        std::size_t warmUp = 0;

        double at (std::size_t i, std::size_t capacity) const noexcept
        {
            return ring[(start + i) % capacity];
        }
    };

    static double finite (double x) noexcept { return std::abs (x) <= DBL_MAX ? x : 0.0; }
    static double square (double x) noexcept { return x * x; }

    /** A view's newest min(L, frames since `first`). */
    std::uint64_t since (std::uint64_t first) const noexcept
    {
        const auto now = store->getFrames();
        return now > first ? std::min<std::uint64_t> (length, now - first) : 0;
    }

    std::size_t length = 0;
    std::vector<Channel> channels;
    Ebur128BlockSums* store = nullptr; ///< set for a view
    std::uint64_t dataStart = 0;       ///< a view: the first frame it holds
    std::uint64_t sumStart = 0;        ///< a view: the first frame its sum covers
};
