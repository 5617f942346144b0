#include "loudness/engine/LoudnessReferenceDistribution.h"

#include <algorithm>
#include <cmath>

namespace
{
int resolveType (int loudnessType, int selectedType) noexcept
{
    return loudnessType == LOUDNESS_TYPE_AUTO ? selectedType : loudnessType;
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

bool LoudnessReferenceDistribution::hasTypeDistribution (int loudnessType, int selectedType) const noexcept
{
    const int type = resolveType (loudnessType, selectedType);
    return type >= 0 && type < numLoudnessTypes && hasDistribution[(std::size_t) type] &&
           ! scaledValues[(std::size_t) type].empty();
}

float percentileOfSorted (const std::vector<float>& sorted, float p) noexcept
{
    if (sorted.empty())
        return 0.5f;
    if (sorted.size() == 1)
        return sorted.front();
    const float fraction = std::isnan (p) ? 0.0f : std::clamp (p, 0.0f, 1.0f);
    const float position = (float) (sorted.size() - 1) * fraction;
    const auto i = (std::size_t) std::floor (position);
    const auto j = std::min (i + 1, sorted.size() - 1);
    return sorted[i] + (sorted[j] - sorted[i]) * (position - (float) i);
}

float distributionRank (const LoudnessReferenceDistribution& distribution,
                        int loudnessType,
                        int selectedType,
                        float x) noexcept
{
    const float clamped = std::isnan (x) ? 0.0f : std::clamp (x, 0.0f, 1.0f);
    if (! distribution.hasTypeDistribution (loudnessType, selectedType))
        return clamped;
    const auto& scaled = distribution.scaledValues[(std::size_t) resolveType (loudnessType, selectedType)];
    const auto below = std::lower_bound (scaled.begin(), scaled.end(), clamped) - scaled.begin();
    return (float) below / (float) scaled.size();
}
