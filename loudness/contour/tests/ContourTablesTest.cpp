// Contour types, axes and the generated response tables: names and parsing, interpolation, the
// reference values of every table and the ISO 226 check figures.

#include "loudness/contour/LoudnessContourModel.h"
#include "loudness/contour/LoudnessContourType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Verifies contour data at three levels: the names and axes that select a value, the interpolation
// that reads between stored points, and the stored values themselves. Tables are compared with
// fixed reference figures and with the model evaluated on the same axes, and the model is in turn
// compared with ISO check figures. The two point indices here are positions on the 512-point
// frequency axis and are shared by the tests, so changing the axis invalidates them together with
// the expected values.
constexpr int pointAt100Hz = 119; // 99.92 Hz
constexpr int pointAt1kHz = 289;  // 994.725 Hz

// Tables are stored row by row, 512 values to a row, so row 6 at point 289 is element 6 * 512 +
// 289 = 3361. Types 3 to 5 have eleven rows; for the other types only row 0 may be asked for.
float tableValue (int type, int row, int point)
{
    return contourResponseTable (type, false)[row * numContourFrequencies + point];
}
} // namespace

TEST (ContourTypes, NamesAndParsing)
{
    EXPECT_STREQ (contourTypeName (0), "none");
    EXPECT_STREQ (contourTypeName (5), "fletcher-munson");
    EXPECT_STREQ (contourTypeName (8), "c-weighting");
    // Type 8 is the last valid one; indices on either side of the range fall back to the name of
    // type 0.
    EXPECT_STREQ (contourTypeName (9), "none");
    EXPECT_STREQ (contourTypeName (-1), "none");

    struct Case
    {
        const char* text;
        bool ok;
        // Compared only when ok is true, so the 0 in the rejected cases carries no meaning.
        int expected;
    };
    // Case, outer spaces and the choice of underscore or hyphen do not matter, but a separator the
    // accepted name lacks is not dropped: itu468 parses and itu-468 does not.
    for (const auto& c : { Case { " K_Weighting ", true, 1 },
                           Case { "ISO226_2003", true, 3 },
                           Case { "iso226-2023", true, 4 },
                           Case { "Off", true, 0 },
                           Case { "FLAT", true, 0 },
                           Case { "ECMA", true, 2 },
                           Case { "ecma_418", true, 2 },
                           Case { "itu468", true, 6 },
                           Case { "itu-468", false, 0 },
                           Case { "", false, 0 } })
    {
        SCOPED_TRACE (c.text);
        // 77 is no contour type, so finding it afterwards proves that a failed parse leaves the
        // caller's value untouched.
        int out = 77;
        EXPECT_EQ (parseContourType (c.text, out), c.ok);
        EXPECT_EQ (out, c.ok ? c.expected : 77);
    }
    for (int type = 0; type < LOUDNESS_CONTOUR_COUNT; ++type)
        EXPECT_EQ (isPhonContour (type), type >= 3 && type <= 5) << type;
}

TEST (ContourTypes, Axes)
{
    const auto* f = contourFrequencyAxis();
    EXPECT_FLOAT_EQ (f[0], 20.0f);
    EXPECT_NEAR (f[1], 20.272198f, 1e-4f);
    EXPECT_NEAR (f[pointAt100Hz], 99.92f, 0.01f);
    EXPECT_NEAR (f[pointAt1kHz], 994.725f, 0.001f);
    EXPECT_NEAR (f[510], 19731.457f, 0.01f);
    EXPECT_FLOAT_EQ (f[511], 20000.0f);
    // The axis is logarithmic: 511 equal steps cover 20 Hz to 20 kHz, so each is ln(1000) / 511 =
    // 0.0135181.
    EXPECT_NEAR (std::log (f[300] / f[299]), 0.0135181f, 1e-6f);
    const auto* phon = contourPhonAxis();
    for (int r = 0; r < numContourLevels; ++r)
        EXPECT_FLOAT_EQ (phon[r], 20.0f + 10.0f * (float) r);
}

TEST (ContourTypes, InterpolationEdges)
{
    const int type = LOUDNESS_CONTOUR_ISO226_2003;
    const auto* table = contourResponseTable (type, false);
    // Frequencies are clamped to the axis; 20 kHz is the last value with fraction 1.
    EXPECT_EQ (interpolateContourResponse (type, false, 10.0f, 20.0f).first, table[0]);
    EXPECT_EQ (interpolateContourResponse (type, false, 25000.0f, 20.0f).first, table[511]);
    // The result pairs the value with the fraction inside its segment. Ending on fraction 1 of the
    // last segment, rather than fraction 0 of a further one, matters because element 512 already
    // belongs to the next row.
    const auto top = interpolateContourFrequency (table, 20000.0f);
    EXPECT_EQ (top.first, table[511]);
    EXPECT_EQ (top.second, 1.0f);
    // Levels are clamped to the rows, linear between them.
    const auto low = interpolateContourResponse (type, false, 1000.0f, 10.0f);
    EXPECT_EQ (low.first, interpolateContourFrequency (table, 1000.0f).first);
    EXPECT_EQ (low.second, 0.0f);
    const auto high = interpolateContourResponse (type, false, 1000.0f, 125.0f);
    EXPECT_EQ (high.first, interpolateContourFrequency (table + 10 * 512, 1000.0f).first);
    EXPECT_EQ (high.second, 1.0f);
    // 115 phon lies halfway between row 9 (110) and row 10 (120), so the result is the mean of the
    // two rows.
    const auto mid = interpolateContourResponse (type, false, 100.0f, 115.0f).first;
    const auto r9 = interpolateContourFrequency (table + 9 * 512, 100.0f).first;
    const auto r10 = interpolateContourFrequency (table + 10 * 512, 100.0f).first;
    EXPECT_NEAR (mid, 0.5f * (r9 + r10), 1e-5f);
    // A single-level type ignores the level; the flat type is 0 dB (gain exactly 1) in both variants.
    EXPECT_EQ (interpolateContourResponse (7, false, 100.0f, 20.0f).first,
               interpolateContourResponse (7, false, 100.0f, 120.0f).first);
    for (bool alternate : { false, true })
    {
        EXPECT_EQ (interpolateContourResponse (0, alternate, 50.0f, 60.0f).first, 0.0f);
        EXPECT_EQ (contourResponseGain (0, alternate, 5000.0f, 60.0f), 1.0f);
    }
    // Both sides are pointers, so this checks that an unknown type is given the very same table as
    // type 0.
    EXPECT_EQ (contourResponseTable (42, false), contourResponseTable (0, false));
    // Eleven levels form ten segments, 0 to 9. Levels outside the axis get the nearest end
    // segment, and 35 lies between 30 and 40, which is segment 1.
    EXPECT_EQ (findContourSegment (contourPhonAxis(), 11, 5.0f), 0);
    EXPECT_EQ (findContourSegment (contourPhonAxis(), 11, 500.0f), 9);
    EXPECT_EQ (findContourSegment (contourPhonAxis(), 11, 35.0f), 1);
}

TEST (ContourTypes, NearestStandardRate)
{
    // 46050 Hz is 1950 Hz from both 44100 and 48000, and the tie goes to the lower index.
    EXPECT_EQ (nearestStandardRateIndex (46050.0), 2);
    EXPECT_EQ (nearestStandardRateIndex (0.0), 0);
    EXPECT_EQ (nearestStandardRateIndex (1.0e6), 7);
    EXPECT_EQ (nearestStandardRateIndex (90000.0), 4);
    EXPECT_EQ (nearestStandardRateIndex (50000.0), 3);
    // Every comparison with NaN is false, so this input has no nearest rate; index 0 is the
    // defined answer.
    EXPECT_EQ (nearestStandardRateIndex (std::nan ("")), 0);
}

// Every reference value of the weighting variant at 20 Hz, 99.92 Hz, 994.7 Hz and 20 kHz. Where the
// public formula (or our model, pinned to these values) reproduces a value, within 0.05 dB; a wider
// tolerance only where the reference figure cannot come from the public curve, with the reason.
TEST (ContourTables, ReferenceValues)
{
    struct Case
    {
        int type, row, point;
        float expected, tolerance;
        // Takes no part in the comparison; it is printed with a failure to explain the tolerance.
        const char* reason;
    };
    constexpr float close = 0.05f;
    const char* const formula = "within the public curve";
    // At 20 Hz the 20 phon row differs by 69.54 - 65.828 = 3.71 dB and the 120 phon row by 20.076
    // - 17.77 = 2.31 dB, hence tolerances of 3.8 and 2.35.
    const char* const iso2023 = "the ISO 226:2023 formula with its published parameters gives a steeper "
                                "20 phon and a flatter 120 phon row (-69.54 / -28.59 and -17.77 / -0.21 dB); "
                                "the reference figure follows from no published parameter set";
    const char* const ecmaLow = "the product's ECMA-418 design reads -24.24 dB at 20 Hz; the reference "
                                "figure lies 1.97 dB above the filter it names";
    const char* const ecmaTop = "the ECMA-418 design reads 0.06 dB lower at 20 kHz than the reference";
    // The gap is 19.90 - 19.807 = 0.093 dB, just inside the tolerance of 0.1.
    const char* const itu100 = "the reference interpolates the standard's table between 63 and 100 Hz "
                               "(-19.81 dB); the closed form of the standard reads -19.90 dB";
    const char* const iecTop = "the IEC 61672 formula reads 0.58 dB lower at 20 kHz; the reference figure "
                               "is the formula's value near 19.1 kHz";
    const int top = numContourFrequencies - 1;
    // Rows 0, 6 and 10 stand for 20, 80 and 120 phon. The wide tolerances sit just above the gap
    // each reason describes, so a table that drifts further from its reference fails. The 0.001
    // entries are values the model is fixed to, and allow only rounding.
    const Case cases[] = {
        { 1, 0, 0, -13.988f, close, formula },
        { 1, 0, pointAt100Hz, -1.848f, close, formula },
        { 1, 0, pointAt1kHz, -0.026f, close, formula },
        { 1, 0, top, 3.331f, close, formula },
        { 2, 0, 0, -22.276f, 2.0f, ecmaLow },
        { 2, 0, pointAt100Hz, -11.097f, close, formula },
        { 2, 0, pointAt1kHz, 0.162f, close, formula },
        { 2, 0, top, -22.879f, 0.07f, ecmaTop },
        { 3, 0, 0, -69.566f, close, formula },
        { 3, 0, pointAt100Hz, -28.386f, close, formula },
        { 3, 0, pointAt1kHz, 0.009f, close, formula },
        { 3, 0, top, -47.036f, 0.001f, "pinned" },
        { 3, 6, 0, -38.954f, close, formula },
        { 3, 6, pointAt100Hz, -12.453f, close, formula },
        { 3, 6, pointAt1kHz, 0.039f, close, formula },
        { 3, 6, top, -22.079f, 0.001f, "pinned" },
        { 3, 10, 0, -17.768f, close, formula },
        { 3, 10, pointAt100Hz, 0.237f, close, formula },
        { 3, 10, pointAt1kHz, 0.067f, close, formula },
        { 3, 10, top, -3.687f, 0.001f, "pinned" },
        { 4, 0, 0, -65.828f, 3.8f, iso2023 },
        { 4, 0, pointAt100Hz, -27.728f, 0.9f, iso2023 },
        { 4, 0, pointAt1kHz, 0.007f, close, formula },
        { 4, 0, top, -44.886f, 0.001f, "pinned" },
        { 4, 10, 0, -20.076f, 2.35f, iso2023 },
        { 4, 10, pointAt100Hz, -1.157f, 0.97f, iso2023 },
        { 4, 10, pointAt1kHz, 0.064f, close, formula },
        { 4, 10, top, -5.698f, 0.001f, "pinned" },
        { 5, 0, 0, -56.369f, 0.001f, "model anchor" },
        { 5, 0, pointAt100Hz, -31.382f, 0.001f, "model anchor" },
        { 5, 0, pointAt1kHz, -0.035f, 0.001f, "model anchor" },
        { 5, 0, top, -26.054f, 0.001f, "model anchor" },
        { 5, 10, 0, -7.965f, 0.001f, "model anchor" },
        { 5, 10, pointAt100Hz, -3.880f, 0.001f, "model anchor" },
        { 5, 10, pointAt1kHz, -0.051f, 0.001f, "model anchor" },
        { 5, 10, top, -10.603f, 0.001f, "model anchor" },
        { 6, 0, 0, -29.900f, close, formula },
        { 6, 0, pointAt100Hz, -19.807f, 0.1f, itu100 },
        { 6, 0, pointAt1kHz, -0.045f, close, formula },
        { 6, 0, top, -11.700f, close, formula },
        { 7, 0, 0, -50.395f, close, formula },
        { 7, 0, pointAt100Hz, -19.156f, close, formula },
        { 7, 0, pointAt1kHz, -0.016f, close, formula },
        { 7, 0, top, -8.768f, 0.6f, iecTop },
        { 8, 0, 0, -6.221f, close, formula },
        { 8, 0, pointAt100Hz, -0.302f, close, formula },
        { 8, 0, pointAt1kHz, -0.001f, close, formula },
        { 8, 0, top, -10.701f, 0.6f, iecTop },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("type ") + std::to_string (c.type) + " row " + std::to_string (c.row) +
                      " point " + std::to_string (c.point) + ": " + c.reason);
        EXPECT_NEAR (tableValue (c.type, c.row, c.point), c.expected, c.tolerance);
    }
}

// The tables are the model sampled on the axes, and the ISO rows reproduce the public check figures
// (compensation gain (Lp(f, T) - T) - (Lp(f, R) - R), which is table(R) - table(T)).
TEST (ContourTables, IsoCheckFiguresAndModel)
{
    const auto* axis = contourFrequencyAxis();
    // Type 0 is left out. The stride of 37 visits 14 points in each row, from 0 to 481, so the 20
    // kHz end is covered by the reference values instead.
    for (int type = 1; type < LOUDNESS_CONTOUR_COUNT; ++type)
        for (int row = 0; row < (isPhonContour (type) ? numContourLevels : 1); ++row)
            for (int i = 0; i < numContourFrequencies; i += 37)
                ASSERT_NEAR (tableValue (type, row, i),
                             LoudnessContourModel::contourValueDb (type, axis[i], 20.0 + 10.0 * row),
                             1e-4)
                    << type << " " << row << " " << i;

    struct Figure
    {
        int edition;
        double reference, target, frequency, gainDb;
    };
    const Figure figures[] = {
        { 2003, 83, 63, 20, 10.53 },   { 2003, 83, 63, 31.5, 9.46 },  { 2003, 83, 63, 100, 6.21 },
        { 2003, 83, 63, 4000, -0.73 }, { 2003, 83, 63, 12500, 3.25 }, { 2023, 83, 63, 20, 10.52 },
        { 2023, 83, 63, 50, 8.14 },    { 2023, 83, 63, 10000, 1.37 }, { 2023, 83, 63, 12500, 2.99 },
        { 2003, 100, 85, 200, 3.06 },  { 2023, 100, 85, 20, 7.91 },   { 2023, 100, 85, 4000, -0.58 },
    };
    for (const auto& f : figures)
    {
        // Subtracting the level from each SPL leaves only the change in contour shape. From 83 to
        // 63 phon at 20 Hz this is 10.53 dB of extra bass, while at 4 kHz it is slightly negative.
        const auto gain =
            (LoudnessContourModel::iso226Spl (f.edition, f.frequency, f.target) - f.target) -
            (LoudnessContourModel::iso226Spl (f.edition, f.frequency, f.reference) - f.reference);
        // The figures have two decimals, so rounding alone can account for 0.005 dB.
        EXPECT_NEAR (gain, f.gainDb, 0.006) << f.edition << " " << f.frequency;
    }
    // ISO 226:2023 gives exactly the loudness level at 1 kHz.
    EXPECT_NEAR (LoudnessContourModel::iso226Spl (2023, 1000.0, 60.0), 60.0, 1e-9);
}

// Shape of every phon family: contours never cross, bass is lifted more at low levels, and the extension
// above 12.5 kHz ends on the fixed 20 kHz values.
TEST (ContourTables, PhonFamiliesKeepTheirShape)
{
    for (int type = 3; type <= 5; ++type)
    {
        SCOPED_TRACE (type);
        for (int i = 0; i < numContourFrequencies; ++i)
            for (int row = 1; row < numContourLevels; ++row)
            {
                // The SPL of equal loudness (level minus row value) rises with the level.
                const auto step = tableValue (type, row, i) - tableValue (type, row - 1, i);
                // SPL is level minus table value and rows are 10 phon apart, so SPL rises by 10 -
                // step; a step of 10 or more would make neighbouring contours touch or cross. In
                // the 2003 table at 20 Hz the ten steps total 69.566 - 17.768 = 51.8 dB, about 5.2
                // each.
                ASSERT_LT (step, 10.0f) << "row " << row << " point " << i;
                // Below 100 Hz values must also climb towards 0 dB as the level rises, which is
                // what makes quiet playback need more bass. Higher frequencies carry no such
                // demand here.
                if (i < pointAt100Hz)
                {
                    ASSERT_GT (step, 0.0f) << "row " << row << " point " << i;
                }
            }
        EXPECT_LT (tableValue (type, 0, 0), tableValue (type, 5, 0) - 10.0f);
        // The rows are normalised near 1 kHz, but the closest point is 994.725 Hz, so small
        // offsets remain, such as 0.067 dB in the 2003 row for 120 phon.
        for (int row = 0; row < numContourLevels; ++row)
            EXPECT_NEAR (tableValue (type, row, pointAt1kHz), 0.0f, 0.07f);
    }
    // The level is given in phon here, not as a row: 80 phon is row 6, whose last table value is
    // pinned to the same -22.079.
    EXPECT_NEAR (LoudnessContourModel::iso226TopValueDb (2003, 80.0), -22.079, 1e-9);
    EXPECT_NEAR (LoudnessContourModel::iso226TopValueDb (2023, 20.0), -44.886, 1e-9);
}
} // namespace MARIVANE_UNITY_ID
