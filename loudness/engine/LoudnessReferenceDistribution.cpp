/*
 * Turns ascending lists of measured values, one per loudness type, into curves between a fraction
 * and a level. rebuildScaledLists cuts each sorted list at two percentiles and maps the part
 * between them to 0..1; until it has succeeded for a type, that type counts as having no
 * distribution. levelAtFraction then reads a scaled list from fraction to level, and
 * distributionRank reads it the other way. Without a distribution both fall back to a straight
 * line.
 */
#include "loudness/engine/LoudnessReferenceDistribution.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// The result is not range-checked here; hasTypeDistribution does that before it is used as an
// index.
int resolveType (int loudnessType, int selectedType) noexcept
{
    return loudnessType == LOUDNESS_TYPE_AUTO ? selectedType : loudnessType;
}

bool isValidType (int loudnessType) noexcept
{
    return loudnessType >= 0 && loudnessType < numLoudnessTypes;
}

/** A fraction clamped to 0..1; not-a-number reads as 0. */
float clampFraction (float p) noexcept
{
    // std::clamp would let not-a-number through, and percentileOfSorted casts the product to an
    // index.
    return std::isnan (p) ? 0.0f : std::clamp (p, 0.0f, 1.0f);
}
} // namespace

void LoudnessReferenceDistribution::clear()
{
    for (auto& values : sortedValues)
        values.clear();
    for (auto& values : scaledValues)
        values.clear();
    hasDistribution.fill (false);
    percentileMin.fill (clearedMin);
    percentileMax.fill (clearedMax);
    filePath.clear();
    fileName.clear();
}

void LoudnessReferenceDistribution::moveFrom (LoudnessReferenceDistribution& other) noexcept
{
    for (std::size_t t = 0; t < sortedValues.size(); ++t)
    {
        sortedValues[t] = std::move (other.sortedValues[t]);
        scaledValues[t] = std::move (other.scaledValues[t]);
    }
    // Flags and bounds are copied, not reset, and the swaps below hand over this object's old
    // strings, so `other` is not in the cleared state afterwards.
    hasDistribution = other.hasDistribution;
    percentileMin = other.percentileMin;
    percentileMax = other.percentileMax;
    filePath.swapWith (other.filePath);
    fileName.swapWith (other.fileName);
    scratchValues.clear();
}

bool LoudnessReferenceDistribution::hasTypeDistribution (int loudnessType, int selectedType) const noexcept
{
    const int type = resolveType (loudnessType, selectedType);
    // The range check must precede the indexing. The list is tested besides the flag because
    // distributionRank divides by its size.
    return isValidType (type) && hasDistribution[(std::size_t) type] &&
           ! scaledValues[(std::size_t) type].empty();
}

bool LoudnessReferenceDistribution::hasAllTypeDistributions (bool allTypes, int loudnessType) const noexcept
{
    if (! allTypes)
        return isValidType (loudnessType) && hasTypeDistribution (loudnessType, loudnessType);
    for (int t = 0; t < numLoudnessTypes; ++t)
        if (! hasTypeDistribution (t, t))
            return false;
    return true;
}

bool LoudnessReferenceDistribution::getPercentileBounds (int loudnessType,
                                                         int selectedType,
                                                         float* minimum,
                                                         float* maximum) const noexcept
{
    if (! hasTypeDistribution (loudnessType, selectedType))
        return false;
    const auto type = (std::size_t) resolveType (loudnessType, selectedType);
    const float lo = percentileMin[type], hi = percentileMax[type];
    // The bounds are written even when the final check returns false; without a distribution they
    // stay untouched.
    if (minimum != nullptr)
        *minimum = lo;
    if (maximum != nullptr)
        *maximum = hi;
    return std::isfinite (lo) && std::isfinite (hi) && hi >= lo;
}

float LoudnessReferenceDistribution::levelAtFraction (
    int loudnessType, int selectedType, float fraction, float low, float high) const noexcept
{
    // With low -60 and high 0, fraction 0.25 gives -45 here; a scaled list of 0, 0.2, 1 gives 0.1
    // and so -54.
    if (! hasTypeDistribution (loudnessType, selectedType))
        return low + (high - low) * clampFraction (fraction);
    const auto& scaled = scaledValues[(std::size_t) resolveType (loudnessType, selectedType)];
    return low + (high - low) * percentileOfSorted (scaled, fraction);
}

// Sorted values -40, -30, -20, -10, 0 with percentiles 0.1 and 0.9 give bounds -36 and -4 and the
// output 0, 0.1875, 0.5, 0.8125, 1. `output` must be another vector than `sorted`, since it is
// cleared first.
bool LoudnessReferenceDistribution::buildScaledList (const std::vector<float>& sorted,
                                                     float* lowerBound,
                                                     float* upperBound,
                                                     std::vector<float>& output,
                                                     float pMin,
                                                     float pMax)
{
    output.clear();
    if (sorted.empty())
        return false;
    // The two percentiles may come in either order.
    const float lo = std::min (clampFraction (pMin), clampFraction (pMax));
    const float hi = std::max (clampFraction (pMin), clampFraction (pMax));
    const float lower = percentileOfSorted (sorted, lo);
    const float upper = percentileOfSorted (sorted, hi);
    if (lowerBound != nullptr)
        *lowerBound = lower;
    if (upperBound != nullptr)
        *upperBound = upper;
    if (! std::isfinite (lower) || ! std::isfinite (upper) || lower > upper)
        return false;

    const int last = (int) sorted.size() - 1;
    // Rounding outwards keeps the entries on both sides of each interpolated bound; the clamps
    // leave at least one entry.
    const int first = std::clamp ((int) std::floor ((float) last * lo), 0, last);
    const int end = std::clamp ((int) std::ceil ((float) last * hi), first, last);
    output.reserve ((std::size_t) (end - first + 1));
    // Dividing by a width near zero would be meaningless, so a flat stretch puts every entry in
    // the middle.
    if (upper - lower <= flatRange)
    {
        output.assign ((std::size_t) (end - first + 1), 0.5f);
        return true;
    }
    // The sorted values mapped through an increasing line and clamped stay in ascending order.
    const float width = upper - lower;
    for (int i = first; i <= end; ++i)
        output.push_back (std::clamp ((sorted[(std::size_t) i] - lower) / width, 0.0f, 1.0f));
    return true;
}

bool LoudnessReferenceDistribution::rebuildScaledLists (bool allTypes,
                                                        int loudnessType,
                                                        float pMin,
                                                        float pMax)
{
    const auto rebuild = [&] (int type) {
        const auto t = (std::size_t) type;
        if (sortedValues[t].empty())
            return false;
        float lower = clearedMin, upper = clearedMax;
        // Built in the scratch list and local bounds, so a failure leaves the type's previous
        // list, bounds and flag in place.
        if (! buildScaledList (sortedValues[t], &lower, &upper, scratchValues, pMin, pMax))
            return false;
        percentileMin[t] = lower;
        percentileMax[t] = upper;
        std::swap (scratchValues, scaledValues[t]);
        hasDistribution[t] = true;
        return true;
    };
    if (! allTypes)
        return isValidType (loudnessType) && rebuild (loudnessType);
    bool all = true;
    // rebuild stands before the && so that a failed type does not stop the later ones from being
    // rebuilt.
    for (const int type : loudnessTypeAutoOrder)
        all = rebuild (type) && all;
    return all;
}

// Interpolates linearly between neighbours: 0, 10, 20, 40 at 0.5 is position 1.5, which gives 15.
// The list must be ascending.
float percentileOfSorted (const std::vector<float>& sorted, float p) noexcept
{
    if (sorted.empty())
        return 0.5f;
    if (sorted.size() == 1)
        return sorted.front();
    const float position = (float) (sorted.size() - 1) * clampFraction (p);
    const auto i = (std::size_t) std::floor (position);
    // At p = 1 the position is the last entry, which has no right neighbour.
    const auto j = std::min (i + 1, sorted.size() - 1);
    return sorted[i] + (sorted[j] - sorted[i]) * (position - (float) i);
}

float distributionRank (const LoudnessReferenceDistribution& distribution,
                        int loudnessType,
                        int selectedType,
                        float x) noexcept
{
    const float clamped = clampFraction (x);
    if (! distribution.hasTypeDistribution (loudnessType, selectedType))
        return clamped;
    const auto& scaled = distribution.scaledValues[(std::size_t) resolveType (loudnessType, selectedType)];
    // Counts entries strictly below x, so equal ones do not count: in 0, 0.2, 0.5, 1 the value 0.5
    // ranks 2/4 and 1 ranks 3/4. The rank moves in steps and is not an exact inverse of
    // levelAtFraction.
    const auto below = std::lower_bound (scaled.begin(), scaled.end(), clamped) - scaled.begin();
    return (float) below / (float) scaled.size();
}
