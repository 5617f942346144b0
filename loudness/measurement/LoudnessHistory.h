#pragma once

/** The engine's record of recent analysis for the editor.

    For each MeasurementType (Source, Normal, Target, Output) and channel the history keeps a moving sum
    of magnitude spectra over the history length with its weight, a peak-hold spectrum, and the ring that
    makes the moving sum possible (a lane); Output has a second, auxiliary lane set. Beside that: a
    running maximum per channel over the history length, the window pools that lend time-domain windows
    to the spectrum jobs (Source, Target, Output), three job queues, and per-channel curve arrays the
    engine fills.

    Data flow: the engine writes each hop into the window pools and queues a job per channel with a
    window taken from the pool; jobs become magnitude spectra (computeMagnitudeSpectrum) and enter the
    moving sum (accumulate): consecutive spectra are summed in groups of framesPerGroup, a completed group
    occupies a ring slot, and the group leaving the ring is subtracted again. Every window goes back to
    its pool once the sum no longer needs it. The renderer reads sums, weights and peaks.

    Memory: each channel's pool lends as many windows as a reader of the spectra can use at once (the
    groups the ring keeps, the open group and the jobs of readerLagSeconds waiting for the reader), within
    a byte budget per channel and per pool (windowBudget), so the windows cost memory linear in channels.
    Only Source and Output are fed through windows; the Target pool lends none. A queue holds the jobs
    its channels' windows can serve.

    Threads: the engine mutex guards the history (LoudnessLockOrder.h): the engine's block processing
    feeds it, and configure runs under the engine mutex and the publication mutex. The renderer reads
    it only through its model (loudness/gui/model/LoudnessEngineModel): under the engine mutex it takes
    a due job (takeDueJob) and copies its window, transforms the copy after releasing the mutex, and
    hands the magnitudes back under the mutex again (completeJob, or in holds of one bounded run each:
    beginStagedAccumulation), so no FFT runs on the render thread while it holds a mutex the audio
    thread takes. Every buffer is allocated by configure; feeding,
    taking, completing and reading allocate nothing.
*/

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "framework/core/dsp/PluginFFT.h"
#include "framework/core/dsp/PluginWindowPool.h"
#include "framework/core/params/PluginParamTexts.h"
#include "loudness/measurement/LoudnessInterfaces.h"
#include "loudness/measurement/LoudnessSpectrumQueue.h"
#include "loudness/measurement/RunningExtremum.h"

#include <boost/circular_buffer.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class LoudnessRecordsHost;

class LoudnessHistory : public LoudnessInterfaces<false, false, false, false>
{
public:
    /** A ring slot: a completed group's summed spectrum (null for a slot without one) and its weight. */
    struct Frame
    {
        float* spectrum = nullptr;
        int weight = 0;
    };

    /** One channel of one lane set. */
    struct Lane
    {
        boost::circular_buffer<Frame> frames;
        std::int64_t pushes = 0;
        PluginAlignedBuffer<float> sum;  // N values; the first getNumBins() are used
        PluginAlignedBuffer<float> peak; // N values
        float* pending = nullptr;        // the group being summed (a pool window), or null
        bool peakCurrent = false;        // the peak already holds sum / weight of the sum as it is
        std::uint64_t changes = 0;       // counts changes of the sum, the weight or the peak (see
                                         // getLaneChanges); a deferred peak hold does not count
        std::uint64_t edits = 0;         // counts changes of the sum, the open group or the ring: a
                                         // staged accumulation planned before one starts again
    };

    /** One lane per channel, and the FFT whose size N governs the lane buffers. */
    struct LaneSet
    {
        std::vector<Lane> lanes;
        PluginFFT fft;
        int windowType = 0; ///< the "fftWindowType" the FFT's window table was built for
    };

    /** The transform a spectrum job needs: the lane sets' FFT size, window type and window parameter
        (size 0: no transform; the history is not configured). */
    struct JobTransform
    {
        int size = 0;
        int windowType = 0;
        double windowParameter = 0.0;
        bool operator== (const JobTransform& other) const noexcept
        {
            return size == other.size && windowType == other.windowType &&
                   windowParameter == other.windowParameter;
        }
        bool operator!= (const JobTransform& other) const noexcept { return ! (*this == other); }
    };

    /** A job's grouped accumulation made in bounded steps (beginStagedAccumulation). The reader that
        stages it owns the record and the buffer the new moving sum is computed into. */
    struct StagedAccumulation;

    /** A spectrum job the renderer took out of its queue (takeDueJob). Its window stays lent from the
        type's pool until completeJob or dropJob; it is valid only while the storage generation it was
        taken in lasts. */
    struct TakenJob
    {
        int channel = 0;
        int measurementType = 0;
        float* window = nullptr;      ///< getJobTransform().size samples; null for a job without a window
        std::uint64_t generation = 0; ///< getStorageGeneration() when taken
    };

    /** Spectrum frames per second at most; framesPerGroup sums consecutive spectra down to this rate. */
    static constexpr double maxFramesPerSecond = 90.0;
    /** How long a job may wait for the reader of the spectra with a window of its own: the reader (the
        renderer, a few frames a second at worst) takes them frame by frame; a job that finds no window
        free is queued without one (the ring moves, the sum misses that spectrum). */
    static constexpr double readerLagSeconds = 0.5;
    /** Jobs per channel that may wait for the reader, whatever the hop. */
    static constexpr int minJobsPerChannel = 8;
    static constexpr int maxJobsPerChannel = 128;
    /** Window memory of a fed pool per channel, and of the whole pool, at most (the groups of a long
        history at a large FFT size are kept as far as these allow, the newest first). */
    static constexpr std::size_t windowBytesPerChannel = std::size_t (8) << 20;
    static constexpr std::size_t windowBytesPerPool = std::size_t (64) << 20;
    /** Values reserved in each channel curve and in the scratch array. */
    static constexpr std::size_t curveReserve = 32768;

    /** What a fed pool lends each channel, and how many of a channel's jobs its queue holds. */
    struct WindowBudget
    {
        int windowsPerChannel = 0;
        int jobsPerChannel = 0;
    };
    /** The windows a reader can use at once per channel: ceil (historyBlocks / framesPerGroup) groups in
        the ring, the open group, the jobs of readerLagSeconds of hops (minJobsPerChannel ..
        maxJobsPerChannel) that wait for the reader and the window being queued; within
        windowBytesPerChannel per channel and windowBytesPerPool / channels, at least two. A queue holds
        the waiting jobs of every channel, so a full one is run (offline) or dropped (real time) before
        a pool runs dry. [any] */
    static WindowBudget windowBudget (int channels,
                                      int historyBlocks,
                                      int framesPerGroup,
                                      int hopSamples,
                                      double sampleRate,
                                      int fftSize) noexcept;

    explicit LoudnessHistory (LoudnessRecordsHost* engine = nullptr);
    ~LoudnessHistory() override;

    LoudnessHistory (const LoudnessHistory&) = delete;
    LoudnessHistory& operator= (const LoudnessHistory&) = delete;

    /** The engine whose parameters and channel count configure the history. [message] */
    void setEngine (LoudnessRecordsHost* newEngine) noexcept { engine = newEngine; }
    LoudnessRecordsHost* getEngine() const noexcept { return engine; }

    //==============================================================================
    /** Sizes the history from the engine's parameters and channel count:
        historyBlocks = max(hop, history length) / hop, guardBlocks = max(guard window, hop) / hop,
        framesPerGroup = max(1, min(historyBlocks / 4, ceil(rate / 90 / hop))); lane rings of historyBlocks
        slots; FFTs of "fftWindowSize" with "fftWindowType" and "kaiserBeta". With `full` every lane set,
        pool and array is rebuilt (pools reset: every window free). Without it, each ring is first drained
        below the new length (drained spectra subtracted unless "histogramHold", windows returned). Queued
        jobs are dropped (windows returned) either way. `clear` also empties every ring and zeroes sums and
        weights. False when the engine is missing or memory or an FFT plan could not be had (the history
        then accumulates nothing). [message; engine mutex and publication mutex held] */
    [[nodiscard]] bool configure (bool full, bool clear);

    //==============================================================================
    // Accessors; the caller keeps the channel below the channel count. [engine mutex]

    PluginFFT& getFft (int measurementType, bool aux = false) noexcept;
    float* getSum (int channel, int measurementType, bool aux = false) noexcept;
    float* getPeak (int channel, int measurementType, bool aux = false) noexcept;
    float* getPending (int channel, int measurementType, bool aux = false) noexcept;
    void setPending (int channel, int measurementType, float* pending, bool aux = false) noexcept;
    /** Frames pushed since configuration; with aux, the auxiliary lane's count for Output, 0 otherwise. */
    std::int64_t getPushCount (int channel, int measurementType, bool aux = false) const noexcept;
    /** Total weight of the spectra in the moving sum of (channel, type). */
    float getWeight (int channel, int measurementType) const noexcept;
    /** Position of (channel, type) in its current group. */
    int getGroupCounter (int channel, int measurementType) const noexcept;
    const Lane* getLane (int channel, int measurementType, bool aux = false) const noexcept;
    LaneSet& getLaneSet (int measurementType, bool aux = false) noexcept;
    std::vector<float>& getChannelCurve (int channel) noexcept
    {
        return channelCurves[(std::size_t) channel];
    }
    std::vector<float>& getScratch() noexcept { return scratch; }
    /** The window pool of Source, Target or Output; nullptr for Normal. */
    PluginWindowPool* getWindowPool (int measurementType) noexcept;
    /** The job queue of Source, Target or Output; nullptr for Normal. */
    LoudnessSpectrumQueue* getJobQueue (int measurementType) noexcept;
    RunningMaximumBank& getHistoryMaximum() noexcept { return historyMaximum; }

    int getNumChannels() const noexcept { return numChannels; }
    /** False until a configure succeeded (and after one failed). */
    bool isConfigured() const noexcept { return ! rebuildNeeded; }
    /** True when a configure without `full` keeps this storage: the history is configured for the
        engine's channel count and its pools and queues hold what the parameters' sizes now need
        (configure rebuilds everything otherwise). [engine mutex] */
    bool canConfigureInPlace() const noexcept;
    int getHistoryBlocks() const noexcept { return historyBlocks; }
    int getGuardBlocks() const noexcept { return guardBlocks; }
    int getFramesPerGroup() const noexcept { return framesPerGroup; }
    int getHopSamples() const noexcept { return hopSamples; }

    //==============================================================================
    // Job clocks.

    /** While delayJobs is set, adds each queue's interval to its clock. [audio] */
    void advanceJobClocks() noexcept;
    void setDelayJobs (bool shouldDelay) noexcept { delayJobs = shouldDelay; }
    /** The first queue's clock. */
    double getJobClock() const noexcept;
    /** The first queue's oldest job time, or its clock when empty. */
    double getNextJobTime() const noexcept;
    //==============================================================================
    // The renderer's two-step spectrum jobs (see the class comment). [render; engine mutex held]

    /** The transform every queued job needs now. */
    JobTransform getJobTransform() const noexcept;
    /** Takes the job that is due first by the engine clock among the three queues, in time order;
        false when none is due. The caller copies the window (getJobTransform().size samples) before it
        releases the engine mutex. */
    bool takeDueJob (TakenJob& job) noexcept;
    /** Hands a transformed job back: the `numBins` magnitudes are written into its window and
        accumulated as a spectrum job run in place would be. A job of another storage generation is
        ignored (its window went with the storage or the pool reset); one whose bin count no longer
        matches goes back to its pool unused. */
    void completeJob (const TakenJob& job, const float* magnitudes, int numBins) noexcept;
    /** completeJob, leaving the peak hold that the accumulation makes due to the caller, who raises it
        in steps (holdPeakRange, then markPeakHeld) so that no single hold of the engine mutex passes
        over every bin more often than the accumulation itself needs. */
    void completeJobDeferringPeak (const TakenJob& job, const float* magnitudes, int numBins) noexcept;
    /** What a step of a staged accumulation came to (continueStagedAccumulation). */
    enum class StagedProgress
    {
        RUNNING,   ///< runs of bins are left to compute
        PUBLISHED, ///< the job is accumulated: the staging is over
        RESTART,   ///< the lane changed since the plan: begin again (the job is still held)
        FORGOTTEN  ///< the job's storage went: nothing to hand back
    };
    /** Plans the accumulation of a taken job whose spectrum is `magnitudes` (`numBins` values the caller
        keeps until the staging ends; null for a job without a window) without changing the lane: the
        steps compute, in runs, the job's group buffer into its window and the new moving sum into
        `sumBuffer` (the caller's, as long as a lane's sum buffer), reading the lane as it stands; the last
        step publishes in constant time, exchanging `sumBuffer` with the lane's sum and moving the ring,
        the open group and the weight, so that every other reader and writer sees the lane before or
        after the job, never between. The peak hold that publishing makes due is left to the caller
        (holdPeakRange, markPeakHeld), as completeJobDeferringPeak does. False when there is nothing to
        stage: completeJobDeferringPeak then gives the same result (a job of another generation, a bin
        count that does not match, a buffer of another size, a ring longer than its length). */
    bool beginStagedAccumulation (StagedAccumulation& staged,
                                  const TakenJob& job,
                                  const float* magnitudes,
                                  int numBins,
                                  PluginAlignedBuffer<float>& sumBuffer) noexcept;
    /** Computes the next run of at most `maxBins` bins of a staged accumulation and, after the last one,
        publishes it. A lane that changed since the plan (another accumulation, a configuration, the hold
        switched) gives RESTART, and the staging is to begin again; the job's window holds nothing of
        the history's until then. Sums, weights, ring and windows come out as completeJobDeferringPeak
        leaves them, bit for bit. */
    StagedProgress continueStagedAccumulation (StagedAccumulation& staged, int maxBins) noexcept;
    /** True when the job's window is still the history's (its storage generation lasts). */
    bool isJobCurrent (const TakenJob& job) const noexcept { return job.generation == storageGeneration; }
    /** Copies `count` of the samples a taken job's window stands for, from `offset`, into `destination`:
        the audio road queues windows without copying the history into them, and the pool's history holds
        their samples for the jobs' waiting time. False when the job is not current or its samples were
        overwritten before they were read (the job is then dropped). */
    bool copyJobSamples (const TakenJob& job, int offset, int count, float* destination) const noexcept;

    /** True when (channel, type)'s peak hold is due: "showSpectrumPeak" is on and the peak does not hold
        sum / weight of the sum as it is. */
    bool isPeakHoldDue (int channel, int measurementType) const noexcept;
    /** Raises bins [firstBin, firstBin + count) of (channel, type)'s peak to sum / weight. */
    void holdPeakRange (int channel, int measurementType, int firstBin, int count) noexcept;
    /** Values in (channel, type)'s peak buffer (aux: the auxiliary Output lane); 0 for no lane. */
    int getPeakLength (int channel, int measurementType, bool aux) const noexcept;
    /** Sets values [first, first + count) of (channel, type)'s peak buffer to negative infinity (aux: the
        auxiliary Output lane; values outside the buffer are left out) and marks the peak as no longer
        holding the sum, so a reset made in several holds leaves the lane due for its next hold after
        each of them: the whole reset comes to what resetPeaks does for the lane. */
    void resetPeakRange (int channel, int measurementType, bool aux, int first, int count) noexcept;
    /** Marks (channel, type)'s peak as held, unless the lane changed since getLaneChanges returned
        `changesWhenStarted` (the steps then raised it to a sum that is gone, and it stays due). */
    void markPeakHeld (int channel, int measurementType, std::uint64_t changesWhenStarted) noexcept;
    /** A count that changes whenever the lane's sum, weight or peak changes (0 for no lane): a reader
        copying a lane in several holds compares it before and after. */
    std::uint64_t getLaneChanges (int channel, int measurementType, bool aux) const noexcept;
    /** Hands a job's window back to its pool without accumulating (nothing for another generation). */
    void dropJob (const TakenJob& job) noexcept;
    /** Changes with every full configuration and every storage swap: windows lent before then are not
        the history's any more. */
    std::uint64_t getStorageGeneration() const noexcept { return storageGeneration; }

    /** The history clock: the engine clock in milliseconds x sample rate / 1000, a time in samples
        (0 without an engine). [any] */
    double getClockSamples() const noexcept;

    //==============================================================================
    // Spectrum jobs of the block processing. [engine mutex]

    /** Whether configure gives the history its spectrum storage: only while something reads the spectra
        (an editor, a test). Without it every pool has no channel (writing, taking and queueing a window
        do nothing), the queues have no room, and there are no lanes, FFTs or curve reserves: nothing is
        accumulated, and the history costs next to no memory. Takes effect at the next configure.
        [message] */
    void setWindowsWanted (bool wanted) noexcept { windowsWanted.store (wanted, std::memory_order_relaxed); }
    bool areWindowsWanted() const noexcept { return windowsWanted.load (std::memory_order_relaxed); }
    /** True when the pools were configured with windows. */
    bool hasWindows() const noexcept { return windowPools[0].getNumChannels() > 0; }
    /** True when a configured history with channels has windows and `wanted` says it should not, or
        the other way round. [engine mutex] */
    bool windowsDiffer (bool wanted) const noexcept
    {
        return ! rebuildNeeded && numChannels > 0 && hasWindows() != wanted;
    }

    /** Whether the running block writes editor data (spectrum jobs, peaks); true outside blocks. */
    void setPublishing (bool shouldPublish) noexcept { publishing = shouldPublish; }
    bool isPublishing() const noexcept { return publishing; }

    /** While publishing, queues a job for the window of Source, Target or Output at the history clock
        (other types are ignored, and the window goes back to its pool). A full queue is run first
        when `offline`, else dropped, its windows returned. A window handed in while not publishing
        goes back to its pool at once. [audio] */
    void queueSpectrum (int channel, int measurementType, float* window, bool offline) noexcept;
    /** Runs every queued job of the three queues at the history clock, transforms included: for the
        thread that feeds the history (offline processing), never the renderer (takeDueJob). [audio] */
    void flushSpectra() noexcept;
    /** Drops every queued job of the three queues (their windows go back to the pools) and restarts
        each queue's throttle at the history clock. [audio, message] */
    void discardSpectra() noexcept;
    /** discardSpectra while publishing. [audio] */
    void discardSpectraIfPublishing() noexcept
    {
        if (publishing)
            discardSpectra();
    }

    /** Exchanges every buffer, lane, pool, queued job and size with another history; each keeps its
        engine. A history configured aside (on a worker, without any lock the audio thread takes) is
        swapped in this way under a short critical section, and the old storage is freed with the
        other object. [engine and publication mutex held by the caller] */
    void swapStorage (LoudnessHistory& other) noexcept;

    //==============================================================================
    // Spectrum accumulation (LoudnessSpectrumAccumulation.cpp). [engine mutex]

    /** Turns a window into its magnitude spectrum in place (when there is one) and accumulates it. */
    void runSpectrumJob (int channel, int measurementType, float* block) noexcept;
    /** Adds a spectrum to the moving sum of (channel, type): straight into the sum (`direct`; the caller
        keeps the spectrum and nothing is subtracted later), or through the groups and the ring. */
    void accumulate (int channel, int measurementType, float* spectrum, bool direct) noexcept;
    /** accumulate (not direct) of a job's window whose spectrum is `magnitudes` (the FFT's bin count):
        the window takes the magnitudes only when it opens a group (it becomes the group's buffer);
        otherwise they are added into the open group from where they are and the window goes back to
        its pool. The same sums as writing the magnitudes into the window and accumulating it, with one
        pass over the bins fewer. */
    void
    accumulateMagnitudes (int channel, int measurementType, float* window, const float* magnitudes) noexcept;
    /** Adds a sum of `weight` spectra straight into the moving sum of (channel, type), as `weight` direct
        accumulations would, then holds the peak once. The caller keeps the sum; the spectra must come
        from an FFT of the lane set's size (`bins` values), or nothing is added. */
    void
    accumulateDirectSum (int channel, int measurementType, const float* sum, int bins, float weight) noexcept;
    /** Raises the peak hold of (channel, type) to sum / weight ("showSpectrumPeak" only); aux: the
        auxiliary Output lanes. */
    void holdPeak (int channel, int measurementType, bool aux) noexcept;
    /** Raises a lane's peak to values / weight, bin by bin, skipping results that are not finite. */
    static void holdLanePeak (LaneSet& laneSet, int channel, const float* values, float weight) noexcept;
    /** Peak buffer of one channel (-1: every channel) to negative infinity. */
    static void resetLanePeaks (LaneSet& laneSet, int channel) noexcept;
    /** Appends a slot (the oldest is overwritten when the ring is full). */
    static void pushFrame (LaneSet& laneSet, int channel, float* spectrum, int weight) noexcept;
    /** Removes and returns the oldest slot (an empty frame when there is none). */
    static Frame popFrame (LaneSet& laneSet, int channel) noexcept;
    /** Hands a window back to the pool of its type and channel (nothing for Normal, null or a stranger). */
    void releaseWindow (int channel, int measurementType, float* window) noexcept;
    /** Moves a lane's ring one frame on: frames beyond the history's length leave (unless `hold`,
        their weight comes off, and with `subtractLeaving` their bins come off the sum) and their
        windows go back; then `completed` (a finished group) or an empty frame is pushed. True when a
        leaving frame's bins came off the sum. [under the engine's history lock] */
    bool advanceRing (LaneSet& laneSet,
                      int channel,
                      int measurementType,
                      float* completed,
                      bool hold,
                      bool subtractLeaving) noexcept;

    //==============================================================================
    /** Every peak of every lane set, the auxiliary one included, to negative infinity, in one pass.
        [engine mutex] */
    void resetPeaks() noexcept;
    /** Releases a lane set's buffers, FFT and rings. */
    static void freeLanes (LaneSet& laneSet) noexcept;

private:
    /** The sizes the engine's parameters and channel count give now. */
    struct Sizes
    {
        int channels = 0, hop = 1, historyBlocks = 1, guardBlocks = 1, framesPerGroup = 1, fftSize = 0;
        WindowBudget budget;
    };
    Sizes sizesNow() const noexcept;
    /** Samples a fed pool's history holds beyond a window: the longest a queued job's samples must stay. */
    static int slackFor (const Sizes& sizes) noexcept;
    /** True when the pools and queues serve `sizes` as they stand. */
    bool windowsServe (const Sizes& sizes) const noexcept;
    bool prepareLaneSet (LaneSet& laneSet, int fftSize, int windowType, double kaiserBeta);
    static std::uint64_t nextGeneration() noexcept;
    /** The grouped (not direct) accumulation of `values` for a job's `window` (values may be the window
        itself; null values: a job without a spectrum). */
    void accumulateGrouped (int channel,
                            int measurementType,
                            float* window,
                            const float* values,
                            bool deferPeak = false) noexcept;
    /** holdPeak over bins [firstBin, lastBin) of one lane; false when the lane has no peak to hold. */
    bool holdPeakBins (int channel, int measurementType, bool aux, int firstBin, int lastBin) noexcept;
    void drainRings (int keepBelow, bool hold) noexcept;
    void emptyLanes (bool returnWindows) noexcept;
    void returnPendingGroups() noexcept;
    LaneSet* laneSetFor (int measurementType, bool aux) noexcept;
    const LaneSet* laneSetFor (int measurementType, bool aux) const noexcept;
    static int poolIndex (int measurementType) noexcept;
    std::size_t slot (int channel, int measurementType) const noexcept
    {
        return (std::size_t) channel * numMeasurementTypes + (std::size_t) measurementType;
    }

    LoudnessRecordsHost* engine = nullptr;
    int numChannels = 0;
    int hopSamples = 0;
    int historyBlocks = 1;
    int guardBlocks = 1;
    int framesPerGroup = 1;
    bool delayJobs = true;
    bool rebuildNeeded = true;
    bool publishing = true;
    /** Not swapped with the storage: both histories take a fresh value in swapStorage. */
    std::uint64_t storageGeneration = 0;
    /** Changes with every configuration (sizes, groups and rings may change without a new generation). */
    std::uint64_t layoutChanges = 0;
    std::atomic<bool> windowsWanted { true };
    RunningMaximumBank historyMaximum;
    std::array<LaneSet, numMeasurementTypes> laneSets;
    LaneSet auxiliaryLaneSet;
    /** Sized by configure (nothing until then). */
    std::array<LoudnessSpectrumQueue, 3> jobQueues { LoudnessSpectrumQueue { nullptr, 0 },
                                                     LoudnessSpectrumQueue { nullptr, 0 },
                                                     LoudnessSpectrumQueue { nullptr, 0 } };
    std::array<PluginWindowPool, 3> windowPools;
    std::vector<float> groupCounters;
    std::vector<float> weights;
    std::vector<std::vector<float>> channelCurves;
    std::vector<float> scratch;
};

struct LoudnessHistory::StagedAccumulation
{
    /** What the job's window becomes: nothing (it goes back), the job's spectrum (it opens a group), or
        the open group plus the job's spectrum (it replaces the open group's buffer). */
    enum class Group
    {
        NONE,
        COPY,
        ADD
    };

    TakenJob job;
    const float* magnitudes = nullptr; ///< the caller's copy of the job's spectrum
    PluginAlignedBuffer<float>* sumBuffer = nullptr;
    const float* openGroup = nullptr; ///< the open group's buffer (ADD)
    const float* leaving = nullptr;   ///< the spectrum leaving the ring, subtracted; null for none
    Group group = Group::NONE;
    int position = 0;        ///< the job's place in its group
    int numBins = 0;         ///< bins to compute (0: the job moves only the ring and the counters)
    int done = 0;            ///< bins computed so far
    bool closes = false;     ///< the job closes its group
    bool changesSum = false; ///< sumBuffer takes the new moving sum
    bool hold = false;       ///< "histogramHold" when planned
    bool active = false;     ///< planned and not published, forgotten or restarted yet
    std::uint64_t laneEdits = 0;
    std::uint64_t layout = 0;
};
