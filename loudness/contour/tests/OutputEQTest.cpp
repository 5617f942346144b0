/*
 * Drives the equaliser from its parameters through to audio and curves. Most tests set parameters
 * on a fake owner, prepare, feed blocks and then inspect the channel's current settings, its live
 * filter set and the design counter. Expected coefficients come from separate design helpers,
 * while expected audio is replayed sample by sample from copies of the live set. Processing
 * advances the filter state inside a set, so those copies have to be taken at the right moment
 * relative to a run. Later tests compare call sizes, sample types and curves, then cover
 * allocation, unusable settings and the prepare, reset and release cycle.
 */
#include "loudness/contour/LoudnessEQ.h"

#include "loudness/contour/tests/BiquadDesigns.h"
#include "loudness/contour/tests/EqTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

using namespace LoudnessBiquad;
using namespace eq_test;

namespace
{
// The design and response helpers below assume this rate, which is also the rig's default. A rig
// built at another rate, such as the 44100 Hz ones further down, must not be compared through
// them.
constexpr double fs = 48000.0;

// Widens float noise to double without rounding, so a double run sees exactly the values a float
// run would. Tests pass different seeds for the warm-up and the measured block, so that the
// measured block does not repeat earlier audio.
std::vector<double> noiseDouble (int length, std::uint32_t seed = 777)
{
    const auto x = noise (length, seed);
    return { x.begin(), x.end() };
}

/** `sections` as designed directly, for comparison with what a band produced. */
void expectSections (const EqSectionList& list, const std::vector<EqSection>& expected)
{
    // A fatal assertion in a helper leaves only the helper, not the calling test. That is enough
    // here: it stops the loop from indexing past the end of the shorter list, and the caller goes
    // on to its next check.
    ASSERT_EQ (list.size(), (int) expected.size());
    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE ("section " + std::to_string (i));
        const auto& a = list[i];
        const auto& b = expected[(std::size_t) i];
        // The coefficients may differ by a few units in the last place, as the expected values can
        // be computed in a slightly different order. The mixed flag has no such slack and must
        // match exactly.
        EXPECT_DOUBLE_EQ (a.b0, b.b0);
        EXPECT_DOUBLE_EQ (a.b1, b.b1);
        EXPECT_DOUBLE_EQ (a.b2, b.b2);
        EXPECT_DOUBLE_EQ (a.a1, b.a1);
        EXPECT_DOUBLE_EQ (a.a2, b.a2);
        EXPECT_EQ (a.mixed, b.mixed);
        EXPECT_DOUBLE_EQ (a.mix, b.mix);
    }
}

/** |H| in dB of a list at `frequencyHz`. */
double listDbAt (const EqSectionList& list, double frequencyHz)
{
    // The response point takes the angle in radians per sample: 2000 Hz at 48000 Hz gives 2 pi /
    // 24, about 0.262. Only the sections count here; a set's output gain is stored beside its
    // lists and is not included.
    return toDb (magnitudeAt (list, makeResponsePoint (2.0 * std::numbers::pi * frequencyHz / fs, fs)));
}

/** The equal-loudness response the contour correction reads. */
float contourR (int type, float frequencyHz, float phon)
{
    // Only the first member of the returned result is the response. Callers subtract two such
    // values taken at different phon levels, so an offset common to both levels would cancel.
    return interpolateContourResponse (type, false, frequencyHz, phon).first;
}

/** Runs `set` over `x` (already divided by the divisor); its state advances. */
std::vector<double> runSetInPlace (EqFilterSet& set, const std::vector<double>& x)
{
    // Replays what a channel computes outside a fade: the processed list, its state and the gain,
    // all in double. As the state stays in the caller's set, a second call continues where the
    // first ended, which the crossfade test uses to predict the following block.
    std::vector<double> y (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = processSample (set.processed, set.state, set.gain, x[i]);
    return y;
}

/** Runs a copy of `set` over `x`. */
std::vector<double> runSet (EqFilterSet set, const std::vector<double>& x)
{
    // The set is taken by value, so the caller's state does not move and the same set can be
    // replayed over the same input again.
    return runSetInPlace (set, x);
}

/** All sections of both lists of every set of every channel are stable. */
void expectAllStable (const LoudnessEQ& eq)
{
    // Walks every set a channel holds, not just the live one, and both section lists in each. A
    // bad design is therefore found even when it is not the one being heard.
    for (int c = 0; c < eq.getNumEqChannels(); ++c)
        for (const auto& set : eq.getChannel (c).sets)
            for (const auto* list : { &set.processed, &set.plain })
                for (const auto& s : list->used())
                    EXPECT_TRUE (isStable (s));
}
} // namespace

//==============================================================================
TEST (LoudnessEQ, DefaultsPassTheInputDividedByTheDivisor)
{
    // Pass-through is checked for exact equality. With no sections and a gain of exactly 1.0 the
    // only arithmetic left is the division, and halving a float of ordinary size does not round.
    EqRig rig (2);
    // The product's parameter defaults: bands off, band weight 0.
    rig.owner.setFloat (PARAM_FLOAT_EQ_WEIGHT, 0.0f);
    ASSERT_TRUE (rig.prepare());
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (rig.eq.getLiveSet (c).processed.isEmpty());
        EXPECT_EQ (rig.eq.getLiveSet (c).gain, 1.0);
    }
    const auto x = noise (1000);
    std::vector<float> y (x.size());
    // One call of 1000 samples covers 15 update periods of 64 and 40 samples of the next, so the
    // pass-through also has to hold across the updates inside a single call.
    rig.eq.processChannel (1, x.data(), y.data(), (int) x.size(), 2.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], x[i] / 2.0f) << i;

    // Settings at their defaults design no sections either (every band at 0 dB).
    EqFilterSet set;
    rig.eq.designFilterSet (set, EqSettings {});
    EXPECT_TRUE (set.processed.isEmpty());
    EXPECT_TRUE (set.plain.isEmpty());
    EXPECT_EQ (set.gain, 1.0);
}

// Each field gets a value unlike its counterpart's, so a mix-up such as low-pass for high-pass
// shows. Weights are percentages in the parameters and fractions in the settings (50 becomes 0.5),
// and the second argument is added to the reference level: 80 + 2.5 = 82.5.
TEST (LoudnessEQ, SettingsComeFromTheParameters)
{
    FakeContourOwner owner;
    owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, 1);
    owner.setBool (PARAM_BOOL_EQ_UTIL_LP_ENABLED, true);
    owner.setBool (PARAM_BOOL_EQ_UTIL_HP_ENABLED, true);
    owner.setBool (PARAM_BOOL_EQ_ADAPTIVE_Q, true);
    owner.setInt (PARAM_INT_EQ_UTIL_LP_SLOPE, 3);
    owner.setInt (PARAM_INT_EQ_UTIL_HP_SLOPE, 2);
    owner.setFloat (PARAM_FLOAT_EQ_UTIL_LP_FREQ, 15000.0f);
    owner.setFloat (PARAM_FLOAT_EQ_UTIL_HP_FREQ, 40.0f);
    owner.setFloat (PARAM_FLOAT_EQ_UTIL_LP_Q, 1.2f);
    owner.setFloat (PARAM_FLOAT_EQ_UTIL_HP_Q, 0.5f);
    owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, -3.0f);
    owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, 80.0f);
    owner.setFloat (PARAM_FLOAT_EQ_WEIGHT, 50.0f);
    owner.setFloat (PARAM_FLOAT_CONTOUR_WEIGHT, 75.0f);
    // The parameter ids of one kind run consecutively from band 1 to the last band, so base + b
    // addresses band b. Reordering those ids would break this loop and the setBand helper alike.
    // The gains run from -4 to +3 dB, so one band sits at 0 dB.
    for (int b = 0; b < EqSettings::numBands; ++b)
    {
        owner.setBool (PARAM_BOOL_EQ_BAND1_ENABLED + b, b % 2 == 0);
        owner.setInt (PARAM_INT_EQ_BAND1_TYPE + b, b % 5);
        owner.setFloat (PARAM_FLOAT_EQ_BAND1_FREQ + b, 100.0f * (float) (b + 1));
        owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN + b, (float) b - 4.0f);
        owner.setFloat (PARAM_FLOAT_EQ_BAND1_Q + b, 0.5f + (float) b);
    }
    const auto s = LoudnessEQ::settingsFromParameters (owner.params, 2.5f);
    EXPECT_EQ (s.contourType, LOUDNESS_CONTOUR_ISO226_2023);
    EXPECT_TRUE (s.lowPassEnabled);
    EXPECT_TRUE (s.highPassEnabled);
    EXPECT_TRUE (s.adaptiveQ);
    EXPECT_EQ (s.lowPassSlope, 3);
    EXPECT_EQ (s.highPassSlope, 2);
    EXPECT_EQ (s.lowPassFrequency, 15000.0f);
    EXPECT_EQ (s.highPassFrequency, 40.0f);
    EXPECT_EQ (s.lowPassQ, 1.2f);
    EXPECT_EQ (s.highPassQ, 0.5f);
    EXPECT_EQ (s.outputGain, -3.0f);
    EXPECT_EQ (s.spl, 82.5f);
    EXPECT_FLOAT_EQ (s.weight, 0.5f);
    EXPECT_FLOAT_EQ (s.contourAmount, 0.75f);
    for (int b = 0; b < EqSettings::numBands; ++b)
    {
        SCOPED_TRACE ("band " + std::to_string (b + 1));
        const auto& band = s.bands[(std::size_t) b];
        EXPECT_EQ (band.enabled, b % 2 == 0);
        EXPECT_EQ (band.type, b % 5);
        EXPECT_EQ (band.frequency, 100.0f * (float) (b + 1));
        EXPECT_EQ (band.gain, (float) b - 4.0f);
        EXPECT_EQ (band.q, 0.5f + (float) b);
    }

    // The contour choice: 0 and unknown choices read ISO 226:2003, 2 Fletcher-Munson.
    for (const auto& [choice, type] : std::vector<std::pair<int, int>> { { 0, 3 }, { 2, 5 }, { 9, 3 } })
    {
        owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, choice);
        EXPECT_EQ (LoudnessEQ::settingsFromParameters (owner.params, 0.0f).contourType, type) << choice;
    }

    // Through the owner the adaptive-SPL offset is added.
    LoudnessEQ eq;
    EXPECT_EQ (eq.settingsFromParameters().spl, EqSettings {}.spl); // no owner: the defaults
    eq.setOwner (&owner);
    // The member overload fetches the offset from its owner instead of taking it as an argument:
    // the reference of 80 set above minus 6 gives 74.
    owner.splOffset = -6.0f;
    EXPECT_EQ (eq.settingsFromParameters().spl, 74.0f);
}

// Each case designs a single band on its own and compares the resulting sections with a reference
// built straight from shape, frequency, Q and gain. The later part checks how many sections a full
// set has and in which order they stand.
TEST (LoudnessEQ, BandDesigns)
{
    EqRig rig;
    ASSERT_TRUE (rig.prepare());
    auto& eq = rig.eq;

    // The band under test goes into slot 2 with all the others switched off, so whatever sections
    // appear must come from it, and a design that looked only at the first band would fail. The
    // contour amount keeps its default, which is why both lists are expected to agree.
    const auto bandSettings = [] (EqBand band, bool adaptive = true, float weight = 1.0f) {
        EqSettings s;
        s.adaptiveQ = adaptive;
        s.weight = weight;
        for (auto& b : s.bands)
            b.enabled = false;
        s.bands[2] = band;
        return s;
    };
    using biquad_reference::Shape;
    // The last two numbers are Q and gain for bells and notches, and slope and gain for shelves.
    // EqBand initialisers have them the other way round, gain before Q, which is easy to swap when
    // adding a case.
    const auto design = [] (Shape shape, float f, float q, float g) {
        return biquad_designs::designWith (shape, fs, f, q, g);
    };
    const auto peak = [&] (float f, float q, float g) { return design (Shape::PEAK, f, q, g); };
    const auto lowShelf = [&] (float f, float slope, float g) {
        return design (Shape::LOW_SHELF, f, slope, g);
    };
    const auto highShelf = [&] (float f, float slope, float g) {
        return design (Shape::HIGH_SHELF, f, slope, g);
    };
    // A notch's depth is set by mixing, not by its gain. The pure notch passes nothing at its
    // centre, so a share mix of it leaves 1 - mix of the input there. For -6 dB the mix is 1 -
    // 0.501 = 0.499.
    const auto notch = [&] (float f, float q, double mix) {
        auto s = design (Shape::NOTCH, f, q, 0.0f);
        s.mixed = true;
        s.mix = mix;
        return s;
    };
    // With adaptive Q a bell narrows as its gain grows: at 6 dB the Q of 0.707 is multiplied by
    // 10^(6/26), about 1.70, which gives about 1.20. The fixed-Q case below keeps 0.707 for the
    // same band.
    const float adaptiveQ6 = 0.707f * std::pow (10.0f, 6.0f / 26.0f);

    struct Case
    {
        const char* label;
        EqSettings settings;
        std::vector<EqSection> expected;
    };
    // The weight scales the band's gain, so 8 dB at -0.5 becomes -4 dB, and band gains are held
    // within +-15 dB. A gain too close to zero yields no section at all rather than a neutral one.
    // A tilt becomes two shelves of opposite sign at one frequency, the low one taking the negated
    // gain: +4 dB gives -4 below and +4 above.
    const std::vector<Case> cases {
        { "bell +6 dB, adaptive Q",
          bandSettings ({ true, EQ_BAND_BELL, 1000.0f, 6.0f, 0.707f }),
          { peak (1000.0f, adaptiveQ6, 6.0f) } },
        { "bell +6 dB, fixed Q",
          bandSettings ({ true, EQ_BAND_BELL, 1000.0f, 6.0f, 0.707f }, false),
          { peak (1000.0f, 0.707f, 6.0f) } },
        { "bell +20 dB is designed at +15 dB",
          bandSettings ({ true, EQ_BAND_BELL, 1000.0f, 20.0f, 2.0f }, false),
          { peak (1000.0f, 2.0f, 15.0f) } },
        { "bell weighted by -0.5",
          bandSettings ({ true, EQ_BAND_BELL, 300.0f, 8.0f, 1.0f }, false, -0.5f),
          { peak (300.0f, 1.0f, -4.0f) } },
        { "bell at 0.0005 dB designs nothing",
          bandSettings ({ true, EQ_BAND_BELL, 1000.0f, 0.0005f, 1.0f }),
          {} },
        { "weight 0 designs nothing",
          bandSettings ({ true, EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f }, true, 0.0f),
          {} },
        { "disabled band", bandSettings ({ false, EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f }), {} },
        { "unknown type", bandSettings ({ true, 7, 1000.0f, 6.0f, 1.0f }), {} },
        { "low shelf",
          bandSettings ({ true, EQ_BAND_LOW_SHELF, 150.0f, -5.0f, 0.8f }, false),
          { lowShelf (150.0f, 0.8f, -5.0f) } },
        { "high shelf, adaptive slope",
          bandSettings ({ true, EQ_BAND_HIGH_SHELF, 6000.0f, 4.0f, 0.8f }),
          { highShelf (6000.0f, limitBandQ (true, 0.8f, 4.0f), 4.0f) } },
        { "notch with a boost designs nothing",
          bandSettings ({ true, EQ_BAND_NOTCH, 2000.0f, 6.0f, 4.0f }),
          {} },
        { "notch at -6 dB",
          bandSettings ({ true, EQ_BAND_NOTCH, 2000.0f, -6.0f, 4.0f }, false),
          { notch (2000.0f, 4.0f, 1.0 - std::pow (10.0, -6.0 / 20.0)) } },
        { "tilt +4 dB",
          bandSettings ({ true, EQ_BAND_TILT, 800.0f, 4.0f, 0.7f }, false),
          { lowShelf (800.0f, 0.7f, -4.0f), highShelf (800.0f, 0.7f, 4.0f) } },
        { "tilt -30 dB is clamped to -15 dB",
          bandSettings ({ true, EQ_BAND_TILT, 800.0f, -30.0f, 0.7f }, false),
          { lowShelf (800.0f, 0.7f, 15.0f), highShelf (800.0f, 0.7f, -15.0f) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EqFilterSet set;
        eq.designFilterSet (set, c.settings);
        expectSections (set.processed, c.expected);
        expectSections (set.plain, c.expected); // no contour amount: both lists agree
    }

    // A notch at -6 dB passes 10^(-6/20) at its centre.
    EqFilterSet set;
    // Adaptive Q is on here, unlike in the table's notch case. It changes the width only, so the
    // level at the centre still has to be -6 dB.
    eq.designFilterSet (set, bandSettings ({ true, EQ_BAND_NOTCH, 2000.0f, -6.0f, 4.0f }));
    EXPECT_NEAR (listDbAt (set.processed, 2000.0), -6.0, 1e-6);

    // Order: the low cut first, then the bands in order, then the high cut; 24 sections fill the list.
    EqSettings full;
    // The count is 4 sections for the low cut, 8 tilts of 2 each and 4 for the high cut, 24 in
    // all. Sections 0 to 3 are then the low cut, 4 to 19 the bands and 20 to 23 the high cut,
    // which is where the indices below come from.
    full.highPassEnabled = full.lowPassEnabled = true;
    full.highPassSlope = full.lowPassSlope = 4; // 48 dB/oct: four sections each
    full.highPassFrequency = 30.0f;
    full.lowPassFrequency = 18000.0f;
    for (auto& b : full.bands)
        b = { true, EQ_BAND_TILT, 1000.0f, 3.0f, 0.707f };
    eq.designFilterSet (set, full);
    ASSERT_EQ (set.processed.size(), EqSectionList::capacity);
    EqSectionList expected;
    // The settings above leave both cut Qs alone, so the 0.707 here has to match the defaults in
    // EqSettings. The first and last section of each cut are compared, which pins both ends of its
    // place in the list.
    appendCutFilter (expected, EqCutFilter::EQ_CUT_HIGH_PASS, 4, fs, 30.0f, 0.707f);
    EXPECT_EQ (set.processed[0].b0, expected[0].b0);
    EXPECT_EQ (set.processed[3].a2, expected[3].a2);
    expected.clear();
    appendCutFilter (expected, EqCutFilter::EQ_CUT_LOW_PASS, 4, fs, 18000.0f, 0.707f);
    EXPECT_EQ (set.processed[20].b0, expected[0].b0);
    EXPECT_EQ (set.processed[23].a1, expected[3].a1);
    // An 18 dB/oct low cut: a first-order section, then one of Q 1.
    full.highPassSlope = 1;
    for (auto& b : full.bands)
        b.enabled = false;
    full.lowPassEnabled = false;
    eq.designFilterSet (set, full);
    ASSERT_EQ (set.processed.size(), 2);
    // A third-order Butterworth high-pass factors into a first-order section and a second-order
    // one of Q 1. The order of the two matters to the comparison, because the list is checked
    // index by index.
    EqSection first, second;
    designFirstOrderHighPass (first, fs, 30.0f);
    designHighPass (second, fs, 30.0f, 1.0f);
    expectSections (set.processed, { first, second });
}

// The static gain functions are checked first against contour readings taken directly, then the
// same correction is followed into real designs. The settings record is shared by all steps, so
// each step has to restore what the one before it changed.
TEST (LoudnessEQ, ContourCorrectionOfBells)
{
    EqSettings s;
    s.contourType = LOUDNESS_CONTOUR_ISO226_2003;
    s.spl = 83.0f;
    s.contourAmount = 1.0f;

    // A +10 dB bell at 100 Hz and 83 dB SPL: the contour's shape at 83 minus that at 93 phon.
    const float delta = contourR (3, 100.0f, 83.0f) - contourR (3, 100.0f, 93.0f);
    EXPECT_GT (std::abs (delta), 0.5f); // the correction is real at 100 Hz
    EXPECT_FLOAT_EQ (LoudnessEQ::contourGainDelta (s, 10.0f, 100.0f), delta);
    EXPECT_FLOAT_EQ (LoudnessEQ::contourBandGain (s, 10.0f, 100.0f), 10.0f + delta);

    // Levels stay on the contour grid: at 115 dB SPL A = 120 (not 125) and B = 110; at 25 dB SPL a cut of
    // 10 dB has A = 20 (not 15) and B = 30.
    s.spl = 115.0f;
    // The second level follows the clamped one, so the distance between them remains the band's
    // gain: 120 - 10 = 110, not the SPL of 115 itself. For the cut below, 20 + 10 = 30 in the same
    // way.
    EXPECT_FLOAT_EQ (LoudnessEQ::contourGainDelta (s, 10.0f, 100.0f),
                     contourR (3, 100.0f, 110.0f) - contourR (3, 100.0f, 120.0f));
    s.spl = 25.0f;
    EXPECT_FLOAT_EQ (LoudnessEQ::contourGainDelta (s, -10.0f, 100.0f),
                     contourR (3, 100.0f, 30.0f) - contourR (3, 100.0f, 20.0f));
    s.spl = 83.0f;

    // The amount scales the correction and saturates beyond +-1 (inverted below -1).
    s.contourAmount = 0.5f;
    EXPECT_FLOAT_EQ (LoudnessEQ::contourBandGain (s, 10.0f, 100.0f), 10.0f + 0.5f * delta);
    s.contourAmount = 3.0f;
    EXPECT_FLOAT_EQ (LoudnessEQ::contourBandGain (s, 10.0f, 100.0f), 10.0f + delta);
    s.contourAmount = -3.0f;
    EXPECT_FLOAT_EQ (LoudnessEQ::contourBandGain (s, 10.0f, 100.0f), 10.0f - delta);
    s.contourAmount = 0.0005f; // counts as none
    EXPECT_EQ (LoudnessEQ::contourBandGain (s, 10.0f, 100.0f), 10.0f);

    // Level-independent contour types correct nothing; zero or non-finite gains give 0.
    s.contourAmount = 1.0f;
    s.contourType = LOUDNESS_CONTOUR_K_WEIGHTING;
    EXPECT_EQ (LoudnessEQ::contourGainDelta (s, 10.0f, 100.0f), 0.0f);
    EXPECT_EQ (LoudnessEQ::contourBandGain (s, 10.0f, 100.0f), 10.0f);
    s.contourType = LOUDNESS_CONTOUR_ISO226_2003;
    // These checks need a contour type that does correct, so the type is switched back first.
    // Otherwise a zero correction could hide how the gain itself is treated.
    EXPECT_EQ (LoudnessEQ::contourBandGain (s, 0.0f, 100.0f), 0.0f);
    EXPECT_EQ (LoudnessEQ::contourBandGain (s, std::numeric_limits<float>::infinity(), 100.0f), 0.0f);
    EXPECT_EQ (LoudnessEQ::contourBandGain (s, std::numeric_limits<float>::quiet_NaN(), 100.0f), 0.0f);
    // The result stays within +-30 max (1, |weight|) dB.
    EXPECT_EQ (LoudnessEQ::contourBandGain (s, 45.0f, 1000.0f), 30.0f);
    // The bound now becomes 30 x 2 = 60 dB. It is wider than the +-15 dB limit on a band's own
    // gain, as this function also accepts gains beyond that limit.
    s.weight = 2.0f;
    EXPECT_LE (LoudnessEQ::contourBandGain (s, 75.0f, 1000.0f), 60.0f);

    // In a design only the processed list is corrected, and only bells.
    EqRig rig;
    ASSERT_TRUE (rig.prepare());
    // The weight was left at 2 by the bound check and would double both gains. Adaptive Q is
    // turned off so that the Q of 1 reaches the design unchanged and the reference needs no Q
    // formula.
    s.weight = 1.0f;
    s.adaptiveQ = false;
    for (auto& b : s.bands)
        b.enabled = false;
    s.bands[0] = { true, EQ_BAND_BELL, 100.0f, 10.0f, 1.0f };
    s.bands[1] = { true, EQ_BAND_LOW_SHELF, 100.0f, 10.0f, 1.0f };
    EqFilterSet set;
    rig.eq.designFilterSet (set, s);
    ASSERT_EQ (set.processed.size(), 2);
    EqSection bell, shelf;
    designPeak (bell, fs, 100.0f, 1.0f, 10.0f + delta);
    designLowShelf (shelf, fs, 100.0f, 1.0f, 10.0f);
    expectSections (set.processed, { bell, shelf });
    // Only the bell is designed again, this time at its uncorrected 10 dB. The shelf from above
    // serves for both lists because the contour does not touch shelves.
    designPeak (bell, fs, 100.0f, 1.0f, 10.0f);
    expectSections (set.plain, { bell, shelf });
}

// Checks that a change of output gain alone never triggers a new design. Ten periods of noise come
// first so that the filters hold a non-zero state; from a silent start, a lost state would go
// unnoticed.
TEST (LoudnessEQ, OutputGainChangesAndTheirCrossfade)
{
    EqRig rig;
    setBand (rig.owner, 0, EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f);
    setLowCut (rig.owner, 40.0f, 0.707f);
    ASSERT_TRUE (rig.prepare());
    auto& eq = rig.eq;
    (void) rig.run (noiseDouble (640, 1));
    const auto designs = eq.getDesignCount();

    // 0.005 dB is below the comparison tolerance: the live design stays, nothing fades.
    const auto before = eq.getLiveSet (0);
    // The live set is copied before the run because processing advances its state. Replaying that
    // copy over the same block must then match bit for bit, which also shows that the small change
    // left the gain that is heard alone.
    const int live = eq.getChannel (0).live;
    rig.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, 0.005f);
    const auto x = noiseDouble (rig.block, 2);
    const auto y = rig.run (x);
    EXPECT_EQ (eq.getChannel (0).live, live);
    EXPECT_EQ (eq.getChannel (0).current.outputGain, 0.005f);
    EXPECT_EQ (eq.getDesignCount(), designs);
    const auto plain = runSet (before, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], plain[i]);

    // 0.5 dB: the live design is copied with the new gain and the block fades linearly to it.
    const auto old = eq.getLiveSet (0);
    // The live index changes because the new gain goes into the channel's other set, leaving the
    // old one intact for the fade. The block is exactly one update period long, so the fade begins
    // and ends within this run.
    rig.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, 0.5f);
    const auto y2 = rig.run (x);
    EXPECT_NE (eq.getChannel (0).live, live);
    EXPECT_FALSE (eq.isCrossfadePending (0));
    EXPECT_EQ (eq.getDesignCount(), designs); // a copy, not a design
    const auto& now = eq.getLiveSet (0);
    EXPECT_DOUBLE_EQ (now.gain, std::pow (10.0, 0.5 / 20.0));
    ASSERT_EQ (now.processed.size(), old.processed.size());
    EXPECT_EQ (now.processed[1].b0, old.processed[1].b0);
    const auto a = runSet (old, x);
    // Both sides of the fade start from the same filter state and differ only in gain, since the
    // design did not change. The replay therefore takes the old set, state included, and swaps in
    // the new gain.
    auto copy = old;
    copy.gain = now.gain;
    const auto b = runSet (copy, x);
    for (int i = 0; i < rig.block; ++i)
    {
        // The fade weight is (i + 1) / block: 1/64 on the first sample and exactly 1 on the last.
        // The new set is thus already present at the start of the block and alone at its end. The
        // quotient is formed in float, as an exact power-of-two fraction.
        const double e = (float) (i + 1) / (float) rig.block;
        ASSERT_NEAR (y2[(std::size_t) i], (1.0 - e) * a[(std::size_t) i] + e * b[(std::size_t) i], 1e-15)
            << i;
    }
    // The mean gain follows the ramped output gain.
    EXPECT_FLOAT_EQ (eq.getMeanGain(), 0.5f);
}

// A filter state only has meaning for the sections it was built up in. When the list keeps its
// sections and only the coefficients move, the state carries over; when sections are added or the
// cut gets steeper, the new set starts from zero and the fade covers its start.
TEST (LoudnessEQ, NewDesignsCrossfadeWithCarriedOrFreshState)
{
    struct Case
    {
        const char* label;
        std::function<void (FakeContourOwner&)> change;
        bool stateCarried;
    };
    const std::vector<Case> cases {
        { "band gain 6 -> 8 dB keeps the state",
          [] (FakeContourOwner& o) { o.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, 8.0f); },
          true },
        { "band frequency moves: same sections, state kept",
          [] (FakeContourOwner& o) { o.setFloat (PARAM_FLOAT_EQ_BAND1_FREQ, 1500.0f); },
          true },
        { "enabling a band starts from a zero state",
          [] (FakeContourOwner& o) { setBand (o, 3, EQ_BAND_HIGH_SHELF, 5000.0f, 3.0f); },
          false },
        { "a steeper low cut starts from a zero state",
          [] (FakeContourOwner& o) { o.setInt (PARAM_INT_EQ_UTIL_HP_SLOPE, 3); },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EqRig rig;
        setBand (rig.owner, 0, EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f);
        setLowCut (rig.owner, 60.0f, 0.707f);
        ASSERT_TRUE (rig.prepare());
        (void) rig.run (noiseDouble (rig.block * 5, 3));
        // Taken after the warm-up and before the change, this copy supplies both the old side of
        // the fade and the state that a compatible new design inherits.
        const auto old = rig.eq.getLiveSet (0);
        const auto designs = rig.eq.getDesignCount();

        c.change (rig.owner);
        const auto x = noiseDouble (rig.block, 4);
        const auto y = rig.run (x);
        EXPECT_EQ (rig.eq.getDesignCount(), designs + 1);
        // This copy is made after the block has run, so its state has already moved through x. It
        // has to be put back to the state at the start of the block, inherited or zero, before it
        // can be replayed.
        auto next = rig.eq.getLiveSet (0);
        if (c.stateCarried)
            next.state = old.state;
        else
            next.state.reset();
        // The old set is replayed from a copy, but the new one in place: its state at the end of
        // this block is the starting point for predicting the next one.
        const auto a = runSet (old, x);
        const auto b = runSetInPlace (next, x);
        for (int i = 0; i < rig.block; ++i)
        {
            const double e = (float) (i + 1) / (float) rig.block;
            ASSERT_NEAR (y[(std::size_t) i], (1.0 - e) * a[(std::size_t) i] + e * b[(std::size_t) i], 1e-12)
                << i;
        }
        // The block's last sample is the new set alone, and the next block runs it without a fade.
        EXPECT_EQ (y.back(), b.back());
        EXPECT_FALSE (rig.eq.isCrossfadePending (0));
        // A second block with different noise shows that the state survives the end of the fade.
        // Exact equality is possible here because no fade arithmetic is left, only the one set.
        const auto x2 = noiseDouble (rig.block, 5);
        const auto z = rig.run (x2);
        const auto expected = runSetInPlace (next, x2);
        for (int i = 0; i < rig.block; ++i)
            ASSERT_EQ (z[(std::size_t) i], expected[(std::size_t) i]) << i;
    }
}

// Overrides the rig's immediate settings with ramps measured in samples and watches the current
// settings block by block. A second rig then checks which settings the dither grid applies to.
TEST (LoudnessEQ, SettingsRampAndOnlyLevelsAreQuantised)
{
    EqRig rig;
    rig.owner.setFloat (PARAM_FLOAT_ATTACK, 1280.0f);
    rig.owner.setFloat (PARAM_FLOAT_RELEASE, 640.0f);
    rig.owner.setInt (PARAM_INT_BALLISTICS_TYPE, 3); // inertial: a move keeps its first (linear) rate
    setBand (rig.owner, 0, EQ_BAND_BELL, 1000.0f, 0.0f, 1.0f);
    ASSERT_TRUE (rig.prepare());
    const auto block = noiseDouble (rig.block, 5);

    // Rising moves take the release time (640 samples: 1.2 dB and 100 Hz per block of 64), falling ones
    // the attack time (0.6 dB per block).
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, 12.0f);
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_FREQ, 2000.0f);
    // Ten blocks of 64 samples complete both moves, 12 dB and 1000 Hz. The last two iterations
    // show that a settled target costs no further design, while each block of the ramp costs
    // exactly one.
    for (int k = 1; k <= 12; ++k)
    {
        const auto designs = rig.eq.getDesignCount();
        (void) rig.run (block);
        const auto& band = rig.eq.getChannel (0).current.bands[0];
        EXPECT_NEAR (band.gain, std::min (12.0f, 1.2f * (float) k), 1e-4f) << k;
        EXPECT_NEAR (band.frequency, std::min (2000.0f, 1000.0f + 100.0f * (float) k), 1e-2f) << k;
        EXPECT_EQ (rig.eq.getDesignCount(), designs + (k <= 10 ? 1u : 0u)) << k;
        EXPECT_EQ (rig.eq.getLiveSet (0).settings.bands[0].gain, band.gain) << k;
    }
    // The way down uses the longer time: 12 dB over 1280 samples is 0.6 dB per block of 64, so the
    // first block ends at 11.4 dB.
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, 0.0f);
    (void) rig.run (block);
    EXPECT_NEAR (rig.eq.getChannel (0).current.bands[0].gain, 11.4f, 1e-4f);

    // Dithered ballistics snap level-like targets to the grid (strength 1: steps of 0.25 dB) anchored at
    // the current value; frequencies and Qs are not quantised.
    EqRig dithered;
    dithered.owner.setInt (PARAM_INT_BALLISTICS_TYPE, 0);
    dithered.owner.setFloat (PARAM_FLOAT_DITHER_STRENGTH, 1.0f);
    setBand (dithered.owner, 0, EQ_BAND_BELL, 1000.0f, 0.0f, 1.0f);
    ASSERT_TRUE (dithered.prepare());
    dithered.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, 0.123f);
    dithered.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, 3.1f);
    dithered.owner.setFloat (PARAM_FLOAT_EQ_BAND1_FREQ, 1234.5f);
    dithered.owner.setFloat (PARAM_FLOAT_EQ_BAND1_Q, 1.37f);
    (void) dithered.run (block);
    const auto& current = dithered.eq.getChannel (0).current;
    // Both levels start at 0 dB, so a grid anchored there consists of plain multiples of 0.25. A
    // target of 3.1 dB may land on 3.0 or 3.25, which is why its check allows a quarter of a
    // decibel.
    const auto onGrid = [] (float v) { return std::abs (v / 0.25f - std::round (v / 0.25f)) < 1e-5f; };
    EXPECT_TRUE (onGrid (current.outputGain)) << current.outputGain;
    EXPECT_TRUE (onGrid (current.bands[0].gain)) << current.bands[0].gain;
    EXPECT_NEAR (current.bands[0].gain, 3.1f, 0.25f);
    EXPECT_EQ (current.bands[0].frequency, 1234.5f);
    EXPECT_EQ (current.bands[0].q, 1.37f);
}

// In linked mode channel 0 is the one that reads the parameters, and the others follow its
// reading. The order of the calls is the point of this test: each one processes one channel for
// exactly one period.
TEST (LoudnessEQ, LinkedChannelsUpdateFromChannelZero)
{
    EqRig rig (2);
    rig.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY_LINKED);
    setBand (rig.owner, 0, EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f);
    ASSERT_TRUE (rig.prepare());
    const auto x = noise (rig.block);
    std::vector<float> y (x.size());

    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, -4.0f);
    const auto designs = rig.eq.getDesignCount();
    // Channel 1 first: it does not read the parameters, so it does not update.
    rig.eq.processChannel (1, x.data(), y.data(), rig.block, 1.0);
    EXPECT_EQ (rig.eq.getDesignCount(), designs);
    EXPECT_EQ (rig.eq.getLiveSet (1).settings.bands[0].gain, 6.0f);
    // Channel 0 reads them and updates; channel 1 takes the same reading in its next block, even when the
    // parameters have moved again in between.
    rig.eq.processChannel (0, x.data(), y.data(), rig.block, 1.0);
    EXPECT_EQ (rig.eq.getDesignCount(), designs + 1);
    EXPECT_EQ (rig.eq.getLiveSet (0).settings.bands[0].gain, -4.0f);
    // The parameter moves to 9 dB between the two channels' blocks. Channel 1 must still arrive at
    // -4 dB, or the linked channels would filter the same stretch of audio differently.
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, 9.0f);
    rig.eq.processChannel (1, x.data(), y.data(), rig.block, 1.0);
    EXPECT_EQ (rig.eq.getDesignCount(), designs + 2);
    EXPECT_FALSE (rig.eq.isCrossfadePending (1));
    EXPECT_EQ (rig.eq.getLiveSet (1).settings.bands[0].gain, -4.0f);
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, -4.0f);

    // Unlinked, each channel updates itself.
    rig.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
    // Only channel 1 is processed after this change, so it alone moves to 2 dB. Channel 0 stays at
    // -4 dB until its own next block.
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, 2.0f);
    rig.eq.processChannel (1, x.data(), y.data(), rig.block, 1.0);
    EXPECT_EQ (rig.eq.getLiveSet (1).settings.bands[0].gain, 2.0f);
    EXPECT_EQ (rig.eq.getLiveSet (0).settings.bands[0].gain, -4.0f);
}

TEST (LoudnessEQ, OutputDoesNotDependOnCallSizes)
{
    // Automation moves the settings every 4 periods while ramps run; the reference feeds one period per
    // call, the others split the same audio in other ways (calls never straddle an automation point).
    constexpr int block = 64, length = block * 48, changeEvery = block * 4;
    // The values depend on the step alone, so calling this twice for one step changes nothing. The
    // gain runs through -6, -1, 4, -4 and so on, and the high cut is off at every third step, so
    // sections come and go as well as move.
    const auto automate = [] (FakeContourOwner& o, int step) {
        o.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, (float) ((step * 5) % 13) - 6.0f);
        o.setFloat (PARAM_FLOAT_EQ_BAND2_FREQ, 200.0f + 150.0f * (float) (step % 5));
        o.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, step % 2 == 0 ? -2.0f : 1.0f);
        o.setBool (PARAM_BOOL_EQ_UTIL_LP_ENABLED, step % 3 != 0);
    };
    const auto input = [] (int channel) { return noise (length, 100u + (std::uint32_t) channel); };

    // mode 0: per-channel calls, 1: whole-block process (in place), 2: interleaved.
    const auto render = [&] (int channels, bool linked, int mode, const std::vector<int>& sizes) {
        EqRig rig (channels, fs, block);
        // The attack of 320 samples is longer than the 256 between two changes, so a new target
        // can arrive while a falling ramp is still under way. That is where a dependence on call
        // boundaries would be likeliest to show.
        rig.owner.setFloat (PARAM_FLOAT_ATTACK, 320.0f);
        rig.owner.setFloat (PARAM_FLOAT_RELEASE, 200.0f);
        rig.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2,
                          linked ? LOUDNESS_TYPE_SHORT_TERM_LINKED : LOUDNESS_TYPE_SHORT_TERM);
        setBand (rig.owner, 0, EQ_BAND_BELL, 900.0f, 0.0f, 1.5f);
        setBand (rig.owner, 1, EQ_BAND_NOTCH, 400.0f, -9.0f, 3.0f);
        rig.owner.setFloat (PARAM_FLOAT_EQ_UTIL_LP_FREQ, 9000.0f);
        rig.owner.setFloat (PARAM_FLOAT_EQ_UTIL_LP_Q, 0.707f);
        EXPECT_TRUE (rig.prepare());
        std::vector<std::vector<float>> out;
        for (int c = 0; c < channels; ++c)
            out.push_back (input (c));
        // Frame f of channel c sits at f * channels + c. This buffer is filled before processing
        // starts because modes 0 and 1 then overwrite the planar copies in place.
        std::vector<float> interleaved ((std::size_t) (length * channels));
        for (int f = 0; f < length; ++f)
            for (int c = 0; c < channels; ++c)
                interleaved[(std::size_t) (f * channels + c)] = out[(std::size_t) c][(std::size_t) f];
        std::vector<float> interleavedOut (interleaved.size());

        int done = 0, call = 0;
        while (done < length)
        {
            if (done % changeEvery == 0)
                automate (rig.owner, done / changeEvery);
            // A call is cut short at the next automation point so that a change applies at the
            // same sample for every split. A size of 333 therefore really yields calls of 256, or
            // four periods. A size of 0 makes no progress but still moves on to the next entry, so
            // a list of zeros alone would never finish.
            const int toChange = changeEvery - done % changeEvery;
            const int n =
                std::min ({ sizes[(std::size_t) (call++ % (int) sizes.size())], toChange, length - done });
            if (mode == 0)
                for (int c = 0; c < channels; ++c)
                {
                    auto& v = out[(std::size_t) c];
                    rig.eq.processChannel (c, v.data() + done, v.data() + done, n, 1.0);
                }
            else if (mode == 1)
            {
                std::vector<float*> pointers;
                for (auto& v : out)
                    pointers.push_back (v.data() + done);
                rig.eq.process (pointers.data(), channels, n);
            }
            else
                rig.eq.processInterleaved (
                    interleaved.data() + done * channels, interleavedOut.data() + done * channels, n, 1.0);
            done += n;
        }
        if (mode == 2)
            for (int f = 0; f < length; ++f)
                for (int c = 0; c < channels; ++c)
                    out[(std::size_t) c][(std::size_t) f] = interleavedOut[(std::size_t) (f * channels + c)];
        return out;
    };

    // The last but one list stays within one period per call, yet its calls still cross period
    // boundaries at varying places. It gives linked channels an irregular split in mode 0, where
    // the longer lists are skipped.
    const std::vector<std::pair<const char*, std::vector<int>>> splits {
        { "1", { 1 } },
        { "7 (odd)", { 7 } },
        { "333 (longer than a period)", { 333 } },
        { "varying", { 1, 64, 5, 100, 17, 256, 3 } },
        { "varying within a period", { 1, 64, 5, 33, 17, 63, 3 } },
        { "0 and 1", { 0, 1 } },
    };
    for (const auto& [channels, linked] :
         std::vector<std::pair<int, bool>> { { 1, false }, { 2, false }, { 2, true } })
    {
        // The reference uses per-channel calls of exactly one period. Everything below is compared
        // with it for exact equality, so even a rounding difference between the three entry points
        // would fail.
        const auto reference = render (channels, linked, 0, { block });
        // The automation really changes the output: a band at -6 dB, a notch moving.
        EXPECT_GT (
            std::abs (reference[0][(std::size_t) (length - 1)] - input (0)[(std::size_t) (length - 1)]),
            0.0f);
        for (int mode = 0; mode < 3; ++mode)
            for (const auto& [label, sizes] : splits)
            {
                SCOPED_TRACE (std::string (label) + ", channels " + std::to_string (channels) +
                              (linked ? " linked" : "") + ", mode " + std::to_string (mode));
                // Linked channels fed one at a time stay within a period of channel 0 (as the engine
                // feeds them); longer per-channel calls let channel 0 run ahead by several updates.
                const bool longerThanAPeriod =
                    std::any_of (sizes.begin(), sizes.end(), [] (int n) { return n > block; });
                if (linked && mode == 0 && longerThanAPeriod)
                    continue;
                const auto result = render (channels, linked, mode, sizes);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (result[(std::size_t) c][(std::size_t) i],
                                   reference[(std::size_t) c][(std::size_t) i])
                            << "channel " << c << " sample " << i;
            }
    }
}

// Runs the same audio through three identical equalisers: float to float, double to double and
// float to double. The filters hold state, so each path needs its own instance.
TEST (LoudnessEQ, FloatAndDoubleAgree)
{
    const auto make = [] {
        // The rig lives on the heap because its equaliser keeps a pointer to the owner inside the
        // same object. Moving a rig would leave that pointer aimed at the old place.
        auto rig = std::make_unique<EqRig> (1, 44100.0, 128);
        setBand (rig->owner, 0, EQ_BAND_BELL, 120.0f, 9.0f, 2.0f);
        setBand (rig->owner, 1, EQ_BAND_TILT, 2500.0f, -3.0f, 0.7f);
        setBand (rig->owner, 2, EQ_BAND_NOTCH, 6000.0f, -12.0f, 5.0f);
        setLowCut (rig->owner, 25.0f, 0.707f, 4);
        rig->owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, 2.0f);
        EXPECT_TRUE (rig->prepare());
        return rig;
    };
    const auto x = noise (44100, 9);
    const std::vector<double> xd (x.begin(), x.end());
    auto a = make(), b = make(), c = make();
    std::vector<float> yf (x.size());
    std::vector<double> yd (x.size()), yfd (x.size());
    for (std::size_t done = 0; done < x.size(); done += 128)
    {
        const int n = (int) std::min<std::size_t> (128, x.size() - done);
        a->eq.processChannel (0, x.data() + done, yf.data() + done, n, 1.0);
        b->eq.processChannel (0, xd.data() + done, yd.data() + done, n, 1.0);
        c->eq.processChannel (0, x.data() + done, yfd.data() + done, n, 1.0);
        // The change is made after block 40 for all three rigs together, so each picks it up in
        // the same later block and the comparison also covers a crossfade.
        if (done == 128 * 40)
            for (auto* rig : { a.get(), b.get(), c.get() })
                rig->owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, -5.0f);
    }
    double peak = 0.0;
    for (const double v : yd)
        peak = std::max (peak, std::abs (v));
    // Guards against an empty success: if the output were silent, the comparisons below would hold
    // without showing anything.
    ASSERT_GT (peak, 0.1);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // Float input holds the same values, and the filters run in double: only the output rounding
        // differs between float and double output.
        ASSERT_EQ (yfd[i], yd[i]) << i;
        // The factor 6e-8 is just above 2^-24, the largest relative error of rounding a double to
        // an ordinary float. The term scaled by the peak adds a little room for samples near zero,
        // where a relative bound alone would be almost nothing.
        ASSERT_NEAR (yf[i], yd[i], 1e-7 * peak + std::abs (yd[i]) * 6e-8) << i;
    }
}

// Changes settings on every block so that ramps, new designs, fades and curve updates all occur
// while allocations are counted. Eight bands cycling through five types, with dither and a contour
// correction, keep each of those paths busy.
TEST (LoudnessEQ, ProcessingAndRampingDoNotAllocate)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    for (const bool linked : { false, true })
    {
        EqRig rig (2, fs, 64);
        rig.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2, linked ? LOUDNESS_TYPE_RMS_LINKED : LOUDNESS_TYPE_RMS);
        rig.owner.setInt (PARAM_INT_BALLISTICS_TYPE, 2);
        rig.owner.setFloat (PARAM_FLOAT_DITHER_STRENGTH, 0.2f);
        rig.owner.setFloat (PARAM_FLOAT_ATTACK, 300.0f);
        rig.owner.setFloat (PARAM_FLOAT_RELEASE, 500.0f);
        rig.owner.setFloat (PARAM_FLOAT_CONTOUR_WEIGHT, 60.0f);
        for (int b = 0; b < 8; ++b)
            setBand (rig.owner, b, b % 5, 100.0f * (float) (b + 1), 4.0f, 1.0f);
        ASSERT_TRUE (rig.prepare());
        const auto x = noise (64 * 3);
        // The output holds twice the input length: two channels of 192 samples, either interleaved
        // or as the two planar halves that the pointers address.
        std::vector<float> y (x.size() * 2);
        std::vector<double> yd (x.size());
        std::vector<float*> planar { y.data(), y.data() + x.size() };

        // Counting starts only once the rig is prepared and all buffers exist, since those steps
        // do allocate. No container may be created or grown between here and the check below.
        allocation_counter::ScopedCount count;
        for (int block = 0; block < 120; ++block)
        {
            rig.owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN, (float) (block % 9) - 4.0f);
            rig.owner.setFloat (PARAM_FLOAT_EQ_BAND3_FREQ, 300.0f + 10.0f * (float) block);
            rig.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, (float) (block % 4));
            rig.owner.setBool (PARAM_BOOL_EQ_UTIL_HP_ENABLED, block % 7 < 3);
            rig.owner.setBool (PARAM_BOOL_EQ_BAND5_ENABLED, block % 5 < 2);
            rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, 70.0f + (float) (block % 20));
            rig.owner.nextBlock();
            // The lengths run through 1, 38, 75 and so on, never above 192, so they fall across
            // the update periods of 64 in changing ways. Half that many frames of two channels
            // still fits the input, and a length of 1 gives the interleaved call zero frames.
            const int n = 1 + (block * 37) % (int) x.size();
            rig.eq.processChannel (0, x.data(), y.data(), n, 1.0);
            rig.eq.processChannel (1, x.data(), yd.data(), n, 2.0);
            rig.eq.processInterleaved (x.data(), y.data(), n / 2, 1.0);
            rig.eq.process (planar.data(), 2, n);
            // The reader's side, between blocks.
            (void) rig.eq.takeCurveChanged (block % 2);
            if (block % 10 == 0)
                rig.eq.recomputeCurves();
            (void) rig.eq.getMeanGain();
        }
        rig.eq.reset();
        EXPECT_EQ (count.allocations(), 0u) << (linked ? "linked" : "unlinked");
    }
}

// Compares the curves with an independent measurement, the spectrum of an impulse response, then
// follows the flag that tells a reader when to fetch them again. Reading the flag clears it, so
// the order of the checks below matters.
TEST (LoudnessEQ, CurvesShowTheDesignThatIsHeard)
{
    EqRig rig (2);
    rig.owner.setFloat (PARAM_FLOAT_CONTOUR_WEIGHT, 100.0f);
    rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, 60.0f);
    rig.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, -6.0f);
    setBand (rig.owner, 0, EQ_BAND_BELL, 80.0f, 9.0f, 1.0f);
    setBand (rig.owner, 1, EQ_BAND_HIGH_SHELF, 8000.0f, -4.0f, 0.8f);
    setLowCut (rig.owner, 30.0f, 0.707f);
    ASSERT_TRUE (rig.prepare());
    auto& eq = rig.eq;

    // The axis: 4096 bins from 0 Hz to half the rate.
    const auto& axis = eq.getResponseAxis();
    // The first and last bins lie exactly on 0 Hz and half the rate, so 4096 bins have 4095 steps
    // between them, each about 5.86 Hz.
    ASSERT_EQ ((int) axis.size(), eq.getResponseSize());
    ASSERT_EQ (axis.size(), 4096u);
    EXPECT_EQ (axis.front().frequencyHz, 0.0f);
    EXPECT_FLOAT_EQ (axis.back().frequencyHz, 24000.0f);
    EXPECT_FLOAT_EQ (axis[1].frequencyHz, 24000.0f / 4095.0f);

    // After prepare every channel reports its curves once.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (eq.takeCurveChanged (c)) << c;
        EXPECT_FALSE (eq.takeCurveChanged (c)) << c;
    }
    EXPECT_FALSE (eq.takeCurveChanged (2));
    EXPECT_FALSE (eq.takeCurveChanged (-1));

    // The processed curve is what the channel realises, without the output gain.
    const auto h = rig.impulseResponse (48000);
    // These pointers are used again after the settings change further down, so the curve has to be
    // updated in the same storage rather than moved to a new one.
    const float* processed = eq.getCurve (0, EQ_CURVE_PROCESSED);
    const float* plain = eq.getCurve (0, EQ_CURVE_PLAIN);
    ASSERT_NE (processed, nullptr);
    ASSERT_NE (plain, nullptr);
    // The measured response includes the output gain of -6 dB, a factor of about 0.501, but the
    // curve does not. It is divided out before the two are compared.
    const double gain = std::pow (10.0, -6.0 / 20.0);
    for (const int bin : { 5, 14, 40, 170, 700, 1400, 3000, 4000 })
    {
        const double f = axis[(std::size_t) bin].frequencyHz;
        SCOPED_TRACE (f);
        EXPECT_NEAR (std::abs (responseAt (h, f, fs)) / gain, processed[bin], 1e-4 * processed[bin]);
    }
    // The bell at 80 Hz is contour-corrected in the processed curve only; the shelf and cut are not.
    const auto bin80 = (std::size_t) std::lround (80.0 * 8190.0 / fs);
    EXPECT_GT (std::abs (toDb (processed[bin80]) - toDb (plain[bin80])), 0.5);
    EXPECT_NEAR (processed[3500], plain[3500], 1e-4);

    // Reach: a +-15 dB bell at every frequency, corrected by the contour.
    const float* upper = eq.getCurve (0, EQ_CURVE_UPPER_REACH);
    const float* lower = eq.getCurve (1, EQ_CURVE_LOWER_REACH);
    const auto& s = eq.getLiveSet (0).settings;
    for (const int bin : { 1, 20, 170, 2000 })
    {
        const float f = axis[(std::size_t) bin].frequencyHz;
        const double up = std::pow (10.0, LoudnessEQ::contourBandGain (s, 15.0f, f) / 20.0);
        const double down = std::pow (10.0, LoudnessEQ::contourBandGain (s, -15.0f, f) / 20.0);
        EXPECT_NEAR (upper[bin], up, 1e-5 * up) << f;
        EXPECT_NEAR (lower[bin], down, 1e-5 * down) << f;
    }

    // A change shows on the next read (and only then).
    rig.owner.setFloat (PARAM_FLOAT_EQ_BAND2_GAIN, 4.0f);
    (void) rig.run (std::vector<double> (64, 0.0));
    EXPECT_FALSE (eq.takeCurveChanged (1)); // channel 1 (linked) updates in its own next block
    EXPECT_TRUE (eq.takeCurveChanged (0));
    const auto point = axis[3500];
    // Band 2 is the high shelf, now at +4 dB instead of -4. Bin 3500 lies near 20.5 kHz, well
    // above its 8 kHz corner, so most of the boost is reached there.
    EXPECT_NEAR (processed[3500], magnitudeAt (eq.getLiveSet (0).processed, point), 1e-7);
    EXPECT_GT (toDb (processed[3500]), 3.0);

    // Gain range: +-30 dB times the weight, at least 0.01.
    EXPECT_EQ (eq.getGainRange (0), std::make_pair (-30.0f, 30.0f));
    EXPECT_EQ (eq.getGainRange (7), std::make_pair (-30.0f, 30.0f));
    EqRig light;
    light.owner.setFloat (PARAM_FLOAT_EQ_WEIGHT, 0.0f);
    ASSERT_TRUE (light.prepare());
    // The weight of 0 is replaced by 0.01 for the range. As 0.01 in float lies slightly below the
    // true value, 30 times it rounds to the float just under 0.3, and the exact comparison needs
    // that literal.
    EXPECT_EQ (light.eq.getGainRange (0), std::make_pair (-0.29999998f, 0.29999998f));
    EqRig heavy;
    // A parameter of -200 is a weight of -2. The range uses its magnitude, giving 60 dB either way
    // with the lower bound still first.
    heavy.owner.setFloat (PARAM_FLOAT_EQ_WEIGHT, -200.0f);
    ASSERT_TRUE (heavy.prepare());
    EXPECT_EQ (heavy.eq.getGainRange (0), std::make_pair (-60.0f, 60.0f));

    // recomputeCurves marks every channel's curves as new to the reader.
    eq.recomputeCurves();
    EXPECT_TRUE (eq.takeCurveChanged (1));
}

// Covers two kinds of bad input: finite values far outside their ranges, which come in through the
// parameters, and values that are not finite, which can only be tried with a settings record made
// by hand.
TEST (LoudnessEQ, BadSettingsNeverReachTheCoefficients)
{
    // Out-of-range values through the parameters, at the corners of every range.
    struct Case
    {
        const char* label;
        float frequency, gain, q;
        int slope, type;
        float weight;
    };
    // Each row gives the same frequency and Q to both cuts and all eight bands, so every section
    // type meets the extreme at once. The weight is a percentage and drives the contour amount
    // too: 1e6 means 10000 before limiting, and the checks below expect at most 100.
    const std::vector<Case> cases {
        { "at Nyquist, Q at its floor", 24000.0f, 15.0f, 0.2f, 4, EQ_BAND_BELL, 100.0f },
        { "above Nyquist, Q at its ceiling", 1e9f, -15.0f, 20.0f, 4, EQ_BAND_LOW_SHELF, 100.0f },
        { "steepest shelf", 20000.0f, 15.0f, 1e6f, 0, EQ_BAND_HIGH_SHELF, 100.0f },
        { "negative frequency, Q 0", -100.0f, 1e6f, 0.0f, -3, EQ_BAND_TILT, 1e6f },
        { "zero frequency, negative Q", 0.0f, -1e6f, -1.0f, 99, EQ_BAND_NOTCH, -1e6f },
        { "huge frequency, unknown type", 3e38f, 9.0f, 3e38f, 2, 42, 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EqRig rig (1, 44100.0);
        rig.owner.setFloat (PARAM_FLOAT_EQ_WEIGHT, c.weight);
        rig.owner.setFloat (PARAM_FLOAT_CONTOUR_WEIGHT, c.weight);
        rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, -1e6f);
        rig.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, 1e5f);
        rig.owner.setBool (PARAM_BOOL_EQ_UTIL_HP_ENABLED, true);
        rig.owner.setBool (PARAM_BOOL_EQ_UTIL_LP_ENABLED, true);
        rig.owner.setInt (PARAM_INT_EQ_UTIL_HP_SLOPE, c.slope);
        rig.owner.setInt (PARAM_INT_EQ_UTIL_LP_SLOPE, c.slope);
        rig.owner.setFloat (PARAM_FLOAT_EQ_UTIL_HP_FREQ, c.frequency);
        rig.owner.setFloat (PARAM_FLOAT_EQ_UTIL_LP_FREQ, c.frequency);
        rig.owner.setFloat (PARAM_FLOAT_EQ_UTIL_HP_Q, c.q);
        rig.owner.setFloat (PARAM_FLOAT_EQ_UTIL_LP_Q, c.q);
        for (int b = 0; b < 8; ++b)
            setBand (rig.owner, b, c.type, c.frequency, c.gain, c.q);
        ASSERT_TRUE (rig.prepare());
        const auto x = noise (4410, 11);
        std::vector<double> y (x.size());
        // 4410 samples in one call are 68 full periods and 58 samples more, so the limited
        // settings go through many updates, not just the first design.
        rig.eq.processChannel (0, x.data(), y.data(), (int) x.size(), 1.0);
        for (const double v : y)
            ASSERT_TRUE (std::isfinite (v));
        expectAllStable (rig.eq);
        const auto& s = rig.eq.getChannel (0).current;
        // Frequencies stop at 98 percent of half the rate, 21609 Hz here, because a filter
        // designed at or beyond half the rate has no usable coefficients.
        const float nyquistLimit = 0.98f * 22050.0f;
        for (const float f : { s.lowPassFrequency, s.highPassFrequency, s.bands[0].frequency })
        {
            EXPECT_GE (f, 20.0f);
            EXPECT_LE (f, nyquistLimit);
        }
        EXPECT_GE (s.bands[0].q, 0.2f);
        EXPECT_LE (s.bands[0].q, 20.0f);
        EXPECT_LE (std::abs (s.bands[0].gain), 15.0f);
        EXPECT_EQ (s.spl, 20.0f);
        EXPECT_EQ (s.outputGain, 60.0f);
        EXPECT_LE (std::abs (s.weight), 100.0f);
    }

    // Values that are not numbers (a caller's own record) are rejected: the previous value stays.
    EqRig rig;
    ASSERT_TRUE (rig.prepare());
    EqSettings s;
    s.bands[0] = { true, EQ_BAND_BELL, 500.0f, 3.0f, 2.0f };
    // Designs a valid record first, so that the later call with the bad one has good previous
    // values to fall back on.
    rig.eq.designChannel (0, s);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The two kinds of value are treated differently. A NaN has no direction, so the fallback's
    // value is used, while an infinity is limited like any large number: -inf gives the output
    // gain -60 dB, and +inf gives the weight 100 and the Q 20.
    EqSettings bad = s;
    bad.lowPassFrequency = nan;
    bad.highPassQ = nan;
    bad.outputGain = -inf;
    bad.spl = nan;
    bad.weight = inf;
    bad.bands[0].frequency = nan;
    bad.bands[0].gain = nan;
    bad.bands[0].q = inf;
    const auto checked = rig.eq.sanitizeSettings (bad, s);
    EXPECT_EQ (checked.lowPassFrequency, s.lowPassFrequency);
    EXPECT_EQ (checked.highPassQ, s.highPassQ);
    EXPECT_EQ (checked.outputGain, -60.0f);
    EXPECT_EQ (checked.spl, s.spl);
    EXPECT_EQ (checked.weight, 100.0f);
    EXPECT_EQ (checked.bands[0].frequency, 500.0f);
    EXPECT_EQ (checked.bands[0].gain, 3.0f);
    EXPECT_EQ (checked.bands[0].q, 20.0f);
    // With a fallback that is not a number either, the defaults stand.
    const auto fromNothing = rig.eq.sanitizeSettings (bad, bad);
    EXPECT_EQ (fromNothing.bands[0].frequency, EqBand {}.frequency);
    EXPECT_EQ (fromNothing.spl, EqSettings {}.spl);

    // The same record now goes through the design path, to show that it is checked there as well
    // and not only when a caller asks for it.
    rig.eq.designChannel (0, bad);
    expectAllStable (rig.eq);
    const auto& current = rig.eq.getChannel (0).current;
    EXPECT_TRUE (std::isfinite (current.bands[0].frequency));
    EXPECT_TRUE (std::isfinite (current.lowPassFrequency));
    const auto y = rig.run (noiseDouble (640, 12));
    for (const double v : y)
        ASSERT_TRUE (std::isfinite (v));
}

// Follows the life cycle: use without an owner, reset in the middle of a stream, a prepare without
// curves, and release. In the states without channels, audio still has to reach the output.
TEST (LoudnessEQ, PreparationResetAndRelease)
{
    // Without an owner there are no parameters: preparation fails and audio passes (divided).
    LoudnessEQ orphan;
    PluginProcessSpec spec;
    spec.sampleRate = fs;
    spec.maximumBlockSize = 64;
    spec.numChannels = 2;
    EXPECT_FALSE (orphan.prepare (spec));
    EXPECT_EQ (orphan.getNumEqChannels(), 0);
    const auto x = noise (100);
    std::vector<float> y (x.size());
    // With no channels prepared, the call must still write the output and apply the divisor,
    // because the caller goes on to use that buffer. Dividing by 4 does not round, so exact
    // equality can be asked for.
    orphan.processChannel (0, x.data(), y.data(), (int) x.size(), 4.0);
    EXPECT_EQ (y[50], x[50] / 4.0f);
    EXPECT_EQ (orphan.getCurve (0, EQ_CURVE_PLAIN), nullptr);

    // reset clears the filter state: the same impulse response as a fresh equaliser.
    EqRig rig;
    setBand (rig.owner, 0, EQ_BAND_BELL, 200.0f, 8.0f, 4.0f);
    setLowCut (rig.owner, 50.0f, 1.0f);
    ASSERT_TRUE (rig.prepare());
    // Recorded straight after prepare, while the filter state is still zero, this is the reference
    // for the reset below.
    const auto fresh = rig.impulseResponse (2000);
    (void) rig.run (noiseDouble (333, 13));
    // By now 2333 samples have gone through, 36 periods and 29 samples more, so the reset comes in
    // the middle of a period with the filters still ringing. The narrow bell of Q 4 at 200 Hz
    // would make any leftover state show.
    rig.eq.reset();
    const auto again = rig.impulseResponse (2000);
    for (std::size_t i = 0; i < fresh.size(); ++i)
        ASSERT_EQ (again[i], fresh[i]) << i;

    // A prepare without curves keeps none; release empties everything and processing passes through.
    EXPECT_TRUE (rig.eq.prepare (1, std::nullopt, false, (float) fs));
    EXPECT_EQ (rig.eq.getCurve (0, EQ_CURVE_UPPER_REACH), nullptr);
    EXPECT_TRUE (rig.eq.getResponseAxis().empty());
    rig.eq.release();
    // Release leaves the equaliser without channels, as if it had never been prepared. The call
    // below must then take the pass-through path instead of touching a channel that is gone.
    EXPECT_EQ (rig.eq.getNumEqChannels(), 0);
    rig.eq.processChannel (0, x.data(), y.data(), (int) x.size(), 1.0);
    EXPECT_EQ (y[10], x[10]);
}
} // namespace MARIVANE_UNITY_ID
