// The Source-to-Target distribution mapping of LoudnessHistograms.
#include "loudness/measurement/LoudnessHistograms.h"

#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <algorithm>
#include <cmath>

namespace
{
// Spans narrower than this (in dB or LU) count as empty.
constexpr float minimumSpan = 1.0e-6f;

// "distributionType" choices (the first two are loudnessDistributionFraction's).
constexpr int referenceDistribution = 2;
constexpr int sourceDistribution = 3;

// "lowLevelTypeV3": 0 carries the levels below the target range over, shifted with it; 1 to 3 leave
// that part empty.
constexpr int lowLevelShift = 0;
constexpr int lowLevelEmptyFirst = 1;
constexpr int lowLevelEmptyLast = 3;
} // namespace

std::int64_t LoudnessHistograms::sourceCount (const FenwickHistogram* source, std::int64_t bin) const noexcept
{
    if (source == nullptr || bin < 0 || bin >= source->getBinCount())
        return 0;
    return source->bins[(std::size_t) bin];
}

void LoudnessHistograms::mapDistribution (int channel, int loudnessType) noexcept
{
    if (engine == nullptr || loudnessType < 0 || loudnessType >= numLoudnessTypes || binCount <= 0)
        return;
    if (isLinkedLoudnessType (loudnessType))
        channel = 0;
    if (channel < 0 || channel >= (int) blocks.size())
        return;

    auto& params = engine->getParams();
    const bool peak = isPeakLoudnessType (loudnessType);
    const float sourceMin =
        params.getFloat (peak ? PARAM_FLOAT_SOURCE_MIN_DBFS : PARAM_FLOAT_SOURCE_MIN_LUFS);
    const float sourceMax =
        params.getFloat (peak ? PARAM_FLOAT_SOURCE_MAX_DBFS : PARAM_FLOAT_SOURCE_MAX_LUFS);
    const float targetMin =
        params.getFloat (peak ? PARAM_FLOAT_TARGET_MIN_DBFS : PARAM_FLOAT_TARGET_MIN_LUFS);
    const float targetMax =
        params.getFloat (peak ? PARAM_FLOAT_TARGET_MAX_DBFS : PARAM_FLOAT_TARGET_MAX_LUFS);
    const float sourceSpan = sourceMax - sourceMin;
    const float targetSpan = targetMax - targetMin;
    // Clamped bins: every one lies within 0 .. lastBin.
    const int sMin = binOf (true, sourceMin);
    const int sMax = binOf (true, sourceMax);
    const int tMin = binOf (true, targetMin);
    const int tMax = binOf (true, targetMax);

    const FenwickHistogram* source = find (channel, loudnessType, MEASUREMENT_TYPE_SOURCE);
    const float sourceInRange = countBetween (channel, loudnessType, MEASUREMENT_TYPE_SOURCE, sMin, sMax);
    const long numInRange = std::lroundf (sourceInRange);

    cumulative[0] = 0;
    for (int bin = 0; bin < binCount; ++bin)
        cumulative[(std::size_t) bin + 1] = cumulative[(std::size_t) bin] + sourceCount (source, bin);

    std::int64_t runningTotal = 0;

    // Below the target range.
    const int lowLevelType = params.getInt (PARAM_INT_LOW_LEVEL_TYPE_V3);
    if (firstBin < tMin)
    {
        if (lowLevelType == lowLevelShift)
        {
            // Target bins firstBin .. tMin - 1 take the Source bins shifted by the distance of the ranges.
            const std::int64_t shift = (std::int64_t) tMin - sMin;
            for (int targetBin = firstBin; targetBin < tMin; ++targetBin)
            {
                const auto count = sourceCount (source, targetBin - shift);
                setTargetBinCount (channel, loudnessType, targetBin, count);
                runningTotal += count;
            }
        }
        else if (lowLevelType >= lowLevelEmptyFirst && lowLevelType <= lowLevelEmptyLast)
        {
            // The span below the target minimum is emptied. It is the bins from the first bin up to the
            // target minimum whatever the distance of the ranges (shifting it by that distance would
            // read before the first bin for a target range below the source range).
            for (int targetBin = firstBin; targetBin < tMin; ++targetBin)
                if (getBinCount (channel, loudnessType, MEASUREMENT_TYPE_TARGET, targetBin) != 0)
                    setTargetBinCount (channel, loudnessType, targetBin, 0);
        }
    }

    // Inside the target range: the cumulative share F of the in-range Source values placed up to each bin's
    // upper edge, by the distribution type.
    const int distributionType = params.getInt (PARAM_INT_DISTRIBUTION_TYPE);
    long previous = 0;
    for (int targetBin = tMin; targetBin < tMax; ++targetBin)
    {
        const float lower = std::max (levelOf (targetBin), targetMin);
        const float upper = std::min (levelOf (targetBin + 1), targetMax);
        std::int64_t count = 0;
        if (numInRange > 0 && targetSpan > minimumSpan && upper > lower)
        {
            const float p = (upper - targetMin) / targetSpan;
            float fraction = 0.0f;
            if (distributionType == referenceDistribution)
            {
                fraction = std::clamp (engine->getAnalysisRank (loudnessType, p), 0.0f, 1.0f);
            }
            else if (distributionType == sourceDistribution)
            {
                if (sourceInRange <= minimumSpan)
                    fraction = std::clamp (p, 0.0f, 1.0f);
                else if (sourceSpan <= minimumSpan)
                    fraction = p < 0.5f ? 0.0f : 1.0f;
                else
                {
                    const float level = sourceMin + std::clamp (p, 0.0f, 1.0f) * sourceSpan;
                    if (level <= sourceMin)
                        fraction = 0.0f;
                    else if (level >= sourceMax)
                        fraction = 1.0f;
                    else
                    {
                        const float q = (level - minLevel) * binsPerUnit;
                        const int bin = std::clamp ((int) std::floor (q), sMin, std::max (sMin, sMax - 1));
                        const float frac = std::clamp (q - (float) bin, 0.0f, 1.0f);
                        const auto below =
                            cumulative[(std::size_t) bin] - cumulative[(std::size_t) std::max (sMin, 0)];
                        fraction = std::clamp (((float) below + frac * (float) sourceCount (source, bin)) /
                                                   sourceInRange,
                                               0.0f,
                                               1.0f);
                    }
                }
            }
            else
            {
                fraction = loudnessDistributionFraction (distributionType, p);
            }
            const long placed =
                targetBin == tMax - 1 ? numInRange : std::lroundf (fraction * (float) numInRange);
            count = std::max<long> (0, placed - previous);
            previous = placed;
        }
        setTargetBinCount (channel, loudnessType, targetBin, count);
        runningTotal += count;
    }

    // Above the target range: the Source bins from the source maximum on, one to one.
    for (int targetBin = tMax; targetBin <= lastBin; ++targetBin)
    {
        const auto count = sourceCount (source, (std::int64_t) sMax + (targetBin - tMax));
        setTargetBinCount (channel, loudnessType, targetBin, count);
        runningTotal += count;
    }

    if (isUsable (loudnessType, MEASUREMENT_TYPE_TARGET))
        setTotalCount (channel, loudnessType, MEASUREMENT_TYPE_TARGET, runningTotal);
}
