// The optimiser: ranks every block of the timeline against the whole programme.
//
//   startOptimizing: wait for a running pass -> ANALYZED, OPTIMIZING -> the run on a thread of its own
//   runOptimizer: copy the timeline (optimisation mutex) -> one job per (loudness type, channel), on the
//   worker pool in parallel mode, polling the progress callback -> publish under the optimisation and
//   publication mutexes -> OPTIMIZED.
//
// A job ranks the blocks of one (type, channel) on the run's private copy: each block's Normal value
// becomes the share of the in-range blocks whose Source value is smaller. Jobs write disjoint entries
// of the copy and take no lock. A run that is cancelled, whose job fails, or that finds the state
// changed, publishes nothing and puts back the state it started from.

#include "loudness/contour/LoudnessTaskPool.h"
#include "loudness/engine/Loudness.h"

#include "framework/core/PluginLevelConversions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
/** Blocks ranked between two additions to the shared progress counter. */
constexpr int progressStride = 1024;
} // namespace

struct Loudness::OptimizerRun
{
    /** One (loudness type, channel) and the source range its in-range test uses. */
    struct Job
    {
        int loudnessType = 0;
        int channel = 0;
        float rangeMin = 0.0f;
        float rangeMax = 0.0f;
    };

    Progress progress;
    bool parallel = true;
    int startState = LOUDNESS_OPTIMIZATION_STATE_NONE;
    std::atomic<bool> cancel { false };
    std::atomic<bool> failed { false };
    std::atomic<std::int64_t> blocksRanked { 0 };
    LoudnessTimeline working;
    std::vector<Job> jobs;
    bool everyType = false;

    float getProgress() const noexcept
    {
        const auto total = (double) working.getBlockCount() * (double) jobs.size();
        return total > 0.0 ? (float) std::min (1.0, (double) blocksRanked.load() / total) : 1.0f;
    }
};

void Loudness::startOptimizing()
{
    (void) startOptimizing (false, true, {});
}

bool Loudness::startOptimizing (bool wait, bool parallel, Progress progress)
{
    waitForOptimization();
    const int startState = getOptimizationState();
    setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);

    std::shared_future<bool> future, previous;
    try
    {
        auto run = std::make_shared<OptimizerRun>();
        run->progress = std::move (progress);
        run->parallel = parallel;
        run->startState = startState;
        // The run's own thread waits and polls; the jobs run on the worker pool. The run record lives
        // with the task until the run has ended, also when nobody waits.
        future = std::async (std::launch::async, [this, run] { return runOptimizer (*run); }).share();
        const std::lock_guard lock (optimisationMutex);
        previous = std::exchange (optimizationFuture, future);
    }
    catch (const std::exception&)
    {
        (void) changeOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING, startState);
        return false;
    }
    previous = {};
    return ! wait || future.get();
}

bool Loudness::runOptimizer (OptimizerRun& run)
{
    const juce::ScopedNoDenormals noDenormals;
    try
    {
        run.failed = ! copyTimeline (run.working);
        run.everyType = isAnalyzeAll();
        const auto addJobs = [&] (int type) {
            const int channels = isUnlinkedLoudnessType (type) ? run.working.getNumChannels() : 1;
            for (int c = 0; c < channels; ++c)
                run.jobs.push_back (
                    { type, c, transferCurve.getSourceMin (type), transferCurve.getSourceMax (type) });
        };
        if (run.everyType)
            for (const int type : loudnessTypeAutoOrder)
                addJobs (type);
        else
            addJobs (std::clamp (getLoudnessType(), 0, numLoudnessTypes - 1));
    }
    catch (const std::exception&)
    {
        run.failed = true;
    }

    const int numJobs = run.failed ? 0 : (int) run.jobs.size();
    const auto job = [this, &run] (int index, int) { return optimizeWindowType (run, index); };
    bool ranAll = false;
    if (run.parallel)
    {
        LoudnessTaskPool pool;
        const auto outcome = pool.runPolled (numJobs, job, [&run] {
            if (run.progress && ! run.progress (run.getProgress()))
                run.cancel = true;
            return ! run.cancel.load();
        });
        ranAll = outcome == LoudnessTaskPool::Outcome::completed;
        // Without any worker thread the run's own thread ranks, as in serial mode.
        if (outcome == LoudnessTaskPool::Outcome::noWorkers)
            ranAll = pool.run (numJobs, job);
    }
    else
    {
        LoudnessTaskPool alone (1);
        ranAll = alone.run (numJobs, job);
    }
    if (! ranAll)
        run.failed = true;
    return publishOptimizerRun (run);
}

bool Loudness::optimizeWindowType (OptimizerRun& run, int index)
{
    const auto& job = run.jobs[(std::size_t) index];
    optimizerJobStarting (job.loudnessType, job.channel);
    if (run.cancel.load() || getOptimizationState() != LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING)
        return true;

    // The whole timeline is the window of every block, so the job is one segment over all blocks.
    auto& working = run.working;
    const int n = working.getBlockCount();
    std::vector<float> inRange;
    inRange.reserve ((std::size_t) n);
    for (int block = 0; block < n; ++block)
        if (const auto* entry = working.getMeasurement (block, job.loudnessType, job.channel))
        {
            const float v = entry->values[MEASUREMENT_TYPE_SOURCE];
            if (LoudnessTransferCurve::isInRange (job.rangeMin, job.rangeMax, v))
                inRange.push_back (v);
        }
    std::sort (inRange.begin(), inRange.end());
    const auto count = (std::int64_t) inRange.size();

    int sinceReport = 0;
    for (int block = 0; block < n; ++block)
    {
        if (run.cancel.load (std::memory_order_relaxed))
            return true;
        auto* entry = working.getMeasurement (block, job.loudnessType, job.channel);
        if (entry == nullptr)
            continue;
        const float v = entry->values[MEASUREMENT_TYPE_SOURCE];
        float rank = negativeInfinity;
        if (std::isfinite (v))
        {
            // The number of in-range blocks strictly below v: equal values share a rank.
            const auto below = std::lower_bound (inRange.begin(), inRange.end(), v) - inRange.begin();
            rank = count > 1 ? (float) below / (float) (count - 1) : 0.0f;
        }
        entry->values[MEASUREMENT_TYPE_NORMAL] = rank;
        entry->values[MEASUREMENT_TYPE_OUTPUT] = negativeInfinity;
        if (++sinceReport == progressStride)
        {
            run.blocksRanked.fetch_add (sinceReport);
            sinceReport = 0;
        }
    }
    run.blocksRanked.fetch_add (sinceReport);
    return true;
}

bool Loudness::publishOptimizerRun (OptimizerRun& run)
{
    bool published = false;
    int old = LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING, now = old;
    {
        const std::lock_guard optimisationLock (optimisationMutex);
        const auto& working = run.working;
        const bool sameLayout = working.getStride() == timeline.getStride() &&
                                working.getNumChannels() == timeline.getNumChannels();
        if (! run.failed && ! run.cancel && sameLayout &&
            getOptimizationState() == LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING)
        {
            const std::lock_guard publicationLock (publicationMutex);
            const int n = working.getBlockCount();
            const auto stride = (std::int64_t) working.getStride();
            // The live timeline may have grown meanwhile; it holds at least the ranked blocks.
            auto* first = n > 0 ? timeline.atIndex ((std::int64_t) n * stride - 1) : nullptr;
            if (first != nullptr && run.everyType)
            {
                // Every type covers every entry of a block: the blocks are copied whole.
                const auto& source = working.getMeasurements();
                std::copy (
                    source.begin(), source.begin() + (std::ptrdiff_t) (n * stride), timeline.atIndex (0));
            }
            else if (first != nullptr)
            {
                for (const auto& job : run.jobs)
                    for (int block = 0; block < n; ++block)
                        *timeline.getMeasurement (block, job.loudnessType, job.channel) =
                            *working.getMeasurement (block, job.loudnessType, job.channel);
            }
            published = n == 0 || first != nullptr;
        }
        if (published)
            now = LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED;
        else
            now = run.startState;
        if (! compareAndSetOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING, now))
            now = old; // another thread moved the state on: it stays where that thread put it
        run.blocksRanked = 0;
    }
    if (now != old)
        listeners.call ([old, now] (LoudnessListener& l) { l.optimizationStateChanged (old, now); });
    return published;
}
