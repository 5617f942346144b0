// The audio road records the main stream's hops in the engine's timeline: one block per hop at the
// hop's host position (a loop rewrites, a stream without positions appends), never on a secondary
// stream, and in real time without allocating: a hop beyond the room is left out and the message
// thread makes room.

#include "EngineTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int hop = 512;

LoudnessTimeline copyTimeline (Loudness& engine)
{
    const std::lock_guard lock (engine.optimisationMutex);
    return engine.timeline;
}

std::size_t roomOf (Loudness& engine)
{
    const std::lock_guard lock (engine.optimisationMutex);
    return engine.timeline.getMeasurements().capacity();
}

float sourceAt (Loudness& engine, int block)
{
    const std::lock_guard lock (engine.optimisationMutex);
    const auto* entry = engine.timeline.getMeasurement (block, LOUDNESS_TYPE_MOMENTARY, 0);
    return entry != nullptr ? entry->values[MEASUREMENT_TYPE_SOURCE] : std::nanf ("");
}

/** Processes one host block of noise at a hop's host position, as the audio thread does. */
struct HopFeeder
{
    Loudness& engine;
    juce::AudioBuffer<float> block { 2, hop };
    juce::AudioBuffer<float> noise = makeNoise (2, hop);

    void operator() (int hopIndex)
    {
        block.makeCopyOf (noise, true);
        engine.process (2, 2, block, (std::int64_t) hopIndex * hop, false);
    }

    /** Allocations made while processing the hops first .. last - 1 (beyond `offset`). */
    std::size_t allocationsFor (int offset, int first, int last)
    {
        allocation_counter::ScopedCount count;
        for (int i = first; i < last; ++i)
            (*this) (offset + i);
        return count.allocations();
    }
};

void prepare (Loudness& engine)
{
    keepContourKernels();
    setHopSamples (engine, hop);
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
    ASSERT_TRUE (engine.prepareToPlay (hop, 2, 2, 48000.0));
}
} // namespace

TEST (LoudnessTimelineRecording, OneBlockPerHopAtItsPosition)
{
    Loudness engine;
    prepare (engine);
    const auto noise = makeNoise (2, 40 * hop, 0.3f);
    (void) runBlocks (
        engine, noise, 2, [] (int) { return 300; }, 0);
    auto timeline = copyTimeline (engine);
    ASSERT_EQ (timeline.getBlockCount(), 40);
    for (int b = 10; b < 40; ++b)
        EXPECT_TRUE (std::isfinite (sourceAt (engine, b))) << b;
    EXPECT_EQ (timeline.getMeasurement (20, LOUDNESS_TYPE_SHORT_TERM, 0)->values[0],
               -std::numeric_limits<float>::infinity())
        << "only the selected type is measured";

    // A loop plays the first half again, louder: those blocks are rewritten, nothing is added.
    const float before = sourceAt (engine, 15);
    auto louder = noise;
    louder.applyGain (2.0f);
    (void) runBlocks (
        engine, louder, 2, [] (int) { return hop; }, 0);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 40);
    EXPECT_GT (sourceAt (engine, 15), before + 3.0f);

    // Without host positions the hops are appended.
    (void) runBlocks (
        engine, makeNoise (2, 5 * hop), 2, [] (int) { return hop; }, -1);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 45);

    // A secondary stream leaves the timeline alone.
    LoudnessStreamContext file;
    juce::AudioBuffer<float> block (2, hop);
    block.makeCopyOf (makeNoise (2, hop));
    for (int i = 0; i < 8; ++i)
        engine.processBlock (file, false, 2, 2, block, block, block, (std::int64_t) i * hop, false);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 45);
}

TEST (LoudnessTimelineRecording, RealTimeRecordingNeverAllocates)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    Loudness engine;
    prepare (engine);
    const auto capacityBefore = roomOf (engine);
    const int stride = copyTimeline (engine).getStride();
    const int beyond = (int) (capacityBefore / (std::size_t) stride) + 1000;

    HopFeeder process { engine };
    process (0); // the first block makes this the audio thread, running in real time
    engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
    EXPECT_EQ (process.allocationsFor (0, 1, 200), 0u);
    // A jump far past the room: the hops there are not recorded, the message thread is asked.
    EXPECT_EQ (process.allocationsFor (beyond, 0, 4), 0u);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 200);
    EXPECT_TRUE (engine.hasPendingWork());

    engine.runPendingWork();
    EXPECT_GT (roomOf (engine), (std::size_t) (beyond + 12) * stride);
    EXPECT_EQ (process.allocationsFor (beyond, 4, 12), 0u);
    const auto timeline = copyTimeline (engine);
    EXPECT_EQ (timeline.getBlockCount(), beyond + 12);
    EXPECT_TRUE (
        std::isfinite (timeline.getMeasurement (beyond + 11, LOUDNESS_TYPE_MOMENTARY, 1)->values[0]));
    EXPECT_EQ (timeline.getMeasurement (beyond + 1, LOUDNESS_TYPE_MOMENTARY, 1)->values[0],
               -std::numeric_limits<float>::infinity())
        << "left out while there was no room";
}

TEST (LoudnessTimelineRecording, AJumpFarPastTheEndIsFilledAsideNotOnTheAudioThread)
{
    // A hop far past the end (a jump, or the first hop after a rebuild at a late position) would fill
    // every block before it on the audio thread: the message thread fills them aside instead.
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    Loudness engine;
    prepare (engine);
    const int stride = copyTimeline (engine).getStride();
    const int far = 50 + (int) (LoudnessTimeline::prefaultEntries / stride) + 2000;
    // Room the message thread has made (the timeline starts smaller and grows as recording needs).
    ASSERT_TRUE (engine.reserveTimelineBlocks (far + 200));
    ASSERT_LT ((std::size_t) (far + 100) * (std::size_t) stride, roomOf (engine)) << "within the room";

    HopFeeder process { engine };
    process (0);
    engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
    for (int i = 1; i < 50; ++i)
        process (i);
    const float recorded = sourceAt (engine, 40);
    ASSERT_TRUE (std::isfinite (recorded));
    EXPECT_EQ (process.allocationsFor (far, 0, 3), 0u);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 50) << "the far hops wait for the fill";
    EXPECT_TRUE (engine.hasPendingWork());

    engine.runPendingWork();
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), far + 3);
    EXPECT_EQ (process.allocationsFor (far, 3, 10), 0u);
    const auto timeline = copyTimeline (engine);
    EXPECT_EQ (timeline.getBlockCount(), far + 10);
    EXPECT_EQ (sourceAt (engine, 40), recorded) << "the recorded blocks were kept";
    EXPECT_EQ (sourceAt (engine, 500), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (sourceAt (engine, far + 1), -std::numeric_limits<float>::infinity()) << "left out";
    EXPECT_TRUE (std::isfinite (sourceAt (engine, far + 9)));
}
TEST (LoudnessTimelineRecording, ARestartedMainStreamMeasuresAlikeWhateverWasPushedBefore)
{
    // Playback restarts the main stream and plays the file again from position 0. Samples pushed
    // before the restart that never made a whole hop (a silent block while the player waited, a
    // block size that does not divide the hop) must not shift the hops after it: the timeline the
    // second play records is the same for every host block size and every leftover.
    constexpr int hops = 24;
    juce::AudioBuffer<float> ramp (2, hops * hop);
    const auto noise = makeNoise (2, hops * hop, 0.5f, 777);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ramp.getNumSamples(); ++i)
            ramp.setSample (c, i, noise.getSample (c, i) * (float) (i + 1) / (float) ramp.getNumSamples());

    const auto playAfterRestart = [&ramp] (int leftover, int hostBlock) {
        Loudness engine;
        prepare (engine);
        (void) runBlocks (
            engine, ramp, 2, [] (int) { return hop; }, 0);
        if (leftover > 0)
        {
            juce::AudioBuffer<float> silence (2, leftover);
            silence.clear();
            engine.process (2, 2, silence, (std::int64_t) ramp.getNumSamples(), false);
        }
        EXPECT_TRUE (engine.syncStreamContext (engine.getMainStream()));
        (void) runBlocks (
            engine, ramp, 2, [hostBlock] (int) { return hostBlock; }, 0);
        return copyTimeline (engine);
    };

    const auto reference = playAfterRestart (0, hop);
    ASSERT_EQ (reference.getBlockCount(), hops);
    EXPECT_TRUE (std::isfinite (
        reference.getMeasurement (hops - 1, LOUDNESS_TYPE_MOMENTARY, 0)->values[MEASUREMENT_TYPE_SOURCE]));
    struct Case
    {
        int leftover, hostBlock;
    };
    for (const auto& [leftover, hostBlock] :
         { Case { 16, 16 }, Case { 64, 64 }, Case { 100, 480 }, Case { hop - 1, 1024 }, Case { 0, 64 } })
    {
        SCOPED_TRACE (testing::Message() << "leftover " << leftover << ", host blocks of " << hostBlock);
        const auto timeline = playAfterRestart (leftover, hostBlock);
        ASSERT_EQ (timeline.getBlockCount(), hops);
        for (int b = 0; b < hops; ++b)
        {
            const auto* expected = reference.getMeasurement (b, LOUDNESS_TYPE_MOMENTARY, 0);
            const auto* actual = timeline.getMeasurement (b, LOUDNESS_TYPE_MOMENTARY, 0);
            ASSERT_NE (actual, nullptr) << b;
            EXPECT_EQ (actual->values[MEASUREMENT_TYPE_SOURCE], expected->values[MEASUREMENT_TYPE_SOURCE])
                << "block " << b;
        }
    }
}

} // namespace MARIVANE_UNITY_ID
