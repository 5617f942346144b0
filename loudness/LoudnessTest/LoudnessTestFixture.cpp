// The fixture's starting state and the harness the groups share, checked on themselves.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

void LoudnessTest::runNullTest()
{
    LOUDNESS_EXPECT (getBlockSize() == 1024);
    LOUDNESS_EXPECT (getSampleRate() == 44100.0f);
    LOUDNESS_EXPECT (getLoudnessType() == LOUDNESS_TYPE_MOMENTARY);
    LOUDNESS_EXPECT (m_reader == nullptr);
    // Every buffer starts empty: no channel and no sample.
    LOUDNESS_EXPECT (m_inputBuffer.getNumChannels() == 0 && m_inputBuffer.getNumSamples() == 0);
    LOUDNESS_EXPECT (m_workBuffer.getNumChannels() == 0 && m_workBuffer.getNumSamples() == 0);
    LOUDNESS_EXPECT (m_outputBuffer.getNumChannels() == 0 && m_outputBuffer.getNumSamples() == 0);
    LOUDNESS_EXPECT (m_inputMeasurements.empty() && m_outputMeasurements.empty());
    LOUDNESS_EXPECT (m_averages.source.empty() && m_averages.target.empty() && m_averages.output.empty());
    LOUDNESS_EXPECT (getFloat (PARAM_FLOAT_ATTACK_MS) == 1000.0f / 44100.0f);
    LOUDNESS_EXPECT (getFloat (PARAM_FLOAT_RELEASE_MS) == getFloat (PARAM_FLOAT_ATTACK_MS));
    LOUDNESS_EXPECT (getAttack() == 1 && getRelease() == 1);
    for (int algorithm = 0; algorithm < numLoudnessAlgorithms; ++algorithm)
        LOUDNESS_EXPECT (! isEnabled (algorithm));
    LOUDNESS_EXPECT (getPlaybackState() == PLUGIN_PLAYBACK_OFFLINE);
    for (const int index : { PARAM_FLOAT_SOURCE_MIN_LUFS,
                             PARAM_FLOAT_TARGET_MIN_LUFS,
                             PARAM_FLOAT_SOURCE_MIN_DBFS,
                             PARAM_FLOAT_TARGET_MIN_DBFS })
        LOUDNESS_EXPECT (getFloat (index) == -160.0f);
    for (const int index : { PARAM_FLOAT_SOURCE_MAX_LUFS,
                             PARAM_FLOAT_TARGET_MAX_LUFS,
                             PARAM_FLOAT_SOURCE_MAX_DBFS,
                             PARAM_FLOAT_TARGET_MAX_DBFS })
        LOUDNESS_EXPECT (getFloat (index) == 40.0f);

    // The start-up flag a stream takes on every reset follows the fixture's answer: off, until a test
    // turns it on (the plain engine answers on).
    LOUDNESS_EXPECT (! streamFlagOnReset() && ! auxiliaryFlag());
    LOUDNESS_EXPECT (prepareToPlay (1024, 2, 2, 44100.0));
    LOUDNESS_EXPECT (! getMainStream().state.resetFlag);
    m_startupHooks = true;
    LOUDNESS_EXPECT (syncStreamContext (getMainStream()));
    LOUDNESS_EXPECT (getMainStream().state.resetFlag);
}

void LoudnessTest::runHarnessTest()
{
    LOUDNESS_EXPECT (roundUp (0, 1024) == 0 && roundUp (1, 1024) == 1024 && roundUp (2048, 1024) == 2048);

    // A file that does not exist: false, no reader, the measurements of before untouched.
    m_inputMeasurements[LOUDNESS_TYPE_MOMENTARY][0] = -12.0f;
    LOUDNESS_EXPECT (! readFile ("test/no-such-fixture.wav"));
    LOUDNESS_EXPECT (m_reader == nullptr);
    LOUDNESS_EXPECT (m_inputMeasurements[LOUDNESS_TYPE_MOMENTARY][0] == -12.0f);

    // Three copies stepping down by 6 dB; the feed gain reaches the engine and the source meter only.
    const bool read = readFile (pink_noise_5s, false, 3, -6.0f, 0, true, 3.0f);
    LOUDNESS_EXPECT_TEXT (read, "readFile(pink_noise_5s, false, 3, -6.0f, 0, true, 3.0f)");
    const int length = (int) m_reader->lengthInSamples;
    const int blockSize = getBlockSize();
    LOUDNESS_EXPECT (m_inputBuffer.getNumSamples() == roundUp (3 * length + getStreamLatency(), blockSize));
    LOUDNESS_EXPECT (m_outputBuffer.getNumSamples() == m_inputBuffer.getNumSamples() + blockSize);
    const float step = std::pow (10.0f, -6.0f / 20.0f);
    float largestError = 0.0f;
    for (int i = 0; i < length; i += 97)
    {
        const float first = m_inputBuffer.getSample (0, i);
        largestError =
            std::max ({ largestError,
                        std::abs (m_inputBuffer.getSample (0, length + i) - first * step),
                        std::abs (m_inputBuffer.getSample (0, 2 * length + i) - first * step * step) });
    }
    LOUDNESS_EXPECT (largestError < 1.0e-6f);
    for (int i = 3 * length; i < m_inputBuffer.getNumSamples(); ++i)
        LOUDNESS_EXPECT (m_inputBuffer.getSample (0, i) == 0.0f);
    // The source meter measured the fed copy: 3 dB above the unscaled one of the output (bypassed).
    setBoolParam (PARAM_BOOL_BYPASS, true);
    LOUDNESS_EXPECT (readFile (pink_noise_5s, false, 1, 0.0f, 0, true, 3.0f));
    LOUDNESS_EXPECT (unchanged (0.01f, 0.0f));
    LOUDNESS_EXPECT (readFile (pink_noise_5s));
    LOUDNESS_EXPECT (unchanged());
    const float measured = m_inputMeasurements[LOUDNESS_TYPE_MOMENTARY][0];
    LOUDNESS_EXPECT (readFile (pink_noise_5s, false, 1, 0.0f, 0, true, 3.0f));
    LOUDNESS_EXPECT (std::abs (m_inputMeasurements[LOUDNESS_TYPE_MOMENTARY][0] - measured - 3.0f) < 0.01f);

    // The whole-run comparison: equal infinities pass, a NaN or a single infinity never does, and the
    // offset and tolerance apply.
    struct UnchangedCase
    {
        float output, input, tolerance, offset;
        bool expected;
    };
    const UnchangedCase unchangedCases[] = {
        { -20.0f, -20.0f, 0.0f, 0.0f, true },      { -inf, -inf, 0.0f, 0.0f, true },
        { notANumber, -20.0f, 0.0f, 0.0f, false }, { notANumber, notANumber, 10.0f, 0.0f, false },
        { -inf, -20.0f, 100.0f, 0.0f, false },     { -19.0f, -20.0f, 0.1f, 1.0f, true },
        { -19.0f, -20.0f, 0.0f, 0.0f, false },
    };
    for (const auto& c : unchangedCases)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            m_outputMeasurements[LOUDNESS_TYPE_MOMENTARY][channel] = c.output;
            m_inputMeasurements[LOUDNESS_TYPE_MOMENTARY][channel] = c.input;
        }
        LOUDNESS_EXPECT (unchanged (c.tolerance, c.offset) == c.expected);
    }

    // Averages skip infinite blocks; no finite block gives -inf.
    LoudnessTimeline averaged;
    LOUDNESS_EXPECT (averaged.initialize (2, 3));
    averaged.at (1, LOUDNESS_TYPE_SHORT_TERM, 1)->values[MEASUREMENT_TYPE_SOURCE] = -17.0f;
    averaged.at (2, LOUDNESS_TYPE_SHORT_TERM, 1)->values[MEASUREMENT_TYPE_SOURCE] = -19.0f;
    averaged.at (0, LOUDNESS_TYPE_RMS_LINKED, 0)->values[MEASUREMENT_TYPE_OUTPUT] = -30.0f;
    m_averages.clear();
    collectAverageMeasurements (averaged);
    LOUDNESS_EXPECT (m_averages.source[LOUDNESS_TYPE_SHORT_TERM][1] == -18.0f);
    LOUDNESS_EXPECT (m_averages.source[LOUDNESS_TYPE_SHORT_TERM][0] == -inf);
    LOUDNESS_EXPECT (m_averages.output[LOUDNESS_TYPE_RMS_LINKED][0] == -30.0f);
    LOUDNESS_EXPECT (m_averages.target[LOUDNESS_TYPE_RMS_LINKED][0] == -inf);

    // Cache extremes: the fixture's range ends for an empty cache or a channel past the end.
    LoudnessRangeCache cache;
    LOUDNESS_EXPECT (cacheMaximum (cache, 0) == 40.0f && cacheMinimum (cache, 3, 1) == -160.0f);
    cache.resize (2);
    cache[0].ranges[0] = { -31.0f, -11.0f };
    cache[1].ranges[0] = { -27.0f, -21.0f };
    LOUDNESS_EXPECT (cacheMaximum (cache, 0) == -11.0f && cacheMinimum (cache, 0) == -31.0f);
    LOUDNESS_EXPECT (cacheMaximum (cache, 0, 1) == -21.0f && cacheMaximum (cache, 0, 2) == 40.0f);

    // The timeline helpers.
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
    LOUDNESS_EXPECT (readFile (pink_noise_5s));
    const float peak = getTimelinePeak (*this);
    LOUDNESS_EXPECT (peak > -12.0f && peak < 0.0f);
    const auto& averages = collectAverageMeasurementsLocked();
    LOUDNESS_EXPECT (std::isfinite (averages.source.at (LOUDNESS_TYPE_PEAK).at (0)));
    setCacheMin (*this, LoudnessOptimizationState::Cache::distributionBounds, -21.0f);
    setCacheMax (*this, LoudnessOptimizationState::Cache::distributionBounds, -19.0f);
    const auto bounds = copyCache (LoudnessOptimizationState::Cache::distributionBounds);
    LOUDNESS_EXPECT (! bounds.empty());
    LOUDNESS_EXPECT (cacheMinimum (bounds, LOUDNESS_TYPE_INTEGRATED) == -21.0f);
    LOUDNESS_EXPECT (cacheMaximum (bounds, LOUDNESS_TYPE_PEAK_LINKED) == -19.0f);

    // Last, as a failed comparison leaves its text as this thread's failure text: the named comparison passes
    // within 0.001 and fails with a text that shows both values.
    checkWithinTolerance ("close", 3.0f, 3.0005f);
    const auto failureOf = [this] (float actual, float expected) {
        try
        {
            checkWithinTolerance ("named", actual, expected);
        }
        catch (const std::runtime_error& failure)
        {
            return std::string (failure.what());
        }
        return std::string();
    };
    LOUDNESS_EXPECT (failureOf (3.0f, 3.01f) ==
                     "named mismatch (actual: 3, expected: 3.01, tolerance: 0.001)");
    LOUDNESS_EXPECT (! failureOf (-inf, -inf).empty());
    LOUDNESS_EXPECT (! failureOf (notANumber, notANumber).empty());
}
