// The optimiser: ranks of every block among the in-range blocks, which types and channels it ranks,
// publication in one step, parallel runs equal to serial ones bit for bit, progress, cancellation, and
// failures that publish nothing and leave the state the run found.

#include "EngineTestSupport.h"

#include "framework/core/PluginLevelConversions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{

/** An engine whose timeline the test fills itself (two channels, no stream). */
struct TimelineEngine : Loudness
{
    // The timeline is reset under the same mutex that the other helpers take, so the test's own
    // accesses to it are serialised.
    explicit TimelineEngine (int channels = 2)
    {
        const std::lock_guard lock (optimisationMutex);
        timeline.reset (channels);
    }

    void setSource (int block, int type, int channel, float value)
    {
        const std::lock_guard lock (optimisationMutex);
        auto* entry = timeline.at (block, type, channel);
        // A failed ASSERT leaves only this function, not the calling test. It still prevents the
        // null pointer from being used below.
        ASSERT_NE (entry, nullptr);
        // 1, 2 and 3 are markers in the slots beside the source value. Afterwards they tell which
        // slots a run rewrote and which it left or copied unchanged.
        entry->values = { value, 1.0f, 2.0f, 3.0f };
    }

    // Returns a copy made under the lock, so the caller never holds a pointer into a timeline that
    // a run may replace. A block without an entry gives a default measurement.
    LoudnessTimeline::Measurement entry (int block, int type, int channel)
    {
        const std::lock_guard lock (optimisationMutex);
        const auto* e = timeline.getMeasurement (block, type, channel);
        return e != nullptr ? *e : LoudnessTimeline::Measurement {};
    }

    LoudnessTimeline copyTimeline()
    {
        const std::lock_guard lock (optimisationMutex);
        return timeline;
    }

    /** Random Source values for every entry of `blocks` blocks (a few silent ones among them). */
    void fillRandom (int blocks, std::uint32_t seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> level (-70.0f, 0.0f);
        const std::lock_guard lock (optimisationMutex);
        // Asking for the last index first makes the timeline large enough for all blocks, so the
        // lookups in the loop below find an entry for each type and channel.
        ASSERT_NE (timeline.atIndex ((std::int64_t) blocks * timeline.getStride() - 1), nullptr);
        // The fixed loop order and the seed make two engines filled alike hold identical values.
        // Rounding to quarter decibels leaves at most 281 distinct levels, so thousands of blocks
        // contain many ties, and about one value in 50 is silent.
        for (int b = 0; b < blocks; ++b)
            for (const int type : loudnessTypeAutoOrder)
                for (int c = 0; c < timeline.getChannelCount (type); ++c)
                    timeline.getMeasurement (b, type, c)->values[0] =
                        random() % 50 == 0 ? negativeInfinity : std::round (level (random) * 4.0f) / 4.0f;
    }

    // Called at the start of each ranking job, possibly on several threads at once. Set it before
    // starting a run and change it only when none is active, because jobs read it without a lock.
    std::function<void (int, int)> onJob;

protected:
    void optimizerJobStarting (int type, int channel) override
    {
        if (onJob)
            onJob (type, channel);
    }
};

// Compares the stored bits, not the float values, so 0 and -0 count as different and equal NaN
// patterns as the same. The size check comes first because memcmp reads x.size() entries from both
// sides.
bool sameEntries (const LoudnessTimeline& a, const LoudnessTimeline& b)
{
    const auto& x = a.getMeasurements();
    const auto& y = b.getMeasurements();
    return a.getBlockCount() == b.getBlockCount() && x.size() == y.size() &&
           std::memcmp (x.data(), y.data(), x.size() * sizeof (x[0])) == 0;
}
} // namespace

TEST (LoudnessOptimizer, RanksAmongTheInRangeBlocks)
{
    TimelineEngine engine;
    // With "analyzeAll" off, only the selected type is ranked, so the short-term entry written
    // below serves as a bystander that must keep its marker.
    setBoolParam (engine, PARAM_BOOL_ANALYZE_ALL, false);
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MIN_LUFS, -40.0f);
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MAX_LUFS, -10.0f);
    // Channel 0: values with a tie, one below and one above the range, one silent block.
    const float values[] = { -20.0f, -30.0f, -20.0f, -50.0f, -5.0f, negativeInfinity, -12.0f };
    for (int b = 0; b < 7; ++b)
        engine.setSource (b, LOUDNESS_TYPE_MOMENTARY, 0, values[b]);
    engine.setSource (0, LOUDNESS_TYPE_SHORT_TERM, 0, -20.0f);

    ASSERT_TRUE (engine.startOptimizing (true, false));
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);

    // In range: -30, -20, -20, -12 (n = 4). Ranks count the in-range values strictly below.
    const float expected[] = { 1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 0.0f, 4.0f / 3.0f, negativeInfinity, 1.0f };
    // A rank is the number of in-range values strictly below, divided by n - 1 = 3. Both -20
    // blocks have only -30 below them and share 1/3; -12 has three below and gets 1. Blocks
    // outside the range are ranked too: -50 gets 0, and -5 has all four below, which gives 4/3.
    // Silence stays -inf.
    for (int b = 0; b < 7; ++b)
    {
        SCOPED_TRACE (b);
        const auto e = engine.entry (b, LOUDNESS_TYPE_MOMENTARY, 0);
        EXPECT_FLOAT_EQ (e.values[MEASUREMENT_TYPE_NORMAL], expected[b]);
        EXPECT_EQ (e.values[MEASUREMENT_TYPE_SOURCE], values[b]) << "the value stays";
        EXPECT_EQ (e.values[MEASUREMENT_TYPE_TARGET], 2.0f) << "copied unchanged";
        EXPECT_EQ (e.values[MEASUREMENT_TYPE_OUTPUT], negativeInfinity);
    }
    // Channel 1 had no values at all: every rank is -inf. Another type is not touched.
    EXPECT_EQ (engine.entry (0, LOUDNESS_TYPE_MOMENTARY, 1).values[MEASUREMENT_TYPE_NORMAL],
               negativeInfinity);
    EXPECT_EQ (engine.entry (0, LOUDNESS_TYPE_SHORT_TERM, 0).values[MEASUREMENT_TYPE_NORMAL], 1.0f);
}

TEST (LoudnessOptimizer, FewInRangeBlocksAndAnUnboundedRange)
{
    struct Case
    {
        float rangeMin, rangeMax;
        std::vector<float> values;
        std::vector<float> ranks;
        const char* label;
    };
    // One in-range block would make the divisor n - 1 zero, and none would make it negative, so
    // both cases have to yield 0. In the last row three blocks count, so -60, with one value below
    // it, gets 1/2.
    const Case cases[] = {
        { -40.0f, -10.0f, { -20.0f, -50.0f }, { 0.0f, 0.0f }, "a single in-range block ranks 0" },
        { -40.0f, -10.0f, { -60.0f, -5.0f }, { 0.0f, 0.0f }, "no in-range block: every rank 0" },
        { -160.0f,
          40.0f,
          { -150.0f, 30.0f, -60.0f },
          { 0.0f, 1.0f, 0.5f },
          "an unbounded range takes every block" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TimelineEngine engine (1);
        setBoolParam (engine, PARAM_BOOL_ANALYZE_ALL, false);
        setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM_LINKED);
        setFloatParam (engine, PARAM_FLOAT_SOURCE_MIN_LUFS, c.rangeMin);
        setFloatParam (engine, PARAM_FLOAT_SOURCE_MAX_LUFS, c.rangeMax);
        for (int b = 0; b < (int) c.values.size(); ++b)
            engine.setSource (b, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0, c.values[(std::size_t) b]);
        ASSERT_TRUE (engine.startOptimizing (true, true));
        for (int b = 0; b < (int) c.ranks.size(); ++b)
            EXPECT_FLOAT_EQ (engine.entry (b, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0).values[1],
                             c.ranks[(std::size_t) b]);
    }

    // The peak types use the dBFS range.
    TimelineEngine engine (1);
    setBoolParam (engine, PARAM_BOOL_ANALYZE_ALL, false);
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MIN_DBFS, -6.0f);
    setFloatParam (engine, PARAM_FLOAT_SOURCE_MAX_DBFS, 0.0f);
    for (int b = 0; b < 3; ++b)
        engine.setSource (b, LOUDNESS_TYPE_PEAK, 0, -4.0f + (float) b);
    // The levels are -4, -3 and -2, all inside -6 to 0, so the last one has two values below it
    // and ranks 2 / 2 = 1.
    ASSERT_TRUE (engine.startOptimizing (true, true));
    EXPECT_FLOAT_EQ (engine.entry (2, LOUDNESS_TYPE_PEAK, 0).values[1], 1.0f);
}

TEST (LoudnessOptimizer, ParallelRunsEqualSerialRunsBitForBit)
{
    constexpr int blocks = 20000;
    TimelineEngine serial, parallel;
    serial.fillRandom (blocks, 99);
    parallel.fillRandom (blocks, 99);
    // Without this snapshot, two runs that did nothing would also compare equal. The later
    // comparison against it proves that the ranks were really written.
    const auto before = parallel.copyTimeline();
    ASSERT_TRUE (serial.startOptimizing (true, false));
    ASSERT_TRUE (parallel.startOptimizing (true, true));
    const auto a = serial.copyTimeline();
    const auto b = parallel.copyTimeline();
    EXPECT_TRUE (sameEntries (a, b));
    EXPECT_FALSE (sameEntries (a, before)) << "every type was ranked";
    // Every type and channel was ranked ("analyzeAll" is on by default): a finite value has a rank.
    for (const int type : loudnessTypeAutoOrder)
        for (int c = 0; c < b.getChannelCount (type); ++c)
            for (int block : { 0, 7, blocks - 1 })
            {
                const auto e = parallel.entry (block, type, c);
                // Silent blocks must have a non-finite rank and all others a finite one. Testing
                // the two for equality covers both cases without knowing which blocks the seed
                // made silent.
                EXPECT_EQ (std::isfinite (e.values[MEASUREMENT_TYPE_SOURCE]),
                           std::isfinite (e.values[MEASUREMENT_TYPE_NORMAL]))
                    << type << " " << c << " " << block;
            }
}

TEST (LoudnessOptimizer, NothingToRankIsDoneAtOnce)
{
    // An empty timeline: nothing ranked, nothing published, OPTIMIZED; the progress reads 1, not 0/0.
    TimelineEngine engine;
    // Both variables are atomic because a job on another thread may read them while the callback
    // writes. The starting value of -1 cannot be mistaken for a reported progress of 1.
    std::atomic<bool> polled { false };
    std::atomic<float> seen { -1.0f };
    engine.onJob = [&] (int, int) {
        // Holds the first job until the run has polled once.
        const auto start = std::chrono::steady_clock::now();
        // The time limit keeps the test from hanging if the callback is never called; the check on
        // `polled` then fails instead.
        while (! polled && std::chrono::steady_clock::now() - start < std::chrono::seconds (10))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    EXPECT_TRUE (engine.startOptimizing (true, true, [&] (float p) {
        seen = p;
        polled = true;
        return true;
    }));
    EXPECT_TRUE (polled.load());
    EXPECT_EQ (seen.load(), 1.0f);
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
    EXPECT_EQ (engine.copyTimeline().getBlockCount(), 0);
}

TEST (LoudnessOptimizer, CancelledOrFailedRunsPublishNothing)
{
    enum class Fault
    {
        cancel,
        throwParallel,
        throwSerial,
        stateChanged
    };
    const std::pair<Fault, const char*> cases[] = {
        { Fault::cancel, "cancelled from the callback" },
        { Fault::throwParallel, "a job throws (parallel)" },
        { Fault::throwSerial, "a job throws (serial)" },
        { Fault::stateChanged, "the state changes during the run" },
    };
    for (const auto& [fault, label] : cases)
    {
        SCOPED_TRACE (label);
        TimelineEngine engine;
        // The run starts from real data and the ANALYZED state, so both a partly published
        // timeline and a state that was not put back would be visible afterwards.
        engine.fillRandom (2000, 5);
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
        const auto before = engine.copyTimeline();
        RecordingListener listener;
        // Declared after the listener, so it is destroyed first and the engine never keeps a
        // listener that no longer exists.
        const ScopedEngineListener registration (engine, listener);

        std::atomic<int> calls { 0 };
        Loudness::Progress progress;
        bool parallel = true;
        switch (fault)
        {
            case Fault::cancel:
                // Holding the jobs until the first callback guarantees that the run is still going
                // when it is cancelled.
                engine.onJob = [&] (int, int) {
                    while (calls == 0)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                };
                // Only the first call returns false, which asks for cancellation; any later call
                // would return true. One refusal therefore has to be enough to end the run.
                progress = [&] (float) { return ++calls > 1; };
                break;
            case Fault::throwSerial:
                parallel = false;
                [[fallthrough]];
            case Fault::throwParallel:
                // Only the jobs of one type throw, so others can finish normally, and their
                // results must be discarded as well. The exception has to end up as a false return
                // value and must not reach the caller.
                engine.onJob = [] (int type, int) {
                    if (type == LOUDNESS_TYPE_RMS)
                        throw std::runtime_error ("job failure");
                };
                break;
            case Fault::stateChanged:
                // The state is changed from inside a job, while the run is under way. The run must
                // then give up and leave NONE in place, not restore the ANALYZED it started from.
                engine.onJob = [&] (int type, int channel) {
                    if (type == LOUDNESS_TYPE_MOMENTARY && channel == 0)
                        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
                };
                break;
        }
        EXPECT_FALSE (engine.startOptimizing (true, parallel, progress));
        EXPECT_TRUE (sameEntries (engine.copyTimeline(), before)) << "nothing published";
        const int expectedState = fault == Fault::stateChanged ? LOUDNESS_OPTIMIZATION_STATE_NONE
                                                               : LOUDNESS_OPTIMIZATION_STATE_ANALYZED;
        EXPECT_EQ (engine.getOptimizationState(), expectedState) << "never marked optimised";
        // The final state alone would not reveal a brief switch to OPTIMIZED, so the states
        // announced to the listener are checked too.
        for (const auto& change : listener.optimizationChanges)
            EXPECT_NE (change.second, LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
    }
}

TEST (LoudnessOptimizer, RunsWithoutWaitingAndIsWaitedFor)
{
    TimelineEngine engine;
    engine.fillRandom (5000, 11);
    std::atomic<bool> release { false };
    engine.onJob = [&] (int, int) {
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    // The jobs cannot finish before `release` is set, so the OPTIMIZING state checked next does
    // not depend on timing.
    ASSERT_TRUE (engine.startOptimizing (false, true));
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
    // Releasing from another thread, a little later, lets this thread reach the wait while the
    // jobs are still held. Setting the flag here first might let the run finish before the wait
    // begins.
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        release = true;
    });
    // Waiting ends the run as ANALYZED, its ranks published.
    engine.waitForOptimization();
    // The thread must be joined before it is destroyed, because destroying a joinable std::thread
    // terminates the program.
    releaser.join();
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    EXPECT_EQ (engine.entry (0, LOUDNESS_TYPE_MOMENTARY, 0).values[MEASUREMENT_TYPE_OUTPUT],
               negativeInfinity);

    // A second start waits for the first; destruction waits for a run nobody waited for.
    engine.onJob = nullptr;
    // The hook was cleared while no run was active. The next call comes straight after this one
    // and asks to wait, so it ends as OPTIMIZED, unlike the run above that was started without
    // waiting.
    ASSERT_TRUE (engine.startOptimizing (false, true));
    ASSERT_TRUE (engine.startOptimizing (true, true));
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZED);
    ASSERT_TRUE (engine.startOptimizing (false, true));
}
} // namespace MARIVANE_UNITY_ID
