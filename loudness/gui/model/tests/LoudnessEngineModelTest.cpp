// The renderer's model of the engine: spectrum jobs taken under the engine mutex, transformed outside it
// and handed back; a frame filled with copies and no allocation; and a render loop beside the audio loop
// (and the message thread reconfiguring) with no lock-order violation and no FFT under an engine mutex.
// The render loop runs under ThreadSanitizer as well (scripts/tsan.sh).

#include "loudness/gui/model/LoudnessEngineModel.h"

#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/engine/tests/EngineTestSupport.h"
#include "loudness/measurement/LoudnessLockOrder.h"
#include "loudness/measurement/LoudnessSpectrumJobRunner.h"
#include "loudness/measurement/LoudnessSpectrumQueue.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void prepareEngine (Loudness& engine, int fftIndex, int channels = 2)
{
    keepContourKernels();
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, fftIndex);
    setBoolParam (engine, PARAM_BOOL_SHOW_SPECTRUM_PEAK, true);
    ASSERT_TRUE (engine.prepareToPlay (block, channels, channels, rate));
}

void processBlocks (Loudness& engine, const juce::AudioBuffer<float>& signal, int blocks)
{
    juce::AudioBuffer<float> buffer (signal.getNumChannels(), block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < signal.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, signal, c, (b * block) % (signal.getNumSamples() - block), block);
        engine.process (signal.getNumChannels(), signal.getNumChannels(), buffer, -1, false);
    }
}

std::size_t queuedJobs (Loudness& engine)
{
    const std::lock_guard lock (engine.engineMutex);
    std::size_t jobs = 0;
    for (const int type :
         { (int) MEASUREMENT_TYPE_SOURCE, (int) MEASUREMENT_TYPE_TARGET, (int) MEASUREMENT_TYPE_OUTPUT })
        jobs += engine.history.getJobQueue (type)->getNumJobs();
    return jobs;
}

int loudestBin (const LoudnessFrameSpectrum& spectrum, int bins)
{
    return (int) (std::max_element (spectrum.sum.begin(), spectrum.sum.begin() + bins) -
                  spectrum.sum.begin());
}
} // namespace

TEST (LoudnessEngineModel, ASineReachesTheFrameThroughJobsTransformedOutsideTheEngineMutex)
{
    Loudness engine;
    // The model reads from before the preparation, so the blocks publish from the first one.
    LoudnessEngineModel model (engine);
    prepareEngine (engine, 5); // 4096-point spectra
    const auto sine = makeSine (2, 48000, 1000.0, rate, 0.5);
    processBlocks (engine, sine, 60);

    LoudnessRenderFrame frame;
    ASSERT_TRUE (model.prepare (frame));
    EXPECT_EQ (frame.capacityChannels, 2);
    EXPECT_EQ (frame.capacityBins, 2049);
    const auto renderViolations = LoudnessLockOrder::getRenderViolationCount();

    // Jobs are due by the engine clock, which the blocks ran ahead of: collect until every one is done
    // (the moving sums then hold the sine's last windows, none of the silence before it).
    std::size_t allocations = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (std::chrono::steady_clock::now() < end)
    {
        {
            const allocation_counter::ScopedCount count;
            model.collect (frame);
            allocations += count.allocations();
        }
        if (queuedJobs (engine) == 0)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    model.collect (frame);
    EXPECT_FALSE (frame.stale);
    EXPECT_EQ (allocations, 0u) << "collect copies into the sizes prepare made";
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), renderViolations);
    EXPECT_GT (model.getStatistics().jobsCompleted, 0u);
    EXPECT_GT (model.getStatistics().holds, 0u);

    // 1 kHz at 48 kHz in 4096 bins: bin 85.3, on both channels, in the Source and Output sums.
    ASSERT_EQ (frame.numChannels, 2);
    ASSERT_EQ (frame.numBins, 2049);
    for (const int type : { (int) MEASUREMENT_TYPE_SOURCE, (int) MEASUREMENT_TYPE_OUTPUT })
        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (type * 10 + c);
            const auto& spectrum = frame.spectra[(std::size_t) type][(std::size_t) c];
            ASSERT_TRUE (spectrum.present);
            EXPECT_GT (spectrum.weight, 0.0f);
            EXPECT_EQ (loudestBin (spectrum, frame.numBins), 85);
            EXPECT_GT (spectrum.peak[85], 0.0f) << "the peak hold follows the average";
        }
    // A 0.5 sine a third of a bin off the centre, through the normalised Hann window:
    // 0.5 x sinc (1/3) / (1 - 1/9) = 0.465.
    const auto& source = frame.spectra[MEASUREMENT_TYPE_SOURCE][0];
    EXPECT_NEAR (source.sum[85] / source.weight, 0.465f, 0.005f);
    EXPECT_GE (source.peak[85], source.sum[85] / source.weight - 1.0e-6f);
    EXPECT_TRUE (std::isfinite (frame.historyPeakDb[0]));
    EXPECT_GT (frame.timelineCount, 0);
    EXPECT_EQ (frame.timelineChannels, engine.timeline.getChannelCount (engine.getLoudnessType()));
    const auto& newest = frame.timeline[(std::size_t) frame.timelineCount - 1];
    EXPECT_TRUE (std::isfinite (newest[MEASUREMENT_TYPE_SOURCE]));
    // The selected type's measurement in the newest-values block is at least the timeline's newest
    // block of that type on any channel.
    const int selected = engine.getLoudnessType();
    ASSERT_TRUE (selected >= 0 && selected < numLoudnessTypes) << selected;
    float loudest = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < frame.timelineChannels; ++c)
        loudest = std::max (loudest,
                            frame.timeline[(std::size_t) (c * frame.capacityTimeline + frame.timelineCount -
                                                          1)][MEASUREMENT_TYPE_SOURCE]);
    EXPECT_TRUE (std::isfinite (loudest));
    EXPECT_GE (frame.latestLoudness[(std::size_t) getBaseLoudnessType (selected)][MEASUREMENT_TYPE_SOURCE],
               loudest);
    EXPECT_EQ ((int) frame.ranges.size(), 3) << "two channels and the entry over both";
    EXPECT_EQ (frame.transferLowDb, model.getSettings().transferLowDb);
    for (int i = 0; i < frame.capacityTransfer; ++i)
        EXPECT_FALSE (std::isnan (frame.transferOutput[(std::size_t) i])) << i;
    EXPECT_EQ (frame.publication[Loudness::PUBLICATION_OUTPUT_PEAK], engine.getOutputPeakDb());
}

TEST (LoudnessEngineModel, TheNewestLevelOfTheMeasuredTypeReachesTheFrame)
{
    // A 0.5 sine, 48 samples per cycle, so the samples reach the crest: the measured type's newest
    // block reaches the frame as its measurement's level, -6.02 dB, and its output level, that less
    // the gain the engine applies (a broadband Marivane gain).
    const struct
    {
        int loudnessType, algorithm;
        float expected, tolerance, gainDb;
    } cases[] = {
        { LOUDNESS_TYPE_PEAK, LOUDNESS_ALGORITHM_PEAK, -6.02f, 0.05f, 0.0f },
        { LOUDNESS_TYPE_PEAK_LINKED, LOUDNESS_ALGORITHM_PEAK, -6.02f, 0.05f, -6.0f },
        { LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_ALGORITHM_TRUE_PEAK, -6.02f, 0.2f, 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loudnessType);
        Loudness engine;
        setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, c.loudnessType);
        setImmediateRamps (engine);
        setIntParam (engine, PARAM_INT_MARIVANE_MODE_V2, 3);
        setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, c.gainDb);
        prepareEngine (engine, 3);
        LoudnessEngineModel model (engine);
        LoudnessRenderFrame frame;
        ASSERT_TRUE (model.prepare (frame));
        processBlocks (engine, makeSine (2, 48000, 1000.0, rate, 0.5), 200);
        model.collect (frame);
        const auto& latest = frame.latestLoudness[(std::size_t) c.algorithm];
        EXPECT_NEAR (latest[MEASUREMENT_TYPE_SOURCE], c.expected, c.tolerance);
        EXPECT_NEAR (latest[MEASUREMENT_TYPE_OUTPUT], c.expected + c.gainDb, c.tolerance);
    }
}

TEST (LoudnessEngineModel, TheTimelinesNewestBlocksArriveWholeThroughTheirCopyRuns)
{
    // More blocks than the frame holds, each value naming its block and channel: the frame gets the
    // newest ones in order, across every run boundary.
    Loudness engine;
    prepareEngine (engine, 3);
    const int type = std::clamp (engine.getLoudnessType(), 0, numLoudnessTypes - 1);
    constexpr int blocks = 3000;
    {
        const std::lock_guard lock (engine.optimisationMutex);
        for (int b = 0; b < blocks; ++b)
            for (int c = 0; c < engine.timeline.getChannelCount (type); ++c)
                if (auto* entry = engine.timeline.at (b, type, c))
                    entry->values[MEASUREMENT_TYPE_SOURCE] = (float) b + 10000.0f * (float) c;
    }
    LoudnessEngineModel model (engine);
    LoudnessRenderFrame frame;
    ASSERT_TRUE (model.prepare (frame));
    model.collect (frame);
    ASSERT_GT (frame.capacityTimeline, 256) << "several runs";
    ASSERT_EQ (frame.timelineCount, frame.capacityTimeline);
    ASSERT_EQ (frame.timelineFirstBlock, blocks - frame.capacityTimeline);
    ASSERT_GE (frame.timelineChannels, 1);
    int wrong = 0;
    for (int c = 0; c < frame.timelineChannels; ++c)
        for (int b = 0; b < frame.timelineCount; ++b)
            wrong +=
                frame.timeline[(std::size_t) (c * frame.capacityTimeline + b)][MEASUREMENT_TYPE_SOURCE] !=
                        (float) (frame.timelineFirstBlock + b) + 10000.0f * (float) c
                    ? 1
                    : 0;
    EXPECT_EQ (wrong, 0);
}

TEST (LoudnessEngineModel, JobsAndCopiesInBoundedRunsGiveTheSumsOfOneHoldPerStep)
{
    // 16,384-point spectra: 8,193 bins, so every lane, window and result crosses the run boundary with a
    // run of one value left over.
    Loudness stepped, whole;
    // Readers from the start, as an editor open while the blocks run: the histories keep their lanes.
    const LoudnessPublicationReader steppedReader (stepped, LoudnessPublicationReader::Needs::spectra),
        wholeReader (whole, LoudnessPublicationReader::Needs::spectra);
    prepareEngine (stepped, 7);
    prepareEngine (whole, 7);
    auto signal = makeSine (2, 48000, 1000.0, rate, 0.5);
    for (int i = 0; i < signal.getNumSamples(); ++i)
        signal.addSample (1, i, 0.1f * std::sin (0.37f * (float) i * (float) i / 48000.0f));
    processBlocks (stepped, signal, 60);
    processBlocks (whole, signal, 60);

    LoudnessEngineModel model (stepped);
    LoudnessRenderFrame frame;
    ASSERT_TRUE (model.prepare (frame));
    LoudnessSpectrumJobRunner runner;
    {
        const std::lock_guard lock (whole.engineMutex);
        ASSERT_TRUE (runner.prepare (whole.history.getJobTransform(), model.getSettings().maxJobsPerFrame));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (std::chrono::steady_clock::now() < end && (queuedJobs (stepped) > 0 || queuedJobs (whole) > 0))
    {
        model.collect (frame);
        {
            const std::lock_guard lock (whole.engineMutex);
            while (runner.take (whole.history))
            {}
        }
        runner.transformAll();
        {
            const std::lock_guard lock (whole.engineMutex);
            while (runner.completeNext (whole.history))
            {}
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    model.collect (frame);
    ASSERT_EQ (queuedJobs (stepped), 0u);
    ASSERT_EQ (queuedJobs (whole), 0u);
    ASSERT_FALSE (frame.stale);
    ASSERT_EQ (frame.numBins, 8193);
    EXPECT_EQ (model.getStatistics().jobsCompleted, runner.getNumCompleted());

    const std::lock_guard lockStepped (stepped.engineMutex);
    const std::lock_guard lockWhole (whole.engineMutex);
    for (const int type :
         { (int) MEASUREMENT_TYPE_SOURCE, (int) MEASUREMENT_TYPE_TARGET, (int) MEASUREMENT_TYPE_OUTPUT })
        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (type * 10 + c);
            const auto* a = stepped.history.getLane (c, type, false);
            const auto* b = whole.history.getLane (c, type, false);
            ASSERT_TRUE (a != nullptr && b != nullptr);
            EXPECT_EQ (stepped.history.getWeight (c, type), whole.history.getWeight (c, type));
            EXPECT_EQ (stepped.history.getPushCount (c, type, false),
                       whole.history.getPushCount (c, type, false));
            EXPECT_TRUE (std::equal (a->sum.data(), a->sum.data() + 8193, b->sum.data()))
                << "results written back and accumulated in runs";

            // The frame holds the lane as it stands, and the peak the runs raised holds the average.
            const auto& record = frame.spectra[(std::size_t) type][(std::size_t) c];
            ASSERT_TRUE (record.present);
            EXPECT_EQ (record.weight, stepped.history.getWeight (c, type));
            EXPECT_TRUE (std::equal (a->sum.data(), a->sum.data() + 8193, record.sum.begin()));
            EXPECT_TRUE (std::equal (a->peak.data(), a->peak.data() + 8193, record.peak.begin()));
            EXPECT_FALSE (stepped.history.isPeakHoldDue (c, type));
            const float weight = std::max (1.0f, record.weight);
            int below = 0;
            for (int i = 0; i < 8193; ++i)
                if (record.peak[(std::size_t) i] < record.sum[(std::size_t) i] / weight)
                    ++below;
            EXPECT_EQ (below, 0);
            EXPECT_GT (record.peak[8192], -std::numeric_limits<float>::infinity())
                << "the last run's one bin";
        }
}

TEST (LoudnessEngineModel, AnotherShapeMarksTheFrameStaleUntilPreparedAgain)
{
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    prepareEngine (engine, 2); // 512 points
    LoudnessEngineModel model (engine);
    LoudnessRenderFrame frame;
    EXPECT_TRUE (LoudnessEngineModel::needsPrepare (frame));
    model.collect (frame);
    EXPECT_TRUE (frame.stale) << "an unprepared frame receives nothing";
    ASSERT_TRUE (model.prepare (frame));
    model.collect (frame);
    EXPECT_FALSE (LoudnessEngineModel::needsPrepare (frame));
    EXPECT_EQ (frame.numBins, 257);

    // A larger FFT: the frame copies what fits and asks to be prepared again.
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, 4);
    processBlocks (engine, makeNoise (2, 48000, 0.3f), 4);
    model.collect (frame);
    EXPECT_TRUE (frame.stale);
    EXPECT_LE (frame.numBins, frame.capacityBins);
    ASSERT_TRUE (model.prepare (frame));
    model.collect (frame);
    EXPECT_FALSE (frame.stale);
    EXPECT_EQ (frame.numBins, 1025);
}

TEST (LoudnessEngineModel, AnFftOnTheRenderThreadUnderAnEngineMutexIsCounted)
{
    // The check can fail: the same FFT is counted under the mutex on a render thread, and only there.
    Loudness engine;
    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (512, 1, 0.0));
    std::vector<float> frame (512, 0.25f);
    const auto before = LoudnessLockOrder::getRenderViolationCount();
    {
        const std::lock_guard lock (engine.engineMutex);
        computeMagnitudeSpectrum (fft, frame.data(), frame.data()); // not a render thread
    }
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), before);
    const LoudnessLockOrder::ScopedRenderThread renderThread;
    computeMagnitudeSpectrum (fft, frame.data(), frame.data()); // no lock held
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), before);
    {
        const std::lock_guard lock (engine.optimisationMutex);
        computeMagnitudeSpectrum (fft, frame.data(), frame.data());
    }
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), before + 1);
}

TEST (LoudnessEngineModel, RenderLoopBesideTheAudioLoopWhileTheMessageThreadReconfigures)
{
    Loudness engine;
    prepareEngine (engine, 3); // 1024 points
    const auto violations = LoudnessLockOrder::getViolationCount();
    const auto renderViolations = LoudnessLockOrder::getRenderViolationCount();
    const auto noise = makeNoise (2, 48000, 0.3f);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        int b = 0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise, c, (b * block) % (noise.getNumSamples() - block), block);
            engine.process (2, 2, buffer, -1, false);
            ++b;
            ++audioBlocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::atomic<int> frames { 0 }, prepares { 0 };
    std::atomic<std::size_t> collectAllocations { 0 };
    std::atomic<std::uint64_t> jobs { 0 };
    std::thread render ([&] {
        LoudnessEngineModel model (engine, { 16, 512, 64, 64, -80.0f, 0.0f });
        LoudnessRenderFrame frame;
        while (! stop.load())
        {
            if (LoudnessEngineModel::needsPrepare (frame))
            {
                if (model.prepare (frame))
                    ++prepares;
            }
            else
            {
                const allocation_counter::ScopedCount count;
                model.collect (frame);
                collectAllocations += count.allocations();
                ++frames;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        jobs = model.getStatistics().jobsCompleted;
    });

    // The message thread: spectra of other sizes, history lengths, meter resets, another layout.
    for (int round = 0; round < 12; ++round)
    {
        switch (round % 4)
        {
            case 0:
                setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, round % 8 == 0 ? 2 : 3);
                break;
            case 1:
                setFloatParam (engine, PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.5f + (float) (round % 3));
                break;
            case 2:
                engine.resetMeters();
                break;
            default:
                (void) engine.setStreamLayout (round % 8 == 3 ? 1 : 2, 2, true, rate);
                break;
        }
        engine.runPendingWork();
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
    }
    // Leave time for spectra of the last configuration to become due and be transformed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (frames.load() < 50 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    stop = true;
    audio.join();
    render.join();

    EXPECT_GT (audioBlocks.load(), 100);
    EXPECT_GE (frames.load(), 50);
    EXPECT_GE (prepares.load(), 2) << "the frame followed the engine's shape";
    EXPECT_GT (jobs.load(), 0u);
    EXPECT_EQ (collectAllocations.load(), 0u);
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), violations);
    EXPECT_EQ (LoudnessLockOrder::getRenderViolationCount(), renderViolations)
        << "no FFT ran while the render thread held an engine mutex";
}
} // namespace MARIVANE_UNITY_ID
