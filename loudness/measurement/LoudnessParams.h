#pragma once

/** The product's typed view of the parameter store.

    `LoudnessParams` adds no values to `PluginParams`: it names the bool parameters the engine and the
    editor switch most often (some indexed by measurement or algorithm type), turns time-like parameters
    with a unit selector into whole sample counts at the current rate and tempo, gives each loudness
    type's measurement window, and groups parameter indices. The engine derives from it; the meters'
    records, the contour filters and the equalisers below the engine read their parameters through it,
    which is why it sits in the lowest product layer.

    Threads: every getter reads plain stored values without a lock and may run on any thread. Setters
    run on the caller's thread; the store notifies its listeners there (see PluginParams). The
    interaction clock is written by the thread that reports an interaction (the engine's parameter
    callbacks) and read by the editor; its fields are atomics.
*/

#include "framework/core/params/PluginParams.h"

#include <atomic>
#include <cstdint>

/** Type 13 read as "the selected loudness type" (int parameter `loudnessTypeV2`). */
inline constexpr int LOUDNESS_TYPE_SELECTED = LOUDNESS_TYPE_AUTO;

/** Unit selector values of the time-like parameters. */
enum LoudnessTimeUnit : int
{
    LOUDNESS_TIME_UNIT_SAMPLES = 0,
    LOUDNESS_TIME_UNIT_MS = 1,
    LOUDNESS_TIME_UNIT_BEATS = 2,
    LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT = 3
};

/** Kinds of parameter an interaction is recorded for. */
enum LoudnessInteractionKind : int
{
    LOUDNESS_INTERACTION_NONE = 0,
    LOUDNESS_INTERACTION_FLOAT = 1,
    LOUDNESS_INTERACTION_INT = 2,
    LOUDNESS_INTERACTION_BOOL = 3
};

class LoudnessParams : public PluginParams
{
public:
    LoudnessParams();
    ~LoudnessParams() override = default;

    //==============================================================================
    // Unit-converting getters: whole sample counts at the current sample rate. [any]

    // The hop length (getBlockSize, at least 32) is the store's own.
    /** Look-ahead budget from "lookaheadBudget" and its unit; at least 0. */
    virtual int getLookaheadBudget();
    /** Attack budget from "attackBudget" and its unit; at least 0. */
    virtual int getAttackBudget();
    /** Attack time from "attack" and "attackUnits" (beats at the host tempo); at least 0. The settings
        ramps use it as the length of a falling move; an infinite time gives the largest int (a move
        that never completes). */
    virtual int getAttack();
    /** Release time from "release" and "releaseUnits"; at least 0. The length of a rising move; an
        infinite time gives the largest int. */
    virtual int getRelease();
    /** Attack hold from "attackHold" and "attackUnits"; 0 in beats. */
    virtual int getAttackHold();

    /** "limiterLookaheadMs" in samples, truncated toward zero, never negative. */
    int getLimiterLookahead();
    /** The per-type limiter look-ahead in samples (ceiling, no lower bound). */
    int getLimiterLookaheadForType (int algorithmType);
    /** The per-type limiter attack in samples (ceiling, no lower bound). */
    int getLimiterAttackForType (int algorithmType);
    /** "guardWindowMs" in samples (ceiling), at least 0. */
    int getGuardWindow();
    /** The look-ahead "lookaheadMsV2" in samples (ceiling; negative reaches backward), its magnitude
        limited to the look-ahead budget (getLookaheadBudget), its sign kept. */
    int getLookahead();
    /** History length from "historyLengthUnitsV2" (0 "historyLength" in samples, 1 "historyLengthSecs",
        2 "historyLengthMins", 3 "historyLengthBeatsNum" / "historyLengthBeatsDen" at the working tempo,
        a beat lasting 468.75 ms while it is unknown) in samples, rounded up, at least 0. */
    int getHistoryLength();
    /** The window of "timingModeV3" (25, 100, 400, 3000 or 300 ms) in samples, truncated. */
    int getTimingWindow();

    /** Measurement window of a loudness type in milliseconds; LOUDNESS_TYPE_SELECTED reads
        "loudnessTypeV2" first. `custom` selects the user windows of momentary, short term and RMS. */
    double getWindowMs (int loudnessType, bool custom);
    /** FFT length of "fftWindowSize" (128 × 2^index; 2048 for an index outside 0..9). */
    int getFftSize() const noexcept;

    /** "lookaheadModeV2". */
    int getLookaheadMode() const noexcept { return getInt (PARAM_INT_LOOKAHEAD_MODE_V2); }
    /** Combines two gains by the look-ahead mode: max in "Peak" (3), min in "Floor" (4), else a. */
    float combineLookahead (float a, float b) const noexcept;
    /** "loudnessTypeV2". */
    int getLoudnessType() const noexcept { return getInt (PARAM_INT_LOUDNESS_TYPE_V2); }
    float getAttackRate() const noexcept { return getFloat (PARAM_FLOAT_ATTACK_RATE); }
    float getRmsWindowMs() const noexcept { return getFloat (PARAM_FLOAT_RMS_WINDOW_MS); }
    float getMomentaryWindowMs() const noexcept { return getFloat (PARAM_FLOAT_MOMENTARY_WINDOW_MS); }
    float getShortTermWindowMs() const noexcept { return getFloat (PARAM_FLOAT_SHORT_TERM_WINDOW_MS); }
    /** x clamped to ["marivaneMin", "marivaneMax"] (lower bound first); |result| < 0.01 reads 0. */
    float clampGain (float x) const noexcept;

    //==============================================================================
    // Axis visibility ("rasterOrientation" swaps the main raster axis). [any]

    bool isMainAxis (int axis) const noexcept;
    bool isAxisShown (int axis);
    bool areAxisLinesShown (int axis);
    bool isAxisOrLinesShown (int axis);

    //==============================================================================
    // Accessor pairs over bool parameters. Setters go through the store's bool setter, not silent,
    // without a reference state: a change notifies the listeners on the caller's thread. [any]

    virtual bool isSidechain() { return getBool (PARAM_BOOL_SIDECHAIN); }
    virtual void setSidechain (bool v) { setFlag (PARAM_BOOL_SIDECHAIN, v); }
    virtual bool isBypass() { return getBool (PARAM_BOOL_BYPASS); }
    virtual void setBypass (bool v) { setFlag (PARAM_BOOL_BYPASS, v); }
    virtual bool isDelayCompensation() { return getBool (PARAM_BOOL_DELAY_COMPENSATION); }
    virtual void setDelayCompensation (bool v) { setFlag (PARAM_BOOL_DELAY_COMPENSATION, v); }
    virtual bool isDeltaField() { return getBool (PARAM_BOOL_DELTA_FIELD); }
    virtual void setDeltaField (bool v) { setFlag (PARAM_BOOL_DELTA_FIELD, v); }
    virtual bool isHistogramHold() { return getBool (PARAM_BOOL_HISTOGRAM_HOLD); }
    virtual void setHistogramHold (bool v) { setFlag (PARAM_BOOL_HISTOGRAM_HOLD, v); }
    virtual bool isRangeAuto() { return getBool (PARAM_BOOL_RANGE_AUTO); }
    virtual void setRangeAuto (bool v) { setFlag (PARAM_BOOL_RANGE_AUTO, v); }
    virtual bool isRangePerPanel() { return getBool (PARAM_BOOL_RANGE_PER_PANEL); }
    virtual void setRangePerPanel (bool v) { setFlag (PARAM_BOOL_RANGE_PER_PANEL, v); }
    virtual bool isMiniMode() { return getBool (PARAM_BOOL_MINI_MODE); }
    virtual void setMiniMode (bool v) { setFlag (PARAM_BOOL_MINI_MODE, v); }
    virtual bool isBreath() { return getBool (PARAM_BOOL_BREATH); }
    virtual void setBreath (bool v) { setFlag (PARAM_BOOL_BREATH, v); }
    virtual bool isDetectorEQLowPassEnabled() { return getBool (PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED); }
    virtual void setDetectorEQLowPassEnabled (bool v)
    {
        setFlag (PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, v);
    }
    virtual bool isDetectorEQMidBandEnabled() { return getBool (PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED); }
    virtual void setDetectorEQMidBandEnabled (bool v)
    {
        setFlag (PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED, v);
    }
    virtual bool isDetectorEQHighPassEnabled() { return getBool (PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED); }
    virtual void setDetectorEQHighPassEnabled (bool v)
    {
        setFlag (PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, v);
    }
    virtual bool isShowThresholds() { return getBool (PARAM_BOOL_SHOW_THRESHOLDS); }
    virtual void setShowThresholds (bool v) { setFlag (PARAM_BOOL_SHOW_THRESHOLDS, v); }
    virtual bool isShowTransfer() { return getBool (PARAM_BOOL_SHOW_TRANSFER); }
    virtual void setShowTransfer (bool v) { setFlag (PARAM_BOOL_SHOW_TRANSFER, v); }
    virtual bool isShowDetectorEQ() { return getBool (PARAM_BOOL_SHOW_DETECTOR_EQ); }
    virtual void setShowDetectorEQ (bool v) { setFlag (PARAM_BOOL_SHOW_DETECTOR_EQ, v); }
    virtual bool isShowContour() { return getBool (PARAM_BOOL_SHOW_CONTOUR); }
    virtual void setShowContour (bool v) { setFlag (PARAM_BOOL_SHOW_CONTOUR, v); }
    virtual bool isShowPeakMeter() { return getBool (PARAM_BOOL_SHOW_PEAK_METER); }
    virtual void setShowPeakMeter (bool v) { setFlag (PARAM_BOOL_SHOW_PEAK_METER, v); }
    virtual bool isShowHistoryPeak() { return getBool (PARAM_BOOL_SHOW_HISTORY_PEAK); }
    virtual void setShowHistoryPeak (bool v) { setFlag (PARAM_BOOL_SHOW_HISTORY_PEAK, v); }
    virtual bool isShowSpectrumPeak() { return getBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK); }
    virtual void setShowSpectrumPeak (bool v) { setFlag (PARAM_BOOL_SHOW_SPECTRUM_PEAK, v); }
    virtual bool isShowCompanion() { return getBool (PARAM_BOOL_SHOW_COMPANION); }
    virtual void setShowCompanion (bool v) { setFlag (PARAM_BOOL_SHOW_COMPANION, v); }
    virtual bool isPlaybackLoop() { return getBool (PARAM_BOOL_PLAYBACK_LOOP); }
    virtual void setPlaybackLoop (bool v) { setFlag (PARAM_BOOL_PLAYBACK_LOOP, v); }
    virtual bool isAnalyzeAll() { return getBool (PARAM_BOOL_ANALYZE_ALL); }
    virtual void setAnalyzeAll (bool v) { setFlag (PARAM_BOOL_ANALYZE_ALL, v); }
    virtual bool isPlayCalibrationSignal() { return getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL); }
    virtual void setPlayCalibrationSignal (bool v) { setFlag (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, v); }
    virtual bool isAdaptiveSPL() { return getBool (PARAM_BOOL_ADAPTIVE_SPL); }
    virtual void setAdaptiveSPL (bool v) { setFlag (PARAM_BOOL_ADAPTIVE_SPL, v); }
    virtual bool isLearnSource() { return getBool (PARAM_BOOL_LEARN_SOURCE); }
    virtual void setLearnSource (bool v) { setFlag (PARAM_BOOL_LEARN_SOURCE, v); }
    virtual bool isLearnTarget() { return getBool (PARAM_BOOL_LEARN_TARGET); }
    virtual void setLearnTarget (bool v) { setFlag (PARAM_BOOL_LEARN_TARGET, v); }
    virtual bool isShowStats() { return getBool (PARAM_BOOL_SHOW_STATS); }
    virtual void setShowStats (bool v) { setFlag (PARAM_BOOL_SHOW_STATS, v); }
    virtual bool isCompensationLearn() { return getBool (PARAM_BOOL_COMPENSATION_LEARN); }
    virtual void setCompensationLearn (bool v) { setFlag (PARAM_BOOL_COMPENSATION_LEARN, v); }
    virtual bool isShowAxis() { return getBool (PARAM_BOOL_SHOW_AXIS); }
    virtual void setShowAxis (bool v) { setFlag (PARAM_BOOL_SHOW_AXIS, v); }
    virtual bool isShowAxisLines() { return getBool (PARAM_BOOL_SHOW_AXIS_LINES); }
    virtual void setShowAxisLines (bool v) { setFlag (PARAM_BOOL_SHOW_AXIS_LINES, v); }
    virtual bool isShowAltAxis() { return getBool (PARAM_BOOL_SHOW_ALT_AXIS); }
    virtual void setShowAltAxis (bool v) { setFlag (PARAM_BOOL_SHOW_ALT_AXIS, v); }
    virtual bool isShowAltAxisLines() { return getBool (PARAM_BOOL_SHOW_ALT_AXIS_LINES); }
    virtual void setShowAltAxisLines (bool v) { setFlag (PARAM_BOOL_SHOW_ALT_AXIS_LINES, v); }
    virtual bool isShowParamContext() { return getBool (PARAM_BOOL_SHOW_PARAM_CONTEXT); }
    virtual void setShowParamContext (bool v) { setFlag (PARAM_BOOL_SHOW_PARAM_CONTEXT, v); }
    virtual bool isVibeCheck() { return getBool (PARAM_BOOL_VIBE_CHECK); }
    virtual void setVibeCheck (bool v) { setFlag (PARAM_BOOL_VIBE_CHECK, v); }

    /** Snapshot switches by MeasurementType: Source, Target and Output have one each; Normal (and any
        other value) reads false and ignores writes. */
    virtual bool isSnapshotEnabled (int measurementType);
    virtual void setSnapshotEnabled (int measurementType, bool v);
    virtual bool isSnapshotFill (int measurementType);
    virtual void setSnapshotFill (int measurementType, bool v);
    virtual bool isSnapshotShow (int measurementType);
    virtual void setSnapshotShow (int measurementType, bool v);

    virtual bool isMilkMode() { return getBool (PARAM_BOOL_MILK_MODE); }
    virtual void setMilkMode (bool v) { setFlag (PARAM_BOOL_MILK_MODE, v); }
    virtual bool isBarMode() { return getBool (PARAM_BOOL_BAR_MODE); }
    virtual void setBarMode (bool v) { setFlag (PARAM_BOOL_BAR_MODE, v); }
    virtual bool isHostBPM() { return getBool (PARAM_BOOL_HOST_BPM); }
    virtual void setHostBPM (bool v) { setFlag (PARAM_BOOL_HOST_BPM, v); }
    virtual bool isAdaptiveStartup() { return getBool (PARAM_BOOL_ADAPTIVE_STARTUP); }
    virtual void setAdaptiveStartup (bool v) { setFlag (PARAM_BOOL_ADAPTIVE_STARTUP, v); }
    virtual bool isAdaptiveEdges() { return getBool (PARAM_BOOL_ADAPTIVE_EDGES); }
    virtual void setAdaptiveEdges (bool v) { setFlag (PARAM_BOOL_ADAPTIVE_EDGES, v); }
    virtual bool isLiveMonitoring() { return getBool (PARAM_BOOL_LIVE_MONITORING); }
    virtual void setLiveMonitoring (bool v) { setFlag (PARAM_BOOL_LIVE_MONITORING, v); }
    virtual bool isResetOnPlay() { return getBool (PARAM_BOOL_RESET_ON_PLAY); }
    virtual void setResetOnPlay (bool v) { setFlag (PARAM_BOOL_RESET_ON_PLAY, v); }

    /** Per-algorithm switches (LoudnessAlgorithmType 1..5; anything else selects momentary). */
    virtual bool isChannelLink (int algorithmType) { return getBool (channelLinkIndex (algorithmType)); }
    virtual void setChannelLink (int algorithmType, bool v) { setFlag (channelLinkIndex (algorithmType), v); }
    virtual bool isThresholdLink (int algorithmType) { return getBool (thresholdLinkIndex (algorithmType)); }
    virtual void setThresholdLink (int algorithmType, bool v)
    {
        setFlag (thresholdLinkIndex (algorithmType), v);
    }

    virtual bool isThresholdLink() { return getBool (PARAM_BOOL_THRESHOLD_LINK); }
    virtual void setThresholdLink (bool v) { setFlag (PARAM_BOOL_THRESHOLD_LINK, v); }

    virtual bool isEnabled (int algorithmType) { return getBool (enableIndex (algorithmType)); }
    virtual void setEnabled (int algorithmType, bool v) { setFlag (enableIndex (algorithmType), v); }

    virtual bool isEnableGainCorrection() { return getBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION); }
    virtual void setEnableGainCorrection (bool v) { setFlag (PARAM_BOOL_ENABLE_GAIN_CORRECTION, v); }
    virtual bool isEnableMakeupGain() { return getBool (PARAM_BOOL_ENABLE_MAKEUP_GAIN); }
    virtual void setEnableMakeupGain (bool v) { setFlag (PARAM_BOOL_ENABLE_MAKEUP_GAIN, v); }
    virtual bool isApplyGain() { return getBool (PARAM_BOOL_APPLY_GAIN); }
    virtual void setApplyGain (bool v) { setFlag (PARAM_BOOL_APPLY_GAIN, v); }

    //==============================================================================
    // Static helpers. An algorithm type of 1..5 selects that type; anything else selects momentary.

    static int limiterLookaheadIndex (int algorithmType) noexcept;
    static int limiterAttackIndex (int algorithmType) noexcept;
    static int limiterThresholdIndex (int algorithmType) noexcept;
    static int limiterCeilingIndex (int algorithmType) noexcept;
    static int channelLinkIndex (int algorithmType) noexcept;
    static int thresholdLinkIndex (int algorithmType) noexcept;
    static int enableIndex (int algorithmType) noexcept;

    /** True for the peak loudness types 3, 4, 8, 9; LOUDNESS_TYPE_SELECTED reads "loudnessTypeV2". */
    bool isPeakType (int loudnessType) const noexcept;
    /** True for "gainReduction" and "gainChangeWrite", which only the engine writes. */
    static bool isOutputOnlyFloat (int index) noexcept;
    /** True for the peak-ratio meter readouts PSR, PLR and Crest. */
    static bool isPeakRatioMeter (int meterType) noexcept;

    /** Parameters the visualisation alone reads. */
    static bool isVisualFloat (int index) noexcept;
    static bool isVisualInt (int index) noexcept;
    static bool isVisualBool (int index) noexcept;
    /** Parameters whose edits the engine records in the interaction clock. */
    static bool isInteractionFloat (int index) noexcept;
    static bool isInteractionInt (int index) noexcept;
    static bool isInteractionBool (int index) noexcept;

    //==============================================================================
    // Clocks.

    /** Milliseconds of the engine clock: under a capture run ("--capture" or "--captureName" on the
        command line) the processed samples at the current rate, so clock-driven behaviour depends on
        the audio alone; otherwise steady-clock time since the first use of the clock. [any] */
    double getEngineClockMs();
    /** Advances the processed-sample counter the capture clock reads. [audio] */
    void advanceProcessedSamples (std::int64_t numSamples) noexcept;
    /** The processed-sample counter: samples of the hops processed with publishing on. [any] */
    std::int64_t getProcessedSampleCount() const noexcept
    {
        return processedSamples.load (std::memory_order_relaxed);
    }

    /** Records an edit of a parameter (kind LoudnessInteractionKind, index; index -1 or kind 0 ends the
        interaction). Changes within the first 3 s after construction are not interactions. Returns
        the engine clock in milliseconds (the end of the interaction is getInteractionEndMs). [any] */
    double updateInteractionClock (int kind, int index);
    int getInteractionKind() const noexcept { return interactionKind.load (std::memory_order_relaxed); }
    int getInteractionIndex() const noexcept { return interactionIndex.load (std::memory_order_relaxed); }
    int getInteractionStartMs() const noexcept { return interactionStartMs.load (std::memory_order_relaxed); }
    int getInteractionEndMs() const noexcept { return interactionEndMs.load (std::memory_order_relaxed); }

    /** True when the process was started for a capture run. Tested once per process. [any] */
    static bool isCaptureRun();

    //==============================================================================
    /** The conversion behind the unit-converting getters: the value of the selected unit in samples,
        rounded up to a whole sample (values of 2^23 and more are whole already), truncated to an int
        and raised to `lowerBound`. A non-finite result gives `lowerBound`, except positive infinity
        with `infiniteIsLongest`, which gives the largest int (a time that never ends). [any] */
    static int toSamples (int unit,
                          float samples,
                          float ms,
                          float beatsNum,
                          float beatsDen,
                          float lookaheadPercent,
                          float lookaheadMs,
                          float tempoBpm,
                          double sampleRate,
                          int lowerBound,
                          bool infiniteIsLongest = false) noexcept;

private:
    void setFlag (int index, bool value) { setBool (index, value, false, nullptr); }
    int timeParameter (int unitIndex,
                       int samplesIndex,
                       int msIndex,
                       int beatsNumIndex,
                       int beatsDenIndex,
                       int percentIndex,
                       float tempoBpm,
                       int lowerBound,
                       bool infiniteIsLongest = false);

    std::atomic<int> interactionKind { LOUDNESS_INTERACTION_NONE };
    std::atomic<int> interactionIndex { -1 };
    std::int64_t holdStartNs;
    std::atomic<int> interactionEndMs { 0 };
    std::atomic<int> interactionStartMs { 0 };
    std::atomic<int> interactionDurationMs { 3000 };
    std::atomic<std::int64_t> processedSamples { 0 };
};
