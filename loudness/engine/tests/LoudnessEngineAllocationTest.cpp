// The audio thread allocates nothing: over a long run with parameter automation on the audio thread
// (as hosts deliver it), transport jumps, in both precisions, and stream rebuilds carried out by the
// message thread meanwhile. Nor does it map memory: the first seconds of a stream, and of every
// stream rebuilt meanwhile, take no page faults on it.

#include "EngineTestSupport.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
template <typename Sample>
void runAutomatedEngine()
{
    keepContourKernels();
    Loudness engine;
    setIntParam (engine, PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 200.0f);
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_MS_V2, 150.0f);
    setIntParam (engine, PARAM_INT_LOOKAHEAD_MODE_V2, LOUDNESS_LOOKAHEAD_PERCENTILE);
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    const auto rebuildsBefore = engine.getRebuildCount();

    constexpr int numBlocks = 4000;
    std::atomic<bool> done { false };
    std::size_t allocations = 0;
    int processed = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<Sample> buffer (2, 512);
        juce::AudioBuffer<Sample> noise (2, 512);
        noise.makeCopyOf (makeNoise (2, 512));
        std::int64_t position = 0;
        // One block first: the thread becomes the engine's audio thread, running in real time.
        engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
        buffer.makeCopyOf (noise);
        engine.process (2, 2, buffer, position, false);
        position += 512;

        allocation_counter::ScopedCount counter;
        for (int block = 0; block < numBlocks; ++block)
        {
            // Automation as a host applies it: on this thread, before the block.
            switch (block % 40)
            {
                case 1:
                    setFloatParam (engine, PARAM_FLOAT_DRY_WET, (float) (block % 100));
                    break;
                case 3:
                    setIntParam (engine, PARAM_INT_OUTPUT_TYPE, (block / 40) % 3);
                    break;
                case 5:
                    setFloatParam (engine, PARAM_FLOAT_INPUT_GAIN_V2, (float) (block % 13) - 6.0f);
                    break;
                case 7:
                    setIntParam (
                        engine, PARAM_INT_LOOKAHEAD_MODE_V2, (block / 40) % numLoudnessLookaheadModes);
                    break;
                case 9:
                    setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, (float) (block % 21) - 10.0f);
                    break;
                case 11:
                    setFloatParam (engine, PARAM_FLOAT_REFERENCE_SPL, 70.0f + (float) (block % 20));
                    break;
                case 13:
                    setFloatParam (engine, PARAM_FLOAT_RMS_WINDOW_MS, (block / 40) % 2 == 0 ? 30.0f : 400.0f);
                    break;
                case 15:
                    setFloatParam (
                        engine, PARAM_FLOAT_SHORT_TERM_WINDOW_MS, (block / 40) % 2 == 0 ? 50.0f : 3000.0f);
                    break;
                case 17:
                    setIntParam (engine, PARAM_INT_IIR_CONTOUR_TYPE_V2, (block / 40) % 5);
                    break;
                case 19:
                    setBoolParam (engine, PARAM_BOOL_BYPASS, (block / 40) % 3 == 0);
                    break;
                case 21:
                    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, (block / 40) % numLoudnessTypes);
                    break;
                case 23:
                    setFloatParam (
                        engine, PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.4f + (float) ((block / 40) % 3));
                    break;
                case 25:
                    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 4 + (block / 40) % 3);
                    break;
                case 29:
                    setBoolParam (engine, PARAM_BOOL_ADAPTIVE_SPL, (block / 40) % 4 != 0);
                    break;
                case 31:
                    position += 123457;
                    break; // a transport jump
                case 33:
                    setFloatParam (
                        engine, PARAM_FLOAT_LOOKAHEAD_MS_V2, (block / 40) % 2 == 0 ? -100.0f : 150.0f);
                    break;
                default:
                    break;
            }
            buffer.makeCopyOf (noise, true);
            engine.process (2, 2, buffer, position, false);
            position += 512;
            ++processed;

            // Halfway, a new hop: the message thread rebuilds the stream while blocks keep coming
            // (they pass through meanwhile).
            if (block == numBlocks / 2)
            {
                const auto rebuilds = engine.getRebuildCount();
                setFloatParam (engine, PARAM_FLOAT_BLOCK_SIZE_MS, 20.0f);
                const auto start = std::chrono::steady_clock::now();
                while (engine.getRebuildCount() == rebuilds &&
                       std::chrono::steady_clock::now() - start < std::chrono::seconds (20))
                {
                    buffer.makeCopyOf (noise, true);
                    engine.process (2, 2, buffer, position, false);
                    position += 512;
                }
            }
        }
        allocations = counter.allocations();
        done = true;
    });

    // The message thread: carries out what the automation left to do, while the audio runs.
    while (! done)
    {
        engine.runPendingWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    audio.join();
    engine.runPendingWork();

    EXPECT_EQ (processed, numBlocks);
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (engine.getRebuildCount(), rebuildsBefore) << "hop changes rebuilt the stream meanwhile";
    EXPECT_FALSE (engine.hasPendingWork());
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), 0u);
}
} // namespace

TEST (LoudnessEngineAllocation, AudioThreadAllocatesNothingUnderAutomation)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    {
        SCOPED_TRACE ("float");
        runAutomatedEngine<float>();
    }
    {
        SCOPED_TRACE ("double");
        runAutomatedEngine<double>();
    }
}

// A stream's storage (FIFOs, the meter's rings and running-sum windows, the spectrum job ring, the
// contour filter's buffers) is touched on the thread that builds it, so the processing thread maps
// none of it: over the first seconds after preparation, and after each of a few forced rebuilds done
// between blocks by another thread, it takes no page faults (the meter's rings alone used to cost
// about a dozen per hop for the first seconds).
TEST (LoudnessEngineAllocation, AudioThreadTakesNoPageFaults)
{
    MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT();
    keepContourKernels();
    Loudness engine;
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));

    constexpr int rounds = 4;
    constexpr int blocksPerRound = 500; // over 5 s: past the 3 s windows and the rings' first wrap
    std::atomic<int> roundsDone { 0 };
    std::atomic<int> rebuildsDone { 0 };
    long faults = -1;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        const auto noise = makeNoise (2, 512);
        std::int64_t position = 0;
        const auto block = [&] {
            buffer.makeCopyOf (noise, true);
            engine.process (2, 2, buffer, position, false);
            position += 512;
        };
        // A few blocks first, hops among them: this thread's own stack reaches its depth.
        engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
        for (int i = 0; i < 8; ++i)
            block();

        page_fault_counter::ScopedCount counter;
        for (int round = 0; round < rounds; ++round)
        {
            while (rebuildsDone.load() < round)
                std::this_thread::yield();
            for (int i = 0; i < blocksPerRound; ++i)
                block();
            roundsDone = round + 1;
        }
        faults = counter.faults();
    });
    // Between rounds, a forced rebuild on this thread: the next round runs on a stream built here.
    for (int round = 1; round < rounds; ++round)
    {
        while (roundsDone.load() < round)
            std::this_thread::yield();
        EXPECT_TRUE (engine.setStreamLayout (2, 2, true, 48000.0));
        rebuildsDone = round;
    }
    audio.join();
    // Meters mapped on the audio thread cost about 3,000 faults here. A machine short of memory (a
    // parallel build) takes back code and library pages on its own, and faulting them in again counts
    // too (up to about 125 seen in a full parallel test run), so the bound sits well between the two.
    EXPECT_LE (faults, 400) << "page faults on the processing thread";
}
// An editor opening: a publication reader arrives while the stream plays, the message thread gives the
// history its spectrum windows (built aside and swapped in) and the contour's response curves are
// wanted again. The audio thread neither allocates nor maps the new storage: what the editor's arrival
// costs is paid on the thread that makes it, over several arrivals and departures.
TEST (LoudnessEngineAllocation, AReaderArrivingCostsTheAudioThreadNoAllocationAndNoPageFaults)
{
    MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT();
    keepContourKernels();
    Loudness engine;
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 9); // the largest spectra
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    engine.updatePublicationStorage();

    constexpr int rounds = 6; // a reader in the odd rounds
    constexpr int blocksPerRound = 300;
    std::atomic<int> roundsDone { 0 };
    std::atomic<int> changesDone { 0 };
    long faults = -1;
    std::size_t allocations = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        const auto noise = makeNoise (2, 512);
        std::int64_t position = 0;
        const auto block = [&] {
            buffer.makeCopyOf (noise, true);
            engine.process (2, 2, buffer, position, false);
            position += 512;
        };
        engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
        for (int i = 0; i < 8; ++i)
            block();

        page_fault_counter::ScopedCount counter;
        const allocation_counter::ScopedCount allocated;
        for (int round = 0; round < rounds; ++round)
        {
            while (changesDone.load() < round)
                std::this_thread::yield();
            for (int i = 0; i < blocksPerRound; ++i)
                block();
            roundsDone = round + 1;
        }
        faults = counter.faults();
        allocations = allocated.allocations();
    });
    std::unique_ptr<LoudnessPublicationReader> reader;
    for (int round = 1; round < rounds; ++round)
    {
        while (roundsDone.load() < round)
        {
            engine.runPendingWork();
            std::this_thread::yield();
        }
        // The editor's model comes or goes; the message thread follows the demand.
        if (reader == nullptr)
            reader = std::make_unique<LoudnessPublicationReader> (
                engine, LoudnessPublicationReader::Needs::spectraAndCurves);
        else
            reader.reset();
        engine.updatePublicationStorage();
        changesDone = round;
    }
    while (roundsDone.load() < rounds)
    {
        engine.runPendingWork();
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ (allocations, 0u) << "allocations on the processing thread";
    // The same bound as a stream's first seconds: code and library pages a loaded machine took back.
    EXPECT_LE (faults, 400) << "page faults on the processing thread";
}
} // namespace MARIVANE_UNITY_ID
