#pragma once

/** The loudness engine: one per processor, owner of every piece of DSP and analysis state.

    Data flow of one host block (processBlock, on the main stream context): the input and detector
    channels are queued, with the input gain, into the stream's FIFOs, which remember host positions;
    the engine then works in hops: each detector hop feeds the stream's meter and records its readings
    in the look-ahead ring; once the input FIFO holds the look-ahead depth, each channel's oldest hop
    goes through the output stage (the look-ahead loudness of the selected type, which steers the
    adaptive SPL, the contour filter, "Delta" or dry/wet) into the output FIFO, which hands the host
    one block delayed by the stream's latency. Spectrum jobs and peaks are published for the editor.

    Ownership: the engine is its own parameter store (LoudnessParams) and product globals
    (LoudnessGlobals); it owns the main stream context (LoudnessStreamState: FIFOs, meter, ring,
    contour filter, delay lines), the records (timeline, history, snapshots, distributions; see
    LoudnessEngineRecords) and its listener list. Listeners, the theme target and the history's back
    pointer are not owned.

    Threads and locks (LoudnessLockOrder.h): the host's audio thread runs the block processing under
    the engine mutex (then the optimisation and publication mutexes). Preparation, reconfiguration,
    meter and history rebuilds run on the message thread (or the thread that changed a timing
    parameter) under the reconfiguration mutex: they raise the reconfiguring flag, wait for a running
    block, build the new state aside with no lock the audio thread takes, and swap it in under the
    engine mutex in a few pointer moves; blocks that arrive meanwhile pass through. Listeners hear of
    changes on the thread of the change, after the engine's mutexes are released.

    The engine writes no parameter from the audio thread: the gain reduction of the last hop is
    published as a value, and publishGainReduction (message thread) carries it into the parameter
    "gainReduction", so no store listener ever runs on the audio thread.
*/

#include "framework/core/PluginPlaybackState.h"
#include "framework/core/messages/PluginMailbox.h"
#include "loudness/contour/LoudnessContourOwner.h"
#include "loudness/engine/LoudnessAdaptiveSPLFeature.h"
#include "loudness/engine/LoudnessEngineRecords.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/LoudnessListener.h"
#include "loudness/engine/LoudnessLookahead.h"
#include "loudness/engine/LoudnessReferenceDistribution.h"
#include "loudness/engine/LoudnessStreamState.h"
#include "loudness/engine/LoudnessTransferCurve.h"
#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/LoudnessParams.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

class LoudnessContourFIR;
class LoudnessPublicationReader;
class PluginThemeTarget;

/** How Loudness::fastAnalyze runs. */
struct LoudnessFastAnalysisOptions
{
    int maxWorkers = 0;   ///< workers of the pool it may use; 0: as many as the hardware offers
    bool spectra = true;  ///< accumulate the buffer's long-term spectra into the history
    bool timeline = true; ///< measure every block of the buffer into the loudness timeline
    /** Test hook: no worker thread can take part, as if none could be started. */
    bool threadStartFailsForTesting = false;
};

class Loudness : public PluginParamsListener,
                 public LoudnessGlobals,
                 public LoudnessParams,
                 public PluginPlaybackState,
                 public LoudnessEngineRecords,
                 public LoudnessContourOwner,
                 public LoudnessAdaptiveSPLFeature::Host
{
public:
    /** The eight values the block processing publishes for the editor, in their order. */
    enum PublicationValue : int
    {
        PUBLICATION_DISPLAY_GAIN = 0,      ///< 0; read as the displayed gain when "vibeCheck" is off
        PUBLICATION_SHADER = 1,            ///< 0.2; a shader uniform of the editor
        PUBLICATION_OUTPUT_PEAK = 2,       ///< dB: the newest output hop peak over the channels
        PUBLICATION_OUTPUT_PEAK_HOLD = 3,  ///< dB: the largest output hop peak over the history
        PUBLICATION_VIBE_PHASE = 4,        ///< 0; the raster's vibe-check phase
        PUBLICATION_GAIN_REDUCTION = 5,    ///< dB: the contour filter's gain of the last processed hop
        PUBLICATION_GAIN_DELTA = 6,        ///< -inf; the peak meter's gain-delta strip
        PUBLICATION_LOOKAHEAD_LOUDNESS = 7 ///< LUFS or dBFS: the look-ahead loudness of the last hop
    };
    static constexpr int numPublicationValues = 8;

    /** Smallest wet fraction step that still mixes: dry/wet within this of 100 % outputs the filter. */
    static constexpr float dryWetTolerance = 0.001f;

    /** Channels a stream has at most: the meters' R128 states measure 1 .. 64 channels, so a wider bus
        or file is refused before anything is prepared for it. */
    static constexpr int maxChannels = (int) Ebur128State::maxChannels;
    /** True for a channel count a stream can be prepared for (0 .. maxChannels). [any] */
    static constexpr bool isSupportedChannelCount (int channels) noexcept
    {
        return channels >= 0 && channels <= maxChannels;
    }

    /** Builds the engine: globals, the parameter store at its defaults, the records, an empty main
        stream; synchronises the process-wide settings (loading) and registers with its own store.
        [message] */
    Loudness();
    /** The same on a settings store the caller keeps alive (tests give a store of their own). [message] */
    explicit Loudness (PluginGlobals::SettingsStore& settingsStore);
    /** Waits for a running optimisation, sets the state ANALYZED, leaves its store and writes the
        process-wide settings back when they changed. [message] */
    ~Loudness() override;

    Loudness (const Loudness&) = delete;
    Loudness& operator= (const Loudness&) = delete;

    //==============================================================================
    // Parameter callbacks: every change of the engine's own store that is not silent. [caller's thread]

    void floatChanged (int index, bool silent, float oldValue, float newValue) override;
    void intChanged (int index, int oldValue, int newValue, bool silent) override;
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override;

    /** Latches the prepared tempo and reconfigures the main stream for its stored channel counts at
        the current rate (see reconfigureStream). Nothing happens before the first preparation.
        [message, or the thread that changed a timing parameter; never the audio thread] */
    void reconfigureMainStream (bool force);

    /** Runs what parameter changes on the audio thread left to do (stream rebuilds, history rebuilds,
        statistics resets: work that loads and allocates), then carries the published gain reduction
        into the parameter "gainReduction". The owner calls it from its message pump (the audio road
        only marks the work in a mailbox). [message] */
    void runPendingWork();
    /** True when work is waiting for runPendingWork. [any] */
    bool hasPendingWork() const noexcept { return pendingWork.hasMail(); }
    /** True when the published gain reduction has not yet reached the parameter "gainReduction"
        (runPendingWork carries it). [any] */
    bool hasUnpublishedGainReduction() const noexcept;
    /** True on the thread that processed the main stream last. Parameter changes arriving there while
        the playback state says real time (1 or 2: host automation) leave their heavy work to
        runPendingWork; offline they do it at once. [any] */
    bool isAudioThread() const noexcept;

    //==============================================================================
    // Object: resets, suspension, states and listeners.

    /** The store's reset runs as resetParameters. [message] */
    void resetParams (bool all, bool blockSize, bool silent) override;

    /** Resets parameters with listener notification: suspends processing, tells every listener
        beforeParametersReset, resets the optimisation, resets the store (`filter` (kind 0 int, 1
        float, 2 bool; index) true keeps a parameter), and with `all` clears the interaction clock
        and, unless the filter keeps bool 5 "rangeAuto", the manual-visual-range flag; then
        afterParametersReset and resumes. [message] */
    void resetParameters (bool all, bool blockSize, bool silent, PluginParamResetFilter filter = nullptr);

    /** OPTIMIZED or ANALYZING end as ANALYZED, OPTIMIZING is waited for, then the state becomes NONE;
        NONE stays. [message/worker] */
    void resetOptimization() override;
    /** While OPTIMIZING, waits for the running optimisation (without holding any engine mutex) and
        sets ANALYZED; otherwise returns at once. [message/worker] */
    void waitForOptimization() override;
    /** waitForOptimization, then ANALYZED. [message/worker] */
    void finishOptimization() override;

    /** Stores the state and, on a real change, tells every listener playbackStateChanged on this
        thread. [audio] */
    void setPlaybackState (int newState) override;
    /** Stores the state and, on a real change, tells every listener optimizationStateChanged. [any] */
    void setOptimizationState (int newState) override;
    /** The future of a running optimisation, waited for by waitForOptimization. [worker] */
    void setOptimizationFuture (std::shared_future<bool> future);
    /** Moves the state from `from` to `to` only when it is `from` (atomically) and then tells the
        listeners; false when the state was something else. [any] */
    bool changeOptimizationState (int from, int to);

    /** Copied into a stream's reset flag whenever the stream is reset; derived engines may differ. */
    virtual bool streamFlagOnReset() const { return true; }
    /** A constant query derived engines may answer differently. */
    virtual bool auxiliaryFlag() const { return false; }

    /** False while the user setting "loadPresetRanges" is on or the loaded preset forces its ranges. */
    bool canUpdateDistributionCache() const override;
    /** Set by the preset loader while the loaded preset forces its ranges. [any] */
    std::atomic<bool> presetForcesRanges { false };

    /** Raises the suspend counter; the call that raises it from 0 waits (twice, through the engine
        mutex) until a running block has finished. [message] */
    void suspendProcessing();
    /** Lowers the suspend counter (never below 0). [message] */
    void resumeProcessing() noexcept;
    int getSuspendCount() const noexcept { return suspendCount.load (std::memory_order_acquire); }

    /** The engine's listeners; a listener adds and removes itself and is removed before it dies. [any] */
    LoudnessListeners& getListeners() noexcept { return listeners; }
    /** parametersChanged / settingsChanged on every listener, in list order. [any] */
    void broadcastParametersChanged();
    void broadcastSettingsChanged();

    /** The look-and-feel manager that receives theme parameter changes (null: none). Once it returns,
        no call to the previous target is running or starts (a call in flight on another thread, the
        audio thread's automation among them, is waited for: it only records what changed). [message] */
    void setThemeTarget (PluginThemeTarget* target) noexcept;
    /** The current theme target. [any] */
    PluginThemeTarget* getThemeTarget() const noexcept { return themeTarget.load(); }

    //==============================================================================
    // Parameters and what the contour filter reads of the engine.

    LoudnessParams& getParams() noexcept override { return *this; }
    /** The calibration loudness of the selected signal (LoudnessAdaptiveSPLFeature). [audio] */
    float getCalibrationLoudness() noexcept override;
    /** The adaptive SPL offset for a calibration loudness (LoudnessAdaptiveSPLFeature). [audio] */
    float getSPLOffset (float calibrationLoudness) noexcept override;
    /** The calibration signal in place of the filtered audio while it plays (LoudnessAdaptiveSPLFeature).
        [audio] */
    bool renderCalibrationSignal (int channel, float* output, int frames) noexcept override;
    bool renderCalibrationSignal (int channel, double* output, int frames) noexcept override;
    /** A contour filter lacks the partition spectra of its contour type: marks the work for
        runPendingWork (provideContourSpectra). [audio] */
    void requestContourSpectra() noexcept override;
    /** Has the partition spectra of the selected contour type (and of one a filter asked for) made,
        outside every lock the audio thread takes, and hands them to the main stream's filter under
        the engine mutex. [message, or the thread that changed the contour type; never the audio
        thread] */
    void provideContourSpectra();
    /** Builds the calibration signals of the main stream's rate and channels while
        "playCalibrationSignal" is on, outside every lock the audio thread takes, and installs them
        under the engine mutex; while it is off, releases them (the calibration then plays silence
        until they are installed). Nothing before the first preparation. [message, or the thread that
        changed the parameter; never the audio thread] */
    void provideCalibrationSignals();

    /** Calibration signals and adaptive SPL. Its signals exist only while "playCalibrationSignal" is on:
        built aside when it is switched on (provideCalibrationSignals) or with a rebuild of the main
        stream while it is on, and installed in the swap; switched off, they are released. */
    LoudnessAdaptiveSPLFeature& getAdaptiveSPL() noexcept { return adaptiveSPL; }

    /** LoudnessGlobals' load, then the calibration levels from the calibration document. [message] */
    void loadSettings (juce::PropertySet& settings) override;
    /** Changes with every processed block. [audio] */
    std::intptr_t getBlockToken() const noexcept override
    {
        return blockToken.load (std::memory_order_relaxed);
    }

    //==============================================================================
    // Stream preparation, reconfiguration and latency. [message]

    /** Whether the host hands the audio in double precision (the processor's processing precision): the
        contour filters of streams prepared from then on convolve in double precision, otherwise in
        single precision. Set it before prepareToPlay. [message] */
    void setDoublePrecision (bool isDouble) noexcept
    {
        doublePrecision.store (isDouble, std::memory_order_relaxed);
    }
    /** Hops of the main stream left out of the timeline since construction: the audio road records only
        into the room made ahead of it (LoudnessTimeline::atWithinRoom) and leaves a hop out when the
        message thread has not made room for it in time (runPendingWork) or the timeline reached
        maxRecordedTimelineEntries. Offline the audio road grows the room itself instead, so only the
        limit leaves hops out there. [any] */
    std::uint64_t getTimelineHopsLeftOut() const noexcept
    {
        return timelineHopsLeftOut.load (std::memory_order_relaxed);
    }

    /** The last setDoublePrecision (false before any). [any] */
    bool isDoublePrecision() const noexcept override
    {
        return doublePrecision.load (std::memory_order_relaxed);
    }

    /** Host preparation: stores the maximum block size, waits for a running optimisation and
        rebuilds the main stream for the layout and rate (always, so the FIFOs follow the block size),
        telling the listeners latencyChanged and streamPrepared. A rate that is not positive or
        finite, a maximum block size below 1 or channel counts outside 0 .. maxChannels are refused
        (false): the stream stays as it was and nobody is told. */
    bool prepareToPlay (int maximumBlockSize, int inputs, int outputs, double sampleRate);

    /** Latches the prepared tempo and reconfigures the main stream. False when refused (see
        reconfigureStream). */
    bool setStreamLayout (int inputs, int outputs, bool force, double sampleRate);

    /** Rebuilds the main stream when the hop, the channel counts, the rate or the look-ahead latency
        changed (or `force`): blocks pass through meanwhile; every part is built aside and swapped in.
        Then tells the listeners latencyChanged (after a rebuild) and streamPrepared (always). A rate
        that is not positive or finite, or channel counts outside 0 .. maxChannels, are refused (false)
        and change nothing; so does running out of memory while building. */
    bool reconfigureStream (int inputs, int outputs, bool force, double sampleRate);

    /** Rebuilds the main stream for its stored channel counts and rate (nothing before the first
        preparation); with `keepSameShapeTimeline` the timeline survives a rebuild of the same
        channels, hop and rate. */
    bool rebuildMainStream (bool keepSameShapeTimeline = false);

    /** Stores the analysis channel set (empty: none), rebuilds the main stream and tells every
        listener channelSetChanged. When the rebuilt stream has the channels, hop and rate of the one it
        replaces, the timeline (an analysed programme) is kept: the set names the channels, it does not
        change what was measured. */
    void setChannelSet (const std::optional<juce::AudioChannelSet>& channelSet);
    std::optional<juce::AudioChannelSet> getChannelSet();
    /** JUCE's name of a channel of the analysis set ("Left", ...); empty without one. */
    juce::String getChannelName (int index);

    /** The latency to report to the host: contour latency + hop-aligned delay of the main stream
        with "delayCompensation" on, else 0. [any] */
    int getLatencySamples() const noexcept { return reportedLatency.load (std::memory_order_acquire); }
    /** Hop-aligned delay + contour latency of the main stream. [any] */
    int getProcessingLatency() const noexcept;
    /** Look-ahead latency of the main stream. [any] */
    int getLookaheadLatency() const noexcept;
    /** The host's maximum block size from the last preparation (0 before). [any] */
    int getMaximumBlockSize() const noexcept { return maximumBlockSize.load (std::memory_order_relaxed); }
    /** True while a rebuild is pending; blocks then pass through. [any] */
    bool isReconfiguring() const noexcept { return reconfiguring.load (std::memory_order_acquire); }
    /** Rebuilds, since construction, that were swapped into the main stream. [any] */
    std::uint64_t getRebuildCount() const noexcept { return rebuildCount.load (std::memory_order_relaxed); }

    /** Blocks covering the look-ahead and attack budgets: 0 without budgets, else ceil(B / hop). [any] */
    int getLookaheadBlockCount();
    /** 2 x getLookaheadBlockCount + 1: the ring's rows. A forward window reads the hop being output and
        the getLookaheadBlockCount hops measured ahead of it; a backward window the hops output before
        it, which the ring must still hold. [any] */
    int getLookaheadWindowBlocks() { return 2 * getLookaheadBlockCount() + 1; }
    /** (whole, exact) hops of min(the main stream's look-ahead latency, getLookahead). [any] */
    std::pair<int, float> getLookaheadBlocks();
    /** (ceil(B / hop), (B - 1) mod hop) of the combined budgets; both 0 without budgets. [any] */
    std::pair<int, int> getBudgetBlocks();
    /** Whole hops in a length of samples, at least 1. [any] */
    int getHopCount (float lengthSamples);
    /** The look-ahead in whole hops when no budget is set (0 with a budget, with mode OFF, or without
        a rate or hop). [any] */
    int getLookaheadBlocksWithoutBudget();
    /** A host position in hops (rounded half away from zero); 0 for -1. [any] */
    int samplesToBlocks (std::int64_t samples);

    /** While a rebuild is pending: copies min(inputs, outputs) channels of the input into the output,
        clears output channels from `inputs` up to `outputs` and answers true. [audio] */
    bool passThroughWhileReconfiguring (int inputs,
                                        int outputs,
                                        const juce::AudioBuffer<float>& input,
                                        juce::AudioBuffer<float>& output) const noexcept;
    bool passThroughWhileReconfiguring (int inputs,
                                        int outputs,
                                        const juce::AudioBuffer<double>& input,
                                        juce::AudioBuffer<double>& output) const noexcept;

    /** Makes a secondary stream equal to the main one: latency parts, counts, a prepared contour
        filter, FIFOs and a reset look-ahead, built aside and swapped in under its mutex. [the
        secondary stream's processing thread, or message] */
    bool rebuildStreamContext (LoudnessStreamContext& context);

    //==============================================================================
    // Meters, the look-ahead loudness and the stream reset.

    /** Prepares a meter for `channels` channels and a loudness type fed whole hops of `hop` samples,
        "enableGainCorrection" and the current rate; its states keep block sums that divide the hop
        and the current windows (LoudnessMeterSpec::feedBlockSize); its peak lanes get their full
        capacity, so later window changes never allocate. [message/worker] */
    bool prepareMeter (LoudnessMeter& meter, int channels, int loudnessType, int hop);
    /** Replaces the main stream's meter by one prepared for the current windows, when a window set
        since its preparation is not a whole number of its blocks (LoudnessMeter::readsExactly): the
        new meter's measurements start afresh. [message] */
    void rebuildMainMeter();
    /** Weighting ("IIRContourTypeV2"), RMS, momentary and short-term windows ("rmsWindowMs",
        "momentaryWindowMs", "shortTermWindowMs") x timeScale, adaptive type, edges and threshold. [audio,
        on a meter prepared by prepareMeter] */
    void configureMeter (LoudnessMeter& meter, float timeScale) noexcept;

    /** Prepares a stream state that no block uses (a state built aside): installs `meter` (or keeps,
        or makes and prepares, one), sets its adaptive start, the reset flag, the optimisation caches'
        channel count, the ring of getLookaheadWindowBlocks rows and the incremental windows. False
        when memory ran out. [message/worker] */
    bool resetStream (LoudnessStreamState& state, std::unique_ptr<LoudnessMeter> meter = nullptr);

    /** The look-ahead loudness of a loudness type and ring channel over `blockCount` hops from the
        hop being output, with the active look-ahead mode (Peak and Floor combine both results). The
        stream ring is read incrementally. Records its arguments in the state. [audio] */
    LoudnessLookaheadResult getLookaheadLoudness (LoudnessLookaheadState& state,
                                                  int loudnessType,
                                                  int channel,
                                                  int blockCount) noexcept;
    /** The same on value `entryValue` (0 or 1) of the ring's entries, read position by position. */
    LoudnessLookaheadResult getLookaheadLoudnessField (
        LoudnessLookaheadState& state, int loudnessType, int channel, int blockCount, int entryValue);
    /** getLookaheadLoudnessField with the whole part of getLookaheadBlocks as the count. */
    LoudnessLookaheadResult getLookaheadLoudnessDefaultBlocks (LoudnessLookaheadState& state,
                                                               int loudnessType,
                                                               int channel,
                                                               int entryValue);
    /** Both lanes of the ring (entry values 0 and 2) over the whole part of getLookaheadBlocks, each
        combined as getLookaheadLoudness combines, the main lane's value mapped onto the target range
        of the type's ranges (the transfer curve's) by the low-level rule of "lowLevelTypeV3", with
        `gainDb` the gain in force for "Low-Level Hold"; inside the source range the second lane's
        value is the result. `level` receives the main lane's value when given. [audio] */
    float getLookaheadTargetLoudness (
        LoudnessLookaheadState& state, int loudnessType, int channel, float gainDb, float* level = nullptr);

    /** The static transfer curve of the engine's parameters, which the editor draws. [any] */
    const LoudnessTransferCurve& getTransferCurve() const noexcept { return transferCurve; }

    /** The statistic of the active mode over a timeline, the window starting at `position` (clamped,
        not circular; a backward window reads nothing before `position`); with `secondLane` the second
        result comes from entry value 2 combined the same way. [any, the timeline guarded by the caller] */
    LoudnessLookaheadResult evaluateLookaheadOnTimeline (const LoudnessTimeline& timeline,
                                                         int position,
                                                         int loudnessType,
                                                         int channel,
                                                         int blockCount,
                                                         std::vector<float>& scratch) const;

    //==============================================================================
    // History and meters. [message]

    /** Rebuilds the main stream's meter and the history, and clears the published peaks and the gain
        reduction (also the parameter "gainReduction"). */
    void resetMeters();
    /** Clears the snapshot data and, while no analysis result is kept (optimisation state ANALYZING
        or earlier), rebuilds the history. */
    void resetTypeStatistics();

    //==============================================================================
    // The whole programme: the optimiser, the fast analysis and the loudness distributions
    // (LoudnessOptimizer.cpp, LoudnessFastAnalysis.cpp, LoudnessDistributions.cpp). Background work
    // runs on the process's bounded pool of worker threads (LoudnessTaskPool); the calling thread
    // waits, polling its progress callback every 10 ms.

    /** Progress of background work from 0 to 1 (1 when there is nothing to do), called on the waiting
        thread about every 10 ms; answering false cancels the work. An empty callable never cancels. */
    using Progress = std::function<bool (float progress)>;

    /** Ranks every block of the timeline: for each loudness type of the run ("analyzeAll": all twelve,
        else "loudnessTypeV2") and each of its channels, a block's Normal value becomes the share of the
        programme's in-range blocks (the type's source range) with a smaller Source value, count / (n -
        1); its Output value becomes negative infinity. The ranks are computed on a private copy of the
        timeline (in parallel mode the jobs run on the pool, and `progress` is polled; otherwise the
        jobs run one after another and cannot be cancelled) and published in one step under the
        optimisation and publication mutexes; the state then becomes OPTIMIZED. A running optimisation
        is waited for first. With `wait` the call returns after the run: true when it published, false
        when it was cancelled, a job failed, the state changed meanwhile or the run could not start;
        a run that does not publish leaves the timeline as it was and the state as it found it. Without
        `wait` it returns at once (false only when the run could not start). [message/worker] */
    bool startOptimizing (bool wait, bool parallel, Progress progress = {});
    /** startOptimizing without waiting, in parallel mode, without a callback. [message/worker] */
    void startOptimizing() override;

    /** Analyses a whole buffer held in memory (an audio file) on the worker pool: with `spectra` the
        long-term magnitude spectrum of every channel (one spectrum per block, "fftWindowSize",
        "fftWindowType", "kaiserBeta") is added into the history's Source sums, with their frame counts
        and, with "showSpectrumPeak", the peak of the running average; with `timeline` every block is
        measured into the loudness timeline as the block processing measures it, block b from sample
        b x hop, the last block padded with silence (the buffer's channels beyond the engine's are
        ignored; an engine channel the buffer lacks is silence, a mono buffer feeds both channels of a
        stereo engine). The work is split into 30-second segments whose results are added in programme
        order, so any number of workers gives the same result bit for bit. The state is ANALYZING
        while it runs and ANALYZED when everything was analysed; a run that did not complete
        (cancelled by `progress`, the state changed by another thread, no worker could start, the
        engine not prepared, memory) ends NONE, publishes no timeline and returns false. Spectra of
        segments finished before a cancellation stay in the history. [message/worker, never audio;
        the caller keeps `buffer` alive and unchanged] */
    bool fastAnalyze (const juce::AudioBuffer<float>& buffer,
                      const Progress& progress = {},
                      const LoudnessFastAnalysisOptions& options = {});

    /** Samples in `seconds` plus one hop, rounded up to whole hops: the integer part of (hop + rate x
        seconds) rounded up to a multiple of the hop; 0 stays 0. [any] */
    int getAlignedSampleCount (float seconds);

    /** Empties the reference (analysis) distribution. [message/worker; takes the optimisation mutex] */
    void clearReferenceDistribution();
    void clearAnalysisDistribution();
    /** Hands the reference distribution over to the analysis distribution (the reference one is left
        cleared); with "distributionType" 2 the distribution caches follow the analysis distribution;
        then tells the listeners settingsChanged. [message] */
    void useReferenceDistributionForAnalysis();
    /** Builds the reference distribution from an audio file (LoudnessReferenceDistribution::
        loadFromFile with this engine's settings) and, on success, replaces the engine's reference
        distribution with it. False, with `error` saying why, leaves it as it was. `progress` gets
        0 .. 1. [message/worker, never audio] */
    bool loadReferenceDistribution (const juce::File& file, const Progress& progress, juce::String& error);
    /** A copy of the analysis distribution, taken under the optimisation mutex. [any, not audio] */
    LoudnessReferenceDistribution copyAnalysisDistribution();

    /** The level at a fraction of the analysis distribution of a type (13: the selected one) between
        `low` and `high` (LoudnessReferenceDistribution::levelAtFraction). [any, not audio] */
    float levelAtDistributionFraction (int loudnessType, float fraction, float low, float high);
    /** The target level of a source level or a distribution fraction by "distributionType", over the
        selected type's source and target ranges: 2 "Reference distribution" reads the fraction through
        the analysis distribution's scaled list (when there is one), 3 "Source distribution" derives the
        fraction from the level's place in the source range; the fraction clamped to 0..1 then places
        the result in the target range (0 and 1 use the given fraction as it is). A fraction that is not
        finite, or for type 3 a level or range that is not finite, gives negative infinity. [any, not
        audio] */
    float mapToTargetByDistribution (float level, float fraction);
    /** Stores "sourceMaxPercentile" = 100 x maxFraction, then "sourceMinPercentile" = 100 x
        minFraction, then rebuilds the analysis distribution's scaled lists from them and lets the
        distribution caches of the type (13: every type) follow it. [message] */
    void setSourcePercentiles (int loudnessType, float minFraction, float maxFraction);

    /** Aligns this engine with another (null: with nothing): every parameter whose value differs from
        the other's is announced to the store's listeners as a change from the other's value
        (`parametersOnly` is passed on as the silent flag; without another engine every listener hears
        allChanged); unless
        `parametersOnly`, the other's channel set and analysis distribution are copied and the playback
        and optimisation states set to the other's without notification, then settingsChanged is
        broadcast. The parameter values themselves are not copied. [message] */
    void copyFrom (Loudness* other, bool parametersOnly);

    /** Writes zeros over every channel's full length and marks the buffer clear, also when it was
        marked clear already (samples written through raw pointers are cleared too). [any] */
    static void clearAudioBuffer (juce::AudioBuffer<float>& buffer) noexcept;
    static void clearAudioBuffer (juce::AudioBuffer<double>& buffer) noexcept;

    //==============================================================================
    // Block processing. [audio; also file playback, export and analysis threads on their own contexts]

    /** One host block on a stream context: `inputs` channels of `input` and `detector` are measured
        and processed, `outputs` channels of `output` receive the block (N = input's sample count)
        delayed by the stream's latency. `output` may be `input`. `hostPosition` is the block's first
        sample on the host timeline (-1: none). `passThrough` asks for the dry signal. With `publish`
        the block writes editor data (spectrum jobs, peaks, the engine clock). Allocates nothing and
        throws nothing. Holds the engine mutex (and a secondary context's mutex) for the whole block, and
        the optimisation and publication mutexes for each chunk's hops; a rebuild never holds them while
        it builds, so the block waits only for other threads' copies and swaps (LoudnessLockOrder.h). */
    void processBlock (LoudnessStreamContext& context,
                       bool publish,
                       int inputs,
                       int outputs,
                       const juce::AudioBuffer<float>& input,
                       const juce::AudioBuffer<float>& detector,
                       juce::AudioBuffer<float>& output,
                       std::int64_t hostPosition,
                       bool passThrough) noexcept;
    void processBlock (LoudnessStreamContext& context,
                       bool publish,
                       int inputs,
                       int outputs,
                       const juce::AudioBuffer<double>& input,
                       const juce::AudioBuffer<double>& detector,
                       juce::AudioBuffer<double>& output,
                       std::int64_t hostPosition,
                       bool passThrough) noexcept;

    /** processBlock on the main stream with publishing on. */
    void process (int inputs,
                  int outputs,
                  const juce::AudioBuffer<float>& input,
                  const juce::AudioBuffer<float>& detector,
                  juce::AudioBuffer<float>& output,
                  std::int64_t hostPosition,
                  bool passThrough) noexcept;
    void process (int inputs,
                  int outputs,
                  const juce::AudioBuffer<double>& input,
                  const juce::AudioBuffer<double>& detector,
                  juce::AudioBuffer<double>& output,
                  std::int64_t hostPosition,
                  bool passThrough) noexcept;
    /** In place: the buffer is input, detector and output. */
    void process (int inputs,
                  int outputs,
                  juce::AudioBuffer<float>& buffer,
                  std::int64_t hostPosition,
                  bool passThrough) noexcept;
    void process (int inputs,
                  int outputs,
                  juce::AudioBuffer<double>& buffer,
                  std::int64_t hostPosition,
                  bool passThrough) noexcept;

    /** The main stream context (its mutex unused: the engine mutex guards it). */
    LoudnessStreamContext& getMainStream() noexcept { return mainStream; }

    /** A secondary state follows the main one: the change counters are copied when they differ; the
        main state is left alone. False when its configuration counter differs from the main one's:
        the state must be rebuilt (rebuildStreamContext) before it processes, which the block
        processing does before it takes the locks. [the caller holds the engine mutex and the
        context's mutex] */
    bool syncStreamSettings (LoudnessStreamState& state) noexcept;
    /** syncStreamSettings under the context's locks; a secondary state whose configuration differs
        is rebuilt first. [not audio] */
    void syncStreamSettingsLocked (LoudnessStreamContext& context);
    /** syncStreamSettings, then a reset of the stream's look-ahead and FIFOs (the main stream: only
        the reset), built aside and swapped in. [message/worker] */
    bool syncStreamContext (LoudnessStreamContext& context);
    /** Returns once a block running on the main stream has finished. [any, not audio] */
    void waitForRunningBlock();
    /** Under the engine mutex, increments change counter 0 (which 0), 3 (which 3) or 1 (and with
        `flag` also 2) of the main stream. [any, not audio] */
    void bumpChangeCounter (int which, bool flag);

    //==============================================================================
    // Published values. [any]

    float getPublicationValue (int index) const noexcept;
    float getGainReductionDb() const noexcept { return getPublicationValue (PUBLICATION_GAIN_REDUCTION); }
    float getOutputPeakDb() const noexcept { return getPublicationValue (PUBLICATION_OUTPUT_PEAK); }
    float getOutputPeakHoldDb() const noexcept { return getPublicationValue (PUBLICATION_OUTPUT_PEAK_HOLD); }
    float getLastLookaheadLoudness() const noexcept
    {
        return getPublicationValue (PUBLICATION_LOOKAHEAD_LOUDNESS);
    }
    /** "gainReduction" with "vibeCheck" on, else the published display gain. */
    float getDisplayedGainReduction();
    /** Writes the published gain reduction into the parameter "gainReduction" (listeners are told on
        this thread). [message] */
    void publishGainReduction();
    /** Returns once a publication in progress has finished. [any, not audio] */
    void waitForPublication();

    //==============================================================================
    // Small queries of the main stream. [any, unless noted]

    /** 1 for a linked type, else the main stream's input (getSrcChannelCount: output) channels; type
        13 reads the channel count. */
    int getChannelCount (int loudnessType) const noexcept;
    /** The main stream's channel counts. */
    int getNumInputChannels() const noexcept { return mainInputs.load (std::memory_order_relaxed); }
    int getNumOutputChannels() const noexcept { return mainOutputs.load (std::memory_order_relaxed); }
    int getSrcChannelCount (int loudnessType) const noexcept;
    /** Whether the main stream's meter measures the channel. [the caller holds the engine mutex] */
    bool isChannelUsed (int channel) const noexcept;
    /** The main stream's meter (null before the first preparation). [the caller holds the engine mutex] */
    LoudnessMeter* getMainMeter() noexcept { return mainStream.state.meter.get(); }
    /** The main stream's block counter and output hops. [the caller holds the engine mutex, or runs
        the blocks itself] */
    int getBlockCounter() const noexcept { return mainStream.state.blockCounter; }
    std::int64_t getHopsWritten() const noexcept { return mainStream.state.lookahead.hopsWritten; }
    float getCompensationGainDelta() const noexcept
    {
        return getFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
    }
    /** The contour type of "SPLContourType": 1 ISO 226:2023, 2 Fletcher-Munson, else ISO 226:2003. */
    int getSPLContourType() const noexcept;
    bool needsStatistics() const noexcept;
    bool needsDeltaField() const noexcept;
    bool needsBreathResidual() const noexcept;

    //==============================================================================
    /** Set once per block by the audio-file export worker while it runs blocks through the engine. */
    std::atomic<bool> exportBlock { false };
    /** True while a reader of the editor data lives (LoudnessPublicationReader): the blocks then publish
        spectra and peaks; with none, the audio thread does no publishing work and the history holds no
        windows. [any] */
    bool isPublicationWanted() const noexcept
    {
        return publicationReaders.load (std::memory_order_relaxed) > 0;
    }
    /** True while a reader that wants the contour filter's response curves lives. [any] */
    bool areCurvesWanted() const noexcept { return curveReaders.load (std::memory_order_relaxed) > 0; }
    /** Gives the history its spectrum windows while publication is wanted and frees them when not
        (a history rebuild when that changes). The blocks ask for it through runPendingWork. [message] */
    void updatePublicationStorage();
    /** True while the audio-file export runs. */
    std::atomic<bool> exporting { false };

    /** Receives a distribution built from a reference file; can be handed to the analysis one.
        [optimisation mutex] */
    LoudnessReferenceDistribution referenceDistribution;

protected:
    /** Called on a worker as each optimiser job (loudness type, channel) starts ranking. An exception
        thrown here fails the job and so the run, which then publishes nothing. */
    virtual void optimizerJobStarting (int loudnessType, int channel)
    {
        juce::ignoreUnused (loudnessType, channel);
    }

private:
    struct StreamShape;
    struct BlockSettings;
    struct OptimizerRun;
    struct FastAnalysis;

    // Whole programme (LoudnessOptimizer.cpp, LoudnessFastAnalysis.cpp).
    bool runOptimizer (OptimizerRun& run);
    bool optimizeWindowType (OptimizerRun& run, int job);
    bool publishOptimizerRun (OptimizerRun& run);
    bool runFastAnalysis (const juce::AudioBuffer<float>& buffer,
                          const Progress& progress,
                          const LoudnessFastAnalysisOptions& options);
    bool analyzeSegment (FastAnalysis& analysis, int segment, int worker);
    bool measureTimeline (FastAnalysis& analysis, int group);
    void commitSegments (FastAnalysis& analysis);
    bool publishTimeline (FastAnalysis& analysis);
    void growRecordingTimeline();
    void growRecordingTimelineTo (std::int64_t wantedBlocks);
    /** Waits for the optimiser's run to end, whatever the state says. [message/worker] */
    void waitForOptimizerRun();

    // Preparation (LoudnessStreamPreparation.cpp).
    StreamShape shapeFor (int inputs, int outputs, double rate);
    bool buildStreamState (LoudnessStreamState& state, const StreamShape& shape, bool withFilter);
    bool prepareStream (LoudnessStreamState& state, int channels, double rate);
    bool resizeStreamFifos (LoudnessStreamState& state, int hop);
    /** `keepSameShapeTimeline`: a rebuild whose channels, hop and rate equal the current stream's
        keeps the timeline instead of starting it empty (a new channel set; never a preparation or a
        reconfiguration). */
    bool rebuildMain (int inputs, int outputs, double rate, bool keepSameShapeTimeline = false);
    void enterReconfiguration();
    void leaveReconfiguration() noexcept;
    void updateReportedLatency() noexcept;
    static void carryCounters (const LoudnessStreamState& from, LoudnessStreamState& to) noexcept;
    static void warmUpMeter (LoudnessMeter& meter, int channels, int hop);
    static StreamShape shapeOf (const LoudnessStreamState& state) noexcept;
    static void applyShape (const StreamShape& shape, LoudnessStreamState& state) noexcept;
    std::unique_ptr<LoudnessMeter> makeMeter (int channels, int hop);
    static void warmUpStreamState (LoudnessStreamState& state) noexcept;

    // Block processing (LoudnessBlockProcessing.cpp, LoudnessOutputStage.cpp).
    template <typename Sample>
    void processBlockImpl (LoudnessStreamContext& context,
                           bool publish,
                           int inputs,
                           int outputs,
                           const juce::AudioBuffer<Sample>& input,
                           const juce::AudioBuffer<Sample>& detector,
                           juce::AudioBuffer<Sample>& output,
                           std::int64_t hostPosition,
                           bool passThrough) noexcept;
    template <typename Sample>
    bool passThroughImpl (int inputs,
                          int outputs,
                          const juce::AudioBuffer<Sample>& input,
                          juce::AudioBuffer<Sample>& output) const noexcept;
    template <typename Sample>
    void processChunk (LoudnessStreamState& state,
                       const BlockSettings& settings,
                       const juce::AudioBuffer<Sample>& input,
                       const juce::AudioBuffer<Sample>& detector,
                       juce::AudioBuffer<Sample>& output,
                       int offset,
                       int length,
                       std::int64_t hostPosition,
                       bool& discarded) noexcept;
    void recordRingRow (LoudnessStreamState& state, bool measure, int timelineBlock) noexcept;
    /** A hop's level change in dB: the gain the contour moves toward (Target) and the change of the
        delivered signal (Output). [any] */
    struct HopLevelChange
    {
        float wanted = 0.0f;
        float delivered = 0.0f;
    };
    static HopLevelChange hopLevelChange (const LoudnessContourFIR* filter,
                                          int channel,
                                          bool passThrough,
                                          int outputType,
                                          float wet,
                                          bool calibration) noexcept;
    /** Writes the Target and Output values of the main stream's output hop into its timeline block.
        [audio, under the optimisation mutex] */
    void recordLevelChanges (LoudnessStreamState& state, int processed) noexcept;
    /** The same for the first `blocks` blocks of a measured timeline, one change per channel (a linked
        entry: their mean). [any, the timeline private or locked] */
    static void recordLevelChanges (LoudnessTimeline& measured,
                                    const std::vector<HopLevelChange>& changes,
                                    int blocks) noexcept;
    /** Target = Source + wanted, Output = Source + delivered. */
    static void writeLevelChange (LoudnessTimeline::Measurement& entry,
                                  const HopLevelChange& change) noexcept;
    int timelineBlockFor (const BlockSettings& settings, int hop, std::int64_t position) noexcept;
    template <typename Sample>
    void outputHop (LoudnessStreamState& state, const BlockSettings& settings) noexcept;
    template <typename Sample>
    void outputStageHop (LoudnessStreamState& state, int channel, const BlockSettings& settings) noexcept;
    template <typename Sample>
    void deliverBlock (LoudnessStreamState& state,
                       const BlockSettings& settings,
                       juce::AudioBuffer<Sample>& output,
                       int offset,
                       int length) noexcept;
    template <typename Sample>
    static void copyThrough (int inputs,
                             int outputs,
                             const juce::AudioBuffer<Sample>& input,
                             juce::AudioBuffer<Sample>& output) noexcept;
    static void commitStreamReset (LoudnessStreamState& target, LoudnessStreamState& aside) noexcept;
    LoudnessLookaheadReader ringReader (const LoudnessLookaheadState& state,
                                        int loudnessType,
                                        int channel,
                                        int blockCount,
                                        int entryValue) const noexcept;
    void syncSecondaryBeforeBlock (LoudnessStreamContext& context);

    // Parameter callbacks (LoudnessParameterCallbacks.cpp).
    /** The marks of the pending-work mailbox. */
    enum PendingWork : int
    {
        PENDING_RECONFIGURE = 0,
        PENDING_RECONFIGURE_FORCED,
        PENDING_HISTORY,
        PENDING_HISTORY_FULL,
        PENDING_TYPE_STATISTICS,
        PENDING_TIMELINE,
        PENDING_CONTOUR_SPECTRA,
        PENDING_CALIBRATION_SIGNALS,
        PENDING_METER,
        PENDING_PUBLICATION,
        PENDING_GAIN_REDUCTION,
        numPendingWork
    };
    /** The timeline the audio road records into grows (on the message thread) up to this many entries
        (1 GiB): a stream without host positions, appending for days, stops recording there (its hops
        are left out, as when the room is used up). */
    static constexpr std::int64_t maxRecordedTimelineEntries = std::int64_t (1) << 26;
    /** The living readers of the editor data (LoudnessPublicationReader), and those of them that want the
        contour's response curves. */
    friend class LoudnessPublicationReader;
    std::atomic<int> publicationReaders { 0 }, curveReaders { 0 };
    std::atomic<bool> doublePrecision { false };
    /** Blocks the audio road asked the timeline to hold (PENDING_TIMELINE). */
    std::atomic<std::int64_t> timelineBlocksWanted { 0 };
    /** Hops of the main stream the audio road could not record: their block lay past the timeline's
        room (or past maxRecordedTimelineEntries). */
    std::atomic<std::uint64_t> timelineHopsLeftOut { 0 };
    void editDistribution (int index, float value);
    void forwardPercent (int targetIndex, float ratio);
    void requestReconfiguration (bool force);
    void requestHistory (bool full);
    void requestTypeStatistics();
    bool deferred (PendingWork work) noexcept;

    void notifyListeners (void (LoudnessListener::*notification)());
    void setPublicationValue (int index, float value) noexcept;

    /** Set on a thread while it prepares and warms up a stream state built aside: the calibration
        signal is not rendered (its play positions belong to the audio thread), and the contour filter
        starts from the adaptive SPL offset of a stream that has measured nothing (the last hop's
        look-ahead loudness is another stream's, or an earlier run's). */
    static thread_local bool warmingUp;

    LoudnessAdaptiveSPLFeature adaptiveSPL { *this, *this };
    LoudnessTransferCurve transferCurve { *this };
    /** Calls `fn (target)` when a theme target is set, counted in themeCallers for setThemeTarget. */
    template <typename Fn>
    void callThemeTarget (Fn&& fn) noexcept
    {
        themeCallers.fetch_add (1);
        if (auto* target = themeTarget.load())
            fn (*target);
        themeCallers.fetch_sub (1);
    }
    std::atomic<PluginThemeTarget*> themeTarget { nullptr };
    /** Theme-target calls running now (sequentially consistent with themeTarget, see setThemeTarget). */
    std::atomic<int> themeCallers { 0 };
    LoudnessListeners listeners;

    LoudnessStreamContext mainStream;
    std::optional<juce::AudioChannelSet> channelSet; ///< reconfigurationMutex

    std::shared_future<bool> optimizationFuture; ///< optimisationMutex

    std::atomic<bool> reconfiguring { false };
    /** Work the audio road left to runPendingWork (marked, never waited for). */
    PluginMailbox<numPendingWork> pendingWork;
    std::atomic<std::thread::id> audioThread {};
    std::atomic<int> suspendCount { 0 };
    std::atomic<int> maximumBlockSize { 0 };
    std::atomic<int> reportedLatency { 0 };
    std::atomic<std::uint64_t> settingsCounter { 1 };
    std::atomic<std::uint64_t> rebuildCount { 0 };
    /** The main stream's configuration counter, for secondary streams deciding to rebuild. */
    std::atomic<std::uint64_t> mainConfiguration { 0 };
    // Copies of the main stream's shape, for readers on any thread.
    std::atomic<int> mainInputs { 0 }, mainOutputs { 0 }, mainLookaheadLatency { 0 },
        mainProcessingLatency { 0 };
    /** The last preparation's rate; 0 until the first preparation succeeded. */
    std::atomic<double> preparedRate { 0.0 };
    /** The rate the main stream (and its timeline) was last built for. [reconfigurationMutex] */
    double mainStreamRate = 0.0;
    /** Advanced by every block (under the engine mutex); read also by filters prepared aside. */
    std::atomic<std::intptr_t> blockToken { 1 };
    std::array<std::atomic<float>, numPublicationValues> publication;
};
