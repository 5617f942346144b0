#pragma once

/** Calibration signals and adaptive SPL: the engine's one optional feature with data.

    The contour correction needs the sound pressure level at which the listener hears the programme.
    The feature helps twice:
    - it can replace the output with one of five calibration signals, looped per channel, so the user
      can set the playback level (and, for the two headphone signals, a calibration offset from which
      the reference SPL follows: applyCalibrationOffset);
    - with "adaptiveSPL" on it moves the reference SPL by how much louder or quieter the programme's
      look-ahead loudness is than the calibration signal measured (getSPLOffset of
      getCalibrationLoudness), within "referenceOffsetMin" .. "referenceOffsetMax".
    The contour filter reaches both through LoudnessContourOwner, whose three operations the engine
    forwards here unchanged.

    Preparation and the audio thread. Decoding and resampling the signals is heavy, so preparation is
    split: createCalibrationSignals builds a SignalSet (the shared signals at the stream rate plus this
    engine's play positions) on the message thread or a worker, outside every lock the audio thread
    takes; installCalibrationSignals then swaps it in, a pointer exchange, inside the short critical
    section that excludes rendering (the engine mutex); the caller frees the set it gets back after
    leaving that section. renderCalibrationSignal only reads the installed set and moves its play
    positions: it never allocates, locks or throws. Install, release and render must not run at the same
    time; everything else may run on any thread.

    What the feature reads of its engine beyond the parameters (the look-ahead loudness of the last
    processed hop) comes through the small Host interface.
*/

#include "loudness/engine/LoudnessCalibrationLevels.h"
#include "loudness/engine/LoudnessCalibrationSignals.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class LoudnessParams;

class LoudnessAdaptiveSPLFeature
{
public:
    /** The engine state the feature reads. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** The look-ahead loudness of the last processed hop (one of the engine's publication values;
            non-finite when there is none). [audio] */
        virtual float getLastLookaheadLoudness() const noexcept = 0;
    };

    /** What rendering reads: the five signals at the stream rate (shared between engines at that rate)
        and this engine's play positions, one per prepared channel. */
    struct SignalSet
    {
        std::shared_ptr<const LoudnessCalibrationSignals> signals;
        /** Next sample of the signal per output channel. */
        std::vector<int> playPositions;
        /** The signal type the play positions refer to. */
        int latchedType = 0;
    };
    using SignalSetPtr = std::unique_ptr<SignalSet>;

    /** The reference SPL (dB) a headphone signal played at 0 dB calibration offset stands for. */
    static constexpr float headphoneReferenceSPL = 65.0f;

    /** A feature over `params` and `host`, both of which must outlive it; neither is used before the
        first call, so an engine may pass itself while it is being built. No signals; the calibration
        levels of the embedded document. [message] */
    LoudnessAdaptiveSPLFeature (LoudnessParams& params, const Host& host);

    //==============================================================================
    // Preparation

    /** Builds the signals for `channels` output channels at `sampleRate`: decoded from the embedded FLACs
        and resampled (or shared with another engine at that rate), play positions 0. Null when channels
        or the rate is not positive. Touches no state of any feature. [message/worker: heavy, allocates] */
    [[nodiscard]] static SignalSetPtr createCalibrationSignals (int channels, double sampleRate);

    /** Installs `signals` (null: none) and latches "calibrationSignalTypeV2"; returns the previous set,
        which the caller frees after leaving the critical section. Rendering must not run meanwhile.
        [message or any thread holding the lock that excludes rendering; allocates nothing] */
    [[nodiscard]] SignalSetPtr installCalibrationSignals (SignalSetPtr signals) noexcept;

    /** createCalibrationSignals and installCalibrationSignals in one go, the previous set freed here:
        for callers that already exclude rendering for the whole duration (tests, an engine without a
        running stream). [message: heavy] */
    void prepareCalibrationSignals (int channels, double sampleRate);

    /** Uninstalls the signals and returns them for the caller to free (rendering then writes silence).
        Rendering must not run meanwhile. [message or any thread holding the lock that excludes rendering] */
    [[nodiscard]] SignalSetPtr releaseCalibrationSignals() noexcept;

    /** The installed set, or null. [any thread that excludes install and release] */
    [[nodiscard]] const SignalSet* getCalibrationSignals() const noexcept { return installed.get(); }

    //==============================================================================
    // Rendering

    /** Writes `count` samples of the selected signal for `channel` into `output`, looped from the
        channel's play position, times the calibration offset's gain for the headphone signals (1 for the
        others); with `output` null it only advances the position. Play positions restart at 0 when the
        selected signal type changed since they last moved. Silence (and true) when no signal is
        installed for the type or the channel lies beyond the prepared channels. Answers
        "playCalibrationSignal"; does nothing when that is off, the channel is negative or count is not
        positive. [audio: allocates nothing] */
    bool renderCalibrationSignal (int channel, float* output, int count) noexcept;
    bool renderCalibrationSignal (int channel, double* output, int count) noexcept;

    //==============================================================================
    // Adaptive SPL

    /** The stored level of the selected signal ("calibrationSignalTypeV2") for the selected loudness type
        ("loudnessTypeV2") and meter weighting ("IIRContourTypeV2"); negative infinity when the document
        lacks it. [any] */
    [[nodiscard]] float getCalibrationLoudness() const noexcept;

    /** With "adaptiveSPL" on and both `calibrationLoudness` and the last look-ahead loudness finite: the
        look-ahead loudness minus `calibrationLoudness`, limited to "referenceOffsetMin" (tested first)
        .. "referenceOffsetMax". Otherwise 0. [any] */
    [[nodiscard]] float getSPLOffset (float calibrationLoudness) const noexcept;

    /** The same for a given look-ahead loudness instead of the last hop's (non-finite: none, so 0).
        [any] */
    [[nodiscard]] float getSPLOffset (float calibrationLoudness, float lookaheadLoudness) const noexcept;

    /** getSPLOffset of getCalibrationLoudness. [any] */
    [[nodiscard]] float getAdaptiveOffset() const noexcept;

    /** "referenceSPL" plus getAdaptiveOffset. [any] */
    [[nodiscard]] float getEffectiveReferenceSPL() const noexcept;

    /** While a headphone signal (3 or 4) plays, sets "referenceSPL" to 65 - "calibrationOffset" through
        the store's setter (listeners are told); otherwise nothing. [message; the parameter callbacks] */
    void applyCalibrationOffset();

    /** Takes the levels from a calibration document (LoudnessGlobals' calibration document after each
        settings load). [message] */
    void setCalibrationDocument (const juce::var& document);

    /** The levels in use. [any] */
    [[nodiscard]] const LoudnessCalibrationLevels& getCalibrationLevels() const noexcept { return levels; }

private:
    template <typename Sample>
    bool render (int channel, Sample* output, int count) noexcept;

    LoudnessParams& params;
    const Host& host;
    LoudnessCalibrationLevels levels;
    SignalSetPtr installed;
};
