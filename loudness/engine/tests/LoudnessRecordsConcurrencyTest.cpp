// Writer and reader threads hammer each record under the engine's locks, the way the audio thread, the
// renderer and the message thread use them. Built and run under ThreadSanitizer by scripts/tsan.sh; in
// the plain build the tests still check the results and that no lock was taken out of order.

#include "EngineTestEngine.h"
#include "loudness/measurement/LoudnessGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int source = MEASUREMENT_TYPE_SOURCE;
constexpr int target = MEASUREMENT_TYPE_TARGET;
constexpr int output = MEASUREMENT_TYPE_OUTPUT;

// Runs every body on its own thread, `iterations` times each, all starting together.
void hammer (int iterations, const std::vector<std::function<void (int)>>& bodies)
{
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (const auto& body : bodies)
        threads.emplace_back ([&, body] {
            ready.fetch_add (1);
            while (ready.load() < (int) bodies.size())
                std::this_thread::yield();
            for (int i = 0; i < iterations; ++i)
                body (i);
        });
    for (auto& thread : threads)
        thread.join();
}

// Small sizes keep the run short under ThreadSanitizer: 512-point spectra, 160-sample hops.
void useSmallSizes (TestEngine& engine)
{
    engine.setInt (PARAM_INT_BLOCK_SIZE_UNITS, 0, false, nullptr);
    engine.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 160.0f);
    engine.setInt (PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0, false, nullptr);
    engine.setFloat (PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, 1920.0f);
    engine.setInt (PARAM_INT_FFT_WINDOW_SIZE, 2, false, nullptr);
}
} // namespace

TEST (LoudnessRecordsConcurrency, TimelineAppendedWhileRead)
{
    TestEngine engine (2);
    const auto violations = LoudnessLockOrder::getViolationCount();
    std::atomic<int> blocks { 0 };
    hammer (2000,
            { [&] (int i) { // the block processing appends under the optimisation mutex
                 const std::lock_guard lock (engine.optimisationMutex);
                 if (i % 500 == 0)
                     engine.timeline.reset (2);
                 const int block = engine.timeline.getBlockCount();
                 for (int c = 0; c < 2; ++c)
                     engine.timeline.at (block, LOUDNESS_TYPE_MOMENTARY, c)->values = { (float) -i, 0, 0, 0 };
                 blocks.fetch_add (1);
             },
              [&] (int) { // the optimiser and the editor read
                  const float maximum = engine.getTimelineMaximum (LOUDNESS_TYPE_MOMENTARY, source);
                  EXPECT_TRUE (maximum <= 0.0f || std::isinf (maximum));
                  const std::lock_guard lock (engine.optimisationMutex);
                  LoudnessTimeline copy = engine.timeline;
                  EXPECT_EQ (copy.getMeasurementCount(),
                             (std::size_t) (copy.getBlockCount() * copy.getStride()));
              } });
    EXPECT_EQ (blocks.load(), 2000);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
}

TEST (LoudnessRecordsConcurrency, HistoryFedWhileTheRendererFlushesAndTheMessageThreadReconfigures)
{
    TestEngine engine;
    useSmallSizes (engine);
    engine.prepareRecords (2);
    const auto violations = LoudnessLockOrder::getViolationCount();
    const auto renderViolations = LoudnessLockOrder::getRenderViolationCount();
    std::vector<float> hop (160, 0.25f);
    LoudnessSpectrumJobRunner runner; // the renderer's (one thread)

    hammer (600,
            { [&] (int i) { // audio: write the hop, queue a spectrum job per channel and type
                 const std::lock_guard lock (engine.engineMutex);
                 for (int type : { source, output })
                 {
                     auto* pool = engine.history.getWindowPool (type);
                     auto* queue = engine.history.getJobQueue (type);
                     for (int c = 0; c < pool->getNumChannels(); ++c)
                     {
                         pool->write (c, hop.data(), (int) hop.size());
                         queue->push (c, pool->acquireWindow (c, true), type, false, i * 160.0);
                     }
                     if (i % 8 == 7)
                         queue->flush (true, i * 160.0);
                 }
                 engine.history.advanceJobClocks();
             },
              [&] (int) { // renderer: run due jobs and read what it draws
                  const LoudnessLockOrder::ScopedRenderThread renderThread;
                  runDueSpectrumJobs (engine, runner);
                  const std::lock_guard lock (engine.engineMutex);
                  for (int c = 0; c < engine.history.getNumChannels(); ++c)
                  {
                      const float weight = engine.history.getWeight (c, output);
                      EXPECT_GE (weight, 0.0f);
                      if (const float* sum = engine.history.getSum (c, output))
                      {
                          EXPECT_TRUE (std::isfinite (sum[1]));
                      }
                  }
              },
              [&] (int i) { // message thread: history parameters, peak reset, analysis reset
                  if (i % 50 == 0)
                  {
                      engine.setFloat (
                          PARAM_FLOAT_HISTORY_LENGTH, false, nullptr, i % 100 == 0 ? 960.0f : 1920.0f);
                      EXPECT_TRUE (engine.configureHistory (false, false));
                  }
                  else if (i % 50 == 25)
                      engine.resetAnalysis();
                  else if (i % 10 == 0)
                  {
                      // A peak reset as the editor's commands make it: per lane, in runs under holds
                      // of their own.
                      constexpr int run = 256;
                      for (int type : { source, output })
                          for (int c = 0; c < 2; ++c)
                          {
                              int length = 0;
                              {
                                  const std::lock_guard lock (engine.engineMutex);
                                  length = engine.history.getPeakLength (c, type, false);
                              }
                              for (int first = 0; first < length; first += run)
                              {
                                  const std::lock_guard lock (engine.engineMutex);
                                  engine.history.resetPeakRange (c, type, false, first, run);
                              }
                          }
                  }
              } });

    // Every window is free or held by the ring or an open group: nothing leaked under the contention.
    const std::lock_guard lock (engine.engineMutex);
    for (int type : { source, output })
        engine.history.getJobQueue (type)->flush (false, 0.0);
    for (int c = 0; c < 2; ++c)
    {
        const auto* lane = engine.history.getLane (c, output);
        int held = lane->pending != nullptr ? 1 : 0;
        for (const auto& frame : lane->frames)
            held += frame.spectrum != nullptr ? 1 : 0;
        const auto& buffer = engine.history.getWindowPool (output)->getBuffer (c);
        EXPECT_EQ (buffer.getNumFree() + held, buffer.windowCount) << c;
    }
    EXPECT_EQ (runner.getNumHeld(), 0) << "every job the renderer took went back";
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), renderViolations)
        << "no FFT ran while the renderer held the engine mutex";
}

TEST (LoudnessRecordsConcurrency, SnapshotsUpdatedWhileSavedCopiedAndRestored)
{
    TestEngine engine (2);
    const auto violations = LoudnessLockOrder::getViolationCount();
    std::vector<float> live (64, 1.0f);

    hammer (1500,
            { [&] (int i) { // renderer: live updates, occasionally capturing
                 const std::lock_guard lock (engine.snapshotMutex);
                 if (i % 7 == 0)
                     engine.snapshots.requestCapture (target, -1);
                 for (int c = 0; c < engine.snapshots.getNumChannels(); ++c)
                     engine.snapshots.setSnapshot (target, c, 64, live.data(), false, (float) i);
             },
              [&] (int i) { // message thread: state save and restore, copy, resize
                  const auto state = engine.getSnapshotsState();
                  if (i % 3 == 0)
                  {
                      EXPECT_TRUE (engine.restoreSnapshotsState (state));
                  }
                  else if (i % 3 == 1)
                      engine.copySnapshot (target, output);
                  else
                      engine.resizeSnapshots (2);
              },
              [&] (int i) { // the stream reconfigured and the analysis reset from yet another thread
                  if (i % 100 == 0)
                      engine.prepareRecords (2);
                  else if (i % 100 == 50)
                      engine.resetAnalysis();
              } });
    EXPECT_EQ (engine.snapshots.getNumChannels(), 2);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
}

TEST (LoudnessRecordsConcurrency, GuardWindowsPushedWhileEvaluated)
{
    TestEngine engine (2);
    const auto violations = LoudnessLockOrder::getViolationCount();
    engine.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false, nullptr);
    LoudnessGuard guard (&engine);
    LoudnessGuardWindowPair pair;
    guard.setWindowLengths (64, 32);
    {
        const std::lock_guard lock (engine.engineMutex);
        guard.rebuildGuardWindows (pair);
        // Full windows before the threads start, so the judging thread has levels to judge however
        // the two threads happen to be scheduled.
        for (int i = 0; i < 64; ++i)
            for (int c = 0; c < 2; ++c)
                guard.pushGuardLevel (pair.first, 64, c, LOUDNESS_TYPE_MOMENTARY, -30.0f + (float) (i % 20));
        guard.syncGuardWindows (pair);
    }

    std::atomic<int> active { 0 };
    hammer (
        3000,
        { [&] (int i) { // block processing: a level per hop and channel
             const std::lock_guard lock (engine.engineMutex);
             for (int c = 0; c < 2; ++c)
                 guard.pushGuardLevel (pair.first, 64, c, LOUDNESS_TYPE_MOMENTARY, -30.0f + (float) (i % 20));
             if (i % 1000 == 999)
                 guard.syncGuardWindows (pair);
         },
          [&] (int i) { // the guard judged on another thread, under the same mutex
              LoudnessGuardConfig config;
              config.lowEnabled = config.highEnabled = true;
              config.count = 1;
              config.lowPercent = 10.0f;
              config.highPercent = 90.0f;
              config.loudnessType = LOUDNESS_TYPE_MOMENTARY;
              config.guardLevel = -6.0f;
              config.level = (i % 2 == 0) ? -40.0f : 0.0f;
              LoudnessGuardState state;
              const std::lock_guard lock (engine.engineMutex);
              const auto result = guard.evaluateGuard (config, state, i % 2, -3.0f);
              active.fetch_add (result.lowActive || result.highActive ? 1 : 0);
              EXPECT_GE (
                  pair.first.histograms.percentileRange (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL),
                  0.0f);
          } });
    EXPECT_GT (active.load(), 0);
    EXPECT_EQ (pair.first.histograms.getTotalCount (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL), 64);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
}

TEST (LoudnessRecordsConcurrency, RangeCachesWrittenWhileReadAndResized)
{
    TestEngine engine (2);
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    const auto violations = LoudnessLockOrder::getViolationCount();
    hammer (3000,
            { [&] (int i) { // parameter callbacks on the audio or message thread
                 engine.setFloat (PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -40.0f + (float) (i % 10));
                 engine.applyDistributionParameter (PARAM_FLOAT_DISTRIBUTION_MIN);
                 engine.setCacheFirst (
                     LoudnessOptimizationState::Cache::source, LOUDNESS_TYPE_AUTO, -1, -20.0f);
             },
              [&] (int) { // editor and tests read
                  const float lo = engine.getDistributionCacheMin (LOUDNESS_TYPE_MOMENTARY);
                  EXPECT_TRUE (lo <= 40.0f);
                  engine.updateDistributionCache (LOUDNESS_TYPE_AUTO, -1);
              },
              [&] (int i) { // stream resets resize the caches
                  engine.resizeChannelCaches (1 + i % 3);
              } });
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
}
} // namespace MARIVANE_UNITY_ID
