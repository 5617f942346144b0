#pragma once

/** Level histograms per channel, loudness type and MeasurementType, with fast distribution queries.

    Levels are counted in fine, fixed-width bins. Beside its bin counts every histogram keeps two Fenwick
    (binary indexed) trees, one over counts and one over bin index x count, so adding or removing a value
    and every prefix or rank query cost O(log bins); values can be removed again, so a histogram can
    describe a rolling window (the guard's windows feed it that way) as well as a whole programme.
    The walking queries (percentile bounds, level at a fraction, percentile rank) and the Source-to-Target
    distribution mapping are linear in the bin count.

    Linked loudness types keep their histograms in channel 0 only. A histogram is usable when its loudness
    type (0..11) and MeasurementType (0..3) are both enabled; everything else answers neutral values
    (0, false, negative infinity or a shared empty histogram) and changes nothing.

    The object reaches the engine (parameters, analysis distribution) through LoudnessRecordsHost; most
    queries answer their empty value while no engine is attached.

    Threads: not synchronised; the owner serialises configuration, additions and queries (the guard's
    windows are used under the engine mutex). Configuration allocates; additions, removals and queries
    do not.
*/

#include "framework/core/params/PluginParamTexts.h"
#include "loudness/measurement/LoudnessInterfaces.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

class LoudnessRecordsHost;

/** One histogram: bin counts with two Fenwick trees (tree index i stands for bin i - 1; index 0 holds
    nothing). */
struct FenwickHistogram
{
    std::vector<std::int32_t> bins;
    std::vector<std::int64_t> countTree;
    std::vector<std::int64_t> indexSumTree;
    std::int64_t totalCount = 0;
    std::int64_t totalIndexSum = 0;
    float heldLevel = -std::numeric_limits<float>::infinity();
    bool dirty = false;

    /** Zeroes the histogram for `binCount` bins (allocates when the size changes). [message/worker] */
    void reset (int binCount);
    /** Frees every array; totals 0. */
    void release() noexcept;
    /** Adds `delta` values to a bin the caller keeps within the bins. [any] */
    void add (int bin, std::int64_t delta) noexcept;
    /** Sum of a tree over bins 0 .. k - 1. [any] */
    static std::int64_t prefixSum (const std::vector<std::int64_t>& tree, std::int64_t k) noexcept;
    int getBinCount() const noexcept { return (int) bins.size(); }
};

/** Cumulative fraction (0..1, not decreasing) of the target distribution at the normalised position p
    of the target range, for the distribution types that need no analysed programme:
    0 "Uniform distribution": F(p) = p, the uniform quantile mapping (every target bin of equal width
      receives the same share);
    1 "Normal distribution": the standard normal over -3 .. +3 standard deviations across the target
      range, renormalised to 0..1 at its ends, so the values gather around the middle of the range.
    Any other type reads as uniform. Not finite p gives 0. [any] */
float loudnessDistributionFraction (int distributionType, float p) noexcept;

class LoudnessHistograms : public LoudnessInterfaceObserver
{
public:
    /** Flags of a configuration: twelve loudness types, then four measurement types. */
    using Flags = std::array<bool, numLoudnessTypes + numMeasurementTypes>;

    /** Upper bound of the bin count a configuration may ask for (4M bins, about 80 MB per histogram). */
    static constexpr std::int64_t maxBinCount = std::int64_t (1) << 22;

    LoudnessHistograms();
    ~LoudnessHistograms() override;

    //==============================================================================
    // Flag sets.

    static Flags allHistogramFlags() noexcept;
    /** One loudness type (every type for LOUDNESS_TYPE_AUTO) and one measurement type. */
    static Flags histogramFlags (int loudnessType, int measurementType) noexcept;
    /** The selected loudness type ("loudnessTypeV2") and Source. */
    static Flags activeHistogramFlags (int selectedLoudnessType) noexcept;

    //==============================================================================
    // Configuration and state.

    /** Stores the engine, sets every rolling flag, copies the enable flags, computes the binning from
        `minimum`, `maximum` and `width` (the top level is stored as maximum + width) and sizes every
        usable histogram of `channels` channels (unusable ones are freed). False, with no usable
        histogram left, when the binning is invalid (width not positive, levels not finite, more than
        maxBinCount bins), the channel count is negative or memory runs out. [message/worker] */
    [[nodiscard]] bool configure (int channels,
                                  LoudnessRecordsHost* engine,
                                  const Flags& flags,
                                  float minimum,
                                  float maximum,
                                  float width);

    /** Sets one rolling flag; Normal (1) sets all four. [any] */
    void setRolling (bool value, int measurementType) noexcept;
    /** Resets every enabled histogram whose rolling flag is set. [any] */
    void resetRolling() noexcept;
    /** Sets all four rolling flags, then resetRolling. [any] */
    void resetAllRolling() noexcept;
    /** Resets the selected histograms that are enabled and rolling: channel -1 or a linked type means
        every channel, LOUDNESS_TYPE_AUTO every type; measurement type 1 (Normal) means all four. [any] */
    void reset (int channel, int loudnessType, int measurementType) noexcept;

    /** Saves every usable histogram (with the rolling flags, channel and bin counts) for a later
        restoreSaved. [message/worker] */
    void saveState();
    /** Copies `other`'s saved rolling flags and histograms into the live ones: a saved record replaces
        the live histogram (dirty cleared), a usable histogram without a record of the same bin count is
        reset (dirty cleared). Restoring from itself skips histograms that are not dirty. [message/worker] */
    void restoreSaved (const LoudnessHistograms& other);
    /** restoreSaved only when the channel and bin counts equal those of other's saved state. */
    void restoreSavedIfCompatible (const LoudnessHistograms& other);

    //==============================================================================
    // Adding and removing (quietly nothing when not usable).

    /** Adds `delta` to a bin when delta is not 0. [any] */
    void addCount (FenwickHistogram& histogram, int bin, std::int64_t delta) noexcept;
    /** Counts a level when the rolling flag is set and min <= level < max. [any] */
    void addValue (int channel, int loudnessType, int measurementType, float level) noexcept;
    /** Takes a level out again under the same conditions, when its bin is not empty. [any] */
    void removeValue (int channel, int loudnessType, int measurementType, float level) noexcept;
    /** Sets one bin's count (a negative count counts as 0). [any] */
    void
    setBinCount (int channel, int loudnessType, int measurementType, int bin, std::int64_t count) noexcept;
    /** setBinCount on Target. */
    void setTargetBinCount (int channel, int loudnessType, int bin, std::int64_t count) noexcept;
    /** Overwrites the total count (the mapping's running total). [any] */
    void setTotalCount (int channel, int loudnessType, int measurementType, std::int64_t count) noexcept;

    //==============================================================================
    // Queries (channel mapped to 0 for linked types). [any]

    const FenwickHistogram& getHistogram (int channel, int loudnessType, int measurementType) const noexcept;
    int getBinCount (int channel, int loudnessType, int measurementType, int bin) const noexcept;
    std::int64_t getTotalCount (int channel, int loudnessType, int measurementType) const noexcept;
    /** Count of bins 0 .. bin (0 for a negative bin). */
    static std::int64_t prefixCount (const std::vector<std::int64_t>& tree, int bin) noexcept;
    /** The bin of the k-th smallest value (k from 1): 0 for k <= 0, the last bin when fewer values. */
    int findRank (const FenwickHistogram& histogram, std::int64_t k) const noexcept;
    /** Values in bins from .. to - 1, the range limited to the first and the last bin. */
    float
    countBetween (int channel, int loudnessType, int measurementType, int fromBin, int toBin) const noexcept;
    /** indexSum x width + count x min. */
    double valueSum (std::int64_t count, std::int64_t indexSum) const noexcept;
    /** The bin of a level: trunc((level - min) / width), the level clamped to min .. max first when
        `clamp` is set; without clamp a level outside the bins gives a bin outside 0 .. last. */
    int binOf (bool clamp, float level) const noexcept;
    /** The level at the lower edge of a bin. */
    float levelOf (int bin) const noexcept;
    bool isEnabled (int loudnessType, int measurementType) const noexcept;

    /** Mean of the values at or above (plain mean - 10), the relative gate of BS.1770; negative infinity
        without values, engine or a valid channel. */
    float gatedMean (int channel, int loudnessType, int measurementType) const noexcept;
    /** Level spread between the 10th and the 95th percentile (EBU Tech 3342's loudness-range
        percentiles); 0 without values or engine. */
    float percentileRange (int channel, int loudnessType, int measurementType) const noexcept;
    /** Widens lo and hi to the levels at the low and high fractions of the histogram. */
    void percentileBounds (int channel,
                           int loudnessType,
                           int measurementType,
                           float lowFraction,
                           float highFraction,
                           float& lo,
                           float& hi) const noexcept;
    /** Percentile rank (0..100) of a level in the Normal histogram; false when it cannot be computed. */
    bool percentileRank (int channel, int loudnessType, float level, float& rank) const noexcept;
    /** Level at a fraction of the Normal histogram; negative infinity without values. */
    float levelAtFraction (int channel, int loudnessType, float fraction) const noexcept;

    //==============================================================================
    // Distribution mapping (reads the engine's parameters; needs an engine).

    /** Builds the Target histogram of (channel, type) from its Source histogram: the part inside the
        source range is mapped onto the target range by "distributionType", the parts below and above
        are carried over shifted. Never reads or writes outside the bins. [message/worker] */
    void mapDistribution (int channel, int loudnessType) noexcept;
    /** mapDistribution for every selected (channel, type) whose type and Source are enabled: channel -1 or
        a linked type means every channel, LOUDNESS_TYPE_AUTO every type. */
    void mapDistributions (int channel, int loudnessType) noexcept;
    /** Every channel and type, then rolling flags: only Output stays on. */
    void mapAllDistributions() noexcept;

    //==============================================================================
    int getNumChannels() const noexcept { return (int) blocks.size(); }
    int getNumBins() const noexcept { return binCount; }
    int getLastBin() const noexcept { return lastBin; }
    int getTopPowerOfTwo() const noexcept { return topPowerOfTwo; }
    float getMinimumLevel() const noexcept { return minLevel; }
    float getMaximumLevel() const noexcept { return maxLevel; }
    float getBinWidth() const noexcept { return binWidth; }
    bool isRolling (int measurementType) const noexcept;
    LoudnessRecordsHost* getEngine() const noexcept { return engine; }

private:
    using ChannelBlock = std::array<std::array<FenwickHistogram, numMeasurementTypes>, numLoudnessTypes>;

    struct SavedHistogram
    {
        int channel = 0;
        int loudnessType = 0;
        int measurementType = 0;
        FenwickHistogram histogram;
    };

    bool isUsable (int loudnessType, int measurementType) const noexcept;
    FenwickHistogram* find (int channel, int loudnessType, int measurementType) noexcept;
    const FenwickHistogram* find (int channel, int loudnessType, int measurementType) const noexcept;
    const FenwickHistogram*
    findWithValues (int channel, int loudnessType, int measurementType) const noexcept;
    void releaseAll() noexcept;
    void resetHistogram (FenwickHistogram& histogram) noexcept;
    std::int64_t sourceCount (const FenwickHistogram* source, std::int64_t bin) const noexcept;

    LoudnessRecordsHost* engine = nullptr;
    std::vector<ChannelBlock> blocks;

    float binWidth = 0.0f;
    float binsPerUnit = 0.0f;
    float minLevel = 0.0f;
    float maxLevel = 0.0f;
    int firstBin = 0;
    int lastBin = -1;
    int binCount = 0;
    int topPowerOfTwo = 1;

    std::vector<std::int64_t> cumulative;
    std::array<bool, numMeasurementTypes> rolling {};
    std::array<bool, numLoudnessTypes> typeEnabled {};
    std::array<bool, numMeasurementTypes> measurementEnabled {};

    std::vector<SavedHistogram> saved;
    std::array<bool, numMeasurementTypes> savedRolling {};
    int savedChannels = -1;
    int savedBinCount = 0;
};
