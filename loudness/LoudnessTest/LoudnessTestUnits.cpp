// Time-like parameters in samples: the sweeps with the counts each test point must give, and the
// block-size, look-ahead-budget, attack and release conversions checked against them.
//
// The expected counts are computed in single precision, one operation at a time, and rounded up:
// the engine's conversions promise exactly that (44100 Hz, 128.5 BPM, 16 beats is 329463 samples;
// double precision would give 329464).

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"

#include <cmath>

namespace
{
using LoudnessTestShared::msPerSecond;
using LoudnessTestShared::single;
// The 22050 Hz rate halves each count, which turns some whole results into fractions that the
// rounding up must handle: 10 ms is 441 samples at 44100 Hz but 220.5, so 221, at 22050 Hz.
constexpr std::array<float, 2> sweepSampleRates { 44100.0f, 22050.0f };
constexpr std::array<float, 3> sweepMilliseconds { 5.0f, 10.0f, 100.0f };
constexpr std::array<float, 3> sweepTempi { 128.0f, 128.5f, 256.0f };
constexpr std::array<float, 3> sweepBeatFractions { 1.0f, 2.5f, 16.0f };
// Zero and a negative look-ahead belong to the sweep: the expected count is 0 for the first and
// the magnitude for the second.
constexpr std::array<float, 4> sweepLookaheads { 0.0f, 100.0f, 200.0f, -200.0f };
constexpr std::array<float, 4> sweepPercentages { 0.0f, 50.0f, 100.0f, 200.0f };

constexpr float msPerMinute = 60000.0f;
constexpr float percent = 0.01f;

} // namespace

// Calls the check for each pair of rate and time. For 5 ms at 44100 Hz the product is about 220.5,
// so the expected count is 221; truncating or rounding down would give 220.
void LoudnessTest::sweepMs (const std::function<void (float sampleRate, float ms, int expected)>& check)
{
    for (const float sampleRate : sweepSampleRates)
    {
        // Samples per millisecond, 44.1 at 44100 Hz. It is rounded to single precision before the
        // multiplication, and that rounding is part of the expected result.
        const float k = single (sampleRate / msPerSecond);
        for (const float ms : sweepMilliseconds)
            check (sampleRate, ms, (int) std::ceil (single (k * ms)));
    }
}

// The fraction is numerator over denominator in beats, and both run through the same three values,
// so the sweep covers lengths from 1/16 of a beat to 16 beats.
void LoudnessTest::sweepBeats (
    const std::function<void (float sampleRate, float bpm, float numerator, float denominator, int expected)>&
        check)
{
    for (const float sampleRate : sweepSampleRates)
    {
        const float k = single (sampleRate / msPerSecond);
        for (const float bpm : sweepTempi)
            for (const float numerator : sweepBeatFractions)
                for (const float denominator : sweepBeatFractions)
                {
                    const float beatMs = single (msPerMinute / bpm);
                    // The order of the operations matters, because each one rounds: divide by the
                    // denominator, multiply by the numerator, then by the samples per millisecond.
                    // At 128 BPM with 1 over 2.5 a beat is 468.75 ms, the fraction 187.5 ms, and
                    // at 44100 Hz the product is about 8268.75, so 8269 is expected.
                    const float product = single (single (single (beatMs / denominator) * numerator) * k);
                    // A beat length is at least one sample. The shortest case here, 1 over 16 at
                    // 256 BPM and 22050 Hz, is about 322.998 samples and gives 323, well above
                    // that floor.
                    check (sampleRate, bpm, numerator, denominator, std::max (1, (int) std::ceil (product)));
                }
    }
}

// Expected length of a percentage of the look-ahead. Unlike the beat sweep there is no floor of
// one sample: a zero percentage or a zero look-ahead gives 0.
void LoudnessTest::sweepLookahead (
    const std::function<void (float sampleRate, float lookaheadMs, float percent, int expected)>& check)
{
    for (const float sampleRate : sweepSampleRates)
    {
        const float k = single (sampleRate / msPerSecond);
        for (const float lookaheadMs : sweepLookaheads)
            for (const float percentage : sweepPercentages)
            {
                // The percentage becomes a factor first, then milliseconds, then samples. At 22050
                // Hz, 50 percent of 100 ms is 50 ms, or 1102.5 samples, and the expected count is
                // 1103.
                const float product = single (single (single (percent * percentage) * lookaheadMs) * k);
                // The sign is dropped after rounding up, not before. For -200 ms at 50 percent and
                // 44100 Hz the product is -4410 and the expected count 4410.
                check (sampleRate, lookaheadMs, percentage, std::abs ((int) std::ceil (product)));
            }
    }
}

//==============================================================================
void LoudnessTest::runBlocksizeMsTest()
{
    // The unit is set again at each point, so the result does not depend on the unit an earlier
    // test left behind. The sample rate is set last here, so the count must follow a rate change
    // that comes after the time was set.
    sweepMs ([this] (float sampleRate, float ms, int expected) {
        setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_BLOCK_SIZE_MS, ms);
        setSampleRate (sampleRate);
        LOUDNESS_EXPECT (getBlockSize() == expected);
    });
}

void LoudnessTest::runBlocksizeBeatsTest()
{
    // Here the rate and tempo come before the fraction, so the count must also be right when the
    // beat values are the last thing to change.
    sweepBeats ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected) {
        setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_BEATS);
        setSampleRate (sampleRate);
        setBpm (bpm);
        setFloatParam (PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, numerator);
        setFloatParam (PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, denominator);
        LOUDNESS_EXPECT (getBlockSize() == expected);
    });
}

void LoudnessTest::runLookaheadBudgetMsTest()
{
    sweepMs ([this] (float sampleRate, float ms, int expected) {
        setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, ms);
        setSampleRate (sampleRate);
        LOUDNESS_EXPECT (getLookaheadBudget() == expected);
    });
}

void LoudnessTest::runLookaheadBudgetBeatsTest()
{
    sweepBeats ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected) {
        setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_BEATS);
        setSampleRate (sampleRate);
        setBpm (bpm);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, numerator);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, denominator);
        LOUDNESS_EXPECT (getLookaheadBudget() == expected);
    });
}

// Checks that the look-ahead is limited by its budget. The budget is given in samples and the
// look-ahead in milliseconds, so the comparisons also need the conversion between the two to
// return the exact sample count.
void LoudnessTest::runLookaheadBudgetTest()
{
    for (const float lookaheadBudget : { 1024.0f, 2.0f, 2048.0f })
    {
        setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET, lookaheadBudget);
        LOUDNESS_EXPECT_TEXT ((float) Loudness::getLookaheadBudget() == lookaheadBudget,
                              "Loudness::getLookaheadBudget() == lookaheadBudget");

        // The inverse of the engine's conversion at whatever rate is current: at 44100 Hz, 1024
        // samples are about 23.22 ms. The result must come back as 1024, not 1025, although the
        // conversion rounds up.
        const float lookaheadMs = single (single (msPerSecond * lookaheadBudget) / getSampleRate());
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, lookaheadMs);
        LOUDNESS_EXPECT_TEXT ((float) Loudness::getLookahead() == lookaheadBudget,
                              "Loudness::getLookahead() == lookaheadBudget");

        // Half the budget is below the limit and must pass unchanged. The budgets are even, so the
        // half is a whole count, down to 1 sample for a budget of 2.
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.5f * lookaheadMs);
        LOUDNESS_EXPECT_TEXT ((float) Loudness::getLookahead() == lookaheadBudget / 2.0f,
                              "Loudness::getLookahead() == lookaheadBudget / 2.0f");

        // Twice the budget exceeds the limit, so the look-ahead must stop at the budget: 2048
        // samples asked for with a budget of 1024 gives 1024.
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, 2.0f * lookaheadMs);
        LOUDNESS_EXPECT_TEXT ((float) Loudness::getLookahead() == lookaheadBudget,
                              "Loudness::getLookahead() == lookaheadBudget");
    }
}

//==============================================================================
// Attack and release.

void LoudnessTest::runAttackBeatsTest()
{
    sweepBeats ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected) {
        setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_BEATS);
        setSampleRate (sampleRate);
        setBpm (bpm);
        setFloatParam (PARAM_FLOAT_ATTACK_BEATS_NUM, numerator);
        setFloatParam (PARAM_FLOAT_ATTACK_BEATS_DEN, denominator);
        LOUDNESS_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseBeatsTest()
{
    sweepBeats ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected) {
        setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_BEATS);
        setSampleRate (sampleRate);
        setBpm (bpm);
        setFloatParam (PARAM_FLOAT_RELEASE_BEATS_NUM, numerator);
        setFloatParam (PARAM_FLOAT_RELEASE_BEATS_DEN, denominator);
        LOUDNESS_EXPECT (getRelease() == expected);
    });
}

void LoudnessTest::runAttackLookaheadTest()
{
    sweepLookahead ([this] (float sampleRate, float lookaheadMs, float percentage, int expected) {
        setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT);
        setSampleRate (sampleRate);
        setFloatParam (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, percentage);
        // The budget as long as the look-ahead, so a positive look-ahead is never limited by it.
        setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, lookaheadMs);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, lookaheadMs);
        LOUDNESS_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseLookaheadTest()
{
    // As in the attack sweep, the budget is set equal to the look-ahead, since a shorter one would
    // cut the length that the percentage is taken of. At 44100 Hz, 200 ms at 50 percent must give
    // a release of 4410 samples.
    sweepLookahead ([this] (float sampleRate, float lookaheadMs, float percentage, int expected) {
        setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT);
        setSampleRate (sampleRate);
        setFloatParam (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, percentage);
        setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, lookaheadMs);
        setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, lookaheadMs);
        LOUDNESS_EXPECT (getRelease() == expected);
    });
}

void LoudnessTest::runAttackMsTest (int loudnessTypeActive, LoudnessTestGrid grid)
{
    // The ballistics run comes before the sweep, which changes the attack unit, attack time and
    // sample rate and leaves them at its last point, 100 ms at 22050 Hz.
    runBallisticsTest (loudnessTypeActive, false, 2.0f, grid);
    sweepMs ([this] (float sampleRate, float ms, int expected) {
        setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_ATTACK_MS, ms);
        setSampleRate (sampleRate);
        LOUDNESS_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseMsTest (int loudnessTypeActive, LoudnessTestGrid grid)
{
    // Ahead of the sweep for the same reason as in the attack test: the sweep does not restore the
    // release settings or the sample rate.
    runBallisticsTest (loudnessTypeActive, false, 0.8f, grid);
    sweepMs ([this] (float sampleRate, float ms, int expected) {
        setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_RELEASE_MS, ms);
        setSampleRate (sampleRate);
        LOUDNESS_EXPECT (getRelease() == expected);
    });
}
