/*
 * Keeps a ring of recent spectra for each channel and measurement type, with a running sum, a peak
 * and a weight, and owns the pools that lend the windows and the queues where they wait for their
 * transform. A window goes in through queueSpectrum, is taken with takeDueJob, and its magnitudes
 * come back through completeJob or completeJobDeferringPeak; dropJob gives it up instead.
 * configure sizes all of this from the engine's parameters, either in place or as a full rebuild,
 * and has to succeed before lanes exist. A full rebuild and swapStorage change the storage
 * generation, and a job stamped with an older one is ignored on its return.
 */
#include "loudness/measurement/LoudnessHistory.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace
{
constexpr double millisecondsPerSecond = 1000.0;
// Has to match the 0 .. 2 that poolIndex returns; configure prepares this many pools and queues.
constexpr int numPools = 3;

// Negative infinity is the neutral start of a maximum, so the first real level replaces it. The
// raised change count tells a reader comparing getLaneChanges that its copy is out of date.
void fillPeak (LoudnessHistory::Lane& lane) noexcept
{
    std::fill (lane.peak.begin(), lane.peak.end(), negativeInfinity);
    lane.peakCurrent = false;
    ++lane.changes;
}
} // namespace

// The queues are given this object's address, so it has to stay where it is while they are in use;
// swapStorage therefore exchanges contents, not objects.
LoudnessHistory::LoudnessHistory (LoudnessRecordsHost* engineIn) : engine (engineIn)
{
    for (auto& queue : jobQueues)
        queue.setOwner (this);
}

LoudnessHistory::~LoudnessHistory()
{
    // Windows live in the pools; nothing else owns memory that needs an order here beyond the members'.
    freeLanes (auxiliaryLaneSet);
    for (auto set = laneSets.rbegin(); set != laneSets.rend(); ++set)
        freeLanes (*set);
}

// One index serves both windowPools and jobQueues. The -1 for other types, Normal included,
// becomes a null pool or queue in the getters, and releaseWindow then does nothing.
int LoudnessHistory::poolIndex (int measurementType) noexcept
{
    switch (measurementType)
    {
        case MEASUREMENT_TYPE_SOURCE:
            return 0;
        case MEASUREMENT_TYPE_TARGET:
            return 1;
        case MEASUREMENT_TYPE_OUTPUT:
            return 2;
        default:
            return -1;
    }
}

//==============================================================================
bool LoudnessHistory::prepareLaneSet (LaneSet& laneSet, int fftSize, int windowType, double kaiserBeta)
{
    // Lanes are reused only when transform size, channel count, ring capacity and both array sizes
    // already fit. This has to be decided before fft.prepare below, which replaces the size
    // compared here. numChannels and historyBlocks must already hold the new values.
    const bool keep = laneSet.fft.getSize() == fftSize && laneSet.lanes.size() == (std::size_t) numChannels &&
                      std::all_of (laneSet.lanes.begin(), laneSet.lanes.end(), [&] (const Lane& lane) {
                          return lane.frames.capacity() == (std::size_t) historyBlocks &&
                                 lane.sum.size() == (std::size_t) fftSize &&
                                 lane.peak.size() == (std::size_t) fftSize;
                      });

    if (! laneSet.fft.prepare (fftSize, windowType, kaiserBeta))
    {
        // Without a transform the lanes go too, so getLane answers null instead of a lane that
        // cannot be filled.
        freeLanes (laneSet);
        return false;
    }
    laneSet.windowType = windowType;

    if (! keep)
    {
        // Clearing first makes resize build every lane anew; resize alone would leave the old
        // lanes with their frames, and their arrays would still take memory while the new ones are
        // allocated.
        laneSet.lanes.clear();
        laneSet.lanes.resize ((std::size_t) numChannels);
    }
    for (auto& lane : laneSet.lanes)
    {
        if (keep)
        {
            // The frames are dropped without handing their windows back, because configure
            // prepares the pools again right after the lane sets.
            lane.frames.clear();
            lane.sum.clear();
        }
        else
        {
            lane.frames.set_capacity ((std::size_t) historyBlocks);
            if (! lane.sum.allocate ((std::size_t) fftSize) || ! lane.peak.allocate ((std::size_t) fftSize))
            {
                freeLanes (laneSet);
                return false;
            }
        }
        fillPeak (lane);
        lane.pushes = 0;
        lane.pending = nullptr;
    }
    return true;
}

// Pops frames from each ring until it holds fewer than keepBelow: with 100, a ring of 120 frames
// loses 21 and keeps 99. With `hold` the popped frames stay counted in the sum and the weight;
// only their windows go back.
void LoudnessHistory::drainRings (int keepBelow, bool hold) noexcept
{
    for (int m = 0; m < numMeasurementTypes; ++m)
    {
        auto& laneSet = laneSets[(std::size_t) m];
        for (int c = 0; c < (int) laneSet.lanes.size(); ++c)
        {
            auto& lane = laneSet.lanes[(std::size_t) c];
            while (! lane.frames.empty() && lane.frames.size() >= (std::size_t) keepBelow)
            {
                const auto frame = popFrame (laneSet, c);
                // Such a frame only takes up a slot in the ring; it has no bins to subtract and no
                // window to return.
                if (frame.spectrum == nullptr)
                    continue;
                // A sum can be undone by subtraction but a maximum cannot, so the peak is only
                // marked as out of date here.
                if (! hold && lane.sum.data() != nullptr)
                {
                    lane.peakCurrent = false;
                    ++lane.changes;
                    laneSet.fft.subtractBins (lane.sum.data(), frame.spectrum);
                    if (slot (c, m) < weights.size())
                        weights[slot (c, m)] -= (float) frame.weight;
                }
                // The window goes back last, because the subtraction above still reads its bins.
                releaseWindow (c, m, frame.spectrum);
            }
        }
    }
}

// Gives back the window each lane is still collecting a group in. Lanes without an open group pass
// null, which releaseWindow ignores. The pointer is cleared afterwards so that the same window is
// not returned twice.
void LoudnessHistory::returnPendingGroups() noexcept
{
    for (int m = 0; m < numMeasurementTypes; ++m)
    {
        auto& lanes = laneSets[(std::size_t) m].lanes;
        for (int c = 0; c < (int) lanes.size(); ++c)
        {
            releaseWindow (c, m, lanes[(std::size_t) c].pending);
            lanes[(std::size_t) c].pending = nullptr;
            ++lanes[(std::size_t) c].edits;
        }
    }
}

// Empties rings, sums and weights but keeps the allocations. Open groups are not touched, so
// configure calls returnPendingGroups first. With `returnWindows` false the frames' windows stay
// lent, which suits only a caller that renews the pools itself.
void LoudnessHistory::emptyLanes (bool returnWindows) noexcept
{
    for (int m = 0; m < numMeasurementTypes; ++m)
    {
        auto& laneSet = laneSets[(std::size_t) m];
        for (int c = 0; c < (int) laneSet.lanes.size(); ++c)
        {
            auto& lane = laneSet.lanes[(std::size_t) c];
            if (returnWindows)
                for (const auto& frame : lane.frames)
                    releaseWindow (c, m, frame.spectrum);
            lane.frames.clear();
            lane.sum.clear();
            lane.peakCurrent = false;
            ++lane.changes;
            ++lane.edits;
        }
    }
    // The auxiliary lanes drop their frames without returning windows, whatever `returnWindows`
    // says.
    for (auto& lane : auxiliaryLaneSet.lanes)
    {
        lane.frames.clear();
        lane.sum.clear();
        lane.peakCurrent = false;
        ++lane.changes;
        ++lane.edits;
    }
    // Weights belong to the sums just cleared; left as they were, the next subtraction would start
    // from a wrong value.
    std::fill (weights.begin(), weights.end(), 0.0f);
}

// Works out how many windows and waiting jobs one channel gets: what the ring needs, limited by
// the memory allowed per channel and per pool.
LoudnessHistory::WindowBudget LoudnessHistory::windowBudget (int channels,
                                                             int historyBlocks,
                                                             int framesPerGroup,
                                                             int hopSamples,
                                                             double sampleRate,
                                                             int fftSize) noexcept
{
    // Both values are divisors below, fftSize by way of windowBytes, so zero has to leave here.
    if (channels <= 0 || fftSize <= 0)
        return {};
    // Rounded up, so a part-filled group counts as well: 10 blocks in groups of 4 give 2 + 1 = 3.
    const auto groups = (std::int64_t) historyBlocks / std::max (1, framesPerGroup) +
                        (historyBlocks % std::max (1, framesPerGroup) != 0 ? 1 : 0);
    const double lagHops =
        std::ceil (readerLagSeconds * std::max (0.0, sampleRate) / std::max (1, hopSamples));
    // The hops that pass during the tolerated reader lag, one job per hop, kept within the fixed
    // limits for very small and very large hops.
    const int jobs = (int) std::clamp<double> (lagHops, minJobsPerChannel, maxJobsPerChannel);
    // Windows lie a padded interval apart in their pool (a multiple of 32 floats).
    const auto windowBytes = (std::size_t) ((fftSize + 31) / 32 * 32) * sizeof (float);
    // The pool's limit is shared among the channels, so many channels get fewer windows each. An
    // FFT size of 1000 is padded to 1024 floats, 4096 bytes a window.
    const auto affordable = (std::int64_t) (
        std::min (windowBytesPerChannel, windowBytesPerPool / (std::size_t) channels) / windowBytes);
    // The groups the ring keeps, the open group, the waiting jobs and the window being queued.
    const auto wanted = groups + 2 + jobs;
    // At least two windows are granted even when the memory limits would afford fewer.
    return { (int) std::max<std::int64_t> (2, std::min (wanted, affordable)), jobs };
}

// Reads all sizes from the engine in one place, so that canConfigureInPlace and configure decide
// from the same numbers. Without an engine the default sizes come back.
LoudnessHistory::Sizes LoudnessHistory::sizesNow() const noexcept
{
    Sizes sizes;
    if (engine == nullptr)
        return sizes;
    auto& params = engine->getParams();
    sizes.channels = std::max (0, engine->getNumChannels());
    sizes.hop = std::max (1, params.getBlockSize());
    // Whole hops only, and at least one because the length is first raised to a hop: 48000 samples
    // at a hop of 512 give 93 blocks.
    sizes.historyBlocks = (int) std::min<std::int64_t> (
        std::max<std::int64_t> (sizes.hop, params.getHistoryLength()) / sizes.hop,
        std::numeric_limits<int>::max());
    sizes.guardBlocks = std::max (params.getGuardWindow(), sizes.hop) / sizes.hop;
    // How many hops one group has to span to stay within the frame rate limit. If the limit were
    // 100 a second, 48000 Hz at a hop of 64 would give 480 / 64 = 7.5, rounded up to 8.
    const double spectraPerHop = std::ceil ((double) params.getSampleRate() / maxFramesPerSecond / sizes.hop);
    // A group spans at most a quarter of the history, so a ring of four or more blocks holds at
    // least four groups. Below four blocks the quarter is 0 and is raised to 1.
    sizes.framesPerGroup = std::max (1, (int) std::min<double> (sizes.historyBlocks / 4, spectraPerHop));
    sizes.fftSize = params.getFftSize();
    sizes.budget = windowBudget (sizes.channels,
                                 sizes.historyBlocks,
                                 sizes.framesPerGroup,
                                 sizes.hop,
                                 (double) params.getSampleRate(),
                                 sizes.fftSize);
    return sizes;
}

int LoudnessHistory::slackFor (const Sizes& sizes) noexcept
{
    // The history holds the samples of the waiting jobs' windows, which the audio road queues without
    // copying in real time. A channel's job waits at most the queue's share of a channel (a reader that
    // keeps up takes it within a frame), and its reader copies it within a hop or two of taking it; one
    // that waits longer (a reader stalled for more than readerLagSeconds) loses its spectrum, as a job
    // dropped from a full queue does. Sized per channel, so that the memory stays linear in channels.
    const auto hops = (std::int64_t) sizes.budget.jobsPerChannel + 2;
    // Ten jobs at a hop of 512 give 12 x 512 = 6144 samples. The product is formed in 64 bits and
    // limited before the cast, so a huge hop cannot overflow int.
    return (int) std::min<std::int64_t> (hops * std::max (1, sizes.hop), std::numeric_limits<int>::max() / 4);
}

bool LoudnessHistory::windowsServe (const Sizes& sizes) const noexcept
{
    // Without windows (nothing reads the spectra) there is nothing to serve.
    if (! hasWindows())
        return true;
    // Source stands for Output too, because configure gives both the same sizes; Target's pool and
    // queue are kept empty and would always look too small.
    const auto& pool = windowPools[(std::size_t) poolIndex (MEASUREMENT_TYPE_SOURCE)];
    const auto& queue = jobQueues[(std::size_t) poolIndex (MEASUREMENT_TYPE_SOURCE)];
    // Larger than needed is good enough, so shrinking settings keep the existing pools and need no
    // rebuild.
    return pool.getWindowCount() >= sizes.budget.windowsPerChannel && pool.getSlack() >= slackFor (sizes) &&
           queue.getCapacity() >= (std::size_t) sizes.channels * (std::size_t) sizes.budget.jobsPerChannel;
}

// Tests the same conditions that make configure turn to a full rebuild, so true means that
// configure (false, ...) keeps the present storage.
bool LoudnessHistory::canConfigureInPlace() const noexcept
{
    if (engine == nullptr || rebuildNeeded)
        return false;
    const auto sizes = sizesNow();
    return sizes.channels == numChannels && windowsServe (sizes);
}

// Applies the engine's current sizes. The FFT size, window type and Kaiser beta take effect only
// in a full rebuild, and a change of them alone is not detected here, so the caller has to pass
// `full` for it. The order matters: windows go back to the old pools first, then the members are
// stored, then storage is resized. False means that no engine is attached or that the storage
// could not be built.
bool LoudnessHistory::configure (bool full, bool clear)
{
    if (engine == nullptr)
        return false;
    auto& params = engine->getParams();

    const auto sizes = sizesNow();
    const int channels = sizes.channels;
    const int hop = sizes.hop;
    const int newHistoryBlocks = sizes.historyBlocks;
    const bool hold = params.isHistogramHold();

    // Lanes exist for the channel count of the last full rebuild; another count (or a failed rebuild)
    // needs a new one, and so do sizes that need more windows than the pools lend.
    if (channels != numChannels || rebuildNeeded || ! windowsServe (sizes))
        full = true;
    ++layoutChanges;

    // Queued jobs and open groups hold pool windows: hand them back before anything is resized.
    for (auto& queue : jobQueues)
        queue.discard();
    // Must come before the rings shrink further down: a frame cut off by set_capacity would stay
    // in the sum and its window would not return to the pool. A full rebuild renews rings and
    // pools, so it can skip this.
    if (! full)
        drainRings (newHistoryBlocks, hold);
    returnPendingGroups();
    if (clear)
        emptyLanes (true);

    // Stored before the lane sets are prepared, because prepareLaneSet reads numChannels and
    // historyBlocks.
    numChannels = channels;
    hopSamples = hop;
    historyBlocks = newHistoryBlocks;
    guardBlocks = sizes.guardBlocks;
    framesPerGroup = sizes.framesPerGroup;

    bool ok = true;
    try
    {
        const std::size_t numSlots = (std::size_t) channels * numMeasurementTypes;
        if (full)
        {
            // Jobs taken before this point hold windows of the old pools; the new number makes
            // completeJob and dropJob ignore them.
            storageGeneration = nextGeneration();
            const int fftSize = sizes.fftSize;
            const int windowType = params.getInt (PARAM_INT_FFT_WINDOW_TYPE);
            const double kaiserBeta = params.getFloat (PARAM_FLOAT_KAISER_BETA);
            // Nothing reads spectra: no lanes (sums, peaks, rings) and no FFTs, pools without channels
            // (no windows, no sample histories), queues without room and no curve storage; a reader's
            // arrival rebuilds the history. Target spectra never come through windows.
            const bool withWindows = areWindowsWanted();
            for (auto* laneSet :
                 { &laneSets[0], &laneSets[1], &laneSets[2], &laneSets[3], &auxiliaryLaneSet })
            {
                // The call stands left of && so that every lane set is prepared even after an
                // earlier one has failed.
                if (withWindows)
                    ok = prepareLaneSet (*laneSet, fftSize, windowType, kaiserBeta) && ok;
                else
                    freeLanes (*laneSet);
            }
            for (int p = 0; p < numPools; ++p)
            {
                const bool fed = withWindows && p != poolIndex (MEASUREMENT_TYPE_TARGET);
                windowPools[(std::size_t) p].prepare (fftSize,
                                                      hop,
                                                      fed ? sizes.budget.windowsPerChannel : 0,
                                                      fed ? channels : 0,
                                                      fed ? slackFor (sizes) : 0);
                jobQueues[(std::size_t) p].setCapacity (
                    fed ? (std::size_t) channels * (std::size_t) sizes.budget.jobsPerChannel : 0);
            }
            weights.assign (numSlots, 0.0f);
            if (withWindows)
            {
                channelCurves.resize ((std::size_t) channels);
                for (auto& curve : channelCurves)
                    curve.reserve (curveReserve);
                scratch.reserve (curveReserve);
            }
            else
            {
                // Swapping with fresh vectors frees the memory, which clear would keep. One empty
                // curve per channel remains, so indexing by channel still works.
                std::vector<std::vector<float>> ((std::size_t) channels).swap (channelCurves);
                std::vector<float>().swap (scratch);
            }
            historyMaximum.reset ((std::uint64_t) historyBlocks, (std::uint64_t) channels);
        }
        // The open groups were handed back above, so counting starts again with an empty group, in
        // place as well as after a rebuild.
        groupCounters.assign (numSlots, 0.0f);
        // The rings were drained below the new length: a changed capacity keeps every slot.
        for (auto* laneSet : { &laneSets[0], &laneSets[1], &laneSets[2], &laneSets[3], &auxiliaryLaneSet })
            for (auto& lane : laneSet->lanes)
                if (lane.frames.capacity() != (std::size_t) historyBlocks)
                    lane.frames.set_capacity ((std::size_t) historyBlocks);
        historyMaximum.setWindow ((std::uint64_t) historyBlocks);
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }
    catch (const std::length_error&)
    {
        // A vector asked for more than its maximum size throws this; it counts as a failed build,
        // like running out of memory.
        ok = false;
    }

    for (auto& queue : jobQueues)
        queue.setInterval (hop);

    // After a failure the next configure is forced to be full, and until then canConfigureInPlace
    // is false and getJobTransform returns its default.
    rebuildNeeded = ! ok;
    if (! ok)
    {
        // Nothing half-built stays usable: every lane set is released and accumulation does nothing.
        for (auto& laneSet : laneSets)
            freeLanes (laneSet);
        freeLanes (auxiliaryLaneSet);
    }
    return ok;
}

//==============================================================================
LoudnessHistory::LaneSet* LoudnessHistory::laneSetFor (int measurementType, bool aux) noexcept
{
    // Only Output has auxiliary lanes; asking for them with another type gives null rather than
    // the ordinary lanes.
    if (aux)
        return measurementType == MEASUREMENT_TYPE_OUTPUT ? &auxiliaryLaneSet : nullptr;
    return isMeasurementType (measurementType) ? &laneSets[(std::size_t) measurementType] : nullptr;
}

const LoudnessHistory::LaneSet* LoudnessHistory::laneSetFor (int measurementType, bool aux) const noexcept
{
    return const_cast<LoudnessHistory*> (this)->laneSetFor (measurementType, aux);
}

// Has to return a reference, so a type without lanes falls back to the first lane set, or to the
// auxiliary one with `aux`. Code that must notice a wrong type uses laneSetFor and checks for
// null.
LoudnessHistory::LaneSet& LoudnessHistory::getLaneSet (int measurementType, bool aux) noexcept
{
    if (auto* laneSet = laneSetFor (measurementType, aux))
        return *laneSet;
    return aux ? auxiliaryLaneSet : laneSets[0];
}

PluginFFT& LoudnessHistory::getFft (int measurementType, bool aux) noexcept
{
    return getLaneSet (measurementType, aux).fft;
}

const LoudnessHistory::Lane*
LoudnessHistory::getLane (int channel, int measurementType, bool aux) const noexcept
{
    const auto* laneSet = laneSetFor (measurementType, aux);
    // Checked against the lanes themselves, not numChannels: after a failed build, or while no
    // spectra are wanted, there are channels but no lanes.
    if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size())
        return nullptr;
    return &laneSet->lanes[(std::size_t) channel];
}

// Dropping const is allowed because this method runs on a non-const object. The pointer is only
// good as long as the lane's storage; a full configure may free or replace it.
float* LoudnessHistory::getSum (int channel, int measurementType, bool aux) noexcept
{
    const auto* lane = getLane (channel, measurementType, aux);
    return lane != nullptr ? const_cast<float*> (lane->sum.data()) : nullptr;
}

float* LoudnessHistory::getPeak (int channel, int measurementType, bool aux) noexcept
{
    const auto* lane = getLane (channel, measurementType, aux);
    return lane != nullptr ? const_cast<float*> (lane->peak.data()) : nullptr;
}

float* LoudnessHistory::getPending (int channel, int measurementType, bool aux) noexcept
{
    const auto* lane = getLane (channel, measurementType, aux);
    return lane != nullptr ? lane->pending : nullptr;
}

// Replaces the pointer without returning the previous window; whoever sets a new one has to have
// dealt with the old one.
void LoudnessHistory::setPending (int channel, int measurementType, float* pending, bool aux) noexcept
{
    if (const auto* lane = getLane (channel, measurementType, aux))
    {
        const_cast<Lane*> (lane)->pending = pending;
        ++const_cast<Lane*> (lane)->edits;
    }
}

std::int64_t LoudnessHistory::getPushCount (int channel, int measurementType, bool aux) const noexcept
{
    const auto* lane = getLane (channel, measurementType, aux);
    return lane != nullptr ? lane->pushes : 0;
}

std::uint64_t LoudnessHistory::getLaneChanges (int channel, int measurementType, bool aux) const noexcept
{
    const auto* lane = getLane (channel, measurementType, aux);
    return lane != nullptr ? lane->changes : 0;
}

float LoudnessHistory::getWeight (int channel, int measurementType) const noexcept
{
    if (channel < 0 || ! isMeasurementType (measurementType) ||
        slot (channel, measurementType) >= weights.size())
        return 0.0f;
    return weights[slot (channel, measurementType)];
}

int LoudnessHistory::getGroupCounter (int channel, int measurementType) const noexcept
{
    if (channel < 0 || ! isMeasurementType (measurementType) ||
        slot (channel, measurementType) >= groupCounters.size())
        return 0;
    // Counters are stored as floats and cut to a whole number here.
    return (int) groupCounters[slot (channel, measurementType)];
}

PluginWindowPool* LoudnessHistory::getWindowPool (int measurementType) noexcept
{
    const int index = poolIndex (measurementType);
    return index >= 0 ? &windowPools[(std::size_t) index] : nullptr;
}

LoudnessSpectrumQueue* LoudnessHistory::getJobQueue (int measurementType) noexcept
{
    const int index = poolIndex (measurementType);
    return index >= 0 ? &jobQueues[(std::size_t) index] : nullptr;
}

// Accepts null, types without a pool and channels the pool does not have, so clean-up code can
// call it unconditionally. The pool's own channel count is used because a pool may have been
// prepared with none.
void LoudnessHistory::releaseWindow (int channel, int measurementType, float* window) noexcept
{
    auto* pool = getWindowPool (measurementType);
    if (pool == nullptr || window == nullptr || channel < 0 || channel >= pool->getNumChannels())
        return;
    pool->releaseWindow (channel, window);
}

//==============================================================================
void LoudnessHistory::advanceJobClocks() noexcept
{
    if (! delayJobs)
        return;
    for (auto& queue : jobQueues)
        queue.advanceClock();
}

double LoudnessHistory::getJobClock() const noexcept
{
    return jobQueues[0].getLastTick();
}

double LoudnessHistory::getNextJobTime() const noexcept
{
    return jobQueues[0].getNextJobTime();
}

LoudnessHistory::JobTransform LoudnessHistory::getJobTransform() const noexcept
{
    // Source speaks for all lane sets, since configure prepares each with the same size, window
    // type and Kaiser beta.
    const auto& laneSet = laneSets[MEASUREMENT_TYPE_SOURCE];
    if (rebuildNeeded || ! laneSet.fft.isPrepared())
        return {};
    return { laneSet.fft.getSize(), laneSet.windowType, laneSet.fft.getWindowParameter() };
}

// Takes the earliest job that is due across all queues. The job is stamped with the storage
// generation, and the caller then has to pass it to one of the complete methods or to dropJob, or
// its window stays lent.
bool LoudnessHistory::takeDueJob (TakenJob& job) noexcept
{
    if (engine == nullptr)
        return false;
    const double now = getClockSamples();
    LoudnessSpectrumQueue* first = nullptr;
    // The strict comparison lets the lower queue win a tie: with front times 300, 200 and 200 at
    // clock 250, the second queue is chosen.
    for (auto& queue : jobQueues)
        if (queue.getFrontTime() <= now && (first == nullptr || queue.getFrontTime() < first->getFrontTime()))
            first = &queue;
    LoudnessSpectrumQueue::Job taken;
    if (first == nullptr || ! first->takeDue (now, taken))
        return false;
    job = { taken.channel, taken.measurementType, taken.samples, storageGeneration };
    return true;
}

bool LoudnessHistory::copyJobSamples (const TakenJob& job,
                                      int offset,
                                      int count,
                                      float* destination) const noexcept
{
    const int index = poolIndex (job.measurementType);
    if (! isJobCurrent (job) || index < 0 || job.window == nullptr)
        return false;
    return windowPools[(std::size_t) index].copyWindowSamples (
        job.channel, job.window, offset, count, destination);
}

// A job from older storage is left alone, not even released, because its window belongs to pools
// that have since been replaced or swapped.
void LoudnessHistory::completeJob (const TakenJob& job, const float* magnitudes, int numBins) noexcept
{
    if (job.generation != storageGeneration)
        return;
    auto* laneSet = laneSetFor (job.measurementType, false);
    // Magnitudes that are absent or of another bin count would not fit the lane's sum, so the
    // window just goes back. A job without a window skips this test and still reaches the
    // accumulation.
    if (job.window != nullptr &&
        (laneSet == nullptr || magnitudes == nullptr || numBins != laneSet->fft.getNumBins()))
    {
        releaseWindow (job.channel, job.measurementType, job.window);
        return;
    }
    accumulateMagnitudes (job.channel, job.measurementType, job.window, magnitudes);
}

void LoudnessHistory::completeJobDeferringPeak (const TakenJob& job,
                                                const float* magnitudes,
                                                int numBins) noexcept
{
    if (job.generation != storageGeneration)
        return;
    auto* laneSet = laneSetFor (job.measurementType, false);
    if (job.window != nullptr &&
        (laneSet == nullptr || magnitudes == nullptr || numBins != laneSet->fft.getNumBins()))
    {
        releaseWindow (job.channel, job.measurementType, job.window);
        return;
    }
    // Without a window the magnitudes are passed as null, whatever the caller supplied.
    accumulateGrouped (
        job.channel, job.measurementType, job.window, job.window != nullptr ? magnitudes : nullptr, true);
}

void LoudnessHistory::dropJob (const TakenJob& job) noexcept
{
    if (job.generation == storageGeneration)
        releaseWindow (job.channel, job.measurementType, job.window);
}

// The counter is shared by all histories in the process, so two of them cannot hold the same
// generation and a job from one does not match the other after swapStorage. Numbers start at 1.
// Relaxed order is enough because only uniqueness matters.
std::uint64_t LoudnessHistory::nextGeneration() noexcept
{
    static std::atomic<std::uint64_t> counter { 0 };
    return counter.fetch_add (1, std::memory_order_relaxed) + 1;
}

double LoudnessHistory::getClockSamples() const noexcept
{
    if (engine == nullptr)
        return 0.0;
    auto& params = engine->getParams();
    // The engine clock expressed in samples: 500 ms at 48000 Hz give 24000.
    return params.getEngineClockMs() * (double) params.getSampleRate() / millisecondsPerSecond;
}

//==============================================================================
void LoudnessHistory::queueSpectrum (int channel, int measurementType, float* window, bool offline) noexcept
{
    auto* queue = getJobQueue (measurementType);
    // The caller hands the window over in either case: it is queued, or returned to its pool at
    // once when nothing is published.
    if (! publishing || queue == nullptr)
    {
        releaseWindow (channel, measurementType, window);
        return;
    }
    (void) queue->push (channel, window, measurementType, offline, getClockSamples());
}

void LoudnessHistory::flushSpectra() noexcept
{
    const double now = getClockSamples();
    for (auto& queue : jobQueues)
        queue.flush (true, now);
}

void LoudnessHistory::discardSpectra() noexcept
{
    // Read once, so that all queues are flushed at the same time value.
    const double now = getClockSamples();
    for (auto& queue : jobQueues)
    {
        queue.discard();
        queue.flush (false, now);
    }
}

void LoudnessHistory::swapStorage (LoudnessHistory& other) noexcept
{
    const auto swapLaneSet = [] (LaneSet& a, LaneSet& b) {
        a.lanes.swap (b.lanes);
        a.fft.swap (b.fft);
        std::swap (a.windowType, b.windowType);
    };
    // Both sides get new numbers instead of swapping the old ones, so jobs taken from either
    // before the swap are ignored. The layout counts are likewise raised, not swapped, so that a
    // reader of either object sees a change.
    storageGeneration = nextGeneration();
    other.storageGeneration = nextGeneration();
    ++layoutChanges;
    ++other.layoutChanges;
    std::swap (numChannels, other.numChannels);
    std::swap (hopSamples, other.hopSamples);
    std::swap (historyBlocks, other.historyBlocks);
    std::swap (guardBlocks, other.guardBlocks);
    std::swap (framesPerGroup, other.framesPerGroup);
    std::swap (delayJobs, other.delayJobs);
    std::swap (rebuildNeeded, other.rebuildNeeded);
    std::swap (historyMaximum, other.historyMaximum);
    for (std::size_t m = 0; m < laneSets.size(); ++m)
        swapLaneSet (laneSets[m], other.laneSets[m]);
    swapLaneSet (auxiliaryLaneSet, other.auxiliaryLaneSet);
    // Only the jobs change sides. They have to move together with windowPools below, since each
    // job points to a window of its pool.
    for (std::size_t q = 0; q < jobQueues.size(); ++q)
        jobQueues[q].swapJobs (other.jobQueues[q]);
    std::swap (windowPools, other.windowPools);
    groupCounters.swap (other.groupCounters);
    weights.swap (other.weights);
    channelCurves.swap (other.channelCurves);
    scratch.swap (other.scratch);
}

//==============================================================================
void LoudnessHistory::resetPeaks() noexcept
{
    for (auto& laneSet : laneSets)
        resetLanePeaks (laneSet, -1);
    resetLanePeaks (auxiliaryLaneSet, -1);
}

// Frees the arrays, the transform and the lanes, but returns no windows to the pools, neither
// those of the frames nor an open group's. Callers either renew the pools afterwards or give up
// the storage.
void LoudnessHistory::freeLanes (LaneSet& laneSet) noexcept
{
    for (auto& lane : laneSet.lanes)
    {
        lane.sum = {};
        lane.peak = {};
        lane.pending = nullptr;
    }
    laneSet.fft.release();
    // Swapping with an empty vector releases the memory as well, and getLane then finds no lane
    // for any channel.
    std::vector<Lane>().swap (laneSet.lanes);
}
