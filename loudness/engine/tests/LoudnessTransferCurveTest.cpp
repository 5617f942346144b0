// The transfer curve: points per dynamics type and low-level rule (expected values worked out by hand
// from the curve's definition), the knee limits, the range getters and isInSourceRange.

#include "loudness/engine/LoudnessTransferCurve.h"
#include "loudness/measurement/LoudnessParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{

// Exercises the static mapping from a measured loudness to an output loudness in
// LoudnessTransferCurve, and the knee interpolation it is built around. The fixture holds one
// parameter set and a curve constructed on it; a test writes parameters first and then queries the
// curve, whose answers follow the values in force at that call. Tables of points go through
// expectPoints, which checks the returned level and also whether a low-level rule reported its
// hold value. Settings persist within one test, so a later block inherits the types, ranges and
// knee of an earlier one unless it writes them again.
constexpr float inf = std::numeric_limits<float>::infinity();
// It lies far from the levels in the tables and is exactly representable as a float, so an exact
// comparison tells an untouched output from a written one.
constexpr float notSet = 12345.0f; // sentinel for lowLevelHold

// GoogleTest builds a new fixture for each TEST_F, so parameter changes do not leak from one test
// into the next.
struct CurveFixture : ::testing::Test
{
    // The range getter tests rely on the defaults this reset leaves, for example a dBFS source
    // range of -40..-3.
    CurveFixture() { params.resetParams (true, true, true); }

    // Writes only the LUFS bounds; the peak types read separate dBFS bounds, which keep their
    // defaults here. The knee is the same parameter that setRatios writes, so whichever helper
    // runs last decides it.
    void setLufsRanges (float sMin, float sMax, float tMin, float tMax, float knee)
    {
        params.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, sMin);
        params.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, sMax);
        params.setFloat (PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, tMin);
        params.setFloat (PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, tMax);
        params.setFloat (PARAM_FLOAT_KNEE, false, nullptr, knee);
    }

    // The threshold is the LUFS one, so it has no effect while a peak type is selected.
    // Compression and expansion have separate ratios, and each dynamics type uses the one of its
    // own kind.
    void setRatios (float threshold, float compress, float expand, float knee)
    {
        params.setFloat (PARAM_FLOAT_THRESHOLD_LUFS, false, nullptr, threshold);
        params.setFloat (PARAM_FLOAT_RATIO_COMPRESS, false, nullptr, compress);
        params.setFloat (PARAM_FLOAT_RATIO_EXPAND, false, nullptr, expand);
        params.setFloat (PARAM_FLOAT_KNEE, false, nullptr, knee);
    }

    // Both choices are set together because the low-level rule only matters under Source › Target;
    // the ratio types are expected to ignore it.
    void setTypes (int dynamics, int lowLevel)
    {
        params.setInt (PARAM_INT_DYNAMICS_TYPE, dynamics, false, nullptr);
        params.setInt (PARAM_INT_LOW_LEVEL_TYPE_V3, lowLevel, false, nullptr);
    }

    // Must stay declared before curve: members are constructed in declaration order, and curve is
    // initialised from this object.
    LoudnessParams params;
    LoudnessTransferCurve curve { params };
};

// One row of a table: the three inputs to compressLoudness, the level it should return, and
// whether a low-level rule took the decision away from the curve.
struct Point
{
    // The rules use hold and gain differently: Hold returns hold + gain, Bypass returns hold
    // alone, and Gate returns hold limited to at most -160. When the curve decides, neither value
    // changes the result.
    float source, hold, gain;
    float expected;
    bool ruleDecides; // a low-level rule decided: lowLevelHold receives hold
    const char* label;
};

// Runs each row twice, with and without an output pointer, and requires identical results, so the
// optional output cannot influence the returned level.
void expectPoints (const LoudnessTransferCurve& curve, const std::vector<Point>& points)
{
    for (const auto& p : points)
    {
        SCOPED_TRACE (std::string (p.label) + " at " + std::to_string (p.source));
        float lowLevelHold = notSet;
        const float out = curve.compressLoudness (p.source, p.hold, &lowLevelHold, p.gain);
        EXPECT_NEAR (out, p.expected, 1.0e-4f);
        // Checks both directions: a deciding rule must write hold itself, not hold + gain, and a
        // level handled by the curve must leave the caller's variable as it was.
        EXPECT_EQ (lowLevelHold, p.ruleDecides ? p.hold : notSet);
        // The pointer may be null.
        EXPECT_EQ (curve.compressLoudness (p.source, p.hold, nullptr, p.gain), out);
    }
}

} // namespace

// Pins the display texts, and ties the number of choices each parameter offers to the size of its
// enumeration, so adding a type without extending the choices makes the test fail.
TEST_F (CurveFixture, TypesAndRulesHaveTheirTexts)
{
    // The angle mark is spelled as its UTF-8 bytes, which keeps the comparison independent of the
    // source file's encoding. The space after the last escape matters, since a hex escape swallows
    // any hex digits that follow it.
    EXPECT_STREQ (getLoudnessDynamicsTypeText (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET),
                  "Source \xe2\x80\xba Target");
    EXPECT_STREQ (getLoudnessDynamicsTypeText (LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD), "Compression: downward");
    EXPECT_STREQ (getLoudnessDynamicsTypeText (LOUDNESS_DYNAMICS_COMPRESS_UPWARD), "Compression: upward");
    EXPECT_STREQ (getLoudnessDynamicsTypeText (LOUDNESS_DYNAMICS_EXPAND_DOWNWARD), "Expansion: downward");
    EXPECT_STREQ (getLoudnessDynamicsTypeText (LOUDNESS_DYNAMICS_EXPAND_UPWARD), "Expansion: upward");
    EXPECT_STREQ (getLoudnessDynamicsTypeText (LOUDNESS_DYNAMICS_SOFT_LIMITING), "Soft Limiting");
    EXPECT_STREQ (getLoudnessLowLevelTypeText (LOUDNESS_LOW_LEVEL_MAKEUP), "Low-Level Makeup");
    EXPECT_STREQ (getLoudnessLowLevelTypeText (LOUDNESS_LOW_LEVEL_HOLD), "Low-Level Hold");
    EXPECT_STREQ (getLoudnessLowLevelTypeText (LOUDNESS_LOW_LEVEL_BYPASS), "Low-Level Bypass");
    EXPECT_STREQ (getLoudnessLowLevelTypeText (LOUDNESS_LOW_LEVEL_GATE), "Low-Level Gate");
    EXPECT_EQ (getIntChoiceCount (PARAM_INT_DYNAMICS_TYPE), numLoudnessDynamicsTypes);
    EXPECT_EQ (getIntChoiceCount (PARAM_INT_LOW_LEVEL_TYPE_V3), numLoudnessLowLevelTypes);
}

// The arguments are x0, x1, y0, yControl, y1 and then x. The control point sits midway between x0
// and x1, so t is simply (x - x0) / (x1 - x0) and no quadratic has to be solved for it.
TEST (TransferCurveKnee, BezierSegment)
{
    // Straight control point: the segment is the straight line.
    EXPECT_FLOAT_EQ (interpolateKnee (0, 4, 0, 2, 4, 1), 1.0f);
    // Midpoint of a bent segment: (y0 + 2 yControl + y1) / 4.
    EXPECT_FLOAT_EQ (interpolateKnee (-2, 2, -2, 0, 0, 0), -0.5f);
    // Outside the segment t is limited to its ends.
    EXPECT_FLOAT_EQ (interpolateKnee (-2, 2, -2, 0, 0, -9), -2.0f);
    // Unlimited, t would be (9 + 2) / 4 = 2.75 and the parabola would bend back down to -2 * 1.75
    // * 1.75 = -6.125 instead of staying at y1.
    EXPECT_FLOAT_EQ (interpolateKnee (-2, 2, -2, 0, 0, 9), 0.0f);
    // A zero-width segment jumps at x1.
    EXPECT_FLOAT_EQ (interpolateKnee (3, 3, 1, 2, 5, 2.999f), 1.0f);
    // With x0 equal to x1 the division for t is impossible, so the segment acts as a step: y0
    // below x1, y1 from x1 on.
    EXPECT_FLOAT_EQ (interpolateKnee (3, 3, 1, 2, 5, 3), 5.0f);
}

// Equal widths make the curve a plain shift, so departures from source + 10 in these tables come
// from the low-level rules. That isolates where each rule begins and what it returns.
TEST_F (CurveFixture, SourceToTargetWithEqualRanges)
{
    // Source -40..-20 onto -30..-10: slope 1, offset +10; knee 12 is cut to half the range (10).
    setLufsRanges (-40, -20, -30, -10, 12);
    EXPECT_FLOAT_EQ (curve.getEffectiveKnee(), 10.0f);

    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_MAKEUP);
    expectPoints (curve,
                  { { -60, -60, 0, -50, false, "Makeup, plain shift below" },
                    { -30, -30, 0, -20, false, "Makeup, plain shift inside" },
                    { 0, 0, 0, 10, false, "Makeup, plain shift above" } });

    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_HOLD);
    // Hold begins right below sMin, even inside the lower knee: at -41 with gain -6 it gives -47,
    // where the curve would give -31. At -40 itself the curve is back, and gain no longer counts.
    expectPoints (curve,
                  { { -45, -45, -6, -51, true, "Hold below the range" },
                    { -41, -41, -6, -47, true, "Hold inside the lower knee" },
                    { -41, -70, 3, -67, true, "Hold returns hold + gain" },
                    // From the corner on the full curve runs; its knees lie on the line at slope 1.
                    { -40, -40, -6, -30, false, "Hold at the corner" },
                    { -22, -22, -6, -12, false, "Hold in the upper knee" } });

    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_BYPASS);
    // Bypass begins a full effective knee below sMin, not half of one: -40 - 10 = -50 is still on
    // the curve and gives -40, while -52 returns the hold of -70 and ignores the gain of -6.
    expectPoints (curve,
                  { { -52, -70, -6, -70, true, "Bypass below the knee" },
                    { -50, -70, -6, -40, false, "Bypass at sMin - knee: on the curve" },
                    { -45, -70, -6, -35, false, "Bypass inside the knee" } });

    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_GATE);
    // Gate returns the smaller of hold and -160, so a hold of -100 becomes -160 but one of -200
    // passes through. The reported hold stays the original -100, not the limited value.
    expectPoints (curve,
                  { { -52, -100, 0, -160, true, "Gate caps a higher hold at -160" },
                    { -52, -200, 0, -200, true, "Gate keeps a lower hold" },
                    { -30, -100, 0, -20, false, "Gate inside the range" } });
}

// Here the slopes differ on the two sides of each corner, so the knees really bend the curve and
// their midpoints can be checked.
TEST_F (CurveFixture, SourceToTargetWithCompressingRange)
{
    // Source -40..-20 onto -30..-20: slope 0.5, offset +10, knee 4 (h = 2).
    setLufsRanges (-40, -20, -30, -20, 4);
    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_MAKEUP);
    // At the lower corner the knee runs from -42 to -38 with y0 = -32, control -30 and y1 = -29,
    // so the middle is (-32 - 60 - 29) / 4 = -30.25. At the upper corner the values are -21, -20
    // and -18, giving (-21 - 40 - 18) / 4 = -19.75.
    expectPoints (curve,
                  { { -60, -60, 0, -50, false, "below: slope 1" },
                    { -42, -42, 0, -32, false, "lower knee start (on the lower line)" },
                    { -40, -40, 0, -30.25f, false, "lower corner, inside the knee" },
                    { -30, -30, 0, -25, false, "inside: slope 0.5" },
                    { -20, -20, 0, -19.75f, false, "upper corner, inside the knee" },
                    { -18, -18, 0, -18, false, "upper knee end (on the upper line)" },
                    { -10, -10, 0, -10, false, "above: slope 1" } });

    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_HOLD);
    expectPoints (curve,
                  { { -41, -41, 3, -38, true, "Hold just below the range" },
                    { -40, -40, 3, -30.25f, false, "Hold at the corner takes the knee" } });

    // Knee 0: hard corners, a level on a corner takes the lower branch.
    setLufsRanges (-40, -20, -30, -20, 0);
    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_MAKEUP);
    expectPoints (curve,
                  { { -20, -20, 0, -20, false, "exactly sMax: (sMax - sMin) slope + tMin" },
                    { -40, -40, 0, -30, false, "exactly sMin: sMin + offset" },
                    { -19, -19, 0, -19, false, "above sMax" } });
}

// Degenerate ranges: widths of zero are replaced by 0.001 where a slope is formed, so the curve
// stays finite without a branch of its own for each case.
TEST_F (CurveFixture, SourceToTargetRangeEdges)
{
    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_MAKEUP);

    // A knee wider than the range is cut to half of it.
    setLufsRanges (-30, -26, -30, -10, 12);
    EXPECT_FLOAT_EQ (curve.getEffectiveKnee(), 2.0f);

    // Zero-width source range: slope tR / 0.001 and no knee.
    setLufsRanges (-20, -20, -30, -10, 6);
    EXPECT_FLOAT_EQ (curve.getEffectiveKnee(), 0.0f);
    // The curve jumps here. Above the point the shift is tMax - sMax = +10, on and below it the
    // shift is tMin - sMin = -10, so the output falls by 20 dB at -20.
    expectPoints (curve,
                  { { -19, -19, 0, -9, false, "above the point" },
                    { -20, -20, 0, -30, false, "on the point: sMin + offset" },
                    { -21, -21, 0, -31, false, "below the point" } });

    // Zero-width target range: slope 0.001 / sR inside the range.
    setLufsRanges (-40, -20, -30, -30, 0);
    // The slope of 0.00005 lifts the result by 0.0005 dB, which is more than the tolerance of
    // 0.0001, so a perfectly flat segment would be noticed.
    expectPoints (curve, { { -30, -30, 0, -30.0f + 10.0f * 0.001f / 20.0f, false, "flat target" } });

    // Both ranges zero-width: slope 1, a plain shift.
    setLufsRanges (-20, -20, -25, -25, 0);
    expectPoints (curve, { { -50, -50, 0, -55, false, "two points" }, { 0, 0, 0, -5, false, "two points" } });

    // A slope within 0.001 of 1 counts as 1 under Makeup: a plain shift without knees.
    setLufsRanges (-40, -20, -30, -10.01f, 8);
    // The slope is 19.99 / 20 = 0.9995. A shift by tMin - sMin gives -10, whereas the sloped line
    // would give -10.01 at this corner, a gap well above the tolerance.
    expectPoints (curve, { { -20, -20, 0, -10, false, "near-unity slope at the corner" } });

    // Under another rule the knees stay and collapse onto the line at slope 1.
    setLufsRanges (-40, -20, -30, -10, 8);
    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_BYPASS);
    // The sweep covers both knees, -44..-36 and -24..-16, with some straight line on each side. It
    // begins at -46, above the Bypass limit of -40 - 8 = -48; below that the rule would return x
    // instead of x + 10.
    for (float x = -46.0f; x <= -14.0f; x += 0.5f)
        EXPECT_NEAR (curve.compressLoudness (x, x, nullptr, 0), x + 10.0f, 1.0e-4f) << x;

    // A source range whose maximum lies below its minimum gives no negative knee.
    setLufsRanges (-20, -40, -30, -10, 6);
    EXPECT_FLOAT_EQ (curve.getEffectiveKnee(), 0.0f);
}

// Each ratio type acts on one side of the threshold and leaves the other unchanged. The distance
// from the threshold is divided by the ratio, so a ratio above 1 compresses and one below 1
// expands.
TEST_F (CurveFixture, RatioTypes)
{
    // Threshold -30 LUFS, knee 4 (h = 2), compression ratio 4, expansion ratio 0.5.
    setRatios (-30, 4, 0.5f, 4);
    EXPECT_FLOAT_EQ (curve.getEffectiveKnee(), 4.0f); // not limited outside Source › Target

    setTypes (LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD, LOUDNESS_LOW_LEVEL_HOLD); // the rule plays no part
    // The knee centre has y0 = -32, control -30 and y1 = -30 + 2 / 4 = -29.5, which gives (-32 -
    // 60 - 29.5) / 4 = -30.375. The last row passes a hold far from the source to show that Hold
    // has no influence here.
    expectPoints (curve,
                  { { -20, -20, -6, -27.5f, false, "excess / 4" },
                    { -32, -32, -6, -32, false, "below the knee: unchanged" },
                    { -30, -30, -6, -30.375f, false, "knee centre" },
                    { -28, -28, -6, -29.5f, false, "knee end meets the line" },
                    { -60, -90, -6, -60, false, "low levels ignore hold" } });

    setTypes (LOUDNESS_DYNAMICS_EXPAND_UPWARD, LOUDNESS_LOW_LEVEL_MAKEUP);
    expectPoints (curve,
                  { { -20, -20, 0, -10, false, "excess / 0.5" }, { -40, -40, 0, -40, false, "below" } });

    setTypes (LOUDNESS_DYNAMICS_COMPRESS_UPWARD, LOUDNESS_LOW_LEVEL_MAKEUP);
    // The mirror image of downward compression: at -50 the shortfall of 20 shrinks to 5, giving
    // -35. The knee centre is (-30.5 - 60 - 28) / 4 = -29.625, so it lies above the threshold
    // rather than below it.
    expectPoints (curve,
                  { { -50, -50, 0, -35, false, "shortfall / 4" },
                    { -32, -32, 0, -30.5f, false, "knee start meets the line" },
                    { -30, -30, 0, -29.625f, false, "knee centre" },
                    { -28, -28, 0, -28, false, "above the knee: unchanged" } });

    setTypes (LOUDNESS_DYNAMICS_EXPAND_DOWNWARD, LOUDNESS_LOW_LEVEL_MAKEUP);
    expectPoints (curve,
                  { { -40, -40, 0, -50, false, "shortfall / 0.5" }, { -20, -20, 0, -20, false, "above" } });

    // Soft limiting clamps at the threshold less 0.001 dB.
    constexpr float limit = -30.001f;
    setTypes (LOUDNESS_DYNAMICS_SOFT_LIMITING, LOUDNESS_LOW_LEVEL_MAKEUP);
    // The knee is centred on the clamped limit, not on the threshold itself. Its upper end and its
    // control both equal the limit, so the centre is (limit - 2 + 3 * limit) / 4 = limit - 0.5.
    expectPoints (curve,
                  { { -20, -20, 0, limit, false, "clamped" },
                    { -40, -40, 0, -40, false, "below" },
                    { limit, limit, 0, limit - 0.5f, false, "knee centre" },
                    { limit + 2, limit + 2, 0, limit, false, "knee end" } });

    // Dynamics types outside 0 .. 5.
    for (int type : { -1, 6, 99 })
    {
        params.setInt (PARAM_INT_DYNAMICS_TYPE, type, false, nullptr);
        ASSERT_EQ (params.getInt (PARAM_INT_DYNAMICS_TYPE), type); // ints have no range of their own
        // An unknown type yields positive infinity rather than the source level, so callers can
        // tell it from a real result.
        EXPECT_EQ (curve.compressLoudness (-20, -20, nullptr, 0), inf) << type;
    }
}

// With ratio 1 the knee's ends and control point all lie on the identity line, so even a knee of 6
// must not bend the curve.
TEST_F (CurveFixture, RatioOneIsTheIdentityAndBadRatiosReadAsOne)
{
    setRatios (-30, 1, 1, 6);
    // The loop counts through enumerator values, so it depends on the ratio types lying next to
    // each other between these two.
    for (int type = LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD; type <= LOUDNESS_DYNAMICS_EXPAND_UPWARD; ++type)
    {
        setTypes (type, LOUDNESS_LOW_LEVEL_MAKEUP);
        for (float x = -50.0f; x <= -10.0f; x += 0.25f)
            EXPECT_NEAR (curve.compressLoudness (x, x, nullptr, 0), x, 1.0e-4f) << type << " at " << x;
    }

    // A ratio of 0 or below (no range guards it) is read as 1 instead of dividing by zero.
    for (float ratio : { 0.0f, -2.0f })
    {
        setRatios (-30, ratio, ratio, 0);
        for (int type = LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD; type <= LOUDNESS_DYNAMICS_EXPAND_UPWARD; ++type)
        {
            setTypes (type, LOUDNESS_LOW_LEVEL_MAKEUP);
            // The two levels lie 10 dB on either side of the threshold, so each type is tested
            // once on the side where its ratio applies. The knee is 0, which leaves the straight
            // lines alone to decide the result.
            EXPECT_FLOAT_EQ (curve.compressLoudness (-20, -20, nullptr, 0), -20.0f) << type;
            EXPECT_FLOAT_EQ (curve.compressLoudness (-40, -40, nullptr, 0), -40.0f) << type;
        }
    }
}

TEST_F (CurveFixture, CurvesAreContinuousWithoutLowLevelRules)
{
    // Compressing and expanding range mappings and every ratio type, swept from -200 to +60 (across
    // the -160 and +40 bounds): neighbouring points never jump by more than the steepest slope allows.
    struct Case
    {
        // maxSlope is the steepest part of the whole curve. Mapping -30..-10 onto -60..0 gives 60
        // / 20 = 3, a ratio of 0.5 gives 2, and compressing cases still have slope 1 outside the
        // compressed part.
        int dynamics;
        float sMin, sMax, tMin, tMax, ratio, maxSlope;
    };
    const std::vector<Case> cases { { LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, -60, 0, -30, -10, 1, 1 },
                                    { LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, -30, -10, -60, 0, 1, 3 },
                                    { LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, -160, 40, -100, 0, 1, 1 },
                                    { LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD, 0, 0, 0, 0, 3, 1 },
                                    { LOUDNESS_DYNAMICS_COMPRESS_UPWARD, 0, 0, 0, 0, 3, 1 },
                                    { LOUDNESS_DYNAMICS_EXPAND_DOWNWARD, 0, 0, 0, 0, 0.5f, 2 },
                                    { LOUDNESS_DYNAMICS_EXPAND_UPWARD, 0, 0, 0, 0, 0.5f, 2 },
                                    { LOUDNESS_DYNAMICS_SOFT_LIMITING, 0, 0, 0, 0, 1, 1 } };
    constexpr float step = 0.01f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dynamics);
        // Both groups are written for every case, although a dynamics type uses only one of them;
        // the unused fields in the table are placeholders.
        setLufsRanges (c.sMin, c.sMax, c.tMin, c.tMax, 6);
        setRatios (-30, c.ratio, c.ratio, 6);
        setTypes (c.dynamics, LOUDNESS_LOW_LEVEL_MAKEUP);
        float previous = curve.compressLoudness (-200, -200, nullptr, 0);
        for (int i = 1; i <= 26000; ++i)
        {
            // Computed from the index instead of by adding the step repeatedly, so rounding errors
            // do not pile up over 26000 points.
            const float x = -200.0f + static_cast<float> (i) * step;
            const float y = curve.compressLoudness (x, x, nullptr, 0);
            // A slope of 1 allows 0.01 * 1.01 + 0.001 = 0.0111 per step. The extra terms absorb
            // float rounding, yet a break of a few hundredths of a dB between neighbouring points
            // would still fail.
            ASSERT_LE (std::abs (y - previous), c.maxSlope * step * 1.01f + 1.0e-3f) << "at " << x;
            previous = y;
        }
    }
}

// The type argument picks between two sets of parameters: peak and true peak types read the dBFS
// set, the other types in the table read the LUFS set. LOUDNESS_TYPE_SELECTED first resolves to
// the type chosen in the parameters.
TEST_F (CurveFixture, RangeGettersFollowTheLoudnessType)
{
    // Defaults: LUFS -30..-10 (threshold -30), dBFS -40..-3 (threshold -40); selected type 5 (LUFS).
    EXPECT_EQ (params.getLoudnessType(), LOUDNESS_TYPE_MOMENTARY_LINKED);
    struct Row
    {
        int type;
        float sMin, sMax, tMin, tMax, threshold;
    };
    for (const auto& row : std::vector<Row> { { LOUDNESS_TYPE_SELECTED, -30, -10, -30, -10, -30 },
                                              { LOUDNESS_TYPE_MOMENTARY, -30, -10, -30, -10, -30 },
                                              { LOUDNESS_TYPE_RMS, -30, -10, -30, -10, -30 },
                                              { LOUDNESS_TYPE_INTEGRATED_LINKED, -30, -10, -30, -10, -30 },
                                              { LOUDNESS_TYPE_TRUE_PEAK, -40, -3, -40, -3, -40 },
                                              { LOUDNESS_TYPE_PEAK, -40, -3, -40, -3, -40 },
                                              { LOUDNESS_TYPE_TRUE_PEAK_LINKED, -40, -3, -40, -3, -40 },
                                              { LOUDNESS_TYPE_PEAK_LINKED, -40, -3, -40, -3, -40 } })
    {
        SCOPED_TRACE (row.type);
        EXPECT_EQ (curve.getSourceMin (row.type), row.sMin);
        EXPECT_EQ (curve.getSourceMax (row.type), row.sMax);
        EXPECT_EQ (curve.getTargetMin (row.type), row.tMin);
        EXPECT_EQ (curve.getTargetMax (row.type), row.tMax);
        EXPECT_EQ (curve.getThreshold (row.type), row.threshold);
    }

    // A peak type selected: the selected bounds and the curve use the dBFS parameters.
    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false, nullptr);
    EXPECT_EQ (curve.getSourceMin (LOUDNESS_TYPE_SELECTED), -40.0f);
    EXPECT_EQ (curve.getThreshold (LOUDNESS_TYPE_SELECTED), -40.0f);
    setTypes (LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD, LOUDNESS_LOW_LEVEL_MAKEUP);
    params.setFloat (PARAM_FLOAT_RATIO_COMPRESS, false, nullptr, 4);
    params.setFloat (PARAM_FLOAT_KNEE, false, nullptr, 0);
    // The dBFS threshold gives -40 + 20 / 4 = -35. Had the curve kept the LUFS threshold of -30,
    // the result would be -27.5.
    EXPECT_FLOAT_EQ (curve.compressLoudness (-20, -20, nullptr, 0), -35.0f);
    // Source › Target on the dBFS range -40..-3 (both equal): a plain shift of 0.
    setTypes (LOUDNESS_DYNAMICS_SOURCE_TO_TARGET, LOUDNESS_LOW_LEVEL_MAKEUP);
    EXPECT_FLOAT_EQ (curve.compressLoudness (-20, -20, nullptr, 0), -20.0f);
}

// The range is closed at both ends. Once it reaches down to -160 and up to 40 it counts as
// unbounded, so any finite level is inside, but infinities and NaN stay outside.
TEST_F (CurveFixture, IsInSourceRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        float sMin, sMax, level;
        bool inside;
    };
    // Both bounds must reach their limits before the range opens: -160..39.9 and -159.9..40 each
    // reject -1000, while -170..50 accepts it.
    for (const auto& row : std::vector<Row> { { -30, -10, -30, true },
                                              { -30, -10, -10, true },
                                              { -30, -10, -30.0001f, false },
                                              { -30, -10, -9.999f, false },
                                              { -30, -10, nan, false },
                                              { -160, 40, -1000, true },
                                              { -160, 40, 1000, true },
                                              { -160, 40, -inf, false },
                                              { -160, 40, inf, false },
                                              { -160, 40, nan, false },
                                              { -170, 50, -1000, true },
                                              { -160, 39.9f, -1000, false },
                                              { -159.9f, 40, -1000, false } })
    {
        SCOPED_TRACE (std::to_string (row.sMin) + ".." + std::to_string (row.sMax) + " " +
                      std::to_string (row.level));
        setLufsRanges (row.sMin, row.sMax, -30, -10, 1);
        EXPECT_EQ (curve.isInSourceRange (LOUDNESS_TYPE_SELECTED, row.level), row.inside);
        EXPECT_EQ (curve.isInSourceRange (LOUDNESS_TYPE_SHORT_TERM, row.level), row.inside);
    }
    // Peak types look at the dBFS range (default -40..-3).
    EXPECT_TRUE (curve.isInSourceRange (LOUDNESS_TYPE_PEAK, -35));
    // The LUFS range left by the last row is -159.9..40 and would contain -2, so a false result
    // shows that the dBFS range was consulted.
    EXPECT_FALSE (curve.isInSourceRange (LOUDNESS_TYPE_PEAK, -2));
}
} // namespace MARIVANE_UNITY_ID
