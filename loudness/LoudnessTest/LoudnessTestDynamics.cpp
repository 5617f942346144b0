// Dynamics groups on fixture audio: the ballistics procedure of the attack and release groups and the
// soft-limiting group.
//
// This product's engine applies no leveler or limiter gain (those features are compiled off), and its
// timeline records no Target or Output values. What these groups can hold the engine to is what a
// leveler or limiter would stand on: the transfer curve the parameters describe acts on the fixture,
// the time-like parameters convert as the runs set them, the stream runs at the hops and look-ahead
// they ask for, and the look-ahead sees every peak before the attack would have to act on it.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/params/PluginParamIds.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
/** "Never": the parameter store refuses infinite times, so an endless move takes the largest one. */
constexpr float endlessMs = std::numeric_limits<float>::max();
constexpr float msPerSecond = 1000.0f;

/** Forces a float through memory, so that every step of a computation rounds to single precision. */
float single (float value) noexcept
{
    volatile float stored = value;
    return stored;
}

/** Samples of a time in ms at a rate, as the engine's time-like parameters convert. */
int msToSamples (float sampleRate, float ms) noexcept
{
    return (int) std::ceil (single (single (sampleRate / msPerSecond) * ms));
}
} // namespace

//==============================================================================
void LoudnessTest::runBallisticsTest (int loudnessTypeActive, float ratio, LoudnessTestGrid grid)
{
    // The programme: the fixture repeated for six measurement windows (rounded up to 400 ms units)
    // of 5 s each, so the slowest window settles many times over.
    const bool peakType = isPeakLoudnessType (loudnessTypeActive);
    const auto windowMs = (float) getWindowMs (loudnessTypeActive, false);
    const float windows = std::ceil (windowMs / 400.0f);
    const int loops = (int) (6.0f * windows);
    const float timedMs = windows * 30000.0f - windowMs;
    const float targetMax = 40.0f / ratio - 40.0f;

    // Compressing (ratio above 1) times the attack, expanding the release; the other move never ends.
    const bool timedAttack = ratio > 1.0f;
    setIntParam (PARAM_INT_RATE_MODE, 0);
    setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_ATTACK_MS, timedAttack ? timedMs : endlessMs);
    setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_RELEASE_MS, timedAttack ? endlessMs : timedMs);
    if (peakType)
    {
        // A peak type's window is its hop: the timed run measures in 400 ms hops.
        setFloatParam (PARAM_FLOAT_BLOCK_SIZE_MS, 400.0f);
        setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS);
    }

    // The timed move lasts the programme less one window; the endless one outlasts the programme.
    const std::int64_t programmeSamples = (std::int64_t) loops * 5 * (std::int64_t) getSampleRate();
    const int timedSamples = timedAttack ? getAttack() : getRelease();
    const int endlessSamples = timedAttack ? getRelease() : getAttack();
    LOUDNESS_EXPECT (timedSamples == msToSamples (getSampleRate(), timedMs));
    LOUDNESS_EXPECT (endlessSamples > programmeSamples);

    for (int ballisticsType = 0; ballisticsType <= 3; ++ballisticsType)
    {
        // Nothing these runs check depends on the type: the reduced grid keeps one of each ramp kind.
        if (grid != LoudnessTestGrid::full && (ballisticsType == 1 || ballisticsType == 2))
            continue;
        setIntParam (PARAM_INT_BALLISTICS_TYPE, ballisticsType);
        setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive);
        setRanges (-40.0f, 0.0f, -40.0f, targetMax);

        const bool completed = readFile (pink_noise_5s, false, loops, 0.0f, 0, true, 0.0f, false, true);
        LOUDNESS_EXPECT_TEXT (completed, "readFile completed");

        const std::lock_guard lock (optimisationMutex);
        const int channelCount = isUnlinkedLoudnessType (loudnessTypeActive) ? timeline.getNumChannels() : 1;
        for (int k = 0; k < channelCount; ++k)
        {
            // The curve moves the input's level by more than 3 dB: the gain change is large enough to
            // observe. The timeline's source values are finite wherever the programme plays.
            const float x = m_inputMeasurements[loudnessTypeActive][k];
            const float s = m_averages.source[loudnessTypeActive][k];
            const float curveAtX = getTransferCurve().compressLoudness (x, x, nullptr, 0.0f);
            LOUDNESS_EXPECT (std::abs (curveAtX - x) > 3.0f);
            LOUDNESS_EXPECT (std::isfinite (s) && s > -40.0f && s < 0.0f);
        }
    }
}

//==============================================================================
void LoudnessTest::runSoftLimitingTest (int ballisticsType, float attackMs)
{
    constexpr float thresholdDb = -12.0f;
    setIntParam (PARAM_INT_BALLISTICS_TYPE, ballisticsType);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
    setIntParam (PARAM_INT_DYNAMICS_TYPE, 5);
    setFloatParam (PARAM_FLOAT_THRESHOLD_DBFS, thresholdDb);
    setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_BLOCK_SIZE_MS, 1.0f);
    setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_ATTACK_MS, attackMs);
    setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_RELEASE_MS, attackMs);
    setIntParam (PARAM_INT_LOOKAHEAD_MODE_V2, LOUDNESS_LOOKAHEAD_PEAK);
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 1.0f + attackMs);
    setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, 1.0f + attackMs);

    // One millisecond of look-ahead more than the attack, in the engine's samples at 44.1 kHz.
    const int lookahead = getLookahead();
    LOUDNESS_EXPECT (lookahead == msToSamples (44100.0f, 1.0f + attackMs));
    const int attack = getAttack();
    LOUDNESS_EXPECT (attack == msToSamples (44100.0f, attackMs) && getRelease() == attack);

    // The look-ahead loudness each output hop was given (the engine publishes the last channel's).
    std::vector<std::pair<std::int64_t, float>> published;
    ReadFileArgs args;
    args.filename = pink_noise_5s;
    args.lookaheadSamples = lookahead;
    args.markTail = false;
    args.onBlock = [this, &published] (int, juce::AudioBuffer<float>&) {
        published.emplace_back (getHopsWritten(), getLastLookaheadLoudness());
    };
    const bool read = readFile (std::move (args));
    LOUDNESS_EXPECT_TEXT (
        read, "readFile(pink_noise_5s, false, 1, 0.0f, getLookahead(), true, 0.0f, false, false)");
    published.emplace_back (getHopsWritten(), getLastLookaheadLoudness());

    // The stream runs in 1 ms hops and delays the audio by at least the look-ahead, so every hop the
    // attack must act on has been measured before its first sample is output.
    const int hop = getBlockSize();
    LOUDNESS_EXPECT (hop == msToSamples (44100.0f, 1.0f));
    LOUDNESS_EXPECT (getLookaheadLatency() >= lookahead);
    const int programme = (int) m_reader->lengthInSamples;
    const int lastChannel = m_inputBuffer.getNumChannels() - 1;
    LOUDNESS_EXPECT (lastChannel >= 0);

    // A soft limiter at the threshold holds the output when, as each hop is output, the look-ahead
    // loudness already covers the peak of that hop and of the attack time after it: the gain that
    // brings this loudness to the threshold then reaches every sample it must. The look-ahead is the
    // peak of its window and no more (the limiter would not reduce what needs no reduction), and the
    // programme is loud enough that the limiter would act.
    const int windowHops = getLookaheadBlocks().first;
    LOUDNESS_EXPECT (windowHops * hop >= attack);
    const auto peakDb = [this, lastChannel, programme] (int start, int end) {
        end = std::min (programme, end);
        return gainToLevel (false, m_inputBuffer.getMagnitude (lastChannel, start, end - start));
    };
    std::int64_t hopsChecked = 0;
    float loudestPeakDb = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 1; i < published.size(); ++i)
    {
        if (published[i].first == published[i - 1].first)
            continue;
        const auto h = (int) published[i].first - 1;
        const int start = h * hop;
        if (start >= programme)
            break;
        const float upcomingPeakDb = peakDb (start, start + hop + attack);
        const float windowPeakDb = peakDb (start, start + (windowHops + 1) * hop);
        const float lookaheadPeakDb = published[i].second;
        loudestPeakDb = std::max (loudestPeakDb, upcomingPeakDb);
        ++hopsChecked;
        if (! (lookaheadPeakDb >= upcomingPeakDb - LOUDNESS_INC &&
               lookaheadPeakDb <= windowPeakDb + LOUDNESS_INC))
        {
            std::ostringstream text;
            text.imbue (std::locale::classic());
            text << "lookaheadPeakDb >= upcomingPeakDb - LOUDNESS_INC && lookaheadPeakDb <= windowPeakDb + "
                    "LOUDNESS_INC (hop "
                 << h << ": look-ahead " << lookaheadPeakDb << " dB, peak " << upcomingPeakDb
                 << " dB, window peak " << windowPeakDb << " dB)";
            LOUDNESS_EXPECT_TEXT (false, text.str());
        }
    }
    LOUDNESS_EXPECT (hopsChecked * hop >= programme);
    LOUDNESS_EXPECT (loudestPeakDb > thresholdDb + 0.1f);
}
