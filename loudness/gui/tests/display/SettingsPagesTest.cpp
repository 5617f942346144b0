// The visualisation, settings, theme, update and about pages on a built surface: which controls each
// page places, the parameter each binds and the conditions that show, hide or enable them (plug-in and
// standalone), the popup menus of the visualisation, the stored interface preferences, the texture
// rows with their file chooser, the update table and its check, and the rule that showing a page writes
// no parameter.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/settings/PluginUiScale.h"
#include "framework/core/update/PluginUpdateCheck.h"
#include "framework/tests/LoopbackHttpServer.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/pages/LoudnessInfoPages.h"
#include "loudness/gui/pages/LoudnessSettingsPage.h"
#include "loudness/gui/pages/LoudnessThemePage.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/MessagePumping.h"

#include <gtest/gtest.h>

#include <optional>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Stands in as an application factory. JUCE takes a non-null createInstance pointer as the sign of
// a standalone application, so the address matters and the null result does not.
juce::JUCEApplicationBase* makeNoApplication()
{
    return nullptr;
}

/** Makes the process look like the standalone application (an application factory is present) while
    it lives. */
struct ScopedStandalone
{
    // The old factory is saved in the initialiser list, before the body overwrites it. Passing
    // false writes nullptr instead of leaving the pointer alone, so the plug-in case does not
    // depend on what the test program had set.
    explicit ScopedStandalone (bool on) : previous (juce::JUCEApplicationBase::createInstance)
    {
        juce::JUCEApplicationBase::createInstance = on ? &makeNoApplication : nullptr;
    }
    // The pointer is a process-wide static, so scopes must end in the reverse order of their
    // creation; otherwise an earlier value would be put back too soon.
    ~ScopedStandalone() { juce::JUCEApplicationBase::createInstance = previous; }
    juce::JUCEApplicationBase::CreateInstanceFunction previous;
};

/** A processor with a themed surface built on it, showing main tab `tab`. */
struct PagesFixture
{
    // The surface is made after the theme is applied, and sized before build(). The closing
    // deliver() passes on what construction left pending, so a test starts with empty queues.
    explicit PagesFixture (bool standalone = false, bool dark = false) : scope (standalone)
    {
        DialogTestSupport::applyTheme (manager, dark);
        surface = LoudnessGui::makeSurface (processor, &manager);
        surface->setSize (1024, 576);
        surface->build();
        deliver();
    }
    // The surface was made from the processor and the manager, so it is released before either of
    // them. Its place as the last member gives the same order; the reset states it openly.
    ~PagesFixture() { surface.reset(); }

    // Flushes both relays on the spot, so a test can read the effect of a parameter write or an
    // engine event without running the message loop.
    void deliver()
    {
        processor.getParamsRelay().deliverPendingChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
    }
    // Delivery comes before the layout, so parameters written directly just before show() are
    // already passed on when the page is laid out. Tests use this to set a state and then switch
    // to the page in one call.
    void show (int tab)
    {
        surface->getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, tab);
        deliver();
        surface->updateLayout();
    }
    /** Writes a parameter as the host would and lays the page out again. */
    void setInt (int index, int value)
    {
        // Writing through params() alone leaves the layout as it was. This helper and setBool add
        // the relayout; a test that writes directly has to call relayout() or show() before it
        // looks at placement.
        params().setInt (index, value, false, nullptr);
        relayout();
    }
    void setBool (int index, bool value)
    {
        params().setBool (index, value, false, nullptr);
        relayout();
    }
    void relayout()
    {
        deliver();
        surface->updateLayout();
    }
    LoudnessParams& params() { return processor.getParams(); }
    LoudnessGuiComponents& controls() { return surface->getControls(); }
    // The control arrays are indexed by parameter id. A slot can be null, which placed() accepts,
    // but a test that dereferences the result needs a parameter that has a control.
    juce::Component* slider (int i) { return controls().sliders[(size_t) i].get(); }
    juce::Component* combo (int i) { return controls().comboBoxes[(size_t) i].get(); }
    juce::Component* toggle (int i) { return controls().toggleButtons[(size_t) i].get(); }
    // The text acts as a lookup key and not as the current caption: the calibration and update
    // buttons are still found under their first text after the caption has changed.
    juce::TextButton* button (const char* text, const char* id) { return surface->getButton (text, id); }

    // Declaration order matters. The application factory and the temporary home are in place
    // before the processor is constructed, and they are undone after the processor, the manager
    // and the surface have gone.
    ScopedStandalone scope;
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    PluginLookAndFeelManager manager;
    std::unique_ptr<LoudnessGuiStandard> surface;
};

/** Placed by the current page: visible with a non-empty area inside the surface. */
bool placed (LoudnessGuiStandard& surface, juce::Component* c)
{
    // A control that was never created counts as not placed, so a table row that expects false
    // also holds for a null pointer.
    if (c == nullptr)
        return false;
    // Climbs from the control to the surface and requires each component on the way to be visible.
    // Reaching null means the control is not attached to this surface. The surface's own
    // visibility is left out, because most tests never show it.
    for (auto* p = c; p != &surface; p = p->getParentComponent())
        if (p == nullptr || ! p->isVisible())
            return false;
    // An area that sticks out of the surface, even partly, does not count as placed.
    const auto area = surface.getLocalArea (c, c->getLocalBounds());
    return ! area.isEmpty() && surface.getLocalBounds().contains (area);
}

/** One row of a page's control table: what must be placed (or not) under a condition. */
struct Expect
{
    const char* what;
    // A function and not a pointer, so the lookup happens while the table is checked, against the
    // fixture's state at that moment.
    std::function<juce::Component*(PagesFixture&)> control;
    bool shown;
};

// Does no layout of its own, so the caller brings the page up to date first. EXPECT lets the
// remaining rows run after a mismatch, and the trace names the row.
void checkTable (PagesFixture& f, const std::vector<Expect>& table)
{
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.what);
        EXPECT_EQ (placed (*f.surface, e.control (f)), e.shown);
    }
}

// Searches one menu level by exact text, without entering submenus; the first match wins, and null
// means there is none. The result points into the menu, so the menu has to outlive it.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    // Separators become "---" so that their position is part of a comparison of whole lists.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);
    return texts;
}

// A copy of the float, int and bool parameter values, taken at construction. Two copies are
// compared before and after an action to show that it changed nothing.
struct ParameterValues
{
    explicit ParameterValues (LoudnessParams& p)
    {
        for (int i = 0; i < numPluginParamFloats; ++i)
            floats.push_back (p.getFloat (i));
        for (int i = 0; i < numPluginParamInts; ++i)
            ints.push_back (p.getInt (i));
        for (int i = 0; i < numPluginParamBools; ++i)
            bools.push_back (p.getBool (i));
    }
    bool operator== (const ParameterValues& o) const
    {
        // Floats are compared exactly, so even a small clamp or rounding by a layout shows up as a
        // difference.
        return floats == o.floats && ints == o.ints && bools == o.bools;
    }
    std::vector<float> floats;
    std::vector<int> ints;
    std::vector<bool> bools;
};
} // namespace

//==============================================================================
TEST (SettingsPages, TheProductRegistersTheFivePagesOnTheirMainTabsWithTheirPageIds)
{
    PagesFixture f;
    const std::pair<int, int> tabs[] = { { 2, LoudnessGuiTab::PAGE_VISUALIZATION },
                                         { 3, LoudnessGuiTab::PAGE_THEME },
                                         { 4, LoudnessGuiTab::PAGE_SETTINGS },
                                         { 5, LoudnessGuiTab::PAGE_UPDATE },
                                         { 6, LoudnessGuiTab::PAGE_ABOUT } };
    for (const auto& [tab, id] : tabs)
    {
        SCOPED_TRACE (tab);
        ASSERT_NE (f.surface->getPage (tab), nullptr);
        f.show (tab);
        EXPECT_EQ (f.surface->pageId, id);
        // Tabs 2, 3 and 4 carry the visualisation; 5 and 6 do not, and their plot area must be
        // empty. Because the tabs are visited in ascending order, this also shows that an earlier
        // page's plot area is not left behind.
        const bool viz = tab <= 4;
        EXPECT_EQ (f.surface->visualizationPlacement.plot.isEmpty(), ! viz)
            << "pages with the visualisation give it a plot area, the others none";
    }
}

// Puts unusual values into parameters that the layout reads, runs through the five pages at
// changing sizes and compares the complete set of values before and after.
TEST (SettingsPages, ShowingAnyPageOrChangingItsLayoutWritesNoParameter)
{
    PagesFixture f;
    // Values a layout might be tempted to clamp or rewrite.
    f.params().setInt (PARAM_INT_RASTER_TYPE, 1, false, nullptr);
    f.params().setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true, false, nullptr);
    f.params().setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, 3, false, nullptr);
    f.deliver();
    // Taken after the delivery, so changes that follow from the preparation above are not counted
    // against the layouts.
    const ParameterValues before (f.params());
    for (int round = 0; round < 2; ++round)
        for (int tab = 2; tab <= 6; ++tab)
        {
            f.show (tab);
            // The size changes on the first tab of a round: from 1024 x 576 to 800 x 420, then to
            // 900 x 480. The following tabs of the round are shown at the size already set.
            f.surface->setSize (800 + 100 * round, 420 + 60 * round);
            f.deliver();
        }
    EXPECT_TRUE (ParameterValues (f.params()) == before);
}

//==============================================================================
// Visualization page and the visualisation rectangle.

TEST (SettingsPages, VisualizationPageControlsAndTheirConditions)
{
    PagesFixture f;
    f.show (2);
    // The two calibration rows expect false because nothing here turns the calibration signal on;
    // CalibrationRowAndPeakMeterShapeThePlotArea covers the other state. The last two rows name
    // sliders that the settings page and the theme page place.
    checkTable (
        f,
        {
            { "deltaFieldType", [] (auto& f) { return f.combo (PARAM_INT_DELTA_FIELD_TYPE); }, true },
            { "bits per pixel",
              [] (auto& f) { return (juce::Component*) f.surface->getSettings().getBitsPerPixelComboBox(); },
              true },
            { "bucketSize", [] (auto& f) { return f.slider (PARAM_FLOAT_BUCKET_SIZE); }, true },
            { "deltaX", [] (auto& f) { return f.slider (PARAM_FLOAT_DELTA_X); }, true },
            { "deltaT", [] (auto& f) { return f.slider (PARAM_FLOAT_DELTA_T); }, true },
            { "shaderParam2", [] (auto& f) { return f.slider (PARAM_FLOAT_SHADER_PARAM2); }, true },
            { "panelParam3", [] (auto& f) { return f.slider (PARAM_FLOAT_PANEL_PARAM3); }, true },
            { "barMode", [] (auto& f) { return f.toggle (PARAM_BOOL_BAR_MODE); }, true },
            { "histogramHold", [] (auto& f) { return f.toggle (PARAM_BOOL_HISTOGRAM_HOLD); }, true },
            { "deltaField", [] (auto& f) { return f.toggle (PARAM_BOOL_DELTA_FIELD); }, true },
            { "history units", [] (auto& f) { return f.combo (PARAM_INT_HISTORY_LENGTH_UNITS_V2); }, true },
            { "visual range",
              [] (auto& f) { return (juce::Component*) f.surface->getPresets().getRangeComboBox (2); },
              true },
            { "fft scale", [] (auto& f) { return f.combo (PARAM_INT_FFT_SCALE_TYPE_V2); }, true },
            { "fft menu",
              [] (auto& f) { return (juce::Component*) f.button ("<graphic_eq>", "fft"); },
              true },
            { "viz menu", [] (auto& f) { return (juce::Component*) f.button ("<settings>", "viz"); }, true },
            { "calibrate",
              [] (auto& f) { return (juce::Component*) f.button ("Calibrate SPL ...", ""); },
              true },
            { "calibration type hidden",
              [] (auto& f) { return f.combo (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2); },
              false },
            { "offset hidden", [] (auto& f) { return f.slider (PARAM_FLOAT_CALIBRATION_OFFSET); }, false },
            // Controls of other pages stay hidden.
            { "bpm", [] (auto& f) { return f.slider (PARAM_FLOAT_BPM); }, false },
            { "sourceR", [] (auto& f) { return f.slider (PARAM_FLOAT_SOURCE_R); }, false },
        });

    // History units: the slider of the unit, with its suffix.
    struct Unit
    {
        int index;
        std::vector<int> shown;
        const char* suffix;
    };
    // A unit shows one slider, except unit 3, which takes a numerator and a denominator slider and
    // has no suffix to compare.
    const Unit units[] = {
        { 0, { PARAM_FLOAT_HISTORY_LENGTH }, " smp" },
        { 1, { PARAM_FLOAT_HISTORY_LENGTH_SECS }, " secs" },
        { 2, { PARAM_FLOAT_HISTORY_LENGTH_MINS }, " mins" },
        { 3, { PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN }, "" }
    };
    const int all[] = { PARAM_FLOAT_HISTORY_LENGTH,
                        PARAM_FLOAT_HISTORY_LENGTH_SECS,
                        PARAM_FLOAT_HISTORY_LENGTH_MINS,
                        PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM,
                        PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN };
    for (const auto& u : units)
    {
        SCOPED_TRACE (u.index);
        f.setInt (PARAM_INT_HISTORY_LENGTH_UNITS_V2, u.index);
        // Each unit is checked against all five sliders, so the slider of the unit chosen before
        // must have gone. With unit 2, just the minutes slider is expected and the other four are
        // not.
        for (int i : all)
            EXPECT_EQ (placed (*f.surface, f.slider (i)),
                       std::find (u.shown.begin(), u.shown.end(), i) != u.shown.end())
                << i;
        // The slash label separates numerator and denominator, so it belongs to unit 3 alone. The
        // key "history" tells it from the labels with the same text in the latency rows.
        EXPECT_EQ (placed (*f.surface, f.surface->getLabel ("/ ", "history")), u.index == 3);
        if (u.index < 3)
        {
            EXPECT_EQ (dynamic_cast<juce::Slider*> (f.slider (u.shown[0]))->getTextValueSuffix(), u.suffix);
        }
    }
}

// Shows the same title line on three pages and checks which buttons it gains when the raster type
// is 1.
TEST (SettingsPages, VisualizationTitleLineFollowsRasterTypeAndPage)
{
    struct Case
    {
        int tab;
        int raster;
        bool layers, holdInTitle;
    };
    // The layers button depends on the raster type alone. The hold toggle joins the title line
    // with raster type 1 on tabs 3 and 4; tab 2 places it among its own controls, so there it is
    // visible but not in the title.
    const Case cases[] = {
        { 4, 0, false, false }, { 4, 1, true, true }, { 3, 1, true, true }, { 2, 1, true, false }
    };
    PagesFixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tab) + " raster " + juce::String (c.raster));
        // Written without a relayout, because show() below delivers the change and lays the page
        // out.
        f.params().setInt (PARAM_INT_RASTER_TYPE, c.raster, false, nullptr);
        f.show (c.tab);
        auto* layers = f.button ("<layers>", "viz");
        EXPECT_EQ (placed (*f.surface, layers), c.layers);
        auto* hold = f.toggle (PARAM_BOOL_HISTOGRAM_HOLD);
        const auto title = f.surface->getGroup ("Visualization", "")->getBounds();
        // Within 10 px of the frame's top counts as being in the title line. The toggle and the
        // frame are both measured in their parent's coordinates, so the comparison holds while
        // they share a parent.
        const bool holdInTitle = placed (*f.surface, hold) && hold->getBounds().getY() < title.getY() + 10;
        EXPECT_EQ (holdInTitle, c.holdInTitle);
        // The title line is right-aligned: "<settings>" ends last, 8 px from the frame's right edge.
        auto* settings = f.button ("<settings>", "viz");
        EXPECT_EQ (settings->getRight(), title.getRight() - 8);
        if (c.layers)
        {
            // Right edge against left edge, compared strictly: the FFT button ends before the
            // layers button begins, with no shared edge.
            EXPECT_LT (f.button ("<graphic_eq>", "fft")->getRight(), layers->getX());
        }
    }
}

// Checks the plot rectangle against fixed distances from its frame, with the peak meter on and
// off, then follows the calibration row through its signal types.
TEST (SettingsPages, CalibrationRowAndPeakMeterShapeThePlotArea)
{
    PagesFixture f;
    // Axis labels normally take margins that depend on their text. Zero margins leave the fixed
    // distances alone to decide the plot area; the hook has to be set before show() lays the page
    // out.
    f.surface->getAxisLabelMargins = [] { return juce::Point<float> (0.0f, 0.0f); };
    int placements = 0;
    f.surface->onVisualizationPlaced = [&] (const auto&) { ++placements; };
    f.show (4);
    const auto frame = f.surface->getGroup ("Visualization", "")->getBounds().toFloat();
    auto plot = f.surface->visualizationPlacement.plot;
    EXPECT_GT (placements, 0);
    // The starting state is read instead of assumed. The checks below handle either value, and the
    // flip further down covers the other one.
    const bool meterOn = f.params().getBool (PARAM_BOOL_SHOW_PEAK_METER);
    // The plot keeps 12 px free at the left and right, 25 px above and 5 px below, hence 24 off
    // the width and 30 off the height. The meter takes another 20 px of width: a frame 600 px wide
    // leaves 576 without it and 556 with it.
    EXPECT_FLOAT_EQ (plot.getX(), frame.getX() + 12.0f);
    EXPECT_FLOAT_EQ (plot.getY(), frame.getY() + 25.0f);
    EXPECT_FLOAT_EQ (plot.getHeight(), frame.getHeight() - 30.0f);
    EXPECT_FLOAT_EQ (plot.getWidth(), frame.getWidth() - 24.0f - (meterOn ? 20.0f : 0.0f));
    EXPECT_EQ (f.surface->visualizationPlacement.meter.isEmpty(), ! meterOn);

    // The frame measured earlier is used again, so this also relies on the frame keeping its place
    // and size when the meter is switched.
    f.setBool (PARAM_BOOL_SHOW_PEAK_METER, ! meterOn);
    plot = f.surface->visualizationPlacement.plot;
    EXPECT_FLOAT_EQ (plot.getWidth(), frame.getWidth() - 24.0f - (meterOn ? 0.0f : 20.0f));

    // The calibration row sits 8 px above the plot's bottom without axis labels.
    auto* calibrate = f.button ("Calibrate SPL ...", "");
    EXPECT_EQ (calibrate->getButtonText(), "Calibrate SPL ...");
    EXPECT_NEAR ((float) calibrate->getBottom(), plot.getBottom() - 8.0f, 2.0f)
        << "its 22-high button has a 2-px top margin";

    struct Case
    {
        int type;
        bool offset;
    };
    // Not delivered here; the setInt() at the start of each case passes this change on and lays
    // the page out.
    f.params().setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true, false, nullptr);
    // Types 3 and 4 need the offset slider, 0 and 1 do not. Type 1 comes last on purpose of order:
    // it shows that the slider disappears again after it has been visible.
    for (const auto& c : { Case { 0, false }, Case { 3, true }, Case { 4, true }, Case { 1, false } })
    {
        SCOPED_TRACE (c.type);
        f.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, c.type);
        EXPECT_EQ (calibrate->getButtonText(), "Stop calibration");
        EXPECT_TRUE (placed (*f.surface, f.combo (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2)));
        EXPECT_EQ (placed (*f.surface, f.slider (PARAM_FLOAT_CALIBRATION_OFFSET)), c.offset);
        if (c.offset)
        {
            EXPECT_EQ (
                dynamic_cast<juce::Slider*> (f.slider (PARAM_FLOAT_CALIBRATION_OFFSET))->getTextValueSuffix(),
                " dB");
        }
    }
    // The button toggles the parameter from its value at the click.
    calibrate->triggerClick();
    // triggerClick() posts the click as a message, so the loop has to run before the handler does.
    // The signal was on during the cases above, so one click turns it off. The check after the
    // wait reports a click that never arrived.
    pumpUntil ([&] { return ! f.params().getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL); });
    EXPECT_FALSE (f.params().getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL));
}

//==============================================================================
// Popup menus.

TEST (SettingsPages, VisualizerMenuListsItsEntriesTicksThemAndWritesThroughTheirActions)
{
    // The parameters are set before the menu is built, because ticks and enabled states are fixed
    // in the items at that point.
    PagesFixture f;
    f.params().setInt (PARAM_INT_RASTER_ORIENTATION, 1, false, nullptr);
    f.params().setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
    f.params().setBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK, false, false, nullptr);
    auto menu = LoudnessVisualizationRows::buildVisualizerMenu (*f.surface);
    const juce::StringArray expected {
        "Source panel",         "Target panel",        "Output panel",
        "Raster type",          "Raster orientation",  "Show contour",
        "Show peak meter",      "Show axis labels",    "Show axis lines",
        "Show alt axis labels", "Show alt axis lines", "Show spectrum peak",
        "Reset spectrum peak",  "" /* separator */,    "Check finished audio files ...",
        "Export audio ..."
    };
    juce::StringArray top;
    // Uses the raw item text and not itemTexts(), so the separator appears as an empty string in
    // this list and not as "---".
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        top.add (it.getItem().text);
    EXPECT_EQ (top, expected);

    const auto* orientation = findItem (menu, "Raster orientation");
    ASSERT_NE (orientation, nullptr);
    ASSERT_NE (orientation->subMenu, nullptr);
    EXPECT_EQ (itemTexts (*orientation->subMenu), juce::StringArray ({ "Vertical", "Horizontal" }));
    // The parameter value is the item's position: 1 ticks "Horizontal", and choosing "Vertical"
    // below stores 0.
    EXPECT_TRUE (findItem (*orientation->subMenu, "Horizontal")->isTicked);
    // Calling the item's action directly stands for the user's choice, so the menu never has to be
    // opened.
    findItem (*orientation->subMenu, "Vertical")->action();
    EXPECT_EQ (f.params().getInt (PARAM_INT_RASTER_ORIENTATION), 0);

    const auto* source = findItem (menu, "Source panel");
    EXPECT_EQ (
        itemTexts (*source->subMenu),
        juce::StringArray ({ "None", "Auto", "Source only", "Source over Target", "Source over Output" }));

    EXPECT_TRUE (findItem (menu, "Show axis labels")->isTicked);
    // A live toggle reads the parameter when chosen.
    f.params().setBool (PARAM_BOOL_SHOW_AXIS, false, false, nullptr);
    // The two kinds of toggle differ here. The item was built while the parameter was true, so one
    // that remembered that value would write false. This one sees the present false and writes
    // true.
    findItem (menu, "Show axis labels")->action();
    EXPECT_TRUE (f.params().getBool (PARAM_BOOL_SHOW_AXIS));

    // The peak display was off when the menu was built, so there is nothing to reset and the item
    // is disabled.
    EXPECT_FALSE (findItem (menu, "Reset spectrum peak")->isEnabled);
    findItem (menu, "Show spectrum peak")->action();
    EXPECT_TRUE (f.params().getBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK));
    // The enabled state is decided while the menu is built, so the change shows in a new menu. The
    // temporary menu lives until the end of this full expression, which keeps the pointer from
    // findItem() valid for the check.
    EXPECT_TRUE (findItem (LoudnessVisualizationRows::buildVisualizerMenu (*f.surface), "Reset spectrum peak")
                     ->isEnabled);
}

// Checks the entries of three submenu families and, through their actions, which value each choice
// stores.
TEST (SettingsPages, SnapshotFftAndContourMenus)
{
    PagesFixture f;
    // Enabling the target alone makes its first entry read "Clear snapshot", while source and
    // output still offer "Save snapshot".
    f.params().setBool (PARAM_BOOL_SNAPSHOT_ENABLE_TRG, true, false, nullptr);
    f.params().setBool (PARAM_BOOL_SNAPSHOT_FILL_SRC, true, false, nullptr);
    const auto menu = LoudnessVisualizationRows::buildSnapshotsMenu (*f.surface);
    EXPECT_EQ (itemTexts (menu),
               juce::StringArray ({ "Snapshot: Source", "Snapshot: Target", "Snapshot: Output" }));
    struct Case
    {
        const char* title;
        const char* first;
        const char* copy1;
        const char* copy2;
    };
    // The copy entries name the two types other than the submenu's own, in the order source,
    // target, output.
    const Case cases[] = {
        { "Snapshot: Source", "Save snapshot", "Copy snapshot to target", "Copy snapshot to output" },
        { "Snapshot: Target", "Clear snapshot", "Copy snapshot to source", "Copy snapshot to output" },
        { "Snapshot: Output", "Save snapshot", "Copy snapshot to source", "Copy snapshot to target" }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // The submenu is owned by its item, which belongs to `menu`; the raw pointer is good for
        // as long as `menu` exists.
        const auto* sub = findItem (menu, c.title)->subMenu.get();
        ASSERT_NE (sub, nullptr);
        EXPECT_EQ (itemTexts (*sub),
                   juce::StringArray ({ c.first,
                                        "Fill snapshot",
                                        "Show snapshot",
                                        c.copy1,
                                        c.copy2,
                                        "---",
                                        "Import snapshot ...",
                                        "Export snapshot ..." }));
    }
    const auto* source = findItem (menu, "Snapshot: Source")->subMenu.get();
    EXPECT_TRUE (findItem (*source, "Fill snapshot")->isTicked);
    // A captured toggle writes the negation of the value seen when the menu was built.
    f.params().setBool (PARAM_BOOL_SNAPSHOT_FILL_SRC, false, false, nullptr);
    // The opposite of the axis label toggle. Fill was true when the menu was built, so the stored
    // choice is false. The parameter is already false by now; a toggle that read it at the click
    // would write true.
    findItem (*source, "Fill snapshot")->action();
    EXPECT_FALSE (f.params().getBool (PARAM_BOOL_SNAPSHOT_FILL_SRC));
    // Copying from a type with nothing stored enables the destination.
    f.params().setBool (PARAM_BOOL_SNAPSHOT_ENABLE_OUT, false, false, nullptr);
    // The destination was switched off just before, so finding it on afterwards is the work of
    // this action.
    findItem (*source, "Copy snapshot to output")->action();
    EXPECT_TRUE (f.params().getBool (PARAM_BOOL_SNAPSHOT_ENABLE_OUT));

    // Window type 4 is the fifth name in the list below, "Kaiser", which must therefore carry the
    // tick.
    f.params().setInt (PARAM_INT_FFT_WINDOW_TYPE, 4, false, nullptr);
    const auto fft = LoudnessVisualizationRows::buildFFTMenu (*f.surface);
    EXPECT_EQ (itemTexts (fft), juce::StringArray ({ "FFT window type", "FFT window size" }));
    EXPECT_EQ (itemTexts (*findItem (fft, "FFT window type")->subMenu),
               juce::StringArray ({ "Rect", "Hann", "Hamming", "Blackman", "Kaiser" }));
    EXPECT_TRUE (findItem (*findItem (fft, "FFT window type")->subMenu, "Kaiser")->isTicked);
    EXPECT_EQ (findItem (fft, "FFT window size")->subMenu->getNumItems(), 10);
    // The parameter holds an index and not the size: choosing "4096" stores 5.
    findItem (*findItem (fft, "FFT window size")->subMenu, "4096")->action();
    EXPECT_EQ (f.params().getInt (PARAM_INT_FFT_WINDOW_SIZE), 5);

    const auto contour = LoudnessVisualizationRows::buildContourMenu (*f.surface);
    const auto* ballistics = findItem (contour, "Ballistics type");
    ASSERT_NE (ballistics, nullptr);
    EXPECT_EQ (itemTexts (*ballistics->subMenu),
               juce::StringArray (
                   { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" }));
    // The fourth of the four entries, so its position 3 is what gets stored.
    findItem (*ballistics->subMenu, "Inertial: direct")->action();
    EXPECT_EQ (f.params().getInt (PARAM_INT_BALLISTICS_TYPE), 3);
}

//==============================================================================
// Settings page.

TEST (SettingsPages, SettingsPageControlsInThePlugInAndTheStandalone)
{
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        // A new fixture for each round, because the application factory has to be in place before
        // the processor and the surface are constructed.
        PagesFixture f (standalone);
        f.show (4);
        // The write-mode box needs two things: a plug-in, and a processor that has the parameter
        // at all. Asking the processor keeps the expectation right for either kind of product.
        const bool gainWrite =
            ! standalone && f.processor.getIntParameter (PARAM_INT_GAIN_CHANGE_WRITE_MODE) != nullptr;
        // The standalone lacks the host tempo toggle, the gain write mode and the delay
        // compensation. The other controls in the table are expected the same way in both forms.
        checkTable (
            f,
            {
                { "bpm", [] (auto& f) { return f.slider (PARAM_FLOAT_BPM); }, true },
                { "hostBPM", [] (auto& f) { return f.toggle (PARAM_BOOL_HOST_BPM); }, ! standalone },
                { "ditherStrength", [] (auto& f) { return f.slider (PARAM_FLOAT_DITHER_STRENGTH); }, true },
                { "gainChangeWriteMode",
                  [] (auto& f) { return f.combo (PARAM_INT_GAIN_CHANGE_WRITE_MODE); },
                  gainWrite },
                { "velocity",
                  [] (auto& f) { return (juce::Component*) f.surface->getSettings().getVelocityToggle(); },
                  true },
                { "ui scale",
                  [] (auto& f) { return (juce::Component*) f.surface->getSettings().getUiScaleComboBox(); },
                  true },
                { "axis scale",
                  [] (auto& f) { return (juce::Component*) f.surface->getSettings().getAxisScaleComboBox(); },
                  true },
                { "blockSizeUnits", [] (auto& f) { return f.combo (PARAM_INT_BLOCK_SIZE_UNITS); }, true },
                { "lookaheadBudgetUnits",
                  [] (auto& f) { return f.combo (PARAM_INT_LOOKAHEAD_BUDGET_UNITS); },
                  true },
                { "delayCompensation",
                  [] (auto& f) { return f.toggle (PARAM_BOOL_DELAY_COMPENSATION); },
                  ! standalone },
                { "Apply",
                  [] (auto& f) { return (juce::Component*) f.surface->getSettings().getApplyButton(); },
                  true },
                { "Discard",
                  [] (auto& f) { return (juce::Component*) f.surface->getSettings().getDiscardButton(); },
                  true },
                { "theme box elsewhere",
                  [] (auto& f) { return (juce::Component*) f.surface->getPresets().getThemeComboBox(); },
                  false },
            });
        // The tempo slider is enabled exactly while the host tempo is not followed.
        for (const bool host : { true, false })
        {
            // Runs in the standalone as well: the toggle is not placed there, but the parameter
            // still decides whether the tempo slider is enabled.
            f.setBool (PARAM_BOOL_HOST_BPM, host);
            EXPECT_EQ (f.slider (PARAM_FLOAT_BPM)->isEnabled(), ! host);
        }
        // Apply and Discard end the latency group, Apply last.
        EXPECT_LT (f.surface->getSettings().getDiscardButton()->getRight(),
                   f.surface->getSettings().getApplyButton()->getX() + 1);
    }
}

// Goes through the three units of each latency row, then shows that an edited slider leaves its
// parameter alone until it is applied.
TEST (SettingsPages, LatencyRowsFollowTheirUnitsAndStageEdits)
{
    PagesFixture f;
    f.show (4);
    // `first` is the id of the first of four consecutive slider parameters: one for unit 0, one
    // for unit 1, and a numerator and denominator pair for unit 2. New ids must not be put between
    // them.
    struct Case
    {
        int unitsIndex, first;
        const char* denominatorKey;
        const char* caption;
    };
    const Case rows[] = { { PARAM_INT_BLOCK_SIZE_UNITS, PARAM_FLOAT_BLOCK_SIZE, "blockSize", "Blocksize" },
                          { PARAM_INT_LOOKAHEAD_BUDGET_UNITS,
                            PARAM_FLOAT_LOOKAHEAD_BUDGET,
                            "lookahead-budget",
                            "Look-ahead budget" } };
    for (const auto& r : rows)
    {
        // A cast to a reference throws when the type does not match, so a wrong control ends the
        // test at this point instead of giving a null pointer.
        auto& units = dynamic_cast<juce::ComboBox&> (*f.combo (r.unitsIndex));
        for (int unit = 0; unit < 3; ++unit)
        {
            SCOPED_TRACE (juce::String (r.unitsIndex) + " unit " + juce::String (unit));
            // The user's edit of the (staged) unit box relays the page out, as the surface does.
            units.setSelectedItemIndex (unit, juce::sendNotificationSync);
            // The unit box is staged, so the parameter itself has not changed. The layout has to
            // follow the box's present selection.
            f.relayout();
            EXPECT_EQ (placed (*f.surface, f.slider (r.first)), unit == 0);
            EXPECT_EQ (placed (*f.surface, f.slider (r.first + 1)), unit == 1);
            EXPECT_EQ (placed (*f.surface, f.slider (r.first + 2)), unit == 2);
            EXPECT_EQ (placed (*f.surface, f.slider (r.first + 3)), unit == 2);
            // Three labels share the text "/ ". The key picks the one that belongs to this row.
            EXPECT_EQ (placed (*f.surface, f.surface->getLabel ("/ ", r.denominatorKey)), unit == 2);
            EXPECT_TRUE (placed (*f.surface, f.surface->getLabel (r.caption, ""))) << "the caption stays";
        }
        // Drops the staged unit before the next row starts, so an edit of one row cannot influence
        // the checks of the other.
        f.surface->getSettings().discardSettings (juce::sendNotificationSync);
    }
    // Whole samples: the text truncates toward zero.
    auto& units = dynamic_cast<juce::ComboBox&> (*f.combo (PARAM_INT_BLOCK_SIZE_UNITS));
    // Unit 0 brings the whole-sample slider back onto the page, since the discard above returned
    // the box to its stored unit.
    units.setSelectedItemIndex (0, juce::sendNotificationSync);
    f.relayout();
    auto& samples = dynamic_cast<juce::Slider&> (*f.slider (PARAM_FLOAT_BLOCK_SIZE));
    // Rounding would give "512"; cutting the fraction off gives "511".
    EXPECT_EQ (samples.getTextFromValue (511.9), "511");
    // An edit of a latency slider waits for Apply.
    const float stored = f.params().getFloat (PARAM_FLOAT_BLOCK_SIZE);
    // The step is large enough not to be lost to the slider's interval: with an interval of 1 the
    // value moves by 72.
    samples.setValue (samples.getValue() + samples.getInterval() * 8 + 64, juce::sendNotificationSync);
    f.deliver();
    // The delivery above would have passed on a written change, so an equal value means that the
    // edit is still staged.
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_BLOCK_SIZE), stored);
}

// Covers preferences that live in the user settings and not in the processor's parameters: the
// axis scale and the velocity mode of the knobs.
TEST (SettingsPages, InterfacePreferencesAreStoredAndApplied)
{
    PagesFixture f;
    f.show (4);
    // Axis scale: the item's text is stored, a settings notice goes out.
    struct Axis
    {
        juce::String stored;
        int expectedId;
    };
    // "120%" and "70%" select items 6 and 1. A number such as "85%" and a word such as "much" both
    // end at item 4, so unusable stored text still selects something.
    for (const auto& a : { Axis { "120%", 6 }, Axis { "85%", 4 }, Axis { "much", 4 }, Axis { "70%", 1 } })
        EXPECT_EQ (PluginUiScale::getItemIdForScale (a.stored), a.expectedId) << a.stored;
    auto* axis = f.surface->getSettings().getAxisScaleComboBox();
    // With the synchronous notification the handler has finished before the next line reads the
    // setting. What is stored is the item's text, not its id.
    axis->setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (LoudnessGlobals::getUserSettings().getValues().scaleFactorAxis, "120%");

    // Velocity: every knob follows, linear sliders do not.
    auto* velocity = f.surface->getSettings().getVelocityToggle();
    const bool start = LoudnessGlobals::getUserSettings().getValues().velocitySensitiveKnobs;
    // Sets the state silently and then calls the handler by hand, so it runs exactly once and at
    // once, with the new state already in the toggle.
    velocity->setToggleState (! start, juce::dontSendNotification);
    velocity->onClick();
    EXPECT_EQ (LoudnessGlobals::getUserSettings().getValues().velocitySensitiveKnobs, ! start);
    int knobs = 0;
    for (auto& s : f.controls().sliders)
    {
        // Not every slot has a slider, so empty ones are passed over.
        if (s == nullptr)
            continue;
        // The style decides: rotary sliders must take the new mode, horizontal ones must stay
        // without it whatever the preference says.
        if (s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        {
            ++knobs;
            EXPECT_EQ (s->getVelocityBasedMode(), ! start);
        }
        else if (s->getSliderStyle() == juce::Slider::LinearHorizontal)
        {
            EXPECT_FALSE (s->getVelocityBasedMode());
        }
    }
    // Had no rotary slider been found, the loop would have passed without testing the preference.
    EXPECT_GT (knobs, 0);
    // Puts the preference back by the same route, because the user settings are reached through a
    // global and not through this fixture.
    velocity->setToggleState (start, juce::dontSendNotification);
    velocity->onClick();
}

//==============================================================================
// Theme page.

TEST (SettingsPages, ThemePageColourRowsAndSwatches)
{
    PagesFixture f;
    f.show (3);
    EXPECT_TRUE (placed (*f.surface, f.surface->getPresets().getThemeComboBox()));
    EXPECT_TRUE (placed (*f.surface, f.button ("<edit>", "theme")));
    // Starts below any valid position, so a first row at y = 0 would still pass the comparison.
    int lastY = -1;
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE (slot);
        auto* picker = f.surface->getThemeControls().getColourPicker (slot);
        ASSERT_TRUE (placed (*f.surface, picker));
        EXPECT_GT (picker->getY(), lastY) << "rows in slot order";
        const char* slotNames[] = { "Source", "Normal", "Target", "Output" };
        for (const char* component : { " R", " G", " B" })
        {
            // The named string has to live past the lookup below, which is given a pointer to its
            // characters.
            const auto text = juce::String (slotNames[slot]) + component;
            auto* label = f.surface->getLabel (text.toRawUTF8(), "");
            EXPECT_TRUE (placed (*f.surface, label)) << text;
            EXPECT_EQ (label->getY(), picker->getY()) << text << " on its own row";
        }
        lastY = picker->getY();
        for (int c = 0; c < 3; ++c)
        {
            // Depends on the twelve colour parameters having consecutive ids, three for each slot
            // in the order red, green, blue. Green of slot 2 is the source red id plus 3 * 2 + 1,
            // that is plus 7.
            auto* s = f.slider (PARAM_FLOAT_SOURCE_R + 3 * slot + c);
            EXPECT_TRUE (placed (*f.surface, s));
            EXPECT_EQ (s->getY(), picker->getY()) << "on the picker's row";
            EXPECT_GT (s->getX(), picker->getRight());
        }
        // The picker draws its slot's colour.
        f.params().setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot, false, nullptr, 200.0f);
        // Green differs from slot to slot, 30, 70, 110 and 150, so a picker that drew another
        // slot's colour would miss the expected value by at least 40.
        f.params().setFloat (
            PARAM_FLOAT_SOURCE_R + 3 * slot + 1, false, nullptr, 30.0f + 40.0f * (float) slot);
        f.params().setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 2, false, nullptr, 90.0f);
        const auto expected =
            juce::Colour ((juce::uint8) 200, (juce::uint8) (30 + 40 * slot), (juce::uint8) 90);
        // No delivery or layout lies between the writes and this snapshot, so the picker has to
        // show the new values without either.
        const auto image = picker->createComponentSnapshot (picker->getLocalBounds());
        const auto centre = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
        // A tolerance of 3 allows for rounding in the float parameters and in drawing, and stays
        // far below the 40 between two slots.
        EXPECT_NEAR (centre.getRed(), expected.getRed(), 3);
        EXPECT_NEAR (centre.getGreen(), expected.getGreen(), 3);
        EXPECT_NEAR (centre.getBlue(), expected.getBlue(), 3);
    }
}

// Replaces the file chooser with one that just keeps its callback. The test then answers each
// request itself, with no file, an image or a file that is no image.
TEST (SettingsPages, TextureRowsChooseAndCloseFilesAsynchronously)
{
    PagesFixture f;
    // Holds the page's completion callback between the click and the answer, the way an open
    // chooser window would.
    std::function<void (const juce::File&)> pending;
    // Installs the page again with the substitute chooser. This has to come before show(), which
    // lays out whatever page is installed.
    LoudnessThemePage::installThemePage (*f.surface, [&] (auto done) { pending = std::move (done); });
    f.show (3);

    // createTempFile() gives a name that is not yet in use and creates nothing, so the directory
    // has to be made separately.
    const auto folder = juce::File::createTempFile ("textures");
    ASSERT_TRUE (folder.createDirectory());
    const auto wood = folder.getChildFile ("wood.png");
    {
        // The block closes the stream before the page reads the file; otherwise part of the image
        // could still be in the stream's buffer.
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::PNGImageFormat png;
        juce::FileOutputStream out (wood);
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
    // The name claims an image while the content is text, so the refusal has to come from reading
    // the file and not from its extension.
    const auto notImage = folder.getChildFile ("notes.png");
    ASSERT_TRUE (notImage.replaceWithText ("not an image"));

    for (int texture = 0; texture < LoudnessThemePage::numTextures; ++texture)
    {
        const auto& keys = LoudnessThemePage::getTextureKeys (texture);
        SCOPED_TRACE (keys.title);
        auto* browse = f.surface->getTextButton (keys.browse, "", false);
        auto* close = f.surface->getTextButton (keys.close, "", false);
        auto* name = f.surface->getLabel ("", keys.label);
        // With no texture chosen, the row offers browsing, has nothing to close and names no file.
        EXPECT_TRUE (placed (*f.surface, browse));
        EXPECT_FALSE (placed (*f.surface, close));
        EXPECT_TRUE (name->getText().isEmpty());

        // Cancelling changes nothing.
        browse->onClick();
        ASSERT_TRUE (pending != nullptr) << "the chooser is asked, and returns at once";
        // An empty File is the chooser's answer for a cancel. The exchange clears `pending` before
        // the callback runs, so the next assertion can tell whether the chooser was really asked
        // again.
        std::exchange (pending, nullptr) (juce::File());
        EXPECT_FALSE (LoudnessThemePage::getTextureSetting (texture).external);

        browse->onClick();
        std::exchange (pending, nullptr) (wood);
        const auto stored = LoudnessThemePage::getTextureSetting (texture);
        EXPECT_TRUE (stored.external);
        // The setting keeps the full path, while the row's label below shows the file name alone.
        EXPECT_EQ (stored.filename, wood.getFullPathName());
        // Texture 3 behaves differently: its row follows at the next layout pass, whereas the
        // other rows change inside the callback. This flag steers the expectation and the extra
        // relayouts.
        const bool background = texture == 3;
        // The background row shows the choice only at the next layout pass.
        EXPECT_EQ (placed (*f.surface, close), ! background);
        if (background)
            f.relayout();
        EXPECT_TRUE (placed (*f.surface, close));
        EXPECT_EQ (name->getText(), "wood.png");

        close->onClick();
        // Closing has the same delay as choosing for the background row, so it needs a relayout
        // before its controls can be checked.
        if (background)
            f.relayout();
        EXPECT_FALSE (LoudnessThemePage::getTextureSetting (texture).external);
        EXPECT_TRUE (LoudnessThemePage::getTextureSetting (texture).filename.isEmpty());
        EXPECT_TRUE (placed (*f.surface, browse));
        EXPECT_TRUE (name->getText().isEmpty());
    }

    // A file the image reader refuses is still stored, and the row says why.
    LoudnessThemePage::setTextureSetting (0, notImage);
    f.relayout();
    auto* panelName = f.surface->getLabel ("", "panelTexture");
    // The row keeps the file's name and adds a reason in brackets, which mentions the built-in
    // image.
    EXPECT_TRUE (panelName->getText().startsWith ("notes.png ("));
    EXPECT_TRUE (panelName->getText().contains ("built-in image"));
    // Setting an empty File clears the choice. It comes before the deletion, so the setting does
    // not name a file that has just been removed.
    LoudnessThemePage::setTextureSetting (0, juce::File());
    folder.deleteRecursively();
}

//==============================================================================
// Update and about pages.

TEST (SettingsPages, UpdateTableCellsSortingAutoSizeAndLinks)
{
    using LoudnessInfoPages::UpdateRow;
    struct Cell
    {
        UpdateRow row;
        int column;
        const char* text;
    };
    // Column 2 gives the running version for the row named exactly "Marivane", not the version in
    // the row: 6.2 is on offer, 6.1.6 is shown. The lower-case name gives "-", as the match
    // respects case. Column 9 does not exist and gives an empty text.
    const Cell cells[] = { { { "Marivane", "6.2", "https://a.example/m" }, 2, "6.1.6" },
                           { { "marivane", "6.2", "" }, 2, "-" },
                           { { "ZEM Other", "1.0", "" }, 1, "ZEM Other" },
                           { { "ZEM Other", "1.0", "" }, 3, "1.0" },
                           { { "ZEM Other", "1.0", "https://x" }, 4, "https://x" },
                           { { "ZEM Other", "1.0", "https://x" }, 9, "" } };
    for (const auto& c : cells)
        EXPECT_EQ (LoudnessInfoPages::getUpdateCellText (c.row, c.column), c.text) << c.column;

    PagesFixture f;
    f.show (5);
    auto* access = dynamic_cast<LoudnessInfoPages::UpdatePageAccess*> (f.surface->getPage (5));
    ASSERT_NE (access, nullptr);
    // The test drives the table model directly, so sorting, cells and painting are checked without
    // mouse events or a visible window.
    auto& model = access->getModel();
    EXPECT_EQ (model.getNumRows(), 0);
    EXPECT_EQ (model.getColumnAutoSizeWidth (1), 58);
    auto* table = access->getTable();
    ASSERT_NE (table, nullptr);
    EXPECT_TRUE (placed (*f.surface, table));
    // The argument true counts visible columns.
    EXPECT_EQ (table->getHeader().getNumColumns (true), 4);
    EXPECT_EQ (table->getHeader().getColumnName (2), "Current Version");
    EXPECT_EQ (table->getHeader().getColumnWidth (4), 290);
    EXPECT_TRUE (placed (*f.surface, f.button (LoudnessInfoPages::checkButtonText, "")));

    // The rows are chosen to separate the sort rules. As plain text "1.10.0" comes before "1.9.2",
    // but by number 10 comes after 9. The names mix upper and lower case, and two of the addresses
    // are not https.
    access->getRows() = { { "b", "1.10.0", "https://zem-software.example/b" },
                          { "a", "1.9.2", "file:///etc/passwd" },
                          { "C", "2.0", "javascript:alert(1)" } };
    // Column 3, ascending: 1.9.2, 1.10.0, 2.0. The sort rearranges the rows that `access` hands
    // out, so the order can be read back there.
    model.sortOrderChanged (3, true);
    EXPECT_EQ (access->getRows()[0].version, "1.9.2");
    EXPECT_EQ (access->getRows()[1].version, "1.10.0") << "natural order";
    // Descending without regard to case gives C, b, a. A comparison by character code would put b
    // first and C last.
    model.sortOrderChanged (1, false);
    EXPECT_EQ (access->getRows()[0].name, "C") << "case ignored";
    EXPECT_EQ (access->getRows()[2].name, "a");

    // Only an https address becomes a link; anything else stays text.
    for (int row = 0; row < 3; ++row)
    {
        // The expectation comes from the row's own address, so it holds in whatever order the
        // sorts above left the rows.
        const auto address = access->getRows()[(size_t) row].download;
        SCOPED_TRACE (address);
        // JUCE leaves the returned component to the caller, hence the unique_ptr. Passing nullptr
        // as the existing component says that there is none to reuse.
        std::unique_ptr<juce::Component> cell (model.refreshComponentForCell (row, 4, false, nullptr));
        auto* link = dynamic_cast<juce::HyperlinkButton*> (cell.get());
        EXPECT_EQ (link != nullptr, address.startsWith ("https://"));
        if (link != nullptr)
        {
            EXPECT_EQ (link->getURL().toString (false), address);
        }
        // Cells outside the download column are painted as text and need no component.
        EXPECT_EQ (model.refreshComponentForCell (row, 1, false, nullptr), nullptr);
    }

    // Row backgrounds: even rows unfilled, odd rows the blend, selected rows the output colour.
    const auto normal = f.manager.getColour (1), output = f.manager.getColour (3);
    struct Background
    {
        int row;
        bool selected;
        // Empty means that the row must be left unpainted.
        std::optional<juce::Colour> colour;
    };
    // The blend goes a tenth of the way from the normal colour to the output colour: reds of 100
    // and 200 would give 110. Row 2 is even, so its fill shows that the selection takes precedence
    // over the stripes.
    for (const auto& b : { Background { 0, false, std::nullopt },
                           Background { 1, false, normal.interpolatedWith (output, 0.1f) },
                           Background { 2, true, output } })
    {
        // The image starts out cleared, so an alpha of 0 afterwards proves that nothing was drawn.
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        {
            // The inner block ends the Graphics object before the pixel is read, so the drawing is
            // complete by then.
            juce::Graphics g (image);
            model.paintRowBackground (g, b.row, 4, 4, b.selected);
        }
        const auto pixel = image.getPixelAt (1, 1);
        if (! b.colour.has_value())
        {
            EXPECT_EQ (pixel.getAlpha(), 0) << b.row;
        }
        else
            EXPECT_NEAR (pixel.getRed(), b.colour->getRed(), 2) << b.row;
    }
}

// Runs the check against a local server: first a feed with two products, then a port where the
// request fails. It covers the busy state, the table contents and the failure row.
TEST (SettingsPages, UpdateCheckRunsWithoutBlockingAndFillsTheTable)
{
    using loopback_http::httpResponse;
    using loopback_http::OneShotHttpServer;
    PagesFixture f;
    const std::string feed = R"feed({"projects":[
        {"name":"Marivane","version":"6.2.0","download":"https://zem-software.example/marivane"},
        {"name":"ZEM Other","version":"1.0.1","download":"http://plain.example/other"}]})feed";
    OneShotHttpServer server (httpResponse ("200 OK", feed));
    // A port above 0 shows that the server is listening; without one, the wait further down would
    // have no answer to receive.
    ASSERT_GT (server.getPort(), 0);
    const int port = server.getPort();
    // Replaces the installed pages with ones whose check goes to the local port. The page is
    // fetched from the surface after this call, because the call puts a new one in place. The port
    // is captured by value, so the function holds no reference to the server.
    LoudnessInfoPages::installInfoPages (*f.surface,
                                         [port] { return PluginUpdateServiceTestAccess::loopback (port); });
    f.show (5);
    auto* access = dynamic_cast<LoudnessInfoPages::UpdatePageAccess*> (f.surface->getPage (5));
    ASSERT_NE (access, nullptr);
    access->clickCheckButton();
    // The answer arrives while messages are being pumped, so directly after the click the check
    // must still be running.
    EXPECT_TRUE (access->isChecking()) << "the click returns while the check runs";
    // The same button now offers to cancel. It is still looked up by its check text, which remains
    // its key.
    EXPECT_EQ (f.button (LoudnessInfoPages::checkButtonText, "")->getButtonText(),
               LoudnessInfoPages::cancelButtonText);
    // A timeout stops the test here, before rows that may not exist are read.
    ASSERT_TRUE (pumpUntil ([&] { return ! access->isChecking(); }));
    ASSERT_EQ (access->getModel().getNumRows(), 2);
    EXPECT_EQ (LoudnessInfoPages::getUpdateCellText (access->getRows()[0], 2), "6.1.6");
    // The product keeps its row and its version; the address alone is emptied.
    EXPECT_EQ (access->getRows()[1].download, "") << "a plain-http address is never offered";
    EXPECT_EQ (f.button (LoudnessInfoPages::checkButtonText, "")->getButtonText(),
               LoudnessInfoPages::checkButtonText);
    // The rows survive relayouts and tab switches.
    f.show (6);
    f.show (5);
    // `access` was fetched before the tab switches and is still used, so the rows stayed with the
    // same page object.
    EXPECT_EQ (access->getModel().getNumRows(), 2);

    // A failing check: one failure row linking to the maker's site.
    LoudnessInfoPages::installInfoPages (*f.surface, [] {
        // The request to this port fails, so the check ends without a feed.
        return PluginUpdateServiceTestAccess::loopback (loopback_http::closedLoopbackPort());
    });
    f.show (5);
    // The second installation replaced the page, so the pointer from before must not be used any
    // more; the new page is fetched.
    access = dynamic_cast<LoudnessInfoPages::UpdatePageAccess*> (f.surface->getPage (5));
    access->clickCheckButton();
    ASSERT_TRUE (pumpUntil ([&] { return ! access->isChecking(); }));
    // Exactly one row: nothing of the two rows from the successful check carries over.
    ASSERT_EQ (access->getRows().size(), 1u);
    EXPECT_EQ (access->getRows()[0].name, PluginUpdateCheck::failureName);
    EXPECT_EQ (access->getRows()[0].download, PluginUpdateCheck::makerWebSite);
    EXPECT_TRUE (access->getStatusText().isNotEmpty()) << "says why";
}

// The update and about pages lay their column out in an inner area that ends at the frame's own
// bottom (the other pages' areas reach below it): the links row sits the closing edge gap above the
// frame, at any size, and the logo and the table above it keep their space.
TEST (SettingsPages, InfoPagesEndTheirColumnAtTheFramesBottom)
{
    PagesFixture f;
    // The second size is one and a half times the first in both directions, so a distance that
    // grew with the surface would fail the fixed value below.
    for (const auto& size : { juce::Point<int> (1024, 576), juce::Point<int> (1536, 864) })
    {
        f.surface->setSize (size.x, size.y);
        // The first pair spells out its type so that the list's element type can be deduced; the
        // second can then be a plain brace list.
        for (const auto& [page, group] : { std::pair<int, const char*> { 5, "Update" }, { 6, "About" } })
        {
            SCOPED_TRACE (juce::String (group) + " at " + size.toString());
            f.show (page);
            auto* frame = f.surface->getGroup (group, "");
            const auto frameArea = f.surface->getLocalArea (frame, frame->getLocalBounds());
            // Both links of the row are measured, so they must also end at the same height.
            for (auto* link : { f.surface->getHyperlink (PluginUpdateCheck::makerWebSite, ""),
                                f.surface->getHyperlink (LoudnessInfoPages::documentationSite, "") })
            {
                ASSERT_TRUE (placed (*f.surface, link));
                const auto area = f.surface->getLocalArea (link, link->getLocalBounds());
                // The closing edge gap (8) with its margins (2 above and below); an area reaching 8
                // below the frame would leave 4.
                EXPECT_EQ (frameArea.getBottom() - area.getBottom(), 12);
            }
        }
    }
}

// Checks the texts and links that both forms share, and the audio driver logo, which belongs to
// the standalone.
TEST (SettingsPages, AboutPageInThePlugInAndTheStandalone)
{
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        PagesFixture f (standalone);
        f.show (6);
        auto* description = f.surface->getLabel ("", "About:Description");
        EXPECT_TRUE (placed (*f.surface, description));
        EXPECT_EQ (description->getText(), "ZEM Marivane v6.1.6");
        EXPECT_TRUE (placed (*f.surface, f.surface->getLabel ("", "About:Copyright")));
        EXPECT_TRUE (placed (*f.surface, f.surface->getHyperlink (PluginUpdateCheck::makerWebSite, "")));
        EXPECT_TRUE (placed (*f.surface, f.surface->getHyperlink (LoudnessInfoPages::documentationSite, "")));
        auto* group = f.surface->getGroup ("About", "");
        // The logos are looked for by component name among the frame's children and start as null,
        // so a missing one can be told from a hidden one.
        juce::Component* productLogo = nullptr;
        juce::Component* driverLogo = nullptr;
        for (auto* c : group->getChildren())
        {
            if (c->getName() == "Product logo")
                productLogo = c;
            if (c->getName() == "Audio driver logo")
                driverLogo = c;
        }
        ASSERT_NE (productLogo, nullptr);
        EXPECT_TRUE (placed (*f.surface, productLogo));
        // In the plug-in the driver logo may be missing or merely hidden, and both count as not
        // shown. The null test comes first, so a missing logo never reaches placed().
        EXPECT_EQ (driverLogo != nullptr && placed (*f.surface, driverLogo), standalone);
        // Another page hides them with its frame.
        f.show (4);
        // placed() also looks at the parents, so the logo counts as hidden when its frame is,
        // whatever its own visible flag says.
        EXPECT_FALSE (placed (*f.surface, productLogo));
    }
}
} // namespace MARIVANE_UNITY_ID

namespace MARIVANE_UNITY_ID
{
// The menus open without a nested loop: the trigger returns at once, the menu shows as a child inside
// the surface, and dismissing it changes nothing. The theme manager button keeps one window.
TEST (SettingsPages, MenusOpenAsynchronouslyInsideTheSurfaceAndTheThemeManagerStaysSingle)
{
    PagesFixture f;
    // Unlike the tests above, this one gives the surface a desktop window and makes it visible
    // before it opens real menus.
    f.surface->addToDesktop (0);
    f.surface->setVisible (true);
    f.show (4);
    const ParameterValues before (f.params());
    using Trigger = void (*) (LoudnessGuiStandard&, juce::Component*);
    // The four functions share one signature, so a single loop can take each menu through opening
    // and dismissal.
    const std::pair<const char*, Trigger> triggers[] = {
        { "visualizer", &LoudnessVisualizationRows::triggerVisualizerPopupMenu },
        { "snapshots", &LoudnessVisualizationRows::triggerSnapshotsPopupMenu },
        { "fft", &LoudnessVisualizationRows::triggerFFTPopupMenu },
        { "contour", &LoudnessVisualizationRows::triggerContourPopupMenu },
    };
    for (const auto& [name, trigger] : triggers)
    {
        SCOPED_TRACE (name);
        // Counted again for each menu; the number is the baseline both for the opening and for the
        // closing.
        const int children = f.surface->getNumChildComponents();
        trigger (*f.surface, nullptr);
        // The menu does not have to exist when the trigger returns. Messages are pumped until the
        // surface has one more child than before.
        EXPECT_TRUE (pumpUntil ([&] { return f.surface->getNumChildComponents() > children; }))
            << "the menu opens as a child of the surface";
        juce::PopupMenu::dismissAllActiveMenus();
        // Dismissal takes effect through messages too. Waiting until the count is back at the
        // baseline keeps this menu from being taken for the next one.
        EXPECT_TRUE (pumpUntil ([&] { return f.surface->getNumChildComponents() == children; }));
    }
    EXPECT_TRUE (ParameterValues (f.params()) == before) << "a dismissed menu writes nothing";

    f.show (3);
    auto* edit = f.button ("<edit>", "theme");
    edit->onClick();
    // Fetched anew after each click, since a click can put a different window in place.
    auto* first = f.surface->getWindows().getManagerWindow (true);
    ASSERT_NE (first, nullptr);
    // Marks the first window (the second may reuse its address).
    first->getProperties().set ("first", true);
    // From here on `first` may point to a deleted window. The mark set above is looked for on the
    // new window instead of comparing the two pointers.
    edit->onClick();
    auto* second = f.surface->getWindows().getManagerWindow (true);
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (second->getProperties().contains ("first")) << "the second click replaces the first window";
    // Takes the window down while the fixture is still complete; its destructor then releases a
    // surface that is no longer on the desktop.
    f.surface->removeFromDesktop();
}
} // namespace MARIVANE_UNITY_ID
