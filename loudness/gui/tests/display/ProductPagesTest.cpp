// The product's own pages on a built surface: the shared rows (the gain slider, the reference SPL row, the
// mini mode's control, the leveler pages, sized items), the product, loudness and limiter pages (which
// control each places, which parameter it binds, when it shows or is enabled, in the plug-in and in the
// standalone application), the leveler mode buttons, and the rules that keep showing a page from writing
// a parameter.

#include "PagesTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/plugin/PluginAudioParameterState.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/pages/LoudnessLevelerButtons.h"
#include "loudness/gui/pages/LoudnessPageRows.h"
#include "loudness/gui/pages/LoudnessProductPages.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace MARIVANE_UNITY_ID
{

namespace
{
using namespace PagesTestSupport;
using SurfaceFixture = SurfaceFixtureIn<ScopedTemporaryHome>;
using PagesFixture = SurfaceFixture;

/** Sets the look-ahead budget in samples (unit 0). */
void setLookaheadBudget (LoudnessParams& params, float samples)
{
    // The unit goes in first, so whatever reacts to the value already reads it as samples. Mind
    // the argument order: setFloat takes its value last, while setInt and setBool take theirs
    // second.
    params.setInt (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, false, nullptr);
    params.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, samples);
}
} // namespace

//==============================================================================
// Shared rows.

TEST (ProductPages, GainSliderClampsWidensAndCentresZero)
{
    // One call of computeGainSlider: the stored gain and its two limits go in, and the range, the
    // two flags and the value the slider should show come out.
    struct Case
    {
        float value, lo, hi;
        double minimum, maximum;
        bool enabled, zeroAtMiddle;
        double shown;
        const char* label;
    };
    // A span narrower than 0.01 grows by 0.01 on each side and disables the slider: 1 to 1.005
    // becomes 0.99 to 1.015. Zero goes to the middle only when it lies strictly inside the range,
    // so 0 to 12 stays linear. The shown value is clamped, so -20 in -12 to 12 reads -12, and a
    // magnitude below 0.01 reads 0.
    const Case cases[] = {
        { 3.0f, 3.0f, 3.0f, 2.99, 3.01, false, false, 3.0, "collapsed range widened and disabled" },
        { 0.0f, -12.0f, 12.0f, -12.0, 12.0, true, true, 0.0, "0 inside: at the middle" },
        { 4.0f, 0.0f, 12.0f, 0.0, 12.0, true, false, 4.0, "0 at an end: linear" },
        { -20.0f, -12.0f, 12.0f, -12.0, 12.0, true, true, -12.0, "below the range" },
        { 20.0f, -12.0f, 6.0f, -12.0, 6.0, true, true, 6.0, "above the range" },
        { 0.004f, -12.0f, 12.0f, -12.0, 12.0, true, true, 0.0, "a magnitude below 0.01 is 0" },
        { 1.0f, 1.0f, 1.005f, 0.99, 1.015, false, false, 1.0, "narrower than a step" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto s = LoudnessPageRows::computeGainSlider (c.value, c.lo, c.hi);
        EXPECT_NEAR (s.minimum, c.minimum, 1e-6);
        EXPECT_NEAR (s.maximum, c.maximum, 1e-6);
        EXPECT_EQ (s.enabled, c.enabled);
        EXPECT_EQ (s.zeroAtMiddle, c.zeroAtMiddle);
        EXPECT_NEAR (s.value, c.shown, 1e-6);
    }

    // On the surface: -12 to 12 puts 0 dB in the middle of the travel; 0 to 12 is linear.
    PagesFixture f;
    // The reference stays valid through the whole test because each setup call below changes this
    // same slider and does not create a new one.
    auto& gain = f.slider (PARAM_FLOAT_MARIVANE_V3);
    f.params().setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, -12.0f);
    f.params().setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 12.0f);
    // Calling the row's setup directly reads the two limit parameters and applies them to the
    // slider without a layout pass, so only the range logic is under test here.
    LoudnessPageRows::setupMarivaneGainSlider (*f.surface);
    EXPECT_NEAR (gain.valueToProportionOfLength (0.0), 0.5, 1e-6);
    EXPECT_EQ (gain.getTextValueSuffix(), " dB");
    f.params().setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, 0.0f);
    LoudnessPageRows::setupMarivaneGainSlider (*f.surface);
    // With the range linear from 0 to 12, a gain of 3 dB sits at 3 / 12 = 0.25 of the travel. Had
    // the earlier midpoint mapping stayed on the slider, this proportion would differ.
    EXPECT_NEAR (gain.valueToProportionOfLength (3.0), 0.25, 1e-6);
    // The host ranges keep the minimum at or below 0 and the maximum at or above: 0 is the collapsed
    // range they allow.
    f.params().setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, 0.0f);
    f.params().setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 0.0f);
    f.params().setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, 0.0f);
    // With both limits at 0 the span is 0, so the widening rule gives -0.01 to 0.01. The slider
    // needs a range that isn't empty even while it is disabled, and its value has to stay at 0
    // inside it.
    LoudnessPageRows::setupMarivaneGainSlider (*f.surface);
    EXPECT_FALSE (gain.isEnabled());
    EXPECT_NEAR (gain.getMinimum(), -0.01, 1e-6);
    EXPECT_NEAR (gain.getMaximum(), 0.01, 1e-6);
    EXPECT_NEAR (gain.getValue(), 0.0, 1e-6);
    // Opening the range again to 0 to 6 must enable the slider. The setup therefore has to set the
    // enabled flag in both directions, not only clear it when the range collapses.
    f.params().setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 6.0f);
    LoudnessPageRows::setupMarivaneGainSlider (*f.surface);
    EXPECT_TRUE (gain.isEnabled());
}

// The slider may show a clamped or rounded gain, but that figure must stay on the screen. With
// limits of -3 and 3, a stored 9 would show as 3 and a stored 0.004 as 0; if either went back to
// the store, opening a page would change the user's sound.
TEST (ProductPages, ShowingTheProductPageOrMiniModeNeverWritesAParameter)
{
    PagesFixture f;
    // A gain outside its range and a tiny one: a page that wrote its clamped value would store it.
    for (const float stored : { 9.0f, 0.004f })
    {
        SCOPED_TRACE (stored);
        f.params().setFloat (PARAM_FLOAT_MARIVANE_MIN, false, nullptr, -3.0f);
        f.params().setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 3.0f);
        f.params().setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, stored);
        f.params().setInt (PARAM_INT_CHANNEL_INDEX, 7, false, nullptr);
        f.synchronise();
        // The reference value is read back after the set-up has been synchronised and not taken
        // from the loop variable, so the comparison at the end holds for whatever the store and
        // the host parameter made of the number.
        const float before = f.params().getFloat (PARAM_FLOAT_MARIVANE_V3);
        const float hostBefore = f.processor.getFloatParameter (PARAM_FLOAT_MARIVANE_V3)->getValue();
        StoreWrites writes;
        // The listener is added only after the set-up, so the writes made by the test itself are
        // not counted against the page.
        f.params().addListener (&writes);
        for (int tab : { 0, 1, -1, 0 })
            f.show (tab);
        f.params().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
        writes = {};
        f.surface->setSize (200, 180);
        f.surface->updateLayout();
        DialogTestSupport::settle();
        // The listener is a local of this iteration while the store lives on, so it has to be
        // removed before the block ends. Removing it here also keeps the return from mini mode out
        // of the record.
        f.params().removeListener (&writes);
        f.params().setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
        f.surface->setSize (1024, 576);
        f.synchronise();
        EXPECT_TRUE (writes.floats.empty()) << "first: " << writes.floats.front();
        EXPECT_TRUE (writes.ints.empty()) << "first: " << writes.ints.front();
        // Both copies are compared, the store's value and the host parameter's normalised one,
        // because a write could reach either of them. The channel index must come through in the
        // same way and still be 7.
        EXPECT_EQ (f.params().getFloat (PARAM_FLOAT_MARIVANE_V3), before);
        EXPECT_EQ (f.processor.getFloatParameter (PARAM_FLOAT_MARIVANE_V3)->getValue(), hostBefore);
        EXPECT_EQ (f.params().getInt (PARAM_INT_CHANNEL_INDEX), 7);
    }
}

// The page skips its layout when nothing it reads has changed. The test makes that visible by
// emptying the bounds of one slider: a real pass puts them back, while a skipped one leaves them
// empty.
TEST (ProductPages, APassIsSkippedWhenNothingThePageReadsChanged)
{
    PagesFixture f;
    f.show (0);
    auto& attack = f.slider (PARAM_FLOAT_ATTACK_MS);
    const auto placedAt = attack.getBounds();
    ASSERT_FALSE (placedAt.isEmpty());
    // A marker the next real pass would undo.
    attack.setBounds ({});
    f.params().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 0.25f);
    // The flag is inverted and not set to a fixed value, so this is a real change whatever the
    // default is. Without that, the skip could be explained by nothing having changed at all.
    f.params().setBool (
        PARAM_BOOL_SHOW_THRESHOLDS, ! f.params().getBool (PARAM_BOOL_SHOW_THRESHOLDS), false, nullptr);
    f.show (0);
    EXPECT_TRUE (attack.getBounds().isEmpty()) << "a change the page does not read laid it out again";
    EXPECT_TRUE (attack.isVisible());
    // Each entry is a change the page has to notice. The changes add up, since none is undone
    // before the next one, so each entry must differ from the state the earlier ones left behind.
    struct Change
    {
        const char* label;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "channel mode", [&f] { f.params().setInt (PARAM_INT_CHANNEL_MODE, 1, false, nullptr); } },
        { "gain range", [&f] { f.params().setFloat (PARAM_FLOAT_MARIVANE_MAX, false, nullptr, 6.0f); } },
        { "theme colour", [&f] { f.params().setFloat (PARAM_FLOAT_SOURCE_R, false, nullptr, 0.5f); } },
        { "size", [&f] { f.surface->setSize (1100, 600); } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.label);
        // The pass of the previous entry restored the bounds, so the marker has to be set again.
        // It comes before the change so that a layout started by the change itself, as a resize
        // may do, is counted too.
        attack.setBounds ({});
        c.apply();
        f.show (0);
        EXPECT_FALSE (attack.getBounds().isEmpty());
    }
}

// The two mappings between leveler pages and tabs must be inverses wherever a tab exists. The
// standalone application has no page 3, so page 4 moves up to tab 3 there, while in the plug-in
// page and tab numbers agree. A page without a tab gives -1.
TEST (ProductPages, LevelerPagesOfThePluginAndTheStandaloneApplication)
{
    struct Case
    {
        bool standalone;
        int page, tab;
    };
    const Case pageToTab[] = {
        { false, 0, 0 }, { false, 3, 3 }, { false, 4, 4 }, { false, 5, -1 }, { false, -1, -1 },
        { true, 0, 0 },  { true, 2, 2 },  { true, 3, -1 }, { true, 4, 3 },   { true, 7, -1 },
    };
    for (const auto& c : pageToTab)
    {
        SCOPED_TRACE (juce::String (c.standalone ? "standalone " : "plug-in ") + juce::String (c.page));
        EXPECT_EQ (LoudnessPageRows::levelerPageToTabIndex (c.page, c.standalone), c.tab);
        // The way back is checked only for real tabs, because -1 stands for several pages and
        // cannot be turned back into one of them.
        if (c.tab >= 0)
        {
            EXPECT_EQ (LoudnessPageRows::tabIndexToLevelerPage (c.tab, c.standalone), c.page);
        }
    }
    // The standalone application has four tabs, 0 to 3, so tab 4 is already past the end there
    // although it is valid in the plug-in.
    EXPECT_EQ (LoudnessPageRows::tabIndexToLevelerPage (4, true), -1);
    EXPECT_EQ (LoudnessPageRows::tabIndexToLevelerPage (-1, false), -1);
    for (const bool standalone : { false, true })
    {
        // getLevelerPages takes no argument and follows the current application kind, so the kind
        // is switched for the length of this iteration. The scope object has to stay alive until
        // both checks have run.
        ScopedStandalone scope (standalone);
        EXPECT_EQ (LoudnessPageRows::getLevelerPages().size(), standalone ? 4u : 5u);
        // The surface's leveler tabs follow the same list.
        EXPECT_EQ (LoudnessGuiStandard::getLevelerTabNames (standalone).size(),
                   (int) LoudnessPageRows::getLevelerPages().size());
    }
}

// Mini mode has room for a single control, chosen by the mode: 0 and 3 show the gain slider, 1 and
// 2 the target SPL knob. The test also pins the exact rectangles, first for the shared gain
// placement and then for the small surface.
TEST (ProductPages, MiniModePlacesTheGainOrTheTargetSplKnob)
{
    PagesFixture f;
    auto& gain = f.slider (PARAM_FLOAT_MARIVANE_V3);
    auto& knob = f.slider (PARAM_FLOAT_TARGET_SPL);
    auto* gainLabel = f.surface->getLabel (LoudnessPageRows::getCaption (PARAM_FLOAT_MARIVANE_V3), "");
    auto* knobLabel = f.surface->getLabel (LoudnessPageRows::getCaption (PARAM_FLOAT_TARGET_SPL), "");

    LoudnessPageRows::placeMarivaneGain (*f.surface, { 20, 30, 300, 100 });
    // The gain column is 156 wide and centred in the area: (300 - 156) / 2 = 72, and 20 + 72 = 92.
    // The label takes 22 off the top, which leaves 100 - 22 = 78 for the slider.
    EXPECT_EQ (gainLabel->getBounds(), juce::Rectangle<int> (92, 30, 156, 22));
    EXPECT_EQ (gain.getBounds(), juce::Rectangle<int> (92, 52, 156, 78));
    EXPECT_EQ (gainLabel->getText(), "Marivane gain");

    struct Case
    {
        int mode;
        bool knobShown;
    };
    for (const auto& c : { Case { 0, false }, Case { 1, true }, Case { 2, true }, Case { 3, false } })
    {
        SCOPED_TRACE (c.mode);
        f.params().setInt (PARAM_INT_MARIVANE_MODE_V2, c.mode, false, nullptr);
        f.params().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
        f.synchronise();
        f.surface->setSize (200, 180);
        f.surface->updateLayout();
        // Exactly one of the two is visible. The loop goes from gain to knob and back to gain, so
        // each control must also be hidden again when the mode no longer asks for it.
        EXPECT_EQ (knob.isVisible(), c.knobShown);
        EXPECT_EQ (gain.isVisible(), ! c.knobShown);
        if (c.knobShown)
        {
            // The knob area is (10, 8, 148, 164): left of the meter's strip and inside the outline.
            EXPECT_EQ (knobLabel->getBounds(), juce::Rectangle<int> (10, 10, 148, 20));
            // The area loses 2 pixels at the top and at the bottom, so it runs from 10 to 170. The
            // label takes 20 of that, and the knob gets 170 - 30 = 140.
            EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (10, 30, 148, 140));
            EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        }
        else
        {
            // The area is only 148 wide, less than the column's 156, so the gain fills the width
            // and starts at x = 10. The heights add up to the full area: 22 + 142 = 164.
            EXPECT_EQ (gainLabel->getBounds(), juce::Rectangle<int> (10, 8, 148, 22));
            EXPECT_EQ (gain.getBounds(), juce::Rectangle<int> (10, 30, 148, 142));
        }
        const auto expand = f.surface->getIconButton ("Mini mode expand", "<fullscreen>", "")->getBounds();
        // The button that leads back to the full editor must not lie under the control, or the
        // user could not reach it in mini mode.
        EXPECT_FALSE (expand.intersects (c.knobShown ? knob.getBounds() : gain.getBounds()));
    }
}

TEST (ProductPages, ReferenceSplIsDisabledOnlyWhileAHeadphoneSignalPlays)
{
    PagesFixture f;
    struct Case
    {
        bool playing;
        int type;
        bool enabled;
    };
    // Both conditions are needed: a signal must be playing and its type must be 3 or 4. Type 3
    // alone leaves the row enabled, and so does playing type 0 or 1.
    const Case cases[] = { { false, 3, true }, { true, 1, true },  { true, 3, false },
                           { true, 4, false }, { false, 4, true }, { true, 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.playing) + " " + juce::String (c.type));
        // The rule is checked first as a plain function and then through the page, so a failure
        // shows whether the rule or its use on the surface has gone wrong. The slider and its
        // range box must change together.
        EXPECT_EQ (LoudnessPageRows::isHeadphoneCalibrationPlaying (c.playing, c.type), ! c.enabled);
        f.params().setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, c.type, false, nullptr);
        f.params().setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, c.playing, false, nullptr);
        f.show (0);
        EXPECT_EQ (f.slider (PARAM_FLOAT_REFERENCE_SPL).isEnabled(), c.enabled);
        EXPECT_EQ (
            f.surface->getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_REFERENCE_SPL)->isEnabled(),
            c.enabled);
    }
    f.params().setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, false, false, nullptr);
    f.synchronise();
}

// The width of an item is its measured text plus a fixed allowance for its kind. The same text is
// given to all four kinds, so once the text button's allowance is taken off, the remainder is the
// bare text width to which the others add 36 or 30.
TEST (ProductPages, SizedItemsAddTheirKindsAllowance)
{
    PagesFixture f;
    const auto font = f.surface->getFont();
    juce::TextButton text ("Calibrate SPL ...");
    juce::ToggleButton toggle ("Calibrate SPL ...");
    juce::Label label ({}, "Calibrate SPL ...");
    juce::ComboBox box;
    box.setTextWhenNothingSelected ("Calibrate SPL ...");
    const int measured = LoudnessPageRows::getSizedWidth (text, font) - LoudnessPageRows::textButtonAllowance;
    // This guards the comparisons below: a font that measured nothing would make every width equal
    // to its allowance and let them pass without proving anything.
    EXPECT_GT (measured, 40);
    EXPECT_EQ (LoudnessPageRows::getSizedWidth (toggle, font), measured + 36);
    EXPECT_EQ (LoudnessPageRows::getSizedWidth (label, font), measured + 36);
    EXPECT_EQ (LoudnessPageRows::getSizedWidth (box, font), measured + 30);
    // A combo box measures its selected item once it has one.
    box.addItem ("A", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    // The box now measures "A" and no longer the placeholder text. Even with its allowance of 30
    // added, that is narrower than the long caption on its own.
    EXPECT_LT (LoudnessPageRows::getSizedWidth (box, font), measured);
    juce::Slider other;
    // A kind the function does not handle gets the width 0, so a new kind of control in such a row
    // needs its own allowance first.
    EXPECT_EQ (LoudnessPageRows::getSizedWidth (other, font), 0);
}

//==============================================================================
// Product page.

TEST (ProductPages, ProductPageControlsByModeInThePluginAndTheStandalone)
{
    struct Case
    {
        int mode;
        bool gain, target, contour;
    };
    // The mode decides between the gain (0 and 3) and the target SPL (1 and 2). The contour column
    // is true for all four, so the contour and dynamics controls must stay placed whichever mode
    // is chosen.
    const Case cases[] = {
        { 0, true, false, true },
        { 1, false, true, true },
        { 2, false, true, true },
        { 3, true, false, true },
    };
    for (const bool standalone : { false, true })
    {
        // A new fixture is built for each application kind, because the set of leveler tabs
        // checked at the end depends on it. The modes then run on one surface, so a control left
        // over from the previous mode would be noticed.
        PagesFixture f (standalone);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (standalone ? "standalone, mode " : "plug-in, mode ") +
                          juce::String (c.mode));
            f.params().setInt (PARAM_INT_MARIVANE_MODE_V2, c.mode, false, nullptr);
            f.show (0);
            EXPECT_EQ (f.surface->pageId, LoudnessGuiTab::PAGE_PRODUCT);
            // Parameter-bound controls by mode; each is the control of its parameter.
            const struct
            {
                int index;
                bool shown;
            } floats[] = { { PARAM_FLOAT_MARIVANE_V3, c.gain },      { PARAM_FLOAT_TARGET_SPL, c.target },
                           { PARAM_FLOAT_REFERENCE_SPL, c.contour }, { PARAM_FLOAT_MARIVANE_MIN, c.contour },
                           { PARAM_FLOAT_MARIVANE_MAX, c.contour },  { PARAM_FLOAT_ATTACK_MS, c.contour },
                           { PARAM_FLOAT_RELEASE_MS, c.contour } };
            for (const auto& s : floats)
            {
                SCOPED_TRACE (PluginParams::getFloatId (s.index));
                // The slider carries its parameter's identifier as its name. This ties the control
                // to the right parameter and does not merely show that some slider is placed.
                EXPECT_EQ (f.slider (s.index).getName(), PluginParams::getFloatId (s.index));
                EXPECT_EQ (f.placed (f.slider (s.index)), s.shown);
            }
            EXPECT_EQ (
                f.placed (*f.surface->getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_TARGET_SPL)),
                c.target);
            EXPECT_EQ (f.placed (*f.surface->getPresets().getRangeComboBox (
                           LoudnessGuiStandard::RANGE_REFERENCE_SPL)),
                       c.contour);
            for (int index : { PARAM_INT_MARIVANE_MODE_V2, PARAM_INT_PHASE_MODE, PARAM_INT_SPL_CONTOUR_TYPE })
                EXPECT_EQ (f.placed (f.combo (index)), c.contour) << PluginParams::getIntId (index);
            EXPECT_EQ (f.placed (f.toggle (PARAM_BOOL_ADAPTIVE_SPL)), c.contour);
            // The top row is there in every mode.
            EXPECT_TRUE (f.placed (*f.surface->getPresets().getPresetBrowserButton()));
            EXPECT_TRUE (f.placed (*f.surface->getPresets().getPresetManagerButton()));
            EXPECT_TRUE (f.placed (f.combo (PARAM_INT_CHANNEL_MODE)));
            for (int type = 0; type < 3; ++type)
                EXPECT_TRUE (f.placed (*f.surface->getSharedControls().getOutputTypeButton (type)));
            EXPECT_EQ (f.surface->getGroup ("Contour", "")->isVisible(), c.contour);
            if (c.contour)
            {
                // Modes 0 and 3 stack Contour under the visualisation; 1 and 2 run it across the page.
                const auto viz = f.surface->getGroup ("Visualization", "")->getBounds();
                const auto contour = f.surface->getGroup ("Contour", "")->getBounds();
                const auto dynamics = f.surface->getGroup ("Dynamics", "")->getBounds();
                EXPECT_EQ (dynamics.getWidth(), 108);
                // The frame needs at least 100 pixels when it runs across the page and 74 when it
                // is stacked. These are lower bounds, so the frame may grow with the surface.
                EXPECT_GE (contour.getHeight(), c.target ? 100 : 74);
                EXPECT_EQ (contour.getRight() > dynamics.getX(), c.target);
                EXPECT_LE (viz.getRight(), dynamics.getX());
                // The contour rows stay inside their frame.
                for (int index : { PARAM_FLOAT_REFERENCE_SPL, PARAM_FLOAT_MARIVANE_MAX })
                    EXPECT_TRUE (contour.contains (f.slider (index).getBounds())) << index;
            }
        }
        // A control moved by the user writes its parameter (through its host attachment).
        f.params().setInt (PARAM_INT_MARIVANE_MODE_V2, 0, false, nullptr);
        f.show (0);
        // The synchronous notification runs the attachment inside this call, so the parameter can
        // be read on the next line without settling the message queue. The tolerance of 0.5 leaves
        // room for rounding on the way through the host's range.
        f.slider (PARAM_FLOAT_ATTACK_MS).setValue (123.0, juce::sendNotificationSync);
        EXPECT_NEAR (f.params().getFloat (PARAM_FLOAT_ATTACK_MS), 123.0f, 0.5f);
        // The leveler's tabs differ between the two.
        EXPECT_EQ (f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_LEVELER)->getNumTabs(),
                   standalone ? 4 : 5);
    }
}

TEST (ProductPages, ChannelModeAndOutputTypeRows)
{
    PagesFixture f;
    // The mode goes on and then off again, so the test also fails when the channel box appears
    // correctly but is not hidden afterwards.
    for (const int mode : { 0, 1, 0 })
    {
        f.params().setInt (PARAM_INT_CHANNEL_MODE, mode, false, nullptr);
        f.show (0);
        EXPECT_EQ (f.placed (*f.surface->getSharedControls().getChannelIndexComboBox()), mode == 1) << mode;
        if (mode == 1)
        {
            EXPECT_EQ (f.surface->getSharedControls().getChannelIndexComboBox()->getX(),
                       f.combo (PARAM_INT_CHANNEL_MODE).getRight() + 5);
        }
    }

    // "Bypass" and "Delta" toggle against "Normal"; exactly one is lit.
    struct Click
    {
        int button, expected;
    };
    // The rows form a sequence, each starting from the output type the previous one left. Clicking
    // 1 twice gives 1 and then 0, while 2 followed by 1 switches directly without passing through
    // 0. Clicking 0 while 0 is active changes nothing.
    const Click clicks[] = { { 1, 1 }, { 1, 0 }, { 2, 2 }, { 1, 1 }, { 2, 2 }, { 2, 0 }, { 0, 0 } };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE (juce::String (c.button) + " -> " + juce::String (c.expected));
        // The rule is evaluated before the click, because it needs the output type that is still
        // stored from the previous row.
        EXPECT_EQ (
            LoudnessProductPages::outputTypeAfterClick (c.button, f.params().getInt (PARAM_INT_OUTPUT_TYPE)),
            c.expected);
        // triggerClick only posts the click to the message queue, so the parameter and the button
        // states can be checked only after the queue has settled.
        f.surface->getSharedControls().getOutputTypeButton (c.button)->triggerClick();
        DialogTestSupport::settle();
        EXPECT_EQ (f.params().getInt (PARAM_INT_OUTPUT_TYPE), c.expected);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (f.surface->getSharedControls().getOutputTypeButton (b)->getToggleState(),
                       b == c.expected);
    }
    const auto a = f.surface->getSharedControls().getOutputTypeButton (0)->getBounds();
    const auto b = f.surface->getSharedControls().getOutputTypeButton (1)->getBounds();
    EXPECT_EQ (b.getX(), a.getRight() + 4);
}

TEST (ProductPages, RangeStripShowsForTheManualRangeOrTheKaiserWindow)
{
    // The plot keeps 12 pixels free at each side, 376 = 400 - 24, and ends 5 above the bottom, at
    // 315. With the flag set its top edge moves 6 pixels further down, from 39 to 45, and the
    // height shrinks by the same amount.
    EXPECT_EQ (LoudnessPageRows::getVizRect ({ 10, 20, 400, 300 }, true),
               juce::Rectangle<int> (22, 45, 376, 270));
    EXPECT_EQ (LoudnessPageRows::getVizRect ({ 10, 20, 400, 300 }, false),
               juce::Rectangle<int> (22, 39, 376, 276));
    PagesFixture f;
    struct Case
    {
        bool manual;
        int window;
    };
    // All four combinations are tried because the strip has two independent reasons to appear: the
    // manual range brings its three sliders, window type 4 brings the beta slider, and both can be
    // there together.
    for (const auto& c : { Case { false, 0 }, Case { true, 0 }, Case { false, 4 }, Case { true, 4 } })
    {
        SCOPED_TRACE (juce::String ((int) c.manual) + " " + juce::String (c.window));
        f.processor.getGlobals().manualVisualRange = c.manual;
        f.params().setInt (PARAM_INT_FFT_WINDOW_TYPE, c.window, false, nullptr);
        f.show (0);
        const bool kaiser = c.window == 4;
        EXPECT_EQ (f.placed (f.slider (PARAM_FLOAT_LOUDNESS_MIN)), c.manual);
        EXPECT_EQ (f.placed (f.slider (PARAM_FLOAT_LOUDNESS_MAX)), c.manual);
        EXPECT_EQ (f.placed (*f.surface->getRanges()->getSlider (6)), c.manual);
        EXPECT_EQ (f.placed (f.slider (PARAM_FLOAT_KAISER_BETA)), kaiser);
        if (c.manual)
        {
            EXPECT_LT (f.slider (PARAM_FLOAT_LOUDNESS_MIN).getRight(),
                       f.surface->getRanges()->getSlider (6)->getX() + 1);
        }
        if (c.manual && kaiser)
        {
            EXPECT_LT (f.slider (PARAM_FLOAT_LOUDNESS_MAX).getRight(),
                       f.slider (PARAM_FLOAT_KAISER_BETA).getX());
        }
        // The strip takes min(26, height) off the top of a rectangle.
        juce::Rectangle<int> r (0, 100, 300, 20);
        // The rectangle is passed by reference and loses what the strip uses. At a height of 20
        // the strip takes all of it, leaving height 0 at y = 120. Without a strip the rectangle
        // must come back unchanged, so the page can go on placing rows in it.
        LoudnessPageRows::setupRangeStrip (*f.surface, r);
        EXPECT_EQ (r.getHeight(), c.manual || kaiser ? 0 : 20);
        EXPECT_EQ (r.getY(), c.manual || kaiser ? 120 : 100);
    }
    f.processor.getGlobals().manualVisualRange = false;
}

// One slider writes two parameters, and listeners run after each single write, so they can see the
// pair half updated. The order of the two writes must therefore depend on the direction of the
// move.
TEST (ProductPages, RangeSliderWritesItsPairSoTheEngineNeverSeesMinAboveMax)
{
    PagesFixture f;
    struct OrderWatch : PluginParamsListener
    {
        explicit OrderWatch (LoudnessParams& p) : params (p) {}
        void floatChanged (int index, bool, float, float) override
        {
            // The check runs at every write of either limit, so it catches a state that lasts only
            // between the two writes. Equal values count as inverted too, and the flag stays set
            // once it has been raised.
            if (index == PARAM_FLOAT_LOUDNESS_MIN || index == PARAM_FLOAT_LOUDNESS_MAX)
                inverted |=
                    params.getFloat (PARAM_FLOAT_LOUDNESS_MIN) >= params.getFloat (PARAM_FLOAT_LOUDNESS_MAX);
        }
        void intChanged (int, int, int, bool) override {}
        void boolChanged (int, bool, bool, bool) override {}
        void allChanged() override {}
        LoudnessParams& params;
        bool inverted = false;
    } watch (f.params());
    auto& visual = *f.surface->getRanges()->getSlider (6);
    // Moves up past the stored max, down past the stored min, and a widening.
    const std::pair<float, float> moves[] = {
        { -60.0f, -40.0f }, { -20.0f, -5.0f }, { -80.0f, -70.0f }, { -90.0f, 0.0f }
    };
    f.params().addListener (&watch);
    for (const auto& [lo, hi] : moves)
    {
        SCOPED_TRACE (juce::String (lo) + " .. " + juce::String (hi));
        visual.setMinAndMaxValues (lo, hi, juce::sendNotificationSync);
        EXPECT_NEAR (f.params().getFloat (PARAM_FLOAT_LOUDNESS_MIN), lo, 1e-3);
        EXPECT_NEAR (f.params().getFloat (PARAM_FLOAT_LOUDNESS_MAX), hi, 1e-3);
    }
    // The watcher is declared after the fixture and is destroyed before it, so it has to leave the
    // store's listener list while both still exist.
    f.params().removeListener (&watch);
    EXPECT_FALSE (watch.inverted);
    const auto& slot = LoudnessGuiRanges::getSlots()[6];
    // A minimum of -10 lies above a maximum of -20, so the maximum must be written first. With -30
    // the pair stays in order and the minimum can go first.
    EXPECT_TRUE (LoudnessGuiRanges::writesMaxFirst (slot, -10.0f, -20.0f));
    EXPECT_FALSE (LoudnessGuiRanges::writesMaxFirst (slot, -30.0f, -20.0f));
}

//==============================================================================
// Loudness page.

TEST (ProductPages, LoudnessPageRowByTypeAndOptimisationState)
{
    struct Case
    {
        int type, state;
        bool weighting;
        const char* timer; // "" none
        bool reset;
    };
    // The type picks the row's extra button: 0 and 5 the momentary timer, 1, 2 and 7 the RMS
    // timer, 10 and 11 the reset, 3 and 9 none. The weighting box goes away for types without one
    // and in states 3 and 4. State 1 keeps it.
    const Case cases[] = {
        { 0, 0, true, "momentaryTimer", false },
        { 5, 0, true, "momentaryTimer", false },
        { 1, 0, true, "rmsTimer", false },
        { 2, 0, false, "rmsTimer", false },
        { 7, 0, false, "rmsTimer", false },
        { 3, 0, false, "", false },
        { 9, 0, false, "", false },
        { 10, 0, true, "", true },
        { 11, 0, true, "", true },
        { 0, 3, false, "momentaryTimer", false },
        { 10, 4, false, "", false },
        { 1, 1, true, "rmsTimer", false },
    };
    for (const bool standalone : { false, true })
    {
        PagesFixture f (standalone);
        auto* typeBox = dynamic_cast<juce::ComboBox*> (f.findNamed ("Loudness type combo box"));
        ASSERT_NE (typeBox, nullptr);
        auto* link = f.surface->getButton ("<link_off>", "channelLink");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (standalone ? "standalone " : "plug-in ") + "type " +
                          juce::String (c.type) + " state " + juce::String (c.state));
            f.params().setInt (PARAM_INT_LOUDNESS_TYPE_V2, c.type, false, nullptr);
            // The optimisation state lives in the engine and is not a parameter, so the page must
            // take it into account as well when it decides whether a new pass is needed.
            f.processor.getEngine().setOptimizationState (c.state);
            f.show (1);
            EXPECT_EQ (f.surface->pageId, LoudnessGuiTab::PAGE_LOUDNESS);
            EXPECT_TRUE (f.placed (*typeBox));
            // Combo box identifiers start at 1 because 0 means that nothing is selected. Type 7 is
            // the linked form of base type 2 and therefore selects identifier 3.
            EXPECT_EQ (typeBox->getSelectedId(), getBaseLoudnessType (c.type) + 1);
            EXPECT_TRUE (f.placed (*link));
            EXPECT_EQ (link->getToggleState(), isLinkedLoudnessType (c.type));
            EXPECT_EQ (link->getButtonText(),
                       LoudnessGuiTab::getIconText (isLinkedLoudnessType (c.type) ? "<link>" : "<link_off>"));
            EXPECT_EQ (f.placed (f.combo (PARAM_INT_IIR_CONTOUR_TYPE_V2)), c.weighting);
            const juce::String timer (c.timer);
            for (const char* id : { "momentaryTimer", "rmsTimer" })
            {
                auto* button = f.surface->getButton ("<timer>", id);
                EXPECT_EQ (f.placed (*button), timer == id) << id;
                if (timer == id)
                {
                    // In a state other than 0 the timer keeps its place in the row but is
                    // disabled, whereas the weighting box is removed altogether in states 3 and 4.
                    EXPECT_EQ (button->isEnabled(), c.state == 0);
                }
            }
            EXPECT_EQ (f.placed (*f.surface->getButton ("<reset>", "integratedReset")), c.reset);
            // The adaptive rows are on every pass.
            for (int index : { PARAM_BOOL_ADAPTIVE_STARTUP, PARAM_BOOL_ADAPTIVE_EDGES })
                EXPECT_TRUE (f.placed (f.toggle (index)));
            EXPECT_TRUE (f.placed (f.combo (PARAM_INT_ADAPTIVE_TYPE)));
            for (int index : { PARAM_FLOAT_ADAPTIVE_THRESHOLD,
                               PARAM_FLOAT_REFERENCE_OFFSET_MIN,
                               PARAM_FLOAT_REFERENCE_OFFSET_MAX })
                EXPECT_TRUE (f.placed (f.slider (index))) << index;
        }
        f.processor.getEngine().setOptimizationState (0);
    }
}

TEST (ProductPages, LoudnessTypeBoxAndLinkChangeOneHalfOfTheType)
{
    struct Case
    {
        int selectedId, current, afterSelection, afterLink;
    };
    // The base type is the identifier minus 1, and linking adds 5: identifier 5 gives 4, or 9 when
    // linked. Integrated, identifier 6, breaks this pattern and uses 10 and 11. A selection keeps
    // the current link, a click on the link button inverts it, and both are computed from the same
    // two inputs.
    const Case cases[] = {
        { 3, 5, 7, 2 },   // "RMS" while "Momentary (Linked)": "RMS (Linked)"; the link gives "RMS"
        { 6, 0, 10, 11 }, // integrated maps to 10 and 11
        { 6, 11, 11, 10 }, { 0, 8, 8, 3 }, // no selection keeps the base
        { 5, 2, 4, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.selectedId) + " " + juce::String (c.current));
        EXPECT_EQ (LoudnessProductPages::loudnessTypeAfterSelection (c.selectedId, c.current),
                   c.afterSelection);
        EXPECT_EQ (LoudnessProductPages::loudnessTypeAfterLinkClick (c.selectedId, c.current), c.afterLink);
    }

    PagesFixture f;
    f.params().setInt (PARAM_INT_LOUDNESS_TYPE_V2, 5, false, nullptr);
    f.show (1);
    auto* typeBox = dynamic_cast<juce::ComboBox*> (f.findNamed ("Loudness type combo box"));
    ASSERT_NE (typeBox, nullptr);
    // The order of the items in the list is not the order of their identifiers: integrated stands
    // at index 2 but has identifier 6, while identifier 3 is RMS. Code working on this box should
    // select by identifier and not by position.
    EXPECT_EQ (typeBox->getItemText (2), "LUFS Integrated");
    typeBox->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.params().getInt (PARAM_INT_LOUDNESS_TYPE_V2), 7);
    // This pass lets the box and the link button take up type 7 before the click. Unlinking then
    // gives 2, the plain RMS type.
    f.show (1);
    f.surface->getButton ("<link_off>", "channelLink")->triggerClick();
    DialogTestSupport::settle();
    EXPECT_EQ (f.params().getInt (PARAM_INT_LOUDNESS_TYPE_V2), 2);

    // Another page hides the box the loudness page owns.
    f.show (0);
    EXPECT_FALSE (typeBox->isVisible());
}

TEST (ProductPages, LoudnessPageLookaheadAndAdaptiveRules)
{
    PagesFixture f;
    struct Case
    {
        float budget;
        int lookaheadMode, adaptiveType;
        bool lookaheadShown, lookaheadEnabled, thresholdEnabled;
    };
    // The budget decides whether the look-ahead slider is shown, and the look-ahead mode whether
    // it is enabled. With a budget of 0 it is disabled even in mode 1. The threshold depends on
    // the adaptive type alone, so it stays enabled in the last row.
    const Case cases[] = {
        { 4800.0f, 1, 1, true, true, true },
        { 4800.0f, 0, 0, true, false, false },
        { 0.0f, 1, 1, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.budget) + " " + juce::String (c.lookaheadMode));
        setLookaheadBudget (f.params(), c.budget);
        f.params().setInt (PARAM_INT_LOOKAHEAD_MODE_V2, c.lookaheadMode, false, nullptr);
        f.params().setInt (PARAM_INT_ADAPTIVE_TYPE, c.adaptiveType, false, nullptr);
        f.show (1);
        // The remaining checks make sense only if the engine has really taken over the budget, so
        // the case stops here when it has not.
        ASSERT_EQ (f.processor.getEngine().getLookaheadBudget() > 0, c.budget > 0.0f);
        auto& lookahead = f.slider (PARAM_FLOAT_LOOKAHEAD_MS_V2);
        EXPECT_EQ (f.placed (lookahead), c.lookaheadShown);
        EXPECT_EQ (lookahead.isEnabled(), c.lookaheadEnabled);
        EXPECT_EQ (lookahead.getTextValueSuffix(), " ms");
        EXPECT_EQ (f.slider (PARAM_FLOAT_ADAPTIVE_THRESHOLD).isEnabled(), c.thresholdEnabled);
        EXPECT_GE (f.surface->getGroup ("Adaptive SPL", "")->getHeight(), c.lookaheadShown ? 78 - 4 : 52 - 4);
        // Every row of the three groups lies inside its frame.
        for (const char* group : { "Loudness window", "Adaptive window", "Adaptive SPL" })
            EXPECT_TRUE (f.surface->getGroup (group, "")->isVisible()) << group;
        EXPECT_TRUE (f.surface->getGroup ("Adaptive SPL", "")
                         ->getBounds()
                         .contains (f.slider (PARAM_FLOAT_REFERENCE_OFFSET_MAX).getBounds()));
    }
    // The look-ahead adds one row of 26 pixels to the frame's minimum height: 52 + 26 = 78.
    EXPECT_EQ (LoudnessProductPages::adaptiveSplMinHeight (0), 52);
    EXPECT_EQ (LoudnessProductPages::adaptiveSplMinHeight (1), 78);
}

// The window duration slider normally sits hidden on the surface and is moved into the menu while
// the menu is open. When the menu closes it must return to the surface and be hidden again,
// otherwise later passes would work on a slider that has no place there.
TEST (ProductPages, WindowDurationPopupLendsItsSliderAndGivesItBack)
{
    PagesFixture f;
    f.params().setInt (PARAM_INT_LOUDNESS_TYPE_V2, 2, false, nullptr);
    f.show (1);
    auto& rms = f.slider (PARAM_FLOAT_RMS_WINDOW_MS);
    auto* button = f.surface->getButton ("<timer>", "rmsTimer");
    EXPECT_EQ (button->getTooltip(), "Set RMS window duration");
    button->triggerClick();
    DialogTestSupport::settle();
    EXPECT_EQ (rms.getTextValueSuffix(), " ms");
    EXPECT_NE (rms.getParentComponent(), f.surface.get()) << "the menu holds the slider";
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu closes through the message queue, so the slider's parent can be checked only after
    // the queue has settled.
    DialogTestSupport::settle();
    EXPECT_EQ (rms.getParentComponent(), f.surface.get());
    EXPECT_FALSE (rms.isVisible());
}

//==============================================================================
// Limiter page.

TEST (ProductPages, LimiterPageFollowsTheModeAndTheThresholdLink)
{
    struct Case
    {
        int mode;
        bool linked;
        bool thresholdEnabled, ceilingEnabled, linkEnabled;
        const char* suffix;
    };
    // Mode 0 disables every control but the mode box. In the other modes the threshold and the
    // look-ahead are enabled, and the ceiling only while it is not linked to the threshold. Mode 2
    // changes the unit from dBTP to dBFS. The last row repeats mode 1 unlinked, so the ceiling has
    // to become enabled again.
    const Case cases[] = {
        { 0, false, false, false, false, " dBTP" },
        { 1, true, true, false, true, " dBTP" },
        { 2, false, true, true, true, " dBFS" },
        { 1, false, true, true, true, " dBTP" },
    };
    for (const bool standalone : { false, true })
    {
        PagesFixture f (standalone);
        auto* link = f.surface->getIconButton (
            PluginParams::getBoolLabel (PARAM_BOOL_THRESHOLD_LINK), "<sync_disabled>", "");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (standalone ? "standalone " : "plug-in ") + juce::String (c.mode) +
                          " " + juce::String ((int) c.linked));
            f.params().setInt (PARAM_INT_LIMITER_MODE, c.mode, false, nullptr);
            f.params().setBool (PARAM_BOOL_THRESHOLD_LINK, c.linked, false, nullptr);
            f.show (LoudnessGuiTab::limiterTabIndex);
            EXPECT_EQ (f.surface->pageId, LoudnessGuiTab::PAGE_LIMITER);
            auto& threshold = f.slider (PARAM_FLOAT_LIMITER_THRESHOLD);
            auto& ceiling = f.slider (PARAM_FLOAT_LIMITER_CEILING);
            auto& lookahead = f.slider (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
            // The casts give all five pointers the same type, which the braced list needs because
            // sliders, a combo box and a button are mixed in it.
            for (auto* c2 : { (juce::Component*) &threshold,
                              (juce::Component*) &ceiling,
                              (juce::Component*) &lookahead,
                              (juce::Component*) &f.combo (PARAM_INT_LIMITER_MODE),
                              (juce::Component*) link })
                EXPECT_TRUE (f.placed (*c2)) << c2->getName();
            EXPECT_EQ (threshold.isEnabled(), c.thresholdEnabled);
            EXPECT_EQ (lookahead.isEnabled(), c.thresholdEnabled);
            EXPECT_EQ (ceiling.isEnabled(), c.ceilingEnabled);
            EXPECT_EQ (link->isEnabled(), c.linkEnabled);
            EXPECT_EQ (link->getButtonText(),
                       LoudnessGuiTab::getIconText (c.linked ? "<sync>" : "<sync_disabled>"));
            EXPECT_EQ (threshold.getTextValueSuffix(), c.suffix);
            EXPECT_EQ (ceiling.getTextValueSuffix(), c.suffix);
            EXPECT_EQ (lookahead.getTextValueSuffix(), " ms");
            // The link button lines up under the mode box.
            EXPECT_EQ (link->getX(), f.combo (PARAM_INT_LIMITER_MODE).getX());
            EXPECT_EQ (link->getWidth(), 250);
        }
        // Without host parameters the limiter's sliders read in decibels below 0 and a few milliseconds;
        // with a look-ahead budget a double click returns to 3 ms.
        setLookaheadBudget (f.params(), 480.0f);
        f.show (LoudnessGuiTab::limiterTabIndex);
        EXPECT_EQ (f.slider (PARAM_FLOAT_LIMITER_THRESHOLD).getMaximum(), 0.0);
        EXPECT_EQ (f.slider (PARAM_FLOAT_LIMITER_CEILING).getMinimum(), -60.0);
        // The unit is dBTP here because the last case above left the limiter in mode 1.
        EXPECT_EQ (f.slider (PARAM_FLOAT_LIMITER_THRESHOLD).getTextFromValue (-1.0), "-1.00 dBTP");
        EXPECT_TRUE (f.slider (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS).isDoubleClickReturnEnabled());
        EXPECT_EQ (f.slider (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS).getDoubleClickReturnValue(), 3.0);
        // The link button flips "thresholdLink".
        const bool before = f.params().getBool (PARAM_BOOL_THRESHOLD_LINK);
        link->triggerClick();
        DialogTestSupport::settle();
        EXPECT_NE (f.params().getBool (PARAM_BOOL_THRESHOLD_LINK), before);
    }
    struct Reset
    {
        double start, end, value;
    };
    // The reset value is 3 ms, limited to the slider's range: a range of 0 to 2 gives 2, and a
    // range of 4 to 10 gives 4. The double click therefore cannot ask for a value the slider does
    // not have.
    for (const auto& r : { Reset { 0.0, 10.0, 3.0 }, Reset { 0.0, 2.0, 2.0 }, Reset { 4.0, 10.0, 4.0 } })
        EXPECT_EQ (LoudnessProductPages::limiterLookaheadResetValue (r.start, r.end), r.value);
}

//==============================================================================
// Leveler mode buttons.

TEST (ProductPages, LevelerModeButtonsStepBothWays)
{
    struct Step
    {
        int from;
        bool backward;
        int to;
    };
    // The contour modes run from 0 to 4 and wrap round at both ends. An index outside that range
    // enters the cycle at the end that fits the direction: 7 gives 0 forward and 4 backward.
    for (const auto& s : { Step { 0, true, 4 },
                           Step { 4, false, 0 },
                           Step { 2, false, 3 },
                           Step { 7, false, 0 },
                           Step { 7, true, 4 },
                           Step { -1, false, 0 } })
        EXPECT_EQ (LoudnessLevelerButtons::stepContourMode (s.from, s.backward), s.to) << s.from;
    EXPECT_STREQ (LoudnessLevelerButtons::getContourModeText (7), "K-weighting");
    EXPECT_STREQ (LoudnessLevelerButtons::getContourModeText (3), "A-Weighting");
    // The limiter modes do not step in numerical order: forward goes 0, 2, 1 and back to 0, and
    // backward goes the other way. An unknown mode such as 9 steps as if it were 0, which gives 2.
    for (const auto& s : { Step { 0, false, 2 },
                           Step { 2, false, 1 },
                           Step { 1, false, 0 },
                           Step { 0, true, 1 },
                           Step { 1, true, 2 },
                           Step { 2, true, 0 },
                           Step { 9, false, 2 } })
        EXPECT_EQ (LoudnessLevelerButtons::stepLimiterMode (s.from, s.backward), s.to) << s.from;

    using LoudnessLevelerButtons::CompensationState;
    struct State
    {
        bool learning;
        float delta;
        CompensationState state;
        const char* text;
    };
    // Learning wins over any stored delta. Otherwise a magnitude below 0.01 counts as nothing
    // stored, while exactly 0.01 already counts as stored. NaN must also end up as stored, so that
    // the button offers a reset. It fails every ordered comparison, so turning the condition round
    // would change this case.
    for (const auto& s : { State { true, 0.0f, CompensationState::learning, "Lock" },
                           State { false, 0.004f, CompensationState::idle, "Learn" },
                           State { false, -0.01f, CompensationState::stored, "Reset" },
                           State { false, std::nanf (""), CompensationState::stored, "Reset" } })
    {
        EXPECT_EQ (LoudnessLevelerButtons::getCompensationState (s.learning, s.delta), s.state) << s.text;
        EXPECT_EQ (LoudnessLevelerButtons::getCompensationActionText (s.state), s.text);
    }

    // On a surface: the buttons write their parameters and follow them.
    PagesFixture f;
    f.params().setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);
    f.params().setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, 4, false, nullptr);
    // The call is made for its effect: it brings the button's text and enabled state in line with
    // the parameters and the engine. The test calls it again after changing the engine's state for
    // the same reason.
    LoudnessLevelerButtons::getRowContourMode (*f.surface);
    auto* contour = f.surface->getButton ("LUFS", "contourMode");
    EXPECT_EQ (contour->getButtonText(), "C-Weighting");
    contour->triggerClick();
    DialogTestSupport::settle();
    // Mode 4 is the last one, so a step forward wraps round to 0.
    EXPECT_EQ (f.params().getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2), 0);
    f.processor.getEngine().setOptimizationState (3);
    LoudnessLevelerButtons::getRowContourMode (*f.surface);
    EXPECT_FALSE (contour->isEnabled());
    contour->triggerClick();
    DialogTestSupport::settle();
    EXPECT_EQ (f.params().getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2), 0) << "an optimisation result blocks it";
    f.processor.getEngine().setOptimizationState (0);

    juce::TextButton action;
    f.params().setBool (PARAM_BOOL_COMPENSATION_LEARN, false, false, nullptr);
    f.params().setFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, false, nullptr, 0.004f);
    // This call also connects the button: the clicks below change the parameters and refresh the
    // text without a second sync. The starting delta of 0.004 is below the limit of 0.01, so the
    // button offers "Learn" and not "Reset".
    LoudnessLevelerButtons::syncCompensationActionButton (*f.surface, action);
    EXPECT_EQ (action.getButtonText(), "Learn");
    action.triggerClick();
    DialogTestSupport::settle();
    EXPECT_TRUE (f.params().getBool (PARAM_BOOL_COMPENSATION_LEARN)) << "learning, not a reset";
    EXPECT_EQ (action.getButtonText(), "Lock");
    // The delta is changed while learning is still on, as if a measurement had arrived. The next
    // click then ends learning and keeps the 1.5, so the button moves on to "Reset", and only the
    // click after that writes 0.
    f.params().setFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, false, nullptr, 1.5f);
    action.triggerClick();
    DialogTestSupport::settle();
    EXPECT_FALSE (f.params().getBool (PARAM_BOOL_COMPENSATION_LEARN));
    EXPECT_EQ (action.getButtonText(), "Reset");
    action.triggerClick();
    DialogTestSupport::settle();
    EXPECT_EQ (f.params().getFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), 0.0f);
    EXPECT_EQ (action.getButtonText(), "Learn");
}

} // namespace MARIVANE_UNITY_ID
