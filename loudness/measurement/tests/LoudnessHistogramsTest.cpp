/*
 * Tests the level histograms from binning up to remapping. A fixture configures them against a
 * host. Levels then enter through addValue as bin counts, with Fenwick trees kept over the counts
 * and over the bin indices, and ranks, percentiles and gated means are read back from those. The
 * mapping tests follow a longer path: they write the ranges into the host's parameters, fill the
 * Source histogram, call mapDistribution and inspect the Target bins. The ranges must be set
 * before the mapping call, because it takes no ranges itself and reaches them through the host
 * given to configure.
 */
#include "loudness/measurement/LoudnessHistograms.h"

#include "RecordsTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
// Shared by the fixture and the expectations: 200 dB at 0.01 dB makes 20000 steps, and many bin
// numbers below follow from these three values.
constexpr float guardMin = -160.0f, guardMax = 40.0f, guardWidth = 0.01f;
constexpr int momentary = LOUDNESS_TYPE_MOMENTARY;
constexpr int normal = MEASUREMENT_TYPE_NORMAL;

// Histograms of one type and every measurement kind, on the guard's binning.
struct Fixture
{
    explicit Fixture (int type = momentary, int channels = 2) : host (channels)
    {
        // The flags hold one entry per loudness type followed by one per measurement kind, hence
        // the numLoudnessTypes offset. histogramFlags starts with a single type and Normal, and
        // the loop switches on the remaining kinds.
        auto flags = LoudnessHistograms::histogramFlags (type, normal);
        for (int m = 0; m < numMeasurementTypes; ++m)
            flags[(std::size_t) (numLoudnessTypes + m)] = true;
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor. A failed configure therefore still lets the test body
        // run.
        EXPECT_TRUE (histograms.configure (channels, &host, flags, guardMin, guardMax, guardWidth));
    }

    // Declared before the histograms, which keep using the host after configure; members are
    // destroyed in reverse order, so the host outlives them.
    RecordsTestHost host;
    LoudnessHistograms histograms;
};

std::int64_t sumOfBins (const FenwickHistogram& h)
{
    // The 64-bit start value sets the type of the running sum; a plain 0 would add up in int.
    return std::accumulate (h.bins.begin(), h.bins.end(), std::int64_t (0));
}
} // namespace

TEST (LoudnessHistograms, GuardBinning)
{
    Fixture f;
    const auto& h = f.histograms;
    // The 20000 steps between minimum and maximum plus two more bins. A level's bin is (level +
    // 160) / 0.01, so -70 gives 9000 and 0 gives 16000.
    EXPECT_EQ (h.getNumBins(), 20002);
    EXPECT_EQ (h.getLastBin(), 20001);
    // The largest power of two that fits in 20002 bins, as 32768 would overshoot; it is the usual
    // first step of a rank search down a Fenwick tree.
    EXPECT_EQ (h.getTopPowerOfTwo(), 16384);
    // The level of the last bin: -160 + 20001 * 0.01 = 40.01, one step above the configured
    // maximum.
    EXPECT_FLOAT_EQ (h.getMaximumLevel(), 40.01f);
    EXPECT_EQ (h.binOf (true, -70.0f), 9000);
    EXPECT_EQ (h.binOf (true, 0.0f), 16000);
    EXPECT_EQ (h.binOf (true, 40.0f), 20000);
    // With clamping on, a level without a usable position still gets a valid index: minus infinity
    // and NaN go to the first bin, huge levels to the last.
    EXPECT_EQ (h.binOf (true, -inf), 0);
    EXPECT_EQ (h.binOf (true, std::nanf ("")), 0);
    EXPECT_EQ (h.binOf (true, 1.0e30f), 20001);
    EXPECT_LT (h.binOf (false, -1.0e30f), 0) << "unclamped levels below the bins stay below";
    EXPECT_FLOAT_EQ (h.levelOf (9000), -70.0f);

    // Only the enabled histograms are usable; others answer the shared empty one.
    EXPECT_EQ (h.getHistogram (0, momentary, normal).getBinCount(), 20002);
    EXPECT_EQ (h.getHistogram (0, LOUDNESS_TYPE_RMS, normal).getBinCount(), 0);
    EXPECT_EQ (h.getHistogram (5, momentary, normal).getBinCount(), 0);

    LoudnessHistograms refused;
    RecordsTestHost host;
    const auto flags = LoudnessHistograms::allHistogramFlags();
    EXPECT_FALSE (refused.configure (2, &host, flags, -160.0f, 40.0f, 0.0f));
    // 200 dB in steps of 1e-9 dB would need 2e11 bins, far more than an int can index.
    EXPECT_FALSE (refused.configure (2, &host, flags, -160.0f, 40.0f, 1.0e-9f)) << "too many bins";
    EXPECT_FALSE (refused.configure (2, &host, flags, 0.0f, -10.0f, 1.0f)) << "maximum below minimum";
    EXPECT_FALSE (refused.configure (-1, &host, flags, -160.0f, 40.0f, 0.01f));
    EXPECT_EQ (refused.getHistogram (0, 0, 0).getBinCount(), 0);
    refused.addValue (0, 0, 0, -20.0f); // nothing usable: a quiet no-op
}

// Values outside the range are ignored instead of being clamped into the end bins, and removing a
// value that is not held must not drive a count below zero.
TEST (LoudnessHistograms, AddAndRemoveKeepToTheRangeAndToHeldValues)
{
    Fixture f;
    auto& h = f.histograms;
    // The upper limit is exclusive: 40.01 itself is refused, while 39.999 further down is
    // accepted.
    h.addValue (0, momentary, normal, h.getMaximumLevel());
    h.addValue (0, momentary, normal, -160.5f);
    h.addValue (0, momentary, normal, std::nanf (""));
    EXPECT_EQ (h.getTotalCount (0, momentary, normal), 0);

    h.addValue (0, momentary, normal, -20.0f);
    h.addValue (0, momentary, normal, 39.999f);
    EXPECT_EQ (h.getTotalCount (0, momentary, normal), 2);
    // Bin 13000 holds nothing, so the removal changes neither the bin nor the total of 2.
    h.removeValue (0, momentary, normal, -30.0f); // empty bin
    h.removeValue (0, momentary, normal, h.getMaximumLevel());
    EXPECT_EQ (h.getTotalCount (0, momentary, normal), 2);
    h.removeValue (0, momentary, normal, -20.0f);
    EXPECT_EQ (h.getTotalCount (0, momentary, normal), 1);
    EXPECT_EQ (h.getBinCount (0, momentary, normal, h.binOf (true, -20.0f)), 0);

    // Without the rolling flag nothing enters or leaves.
    h.setRolling (false, MEASUREMENT_TYPE_SOURCE);
    h.addValue (0, momentary, MEASUREMENT_TYPE_SOURCE, -20.0f);
    EXPECT_EQ (h.getTotalCount (0, momentary, MEASUREMENT_TYPE_SOURCE), 0);
    // Switching Source off left Normal rolling; only a switch of Normal itself reaches the other
    // kinds.
    EXPECT_TRUE (h.isRolling (normal));
    h.setRolling (false, normal); // Normal switches all four
    EXPECT_FALSE (h.isRolling (MEASUREMENT_TYPE_OUTPUT));
}

// Tree positions count from 1 while bins count from 0. Bin 3 is position 4, and adding the lowest
// set bit leads on to 8, so exactly those two nodes change. The index tree takes bin times count,
// 3 * 2 = 6.
TEST (LoudnessHistograms, FenwickTreesFollowTheirUpdateRule)
{
    FenwickHistogram h;
    h.reset (8);
    h.add (3, 2);
    for (std::size_t i = 0; i < h.countTree.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (h.countTree[i], (i == 4 || i == 8) ? 2 : 0);
        EXPECT_EQ (h.indexSumTree[i], (i == 4 || i == 8) ? 6 : 0);
    }
    EXPECT_EQ (h.totalCount, 2);
    EXPECT_EQ (h.totalIndexSum, 6);
    // The bin given is included in the prefix: up to bin 2 nothing is counted, up to bin 3 both
    // values are, and -1 means an empty prefix.
    EXPECT_EQ (LoudnessHistograms::prefixCount (h.countTree, 2), 0);
    EXPECT_EQ (LoudnessHistograms::prefixCount (h.countTree, 3), 2);
    EXPECT_EQ (LoudnessHistograms::prefixCount (h.countTree, -1), 0);
}

TEST (LoudnessHistograms, RanksAndPercentiles)
{
    Fixture f;
    auto& h = f.histograms;
    const auto& histogram = h.getHistogram (0, momentary, normal);
    // Ranks count from 1, the smallest value. Rank 0 answers the first bin, and a rank beyond the
    // values held answers the last bin instead of failing.
    EXPECT_EQ (h.findRank (histogram, 0), 0);
    EXPECT_EQ (h.findRank (histogram, 1), h.getLastBin()) << "more than the values held";
    EXPECT_EQ (h.percentileRange (0, momentary, normal), 0.0f);

    h.addValue (0, momentary, normal, -23.0f);
    EXPECT_EQ (h.percentileRange (0, momentary, normal), 0.0f) << "one value";

    // Gives 101 values 1 dB apart, so the nth smallest is -101 + n: the 11th is -90, the 96th is
    // -5, and the range between them is 85.
    for (int level = -100; level <= 0; ++level)
        h.addValue (1, momentary, normal, (float) level);
    // The 11th smallest (-90) to the 96th smallest (-5).
    EXPECT_NEAR (h.percentileRange (1, momentary, normal), 85.0f, guardWidth);
    EXPECT_NEAR (h.levelOf (h.findRank (h.getHistogram (1, momentary, normal), 11)), -90.0f, guardWidth);

    // Starts inverted and infinite, so a call that left either bound unwritten would fail the
    // checks.
    float lo = inf, hi = -inf;
    h.percentileBounds (1, momentary, normal, 0.1f, 0.95f, lo, hi);
    // The tolerance is 1 dB, the spacing of the values, because the bounds may fall on a neighbour
    // of the exact rank; the high bound is expected around -4, not -5.
    EXPECT_NEAR (lo, -90.0f, 1.0f);
    EXPECT_NEAR (hi, -4.0f, 1.0f);

    float rank = -1.0f;
    EXPECT_TRUE (h.percentileRank (0, momentary, -23.0f, rank));
    EXPECT_FLOAT_EQ (rank, 50.0f) << "the only bin holds every value";
    EXPECT_FALSE (h.percentileRank (0, momentary, inf, rank));
    // A refused query returns false and also overwrites the 50 left by the call before with 0, so
    // the old rank does not survive.
    EXPECT_EQ (rank, 0.0f);
    EXPECT_FALSE (h.percentileRank (0, LOUDNESS_TYPE_AUTO, -23.0f, rank));
    EXPECT_TRUE (h.percentileRank (1, momentary, -50.0f, rank));
    EXPECT_NEAR (rank, 50.0f, 1.0f);

    EXPECT_NEAR (h.levelAtFraction (1, momentary, 0.5f), -50.0f, 1.0f);
    EXPECT_EQ (h.levelAtFraction (3, momentary, 0.5f), -inf) << "channel past the count";
}

// The mean is taken over levels in dB: (90 * -20 + 10 * -40) / 100 = -22. The gate lies 10 dB
// below that, and the mean is then taken again over what remains. Without the gate the result
// would be 2 dB off, far beyond the tolerance of one bin.
TEST (LoudnessHistograms, GatedMeanIgnoresValuesBelowTheRelativeGate)
{
    Fixture f;
    auto& h = f.histograms;
    // An empty histogram has no mean and answers minus infinity, as does an unconfigured object at
    // the end of this test.
    EXPECT_EQ (h.gatedMean (0, momentary, normal), -inf);
    for (int i = 0; i < 90; ++i)
        h.addValue (0, momentary, normal, -20.0f);
    for (int i = 0; i < 10; ++i)
        h.addValue (0, momentary, normal, -40.0f);
    // Plain mean -22, gate -32: the -40 values stay out.
    EXPECT_NEAR (h.gatedMean (0, momentary, normal), -20.0f, guardWidth);

    LoudnessHistograms detached;
    EXPECT_EQ (detached.gatedMean (0, momentary, normal), -inf);
}

// A linked type keeps one histogram for all channels. Values added through channel 1 are counted
// in channel 0, and reading through either channel finds them.
TEST (LoudnessHistograms, LinkedTypesLiveInChannelZero)
{
    Fixture f (LOUDNESS_TYPE_MOMENTARY_LINKED);
    auto& h = f.histograms;
    for (int i = 0; i < 10; ++i)
        h.addValue (1, LOUDNESS_TYPE_MOMENTARY_LINKED, normal, -14.0f);
    EXPECT_EQ (h.getTotalCount (0, LOUDNESS_TYPE_MOMENTARY_LINKED, normal), 10);
    EXPECT_NEAR (h.levelAtFraction (1, LOUDNESS_TYPE_MOMENTARY_LINKED, 0.5f), -14.0f, guardWidth);
    EXPECT_NEAR (h.levelAtFraction (0, LOUDNESS_TYPE_MOMENTARY_LINKED, 0.5f), -14.0f, guardWidth);
}

TEST (LoudnessHistograms, ResetsAndSavedState)
{
    Fixture f;
    auto& h = f.histograms;
    for (int m = 0; m < numMeasurementTypes; ++m)
        h.addValue (0, momentary, m, -20.0f);
    h.reset (0, momentary, MEASUREMENT_TYPE_TARGET);
    EXPECT_EQ (h.getTotalCount (0, momentary, MEASUREMENT_TYPE_TARGET), 0);
    EXPECT_EQ (h.getTotalCount (0, momentary, MEASUREMENT_TYPE_SOURCE), 1);
    h.reset (0, momentary, normal); // Normal: all four
    for (int m = 0; m < numMeasurementTypes; ++m)
        EXPECT_EQ (h.getTotalCount (0, momentary, m), 0);

    // Save, change, restore.
    h.addValue (1, momentary, normal, -18.0f);
    h.saveState();
    h.addValue (1, momentary, normal, -30.0f);
    h.addValue (0, momentary, normal, -31.0f);
    // The object restores from its own saved record. Channel 1 drops back to the single value at
    // -18, and channel 0, empty when saved, becomes empty again.
    h.restoreSaved (h);
    EXPECT_EQ (h.getTotalCount (1, momentary, normal), 1);
    EXPECT_EQ (h.getTotalCount (0, momentary, normal), 0);
    EXPECT_FALSE (h.getHistogram (1, momentary, normal).dirty);

    // Another binning is not compatible and changes nothing.
    Fixture other;
    other.histograms.addValue (0, momentary, normal, -1.0f);
    RecordsTestHost host;
    LoudnessHistograms coarse;
    // The same span in 1 dB steps, so its bin count cannot match the 20002 of the other object.
    ASSERT_TRUE (
        coarse.configure (2, &host, LoudnessHistograms::histogramFlags (momentary, normal), -160, 40, 1.0f));
    coarse.saveState();
    other.histograms.restoreSavedIfCompatible (coarse);
    EXPECT_EQ (other.histograms.getTotalCount (0, momentary, normal), 1);
    // Even forced, a record of another bin count never replaces a live histogram.
    other.histograms.restoreSaved (coarse);
    EXPECT_EQ (other.histograms.getHistogram (0, momentary, normal).getBinCount(), 20002);
    // The forced restore keeps the binning but not the contents: the value at -1 is gone and the
    // histogram is left empty.
    EXPECT_EQ (other.histograms.getTotalCount (0, momentary, normal), 0);
}

//==============================================================================
namespace
{
struct MappingCase
{
    // The case tables are brace lists that rely on this field order: source range, target range,
    // low-level type, distribution type, label.
    float sourceMin, sourceMax, targetMin, targetMax;
    int lowLevelType, distributionType;
    const char* label;
};

// Source values: a ramp of counts over a wide span, so every part (below, inside, above) holds values.
void fillSource (LoudnessHistograms& h, int channel, int type)
{
    // Each level gets 1 to 7 values in a repeating cycle: one at -90, seven at -84, one again at
    // -83. The extra 0.25 dB keeps the values 25 bins away from the whole-number range limits, so
    // rounding at a limit cannot move a value in or out.
    for (int level = -90; level <= 10; ++level)
        for (int i = 0; i <= (level + 90) % 7; ++i)
            h.addValue (channel, type, MEASUREMENT_TYPE_SOURCE, (float) level + 0.25f);
}

void setRanges (LoudnessParams& p, const MappingCase& c)
{
    // These LUFS parameters serve the momentary histograms; the peak test further down writes the
    // dBFS ones instead.
    p.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, c.sourceMin);
    p.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, c.sourceMax);
    p.setFloat (PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, c.targetMin);
    p.setFloat (PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, c.targetMax);
    p.setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, c.lowLevelType, false, nullptr);
    p.setInt (PARAM_INT_DISTRIBUTION_TYPE, c.distributionType, false, nullptr);
}
} // namespace

// Whatever shape is chosen, mapping must neither lose nor invent values inside the range. With the
// source range -40 to -10, the levels -39.75 to -10.75 hold 117 values, and the target range must
// hold 117 as well.
TEST (LoudnessHistogramsMapping, TargetCountsAddUpWhateverTheRanges)
{
    const MappingCase cases[] = {
        { -40, -10, -30, -15, 0, 3, "target inside source, source distribution" },
        { -40, -10, -60, -50, 0, 0, "target below source, shifted low part" },
        { -40, -10, -60, -50, 1, 0, "target below source, low part emptied" },
        { -40, -10, -20, 0, 2, 1, "target above source, normal" },
        { -40, -10, -5, 30, 3, 2, "target above source, reference" },
        { -40, -10, -150, 35, 0, 3, "target wider than the bins reach" },
        { -40, -10, 30, 39, 0, 0, "target at the top: the copied tail runs past the bins" },
        { -40, -10, -10, -40, 0, 3, "inverted target" },
        { -40, -40, -30, -20, 0, 3, "empty source span" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Fixture f;
        auto& h = f.histograms;
        setRanges (f.host.params, c);
        fillSource (h, 0, momentary);
        h.mapDistribution (0, momentary);
        const auto& target = h.getHistogram (0, momentary, MEASUREMENT_TYPE_TARGET);
        const auto& source = h.getHistogram (0, momentary, MEASUREMENT_TYPE_SOURCE);
        for (auto count : target.bins)
            ASSERT_GE (count, 0);
        // The running total is compared with the bins only for low-level type 0 and a target range
        // that is not inverted; the other cases are checked through the bins alone.
        if (c.lowLevelType == 0 && c.targetMin <= c.targetMax)
        {
            EXPECT_EQ (target.totalCount, sumOfBins (target)) << "the running total counts every bin";
        }

        // Inside the range the mapping places exactly the Source values of the source range.
        const int tMin = h.binOf (true, c.targetMin), tMax = h.binOf (true, c.targetMax);
        const int sMin = h.binOf (true, c.sourceMin), sMax = h.binOf (true, c.sourceMax);
        std::int64_t inRange = 0, sourceInRange = 0;
        // Both ranges are half open, so the bin of the maximum belongs to the part above. For -30
        // to -15 these are bins 13000 to 14499.
        for (int b = tMin; b < tMax; ++b)
            inRange += target.bins[(std::size_t) b];
        for (int b = sMin; b < sMax; ++b)
            sourceInRange += source.bins[(std::size_t) b];
        // An inverted target has no bins to compare. The empty source span does pass through here,
        // and then both sums must be 0.
        if (tMax > tMin && c.targetMax - c.targetMin > 1e-6f)
        {
            EXPECT_EQ (inRange, sourceInRange);
        }
    }
}

TEST (LoudnessHistogramsMapping, ShapesOfTheDistributionTypes)
{
    // Source values evenly over -40 .. -10, mapped onto -30 .. -20.
    auto mapped = [] (int distributionType, std::function<float (int, float)> rank = {}) {
        Fixture f;
        f.host.rank = std::move (rank);
        setRanges (f.host.params, { -40, -10, -30, -20, 0, distributionType, "" });
        for (int i = 0; i < 3000; ++i)
            f.histograms.addValue (0, momentary, MEASUREMENT_TYPE_SOURCE, -40.0f + (float) i * 0.01f);
        f.histograms.mapDistribution (0, momentary);
        const auto& t = f.histograms.getHistogram (0, momentary, MEASUREMENT_TYPE_TARGET);
        return std::vector<std::int32_t> (t.bins.begin() + f.histograms.binOf (true, -30.0f),
                                          t.bins.begin() + f.histograms.binOf (true, -20.0f));
    };

    const auto uniform = mapped (0);
    ASSERT_EQ (uniform.size(), 1000u);
    // 3000 values over 1000 bins give 3 each; rounding of the limits may shift one value to a
    // neighbouring bin.
    for (auto count : uniform)
        EXPECT_NEAR (count, 3, 1);

    const auto gaussian = mapped (1);
    EXPECT_EQ (std::accumulate (gaussian.begin(), gaussian.end(), 0), 3000);
    // The 1000 bins span 6 standard deviations, so 200 bins are 1.2 of them. The middle 200 should
    // hold about 1360 of the 3000 values and the first 200 about 100, well clear of the factor of
    // 4.
    const auto middle = std::accumulate (gaussian.begin() + 400, gaussian.begin() + 600, 0);
    const auto edge = std::accumulate (gaussian.begin(), gaussian.begin() + 200, 0);
    EXPECT_GT (middle, 4 * edge) << "the values gather around the middle";
    // +-1 standard deviation (bins 333 .. 666) holds 68 % of a normal; renormalised over +-3 sigma.
    EXPECT_NEAR (std::accumulate (gaussian.begin() + 333, gaussian.begin() + 667, 0) / 3000.0, 0.6844, 0.01);

    // The reference distribution places by the engine's rank: p^2 puts the values late in the range.
    const auto reference = mapped (2, [] (int, float p) { return p * p; });
    EXPECT_EQ (std::accumulate (reference.begin(), reference.end(), 0), 3000);
    EXPECT_GT (std::accumulate (reference.begin() + 500, reference.end(), 0), 2000);

    // The source distribution keeps the shape: an even source stays even.
    const auto source = mapped (3);
    for (auto count : source)
        EXPECT_NEAR (count, 3, 1);

    EXPECT_FLOAT_EQ (loudnessDistributionFraction (1, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (loudnessDistributionFraction (1, 1.0f), 1.0f);
    EXPECT_NEAR (loudnessDistributionFraction (1, 0.5f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (loudnessDistributionFraction (0, 0.3f), 0.3f);
    // An unknown type still yields a fraction held to at most 1, and NaN counts as the start of
    // the range.
    EXPECT_FLOAT_EQ (loudnessDistributionFraction (7, 2.0f), 1.0f);
    EXPECT_EQ (loudnessDistributionFraction (1, std::nanf ("")), 0.0f);
}

TEST (LoudnessHistogramsMapping, PartsBelowAndAboveTheTargetRange)
{
    Fixture f;
    auto& h = f.histograms;
    // Taken once and read after several mappings, so the test relies on the mapping writing into
    // this same histogram.
    auto& target = h.getHistogram (0, momentary, MEASUREMENT_TYPE_TARGET);

    // Shifted low part: the Source value at -50 lands 20 dB lower with the ranges 20 dB apart.
    setRanges (f.host.params, { -40, -10, -60, -30, 0, 0, "" });
    // Both values lie outside the source range, one 10 dB below it and one 10 dB above. They keep
    // those distances from the target range: -60 - 10 = -70 and -30 + 10 = -20.
    h.addValue (0, momentary, MEASUREMENT_TYPE_SOURCE, -50.0f);
    h.addValue (0, momentary, MEASUREMENT_TYPE_SOURCE, 0.0f);
    h.mapDistribution (0, momentary);
    EXPECT_EQ (target.bins[(std::size_t) h.binOf (true, -70.0f)], 1);
    EXPECT_EQ (target.bins[(std::size_t) h.binOf (true, -20.0f)], 1) << "the high part shifted too";
    EXPECT_EQ (target.totalCount, 2);

    // Low-level types 1 to 3 empty the span below the target minimum: from the first bin up to it,
    // including bins filled before, whether the target range lies below or above the source range.
    for (const auto& ranges : { MappingCase { -40, -10, -60, -30, 1, 0, "below" },
                                MappingCase { -40, -10, -20, 0, 2, 0, "above" } })
    {
        SCOPED_TRACE (ranges.label);
        // Plants stale counts at both ends of the span to be emptied, the first bin and the last
        // one before the target minimum (9999 for -60, 13999 for -20). The Source value at -50 is
        // still held, so a shifted low part would show up here too.
        h.setTargetBinCount (0, momentary, 0, 5);
        h.setTargetBinCount (0, momentary, h.binOf (true, ranges.targetMin) - 1, 7);
        setRanges (f.host.params, ranges);
        h.mapDistribution (0, momentary);
        for (int b = 0; b < h.binOf (true, ranges.targetMin); ++b)
            ASSERT_EQ (target.bins[(std::size_t) b], 0) << b;
    }

    // mapAllDistributions leaves only the Output rolling flag set.
    h.mapAllDistributions();
    // A kind whose flag is off ignores addValue, so rolling has to be switched on again before new
    // values can enter Source, Normal or Target.
    EXPECT_FALSE (h.isRolling (MEASUREMENT_TYPE_SOURCE));
    EXPECT_FALSE (h.isRolling (normal));
    EXPECT_FALSE (h.isRolling (MEASUREMENT_TYPE_TARGET));
    EXPECT_TRUE (h.isRolling (MEASUREMENT_TYPE_OUTPUT));
}

TEST (LoudnessHistogramsMapping, RandomRangesStayInsideTheBins)
{
    // Random ranges, including ones far outside the binning and inverted ones; the Fenwick totals must
    // stay consistent with the bins (a write outside them would break the sum or crash).
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> level (-400.0f, 200.0f);
    Fixture f (LOUDNESS_TYPE_PEAK);
    // Filled once for all rounds. The Target is not reset in between, so each mapping also has to
    // cope with the counts left by the one before.
    fillSource (f.histograms, 0, LOUDNESS_TYPE_PEAK);
    for (int i = 0; i < 60; ++i)
    {
        auto& p = f.host.params;
        for (int index : { PARAM_FLOAT_SOURCE_MIN_DBFS,
                           PARAM_FLOAT_SOURCE_MAX_DBFS,
                           PARAM_FLOAT_TARGET_MIN_DBFS,
                           PARAM_FLOAT_TARGET_MAX_DBFS })
            p.storeFloat (index, false, level (random));
        // Both types follow the round number, so they are always equal, and each of the four pairs
        // comes up 15 times.
        p.setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, i % 4, false, nullptr);
        p.setInt (PARAM_INT_DISTRIBUTION_TYPE, i % 4, false, nullptr);
        f.histograms.mapDistribution (0, LOUDNESS_TYPE_PEAK);
        const auto& target = f.histograms.getHistogram (0, LOUDNESS_TYPE_PEAK, MEASUREMENT_TYPE_TARGET);
        // prefixSum takes a number of bins rather than a last bin, so the full bin count yields
        // the total held by the tree itself, independent of the separately kept totalCount.
        std::int64_t treeTotal = FenwickHistogram::prefixSum (target.countTree, target.getBinCount());
        ASSERT_EQ (treeTotal, sumOfBins (target)) << i;
    }
}
} // namespace MARIVANE_UNITY_ID
