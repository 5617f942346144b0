// The look-and-feel's widget drawing, asserted through a recording graphics context: the style
// dispatch of buttons, the leveler active rule, fonts by height, label text layout and middle
// truncation, slider layout, track and thumb geometry, the rotary knob, tabs, tooltips, groups and
// table headers; a few read-backs of small software framebuffers where visibility is the point; and
// the allocations of a repeated paint.

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Kind = RecordingGraphicsContext::Kind;
using Operation = RecordingGraphicsContext::Operation;
using juce::Colour;

// The four user colours in slot order. Slot 1 is the background and decides whether the
// look-and-feel draws its dark or its light style; slot 3 is the text.
const std::array<Colour, 4> darkTheme {
    Colour (0xff9a6b2f), Colour (0xff1b1d20), Colour (0xff5c7f33), Colour (0xffd8dde2)
};
const std::array<Colour, 4> lightTheme {
    Colour (0xff3d6882), Colour (0xfff1f1f1), Colour (0xff728997), Colour (0xff4a4f54)
};

/** A manager with one theme and its slot-1 look-and-feel. */
struct Themed
{
    // Dark mode stays off for both themes: the dark style comes from the dark background itself,
    // so the colours are used exactly as listed and can be compared without derivation.
    explicit Themed (bool light) { manager.setUserColours (light ? lightTheme : darkTheme, false); }
    // Must stay above lf, whose initialiser calls getLookAndFeel on it; members are built in
    // declaration order. The manager also owns the look-and-feel that lf refers to, so the
    // reference is good for as long as this object lives.
    PluginLookAndFeelManager manager;
    PluginLookAndFeel& lf = *manager.getLookAndFeel (1);
};

/** What `paint` draws, recorded. */
std::vector<Operation> record (const std::function<void (juce::Graphics&)>& paint,
                               juce::Rectangle<int> canvas = { -200, -200, 1400, 1400 })
{
    // The default canvas begins at -200 and runs to 1200 on both axes, which leaves room for
    // strokes, shadows and slider parts that reach outside a widget's own bounds.
    RecordingGraphicsContext context (canvas);
    {
        // The inner scope ends the Graphics object before the operations are taken from the
        // context.
        juce::Graphics g (context);
        paint (g);
    }
    return context.getOperations();
}

// Turns a recording into text, one operation per line, so that two paintings can be compared with
// EXPECT_EQ. A failure then shows the lines that differ, and the order of drawing counts as part
// of the result.
juce::String describe (const std::vector<Operation>& operations)
{
    juce::String text;
    for (const auto& op : operations)
        text << op.toString() << "\n";
    return text;
}

// Keeps the order of drawing, so the first glyph of the result is the first one drawn. Several
// tests read position or colour from that one.
std::vector<Operation> ofKind (const std::vector<Operation>& operations, Kind kind)
{
    std::vector<Operation> result;
    for (const auto& op : operations)
        if (op.kind == kind)
            result.push_back (op);
    return result;
}

// Compares position and size side by side instead of edges, with the tolerance applied to each of
// the four numbers.
bool near (juce::Rectangle<float> a, juce::Rectangle<float> b, float within = 1.0e-3f)
{
    return std::abs (a.getX() - b.getX()) <= within && std::abs (a.getY() - b.getY()) <= within &&
           std::abs (a.getWidth() - b.getWidth()) <= within &&
           std::abs (a.getHeight() - b.getHeight()) <= within;
}

/** Whether a fill with exactly these bounds was recorded. */
bool hasFill (const std::vector<Operation>& operations, juce::Rectangle<float> bounds, float within = 1.0e-3f)
{
    for (const auto& op : operations)
        if (op.isFill() && near (op.bounds, bounds, within))
            return true;
    return false;
}

/** Fills whose plain colour is `colour` (alpha compared within one 8-bit step). */
std::vector<Operation> fillsIn (const std::vector<Operation>& operations, Colour colour)
{
    // Gradient fills are left out because they have no single colour. The colour is matched at
    // full alpha and must be exact, while alpha may differ by 1.5 / 255, which lets through the
    // rounding of factors such as 0.4 x 0.55.
    std::vector<Operation> result;
    for (const auto& op : operations)
        if (op.isFill() && op.fill.isColour() && op.getColour().withAlpha (1.0f) == colour.withAlpha (1.0f) &&
            std::abs (op.getColour().getFloatAlpha() - colour.getFloatAlpha()) <= 1.5f / 255.0f)
            result.push_back (op);
    return result;
}

std::unique_ptr<juce::TextButton> makeButton (PluginLookAndFeel& lf,
                                              const juce::String& text,
                                              std::initializer_list<const char*> flags,
                                              int w = 120,
                                              int h = 30)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setLookAndFeel (&lf);
    // The drawing code is steered by component properties, so a flag is set by name with the value
    // true. A misspelt flag raises no error; the button is simply drawn as if it had none.
    for (const auto* flag : flags)
        button->getProperties().set (flag, true);
    button->setSize (w, h);
    return button;
}

/** Unsets the look-and-feel of a component before it goes (the look-and-feel outlives it anyway). */
template <typename C>
struct Owned
{
    explicit Owned (std::unique_ptr<C> c) : component (std::move (c)) {}
    // Runs before the component member is destroyed, so the component is still alive when it lets
    // go of the look-and-feel.
    ~Owned() { component->setLookAndFeel (nullptr); }
    C* operator->() const { return component.get(); }
    C& operator*() const { return *component; }
    std::unique_ptr<C> component;
};

// Draws just the background, passing the button's own colour as a real paint would. Highlighted
// and down are arguments here, not states of the button, so tests can choose them without mouse
// events.
std::vector<Operation>
buttonBackground (PluginLookAndFeel& lf, juce::Button& b, bool highlighted = false, bool down = false)
{
    return record ([&] (juce::Graphics& g) {
        lf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), highlighted, down);
    });
}
} // namespace

//==============================================================================
TEST (ButtonDrawing, StyleDispatchByThemeAndProperties)
{
    {
        Themed dark (false);
        auto& lf = dark.lf;
        ASSERT_FALSE (lf.light);
        // Not themed: exactly JUCE's own drawing.
        Owned plain (makeButton (lf, "Apply", {}));
        // The qualified call skips the override and runs JUCE's version on the same object, so
        // both recordings use the same colours and differ only if the override draws something
        // else.
        const auto juce = record ([&] (juce::Graphics& g) {
            lf.LookAndFeel_V4::drawButtonBackground (
                g, *plain, plain->findColour (juce::TextButton::buttonColourId), false, false);
        });
        EXPECT_EQ (describe (buttonBackground (lf, *plain)), describe (juce));
        // Themed: our plain style, whose first fill is a radial gradient over the body.
        Owned themed (makeButton (lf, "Apply", { "themed" }));
        const auto ours = buttonBackground (lf, *themed);
        // The first operation is read two lines below, so an empty recording must stop the test
        // here.
        ASSERT_FALSE (ours.empty());
        EXPECT_NE (describe (ours), describe (juce));
        EXPECT_TRUE (ours[0].fill.isGradient() && ours[0].fill.gradient->isRadial) << describe (ours);
        // The body is one pixel smaller than the 120 x 30 button in both directions, a size that
        // comes back in the bar and outline numbers of the tests below.
        EXPECT_TRUE (near (ours[0].bounds, { 0.0f, 0.0f, 119.0f, 29.0f }));
        // "comboBoxLike" wins once themed: the combo-box body with its arrows.
        Owned combo (
            makeButton (lf, "Preset", { "themed", "comboBoxLike", "segmented", "levelerContourMode" }));
        // The reference for the combo-box style is made by calling the body routine itself. The
        // button above also has the segmented and leveler flags, so equality shows the order of
        // precedence and not merely that the style exists.
        const auto body = record ([&] (juce::Graphics& g) {
            lf.drawComboBoxBody (g,
                                 lf.findColour (juce::ComboBox::backgroundColourId),
                                 true,
                                 false,
                                 false,
                                 { 0.0f, 0.0f, 120.0f, 30.0f },
                                 false,
                                 true);
        });
        EXPECT_EQ (describe (buttonBackground (lf, *combo)), describe (body));
        // A "segmented" button with a leveler key is drawn as a leveler button.
        Owned segmentedLeveler (makeButton (lf, "On", { "themed", "segmented", "levelerContourMode" }));
        Owned leveler (makeButton (lf, "On", { "themed", "levelerContourMode" }));
        EXPECT_EQ (describe (buttonBackground (lf, *segmentedLeveler)),
                   describe (buttonBackground (lf, *leveler)));
        // An unconnected leveler button has a control shadow (seven layers) under it; a segment has none.
        Owned segment (makeButton (lf, "On", { "themed", "segmented" }));
        // The shadow colour is the background taken 42 percent of the way to black. The count
        // below compares at full alpha because it is the colour that identifies a shadow layer,
        // whatever its strength.
        const auto shadowColour = lf.backgroundColour.interpolatedWith (juce::Colours::black, 0.42f);
        int shadowLayers = 0;
        for (const auto& op : buttonBackground (lf, *leveler))
            shadowLayers +=
                op.fill.isColour() && op.getColour().withAlpha (1.0f) == shadowColour.withAlpha (1.0f) ? 1
                                                                                                       : 0;
        EXPECT_EQ (shadowLayers, 7);
        // The same button without the leveler key: a segment sits in a row with others, and a
        // single shadow layer under it is already a failure.
        for (const auto& op : buttonBackground (lf, *segment))
            EXPECT_FALSE (op.fill.isColour() &&
                          op.getColour().withAlpha (1.0f) == shadowColour.withAlpha (1.0f));
    }
    {
        // Light: themed or not, the light routine; its fill is flat, in controlColour for a plain button.
        Themed light (true);
        auto& lf = light.lf;
        ASSERT_TRUE (lf.light);
        Owned plain (makeButton (lf, "Apply", {}));
        Owned themed (makeButton (lf, "Apply", { "themed" }));
        const auto drawn = buttonBackground (lf, *plain);
        EXPECT_EQ (describe (drawn), describe (buttonBackground (lf, *themed)));
        // The body and the outline are read by index, so both must exist first.
        ASSERT_GE (drawn.size(), 2u);
        EXPECT_EQ (drawn[0].getColour(), lf.controlColour);
        EXPECT_TRUE (near (drawn[0].bounds, { 0.0f, 0.0f, 119.0f, 29.0f }));
        // The outline: textColour at 0.15, 1 pixel wide (the stroke's bounds exceed the body by 0.5).
        EXPECT_EQ (drawn[1].getColour(), lf.textColour.withAlpha (0.15f));
        EXPECT_TRUE (near (drawn[1].bounds, { -0.5f, -0.5f, 120.0f, 30.0f }, 0.01f))
            << drawn[1].bounds.toString();
        // Segmented and light: "comboBoxLike" still wins, without "themed".
        Owned combo (makeButton (lf, "Preset", { "comboBoxLike", "segmented" }));
        const auto body = record ([&] (juce::Graphics& g) {
            lf.drawComboBoxBody (g,
                                 lf.findColour (juce::ComboBox::backgroundColourId),
                                 true,
                                 false,
                                 false,
                                 { 0.0f, 0.0f, 120.0f, 30.0f },
                                 false,
                                 true);
        });
        EXPECT_EQ (describe (buttonBackground (lf, *combo)), describe (body));
    }
}

TEST (ButtonDrawing, LevelerActiveRule)
{
    Themed dark (false);
    const struct
    {
        const char* text;
        bool toggleable, toggleState;
        std::vector<std::pair<const char*, bool>> properties;
        bool expected;
    } cases[] = {
        { " Bypass ", false, false, { { "levelerContourMode", true } }, false },
        { "On", false, false, { { "levelerContourMode", true } }, true },
        { "", false, false, { { "levelerContourMode", true } }, false },
        { "   ", false, false, { { "levelerContourMode", true } }, false },
        { "OFF", false, false, { { "levelerContourMode", true } }, false },
        { "byp", false, false, { { "levelerContourMode", true } }, false },
        { "Out", false, false, { { "levelerContourMode", true } }, false },
        { "Disabled", false, false, { { "levelerContourMode", true } }, false },
        { "none", false, false, { { "levelerContourMode", true } }, false },
        { "Off", true, true, { { "levelerContourMode", true } }, true },
        { "On", true, false, { { "levelerContourMode", true } }, false },
        { "Bypass",
          false,
          false,
          { { "levelerLimiterMode", true }, { "levelerLimiterActive", true } },
          true },
        { "On", true, true, { { "levelerLimiterMode", true }, { "levelerLimiterActive", false } }, false },
        // Both keys: only the limiter's property counts (the compensation one is ignored).
        { "Bypass",
          false,
          false,
          { { "levelerLimiterMode", true },
            { "levelerCompensationAction", true },
            { "levelerCompensationActionActive", true } },
          false },
        { "Bypass",
          false,
          false,
          { { "levelerCompensationAction", true }, { "levelerCompensationActionActive", true } },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        juce::TextButton button (c.text);
        // This is what makes the button toggleable, so the toggle state counts instead of the
        // text: "Off" switched on is active, and "On" switched off is not.
        button.setClickingTogglesState (c.toggleable);
        button.setToggleState (c.toggleState, juce::dontSendNotification);
        for (const auto& [name, value] : c.properties)
            button.getProperties().set (name, value);
        EXPECT_EQ (PluginLookAndFeel::isLevelerActive (button), c.expected);
    }
}

TEST (ButtonDrawing, SegmentSelectionBarNeedsMoreThanOnePixel)
{
    Themed dark (false);
    auto& lf = dark.lf;
    // The bar keeps 6 pixels free at either end of a body one pixel narrower than the button. At
    // 14 that leaves 13 - 12 = 1, which is not enough; at 15 it leaves 2 and the bar appears; at
    // 40 it is 27 wide.
    for (const int width : { 14, 15, 40 })
    {
        SCOPED_TRACE (width);
        Owned b (makeButton (lf, "", { "themed", "segmented" }, width, 30));
        b->setClickingTogglesState (true);
        b->setToggleState (true, juce::dontSendNotification);
        const float W = (float) width - 1.0f;
        const auto bars = fillsIn (buttonBackground (lf, *b), lf.accentColour.withAlpha (0.9f));
        if (W - 12.0f > 1.0f)
        {
            ASSERT_EQ (bars.size(), 1u);
            // The body is 29 high, so a bar 3 high at 26 ends exactly on its lower edge.
            EXPECT_TRUE (near (bars[0].bounds, { 6.0f, 26.0f, W - 12.0f, 3.0f }))
                << bars[0].bounds.toString();
        }
        else
            EXPECT_TRUE (bars.empty());
    }
    // Connected on top only: the bar stands at the right edge.
    Owned v (makeButton (lf, "", { "themed", "segmented" }, 60, 40));
    v->setClickingTogglesState (true);
    v->setToggleState (true, juce::dontSendNotification);
    v->setConnectedEdges (juce::Button::ConnectedOnTop);
    const auto bars = fillsIn (buttonBackground (lf, *v), lf.accentColour.withAlpha (0.9f));
    ASSERT_EQ (bars.size(), 1u);
    // The same rule turned by a quarter: the body is 59 x 39, so the bar covers 56 to 59 across
    // and 39 - 12 = 27 pixels down, starting at 6.
    EXPECT_TRUE (near (bars[0].bounds, { 56.0f, 6.0f, 3.0f, 27.0f })) << bars[0].bounds.toString();
}

TEST (ButtonDrawing, FontSizeByHeightAndSubpageChevron)
{
    Themed dark (false);
    auto& lf = dark.lf;
    Owned b (makeButton (lf, "Apply", {}));
    Owned symbolic (makeButton (lf, "x", { "symbolic" }));
    // Height to font size: the height less 2, held between 3 and 13, so 6 gives 4, 14 gives 12 and
    // 60 gives 13. Zero and negative heights take the full 13 instead of the minimum.
    const std::pair<int, float> sizes[] = { { -3, 13 }, { 0, 13 },  { 1, 3 },   { 5, 3 },
                                            { 6, 4 },   { 14, 12 }, { 15, 13 }, { 60, 13 } };
    for (const auto& [height, size] : sizes)
    {
        SCOPED_TRACE (height);
        // Compared through the manager's own font for that size, not with the bare number, so the
        // test holds however the manager turns a size into a font height.
        EXPECT_FLOAT_EQ (lf.getTextButtonFont (*b, height).getHeight(),
                         dark.manager.getFancyFont (size).getHeight());
        EXPECT_FLOAT_EQ (lf.getTextButtonFont (*symbolic, height).getHeight(),
                         dark.manager.getSymbolicFont (size).getHeight());
    }
    // The chevron of a subpage button sits 0.65 x the reserved width from the edge: 13, 15 and 18 pixels
    // for heights 20, 30 and 40.
    for (const auto& [height, extra] : { std::pair { 20, 13 }, { 30, 15 }, { 40, 18 } })
        for (const bool back : { false, true })
        {
            SCOPED_TRACE (juce::String (height) + (back ? " back" : ""));
            Owned sub (makeButton (lf, "Details", { "themed", "subpage" }, 120, height));
            if (back)
                sub->getProperties().set ("subpageBack", true);
            const auto chevron =
                fillsIn (record ([&] (juce::Graphics& g) { lf.drawButtonText (g, *sub, false, false); }),
                         lf.windowColour.withAlpha (0.72f));
            ASSERT_EQ (chevron.size(), 1u);
            // For height 30 the reserved width is 15 and 0.65 x 15 = 9.75, so the chevron is
            // centred at 110.25 going forward and at 9.75 going back.
            const float px = back ? 0.65f * (float) extra : 120.0f - 0.65f * (float) extra;
            EXPECT_NEAR (chevron[0].bounds.getCentreX(), px, 0.1f);
        }
}

TEST (ButtonDrawing, TextsThatAreNotDrawn)
{
    Themed dark (false);
    auto& lf = dark.lf;
    // Counts glyphs, not pixels: a text that was laid out and drawn in a faint colour still
    // counts, so zero means that no text was drawn.
    const auto glyphs = [&] (juce::TextButton& b) {
        return ofKind (record ([&] (juce::Graphics& g) { lf.drawButtonText (g, b, false, false); }),
                       Kind::drawGlyph)
            .size();
    };
    Owned empty (makeButton (lf, "   ", { "themed", "levelerContourMode" }));
    EXPECT_EQ (glyphs (*empty), 0u) << "a blank leveler label";
    Owned on (makeButton (lf, "On", { "themed", "levelerContourMode" }));
    // Active and enabled: four glow copies, the centre glow and the label itself.
    EXPECT_EQ (glyphs (*on), 6u * 2u);
    Owned narrow (makeButton (lf, "Preset", { "themed", "comboBoxLike" }, 30, 24));
    EXPECT_EQ (glyphs (*narrow), 0u) << "a combo-box-like button 30 pixels wide has no room for text";
    Owned wide (makeButton (lf, "Preset", { "themed", "comboBoxLike" }, 90, 24));
    EXPECT_GT (glyphs (*wide), 0u);
}

//==============================================================================
TEST (ToggleDrawing, TickBoxGeometryAndLabelArea)
{
    for (const bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        Themed theme (light);
        auto& lf = theme.lf;
        for (const int height : { 24, 31 })
        {
            juce::ToggleButton toggle ("Dither");
            toggle.setSize (120, height);
            // Takes the shadow away so that the box is the first operation and can be read by
            // index.
            toggle.getProperties().set ("noshadow", true);
            const auto drawn =
                record ([&] (juce::Graphics& g) { lf.drawToggleButton (g, toggle, false, false); });
            // With "noshadow" the first fill is the tick box: 15.4 rounded to 15, centred by rounding.
            ASSERT_FALSE (drawn.empty());
            // Height 24 gives (24 - 15.4) / 2 = 4.3, rounded to 4, and height 31 gives 7.8,
            // rounded to 8. One case rounds down and the other up, so truncation would fail the
            // second.
            const float y = std::round (((float) height - 15.4f) * 0.5f);
            EXPECT_TRUE (near (drawn[0].bounds, { 6.0f, y, 15.0f, 15.0f })) << drawn[0].toString();
            const auto text = ofKind (drawn, Kind::drawGlyph);
            ASSERT_FALSE (text.empty());
            // A lower bound, not an exact position, because a glyph's bounds depend on the font.
            // The box ends at 21, so the label keeps at least 8 pixels away from it.
            EXPECT_GE (text[0].bounds.getX(), 29.0f);
        }
        juce::ToggleButton narrow ("Dither");
        narrow.setSize (31, 24);
        EXPECT_TRUE (
            ofKind (record ([&] (juce::Graphics& g) { lf.drawToggleButton (g, narrow, false, false); }),
                    Kind::drawGlyph)
                .empty())
            << "the label area is empty for toggles 31 pixels wide";
    }
}

TEST (ToggleDrawing, DisabledTickedDarkBoxHasNoBarAndAFadedCheck)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::ToggleButton toggle;
    toggle.setSize (20, 20);
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        toggle.setEnabled (enabled);
        const auto drawn = record ([&] (juce::Graphics& g) {
            // The arguments after the box are ticked, enabled, highlighted and down. The
            // component's enabled state and the argument are switched together, as they are in a
            // real paint.
            lf.drawTickBox (g, toggle, 2.0f, 2.0f, 15.4f, 15.4f, true, enabled, false, false);
        });
        EXPECT_EQ (fillsIn (drawn, lf.accentColour.withAlpha (0.8f)).size(), enabled ? 1u : 0u) << "the bar";
        // A disabled check is kept but dimmed, 0.9 x 0.55 = 0.495, while the accent bar disappears
        // altogether.
        const float m = enabled ? 1.0f : 0.55f;
        EXPECT_EQ (fillsIn (drawn, juce::Colours::white.withAlpha (0.9f * m)).size(), 1u) << "the check mark";
    }
    // Light: a ticked box is filled in the mark colour at corner 3, and its check is white at 0.95.
    Themed light (true);
    // The toggle is still disabled from the last pass of the loop, but the enabled argument is
    // true, and the check is expected at its full 0.95.
    const auto drawn = record ([&] (juce::Graphics& g) {
        light.lf.drawTickBox (g, toggle, 6.0f, 4.3f, 15.4f, 15.4f, true, true, false, false);
    });
    ASSERT_FALSE (drawn.empty());
    EXPECT_EQ (drawn[0].getColour(), light.lf.windowColour.darker (0.08f));
    EXPECT_TRUE (near (drawn[0].bounds, { 6.0f, 4.0f, 15.0f, 15.0f }));
    EXPECT_EQ (fillsIn (drawn, juce::Colours::white.withAlpha (0.95f)).size(), 1u);
}

//==============================================================================
TEST (TextEditorDrawing, FlatFieldsAndGlare)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.getProperties().set ("flat", true);
    // Set before the background is drawn, to show that a flat field keeps its plain fill when
    // disabled and loses just the outline.
    editor.setEnabled (false);
    const auto background =
        record ([&] (juce::Graphics& g) { lf.fillTextEditorBackground (g, 100, 24, editor); });
    ASSERT_EQ (background.size(), 1u);
    EXPECT_EQ (background[0].getColour(), editor.findColour (juce::TextEditor::backgroundColourId));
    EXPECT_TRUE (record ([&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 24, editor); }).empty())
        << "a disabled flat editor has no outline";
    editor.setEnabled (true);
    EXPECT_EQ (record ([&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 24, editor); }).size(), 4u)
        << "four one-pixel sides";
    // Rounded dark fields: a glare over the top half, none at all 4 pixels tall or less.
    editor.getProperties().remove ("flat");
    // Gradient fills tell the layers apart: the body is one and the glare a second, while flat
    // fills are not counted. A height of 5 gives a body 4 pixels tall, where the glare shrinks to
    // nothing and has to be skipped.
    const auto gradientFills = [&] (int height) {
        int n = 0;
        for (const auto& op :
             record ([&] (juce::Graphics& g) { lf.fillTextEditorBackground (g, 100, height, editor); }))
            n += op.isFill() && op.fill.isGradient() ? 1 : 0;
        return n;
    };
    EXPECT_EQ (gradientFills (24), 2) << "body and glare";
    EXPECT_EQ (gradientFills (5), 1) << "no glare: 0.55 x (4 - 4)";
    editor.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (LabelDrawing, FontByHeight)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::Label label;
    // Labels follow the buttons' rule of height less 2, held between 3 and 13: 10 gives 8, and
    // both 3 and 5 give 3. A label of height 0, one not laid out yet, gets the full 13.
    const std::pair<int, float> sizes[] = {
        { 0, 13 }, { 3, 3 }, { 5, 3 }, { 10, 8 }, { 15, 13 }, { 40, 13 }
    };
    for (const auto& [height, size] : sizes)
    {
        label.setSize (100, height);
        EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), dark.manager.getFancyFont (size).getHeight())
            << height;
    }
    // With a font of its own the label keeps that font and shrinks it to the room inside the
    // borders: 16 - 1 - 1 = 14, less than the 20 asked for. Borders of 8 and 8 leave nothing, and
    // shrinking to 0 would lose the text.
    label.setFont (juce::Font ("DejaVu Sans", 20.0f, juce::Font::plain));
    label.setBorderSize ({ 1, 1, 1, 1 });
    label.setSize (100, 16);
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 14.0f);
    label.setBorderSize ({ 8, 1, 8, 1 });
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 20.0f) << "no height left: the font stays";
}

TEST (LabelDrawing, MiddleTruncation)
{
    Themed dark (false);
    const auto font = dark.manager.getFancyFont (13.0f);
    // Measures as laid-out text, blanks included. The widths passed to the truncation below are
    // those of the expected results, so each case also checks that a text exactly as wide as the
    // space counts as fitting.
    const auto width = [&] (const juce::String& s) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    const juce::String word ("loudnesses"), ellipsis = juce::String::charToString (0x2026);
    EXPECT_EQ (PluginLookAndFeel::getMiddleTruncatedText (word, font, width (word)), word)
        << "exactly as wide";
    // Room for five letters splits into three in front and two behind, so the front gets the odd
    // one. One more letter of room, in the next case, goes to the back and gives "ses".
    EXPECT_EQ (PluginLookAndFeel::getMiddleTruncatedText (word, font, width ("lou" + ellipsis + "es")),
               "lou" + ellipsis + "es");
    EXPECT_EQ (PluginLookAndFeel::getMiddleTruncatedText (word, font, width ("lou" + ellipsis + "ses")),
               "lou" + ellipsis + "ses");
    // When no letter fits beside it, the ellipsis is returned alone, even though it is wider than
    // the single pixel on offer. The result is not empty.
    EXPECT_EQ (PluginLookAndFeel::getMiddleTruncatedText ("W", font, 1.0f), ellipsis);
    // Both blanks sit where the cut falls. Left in, they would make a gap beside the ellipsis and
    // use up width that letters could have.
    EXPECT_EQ (
        PluginLookAndFeel::getMiddleTruncatedText ("left  right", font, width ("left" + ellipsis + "right")),
        "left" + ellipsis + "right")
        << "blanks at the cut are trimmed";
}

TEST (LabelDrawing, MultilineRowsAndAlphas)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::Label label ({}, "a\nb\nc\nd\ne");
    label.setSize (100, 12);
    label.setBorderSize ({});
    // Sets the font itself, since drawLabelText is called here without drawLabel, and counts on
    // one letter per line to read the row positions from the glyphs.
    const auto glyphsIn = [&] (juce::Rectangle<int> area) {
        return ofKind (record ([&] (juce::Graphics& g) {
                           g.setFont (12.0f);
                           lf.drawLabelText (g, label, area);
                       }),
                       Kind::drawGlyph);
    };
    // Five lines in 12 pixels have 2.4 each, cut down to whole rows of 2.
    const auto five = glyphsIn ({ 0, 0, 100, 12 });
    ASSERT_EQ (five.size(), 5u);
    for (size_t i = 1; i < five.size(); ++i)
        EXPECT_NEAR (five[i].bounds.getY() - five[i - 1].bounds.getY(), 2.0f, 0.01f) << "rows of 2 pixels";
    label.setText ("first\nsecond", juce::dontSendNotification);
    EXPECT_EQ (glyphsIn ({ 0, 0, 100, 1 }).size(), 5u) << "only the first line fits a 1-pixel area";

    // Plain labels: disabled text at half alpha, 0.42 when also muted.
    label.setText ("Level", juce::dontSendNotification);
    label.setSize (100, 20);
    label.setEnabled (false);
    for (const bool muted : { false, true })
    {
        // The first pass stores the property as false and expects plain disabled text, so its
        // value is what counts and not its presence.
        label.getProperties().set ("muted", muted);
        const auto text =
            ofKind (record ([&] (juce::Graphics& g) { lf.drawLabel (g, label); }), Kind::drawGlyph);
        ASSERT_FALSE (text.empty());
        // The muted factor takes the place of the disabled one and does not multiply it: 0.42, not
        // 0.5 x 0.42 = 0.21.
        EXPECT_NEAR (
            text[0].getAlpha(), lf.textColour.getFloatAlpha() * (muted ? 0.42f : 0.5f), 1.5f / 255.0f);
    }
    // "accent" wins over "highlight".
    juce::Label both ({}, "Target");
    both.setSize (100, 20);
    both.getProperties().set ("accent", true);
    both.getProperties().set ("highlight", true);
    const auto text = ofKind (record ([&] (juce::Graphics& g) { lf.drawLabel (g, both); }), Kind::drawGlyph);
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text[0].getColour(), lf.windowColour);
}

TEST (LabelDrawing, KnobValueBoxHasNoPlateNorOutline)
{
    for (const bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        Themed theme (light);
        auto& lf = theme.lf;
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob.setLookAndFeel (&lf);
        knob.setSize (80, 90);
        juce::Label* box = nullptr;
        // The slider creates its value box itself, through the look-and-feel, and keeps it
        // private, so it has to be found among the children by type. The ASSERT below stops the
        // test if the slider made none.
        for (auto* child : knob.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                box = l;
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE ((bool) box->getProperties()["themed"]);
        // An outline colour is set on purpose. Without one, a missing outline would show nothing
        // about the rule that value boxes are drawn bare.
        box->setColour (juce::Label::outlineColourId, juce::Colours::red);
        const auto drawn = record ([&] (juce::Graphics& g) { lf.drawLabel (g, *box); });
        EXPECT_TRUE (ofKind (drawn, Kind::fillPath).empty()) << describe (drawn);
        EXPECT_FALSE (ofKind (drawn, Kind::drawGlyph).empty());
        // A themed label that is not a value box gets its plate and the red outline.
        juce::Label plain ({}, "7.0");
        plain.setSize (70, 20);
        plain.getProperties().set ("themed", true);
        plain.setColour (juce::Label::outlineColourId, juce::Colours::red);
        EXPECT_EQ (fillsIn (record ([&] (juce::Graphics& g) { lf.drawLabel (g, plain); }), juce::Colours::red)
                       .size(),
                   1u);
        knob.setLookAndFeel (nullptr);
    }
}

//==============================================================================
TEST (ComboAndMenuDrawing, NarrowComboArrowsAndMenuOptions)
{
    Themed light (true);
    auto& lf = light.lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setSize (20, 24);
    const auto drawn =
        record ([&] (juce::Graphics& g) { lf.drawComboBox (g, 20, 24, false, 0, 0, 20, 24, box); });
    // The divider at x = round(19 - 20) = -1, nothing clamped.
    const auto divider = fillsIn (drawn, lf.textColour.withAlpha (0.08f));
    ASSERT_EQ (divider.size(), 1u);
    EXPECT_TRUE (near (divider[0].bounds, { -1.0f, 0.0f, 1.0f, 23.0f }));
    // Twelve arrow triangles: two sets of three passes of two.
    int triangles = 0;
    // Arrow triangles are picked by size, under 8 pixels both ways, which leaves out larger paths
    // such as the body and its outline.
    for (const auto& op : ofKind (drawn, Kind::fillPath))
        triangles += op.bounds.getWidth() < 8.0f && op.bounds.getHeight() < 8.0f ? 1 : 0;
    EXPECT_EQ (triangles, 12);

    // The popup list opens inside a parent taller than 103 pixels.
    juce::Component parent;
    parent.addAndMakeVisible (box);
    // The two heights stand on either side of the limit: at 103 the list gets no parent and opens
    // as a window of its own, at 104 it opens inside the parent.
    for (const auto& [height, inside] : { std::pair { 103, false }, { 104, true } })
    {
        parent.setSize (200, height);
        // A new label in each pass, so the "themed" property found below can only have been set by
        // the call for the options.
        juce::Label label;
        const auto options = lf.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getParentComponent() != nullptr, inside) << height;
        EXPECT_EQ (options.getStandardItemHeight(), 26);
        EXPECT_TRUE ((bool) label.getProperties()["themed"]);
    }
    parent.removeChildComponent (&box);
    box.setLookAndFeel (nullptr);

    // A menu item narrower than the submenu arrow shows only the arrow.
    const auto item = record ([&] (juce::Graphics& g) {
        lf.drawPopupMenuItem (
            g, { 0, 0, 18, 24 }, false, true, false, false, true, "Broadcast", {}, nullptr, nullptr);
    });
    EXPECT_TRUE (ofKind (item, Kind::drawGlyph).empty());
    EXPECT_EQ (ofKind (item, Kind::fillPath).size(), 1u);
    // A separator is a line (with its highlight one pixel lower in dark themes).
    EXPECT_EQ (
        ofKind (record ([&] (juce::Graphics& g) {
                    lf.drawPopupMenuItem (
                        g, { 0, 0, 100, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                }),
                Kind::fillPath)
            .size(),
        1u);
}

//==============================================================================
TEST (SliderDrawing, LayoutTable)
{
    Themed dark (false);
    auto& lf = dark.lf;
    // The numbers follow from a text box of 90 pixels. At 80 wide the box already takes more than
    // there is and the slider part is empty; at 200 both fit. "condensed" lowers the box to 40,
    // and "textboxOnly" gives it the full 200.
    const struct
    {
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition box;
        int w, h;
        const char* flag;
        bool emptySlider;
        int textBoxWidth;
    } cases[] = {
        { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 80, 30, nullptr, true, 90 },
        { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 200, 30, nullptr, false, 90 },
        { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 80, 30, "condensed", true, 40 },
        { juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 40, 24, nullptr, true, 90 },
        { juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 40, 120, nullptr, false, 90 },
        { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 200, 30, "textboxOnly", true, 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " " + (c.flag ? c.flag : ""));
        juce::Slider slider (c.style, c.box);
        if (c.flag != nullptr)
            slider.getProperties().set (c.flag, true);
        slider.setSize (c.w, c.h);
        const auto layout = lf.getSliderLayout (slider);
        // JUCE's own layout is the reference, so the checks below state just what is moved
        // relative to it and do not repeat JUCE's numbers.
        const auto base = lf.LookAndFeel_V4::getSliderLayout (slider);
        // The condensed row counts as empty and yet is 34 wide below. A rectangle is empty when
        // either side is zero, so it is the height that is missing there.
        EXPECT_EQ (layout.sliderBounds.isEmpty(), c.emptySlider) << layout.sliderBounds.toString();
        EXPECT_EQ (layout.textBoxBounds.getWidth(), c.textBoxWidth);
        if (c.flag == nullptr && ! c.emptySlider && c.style == juce::Slider::LinearHorizontal)
        {
            // Eight pixels come off at either end, 16 in total, so that a thumb at the end of its
            // range has room to extend past the track.
            EXPECT_EQ (layout.sliderBounds.getX(), base.sliderBounds.getX() + 8);
            EXPECT_EQ (layout.sliderBounds.getWidth(), base.sliderBounds.getWidth() - 16);
            EXPECT_EQ (layout.textBoxBounds.getHeight(), 22);
        }
        if (c.flag != nullptr && juce::String (c.flag) == "condensed")
        {
            // Emptied at 80 pixels, then 50 wider and 50 to the left, then 8 in from each side.
            EXPECT_EQ (layout.sliderBounds.getWidth(), 34);
            EXPECT_EQ (layout.sliderBounds.getX(), base.sliderBounds.getX() - 50 + 8);
        }
        if (c.flag == nullptr && ! c.emptySlider && c.style == juce::Slider::LinearVertical)
        {
            EXPECT_EQ (layout.sliderBounds.getY(), base.sliderBounds.getY() - 2);
        }
    }
}

TEST (SliderDrawing, DarkLinearGeometry)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 1.0);
    // The track starts at x = 10, y = 20, and its value limits are its two ends, so a position is
    // given in the same coordinates as the drawing.
    const auto draw = [&] (int width, int height, float pos) {
        return record ([&] (juce::Graphics& g) {
            lf.drawLinearSlider (
                g, 10, 20, width, height, pos, 10.0f, 10.0f + (float) width, slider.getSliderStyle(), slider);
        });
    };
    EXPECT_TRUE (draw (20, 40, 15.0f).empty()) << "20 pixels wide: nothing";
    // The numbers share a centre line at 39. The well reaches 8 pixels past the track on both
    // sides, from 2 to 39; the groove lies 2.5 inside the well all round; the thumb is 12 wide and
    // centred on the position, 15 - 6 = 9.
    const auto drawn = draw (21, 40, 15.0f);
    ASSERT_FALSE (drawn.empty());
    // Height 40: a 28-pixel band 6 lower (c = y + 4); well, groove and a 24-pixel thumb.
    EXPECT_TRUE (hasFill (drawn, { 2.0f, 31.0f, 37.0f, 16.0f })) << "well";
    EXPECT_TRUE (hasFill (drawn, { 4.5f, 33.5f, 32.0f, 11.0f })) << "groove";
    EXPECT_TRUE (hasFill (drawn, { 9.0f, 27.0f, 12.0f, 24.0f })) << "thumb";
    // Two values: two thumbs after the range.
    slider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    // The single value is 50 and the range 30 to 80. Thumbs 12 wide are centred on the ends of the
    // range, at 24 and 74; one at 44 would belong to the single value, which this style does not
    // show.
    const auto two = record ([&] (juce::Graphics& g) {
        lf.drawLinearSlider (
            g, 10, 20, 100, 28, 50.0f, 30.0f, 80.0f, juce::Slider::TwoValueHorizontal, slider);
    });
    EXPECT_TRUE (hasFill (two, { 24.0f, 21.0f, 12.0f, 24.0f }));
    EXPECT_TRUE (hasFill (two, { 74.0f, 21.0f, 12.0f, 24.0f }));
    EXPECT_FALSE (hasFill (two, { 44.0f, 21.0f, 12.0f, 24.0f })) << "no thumb at the single value";
    // Three values: the same with the main thumb added.
    slider.setSliderStyle (juce::Slider::ThreeValueHorizontal);
    const auto three = record ([&] (juce::Graphics& g) {
        lf.drawLinearSlider (
            g, 10, 20, 100, 28, 50.0f, 30.0f, 80.0f, juce::Slider::ThreeValueHorizontal, slider);
    });
    EXPECT_TRUE (hasFill (three, { 24.0f, 21.0f, 12.0f, 24.0f }));
    EXPECT_TRUE (hasFill (three, { 74.0f, 21.0f, 12.0f, 24.0f }));
    EXPECT_TRUE (hasFill (three, { 44.0f, 21.0f, 12.0f, 24.0f }));
    slider.setLookAndFeel (nullptr);
}

TEST (SliderDrawing, DarkThumbGripAndRange)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::Slider slider;
    // The paint settings are filled in by hand so that thumb and range can be drawn without a
    // whole slider around them. The component pointer refers to the local slider, which therefore
    // has to outlive its use.
    PluginLookAndFeel::SliderPaint paint;
    paint.base = lf.backgroundColour;
    paint.mix = lf.textColour.interpolatedWith (lf.accentColour, 0.5f);
    paint.accent = lf.accentColour;
    paint.glow = lf.textColour.interpolatedWith (lf.backgroundColour, 0.6f);
    paint.component = &slider;
    // Recognises the grip line by its colour, the mix colour at 0.4 times the general alpha, so
    // the rest of the thumb does not have to be described.
    const auto gripOf = [&] (juce::Rectangle<float> thumb) {
        return fillsIn (record ([&] (juce::Graphics& g) { lf.paintSliderThumb (g, paint, thumb); }),
                        paint.mix.withAlpha (0.4f * paint.alpha));
    };
    auto grip = gripOf ({ 100.0f, 50.0f, 12.0f, 40.0f });
    ASSERT_EQ (grip.size(), 1u);
    EXPECT_NEAR (grip[0].bounds.getHeight(), 32.8f, 0.01f) << "40 - 0.6 x 12, vertical";
    EXPECT_NEAR (grip[0].bounds.getCentreX(), 106.0f, 0.01f);
    // The same thumb lying down: the grip follows the longer side, with the same length of 40 -
    // 7.2 = 32.8.
    grip = gripOf ({ 100.0f, 50.0f, 40.0f, 12.0f });
    ASSERT_EQ (grip.size(), 1u);
    EXPECT_NEAR (grip[0].bounds.getWidth(), 32.8f, 0.01f) << "horizontal";

    // Disabled: no grip line, the highlight at 0.06 x 0.55.
    slider.setEnabled (false);
    // Enabled, alpha and the mix colour are set together, since here no slider drawing derives
    // them from the component. The component is disabled as well, to keep the two in agreement.
    paint.enabled = false;
    paint.alpha = 0.55f;
    paint.mix = paint.mix.withMultipliedAlpha (0.35f);
    const auto disabled = record ([&] (juce::Graphics& g) {
        lf.paintSliderThumb (g, paint, { 100.0f, 50.0f, 12.0f, 40.0f });
    });
    EXPECT_TRUE (fillsIn (disabled, paint.mix.withAlpha (0.4f * 0.55f)).empty());
    // 0.06 x 0.55 = 0.033, about 8 of 255 levels: the highlight fades with the thumb but is still
    // drawn.
    EXPECT_EQ (fillsIn (disabled, juce::Colours::white.withAlpha (0.06f * 0.55f)).size(), 1u);

    // A range 1 pixel wide draws nothing at all.
    EXPECT_TRUE (record ([&] (juce::Graphics& g) {
                     // The first rectangle is the track and the second the range on it. The width
                     // must exceed one pixel, so 1 gives nothing and 2 is the first that draws.
                     lf.paintSliderRange (g, paint, { 0, 0, 100, 10 }, { 10, 0, 1, 10 });
                 }).empty());
    EXPECT_FALSE (record ([&] (juce::Graphics& g) {
                      lf.paintSliderRange (g, paint, { 0, 0, 100, 10 }, { 10, 0, 2, 10 });
                  }).empty());
}

TEST (SliderDrawing, LightTrackAndThumbCounts)
{
    Themed light (true);
    auto& lf = light.lf;
    const struct
    {
        juce::Slider::SliderStyle style;
        size_t thumbs;
    } cases[] = { { juce::Slider::LinearHorizontal, 1 },
                  { juce::Slider::TwoValueHorizontal, 2 },
                  { juce::Slider::ThreeValueHorizontal, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.style);
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        const auto drawn = record ([&] (juce::Graphics& g) {
            // The positions are 100 for the single value and 40 to 160 for the range, far enough
            // apart that no two thumbs 10 wide overlap, which makes counting them meaningful.
            lf.drawLinearSlider (g, 0, 0, 200, 30, 100.0f, 40.0f, 160.0f, c.style, slider);
        });
        // Height 30: t = 5.4, a track 5 thick after rounding; thumbs 10 along and 19 across.
        const auto track = fillsIn (drawn, lf.trackColour);
        ASSERT_EQ (track.size(), 1u);
        // The track reaches 4 pixels past both ends of the 200 pixels, hence -4 and 208.
        EXPECT_TRUE (near (track[0].bounds, { -4.0f, 12.0f, 208.0f, 5.0f })) << track[0].bounds.toString();
        size_t thumbs = 0;
        // Thumbs are recognised by their fill, which may be either of two colours, and each one
        // found must have the full size. Other operations are passed over, so extra outlines do
        // not change the count.
        for (const auto& op : drawn)
            if (op.isFill() && op.fill.isColour() &&
                (op.getColour() == lf.raisedColour || op.getColour() == lf.controlOnColour))
            {
                EXPECT_EQ (op.bounds.getWidth(), 10.0f);
                EXPECT_EQ (op.bounds.getHeight(), 19.0f);
                ++thumbs;
            }
        EXPECT_EQ (thumbs, c.thumbs);
    }
    // A single-value slider at the start of its range has no fill.
    juce::Slider slider;
    const auto mark = lf.emphasisColour;
    // The position equals the start of the range, so the filled part would have no length and must
    // be left out.
    const auto atStart = record ([&] (juce::Graphics& g) {
        lf.drawLinearSlider (g, 0, 0, 200, 30, 0.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    });
    EXPECT_TRUE (fillsIn (atStart, mark).empty());
    const auto half = record ([&] (juce::Graphics& g) {
        lf.drawLinearSlider (g, 0, 0, 200, 30, 100.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    });
    const auto fill = fillsIn (half, mark);
    ASSERT_EQ (fill.size(), 1u);
    // Filled from the start of the range to the value, 0 to 100, and without the 4 extra pixels
    // that the track has at its end.
    EXPECT_TRUE (near (fill[0].bounds, { 0.0f, 12.0f, 100.0f, 5.0f }));
}

TEST (SliderDrawing, RotaryKnobArcsAndZeroMark)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const float a0 = -2.4f, a1 = 2.4f;
    // 60 x 40: o = 28, left = 16, R = 14, t = 3, knob inset 5.75.
    const auto knobFill = lf.backgroundColour.interpolatedWith (lf.textColour, 0.08f);
    // A range that starts at zero has no zero point inside it, so there is no mark and the arc
    // begins at the start angle.
    knob.setRange (0.0, 1.0);
    auto drawn =
        record ([&] (juce::Graphics& g) { lf.drawRotarySlider (g, 0, 0, 60, 40, 0.5f, a0, a1, knob); });
    auto ellipse = fillsIn (drawn, knobFill);
    ASSERT_EQ (ellipse.size(), 1u);
    // The 28-pixel circle is centred in 60 x 40, at 16 across and 6 down. Adding the inset of 5.75
    // gives 21.75 and 11.75, and the knob is 28 - 11.5 = 16.5 across.
    EXPECT_TRUE (near (ellipse[0].bounds, { 21.75f, 11.75f, 16.5f, 16.5f })) << ellipse[0].bounds.toString();
    const auto zeroMarks = [&] (const std::vector<Operation>& ops) {
        return fillsIn (ops, lf.textColour.withAlpha (0.45f)).size();
    };
    const auto arcs = [&] (const std::vector<Operation>& ops) {
        return fillsIn (ops, lf.windowColour).size();
    };
    EXPECT_EQ (zeroMarks (drawn), 0u);
    EXPECT_EQ (arcs (drawn), 1u);
    // Bipolar: a zero mark and a value arc from it, in either direction; with "minRelative" no mark.
    knob.setRange (-12.0, 12.0);
    // Zero lies at the middle, 0.5, so one position is on either side of it. An arc drawn from the
    // smaller to the larger angle without care for the direction could vanish on one side.
    for (const float pos : { 0.2f, 0.8f })
    {
        drawn =
            record ([&] (juce::Graphics& g) { lf.drawRotarySlider (g, 0, 0, 60, 60, pos, a0, a1, knob); });
        EXPECT_EQ (zeroMarks (drawn), 1u);
        EXPECT_EQ (arcs (drawn), 1u);
    }
    // The property moves the start of the arc from zero back to the lower end of the range, so at
    // position 0 the arc has no length and is not drawn.
    knob.getProperties().set ("minRelative", true);
    drawn = record ([&] (juce::Graphics& g) { lf.drawRotarySlider (g, 0, 0, 60, 60, 0.0f, a0, a1, knob); });
    EXPECT_EQ (zeroMarks (drawn), 0u);
    EXPECT_EQ (arcs (drawn), 0u) << "at the start with minRelative: no value arc";
    // At 12 pixels across no room is left for the ring and the knob, so nothing is drawn.
    EXPECT_TRUE (record ([&] (juce::Graphics& g) {
                     lf.drawRotarySlider (g, 0, 0, 12, 60, 0.5f, a0, a1, knob);
                 }).empty());
}

//==============================================================================
TEST (WindowDrawing, TabsTooltipsGroupsAndHeaders)
{
    Themed dark (false);
    auto& lf = dark.lf;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lf);
    bar.addTab ("Meter", lf.backgroundColour, -1);
    auto& tab = *bar.getTabButton (0);
    EXPECT_GT (lf.getTabButtonBestWidth (tab, 30), 18);
    tab.setButtonText ({});
    EXPECT_EQ (lf.getTabButtonBestWidth (tab, 30), 18) << "empty text: 0 - 2 + 20";
    juce::Component extra;
    // Passed by reference and changed: the call places the extra component at the left and takes
    // its room out of the text area. The component itself has no size, so the 24 x 20 comes from
    // the tab layout.
    juce::Rectangle<int> textArea (10, 5, 100, 20);
    EXPECT_EQ (lf.getTabButtonExtraComponentBounds (tab, textArea, extra),
               juce::Rectangle<int> (10, 7, 24, 20));
    // The extra component covers 10 to 34 and the text starts at 33, which is the shared pixel.
    // The right edge comes in by one, from 110 to 109, and the top goes down by one.
    EXPECT_EQ (textArea, juce::Rectangle<int> (33, 6, 76, 20))
        << "one pixel of overlap with the extra component";
    bar.setLookAndFeel (nullptr);

    // Tooltips: to the left of a mouse at the far right, 24 pixels right of one near the left edge, and
    // inside the 400 x 400 square around the mouse without a parent area.
    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    // Placed to the right of the mouse, the tip would run past the screen edge at 1000, so it
    // changes sides.
    auto tip = lf.getTooltipBounds ("Integrated loudness", { 990, 100 }, screen);
    EXPECT_LT (tip.getRight(), 990);
    tip = lf.getTooltipBounds ("Integrated loudness", { 10, 100 }, screen);
    // 10 + 24 across and, on the next line, 100 + 6 down.
    EXPECT_EQ (tip.getX(), 34);
    EXPECT_EQ (tip.getY(), 106);
    // An empty parent area gives nothing to fit the tip into, so the square of 200 pixels each way
    // around the mouse, from 300 to 700, takes its place.
    tip = lf.getTooltipBounds ("Integrated loudness", { 500, 500 }, {});
    EXPECT_TRUE (juce::Rectangle<int> (300, 300, 400, 400).contains (tip)) << tip.toString();

    // Groups without text: a middle line when less than 40 high, nothing at 100 x 100.
    juce::GroupComponent group;
    const auto line = record ([&] (juce::Graphics& g) {
        lf.drawGroupComponentOutline (g, 120, 30, {}, juce::Justification::left, group);
    });
    ASSERT_EQ (line.size(), 1u);
    // Half of the 30 pixels down, with 2 pixels free at either end: 120 - 4 = 116.
    EXPECT_TRUE (near (line[0].bounds, { 2.0f, 15.0f, 116.0f, 1.0f }));
    EXPECT_EQ (line[0].getColour(), lf.textColour.withAlpha (0.08f));
    EXPECT_TRUE (record ([&] (juce::Graphics& g) {
                     lf.drawGroupComponentOutline (g, 100, 100, {}, juce::Justification::left, group);
                 }).empty());

    // Table header: a column 10 wide leaves a 2-pixel text area; a sorted column of height 20 gives
    // 10 pixels to the arrow.
    juce::TableHeaderComponent header;
    const auto sorted = record ([&] (juce::Graphics& g) {
        lf.drawTableHeaderColumn (
            g, header, "LUFS", 1, 60, 20, false, false, juce::TableHeaderComponent::sortedForwards);
    });
    const auto arrows = ofKind (sorted, Kind::fillPath);
    ASSERT_EQ (arrows.size(), 1u);
    // The text area starts at 4 and is 60 - 8 = 52 wide. The arrow gets the last 10 pixels of it
    // and is drawn 2 pixels into them, at 48.
    EXPECT_NEAR (arrows[0].bounds.getX(), 4.0f + 52.0f - 10.0f + 2.0f, 0.01f);
    const auto glyphs = ofKind (sorted, Kind::drawGlyph);
    ASSERT_FALSE (glyphs.empty());
    // Checks the last glyph, which comes closest to the arrow. It must start before 46, where the
    // arrow's share begins.
    EXPECT_LT (glyphs.back().bounds.getX(), 4.0f + 42.0f);

    // A title bar of a window marked "hideDocumentWindowTitle": its background only.
    juce::DocumentWindow window ("Loudness check", lf.backgroundColour, 0, false);
    Themed light (true);
    const auto withTitle = record ([&] (juce::Graphics& g) {
        light.lf.drawDocumentWindowTitleBar (window, g, 300, 26, 0, 300, nullptr, false);
    });
    EXPECT_FALSE (ofKind (withTitle, Kind::drawGlyph).empty());
    // The same window and the same call as before, with one property changed, so the missing
    // glyphs can be put down to the property.
    window.getProperties().set ("hideDocumentWindowTitle", true);
    const auto hidden = record ([&] (juce::Graphics& g) {
        light.lf.drawDocumentWindowTitleBar (window, g, 300, 26, 0, 300, nullptr, false);
    });
    EXPECT_TRUE (ofKind (hidden, Kind::drawGlyph).empty());
    EXPECT_EQ (hidden.size(), 2u) << "the fill and the bottom line";
}

//==============================================================================
TEST (WidgetPixels, DarkButtonsAndProgressTrackStandOffTheBackground)
{
    Themed dark (false);
    auto& lf = dark.lf;
    const auto background = lf.backgroundColour;
    // The sum of the three channel differences. A threshold of 12 corresponds to 4 levels in each
    // channel, the least that counts as standing off the background here.
    const auto distance = [] (Colour a, Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
               std::abs (a.getBlue() - b.getBlue());
    };
    // A themed button's outline, read back from a small software framebuffer, differs from the
    // background it stands on.
    Owned button (makeButton (lf, "OK", { "themed" }, 60, 24));
    juce::Image image (juce::Image::RGB, 60, 24, true);
    {
        juce::Graphics g (image);
        // The background is painted first, as it would lie under a real widget, because the art is
        // partly translucent and its final colour depends on what is below.
        g.fillAll (background);
        lf.drawButtonBackground (g, *button, {}, false, false);
    }
    // The middle of the top row, away from the rounded corners, where the background would show
    // through and the difference could be nothing.
    EXPECT_GE (distance (image.getPixelAt (30, 0), background), 12) << "top edge";
    // The progress bar's track.
    double progress = 0.0;
    // The bar keeps a reference to the variable, so that must be declared first and outlive it.
    juce::ProgressBar bar (progress);
    bar.setLookAndFeel (&lf);
    bar.setSize (120, 16);
    juce::Image track (juce::Image::RGB, 120, 16, true);
    {
        juce::Graphics g (track);
        g.fillAll (background);
        // With a progress of 0 there is no filled part, so the pixel in the middle shows the bare
        // track.
        lf.drawProgressBar (g, bar, 120, 16, 0.0, {});
    }
    EXPECT_GE (distance (track.getPixelAt (60, 8), background), 12);
    bar.setLookAndFeel (nullptr);
}

TEST (WidgetAllocations, RepaintingCreatesNoFontsAndAllocatesAsTheFirstPaint)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    Themed dark (false);
    auto& lf = dark.lf;
    Owned button (makeButton (lf, "Apply", { "themed" }));
    juce::Label label ({}, "-23.0 LUFS");
    label.setSize (100, 24);
    label.getProperties().set ("themed", true);
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    // The Graphics object is made inside, so its own allocations are part of each measurement and
    // cancel out in the comparison.
    const auto paint = [&] {
        juce::Graphics g (image);
        lf.drawButtonBackground (g, *button, {}, false, false);
        lf.drawButtonText (g, *button, false, false);
        lf.drawLabel (g, label);
    };
    paint(); // warms the font caches
    // Taken after the first paint, so fonts created then are allowed and one created by a repaint
    // is not.
    const auto fonts = dark.manager.getNumCachedFonts();
    std::size_t second = 0, third = 0;
    {
        allocation_counter::ScopedCount count;
        paint();
        // Read before the scope ends, while the counter is still counting.
        second = count.allocations();
    }
    {
        allocation_counter::ScopedCount count;
        paint();
        third = count.allocations();
    }
    EXPECT_EQ (dark.manager.getNumCachedFonts(), fonts) << "fonts come from the cache";
    // Equality is asked for, not zero: a paint may use temporary memory so long as the amount does
    // not change from one repaint to the next.
    EXPECT_EQ (second, third) << "nothing is created and kept per paint";
}
} // namespace MARIVANE_UNITY_ID

namespace MARIVANE_UNITY_ID
{
namespace
{
/** One widget of every kind the look-and-feel draws, each painted through the look-and-feel given. */
struct WidgetSet
{
    explicit WidgetSet (juce::LookAndFeel& lf)
    {
        // A widget added to the struct has to go into this list and into the one in the
        // destructor. Left out here, it would look up its colours in the default look-and-feel;
        // left out there, it would keep a pointer to this one.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &button, &toggle, &label, &linear, &rotary, &combo, &editor, &group, &header })
            c->setLookAndFeel (&lf);
        button.setSize (120, 30);
        toggle.setSize (120, 24);
        label.setSize (100, 24);
        // Style and text box are set before the size, so that the layout made on resizing already
        // has the final form. Without a text box the slider's full width belongs to its track.
        linear.setSliderStyle (juce::Slider::LinearHorizontal);
        linear.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        linear.setSize (160, 24);
        // A slider's default range is 0 to 10, so 3 puts the thumb at 0.3 x 160 = 48. The cache
        // test returns to this value and range later.
        linear.setValue (3.0);
        rotary.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        rotary.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        rotary.setSize (60, 60);
        combo.addItem ("Momentary", 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setSize (140, 24);
        editor.setSize (140, 24);
        group.setText ("Limiter");
        group.setSize (200, 100);
        header.addColumn ("File", 1, 120);
        header.setSize (300, 24);
    }
    // The widgets let go of the look-and-feel before the members are destroyed, because one
    // look-and-feel serves several sets in turn.
    ~WidgetSet()
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &button, &toggle, &label, &linear, &rotary, &combo, &editor, &group, &header })
            c->setLookAndFeel (nullptr);
    }

    juce::TextButton button { "Apply" };
    juce::ToggleButton toggle { "Link" };
    juce::Label label { {}, "-23.0 LUFS" };
    juce::Slider linear { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider rotary;
    juce::ComboBox combo;
    juce::TextEditor editor;
    juce::GroupComponent group;
    juce::TableHeaderComponent header;
};

using WidgetPaint = std::function<void (juce::LookAndFeel_V4&, WidgetSet&, juce::Graphics&)>;

/** Every widget the look-and-feel draws with layered art, and the cheap ones around them. */
const std::vector<std::pair<const char*, WidgetPaint>>& widgetPaints()
{
    // Built on the first call and shared afterwards. The lambdas are generic but are called with
    // LookAndFeel_V4, so virtual calls reach whichever look-and-feel is passed, JUCE's or ours.
    // The cache test takes the linear slider by its index, 3, so entries must not be inserted
    // before it without changing that test.
    static const std::vector<std::pair<const char*, WidgetPaint>> paints {
        { "button",
          [] (auto& lf, auto& w, auto& g) {
              lf.drawButtonBackground (
                  g, w.button, w.button.findColour (juce::TextButton::buttonColourId), false, false);
              lf.drawButtonText (g, w.button, false, false);
          } },
        { "toggle", [] (auto& lf, auto& w, auto& g) { lf.drawToggleButton (g, w.toggle, false, false); } },
        { "label", [] (auto& lf, auto& w, auto& g) { lf.drawLabel (g, w.label); } },
        { "linear slider",
          [] (auto& lf, auto& w, auto& g) {
              auto& s = w.linear;
              // The position is worked out from the current value, as the slider would do it, so a
              // test that changes the value or the range moves the thumb. Both range limits are 0,
              // since this style has a single thumb.
              lf.drawLinearSlider (g,
                                   0,
                                   0,
                                   s.getWidth(),
                                   s.getHeight(),
                                   (float) s.valueToProportionOfLength (s.getValue()) * (float) s.getWidth(),
                                   0.0f,
                                   0.0f,
                                   s.getSliderStyle(),
                                   s);
          } },
        { "rotary slider",
          [] (auto& lf, auto& w, auto& g) {
              // The angles are JUCE's usual rotary sweep, from 1.2 to 2.8 pi with the top at 2 pi.
              // At 0.4 the pointer stands at 1.2 + 0.4 x 1.6 = 1.84 pi, a little before the top.
              lf.drawRotarySlider (g,
                                   0,
                                   0,
                                   60,
                                   60,
                                   0.4f,
                                   juce::MathConstants<float>::pi * 1.2f,
                                   juce::MathConstants<float>::pi * 2.8f,
                                   w.rotary);
          } },
        { "combo box",
          [] (auto& lf, auto& w, auto& g) { lf.drawComboBox (g, 140, 24, false, 0, 0, 140, 24, w.combo); } },
        { "text editor",
          [] (auto& lf, auto& w, auto& g) {
              lf.fillTextEditorBackground (g, 140, 24, w.editor);
              lf.drawTextEditorOutline (g, 140, 24, w.editor);
          } },
        { "popup menu item",
          [] (auto& lf, auto&, auto& g) {
              // The item is active, highlighted and ticked, so the paint includes the background,
              // the tick and the text.
              lf.drawPopupMenuItem (
                  g, { 0, 0, 200, 22 }, false, true, true, true, false, "Momentary", {}, nullptr, nullptr);
          } },
        { "tooltip", [] (auto& lf, auto&, auto& g) { lf.drawTooltip (g, "Short-term loudness", 160, 24); } },
        { "group",
          [] (auto& lf, auto& w, auto& g) {
              lf.drawGroupComponentOutline (g, 200, 100, "Limiter", juce::Justification::left, w.group);
          } },
        { "table header",
          [] (auto& lf, auto& w, auto& g) {
              lf.drawTableHeaderBackground (g, w.header);
              lf.drawTableHeaderColumn (g, w.header, "File", 1, 120, 24, false, false, 0);
          } },
    };
    return paints;
}

/** Allocations of one repaint, after a first paint has warmed every cache. */
std::size_t repaintAllocations (juce::LookAndFeel_V4& lf, const WidgetPaint& paint)
{
    // Widgets and image are made before counting starts, so just the painting is measured.
    WidgetSet widgets (lf);
    juce::Image image (juce::Image::ARGB, 320, 140, true);
    const auto once = [&] {
        juce::Graphics g (image);
        paint (lf, widgets, g);
    };
    once();
    once();
    // Counting begins after two unmeasured paints. The Graphics object of the third is included,
    // but it costs the same for both look-and-feels being compared.
    allocation_counter::ScopedCount count;
    once();
    return count.allocations();
}

/** What `paint` draws over an opaque background at `scale`. */
juce::Image paintAt (juce::LookAndFeel_V4& lf, const WidgetPaint& paint, float scale, juce::Colour background)
{
    WidgetSet widgets (lf);
    // The image grows with the scale, so the same area of 320 x 140 units is covered at 1x and at
    // 2x.
    juce::Image image (juce::Image::ARGB, (int) (320 * scale), (int) (140 * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    // Moves first and scales afterwards, so the margin is 20 units at both scales, 40 pixels at
    // 2x. It keeps shadows and strokes that reach outside a widget within the image, where the
    // comparison can see them.
    g.addTransform (juce::AffineTransform::translation (20.0f, 20.0f).scaled (scale));
    paint (lf, widgets, g);
    return image;
}

// Returns the worst single channel of the worst pixel, so a small local fault is not averaged
// away. Both images must have the same size, as the loops run over the first one. Alpha is left
// out because the images are painted on opaque backgrounds.
int largestChannelDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest,
                                  std::abs ((int) p.getRed() - (int) q.getRed()),
                                  std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                  std::abs ((int) p.getBlue() - (int) q.getBlue()) });
        }
    return largest;
}
} // namespace

TEST (WidgetAllocations, DrawingAllocatesNoMoreThanJucesOwnLookAndFeel)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    Themed light (true), dark (false);
    // Serves as the yardstick: each drawing is measured once through JUCE's class with the same
    // widgets and arguments, and that count is the limit for both themes.
    juce::LookAndFeel_V4 reference;
    for (const auto& [name, paint] : widgetPaints())
    {
        const auto juces = repaintAllocations (reference, paint);
        EXPECT_LE (repaintAllocations (light.lf, paint), juces) << name << " (light)";
        EXPECT_LE (repaintAllocations (dark.lf, paint), juces) << name << " (dark)";
    }
}

TEST (WidgetLayerCache, CachedArtLooksLikeTheArtDrawnDirectlyAtOneAndTwoTimesScale)
{
    for (const bool lightTheme : { true, false })
    {
        // The loop variable hides the colour array of the same name, so this passes the flag.
        Themed themed (lightTheme);
        const auto background = themed.lf.backgroundColour;
        for (const float scale : { 1.0f, 2.0f })
            for (const auto& [name, paint] : widgetPaints())
            {
                // Switching the cache off gives the reference: art drawn straight onto the target,
                // without an image in between.
                themed.lf.getLayerCache().setEnabled (false);
                const auto direct = paintAt (themed.lf, paint, scale, background);
                themed.lf.getLayerCache().setEnabled (true);
                const auto rendered = paintAt (themed.lf, paint, scale, background); // a miss: rendered
                const auto cached = paintAt (themed.lf, paint, scale, background);   // a hit
                // Blending the layers into a transparent image first rounds differently by a few
                // levels; a misplaced, stale or clipped layer differs by far more.
                EXPECT_LE (largestChannelDifference (direct, rendered), 6)
                    << name << (lightTheme ? " light" : " dark") << " x" << scale;
                // No tolerance here: a hit blends the stored image that the miss produced, so the
                // slightest difference means that something else was drawn or that it was placed
                // differently. Each painting builds its widgets anew, so the hit is found for new
                // components in an equal state.
                EXPECT_EQ (largestChannelDifference (rendered, cached), 0)
                    << name << (lightTheme ? " light" : " dark") << " x" << scale;
            }
    }
}

TEST (WidgetLayerCache, NewStateOrThemeDrawsNewArtAndTheCacheStaysBounded)
{
    Themed dark (false);
    auto& cache = dark.lf.getLayerCache();
    const auto& slider = widgetPaints()[3];
    // Stops the test if the table's order has changed, since the steps below change the linear
    // slider and would have no effect on another entry.
    ASSERT_STREQ (slider.first, "linear slider");
    // A copy taken before the theme changes. Later images are still filled with it, so the
    // difference found after the change comes from the slider's art and not from the backdrop.
    const auto background = dark.lf.backgroundColour;
    WidgetSet widgets (dark.lf);
    const auto paint = [&] {
        juce::Image image (juce::Image::ARGB, 320, 140, true);
        juce::Graphics g (image);
        g.fillAll (background);
        slider.second (dark.lf, widgets, g);
        return image;
    };
    const auto before = paint();
    const auto entries = cache.getNumEntries();
    // The image is compared as well as the number of entries: an unchanged count alone would also
    // fit art that was reused at the wrong place.
    EXPECT_EQ (largestChannelDifference (before, paint()), 0);
    EXPECT_EQ (cache.getNumEntries(), entries) << "a repaint of the same state reuses its art";

    // The thumb goes from 48 to 112 of 160 pixels. Had the value no part in what identifies the
    // art, the old image would be drawn again and the difference would be 0.
    widgets.linear.setValue (7.0);
    EXPECT_GT (largestChannelDifference (before, paint()), 20) << "a new value moves the thumb";
    // Returns to the first value before disabling, so that the enabled state is the one thing that
    // differs from the first image.
    widgets.linear.setValue (3.0);
    widgets.linear.setEnabled (false);
    EXPECT_GT (largestChannelDifference (before, paint()), 5) << "disabled art";
    widgets.linear.setEnabled (true);
    widgets.linear.getProperties().set ("minRelative", true);
    // In the new range the value 3 lies at 13 / 20 = 0.65, so the thumb is at 104 instead of 48,
    // and the range now has its zero in the middle, where "minRelative" matters.
    widgets.linear.setRange (-10.0, 10.0);
    EXPECT_GT (largestChannelDifference (before, paint()), 20) << "a property that steers the drawing";
    widgets.linear.getProperties().remove ("minRelative");
    widgets.linear.setRange (0.0, 10.0);
    // Value, range, property and enabled state are back where they started, so the image must
    // match exactly, whether its art was still stored or was drawn again.
    EXPECT_EQ (largestChannelDifference (before, paint()), 0) << "back to the first state";

    dark.manager.setUserColours ({ juce::Colour (0xff2f6b9a),
                                   juce::Colour (0xff201d1b),
                                   juce::Colour (0xff335c7f),
                                   juce::Colour (0xffe2ddd8) },
                                 false);
    // Checked before the next paint, which would add entries again. Art left over from the old
    // theme would otherwise keep its place and could be drawn in the old colours.
    EXPECT_EQ (cache.getNumEntries(), 0u) << "a theme change drops the art";
    EXPECT_GT (largestChannelDifference (before, paint()), 5) << "the new theme's colours";

    // A drag across many values: the cache keeps its bounds, dropping the oldest art.
    for (int i = 0; i < 600; ++i)
    {
        // Steps of 10 / 600 move the thumb by about a quarter of a pixel, so the drag runs through
        // far more states than one screen position each and puts pressure on the limits.
        widgets.linear.setValue (10.0 * i / 600.0);
        paint();
    }
    EXPECT_LE (cache.getNumEntries(), PluginLayerCache::maxEntries);
    EXPECT_LE (cache.getNumPixels(), PluginLayerCache::maxPixels);
    // The lower bound belongs to the rule: a cache that emptied itself on reaching a limit, or
    // stored next to nothing, would pass the two upper bounds without being of use.
    EXPECT_GT (cache.getNumEntries(), 100u);
}
} // namespace MARIVANE_UNITY_ID
