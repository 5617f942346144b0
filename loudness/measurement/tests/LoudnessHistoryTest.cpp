#include "loudness/measurement/LoudnessHistory.h"

#include "RecordsTestHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int source = MEASUREMENT_TYPE_SOURCE;
constexpr int output = MEASUREMENT_TYPE_OUTPUT;

// A host whose history is sized by hop, history length (both in samples) and FFT size index.
struct HistoryFixture
{
    HistoryFixture (int hop, int historySamples, int fftIndex = 0, int channels = 2) : host (channels)
    {
        auto& p = host.params;
        p.setInt (PARAM_INT_BLOCK_SIZE_UNITS, 0, false, nullptr);
        p.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, (float) hop);
        p.setInt (PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0, false, nullptr);
        p.setFloat (PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, (float) historySamples);
        p.setInt (PARAM_INT_FFT_WINDOW_SIZE, fftIndex, false, nullptr);
        p.setInt (PARAM_INT_FFT_WINDOW_TYPE, 0, false, nullptr);
        EXPECT_TRUE (history.configure (true, true));
    }

    // A pool window of (channel, type) holding `value` in every bin.
    float* spectrum (int channel, int type, float value)
    {
        float* window = history.getWindowPool (type)->acquireWindow (channel, true);
        EXPECT_NE (window, nullptr);
        if (window != nullptr)
            std::fill (window, window + history.getFft (type).getSize(), value);
        return window;
    }

    int freeWindows (int channel, int type)
    {
        return history.getWindowPool (type)->getBuffer (channel).getNumFree();
    }

    RecordsTestHost host;
    LoudnessHistory& history = host.history;
};
} // namespace

TEST (LoudnessHistory, DefaultSizesAtFortyEightKilohertz)
{
    RecordsTestHost host;
    ASSERT_TRUE (host.history.configure (true, true));
    const auto& h = host.history;
    // 30 ms hops (1440 samples), 0.4 s of history, a 1250 ms guard window, an 8192-point Hann FFT.
    EXPECT_EQ (h.getHopSamples(), 1440);
    EXPECT_EQ (h.getHistoryBlocks(), 13);
    EXPECT_EQ (h.getGuardBlocks(), 41);
    EXPECT_EQ (h.getFramesPerGroup(), 1);
    EXPECT_EQ (host.history.getFft (source).getSize(), 8192);
    EXPECT_EQ (host.history.getFft (output, true).getSize(), 8192);
    EXPECT_EQ (host.history.getWindowPool (source)->getWindowCount(), 2 * LoudnessHistory::windowsPerChannel);
    EXPECT_EQ (host.history.getWindowPool (MEASUREMENT_TYPE_NORMAL), nullptr);
    EXPECT_EQ (host.history.getJobQueue (MEASUREMENT_TYPE_TARGET)->getInterval(), 1440.0);
    EXPECT_EQ (host.history.getHistoryMaximum().getNumLanes(), 2u);
    EXPECT_GE (host.history.getChannelCurve (1).capacity(), LoudnessHistory::curveReserve);
    for (int c = 0; c < 2; ++c)
        for (int m = 0; m < numMeasurementTypes; ++m)
        {
            EXPECT_EQ (h.getWeight (c, m), 0.0f);
            EXPECT_EQ (h.getLane (c, m)->frames.capacity(), 13u);
            EXPECT_EQ (host.history.getPeak (c, m)[0], -inf);
        }
}

TEST (LoudnessHistory, SizesFollowTheParameters)
{
    struct Case
    {
        int hop, historySamples;
        int historyBlocks, framesPerGroup;
        const char* label;
    };
    const Case cases[] = {
        { 480, 100, 1, 1, "history shorter than a hop" },
        { 2048, 20 * 2048, 20, 1, "long hops: one spectrum per hop" },
        { 32, 6400, 200, 17, "32-sample hops: 17 spectra per group (90 a second)" },
        { 32, 320, 10, 2, "a quarter of the history limits the group" },
        { 160, 1920, 12, 3, "12 blocks, groups of 3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        HistoryFixture f (c.hop, c.historySamples);
        EXPECT_EQ (f.history.getHistoryBlocks(), c.historyBlocks);
        EXPECT_EQ (f.history.getFramesPerGroup(), c.framesPerGroup);
    }

    // fftWindowSize: index 4 is 2048, 9 is 65536, out of range 2048.
    for (auto [index, size] : { std::pair { 4, 2048 }, { 9, 65536 }, { 12, 2048 } })
    {
        HistoryFixture f (2048, 4096, index, 1);
        EXPECT_EQ (f.history.getFft (source).getSize(), size);
    }

    LoudnessHistory detached;
    EXPECT_FALSE (detached.configure (true, true));
}

TEST (LoudnessHistory, WeightsRiseToTheHistoryLengthWithSingleFrameGroups)
{
    HistoryFixture f (480, 6 * 480); // 6 blocks, framesPerGroup 1
    ASSERT_EQ (f.history.getFramesPerGroup(), 1);
    const int allFree = f.freeWindows (0, source);
    for (int i = 1; i <= 10; ++i)
    {
        f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
        EXPECT_EQ (f.history.getWeight (0, source), (float) std::min (i, 6)) << i;
        EXPECT_FLOAT_EQ (f.history.getSum (0, source)[3], (float) std::min (i, 6)) << i;
    }
    EXPECT_EQ (f.history.getPushCount (0, source), 10);
    EXPECT_EQ (f.freeWindows (0, source), allFree - 6) << "exactly the ring's windows are out";
    EXPECT_EQ (f.history.getWeight (1, source), 0.0f) << "other channels untouched";
}

TEST (LoudnessHistory, GroupsOfThreeOccupyEveryThirdSlot)
{
    HistoryFixture f (160, 1920); // 12 blocks, framesPerGroup 3
    ASSERT_EQ (f.history.getFramesPerGroup(), 3);
    const int allFree = f.freeWindows (1, output);
    for (int i = 0; i < 12; ++i)
        f.history.accumulate (1, output, f.spectrum (1, output, 2.0f), false);

    const auto* lane = f.history.getLane (1, output);
    ASSERT_EQ (lane->frames.size(), 12u);
    for (std::size_t slot = 0; slot < 12; ++slot)
    {
        SCOPED_TRACE (slot);
        const bool full = slot % 3 == 2;
        EXPECT_EQ (lane->frames[slot].spectrum != nullptr, full);
        EXPECT_EQ (lane->frames[slot].weight, full ? 3 : 0);
    }
    EXPECT_EQ (f.history.getWeight (1, output), 12.0f);
    EXPECT_FLOAT_EQ (f.history.getSum (1, output)[0], 24.0f);
    EXPECT_EQ (f.freeWindows (1, output), allFree - 4) << "one buffer per completed group";

    // Past the ring's length the leaving groups are subtracted again: the sum stays the last 12 spectra.
    for (int i = 0; i < 9; ++i)
        f.history.accumulate (1, output, f.spectrum (1, output, 1.0f), false);
    EXPECT_EQ (f.history.getWeight (1, output), 12.0f);
    EXPECT_FLOAT_EQ (f.history.getSum (1, output)[0], 9.0f + 3.0f * 2.0f);
    EXPECT_EQ (f.freeWindows (1, output), allFree - 4);
}

TEST (LoudnessHistory, HoldKeepsEverythingButStillReturnsWindows)
{
    HistoryFixture f (480, 4 * 480);
    f.host.params.setHistogramHold (true);
    const int allFree = f.freeWindows (0, source);
    for (int i = 0; i < 10; ++i)
        f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    EXPECT_EQ (f.history.getWeight (0, source), 10.0f);
    EXPECT_FLOAT_EQ (f.history.getSum (0, source)[0], 10.0f);
    EXPECT_EQ (f.freeWindows (0, source), allFree - 4);

    // Shrinking the history drops old frames without lowering the sum while hold is on.
    f.host.params.setFloat (PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, 2.0f * 480);
    ASSERT_TRUE (f.history.configure (false, false));
    EXPECT_EQ (f.history.getHistoryBlocks(), 2);
    EXPECT_EQ (f.history.getLane (0, source)->frames.size(), 1u);
    EXPECT_FLOAT_EQ (f.history.getSum (0, source)[0], 10.0f);
    EXPECT_EQ (f.freeWindows (0, source), allFree - 1);

    // Without hold the drained frames leave the sum.
    f.host.params.setHistogramHold (false);
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    f.host.params.setFloat (PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, 480.0f);
    ASSERT_TRUE (f.history.configure (false, false));
    EXPECT_EQ (f.history.getLane (0, source)->frames.size(), 0u);
    // 10 held, 2 more added, then both frames left in the ring drained.
    EXPECT_FLOAT_EQ (f.history.getSum (0, source)[0], 12.0f - 1.0f - 1.0f - 1.0f);
    EXPECT_EQ (f.freeWindows (0, source), allFree);
}

TEST (LoudnessHistory, PeakHoldFollowsTheAverageOnlyWhenShown)
{
    HistoryFixture f (480, 4 * 480);
    f.history.accumulate (0, source, f.spectrum (0, source, 4.0f), false);
    EXPECT_EQ (f.history.getPeak (0, source)[0], -inf) << "showSpectrumPeak is off";

    f.host.params.setShowSpectrumPeak (true);
    f.history.accumulate (0, source, f.spectrum (0, source, 2.0f), false);
    EXPECT_FLOAT_EQ (f.history.getPeak (0, source)[0], 3.0f) << "sum 6 over weight 2";
    f.history.accumulate (0, source, f.spectrum (0, source, 0.0f), false);
    EXPECT_FLOAT_EQ (f.history.getPeak (0, source)[0], 3.0f) << "a lower average keeps the peak";

    f.history.resetPeaks();
    for (int m = 0; m < numMeasurementTypes; ++m)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (f.history.getPeak (c, m)[5], -inf);
    EXPECT_EQ (f.history.getPeak (1, output, true)[5], -inf);
    EXPECT_EQ (f.history.getPushCount (0, source, true), 0) << "aux only for Output";
    EXPECT_EQ (f.history.getPeak (0, source, true), nullptr);

    // Peaks of the auxiliary Output lanes follow their own sum with the Output weight.
    auto& aux = f.history.getLaneSet (output, true);
    std::fill (aux.lanes[0].sum.begin(), aux.lanes[0].sum.end(), 8.0f);
    f.history.holdPeak (0, output, true);
    EXPECT_FLOAT_EQ (f.history.getPeak (0, output, true)[0], 8.0f);
    const std::vector<float> values (aux.fft.getSize(), 10.0f);
    LoudnessHistory::holdLanePeak (aux, 0, values.data(), 2.0f);
    EXPECT_FLOAT_EQ (f.history.getPeak (0, output, true)[1], 8.0f);
    LoudnessHistory::holdLanePeak (aux, 0, values.data(), 1.0f);
    EXPECT_FLOAT_EQ (f.history.getPeak (0, output, true)[1], 10.0f);

    LoudnessHistory::resetPeaksLocked (&f.host);
    EXPECT_EQ (f.history.getPeak (0, output, true)[1], -inf);
}

TEST (LoudnessHistory, MissingSpectraOccupySlotsWithoutLeakingWindows)
{
    HistoryFixture f (160, 1920); // groups of 3
    const int allFree = f.freeWindows (0, source);

    // A group opened by a missing spectrum gets no buffer; its later spectra go back unsummed.
    f.history.accumulate (0, source, nullptr, false);
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    EXPECT_EQ (f.history.getLane (0, source)->frames.size(), 3u);
    EXPECT_EQ (f.history.getWeight (0, source), 0.0f);
    EXPECT_EQ (f.history.getSum (0, source)[0], 0.0f);
    EXPECT_EQ (f.freeWindows (0, source), allFree);

    // A group whose last spectrum is missing is not complete: nothing enters the sum, the buffer returns.
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    f.history.accumulate (0, source, nullptr, false);
    EXPECT_EQ (f.history.getWeight (0, source), 0.0f);
    EXPECT_EQ (f.history.getSum (0, source)[0], 0.0f);
    EXPECT_EQ (f.freeWindows (0, source), allFree);

    // An open group and queued jobs hand their windows back when the history is reconfigured.
    f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);
    f.history.getJobQueue (source)->push (0, f.spectrum (0, source, 1.0f), source, false, 0.0);
    EXPECT_EQ (f.freeWindows (0, source), allFree - 2);
    ASSERT_TRUE (f.history.configure (false, false));
    EXPECT_EQ (f.freeWindows (0, source), allFree);
    EXPECT_EQ (f.history.getJobQueue (source)->getNumJobs(), 0u);

    // Out-of-range channels and types are ignored.
    f.history.accumulate (7, source, nullptr, false);
    f.history.accumulate (0, 9, nullptr, false);
    f.history.runSpectrumJob (-1, source, nullptr);
}

TEST (LoudnessHistory, DirectSpectraStayInTheSum)
{
    HistoryFixture f (480, 2 * 480);
    std::vector<float> spectrum ((std::size_t) f.history.getFft (source).getSize(), 0.5f);
    for (int i = 0; i < 5; ++i)
        f.history.accumulate (1, source, spectrum.data(), true);
    EXPECT_EQ (f.history.getWeight (1, source), 5.0f);
    EXPECT_FLOAT_EQ (f.history.getSum (1, source)[2], 2.5f);
    EXPECT_EQ (f.history.getLane (1, source)->frames.size(), 0u);
}

TEST (LoudnessSpectrumQueue, StampsFlushesAndDropsWithoutLosingWindows)
{
    HistoryFixture f (480, 4 * 480);
    auto& queue = *f.history.getJobQueue (source);
    queue.setInterval (0.0);
    EXPECT_EQ (queue.push (0, nullptr, source, true, 10.0), 10.0);
    EXPECT_EQ (queue.push (0, nullptr, source, true, 10.0), 10.0) << "exactly at the last tick";
    EXPECT_EQ (queue.push (0, nullptr, source, true, 5.0), 10.0) << "earlier than the last tick";
    queue.setInterval (100.0);
    EXPECT_EQ (queue.push (0, nullptr, source, true, 50.0), 10.0) << "within the interval";
    EXPECT_EQ (queue.getNextJobTime(), 10.0);

    const auto pushesBefore = f.history.getPushCount (0, source);
    queue.flush (false, 77.0);
    EXPECT_EQ (queue.getNumJobs(), 0u);
    EXPECT_EQ (queue.getLastTick(), 77.0);
    EXPECT_EQ (f.history.getPushCount (0, source), pushesBefore) << "dropped, not accumulated";

    // A full ring is flushed at the next push: computed offline, dropped in real time.
    for (bool offline : { true, false })
    {
        SCOPED_TRACE (offline);
        const auto before = f.history.getPushCount (1, source);
        for (std::size_t i = 0; i < LoudnessSpectrumQueue::jobCapacity + 1; ++i)
            queue.push (1, nullptr, source, offline, 1.0);
        EXPECT_EQ (queue.getNumJobs(), 1u);
        EXPECT_EQ (f.history.getPushCount (1, source) - before,
                   offline ? (std::int64_t) LoudnessSpectrumQueue::jobCapacity : 0);
        queue.flush (false, 0.0);
    }

    // Dropped jobs hand their windows back.
    const int allFree = f.freeWindows (0, source);
    for (int i = 0; i < 5; ++i)
        queue.push (0, f.spectrum (0, source, 1.0f), source, false, 0.0);
    EXPECT_EQ (f.freeWindows (0, source), allFree - 5);
    queue.flush (false, 0.0);
    EXPECT_EQ (f.freeWindows (0, source), allFree);
}

TEST (LoudnessSpectrumQueue, RendererTakesOnlyDueJobsAndHandsThemBack)
{
    HistoryFixture f (480, 4 * 480);
    auto& queue = *f.history.getJobQueue (output);
    queue.setInterval (0.0);
    queue.push (0, nullptr, output, false, 0.0);    // due from the clock's start
    queue.push (0, nullptr, output, false, 1.0e15); // far in the future
    LoudnessHistory::TakenJob job;
    ASSERT_TRUE (f.history.takeDueJob (job));
    EXPECT_FALSE (f.history.takeDueJob (job)) << "the second job is not due";
    f.history.completeJob (job, nullptr, 0);
    EXPECT_EQ (f.history.getPushCount (0, output), 1);
    EXPECT_EQ (queue.getNumJobs(), 1u);
    EXPECT_EQ (f.history.getNextJobTime(), f.history.getJobClock()) << "the Source queue is empty";

    // The clocks advance by their interval while jobs are delayed.
    queue.setInterval (480.0);
    queue.discard();
    const double tick = queue.getLastTick();
    f.history.advanceJobClocks();
    EXPECT_EQ (queue.getLastTick(), tick + 480.0);
    f.history.setDelayJobs (false);
    f.history.advanceJobClocks();
    EXPECT_EQ (queue.getLastTick(), tick + 480.0);
}

TEST (LoudnessSpectrumQueue, AJobTakenBeforeARebuildIsForgottenAndOneWithinItsGenerationAccumulates)
{
    HistoryFixture f (480, 4 * 480);
    auto& queue = *f.history.getJobQueue (source);
    queue.setInterval (0.0);
    const int allFree = f.freeWindows (0, source);
    const int bins = f.history.getFft (source).getNumBins();
    const std::vector<float> magnitudes ((std::size_t) bins, 2.0f);

    queue.push (0, f.spectrum (0, source, 1.0f), source, false, 0.0);
    LoudnessHistory::TakenJob job;
    ASSERT_TRUE (f.history.takeDueJob (job));
    EXPECT_EQ (f.freeWindows (0, source), allFree - 1) << "lent while the renderer transforms it";
    ASSERT_TRUE (f.history.configure (true, true));
    EXPECT_NE (job.generation, f.history.getStorageGeneration());
    EXPECT_EQ (f.freeWindows (0, source), allFree) << "the rebuild freed every window";
    f.history.completeJob (job, magnitudes.data(), bins);
    f.history.dropJob (job);
    EXPECT_EQ (f.freeWindows (0, source), allFree) << "a forgotten window is not handed back twice";
    EXPECT_EQ (f.history.getPushCount (0, source), 0);

    // Within one generation the magnitudes enter the moving sum (one spectrum per group here).
    queue.push (0, f.spectrum (0, source, 1.0f), source, false, 0.0);
    ASSERT_TRUE (f.history.takeDueJob (job));
    f.history.completeJob (job, magnitudes.data(), bins);
    EXPECT_EQ (f.history.getPushCount (0, source), 1);
    EXPECT_FLOAT_EQ (f.history.getSum (0, source)[5], 2.0f);
    // A wrong bin count sends the window back unused; a dropped job too.
    queue.push (0, f.spectrum (0, source, 1.0f), source, false, 0.0);
    ASSERT_TRUE (f.history.takeDueJob (job));
    f.history.completeJob (job, magnitudes.data(), bins - 1);
    queue.push (0, f.spectrum (0, source, 1.0f), source, false, 0.0);
    ASSERT_TRUE (f.history.takeDueJob (job));
    f.history.dropJob (job);
    EXPECT_EQ (f.history.getPushCount (0, source), 1);
    EXPECT_EQ (f.freeWindows (0, source), allFree - 1) << "only the ring slot's window is still out";
}

TEST (LoudnessSpectrumQueue, MagnitudeOfAFullScaleSineIsOne)
{
    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (2048, 0, 0.0));
    constexpr int bin = 37;
    std::vector<float> frame (2048);
    for (int i = 0; i < 2048; ++i)
        frame[(std::size_t) i] = (float) std::sin (2.0 * std::numbers::pi * bin * i / 2048.0);
    computeMagnitudeSpectrum (fft, frame.data(), frame.data());
    EXPECT_NEAR (frame[bin], 1.0f, 1.0e-4f);
    EXPECT_NEAR (frame[bin + 3], 0.0f, 1.0e-4f);

    PluginFFT unprepared;
    computeMagnitudeSpectrum (unprepared, frame.data(), frame.data()); // quietly nothing
}

TEST (LoudnessHistory, SteadyFeedingAllocatesNothing)
{
    HistoryFixture f (480, 8 * 480, 4);
    auto& queue = *f.history.getJobQueue (output);
    for (int warm = 0; warm < 20; ++warm)
        f.history.runSpectrumJob (0, output, f.spectrum (0, output, 1.0f));

    allocation_counter::ScopedCount counter;
    for (int hop = 0; hop < 200; ++hop)
    {
        auto* pool = f.history.getWindowPool (output);
        for (int c = 0; c < 2; ++c)
        {
            pool->write (c, nullptr, 480);
            queue.push (c, pool->acquireWindow (c, true), output, false, hop * 480.0);
        }
        if (hop % 4 == 3)
            queue.flush (true, hop * 480.0);
        f.history.advanceJobClocks();
    }
    queue.flush (true, 0.0);
    EXPECT_EQ (counter.allocations(), 0u);
}
} // namespace MARIVANE_UNITY_ID
