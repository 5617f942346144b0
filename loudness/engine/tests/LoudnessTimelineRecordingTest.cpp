// The audio road records the main stream's hops in the engine's timeline: one block per hop at the
// hop's host position (a loop rewrites, a stream without positions appends), never on a secondary
// stream. In real time it never resizes the timeline: it records within the room made ahead of it, a
// hop beyond the room is left out and the message thread makes room; offline it grows the room itself.

#include "EngineTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <atomic>
#include <chrono>
#include <thread>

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
    return engine.timeline.getRoomEntries();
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

TEST (LoudnessTimelineRecording, RealTimeRecordingNeverAllocatesAndLeavesOutWhatLiesPastTheRoom)
{
    // The audio road records within the room made ahead of it; a hop past the room is left out
    // (counted) and the message thread makes the room.
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    Loudness engine;
    prepare (engine);
    const auto roomBefore = roomOf (engine);
    const int stride = copyTimeline (engine).getStride();
    const int beyond = (int) (roomBefore / (std::size_t) stride) + 1000;

    HopFeeder process { engine };
    process (0); // the first block makes this the audio thread
    engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
    EXPECT_EQ (process.allocationsFor (0, 1, 200), 0u);
    EXPECT_EQ (engine.getTimelineHopsLeftOut(), 0u);
    // A jump far past the room: the hops there are not recorded, the message thread is asked.
    EXPECT_EQ (process.allocationsFor (beyond, 0, 4), 0u);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 200);
    EXPECT_EQ (engine.getTimelineHopsLeftOut(), 4u);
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
    EXPECT_EQ (timeline.getMeasurement (500, LOUDNESS_TYPE_MOMENTARY, 1)->values[0],
               -std::numeric_limits<float>::infinity())
        << "the blocks jumped over read as silence";
    EXPECT_TRUE (std::isfinite (timeline.getMeasurement (150, LOUDNESS_TYPE_MOMENTARY, 1)->values[0]))
        << "the recorded blocks were kept";
    EXPECT_EQ (engine.getTimelineHopsLeftOut(), 4u);
}

TEST (LoudnessTimelineRecording, OfflineRecordingGrowsTheRoomItselfAndLeavesNothingOut)
{
    // A bounce has no deadline and may run with no message pump at all: past the room the audio road
    // grows the timeline itself, so the jump and the appends after it are all recorded.
    Loudness engine;
    prepare (engine);
    const int stride = copyTimeline (engine).getStride();
    const int beyond = (int) (roomOf (engine) / (std::size_t) stride) + 1000;

    HopFeeder process { engine };
    process (0);
    engine.setPlaybackState (PLUGIN_PLAYBACK_OFFLINE);
    for (int i = 1; i < 200; ++i)
        process (i);
    for (int i = 0; i < 12; ++i)
        process (beyond + i);
    EXPECT_EQ (engine.getTimelineHopsLeftOut(), 0u);
    const auto timeline = copyTimeline (engine);
    EXPECT_EQ (timeline.getBlockCount(), beyond + 12);
    for (const int block : { 150, beyond + 1, beyond + 11 })
        EXPECT_TRUE (std::isfinite (timeline.getMeasurement (block, LOUDNESS_TYPE_MOMENTARY, 1)->values[0]))
            << block;
    EXPECT_EQ (timeline.getMeasurement (500, LOUDNESS_TYPE_MOMENTARY, 1)->values[0],
               -std::numeric_limits<float>::infinity())
        << "the blocks jumped over read as silence";
}

// An hour of playback fed as fast as the engine takes it, on a thread of its own (the audio thread),
// with a message thread beside it running the engine's pending work as the processor's message pump
// does. The pump's turns come in audio time (every 8 host blocks, 85 ms of audio, the audio thread
// waiting for each), so the machine's load does not decide what has been made room for. The audio
// thread never allocates, takes no page fault (the timeline's room is filled, so resident, before the
// audio road reaches it) and every hop is recorded. Without the pump the timeline fills the room made
// at preparation and then leaves the hops out, still without allocating or faulting. Each thread
// sleeps on an atomic (a futex, which neither allocates nor touches new pages) while the other works,
// so the two hours cost the engine's processing and not a second processor spinning beside it.
TEST (LoudnessTimelineRecording, AnHourOfPlaybackNeverResizesTheTimelineOnTheAudioThread)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT();
    constexpr double rate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int pumpBlocks = 8;
    constexpr std::int64_t hourSamples = (std::int64_t) rate * 3600;
    struct Result
    {
        std::size_t allocations = 0;
        long faults = 0;
        int blocks = 0;
        int hop = 1;
        std::size_t roomAtStart = 0; ///< entries of room made at preparation
        std::uint64_t leftOut = 0;
    };
    const auto play = [&] (bool pump) {
        Loudness engine;
        keepContourKernels();
        EXPECT_TRUE (engine.prepareToPlay (hostBlock, 2, 2, rate));
        Result result;
        result.hop = std::max (1, engine.getMainStream().state.hop);
        result.roomAtStart = roomOf (engine);
        const auto noise = makeNoise (2, 64 * hostBlock, 0.3f, 4711);
        std::atomic<bool> done { false };
        std::atomic<int> turns { 0 }, served { 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> block (2, hostBlock);
            std::int64_t position = 0;
            const auto feed = [&] {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, noise, c, (int) (position % noise.getNumSamples()), hostBlock);
                engine.process (2, 2, block, position, false);
                position += hostBlock;
                if (pump && (position / hostBlock) % pumpBlocks == 0)
                {
                    const int turn = turns.fetch_add (1) + 1;
                    turns.notify_one();
                    for (int seen = served.load(); seen < turn; seen = served.load())
                        served.wait (seen);
                }
            };
            // Ten seconds of warm-up: every buffer of the audio road touched once.
            feed();
            engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
            while (position < (std::int64_t) rate * 10)
                feed();
            const page_fault_counter::ScopedCount faults;
            {
                allocation_counter::ScopedCount allocations;
                while (position < hourSamples)
                    feed();
                result.allocations = allocations.allocations();
            }
            result.faults = faults.faults();
            done = true;
            // A turn more wakes the message thread, which then sees the end.
            turns.fetch_add (1);
            turns.notify_one();
        });
        for (;;)
        {
            const int requested = turns.load();
            if (done.load())
                break;
            if (served.load() < requested)
            {
                engine.runPendingWork();
                served.fetch_add (1);
                served.notify_one();
            }
            else
                turns.wait (requested);
        }
        audio.join();
        result.blocks = copyTimeline (engine).getBlockCount();
        result.leftOut = engine.getTimelineHopsLeftOut();
        return result;
    };

    // Writing into room that the audio thread is the first to touch faults once per page: over an hour
    // that is thousands of pages. A loaded machine's kernel may still move a page or two of memory that
    // was touched long ago (compaction migrates pages, and the next access faults them back in), which
    // no code of ours can prevent; a handful is allowed for that, far below one page per minute.
    constexpr long kernelFaultAllowance = 4;
    const auto withPump = play (true);
    EXPECT_EQ (withPump.allocations, 0u);
    EXPECT_LE (withPump.faults, kernelFaultAllowance);
    EXPECT_EQ (withPump.leftOut, 0u);
    EXPECT_GE ((std::int64_t) withPump.blocks, hourSamples / withPump.hop - 2) << "every hop recorded";

    const auto withoutPump = play (false);
    EXPECT_EQ (withoutPump.allocations, 0u);
    EXPECT_LE (withoutPump.faults, kernelFaultAllowance);
    EXPECT_GE (withoutPump.roomAtStart, (std::size_t) LoudnessTimeline::reservedEntries);
    EXPECT_LE ((std::size_t) withoutPump.blocks * (std::size_t) (3 * numLoudnessAlgorithms),
               withoutPump.roomAtStart)
        << "the room made at preparation, and no more";
    EXPECT_EQ ((std::int64_t) withoutPump.blocks + (std::int64_t) withoutPump.leftOut,
               hourSamples / withoutPump.hop)
        << "the rest was left out";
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
