#pragma once

/** The parametric output equaliser: a second implementation of the contour-filter interface.

    Per channel it runs one cascade of biquad sections (LoudnessBiquad.h): a low cut, eight bands (bell,
    low shelf, high shelf, notch or tilt) and a high cut, followed by an output gain. Bell bands can
    follow the equal-loudness contour: their gain is corrected by how the contour's shape changes between
    the listening level and the level with the band's gain applied.

    Data flow: at the start of every update period (the engine's block size, stored by the base at
    prepare) the channel's target settings are read from the parameters (`settingsFromParameters`),
    checked (`sanitizeSettings`) and ramped (LoudnessRamp.h); when the ramped settings moved beyond the
    comparison tolerances, the idle one of the channel's two filter sets is designed from them and the
    period crossfades linearly from the live set to it, after which the idle set is live. A change of
    the output gain alone copies the live design with the new gain instead of redesigning. Updates and
    crossfades follow the sample position, not the call boundaries, so the output does not depend on how
    the caller splits the audio into calls; with calls of one period (as the engine makes them) every
    call updates first and crossfades over its whole length.

    Linked loudness types: only channel 0 reads the parameters; every other channel takes channel 0's
    reading (target, ramp times, block token) at its own next period boundary and ramps and designs from
    it, so the channels stay identical whatever the order of the per-channel calls. A channel fed more
    than one period behind channel 0 catches up with channel 0's latest reading (the engine, `process`
    and `processInterleaved` keep the channels within one period of each other).

    Curves for display (linear magnitudes, the output gain excluded): the processed cascade (the base's
    curve), the cascade without contour correction, and the upper and lower reach of a +-15 dB bell at
    every frequency; recomputed on request by the reader, never on the audio thread.

    Ownership and threads: the equaliser reads the engine only through LoudnessContourOwner (parameters,
    adaptive-SPL offset, block token). prepare/release on the preparing thread; processing, updates and
    designs on the audio thread without allocation, locks or exceptions; the curve operations run on the
    reader's thread while processing is held back (the class takes no lock). */

#include "framework/core/dsp/PluginProcessSpec.h"
#include "loudness/contour/LoudnessBiquad.h"
#include "loudness/contour/LoudnessContour.h"
#include "loudness/contour/LoudnessContourType.h"
#include "loudness/contour/LoudnessRamp.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

class LoudnessParams;

/** Band types (texts: getEqBandTypeText). Any other value designs nothing. */
enum EqBandType : int
{
    EQ_BAND_BELL = 0,
    EQ_BAND_LOW_SHELF = 1,
    EQ_BAND_HIGH_SHELF = 2,
    EQ_BAND_NOTCH = 3,
    EQ_BAND_TILT = 4
};

/** Curve kinds of LoudnessEQ::getCurve. */
enum EqCurveKind : int
{
    EQ_CURVE_PROCESSED = 0,
    EQ_CURVE_PLAIN = 1,
    EQ_CURVE_UPPER_REACH = 2,
    EQ_CURVE_LOWER_REACH = 3
};

/** One of the eight bands. */
struct EqBand
{
    bool enabled = true;
    int type = EQ_BAND_BELL;
    float frequency = 1000.0f; ///< Hz
    float gain = 0.0f;         ///< dB, -15 .. 15
    float q = 0.707f;          ///< 0.2 .. 20 (the slope of a shelf or tilt)
};

/** The complete input of one design; copied by value. */
struct EqSettings
{
    static constexpr int numBands = 8;

    int contourType = LOUDNESS_CONTOUR_ISO226_2003; ///< LoudnessContourType
    bool lowPassEnabled = false;                    ///< the high cut
    bool highPassEnabled = false;                   ///< the low cut
    bool adaptiveQ = true;
    int lowPassSlope = 0;              ///< 0 .. 4: "12 dB/oct" .. "48 dB/oct"
    int highPassSlope = 0;             ///< 0 .. 4
    float lowPassFrequency = 20000.0f; ///< Hz
    float highPassFrequency = 20.0f;   ///< Hz
    float lowPassQ = 0.707f;
    float highPassQ = 0.707f;
    float outputGain = 0.0f;    ///< dB
    float spl = 83.0f;          ///< dB SPL of the listening level, 20 .. 120
    float weight = 1.0f;        ///< factor on every band gain (negative inverts)
    float contourAmount = 0.0f; ///< factor on the contour correction of bells
    std::array<EqBand, numBands> bands {};
};

/** One complete design with its filter state. A reset set passes audio unchanged. */
struct EqFilterSet
{
    EqSectionList processed; ///< the bands with contour correction: what is heard
    EqSectionList plain;     ///< the bands without contour correction, for display
    EqSettings settings;     ///< what the set was designed from
    double gain = 1.0;       ///< linear output gain
    EqSectionListState state;

    /** Both lists empty, default settings, gain 1, zero state. [any] */
    void reset() noexcept;
};

/** The values an EqSettings ramp moves: eight global values and frequency, gain and q of every band. */
inline constexpr int numEqRampValues = 8 + 3 * EqSettings::numBands;
using EqRampState = LoudnessRampState<numEqRampValues>;

/** What a linked update read for the channels that follow channel 0. */
struct EqLinkedUpdate
{
    EqSettings target;
    RampConfig config;
    std::intptr_t token = -1;
    float ditherStrength = 0.0f;
};

/** Everything of one channel. */
struct EqChannel
{
    std::array<EqFilterSet, 2> sets;
    int live = 0;                  ///< which set is heard
    EqSettings target;             ///< from the parameters at the last update
    EqSettings current;            ///< the ramped settings the live design follows
    EqRampState ramp;              ///< increments, dither and the initialised flag of `current`
    bool designed = false;         ///< a first design has been made
    bool crossfadePending = false; ///< the idle set holds a new design; the next period fades to it
    bool fading = false;           ///< this period fades from the live set to the idle one
    bool curvesChanged = true;     ///< the curves are out of date
    bool curvesUnread = false;     ///< the curves were recomputed and nobody has taken them yet
    int position = 0;              ///< samples into the current update period
    EqLinkedUpdate linkedUpdate;   ///< channel 0's reading for this channel's next update (linked types)
    bool linkedUpdatePending = false;

    /** The set that the channel hears, or is about to hear once a pending crossfade has run. */
    const EqFilterSet& newest() const noexcept
    {
        return sets[(std::size_t) (crossfadePending || fading ? 1 - live : live)];
    }
};

class LoudnessEQ : public LoudnessContour
{
public:
    /** Largest absolute output gain in dB; beyond it the setter clamps. */
    static constexpr float maxOutputGainDb = LoudnessBiquad::maxDesignGainDb;
    /** Largest absolute band weight and contour amount; beyond them the setter clamps. */
    static constexpr float maxWeight = 100.0f;
    /** Lowest and highest listening level of the contour correction, dB SPL. */
    static constexpr float minSpl = 20.0f;
    static constexpr float maxSpl = 120.0f;

    LoudnessEQ() = default;
    ~LoudnessEQ() override;

    //==============================================================================
    // The processing contract of the DSP stages.

    using LoudnessContour::prepare;
    /** Prepares for the spec's channels, layout and rate with curves; the update period is the engine's
        block size (read through the owner, which must be set). False when it could not be prepared
        (it then passes audio through). [message] */
    [[nodiscard]] bool prepare (const PluginProcessSpec& spec);

    /** Filters a whole block of every channel in place (channel pointers `channelData[0 ..
        numChannels - 1]`, at most the prepared channel count are used), channel by channel within each
        update period so linked channels stay in step. Any length. [audio] */
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void process (double* const* channelData, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    /** Clears every filter state; a pending or running crossfade ends on its new design; the next sample
        starts an update period. Keeps the designs and the ramps. [audio] */
    void reset() noexcept;

    //==============================================================================
    // The contour-filter interface.

    /** Mean of the channels' ramped output gains over the finite ones, dB; 0 when there is none.
        [audio] */
    float getMeanGain() override;
    /** (-30 w, 30 w) dB with w the magnitude of the channel's band weight, at least 0.01; the base's
        (-30, 30) for an invalid channel. [any] */
    std::pair<float, float> getGainRange (int channel) override;
    /** True when the channel's curves changed since they were last taken; recomputes them first when
        they are out of date. False for an invalid channel. [render] */
    bool takeCurveChanged (int channel) override;

    /** Filters `frames` samples of one channel: every input sample divided by `divisor`; `out` may be
        null (the filters still run). Any length. [audio] */
    void processChannel (int channel, const float* in, float* out, int frames, double divisor) override;
    void processChannel (int channel, const float* in, double* out, int frames, double divisor) override;
    void processChannel (int channel, const double* in, float* out, int frames, double divisor) override;
    void processChannel (int channel, const double* in, double* out, int frames, double divisor) override;

    /** All channels, frame f of channel c at f x channels + c; otherwise as processChannel. [audio] */
    void processInterleaved (const float* in, float* out, int frames, double divisor) override;
    void processInterleaved (const float* in, double* out, int frames, double divisor) override;
    void processInterleaved (const double* in, float* out, int frames, double divisor) override;
    void processInterleaved (const double* in, double* out, int frames, double divisor) override;

    /** Sizes the channels, curves and response axis and designs every channel from the parameters.
        False without an owner. [message] */
    [[nodiscard]] bool prepareFilters() override;
    /** Recomputes every channel's curves (they count as changed for the next takeCurveChanged). [render] */
    void recomputeCurves() override;
    /** Curve data of a channel by EqCurveKind (any other kind: the processed curve); null for an
        invalid channel or when prepared without curves. [render] */
    const float* getCurve (int channel, int kind) override;
    /** Frees the channels, curves, axis and reach caches. [message] */
    void release() override;

    //==============================================================================
    // Settings.

    /** The settings the parameters ask for: the "eqBand*", "eqUtil*", "eqAdaptiveQ", "EQWeight" (x 0.01),
        "SPLContourType", "outputGainV2", "contourWeight" (x 0.01) values, and "referenceSPL" plus
        `splOffsetDb`. Slopes and types pass unchanged. [any] */
    static EqSettings settingsFromParameters (const LoudnessParams& params, float splOffsetDb) noexcept;
    /** settingsFromParameters with the owner's adaptive-SPL offset; the defaults without an owner. [audio] */
    EqSettings settingsFromParameters() noexcept;

    /** `s` made safe for the ramps and designs: a value that is not a number is replaced by the same
        field of `fallback` (the change is rejected); frequencies are clamped to the design range (at a
        sample rate above 0), Qs to 0.2 .. 20, band gains to -15 .. 15 dB, the SPL to 20 .. 120, the
        output gain to +-60 dB, weight and contour amount to +-100. [any] */
    EqSettings sanitizeSettings (const EqSettings& s, const EqSettings& fallback) const noexcept;

    /** Resets the channel, takes `s` as its target and current settings without a ramp and designs both
        filter sets from them; set 0 is live, no crossfade is pending. [message/audio] */
    void designChannel (int channel, const EqSettings& s) noexcept;
    /** Reads the targets, ramps and, where the settings moved, designs the idle set and marks the
        crossfade. For a linked loudness type only channel 0 reads the parameters; it hands its reading
        to the other channels, whose calls apply the latest reading they were handed (or do nothing).
        Runs at the start of every update period. [audio] */
    void update (int channel) noexcept;

    /** Designs a whole set from `s`: gain, both lists (low cut, the eight bands, high cut). [audio] */
    void designFilterSet (EqFilterSet& set, const EqSettings& s) noexcept;
    /** Appends the sections of one band to `list` (none when disabled or its gain is zero); `contour`
        applies the contour correction to bells. [audio] */
    void
    designBand (EqSectionList& list, const EqSettings& s, const EqBand& band, bool contour) const noexcept;

    /** A band gain `gainDb` at `frequencyHz` corrected by the contour (see contourGainDelta) scaled by the
        contour amount, limited to +-30 max (1, |weight|) dB; 0 for a zero or non-finite gain. [any] */
    static float contourBandGain (const EqSettings& s, float gainDb, float frequencyHz) noexcept;
    /** R (f, B) - R (f, A): how much the contour's shape at `frequencyHz` differs between the listening
        level B and the level A with the band's gain applied (both 20 .. 120 phon); 0 for contours that do
        not depend on the level, a zero gain or a non-finite result. [any] */
    static float contourGainDelta (const EqSettings& s, float gainDb, float frequencyHz) noexcept;

    /** Equal but for the output gain, within the tolerances that make a redesign worth it. [any] */
    static bool settingsEqual (const EqSettings& a, const EqSettings& b) noexcept;
    /** settingsEqual and the output gains equal or within 0.01 dB. [any] */
    static bool settingsEqualWithGain (const EqSettings& a, const EqSettings& b) noexcept;
    /** The same sections in the same places: equal processed section counts, flags, slopes and band
        enables and types; the filter state of one set then suits the other. [any] */
    static bool sameTopology (const EqFilterSet& a, const EqFilterSet& b) noexcept;

    //==============================================================================
    // Curves.

    /** Builds the response axis: responseSize bins from 0 Hz to half the rate; empties the reach cache. */
    void prepareResponseAxis();
    /** Fills the reach caches for `s` (unless they are valid for it). [render] */
    void computeReachCurves (const EqSettings& s) noexcept;
    /** True when the reach caches were computed for settings that give the same reach as `s`. [render] */
    bool isReachCacheValid (const EqSettings& s) const noexcept;
    /** Copies the reach of the channel's newest settings into its upper and lower curves. [render] */
    void updateChannelCurves (int channel) noexcept;

    //==============================================================================
    // State, for the owner's display and for tests. [any, while processing is held back]

    int getNumEqChannels() const noexcept { return (int) eqChannels.size(); }
    /** The channel's state; the channel index must be valid. */
    const EqChannel& getChannel (int channel) const noexcept { return eqChannels[(std::size_t) channel]; }
    /** The set the channel hears. */
    const EqFilterSet& getLiveSet (int channel) const noexcept;
    /** True while a new design waits for, or runs, its crossfade. */
    bool isCrossfadePending (int channel) const noexcept;
    /** Designs of filter sets made since construction (gain-only copies excluded). */
    std::uint64_t getDesignCount() const noexcept { return designCount; }
    /** The response axis (responseSize points) and the bin frequencies it holds. */
    const std::vector<EqResponsePoint>& getResponseAxis() const noexcept { return axis; }

private:
    struct ReachKey
    {
        int contourType = -1;
        float spl = -std::numeric_limits<float>::infinity();
        float contourAmount = 0.0f;
        float weight = 0.0f;
        bool valid = false;
    };

    static ReachKey reachKeyOf (const EqSettings& s) noexcept;
    bool isLinked() const noexcept;
    bool isReady() const noexcept;
    bool hasCurveStorage (int channel) const noexcept;
    void updateOne (int channel, const EqLinkedUpdate& reading, int seedIndex) noexcept;
    void rampChannelSettings (EqChannel& ch,
                              const RampConfig& config,
                              std::intptr_t token,
                              int seedIndex,
                              float ditherStrength) const noexcept;
    void computeChannelCurves (int channel) noexcept;
    void beginPeriod (int channel) noexcept;
    void endPeriod (EqChannel& ch) noexcept;

    template <typename In, typename Out>
    void filterFrames (EqChannel& ch,
                       const In* in,
                       int inStride,
                       Out* out,
                       int outStride,
                       int frames,
                       double divisor) noexcept;
    template <typename In, typename Out>
    void processChannelAny (int channel, const In* in, Out* out, int frames, double divisor) noexcept;
    template <typename In, typename Out>
    void processInterleavedAny (const In* in, Out* out, int frames, double divisor) noexcept;
    template <typename Sample>
    void processPlanar (Sample* const* channelData, int numChannels, int numSamples) noexcept;
    template <typename InAt, typename OutAt>
    void processInStep (int numChannels,
                        int frames,
                        double divisor,
                        InAt inAt,
                        int inStride,
                        OutAt outAt,
                        int outStride) noexcept;

    std::vector<EqChannel> eqChannels;
    std::vector<std::vector<float>> plainCurves, upperCurves, lowerCurves;
    std::vector<EqResponsePoint> axis;
    std::vector<float> upperReach, lowerReach;
    ReachKey reachKey;
    std::uint64_t designCount = 0;
};
