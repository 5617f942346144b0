// The model registers as a reader of the engine's publication: the engine publishes spectra and peaks
// exactly while a model (or another reader) lives, and keeps the contour's curves only while a reader
// that wants them lives.

#include "loudness/gui/model/LoudnessEngineModel.h"

#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/engine/tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace MARIVANE_UNITY_ID
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** Processes a second of noise and the pending work the blocks ask for, as the message thread would. */
void playNoise (Loudness& engine)
{
    const auto input = makeNoise (2, (int) rate);
    (void) runBlocks (engine, input, 2, [] (int) { return block; });
    engine.runPendingWork();
    (void) runBlocks (engine, input, 2, [] (int) { return block; });
}
} // namespace

TEST (LoudnessPublicationReader, TheEnginePublishesExactlyWhileAModelLives)
{
    keepContourKernels();
    Loudness engine;
    ASSERT_TRUE (engine.prepareToPlay (block, 2, 2, rate));
    EXPECT_FALSE (engine.isPublicationWanted()) << "nothing reads yet";
    playNoise (engine);
    EXPECT_FALSE (engine.history.hasWindows());
    EXPECT_EQ (engine.getOutputPeakDb(), -INFINITY) << "no peaks published without a reader";

    auto first = std::make_unique<LoudnessEngineModel> (engine);
    auto second = std::make_unique<LoudnessEngineModel> (engine);
    EXPECT_TRUE (engine.isPublicationWanted());
    EXPECT_TRUE (engine.areCurvesWanted()) << "the renderer draws the contour's curves";
    playNoise (engine);
    EXPECT_TRUE (engine.history.hasWindows()) << "the pending work made the windows for the reader";
    EXPECT_TRUE (std::isfinite (engine.getOutputPeakDb()));

    first.reset();
    EXPECT_TRUE (engine.isPublicationWanted()) << "one model still reads";
    second.reset();
    EXPECT_FALSE (engine.isPublicationWanted());
    EXPECT_FALSE (engine.areCurvesWanted());
    playNoise (engine);
    EXPECT_FALSE (engine.history.hasWindows()) << "the windows went with the last reader";
}

TEST (LoudnessPublicationReader, ReadersOfSpectraAloneLeaveTheCurvesOff)
{
    Loudness engine;
    {
        const LoudnessPublicationReader spectra (engine, LoudnessPublicationReader::Needs::spectra);
        EXPECT_TRUE (engine.isPublicationWanted());
        EXPECT_FALSE (engine.areCurvesWanted());
        {
            const LoudnessEngineModel model (engine);
            EXPECT_TRUE (engine.areCurvesWanted());
        }
        EXPECT_FALSE (engine.areCurvesWanted()) << "the model's want left with it";
        EXPECT_TRUE (engine.isPublicationWanted()) << "the other reader stays";
    }
    EXPECT_FALSE (engine.isPublicationWanted());
}
} // namespace MARIVANE_UNITY_ID
