/*
 * Brings the three per-channel arrays to one common length, so a channel index valid in one is
 * valid in all.
 */
#include "loudness/engine/LoudnessChannelStatistics.h"

#include <algorithm>

void resizeChannelStatistics (LoudnessChannelStatistics& statistics, int channels)
{
    const auto n = (std::size_t) std::max (0, channels);
    // Unequal lengths, as an allocation failing midway would leave, also lead to a rebuild.
    if (statistics.levels.size() == n && statistics.primarySmoothing.size() == n &&
        statistics.secondarySmoothing.size() == n)
        return;
    constexpr float silence = -std::numeric_limits<float>::infinity();
    statistics.levels.assign (n, { silence, silence });
    statistics.primarySmoothing.assign (n, LoudnessSmoothingRecord {});
    statistics.secondarySmoothing.assign (n, LoudnessSmoothingRecord {});
}
