// The widget gallery, light and dark (dark with the theme textures on): every widget the look-and-feel
// draws, in its states (normal, hover, down, disabled, toggled, with and without text, the style
// properties), one labelled cell each. Written to <build>/gallery/framework-widgets-<theme>.png for a
// person to look at; the test fails when a cell draws nothing or the sheet cannot be written.

#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/XScreenStacking.h"

#include <gtest/gtest.h>

#include <functional>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Each theme gets its own manager and a list of cells, whose painters are closures over components
// that `keep` owns. Nothing is drawn while the list is built: the cells are first placed on a
// grid, then painted one by one into a single image, which is written to disk and measured cell by
// cell. Most states are forced by passing flags straight to the look-and-feel or by setting up the
// component. Focus and some hover states come from LiveHost, which briefly puts the component in a
// real window while its cell is painted. The components must therefore outlive the painting, and
// must let go of their look-and-feel before the manager goes.
constexpr int cellWidth = 190, cellHeight = 74, captionHeight = 16, columns = 8;

void loadTextures (PluginLookAndFeelManager& manager)
{
    // The position in this array is the texture index passed to updateTexture; the size goes with
    // the resource name.
    const std::pair<const char*, juce::Point<int>> textures[] = {
        { "background_jpg", { 1024, 1024 } },
        { "panel_jpg", { 1024, 576 } },
        { "meter_jpg", { 1024, 1024 } },
        { "slider_jpg", { 1024, 1024 } },
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto resource = PluginResources::find (textures[i].first);
        (void) manager.updateTexture (
            i, {}, textures[i].second.x, textures[i].second.y, resource.data, resource.sizeBytes);
    }
}

/** One cell: a caption and a painter that draws into the cell's area (origin at its top-left). */
struct Cell
{
    juce::String caption;
    // Called with the cell's area in sheet coordinates, less the caption strip, and with the
    // drawing already clipped to it. A painter that wants its own origin has to move it and
    // restore it.
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paint;
    // Width in grid columns. It must not exceed `columns`, or the placement loop would find no
    // place for the cell and never end.
    int span = 1;
    // Height in grid rows. A cell two rows high has 2 * 74 - 16 = 132 pixels above its caption.
    int rows = 1;
};

// The look-and-feel reads these properties by name when it draws. Components that work out their
// layout ahead of drawing need lookAndFeelChanged after the flags are set, as the combo boxes and
// sliders below do.
void setFlags (juce::Component& component, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        component.getProperties().set (name, true);
}

/** Paints `component` (sized to `size`) at the centre of the area. */
void paintCentred (juce::Graphics& g,
                   juce::Component& component,
                   juce::Rectangle<int> area,
                   juce::Point<int> size)
{
    component.setSize (size.x, size.y);
    const auto r = area.withSizeKeepingCentre (size.x, size.y);
    // Restores the origin and the clip on return, so the next drawing starts again from sheet
    // coordinates.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (r.getPosition());
    // The extra 12 pixels let through what a widget draws just outside its bounds. A clip region
    // can only shrink, so the cell's own clip still holds.
    g.reduceClipRegion (component.getLocalBounds().expanded (12));
    // Draws the children as well; false keeps the component's own alpha in effect.
    component.paintEntireComponent (g, false);
}
// Runs the message loop in slices of 10 ms until the time is up, so that window events, focus
// changes and repaints are handled while the test waits.
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** A window on the (Xvfb) desktop in which a component really has the keyboard focus or the mouse over
    it, so that the gallery shows those states as the look-and-feel sees them. The pointer and the
    windows' stacking belong to the whole display: it holds the screen while it lives. */
class LiveHost
{
public:
    // The lock member is declared before the window, so the screen is already held when the window
    // appears. Pumping gives the window time to be shown before it is used.
    LiveHost()
    {
        host.setBounds (60, 60, 420, 200);
        host.addToDesktop (0);
        host.setVisible (true);
        host.toFront (true);
        pump (100);
    }
    ~LiveHost() { host.removeFromDesktop(); }

    // Chooses both the preparation and the condition that paint waits for.
    enum class State
    {
        focused,
        hovered
    };

    /** Puts `component` in the window with `target` (the component itself when null) in `state`,
        paints it at the centre of `area`, takes it out. */
    void paint (juce::Graphics& g,
                juce::Component& component,
                juce::Rectangle<int> area,
                juce::Point<int> size,
                State state,
                juce::Component* target = nullptr)
    {
        // The target may be a child: for the tab cells the whole bar is placed and painted, but
        // one of its buttons takes the focus or the mouse.
        if (target == nullptr)
            target = &component;
        host.addAndMakeVisible (component);
        // The window is 420 x 200, so with this offset the largest live widget, 300 x 30, lies
        // wholly inside it.
        component.setBounds (20, 20, size.x, size.y);
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        // JUCE's pointer move is a request its X connection may hold back for seconds: the display's
        // pointer is moved at once besides it.
        const auto moveTo = [&mouse] (juce::Point<int> screen) {
            mouse.setScreenPosition (screen.toFloat());
            (void) XScreenStacking::warpPointer (screen.x, screen.y);
        };
        if (state == State::focused)
        {
            // Away from the window, which starts at (60, 60), so that a focused widget is not
            // drawn hovered as well.
            moveTo ({ 5, 5 });
            // JUCE gives the focus only to a component that wants it, so this has to come before
            // the grab.
            target->setWantsKeyboardFocus (true);
            target->grabKeyboardFocus();
        }
        else
            moveTo (target->getScreenBounds().getCentre());
        // The pointer's motion reaches the window through the X server: wait for it (5 s at most).
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        // At least 60 ms pass before the first look at the state, so a state left over from before
        // does not end the wait at once.
        pump (60);
        // A focused target must hold the focus itself, while for hovering a child under the
        // pointer counts too. When the five seconds run out the widget is painted in whatever
        // state it has.
        while (juce::Time::getMillisecondCounter() < end &&
               ! (state == State::focused ? target->hasKeyboardFocus (false) : target->isMouseOver (true)))
            pump (20);
        // Painted while the component is still in the window and the pointer still in place; after
        // the next two lines the state would be gone.
        paintCentred (g, component, area, size);
        moveTo ({ 5, 5 });
        // The window never owns the component: `keep` does. Taking it out also clears the place
        // for the next live cell.
        host.removeChildComponent (&component);
        pump (30);
    }

private:
    // Members are destroyed in reverse order, so the window goes first and the screen is released
    // last.
    const ScreenGrab::ScreenLock screenLock;
    juce::Component host;
};
} // namespace

TEST (Gallery, WidgetSheetsLightAndDark)
{
    const std::array<juce::Colour, 4> colours { juce::Colour (0xff3d6882),
                                                juce::Colour (0xfff1f1f1),
                                                juce::Colour (0xff728997),
                                                juce::Colour (0xff4a4f54) };
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    ASSERT_TRUE (folder.isDirectory());
    for (const bool dark : { false, true })
    {
        const char* themeName = dark ? "dark" : "light";
        SCOPED_TRACE (themeName);
        // A fresh manager for each pass, so no colours or textures carry over from light to dark.
        PluginLookAndFeelManager manager;
        manager.setUserColours (colours, dark);
        loadTextures (manager);
        auto& lf = *manager.getLookAndFeel (1);
        // Slot 0 serves a single cell, the "rotary, slot 0" knob; the other widgets use slot 1.
        auto& accentLf = *manager.getLookAndFeel (0);
        ASSERT_EQ (lf.light, ! dark);

        // Owns every component of the pass. The painters hold plain references, which stay valid
        // while this vector grows because each component has its own allocation. Declared before
        // `cells`, it is also destroyed after them.
        std::vector<std::unique_ptr<juce::Component>> keep;
        // Takes ownership of a newly made component and returns it under its own type, so callers
        // can go on setting it up.
        const auto make = [&](auto* component) -> auto&
        {
            keep.emplace_back (component);
            component->setLookAndFeel (&lf);
            return *component;
        };
        const auto textButton = [&] (const juce::String& text,
                                     std::initializer_list<const char*> flags) -> juce::TextButton& {
            auto& b = make (new juce::TextButton (text));
            // Marks the button for the framework's own style. The "unthemed" button below is made
            // without it to show the other case.
            b.getProperties().set ("themed", true);
            setFlags (b, flags);
            b.setSize (140, 30);
            return b;
        };
        // Calls the look-and-feel directly with the wanted hover and down flags, so those states
        // need no mouse. Enabled and toggled states are read from the button itself.
        const auto buttonCell = [&] (const juce::String& caption,
                                     juce::TextButton& b,
                                     bool highlighted,
                                     bool down) {
            // The button is captured by reference and drawn with the state and size it has when
            // the sheet is painted, not when the cell is made. A button shared by several cells
            // must therefore not be changed between them.
            return Cell { caption,
                          [&b, &lf, highlighted, down] (juce::Graphics& g, juce::Rectangle<int> area) {
                              const auto r = area.withSizeKeepingCentre (b.getWidth(), b.getHeight());
                              const juce::Graphics::ScopedSaveState saved (g);
                              g.setOrigin (r.getPosition());
                              lf.drawButtonBackground (
                                  g, b, b.findColour (juce::TextButton::buttonColourId), highlighted, down);
                              lf.drawButtonText (g, b, highlighted, down);
                          } };
        };

        std::vector<Cell> cells;
        // Text buttons, plain style.
        auto& plain = textButton ("Apply", {});
        // One button serves three cells, as only the flags passed to the drawing differ.
        cells.push_back (buttonCell ("button", plain, false, false));
        cells.push_back (buttonCell ("button hover", plain, true, false));
        cells.push_back (buttonCell ("button down", plain, true, true));
        auto& disabled = textButton ("Apply", {});
        // Disabling has to be done on the component, so this state needs a button of its own.
        disabled.setEnabled (false);
        cells.push_back (buttonCell ("button disabled", disabled, false, false));
        auto& toggled = textButton ("Loop", {});
        toggled.setClickingTogglesState (true);
        toggled.setToggleState (true, juce::dontSendNotification);
        cells.push_back (buttonCell ("toggle button on", toggled, false, false));
        cells.push_back (buttonCell ("highlight", textButton ("Measure", { "highlight" }), false, false));
        cells.push_back (buttonCell ("subpage", textButton ("Details", { "subpage" }), false, false));
        cells.push_back (
            buttonCell ("subpage back", textButton ("Back", { "subpage", "subpageBack" }), true, false));
        cells.push_back (buttonCell ("no text", textButton ("", {}), false, false));
        cells.push_back (buttonCell (
            "symbolic", textButton (juce::String::charToString (0xf013), { "symbolic" }), false, false));
        cells.push_back (
            buttonCell ("combo-box-like", textButton ("Preset 3", { "comboBoxLike" }), false, false));
        {
            auto& unthemed = make (new juce::TextButton ("Plain JUCE"));
            unthemed.setSize (140, 30);
            cells.push_back (buttonCell ("unthemed", unthemed, false, false));
        }
        // Leveler buttons.
        cells.push_back (
            buttonCell ("leveler on", textButton ("On", { "levelerContourMode" }), false, false));
        cells.push_back (
            buttonCell ("leveler bypass", textButton (" Bypass ", { "levelerContourMode" }), false, false));
        cells.push_back (
            buttonCell ("leveler hover", textButton ("Bypass", { "levelerContourMode" }), true, false));
        {
            auto& b = textButton ("Limit", { "levelerLimiterMode" });
            b.getProperties().set ("levelerLimiterActive", true);
            b.setEnabled (false);
            cells.push_back (buttonCell ("leveler disabled", b, false, false));
        }
        // A row of three connected segment buttons, the middle one on.
        {
            // Plain pointers, copied into the painter because this array ends with the block; the
            // buttons themselves live on in `keep`.
            std::array<juce::TextButton*, 3> segments {};
            const char* names[] = { "Short", "Mid", "Long" };
            for (int i = 0; i < 3; ++i)
            {
                auto& b = textButton (names[i], { "segmented" });
                b.setSize (62, 30);
                b.setClickingTogglesState (true);
                b.setToggleState (i == 1, juce::dontSendNotification);
                // The first button joins on the right, the middle one on both sides, the last one
                // on the left.
                b.setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0) |
                                     (i < 2 ? juce::Button::ConnectedOnRight : 0));
                segments[(size_t) i] = &b;
            }
            cells.push_back (Cell { "segments (middle on)",
                                    [segments, &lf] (juce::Graphics& g, juce::Rectangle<int> area) {
                                        // Three buttons of 62 pixels are 186 wide, so the row
                                        // starts 93 left of the centre.
                                        int x = area.getCentreX() - 93;
                                        for (auto* b : segments)
                                        {
                                            // Saved for each button: setOrigin adds to the current
                                            // origin, so without the restore the second button
                                            // would be offset twice.
                                            const juce::Graphics::ScopedSaveState saved (g);
                                            g.setOrigin ({ x, area.getCentreY() - 15 });
                                            lf.drawButtonBackground (g, *b, {}, false, false);
                                            lf.drawButtonText (g, *b, false, false);
                                            x += 62;
                                        }
                                    },
                                    2 });
        }
        // Toggle buttons and tick boxes.
        const auto toggle = [&] (const juce::String& text,
                                 bool on,
                                 bool enabled,
                                 std::initializer_list<const char*> flags) -> juce::ToggleButton& {
            auto& t = make (new juce::ToggleButton (text));
            t.setToggleState (on, juce::dontSendNotification);
            t.setEnabled (enabled);
            setFlags (t, flags);
            t.setSize (160, 30);
            return t;
        };
        // As with buttonCell, the hover flag is passed in by hand; on, off and enabled come from
        // the toggle button.
        const auto toggleCell = [&] (const juce::String& caption, juce::ToggleButton& t, bool highlighted) {
            return Cell { caption, [&t, &lf, highlighted] (juce::Graphics& g, juce::Rectangle<int> area) {
                             const auto r = area.withSizeKeepingCentre (t.getWidth(), t.getHeight());
                             const juce::Graphics::ScopedSaveState saved (g);
                             g.setOrigin (r.getPosition());
                             lf.drawToggleButton (g, t, highlighted, false);
                         } };
        };
        cells.push_back (toggleCell ("toggle off", toggle ("Dither", false, true, {}), false));
        cells.push_back (toggleCell ("toggle on", toggle ("Dither", true, true, {}), false));
        cells.push_back (toggleCell ("toggle on hover", toggle ("Dither", true, true, {}), true));
        cells.push_back (toggleCell ("toggle disabled on", toggle ("Dither", true, false, {}), false));
        cells.push_back (
            toggleCell ("toggle noshadow", toggle ("Follow", true, true, { "noshadow" }), false));
        cells.push_back (
            toggleCell ("toggle highlight", toggle ("Follow", false, true, { "highlight" }), true));
        // Text editors.
        const auto editor = [&] (const juce::String& text,
                                 bool enabled,
                                 std::initializer_list<const char*> flags) -> juce::TextEditor& {
            auto& e = make (new juce::TextEditor());
            setFlags (e, flags);
            // false: the text is set without telling listeners.
            e.setText (text, false);
            e.setEnabled (enabled);
            return e;
        };
        // Paints the component through its own paint code, so the look-and-feel is reached the way
        // JUCE reaches it in a running window. The size given here replaces one set earlier.
        const auto paintCell =
            [&] (const juce::String& caption, juce::Component& c, juce::Point<int> size, int span = 1) {
                return Cell { caption,
                              [&c, size] (juce::Graphics& g, juce::Rectangle<int> area) {
                                  paintCentred (g, c, area, size);
                              },
                              span };
            };
        cells.push_back (paintCell ("text editor", editor ("-23.0", true, {}), { 160, 28 }));
        cells.push_back (paintCell ("text editor empty", editor ("", true, {}), { 160, 28 }));
        cells.push_back (paintCell ("text editor disabled", editor ("-23.0", false, {}), { 160, 28 }));
        cells.push_back (
            paintCell ("text editor flat", editor ("flat field", true, { "flat" }), { 160, 28 }));
        cells.push_back (paintCell ("flat disabled", editor ("flat field", false, { "flat" }), { 160, 28 }));
        // Labels.
        const auto label = [&] (const juce::String& text,
                                bool enabled,
                                std::initializer_list<const char*> flags) -> juce::Label& {
            auto& l = make (new juce::Label ({}, text));
            setFlags (l, flags);
            l.setEnabled (enabled);
            return l;
        };
        cells.push_back (paintCell ("label", label ("Integrated loudness", true, {}), { 160, 24 }));
        cells.push_back (paintCell (
            "label disabled muted", label ("Integrated loudness", false, { "muted" }), { 160, 24 }));
        cells.push_back (paintCell ("themed label", label ("-23.0 LUFS", true, { "themed" }), { 160, 26 }));
        cells.push_back (paintCell (
            "themed highlight", label ("-23.0 LUFS", true, { "themed", "highlight" }), { 160, 26 }));
        cells.push_back (
            paintCell ("themed disabled", label ("-23.0 LUFS", false, { "themed" }), { 160, 26 }));
        cells.push_back (paintCell ("accent", label ("Target", true, { "themed", "accent" }), { 160, 26 }));
        cells.push_back (paintCell (
            "middle truncate",
            label ("/music/masters/2026/album-final-version-7.wav", true, { "themed", "middleTruncate" }),
            { 160, 26 }));
        cells.push_back (
            paintCell ("multiline", label ("Short term\nMomentary", true, { "multiline" }), { 160, 36 }));
        // Combo boxes.
        const auto combo =
            [&] (int selected, bool enabled, std::initializer_list<const char*> flags) -> juce::ComboBox& {
            auto& c = make (new juce::ComboBox());
            setFlags (c, flags);
            // The ids start at 1, so `selected` is 1 to 3 for an item, and 0 leaves the box
            // showing its placeholder text.
            c.addItemList ({ "EBU R128", "ATSC A/85", "Streaming -14" }, 1);
            c.setTextWhenNothingSelected ("Choose a profile");
            c.setSize (170, 28);
            // `make` set the look-and-feel before the flags existed. This repeats the notification
            // so the box is set up again with them.
            c.lookAndFeelChanged();
            if (selected > 0)
                c.setSelectedId (selected, juce::dontSendNotification);
            c.setEnabled (enabled);
            return c;
        };
        cells.push_back (paintCell ("combo box", combo (1, true, {}), { 170, 28 }));
        cells.push_back (paintCell ("nothing selected", combo (0, true, {}), { 170, 28 }));
        cells.push_back (paintCell ("combo disabled", combo (2, false, {}), { 170, 28 }));
        cells.push_back (paintCell ("combo highlight", combo (3, true, { "highlight" }), { 170, 28 }));
        // A popup menu: panel and items.
        cells.push_back (Cell {
            "popup menu",
            [&lf] (juce::Graphics& g, juce::Rectangle<int> area) {
                // 128 pixels need the cell's second row: one row leaves 58 above the caption, two
                // leave 132.
                const auto r = area.withSizeKeepingCentre (176, 128);
                const juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (r.getPosition());
                lf.drawPopupMenuPanel (g, r.getWidth(), r.getHeight(), true);
                // Starts 4 below the panel's top. Five items of 22 and a separator of 10 bring y
                // to 124, which leaves the same 4 at the bottom.
                int y = 4;
                const auto item = [&] (const char* text,
                                       bool active,
                                       bool highlighted,
                                       bool ticked,
                                       bool sub,
                                       const char* shortcut) {
                    lf.drawPopupMenuItem (g,
                                          { 0, y, r.getWidth(), 22 },
                                          false,
                                          active,
                                          highlighted,
                                          ticked,
                                          sub,
                                          text,
                                          shortcut,
                                          nullptr,
                                          nullptr);
                    y += 22;
                };
                item ("EBU R128", true, false, true, false, "");
                item ("Streaming", true, true, false, false, "Ctrl+S");
                item ("Broadcast", true, false, false, true, "");
                // The separator is 10 high instead of 22, so it is drawn outside `item` and moves
                // y on by itself.
                lf.drawPopupMenuItem (
                    g, { 0, y, r.getWidth(), 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                y += 10;
                item ("Unavailable", false, false, false, false, "");
                // Highlighted although inactive, to show that the two flags can meet in one item.
                item ("Unavailable, hover", false, true, true, false, "");
            },
            1,
            2 });
        // Sliders.
        const auto slider = [&] (juce::Slider::SliderStyle style,
                                 double min,
                                 double max,
                                 double value,
                                 bool enabled,
                                 std::initializer_list<const char*> flags,
                                 juce::Slider::TextEntryBoxPosition box =
                                     juce::Slider::NoTextBox) -> juce::Slider& {
            auto& s = make (new juce::Slider (style, box));
            setFlags (s, flags);
            // The range has to come before the value, which is limited to it: -12 would not
            // survive a range that starts at 0.
            s.setRange (min, max);
            s.setValue (value, juce::dontSendNotification);
            s.setEnabled (enabled);
            s.setNumDecimalPlacesToDisplay (1);
            // Repeated after the flags for the same reason as in `combo`.
            s.lookAndFeelChanged();
            return s;
        };
        cells.push_back (paintCell (
            "slider", slider (juce::Slider::LinearHorizontal, -30, 0, -12, true, {}), { 176, 30 }));
        // The range runs through zero and the value 6 stands at three quarters of it. The next
        // cell has the same numbers and differs only in its flag.
        cells.push_back (paintCell (
            "slider bipolar", slider (juce::Slider::LinearHorizontal, -12, 12, 6, true, {}), { 176, 30 }));
        cells.push_back (
            paintCell ("slider min-relative",
                       slider (juce::Slider::LinearHorizontal, -12, 12, 6, true, { "minRelative" }),
                       { 176, 30 }));
        cells.push_back (paintCell (
            "slider disabled", slider (juce::Slider::LinearHorizontal, -30, 0, -12, false, {}), { 176, 30 }));
        {
            auto& two = slider (juce::Slider::TwoValueHorizontal, 0, 100, 50, true, {});
            // The two thumbs are at 20 and 70; the single value given to `slider` is not what this
            // style shows.
            two.setMinAndMaxValues (20, 70, juce::dontSendNotification);
            cells.push_back (paintCell ("two-value", two, { 176, 30 }));
            auto& three = slider (juce::Slider::ThreeValueHorizontal, 0, 100, 50, true, {});
            three.setMinAndMaxValues (20, 80, juce::dontSendNotification);
            three.setValue (50, juce::dontSendNotification); // kept between the two, so set after them
            cells.push_back (paintCell ("three-value", three, { 176, 30 }));
        }
        {
            // The value box is 90 x 22, as the controls that use it lay it out.
            auto& boxed =
                slider (juce::Slider::LinearHorizontal, -30, 0, -12, true, {}, juce::Slider::TextBoxRight);
            boxed.setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 22);
            cells.push_back (paintCell ("slider with value box", boxed, { 180, 30 }));
        }
        cells.push_back (
            paintCell ("vertical", slider (juce::Slider::LinearVertical, 0, 10, 7, true, {}), { 40, 56 }));
        // 58 is the full height left above the caption in a cell of one row: 74 - 16.
        cells.push_back (paintCell (
            "rotary", slider (juce::Slider::RotaryHorizontalVerticalDrag, 0, 10, 7, true, {}), { 70, 58 }));
        cells.push_back (
            paintCell ("rotary bipolar",
                       slider (juce::Slider::RotaryHorizontalVerticalDrag, -12, 12, -5, true, {}),
                       { 70, 58 }));
        cells.push_back (paintCell ("rotary disabled",
                                    slider (juce::Slider::RotaryHorizontalVerticalDrag, 0, 10, 3, false, {}),
                                    { 70, 58 }));
        {
            auto& knob = slider (
                juce::Slider::RotaryHorizontalVerticalDrag, 0, 10, 7, true, {}, juce::Slider::TextBoxBelow);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 20);
            cells.push_back (paintCell ("rotary with value box", knob, { 90, 70 }));
            // Built without `make`, which would give it slot 1. It still goes into `keep`, so it
            // is owned and cleaned up like the others.
            auto& accentKnob = *static_cast<juce::Slider*> (
                keep.emplace_back (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag,
                                                     juce::Slider::NoTextBox))
                    .get());
            accentKnob.setLookAndFeel (&accentLf);
            accentKnob.setRange (0, 1);
            accentKnob.setValue (0.6, juce::dontSendNotification);
            cells.push_back (paintCell ("rotary, slot 0", accentKnob, { 70, 58 }));
        }
        // Tabs.
        const auto tabs = [&] (juce::TabbedButtonBar::Orientation orientation) -> juce::TabbedButtonBar& {
            auto& bar = make (new juce::TabbedButtonBar (orientation));
            const auto background = lf.backgroundColour;
            // Tabs at the left get shorter texts, as that bar is only 30 pixels wide.
            const bool vertical = orientation == juce::TabbedButtonBar::TabsAtLeft;
            bar.addTab (vertical ? "In" : "Meter", background, -1);
            bar.addTab (vertical ? "Out" : "Curve", background, -1);
            bar.addTab (vertical ? "Mix" : "Files", background, -1);
            // Tab 1 is in front and tab 2 disabled, which leaves tab 0 as the ordinary back tab
            // that the live cells use as their target.
            bar.setCurrentTabIndex (1, false);
            bar.getTabButton (2)->setEnabled (false);
            return bar;
        };
        cells.push_back (paintCell (
            "tabs (front, back, disabled)", tabs (juce::TabbedButtonBar::TabsAtTop), { 300, 30 }, 2));
        {
            auto& left = tabs (juce::TabbedButtonBar::TabsAtLeft);
            cells.push_back (Cell { "tabs at left",
                                    [&left] (juce::Graphics& g, juce::Rectangle<int> area) {
                                        // 124 pixels high, so the cell takes two rows.
                                        paintCentred (g, left, area, { 30, 124 });
                                    },
                                    1,
                                    2 });
        }
        // Window title bar and border, tooltip, groups and a table header.
        {
            // The last argument keeps the window off the desktop. It is only an object to pass to
            // the drawing calls below, which are given their sizes by hand.
            auto& window = make (new juce::DocumentWindow (
                "Loudness check", lf.backgroundColour, juce::DocumentWindow::closeButton, false));
            window.setSize (360, 60);
            cells.push_back (Cell { "window border + title bar",
                                    [&window, &lf] (juce::Graphics& g, juce::Rectangle<int> area) {
                                        const auto r = area.withSizeKeepingCentre (360, 56);
                                        const juce::Graphics::ScopedSaveState saved (g);
                                        g.setOrigin (r.getPosition());
                                        lf.drawResizableWindowBorder (g, 360, 56, {}, window);
                                        // A bar 360 wide and 26 high, with the title's space
                                        // starting at x = 30 and 300 wide; no icon, and the title
                                        // not forced to the left.
                                        lf.drawDocumentWindowTitleBar (
                                            window, g, 360, 26, 30, 300, nullptr, false);
                                    },
                                    2 });
        }
        cells.push_back (
            Cell { "tooltip", [&lf] (juce::Graphics& g, juce::Rectangle<int> area) {
                      // Only the width and height of the result are used: the tooltip is centred
                      // in its cell, not placed at a pointer.
                      const auto bounds = lf.getTooltipBounds (
                          "Integrated loudness of the whole file", { 0, 0 }, { 0, 0, 180, 100 });
                      const auto r = area.withSizeKeepingCentre (bounds.getWidth(), bounds.getHeight());
                      const juce::Graphics::ScopedSaveState saved (g);
                      g.setOrigin (r.getPosition());
                      lf.drawTooltip (
                          g, "Integrated loudness of the whole file", bounds.getWidth(), bounds.getHeight());
                  } });
        {
            auto& group = make (new juce::GroupComponent ({}, "Measurement"));
            cells.push_back (paintCell ("group with text", group, { 170, 40 }));
            auto& divider = make (new juce::GroupComponent ({}, "Output"));
            setFlags (divider, { "groupDivider" });
            cells.push_back (paintCell ("group divider", divider, { 170, 40 }));
            auto& line = make (new juce::GroupComponent());
            cells.push_back (paintCell ("group without text", line, { 170, 30 }));
        }
        {
            auto& header = make (new juce::TableHeaderComponent());
            header.addColumn ("File", 1, 110);
            header.addColumn ("LUFS", 2, 70);
            header.addColumn ("Peak", 3, 70);
            header.setSortColumnId (2, true);
            cells.push_back (
                Cell { "table header (sorted, hover)",
                       [&header, &lf] (juce::Graphics& g, juce::Rectangle<int> area) {
                           const auto r = area.withSizeKeepingCentre (250, 24);
                           const juce::Graphics::ScopedSaveState saved (g);
                           g.setOrigin (r.getPosition());
                           g.setColour (header.findColour (juce::TableHeaderComponent::backgroundColourId));
                           g.fillRect (0, 0, 250, 24);
                           int x = 0;
                           // Hides the grid constant of the same name inside this painter. The
                           // widths add up to the 250 of the background, and must match it when a
                           // column changes.
                           const std::tuple<const char*, int, int, bool> columns[] = {
                               { "File", 110, 0, true },
                               { "LUFS", 70, juce::TableHeaderComponent::sortedForwards, false },
                               { "Peak", 70, 0, false }
                           };
                           for (const auto& [name, width, flags, over] : columns)
                           {
                               // Restored after each column. Otherwise the clips would be cut
                               // against each other, and as the columns do not overlap, nothing
                               // would be left to draw in from the second one on.
                               const juce::Graphics::ScopedSaveState column (g);
                               g.setOrigin ({ x, 0 });
                               g.reduceClipRegion (0, 0, width, 24);
                               lf.drawTableHeaderColumn (g, header, name, 1, width, 24, over, false, flags);
                               x += width;
                           }
                       },
                       2 });
        }

        // States that need a real window: keyboard focus and the mouse over the component.
        LiveHost live;
        const auto liveCell = [&] (const juce::String& caption,
                                   juce::Component& c,
                                   juce::Point<int> size,
                                   LiveHost::State state) {
            // The state is brought about when the cell is painted, not here, so the live widgets
            // take their turns in the one window.
            return Cell { caption, [&live, &c, size, state] (juce::Graphics& g, juce::Rectangle<int> area) {
                             live.paint (g, c, area, size, state);
                         } };
        };
        using State = LiveHost::State;
        cells.push_back (liveCell ("button focused", textButton ("Apply", {}), { 140, 30 }, State::focused));
        {
            auto& segment = textButton ("Long", { "segmented", "highlight" });
            segment.setClickingTogglesState (true);
            cells.push_back (liveCell ("segment focused", segment, { 100, 30 }, State::focused));
        }
        cells.push_back (
            liveCell ("toggle focused", toggle ("Dither", false, true, {}), { 160, 30 }, State::focused));
        cells.push_back (
            liveCell ("text editor focused", editor ("-23.0", true, {}), { 160, 28 }, State::focused));
        cells.push_back (liveCell (
            "themed label hover", label ("-23.0 LUFS", true, { "themed" }), { 160, 26 }, State::hovered));
        cells.push_back (liveCell ("combo box hover", combo (1, true, {}), { 170, 28 }, State::hovered));
        cells.push_back (liveCell ("slider hover",
                                   slider (juce::Slider::LinearHorizontal, -30, 0, -12, true, {}),
                                   { 176, 30 },
                                   State::hovered));
        cells.push_back (liveCell ("slider focused",
                                   slider (juce::Slider::LinearVertical, 0, 10, 4, true, {}),
                                   { 40, 56 },
                                   State::focused));
        cells.push_back (liveCell ("rotary hover",
                                   slider (juce::Slider::RotaryHorizontalVerticalDrag, -12, 12, 6, true, {}),
                                   { 70, 58 },
                                   State::hovered));
        cells.push_back (liveCell (
            "leveler hover", textButton ("Bypass", { "levelerContourMode" }), { 140, 30 }, State::hovered));
        for (const auto state : { State::hovered, State::focused })
        {
            // Each state has a bar of its own, so focus or hover left on one cannot show in the
            // other.
            auto& bar = tabs (juce::TabbedButtonBar::TabsAtTop);
            bar.setSize (300, 30);
            cells.push_back (Cell { state == State::hovered ? "back tab hover" : "back tab focused",
                                    [&live, &bar, state] (juce::Graphics& g, juce::Rectangle<int> area) {
                                        // The bar as a whole is placed and painted, but the state
                                        // is wanted on tab 0, which is neither in front nor
                                        // disabled.
                                        live.paint (g, bar, area, { 300, 30 }, state, bar.getTabButton (0));
                                    },
                                    2 });
        }

        // Lay the cells out on a grid of `columns` units, each cell at the first free place (in
        // reading order, from the last cell on) that fits its span and rows.
        std::vector<juce::Rectangle<int>> areas;
        // One entry for each grid row in use, added as cells reach further down.
        std::vector<std::array<bool, columns>> taken;
        int cursor = 0;
        for (const auto& cell : cells)
        {
            // Needs no end: rows below the last one used are free, so a place is found for any
            // span of up to eight columns.
            for (int place = cursor;; ++place)
            {
                // Place 10 is row 1, column 2.
                const int row = place / columns, column = place % columns;
                // A cell does not wrap to the next row: a span of 2 in column 7 would need column
                // 8, so the search moves on to the next row.
                if (column + cell.span > columns)
                    continue;
                // The rows have to exist before they are looked at; new ones start out free.
                while ((int) taken.size() < row + cell.rows)
                    taken.push_back ({});
                bool free = true;
                // Every unit is checked, since a tall cell from the row above may occupy any of
                // them.
                for (int r = row; r < row + cell.rows; ++r)
                    for (int c = column; c < column + cell.span; ++c)
                        free = free && ! taken[(size_t) r][(size_t) c];
                if (! free)
                    continue;
                for (int r = row; r < row + cell.rows; ++r)
                    for (int c = column; c < column + cell.span; ++c)
                        taken[(size_t) r][(size_t) c] = true;
                // Added in the order of `cells`, so areas[i] belongs to cells[i] below. Row 1,
                // column 2 starts at (380, 74).
                areas.push_back (
                    { column * cellWidth, row * cellHeight, cell.span * cellWidth, cellHeight * cell.rows });
                // The search never goes back, which keeps the sheet in reading order; a gap left
                // by a wide cell stays empty.
                cursor = place + cell.span;
                break;
            }
        }
        // Taken from the lowest bottom edge and not from the last cell, because an earlier cell of
        // two rows may reach further down.
        int height = 0;
        for (const auto& a : areas)
            height = juce::jmax (height, a.getBottom());
        juce::Image sheet (juce::Image::RGB, cellWidth * columns, height, true);
        {
            // The block ends the Graphics before the image is written and measured.
            juce::Graphics g (sheet);
            g.fillAll (lf.backgroundColour);
            for (size_t i = 0; i < cells.size(); ++i)
            {
                const auto area = areas[i];
                const auto content = area.withTrimmedBottom (captionHeight);
                {
                    const juce::Graphics::ScopedSaveState saved (g);
                    // Keeps a painter out of its neighbours and out of the caption, so a cell
                    // cannot be counted as drawn because of what another one spilled into it.
                    g.reduceClipRegion (content);
                    cells[i].paint (g, content);
                }
                // Set after the painter has run, so the caption and the outline lie on top and do
                // not depend on colours it left behind.
                g.setColour (lf.textColour.withAlpha (0.7f));
                g.setFont (manager.getRegularFont (13.0f));
                g.drawText (cells[i].caption,
                            area.withTop (area.getBottom() - captionHeight).reduced (6, 0),
                            juce::Justification::centredLeft);
                g.setColour (lf.textColour.withAlpha (0.06f));
                g.drawRect (area);
            }
        }
        const auto file = folder.getChildFile (juce::String ("framework-widgets-") + themeName + ".png");
        // Written before the cells are judged, so the sheet is there to look at when one of them
        // fails.
        ASSERT_TRUE (GallerySheets::write (sheet, file).wasOk());
        // The caption strip is cut off and 2 pixels are taken from each side, so neither the
        // caption nor the outline can make an empty cell look drawn.
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_GT (
                GallerySheets::variation (sheet, areas[i].withTrimmedBottom (captionHeight).reduced (2)),
                0.004)
                << cells[i].caption << " draws nothing";
        // Covers the slot 0 knob as well: each component lets go of its look-and-feel while the
        // manager that supplied it still exists.
        for (auto& component : keep)
            component->setLookAndFeel (nullptr);
    }
}
} // namespace MARIVANE_UNITY_ID
