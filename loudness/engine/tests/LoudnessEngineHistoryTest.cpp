// The engine's side of the history: sizing with the stream, rebuilds from the parameters, the meter
// and statistics resets, snapshot switches.

#include "EngineTestSupport.h"

#include "loudness/engine/LoudnessPublicationReader.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessEngineHistory, SizedWithTheStream)
{
    keepContourKernels();
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    auto& history = engine.history;
    EXPECT_EQ (history.getNumChannels(), 2);
    EXPECT_EQ (history.getHopSamples(), 1440);
    EXPECT_EQ (history.getHistoryBlocks(), 19200 / 1440) << "0.4 s of history in 30 ms hops";
    EXPECT_EQ (history.getGuardBlocks(), 60000 / 1440);
    EXPECT_EQ (history.getWindowPool (MEASUREMENT_TYPE_SOURCE)->getNumChannels(), 2);
    EXPECT_EQ (history.getJobQueue (MEASUREMENT_TYPE_OUTPUT)->getInterval(), 1440.0);
    EXPECT_EQ (engine.timeline.getNumChannels(), 2);
    EXPECT_EQ (engine.snapshots.getNumChannels(), 2);
    EXPECT_EQ (engine.getNumCacheChannels(), 2);

    ASSERT_TRUE (engine.setStreamLayout (3, 3, false, 48000.0));
    EXPECT_EQ (history.getNumChannels(), 3);
    EXPECT_EQ (history.getHistoryMaximum().getNumLanes(), 3u);
    EXPECT_EQ (engine.snapshots.getNumChannels(), 3);

    // A history shorter than a hop still keeps one.
    setIntParam (engine, PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0);
    setFloatParam (engine, PARAM_FLOAT_HISTORY_LENGTH, 10.0f);
    EXPECT_EQ (history.getHistoryBlocks(), 1);
    EXPECT_EQ (history.getFramesPerGroup(), 1);
}

TEST (LoudnessEngineHistory, ResetsOfMetersAndStatistics)
{
    keepContourKernels();
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    setFloatParam (engine, PARAM_FLOAT_MARIVANE_V3, -6.0f);
    const auto input = makeNoise (2, 48000);
    (void) runBlocks (engine, input, 2, [] (int) { return 512; });
    engine.history.flushSpectra();
    ASSERT_GT (engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);
    ASSERT_TRUE (std::isfinite (engine.getOutputPeakDb()));
    engine.publishGainReduction();
    ASSERT_NE (engine.getFloat (PARAM_FLOAT_GAIN_REDUCTION), 0.0f);

    const auto* meter = engine.getMainMeter();
    engine.resetMeters();
    EXPECT_NE (engine.getMainMeter(), meter) << "a new meter";
    EXPECT_EQ (engine.getOutputPeakDb(), -INFINITY);
    EXPECT_EQ (engine.getOutputPeakHoldDb(), -INFINITY);
    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
    EXPECT_EQ (engine.getFloat (PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
    EXPECT_EQ (engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);

    // A change of the loudness type forgets the spectra while no analysis result is kept...
    (void) runBlocks (engine, input, 2, [] (int) { return 512; });
    engine.history.flushSpectra();
    ASSERT_GT (engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM);
    EXPECT_EQ (engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);
    // ...and keeps them while one is.
    (void) runBlocks (engine, input, 2, [] (int) { return 512; });
    engine.history.flushSpectra();
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    const float weight = engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE);
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
    EXPECT_EQ (engine.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), weight);
}

// Enabling a type's snapshot makes every channel of that type wait for the next spectrum it receives
// (a live update then captures it); disabling forgets what the type held and waits for nothing.
TEST (LoudnessEngineHistory, EnablingASnapshotTypeWaitsForItsNextSpectrumAndDisablingForgetsIt)
{
    keepContourKernels();
    Loudness engine;
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    const std::vector<float> spectrum (64, 0.5f);
    {
        const std::lock_guard lock (engine.snapshotMutex);
        engine.snapshots.setSnapshot (MEASUREMENT_TYPE_OUTPUT, 0, 64, spectrum.data(), true, 1.0f);
    }
    setBoolParam (engine, PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true);
    {
        const std::lock_guard lock (engine.snapshotMutex);
        const auto& source = engine.snapshots.getData (MEASUREMENT_TYPE_SOURCE);
        ASSERT_EQ (source.captureRequested.size(), 2u);
        EXPECT_TRUE (source.captureRequested[0] && source.captureRequested[1]);
        EXPECT_FALSE (engine.snapshots.getData (MEASUREMENT_TYPE_TARGET).captureRequested[0])
            << "its type only";
        engine.snapshots.setSnapshot (MEASUREMENT_TYPE_SOURCE, 0, 64, spectrum.data(), false, 2.0f);
        ASSERT_NE (source.held.spectra[0], nullptr) << "the live update was captured";
        EXPECT_EQ (source.held.accum[0], 2.0f);
        EXPECT_FALSE (source.captureRequested[0]);
        EXPECT_TRUE (source.captureRequested[1]) << "the other channel still waits";
    }
    setBoolParam (engine, PARAM_BOOL_SNAPSHOT_ENABLE_SRC, false);
    {
        const std::lock_guard lock (engine.snapshotMutex);
        EXPECT_FALSE (engine.snapshots.getData (MEASUREMENT_TYPE_SOURCE).captureRequested[1]);
    }
    // A type that holds no snapshot exports nothing.
    const auto file = juce::File::createTempFile ("snapshot.xml");
    const std::lock_guard lock (engine.snapshotMutex);
    EXPECT_FALSE (engine.snapshots.exportToFile (MEASUREMENT_TYPE_SOURCE, file));
    EXPECT_TRUE (engine.snapshots.exportToFile (MEASUREMENT_TYPE_OUTPUT, file)) << "other types stay";
    file.deleteFile();
}

TEST (LoudnessEngineHistory, PublishesOnlyWhileSomethingReads)
{
    keepContourKernels();
    Loudness quiet, watched;
    const LoudnessPublicationReader watcher (watched, LoudnessPublicationReader::Needs::spectraAndCurves);
    for (auto* engine : { &quiet, &watched })
    {
        ASSERT_TRUE (engine->prepareToPlay (512, 2, 2, 48000.0));
        setFloatParam (*engine, PARAM_FLOAT_MARIVANE_V3, -6.0f);
    }
    EXPECT_FALSE (quiet.history.hasWindows()) << "nothing reads: no spectrum windows";
    EXPECT_EQ (quiet.history.getWindowPool (MEASUREMENT_TYPE_OUTPUT)->getNumChannels(), 0);
    EXPECT_TRUE (watched.history.hasWindows());

    const auto input = makeNoise (2, 48000);
    const auto quietOut = runBlocks (quiet, input, 2, [] (int) { return 512; });
    const auto watchedOut = runBlocks (watched, input, 2, [] (int) { return 512; });
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (quietOut.getSample (c, i), watchedOut.getSample (c, i))
                << "publishing changes no output (channel " << c << ", sample " << i << ")";
    EXPECT_EQ (quiet.getGainReductionDb(), watched.getGainReductionDb()) << "the host's meter is kept";
    EXPECT_NE (quiet.getGainReductionDb(), 0.0f);

    quiet.history.flushSpectra();
    watched.history.flushSpectra();
    EXPECT_EQ (quiet.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);
    EXPECT_EQ (quiet.getOutputPeakDb(), -INFINITY) << "no peaks published";
    EXPECT_GT (watched.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);
    EXPECT_TRUE (std::isfinite (watched.getOutputPeakDb()));

    // A reader arrives: the next block asks the message thread for windows, and spectra follow.
    auto reader =
        std::make_unique<LoudnessPublicationReader> (quiet, LoudnessPublicationReader::Needs::spectra);
    EXPECT_TRUE (quiet.isPublicationWanted());
    EXPECT_FALSE (quiet.areCurvesWanted()) << "a reader of spectra only";
    (void) runBlocks (quiet, input, 2, [] (int) { return 512; });
    EXPECT_TRUE (quiet.hasPendingWork());
    quiet.runPendingWork();
    ASSERT_TRUE (quiet.history.hasWindows());
    EXPECT_EQ (quiet.history.getWindowPool (MEASUREMENT_TYPE_SOURCE)->getNumChannels(), 2);
    (void) runBlocks (quiet, input, 2, [] (int) { return 512; });
    quiet.history.flushSpectra();
    EXPECT_GT (quiet.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);
    EXPECT_TRUE (std::isfinite (quiet.getOutputPeakDb()));

    // It leaves: the windows go with the next pending work, and no spectrum is queued meanwhile.
    reader.reset();
    EXPECT_FALSE (quiet.isPublicationWanted());
    (void) runBlocks (quiet, input, 2, [] (int) { return 512; });
    quiet.runPendingWork();
    EXPECT_FALSE (quiet.history.hasWindows());
    (void) runBlocks (quiet, input, 2, [] (int) { return 512; });
    quiet.history.flushSpectra();
    EXPECT_EQ (quiet.history.getWeight (0, MEASUREMENT_TYPE_SOURCE), 0.0f);

    // A preparation while a reader lives builds the windows at once.
    reader = std::make_unique<LoudnessPublicationReader> (quiet,
                                                          LoudnessPublicationReader::Needs::spectraAndCurves);
    ASSERT_TRUE (quiet.prepareToPlay (512, 2, 2, 48000.0));
    EXPECT_TRUE (quiet.history.hasWindows());
}
// A surround layout prepares in heap linear in its channels (mallinfo2 around the preparation of engines
// that publish for a reader, while an engine kept prepared holds what they share: kernels and their
// spectra); a layout wider than the meters measure is refused and changes nothing.
TEST (LoudnessEngineHistory, SurroundLayoutsPrepareInMemoryLinearInChannels)
{
    keepContourKernels();
    Loudness keeper;
    ASSERT_TRUE (keeper.prepareToPlay (512, 2, 2, 48000.0));
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    };
    const auto prepared = [&] (int channels) {
        Loudness engine;
        const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
        EXPECT_TRUE (engine.isPublicationWanted());
        const double before = heapInUse();
        EXPECT_TRUE (engine.prepareToPlay (512, channels, channels, 48000.0));
        EXPECT_TRUE (engine.history.hasWindows());
        return heapInUse() - before;
    };
    const double stereo = prepared (2), surround = prepared (6), immersive = prepared (12);
    const double perChannel = (surround - stereo) / 4.0;
    ASSERT_GT (perChannel, 0.0);
    EXPECT_NEAR ((immersive - surround) / 6.0, perChannel, 0.15 * perChannel) << "7.1.4 against 5.1";

    // 65 channels are more than an R128 state measures: refused before anything is built.
    EXPECT_FALSE (Loudness::isSupportedChannelCount (Loudness::maxChannels + 1));
    const double before = heapInUse();
    EXPECT_FALSE (keeper.prepareToPlay (512, Loudness::maxChannels + 1, Loudness::maxChannels + 1, 48000.0));
    EXPECT_FALSE (keeper.setStreamLayout (2, Loudness::maxChannels + 1, true, 48000.0));
    EXPECT_LT (heapInUse() - before, 1.0e5);
    EXPECT_EQ (keeper.getNumInputChannels(), 2);
    EXPECT_EQ (keeper.history.getNumChannels(), 2);
}

} // namespace MARIVANE_UNITY_ID
