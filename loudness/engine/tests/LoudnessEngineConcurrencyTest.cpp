// The engine's threads at once: the audio thread processing the main stream, a file thread processing
// a secondary stream, the message thread preparing, rebuilding and resetting, an editor reading what
// is published and (un)registering listeners, and a thread changing parameters. Run in the
// ThreadSanitizer build too (tests/tsan): no data race, no lock-order inversion, no deadlock, and the
// ranked mutexes count no out-of-order lock.

#include "EngineTestEngine.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
struct QuietStoreListener : PluginParamsListener
{
};
} // namespace

TEST (LoudnessEngineConcurrency, ProcessingMeetsRebuildsResetsEditorsAndAutomation)
{
    // Small sizes keep every rebuild short under the sanitizer: the shortest contour kernels (22.05 kHz)
    // and 512-point spectra.
    constexpr double rate = 22050.0;
    Loudness engine;
    setHopSamples (engine, 256);
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 2);
    ASSERT_TRUE (engine.prepareToPlay (256, 2, 2, rate));
    const auto violationsBefore = LoudnessLockOrder::getViolationCount();

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, fileBlocks { 0 }, editorFrames { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);
        const auto noise = makeNoise (2, 256);
        std::int64_t position = 0;
        engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
        while (! stop)
        {
            block.makeCopyOf (noise, true);
            engine.process (2, 2, block, position, false);
            position += 256;
            // Automation a host would send: cheap parameters at once, heavy ones left for later.
            if (audioBlocks % 50 == 0)
                setFloatParam (engine, PARAM_FLOAT_DRY_WET, (float) (audioBlocks % 100));
            if (audioBlocks % 300 == 0)
                setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, (audioBlocks / 300) % numLoudnessTypes);
            ++audioBlocks;
            std::this_thread::yield();
        }
    });

    LoudnessStreamContext fileStream;
    std::thread file ([&] {
        juce::AudioBuffer<double> block (2, 300);
        block.clear();
        while (! stop)
        {
            engine.processBlock (fileStream, false, 2, 2, block, block, block, -1, false);
            ++fileBlocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread editor ([&] {
        QuietStoreListener storeListener;
        RecordingListener engineListener;
        LoudnessSpectrumJobRunner runner;
        const LoudnessLockOrder::ScopedRenderThread renderThread;
        while (! stop)
        {
            runDueSpectrumJobs (engine, runner);
            {
                const std::lock_guard lock (engine.publicationMutex);
                (void) engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE);
            }
            (void) engine.getOutputPeakDb();
            (void) engine.getLatencySamples();
            engine.addListener (&storeListener);
            engine.getListeners().add (&engineListener);
            engine.getListeners().remove (&engineListener);
            engine.removeListener (&storeListener);
            ++editorFrames;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread controls ([&] {
        int i = 0;
        while (! stop)
        {
            setIntParam (engine, PARAM_INT_LOOKAHEAD_MODE_V2, i % numLoudnessLookaheadModes);
            setFloatParam (engine, PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.5f + (float) (i % 3));
            setBoolParam (engine, PARAM_BOOL_SNAPSHOT_ENABLE_SRC, i % 2 == 0);
            setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, (float) (i % 3) * 20.0f);
            ++i;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    // The message thread.
    for (int round = 0; round < 12; ++round)
    {
        switch (round % 6)
        {
            case 0:
                (void) engine.setStreamLayout (2, 2, true, rate);
                break;
            case 1:
                setHopSamples (engine, round % 4 == 1 ? 512 : 256);
                break;
            case 2:
                engine.resetMeters();
                break;
            case 3:
                engine.setChannelSet (juce::AudioChannelSet::stereo());
                break;
            case 4:
                (void) engine.prepareToPlay (256, 2, 2, 44100.0 + 3900.0 * (round % 2));
                break;
            case 5:
                engine.resetParameters (false, true, false);
                break;
            default:
                break;
        }
        engine.runPendingWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    stop = true;
    for (auto* t : { &audio, &file, &editor, &controls })
        t->join();

    EXPECT_GT (audioBlocks.load(), 0);
    EXPECT_GT (fileBlocks.load(), 0);
    EXPECT_GT (editorFrames.load(), 0);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violationsBefore);
}
} // namespace MARIVANE_UNITY_ID
