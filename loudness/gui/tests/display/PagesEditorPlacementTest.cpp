// The real editor's plot and peak meter go where the surface's page puts them: the page's visualisation
// rectangle for every main tab that shows a plot (its calibration row clear of the axis-label strips
// inside it), nothing for the tabs that show none, the meter at the right edge in mini mode and beside
// the whole surface at full size.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace MARIVANE_UNITY_ID
{

namespace
{
struct PlacementFixture
{
    PlacementFixture()
    {
        LoudnessAudioProcessorEditor::install (processor);
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    ~PlacementFixture() { editor.reset(); }

    LoudnessGuiStandard& surface() { return editor->getContent()->getSurface(); }
    LoudnessVisualizationComponent& vis() { return *editor->getVisualization(); }
    /** Shows main tab `tab` (-1: the limiter page) the way a click on the tab bar does. */
    void show (int tab)
    {
        surface().getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, tab);
        surface().updateLayout();
    }
    /** The page's rectangle in editor coordinates. */
    juce::Rectangle<float> pageRect()
    {
        return editor->getLocalArea (&surface(), surface().visualizationPlacement.plot);
    }

    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};
} // namespace

TEST (PagesEditorPlacement, PlotIsThePageRectangleWithTheCalibrationRowClearOfTheAxisLabels)
{
    PlacementFixture f;
    ASSERT_NE (f.editor, nullptr);
    auto& params = f.processor.getParams();
    const struct
    {
        int tab;
        bool plot;
    } tabs[] = { { -1, true }, { 0, true }, { 1, true },  { 2, true },
                 { 3, true },  { 4, true }, { 5, false }, { 6, false } };
    const struct
    {
        bool axis, altAxis;
        int orientation;
    } axes[] = { { true, true, 0 }, { false, false, 0 }, { true, false, 1 } };
    const juce::Point<int> sizes[] = { { 1024, 576 }, { 1600, 1000 } };

    for (const auto size : sizes)
        for (const auto& a : axes)
        {
            params.setBool (PARAM_BOOL_SHOW_AXIS, a.axis, false, nullptr);
            params.setBool (PARAM_BOOL_SHOW_ALT_AXIS, a.altAxis, false, nullptr);
            params.setInt (PARAM_INT_RASTER_ORIENTATION, a.orientation, false, nullptr);
            f.processor.getParamsRelay().deliverPendingChanges();
            f.editor->setSize (size.x, size.y);
            const auto margins = f.vis().getAxisLabelStrips();
            // Orientation 0 puts showAxis' labels in the vertical strip, orientation 1 in the horizontal.
            EXPECT_EQ (margins.x > 0.0f, a.orientation == 0 ? a.axis : a.altAxis);
            EXPECT_EQ (margins.y > 0.0f, a.orientation == 0 ? a.altAxis : a.axis);
            for (const auto& t : tabs)
            {
                SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y) + ", tab " +
                              juce::String (t.tab) + ", axes " + juce::String ((int) a.axis) +
                              juce::String ((int) a.altAxis) + " orientation " +
                              juce::String (a.orientation));
                f.show (t.tab);
                const auto rect = f.pageRect();
                auto& meter = f.vis().getMeter();
                if (! t.plot)
                {
                    EXPECT_TRUE (rect.isEmpty());
                    EXPECT_FALSE (f.vis().isVisible()) << "a page without a plot hides it";
                    EXPECT_FALSE (meter.isVisible());
                    continue;
                }
                ASSERT_FALSE (rect.isEmpty());
                EXPECT_TRUE (f.vis().isVisible());
                EXPECT_EQ (f.vis().getBounds(), rect.toNearestInt());
                EXPECT_EQ (f.vis().getPlotRect(), rect.toNearestInt().toFloat());
                // The calibration button sits at the plot's bottom left, clear of the bottom labels' strip
                // (its row ends 8 px above it; the button's top margin lets it reach 2 px lower) and left
                // of the side labels' strip.
                auto* calibrate = f.surface().getButton ("Calibrate SPL ...", "");
                ASSERT_NE (calibrate, nullptr);
                const auto button = f.editor->getLocalArea (calibrate->getParentComponent(),
                                                            calibrate->getBounds().toFloat());
                EXPECT_TRUE (calibrate->isVisible());
                EXPECT_LE (button.getBottom(), rect.getBottom() - margins.y - 6.0f + 0.5f);
                EXPECT_LE (button.getRight(), rect.getRight() - margins.x + 0.5f);
                EXPECT_GE (button.getX(), rect.getX());
                // The meter strip stands right of the page's rectangle, as tall as it plus 3.
                EXPECT_TRUE (meter.isVisible());
                EXPECT_EQ (meter.getX(), juce::roundToInt (rect.getRight()));
                EXPECT_EQ (meter.getWidth(), 20);
                EXPECT_EQ (meter.getY(), juce::roundToInt (rect.getY()) - 2);
                EXPECT_EQ (meter.getHeight(), juce::roundToInt (rect.getHeight()) + 3);
                // The frame around it: inside the editor, below the main tab bar.
                EXPECT_GE (rect.getY(), 27.0f);
                EXPECT_LE (rect.getRight() + 20.0f, (float) size.x);
                EXPECT_LE (rect.getBottom(), (float) size.y);
            }
        }

    // A change of the axis scale setting lays the shown page out again at once: its calibration row stays
    // clear of the taller bottom strip without another layout pass being asked for.
    params.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
    params.setBool (PARAM_BOOL_SHOW_ALT_AXIS, true, false, nullptr);
    params.setInt (PARAM_INT_RASTER_ORIENTATION, 0, false, nullptr);
    f.processor.getParamsRelay().deliverPendingChanges();
    f.editor->setSize (1024, 576);
    auto& settings = LoudnessGlobals::getUserSettings();
    const auto saved = settings.getValues().scaleFactorAxis;
    const auto setAxisScale = [&] (const juce::String& text) {
        settings.update ([&text] (auto& values) { values.scaleFactorAxis = text; });
        f.processor.getEngine().broadcastSettingsChanged();
        pumpMessages (50);
    };
    for (const auto& t : tabs)
    {
        if (! t.plot)
            continue;
        SCOPED_TRACE ("axis scale 150 %, tab " + juce::String (t.tab));
        setAxisScale ("100%");
        f.show (t.tab);
        const float before = f.vis().getAxisLabelStrips().y;
        setAxisScale ("150%");
        const auto margins = f.vis().getAxisLabelStrips();
        EXPECT_GT (margins.y, before * 1.2f) << "the largest scale gives a taller bottom strip";
        const auto rect = f.pageRect();
        auto* calibrate = f.surface().getButton ("Calibrate SPL ...", "");
        ASSERT_NE (calibrate, nullptr);
        const auto button =
            f.editor->getLocalArea (calibrate->getParentComponent(), calibrate->getBounds().toFloat());
        EXPECT_TRUE (calibrate->isVisible());
        EXPECT_LE (button.getBottom(), rect.getBottom() - margins.y - 6.0f + 0.5f);
        EXPECT_LE (button.getRight(), rect.getRight() - margins.x + 0.5f);
    }
    setAxisScale (saved);

    // Without the meter the page's rectangle keeps the strip's width, and the meter hides.
    params.setBool (PARAM_BOOL_SHOW_PEAK_METER, false, false, nullptr);
    f.editor->setSize (1024, 576);
    f.show (2);
    EXPECT_FALSE (f.vis().getMeter().isVisible());
    EXPECT_EQ (f.vis().getBounds(), f.pageRect().toNearestInt());
}

TEST (PagesEditorPlacement, MiniModeAndFullSizePlaceTheMeterAndThePlot)
{
    // The placements by bounds: mini mode has no plot and the meter at the right edge, 30 below the top
    // margin; full size is the whole surface less the meter strip.
    const struct
    {
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> miniMeter;
    } mini[] = {
        { { 0, 0, 200, 180 }, { 168, 38, 22, 134 } },
        { { 5, 5, 200, 180 }, { 173, 43, 22, 134 } },
        { { 0, 0, 30, 40 }, { 10, 32, 10, 0 } },
        { { 0, 0, 10, 10 }, { 10, 8, 0, 0 } },
    };
    for (const auto& c : mini)
    {
        SCOPED_TRACE (c.bounds.toString());
        const auto p = LoudnessGuiStandard::miniModePlacement (c.bounds);
        EXPECT_TRUE (p.plot.isEmpty());
        EXPECT_EQ (p.meter, c.miniMeter);
    }
    const struct
    {
        juce::Rectangle<int> bounds;
        bool meterShown;
        juce::Rectangle<float> plot;
        juce::Rectangle<int> meter;
    } full[] = {
        { { 0, 0, 1024, 576 }, true, { 0, 0, 1004, 576 }, { 1004, 0, 20, 576 } },
        { { 0, 0, 1024, 576 }, false, { 0, 0, 1024, 576 }, {} },
        { { 0, 0, 12, 50 }, true, { 0, 0, 0, 50 }, { 0, 0, 12, 50 } },
    };
    for (const auto& c : full)
    {
        SCOPED_TRACE (c.bounds.toString() + (c.meterShown ? " with meter" : ""));
        const auto p = LoudnessGuiStandard::fullSizePlacement (c.bounds, c.meterShown);
        EXPECT_EQ (p.plot, c.plot);
        EXPECT_EQ (p.meter, c.meter);
    }

    // The real editor in mini mode: the plot hidden, the meter at (168, 38, 22, 134) in front.
    PlacementFixture f;
    auto& params = f.processor.getParams();
    params.setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
    f.editor->handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
    ASSERT_EQ (f.editor->getWidth(), 200);
    EXPECT_FALSE (f.vis().isVisible());
    EXPECT_TRUE (f.vis().getMeter().isVisible());
    EXPECT_EQ (f.vis().getMeter().getBounds(), juce::Rectangle<int> (168, 38, 22, 134));
    auto* holder = f.vis().getMeter().getParentComponent();
    ASSERT_NE (holder, nullptr);
    EXPECT_EQ (holder, f.vis().getParentComponent()) << "the plot and its meter share one holder";
    EXPECT_EQ (holder->getChildren().getLast(), &f.vis().getMeter()) << "the meter is in front";

    // Back to the full editor: the page places them again.
    params.setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
    f.editor->handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
    f.show (2);
    EXPECT_TRUE (f.vis().isVisible());
    EXPECT_EQ (f.vis().getMeter().getX(), juce::roundToInt (f.pageRect().getRight()));

    // Full size: the visualisation over the whole surface less the axis strips, the meter at its right.
    params.setBool (PARAM_BOOL_SHOW_AXIS, false, false, nullptr);
    params.setBool (PARAM_BOOL_SHOW_ALT_AXIS, false, false, nullptr);
    f.processor.getParamsRelay().deliverPendingChanges();
    f.surface().setFullSizeVisualization (true);
    const int w = f.editor->getWidth(), h = f.editor->getHeight();
    EXPECT_EQ (f.vis().getBounds(), juce::Rectangle<int> (0, 0, w - 20, h));
    EXPECT_EQ (f.vis().getMeter().getBounds(), juce::Rectangle<int> (w - 20, 0, 20, h));
    f.surface().setFullSizeVisualization (false);
}

TEST (PagesEditorPlacement, ClicksOnThePlotReachTheVisualisationAndThePagesControlsStayOnTop)
{
    PlacementFixture f;
    f.editor->setSize (1024, 576);
    auto& params = f.processor.getParams();
    params.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, false, false, nullptr);
    f.show (2);
    auto& vis = f.vis();
    ASSERT_TRUE (vis.isVisible());
    // The middle of the plot: nothing of the page lies there, so the visualisation takes the click.
    const auto centre = vis.getBounds().getCentre();
    EXPECT_EQ (f.editor->getComponentAt (centre), &vis);
    // The calibration button lies over the plot's bottom left, and stays the one clicked there.
    auto* calibrate = f.surface().getButton ("Calibrate SPL ...", "");
    ASSERT_NE (calibrate, nullptr);
    ASSERT_TRUE (calibrate->isVisible());
    const auto at = f.editor->getLocalPoint (calibrate, calibrate->getLocalBounds().getCentre());
    EXPECT_TRUE (vis.getBounds().contains (at));
    EXPECT_EQ (f.editor->getComponentAt (at), calibrate);
    // A control of the page outside the plot is reached as before.
    auto& tabBar = *f.surface().getMainTabBar();
    EXPECT_TRUE (tabBar.isParentOf (f.editor->getComponentAt (
                     f.editor->getLocalPoint (&tabBar, tabBar.getLocalBounds().getCentre()))) ||
                 f.editor->getComponentAt (
                     f.editor->getLocalPoint (&tabBar, tabBar.getLocalBounds().getCentre())) == &tabBar);
}

} // namespace MARIVANE_UNITY_ID
