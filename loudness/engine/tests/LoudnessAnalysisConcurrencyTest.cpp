// The whole-programme work meets the audio road: while the audio thread processes the main stream
// (recording its timeline) and an editor reads, a worker runs fast analyses and optimisations, some
// completed, some cancelled, and the message thread resets, rebuilds distributions and makes room
// in the timeline. Run in the ThreadSanitizer build too (tests/tsan): no data race, no lock-order
// inversion, no deadlock, and the ranked mutexes count no out-of-order lock.

#include "EngineTestEngine.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessAnalysisConcurrency, AnalysisAndOptimisationWhileTheAudioRoadRuns)
{
    // Small sizes keep every step short under the sanitizer.
    constexpr double rate = 22050.0;
    constexpr int hop = 256;
    Loudness engine;
    setHopSamples (engine, hop);
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 2);
    setBoolParam (engine, PARAM_BOOL_SHOW_SPECTRUM_PEAK, true);
    ASSERT_TRUE (engine.prepareToPlay (hop, 2, 2, rate));
    const auto violationsBefore = LoudnessLockOrder::getViolationCount();
    const auto programme = makeNoise (2, (int) (rate * 20.0), 0.3f, 77);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, editorFrames { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, hop);
        const auto noise = makeNoise (2, hop);
        engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
        while (! stop)
        {
            block.makeCopyOf (noise, true);
            // A looping transport: the same 400 hops over and over.
            engine.process (2, 2, block, (std::int64_t) (audioBlocks % 400) * hop, false);
            ++audioBlocks;
            std::this_thread::yield();
        }
    });

    std::thread editor ([&] {
        LoudnessSpectrumJobRunner runner;
        const LoudnessLockOrder::ScopedRenderThread renderThread;
        while (! stop)
        {
            (void) engine.getTimelineMaximum (LOUDNESS_TYPE_AUTO, MEASUREMENT_TYPE_NORMAL);
            runDueSpectrumJobs (engine, runner);
            {
                const std::lock_guard lock (engine.engineMutex);
                (void) engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE);
            }
            {
                // The rank reads the analysis distribution: its callers hold the optimisation mutex.
                const std::lock_guard lock (engine.optimisationMutex);
                (void) engine.getAnalysisRank (LOUDNESS_TYPE_AUTO, 0.5f);
            }
            (void) engine.levelAtDistributionFraction (LOUDNESS_TYPE_AUTO, 0.5f, -40.0f, 0.0f);
            ++editorFrames;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The worker: analyses and optimisations, completed and cancelled, waited for and not.
    int completedAnalyses = 0, cancelledAnalyses = 0, optimisations = 0, cancelledOptimisations = 0;
    std::thread worker ([&] {
        for (int round = 0; round < 4; ++round)
        {
            // The cancelled rounds answer false at the first poll.
            const bool cancel = round % 2 == 1;
            if (engine.fastAnalyze (programme, [&] (float) { return ! cancel; }))
                ++completedAnalyses;
            else
                ++cancelledAnalyses;
            if (engine.startOptimizing (true, true, [&] (float) { return ! cancel; }))
                ++optimisations;
            else
                ++cancelledOptimisations;
            if (engine.startOptimizing (false, true))
                engine.waitForOptimization();
        }
    });

    // The message thread.
    for (int round = 0; round < 30 && ! stop; ++round)
    {
        engine.runPendingWork();
        if (round % 10 == 9)
            engine.resetOptimization();
        engine.setSourcePercentiles (LOUDNESS_TYPE_AUTO, 0.1f, 0.9f);
        {
            const std::lock_guard lock (engine.optimisationMutex);
            engine.referenceDistribution.sortedValues[LOUDNESS_TYPE_MOMENTARY] = { -30.0f, -20.0f, -10.0f };
            (void) engine.referenceDistribution.rebuildScaledLists (
                false, LOUDNESS_TYPE_MOMENTARY, 0.1f, 0.9f);
        }
        engine.useReferenceDistributionForAnalysis();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    worker.join();
    stop = true;
    audio.join();
    editor.join();

    EXPECT_GT (audioBlocks.load(), 0);
    EXPECT_GT (editorFrames.load(), 0);
    EXPECT_EQ (completedAnalyses + cancelledAnalyses, 4);
    EXPECT_GE (cancelledAnalyses, 2) << "the cancelled rounds";
    EXPECT_EQ (optimisations + cancelledOptimisations, 4);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violationsBefore);
}
} // namespace MARIVANE_UNITY_ID
