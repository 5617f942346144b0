/*
 * Counts loudness levels in fixed-width bins per channel, loudness type and measurement type, and
 * answers gated means, percentiles and ranks from those counts. configure must succeed before
 * anything is counted, as it fixes the binning and sizes the histograms that the flags enable.
 * Levels then pass through find, which checks the indices, and binOf into add, which keeps bins,
 * totals and two Fenwick trees in step. Queries read the same data through prefix sums, a tree
 * descent or a linear scan. The rolling flags freeze measurement types against additions, removals
 * and resets, and saveState with restoreSaved carries counts over a rebuild.
 */
#include "loudness/measurement/LoudnessHistograms.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/Ebur128StateInternal.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The relative gate of BS.1770 / EBU R128: 10 LU below the ungated mean.
constexpr float relativeGateLu = 10.0f;

// Saturates instead of casting directly, because converting an out-of-range float to int is
// undefined behaviour. Truncation sends values between -1 and 0 to bin 0, so a caller that must
// reject levels below the minimum has to test the level, not the bin.
int toBin (float q) noexcept
{
    constexpr float limit = 2147483520.0f; // the largest float below 2^31
    // Written as a negated comparison so that NaN also lands here and yields a negative bin, which
    // the range checks of the callers reject.
    if (! (q > -limit))
        return std::numeric_limits<int>::min();
    if (! (q < limit))
        return std::numeric_limits<int>::max();
    return (int) q; // truncation toward zero, as the binning is defined
}

// Lets getHistogram return a reference even when nothing matches; the object is static, so the
// reference stays valid.
const FenwickHistogram& emptyHistogram() noexcept
{
    static const FenwickHistogram empty;
    return empty;
}
} // namespace

//==============================================================================
void FenwickHistogram::reset (int binCount)
{
    // A negative count is treated as zero. The trees need one element more than the bins because
    // Fenwick indices start at 1.
    const auto numBins = (std::size_t) std::max (0, binCount);
    // With matching sizes the arrays are only refilled, so no memory is allocated. resetHistogram
    // depends on this when it calls from noexcept code.
    if (bins.size() == numBins && countTree.size() == numBins + 1 && indexSumTree.size() == numBins + 1)
    {
        std::fill (bins.begin(), bins.end(), 0);
        std::fill (countTree.begin(), countTree.end(), 0);
        std::fill (indexSumTree.begin(), indexSumTree.end(), 0);
    }
    else
    {
        bins.assign (numBins, 0);
        countTree.assign (numBins + 1, 0);
        indexSumTree.assign (numBins + 1, 0);
    }
    totalCount = 0;
    totalIndexSum = 0;
    heldLevel = negativeInfinity;
    // Marks the contents as changed, so that restoring an object from its own saved state does not
    // skip this histogram.
    dirty = true;
}

void FenwickHistogram::release() noexcept
{
    // Swapping with an empty temporary really frees the storage; clear() would keep the capacity.
    std::vector<std::int32_t>().swap (bins);
    std::vector<std::int64_t>().swap (countTree);
    std::vector<std::int64_t>().swap (indexSumTree);
    totalCount = 0;
    totalIndexSum = 0;
    heldLevel = negativeInfinity;
    dirty = true;
}

// Precondition: bin lies within the arrays, since nothing is checked here. Callers test the range
// first. A negative delta removes counts.
void FenwickHistogram::add (int bin, std::int64_t delta) noexcept
{
    dirty = true;
    bins[(std::size_t) bin] += (std::int32_t) delta;
    totalCount += delta;
    // The sum of bin index times count allows a mean to be computed without walking the bins;
    // valueSum turns it back into levels.
    totalIndexSum += (std::int64_t) bin * delta;
    // Climbs the Fenwick tree by adding the lowest set bit each time. Bin 5 starts at index 6,
    // then updates 8, 16 and so on while the index is inside the tree.
    for (auto i = (std::size_t) bin + 1; i < countTree.size(); i += i & (~i + 1))
    {
        countTree[i] += delta;
        indexSumTree[i] += (std::int64_t) bin * delta;
    }
}

// Sums the first k bins, that is bins 0 to k - 1, so bin k itself is excluded. k = 6 reads tree[6]
// and tree[4], clearing the lowest set bit at each step. A k beyond the tree gives the sum of
// everything.
std::int64_t FenwickHistogram::prefixSum (const std::vector<std::int64_t>& tree, std::int64_t k) noexcept
{
    if (k <= 0 || tree.empty())
        return 0;
    std::int64_t sum = 0;
    for (auto i = (std::size_t) std::min<std::int64_t> (k, (std::int64_t) tree.size() - 1); i > 0; i &= i - 1)
        sum += tree[i];
    return sum;
}

//==============================================================================
float loudnessDistributionFraction (int distributionType, float p) noexcept
{
    // This test has to come before the clamp, which would let NaN through.
    if (! std::isfinite (p))
        return 0.0f;
    p = std::clamp (p, 0.0f, 1.0f);
    constexpr int normalDistribution = 1;
    if (distributionType != normalDistribution)
        return p;

    // The target range spans -3 .. +3 standard deviations of the standard normal; its CDF is renormalised
    // so that the range's ends give exactly 0 and 1.
    constexpr double spread = 3.0;
    const boost::math::normal_distribution<double> standardNormal;
    const double lo = boost::math::cdf (standardNormal, -spread);
    const double hi = boost::math::cdf (standardNormal, spread);
    // Maps p linearly to -3 .. +3. p = 0.5 gives z = 0 and a result of 0.5; p = 0.75 gives z = 1.5
    // and about 0.934.
    const double z = ((double) p - 0.5) * 2.0 * spread;
    return (float) std::clamp ((boost::math::cdf (standardNormal, z) - lo) / (hi - lo), 0.0, 1.0);
}

//==============================================================================
LoudnessHistograms::LoudnessHistograms() : LoudnessInterfaceObserver ("LoudnessHistograms")
{
    typeEnabled.fill (true);
    measurementEnabled.fill (true);
}

LoudnessHistograms::~LoudnessHistograms() = default;

LoudnessHistograms::Flags LoudnessHistograms::allHistogramFlags() noexcept
{
    Flags flags;
    flags.fill (true);
    return flags;
}

// The flag array holds the loudness types first and the measurement types after them; configure
// splits it at the same place. A histogram needs both of its flags, so an out-of-range type on
// either side leaves none enabled.
LoudnessHistograms::Flags LoudnessHistograms::histogramFlags (int loudnessType, int measurementType) noexcept
{
    Flags flags {};
    if (loudnessType == LOUDNESS_TYPE_AUTO)
        std::fill (flags.begin(), flags.begin() + numLoudnessTypes, true);
    else if (loudnessType >= 0 && loudnessType < numLoudnessTypes)
        flags[(std::size_t) loudnessType] = true;
    if (measurementType >= 0 && measurementType < numMeasurementTypes)
        flags[(std::size_t) (numLoudnessTypes + measurementType)] = true;
    return flags;
}

LoudnessHistograms::Flags LoudnessHistograms::activeHistogramFlags (int selectedLoudnessType) noexcept
{
    return histogramFlags (selectedLoudnessType, MEASUREMENT_TYPE_SOURCE);
}

//==============================================================================
bool LoudnessHistograms::configure (int channels,
                                    LoudnessRecordsHost* engineIn,
                                    const Flags& flags,
                                    float minimum,
                                    float maximum,
                                    float width)
{
    // Kept even if the configuration fails. findWithValues reports no values while this pointer is
    // null, so the mean and percentile queries built on it depend on it.
    engine = engineIn;
    rolling.fill (true);
    std::copy (flags.begin(), flags.begin() + numLoudnessTypes, typeEnabled.begin());
    std::copy (flags.begin() + numLoudnessTypes, flags.end(), measurementEnabled.begin());

    // Leaves an object without blocks or bins: find returns null for every request, and lastBin =
    // -1 matches binCount = 0.
    auto fail = [this] {
        releaseAll();
        blocks.clear();
        std::vector<std::int64_t>().swap (cumulative);
        lastBin = -1;
        binCount = 0;
        topPowerOfTwo = 1;
        return false;
    };

    // The width test is negated so that only a strictly positive width passes. It must precede the
    // division by width below.
    if (channels < 0 || ! std::isfinite (minimum) || ! std::isfinite (maximum) || ! std::isfinite (width) ||
        ! (width > 0.0f))
        return fail();

    binWidth = width;
    binsPerUnit = 1.0f / width;
    minLevel = minimum;
    // One extra width gives the maximum itself a bin, since addValue accepts only levels strictly
    // below maxLevel. With a maximum of 40 and a width of 0.01 the limit is 40.01.
    maxLevel = maximum + width;
    // In single precision, as the bins are defined: -160 .. 40 in steps of 0.01 gives bins 0 .. 20001.
    const float last = (maxLevel - minLevel) * binsPerUnit;
    // Checked while still a float, so that the cast to int below cannot overflow and the arrays
    // stay within maxBinCount.
    if (! std::isfinite (last) || last < 0.0f || last >= (float) maxBinCount)
        return fail();
    lastBin = (int) last;
    binCount = lastBin + 1;
    // Finds the largest power of two not above binCount, which is the first step of the descent in
    // findRank. For 20002 bins it is 16384.
    topPowerOfTwo = 1;
    if (binCount >= 2)
        for (topPowerOfTwo = 2; (std::int64_t) topPowerOfTwo * 2 <= binCount; topPowerOfTwo *= 2)
        {}

    try
    {
        cumulative.assign ((std::size_t) binCount + 1, 0);
        // Blocks that already exist survive the resize with their old contents, so the loop below
        // has to reset or release every histogram.
        blocks.resize ((std::size_t) channels);
        for (auto& block : blocks)
            for (int t = 0; t < numLoudnessTypes; ++t)
                for (int m = 0; m < numMeasurementTypes; ++m)
                {
                    auto& histogram = block[(std::size_t) t][(std::size_t) m];
                    // Combinations that are not enabled give back their memory instead of holding
                    // empty arrays.
                    if (isUsable (t, m))
                        histogram.reset (binCount);
                    else
                        histogram.release();
                }
    }
    catch (const std::bad_alloc&)
    {
        // A partly built set is not kept: when memory runs out, everything is released and the
        // caller gets false.
        return fail();
    }
    return true;
}

void LoudnessHistograms::releaseAll() noexcept
{
    for (auto& block : blocks)
        for (auto& perType : block)
            for (auto& histogram : perType)
                histogram.release();
}

// The range tests come first because the flag lookups after them index with the same values.
bool LoudnessHistograms::isUsable (int loudnessType, int measurementType) const noexcept
{
    return loudnessType >= 0 && loudnessType < numLoudnessTypes && measurementType >= 0 &&
           measurementType < numMeasurementTypes && typeEnabled[(std::size_t) loudnessType] &&
           measurementEnabled[(std::size_t) measurementType];
}

bool LoudnessHistograms::isEnabled (int loudnessType, int measurementType) const noexcept
{
    return isUsable (loudnessType, measurementType);
}

bool LoudnessHistograms::isRolling (int measurementType) const noexcept
{
    return measurementType >= 0 && measurementType < numMeasurementTypes &&
           rolling[(std::size_t) measurementType];
}

// The common gate for access by channel and type. Null means a disabled type, a bad channel or a
// histogram of another size, so a caller holding a pointer may index bins 0 to binCount - 1.
const FenwickHistogram*
LoudnessHistograms::find (int channel, int loudnessType, int measurementType) const noexcept
{
    if (! isUsable (loudnessType, measurementType))
        return nullptr;
    // Linked types keep their data in channel 0, so any channel passed in, even -1, is accepted
    // for them.
    if (isLinkedLoudnessType (loudnessType))
        channel = 0;
    if (channel < 0 || channel >= (int) blocks.size())
        return nullptr;
    const auto& histogram =
        blocks[(std::size_t) channel][(std::size_t) loudnessType][(std::size_t) measurementType];
    return histogram.getBinCount() == binCount ? &histogram : nullptr;
}

FenwickHistogram* LoudnessHistograms::find (int channel, int loudnessType, int measurementType) noexcept
{
    // Casting const away is sound here because this overload runs only on a non-const object.
    return const_cast<FenwickHistogram*> (
        std::as_const (*this).find (channel, loudnessType, measurementType));
}

// The positive count is what lets gatedMean divide by totalCount without a check of its own.
const FenwickHistogram*
LoudnessHistograms::findWithValues (int channel, int loudnessType, int measurementType) const noexcept
{
    if (engine == nullptr)
        return nullptr;
    const auto* histogram = find (channel, loudnessType, measurementType);
    return (histogram != nullptr && histogram->totalCount > 0) ? histogram : nullptr;
}

void LoudnessHistograms::resetHistogram (FenwickHistogram& histogram) noexcept
{
    try
    {
        histogram.reset (binCount); // sized already: no allocation
    }
    catch (const std::bad_alloc&)
    {
        // Reached only if a size change needed memory that was not available; the histogram then
        // ends up released, not half built.
        histogram.release();
    }
}

//==============================================================================
void LoudnessHistograms::setRolling (bool value, int measurementType) noexcept
{
    // MEASUREMENT_TYPE_NORMAL acts as "all measurement types" here, not only as its own entry. The
    // same convention holds in reset.
    if (measurementType == MEASUREMENT_TYPE_NORMAL)
        rolling.fill (value);
    else if (measurementType >= 0 && measurementType < numMeasurementTypes)
        rolling[(std::size_t) measurementType] = value;
}

// Frozen measurement types keep their counts; only those whose rolling flag is set are cleared.
void LoudnessHistograms::resetRolling() noexcept
{
    for (auto& block : blocks)
        for (int t : loudnessTypeAutoOrder)
            for (int m = 0; m < numMeasurementTypes; ++m)
                if (isUsable (t, m) && rolling[(std::size_t) m])
                    resetHistogram (block[(std::size_t) t][(std::size_t) m]);
}

void LoudnessHistograms::resetAllRolling() noexcept
{
    // Must come before the reset, which would otherwise pass over the frozen measurement types.
    rolling.fill (true);
    resetRolling();
}

void LoudnessHistograms::reset (int channel, int loudnessType, int measurementType) noexcept
{
    // The channel is ignored for a linked type, because its data sits in channel 0 whichever
    // channel the caller names.
    const bool allChannels = channel == -1 || isLinkedLoudnessType (loudnessType);
    for (int c = 0; c < (int) blocks.size(); ++c)
    {
        if (! allChannels && c != channel)
            continue;
        for (int t = 0; t < numLoudnessTypes; ++t)
        {
            if (loudnessType != LOUDNESS_TYPE_AUTO && t != loudnessType)
                continue;
            for (int m = 0; m < numMeasurementTypes; ++m)
            {
                const bool selected = measurementType == MEASUREMENT_TYPE_NORMAL || m == measurementType;
                if (selected && isUsable (t, m) && rolling[(std::size_t) m])
                    resetHistogram (blocks[(std::size_t) c][(std::size_t) t][(std::size_t) m]);
            }
        }
    }
}

// Takes full copies of the usable histograms, together with the channel and bin counts that
// restoreSavedIfCompatible compares later. An earlier saved state is discarded.
void LoudnessHistograms::saveState()
{
    saved.clear();
    for (int c = 0; c < (int) blocks.size(); ++c)
        for (int t = 0; t < numLoudnessTypes; ++t)
            for (int m = 0; m < numMeasurementTypes; ++m)
                if (isUsable (t, m))
                    saved.push_back ({ c, t, m, blocks[(std::size_t) c][(std::size_t) t][(std::size_t) m] });
    savedRolling = rolling;
    savedChannels = (int) blocks.size();
    savedBinCount = binCount;
}

// Copies the saved counts and rolling flags of other, which may be this object itself. Channels
// beyond the saved number are left as they are, while a usable histogram without a matching record
// is emptied.
void LoudnessHistograms::restoreSaved (const LoudnessHistograms& other)
{
    rolling = other.savedRolling;
    const bool fromSelf = &other == this;
    const int numChannels = std::min (other.savedChannels, (int) blocks.size());
    for (int c = 0; c < numChannels; ++c)
        for (int t = 0; t < numLoudnessTypes; ++t)
            for (int m = 0; m < numMeasurementTypes; ++m)
            {
                if (! isUsable (t, m))
                    continue;
                auto& live = blocks[(std::size_t) c][(std::size_t) t][(std::size_t) m];
                // A histogram that is not dirty has not changed since it was last restored, so
                // copying its arrays again is spared.
                if (fromSelf && ! live.dirty)
                    continue;
                // Only a record of this binning may replace a live histogram: any other size would make
                // later additions index outside its arrays.
                const auto record =
                    std::find_if (other.saved.begin(), other.saved.end(), [&] (const auto& s) {
                        return s.channel == c && s.loudnessType == t && s.measurementType == m &&
                               s.histogram.getBinCount() == binCount;
                    });
                if (record != other.saved.end())
                {
                    live.bins = record->histogram.bins;
                    live.countTree = record->histogram.countTree;
                    live.indexSumTree = record->histogram.indexSumTree;
                    live.totalCount = record->histogram.totalCount;
                    live.totalIndexSum = record->histogram.totalIndexSum;
                    live.heldLevel = record->histogram.heldLevel;
                }
                else
                {
                    resetHistogram (live);
                }
                // Cleared last, since resetHistogram sets it.
                live.dirty = false;
            }
}

// On a mismatch in channels or bins nothing changes, not even the rolling flags; restoreSaved
// alone would empty the histograms it finds no record for.
void LoudnessHistograms::restoreSavedIfCompatible (const LoudnessHistograms& other)
{
    if ((int) blocks.size() == other.savedChannels && binCount == other.savedBinCount)
        restoreSaved (other);
}

//==============================================================================
void LoudnessHistograms::addCount (FenwickHistogram& histogram, int bin, std::int64_t delta) noexcept
{
    if (delta != 0 && bin >= 0 && bin < histogram.getBinCount())
        histogram.add (bin, delta);
}

void LoudnessHistograms::addValue (int channel, int loudnessType, int measurementType, float level) noexcept
{
    auto* histogram = find (channel, loudnessType, measurementType);
    // The negated range test also drops NaN. Levels outside the range are ignored, not moved into
    // the end bins.
    if (histogram == nullptr || ! rolling[(std::size_t) measurementType] ||
        ! (level >= minLevel && level < maxLevel))
        return;
    // With a minimum of -160 and a width of 0.01, a level of -23 gives (-23 + 160) * 100 = bin
    // 13700.
    addCount (*histogram, binOf (false, level), 1);
}

void LoudnessHistograms::removeValue (int channel,
                                      int loudnessType,
                                      int measurementType,
                                      float level) noexcept
{
    auto* histogram = find (channel, loudnessType, measurementType);
    if (histogram == nullptr || ! rolling[(std::size_t) measurementType] ||
        ! (level >= minLevel && level < maxLevel))
        return;
    const int bin = binOf (false, level);
    // An empty bin is left alone, so removing a level that was never counted, for example one that
    // arrived while the type was frozen, cannot make a count negative.
    if (bin >= 0 && bin < binCount && histogram->bins[(std::size_t) bin] > 0)
        histogram->add (bin, -1);
}

// Sets an absolute count by adding the difference, which keeps the trees and totals consistent: a
// bin holding 5 that is set to 2 receives -3. Unlike addValue it also works on frozen measurement
// types.
void LoudnessHistograms::setBinCount (
    int channel, int loudnessType, int measurementType, int bin, std::int64_t count) noexcept
{
    auto* histogram = find (channel, loudnessType, measurementType);
    if (histogram == nullptr || bin < 0 || bin >= binCount)
        return;
    // Bins are stored as 32-bit integers, so the count is limited to what they hold; negative
    // counts become 0.
    count = std::clamp<std::int64_t> (count, 0, std::numeric_limits<std::int32_t>::max());
    addCount (*histogram, bin, count - histogram->bins[(std::size_t) bin]);
}

void LoudnessHistograms::setTargetBinCount (int channel,
                                            int loudnessType,
                                            int bin,
                                            std::int64_t count) noexcept
{
    setBinCount (channel, loudnessType, MEASUREMENT_TYPE_TARGET, bin, count);
}

// Replaces only the total. Bins, trees and the index sum stay as they are, so queries that divide
// by the total use the value given here, and later additions continue from it.
void LoudnessHistograms::setTotalCount (int channel,
                                        int loudnessType,
                                        int measurementType,
                                        std::int64_t count) noexcept
{
    if (auto* histogram = find (channel, loudnessType, measurementType))
    {
        histogram->totalCount = count;
        histogram->dirty = true;
    }
}

//==============================================================================
const FenwickHistogram&
LoudnessHistograms::getHistogram (int channel, int loudnessType, int measurementType) const noexcept
{
    const auto* histogram = find (channel, loudnessType, measurementType);
    return histogram != nullptr ? *histogram : emptyHistogram();
}

int LoudnessHistograms::getBinCount (int channel,
                                     int loudnessType,
                                     int measurementType,
                                     int bin) const noexcept
{
    const auto* histogram = find (channel, loudnessType, measurementType);
    if (histogram == nullptr || bin < 0 || bin >= binCount)
        return 0;
    return histogram->bins[(std::size_t) bin];
}

std::int64_t
LoudnessHistograms::getTotalCount (int channel, int loudnessType, int measurementType) const noexcept
{
    const auto* histogram = find (channel, loudnessType, measurementType);
    return histogram != nullptr ? histogram->totalCount : 0;
}

// Includes the given bin, unlike prefixSum, whose k is a number of bins; hence the + 1.
std::int64_t LoudnessHistograms::prefixCount (const std::vector<std::int64_t>& tree, int bin) noexcept
{
    return bin < 0 ? 0 : FenwickHistogram::prefixSum (tree, (std::int64_t) bin + 1);
}

// Returns the bin holding the k-th smallest count, with k starting at 1. For counts 2, 0, 3, 1 and
// k = 3, the step of 4 would reach 6 and is refused, the step of 2 reaches 2 and is taken, and the
// step of 1 would reach 5 and is refused, which leaves bin 2.
int LoudnessHistograms::findRank (const FenwickHistogram& histogram, std::int64_t k) const noexcept
{
    if (k <= 0)
        return 0;
    // A rank beyond the total gives the last bin; the max covers an unconfigured object, where
    // lastBin is -1.
    if (histogram.totalCount < k)
        return std::max (lastBin, 0);
    // Binary lifting down the Fenwick tree: pos ends as the number of bins whose prefix stays below k.
    std::int64_t pos = 0, below = 0;
    const auto treeSize = (std::int64_t) histogram.countTree.size();
    for (std::int64_t step = topPowerOfTwo; step >= 1; step /= 2)
    {
        if (pos + step <= binCount && pos + step < treeSize &&
            below + histogram.countTree[(std::size_t) (pos + step)] < k)
        {
            pos += step;
            below += histogram.countTree[(std::size_t) pos];
        }
    }
    return (int) std::min<std::int64_t> (pos, lastBin);
}

// Counts the half-open range from fromBin up to but not including toBin: 2 and 5 cover bins 2, 3
// and 4. The parameter toBin hides the conversion function of the same name in here.
float LoudnessHistograms::countBetween (
    int channel, int loudnessType, int measurementType, int fromBin, int toBin) const noexcept
{
    const auto* histogram = find (channel, loudnessType, measurementType);
    if (histogram == nullptr)
        return 0.0f;
    fromBin = std::max (fromBin, firstBin);
    toBin = std::min (toBin, lastBin);
    if (fromBin >= toBin)
        return 0.0f;
    return (float) (FenwickHistogram::prefixSum (histogram->countTree, toBin) -
                    FenwickHistogram::prefixSum (histogram->countTree, fromBin));
}

// Rebuilds the sum of levels, taking each count at the lower edge of its bin. One count in bin
// 13700 and one in 13900, at -160 and 0.01, give 276 - 320 = -44, a mean of -22.
double LoudnessHistograms::valueSum (std::int64_t count, std::int64_t indexSum) const noexcept
{
    return (double) indexSum * binWidth + (double) count * minLevel;
}

// Without clamp the result can lie outside the bins and the caller must check it. With clamp, NaN
// counts as the minimum, and maxLevel still falls into the last bin.
int LoudnessHistograms::binOf (bool clamp, float level) const noexcept
{
    if (clamp)
        level = std::isnan (level) ? minLevel : std::clamp (level, minLevel, maxLevel);
    return toBin ((level - minLevel) * binsPerUnit);
}

// Gives the lower edge of the bin, not its centre.
float LoudnessHistograms::levelOf (int bin) const noexcept
{
    return (float) bin * binWidth + minLevel;
}

//==============================================================================
float LoudnessHistograms::gatedMean (int channel, int loudnessType, int measurementType) const noexcept
{
    const auto* histogram = findWithValues (channel, loudnessType, measurementType);
    if (histogram == nullptr)
        return negativeInfinity;

    // Averages the level values themselves, not energies. Three counts at -20 and one at -60 have
    // a mean of -30, so the gate is at -40 and the single low count drops out, giving -20.
    const auto n = histogram->totalCount;
    const auto mean = (float) (valueSum (n, histogram->totalIndexSum) / (double) n);
    const int gate = toBin (((mean - relativeGateLu) - minLevel) * binsPerUnit);
    // The gate lies at or below the first bin, so nothing can be excluded and the ungated mean is
    // already the answer.
    if (gate <= 0)
        return binCount == 0 ? negativeInfinity : mean;
    if (gate >= binCount)
        return negativeInfinity;

    // The prefix sum stops before the gate bin, so levels in the gate bin itself are kept.
    const auto gated = n - FenwickHistogram::prefixSum (histogram->countTree, gate);
    const auto gatedIndexSum =
        histogram->totalIndexSum - FenwickHistogram::prefixSum (histogram->indexSumTree, gate);
    if (gated == 0)
        return negativeInfinity;
    return (float) (valueSum (gated, gatedIndexSum) / (double) gated);
}

float LoudnessHistograms::percentileRange (int channel, int loudnessType, int measurementType) const noexcept
{
    const auto* histogram = findWithValues (channel, loudnessType, measurementType);
    if (histogram == nullptr)
        return 0.0f;
    const auto n = histogram->totalCount;
    // Rounds to the nearest zero-based position among n sorted values; findRank counts from 1,
    // hence the + 1 below. With n = 101, a fraction of 0.95 would give position 95 and rank 96.
    const auto k10 = (std::int64_t) ((double) (n - 1) * Ebur128Detail::rangeLowPercentile + 0.5);
    const auto k95 = (std::int64_t) (Ebur128Detail::rangeHighPercentile * (double) (n - 1) + 0.5);
    return levelOf (findRank (*histogram, k95 + 1)) - levelOf (findRank (*histogram, k10 + 1));
}

// Only widens lo and hi, so the caller must initialise them and can collect several histograms in
// one pair. Without values both stay untouched.
void LoudnessHistograms::percentileBounds (int channel,
                                           int loudnessType,
                                           int measurementType,
                                           float lowFraction,
                                           float highFraction,
                                           float& lo,
                                           float& hi) const noexcept
{
    const auto* histogram = findWithValues (channel, loudnessType, measurementType);
    if (histogram == nullptr)
        return;
    const auto n = (float) histogram->totalCount;
    float sum = 0.0f;
    int g = lastBin;
    int bin = firstBin;
    for (; bin <= lastBin; ++bin)
    {
        sum += (float) histogram->bins[(std::size_t) bin];
        // The test for a non-zero sum skips empty leading bins, which a lowFraction of 0 would
        // otherwise accept at once.
        if (sum != 0.0f && sum >= lowFraction * n)
        {
            g = bin;
            break;
        }
    }
    int h = lastBin;
    // Continues with the running sum above the low bin. For counts 2, 0, 3, 1 with fractions 0.1
    // and 0.95, the low bound is bin 0 (2 >= 0.6) and the high bound bin 3 (6 > 5.7).
    for (bin = g + 1; bin <= lastBin; ++bin)
    {
        sum += (float) histogram->bins[(std::size_t) bin];
        if (sum > highFraction * n)
        {
            h = bin;
            break;
        }
    }
    lo = std::min (lo, levelOf (std::max (std::min (g, lastBin), firstBin)));
    hi = std::max (hi, levelOf (std::max (h, firstBin)));
}

bool LoudnessHistograms::percentileRank (int channel,
                                         int loudnessType,
                                         float level,
                                         float& rank) const noexcept
{
    rank = 0.0f;
    if (! std::isfinite (level) || loudnessType > LOUDNESS_TYPE_INTEGRATED_LINKED)
        return false;
    const auto* histogram = find (channel, loudnessType, MEASUREMENT_TYPE_NORMAL);
    if (histogram == nullptr || histogram->totalCount <= 0)
        return false;
    // Clamped, so a finite level outside the range is ranked as if it lay at the nearest end.
    const int bin = binOf (true, level);
    if (bin < 0 || bin >= binCount)
        return false;
    const auto below = (double) FenwickHistogram::prefixSum (histogram->countTree, bin);
    const double inBin = histogram->bins[(std::size_t) bin];
    // Half of the level's own bin counts as below it. For counts 2, 0, 3, 1 and a level in bin 2
    // this is (1.5 + 2) / 6, a rank of about 58.3.
    rank = (float) std::clamp ((inBin * 0.5 + below) / (double) histogram->totalCount * 100.0, 0.0, 100.0);
    return true;
}

// Averages the bin where the running count reaches the target with the one where it first exceeds
// it, like the median of an even set. With one count in each of four bins and a fraction of 0.5,
// the target is 2 and the result lies midway between bins 1 and 2.
float LoudnessHistograms::levelAtFraction (int channel, int loudnessType, float fraction) const noexcept
{
    const auto* histogram = findWithValues (channel, loudnessType, MEASUREMENT_TYPE_NORMAL);
    if (histogram == nullptr)
        return negativeInfinity;
    const auto target = (double) histogram->totalCount * (double) std::clamp (fraction, 0.0f, 1.0f);

    double sum = 0.0;
    int g = lastBin;
    for (int bin = firstBin; bin <= lastBin; ++bin)
    {
        sum += histogram->bins[(std::size_t) bin];
        if (sum != 0.0 && sum >= target)
        {
            g = bin;
            break;
        }
    }
    int h = lastBin;
    // Starts one bin above g even if the sum already exceeds the target. Three counts in a single
    // bin with a fraction of 0.5 therefore give that bin's centre.
    for (int bin = g + 1; bin <= lastBin; ++bin)
    {
        sum += histogram->bins[(std::size_t) bin];
        if (sum > target)
        {
            h = bin;
            break;
        }
    }
    const float a = levelOf (g), b = levelOf (h);
    if (std::isfinite (a) && std::isfinite (b))
        return (a + b) * 0.5f;
    if (std::isfinite (a))
        return a;
    return std::isfinite (b) ? b : negativeInfinity;
}

//==============================================================================
void LoudnessHistograms::mapDistributions (int channel, int loudnessType) noexcept
{
    for (int t : loudnessTypeAutoOrder)
    {
        if (loudnessType != LOUDNESS_TYPE_AUTO && t != loudnessType)
            continue;
        // Types without a usable source histogram are skipped before any channel is visited.
        if (! isUsable (t, MEASUREMENT_TYPE_SOURCE))
            continue;
        // Linked types live in channel 0 alone: one mapping covers every channel.
        const bool linked = isLinkedLoudnessType (t);
        const int numChannels = linked ? std::min (1, (int) blocks.size()) : (int) blocks.size();
        for (int c = 0; c < numChannels; ++c)
            if (linked || channel == -1 || c == channel)
                mapDistribution (c, t);
    }
}

// Afterwards only the fourth measurement type still takes additions, removals and resets; the
// first three stay frozen until setRolling, resetAllRolling, configure or a restore changes the
// flags.
void LoudnessHistograms::mapAllDistributions() noexcept
{
    mapDistributions (-1, LOUDNESS_TYPE_AUTO);
    rolling = { false, false, false, true };
}
