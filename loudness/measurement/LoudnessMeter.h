#pragma once

// Multi-channel loudness meter.
//
// Data flow: the owner feeds each block channel by channel (process, channels 0 ... C-1 in order);
// every channel owns two one-channel R128 states (Ebur128State): `weighted` measures through the
// selected weighting filter and carries the peak detectors, `unweighted` bypasses the weighting
// and serves RMS (and, with lraSource 1, integrated loudness and LRA in dB). The linked
// measurements own two further states over all channels, fed from an interleaved copy when the
// last channel of a block arrives. After each block the record of that channel (or the linked
// record) holds the block's values, their accumulated means / maxima, and peak lanes
// (RunningExtremum) for short-term, RMS-window and held peak readouts.
//
// Which of the twelve loudness types (LoudnessWindowType) are measured is a bit set, so a caller
// pays only for what it reads.
//
// Processing contract (framework/core/dsp/PluginProcessSpec.h): prepare (LoudnessMeterSpec) sizes
// everything; process (block of all channels) measures a whole block and splits one longer than the
// prepared maximum into prepared-size chunks; reset clears the measurements. The per-channel entry
// points (prepare with six arguments, process / processDouble of one channel) remain for callers
// that feed channels one at a time.
//
// Ownership and threads: the meter owns its states; it has no thread and no lock, and each
// instance is used by one thread at a time (the owner serialises display reads with processing).
// prepare/close/setters of windows allocate; the whole-block process, and the per-channel entry
// points with blocks of at most the prepared maximum, never allocate and never throw; every
// readout never allocates. A per-channel block longer than the prepared maximum grows the scratch
// buffers (allocation): the audio road uses the whole-block process.

#include "framework/core/dsp/PluginProcessSpec.h"
#include "framework/core/params/PluginParamTexts.h"
#include "loudness/measurement/RunningExtremum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

struct Ebur128State;

/** One measurement record: a channel's, or the linked measurements over all channels. */
struct LoudnessMeterChannel
{
    static constexpr int numSlots = numLoudnessAlgorithms;
    static constexpr float emptyValue = -std::numeric_limits<float>::infinity();

    struct StateDeleter
    {
        void operator() (Ebur128State* state) const noexcept;
    };
    using StatePtr = std::unique_ptr<Ebur128State, StateDeleter>;

    StatePtr weighted;   ///< through the weighting filter; carries sample and true peak
    StatePtr unweighted; ///< weighting bypassed, every channel weight 1: RMS, optionally integrated and LRA

    std::array<float, numSlots> current {};      ///< value of the last processed block
    std::array<float, numSlots> sum {};          ///< sum of the finite block values (-inf when empty)
    std::array<float, numSlots> maximum {};      ///< largest finite block value (-inf when none)
    std::array<float, numSlots> count {};        ///< number of finite block values summed
    std::array<float, numSlots> pilot {};        ///< loudness of the last block alone (edge detection)
    std::array<RunningExtremum, numSlots> lanes; ///< peak lanes (slots 3 and 4 are pushed)
    std::array<uint8_t, numSlots> edgeState {};  ///< 1 while the pilot is below (silent or under threshold)
    std::array<int32_t, numSlots> fill {};       ///< samples since the measurement restarted (capped)
    std::array<int32_t, numSlots> effectiveWindow {}; ///< samples covered by the last value (0 = not set)

    const Ebur128State* cachedState = nullptr;
    float cachedValue = emptyValue;
    uint64_t cachedRevision = 0;
    bool cacheValid = false;

    LoudnessMeterChannel();

    /** Returns the measurements to their reset condition (fill counters untouched). [audio] */
    void resetValues() noexcept;
};

/** What a LoudnessMeter is prepared for: the common spec record plus the measured loudness types. */
struct LoudnessMeterSpec : PluginProcessSpec
{
    /** Loudness type 0 ... 11, or LOUDNESS_TYPE_COUNT (12) for all twelve. */
    int loudnessType = LOUDNESS_TYPE_COUNT;
    /** Whether the weighted states apply the weighting's gain correction. */
    bool gainCorrection = true;
    /** Every block the caller feeds is a whole multiple of this many samples (0: blocks of any
        length). The meter then keeps its history as sums over blocks (see getResolution): the same
        readings at a fraction of the memory. */
    int feedBlockSize = 0;
    /** The RMS, momentary and short-term windows (ms) the caller will set (0: the defaults), so the
        block resolution divides them too. */
    std::array<float, 3> windowsMs {};
};

/** Block-by-block loudness meter over a multi-channel stream (EBU R128 / ITU-R BS.1770). */
class LoudnessMeter
{
public:
    /** Bits of the loudness-type set. */
    static constexpr uint32_t perChannelTypes = 0x41F;         ///< types 0-4, 10
    static constexpr uint32_t linkedTypes = 0xBE0;             ///< types 5-9, 11
    static constexpr uint32_t weightedPerChannelTypes = 0x41B; ///< 0, 1, 3, 4, 10
    static constexpr uint32_t weightedLinkedTypes = 0xB60;     ///< 5, 6, 8, 9, 11
    static constexpr uint32_t allTypes = 0xFFF;

    /** Edge detectors of the adaptive restarts (the values of the "adaptiveType" parameter). */
    enum AdaptiveType : int
    {
        ADAPTIVE_TYPE_SILENCE = 0,
        ADAPTIVE_TYPE_THRESHOLD = 1
    };

    /** Sources of integrated loudness and LRA. */
    enum LraSource : int
    {
        LRA_SOURCE_WEIGHTED = 0,  ///< LUFS through the weighting
        LRA_SOURCE_UNWEIGHTED = 1 ///< dB, unweighted
    };

    /** Readout modes of getExtremum. */
    enum ExtremumMode : int
    {
        EXTREMUM_LAST = 0,
        EXTREMUM_SHORT_TERM = 1,
        EXTREMUM_RMS_WINDOW = 2,
        EXTREMUM_HELD = 3
    };

    /** Longest window accepted by the window setters (the states keep 3 s of audio anyway). */
    static constexpr float maxWindowMs = 60000.0f;

    /** Channel index of linked readouts (ignored by them). */
    static constexpr int linkedChannel = -1;

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** [message] (Re)builds the meter for numChannels channels (1 ... 64) at sampleRate (16 Hz ... 2.8224
       MHz) measuring loudnessType (0 ... 11, or 12 for all twelve), for blocks of at most maxBlockSize
       samples. When channels, rate, block size and gainCorrection are unchanged the states are kept and only
        cleared. The layout designates the channels (BS.1770 weights; LFE unused); without one, states
        keep their default designations. Resets weighting, LRA source and the three windows. Returns false
        (and leaves the meter closed) when the states cannot be created; numChannels 0 only closes. */
    [[nodiscard]] bool prepare (int numChannels,
                                int loudnessType,
                                int maxBlockSize,
                                bool gainCorrection,
                                const std::optional<juce::AudioChannelSet>& layout,
                                double sampleRate);

    /** [message] prepare (numChannels, loudnessType, maximumBlockSize, gainCorrection, layout, sampleRate)
        of the spec record, with its feed block size and windows: with a feed block size the states
        keep block sums of getResolution() samples (when that is at least minResolution) instead of
        one value per sample. The resolution divides the feed block size, the 100 ms gating step,
        the windows (those of the spec and the defaults) and, at a whole number of kilohertz, one
        millisecond, so any whole-millisecond window set later reads the same as per sample. */
    [[nodiscard]] bool prepare (const LoudnessMeterSpec& spec);

    /** The samples per block sum of the states (1: one value per sample). [any] */
    [[nodiscard]] int getResolution() const noexcept { return resolution; }
    /** Smallest block resolution worth keeping sums for; below it the states keep every sample. */
    static constexpr int minResolution = 16;
    /** False while a window set after preparation is not a whole number of blocks: its readings are
        then interpolated within one block (prepare again to read exactly). [any] */
    [[nodiscard]] bool readsExactly() const noexcept
    {
        return resolution <= 1 || (rmsWindow % resolution == 0 && momentaryWindow % resolution == 0 &&
                                   shortTermWindow % resolution == 0);
    }

    /** [audio] Measures a block of numSamples samples of every channel: channelData[c] for channel c
        (null: zeros; channels the meter has beyond numChannels measure zeros, further pointers are
        ignored). A block longer than the prepared maximum is measured as consecutive chunks of that
        length, each a block of its own. Never allocates. */
    void process (const float* const* channelData, int numChannels, int numSamples) noexcept;
    /** [audio] As above, for double samples (converted to float chunk by chunk). */
    void process (const double* const* channelData, int numChannels, int numSamples) noexcept;
    /** [audio] The whole buffer, as above. */
    void process (const juce::AudioBuffer<float>& block) noexcept
    {
        process (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
    }
    void process (const juce::AudioBuffer<double>& block) noexcept
    {
        process (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
    }

    /** [audio] Measures one channel's block of numSamples samples (null: zeros). Linked measurements are
        taken when the last channel arrives, so every channel must be given, in order, with the same length.
        Non-finite samples are measured as zeros. An unprepared meter or a channel out of range does nothing.
     */
    void process (int channel, const float* samples, int numSamples) noexcept;

    /** [audio] As process, for double samples (converted to float). */
    void processDouble (int channel, const double* samples, int numSamples) noexcept;

    /** [message] Destroys all states; the meter is unprepared afterwards. */
    void close();

    /** [audio] Clears every measurement, keeping the states and the configuration. */
    void reset() noexcept;

    /** [message/worker] Maps every page of the states' rings and windows now (Ebur128State::touchMemory),
        so a meter prepared on one thread takes no page faults when it is first fed on the audio thread. */
    void touchMemory() noexcept;

    /** [any] Weighting filter type 0 ... 4 of the weighted states, applied before the next block. */
    void setMode (int weighting) noexcept;

    /** [any] Measures type alone (12: all types); peakMode 1 adds true peak, 2 adds sample peak
        (the linked one for a linked type). */
    void setLoudnessType (int type, int peakMode) noexcept;
    void addLoudnessType (int type) noexcept;
    void clearLoudnessTypes() noexcept;
    [[nodiscard]] bool hasLoudnessType (int type) const noexcept;
    [[nodiscard]] uint32_t getLoudnessTypes() const noexcept { return loudnessTypes; }

    /** [any] Feeds LRA at once; the states get the LRA mode only when a later prepare creates them. */
    void setLraEnabled (bool enabled) noexcept { lraEnabled = enabled; }
    [[nodiscard]] bool isLraEnabled() const noexcept { return lraEnabled; }
    /** [any] LRA_SOURCE_WEIGHTED or LRA_SOURCE_UNWEIGHTED; drops the cached integrated values. */
    void setLraSource (int source) noexcept;

    /** [message] (also [audio] between blocks: may allocate when a window grows) Window lengths in
       milliseconds (truncated to samples at the prepared rate); values that are not finite or not positive
       give 0, values beyond maxWindowMs are limited to it. */
    void setRmsWindowMs (float ms) noexcept;
    void setMomentaryWindowMs (float ms) noexcept;
    void setShortTermWindowMs (float ms) noexcept;

    /** [any] Adaptive restarts at detected edges. */
    void setAdaptiveEdges (bool enabled) noexcept { adaptiveEdges = enabled; }
    void setAdaptiveType (int type) noexcept { adaptiveType = type; }
    void setAdaptiveThreshold (float threshold) noexcept { adaptiveThreshold = threshold; }

    /** [audio] Sets every edge state of every record and restarts every measurement with its next block. */
    void setChannelFlags (bool edgeState) noexcept;

    /** [any] The block value (accumulated false) or the accumulated value: the mean of the finite block
        values for loudness and RMS types, the largest block value for peak types. Linked types ignore
        channel. A per-channel type with a channel out of range, or an unprepared meter, reads -inf
        (see tryGetMeasurement to tell that apart). */
    [[nodiscard]] float getMeasurement (int channel, int type, bool accumulated) const noexcept;

    /** [any] As getMeasurement, but empty for a per-channel type whose channel is out of range. */
    [[nodiscard]] std::optional<float>
    tryGetMeasurement (int channel, int type, bool accumulated) const noexcept;

    /** [any] Peak-lane readouts of a (peak) type: EXTREMUM_LAST, EXTREMUM_SHORT_TERM (maximum over the
        short-term window), EXTREMUM_RMS_WINDOW (over the RMS window), EXTREMUM_HELD (since the last
        integrated restart); -inf for other modes, empty lanes or a channel out of range. */
    [[nodiscard]] float getExtremum (int channel, int type, int mode) const noexcept;

    /** [any] Loudness range in LU (dB with the unweighted source) as last computed by updateLRA. */
    [[nodiscard]] float getLRA() const noexcept { return lra; }
    /** [message/worker] Recomputes the loudness range when anything changed since the last call. */
    void updateLRA() noexcept;

    /** [any] Whether channel is measured: its weighted state exists and its designation is not unused (0). */
    [[nodiscard]] bool channelIsUsed (int channel) const noexcept;

    /** [message] Sizes the peak lanes to max(RMS window, short-term window, 1) samples. Never throws. */
    void resizeLanes() noexcept;

    // Accessors with the same channel/linked addressing; out-of-range channels read -inf or 0.
    [[nodiscard]] float getPilot (int channel, int type) const noexcept;
    [[nodiscard]] float getCount (int channel, int type) const noexcept;
    [[nodiscard]] int getEffectiveWindow (int channel, int type) const noexcept;
    void setEffectiveWindow (int channel, int type, int samples) noexcept;
    /** [audio] Clears the held true peak and peak of the record of type. */
    void resetHeldPeaks (int channel, int type) noexcept;
    /** [any] Designation of channel index of the channel's weighted state (channel -1: the linked state);
        -1 when there is no such channel. */
    [[nodiscard]] int getDesignation (int channel, int index) const noexcept;

    /** [any] Layout queries: JUCE channel type of channel n, presence of a type, presence of all types. */
    [[nodiscard]] int getLayoutChannelType (int n) const noexcept;
    [[nodiscard]] bool hasLayoutChannelType (juce::AudioChannelSet::ChannelType type) const noexcept;
    [[nodiscard]] bool
    hasAllLayoutChannelTypes (std::initializer_list<juce::AudioChannelSet::ChannelType> types) const noexcept;

    [[nodiscard]] int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }
    [[nodiscard]] bool isPrepared() const noexcept { return linked.weighted != nullptr; }
    [[nodiscard]] int getRmsWindow() const noexcept { return rmsWindow; }
    [[nodiscard]] int getMomentaryWindow() const noexcept { return momentaryWindow; }
    [[nodiscard]] int getShortTermWindow() const noexcept { return shortTermWindow; }

    /** [any] R128 designation of a JUCE channel type within layout (ITU-R BS.2051 positions; "wide" top
        and rear positions when the layout lacks a surround pair or has both side and rear pairs). */
    [[nodiscard]] static int designationForChannelType (juce::AudioChannelSet::ChannelType type,
                                                        const juce::AudioChannelSet& layout) noexcept;

    /** [any] Conversions: LUFS to dB (+0.691, less 10 log10 C for C > 1 channels; -inf for a non-finite
        value); amplitude to LUFS (10 log10 x^2 - 0.691) and to dB (20 log10 x), -inf for non-positive or
        non-finite input. */
    [[nodiscard]] static float lufsToDb (float lufs, int numChannels) noexcept;
    [[nodiscard]] static float amplitudeToLufs (float amplitude) noexcept;
    [[nodiscard]] static float amplitudeToDb (float amplitude) noexcept;

private:
    struct TypeSet; // the six type numbers of a record (per-channel or linked)

    const LoudnessMeterChannel* recordFor (int channel, int type) const noexcept;
    LoudnessMeterChannel* recordFor (int channel, int type) noexcept;
    void feedStates (LoudnessMeterChannel& record,
                     const TypeSet& types,
                     const float* frames,
                     int numSamples) noexcept;
    template <typename Sample>
    void processBlock (const Sample* const* channelData, int numChannels, int numSamples) noexcept;
    void measureRecord (LoudnessMeterChannel& record,
                        const TypeSet& types,
                        int numStateChannels,
                        int numSamples) noexcept;
    int windowSamples (float ms) const noexcept;
    void applyWeighting() noexcept;
    void configureStates() noexcept;
    juce::AudioChannelSet::ChannelType layoutTypeToDesignate (int channel) const noexcept;
    void createStates (int numChannels, int weightedMode, int unweightedMode, uint64_t rate, int tag);
    [[nodiscard]] bool prepareStates (int numChannels,
                                      int loudnessType,
                                      int maxBlockSize,
                                      bool gainCorrection,
                                      const std::optional<juce::AudioChannelSet>& layout,
                                      double sampleRate,
                                      int newResolution);
    void resetRecord (LoudnessMeterChannel& record) noexcept;
    float cachedIntegrated (LoudnessMeterChannel& record, Ebur128State* state, int numStateChannels) noexcept;
    bool detectEdge (LoudnessMeterChannel& record, int slot, float pilotValue) noexcept;
    void recordValue (LoudnessMeterChannel& record, int slot, float value) noexcept;
    void advanceFill (LoudnessMeterChannel& record, int slot, int numSamples) noexcept;

    std::vector<LoudnessMeterChannel> channels;
    LoudnessMeterChannel linked;
    std::vector<float> silence;
    std::vector<float> interleaved;
    std::vector<float> firstChannel; ///< a stereo linked meter's first channel, until the second comes
    std::vector<float> converted;
    int weighting = 0;
    bool weightingDirty = true;
    bool gainCorrection = true;
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    uint32_t loudnessTypes = allTypes;
    float lra = -std::numeric_limits<float>::infinity();
    float lraCount = 0.0f;
    bool changed = true;
    bool lraEnabled = false;
    bool adaptiveEdges = false;
    int adaptiveType = ADAPTIVE_TYPE_SILENCE;
    float adaptiveThreshold = -std::numeric_limits<float>::infinity();
    int rmsWindow = 0;
    int momentaryWindow = 0;
    int shortTermWindow = 0;
    int resolution = 1;
    int lraSource = LRA_SOURCE_WEIGHTED;
    std::optional<juce::AudioChannelSet> layout;
};
