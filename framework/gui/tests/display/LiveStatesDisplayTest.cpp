// Drawing that depends on the mouse being over a component or the keyboard focus in it, asserted
// through the recording graphics context with the component in a real window under Xvfb.

#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/XScreenStacking.h"

#include <gtest/gtest.h>

#include <functional>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Kind = RecordingGraphicsContext::Kind;
using Operation = RecordingGraphicsContext::Operation;

const std::array<juce::Colour, 4> darkTheme {
    juce::Colour (0xff9a6b2f), juce::Colour (0xff1b1d20), juce::Colour (0xff5c7f33), juce::Colour (0xffd8dde2)
};
const std::array<juce::Colour, 4> lightTheme {
    juce::Colour (0xff3d6882), juce::Colour (0xfff1f1f1), juce::Colour (0xff728997), juce::Colour (0xff4a4f54)
};

void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** A window on the desktop holding one component; the mouse is moved over it or away. */
struct Window
{
    explicit Window (juce::Component& content)
    {
        host.setBounds (80, 80, 400, 200);
        host.addAndMakeVisible (content);
        content.setTopLeftPosition (20, 20);
        host.addToDesktop (0);
        host.setVisible (true);
        host.toFront (true);
        pump (100);
    }
    ~Window()
    {
        moveMouse ({ 5, 5 });
        host.removeFromDesktop();
    }
    /** Moves the mouse to `screen` and lets the events arrive (until `arrived` holds, 5 s at most). */
    static void moveMouse (juce::Point<int> screen, const std::function<bool()>& arrived = {})
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screen.toFloat());
        (void) XScreenStacking::warpPointer (screen.x, screen.y);
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        pump (60);
        while (arrived && ! arrived() && juce::Time::getMillisecondCounter() < end)
            pump (20);
    }
    /** The pointer and the windows' stacking belong to the whole display: held while the window lives,
        so no other test moves the pointer or raises a window to grab meanwhile. */
    const ScreenGrab::ScreenLock screenLock;
    juce::Component host;
};

std::vector<Operation> record (const std::function<void (juce::Graphics&)>& paint)
{
    RecordingGraphicsContext context ({ -100, -100, 800, 800 });
    {
        juce::Graphics g (context);
        paint (g);
    }
    return context.getOperations();
}

size_t countFills (const std::vector<Operation>& operations, juce::Colour colour)
{
    size_t n = 0;
    for (const auto& op : operations)
        n += op.isFill() && op.fill.isColour() &&
                     op.getColour().withAlpha (1.0f) == colour.withAlpha (1.0f) &&
                     std::abs (op.getColour().getFloatAlpha() - colour.getFloatAlpha()) <= 1.5f / 255.0f
                 ? 1
                 : 0;
    return n;
}

std::vector<float> imageOpacities (const std::vector<Operation>& operations)
{
    std::vector<float> result;
    for (const auto& op : operations)
        if (op.kind == Kind::drawImage || (op.isFill() && op.fill.isTiledImage()))
            result.push_back (op.getAlpha());
    return result;
}

void loadBackgroundTexture (PluginLookAndFeelManager& manager)
{
    const auto resource = PluginResources::find ("background_jpg");
    (void) manager.updateTexture (0, {}, 1024, 1024, resource.data, resource.sizeBytes);
}
} // namespace

TEST (LiveStates, DarkEditorLightsUpWithTheFocus)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (darkTheme, false);
    loadBackgroundTexture (manager);
    auto& lf = *manager.getLookAndFeel (1);
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (160, 28);
    Window window (editor);
    const auto ring = lf.accentColour.interpolatedWith (lf.textColour, 0.35f);
    const auto paint = [&] {
        return record ([&] (juce::Graphics& g) {
            lf.fillTextEditorBackground (g, 160, 28, editor);
            lf.drawTextEditorOutline (g, 160, 28, editor);
        });
    };
    // The window gives its editor the focus when it opens: refused until the focus part below.
    editor.setWantsKeyboardFocus (false);
    juce::Component::unfocusAllComponents();
    Window::moveMouse ({ 5, 5 }, [&] { return ! editor.isMouseOver (false); });
    auto drawn = paint();
    ASSERT_FALSE (editor.isMouseOver (false));
    ASSERT_FALSE (editor.hasKeyboardFocus (true));
    EXPECT_EQ (countFills (drawn, ring.withAlpha (0.3f)), 0u);
    auto opacities = imageOpacities (drawn);
    ASSERT_EQ (opacities.size(), 1u);
    EXPECT_NEAR (opacities[0], 0.048f, 1.0f / 255.0f);

    // The keyboard focus lights it: the ring's two strokes and the stronger texture. (The mouse over
    // it counts only where no child of the editor is under it: JUCE's editor is covered by its
    // viewport but for its border.) A disabled editor never lights up.
    Window::moveMouse ({ 5, 5 }, [&] { return ! editor.isMouseOver (false); });
    editor.setWantsKeyboardFocus (true);
    editor.grabKeyboardFocus();
    pump (100);
    ASSERT_TRUE (editor.hasKeyboardFocus (true));
    drawn = paint();
    EXPECT_EQ (countFills (drawn, ring.withAlpha (0.14f)), 1u);
    EXPECT_EQ (countFills (drawn, ring.withAlpha (0.3f)), 1u);
    opacities = imageOpacities (drawn);
    ASSERT_EQ (opacities.size(), 1u);
    EXPECT_NEAR (opacities[0], 0.0552f, 1.0f / 255.0f);
    editor.setEnabled (false);
    EXPECT_EQ (countFills (paint(), ring.withAlpha (0.3f)), 0u);
    editor.setLookAndFeel (nullptr);
}

TEST (LiveStates, LightEditorTintsTowardTheEmphasisWhenFocused)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (lightTheme, false);
    auto& lf = *manager.getLookAndFeel (1);
    ASSERT_TRUE (lf.light);
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (160, 28);
    Window window (editor);
    const auto field = editor.findColour (juce::TextEditor::backgroundColourId)
                           .interpolatedWith (juce::Colours::black, 0.012f)
                           .interpolatedWith (lf.controlColour, 0.78f);
    const auto lit = field.interpolatedWith (lf.emphasisColour, 0.025f);
    ASSERT_NE (field, lit) << "the tint must be visible to the test";
    const auto paint = [&] {
        return record ([&] (juce::Graphics& g) { lf.fillTextEditorBackground (g, 160, 28, editor); });
    };

    // Neither the mouse nor the focus: the plain field.
    editor.setWantsKeyboardFocus (false);
    juce::Component::unfocusAllComponents();
    Window::moveMouse ({ 5, 5 }, [&] { return ! editor.isMouseOver (false); });
    ASSERT_FALSE (editor.isMouseOver (false));
    EXPECT_EQ (countFills (paint(), field), 1u);
    EXPECT_EQ (countFills (paint(), lit), 0u);

    // The keyboard focus tints it; a disabled editor stays plain (at its faded alpha). The mouse over
    // the editor tints it by the same rule, but is not asserted here: JUCE's editor is covered by its
    // viewport but for its border, and a pointer moved onto that border did not register as over the
    // editor under Xvfb.
    Window::moveMouse ({ 5, 5 }, [&] { return ! editor.isMouseOver (false); });
    editor.setWantsKeyboardFocus (true);
    editor.grabKeyboardFocus();
    pump (100);
    ASSERT_TRUE (editor.hasKeyboardFocus (true));
    EXPECT_EQ (countFills (paint(), lit), 1u);
    editor.setEnabled (false);
    const auto faded = editor.findColour (juce::TextEditor::backgroundColourId)
                           .interpolatedWith (juce::Colours::black, 0.012f)
                           .withMultipliedAlpha (0.55f)
                           .interpolatedWith (lf.controlColour, 0.78f);
    const auto fadedLit = faded.interpolatedWith (lf.emphasisColour, 0.025f);
    ASSERT_NE (faded.withAlpha (1.0f), fadedLit.withAlpha (1.0f));
    const auto drawn = paint();
    EXPECT_EQ (countFills (drawn, faded), 1u);
    EXPECT_EQ (countFills (drawn, fadedLit), 0u);
    editor.setLookAndFeel (nullptr);
}

TEST (LiveStates, FocusedBackTabShowsPlateAndRing)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (darkTheme, false);
    auto& lf = *manager.getLookAndFeel (1);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lf);
    bar.setSize (300, 30);
    bar.addTab ("Meter", lf.backgroundColour, -1);
    bar.addTab ("Curve", lf.backgroundColour, -1);
    bar.setCurrentTabIndex (1, false);
    Window window (bar);
    auto* back = bar.getTabButton (0);
    const auto paint = [&] {
        return record (
            [&] (juce::Graphics& g) { lf.drawTabButton (*back, g, back->isOver(), back->isDown()); });
    };
    const auto plate = lf.textColour.withAlpha (0.05f), focusRing = lf.windowColour.withAlpha (0.42f);
    const auto underlined = [] (const std::vector<Operation>& ops) {
        bool any = false;
        for (const auto& op : ops)
            any = any || (op.kind == Kind::drawGlyph && op.font.isUnderlined());
        return any;
    };
    auto drawn = paint();
    EXPECT_EQ (countFills (drawn, plate), 0u);
    EXPECT_EQ (countFills (drawn, focusRing), 0u);
    EXPECT_FALSE (underlined (drawn));
    back->setWantsKeyboardFocus (true);
    back->grabKeyboardFocus();
    pump (100);
    ASSERT_TRUE (back->hasKeyboardFocus (false));
    drawn = paint();
    EXPECT_EQ (countFills (drawn, plate), 1u) << "hot through the focus";
    EXPECT_EQ (countFills (drawn, focusRing), 1u);
    EXPECT_TRUE (underlined (drawn)) << "the focused tab's text is underlined";
    bar.setLookAndFeel (nullptr);
}

TEST (LiveStates, DarkSliderTrackGlowsOnlyWhenHot)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (darkTheme, false);
    auto& lf = *manager.getLookAndFeel (1);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setSize (200, 30);
    Window window (slider);
    const auto glow = lf.textColour.interpolatedWith (lf.backgroundColour, 0.6f);
    const auto glowStrokes = [&] {
        const auto drawn = record ([&] (juce::Graphics& g) {
            lf.paintSliderTrack (g,
                                 PluginLookAndFeel::SliderPaint { lf.backgroundColour,
                                                                  lf.textColour,
                                                                  lf.accentColour,
                                                                  glow,
                                                                  1.0f,
                                                                  slider.isMouseOverOrDragging (false),
                                                                  true,
                                                                  &slider },
                                 { 10.0f, 10.0f, 180.0f, 8.0f });
        });
        size_t n = 0;
        for (const auto& op : drawn)
            n += op.isFill() && op.fill.isColour() && op.getColour().withAlpha (1.0f) == glow.withAlpha (1.0f)
                     ? 1
                     : 0;
        return n;
    };
    juce::Component::unfocusAllComponents();
    Window::moveMouse ({ 5, 5 }, [&] { return ! slider.isMouseOverOrDragging (false); });
    EXPECT_EQ (glowStrokes(), 0u);
    // A window of another test that opens over this one takes the pointer: raised, and the pointer
    // moved off and back (a move to where it already is sends no event).
    for (int attempt = 0; attempt < 3 && ! slider.isMouseOverOrDragging (false); ++attempt)
    {
        if (attempt > 0)
        {
            (void) XScreenStacking::raise (
                (unsigned long) (juce::pointer_sized_uint) window.host.getPeer()->getNativeHandle());
            Window::moveMouse ({ 5, 5 });
        }
        Window::moveMouse (slider.getScreenBounds().getCentre(),
                           [&] { return slider.isMouseOverOrDragging (false); });
    }
    ASSERT_TRUE (slider.isMouseOverOrDragging (false));
    EXPECT_EQ (glowStrokes(), 3u) << "the inner glow's three strokes";
    slider.setLookAndFeel (nullptr);
}
} // namespace MARIVANE_UNITY_ID
