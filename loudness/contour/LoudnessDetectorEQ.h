#pragma once

/** The detector equaliser: shapes the signal a loudness detector listens to.

    Three optional stages, a high pass (low cut) of selectable steepness, one mid band (bell, low shelf,
    high shelf or band pass) and a low pass (high cut), followed by a dry/wet mix and a trim gain:
    y = trim ((1 - mix) x + mix H (x)). The stages are designed in single precision as a fixed chain of
    eleven float sections (0: the high pass's first-order part, 1 to 4 its second-order parts, 5 to 9 the
    same for the low pass, 10 the mid band). Processing runs the sections in use with double-precision
    state: float state would shift a low corner's realised response from the design by several
    hundredths of a dB at high rates. Sections the design leaves out are skipped and hold no state.

    Data flow: `setSettings` checks and stores a settings record and redesigns every channel when
    anything moved; `getMagnitudeDb` answers the response of that design for display, and `process`
    realises exactly that response. With an owner (LoudnessContourOwner) `process` reads the "detectorEQ"
    parameters at the start of every update period (the engine's block size), ramps them (frequencies
    glide linearly in octaves, LoudnessRamp.h) and sets the result; without one it filters with the
    settings last set. Updates follow the sample position, so the output does not depend on how the
    caller splits the audio into calls.

    Threads: prepare/release on the preparing thread; everything else on the audio thread (or any one
    thread at a time) without allocation, locks or exceptions. */

#include "framework/core/dsp/PluginProcessSpec.h"
#include "loudness/contour/LoudnessBiquad.h"
#include "loudness/contour/LoudnessContourOwner.h"
#include "loudness/contour/LoudnessRamp.h"

#include <array>
#include <cstdint>
#include <vector>

class LoudnessParams;

/** Shapes of the mid band (texts: getDetectorEqMidBandShapeText). Any other value is a bell. */
enum DetectorEqMidBandShape : int
{
    DETECTOR_EQ_MID_BELL = 0,
    DETECTOR_EQ_MID_LOW_SHELF = 1,
    DETECTOR_EQ_MID_HIGH_SHELF = 2,
    DETECTOR_EQ_MID_BAND_PASS = 3
};

/** The settings of the detector equaliser, field for field the "detectorEQ" parameters. */
struct DetectorEqSettings
{
    bool lowPassEnabled = false;
    bool midBandEnabled = false;
    bool highPassEnabled = false;
    float lowPassFrequency = 20000.0f; ///< Hz
    float midBandFrequency = 1000.0f;  ///< Hz
    float highPassFrequency = 90.0f;   ///< Hz
    int lowPassSlope = 1;  ///< 0 .. 5: "6 dB/oct" .. "48 dB/oct" (orders 1, 2, 3, 4, 6, 8; others 1)
    int highPassSlope = 1; ///< 0 .. 5
    int midBandShape = DETECTOR_EQ_MID_BELL;
    float midBandGain = 0.0f; ///< dB
    float midBandQ = 0.707f;  ///< 0.2 .. 20 (the slope of a shelf)
    float trim = 0.0f;        ///< dB
    float mix = 1.0f;         ///< 0 (dry) .. 1 (filtered)
};

/** The ramp of one DetectorEqSettings record: the ramped settings, the last target, and the increments
    of low-pass, mid-band and high-pass frequency (in octaves), mid-band gain, mid-band Q, trim and mix. */
struct DetectorEqRampRecord
{
    static constexpr int numValues = 7;
    DetectorEqSettings current;
    DetectorEqSettings lastTarget;
    LoudnessRampState<numValues> ramp;
};

class LoudnessDetectorEQ
{
public:
    static constexpr int numSections = 11;
    static constexpr int highPassFirstSection = 0;
    static constexpr int lowPassFirstSection = 5;
    static constexpr int midBandSection = 10;
    /** Seed of the ramp's dither generator. */
    static constexpr std::uint32_t ditherSeed = 0x3B92DC1Cu;
    /** Largest absolute mid-band gain and trim in dB; beyond them the setter clamps. */
    static constexpr float maxGainDb = LoudnessBiquad::maxDesignGainDb;

    LoudnessDetectorEQ() = default;

    /** The engine whose parameters, ramp times and block token the update reads (not owned); null
        filters with the settings last set. Set it before prepare. [message] */
    void setOwner (LoudnessContourOwner* newOwner) noexcept { owner = newOwner; }
    LoudnessContourOwner* getOwner() const noexcept { return owner; }

    //==============================================================================
    // The processing contract of the DSP stages.

    /** Sizes the per-channel chains for the spec's channels and rate and designs them from the settings
        last set. The update period is the engine's block size through the owner, else the spec's
        maximum block size. False when memory ran out (it then processes nothing). [message] */
    [[nodiscard]] bool prepare (const PluginProcessSpec& spec);
    /** Frees the chains; the equaliser then processes nothing. [message] */
    void release();
    /** Clears every filter state and restarts the update period; keeps the design and the ramp. [audio] */
    void reset() noexcept;

    /** Filters a whole block of every channel in place (at most the prepared channel count). Any
        length. [audio] */
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void process (double* const* channelData, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    //==============================================================================
    // Settings.

    /** The settings the "detectorEQ" parameters ask for (the mix parameter is a percentage). [any] */
    static DetectorEqSettings settingsFromParameters (const LoudnessParams& params) noexcept;

    /** Takes `settings`: a value that is not a number keeps the value in use (the change is rejected);
        mix is clamped to 0 .. 1, Q to 0.2 .. 20, gain and trim to +-60 dB. At a sample rate above 0 the
        frequencies are clamped to 20 Hz .. 0.98 x Nyquist and the high-pass corner is the lower of the
        two cut frequencies, so the cuts never cross. Redesigns when anything moved by more than 1e-6.
        [audio] */
    void setSettings (const DetectorEqSettings& settings) noexcept;
    /** Rebuilds every channel's sections when the settings changed since the last design. [audio] */
    void design() noexcept;
    /** Reads the parameters through the owner, ramps them and sets the result. Runs at the start of
        every update period while processing. [audio] */
    void update() noexcept;

    /** Response in dB of the design at `frequencyHz` (clamped to 1 Hz .. 0.98 x Nyquist) with mix and
        trim; negative infinity where it is 0; 0 when not prepared. [any] */
    float getMagnitudeDb (float frequencyHz) const noexcept;

    /** Puts the ramp back to its start: defaults, no increments, no dither drawn; the next update takes
        its target without a ramp. [audio] */
    void resetRamp() noexcept;
    /** One ramp step of `record` toward `target` (not-a-number fields of the target keep the last
        target's): the first call takes the target; later calls quantise gain and trim to the dither grid
        (one jitter per block token), glide the frequencies in octaves and the other values linearly, and
        copy the switches. Returns the ramped settings. [audio] */
    static DetectorEqSettings rampSettings (DetectorEqRampRecord& record,
                                            const DetectorEqSettings& target,
                                            const RampConfig& config,
                                            std::intptr_t token,
                                            float ditherStrength) noexcept;

    //==============================================================================
    // The design, for display and tests. [any]

    const DetectorEqSettings& getSettings() const noexcept { return active; }
    const DetectorEqRampRecord& getRampRecord() const noexcept { return rampRecord; }
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getHighPassCorner() const noexcept { return highPassCorner; }
    float getLowPassCorner() const noexcept { return lowPassCorner; }
    float getMidBandCorner() const noexcept { return midBandCorner; }
    int getHighPassOrder() const noexcept { return highPassOrder; }
    int getLowPassOrder() const noexcept { return lowPassOrder; }
    /** True when the mid band is built: enabled, and a band pass or a gain beyond 1e-4 dB. */
    bool isMidBandActive() const noexcept;
    /** Section `index` (0 .. 10) of `channel`; the identity outside the prepared chains. */
    FloatSection getSection (int channel, int index) const noexcept;
    /** Designs made since construction. */
    std::uint64_t getDesignCount() const noexcept { return designCount; }

private:
    struct Chain
    {
        std::array<FloatSection, numSections> sections {}; ///< the design, by place in the chain
        EqSectionList list;                                ///< the sections in use, in chain order
        EqSectionListState state;                          ///< their state
    };

    static DetectorEqSettings sanitize (const DetectorEqSettings& s,
                                        const DetectorEqSettings& fallback) noexcept;
    static bool differs (const DetectorEqSettings& a, const DetectorEqSettings& b) noexcept;
    void updateCorners() noexcept;
    template <typename Sample>
    void filter (Chain& chain, Sample* samples, int numSamples) const noexcept;
    template <typename Sample>
    void processAny (Sample* const* channelData, int numChannelsGiven, int numSamples) noexcept;

    LoudnessContourOwner* owner = nullptr;
    int numChannels = 0;
    double sampleRate = 0.0;
    int period = 1;
    int position = 0;

    DetectorEqSettings active, previous;
    bool dirty = true;
    float highPassCorner = 90.0f, lowPassCorner = 20000.0f, midBandCorner = 1000.0f;
    int highPassOrder = 2, lowPassOrder = 2;
    int highPassSectionCount = 1, lowPassSectionCount = 1;
    bool highPassFirstOrder = false, lowPassFirstOrder = false;

    // What the processing applies besides the sections: the places in use (in chain order), the
    // band-pass gain, the mix and the trim gain.
    std::array<int, numSections> used {};
    int numUsed = 0;
    double bandPassGain = 1.0;
    double mix = 1.0;
    double trimGain = 1.0;

    std::vector<Chain> chains;
    DetectorEqRampRecord rampRecord;
    std::uint64_t designCount = 0;
};
