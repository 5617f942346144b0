// The storage rules of the loudness timeline and the level ramp.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"

#include <limits>
#include <vector>

// Checks two parts of the engine against expected values: the timeline that stores measurements by
// block, type and channel, and the function that ramps the level of a run of samples. The timeline
// half first tries sizes that must be refused, then takes one timeline from empty to 1024 filled
// blocks and back to empty. The ramp half gets its block size from the caller and works on local
// buffers. Float results are compared with plain equality, so a result one rounding step off
// already fails.
void LoudnessTest::runLoudnessTimelineTest()
{
    constexpr int channelCount = 4;
    constexpr int blockCount = 1024;

    LoudnessTimeline invalidTimeline;
    LOUDNESS_EXPECT (! invalidTimeline.initialize (-1, 0));
    LOUDNESS_EXPECT (! invalidTimeline.initialize (0, blockCount));
    LOUDNESS_EXPECT (! invalidTimeline.initialize (channelCount, -1));
    // The stride counts one linked channel beside the given ones, so the largest int plus one
    // would no longer fit an int.
    LOUDNESS_EXPECT (! invalidTimeline.initialize (std::numeric_limits<int>::max(), 1));
    LOUDNESS_EXPECT (! invalidTimeline.initialize (channelCount, std::numeric_limits<int>::max()));
    // A refused initialisation leaves the timeline as it was: empty.
    LOUDNESS_EXPECT (invalidTimeline.getBlockCount() == 0 && invalidTimeline.getMeasurementCount() == 0);

    LoudnessTimeline timelineMeasurements;
    LOUDNESS_EXPECT (timelineMeasurements.initialize (0, 0));

    // With zero channels the linked types still keep one channel, so the stride is one slot per
    // algorithm and not zero. The check runs on the fresh timeline and again after the fill, where
    // it shows that reset drops the 1024 stored blocks.
    const auto checkEmpty = [&] {
        timelineMeasurements.reset (0);
        LOUDNESS_EXPECT (timelineMeasurements.getChannelCount (LOUDNESS_TYPE_MOMENTARY) == 0);
        LOUDNESS_EXPECT (timelineMeasurements.getChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED) == 1);
        LOUDNESS_EXPECT (timelineMeasurements.getBlockCount() == 0);
        LOUDNESS_EXPECT (timelineMeasurements.getMeasurementCount() == 0);
        LOUDNESS_EXPECT (timelineMeasurements.getStride() == numLoudnessAlgorithms);
    };
    checkEmpty();

    timelineMeasurements.reset (channelCount);
    LOUDNESS_EXPECT (timelineMeasurements.getStride() == (channelCount + 1) * numLoudnessAlgorithms);

    // Every (block, type, channel) owns its own four values: a fill pass writes distinct exact integers
    // while the timeline grows block by block, a check pass reads every one back.
    for (const bool fill : { true, false })
    {
        // Restarts at zero in both passes, so the check pass expects the number the fill pass
        // wrote at the same place. Four channels plus the linked one, with four values each, take
        // 1024 * 5 * 4 = 20480 numbers per algorithm; float holds whole numbers exactly up to
        // 16777216.
        float fCurrent = 0.0f;
        for (int block = 0; block < blockCount; ++block)
            for (const int type : loudnessTypeOrder)
                for (int channel = 0; channel < timelineMeasurements.getChannelCount (type); ++channel)
                {
                    auto* measurement = timelineMeasurements.at (block, type, channel);
                    LOUDNESS_EXPECT (measurement != nullptr);
                    for (int measurementType = 0; measurementType < numMeasurementTypes; ++measurementType)
                    {
                        if (fill)
                            measurement->values[(std::size_t) measurementType] = fCurrent;
                        else
                            LOUDNESS_EXPECT (measurement->getMeasurement (measurementType) == fCurrent);
                        fCurrent += 1.0f;
                    }
                }
        // Holds after both passes: the fill has grown the timeline to 1024 blocks, and reading the
        // same indices adds none.
        LOUDNESS_EXPECT (timelineMeasurements.getBlockCount() == blockCount);
        LOUDNESS_EXPECT ((int) timelineMeasurements.getMeasurementCount() ==
                         blockCount * timelineMeasurements.getStride());
    }

    checkEmpty();
}

void LoudnessTest::runRampProcessorTest (int blockSize)
{
    const auto size = (std::size_t) blockSize;
    for (int repetition = 0; repetition < 100; ++repetition)
    {
        std::vector<float> src (size, 1.0f);
        // Samples the ramp does not write stay -inf and fail every comparison.
        std::vector<float> rmp (size, -std::numeric_limits<float>::infinity());

        for (const bool isLufs : { false, true })
        {
            // The level of gain 1 on the chosen scale; a ramp that starts and ends there with
            // slope 0 must hand the source through unchanged.
            const float zeroLoudness = gainToLevel (isLufs, 1.0f);
            const float rmpActual =
                rampLevel (isLufs, src.data(), rmp.data(), blockSize, zeroLoudness, 0.0f, zeroLoudness);
            LOUDNESS_EXPECT (rmpActual == zeroLoudness);
            for (std::size_t i = 0; i < size; ++i)
                LOUDNESS_EXPECT (src[i] == rmp[i]);
        }

        // At this slope the level falls by one unit over a block. For blockSize 32 it is -0.03125,
        // and 4 * f gives a target of start - 4. For 44 the slope has no exact binary form, yet
        // the returned level must still equal the target.
        const float f = -1.0f / (float) blockSize;
        for (const bool isLufs : { false, true })
        {
            const float start = gainToLevel (isLufs, 1.0f);
            for (const float slope : { 0.0f, f, 0.5f * f, 0.25f * f, 2.0f * f, 4.0f * f })
            {
                const float targetLoudness = (float) blockSize * slope + start;
                const float rmpOutLoudness =
                    rampLevel (isLufs, src.data(), rmp.data(), blockSize, start, slope, targetLoudness);
                LOUDNESS_EXPECT (rmpOutLoudness == targetLoudness);
            }
        }
    }
}
