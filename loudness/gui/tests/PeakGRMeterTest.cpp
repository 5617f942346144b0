// The peak / gain-reduction meter without a display: its blocks before any feed, the tooltip text, the
// feed's 0.01 dB rule and clip-hold rule, and its painting read back from a software image (LED count and
// colours for known peaks, the clip bar, the gain strip).

#include "loudness/gui/visualisation/PeakGRMeter.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{
namespace
{
constexpr float none = -std::numeric_limits<float>::infinity();

PeakGRMeter::MeterValues values (float peak, float hold, float ceiling, float delta, float limiter = 0.0f)
{
    PeakGRMeter::MeterValues v;
    v.peak = peak;
    v.clipHold = hold;
    v.ceiling = ceiling;
    v.gainDelta = delta;
    v.limiterReduction = limiter;
    return v;
}

void expectBlock (const PeakGRMeter::MeterValues& v, const PeakGRMeter::MeterValues& want)
{
    EXPECT_EQ (v.peak, want.peak);
    EXPECT_EQ (v.clipHold, want.clipHold);
    EXPECT_EQ (v.ceiling, want.ceiling);
    EXPECT_EQ (v.gainDelta, want.gainDelta);
    EXPECT_EQ (v.limiterReduction, want.limiterReduction);
}

/** Paints the meter into a software image of its size. */
juce::Image paintMeter (PeakGRMeter& meter)
{
    juce::Image image (
        juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    meter.paint (g);
    return image;
}
} // namespace

TEST (PeakGRMeter, StartsEmptyAndSaysWhatItShows)
{
    PeakGRMeter meter;
    expectBlock (meter.getDisplayed(), values (none, none, none, 0.0f, 0.0f));
    expectBlock (meter.getPending(), values (none, none, none, 0.0f, 0.0f));
    EXPECT_FALSE (meter.update()) << "nothing pending";
    EXPECT_EQ (meter.getName(), "PeakGRMeter");
    EXPECT_TRUE (meter.isOpaque());

    // The limiter stage is not built: its line would promise a segment that never shows.
    static_assert (! PeakGRMeter::limiterBuilt);
    EXPECT_EQ (meter.getTooltip(),
               "Peak / gain reduction meter\n"
               "Main LEDs: output peak\n"
               "Red hold: peak hold (click to reset)\n"
               "Yellow strip: non-limiter gain delta\n"
               "Bright output line when shown: limiter ceiling");
    juce::TextButton other;
    PeakGRMeter::applyTooltip (other);
    EXPECT_EQ (other.getTooltip(), meter.getTooltip());
    EXPECT_FALSE (meter.getTooltip().endsWith ("\n"));
}

TEST (PeakGRMeter, FeedRepaintsOnlyForChangesOfAHundredthDb)
{
    struct Case
    {
        PeakGRMeter::MeterValues next;
        bool changed;
        const char* why;
    };
    const auto base = values (-12.0f, 1.0f, none, -3.0f);
    const Case cases[] = {
        { values (-12.0f, 1.0f, none, -3.0f), false, "equal" },
        { values (-12.009f, 1.0f, none, -3.0f), false, "peak moved less than 0.01" },
        { values (-12.011f, 1.0f, none, -3.0f), true, "peak moved 0.011" },
        { values (-12.0f, 1.0f, none, -3.02f), true, "gain delta moved 0.02" },
        { values (-12.0f, 1.0f, -1.0f, -3.0f), true, "a ceiling appeared" },
        { values (NAN, 1.0f, none, -3.0f), true, "NaN counts as moved" },
        { values (-12.0f, 1.0f, none, -3.0f, 0.5f), true, "limiter reduction moved" },
        { values (-12.0f, 0.0f, none, -3.0f), true, "the hold fell to 0 dB and is dropped" },
    };
    for (const auto& c : cases)
    {
        PeakGRMeter meter;
        meter.setPending (base);
        ASSERT_TRUE (meter.update());
        meter.setPending (c.next);
        EXPECT_EQ (meter.update(), c.changed) << c.why;
        EXPECT_FALSE (meter.update()) << c.why << ": the dirty flag was taken";
        EXPECT_EQ (meter.differsFromDisplayed (base), c.changed) << c.why;
    }

    // The clip hold is kept only above 0 dB.
    const std::pair<float, float> holds[] = {
        { 0.1f, 0.1f }, { 0.0f, none }, { -3.0f, none }, { NAN, none }
    };
    for (const auto& [hold, kept] : holds)
    {
        PeakGRMeter meter;
        meter.setPending (values (-1.0f, hold, none, 0.0f));
        EXPECT_EQ (meter.getPending().clipHold, kept) << hold;
    }
}

TEST (PeakGRMeter, LedCountsForKnownPeaks)
{
    const std::tuple<int, float, int, int> cases[] = {
        { 15, 0.0f, 0, 0 },                            // H - 12 = 3: no LEDs
        { 16, 0.0f, 1, 1 },                            // one LED, for 0 dB
        { 16, -0.1f, 1, 0 },   { 172, -5.5f, 40, 34 }, // 1 dB LEDs: -6 .. -39 lit, -5 .. 0 not
        { 172, 0.0f, 40, 40 }, { 172, -40.0f, 40, 0 }, { 172, none, 40, 0 },
        { 172, NAN, 40, 0 },   { 92, -10.0f, 20, 15 }, // 2 dB LEDs: -10 .. -38
    };
    for (const auto& [height, peak, leds, lit] : cases)
    {
        EXPECT_EQ (PeakGRMeter::getNumLeds (height), leds) << height;
        EXPECT_EQ (PeakGRMeter::getNumLitLeds (height, peak), lit) << height << " " << peak;
    }
}

TEST (PeakGRMeter, PaintsLedsClipBarAndGainStrip)
{
    PeakGRMeter meter;
    meter.setSize (24, 172); // 40 LEDs of 1 dB; the strip is 160 px long
    meter.setPending (values (-5.5f, 0.1f, none, -6.0f));
    ASSERT_TRUE (meter.update());
    auto image = paintMeter (meter);

    // LED i sits at y = 12 + 4 i. Unlit LEDs share one colour; lit ones at -6 dB and above are orange.
    const auto ledColour = [&] (int i) { return image.getPixelAt (12, 12 + 4 * i); };
    const auto unlit = ledColour (0);
    int lit = 0;
    for (int i = 0; i < 40; ++i)
        lit += ledColour (i) != unlit ? 1 : 0;
    EXPECT_EQ (lit, 34);
    EXPECT_EQ (ledColour (5), unlit);
    EXPECT_NE (ledColour (6), ledColour (7))
        << "-6 dB lights in the warning colour, below in the source colour";
    EXPECT_EQ (ledColour (7), ledColour (39));
    EXPECT_GT (ledColour (6).getRed(), ledColour (6).getBlue()) << "orange";

    // A hold above 0 dB shows the red clip bar.
    const auto bar = image.getPixelAt (12, 4);
    EXPECT_GT (bar.getRed(), 2 * std::max (bar.getGreen(), bar.getBlue()));

    // Gain delta -6: a yellow strip from y 2 down, trunc(6 / 40 x 160) = 24 px, along the right edge.
    const auto strip = [&] (int y) { return image.getPixelAt (23, y); };
    EXPECT_GT (strip (2).getGreen(), strip (2).getBlue());
    EXPECT_EQ (strip (2), strip (25));
    EXPECT_NE (strip (26), strip (25));

    // Gain +3 rises from 4 px above the bottom; a reduction past 40 dB fills the strip's length only.
    meter.setPending (values (none, none, none, 3.0f));
    ASSERT_TRUE (meter.update());
    image = paintMeter (meter);
    EXPECT_EQ (strip (167), strip (156)) << "12 px from y 156 to 167";
    EXPECT_NE (strip (155), strip (156));
    EXPECT_NE (strip (168), strip (167));
    EXPECT_EQ (ledColour (39), unlit) << "no peak lights nothing";
    EXPECT_NE (image.getPixelAt (12, 4), bar) << "no clip bar without a hold above 0 dB";

    meter.setPending (values (none, none, none, -50.0f));
    ASSERT_TRUE (meter.update());
    image = paintMeter (meter);
    EXPECT_EQ (strip (2), strip (161)) << "clamped to 160 px";
    EXPECT_NE (strip (162), strip (161));
}

TEST (PeakGRMeter, AnyPressAsksForTheHoldReset)
{
    PeakGRMeter meter;
    meter.setSize (24, 100);
    int resets = 0;
    meter.onResetPeakHold = [&resets] { ++resets; };
    for (const auto mods :
         { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        const auto e = makeMouseEvent (meter, { 5.0f, 50.0f }, juce::ModifierKeys (mods));
        meter.mouseDown (e);
    }
    EXPECT_EQ (resets, 2);
}
} // namespace MARIVANE_UNITY_ID
