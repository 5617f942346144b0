// The visualisation's arithmetic by table: FFT bins, tick steps, axis label texts and musical labels,
// frequency ticks on the four scales, display-range smoothing, panel modes and layers, threshold bands
// (placement, fill weight, context fade, tooltip texts), label-box placement, note names and bucket
// labels.

#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"

#include "framework/core/dsp/PluginDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace MARIVANE_UNITY_ID
{
namespace vm = LoudnessVisualizationMath;

// Holds the vm functions, which depend on nothing but their arguments, against tables of inputs
// and results. Two tests differ. The smoothing test carries one range through several steps, so
// its blocks build on each other and have to stay in order. The last test compares a range
// function with a plain reference written beside it, first on chosen edge values and then on
// random spectra. The tables mix ordinary values with the ones that break arithmetic: zero,
// negative, reversed, NaN and infinite.
TEST (LoudnessVisualizationMath, FftBinsByWindowSizeChoice)
{
    // The bins are half the FFT size plus one, and the size doubles from 128 at index 0: index 3
    // gives 1024 and so 513 bins. An index outside the choices falls back to a size of 2048, hence
    // 1025.
    const std::pair<int, int> cases[] = { { 0, 65 },    { 1, 129 },   { 3, 513 },  { 9, 32769 },
                                          { 10, 1025 }, { -1, 1025 }, { 99, 1025 } };
    for (const auto& [index, bins] : cases)
        EXPECT_EQ (vm::getNumBins (index), bins) << index;
    EXPECT_EQ (vm::getFftSize (9), 65536);
}

TEST (LoudnessVisualizationMath, TickStepIsTheFirstThatFitsTheLabels)
{
    struct Case
    {
        float span;
        int labels;
        float step;
    };
    // The step is the smallest on a fixed list that is no less than span / labels. 10 / 4 = 2.5
    // gives 3, and 0.6 / 5 = 0.12 already passes 0.1 and gives 0.5. The list ends at 60, so 500 /
    // 5 = 100 gets 60 and the labels no longer fit. A span of 0 or NaN gives the smallest step,
    // which keeps the result usable as a divisor.
    const Case cases[] = {
        { 10.0f, 4, 3.0f }, { 2.0f, 5, 0.5f },     { 500.0f, 5, 60.0f }, { 0.5f, 5, 0.1f },
        { 0.6f, 5, 0.5f },  { 120.0f, 10, 12.0f }, { 120.0f, 0, 60.0f }, { 40.0f, 1, 48.0f },
        { 0.0f, 3, 0.1f },  { NAN, 3, 0.1f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (vm::getTickStep (c.span, c.labels), c.step) << c.span << " / " << c.labels;
    // Whole labels that fit, 100 / 19 = 5.26 giving 5, but never less than 1, so the step above
    // gets a usable count even for a short axis or an unknown label size.
    const std::tuple<float, float, int> rooms[] = { { 100.0f, 19.0f, 5 },
                                                    { 10.0f, 19.0f, 1 },
                                                    { 100.0f, 0.0f, 1 } };
    for (const auto& [length, extent, room] : rooms)
        EXPECT_EQ (vm::getLabelRoom (length, extent), room) << length << " / " << extent;
}

TEST (LoudnessVisualizationMath, AxisLabelTexts)
{
    // The spaces are part of the result. With false the text starts with a dash, and a level is
    // set right-aligned in seven characters, so -23.00 and 6.50 end in the same column.
    // Frequencies change to kHz between 500 and 5000 Hz in these rows.
    const std::tuple<std::string, std::string> texts[] = {
        { vm::formatLevelLabel (-23.0f, true), " -23.00 " },
        { vm::formatLevelLabel (-23.0f, false), " -  -23.00 " },
        { vm::formatLevelLabel (6.5f, false), " -    6.50 " },
        { vm::formatFrequencyLabel (500.0f, true), " 500 Hz " },
        { vm::formatFrequencyLabel (5000.0f, true), "  5 kHz " },
        { vm::formatFrequencyLabel (20000.0f, false), " - 20 kHz  " },
        { vm::formatFrequencyLabel (50.0f, false), " - 50 Hz  " },
        { vm::formatMusicalLabel (261.63, true), " C4 " },
        { vm::formatMusicalLabel (130.81, false), " - C3      " },
    };
    for (const auto& [got, want] : texts)
        EXPECT_EQ (got, want);
}

// The note scale puts ticks on the C of each octave. Their frequencies double from one to the
// next: C2 at 65.41 Hz lies under the range and C6 at 1046.5 Hz over it, so exactly three remain.
TEST (LoudnessVisualizationMath, MusicalAxisFrom100To1000HzLabelsC3C4C5)
{
    const auto ticks = vm::getFrequencyTicks (PluginDsp::FREQUENCY_SCALE_NOTE, 100.0, 1000.0);
    ASSERT_EQ (ticks.size(), 3u);
    const double want[] = { 130.81, 261.63, 523.25 };
    const char* names[] = { " C3 ", " C4 ", " C5 " };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (ticks[i].hz, want[i], 0.01);
        EXPECT_TRUE (ticks[i].labelled);
        EXPECT_EQ (vm::formatMusicalLabel (ticks[i].hz, true), names[i]);
    }
}

TEST (LoudnessVisualizationMath, FrequencyTicksOnTheOtherScales)
{
    // Linear: every 1000 Hz, labelled every 5000 Hz.
    const auto linear = vm::getFrequencyTicks (PluginDsp::FREQUENCY_SCALE_LINEAR, 10.0, 21609.0);
    // The multiples of 1000 from 1000 to 21000; 0 lies below the lower end of 10. They are exact
    // in double, so the remainder can be compared with 0 directly.
    ASSERT_EQ (linear.size(), 21u);
    for (const auto& t : linear)
        EXPECT_EQ (t.labelled, std::fmod (t.hz, 5000.0) == 0.0) << t.hz;

    // Logarithmic: 1..9 times each power of ten, labelled at the powers of ten but the first.
    const auto log = vm::getFrequencyTicks (PluginDsp::FREQUENCY_SCALE_LOG, 10.0, 21609.0);
    int labelled = 0;
    for (const auto& t : log)
        labelled += t.labelled ? 1 : 0;
    // The lower end belongs to the range: a tick that falls exactly on it is kept, though without
    // a label.
    EXPECT_EQ (log.front().hz, 10.0);
    EXPECT_FALSE (log.front().labelled) << "the first power of ten carries no label";
    EXPECT_EQ (labelled, 3) << "100 Hz, 1 kHz and 10 kHz";
    // The last decade is cut off, as 30 kHz is past 21609 Hz: 27 ticks from three full decades and
    // two more.
    EXPECT_EQ (log.size(), 9u * 3u + 2u) << "10..90, 100..900, 1k..9k, 10k and 20k";

    // Mel: every 250 mel, every second labelled; ascending inside the range.
    const auto mel = vm::getFrequencyTicks (PluginDsp::FREQUENCY_SCALE_MEL, 10.0, 21609.0);
    ASSERT_GE (mel.size(), 10u);
    for (size_t i = 1; i < mel.size(); ++i)
    {
        EXPECT_GT (mel[i].hz, mel[i - 1].hz);
        // Neighbours must differ, which is how every second tick being labelled is checked without
        // fixing which one starts.
        EXPECT_NE (mel[i].labelled, mel[i - 1].labelled);
        // Converts back to mel to measure the distance. The conversion goes through float, hence
        // the tolerance of 0.1 on 250.
        EXPECT_NEAR (PluginDsp::toScale (PluginDsp::FREQUENCY_SCALE_MEL, (float) mel[i].hz) -
                         PluginDsp::toScale (PluginDsp::FREQUENCY_SCALE_MEL, (float) mel[i - 1].hz),
                     250.0,
                     0.1);
    }

    // Empty, reversed and non-finite ranges give no tick.
    for (const auto& [lo, hi] :
         { std::pair { 100.0, 100.0 }, { 1000.0, 100.0 }, { 0.0, 100.0 }, { 10.0, (double) INFINITY } })
        EXPECT_TRUE (vm::getFrequencyTicks (PluginDsp::FREQUENCY_SCALE_LOG, lo, hi).empty())
            << lo << " " << hi;
}

// The position is (value - low) / (high - low), and -1 means that the tick isn't drawn, so callers
// have to test the sign first. A value 0.0005 past the end still counts as on it, which keeps an
// end tick that rounding pushed out; 0.01 past the end is too far.
TEST (LoudnessVisualizationMath, TickPositionRejectsOutsideTheSlack)
{
    const std::tuple<float, float> cases[] = { { -20.0f, 0.5f },   { -30.0f, 0.0f },  { -10.0f, 1.0f },
                                               { -9.9995f, 1.0f }, { -9.99f, -1.0f }, { -30.01f, -1.0f } };
    for (const auto& [value, t] : cases)
        EXPECT_NEAR (vm::getTickPosition (value, -30.0f, -10.0f), t, 1e-4f) << value;
    EXPECT_LT (vm::getTickPosition (0.0f, 5.0f, 5.0f), 0.0f) << "an empty range places nothing";
}

TEST (LoudnessVisualizationMath, DisplayRangeSmoothing)
{
    // First step: the displayed range jumps to the target.
    vm::SmoothedRange r;
    vm::RangeStep step;
    step.adapt = true;
    step.nowMs = 1000.0;
    // The room sets how far a target may drift before it is accepted: 30 / 100 = 0.3 gives the
    // step of 0.5.
    step.labelRoom = 100; // a tick step of 0.5 for a 30 dB span
    vm::stepDisplayRange (r, false, -40.0f, -10.0f, step);
    EXPECT_FLOAT_EQ (r.displayed.low, -40.0f);
    EXPECT_FLOAT_EQ (r.displayed.high, -10.0f);

    // Widening moves fast (30 ms), narrowing slowly (300 ms): after 30 ms toward a wider and a narrower end.
    step.lastMs = 1000.0;
    // The remaining distance shrinks by e^(-elapsed / time constant). The low end has 20 to go and
    // keeps 20 x e^-1 = 7.36, so it shows about -52.64. The high end has 10 to go and keeps 10 x
    // e^-0.1 = 9.05, so it shows about -10.95. Widening is the fast direction, so new extremes
    // come into view soon.
    step.nowMs = 1030.0;
    vm::stepDisplayRange (r, false, -60.0f, -20.0f, step); // low widens by 20, high narrows by 10
    EXPECT_NEAR (r.target.low, -60.0f, 1e-5f);
    EXPECT_NEAR (r.target.high, -20.0f, 1e-5f);
    EXPECT_NEAR (r.displayed.low, -60.0f + 20.0f * std::exp (-1.0f), 1e-3f);
    EXPECT_NEAR (r.displayed.high, -20.0f + 10.0f * std::exp (-0.1f), 1e-3f);

    // Adapt keeps a target that moved less than a tick step and 10 %.
    const auto kept = r.target;
    step.lastMs = 1030.0;
    step.nowMs = 1046.0;
    step.labelRoom = 10;
    vm::stepDisplayRange (r, false, -59.0f, -20.5f, step);
    EXPECT_FLOAT_EQ (r.target.low, kept.low);
    EXPECT_FLOAT_EQ (r.target.high, kept.high);

    // Hold: the displayed range stays.
    const auto shown = r.displayed;
    // Nearly a second lies between lastMs and nowMs, over 30 time constants of widening, so
    // without the hold the low end would arrive at its target in this step.
    step.hold = true;
    step.nowMs = 2000.0;
    vm::stepDisplayRange (r, false, -59.0f, -20.5f, step);
    EXPECT_FLOAT_EQ (r.displayed.low, shown.low);

    // Without adapt both ranges take the new one at once; clamping to the panel's bounds.
    const std::tuple<bool, float, float, float, float> direct[] = {
        { false, -200.0f, -180.0f, -160.0f, -160.0f }, // a loudness range below -160 collapses to -160
        { false, -30.0f, -50.0f, -50.0f, -50.0f },     // low := min(low, high)
        { true, -100.0f, 100.0f, -70.0f, 70.0f },      // delta panels clamp to +-70
        { false, -23.0f, 60.0f, -23.0f, 40.0f },
    };
    for (const auto& [delta, lo, hi, wantLo, wantHi] : direct)
    {
        // A new range for each row, so that no row starts from the result of the one before.
        vm::SmoothedRange d;
        vm::RangeStep s;
        s.nowMs = 5.0;
        s.lastMs = 0.0;
        vm::stepDisplayRange (d, delta, lo, hi, s);
        EXPECT_FLOAT_EQ (d.displayed.low, wantLo) << lo << " " << hi;
        EXPECT_FLOAT_EQ (d.displayed.high, wantHi) << lo << " " << hi;
        EXPECT_FLOAT_EQ (d.target.low, wantLo);
    }
}

// The padding is a tenth of the span on each side, with a least span of 3. From -40 to -10 that
// adds 3 at both ends. From -20 to -19 the centre is -19.5, and 1.5 to either side gives -21 to
// -18.
TEST (LoudnessVisualizationMath, AutomaticRangePadding)
{
    const std::tuple<float, float, float, float> cases[] = {
        { -20.0f, -19.0f, -21.0f, -18.0f }, // a span of 1 shows 3, centred
        { -40.0f, -10.0f, -43.0f, -7.0f },  // 10 % each side
        { -6.0f, 6.0f, -7.2f, 7.2f },
    };
    for (const auto& [lo, hi, wantLo, wantHi] : cases)
    {
        const auto r = vm::padAutomaticRange ({ lo, hi });
        EXPECT_FLOAT_EQ (r.low, wantLo);
        EXPECT_FLOAT_EQ (r.high, wantHi);
    }
    // A low end of plus infinity with a high end of minus infinity is the empty range, the state
    // before any value is counted. Arithmetic on it could give NaN, so it has to come back as it
    // was.
    const auto open = vm::padAutomaticRange ({ vm::positiveInfinity, vm::negativeInfinity });
    EXPECT_EQ (open.low, vm::positiveInfinity) << "a span that is not finite is left alone";
}

TEST (LoudnessVisualizationMath, PanelModesAutoMappingAndLayers)
{
    struct Case
    {
        vm::PanelModes raw;
        vm::PanelModes mapped;
        int panels;
    };
    // Auto turns into a different mode for each panel: 4 for source, 2 for target and 0 for
    // output. The other modes pass unchanged. With { 0, 0, 1 } nothing is left, so a lone Auto
    // output shows no panel at all.
    const Case cases[] = {
        { { 1, 1, 1 }, { 4, 2, 0 }, 2 }, // Auto: "Source over Output", "Target only", output hidden
        { { 2, 2, 2 }, { 2, 2, 2 }, 3 },
        { { 0, 0, 1 }, { 0, 0, 0 }, 0 },
        { { 3, 0, 4 }, { 3, 0, 4 }, 2 },
    };
    for (const auto& c : cases)
    {
        const auto m = vm::mapAutoModes (c.raw);
        EXPECT_EQ (m.source, c.mapped.source);
        EXPECT_EQ (m.target, c.mapped.target);
        EXPECT_EQ (m.output, c.mapped.output);
        EXPECT_EQ (vm::countPanels (m), c.panels);
    }

    using L = std::array<int, 3>;
    // Each row is panel, mode, contour flag and the layers from the bottom up, with -1 for an
    // unused place. The panel's own measurement is drawn last: panel 0 in mode 4 gives Output,
    // then Source over it. The contour's Target goes first, so it covers neither. A hidden panel
    // and panel 1 have no layers, whatever the contour flag says.
    const std::tuple<int, int, bool, L> layers[] = {
        { 0, 2, false, L { 0, -1, -1 } },
        { 0, 3, false, L { 2, 0, -1 } },
        { 0, 4, false, L { 3, 0, -1 } },
        { 2, 2, false, L { 2, -1, -1 } },
        { 2, 3, false, L { 0, 2, -1 } },
        { 2, 4, false, L { 3, 2, -1 } },
        { 3, 2, false, L { 3, -1, -1 } },
        { 3, 3, false, L { 0, 3, -1 } },
        { 3, 4, false, L { 2, 3, -1 } },
        // The contour puts Target beneath, unless the mode draws it already.
        { 0, 4, true, L { 2, 3, 0 } },
        { 0, 3, true, L { 2, 0, -1 } },
        { 3, 4, true, L { 2, 3, -1 } },
        { 2, 2, true, L { 2, -1, -1 } },
        { 0, 0, true, L { -1, -1, -1 } },
        { 1, 2, false, L { -1, -1, -1 } },
    };
    for (const auto& [panel, mode, contour, want] : layers)
        EXPECT_EQ (vm::getPanelLayers (panel, mode, contour), want) << panel << " " << mode << " " << contour;
}

TEST (LoudnessVisualizationMath, RowsEachPanelShowsForItsRanges)
{
    // Bits 1 << row: Source 1, Target 4, Output 8. By panel: source, Normal (every row shown), target,
    // output. The modes are those before the "Auto" mapping: an "Auto" output shows nothing.
    using R = std::array<unsigned, 4>;
    // The Normal entry is the union of the other three. For { 4, 4, 2 } the source panel gives 1 |
    // 8, target 4 | 8 and output 8, together 1 | 4 | 8. A shared range built from it covers all
    // that any visible panel draws.
    const std::tuple<vm::PanelModes, bool, R> cases[] = {
        { { 1, 1, 1 }, false, R { 1 | 8, 1 | 4 | 8, 4, 0 } },
        { { 2, 0, 0 }, false, R { 1, 1, 0, 0 } },
        { { 3, 3, 0 }, false, R { 1 | 4, 1 | 4, 4 | 1, 0 } },
        { { 4, 4, 2 }, false, R { 1 | 8, 1 | 4 | 8, 4 | 8, 8 } },
        { { 0, 0, 3 }, false, R { 0, 8 | 1, 0, 8 | 1 } },
        { { 0, 0, 4 }, false, R { 0, 8 | 4, 0, 8 | 4 } },
        // The contour adds the target row to every panel shown, and to no hidden one.
        { { 2, 0, 2 }, true, R { 1 | 4, 1 | 4 | 8, 0, 8 | 4 } },
        { { 0, 0, 0 }, true, R { 0, 0, 0, 0 } },
    };
    for (const auto& [modes, contour, want] : cases)
        EXPECT_EQ (vm::getPanelRows (modes, contour), want)
            << modes.source << " " << modes.target << " " << modes.output << " " << contour;
}

TEST (LoudnessVisualizationMath, SplitBox)
{
    const vm::Box box { 10.0f, 20.0f, 300.0f, 90.0f };
    // The index is pulled into range, so 5 of 3 gives the third part and -1 the first. A count of
    // 0 is treated as one part and gives the whole box, which avoids a division by 0.
    const std::tuple<int, int, bool, vm::Box> cases[] = {
        { 0, 3, false, { 10.0f, 20.0f, 100.0f, 90.0f } },  { 2, 3, false, { 210.0f, 20.0f, 100.0f, 90.0f } },
        { 5, 3, false, { 210.0f, 20.0f, 100.0f, 90.0f } }, { -1, 3, true, { 10.0f, 20.0f, 300.0f, 30.0f } },
        { 1, 0, true, { 10.0f, 20.0f, 300.0f, 90.0f } },
    };
    for (const auto& [index, count, rows, want] : cases)
    {
        const auto got = vm::splitBox (box, index, count, rows);
        EXPECT_FLOAT_EQ (got.x, want.x) << index << "/" << count;
        EXPECT_FLOAT_EQ (got.y, want.y);
        EXPECT_FLOAT_EQ (got.w, want.w);
        EXPECT_FLOAT_EQ (got.h, want.h);
    }
    const vm::Box empty { 1.0f, 2.0f, 0.0f, 5.0f };
    EXPECT_FLOAT_EQ (vm::splitBox (empty, 1, 2, false).x, 1.0f) << "a box without area comes back";
}

// The position grows with the value from the panel's origin. -23 lies 37 above the axis low of
// -60, so the band starts at 100 + 200 x 37 / 60 = 223.3, and its 5 units cover 16.7 px. The two
// values may come in either order.
TEST (LoudnessVisualizationMath, BandPlacementAndFillWeight)
{
    const vm::Box panel { 0.0f, 100.0f, 400.0f, 200.0f };
    const vm::ValueRange axis { -60.0f, 0.0f };
    struct Case
    {
        float a, b;
        int clamp;
        bool alongX;
        float pos, size;
    };
    // Equal values get 2 px, as a band of no height would be invisible. Clamp 2 keeps the lower
    // value and reaches to the axis high: from 200 to 300 is 100 px. Clamp 1 starts at the axis
    // low and ends at the upper value: -30 is half of the axis, so 200 of 400 px.
    const Case cases[] = {
        { -18.0f, -23.0f, 0, false, 100.0f + 200.0f * 37.0f / 60.0f, 200.0f * 5.0f / 60.0f }, // sorted
        { -30.0f, -30.0f, 0, false, 200.0f, 2.0f },                                           // equal: 2 px
        { -30.0f, -30.0f, 2, false, 200.0f, 100.0f }, // to the axis top
        { -45.0f, -30.0f, 1, true, 0.0f, 200.0f },    // from the axis low
    };
    for (const auto& c : cases)
    {
        const auto p = vm::placeBand (panel, axis, c.a, c.b, c.clamp, c.alongX);
        ASSERT_TRUE (p.drawn);
        EXPECT_NEAR (c.alongX ? p.band.x : p.band.y, c.pos, 1e-3f) << c.a << " " << c.b;
        EXPECT_NEAR (c.alongX ? p.band.w : p.band.h, c.size, 1e-3f) << c.a << " " << c.b;
    }
    // Nothing for an empty panel, an empty axis or values that are not finite.
    EXPECT_FALSE (vm::placeBand ({ 0, 0, 0, 10 }, axis, -10.0f, -5.0f, 0, false).drawn);
    // An axis without span would divide by 0 when the values are placed.
    EXPECT_FALSE (vm::placeBand (panel, { -10.0f, -10.0f }, -10.0f, -5.0f, 0, false).drawn);
    EXPECT_FALSE (vm::placeBand (panel, axis, NAN, -5.0f, 0, false).drawn);
    EXPECT_FALSE (vm::placeBand (panel, { vm::negativeInfinity, 0.0f }, -10.0f, -5.0f, 0, false).drawn);

    // The weight is (1 - t / p) squared, with the quotient limited to 0 to 1: 50 of 100 gives 0.5
    // x 0.5 = 0.25. Without the limit, 150 of 100 would come out as 0.25 again instead of 0.
    const std::tuple<float, float, float> weights[] = { { 0.0f, 100.0f, 1.0f },
                                                        { 50.0f, 100.0f, 0.25f },
                                                        { 100.0f, 100.0f, 0.0f },
                                                        { 150.0f, 100.0f, 0.0f },
                                                        { -1.0f, 100.0f, 1.0f } };
    for (const auto& [t, p, w] : weights)
        EXPECT_FLOAT_EQ (vm::getFillWeight (t, p), w) << t;
}

TEST (LoudnessVisualizationMath, ParameterContextFade)
{
    // A change at 0 ms lasting 3000 ms: in over 100 ms, out from 2600 ms to 3000 ms.
    const std::tuple<double, float, bool> cases[] = {
        { 0.0, 0.0f, false },    { 50.0, 0.5f, false },   { 100.0, 1.0f, false },  { 1000.0, 1.0f, false },
        { 2600.0, 1.0f, false }, { 2800.0, 0.5f, false }, { 2999.0, 0.0f, false }, { 3000.0, 0.0f, true },
    };
    for (const auto& [now, fade, expired] : cases)
    {
        bool gone = false;
        EXPECT_NEAR (vm::getContextFade (1, 85, 0.0, 3000.0, 3000.0, now, gone), fade, 1e-3f) << now;
        EXPECT_EQ (gone, expired) << now;
    }
    bool gone = false;
    // At 500 ms the fade would otherwise be fully in, so the 0 comes from the kind or the negative
    // id and not from the time.
    EXPECT_EQ (vm::getContextFade (2, 85, 0.0, 3000.0, 3000.0, 500.0, gone), 0.0f) << "another kind";
    EXPECT_EQ (vm::getContextFade (1, -1, 0.0, 3000.0, 3000.0, 500.0, gone), 0.0f) << "no id";
}

// The clamp argument decides which ends are named, matching placeBand: 2 names the lower value, 1
// the upper one, and other modes name both with their difference. The end at the edge of the axis
// is no setting, so it is left out. Kind 4 adds a line with the average, (-23 - 18) / 2 = -20.50,
// which kind 3 doesn't get. Units bring their own leading space, which is why the percent sign
// stands close to its number.
TEST (LoudnessVisualizationMath, BandTooltipsAndKindLabels)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ (vm::getBandTooltip ("target range: ", " LUFS", -23.0f, -18.0f, 0, 3),
               (Lines { "target range: -23.00 LUFS to -18.00 LUFS (range: 5.00 LUFS)" }));
    EXPECT_EQ (vm::getBandTooltip ("target range: ", " LUFS", -23.0f, -18.0f, 0, 4),
               (Lines { "target range: -23.00 LUFS to -18.00 LUFS (range: 5.00 LUFS)",
                        "target average: -20.50 LUFS" }));
    EXPECT_EQ (vm::getBandTooltip ("threshold: ", " dBFS", -40.0f, 0.0f, 2, 10),
               (Lines { "threshold: -40.00 dBFS" }));
    EXPECT_EQ (vm::getBandTooltip ("ceiling: ", " dBTP", -60.0f, -1.0f, 1, 13),
               (Lines { "ceiling: -1.00 dBTP" }));
    EXPECT_EQ (vm::getBandTooltip ("guard band: ", "%", 10.0f, 90.0f, 4, 9).size(), 1u)
        << "other modes are two-sided";

    // The labels end in a colon and a space, since the tooltip puts the number straight after the
    // text it is given. Kinds without a label of their own, here 0 and 14, get the general one.
    const std::pair<int, const char*> kinds[] = { { 3, "source range: " },
                                                  { 4, "target range: " },
                                                  { 5, "target range: " },
                                                  { 6, "distribution range: " },
                                                  { 7, "distribution loudness range: " },
                                                  { 8, "source percentiles: " },
                                                  { 9, "guard band: " },
                                                  { 10, "low-level threshold: " },
                                                  { 11, "sidechain threshold: " },
                                                  { 12, "limiter threshold: " },
                                                  { 13, "limiter ceiling: " },
                                                  { 0, "threshold: " },
                                                  { 14, "threshold: " } };
    for (const auto& [kind, text] : kinds)
        EXPECT_STREQ (vm::getThresholdKindLabel (kind), text) << kind;
}

TEST (LoudnessVisualizationMath, LabelBoxPlacementModes)
{
    // Box 40 x 20 for the point (100, 200), anchor 30 x 10, font 13.
    const std::tuple<int, float, float> cases[] = {
        { 0, 100.0f, 220.0f }, { 1, 65.0f, 220.0f }, { 2, 80.0f, 220.0f },  { 3, 60.0f, 180.0f },
        { 4, 100.0f, 190.0f }, { 5, 65.0f, 195.0f }, { 6, 60.0f, 212.5f },  { 7, 100.0f, 200.0f },
        { 8, 65.0f, 250.0f },  { 9, 60.0f, 200.0f }, { 10, 80.0f, 190.0f }, { 11, 100.0f, 200.0f },
    };
    for (const auto& [mode, x, y] : cases)
    {
        const auto p = vm::placeLabelBox (mode, 100.0f, 200.0f, 40.0f, 20.0f, 30.0f, 10.0f, 13.0f);
        EXPECT_FLOAT_EQ (p[0], x) << mode;
        EXPECT_FLOAT_EQ (p[1], y) << mode;
    }
}

TEST (LoudnessVisualizationMath, NoteNamesAndBucketLabels)
{
    // The nearest note in equal temperament: 1000 Hz is 12 x log2 (1000 / 440) = 14.2 semitones
    // above A4, which rounds to 14 and gives B5. The black key above A is written as a flat. Zero
    // and negative frequencies have no logarithm and give an empty name.
    const std::pair<double, const char*> notes[] = { { 440.0, "A4" }, { 261.63, "C4" },  { 1000.0, "B5" },
                                                     { 27.5, "A0" },  { 466.16, "Bb4" }, { 8.18, "C-1" },
                                                     { 0.0, "" },     { -5.0, "" } };
    for (const auto& [hz, name] : notes)
        EXPECT_EQ (vm::getNoteName (hz), name) << hz;

    // The lower edge picks the unit for both, so 999 to 1001 stays in Hz. Decimals are added until
    // the two texts differ: 1.000 and 1.001 kHz need three, 1.0 and 1.1 need one. Equal edges
    // would never differ, so the search stops at seven.
    const std::tuple<double, double, std::string> edges[] = {
        { 999.0, 1001.0, "[999, 1001] Hz" },
        { 999.2, 999.4, "[999.2, 999.4] Hz" },
        { 1000.0, 1001.0, "[1.000, 1.001] kHz" },
        { 1000.0, 1100.0, "[1.0, 1.1] kHz" },
        { 20.0, 25.0, "[20, 25] Hz" },
        { 100.0, 100.0, "[100.0000000, 100.0000000] Hz" }, // equal edges: at most 7 more decimals
    };
    for (const auto& [lo, hi, text] : edges)
        EXPECT_EQ (vm::formatBucketEdges (lo, hi), text) << lo << " " << hi;

    // The extent without its sign, divided by the size and rounded up: 101 / 4 = 25.25 gives 26.
    // The result is at least 1, also for a size of 0 or NaN, so it can be used as a divisor.
    const std::tuple<float, float, int> buckets[] = { { 100.0f, 4.0f, 25 }, { 3.0f, 4.0f, 1 },
                                                      { 101.0f, 4.0f, 26 }, { -100.0f, 4.0f, 25 },
                                                      { 100.0f, 0.0f, 1 },  { NAN, 4.0f, 1 } };
    for (const auto& [extent, size, n] : buckets)
        EXPECT_EQ (vm::getBucketCount (extent, size), n) << extent << " / " << size;

    // 20 x log10 of the magnitude. 1e-9 would be -180 and is under the floor, so it becomes minus
    // infinity just as 0 does.
    const std::pair<float, float> db[] = { { 1.0f, 0.0f },
                                           { 0.1f, -20.0f },
                                           { 0.0f, vm::negativeInfinity },
                                           { 1e-9f, vm::negativeInfinity },
                                           { -1.0f, vm::negativeInfinity } };
    for (const auto& [magnitude, value] : db)
        EXPECT_FLOAT_EQ (vm::toDisplayDb (magnitude), value) << magnitude;
}
TEST (LoudnessVisualizationMath, DisplayDbRangeIsTheRangeOfEachValuesConversion)
{
    // The reference: every value converted on its own, the finite conversions' range.
    const auto reference = [] (const std::vector<float>& values, float divisor) {
        // The ends start crossed, so the first finite value sets both. If there is none, the range
        // stays crossed, and the tested function has to return the same.
        vm::ValueRange r { vm::positiveInfinity, vm::negativeInfinity };
        for (const float v : values)
        {
            const float db = vm::toDisplayDb (v / divisor);
            if (std::isfinite (db))
                r = { std::min (r.low, db), std::max (r.high, db) };
        }
        return r;
    };
    // The floor's two sides: the last magnitude converted to -inf and the first kept.
    float kept = 1e-8f;
    while (std::isfinite (vm::toDisplayDb (std::nextafter (kept, 0.0f))))
        kept = std::nextafter (kept, 0.0f);
    while (! std::isfinite (vm::toDisplayDb (kept)))
        kept = std::nextafter (kept, 1.0f);
    const float dropped = std::nextafter (kept, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::vector<float> values;
        float divisor;
    };
    // Division comes before the floor. In { 1e-6, 1e3, 1e-2 } over 1000 the quotients are 1e-9, 1
    // and 1e-5; the first is dropped, and the range is -100 to 0. Doubling a float is exact, so 2
    // x kept over 2 meets the floor exactly. The largest float over 0.5 becomes infinite, which
    // leaves the quotient 2 for both ends.
    const Case cases[] = {
        { {}, 1.0f },
        { { 0.0f, -1.0f, nan, inf, -inf, dropped }, 1.0f },        // nothing finite: empty
        { { 0.5f }, 1.0f },                                        // one value: both ends
        { { dropped, kept, 0.25f, nan, 2.0f, inf, -3.0f }, 1.0f }, // the floor's kept side counts
        { { 1e-9f, 3e-3f, 1e-3f, 7.0f, 0.0f }, 1.0f },
        { { 2.0f * kept, 8.0f, 4.0f }, 2.0f }, // divided: the quotient meets the floor
        { { 1e-6f, 1e3f, 1e-2f }, 1000.0f },
        { { std::numeric_limits<float>::max(), 1.0f }, 0.5f }, // the quotient overflows: not counted
    };
    for (const auto& c : cases)
    {
        const auto expected = reference (c.values, c.divisor);
        // For the empty row the count is 0 and the data pointer may be null, so it must not be
        // read.
        const auto got = vm::getDisplayDbRange (c.values.data(), (int) c.values.size(), c.divisor);
        SCOPED_TRACE (testing::Message() << c.values.size() << " values, divisor " << c.divisor);
        // Compared exactly, with no tolerance: a faster way of finding the range still has to give
        // the same bits as converting each value on its own.
        EXPECT_EQ (got.low, expected.low);
        EXPECT_EQ (got.high, expected.high);
    }
    EXPECT_TRUE (std::isfinite (vm::getDisplayDbRange (&kept, 1, 1.0f).low));
    EXPECT_FALSE (std::isfinite (vm::getDisplayDbRange (&dropped, 1, 1.0f).low));

    // Spectra over the whole display range, with silent bins and ones under the floor.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> exponent (-12.0f, 3.0f);
    for (const float divisor : { 1.0f, 3.0f, 1234.5f })
    {
        // 4097 is one more than a power of two, so code that works in blocks of such a size has a
        // value left over at the end.
        std::vector<float> values (4097);
        for (auto& v : values)
            v = random() % 17 == 0 ? 0.0f : std::pow (10.0f, exponent (random));
        const auto expected = reference (values, divisor);
        const auto got = vm::getDisplayDbRange (values.data(), (int) values.size(), divisor);
        EXPECT_EQ (got.low, expected.low) << divisor;
        EXPECT_EQ (got.high, expected.high) << divisor;
    }
}
} // namespace MARIVANE_UNITY_ID
