#pragma once

/** What the renderer draws one frame from: plain copies of the engine's analysis, sized in advance.

    LoudnessEngineModel::collect fills a frame under the engine's locks and releases them; the draw
    passes then read only the frame, with no engine lock held and nothing of the engine in reach. A pass
    that needs more of the engine adds a field here and a copy to the model, never an engine include.

    Sizes: LoudnessEngineModel::prepare sizes every array for the engine's shape at that time (channels,
    spectrum bins, contour-curve length) and the model's settings (timeline window, distribution and
    transfer-curve points); collect never allocates and copies what fits. When the engine's shape
    changed since (another channel count, FFT size or curve length), collect marks the frame `stale`:
    the caller prepares again before the next collect (outside every lock).

    Threads: one render thread owns a frame; nothing in it is shared.
*/

#include "framework/core/params/PluginParamTexts.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

/** One spectrum the history keeps for a measurement type and channel. */
struct LoudnessFrameSpectrum
{
    std::vector<float> sum;  ///< moving sum of magnitude spectra; numBins values used
    std::vector<float> peak; ///< peak hold of sum / weight; numBins values used
    float weight = 0.0f;     ///< spectra in the sum (divide the sum by it for the average)
    std::int64_t pushes = 0; ///< ring pushes since the history's configuration
    bool present = false;    ///< false: the history has no such lane (not configured, or no channel)
};

/** The range caches of the selected loudness type for one channel (or over every channel). */
struct LoudnessFrameRanges
{
    static constexpr float floor = -160.0f;
    static constexpr float ceiling = 40.0f;
    float sourceMin = floor, sourceMax = ceiling;                    ///< the source cache (optimiser)
    float distributionMin = floor, distributionMax = ceiling;        ///< the distribution bounds
    float distributionLoudness = floor, distributionRange = ceiling; ///< the distribution shape
};

struct LoudnessRenderFrame
{
    /** The publication values of the block processing (Loudness::PublicationValue order). */
    static constexpr int numPublicationValues = 8;
    /** Indices into `publication`, as the engine publishes them. */
    enum PublicationIndex : int
    {
        PUBLICATION_DISPLAY_GAIN = 0,
        PUBLICATION_SHADER = 1,
        PUBLICATION_OUTPUT_PEAK = 2,
        PUBLICATION_OUTPUT_PEAK_HOLD = 3,
        PUBLICATION_VIBE_PHASE = 4,
        PUBLICATION_GAIN_REDUCTION = 5,
        PUBLICATION_GAIN_DELTA = 6,
        PUBLICATION_LOOKAHEAD_LOUDNESS = 7
    };

    //==============================================================================
    // Sizes (set by LoudnessEngineModel::prepare).

    int capacityChannels = 0;     ///< channels every per-channel array holds
    int capacityBins = 0;         ///< spectrum bins per spectrum array
    int capacityCurve = 0;        ///< contour-curve values per channel
    int capacityTimeline = 0;     ///< timeline blocks per channel
    int capacityDistribution = 0; ///< distribution points
    int capacityTransfer = 0;     ///< transfer-curve points
    bool prepared = false;

    //==============================================================================
    // Header of the last collect.

    std::uint64_t sequence = 0; ///< collects into this frame so far
    /** The engine's shape no longer fits the sizes (or the spectrum transform changed): prepare again. */
    bool stale = false;
    int numChannels = 0;           ///< channels of the history (clamped to capacityChannels)
    int numBins = 0;               ///< bins of each spectrum (clamped to capacityBins)
    int fftSize = 0;               ///< the history's FFT size (0: not configured)
    int hopSamples = 0;            ///< the history's hop
    int historyBlocks = 0;         ///< hops in the history's moving sums
    double sampleRate = 0.0;       ///< of the stream
    int spectrumJobsCompleted = 0; ///< spectrum jobs this collect transformed and handed back
    int selectedLoudnessType = 0;  ///< "loudnessTypeV2"
    int optimizationState = 0;     ///< LoudnessOptimizationStateValue
    int playbackState = 0;         ///< PluginPlaybackValue
    std::array<float, numPublicationValues> publication {};
    /** The parameter-context record of the user's last edit (LoudnessInteractionKind, the parameter,
        its start and expiry on the engine clock), which the threshold bands fade with, and the engine
        clock when the frame was collected. */
    int interactionKind = 0;
    int interactionIndex = -1;
    double interactionStartMs = 0.0, interactionEndMs = 0.0;
    double engineClockMs = 0.0;
    /** The main stream's latency (processing plus look-ahead), the samples its look-ahead holds so far
        (whole hops written since the last reset, at most the latency) and the hop, in samples. */
    std::int64_t latencySamples = 0;
    std::int64_t bufferedSamples = 0;
    int blockSamples = 0;

    //==============================================================================
    // Spectra and peaks: [measurementType][channel], and the auxiliary Output lanes [channel].

    std::array<std::vector<LoudnessFrameSpectrum>, numMeasurementTypes> spectra;
    std::vector<LoudnessFrameSpectrum> auxiliaryOutput;
    /** The held snapshots of the measurement types whose snapshot is enabled and shown
        ("snapshotEnable*" and "snapshotShow*"), [measurementType][channel]: the stored sum in `sum`
        (snapshotBins[type] values), its weight, `present` false for a channel without one (and for every
        channel of a type not shown, or held with more bins than the frame holds). */
    std::array<std::vector<LoudnessFrameSpectrum>, numMeasurementTypes> snapshots;
    std::array<int, numMeasurementTypes> snapshotBins {};
    int capacitySnapshotBins = 0; ///< values per snapshot array
    /** Per channel: its name in the stream's layout ("Left", "Right", ...; empty when it has none), as
        at the last prepare. */
    std::vector<std::string> channelNames;
    /** Per channel: the largest output hop peak (dBFS) over the history length. */
    std::vector<float> historyPeakDb;

    //==============================================================================
    // Contour curves: per channel, curveSize linear magnitudes of the contour filter's response.

    int curveSize = 0;
    std::vector<std::vector<float>> curves;
    /** Per channel: the filter recomputed the curve since the previous collect. */
    std::vector<std::uint8_t> curveChanged;

    //==============================================================================
    // Ranges of the selected loudness type: per channel, then one over every channel (index
    // numChannels); and the transfer curve's own ranges (the parameters).

    std::vector<LoudnessFrameRanges> ranges;
    float transferSourceMin = 0.0f, transferSourceMax = 0.0f;
    float transferTargetMin = 0.0f, transferTargetMax = 0.0f;
    float transferThreshold = 0.0f;
    float transferKnee = 0.0f;
    /** The transfer curve sampled at capacityTransfer levels from transferLowDb to transferHighDb. */
    float transferLowDb = 0.0f, transferHighDb = 0.0f;
    std::vector<float> transferOutput;

    //==============================================================================
    // Timeline of the selected loudness type: the newest timelineCount blocks (oldest first) of
    // timelineChannels channels (1 for a linked type), four values per entry (MeasurementType order),
    // channel c's block b at [c * capacityTimeline + b].

    int timelineChannels = 0;
    int timelineCount = 0;
    int timelineFirstBlock = 0; ///< timeline index of the first block copied
    std::vector<std::array<float, numMeasurementTypes>> timeline;

    //==============================================================================
    // Analysis distribution of the selected loudness type: its levels at capacityDistribution
    // evenly spaced fractions 0 .. 1 (the ascending finite block values, interpolated).

    bool hasDistribution = false;
    float percentileMin = LoudnessFrameRanges::floor;
    float percentileMax = LoudnessFrameRanges::ceiling;
    int distributionValues = 0; ///< finite values the distribution holds
    std::vector<float> distributionLevels;

    //==============================================================================
    // The newest timeline block of each measurement (LoudnessAlgorithmType order, its per-channel
    // loudness type), by signal (MeasurementType order): the loudest channel, negative infinity when
    // nothing was measured yet. What the statistics overlay shows.

    std::array<std::array<float, numMeasurementTypes>, numLoudnessAlgorithms> latestLoudness {};
};
