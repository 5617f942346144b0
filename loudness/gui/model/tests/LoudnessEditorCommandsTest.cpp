// The editor's commands to the engine: the spectrum peak reset in runs under holds of their own (every
// lane reset, no hold over more than a run, a lane reconfigured between runs left consistent), the meter
// reset with it, the peak meter's hold, and the engine's shape the controls read.

#include "loudness/gui/model/LoudnessEditorCommands.h"

#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/engine/tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

/** The history keeps peak lanes only while a reader of the editor data lives: callers hold one first. */
void prepareEngine (Loudness& engine, int fftIndex, int channels)
{
    keepContourKernels();
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, fftIndex);
    setBoolParam (engine, PARAM_BOOL_SHOW_SPECTRUM_PEAK, true);
    ASSERT_TRUE (engine.prepareToPlay (block, channels, channels, rate));
}

/** Every lane of the history: each measurement's, then the auxiliary Output lanes. */
struct Lane
{
    int type;
    bool aux;
};
constexpr Lane lanes[] = { { MEASUREMENT_TYPE_SOURCE, false },
                           { MEASUREMENT_TYPE_NORMAL, false },
                           { MEASUREMENT_TYPE_TARGET, false },
                           { MEASUREMENT_TYPE_OUTPUT, false },
                           { MEASUREMENT_TYPE_OUTPUT, true } };

/** Sets every peak value to `value`; returns the holds a reset by runs takes (one for the shape, then
    one per run of every lane). */
std::uint64_t fillPeaks (Loudness& engine, float value)
{
    const std::lock_guard lock (engine.engineMutex);
    std::uint64_t runs = 1;
    for (const auto& lane : lanes)
        for (int c = 0; c < engine.history.getNumChannels(); ++c)
        {
            const int length = engine.history.getPeakLength (c, lane.type, lane.aux);
            if (auto* peak = engine.history.getPeak (c, lane.type, lane.aux))
                std::fill (peak, peak + length, value);
            runs += (std::uint64_t) std::max (1,
                                              (length + LoudnessEditorCommands::peakRunValues - 1) /
                                                  LoudnessEditorCommands::peakRunValues);
        }
    return runs;
}

/** Peak values not at negative infinity. */
int heldValues (Loudness& engine)
{
    const std::lock_guard lock (engine.engineMutex);
    int held = 0;
    for (const auto& lane : lanes)
        for (int c = 0; c < engine.history.getNumChannels(); ++c)
            if (const auto* peak = engine.history.getPeak (c, lane.type, lane.aux))
                for (int i = 0; i < engine.history.getPeakLength (c, lane.type, lane.aux); ++i)
                    held += peak[i] != negativeInfinity ? 1 : 0;
    return held;
}
} // namespace

TEST (LoudnessEditorCommands, ThePeakResetReachesEveryLaneInRunsOfABoundedLength)
{
    struct Case
    {
        int fftIndex;
        int channels;
    };
    // 4,096 points (a lane in one run) and 65,536 points at 7.1 (each lane in several runs).
    for (const auto& c : { Case { 5, 2 }, Case { 9, 8 } })
    {
        SCOPED_TRACE (c.channels);
        Loudness engine;
        const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
        prepareEngine (engine, c.fftIndex, c.channels);
        const auto expectedHolds = fillPeaks (engine, 3.0f);
        ASSERT_GT (heldValues (engine), 0);
        LoudnessEditorCommands commands (engine);
        commands.resetSpectrumPeaks();
        EXPECT_EQ (heldValues (engine), 0);
        EXPECT_EQ (commands.getNumHolds(), expectedHolds) << "one hold for the shape, then one per run";
        const std::lock_guard lock (engine.engineMutex);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_TRUE (engine.history.isPeakHoldDue (ch, MEASUREMENT_TYPE_SOURCE))
                << "the lanes' peaks are due for their next hold";
    }
}

TEST (LoudnessEditorCommands, APeakResetBesideTheAudioLoopLeavesNoPeakBehindIt)
{
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    prepareEngine (engine, 6, 2);
    const auto sine = makeSine (2, 48000, 1000.0, rate, 0.5);
    LoudnessEditorCommands commands (engine);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        int offset = 0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, sine, c, offset, block);
            offset = (offset + block) % (sine.getNumSamples() - block);
            engine.process (2, 2, buffer, -1, false);
        }
    });
    for (int i = 0; i < 50; ++i)
        commands.resetSpectrumPeaks();
    stop = true;
    audio.join();
    // With the audio stopped, one more reset leaves every lane empty: no run was lost to a lane the
    // audio thread moved meanwhile.
    commands.resetSpectrumPeaks();
    EXPECT_EQ (heldValues (engine), 0);
}

TEST (LoudnessEditorCommands, TheMeterResetAlsoResetsThePeaksAndTheShapeReadsAsTheEngineHasIt)
{
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    prepareEngine (engine, 5, 2);
    fillPeaks (engine, 1.0f);
    LoudnessEditorCommands commands (engine);
    commands.resetMeters();
    EXPECT_EQ (heldValues (engine), 0);

    EXPECT_EQ (commands.getNumChannels(), 2);
    EXPECT_EQ (commands.getOptimizationState(), engine.getOptimizationState());
    EXPECT_EQ (commands.getLookaheadBudget(), engine.getLookaheadBudget());
    const auto names = commands.getChannelNames();
    ASSERT_EQ (names.size(), 2);
    const auto layout = engine.getChannelSet();
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (names[c],
                   layout.has_value() && c < layout->size()
                       ? juce::AudioChannelSet::getChannelTypeName (layout->getTypeOfChannel (c))
                       : juce::String (c + 1));

    engine.setChannelSet (juce::AudioChannelSet::stereo());
    EXPECT_EQ (commands.getChannelNames(), juce::StringArray ({ "Left", "Right" }));

    // The peak meter's hold goes back to nothing measured.
    {
        const std::lock_guard lock (engine.engineMutex);
        auto& bank = engine.history.getHistoryMaximum();
        ASSERT_GT (bank.getNumLanes(), 0u);
        bank.push (0, 5.0f);
        ASSERT_EQ (bank.getLane (0).getCurrent(), 5.0f);
    }
    commands.resetPeakMeterHold();
    {
        const std::lock_guard lock (engine.engineMutex);
        EXPECT_EQ (engine.history.getHistoryMaximum().getLane (0).getCurrent(), negativeInfinity);
    }
    EXPECT_GE (commands.getNumHolds(), 1u);
    commands.resetStatistics();
    EXPECT_EQ (commands.getNumHolds(), 0u);
    EXPECT_EQ (commands.getLongestHoldNs(), 0);
}
} // namespace MARIVANE_UNITY_ID
