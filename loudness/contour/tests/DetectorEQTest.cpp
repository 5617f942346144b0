/*
 * Checks a detector equaliser built from biquad sections by comparing its computed response,
 * section coefficients and filtered samples with independently derived values. Tests drive it in
 * one of two ways: fixed settings handed over directly, or a fake owner whose parameters are
 * picked up while audio is processed. In the owner case settings pass from parameters through a
 * ramp, with optional dither, into the design of the sections, so the order of parameter changes,
 * block token steps and process calls matters. Processing works in place, so a test that needs its
 * input afterwards copies it or generates it again.
 */
#include "loudness/contour/LoudnessDetectorEQ.h"

#include "loudness/contour/tests/EqTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

using namespace LoudnessBiquad;
using namespace eq_test;

namespace
{
/** A detector equaliser prepared without an owner: it filters with the settings it is given. */
std::unique_ptr<LoudnessDetectorEQ>
makeDetector (const DetectorEqSettings& s, double rate = 48000.0, int channels = 1, int maxBlock = 512)
{
    // Settings go in before prepare, when no sample rate is known yet, so prepare has to bring the
    // sections and the corner limits in line with the rate passed here. A detector made at 44.1
    // kHz therefore reports corners limited to that rate without a second setSettings call.
    auto eq = std::make_unique<LoudnessDetectorEQ>();
    eq->setSettings (s);
    PluginProcessSpec spec;
    spec.sampleRate = rate;
    spec.maximumBlockSize = maxBlock;
    spec.numChannels = channels;
    EXPECT_TRUE (eq->prepare (spec));
    return eq;
}

/** The impulse response of channel 0, in one call. */
std::vector<double> impulseResponseOf (LoudnessDetectorEQ& eq, int length)
{
    // The buffer is both input and output: a unit impulse goes in at sample 0 and the response
    // replaces it. The length must be at least 1. Callers pass a whole second of samples in one
    // call, far more than the maximumBlockSize of 512 given to prepare, so this also relies on
    // process accepting longer calls.
    std::vector<double> x ((std::size_t) length, 0.0);
    x[0] = 1.0;
    double* channels[] = { x.data() };
    eq.process (channels, 1, length);
    return x;
}

// With b0 at 1 and the other coefficients at 0 a section returns its input unchanged, which is how
// an unused slot in the chain looks. The comparison is exact, so a section that is merely close to
// flat does not count.
bool isIdentity (const FloatSection& s)
{
    return s.b0 == 1.0f && s.b1 == 0.0f && s.b2 == 0.0f && s.a1 == 0.0f && s.a2 == 0.0f;
}

// There is no tolerance here on purpose of comparing designs: the equaliser has to call the same
// design function with the same arguments, down to the last bit, for these checks to hold.
void expectSection (const FloatSection& a, const FloatSection& b)
{
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.b1, b.b1);
    EXPECT_EQ (a.b2, b.b2);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);
}

/** An owner whose "detectorEQ" parameters steer the equaliser. */
struct DetectorRig
{
    // The owner is declared before the equaliser so that it is destroyed after it, since the
    // equaliser is given a pointer to it and reads its parameters during processing.
    FakeContourOwner owner;
    LoudnessDetectorEQ eq;

    explicit DetectorRig (int block = 64, int channels = 1)
    {
        // The owner is fully set up and attached before prepare. Tests that want ramps or dither
        // overwrite these immediate settings afterwards, before their first process call, because
        // the first update takes its target without a ramp.
        setBlockSamples (owner, block);
        setImmediate (owner);
        eq.setOwner (&owner);
        PluginProcessSpec spec;
        spec.sampleRate = 48000.0;
        spec.maximumBlockSize = 4096;
        spec.numChannels = channels;
        EXPECT_TRUE (eq.prepare (spec));
    }
};
} // namespace

//==============================================================================
TEST (LoudnessDetectorEQ, MeasuredResponseEqualsTheMagnitudeFunction)
{
    // Ties the displayed curve to the audio: the magnitude function has to agree with what the
    // filters do to an impulse, including mix and trim, at three sample rates.
    struct Case
    {
        const char* label;
        DetectorEqSettings settings;
    };
    // Each case starts from default settings and changes only the fields it names, so a case also
    // depends on the defaults of the fields it leaves alone.
    const auto with = [] (auto change) {
        DetectorEqSettings s;
        change (s);
        return s;
    };
    const std::vector<Case> cases {
        { "high pass 6 dB/oct", with ([] (auto& s) {
              s.highPassEnabled = true;
              s.highPassSlope = 0;
              s.highPassFrequency = 200.0f;
          }) },
        { "high pass 48 dB/oct", with ([] (auto& s) {
              s.highPassEnabled = true;
              s.highPassSlope = 5;
              s.highPassFrequency = 120.0f;
          }) },
        { "low pass 18 dB/oct", with ([] (auto& s) {
              s.lowPassEnabled = true;
              s.lowPassSlope = 2;
              s.lowPassFrequency = 3000.0f;
          }) },
        { "bell", with ([] (auto& s) {
              s.midBandEnabled = true;
              s.midBandGain = 9.0f;
              s.midBandQ = 2.0f;
          }) },
        { "low shelf", with ([] (auto& s) {
              s.midBandEnabled = true;
              s.midBandShape = DETECTOR_EQ_MID_LOW_SHELF;
              s.midBandGain = -8.0f;
              s.midBandFrequency = 300.0f;
              s.midBandQ = 0.8f;
          }) },
        { "high shelf", with ([] (auto& s) {
              s.midBandEnabled = true;
              s.midBandShape = DETECTOR_EQ_MID_HIGH_SHELF;
              s.midBandGain = 6.0f;
              s.midBandFrequency = 4000.0f;
          }) },
        { "band pass with gain, mix and trim", with ([] (auto& s) {
              s.midBandEnabled = true;
              s.midBandShape = DETECTOR_EQ_MID_BAND_PASS;
              s.midBandGain = 6.0f;
              s.midBandQ = 3.0f;
              s.mix = 0.7f;
              s.trim = -2.5f;
          }) },
        { "all three stages, half mix", with ([] (auto& s) {
              s.highPassEnabled = s.lowPassEnabled = s.midBandEnabled = true;
              s.highPassSlope = 3;
              s.lowPassSlope = 4;
              s.highPassFrequency = 60.0f;
              s.lowPassFrequency = 9000.0f;
              s.midBandGain = -6.0f;
              s.midBandFrequency = 2500.0f;
              s.mix = 0.5f;
              s.trim = 3.0f;
          }) },
    };
    const std::vector<float> frequencies { 25.0f,   60.0f,   120.0f,   300.0f,  1000.0f,
                                           2500.0f, 6000.0f, 12000.0f, 19000.0f };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.label) + " at " + std::to_string (rate));
            auto eq = makeDetector (c.settings, rate);
            // One second of response is long enough for the filters used here to die away, so
            // cutting it off does not disturb the measured level at the lowest frequency of 25 Hz.
            const auto h = impulseResponseOf (*eq, (int) rate);
            for (const float f : frequencies)
            {
                const double expected = eq->getMagnitudeDb (f);
                const double measured = toDb (std::abs (responseAt (h, f, rate)));
                // Down to the deep stop band within a thousandth of a dB; below it within 1e-7 of the
                // input's level.
                if (expected > -100.0)
                {
                    EXPECT_NEAR (measured, expected, 0.001) << f << " Hz";
                }
                else
                {
                    // Deep in the stop band a tolerance in dB would be too strict, as rounding
                    // noise dominates there. At -120 dB the amplitude is 1e-6, so an error of 1e-7
                    // is 10 percent, or almost 1 dB, and still passes.
                    EXPECT_NEAR (std::pow (10.0, measured / 20.0), std::pow (10.0, expected / 20.0), 1e-7)
                        << f << " Hz";
                }
            }
        }
}

TEST (LoudnessDetectorEQ, CornersAreClampedAndNeverCross)
{
    DetectorEqSettings s;
    s.highPassEnabled = s.lowPassEnabled = true;
    s.highPassFrequency = 5000.0f;
    s.lowPassFrequency = 200.0f;
    auto eq = makeDetector (s);
    // The corners were given the wrong way round, 5000 Hz for the high pass and 200 Hz for the low
    // pass, and the equaliser exchanges them so that the pass band between them stays open.
    EXPECT_EQ (eq->getHighPassCorner(), 200.0f);
    EXPECT_EQ (eq->getLowPassCorner(), 5000.0f);
    // The high pass really sits at 200 Hz: -3 dB at each corner of a 12 dB/oct Butterworth pair.
    s.lowPassEnabled = false;
    // The exchange also happens with the low pass switched off: its stored 200 Hz still becomes
    // the corner of the high pass. A Butterworth filter has a gain of 1/sqrt(2) at its corner,
    // which is -3.01 dB.
    eq->setSettings (s);
    EXPECT_NEAR (eq->getMagnitudeDb (200.0f), -3.01, 0.01);

    // Frequencies are clamped to 20 Hz .. 0.98 x Nyquist; the mid band too.
    s.highPassFrequency = 0.0f;
    s.lowPassFrequency = 30000.0f;
    s.midBandFrequency = -5.0f;
    auto narrow = makeDetector (s, 44100.0);
    EXPECT_EQ (narrow->getHighPassCorner(), 20.0f);
    // At 44.1 kHz the upper limit is 0.98 x 22050 = 21609 Hz, so 30000 Hz comes down to that. The
    // limits apply although the low pass and the mid band are disabled here.
    EXPECT_EQ (narrow->getLowPassCorner(), 0.98f * 22050.0f);
    EXPECT_EQ (narrow->getMidBandCorner(), 20.0f);

    // Without a sample rate the corners are taken as they are.
    LoudnessDetectorEQ unprepared;
    unprepared.setSettings (s);
    EXPECT_EQ (unprepared.getHighPassCorner(), 0.0f);
    EXPECT_EQ (unprepared.getLowPassCorner(), 30000.0f);
    // The high pass is enabled in these settings, yet the answer is 0 dB, because nothing can be
    // designed before a sample rate is known.
    EXPECT_EQ (unprepared.getMagnitudeDb (1000.0f), 0.0f);
}

TEST (LoudnessDetectorEQ, SlopesBuildTheirSections)
{
    // The slope is an index, not an order: 0 gives order 1, 2 gives order 3 and 5 gives order 8.
    // The high pass owns sections 0 to 4, with section 0 kept for the first-order part of odd
    // orders and the second-order parts starting at section 1.
    const double fs = 48000.0;
    DetectorEqSettings s;
    s.highPassEnabled = true;
    s.highPassFrequency = 100.0f;

    s.highPassSlope = 0; // 6 dB/oct: a first-order section alone
    auto eq = makeDetector (s);
    FloatSection expected;
    designFirstOrderHighPass (expected, fs, 100.0f);
    expectSection (eq->getSection (0, 0), expected);
    for (int k = 1; k < LoudnessDetectorEQ::numSections; ++k)
        EXPECT_TRUE (isIdentity (eq->getSection (0, k))) << k;

    s.highPassSlope = 2; // 18 dB/oct: first order and one section of Q 1
    eq->setSettings (s);
    EXPECT_EQ (eq->getHighPassOrder(), 3);
    // At this point the expected section still holds the first-order design at 100 Hz from the 6
    // dB/oct case, and order 3 must reuse exactly that part. The remaining pole pair of a
    // third-order Butterworth filter has Q = 1 / (2 cos 60°) = 1.
    expectSection (eq->getSection (0, 0), expected);
    designHighPass (expected, fs, 100.0f, 1.0f);
    expectSection (eq->getSection (0, 1), expected);
    EXPECT_TRUE (isIdentity (eq->getSection (0, 2)));

    s.highPassSlope = 5; // 48 dB/oct: four second-order sections
    eq->setSettings (s);
    EXPECT_TRUE (isIdentity (eq->getSection (0, 0)));
    // These are the pole pair Qs of an eighth-order Butterworth filter, 1 / (2 cos θ) with θ at
    // 11.25, 33.75, 56.25 and 78.75 degrees. For the first, cos 11.25° = 0.98079 gives 0.5098.
    // They sit in the chain in rising order, and the small tolerance allows for the rounding of
    // these literals.
    const std::vector<float> qs { 0.50979558f, 0.60134489f, 0.89997622f, 2.5629154f };
    for (int k = 0; k < 4; ++k)
    {
        designHighPass (expected, fs, 100.0f, qs[(std::size_t) k]);
        const auto got = eq->getSection (0, 1 + k);
        EXPECT_NEAR (got.a1, expected.a1, 1e-6f) << k;
        EXPECT_NEAR (got.a2, expected.a2, 1e-6f) << k;
    }
    s.highPassSlope = 9; // unknown: 6 dB/oct
    eq->setSettings (s);
    EXPECT_EQ (eq->getHighPassOrder(), 1);

    // The low pass fills sections 5 to 9, the mid band section 10; every channel gets the same chain.
    s.lowPassEnabled = true;
    s.lowPassSlope = 2;
    s.lowPassFrequency = 8000.0f;
    s.midBandEnabled = true;
    s.midBandGain = 4.0f;
    auto stereo = makeDetector (s, fs, 2);
    // The low pass mirrors the layout of the high pass: section 5 takes the first-order part and
    // section 6 the first pole pair. Checking channel 1 catches a design that was written to the
    // first channel alone. The bell relies on the default frequency of 1000 Hz and Q of 0.707.
    designFirstOrderLowPass (expected, fs, 8000.0f);
    expectSection (stereo->getSection (1, 5), expected);
    designLowPass (expected, fs, 8000.0f, 1.0f);
    expectSection (stereo->getSection (1, 6), expected);
    designPeak (expected, fs, 1000.0f, 0.707f, 4.0f);
    expectSection (stereo->getSection (1, 10), expected);
    expectSection (stereo->getSection (0, 10), expected);
}

TEST (LoudnessDetectorEQ, MidBandMixAndTrim)
{
    DetectorEqSettings s;
    s.midBandEnabled = true;

    // A bell at 0 dB is not built; a band pass is built at any gain and scales by 10^(gain/20).
    auto eq = makeDetector (s);
    // Enabling the band is not enough: the bell also needs a gain other than 0 dB, since at 0 dB
    // it would be a flat filter that costs time for nothing.
    EXPECT_FALSE (eq->isMidBandActive());
    EXPECT_TRUE (isIdentity (eq->getSection (0, LoudnessDetectorEQ::midBandSection)));
    EXPECT_NEAR (eq->getMagnitudeDb (1000.0f), 0.0, 1e-9);
    s.midBandShape = DETECTOR_EQ_MID_BAND_PASS;
    eq->setSettings (s);
    EXPECT_TRUE (eq->isMidBandActive());
    EXPECT_NEAR (eq->getMagnitudeDb (1000.0f), 0.0, 1e-4);
    s.midBandGain = 6.0f;
    eq->setSettings (s);
    // A band pass has a gain of 1 at its centre, so the level at 1000 Hz shows the gain factor
    // alone: 10^(6/20) is about 1.995, or 6 dB.
    EXPECT_NEAR (eq->getMagnitudeDb (1000.0f), 6.0, 1e-4);

    // Mix 0: flat at the trim level.
    s.mix = 0.0f;
    s.trim = -3.0f;
    eq->setSettings (s);
    // With no filtered signal in the mix, the trim must still show, so it acts on the sum of dry
    // and filtered signal and not on the filtered part alone.
    for (const float f : { 20.0f, 1000.0f, 15000.0f })
        EXPECT_NEAR (eq->getMagnitudeDb (f), -3.0, 1e-5) << f;
    // Half mix far from a narrow band pass: half the signal, -6.02 dB, plus the trim.
    s.mix = 0.5f;
    s.midBandGain = 0.0f;
    s.midBandQ = 10.0f;
    eq->setSettings (s);
    // At 20 Hz a band pass around 1000 Hz with Q 10 passes about 1 / (10 x 50) = 0.002, so nearly
    // only the dry half remains: -6.02 - 3 = -9.02 dB. At the centre both halves arrive in phase,
    // 0.5 + 0.5 = 1, which leaves just the trim.
    EXPECT_NEAR (eq->getMagnitudeDb (20.0f), -6.02 - 3.0, 0.01);
    EXPECT_NEAR (eq->getMagnitudeDb (1000.0f), -3.0, 1e-4);

    // Mix is a factor 0 .. 1: beyond it, it is clamped.
    s.mix = 7.0f;
    eq->setSettings (s);
    EXPECT_EQ (eq->getSettings().mix, 1.0f);
    s.mix = -1.0f;
    eq->setSettings (s);
    EXPECT_EQ (eq->getSettings().mix, 0.0f);

    // The response is evaluated at 1 Hz for 0 Hz and at the limit above 0.98 x Nyquist.
    s.mix = 1.0f;
    s.trim = 0.0f;
    s.highPassEnabled = true;
    s.highPassFrequency = 200.0f;
    s.lowPassEnabled = true;
    s.lowPassFrequency = 10000.0f;
    eq->setSettings (s);
    // The lower limit keeps the result finite, as the gain of a high pass is zero at 0 Hz and has
    // no finite value in dB. Not-a-number takes the same path; exact equality would fail if it
    // came through to the result. The upper limit is 0.98 x 24000 = 23520 Hz.
    EXPECT_EQ (eq->getMagnitudeDb (0.0f), eq->getMagnitudeDb (1.0f));
    EXPECT_EQ (eq->getMagnitudeDb (std::numeric_limits<float>::quiet_NaN()), eq->getMagnitudeDb (1.0f));
    EXPECT_EQ (eq->getMagnitudeDb (30000.0f), eq->getMagnitudeDb (0.98f * 24000.0f));
    EXPECT_LT (eq->getMagnitudeDb (30000.0f), -20.0f);
}

TEST (LoudnessDetectorEQ, IdenticalSettingsDesignOnce)
{
    DetectorEqSettings s;
    s.highPassEnabled = true;
    auto eq = makeDetector (s);
    // The count is taken after prepare, so designs made during set-up do not matter and the checks
    // below look at differences only.
    const auto designs = eq->getDesignCount();
    eq->setSettings (s);
    eq->setSettings (s);
    EXPECT_EQ (eq->getDesignCount(), designs);
    // Moves of at most 1e-6 design nothing; larger ones do.
    s.mix = 1.0f - 5e-7f;
    eq->setSettings (s);
    EXPECT_EQ (eq->getDesignCount(), designs);
    // This is more than 1e-6 away both from the original 1.0 and from the value just tried, so it
    // must trigger a design whichever of the two it is compared with.
    s.mix = 1.0f - 3e-6f;
    eq->setSettings (s);
    EXPECT_EQ (eq->getDesignCount(), designs + 1);
    s.highPassFrequency = 91.0f;
    eq->setSettings (s);
    EXPECT_EQ (eq->getDesignCount(), designs + 2);
    s.highPassSlope = 3;
    // The changed slope costs one design and the repeated call none, so two calls raise the count
    // by one.
    eq->setSettings (s);
    eq->setSettings (s);
    EXPECT_EQ (eq->getDesignCount(), designs + 3);
}

TEST (LoudnessDetectorEQ, RampGlidesInOctavesWithItsOwnDither)
{
    // rampSettings keeps its whole state in the record passed to it, so this part runs without an
    // equaliser or audio. With 64 samples per update, the attack of 640 samples takes 10 updates
    // and the release of 256 takes 4.
    DetectorEqRampRecord record;
    RampConfig config;
    config.stepsPerUpdate = 64;
    config.attackSamples = 640;
    config.releaseSamples = 256;
    config.ballisticsType = 3; // inertial direct: linear moves, no dither

    DetectorEqSettings target;
    target.midBandFrequency = 100.0f;
    // The first call takes the target.
    auto s = LoudnessDetectorEQ::rampSettings (record, target, config, 1, 0.0f);
    EXPECT_EQ (s.midBandFrequency, 100.0f);
    EXPECT_TRUE (record.ramp.initialised);

    // 100 Hz -> 1600 Hz is four octaves; rising takes the release time, a quarter of it per update.
    target.midBandFrequency = 1600.0f;
    target.mix = 0.5f;
    // The frequency moves one octave per update: 200, 400, 800 and 1600 Hz, and the fifth update
    // checks that it stays there. Mix, falling from 1 to 0.5, moves by 0.5 x 64 / 640 = 0.05 per
    // update and is still at 0.75 when the loop ends.
    for (int k = 1; k <= 5; ++k)
    {
        s = LoudnessDetectorEQ::rampSettings (record, target, config, 1 + k, 0.0f);
        EXPECT_NEAR (
            s.midBandFrequency, 100.0f * std::exp2 (std::min (4.0f, (float) k)), 1e-3f * s.midBandFrequency)
            << k;
        // Mix falls linearly over the attack time (0.5 per 640 samples).
        EXPECT_NEAR (s.mix, std::max (0.5f, 1.0f - 0.05f * (float) k), 1e-5f) << k;
    }
    EXPECT_EQ (s.midBandFrequency, 1600.0f);  // arrived exactly
    EXPECT_EQ (s.lowPassFrequency, 20000.0f); // at rest: untouched by the logarithm
    EXPECT_EQ (record.lastTarget.midBandFrequency, 1600.0f);

    // Dithered ballistics quantise gain and trim (not Q or mix) on a grid anchored at the current value,
    // with the jitter of a generator seeded with 0x3B92DC1C.
    config.ballisticsType = 0;
    config.attackSamples = config.releaseSamples = 0; // jumps: the quantised target shows at once
    target.midBandGain = 1.1f;
    target.trim = -0.7f;
    target.midBandQ = 1.23f;
    // The grid step is 0.4 x 0.25 = 0.1 dB. Gain and trim both stand at 0 before this update, so a
    // grid anchored at the current value consists of plain multiples of 0.1, which is what the
    // expected values below use.
    const float strength = 0.4f, step = strength * 0.25f;
    // A copy of the xorshift generator, started from the same seed. The sequence only matches if
    // the undithered updates above drew no numbers from the record's generator.
    std::uint32_t x = LoudnessDetectorEQ::ditherSeed;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // Two draws, in this order, are scaled by 2^-32 to 0 .. 1 and subtracted, giving a triangular
    // jitter of at most half a step, here -0.05 to 0.05. Gain and trim share this one jitter, so
    // two numbers are used for the update and not four.
    const auto u1 = next(), u2 = next();
    const float jitter =
        ((float) u1 * 2.3283064365386963e-10f - (float) u2 * 2.3283064365386963e-10f) * (step / 2.0f);
    s = LoudnessDetectorEQ::rampSettings (record, target, config, 100, strength);
    EXPECT_FLOAT_EQ (s.midBandGain, step * std::round ((1.1f + jitter) / step));
    EXPECT_FLOAT_EQ (s.trim, step * std::round ((-0.7f + jitter) / step));
    EXPECT_EQ (s.midBandQ, 1.23f);
    EXPECT_EQ (record.ramp.dither.token, 100);

    // resetRamp starts over: the next update takes its target without a ramp.
    DetectorRig rig;
    // A ramp of 6400 samples is 100 updates of 64. A linear move over 12 dB would cover 0.12 dB in
    // the single update after the trim changes, well inside the window of -12 to -11 checked
    // below.
    rig.owner.setFloat (PARAM_FLOAT_ATTACK, 6400.0f);
    rig.owner.setFloat (PARAM_FLOAT_RELEASE, 6400.0f);
    rig.owner.setFloat (PARAM_FLOAT_DETECTOR_EQ_TRIM, -12.0f);
    std::vector<float> buffer (64, 0.0f);
    float* channels[] = { buffer.data() };
    rig.eq.process (channels, 1, 64);
    EXPECT_EQ (rig.eq.getSettings().trim, -12.0f); // the first update after prepare takes the target
    rig.owner.setFloat (PARAM_FLOAT_DETECTOR_EQ_TRIM, 0.0f);
    rig.eq.process (channels, 1, 64);
    EXPECT_GT (rig.eq.getSettings().trim, -12.0f);
    EXPECT_LT (rig.eq.getSettings().trim, -11.0f);
    rig.eq.resetRamp();
    EXPECT_FALSE (rig.eq.getRampRecord().ramp.initialised);
    EXPECT_EQ (rig.eq.getRampRecord().ramp.dither.token, -1);
    EXPECT_EQ (rig.eq.getRampRecord().current.highPassFrequency, 90.0f);
    rig.eq.process (channels, 1, 64);
    EXPECT_EQ (rig.eq.getSettings().trim, 0.0f);
}

TEST (LoudnessDetectorEQ, ParametersSteerItAndCallSizesDoNotMatter)
{
    const auto settingsOf = [] (FakeContourOwner& o) {
        return LoudnessDetectorEQ::settingsFromParameters (o.params);
    };
    {
        FakeContourOwner owner;
        const auto s = settingsOf (owner);
        const DetectorEqSettings defaults;
        EXPECT_EQ (s.highPassFrequency, defaults.highPassFrequency);
        EXPECT_EQ (s.lowPassSlope, defaults.lowPassSlope);
        EXPECT_EQ (s.mix, 1.0f); // the parameter is a percentage
        owner.setBool (PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED, true);
        owner.setInt (PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE, 2);
        owner.setFloat (PARAM_FLOAT_DETECTOR_EQ_MIX, 25.0f);
        owner.setFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q, 3.0f);
        const auto t = settingsOf (owner);
        EXPECT_TRUE (t.midBandEnabled);
        EXPECT_EQ (t.midBandShape, 2);
        EXPECT_EQ (t.mix, 0.25f);
        EXPECT_EQ (t.midBandQ, 3.0f);
    }

    // Automation every 4 periods with ramps running: any split of the calls gives the same output.
    constexpr int block = 64, length = block * 40, changeEvery = block * 4;
    // The parameters repeat with different periods, so no combination comes back within the ten
    // steps. Step 3, for example, has the low pass off and the bell at 3 - 3 = 0 dB, which
    // switches filters off and on while ramps are running.
    const auto automate = [] (FakeContourOwner& o, int step) {
        o.setBool (PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, true);
        o.setBool (PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED, true);
        o.setBool (PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, step % 3 != 0);
        o.setFloat (PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ, 50.0f * (float) (1 + step % 4));
        o.setFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN, (float) (step % 7) - 3.0f);
        o.setFloat (PARAM_FLOAT_DETECTOR_EQ_MIX, 100.0f - 10.0f * (float) (step % 5));
        o.setFloat (PARAM_FLOAT_DETECTOR_EQ_TRIM, (float) (step % 3));
    };
    const auto render = [&] (const std::vector<int>& sizes, bool doubles) {
        DetectorRig rig (block, 2);
        rig.owner.setFloat (PARAM_FLOAT_ATTACK, 300.0f);
        rig.owner.setFloat (PARAM_FLOAT_RELEASE, 500.0f);
        rig.owner.setInt (PARAM_INT_BALLISTICS_TYPE, 0);
        rig.owner.setFloat (PARAM_FLOAT_DITHER_STRENGTH, 0.3f);
        std::vector<std::vector<float>> audio { noise (length, 5), noise (length, 6) };
        std::vector<std::vector<double>> audioD { { audio[0].begin(), audio[0].end() },
                                                  { audio[1].begin(), audio[1].end() } };
        int done = 0, call = 0;
        while (done < length)
        {
            if (done % changeEvery == 0)
            {
                automate (rig.owner, done / changeEvery);
                rig.owner.nextBlock();
            }
            // Calls are cut at each automation point, so a size of 333 becomes 256 and the
            // parameters change at the same sample in every split. A size of 7 does cross the
            // update points: its tenth call covers samples 63 to 69. A size of 0 leaves the
            // position alone, so automation and block token may run twice at one point, which must
            // not change the output. A list of zeros alone would never finish.
            const int n = std::min ({ sizes[(std::size_t) (call++ % (int) sizes.size())],
                                      changeEvery - done % changeEvery,
                                      length - done });
            if (doubles)
            {
                double* channels[] = { audioD[0].data() + done, audioD[1].data() + done };
                rig.eq.process (channels, 2, n);
            }
            else
            {
                float* channels[] = { audio[0].data() + done, audio[1].data() + done };
                rig.eq.process (channels, 2, n);
            }
            done += n;
        }
        if (doubles)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    audio[(std::size_t) c][(std::size_t) i] =
                        (float) audioD[(std::size_t) c][(std::size_t) i];
        return audio;
    };
    const auto reference = render ({ block }, false);
    // Guards against an equaliser that does nothing, for which all the splits below would agree
    // trivially.
    EXPECT_NE (reference[0][(std::size_t) (length - 1)], noise (length, 5)[(std::size_t) (length - 1)]);
    for (const auto& sizes :
         std::vector<std::vector<int>> { { 1 }, { 7 }, { 333 }, { 0, 5, 64, 200, 1, 31 } })
    {
        SCOPED_TRACE ("first call size " + std::to_string (sizes.front()));
        const auto result = render (sizes, false);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (result[(std::size_t) c][(std::size_t) i],
                           reference[(std::size_t) c][(std::size_t) i])
                    << c << " " << i;
    }

    // Double buffers holding the same values give the same output as float buffers.
    const auto fromDoubles = render ({ block }, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (fromDoubles[(std::size_t) c][(std::size_t) i],
                       reference[(std::size_t) c][(std::size_t) i])
                << c << " " << i;
}

TEST (LoudnessDetectorEQ, ProcessingDoesNotAllocate)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    DetectorRig rig (32, 2);
    rig.owner.setFloat (PARAM_FLOAT_ATTACK, 100.0f);
    rig.owner.setFloat (PARAM_FLOAT_RELEASE, 300.0f);
    rig.owner.setInt (PARAM_INT_BALLISTICS_TYPE, 2);
    rig.owner.setFloat (PARAM_FLOAT_DITHER_STRENGTH, 0.5f);
    // All buffers are created before the counter starts, so only the work on the equaliser and its
    // parameters is counted.
    const std::vector<float> sourceLeft = noise (500, 1), sourceRight = noise (500, 2);
    std::vector<float> left = sourceLeft, right = sourceRight;
    float* channels[] = { left.data(), right.data() };
    juce::AudioBuffer<double> doubles (2, 300);

    allocation_counter::ScopedCount count;
    for (int block = 0; block < 200; ++block)
    {
        // Fresh input every block: the same samples filtered in place 200 times over, through bands of up
        // to +5 dB, grew past the float range now and then, whatever the filter did.
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        rig.owner.setBool (PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, block % 3 == 0);
        rig.owner.setBool (PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED, true);
        rig.owner.setInt (PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE, block % 4);
        rig.owner.setFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ, 100.0f + 37.0f * (float) block);
        rig.owner.setFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN, (float) (block % 11) - 5.0f);
        rig.owner.setInt (PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, block % 6);
        rig.owner.setBool (PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, block % 2 == 0);
        rig.owner.nextBlock();
        // The sizes run between 1 and 500, the length of the buffers; block 10, for instance,
        // gives 1 + 530 % 500 = 31. Alternating with the double buffer covers both sample types
        // under the same changing settings.
        rig.eq.process (channels, 2, 1 + (block * 53) % 500);
        rig.eq.process (doubles);
        (void) rig.eq.getMagnitudeDb (1000.0f);
    }
    // Both resets come before the count is read, so they too have to manage without allocating.
    rig.eq.reset();
    rig.eq.resetRamp();
    EXPECT_EQ (count.allocations(), 0u);
    for (const float v : left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (LoudnessDetectorEQ, BadSettingsNeverReachTheCoefficients)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    DetectorEqSettings good;
    good.highPassEnabled = good.lowPassEnabled = good.midBandEnabled = true;
    good.midBandGain = 4.0f;
    auto eq = makeDetector (good);

    // Values that are not numbers are rejected: the value in use stays.
    DetectorEqSettings bad = good;
    bad.highPassFrequency = nan;
    bad.midBandGain = nan;
    bad.midBandQ = nan;
    bad.trim = nan;
    bad.mix = nan;
    const auto designs = eq->getDesignCount();
    // Each bad field falls back to the value in use, which makes the whole set equal to the
    // current one, so the design count must not move either.
    eq->setSettings (bad);
    EXPECT_EQ (eq->getSettings().highPassFrequency, good.highPassFrequency);
    EXPECT_EQ (eq->getSettings().midBandGain, 4.0f);
    EXPECT_EQ (eq->getSettings().midBandQ, good.midBandQ);
    EXPECT_EQ (eq->getSettings().trim, 0.0f);
    EXPECT_EQ (eq->getSettings().mix, 1.0f);
    EXPECT_EQ (eq->getDesignCount(), designs);

    // The corners of every range: frequencies at and beyond Nyquist, Q at its limits, the steepest
    // shelf, gains far beyond any use, unknown slopes and shapes.
    struct Case
    {
        const char* label;
        float frequency, q, gain;
        int slope, shape;
    };
    const std::vector<Case> cases {
        { "at Nyquist", 24000.0f, 0.2f, 15.0f, 5, DETECTOR_EQ_MID_BELL },
        { "beyond Nyquist", inf, 20.0f, -15.0f, 4, DETECTOR_EQ_MID_LOW_SHELF },
        { "steepest shelf", 23000.0f, 1e9f, 60.0f, 0, DETECTOR_EQ_MID_HIGH_SHELF },
        { "below zero", -inf, 0.0f, -inf, -2, DETECTOR_EQ_MID_BAND_PASS },
        { "huge gain", 20.0f, -1.0f, 1e30f, 77, 99 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DetectorEqSettings s = good;
        // All three corners get the same extreme value, so the high pass and low pass meet at one
        // frequency. The equaliser is kept from case to case, so each new design also has to cope
        // with the filter state the previous case left behind.
        s.highPassFrequency = s.lowPassFrequency = s.midBandFrequency = c.frequency;
        s.midBandQ = c.q;
        s.midBandGain = c.gain;
        s.trim = c.gain;
        s.highPassSlope = s.lowPassSlope = c.slope;
        s.midBandShape = c.shape;
        eq->setSettings (s);
        const auto& active = eq->getSettings();
        EXPECT_GE (active.midBandQ, 0.2f);
        EXPECT_LE (active.midBandQ, 20.0f);
        EXPECT_LE (std::abs (active.midBandGain), 60.0f);
        EXPECT_LE (std::abs (active.trim), 60.0f);
        for (const float corner : { eq->getHighPassCorner(), eq->getLowPassCorner(), eq->getMidBandCorner() })
        {
            EXPECT_GE (corner, 20.0f);
            EXPECT_LE (corner, 0.98f * 24000.0f);
        }
        for (int k = 0; k < LoudnessDetectorEQ::numSections; ++k)
            EXPECT_TRUE (isStable (eq->getSection (0, k))) << k;
        // The broken samples sit in the middle of the signal, so the loop checks those outputs
        // themselves as well as the thousands after them, where a bad value kept in the filter
        // state would show.
        auto x = noise (4800, 3);
        x[100] = nan; // a broken sample does not poison the filters
        x[200] = inf;
        float* channels[] = { x.data() };
        eq->process (channels, 1, (int) x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (std::isfinite (x[i])) << i;
        // Only not-a-number is ruled out here; a response of minus infinity dB would pass.
        EXPECT_FALSE (std::isnan (eq->getMagnitudeDb (1000.0f)));
    }

    // Unprepared, released or with no channels it processes nothing and answers 0 dB.
    LoudnessDetectorEQ none;
    auto x = noise (64);
    const auto original = x;
    float* channels[] = { x.data() };
    none.process (channels, 1, 64);
    EXPECT_EQ (x, original);
    // Releasing must take the filters out of the path although the last settings had them all
    // enabled: the buffer stays as it was and the response reads 0 dB.
    eq->release();
    eq->process (channels, 1, 64);
    EXPECT_EQ (x, original);
    EXPECT_EQ (eq->getMagnitudeDb (100.0f), 0.0f);
}
} // namespace MARIVANE_UNITY_ID
