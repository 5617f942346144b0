// The components of optional features (compiled, never constructed by this product): the chip-row
// geometry, hit test and painter shared by the limiter chips and the equalizer, the limiter chips on the
// engine's loudness-type flags, and the equalizer's chips, axes, node hit test and mouse editing. Host
// defaults the product does not register come through an overridable lookup.

#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/optional/LoudnessEQComponent.h"
#include "loudness/gui/optional/LoudnessLimiterChipComponent.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <map>

namespace MARIVANE_UNITY_ID
{
namespace
{
using Kind = RecordingGraphicsContext::Kind;

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
juce::ModifierKeys leftWith (int flags)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | flags);
}

/** A processor with an observer attached to it, as a host of the optional components would own. */
struct Owner
{
    Owner()
    {
        processor.addObserver (&observer);
        observer.interfaces.lookAndFeelManager = &manager;
    }
    ~Owner() { processor.removeObserver (&observer); }
    LoudnessParams& params() { return *observer.interfaces.engineParams; }

    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    PluginLookAndFeelManager manager;
    LoudnessInterfaceObserver observer { "OptionalOwner" };
};

/** Host defaults for parameters that this product does not register with the host. */
struct FixedDefaults : LoudnessOptional::HostParameterLookup
{
    std::map<int, float> defaults;
    std::optional<LoudnessOptional::HostFloat> findFloat (const LoudnessInterfacePointers& interfaces,
                                                          int index) const override
    {
        const auto found = defaults.find (index);
        if (interfaces.processor == nullptr || found == defaults.end())
            return std::nullopt;
        return LoudnessOptional::HostFloat { { 0.0f, 30000.0f }, found->second };
    }
};
} // namespace

TEST (OptionalChipRows, GeometrySwitchAreaAndHitTest)
{
    using namespace LoudnessChips;
    // Chips split the row equally with a 1 px inset on every side.
    EXPECT_EQ (getChipBounds ({ 10, 20, 300, 24 }, 2, 3), juce::Rectangle<float> (211, 21, 98, 22));
    EXPECT_TRUE (getChipBounds ({ 10, 20, 300, 24 }, 0, 0).isEmpty());

    // Switch widths: proportional below 18 px, at least 18 once 0.38 w reaches it, at most 30 and 0.92 h.
    const struct
    {
        float w, h, expected;
        const char* label;
    } widths[] = {
        { 40.0f, 22.0f, 15.2f, "0.38 w below 18" },   { 50.0f, 22.0f, 19.0f, "0.38 w" },
        { 50.0f, 10.0f, 18.0f, "low chip keeps 18" }, { 100.0f, 40.0f, 30.0f, "at most 30" },
        { 100.0f, 22.0f, 20.24f, "at most 0.92 h" },  { 0.0f, 22.0f, 0.0f, "empty chip" },
    };
    for (const auto& c : widths)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (getChipToggleBounds ({ 0, 0, c.w, c.h }).getWidth(), c.expected, 1e-4f);
    }

    // A 39 px chip has no switch (the whole chip selects); at 40 px its left part switches. The 1 px gaps
    // between chips and points outside the row hit nothing.
    const struct
    {
        float rowWidth;
        juce::Point<float> point;
        int index;
        Part part;
        const char* label;
    } hits[] = {
        { 82.0f, { 3.0f, 10.0f }, 0, PART_LABEL, "39 px chip: no switch" },
        { 84.0f, { 3.0f, 10.0f }, 0, PART_SWITCH, "40 px chip: switch" },
        { 84.0f, { 30.0f, 10.0f }, 0, PART_LABEL, "40 px chip: label" },
        { 84.0f, { 42.2f, 10.0f }, -1, PART_NONE, "gap between chips" },
        { 84.0f, { 50.0f, 10.0f }, 1, PART_SWITCH, "second chip's switch" },
        { 84.0f, { 84.0f, 10.0f }, -1, PART_NONE, "right edge excluded" },
        { 84.0f, { 10.0f, -1.0f }, -1, PART_NONE, "above the row" },
    };
    for (const auto& c : hits)
    {
        SCOPED_TRACE (c.label);
        const auto hit = hitTestChipRow ({ 0, 0, c.rowWidth, 22 }, 2, true, c.point);
        EXPECT_EQ (hit.index, c.index);
        EXPECT_EQ (hit.part, c.part);
    }
    EXPECT_EQ (hitTestChipRow ({ 0, 0, 84, 22 }, 2, false, { 3, 10 }).part, PART_LABEL)
        << "row without switches";
}

TEST (OptionalChipRows, PainterDimsDisabledAndOffChipsAndDrawsNothingForAnEmptyRow)
{
    const auto a = juce::Colour (0xfff1f1f1), b = juce::Colour (0xff4a4f54);
    const auto shadowAlpha = [&] (const ChipLabel& chip) {
        RecordingGraphicsContext context ({ 0, 0, 200, 40 });
        juce::Graphics g (context);
        LoudnessChips::drawChipRow (g, { 0, 0, 100, 30 }, { chip }, a, b);
        const auto ops = context.getOperations();
        EXPECT_FALSE (ops.empty());
        return ops.empty() ? 0.0f : ops.front().getAlpha();
    };
    EXPECT_NEAR (shadowAlpha ({ 0, "On", false, true, true, 1 }), 0.18f, 1e-3f);
    EXPECT_NEAR (shadowAlpha ({ 0, "Dim", false, true, false, 1 }), 0.18f * 0.38f, 2e-3f) << "disabled: 0.38";

    // A kind-1 switch chip shows a filled knob (alpha 0.88) while on and a hollow ring (alpha 0.42)
    // while off.
    const auto knobAlphas = [&] (bool on) {
        RecordingGraphicsContext context ({ 0, 0, 200, 40 });
        juce::Graphics g (context);
        LoudnessChips::drawChipRow (g, { 0, 0, 100, 30 }, { { 0, "X", false, on, true, 1 } }, a, b);
        std::vector<float> alphas;
        for (const auto& op : context.getOperations())
            if (op.kind == Kind::fillPath && op.bounds.getWidth() > 5.0f && op.bounds.getWidth() < 11.0f &&
                op.bounds.getHeight() > 5.0f && op.bounds.getHeight() < 11.0f)
                alphas.push_back (op.getAlpha());
        return alphas;
    };
    const auto onKnob = knobAlphas (true), offKnob = knobAlphas (false);
    ASSERT_FALSE (onKnob.empty());
    ASSERT_FALSE (offKnob.empty());
    EXPECT_NEAR (onKnob.front(), 0.88f, 0.01f);
    EXPECT_NEAR (offKnob.front(), 0.42f, 0.01f);

    RecordingGraphicsContext empty ({ 0, 0, 200, 40 });
    juce::Graphics g (empty);
    LoudnessChips::drawChipRow (g, { 0, 0, 0, 30 }, { { 0, "X", false, true, true, 0 } }, a, b);
    LoudnessChips::drawChipRow (g, { 0, 0, 100, 30 }, {}, a, b);
    EXPECT_TRUE (empty.getOperations().empty()) << "zero width or no chips draw nothing";
}

TEST (OptionalLimiterChips, TypeSwitchesSelectionAndPassThrough)
{
    Owner owner;
    LoudnessLimiterChipComponent chips (owner.observer);
    chips.setBounds (0, 0, 600, 80);
    chips.setFrameBounds ({ 0, 0, 600, 80 });
    chips.setRows ({ 0, 10, 600, 24 }, { 0, 40, 200, 24 });
    std::vector<int> notified;
    chips.onChipSelected = [&] (int code) { notified.push_back (code); };

    const juce::StringArray texts { "Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak" };
    ASSERT_EQ (chips.getChipCount (0), 6);
    ASSERT_EQ (chips.getChipCount (1), 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (chips.getChipText (chips.getChipCode (0, i)), texts[i]) << i;
    EXPECT_EQ (chips.getChipText (6), "Gain & Response");
    EXPECT_EQ (chips.getChipText (7), "Compensation");

    // Chip 2 of row 0 is momentary (code 0): its switch flips enableMomentary, its label selects it.
    const auto momentarySwitch = juce::Point<float> (200.0f + 5.0f, 20.0f);
    const auto momentaryLabel = juce::Point<float> (200.0f + 70.0f, 20.0f);
    const auto before = owner.params().getBool (PARAM_BOOL_ENABLE_MOMENTARY);
    chips.mouseDown (makeMouseEvent (chips, momentarySwitch, left));
    EXPECT_NE (owner.params().getBool (PARAM_BOOL_ENABLE_MOMENTARY), before) << "switch toggles the type";
    EXPECT_EQ (chips.isChipOn (0), ! before);
    EXPECT_TRUE (notified.empty()) << "a switch does not select";

    chips.mouseDown (makeMouseEvent (chips, momentaryLabel, left));
    chips.mouseDown (makeMouseEvent (chips, { 150.0f, 50.0f }, left)); // "Compensation"
    chips.mouseDown (makeMouseEvent (chips, { 150.0f, 50.0f }, left)); // again: clears
    chips.mouseDown (
        makeMouseEvent (chips, momentaryLabel, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (notified, (std::vector<int> { 0, 7, -1 })) << "right clicks do nothing";
    EXPECT_EQ (owner.params().getBool (PARAM_BOOL_ENABLE_MOMENTARY), ! before);

    // The component takes points within 2 px of a row, but such a point selects nothing; elsewhere
    // clicks pass through.
    EXPECT_TRUE (chips.hitTest (300, 9));
    EXPECT_FALSE (chips.hitTest (300, 37));
    EXPECT_FALSE (chips.hitTest (400, 50)) << "right of row 1";
    chips.mouseDown (makeMouseEvent (chips, { 300.0f, 9.0f }, left));
    EXPECT_EQ (notified.size(), 3u);

    // "Compensation" lights while learning or with a correction of at least 0.01 dB; "Gain & Response"
    // never does.
    const struct
    {
        bool learn;
        float delta;
        bool on;
    } compensation[] = {
        { false, 0.0f, false }, { true, 0.0f, true }, { false, 0.0099f, false }, { false, -0.01f, true }
    };
    for (const auto& c : compensation)
    {
        owner.params().setBool (PARAM_BOOL_COMPENSATION_LEARN, c.learn, false, nullptr);
        owner.params().setFloat (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, false, nullptr, c.delta);
        EXPECT_EQ (chips.isChipOn (7), c.on) << c.learn << " " << c.delta;
        EXPECT_FALSE (chips.isChipOn (6));
    }

    chips.setComponentActive (false);
    EXPECT_EQ (chips.getChipCount (0), 0);
    EXPECT_FALSE (chips.hitTest (300, 20)) << "inactive: no chips, no clicks";
    chips.setSelection (9);
    EXPECT_EQ (chips.getSelectedChip(), -1) << "codes above 7 are none";
}

TEST (OptionalEqualizer, AxesMapTheirEndsAndLimitGain)
{
    const juce::Rectangle<float> g { 10, 20, 400, 200 };
    const struct
    {
        float q, y;
    } qAxis[] = {
        { 20.0f, 20.0f }, { 0.707f, 120.0f }, { 0.2f, 220.0f }, { 50.0f, 20.0f }, { 0.1f, 220.0f }
    };
    for (const auto& c : qAxis)
        EXPECT_NEAR (LoudnessEQComponent::qToY (g, c.q), c.y, 0.05f) << c.q;
    for (const float y : { 20.0f, 60.0f, 120.0f, 170.0f, 220.0f })
        EXPECT_NEAR (LoudnessEQComponent::qToY (g, LoudnessEQComponent::yToQ (g, y)), y, 0.05f) << y;
    EXPECT_NEAR (LoudnessEQComponent::yToQ (g, 0.0f), 20.0f, 1e-3f);
    EXPECT_NEAR (LoudnessEQComponent::yToQ (g, 400.0f), 0.2f, 1e-4f);

    // The gain axis spans -30..+30 dB, but gains are limited to -15..+15: the outer quarters map to the
    // limits.
    const struct
    {
        float y, gain;
    } gains[] = { { 20.0f, 15.0f }, { 60.0f, 15.0f },   { 70.0f, 15.0f },
                  { 120.0f, 0.0f }, { 200.0f, -15.0f }, { 300.0f, -15.0f } };
    for (const auto& c : gains)
        EXPECT_NEAR (LoudnessEQComponent::yToGain (g, c.y), c.gain, 1e-4f) << c.y;
    EXPECT_FLOAT_EQ (LoudnessEQComponent::gainToY (g, 0.0f), 120.0f);
    EXPECT_FLOAT_EQ (LoudnessEQComponent::gainToY (g, 40.0f), 20.0f);
    EXPECT_EQ (LoudnessEQComponent::yToGain ({ 0, 0, 10, 0 }, 5.0f), 0.0f);
}

TEST (OptionalEqualizer, ChipsNodesPressDragWheelAndReset)
{
    Owner owner;
    FixedDefaults lookup;
    lookup.defaults = { { PARAM_FLOAT_EQ_BAND1_FREQ + 2, 1000.0f },
                        { PARAM_FLOAT_EQ_BAND1_GAIN + 2, 0.0f },
                        { PARAM_FLOAT_EQ_BAND1_Q + 2, 0.707f },
                        { PARAM_FLOAT_EQ_UTIL_HP_FREQ, 30.0f },
                        { PARAM_FLOAT_EQ_UTIL_HP_Q, 0.707f } };
    LoudnessEQComponent eq (owner.observer, lookup);
    eq.setBounds (0, 0, 600, 400);
    eq.setGraphBounds ({ 0, 100, 600, 300 });
    eq.setRowBounds ({ 0, 0, 600, 30 }, { 0, 40, 300, 30 });
    std::vector<int> selections;
    int changes = 0;
    eq.onChipSelected = [&] (int code) { selections.push_back (code); };
    eq.onParametersChanged = [&] { ++changes; };

    // Chip row 0's switches are the filters' enable parameters.
    const struct
    {
        int code, parameter;
    } switches[] = { { 0, PARAM_BOOL_EQ_UTIL_HP_ENABLED },
                     { 3, PARAM_BOOL_EQ_BAND1_ENABLED + 2 },
                     { 9, PARAM_BOOL_EQ_UTIL_LP_ENABLED } };
    for (const auto& c : switches)
    {
        SCOPED_TRACE (c.code);
        const auto before = owner.params().getBool (c.parameter);
        EXPECT_TRUE (eq.clickChip ({ (float) c.code * 60.0f + 4.0f, 15.0f }));
        EXPECT_NE (owner.params().getBool (c.parameter), before);
        EXPECT_EQ (eq.isChipOn (c.code), ! before);
    }
    EXPECT_EQ (eq.getChipText (12), "ADP");
    EXPECT_FALSE (eq.setChipOn (12, true)) << "row-1 chips have no switch";

    // Band 3 (code 3) at 1 kHz / +6 dB, the others parked far away; HP at 1.1 kHz, close to it.
    for (int band = 0; band < 8; ++band)
    {
        eq.setBandFrequency (band, 20.0f);
        eq.setBandGain (band, -15.0f);
        eq.setBandEnabled (band, false);
    }
    eq.setBandFrequency (2, 1000.0f);
    eq.setBandGain (2, 6.0f);
    eq.setBandQ (2, 2.0f);
    eq.setUtilityFrequency (0, 20.0f);
    eq.setUtilityQ (0, 0.707f);
    eq.setUtilityFrequency (9, 20000.0f);
    const auto band3 = eq.getNodePosition (3);
    const auto hp = eq.getNodePosition (0);
    EXPECT_NEAR (band3.y, 100.0f + 300.0f * (1.0f - 36.0f / 60.0f), 0.01f);
    EXPECT_EQ (eq.nodeAt (band3 + juce::Point<float> (9.9f, 0.0f)), 3);
    EXPECT_EQ (eq.nodeAt (band3 + juce::Point<float> (10.1f, 0.0f)), -1) << "bands need 10 px";
    EXPECT_EQ (eq.nodeAt (hp + juce::Point<float> (11.9f, 0.0f)), 0) << "utility nodes reach 12 px";
    eq.setUtilityFrequency (0, eq.xToFrequency (eq.getGraphBounds(), band3.x + 6.0f));
    eq.setUtilityQ (0, LoudnessEQComponent::yToQ (eq.getGraphBounds(), band3.y));
    EXPECT_EQ (eq.nodeAt (band3), 0) << "HP wins over a band within 12 px";
    eq.setUtilityFrequency (0, 20.0f);
    eq.setUtilityQ (0, 0.707f);

    // Pressing a node switches it on and selects it.
    selections.clear();
    eq.mouseDown (makeMouseEvent (eq, band3, left));
    EXPECT_TRUE (eq.isBandEnabled (2));
    EXPECT_EQ (selections, (std::vector<int> { 3 }));
    EXPECT_EQ (eq.getDragMode(), LoudnessEQComponent::DRAG_BAND);

    // A coarse drag 60 px up raises the gain by 12 dB; Alt pressed mid-drag re-anchors (no jump) and
    // moves four times slower.
    eq.mouseDrag (makeMouseEvent (eq, band3 + juce::Point<float> (0.0f, -20.0f), left));
    EXPECT_NEAR (eq.getBandGain (2), 10.0f, 0.01f);
    eq.mouseDrag (makeMouseEvent (
        eq, band3 + juce::Point<float> (0.0f, -20.0f), leftWith (juce::ModifierKeys::altModifier)));
    EXPECT_NEAR (eq.getBandGain (2), 10.0f, 0.01f) << "no jump when Alt comes in";
    eq.mouseDrag (makeMouseEvent (
        eq, band3 + juce::Point<float> (0.0f, -40.0f), leftWith (juce::ModifierKeys::altModifier)));
    EXPECT_NEAR (eq.getBandGain (2), 11.0f, 0.01f) << "20 px at a quarter: 1 dB";
    EXPECT_NEAR (eq.getBandFrequency (2), 1000.0f, 1.0f);
    // Ctrl pressed later changes Q only while held: 120 px upward doubles Q.
    const auto gainBefore = eq.getBandGain (2);
    eq.mouseDrag (makeMouseEvent (
        eq, band3 + juce::Point<float> (30.0f, -140.0f), leftWith (juce::ModifierKeys::ctrlModifier)));
    EXPECT_NEAR (eq.getBandQ (2), 4.0f, 0.01f);
    EXPECT_FLOAT_EQ (eq.getBandGain (2), gainBefore);
    EXPECT_GE (changes, 3);
    eq.mouseUp (makeMouseEvent (eq, band3, left));
    EXPECT_EQ (eq.getDragMode(), LoudnessEQComponent::DRAG_NONE);

    // Ctrl at press time makes the whole drag change Q only.
    eq.setBandQ (2, 1.0f);
    const auto node = eq.getNodePosition (3);
    eq.mouseDown (makeMouseEvent (eq, node, leftWith (juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (eq.getDragMode(), LoudnessEQComponent::DRAG_BAND_Q);
    eq.mouseDrag (makeMouseEvent (eq, node + juce::Point<float> (50.0f, -120.0f), left));
    EXPECT_NEAR (eq.getBandQ (2), 2.0f, 0.01f);
    EXPECT_NEAR (eq.getBandFrequency (2), 1000.0f, 1.0f);
    eq.mouseUp (makeMouseEvent (eq, node, left));

    // Double click: host defaults through the lookup, the filter off, the selection cleared.
    selections.clear();
    eq.mouseDoubleClick (makeMouseEvent (eq, eq.getNodePosition (3), left, 2));
    EXPECT_FLOAT_EQ (eq.getBandGain (2), 0.0f);
    EXPECT_NEAR (eq.getBandQ (2), 0.707f, 1e-4f);
    EXPECT_FALSE (eq.isBandEnabled (2));
    EXPECT_EQ (selections, (std::vector<int> { -1 }));

    // The wheel over HP steps the slope through 0..4 and stops at the ends; with Ctrl it scales Q.
    const auto hpNode = eq.getNodePosition (0);
    juce::MouseWheelDetails up {};
    up.deltaY = 0.5f;
    juce::MouseWheelDetails down = up;
    down.deltaY = -0.5f;
    eq.setUtilitySlope (0, 3);
    for (int i = 0; i < 3; ++i)
        eq.mouseWheelMove (makeMouseEvent (eq, hpNode), up);
    EXPECT_EQ (eq.getUtilitySlope (0), 4);
    for (int i = 0; i < 6; ++i)
        eq.mouseWheelMove (makeMouseEvent (eq, hpNode), down);
    EXPECT_EQ (eq.getUtilitySlope (0), 0);
    eq.mouseWheelMove (makeMouseEvent (eq, hpNode, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)),
                       up);
    EXPECT_NEAR (eq.getUtilityQ (0), 0.707f * 1.08f, 1e-4f);
    eq.mouseDoubleClick (makeMouseEvent (eq, eq.getNodePosition (0), left, 2));
    EXPECT_NEAR (eq.getUtilityQ (0), 0.707f, 1e-4f) << "HP back to its host default";
    EXPECT_NEAR (eq.getUtilityFrequency (0), 30.0f, 0.01f);

    // An empty graph refuses every point, the chips included.
    eq.setGraphBounds ({});
    EXPECT_FALSE (eq.hitTest (5, 15));
}

TEST (OptionalEqualizer, WithoutAProcessorResetsKeepTheirValues)
{
    Owner owner;
    FixedDefaults lookup;
    lookup.defaults = { { PARAM_FLOAT_EQ_BAND1_GAIN, 0.0f } };
    LoudnessEQComponent eq (owner.observer, lookup);
    eq.setBandGain (0, 9.0f);
    owner.observer.interfaces.processor = nullptr;
    EXPECT_FALSE (eq.resetBand (0));
    EXPECT_FLOAT_EQ (eq.getBandGain (0), 9.0f);
    EXPECT_EQ (eq.changeBandGain (0, 9.0005f), false) << "within 0.001 nothing is stored";
    EXPECT_EQ (eq.changeBandGain (0, 40.0f), true);
    EXPECT_FLOAT_EQ (eq.getBandGain (0), 15.0f);
}
} // namespace MARIVANE_UNITY_ID
