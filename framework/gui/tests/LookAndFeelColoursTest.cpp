// The look-and-feel's colour table, light flag, colour scheme and the 45 JUCE colour ids, in light and
// dark themes.

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <functional>

namespace MARIVANE_UNITY_ID
{

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;

// Each theme is indexed by role: element 0 gives the window colour, 1 the background and 3 the
// text, while 2 is read only as the accent of slot 2. Element 1 decides between light and dark by
// its brightest channel: 0xf1 is 241 / 255 = 0.945 here, against 0x20, 32 / 255 = 0.125, in the
// dark theme.
const std::array<Colour, 4> lightTheme {
    Colour (0xff3d6882), Colour (0xfff1f1f1), Colour (0xff728997), Colour (0xff4a4f54)
};
const std::array<Colour, 4> darkTheme {
    Colour (0xff9a6b2f), Colour (0xff1b1d20), Colour (0xff5c7f33), Colour (0xffd8dde2)
};

/** The colour table as the derivation table gives it, computed here from the four theme colours. */
struct Expected
{
    Colour accent, window, background, text, surface, raised, control, track, controlOn, outline, divider,
        hover, frame, emphasis, headerText;
    bool light;
};

// The order of the steps matters: the background comes before the light flag, the text before
// everything derived from it. A factor changed in the look-and-feel has to be changed here as
// well, because nothing is read from the look-and-feel.
Expected expectedFor (const std::array<Colour, 4>& c, int slot)
{
    Expected e {};
    // The accent is the theme colour exactly as given, also when a slot outside 0 to 3 falls back
    // to element 1. Slot 1 of the light theme therefore has accent 0xfff1f1f1 beside a background
    // brightened to 0xfff8f8f8.
    e.accent = c[(size_t) (slot >= 0 && slot < 4 ? slot : 1)];
    e.window = c[0];
    // brighter (1.0f) halves the distance of each channel to 255, so 0xf1 = 241 becomes 255 - 14 /
    // 2 = 248. A dark background is taken unchanged.
    e.background = c[1].getBrightness() < 0.5f ? c[1] : c[1].brighter (1.0f);
    e.light = e.background.getBrightness() >= 0.5f;
    const auto W = e.window, B = e.background;
    if (e.light)
    {
        // withAlpha replaces the alpha instead of multiplying it, so outline, divider and frame
        // below get exactly their own alpha and not a fraction of this 0.98.
        e.text =
            c[3].interpolatedWith (Colours::black, 0.045f).withMultipliedSaturation (1.04f).withAlpha (0.98f);
        e.surface = B.interpolatedWith (Colours::white, 0.55f).interpolatedWith (W, 0.01f);
        e.raised = e.surface.interpolatedWith (Colours::white, 0.42f);
        e.control = B.interpolatedWith (Colours::white, 0.82f).interpolatedWith (W, 0.004f);
        e.track = B.interpolatedWith (e.text, 0.1f).interpolatedWith (W, 0.008f);
        e.emphasis = W.darker (0.08f);
        // Needs emphasis set first: until then it is a default Colour, transparent black, which
        // would blend into the control colour.
        e.controlOn = e.control.interpolatedWith (e.emphasis, 0.16f);
        e.outline = e.text.withAlpha (0.22f);
        e.divider = e.text.withAlpha (0.18f);
        e.hover = W.withAlpha (0.13f);
        e.frame = e.text.withAlpha (0.3f);
    }
    else
    {
        // In the dark theme the text is used as given, and control, track and outline all equal
        // the background. The accent also feeds emphasis, so here the slot changes two table
        // entries, in the light theme only one.
        e.text = c[3];
        e.surface = B.withAlpha (0.91f);
        e.raised = B.brighter (0.08f);
        e.control = B;
        e.track = B;
        e.emphasis = e.accent;
        e.controlOn = e.text;
        e.outline = B;
        e.divider = e.text.withAlpha (0.2f);
        e.hover = W.withAlpha (0.18f);
        e.frame = e.text;
    }
    e.headerText = e.text.withAlpha (0.84f);
    return e;
}

struct Fixture
{
    // The slot is clamped because getLookAndFeel returns null for slots such as -1 and 4, and the
    // tests dereference the result unchecked. The colours go in before the look-and-feel is
    // requested, so it is coloured from them when it is created.
    explicit Fixture (const std::array<Colour, 4>& colours, int slot = 1)
    {
        manager.setUserColours (colours, false);
        lookAndFeel = manager.getLookAndFeel (juce::jlimit (0, 3, slot));
    }
    PluginLookAndFeelManager manager;
    // Borrowed from the manager above, which hands out the same instance on later calls. It must
    // not be deleted here or used after the fixture is gone.
    PluginLookAndFeel* lookAndFeel = nullptr;
};
} // namespace

TEST (LookAndFeelColours, TableFollowsTheDerivationInBothThemes)
{
    for (const auto* theme : { &lightTheme, &darkTheme })
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            SCOPED_TRACE (juce::String (theme == &lightTheme ? "light" : "dark") + " slot " +
                          juce::String (slot));
            Fixture f (*theme, slot);
            const auto& lf = *f.lookAndFeel;
            const auto e = expectedFor (*theme, slot);
            EXPECT_EQ (lf.light, e.light);
            // The order has to match the indices of getTableColour. There are 15 entries, so
            // numTableColours may not exceed 15, or the loop would read past the array.
            const Colour expected[] = { e.accent,  e.window,  e.background, e.text,      e.surface,
                                        e.raised,  e.control, e.track,      e.controlOn, e.outline,
                                        e.divider, e.hover,   e.frame,      e.emphasis,  e.headerText };
            for (int i = 0; i < PluginLookAndFeel::numTableColours; ++i)
                EXPECT_EQ (lf.getTableColour (i), expected[i])
                    << "entry " << i << ": " << lf.getTableColour (i).toDisplayString (true) << " vs "
                    << expected[i].toDisplayString (true);
        }
    }
}

TEST (LookAndFeelColours, LightThresholdAndOutOfRangeSlot)
{
    struct Case
    {
        juce::uint32 colour1;
        juce::uint32 background;
        bool light;
    };
    // The limit lies between 0x80 and 0x7f: 128 / 255 = 0.502 counts as light and is brightened,
    // 127 / 255 = 0.498 counts as dark and stays as it is. White is brightened too, but has no
    // distance to 255 left to halve.
    const Case cases[] = {
        { 0xffffffff, 0xffffffff, true },
        { 0xff808080, 0xffbfbfbf, true }, // brightness 0.502: brighter by 1.0, R = G = B = 191
        { 0xff7f7f7f, 0xff7f7f7f, false },
        { 0xff000000, 0xff000000, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.colour1));
        Fixture f ({ Colour (0xff3d6882), Colour (c.colour1), Colours::grey, Colours::darkgrey });
        EXPECT_EQ (f.lookAndFeel->backgroundColour, Colour (c.background));
        EXPECT_EQ (f.lookAndFeel->light, c.light);
    }

    // White background: the surface is white blended 1 % toward colour 0 (JUCE blends in steps of 1/255,
    // so 1 % is 3/255 of the way).
    Fixture white ({ Colour (0xff3d6882), Colours::white, Colours::grey, Colours::darkgrey });
    const auto surface = white.lookAndFeel->surfaceColour;
    // Integer division: 194 * 3 / 255 gives 2 for red, so 253 is expected; green and blue lose 1
    // each and give 254. The tolerance of 1 leaves room for the rounding of the blend.
    EXPECT_NEAR (surface.getRed(), 255 - (255 - 0x3d) * 3 / 255, 1);
    EXPECT_NEAR (surface.getGreen(), 255 - (255 - 0x68) * 3 / 255, 1);
    EXPECT_NEAR (surface.getBlue(), 255 - (255 - 0x82) * 3 / 255, 1);
    EXPECT_EQ (surface.getAlpha(), 255);

    // A look-and-feel made for slot 5 takes colour 1 as its accent.
    PluginLookAndFeelManager manager;
    manager.setUserColours (darkTheme, false);
    // Built directly, since the manager hands out no look-and-feel for a slot past 3. It takes its
    // colours from the manager, so it is declared after it and destroyed before it.
    PluginLookAndFeel outside (manager, 5);
    outside.updateColours();
    EXPECT_EQ (outside.accentColour, darkTheme[1]);
    EXPECT_EQ (outside.getThemeColour(), darkTheme[1]);
}

// The expected colours come from the look-and-feel's own table, so this test checks only which
// entry or blend goes to which id. Whether the table itself is right is checked by
// TableFollowsTheDerivationInBothThemes.
TEST (LookAndFeelColours, TheFortyFiveColourIdsInBothThemes)
{
    for (const auto* theme : { &lightTheme, &darkTheme })
    {
        const bool isLight = theme == &lightTheme;
        SCOPED_TRACE (isLight ? "light" : "dark");
        Fixture f (*theme);
        const auto& lf = *f.lookAndFeel;
        const auto B = lf.backgroundColour, T = lf.textColour, W = lf.windowColour;
        // Highlighting in the dark theme is an inversion, the text colour as fill with the
        // background colour on top. In the light theme the fill is the emphasis colour darkened
        // once more, with white on top.
        const auto HF = isLight ? lf.emphasisColour.darker (0.12f) : T;
        const auto HT = isLight ? Colours::white : B;
        // The ids are plain numbers and the names serve only the failure messages, so a name that
        // does not belong to its id goes unnoticed.
        const struct
        {
            int id;
            Colour expected;
            const char* name;
        } table[] = {
            { 0x100E801, B, "BooleanPropertyComponent::backgroundColourId" },
            { 0x1005700, B, "ResizableWindow::backgroundColourId" },
            { 0x1005812,
              B.interpolatedWith (T, isLight ? 0.14f : 0.2f),
              "TabbedButtonBar::tabOutlineColourId" },
            { 0x1001B00, lf.controlColour, "TooltipWindow::backgroundColourId" },
            { 0x1001900,
              isLight ? lf.trackColour : B.interpolatedWith (T, 0.1f),
              "ProgressBar::backgroundColourId" },
            { 0x1001800, B, "AlertWindow::backgroundColourId" },
            { 0x1000200, lf.controlColour, "TextEditor::backgroundColourId" },
            { 0x1000B00, lf.controlColour, "ComboBox::backgroundColourId" },
            { 0x1000C00, lf.outlineColour, "ComboBox::outlineColourId" },
            { 0x1002800, lf.controlColour, "ListBox::backgroundColourId" },
            { 0x1002810, lf.dividerColour, "ListBox::outlineColourId" },
            { 0x1003810, lf.raisedColour, "TableHeaderComponent::backgroundColourId" },
            { 0x1003820, lf.dividerColour, "TableHeaderComponent::outlineColourId" },
            { 0x1003830, lf.hoverColour, "TableHeaderComponent::highlightColourId" },
            { 0x1001200, lf.controlColour, "Slider::backgroundColourId" },
            { 0x1001500, lf.controlColour, "Slider::textBoxBackgroundColourId" },
            { 0x1001700, lf.outlineColour, "Slider::textBoxOutlineColourId" },
            { 0x1001600, HF, "Slider::textBoxHighlightColourId" },
            { 0x1000100, lf.controlColour, "TextButton::buttonColourId" },
            { 0x1000101, lf.controlOnColour, "TextButton::buttonOnColourId" },
            { 0x1005813, T, "TabbedButtonBar::tabTextColourId" },
            { 0x1005814, T.withAlpha (0.6f), "TabbedButtonBar::frontOutlineColourId" },
            { 0x1005815, T, "TabbedButtonBar::frontTextColourId" },
            { 0x1000400, isLight ? T.withAlpha (0.46f) : T, "ScrollBar::thumbColourId" },
            { 0x1001C00, T, "TooltipWindow::textColourId" },
            { 0x1001C10, lf.frameColour, "TooltipWindow::outlineColourId" },
            { 0x1006501, T, "ToggleButton::textColourId" },
            { 0x1001A00, isLight ? W.darker (0.08f) : T, "ProgressBar::foregroundColourId" },
            { 0x1001810, T, "AlertWindow::textColourId" },
            { 0x1001820, lf.frameColour, "AlertWindow::outlineColourId" },
            { 0x1000204, T, "CaretComponent::caretColourId" },
            { 0x1000205, T.withAlpha (isLight ? 0.22f : 0.6f), "TextEditor::outlineColourId" },
            { 0x1000206,
              isLight ? W.darker (0.08f).withAlpha (0.55f) : T.withAlpha (0.6f),
              "TextEditor::focusedOutlineColourId" },
            { 0x1000202, HF, "TextEditor::highlightColourId" },
            { 0x1000203, HT, "TextEditor::highlightedTextColourId" },
            { 0x1000E00, T, "ComboBox::arrowColourId" },
            { 0x1000A00, T, "ComboBox::textColourId" },
            { 0x1000281, T, "Label::textColourId" },
            { 0x1002820, T, "ListBox::textColourId" },
            { 0x1003800, lf.headerTextColour, "TableHeaderComponent::textColourId" },
            { 0x1000201, T, "TextEditor::textColourId" },
            { 0x1000102, T, "TextButton::textColourOffId" },
            { 0x1000103, isLight ? T : B, "TextButton::textColourOnId" },
            { 0x1001F00, T, "HyperlinkButton::textColourId" },
            { 0x1001300, lf.accentColour, "Slider::thumbColourId" },
        };
        static_assert (std::size (table) == 45);
        for (const auto& entry : table)
        {
            // For an id that was never set, findColour answers black, so this check tells a
            // missing colour from a wrong one.
            EXPECT_TRUE (lf.isColourSpecified (entry.id)) << entry.name;
            EXPECT_EQ (lf.findColour (entry.id), entry.expected)
                << entry.name << ": " << lf.findColour (entry.id).toDisplayString (true);
        }

        // The scheme's nine colours.
        using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
        const auto scheme = f.lookAndFeel->getCurrentColourScheme();
        EXPECT_EQ (scheme.getUIColour (UI::windowBackground), B);
        // Fully transparent, but still with the red, green and blue of the background: equality
        // compares all four channels, so transparent black would fail here.
        EXPECT_EQ (scheme.getUIColour (UI::widgetBackground), B.withAlpha (0.0f));
        EXPECT_EQ (scheme.getUIColour (UI::menuBackground), isLight ? lf.controlColour : lf.surfaceColour);
        // In the light theme this equals outlineColour from the table. In the dark theme it does
        // not, because outlineColour is the background there.
        EXPECT_EQ (scheme.getUIColour (UI::outline), T.withAlpha (isLight ? 0.22f : 0.1f));
        EXPECT_EQ (scheme.getUIColour (UI::defaultText), T);
        EXPECT_EQ (scheme.getUIColour (UI::defaultFill), isLight ? lf.controlColour : T);
        EXPECT_EQ (scheme.getUIColour (UI::highlightedText), HT);
        EXPECT_EQ (scheme.getUIColour (UI::highlightedFill), HF);
        EXPECT_EQ (scheme.getUIColour (UI::menuText), T);
    }
}

// The counter is followed through the test: 1 at creation, 3 after two direct updates, 4 after
// recreateLookAndFeel and 5 after the manager's colour change. An extra or a missing recolouring
// at one of these steps fails the check after it.
TEST (LookAndFeelColours, ChangeCounterAndRecomputationFollowTheManager)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (lightTheme, false);
    auto* lf = manager.getLookAndFeel (0);
    ASSERT_NE (lf, nullptr);
    EXPECT_EQ (lf->changeCounter, 1) << "coloured once at creation";
    EXPECT_EQ (manager.getLookAndFeel (0), lf) << "created once";
    EXPECT_EQ (manager.getLookAndFeel (4), nullptr);
    EXPECT_EQ (manager.getLookAndFeel (-1), nullptr);

    lf->updateColours();
    lf->updateColours();
    EXPECT_EQ (lf->changeCounter, 3) << "every update raises the counter, changed colours or not";

    manager.recreateLookAndFeel (0);
    EXPECT_EQ (manager.getLookAndFeel (0), lf) << "recreate keeps the instance";
    EXPECT_EQ (lf->changeCounter, 4);

    // A manager colour change reaches every existing look-and-feel; slots never asked for stay absent.
    EXPECT_TRUE (lf->light);
    manager.updateColours (true);
    EXPECT_FALSE (lf->light);
    EXPECT_EQ (lf->changeCounter, 5);
    // Looked up by id and not in the table, which shows that the JUCE colour ids are set anew
    // together with the table. This id suits the purpose because it takes a different table entry
    // in each theme.
    EXPECT_EQ (lf->findColour (juce::TextButton::textColourOnId), lf->backgroundColour) << "dark: B";
    manager.updateColours (false);
    EXPECT_EQ (lf->findColour (juce::TextButton::textColourOnId), lf->textColour) << "light: T";
}

TEST (LookAndFeelColours, TowardsAndAwayFromTheBackground)
{
    const auto colour = Colour (0xff406080);
    Fixture light (lightTheme), dark (darkTheme);
    // The theme decides the direction: towards a light background means brighter, towards a dark
    // one darker, and away is the reverse. The strength differs too, 0.37 and 0.24 against 0.35
    // and 0.275 for the same 0.5. For red, 0x40 = 64, brighter (0.37f) gives 255 - 191 / 1.37 =
    // 115.
    EXPECT_EQ (light.lookAndFeel->towardsBackground (colour, 0.5f), colour.brighter (0.37f));
    EXPECT_EQ (light.lookAndFeel->awayFromBackground (colour, 0.5f), colour.darker (0.24f));
    EXPECT_EQ (dark.lookAndFeel->towardsBackground (colour, 0.5f), colour.darker (0.35f));
    EXPECT_EQ (dark.lookAndFeel->awayFromBackground (colour, 0.5f), colour.brighter (0.275f));
}

TEST (LookAndFeelColours, SnapToPixelsRoundsHalfToEven)
{
    struct Case
    {
        juce::Rectangle<float> in, out;
    };
    // Position and size are rounded each on its own, without regard to the right edge: in the
    // first case that edge lies at 0.5 + 2.5 = 3, yet the result ends at 0 + 2 = 2. Exact halves
    // go to the even neighbour, so 99.5 and 100.5 both become 100.
    const Case cases[] = {
        { { 0.5f, 1.5f, 2.5f, 3.5f }, { 0.0f, 2.0f, 2.0f, 4.0f } },
        { { 10.4f, -0.6f, 99.5f, 100.5f }, { 10.0f, -1.0f, 100.0f, 100.0f } },
        { { -2.5f, 7.49f, 0.49f, 0.51f }, { -2.0f, 7.0f, 0.0f, 1.0f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (snapToPixels (c.in), c.out) << c.in.toString();
}
} // namespace MARIVANE_UNITY_ID
