// Dynamics groups on fixture audio: the ballistics procedure of the attack and release groups and the
// soft-limiting group.
//
// This product's engine applies no leveler or limiter gain (those features are compiled off): the
// Target and Output its timeline records per hop are the Source plus the contour's gains (the one it
// moves toward and the change its audio got), not a transfer curve's. The level it does move in time
// is the contour's: with adaptive SPL the reference level follows the look-ahead loudness, ramped with
// the attack and release times and the ballistics type, and in "Compensated AGC" the gain follows it.
// The ballistics runs hold that move to the attack and release times, and hold the processed audio to
// the gains the contour reports; the soft-limiting group holds the engine to what a limiter would stand
// on: the look-ahead sees every peak before the attack would have to act on it.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/params/PluginParamIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
using LoudnessTestShared::msPerSecond;
using LoudnessTestShared::single;
/** "Never": the parameter store refuses infinite times, so an endless move takes the largest one. */
constexpr float endlessMs = std::numeric_limits<float>::max();
/** The reference SPL's offset range of the ballistics runs: wide enough that no hop reaches it. */
constexpr float offsetRange = 40.0f;

/** The band in which the processed audio's gain is measured: around 1 kHz, where the contours are
    normalised, four band-pass stages deep so the contour's bass and treble shaping stays out of it. */
constexpr double bandCentreHz = 1000.0;
constexpr double bandQ = 4.0;
constexpr std::size_t bandPassStages = 4;
/** Hops left out at each end of the programme. */
constexpr int edgeHops = 3;
/** How far the band's gain may lie from the gain the contour reports applying. */
constexpr double appliedGainToleranceDb = 0.5;

/** Samples of a time in ms at a rate, as the engine's time-like parameters convert. */
int msToSamples (float sampleRate, float ms) noexcept
{
    return (int) std::ceil (single (single (sampleRate / msPerSecond) * ms));
}
} // namespace

//==============================================================================
void LoudnessTest::runBallisticsTest (int loudnessTypeActive,
                                      bool instant,
                                      float ratio,
                                      LoudnessTestGrid grid)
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
    if (instant)
    {
        setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
        setFloatParam (PARAM_FLOAT_ATTACK, 0.0f);
        setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
        setFloatParam (PARAM_FLOAT_RELEASE, 0.0f);
        LOUDNESS_EXPECT (getAttack() == 0 && getRelease() == 0);
    }
    else
    {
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
    }

    // The level the engine moves in time: with adaptive SPL in "Compensated AGC", the contour's
    // reference level follows the look-ahead loudness's distance from the calibration signal's
    // (within the offset range), and the gain toward the target SPL, equal to the reference SPL here,
    // is that distance negated. A falling reference (a programme quieter than the calibration
    // signal) is the attack's move, a rising one the release's: the attack groups feed the fixture
    // 12 dB below the calibration level, the release groups 12 dB above.
    setIntParam (PARAM_INT_MARIVANE_MODE_V2, 1);
    setBoolParam (PARAM_BOOL_ADAPTIVE_SPL, true);
    setFloatParam (PARAM_FLOAT_REFERENCE_SPL, 80.0f);
    setFloatParam (PARAM_FLOAT_TARGET_SPL, 80.0f);
    setFloatParam (PARAM_FLOAT_REFERENCE_OFFSET_MIN, -offsetRange);
    setFloatParam (PARAM_FLOAT_REFERENCE_OFFSET_MAX, offsetRange);
    setFloatParam (PARAM_FLOAT_MARIVANE_MIN, 0.0f);
    setFloatParam (PARAM_FLOAT_MARIVANE_MAX, 48.0f);

    for (int ballisticsType = 0; ballisticsType <= 3; ++ballisticsType)
    {
        // The reduced grid keeps one natural and one inertial type, one dithered and one direct.
        if (grid != LoudnessTestGrid::full && (ballisticsType == 1 || ballisticsType == 2))
            continue;
        setIntParam (PARAM_INT_BALLISTICS_TYPE, ballisticsType);
        setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive);
        setRanges (-40.0f, 0.0f, -40.0f, targetMax);

        const float calibration = getCalibrationLoudness();
        LOUDNESS_EXPECT (std::isfinite (calibration));
        const auto expected = [calibration] (float level) {
            return level - std::clamp (level - calibration, -offsetRange, offsetRange);
        };

        // One copy of the fixture gives its level; the run feeds it 12 dB from the calibration level.
        const bool probed = readFile (pink_noise_5s, false, 1, 0.0f, 0, true, 0.0f, false, true);
        LOUDNESS_EXPECT_TEXT (probed, "readFile completed");
        const float fixtureLevel = m_inputMeasurements[loudnessTypeActive][0];
        LOUDNESS_EXPECT (std::isfinite (fixtureLevel));
        const float gainDb = calibration + (timedAttack ? -12.0f : 12.0f) - fixtureLevel;

        // After each hop, per channel: the gain the contour moves toward (its target SPL less the
        // target reference level) and the gain it applied (the engine's "gainReduction" is their
        // mean), read between the blocks the run feeds: one block is one hop.
        struct HopGains
        {
            std::vector<float> target, applied;
        };
        std::vector<HopGains> hopGains;
        ReadFileArgs args;
        args.filename = pink_noise_5s;
        args.loopCount = loops;
        args.gainDb = gainDb;
        const auto recordHop = [this, &hopGains] {
            const auto* contour = getMainStream().state.contourFilter.get();
            HopGains gains;
            for (int c = 0; contour != nullptr && c < getMainStream().state.inputChannels; ++c)
            {
                const auto& target = contour->getTargetValues (c);
                gains.target.push_back (target.targetLevel - target.referenceLevel);
                gains.applied.push_back (-contour->getAppliedSettings (c).levelOffset);
            }
            hopGains.push_back (std::move (gains));
        };
        args.onBlock = [&recordHop] (int position, juce::AudioBuffer<float>&) {
            if (position > 0)
                recordHop();
        };
        const bool completed = readFile (std::move (args));
        LOUDNESS_EXPECT_TEXT (completed, "readFile completed");
        recordHop();

        // The processed audio: what the contour reports it applied must be what the audio got.
        for (int c = 0; c < m_inputBuffer.getNumChannels(); ++c)
            checkAppliedGainOnAudio (c, loops * (int) m_reader->lengthInSamples, gainDb, ballisticsType);

        const std::lock_guard lock (optimisationMutex);
        const int channelCount = isUnlinkedLoudnessType (loudnessTypeActive) ? timeline.getNumChannels() : 1;
        LOUDNESS_EXPECT ((int) hopGains.size() == timeline.getBlockCount());
        for (int k = 0; k < channelCount; ++k)
        {
            // Source: the mean of the hops' measured levels; target and output: the mean of each hop's
            // level with the gain the contour moved toward and the gain it applied (hops without a
            // measured level are skipped).
            double sourceSum = 0.0, targetSum = 0.0, appliedSum = 0.0;
            int count = 0;
            for (int h = 0; h < (int) hopGains.size(); ++h)
            {
                const auto& gains = hopGains[(std::size_t) h];
                const auto* entry = timeline.getMeasurement (h, loudnessTypeActive, k);
                const float level = entry != nullptr ? entry->values[MEASUREMENT_TYPE_SOURCE]
                                                     : -std::numeric_limits<float>::infinity();
                if (! std::isfinite (level) || (std::size_t) k >= gains.applied.size())
                    continue;
                sourceSum += level;
                targetSum += gains.target[(std::size_t) k];
                appliedSum += gains.applied[(std::size_t) k];
                ++count;
            }
            LOUDNESS_EXPECT (count > 0);
            const auto s = (float) (sourceSum / count);
            const auto t = (float) ((sourceSum + targetSum) / count);
            const auto o = (float) ((sourceSum + appliedSum) / count);
            const float x = m_inputMeasurements[loudnessTypeActive][k];

            // a: the input level lies far enough from its target for the move to be observed.
            LOUDNESS_EXPECT (std::abs (expected (x) - x) > 3.0f);
            LOUDNESS_EXPECT (std::isfinite (s) && std::abs (expected (s) - s) > 3.0f);
            // The relative checks divide the deviation by the expected move and name the levels.
            const auto checkWithin =
                [&] (const char* condition, float expectedLevel, float actual, float tolerance) {
                    const float deviation = std::abs (expectedLevel - actual) / std::abs (s - expectedLevel);
                    if (deviation < tolerance)
                        return;
                    std::ostringstream text;
                    text.imbue (std::locale::classic());
                    text << condition << " (ballisticsType " << ballisticsType << ", channel " << k
                         << ": source " << s << ", expected " << expectedLevel << ", actual " << actual
                         << ", deviation " << deviation << ")";
                    LOUDNESS_EXPECT_TEXT (false, text.str());
                };
            // b: the averaged target is the curve's value for the averaged source.
            checkWithin ("|E(S) - T| / |S - E(S)| < 0.01", expected (s), t, 0.01f);
            if (instant)
            {
                // c: the averaged output reaches the target at once.
                checkWithin ("|E(S) - O| / |S - E(S)| < 0.01", expected (s), o, 0.01f);
            }
            else if (! peakType)
            {
                // e: the averaged output lies halfway from source to target (natural ballistics
                // approach the target ever slower, inertial ones keep their pace).
                const float tolerance = ballisticsType <= 1 ? 0.3f : 0.2f;
                checkWithin ("|M - O| / |S - M| < tol", s + (expected (s) - s) * 0.5f, o, tolerance);
            }
        }
    }
}

//==============================================================================
void LoudnessTest::checkAppliedGainOnAudio (int channel,
                                            int programmeLength,
                                            float feedGainDb,
                                            int ballisticsType)
{
    // The contour's kernel scales by its broadband gain and reshapes the spectrum by the difference of
    // two equal-loudness contours taken relative to 1 kHz: in a narrow band around 1 kHz the audio got
    // the broadband gain alone. Each timeline block records, beside the Source of its audio, the Output:
    // the Source plus the gain the contour reports that audio got. The band's energy of the output
    // (latency-aligned) is compared with the band's energy of each input hop raised by that gain, over
    // the hops inside the programme: at its start and end the gain jumps between silence and programme
    // within a hop (the kernels crossfade over it), so a hop's one gain does not describe its audio.
    const std::lock_guard lock (optimisationMutex);
    const int type = getLoudnessType();
    const int entryChannel = isUnlinkedLoudnessType (type) ? channel : 0;
    const double rate = m_reader->sampleRate;
    const int hop = getBlockSize();
    const int latency = getStreamLatency();
    const float feedGain = levelToGain (false, feedGainDb);
    std::array<juce::IIRFilter, bandPassStages> inputBand, outputBand;
    for (std::size_t i = 0; i < inputBand.size(); ++i)
    {
        inputBand[i].setCoefficients (juce::IIRCoefficients::makeBandPass (rate, bandCentreHz, bandQ));
        outputBand[i].setCoefficients (juce::IIRCoefficients::makeBandPass (rate, bandCentreHz, bandQ));
    }
    std::vector<float> in ((std::size_t) hop), out ((std::size_t) hop);
    double inputEnergy = 0.0, predictedEnergy = 0.0, outputEnergy = 0.0;
    int hops = 0;
    const int lastHop = programmeLength / hop - edgeHops;
    for (int b = 0; b < timeline.getBlockCount() && b < lastHop &&
                    (b + 1) * hop + latency <= m_outputBuffer.getNumSamples();
         ++b)
    {
        for (int i = 0; i < hop; ++i)
        {
            in[(std::size_t) i] = m_inputBuffer.getSample (channel, b * hop + i) * feedGain;
            out[(std::size_t) i] = m_outputBuffer.getSample (channel, b * hop + i + latency);
        }
        for (std::size_t stage = 0; stage < inputBand.size(); ++stage)
        {
            inputBand[stage].processSamples (in.data(), hop);
            outputBand[stage].processSamples (out.data(), hop);
        }
        const auto* entry = timeline.getMeasurement (b, type, entryChannel);
        const double gainDb = entry != nullptr ? (double) entry->values[MEASUREMENT_TYPE_OUTPUT] -
                                                     (double) entry->values[MEASUREMENT_TYPE_SOURCE]
                                               : 0.0;
        // A block without a measured Source (silence) has no recorded gain; its audio is left out.
        if (b < edgeHops || ! std::isfinite (gainDb))
            continue;
        double hopInput = 0.0, hopOutput = 0.0;
        for (int i = 0; i < hop; ++i)
        {
            hopInput += (double) in[(std::size_t) i] * in[(std::size_t) i];
            hopOutput += (double) out[(std::size_t) i] * out[(std::size_t) i];
        }
        inputEnergy += hopInput;
        outputEnergy += hopOutput;
        predictedEnergy += hopInput * std::pow (10.0, gainDb / 10.0);
        ++hops;
    }
    const double reportedDb = 10.0 * std::log10 (predictedEnergy / inputEnergy);
    const double audioDb = 10.0 * std::log10 (outputEnergy / inputEnergy);
    if (hops > 0 && inputEnergy > 0.0 && std::abs (audioDb - reportedDb) < appliedGainToleranceDb)
        return;
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << "|audioGainDb - reportedGainDb| < " << appliedGainToleranceDb << " (";
    if (ballisticsType >= 0)
        text << "ballisticsType " << ballisticsType << ", ";
    text << "channel " << channel << ": over " << hops << " hops the output's 1 kHz band gained " << audioDb
         << " dB, the contour reports " << reportedDb << " dB applied)";
    LOUDNESS_EXPECT_TEXT (false, text.str());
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
