// The engine's two loudness distributions (analysis and reference): clearing, hand-over, copy and
// the queries over the analysis distribution; the copy of one engine into another; and the buffer
// clearing the block processing and the export share.
//
// Both distributions are guarded by the optimisation mutex. Lists that are replaced are moved out
// under it and freed after it is released.

#include "loudness/engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr float percentPerFraction = 100.0f;
/** "distributionType": the fraction read through the analysis distribution, or the level's place in
    the source range. */
constexpr int distributionTypeReference = 2;
constexpr int distributionTypeSource = 3;
} // namespace

void Loudness::clearReferenceDistribution()
{
    const std::lock_guard lock (optimisationMutex);
    referenceDistribution.clear();
}

void Loudness::clearAnalysisDistribution()
{
    const std::lock_guard lock (optimisationMutex);
    analysisDistribution.clear();
}

void Loudness::useReferenceDistributionForAnalysis()
{
    LoudnessReferenceDistribution released;
    {
        const std::lock_guard lock (optimisationMutex);
        released = std::move (analysisDistribution);
        analysisDistribution = std::move (referenceDistribution);
        referenceDistribution = LoudnessReferenceDistribution();
        if (getInt (PARAM_INT_DISTRIBUTION_TYPE) == distributionTypeReference)
            updateDistributionCacheFromAnalysis (LOUDNESS_TYPE_AUTO);
    }
    broadcastSettingsChanged();
}

bool Loudness::loadReferenceDistribution (const juce::File& file,
                                          const Progress& progress,
                                          juce::String& error)
{
    LoudnessReferenceDistribution loaded;
    const auto forward = [&progress] (double p) { return ! progress || progress ((float) p); };
    if (! loaded.loadFromFile (file, *this, forward, error))
        return false;
    const std::lock_guard lock (optimisationMutex);
    std::swap (referenceDistribution, loaded);
    return true; // the replaced lists are freed with `loaded`, after the lock
}

LoudnessReferenceDistribution Loudness::copyAnalysisDistribution()
{
    const std::lock_guard lock (optimisationMutex);
    return analysisDistribution;
}

float Loudness::levelAtDistributionFraction (int loudnessType, float fraction, float low, float high)
{
    const int selected = getLoudnessType();
    const std::lock_guard lock (optimisationMutex);
    return analysisDistribution.levelAtFraction (loudnessType, selected, fraction, low, high);
}

float Loudness::mapToTargetByDistribution (float level, float fraction)
{
    if (! std::isfinite (fraction))
        return -std::numeric_limits<float>::infinity();
    const float sourceMin = transferCurve.getSourceMin (LOUDNESS_TYPE_AUTO);
    const float sourceMax = transferCurve.getSourceMax (LOUDNESS_TYPE_AUTO);
    const float targetMin = transferCurve.getTargetMin (LOUDNESS_TYPE_AUTO);
    const float targetMax = transferCurve.getTargetMax (LOUDNESS_TYPE_AUTO);
    const int type = getInt (PARAM_INT_DISTRIBUTION_TYPE);
    if (type == distributionTypeReference)
    {
        const int selected = getLoudnessType();
        const std::lock_guard lock (optimisationMutex);
        if (analysisDistribution.hasTypeDistribution (selected, selected))
            return targetMin +
                   percentileOfSorted (analysisDistribution.scaledValues[(std::size_t) selected], fraction) *
                       (targetMax - targetMin);
    }
    else if (type == distributionTypeSource)
    {
        const float sourceWidth = sourceMax - sourceMin;
        const float targetWidth = targetMax - targetMin;
        if (! std::isfinite (level) || ! std::isfinite (sourceWidth) || ! std::isfinite (targetWidth))
            return -std::numeric_limits<float>::infinity();
        if (targetWidth <= LoudnessReferenceDistribution::flatRange)
            return targetMin;
        if (sourceWidth <= LoudnessReferenceDistribution::flatRange)
            return targetMin + 0.5f * targetWidth;
        fraction = (level - sourceMin) / sourceWidth;
    }
    return targetMin + std::clamp (fraction, 0.0f, 1.0f) * (targetMax - targetMin);
}

void Loudness::setSourcePercentiles (int loudnessType, float minFraction, float maxFraction)
{
    setFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, maxFraction * percentPerFraction);
    setFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, minFraction * percentPerFraction);
    // Read back: the store may have limited them.
    const float pMin = getFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE) / percentPerFraction;
    const float pMax = getFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE) / percentPerFraction;
    const std::lock_guard optimisationLock (optimisationMutex);
    const std::lock_guard publicationLock (publicationMutex);
    // One pair of percentiles serves every type: every type with values is rebuilt.
    (void) analysisDistribution.rebuildScaledLists (true, 0, pMin, pMax);
    updateDistributionCacheFromAnalysis (loudnessType);
}

void Loudness::copyFrom (Loudness* other, bool parametersOnly)
{
    // Without another engine every parameter is announced.
    if (other != nullptr)
        notifyChanges (&static_cast<PluginParams&> (*other), parametersOnly);
    else
        notifyAllChanged();
    if (parametersOnly)
        return;
    if (other != nullptr && other != this)
    {
        // Copied aside under the other engine's locks, then installed under this one's: two mutexes of
        // one rank are never held together.
        const auto set = other->getChannelSet();
        auto distribution = other->copyAnalysisDistribution();
        {
            const std::lock_guard lock (reconfigurationMutex);
            channelSet = set;
        }
        const std::lock_guard lock (optimisationMutex);
        std::swap (analysisDistribution, distribution);
    }
    const auto& source = other != nullptr ? *other : *this;
    (void) exchangePlaybackState (source.getPlaybackState());
    LoudnessEngineRecords::setOptimizationState (source.getOptimizationState());
    broadcastSettingsChanged();
}

void Loudness::clearAudioBuffer (juce::AudioBuffer<float>& buffer) noexcept
{
    // JUCE skips a buffer marked clear: asking for a write pointer unmarks it first.
    if (buffer.getNumChannels() > 0)
        (void) buffer.getWritePointer (0);
    buffer.clear();
}

void Loudness::clearAudioBuffer (juce::AudioBuffer<double>& buffer) noexcept
{
    if (buffer.getNumChannels() > 0)
        (void) buffer.getWritePointer (0);
    buffer.clear();
}
