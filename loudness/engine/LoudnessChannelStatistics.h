#pragma once

/** The engine's per-channel statistics state: for each channel a pair of levels and two smoothing records
    that the engine's statistics helpers update by exponential smoothing.

    Threads: owned by the engine and used under the engine mutex; resizing allocates.
*/

#include <limits>
#include <utility>
#include <vector>

/** One smoothing record: an active flag, the last value and five running statistics. */
struct LoudnessSmoothingRecord
{
    static constexpr int numStatistics = 5;

    bool active = false;
    float lastValue = -std::numeric_limits<float>::infinity();
    float statistics[numStatistics] {};
};

struct LoudnessChannelStatistics
{
    std::vector<std::pair<float, float>> levels;
    std::vector<LoudnessSmoothingRecord> primarySmoothing;
    std::vector<LoudnessSmoothingRecord> secondarySmoothing;
};

/** Sizes every array of the state to `channels` (negative: 0). When all three already hold exactly that
    many entries nothing changes; otherwise every entry, old or new, is replaced: levels by (negative
    infinity, negative infinity), smoothing records by reset ones. [message] */
void resizeChannelStatistics (LoudnessChannelStatistics& statistics, int channels);
