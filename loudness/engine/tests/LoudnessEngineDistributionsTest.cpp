// The engine's distributions: hand-over from the reference distribution, target levels by
// distribution type, source percentiles, the copy of one engine into another, the optimisation
// reset's effect on the timeline and the analysis distribution, and clearing audio buffers.

#include "EngineTestSupport.h"

#include "framework/core/PluginLevelConversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace MARIVANE_UNITY_ID
{

namespace
{

/** Sets the process-wide "loadPresetRanges" for the fixture's life (caches only update with it off). */
struct ScopedLoadPresetRanges
{
    // Read in the initialiser list, before the constructor body overwrites the setting, so the
    // destructor puts back what was there before. Guards can nest: one made inside another
    // restores the outer one's value when its scope ends.
    bool previous;
    explicit ScopedLoadPresetRanges (bool value)
        : previous (LoudnessUserSettings::getInstance().getValues().loadPresetRanges)
    {
        LoudnessUserSettings::getInstance().update ([value] (auto& v) { v.loadPresetRanges = value; });
    }
    ~ScopedLoadPresetRanges()
    {
        LoudnessUserSettings::getInstance().update ([this] (auto& v) { v.loadPresetRanges = previous; });
    }
};

// Gives count values one apart, starting at first. ramp (101, -60.0f) runs from -60 to 40 with -60
// + i at index i, so a percentile p falls on index 100 * p and the expected levels can be read
// off. count must not be negative: the cast would turn it into a huge size.
std::vector<float> ramp (int count, float first)
{
    std::vector<float> values ((std::size_t) count);
    std::iota (values.begin(), values.end(), first);
    return values;
}

// Counts what a parameter store announces. lastSilent keeps the flag of the latest floatChanged
// alone, so it means something only once floats has risen.
struct CountingStoreListener : PluginParamsListener
{
    int floats = 0, all = 0;
    bool lastSilent = false;
    void floatChanged (int, bool silent, float, float) override
    {
        ++floats;
        lastSilent = silent;
    }
    void allChanged() override { ++all; }
};
} // namespace

TEST (LoudnessEngineDistributions, HandOverFillsTheAnalysisAndItsCaches)
{
    Loudness engine;
    engine.resizeChannelCaches (2); // the caches of a stream of two channels
    const ScopedLoadPresetRanges ranges (false);
    setIntParam (engine, PARAM_INT_DISTRIBUTION_TYPE, 2);
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    engine.referenceDistribution.sortedValues[LOUDNESS_TYPE_SHORT_TERM] = ramp (101, -60.0f);
    // On this ramp 0.1 and 0.95 fall on indices 10 and 95, the levels -50 and 35 that the cache
    // checks below expect. Both ends included, that leaves 86 values for the scaled list.
    ASSERT_TRUE (
        engine.referenceDistribution.rebuildScaledLists (false, LOUDNESS_TYPE_SHORT_TERM, 0.1f, 0.95f));
    engine.referenceDistribution.fileName = "reference.wav";

    RecordingListener listener;
    const ScopedEngineListener registration (engine, listener);
    engine.useReferenceDistributionForAnalysis();
    EXPECT_EQ (listener.count ("settingsChanged"), 1);
    // A value held by the test, so the checks on it do not touch the engine's own distribution,
    // which these tests otherwise reach under optimisationMutex.
    const auto analysis = engine.copyAnalysisDistribution();
    EXPECT_TRUE (analysis.hasTypeDistribution (LOUDNESS_TYPE_SHORT_TERM, 0));
    EXPECT_EQ (analysis.fileName, "reference.wav");
    EXPECT_FALSE (engine.referenceDistribution.hasTypeDistribution (LOUDNESS_TYPE_SHORT_TERM, 0));
    EXPECT_TRUE (engine.referenceDistribution.fileName.isEmpty());
    EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM), -50.0f);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheMax (LOUDNESS_TYPE_SHORT_TERM), 35.0f);
    // The rank and the level read the analysis distribution now (13: the selected type).
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM);
    // The 86 levels from -50 to 35 scale to (level + 50) / 85. Indices 0 to 42 lie below 0.5 (42 /
    // 85 is about 0.494) and index 43 lies above it, so 43 of 86 values are counted.
    EXPECT_FLOAT_EQ (engine.getAnalysisRank (LOUDNESS_TYPE_AUTO, 0.5f), 43.0f / 86.0f);
    EXPECT_FLOAT_EQ (engine.levelAtDistributionFraction (LOUDNESS_TYPE_AUTO, 1.0f, -40.0f, -20.0f), -20.0f);

    // While the loaded preset forces its ranges, or "loadPresetRanges" is on, the caches stay.
    for (const bool forced : { true, false })
    {
        SCOPED_TRACE (forced ? "preset forces ranges" : "loadPresetRanges on");
        engine.presetForcesRanges = forced;
        // The negation leaves exactly one of the two conditions on in each round, so each is shown
        // to hold the caches back by itself.
        const ScopedLoadPresetRanges on (! forced);
        // A marker outside the ramp: an update of the cache would put -50 here, so finding -70
        // afterwards proves that the hand-over left it alone.
        engine.setDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM, -70.0f);
        // The previous hand-over emptied the reference. Without this refill there would be no
        // short-term distribution to hand over, and the unchanged cache would prove nothing.
        engine.referenceDistribution = engine.copyAnalysisDistribution();
        engine.useReferenceDistributionForAnalysis();
        EXPECT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM), -70.0f);
    }
}

TEST (LoudnessEngineDistributions, TargetLevelByDistributionType)
{
    Loudness engine;
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
    // Source range -30 to -10, target range -24 to -12. The target is 12 wide, so a fraction f
    // maps to -24 + 12 * f: 0.5 gives -18 and 0.25 gives -21.
    setLufsRanges (engine, -30.0f, -10.0f, -24.0f, -12.0f);
    struct Case
    {
        int type;
        float level, fraction, expected;
        const char* label;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 0, -20.0f, 0.5f, -18.0f, "uniform: the fraction" },
        { 0, -20.0f, 2.0f, -12.0f, "the fraction clamped" },
        { 1, -20.0f, nan, negativeInfinity, "a fraction that is not finite" },
        { 3, -20.0f, 0.9f, -18.0f, "source: the level's place in the source range" },
        { 3, -40.0f, 0.9f, -24.0f, "source: below the range" },
        { 3, negativeInfinity, 0.5f, negativeInfinity, "source: a silent level" },
        { 2, -20.0f, 0.25f, -21.0f, "reference without a distribution: the fraction" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setIntParam (engine, PARAM_INT_DISTRIBUTION_TYPE, c.type);
        // For type 3 the fraction must have no effect: -20 lies halfway between -30 and -10,
        // giving -18, while the 0.9 passed along would give -13.2. The comparison also catches a
        // NaN that gets through, since NaN equals nothing, whereas negative infinity equals
        // itself.
        EXPECT_FLOAT_EQ (engine.mapToTargetByDistribution (c.level, c.fraction), c.expected);
    }

    // Reference: the fraction goes through the scaled list.
    {
        const std::lock_guard lock (engine.optimisationMutex);
        engine.analysisDistribution.scaledValues[LOUDNESS_TYPE_MOMENTARY] = { 0.0f, 0.1f, 0.2f, 1.0f };
        // The list is written directly, with no rebuild to mark the type as filled, so the flag is
        // set by hand.
        engine.analysisDistribution.hasDistribution[LOUDNESS_TYPE_MOMENTARY] = true;
    }
    setIntParam (engine, PARAM_INT_DISTRIBUTION_TYPE, 2);
    // Four entries span three steps, so 0.5 falls at position 1.5, midway between 0.1 and 0.2. The
    // resulting 0.15 gives -24 + 1.8 = -22.2.
    EXPECT_FLOAT_EQ (engine.mapToTargetByDistribution (0.0f, 0.5f), -24.0f + 0.15f * 12.0f);

    // Source ranges of no width.
    setIntParam (engine, PARAM_INT_DISTRIBUTION_TYPE, 3);
    // The maximum now equals the minimum, so a level's place in the range would be a division by
    // zero. The expected result is the middle of the target, -18, even though -20 lies above the
    // source.
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MAX_LUFS, -30.0f);
    EXPECT_FLOAT_EQ (engine.mapToTargetByDistribution (-20.0f, 0.0f), -18.0f)
        << "source of no width: the middle";
    setFloatParam (engine, PARAM_FLOAT_TARGET_MAX_LUFS, -24.0f);
    EXPECT_FLOAT_EQ (engine.mapToTargetByDistribution (-20.0f, 0.0f), -24.0f) << "target of no width";
}

TEST (LoudnessEngineDistributions, SourcePercentilesRebuildTheDistribution)
{
    Loudness engine;
    engine.resizeChannelCaches (2); // the caches of a stream of two channels
    const ScopedLoadPresetRanges ranges (false);
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    {
        const std::lock_guard lock (engine.optimisationMutex);
        // Only the sorted values are supplied; the percentiles, the scaled list and the caches
        // checked below must all come from setSourcePercentiles.
        engine.analysisDistribution.sortedValues[LOUDNESS_TYPE_RMS] = ramp (101, -60.0f);
    }
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_RMS);
    // Fractions go in, but the parameters hold percent: 0.2 becomes 20. Indices 20 and 80 of the
    // ramp are -40 and 20, which makes 61 values with both ends and a range of 60. The automatic
    // type resolves to RMS, selected just above.
    engine.setSourcePercentiles (LOUDNESS_TYPE_AUTO, 0.2f, 0.8f);
    EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE), 20.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE), 80.0f);
    const auto analysis = engine.copyAnalysisDistribution();
    EXPECT_FLOAT_EQ (analysis.percentileMin[LOUDNESS_TYPE_RMS], -40.0f);
    EXPECT_FLOAT_EQ (analysis.percentileMax[LOUDNESS_TYPE_RMS], 20.0f);
    EXPECT_EQ (analysis.scaledValues[LOUDNESS_TYPE_RMS].size(), 61u);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_RMS), -40.0f);
    EXPECT_FLOAT_EQ (engine.getDistributionCacheRange (LOUDNESS_TYPE_RMS), 60.0f);
}

TEST (LoudnessEngineDistributions, CopyFromAnotherEngine)
{
    Loudness source, copy;
    // The one parameter in which the two engines differ, so each copy below should announce
    // exactly one float change.
    setFloatParam (source, PARAM_FLOAT_DRY_WET, 40.0f);
    source.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
    source.setPlaybackState (PLUGIN_PLAYBACK_OFFLINE);
    source.setChannelSet (juce::AudioChannelSet::stereo());
    {
        const std::lock_guard lock (source.optimisationMutex);
        source.analysisDistribution.sortedValues[LOUDNESS_TYPE_PEAK] = { -3.0f };
        source.analysisDistribution.fileName = "copied.wav";
    }

    CountingStoreListener store;
    copy.addListener (&store);
    RecordingListener listener;
    const ScopedEngineListener registration (copy, listener);

    // Parameters only: the differing one is announced (silently), nothing else is copied.
    copy.copyFrom (&source, true);
    EXPECT_EQ (store.floats, 1);
    EXPECT_TRUE (store.lastSilent);
    EXPECT_EQ (copy.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE);

    // The first copy left the value at 100, so the same parameter still differs and is announced
    // again, this time not silently.
    copy.copyFrom (&source, false);
    EXPECT_EQ (store.floats, 2);
    EXPECT_FALSE (store.lastSilent);
    EXPECT_FLOAT_EQ (copy.getFloat (PARAM_FLOAT_DRY_WET), 100.0f) << "values themselves are not copied";
    EXPECT_EQ (copy.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
    EXPECT_EQ (copy.getPlaybackState(), PLUGIN_PLAYBACK_OFFLINE);
    EXPECT_EQ (copy.getChannelSet(), std::optional (juce::AudioChannelSet::stereo()));
    EXPECT_EQ (copy.copyAnalysisDistribution().fileName, "copied.wav");
    EXPECT_EQ (listener.count ("optimizationStateChanged"), 0) << "states are copied silently";
    EXPECT_EQ (listener.count ("playbackStateChanged"), 0);
    EXPECT_EQ (listener.count ("settingsChanged"), 1);

    // Without another engine every listener hears of every parameter.
    copy.copyFrom (nullptr, true);
    EXPECT_EQ (store.all, 1);
    // store is declared after copy and so is destroyed first; it has to be unregistered while it
    // still exists.
    copy.removeListener (&store);
}

TEST (LoudnessEngineDistributions, OptimisationResetClearsTheTimelineAndTheAnalysis)
{
    struct Case
    {
        int from;
        int blocksAfter;
        int stateAfter;
        const char* label;
    };
    const Case cases[] = {
        { 1, 3, 1, "state 1: the timeline stays" },
        { LOUDNESS_OPTIMIZATION_STATE_ANALYZED, 0, LOUDNESS_OPTIMIZATION_STATE_NONE, "analysed: emptied" },
        { LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED, 0, LOUDNESS_OPTIMIZATION_STATE_NONE, "optimised: emptied" },
    };
    keepContourKernels();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Loudness engine;
        ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
        {
            const std::lock_guard lock (engine.optimisationMutex);
            // Asking for block 2 makes the timeline grow to blocks 0, 1 and 2, hence the count of
            // 3 where the reset leaves it alone.
            ASSERT_NE (engine.timeline.at (2, LOUDNESS_TYPE_MOMENTARY, 1), nullptr);
            engine.analysisDistribution.sortedValues[0] = { -20.0f };
        }
        engine.setOptimizationState (c.from);
        engine.resetOptimization();
        EXPECT_EQ (engine.getOptimizationState(), c.stateAfter);
        // Taken only after the engine calls above have returned. Being declared after engine, the
        // lock is released before the engine and its mutex are destroyed at the end of the round.
        const std::lock_guard lock (engine.optimisationMutex);
        EXPECT_EQ (engine.timeline.getBlockCount(), c.blocksAfter);
        EXPECT_GE (engine.timeline.getRoomEntries(), (std::size_t) LoudnessTimeline::reservedEntries)
            << "room stays for recording";
        // Expected in every case: in state 1 the timeline survives the reset, but the analysis
        // distribution does not.
        EXPECT_TRUE (engine.analysisDistribution.sortedValues[0].empty());
    }
}

TEST (LoudnessEngineDistributions, ClearAudioBufferWritesZerosEvenWhenMarkedClear)
{
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // getWritePointer would drop the buffer's clear flag; a read pointer leaves it set, so the
    // buffer still counts as clear while holding 0.5.
    const_cast<float*> (buffer.getReadPointer (1))[5] = 0.5f; // written behind the buffer's back
    buffer.clear();                                           // JUCE skips a buffer it believes clear
    // Pins down the premise: the sample has survived an ordinary clear. If JUCE stopped skipping,
    // this would fail first and show that the test no longer exercises the case.
    ASSERT_EQ (buffer.getSample (1, 5), 0.5f);
    Loudness::clearAudioBuffer (buffer);
    EXPECT_EQ (buffer.getSample (1, 5), 0.0f);
    EXPECT_TRUE (buffer.hasBeenCleared());

    juce::AudioBuffer<double> doubles (1, 4);
    doubles.clear();
    // The same stale flag in double precision, on the last sample of the only channel.
    const_cast<double*> (doubles.getReadPointer (0))[3] = 1.0;
    Loudness::clearAudioBuffer (doubles);
    EXPECT_EQ (doubles.getSample (0, 3), 0.0);
}
} // namespace MARIVANE_UNITY_ID
