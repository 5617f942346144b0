#include "loudness/measurement/LoudnessHistory.h"
#include "loudness/measurement/LoudnessSpectrumJobRunner.h"
#include "loudness/measurement/LoudnessSpectrumQueue.h"

#include "RecordsTestHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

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
    // 13 groups in the ring, the open one, half a second of 30 ms hops waiting for the reader and the
    // window being queued.
    EXPECT_EQ (host.history.getWindowPool (source)->getWindowCount(), 13 + 1 + 17 + 1);
    EXPECT_EQ (host.history.getJobQueue (source)->getCapacity(), 2u * 17u);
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

// A channel's pool lends what a reader of its spectra can use at once: the groups its ring keeps, the open
// group, the jobs of half a second of hops waiting for the reader and the one being queued, within a byte
// budget per channel and per pool; so the windows grow with the channels, not with their square.
TEST (LoudnessHistory, WindowsFollowWhatAReaderCanUse)
{
    struct Case
    {
        int channels, hop, historySamples, fftIndex;
        int windows, jobs;
        const char* label;
    };
    const Case cases[] = {
        { 2, 480, 4 * 480, 0, 4 + 2 + 50, 50, "4 groups, 50 hops in half a second" },
        { 12, 480, 4 * 480, 0, 4 + 2 + 50, 50, "7.1.4: the same per channel" },
        { 64, 480, 4 * 480, 0, 4 + 2 + 50, 50, "64 channels: the same per channel" },
        { 2, 32, 6400, 0, 12 + 2 + 128, 128, "groups of 17; the waiting jobs capped" },
        { 2, 24000, 24000, 0, 1 + 2 + 8, 8, "one group; at least 8 waiting jobs" },
        { 2, 2048, 100 * 2048, 9, 32, 12, "65536-point windows: 8 MB per channel" },
        { 16, 2048, 100 * 2048, 9, 16, 12, "65536-point windows: 64 MB per pool" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        HistoryFixture f (c.hop, c.historySamples, c.fftIndex, c.channels);
        auto& h = f.history;
        for (int type : { source, output })
        {
            EXPECT_EQ (h.getWindowPool (type)->getNumChannels(), c.channels);
            EXPECT_EQ (h.getWindowPool (type)->getWindowCount(), c.windows);
            EXPECT_EQ (h.getJobQueue (type)->getCapacity(), (std::size_t) (c.channels * c.jobs));
        }
        const auto windowBytes = (std::size_t) h.getWindowPool (source)->getPaddedInterval() * sizeof (float);
        EXPECT_LE ((std::size_t) c.windows * windowBytes, LoudnessHistory::windowBytesPerChannel);
        EXPECT_LE ((std::size_t) (c.windows * c.channels) * windowBytes, LoudnessHistory::windowBytesPerPool);
        // Target spectra never come through windows: its pool lends none and its queue takes no job.
        EXPECT_EQ (h.getWindowPool (MEASUREMENT_TYPE_TARGET)->getNumChannels(), 0);
        EXPECT_EQ (h.getJobQueue (MEASUREMENT_TYPE_TARGET)->getCapacity(), 0u);
    }

    // Nothing reads the spectra: no windows, no room for jobs, no lanes, FFTs or curve reserves; a few
    // kilobytes for twelve channels (the lanes and FFTs alone would take megabytes). A reader's arrival
    // brings them back with the next full configuration.
    RecordsTestHost quiet (12);
    quiet.history.setWindowsWanted (false);
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    };
    const double before = heapInUse();
    ASSERT_TRUE (quiet.history.configure (true, true));
    EXPECT_LT (heapInUse() - before, 64.0e3);
    EXPECT_FALSE (quiet.history.hasWindows());
    EXPECT_EQ (quiet.history.getJobQueue (source)->getCapacity(), 0u);
    EXPECT_EQ (quiet.history.getSum (0, source), nullptr);
    EXPECT_EQ (quiet.history.getPeak (11, output, true), nullptr);
    EXPECT_EQ (quiet.history.getJobTransform().size, 0);
    const std::vector<float> spectrum (4097, 1.0f);
    quiet.history.accumulateDirectSum (0, source, spectrum.data(), 4097, 1.0f);
    EXPECT_EQ (quiet.history.getWeight (0, source), 0.0f) << "nothing accumulates without lanes";
    quiet.history.setWindowsWanted (true);
    ASSERT_TRUE (quiet.history.configure (true, true));
    EXPECT_TRUE (quiet.history.hasWindows());
    EXPECT_NE (quiet.history.getSum (11, output), nullptr);
    EXPECT_EQ (quiet.history.getJobTransform().size, 8192);
}

// The heap a full configuration takes grows by the same amount for every channel added (mallinfo2 on this
// thread's configure; nothing else runs meanwhile).
TEST (LoudnessHistory, ConfiguringTakesMemoryLinearInChannels)
{
    // The heap is read through mallinfo2, which a sanitizer's allocator does not keep.
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    };
    const auto configured = [&] (int channels) {
        RecordsTestHost host (channels);
        const double before = heapInUse();
        EXPECT_TRUE (host.history.configure (true, true));
        EXPECT_TRUE (host.history.hasWindows());
        return heapInUse() - before;
    };
    const double two = configured (2), six = configured (6), twelve = configured (12),
                 sixteen = configured (16);
    const double perChannel = (six - two) / 4.0;
    ASSERT_GT (perChannel, 0.0);
    // A cost quadratic in channels would make each step's share per channel grow with the count.
    EXPECT_NEAR ((twelve - six) / 6.0, perChannel, 0.1 * perChannel);
    EXPECT_NEAR ((sixteen - twelve) / 4.0, perChannel, 0.1 * perChannel);
    // At the defaults a channel's windows in both fed pools: 2 x 32 windows of 8192 floats, 2 MB.
    EXPECT_LT (perChannel, 4.0e6);
}

// Lengthening the history beyond what the pools lend rebuilds them (the ring would otherwise run out of
// windows and hold less than the history); shortening keeps them and what the rings hold.
TEST (LoudnessHistory, AHistoryThePoolsCannotServeIsRebuiltAndAShorterOneKeepsThem)
{
    HistoryFixture f (480, 4 * 480);
    const int windows = f.history.getWindowPool (source)->getWindowCount();
    for (int i = 0; i < 3; ++i)
        f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false);

    f.host.params.setFloat (PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, 2.0f * 480);
    EXPECT_TRUE (f.history.canConfigureInPlace());
    ASSERT_TRUE (f.history.configure (false, false));
    EXPECT_EQ (f.history.getWindowPool (source)->getWindowCount(), windows) << "kept";
    EXPECT_EQ (f.history.getWeight (0, source), 1.0f) << "the newest frame stays in the ring";

    f.host.params.setFloat (PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, 400.0f * 480);
    EXPECT_FALSE (f.history.canConfigureInPlace());
    const auto generation = f.history.getStorageGeneration();
    ASSERT_TRUE (f.history.configure (false, false));
    EXPECT_NE (f.history.getStorageGeneration(), generation) << "rebuilt";
    EXPECT_EQ (f.history.getWindowPool (source)->getWindowCount(), 400 / 2 + 2 + 50) << "groups of 2";
    EXPECT_TRUE (f.history.canConfigureInPlace());

    // Another channel count is never configured in place.
    f.host.channelCount = 3;
    EXPECT_FALSE (f.history.canConfigureInPlace());
}

// Offline (an export, a capture) every channel queues a job a hop; a full queue is run before a pool runs
// dry, so no spectrum goes without a window however long the reader stays away.
TEST (LoudnessHistory, OfflineJobsRunBeforeThePoolsRunDry)
{
    for (int channels : { 1, 2, 12 })
    {
        SCOPED_TRACE (channels);
        HistoryFixture f (160, 1920, 0, channels); // groups of 3 in 12 blocks
        const std::vector<float> hop (160, 0.25f);
        int missing = 0;
        for (int i = 0; i < 2000; ++i)
        {
            for (int type : { source, output })
                for (int c = 0; c < channels; ++c)
                {
                    auto* pool = f.history.getWindowPool (type);
                    pool->write (c, hop.data(), (int) hop.size());
                    float* window = pool->acquireWindow (c, true);
                    missing += window == nullptr ? 1 : 0;
                    f.history.queueSpectrum (c, type, window, true);
                }
            f.history.advanceJobClocks();
        }
        EXPECT_EQ (missing, 0);
        f.history.flushSpectra();
        EXPECT_EQ (f.history.getWeight (channels - 1, output), 12.0f) << "a full ring";
    }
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

    // A reset in runs: each run resets its values only, values past the buffer are left out, and the
    // runs together reset the whole lane.
    const int length = f.history.getPeakLength (0, output, true);
    ASSERT_GT (length, 2);
    EXPECT_EQ (f.history.getPeakLength (0, source, true), 0) << "aux only for Output";
    f.history.resetPeakRange (0, output, true, 0, 1);
    EXPECT_EQ (f.history.getPeak (0, output, true)[0], -inf);
    EXPECT_FLOAT_EQ (f.history.getPeak (0, output, true)[1], 10.0f);
    f.history.resetPeakRange (0, output, true, 1, length);
    for (int i = 0; i < length; ++i)
        EXPECT_EQ (f.history.getPeak (0, output, true)[i], -inf) << i;
    f.history.resetPeakRange (0, output, true, length, 5);
    f.history.resetPeakRange (0, output, true, -3, 2);
    f.history.resetPeakRange (9, output, true, 0, 1);

    // A run leaves its lane's peak due for the next hold: a hold between two runs is made again.
    f.history.accumulate (0, source, f.spectrum (0, source, 2.0f), false);
    EXPECT_FALSE (f.history.isPeakHoldDue (0, source)) << "the accumulation held the peak";
    const auto changes = f.history.getLaneChanges (0, source, false);
    f.history.resetPeakRange (0, source, false, 0, 1);
    EXPECT_TRUE (f.history.isPeakHoldDue (0, source));
    EXPECT_NE (f.history.getLaneChanges (0, source, false), changes) << "a reader sees the change";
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
        const auto capacity = queue.getCapacity();
        ASSERT_GT (capacity, 0u);
        for (std::size_t i = 0; i < capacity + 1; ++i)
            queue.push (1, nullptr, source, offline, 1.0);
        EXPECT_EQ (queue.getNumJobs(), 1u);
        EXPECT_EQ (f.history.getPushCount (1, source) - before, offline ? (std::int64_t) capacity : 0);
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

namespace
{
using StagedProgress = LoudnessHistory::StagedProgress;

// A job of (channel, type) with a window from the fixture's pool, or one without a window.
LoudnessHistory::TakenJob makeJob (HistoryFixture& f, int channel, int type, bool withWindow)
{
    return { channel,
             type,
             withWindow ? f.spectrum (channel, type, -1.0f) : nullptr,
             f.history.getStorageGeneration() };
}

// Magnitudes that differ from bin to bin and from job to job; every fifth job is tiny, so that the
// subtraction of a leaving group meets the residue threshold.
std::vector<float> jobMagnitudes (int bins, int job)
{
    std::vector<float> values ((std::size_t) bins);
    const float scale = job % 5 == 4 ? 1.0e-7f : 1.0f;
    for (int i = 0; i < bins; ++i)
        values[(std::size_t) i] =
            scale * (0.1f + std::fabs (std::sin (0.37f * (float) (i + 1) * (float) (job + 3))));
    return values;
}

// Runs a staged accumulation to its end, checking that no run passes over more than `runBins` bins and
// that the lane stays as it was until the last step; returns the last progress.
StagedProgress
runStaged (HistoryFixture& f, LoudnessHistory::StagedAccumulation& staged, int runBins, int bins, int& steps)
{
    const auto* lane = f.history.getLane (staged.job.channel, staged.job.measurementType);
    const std::vector<float> before (lane->sum.data(), lane->sum.data() + bins);
    const auto changes = lane->changes;
    const int pushes = (int) lane->pushes;
    auto progress = StagedProgress::RUNNING;
    steps = 0;
    while (progress == StagedProgress::RUNNING && steps <= bins + 1)
    {
        if (steps > 0)
        {
            EXPECT_TRUE (std::equal (before.begin(), before.end(), lane->sum.data()))
                << "a reader between two runs sees the lane before the job";
            EXPECT_EQ (lane->changes, changes);
            EXPECT_EQ (lane->pushes, pushes);
        }
        progress = f.history.continueStagedAccumulation (staged, runBins);
        ++steps;
        EXPECT_LE (staged.done, std::min (bins, steps * runBins));
    }
    return progress;
}
} // namespace

TEST (LoudnessHistory, StagedAccumulationGivesTheOnePassSumsInRunsOfAnyLength)
{
    const struct
    {
        int fftIndex, hop, historySamples;
        bool hold;
        int runBins; // 0: every bin in one run
        const char* label;
    } cases[] = {
        { 0, 480, 4 * 480, false, 7, "128 points, single-spectrum groups, runs of 7 (not a divisor)" },
        { 0, 160, 1920, false, 64, "128 points, groups of 3, runs of 64 (65 bins: one left over)" },
        { 3, 160, 1920, false, 100, "1,024 points, groups of 3, runs of 100" },
        { 3, 480, 16 * 480, false, 0, "1,024 points, groups of 2, one run" },
        { 3, 160, 1920, true, 33, "1,024 points, groups of 3, hold: nothing leaves the sum" },
        { 7, 480, 8 * 480, false, 4096, "16,384 points, groups of 2, runs of 4,096 (8,193 bins)" },
        { 7, 160, 1920, false, 8192, "16,384 points, groups of 3, runs of 8,192" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        HistoryFixture onePass (c.hop, c.historySamples, c.fftIndex);
        HistoryFixture staged (c.hop, c.historySamples, c.fftIndex);
        for (auto* f : { &onePass, &staged })
            f->host.params.setHistogramHold (c.hold);
        const int bins = staged.history.getFft (source).getNumBins();
        const int runBins = c.runBins > 0 ? c.runBins : bins;
        const int blocks = staged.history.getHistoryBlocks();
        const int allFree = staged.freeWindows (1, source);
        PluginAlignedBuffer<float> sumBuffer ((std::size_t) staged.history.getFft (source).getSize());
        LoudnessHistory::StagedAccumulation record;

        // Past three ring lengths, so that groups leave; every seventh job has no window (a missing
        // spectrum in some group position).
        for (int j = 0; j < 3 * blocks + 5; ++j)
        {
            SCOPED_TRACE (j);
            const bool withWindow = j % 7 != 3;
            const auto magnitudes = jobMagnitudes (bins, j);
            const float* values = withWindow ? magnitudes.data() : nullptr;
            onePass.history.completeJobDeferringPeak (makeJob (onePass, 1, source, withWindow), values, bins);

            const auto job = makeJob (staged, 1, source, withWindow);
            ASSERT_TRUE (staged.history.beginStagedAccumulation (record, job, values, bins, sumBuffer));
            int steps = 0;
            ASSERT_EQ (runStaged (staged, record, runBins, bins, steps), StagedProgress::PUBLISHED);
            if (record.changesSum)
            {
                EXPECT_EQ (steps, (bins + runBins - 1) / runBins);
            }

            const auto* a = onePass.history.getLane (1, source);
            const auto* b = staged.history.getLane (1, source);
            ASSERT_TRUE (std::equal (a->sum.data(), a->sum.data() + bins, b->sum.data()))
                << "bit for bit the one-pass sums";
            ASSERT_EQ (onePass.history.getWeight (1, source), staged.history.getWeight (1, source));
            ASSERT_EQ (onePass.history.getGroupCounter (1, source),
                       staged.history.getGroupCounter (1, source));
            ASSERT_EQ (a->pushes, b->pushes);
            ASSERT_EQ (a->frames.size(), b->frames.size());
            for (std::size_t slot = 0; slot < a->frames.size(); ++slot)
            {
                ASSERT_EQ (a->frames[slot].weight, b->frames[slot].weight);
                ASSERT_EQ (a->frames[slot].spectrum == nullptr, b->frames[slot].spectrum == nullptr);
                if (a->frames[slot].spectrum != nullptr)
                {
                    ASSERT_TRUE (std::equal (
                        a->frames[slot].spectrum, a->frames[slot].spectrum + bins, b->frames[slot].spectrum));
                }
            }
            ASSERT_EQ (a->pending == nullptr, b->pending == nullptr);
            if (a->pending != nullptr)
            {
                ASSERT_TRUE (std::equal (a->pending, a->pending + bins, b->pending)) << "the open group";
            }
            ASSERT_EQ (onePass.freeWindows (1, source), staged.freeWindows (1, source));
            ASSERT_EQ (a->peakCurrent, b->peakCurrent) << "the peak hold is left due alike";
        }
        EXPECT_GT (staged.history.getWeight (1, source), 0.0f);
        EXPECT_EQ (staged.history.getWeight (0, source), 0.0f) << "other channels untouched";

        // Reconfigured, every window goes home: none was lost or handed back twice.
        ASSERT_TRUE (staged.history.configure (false, true));
        EXPECT_EQ (staged.freeWindows (1, source), allFree);
    }
}

TEST (LoudnessHistory, AStagedAccumulationStartsAgainWhenItsLaneChangesAndIsForgottenWithItsStorage)
{
    HistoryFixture f (480, 4 * 480, 3); // single-spectrum groups, 513 bins
    const int bins = f.history.getFft (source).getNumBins();
    const int allFree = f.freeWindows (0, source);
    PluginAlignedBuffer<float> sumBuffer ((std::size_t) f.history.getFft (source).getSize());
    const auto magnitudes = jobMagnitudes (bins, 1);
    LoudnessHistory::StagedAccumulation staged;

    // Each change of the lane between two runs makes the next step start again, the lane untouched.
    const std::function<void()> changes[] = {
        [&] { f.history.accumulate (0, source, f.spectrum (0, source, 1.0f), false); },
        [&] { f.host.params.setHistogramHold (true); },
        [&] { ASSERT_TRUE (f.history.configure (false, false)); },
    };
    for (std::size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE (i);
        const auto job = makeJob (f, 0, source, true);
        ASSERT_TRUE (f.history.beginStagedAccumulation (staged, job, magnitudes.data(), bins, sumBuffer));
        ASSERT_EQ (f.history.continueStagedAccumulation (staged, 100), StagedProgress::RUNNING);
        changes[i]();
        const float weight = f.history.getWeight (0, source);
        const auto pushes = f.history.getPushCount (0, source);
        EXPECT_EQ (f.history.continueStagedAccumulation (staged, 100), StagedProgress::RESTART);
        EXPECT_EQ (f.history.getPushCount (0, source), pushes);

        // Begun again, it lands on the lane as it now stands.
        ASSERT_TRUE (f.history.beginStagedAccumulation (staged, job, magnitudes.data(), bins, sumBuffer));
        int steps = 0;
        ASSERT_EQ (runStaged (f, staged, 100, bins, steps), StagedProgress::PUBLISHED);
        EXPECT_EQ (f.history.getPushCount (0, source), pushes + 1);
        if (! f.host.params.isHistogramHold())
            EXPECT_GE (f.history.getWeight (0, source), weight);
        else
            EXPECT_EQ (f.history.getWeight (0, source), weight + 1.0f);
    }

    // A rebuild takes the job's window with the storage: the job is forgotten and its window not handed
    // back twice; a job of another generation is not staged at all.
    const auto job = makeJob (f, 0, source, true);
    ASSERT_TRUE (f.history.beginStagedAccumulation (staged, job, magnitudes.data(), bins, sumBuffer));
    ASSERT_TRUE (f.history.configure (true, true));
    EXPECT_EQ (f.history.continueStagedAccumulation (staged, 100), StagedProgress::FORGOTTEN);
    EXPECT_FALSE (f.history.beginStagedAccumulation (staged, job, magnitudes.data(), bins, sumBuffer));
    EXPECT_EQ (f.freeWindows (0, source), allFree);
    EXPECT_EQ (f.history.getPushCount (0, source), 0);

    // A wrong bin count or a sum buffer of another size is not staged either (the one-pass form
    // decides: it hands the window back, or accumulates).
    const auto other = makeJob (f, 0, source, true);
    EXPECT_FALSE (f.history.beginStagedAccumulation (staged, other, magnitudes.data(), bins - 1, sumBuffer));
    PluginAlignedBuffer<float> small ((std::size_t) bins);
    EXPECT_FALSE (f.history.beginStagedAccumulation (staged, other, magnitudes.data(), bins, small));
    f.history.dropJob (other);
    EXPECT_EQ (f.freeWindows (0, source), allFree);
}

TEST (LoudnessSpectrumJobRunner, ALaneChangedUnderEveryStagedStartIsAccumulatedInOnePiece)
{
    HistoryFixture f (480, 4 * 480, 3);
    auto& queue = *f.history.getJobQueue (source);
    queue.setInterval (0.0);
    LoudnessSpectrumJobRunner runner;
    ASSERT_TRUE (runner.prepare (f.history.getJobTransform(), 4));
    runner.setDeferPeakHold (true);
    const int allFree = f.freeWindows (0, source);
    const int bins = f.history.getFft (source).getNumBins();

    const struct
    {
        bool changeBetweenSteps;
        std::uint64_t unstaged;
        const char* label;
    } cases[] = {
        { false, 0, "left alone: staged in runs of 100 bins" },
        { true, 1, "changed after every run: one piece after the last start" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        queue.push (0, f.spectrum (0, source, 0.5f), source, false, 0.0);
        ASSERT_TRUE (runner.take (f.history));
        runner.transformAll();
        const auto pushes = f.history.getPushCount (0, source);
        const auto completed = runner.getNumCompleted();
        int calls = 0;
        for (bool more = true; more && calls < 100; ++calls)
        {
            more = runner.completeStep (f.history, 100);
            // Setting the open group (to what it is) counts as a change of the lane.
            if (more && c.changeBetweenSteps)
                f.history.setPending (0, source, f.history.getPending (0, source));
        }
        EXPECT_EQ (runner.getNumHeld(), 0);
        EXPECT_EQ (runner.getNumCompleted(), completed + 1);
        EXPECT_EQ (runner.getNumUnstaged(), c.unstaged);
        EXPECT_EQ (f.history.getPushCount (0, source), pushes + 1);
        if (! c.changeBetweenSteps)
            EXPECT_EQ (calls, (bins + 99) / 100);
        else
            EXPECT_EQ (calls, 2 * LoudnessSpectrumJobRunner::maxStagedAttempts + 1) << "a start and a run, "
                                                                                       "a restart, each time";
    }
    ASSERT_TRUE (f.history.configure (false, true));
    EXPECT_EQ (f.freeWindows (0, source), allFree);
}

TEST (LoudnessSpectrumJobRunner, QueuedWindowsAreReadFromTheHistoryAndOnesWrittenOverAreDropped)
{
    // The audio road queues windows that only note their samples; the reader copies them out of the
    // pool's history in bounded runs, and the offline road fills them before it transforms them.
    HistoryFixture f (480, 4 * 480);
    auto& queue = *f.history.getJobQueue (source);
    queue.setInterval (0.0);
    auto& pool = *f.history.getWindowPool (source);
    const int size = f.history.getFft (source).getSize();
    const int slack = pool.getSlack();
    ASSERT_GE (slack, 2 * 480) << "the queue's waiting time in hops";
    constexpr int bin = 8;
    std::vector<float> sine ((std::size_t) size);
    for (int i = 0; i < size; ++i)
        sine[(std::size_t) i] = (float) std::sin (2.0 * std::numbers::pi * bin * i / size);
    const std::vector<float> silence ((std::size_t) (slack + size), 0.0f);
    const int allFree = f.freeWindows (0, source);
    LoudnessSpectrumJobRunner runner;
    ASSERT_TRUE (runner.prepare (f.history.getJobTransform(), 4));

    const auto runOne = [&] (int writtenBetweenRuns) {
        ASSERT_TRUE (runner.takeUncopied (f.history));
        EXPECT_TRUE (runner.copyStep (f.history, size / 4)) << "a first bounded run";
        pool.write (0, silence.data(), writtenBetweenRuns);
        while (runner.copyStep (f.history, size / 4))
        {}
        runner.transformAll();
        while (runner.completeStep (f.history, 100))
        {}
        EXPECT_EQ (runner.getNumHeld(), 0);
    };

    // Read within the slack: the sine reaches the sum, though its window never held a sample of it.
    pool.write (0, sine.data(), size);
    queue.push (0, pool.acquireDeferredWindow (0), source, false, 0.0);
    pool.write (0, silence.data(), slack / 2);
    runOne (slack / 2);
    EXPECT_EQ (runner.getNumCompleted(), 1u);
    EXPECT_EQ (f.history.getPushCount (0, source), 1);
    EXPECT_NEAR (f.history.getSum (0, source)[bin], 1.0f, 1.0e-3f);

    // Written over between two runs of its copy (past the first run's quarter): dropped, the sum
    // unchanged.
    pool.write (0, sine.data(), size);
    queue.push (0, pool.acquireDeferredWindow (0), source, false, 0.0);
    runOne (slack + size / 4 + 1);
    EXPECT_EQ (runner.getNumCompleted(), 1u) << "the overwritten job was not completed";
    EXPECT_EQ (f.history.getPushCount (0, source), 1);

    // The offline road runs a queued window at once: it is filled from the history first, or handed back
    // when its samples are gone.
    pool.write (0, sine.data(), size);
    f.history.runSpectrumJob (0, source, pool.acquireDeferredWindow (0));
    EXPECT_EQ (f.history.getPushCount (0, source), 2);
    EXPECT_NEAR (f.history.getSum (0, source)[bin], 2.0f, 2.0e-3f);
    auto* late = pool.acquireDeferredWindow (0);
    pool.write (0, silence.data(), slack + 1);
    f.history.runSpectrumJob (0, source, late);
    EXPECT_EQ (f.history.getPushCount (0, source), 2);

    ASSERT_TRUE (f.history.configure (false, true));
    EXPECT_EQ (f.freeWindows (0, source), allFree) << "every window went back";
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
