#pragma once

/** The renderer's one reader of the engine.

    Every engine lock the renderer takes is taken here, and only to copy: collect fills a plain frame
    record (LoudnessRenderFrame) from the engine's analysis and releases the locks; the draw passes then
    read only the frame. Per collect, in rank order (loudness/measurement/LoudnessLockOrder.h):
      1. a bounded number of due spectrum jobs (settings.maxJobsPerFrame): each taken, and its window
         copied in runs, under holds of the engine mutex; all transformed with no lock held; each
         result handed back as a staged accumulation (LoudnessHistory::beginStagedAccumulation): per
         hold a run of the new group and the new moving sum computed beside the lane, which changes
         only in the last hold and then in constant time, so no reader meets half a sum; the peak hold
         it makes due left to step 2 (LoudnessSpectrumJobRunner::completeStep);
      2. engine mutex: the history's shape and peaks, then each spectrum lane (its due peak hold raised,
         then sum, peak hold and weight copied) and each contour curve, in runs of stepValues values
         under holds of their own, so no hold passes over more than a run. The one exception: a job
         whose lane another writer (offline processing feeding the history itself, a reconfiguration)
         changes under every one of LoudnessSpectrumJobRunner::maxStagedAttempts staged starts is
         accumulated in one hold, a few passes over one spectrum;
      3. optimisation mutex: the newest blocks of the timeline of the selected loudness type, then the
         analysis distribution's levels;
      4. the range caches (their leaf mutex, one value at a time);
      4a. snapshot mutex (which the audio thread never takes), per measurement type: the channels an
         enabled snapshot waits on take the spectra copied in step 2 (the one hold that allocates: the
         store's copy, once per enable), then the held spectra of the shown snapshots are copied;
      5. without a lock: the published values, the parameters of the transfer curve and the curve itself.
    No hold runs an FFT (checked: LoudnessLockOrder::checkRenderWork, on the render thread collect
    marks), allocates or calls GL. The model measures how long each hold of a mutex the audio thread
    takes (engine, optimisation) lasts; bench_render prints the longest.

    Sizes come from prepare, which reads the engine's shape under the engine mutex (nothing else) and
    allocates outside it: the frame's arrays and the job runner's FFT and window copies. collect marks
    the frame stale when the shape no longer fits; the render thread then prepares again between frames.

    Lifetime: the model borrows the engine, which outlives it (the editor's render passes own one and
    are stopped before the editor leaves the engine; see LoudnessAudioProcessorEditor.h). From its
    construction to its destruction the model is a registered reader of the engine's publication
    (LoudnessPublicationReader, wanting the contour's response curves too), except while its owner
    dropped the registration (setReading: a hidden editor): the engine publishes spectra, peaks and
    curves exactly while some registered reader lives, and does no publishing work otherwise.

    Threads: everything on the render thread (or the one thread that renders in tests), never the
    audio thread; statistics on any thread.
*/

#include "loudness/gui/model/LoudnessRenderFrame.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class Loudness;
class LoudnessPublicationReader;
class LoudnessSpectrumJobRunner;

class LoudnessEngineModel
{
public:
    /** What a frame holds beyond the engine's own shape. */
    struct Settings
    {
        int maxJobsPerFrame = 32;     ///< spectrum jobs transformed per collect at most
        int timelineBlocks = 2048;    ///< newest timeline blocks copied
        int distributionPoints = 256; ///< levels of the analysis distribution
        int transferPoints = 256;     ///< samples of the transfer curve
        float transferLowDb = -80.0f; ///< first level the transfer curve is sampled at
        float transferHighDb = 0.0f;  ///< last level
    };

    /** Holds are counted in buckets of this width; the last bucket takes every longer hold. */
    static constexpr std::int64_t holdBucketNs = 5000;
    static constexpr int numHoldBuckets = 64;

    /** Where a hold is taken: its longest counts per site, so a benchmark can say which copy is long. */
    enum HoldSite
    {
        HOLD_SHAPE,        ///< prepare's read of the shape, collect's history shape and peaks
        HOLD_JOB_TAKE,     ///< one spectrum window copied out
        HOLD_JOB_COMPLETE, ///< one transformed result handed back
        HOLD_LANE,         ///< one spectrum lane copied
        HOLD_CURVE,        ///< one contour curve copied
        HOLD_TIMELINE,     ///< the timeline's newest blocks copied
        HOLD_DISTRIBUTION, ///< the distribution's levels read
        HOLD_PEAK,         ///< a run of a lane's peak hold raised
        HOLD_SNAPSHOT,     ///< one type's snapshot captured and its held spectra copied
        NUM_HOLD_SITES
    };

    /** A name for a hold site, for printing. [any] */
    static const char* getHoldSiteName (int site) noexcept;

    /** What the holds of collect cost, over the model's life. */
    struct Statistics
    {
        std::uint64_t collects = 0;
        std::uint64_t holds = 0;        ///< holds of a mutex the audio thread takes
        std::int64_t longestHoldNs = 0; ///< the longest of them
        std::int64_t totalHoldNs = 0;
        std::uint64_t jobsCompleted = 0; ///< spectrum jobs transformed and handed back
        /** Holds by length: bucket b counts those from b x holdBucketNs on. */
        std::array<std::uint64_t, numHoldBuckets> holdBuckets {};
        /** The longest hold at each site (HoldSite). */
        std::array<std::int64_t, NUM_HOLD_SITES> longestHoldNsBySite {};
        /** holdBuckets for each site (HoldSite). */
        std::array<std::array<std::uint64_t, numHoldBuckets>, NUM_HOLD_SITES> holdBucketsBySite {};

        /** The hold length (ns, a bucket's upper end, at most the longest) that `fraction` of the holds do
            not exceed: of one site's holds when `site` is a HoldSite, of all when it is NUM_HOLD_SITES. */
        [[nodiscard]] std::int64_t holdPercentileNs (double fraction,
                                                     int site = NUM_HOLD_SITES) const noexcept;
        /** Holds of `site` (NUM_HOLD_SITES: all) at least `nanoseconds` long, to a bucket's width. */
        [[nodiscard]] std::uint64_t countHoldsFrom (std::int64_t nanoseconds,
                                                    int site = NUM_HOLD_SITES) const noexcept;
    };

    /** A model of `engine` (which outlives it), registered as a reader of its publication; nothing else is
        allocated until prepare. [render/message] */
    LoudnessEngineModel (Loudness& engine, const Settings& settings);
    /** The same with the default settings. [render/message] */
    explicit LoudnessEngineModel (Loudness& engine);
    /** Hands held spectrum windows back (under the engine mutex) and unregisters as a reader. [render] */
    ~LoudnessEngineModel();

    LoudnessEngineModel (const LoudnessEngineModel&) = delete;
    LoudnessEngineModel& operator= (const LoudnessEngineModel&) = delete;

    /** Sizes `frame` and the job runner for the engine's current shape. Reads the shape under the
        engine mutex, allocates outside every lock. False when memory or the FFT plan could not be had
        (the frame then holds nothing and collect copies nothing into it). [render; no engine lock held] */
    [[nodiscard]] bool prepare (LoudnessRenderFrame& frame);

    /** True when `frame` must be prepared before the next collect (never prepared, or marked stale).
        [render] */
    [[nodiscard]] static bool needsPrepare (const LoudnessRenderFrame& frame) noexcept
    {
        return ! frame.prepared || frame.stale;
    }

    /** One frame's copy (see the class comment). Allocates nothing, holds no lock on return. [render] */
    void collect (LoudnessRenderFrame& frame) noexcept;

    /** The settings given at construction. [any] */
    const Settings& getSettings() const noexcept { return settings; }
    /** A copy of the statistics (each value read atomically). [any] */
    Statistics getStatistics() const noexcept;
    /** The longest hold so far, in nanoseconds. [any] */
    std::int64_t getLongestHoldNs() const noexcept { return longestHoldNs.load (std::memory_order_relaxed); }
    /** Forgets the statistics (a benchmark's warm-up). [any] */
    void resetStatistics() noexcept;

    /** Takes or drops the model's registration as a reader of the engine's publication: a hidden editor
        drops it, so the engine stops publishing spectra and curves for it, and takes it again when it
        shows. Dropping first hands back the spectrum windows the model holds (under the engine mutex).
        [render, or while no collect runs] */
    void setReading (bool shouldRead);
    /** True while the model is a registered reader. [render, or while no collect runs] */
    [[nodiscard]] bool isReading() const noexcept { return reader != nullptr; }

    /** A value that changes whenever the engine published something a frame would show differently:
        hops processed with publishing on, the optimisation and playback states, a new configuration.
        Reads atomics only, no lock. [any] */
    [[nodiscard]] std::uint64_t getPublicationStamp() const noexcept;

private:
    /** Runs `fn` holding `mutex`; the hold (from acquisition to release) counts in the statistics. */
    template <typename Mutex, typename Fn>
    void underLock (HoldSite site, Mutex& mutex, Fn&& fn) noexcept;
    void runSpectrumJobs (LoudnessRenderFrame& frame) noexcept;
    void copyHistory (LoudnessRenderFrame& frame) noexcept;
    void copyTimelineAndDistribution (LoudnessRenderFrame& frame) noexcept;
    void copyRanges (LoudnessRenderFrame& frame) noexcept;
    /** Snapshot mutex, per measurement type: the channels waiting for a capture take the spectra (the
        Target row: the contour curves) this collect copied; then the held snapshots of the types shown
        are copied into the frame. */
    void copySnapshots (LoudnessRenderFrame& frame) noexcept;
    void copyUnlocked (LoudnessRenderFrame& frame) noexcept;
    /** Raises (channel, type)'s peak hold when due, in runs of stepValues bins. */
    void holdDuePeak (int channel, int type, int bins) noexcept;
    void noteHold (HoldSite site, std::int64_t nanoseconds) noexcept;

    /** Values copied or passed over under one hold: 8,192 floats (32 KB per array). */
    static constexpr int stepValues = 8192;
    /** Bins of a result handed back under one hold: half a run, as each bin reads up to four arrays
        (the result, the open group, the sum, the group leaving) and writes two (the window, the new sum)
        where a copy reads one and writes one. */
    static constexpr int resultStepBins = stepValues / 2;
    /** Timeline blocks copied under one hold (every channel of them). */
    static constexpr int timelineStepBlocks = 256;
    /** Copies of a lane before one that changes under every copy is taken as it is. */
    static constexpr int maxLaneCopyAttempts = 3;

    Loudness& engine;
    const Settings settings;
    /** The model's registration as a reader of the engine's publication: from construction, dropped
        and taken again by setReading. */
    std::unique_ptr<LoudnessPublicationReader> reader;
    std::unique_ptr<LoudnessSpectrumJobRunner> runner;
    std::atomic<std::uint64_t> collects { 0 }, holds { 0 }, jobsCompleted { 0 };
    std::atomic<std::int64_t> longestHoldNs { 0 }, totalHoldNs { 0 };
    std::array<std::atomic<std::uint64_t>, numHoldBuckets> holdBuckets {};
    std::array<std::atomic<std::int64_t>, NUM_HOLD_SITES> longestHoldNsBySite {};
    std::array<std::array<std::atomic<std::uint64_t>, numHoldBuckets>, NUM_HOLD_SITES> holdBucketsBySite {};
};
