// The fixture: a complete engine set up the same way for every case.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"

namespace
{
// The fixture's analysis rate and hop (samples); ranges -160 .. 40 in both units.
constexpr float fixtureSampleRate = 44100.0f;
constexpr float fixtureBlockSize = 1024.0f;
constexpr float rangeMin = -160.0f;
constexpr float rangeMax = 40.0f;

constexpr int meterTypeSource = 7;
constexpr int timingModeFocus = 1;

constexpr std::array<int, 6> enableSwitches { PARAM_BOOL_ENABLE_MOMENTARY, PARAM_BOOL_ENABLE_SHORT_TERM,
                                              PARAM_BOOL_ENABLE_RMS,       PARAM_BOOL_ENABLE_TRUE_PEAK,
                                              PARAM_BOOL_ENABLE_PEAK,      PARAM_BOOL_ENABLE_INTEGRATED };
} // namespace

LoudnessTest::LoudnessTest (int testType)
    : m_testType (testType),
      // The suites read what the engine publishes for an editor (peaks, spectra, the sample counter's
      // meters): the fixture reads as an editor would, without the contour's response curves, which no
      // editor shows.
      m_publicationReader (
          std::make_unique<LoudnessPublicationReader> (*this, LoudnessPublicationReader::Needs::spectra))
{
    setIntParam (PARAM_INT_DYNAMICS_TYPE, 0);
    setIntParam (PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0);
    // Stored without telling the listeners, as a host's rate would be before preparation.
    setSampleRate (fixtureSampleRate);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);

    // Both units' ranges; only the first type of each unit changes a value.
    for (const int type : loudnessTypeOrder)
    {
        if (isPeakLoudnessType (type))
        {
            setFloatParam (PARAM_FLOAT_SOURCE_MIN_DBFS, rangeMin);
            setFloatParam (PARAM_FLOAT_SOURCE_MAX_DBFS, rangeMax);
            setFloatParam (PARAM_FLOAT_TARGET_MIN_DBFS, rangeMin);
            setFloatParam (PARAM_FLOAT_TARGET_MAX_DBFS, rangeMax);
        }
        else
        {
            setFloatParam (PARAM_FLOAT_SOURCE_MIN_LUFS, rangeMin);
            setFloatParam (PARAM_FLOAT_SOURCE_MAX_LUFS, rangeMax);
            setFloatParam (PARAM_FLOAT_TARGET_MIN_LUFS, rangeMin);
            setFloatParam (PARAM_FLOAT_TARGET_MAX_LUFS, rangeMax);
        }
    }
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MIN, rangeMin);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MAX, rangeMax);

    setFloatParam (PARAM_FLOAT_BLOCK_SIZE, fixtureBlockSize);
    setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);

    for (const int index : enableSwitches)
        setBoolParam (index, false);

    // One sample of attack and release, in samples and (for a later unit change) in milliseconds.
    const float oneSampleMs = 1000.0f / getSampleRate();
    setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloatParam (PARAM_FLOAT_ATTACK, 1.0f);
    setFloatParam (PARAM_FLOAT_ATTACK_MS, oneSampleMs);
    setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloatParam (PARAM_FLOAT_RELEASE, 1.0f);
    setFloatParam (PARAM_FLOAT_RELEASE_MS, oneSampleMs);
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f);
    setIntParam (PARAM_INT_LOOKAHEAD_MODE_V2, 1);

    // The worker that runs the case drives the engine like an export: offline, so parameter changes
    // made between its blocks take effect at once instead of waiting for a message thread.
    setPlaybackState (PLUGIN_PLAYBACK_OFFLINE);

    setIntParam (PARAM_INT_METER_TYPE_V2, meterTypeSource);
    setBoolParam (PARAM_BOOL_LEARN_SOURCE, false);
    setBoolParam (PARAM_BOOL_LEARN_TARGET, false);
    setIntParam (PARAM_INT_LIMITER_MODE, 0);
    setFloatParam (PARAM_FLOAT_RMS_WINDOW_MS, 300.0f);
    setFloatParam (PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f);
    setFloatParam (PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f);
    setIntParam (PARAM_INT_TIMING_MODE_V3, timingModeFocus);
    setIntParam (PARAM_INT_GUARD_MODE, 0);
    setIntParam (PARAM_INT_IIR_CONTOUR_TYPE_V2, 0);
}

LoudnessTest::~LoudnessTest()
{
    m_reader.reset();
    m_publicationReader.reset();
}

const char* LoudnessTest::getTestTypeStr (int type) noexcept
{
    static constexpr std::array<const char*, numLoudnessTestTypes> names {
        "Null test",
        "EBUR128 Library",
        "LoudnessMeter",
        "RampProcessor",
        "Contour frequency response",
        "Equalizer contour",
        "Compression curve test",
        "Atmos test",
        "Attack test (instant)",
        "Attack test (traditional)",
        "Attack test (beats)",
        "Attack test (lookahead)",
        "Release test (instant)",
        "Release test (traditional)",
        "Release test (beats)",
        "Release test (lookahead)",
        "Leveler gate ballistics",
        "Look-ahead (ms)",
        "Rate test",
        "Blocksize test",
        "Blocksize test (ms)",
        "Blocksize test (beats)",
        "Look-ahead budget test",
        "Look-ahead budget test (ms)",
        "Look-ahead budget test (beats)",
        "Distribution LUFS",
        "Fast analyze",
        "Pass-through",
        "LoudnessTimeline",
        "Latency",
        "Discontinuity",
        "Soft Limiting",
        "Export",
        "Optimization",
        "OptimizationStress",
        "AudioProcessorState",
        "Guard mode",
        "True Peak Limiting",
    };
    return type >= 0 && type < numLoudnessTestTypes ? names[(std::size_t) type] : "";
}

void LoudnessTest::setRanges (float sourceMin, float sourceMax, float targetMin, float targetMax)
{
    const bool peak = isPeakLoudnessType (getLoudnessType());
    setFloatParam (peak ? PARAM_FLOAT_SOURCE_MIN_DBFS : PARAM_FLOAT_SOURCE_MIN_LUFS, sourceMin);
    setFloatParam (peak ? PARAM_FLOAT_SOURCE_MAX_DBFS : PARAM_FLOAT_SOURCE_MAX_LUFS, sourceMax);
    setFloatParam (peak ? PARAM_FLOAT_TARGET_MIN_DBFS : PARAM_FLOAT_TARGET_MIN_LUFS, targetMin);
    setFloatParam (peak ? PARAM_FLOAT_TARGET_MAX_DBFS : PARAM_FLOAT_TARGET_MAX_LUFS, targetMax);
}
