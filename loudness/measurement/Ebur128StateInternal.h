#pragma once

// Private to the R128 meter state (Ebur128State*.cpp): its constants, gate tables and internal record.
// Not for use elsewhere; the public interface is Ebur128State.h.

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/WeightingFilter.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class Ebur128BlockSums;
class Ebur128RunningSums;
struct Ebur128TruePeakInterpolator;

namespace Ebur128Detail
{
// BS.1770: L = 10 log10(E) - 0.691 (energyToLufs, framework/core/PluginLevelConversions.h).
inline constexpr double lufsOffset = lufsOffsetDb;
// EBU R128 gates: relative -10 LU, loudness range -20 LU, absolute -70 LUFS.
inline constexpr double relativeGateFactor = 0.1;
inline constexpr double rangeGateFactor = 0.01;
inline constexpr double absoluteGateLufs = -70.0;
inline constexpr double relativeGateFallbackLufs = -70.0;
// EBU Tech 3342: 10 % and 95 % percentiles of the gated short-term distribution.
inline constexpr double rangeLowPercentile = 0.10;
inline constexpr double rangeHighPercentile = 0.95;

inline constexpr int numBins = 1000;
inline constexpr double binWidthLu = 0.1;
// Weight of the channels at +-60 to +-110 degrees in the middle layer (BS.1770-4 Table 3).
inline constexpr double surroundWeight = 1.41;
inline constexpr double dualMonoWeight = 2.0;

inline constexpr std::uint64_t unlimitedHistoryMs = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t momentaryMs = 400;
inline constexpr std::uint64_t shortTermMs = 3000;
inline constexpr std::uint64_t gatingBlockSteps = 4; // 400 ms in 100 ms steps
inline constexpr std::uint64_t rangeBlockSteps = 30; // 3 s in 100 ms steps

// True-peak interpolator: 49-tap Hann-windowed sinc (EBU Tech 3341 / BS.1770-4 Annex 2 style).
inline constexpr unsigned int truePeakTaps = 49;
inline constexpr double truePeakMinCoefficient = 1e-6;
inline constexpr std::uint64_t twoTimesFromHz = 96000;
inline constexpr std::uint64_t noInterpolatorFromHz = 192000;

inline constexpr int versionMajor = 1, versionMinor = 2, versionPatch = 6;

// Frames filtered at a time: the scratch buffers and the true-peak history hold this many (or one
// 400 ms step, when that is shorter), whatever the length of the blocks given.
inline constexpr std::uint64_t maxChunkFrames = 2048;

inline bool hasMode (int mode, int bits)
{
    return (mode & bits) == bits;
}

inline double energyToLoudness (double energy)
{
    return energyToLufs (energy);
}

// Process-wide gate constants and histogram tables, computed once on first use.
struct GateTables
{
    double absoluteThreshold;
    std::array<double, numBins> binEnergy;
    std::array<double, numBins + 1> binBoundary;

    GateTables()
    {
        absoluteThreshold = std::pow (10.0, (absoluteGateLufs + lufsOffset) / 10.0);
        for (int i = 0; i < numBins; ++i)
            binEnergy[static_cast<std::size_t> (i)] =
                std::pow (10.0, (i * binWidthLu + absoluteGateLufs + binWidthLu / 2.0 + lufsOffset) / 10.0);
        binBoundary[0] = absoluteThreshold;
        for (int i = 1; i <= numBins; ++i)
            binBoundary[static_cast<std::size_t> (i)] =
                std::pow (10.0, (i * binWidthLu + absoluteGateLufs + lufsOffset) / 10.0);
    }

    // Bin of an energy at or above boundary 0; the last bin also takes everything above +30 LUFS.
    std::size_t binOf (double energy) const noexcept
    {
        std::size_t low = 0, high = numBins;
        while (high - low != 1)
        {
            const std::size_t middle = (low + high) / 2;
            if (energy >= binBoundary[middle])
                low = middle;
            else
                high = middle;
        }
        return low;
    }

    // First bin whose blocks pass a gate at energy `gate`.
    std::size_t firstPassingBin (double gate) const noexcept
    {
        if (gate < binBoundary[0])
            return 0;
        std::size_t bin = binOf (gate);
        if (gate > binEnergy[bin])
            ++bin;
        return bin;
    }
};

inline const GateTables& gateTables()
{
    static const GateTables tables;
    return tables;
}

// Allocates zeroed memory with calloc and leaves value-initialised elements as they come: large
// blocks then arrive as fresh zero pages that are mapped only when first written, so a state's rings
// and windows (several megabytes) cost nothing until they are used, and a state that is never fed
// never touches them. Only for buffers created at their final size (never grown by resize).
template <typename T>
struct ZeroedAllocator
{
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator (const ZeroedAllocator<U>&) noexcept
    {}

    T* allocate (std::size_t n)
    {
        if (void* p = std::calloc (n, sizeof (T)))
            return static_cast<T*> (p);
        throw std::bad_alloc();
    }

    void deallocate (T* p, std::size_t) noexcept { std::free (p); }

    template <typename U>
    void construct (U*) noexcept
    {
        // calloc already zeroed it.
    }

    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }

    template <typename U>
    bool operator== (const ZeroedAllocator<U>&) const noexcept
    {
        return true;
    }
};

using ZeroedDoubles = std::vector<double, ZeroedAllocator<double>>;

/** Writes every page of a lazily zeroed buffer once, leaving each value as it is, so the pages are
    mapped now and not on the first write of the thread that later feeds the buffer. */
inline void touchPages (ZeroedDoubles& values) noexcept
{
    constexpr std::size_t valuesPerPage = 4096 / sizeof (double);
    for (std::size_t i = 0; i < values.size(); i += valuesPerPage)
    {
        // Volatile, so the store of the value just read is not optimised away.
        volatile double& value = values[i];
        value = value;
    }
}

inline bool isValidChannel (const Ebur128State* st, unsigned int channel)
{
    return st != nullptr && st->internal != nullptr && channel < st->channels;
}
} // namespace Ebur128Detail

/** Everything a state keeps besides its public fields: the ring of weighted samples, the weighting
    filters, gating and short-term block lists or histograms, peaks, the true-peak interpolator and the
    running-sum windows. With a block resolution above one frame, block sums of the squared weighted
    samples stand for the ring and the windows are views over them (no ring is kept). Owned by its
    Ebur128State; used by the thread that uses the state. */
struct Ebur128StateInternal
{
    Ebur128Detail::ZeroedDoubles ring;
    /** Frames per block sum; 1: the per-sample ring and windows. */
    std::uint64_t resolution = 1;
    std::unique_ptr<Ebur128BlockSums> blockSums;
    std::uint64_t ringFrames = 0;
    std::uint64_t ringIndex = 0; // in samples (frames x channels)
    std::uint64_t neededFrames = 0;
    std::vector<int> channelMap;
    std::uint64_t samplesIn100ms = 0;
    std::array<WeightingFilter, WEIGHTING_TYPE_COUNT> filters;
    std::deque<double> blockList;
    std::uint64_t blockListMax = 0;
    std::uint64_t gatingRevision = 0;
    std::deque<double> shortTermList;
    std::uint64_t shortTermListMax = 0;
    bool useHistogram = false;
    std::vector<std::uint64_t> blockHistogram;
    std::vector<std::uint64_t> shortTermHistogram;
    std::uint64_t shortTermFrameCounter = 0;
    std::vector<double> samplePeak, lastSamplePeak, truePeak, lastTruePeak;
    std::unique_ptr<Ebur128TruePeakInterpolator> interpolator;
    std::uint64_t windowMs = 0;
    std::uint64_t historyMs = Ebur128Detail::unlimitedHistoryMs;
    std::unique_ptr<Ebur128RunningSums> gatingWindow, rangeWindow, momentaryWindow, shortTermWindow;
    // The momentary and gating windows have the same length and, whenever both modes are on, take the
    // same values (likewise short-term and range). While a flag is set the first window of the pair
    // equals the second and is not fed itself: readouts read the twin. The pair parts (a copy of the
    // twin) on the first push, length change or recomputation that only one of them takes.
    bool momentaryMirrorsGating = false;
    bool shortTermMirrorsRange = false;
    int primingCount = 0;
    bool ringWrapped = false;
    int creationMode = 0;
    // Scaled, cleaned input of one chunk (at most maxChunkFrames), interleaved; with block sums (no
    // ring) the weighting filter then overwrites it with the weighted samples.
    std::vector<double> input;
    // Squares of one channel's weighted samples of one chunk, fed to the running-sum windows.
    std::vector<double> squares;
};
