/*
 * Copies what the renderers show out of the live engine into a LoudnessRenderFrame. prepare sizes
 * the frame and the job runner to the engine's current shape and must succeed before collect
 * delivers anything; a frame marked stale needs preparing again. collect finishes pending spectrum
 * jobs, then copies history, timeline, ranges, snapshots and unlocked values, the later steps
 * using what the earlier ones left in the frame. Long copies are split into short lock holds, with
 * the engine's shape checked again between them, and underLock times each hold for the statistics.
 */
#include "loudness/gui/model/LoudnessEngineModel.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/measurement/LoudnessLockOrder.h"
#include "loudness/measurement/LoudnessSpectrumJobRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace
{
// The frame names the engine's publication values by index; the two lists stay in step.
static_assert ((int) LoudnessRenderFrame::PUBLICATION_DISPLAY_GAIN ==
               (int) Loudness::PUBLICATION_DISPLAY_GAIN);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_SHADER == (int) Loudness::PUBLICATION_SHADER);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_OUTPUT_PEAK == (int) Loudness::PUBLICATION_OUTPUT_PEAK);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_OUTPUT_PEAK_HOLD ==
               (int) Loudness::PUBLICATION_OUTPUT_PEAK_HOLD);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_VIBE_PHASE == (int) Loudness::PUBLICATION_VIBE_PHASE);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_GAIN_REDUCTION ==
               (int) Loudness::PUBLICATION_GAIN_REDUCTION);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_GAIN_DELTA == (int) Loudness::PUBLICATION_GAIN_DELTA);
static_assert ((int) LoudnessRenderFrame::PUBLICATION_LOOKAHEAD_LOUDNESS ==
               (int) Loudness::PUBLICATION_LOOKAHEAD_LOUDNESS);
static_assert (LoudnessRenderFrame::numPublicationValues == Loudness::numPublicationValues);

using Clock = std::chrono::steady_clock;

// A real transform of N samples has N / 2 + 1 distinct bins, from zero frequency up to half the
// sample rate: 4096 gives 2049. A size of zero or less, as before the history is configured, gives
// no bins.
int binsOf (int fftSize) noexcept
{
    return fftSize > 0 ? fftSize / 2 + 1 : 0;
}

/** The contour filter of the main stream when it keeps response curves. [engine mutex] */
LoudnessContour* curveFilter (Loudness& engine) noexcept
{
    // The pointer is good only while the engine mutex is held, so each hold that needs the filter
    // looks it up again instead of keeping it from an earlier one.
    auto* filter = engine.getMainStream().state.contourFilter.get();
    return filter != nullptr && filter->hasCurves() ? filter : nullptr;
}

void sizeSpectrum (LoudnessFrameSpectrum& spectrum, int bins)
{
    // These assigns may allocate and so may throw, which is why they belong to prepare and its
    // catch. The peaks start at negative infinity, the level of silence in decibels, while the
    // sums start at zero.
    spectrum.sum.assign ((std::size_t) bins, 0.0f);
    spectrum.peak.assign ((std::size_t) bins, negativeInfinity);
    spectrum.weight = 0.0f;
    spectrum.pushes = 0;
    spectrum.present = false;
}
} // namespace

//==============================================================================
LoudnessEngineModel::LoudnessEngineModel (Loudness& engineToRead, const Settings& settingsToUse)
    : engine (engineToRead),
      settings (settingsToUse),
      reader (std::make_unique<LoudnessPublicationReader> (
          engineToRead, LoudnessPublicationReader::Needs::spectraAndCurves)),
      runner (std::make_unique<LoudnessSpectrumJobRunner>())
{}

LoudnessEngineModel::LoudnessEngineModel (Loudness& engineToRead)
    : LoudnessEngineModel (engineToRead, Settings {})
{}

LoudnessEngineModel::~LoudnessEngineModel()
{
    // Windows still held by the runner belong to the history's jobs and must go back under the
    // engine mutex before the runner is destroyed. With none held, the mutex is not touched.
    if (runner->getNumHeld() > 0)
    {
        const std::lock_guard lock (engine.engineMutex);
        runner->dropAll (engine.history);
    }
}

void LoudnessEngineModel::setReading (bool shouldRead)
{
    if (shouldRead == isReading())
        return;
    // Only the reader is made anew; the runner stays through both switches, so turning reading on
    // needs no new runner here.
    if (shouldRead)
    {
        reader = std::make_unique<LoudnessPublicationReader> (
            engine, LoudnessPublicationReader::Needs::spectraAndCurves);
        return;
    }
    // Collecting may stop for a long time after this, so held windows are returned now and not at
    // the next prepare.
    if (runner->getNumHeld() > 0)
    {
        const std::lock_guard lock (engine.engineMutex);
        runner->dropAll (engine.history);
    }
    reader.reset();
}

std::uint64_t LoudnessEngineModel::getPublicationStamp() const noexcept
{
    // Mixed so that a change of any one part changes the stamp.
    std::uint64_t stamp = 1469598103934665603ull;
    // Multiplying by an odd number and the xor with a shifted copy can both be undone in 64 bits,
    // so two stamps that differ in a single mixed value stay different. The shift also brings high
    // bits down, which the multiplication alone never does.
    const auto mix = [&stamp] (std::uint64_t value) {
        stamp = (stamp ^ value) * 1099511628211ull;
        stamp ^= stamp >> 29;
    };
    mix ((std::uint64_t) engine.getProcessedSampleCount());
    // The step through 32 unsigned bits keeps a negative state from being sign-extended: -1 is
    // mixed as 4294967295 and leaves the upper half zero.
    mix ((std::uint64_t) (std::uint32_t) engine.getOptimizationState());
    mix ((std::uint64_t) (std::uint32_t) engine.getPlaybackState());
    mix (engine.getRebuildCount());
    return stamp;
}

template <typename Mutex, typename Fn>
void LoudnessEngineModel::underLock (HoldSite site, Mutex& mutex, Fn&& fn) noexcept
{
    // The lock comes before the clock, so the figure is the time others may be kept waiting, not
    // the time this thread waited. noteHold itself runs with the lock still held. The function is
    // noexcept: anything thrown by fn ends the process, so allocation has no place in these
    // callables.
    const std::lock_guard lock (mutex);
    const auto start = Clock::now();
    fn();
    noteHold (site, std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count());
}

namespace
{
void raiseTo (std::atomic<std::int64_t>& longest, std::int64_t value) noexcept
{
    // When the exchange fails, current receives the value now stored, and the loop goes on only
    // while the new value is still larger. Two threads raising at once therefore leave the larger
    // of their values.
    auto current = longest.load (std::memory_order_relaxed);
    while (value > current && ! longest.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {}
}
} // namespace

const char* LoudnessEngineModel::getHoldSiteName (int site) noexcept
{
    switch (site)
    {
        case HOLD_SHAPE:
            return "shape";
        case HOLD_JOB_TAKE:
            return "job taken";
        case HOLD_JOB_COMPLETE:
            return "job handed back";
        case HOLD_LANE:
            return "lane";
        case HOLD_CURVE:
            return "curve";
        case HOLD_TIMELINE:
            return "timeline";
        case HOLD_DISTRIBUTION:
            return "distribution";
        case HOLD_PEAK:
            return "peak hold";
        case HOLD_SNAPSHOT:
            return "snapshot";
        default:
            return "?";
    }
}

void LoudnessEngineModel::noteHold (HoldSite site, std::int64_t nanoseconds) noexcept
{
    // Each hold is recorded twice, under its site and over all sites, so the totals need no
    // summing when read.
    raiseTo (longestHoldNsBySite[(std::size_t) site], nanoseconds);
    holds.fetch_add (1, std::memory_order_relaxed);
    // Bucket k holds times from k up to just below k + 1 times holdBucketNs, and the last bucket
    // also takes everything longer. The clamp keeps the index inside the array for any time.
    const auto bucket =
        (std::size_t) std::clamp<std::int64_t> (nanoseconds / holdBucketNs, 0, numHoldBuckets - 1);
    holdBuckets[bucket].fetch_add (1, std::memory_order_relaxed);
    holdBucketsBySite[(std::size_t) site][bucket].fetch_add (1, std::memory_order_relaxed);
    totalHoldNs.fetch_add (nanoseconds, std::memory_order_relaxed);
    raiseTo (longestHoldNs, nanoseconds);
}

LoudnessEngineModel::Statistics LoudnessEngineModel::getStatistics() const noexcept
{
    // The counters are loaded one by one without a lock, so a hold noted meanwhile may be in one
    // figure and not yet in another. Code that compares them should allow for small differences.
    Statistics statistics;
    statistics.collects = collects.load (std::memory_order_relaxed);
    statistics.holds = holds.load (std::memory_order_relaxed);
    statistics.longestHoldNs = longestHoldNs.load (std::memory_order_relaxed);
    statistics.totalHoldNs = totalHoldNs.load (std::memory_order_relaxed);
    statistics.jobsCompleted = jobsCompleted.load (std::memory_order_relaxed);
    for (std::size_t b = 0; b < holdBuckets.size(); ++b)
        statistics.holdBuckets[b] = holdBuckets[b].load (std::memory_order_relaxed);
    for (std::size_t s = 0; s < longestHoldNsBySite.size(); ++s)
    {
        statistics.longestHoldNsBySite[s] = longestHoldNsBySite[s].load (std::memory_order_relaxed);
        for (std::size_t b = 0; b < holdBuckets.size(); ++b)
            statistics.holdBucketsBySite[s][b] = holdBucketsBySite[s][b].load (std::memory_order_relaxed);
    }
    return statistics;
}

std::int64_t LoudnessEngineModel::Statistics::holdPercentileNs (double fraction, int site) const noexcept
{
    // A site outside the valid range, such as -1, selects the figures over all sites.
    const bool one = site >= 0 && site < NUM_HOLD_SITES;
    const auto& buckets = one ? holdBucketsBySite[(std::size_t) site] : holdBuckets;
    const auto longest = one ? longestHoldNsBySite[(std::size_t) site] : longestHoldNs;
    std::uint64_t total = 0;
    for (const auto count : buckets)
        total += count;
    if (total == 0)
        return 0;
    // The result is the upper edge of the bucket that contains the wanted hold. With 8 holds, 6 in
    // bucket 0 and 2 in bucket 3, a fraction of 0.875 wants the 7th; 6 are seen after bucket 0 and
    // 8 after bucket 3, so the answer is 4 x holdBucketNs, or the longest hold if that is shorter.
    // The last bucket has no upper edge, so it answers with the longest hold.
    const auto wanted = (std::uint64_t) std::ceil (std::clamp (fraction, 0.0, 1.0) * (double) total);
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < buckets.size(); ++b)
    {
        seen += buckets[b];
        if (seen >= wanted)
            return b + 1 < buckets.size() ? std::min ((std::int64_t) (b + 1) * holdBucketNs, longest)
                                          : longest;
    }
    return longest;
}

std::uint64_t LoudnessEngineModel::Statistics::countHoldsFrom (std::int64_t nanoseconds,
                                                               int site) const noexcept
{
    const bool one = site >= 0 && site < NUM_HOLD_SITES;
    const auto& buckets = one ? holdBucketsBySite[(std::size_t) site] : holdBuckets;
    std::uint64_t count = 0;
    // The limit is rounded down to the start of its bucket, so the count works in whole buckets: a
    // limit of 2.5 bucket widths counts from bucket 2 on, including holds between 2 and 2.5
    // widths. A limit past the last bucket counts that bucket alone.
    for (auto b = (std::size_t) std::clamp<std::int64_t> (nanoseconds / holdBucketNs, 0, numHoldBuckets - 1);
         b < buckets.size();
         ++b)
        count += buckets[b];
    return count;
}

void LoudnessEngineModel::resetStatistics() noexcept
{
    // The counters are cleared one at a time, so a hold noted during the reset can remain in some
    // of them and be lost from others.
    collects.store (0, std::memory_order_relaxed);
    holds.store (0, std::memory_order_relaxed);
    longestHoldNs.store (0, std::memory_order_relaxed);
    totalHoldNs.store (0, std::memory_order_relaxed);
    jobsCompleted.store (0, std::memory_order_relaxed);
    for (auto& bucket : holdBuckets)
        bucket.store (0, std::memory_order_relaxed);
    for (auto& longest : longestHoldNsBySite)
        longest.store (0, std::memory_order_relaxed);
    for (auto& site : holdBucketsBySite)
        for (auto& bucket : site)
            bucket.store (0, std::memory_order_relaxed);
}

//==============================================================================
bool LoudnessEngineModel::prepare (LoudnessRenderFrame& frame)
{
    int channels = 0, curveSize = 0;
    LoudnessHistory::JobTransform transform;
    // Only the sizes are read under the mutex; the allocations they lead to come after it is
    // released, so the audio thread does not wait for them. If the engine changes shape in
    // between, copyHistory finds the difference and marks the frame stale.
    underLock (HOLD_SHAPE, engine.engineMutex, [&] {
        channels = engine.history.getNumChannels();
        transform = engine.history.getJobTransform();
        if (auto* filter = curveFilter (engine))
        {
            // The filter may have more channels than the history, and one channel capacity has to
            // cover both the lanes and the curves.
            channels = std::max (channels, filter->getNumChannels());
            curveSize = filter->getResponseSize();
        }
        // Windows still held go back before the runner is rebuilt (collect hands every job back, so
        // this only matters after a collect that could not).
        runner->dropAll (engine.history);
    });

    // Cleared first and set again only at the very end, so after a failure halfway collect does
    // not write into buffers of mixed sizes.
    frame.prepared = false;
    try
    {
        const auto perChannel = (std::size_t) channels;
        const int bins = binsOf (transform.size);
        for (auto& type : frame.spectra)
        {
            type.resize (perChannel);
            for (auto& spectrum : type)
                sizeSpectrum (spectrum, bins);
        }
        // The target's snapshot holds a response curve and the others hold spectra, so the
        // snapshot records are sized for the longer of the two.
        const int snapshotBins = std::max (bins, curveSize);
        for (auto& type : frame.snapshots)
        {
            type.resize (perChannel);
            for (auto& snapshot : type)
            {
                snapshot.sum.assign ((std::size_t) snapshotBins, 0.0f);
                snapshot.present = false;
            }
        }
        frame.snapshotBins = {};
        frame.auxiliaryOutput.resize (perChannel);
        for (auto& spectrum : frame.auxiliaryOutput)
            sizeSpectrum (spectrum, bins);
        frame.historyPeakDb.assign (perChannel, negativeInfinity);
        frame.channelNames.resize (perChannel);
        for (int c = 0; c < channels; ++c)
            frame.channelNames[(std::size_t) c] = engine.getChannelName (c).toStdString();
        frame.curves.resize (perChannel);
        for (auto& curve : frame.curves)
            curve.assign ((std::size_t) curveSize, 0.0f);
        frame.curveChanged.assign (perChannel, 0);
        // One entry more than the channels: copyRanges uses it for the reading over all channels.
        frame.ranges.assign (perChannel + 1, LoudnessFrameRanges {});
        frame.transferOutput.assign ((std::size_t) std::max (0, settings.transferPoints), 0.0f);
        // One flat array with a row of timelineBlocks entries per channel; block b of channel c is
        // at c x timelineBlocks + b. A negative setting counts as no blocks.
        frame.timeline.assign (perChannel * (std::size_t) std::max (0, settings.timelineBlocks), {});
        frame.distributionLevels.assign ((std::size_t) std::max (0, settings.distributionPoints),
                                         negativeInfinity);
        // The runner is prepared with the same transform the spectra were sized for. If it
        // refuses, the frame stays unprepared although its vectors have been resized.
        if (! runner->prepare (transform, settings.maxJobsPerFrame))
            return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // The copies clamp to these capacities instead of asking the vectors, so they must state
    // exactly what was allocated above.
    frame.capacityChannels = channels;
    frame.capacityBins = binsOf (transform.size);
    frame.capacityCurve = curveSize;
    frame.capacitySnapshotBins = std::max (binsOf (transform.size), curveSize);
    frame.capacityTimeline = std::max (0, settings.timelineBlocks);
    frame.capacityDistribution = std::max (0, settings.distributionPoints);
    frame.capacityTransfer = std::max (0, settings.transferPoints);
    frame.stale = false;
    frame.prepared = true;
    return true;
}

//==============================================================================
void LoudnessEngineModel::collect (LoudnessRenderFrame& frame) noexcept
{
    const LoudnessLockOrder::ScopedRenderThread renderThread;
    collects.fetch_add (1, std::memory_order_relaxed);
    // The sequence grows even for a frame that is not prepared, so each call to collect can be
    // told from the one before.
    ++frame.sequence;
    frame.spectrumJobsCompleted = 0;
    if (! frame.prepared)
    {
        frame.stale = true;
        return;
    }
    frame.stale = false;
    // The order matters. Jobs finish first so that the lanes copied next include them; copyHistory
    // then sets the channel count, bins and curve size that copyRanges and copySnapshots rely on,
    // and a snapshot capture takes its data from the spectra and curves already in this frame.
    runSpectrumJobs (frame);
    copyHistory (frame);
    copyTimelineAndDistribution (frame);
    copyRanges (frame);
    copySnapshots (frame);
    copyUnlocked (frame);
}

void LoudnessEngineModel::runSpectrumJobs (LoudnessRenderFrame& frame) noexcept
{
    auto& history = engine.history;
    // Completing a job then leaves the peak hold aside; holdDuePeak makes it later in bounded
    // runs, just before the lane is copied.
    runner->setDeferPeakHold (true);
    // Each job is taken under a hold of its own, and its window copied in bounded runs.
    for (int taken = 0; taken < settings.maxJobsPerFrame; ++taken)
    {
        bool took = false;
        underLock (HOLD_JOB_TAKE, engine.engineMutex, [&] { took = runner->takeUncopied (history); });
        // An empty take means no job is waiting, so the remaining turns would only take the mutex
        // for nothing.
        if (! took)
            break;
    }
    // Each pass copies one step and releases the mutex before the next, so a long window does not
    // become one long hold. With nothing held, the loop takes no lock.
    for (bool more = runner->getNumHeld() > 0; more;)
        underLock (HOLD_JOB_TAKE, engine.engineMutex, [&] { more = runner->copyStep (history, stepValues); });
    // The transforms, with no lock held.
    runner->transformAll();
    // Each result goes back as a staged accumulation: a run of bins per hold computed beside the lane,
    // which changes only in the last hold, in constant time.
    for (int held = runner->getNumHeld(); held > 0; --held)
        for (bool more = true; more;)
            underLock (HOLD_JOB_COMPLETE, engine.engineMutex, [&] {
                // completeStep reports whether the job in hand needs another step. The outer loop
                // took its count before the first hand-back, so a number of held jobs that shrinks
                // along the way does not shorten it.
                more = runner->completeStep (history, resultStepBins);
            });

    const auto completed = runner->getNumCompleted();
    const auto before = jobsCompleted.exchange (completed, std::memory_order_relaxed);
    frame.spectrumJobsCompleted = (int) (completed - before);
    // The runner no longer fits the history's transform; the stale mark asks for a new prepare,
    // which builds it again.
    if (runner->needsPrepare())
        frame.stale = true;
}

void LoudnessEngineModel::holdDuePeak (int channel, int type, int bins) noexcept
{
    auto& history = engine.history;
    bool due = false;
    std::uint64_t changes = 0;
    underLock (HOLD_PEAK, engine.engineMutex, [&] {
        // The change count is read in the same hold as the due flag, so the two describe the same
        // state of the lane.
        due = history.isPeakHoldDue (channel, type);
        changes = history.getLaneChanges (channel, type, false);
    });
    if (! due)
        return;
    for (int first = 0; first < bins; first += stepValues)
        underLock (HOLD_PEAK, engine.engineMutex, [&] {
            // The final run is cut to the bins that are left, so no run passes the end of the
            // lane.
            history.holdPeakRange (channel, type, first, std::min (stepValues, bins - first));
        });
    // The count handed over is the one from before the runs, not the present one. The mark thus
    // speaks for the lane as it was at the start, and a change made between runs is not passed off
    // as held.
    underLock (HOLD_PEAK, engine.engineMutex, [&] { history.markPeakHeld (channel, type, changes); });
}

void LoudnessEngineModel::copyHistory (LoudnessRenderFrame& frame) noexcept
{
    auto& history = engine.history;
    int channels = 0, curveChannels = 0;
    underLock (HOLD_SHAPE, engine.engineMutex, [&] {
        const auto transform = history.getJobTransform();
        channels = history.getNumChannels();
        frame.fftSize = transform.size;
        frame.hopSamples = history.getHopSamples();
        frame.historyBlocks = history.getHistoryBlocks();
        auto* filter = curveFilter (engine);
        curveChannels = filter != nullptr ? filter->getNumChannels() : 0;
        frame.curveSize = filter != nullptr ? filter->getResponseSize() : 0;
        // More channels than prepared, a different bin count or a longer curve make the frame
        // stale. Fewer channels do not: a frame prepared for 6 still serves 2, and the other 4
        // spectra are marked absent below.
        if (channels > frame.capacityChannels || curveChannels > frame.capacityChannels ||
            binsOf (transform.size) != frame.capacityBins || frame.curveSize > frame.capacityCurve)
            frame.stale = true;
        // The comparison above needs the engine's real numbers, so the clamping comes after it.
        // From here on the counts fit the buffers, and a stale frame can still be filled without
        // writing past them.
        channels = std::min (channels, frame.capacityChannels);
        curveChannels = std::min (curveChannels, frame.capacityChannels);
        frame.numChannels = channels;
        frame.numBins = std::min (binsOf (transform.size), frame.capacityBins);
        frame.curveSize = std::min (frame.curveSize, frame.capacityCurve);
        auto& maximum = history.getHistoryMaximum();
        // The loop runs over the capacity, not the current channels, so a channel that has gone
        // away falls back to negative infinity and does not keep its last peak.
        for (int c = 0; c < frame.capacityChannels; ++c)
            frame.historyPeakDb[(std::size_t) c] =
                c < channels ? maximum.getLane ((std::size_t) c).getCurrent() : negativeInfinity;
        // The changed mark is taken before the curve is copied. Taken afterwards, it could swallow
        // a change that arrived during the copy.
        for (int c = 0; c < curveChannels; ++c)
            frame.curveChanged[(std::size_t) c] = filter->takeCurveChanged (c) ? 1 : 0;
        // The look-ahead's filling: the stream state is the engine mutex's.
        frame.blockSamples = engine.getParams().getBlockSize();
        frame.latencySamples = (std::int64_t) engine.getProcessingLatency() + engine.getLookaheadLatency();
        // What has been written can exceed the delay, so the fill stops at the latency: 10 hops of
        // 512 samples are 5120, and with a latency of 4096 the frame reports 4096, a full buffer.
        frame.bufferedSamples =
            std::min (engine.getHopsWritten() * (std::int64_t) frame.blockSamples, frame.latencySamples);
    });

    // A lane (two arrays of up to 32,769 values) is copied in bounded runs, each under a hold of its
    // own. The lane's change count before the first run and after the last tells whether the copy is of
    // one moment; if not, it is made again (a few times at most: a lane the audio thread changes on
    // every block is then shown as copied, from moments a block apart).
    const int bins = frame.numBins;
    const auto copyLane = [&] (LoudnessFrameSpectrum& record, int channel, int type, bool aux) {
        // The due peak hold is made before the lane is read, so the copied peaks include it.
        // holdDuePeak works on the main lanes only, so the auxiliary ones skip it.
        if (! aux)
            holdDuePeak (channel, type, bins);
        for (int attempt = 0; attempt < maxLaneCopyAttempts; ++attempt)
        {
            bool present = true;
            std::uint64_t generation = 0, changes = 0;
            underLock (HOLD_LANE, engine.engineMutex, [&] {
                const auto* lane = history.getLane (channel, type, aux);
                // The lane is usable only if the channel still exists, storage is allocated and
                // its transform has the bin count the record was sized for. A lane of another size
                // would not fit the copy below.
                present = channel < history.getNumChannels() && history.isConfigured() && lane != nullptr &&
                          lane->sum.data() != nullptr && lane->peak.data() != nullptr &&
                          history.getFft (type, aux).getNumBins() == bins;
                generation = history.getStorageGeneration();
                changes = history.getLaneChanges (channel, type, aux);
                // The weight is read in the same hold as the change count, so when the count is
                // unchanged after the last run, weight and sums belong together.
                record.weight = history.getWeight (channel, type);
                record.pushes = history.getPushCount (channel, type, aux);
            });
            // Cleared before any copying, so leaving early because the lane or its storage went
            // away shows no spectrum instead of half of one.
            record.present = false;
            if (! present)
                return;
            bool same = true;
            for (int first = 0; first < bins && same; first += stepValues)
                underLock (HOLD_LANE, engine.engineMutex, [&] {
                    // The lane is looked up again in each hold, since a reconfiguration between
                    // holds may have freed the arrays an earlier pointer led to.
                    const auto* lane = history.getLane (channel, type, aux);
                    // The generation shows that the storage was replaced even when the new lane
                    // has the same size, which the bin count alone would miss.
                    same = lane != nullptr && history.getStorageGeneration() == generation &&
                           history.getFft (type, aux).getNumBins() == bins;
                    if (! same)
                        return;
                    const int count = std::min (stepValues, bins - first);
                    std::copy_n (lane->sum.data() + first, count, record.sum.data() + first);
                    std::copy_n (lane->peak.data() + first, count, record.peak.data() + first);
                    // Checked after every run and not only the last, so a lane that has changed
                    // ends the attempt without taking further holds.
                    same = history.getLaneChanges (channel, type, aux) == changes;
                });
            if (same)
            {
                record.present = true;
                return;
            }
            if (history.getStorageGeneration() != generation)
                return; // the storage went: the frame is stale anyway
        }
        record.present = true; // changing under every attempt: the last copy stands
    };
    for (int type = 0; type < numMeasurementTypes; ++type)
        for (int c = 0; c < frame.capacityChannels; ++c)
        {
            auto& record = frame.spectra[(std::size_t) type][(std::size_t) c];
            // Records past the current channel count are marked absent, so the spectrum of a
            // removed channel is not shown from an earlier frame.
            if (c < channels && bins > 0)
                copyLane (record, c, type, false);
            else
                record.present = false;
        }
    for (int c = 0; c < frame.capacityChannels; ++c)
    {
        auto& record = frame.auxiliaryOutput[(std::size_t) c];
        if (c < channels && bins > 0)
            copyLane (record, c, MEASUREMENT_TYPE_OUTPUT, true);
        else
            record.present = false;
    }

    // Curves in bounded runs too. A curve that changes between two runs raises its changed mark again,
    // and the next frame copies it whole.
    for (int c = 0; c < curveChannels && frame.curveSize > 0; ++c)
        for (int first = 0; first < frame.curveSize; first += stepValues)
            underLock (HOLD_CURVE, engine.engineMutex, [&] {
                auto* filter = curveFilter (engine);
                // The filter may have been replaced or resized since the last run. A run that no
                // longer fits is left out, and that part of the frame's curve keeps its earlier
                // values.
                if (filter != nullptr && c < filter->getNumChannels() &&
                    filter->getResponseSize() == frame.curveSize)
                    filter->copyCurve (c,
                                       frame.curves[(std::size_t) c].data() + first,
                                       0,
                                       first,
                                       std::min (stepValues, frame.curveSize - first));
            });
}

void LoudnessEngineModel::copyTimelineAndDistribution (LoudnessRenderFrame& frame) noexcept
{
    // The type serves as an array index further down, so a value outside the known types is
    // brought to the nearest valid one.
    const int type = std::clamp (engine.getLoudnessType(), 0, numLoudnessTypes - 1);
    // The newest blocks are fixed under the first hold and copied in runs of timelineStepBlocks, each
    // under a hold of its own; blocks the audio thread appends meanwhile wait for the next frame, and a
    // block gone by then (a reset) reads as unmeasured.
    int count = 0, first = 0, channels = 0;
    std::int64_t layout = 0; // the timeline's channels and stride: a change between holds ends the copy
    const auto layoutOf = [] (const LoudnessTimeline& t) {
        // The channel count goes into the upper 32 bits and the stride into the lower, so one
        // comparison covers both. A plain sum would take 2 channels with stride 5 for 5 channels
        // with stride 2.
        return ((std::int64_t) t.getNumChannels() << 32) + (std::int64_t) t.getStride();
    };
    underLock (HOLD_TIMELINE, engine.optimisationMutex, [&] {
        const auto& timeline = engine.timeline;
        layout = layoutOf (timeline);
        const int blocks = timeline.getBlockCount();
        // With 1000 blocks and room for 600, count is 600 and first is 400, so the newest blocks
        // are shown. With fewer blocks than room, first is 0 and the rest of each row lies beyond
        // timelineCount.
        count = std::min (blocks, frame.capacityTimeline);
        first = blocks - count;
        channels = std::min (timeline.getChannelCount (type), frame.capacityChannels);
        frame.timelineChannels = channels;
        frame.timelineCount = count;
        frame.timelineFirstBlock = first;

        // Per measurement the newest block's values, the loudest of its per-channel and linked types
        // over the channels; a measurement the engine does not run stays at negative infinity.
        for (int algorithm = 0; algorithm < numLoudnessAlgorithms; ++algorithm)
        {
            // The integrated pair is named outright. For the others the code relies on the order
            // of the types: the per-channel type has the algorithm's own index, and the linked
            // types follow in the same order from LOUDNESS_TYPE_MOMENTARY_LINKED, so algorithm 0
            // reads type 0 and that one.
            const bool integrated = algorithm == LOUDNESS_ALGORITHM_INTEGRATED;
            const int types[] = { integrated ? (int) LOUDNESS_TYPE_INTEGRATED : algorithm,
                                  integrated ? (int) LOUDNESS_TYPE_INTEGRATED_LINKED
                                             : algorithm + LOUDNESS_TYPE_MOMENTARY_LINKED };
            auto& latest = frame.latestLoudness[(std::size_t) algorithm];
            // Negative infinity is the neutral start for the maximum below, so with no blocks or
            // no entry the value stays there.
            latest.fill (negativeInfinity);
            for (const int measured : types)
                for (int c = 0; blocks > 0 && c < timeline.getChannelCount (measured); ++c)
                    if (const auto* entry = timeline.getMeasurement (blocks - 1, measured, c))
                        for (std::size_t m = 0; m < latest.size(); ++m)
                            latest[m] = std::max (latest[m], entry->values[m]);
        }
    });
    for (int from = 0; from < count; from += timelineStepBlocks)
        underLock (HOLD_TIMELINE, engine.optimisationMutex, [&] {
            const auto& timeline = engine.timeline;
            const int to = std::min (count, from + timelineStepBlocks);
            // Block and channel indices from the first hold mean something only in the same
            // layout. After a change the remaining runs write negative infinity and do not read
            // entries that may now belong elsewhere.
            const bool same = layoutOf (timeline) == layout;
            for (int c = 0; c < channels; ++c)
            {
                // Rows are spaced by the capacity, not by count, so a channel's row starts at the
                // same place however many blocks there are.
                auto* out = frame.timeline.data() + (std::size_t) c * (std::size_t) frame.capacityTimeline;
                for (int b = from; b < to; ++b)
                {
                    const auto* entry = same ? timeline.getMeasurement (first + b, type, c) : nullptr;
                    if (entry != nullptr)
                        out[b] = entry->values;
                    else
                        out[b].fill (negativeInfinity);
                }
            }
        });

    underLock (HOLD_DISTRIBUTION, engine.optimisationMutex, [&] {
        const auto& distribution = engine.analysisDistribution;
        const auto& sorted = distribution.sortedValues[(std::size_t) type];
        // The distribution is read under the same mutex as the timeline but in a hold of its own,
        // so the two may be an update apart.
        frame.hasDistribution = distribution.hasTypeDistribution (type, type);
        frame.distributionValues = (int) sorted.size();
        float low = LoudnessFrameRanges::floor, high = LoudnessFrameRanges::ceiling;
        if (distribution.getPercentileBounds (type, type, &low, &high))
        {
            frame.percentileMin = low;
            frame.percentileMax = high;
        }
        const int points = frame.capacityDistribution;
        for (int i = 0; i < points; ++i)
        {
            // The points are spread evenly from the lowest to the highest value: 5 points ask for
            // fractions 0, 0.25, 0.5, 0.75 and 1. A single point asks for 0, which avoids dividing
            // by zero.
            const float fraction = points > 1 ? (float) i / (float) (points - 1) : 0.0f;
            frame.distributionLevels[(std::size_t) i] =
                sorted.empty() ? negativeInfinity : percentileOfSorted (sorted, fraction);
        }
    });
}

void LoudnessEngineModel::copyRanges (LoudnessRenderFrame& frame) noexcept
{
    using Cache = LoudnessOptimizationState::Cache;
    const int type = std::clamp (engine.getLoudnessType(), 0, numLoudnessTypes - 1);
    // The loop goes one past the channels on purpose. With 2 channels, entries 0 and 1 are theirs
    // and entry 2 is read with channel -1. The position follows the current channel count, not the
    // capacity, so readers must find that entry at numChannels.
    for (int index = 0; index <= frame.numChannels && index < (int) frame.ranges.size(); ++index)
    {
        // The entry after the channels reads over every channel.
        const int channel = index < frame.numChannels ? index : -1;
        auto& ranges = frame.ranges[(std::size_t) index];
        ranges.sourceMin = engine.getCacheFirst (Cache::source, type, channel);
        ranges.sourceMax = engine.getCacheSecond (Cache::source, type, channel);
        ranges.distributionMin = engine.getCacheFirst (Cache::distributionBounds, type, channel);
        ranges.distributionMax = engine.getCacheSecond (Cache::distributionBounds, type, channel);
        ranges.distributionLoudness = engine.getCacheFirst (Cache::distributionShape, type, channel);
        ranges.distributionRange = engine.getCacheSecond (Cache::distributionShape, type, channel);
    }
}

void LoudnessEngineModel::copySnapshots (LoudnessRenderFrame& frame) noexcept
{
    auto& params = engine.getParams();
    for (int type = 0; type < numMeasurementTypes; ++type)
    {
        auto& records = frame.snapshots[(std::size_t) type];
        const bool target = type == MEASUREMENT_TYPE_TARGET;
        // A target capture takes a response curve and the others take a spectrum, and the two have
        // different lengths.
        const int liveBins = target ? frame.curveSize : frame.numBins;
        const bool shown = params.isSnapshotEnabled (type) && params.isSnapshotShow (type);
        // The mutex is taken once per type, so one hold covers the captures and copies of a single
        // type. The captures read this frame's own copies, so the engine mutex is not needed while
        // the snapshot mutex is held.
        underLock (HOLD_SNAPSHOT, engine.snapshotMutex, [&] {
            auto& store = engine.snapshots;
            const int channels = std::min (store.getNumChannels(), frame.capacityChannels);
            const auto& data = store.getData (type);
            for (int c = 0; c < channels && liveBins > 0; ++c)
            {
                // Only channels asked for are captured; the request is left standing when no
                // spectrum is found below, so a later frame tries again.
                if (! data.captureRequested[(std::size_t) c])
                    continue;
                const float* spectrum = nullptr;
                float weight = 0.0f;
                if (target)
                {
                    // A curve of zeros is one the filter never computed: nothing to take yet.
                    const auto& curve = frame.curves[(std::size_t) c];
                    if ((int) curve.size() >= liveBins && curve[0] > 0.0f)
                    {
                        spectrum = curve.data();
                        weight = 1.0f;
                    }
                }
                else
                {
                    const auto& lane = frame.spectra[(std::size_t) type][(std::size_t) c];
                    // A lane with zero weight has accumulated nothing yet, and capturing it would
                    // store an empty spectrum.
                    if (lane.present && lane.weight > 0.0f)
                    {
                        spectrum = lane.sum.data();
                        // The sum goes over with its weight and is not divided here, so the two
                        // must stay together.
                        weight = lane.weight;
                    }
                }
                if (spectrum == nullptr)
                    continue; // the capture waits for a spectrum
                store.setSnapshot (type, c, liveBins, spectrum, false, weight);
                // The store keeps no pointer into this frame.
                store.setSnapshot (type, c, liveBins, nullptr, false, 0.0f);
            }

            const int heldBins = data.held.binCount;
            // A held snapshot can have a different bin count from the live data. One that is
            // larger than the records were sized for is not shown, since the copy below would run
            // past them; a hidden or disabled type is treated the same way.
            const bool fits = shown && heldBins > 1 && heldBins <= frame.capacitySnapshotBins;
            frame.snapshotBins[(std::size_t) type] = fits ? heldBins : 0;
            for (int c = 0; c < (int) records.size(); ++c)
            {
                auto& record = records[(std::size_t) c];
                const float* held =
                    fits && c < (int) data.held.spectra.size() ? data.held.spectra[(std::size_t) c] : nullptr;
                // Written for every record, so a snapshot that was cleared or hidden since the
                // last frame disappears from this one.
                record.present = held != nullptr;
                record.weight = held != nullptr ? data.held.accum[(std::size_t) c] : 0.0f;
                if (held != nullptr)
                    std::copy_n (held, heldBins, record.sum.data());
            }
        });
    }
}

void LoudnessEngineModel::copyUnlocked (LoudnessRenderFrame& frame) noexcept
{
    // No lock is taken in this method. The values are read one after another and may come from
    // slightly different moments, so nothing here should count on two of them matching exactly.
    for (int i = 0; i < LoudnessRenderFrame::numPublicationValues; ++i)
        frame.publication[(std::size_t) i] = engine.getPublicationValue (i);
    frame.interactionKind = engine.getInteractionKind();
    frame.interactionIndex = engine.getInteractionIndex();
    frame.interactionStartMs = engine.getInteractionStartMs();
    frame.interactionEndMs = engine.getInteractionEndMs();
    frame.engineClockMs = engine.getEngineClockMs();
    frame.selectedLoudnessType = engine.getLoudnessType();
    frame.optimizationState = engine.getOptimizationState();
    frame.playbackState = engine.getPlaybackState();
    frame.sampleRate = engine.getSampleRate();

    const auto& curve = engine.getTransferCurve();
    // The selected type is resolved once, so the ranges and the threshold below are all asked for
    // the same type even if the selection changes meanwhile.
    const int selected = curve.resolveLoudnessType (LOUDNESS_TYPE_SELECTED);
    frame.transferSourceMin = curve.getSourceMin (selected);
    frame.transferSourceMax = curve.getSourceMax (selected);
    frame.transferTargetMin = curve.getTargetMin (selected);
    frame.transferTargetMax = curve.getTargetMax (selected);
    frame.transferThreshold = curve.getThreshold (selected);
    frame.transferKnee = curve.getEffectiveKnee();
    // The level range travels with the samples, so a reader can place point i without knowing the
    // settings the frame was collected with.
    frame.transferLowDb = settings.transferLowDb;
    frame.transferHighDb = settings.transferHighDb;
    const int points = frame.capacityTransfer;
    for (int i = 0; i < points; ++i)
    {
        // The levels are evenly spaced with both ends included: 5 points over -60 to 0 dB give
        // -60, -45, -30, -15 and 0. A single point takes the low end.
        const float fraction = points > 1 ? (float) i / (float) (points - 1) : 0.0f;
        const float level =
            settings.transferLowDb + fraction * (settings.transferHighDb - settings.transferLowDb);
        frame.transferOutput[(std::size_t) i] = curve.compressLoudness (level, level, nullptr, 0.0f);
    }
}
