// The transfer curve, the contour filter's published frequency response and the gain its audio gets.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/contour/LoudnessContourFIR.h"

#include <cmath>
#include <mutex>
#include <vector>

void LoudnessTest::runCompressionCurveTest (int loudnessTypeActive)
{
    const auto compressLoudness = [this] (float source, float current, float* hold, float offset) {
        return getTransferCurve().compressLoudness (source, current, hold, offset);
    };
    const auto checkCurve = [&] (float sourceLoudness, float targetLoudnessExpected) {
        setRanges (-40.0f, -20.0f, -30.0f, -10.0f);
        setFloatParam (PARAM_FLOAT_KNEE, 0.0f);
        const float targetLoudness = compressLoudness (sourceLoudness, sourceLoudness, nullptr, 0.0f);
        LOUDNESS_EXPECT (equalUI (targetLoudnessExpected, targetLoudness));
    };
    const auto checkContinuity = [&] (float sourceMin, float sourceMax, float targetMin, float targetMax) {
        setRanges (sourceMin, sourceMax, targetMin, targetMax);
        setFloatParam (PARAM_FLOAT_KNEE, 0.0f);
        float belowT = compressLoudness (-160.001f, -160.001f, nullptr, 0.0f);
        float aboveT = compressLoudness (-159.999f, -159.999f, nullptr, 0.0f);
        LOUDNESS_EXPECT (equalUI (aboveT, belowT));
        belowT = compressLoudness (39.999f, 39.999f, nullptr, 0.0f);
        aboveT = compressLoudness (40.001f, 40.001f, nullptr, 0.0f);
        LOUDNESS_EXPECT (equalUI (aboveT, belowT));
    };

    setFloatParam (PARAM_FLOAT_ATTACK, 0.0f);
    setFloatParam (PARAM_FLOAT_RELEASE, 0.0f);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive);

    // Below the source range each low-level type follows its rule: Makeup shifts by the range corners'
    // difference (+10), Hold and Bypass keep the current level, Gate lets a level below -160 stay.
    struct LowLevelCase
    {
        int lowLevelType;
        float source, expected;
    };
    constexpr LowLevelCase cases[] = {
        { LOUDNESS_LOW_LEVEL_MAKEUP, -50.0f, -40.0f },
        { LOUDNESS_LOW_LEVEL_HOLD, -50.0f, -50.0f },
        { LOUDNESS_LOW_LEVEL_BYPASS, -50.0f, -50.0f },
        { LOUDNESS_LOW_LEVEL_GATE, -170.0f, -170.0f },
    };
    for (const auto& lowLevel : cases)
    {
        setIntParam (PARAM_INT_LOW_LEVEL_TYPE_V3, lowLevel.lowLevelType);
        checkContinuity (-45.0f, -15.0f, -40.0f, -20.0f);
        checkContinuity (-40.0f, -20.0f, -45.0f, -15.0f);
        checkCurve (lowLevel.source, lowLevel.expected);

        if (lowLevel.lowLevelType == LOUDNESS_LOW_LEVEL_HOLD)
        {
            // Under Hold every level below the source minimum, inside the knee too, is the current
            // level plus the offset.
            setRanges (-40.0f, -20.0f, -30.0f, -10.0f);
            setFloatParam (PARAM_FLOAT_KNEE, 12.0f);
            LOUDNESS_EXPECT (equalUI (compressLoudness (-45.0f, -45.0f, nullptr, -6.0f), -51.0f));
            LOUDNESS_EXPECT (equalUI (compressLoudness (-41.0f, -41.0f, nullptr, -6.0f), -47.0f));
        }
    }
}

//==============================================================================
void LoudnessTest::runContourFrequencyResponseInitializationTest()
{
    constexpr float rate = 48000.0f;
    setSampleRate (rate);
    setFloatParam (PARAM_FLOAT_BLOCK_SIZE, 512.0f);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY_LINKED);
    setIntParam (PARAM_INT_SPL_CONTOUR_TYPE, 0);
    setFloatParam (PARAM_FLOAT_REFERENCE_SPL, 83.0f);
    setFloatParam (PARAM_FLOAT_CONTOUR_WEIGHT, 100.0f);
    setBoolParam (PARAM_BOOL_ADAPTIVE_SPL, false);

    LoudnessContourFIR contour;
    contour.setOwner (this);
    LOUDNESS_EXPECT (contour.prepare (2, juce::AudioChannelSet::stereo(), true, rate));

    const int binCount = contour.getResponseSize();
    LOUDNESS_EXPECT (binCount > 0);
    std::vector<float> magnitudes0 ((std::size_t) binCount, 0.0f), magnitudes1 ((std::size_t) binCount, 0.0f);
    contour.copyCurve (0, magnitudes0.data(), 0);
    contour.copyCurve (1, magnitudes1.data(), 0);

    float maxMagnitude = 0.0f, maxDiff = 0.0f;
    for (std::size_t i = 0; i < (std::size_t) binCount; ++i)
    {
        const float magnitude0 = magnitudes0[i];
        const float magnitude1 = magnitudes1[i];
        LOUDNESS_EXPECT (std::isfinite (magnitude0) && magnitude0 >= 0.0f);
        LOUDNESS_EXPECT (std::isfinite (magnitude1) && magnitude1 >= 0.0f);
        maxMagnitude = std::max ({ maxMagnitude, magnitude0, magnitude1 });
        maxDiff = std::max (maxDiff, std::abs (magnitude0 - magnitude1));
    }
    LOUDNESS_EXPECT (maxMagnitude > 0.01f);
    LOUDNESS_EXPECT (maxDiff < 1.0e-6f);
}

//==============================================================================
void LoudnessTest::runContourAudioGainTest()
{
    // A fixed loudness-compensated gain of 12 dB: the contour scales by it and reshapes the spectrum by
    // the contours of levels 12 dB apart. The fixture streamed through it gets that gain in the 1 kHz
    // band, as the timeline records it (a contour that reports its settings but does not filter
    // with them fails here).
    constexpr float marivaneGainDb = 12.0f;
    setIntParam (PARAM_INT_MARIVANE_MODE_V2, 0);
    setFloatParam (PARAM_FLOAT_MARIVANE_MIN, 0.0f);
    setFloatParam (PARAM_FLOAT_MARIVANE_MAX, 48.0f);
    setFloatParam (PARAM_FLOAT_MARIVANE_V3, marivaneGainDb);
    const bool read = readFile (pink_noise_5s);
    LOUDNESS_EXPECT_TEXT (read, "readFile(pink_noise_5s)");
    {
        const std::lock_guard lock (optimisationMutex);
        const int type = getLoudnessType();
        for (int c = 0; c < (isUnlinkedLoudnessType (type) ? timeline.getNumChannels() : 1); ++c)
            LOUDNESS_EXPECT (
                equal (m_averages.output[type][c] - m_averages.source[type][c], marivaneGainDb, 0.1f));
    }
    for (int c = 0; c < m_inputBuffer.getNumChannels(); ++c)
        checkAppliedGainOnAudio (c, (int) m_reader->lengthInSamples, 0.0f, -1);
}
