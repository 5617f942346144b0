// The gallery sheet of the product's own pages, light and dark: the product page in both arrangements
// (with the range strip and the channel selector in the second), the loudness page, the limiter page, at
// the editor's minimum size and at a UI scale of 150 %, and the mini mode with the gain and with the
// target SPL knob. Written to <build>/gallery/pages-product-<theme>.png; the test fails when a cell draws
// nothing or a placed control leaves the surface or overlaps another one of its row.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/ThemedGallery.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Visible children of the surface that overlap another visible child (group frames, which hold
    controls, and the main tab bar are left out). */
juce::StringArray overlaps (LoudnessGuiStandard& surface)
{
    std::vector<juce::Component*> shown;
    for (auto* c : surface.getChildren())
        if (c->isVisible() && ! c->getBounds().isEmpty() &&
            dynamic_cast<juce::GroupComponent*> (c) == nullptr &&
            c != surface.getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN))
            shown.push_back (c);
    juce::StringArray found;
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                found.add (shown[i]->getName() + " / " + shown[j]->getName());
    return found;
}
/** The surface painted at `scale`, with the plot and the meter marked where its page placed them (in
    the editor the visualisation and its meter stand there). */
juce::Image paintWithPlacement (LoudnessGuiStandard& surface, float scale, PluginLookAndFeelManager& manager)
{
    auto image = ThemedGallery::paintScaled (surface, scale, manager.getBackgroundColour());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (manager.getColour (3).withAlpha (0.18f));
    g.fillRect (surface.visualizationPlacement.plot);
    g.fillRect (surface.visualizationPlacement.meter);
    return image;
}
} // namespace

TEST (Gallery, ProductPagesSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        ScopedTemporaryHome home;
        LoudnessAudioProcessor processor;
        auto& params = processor.getParams();
        params.setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        PluginLookAndFeelManager manager;
        DialogTestSupport::applyTheme (manager, dark);
        auto surfaceObject = LoudnessGui::makeSurface (processor, &manager);
        auto& surface = *surfaceObject;
        surface.setSize (1024, 576);
        surface.setVisible (true);
        surface.build();

        std::vector<GallerySheets::Cell> cells;
        auto show = [&] (int tab, const juce::String& caption) {
            processor.getParamsRelay().deliverPendingChanges();
            surface.applyPendingParameterChanges();
            surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, tab);
            surface.updateLayout();
            const auto clash = overlaps (surface);
            EXPECT_TRUE (clash.isEmpty()) << caption << ": " << clash.joinIntoString (", ");
            for (auto* c : surface.getChildren())
                if (c->isVisible())
                {
                    EXPECT_TRUE (surface.getLocalBounds().contains (c->getBounds()))
                        << caption << ": " << c->getName();
                }
            cells.push_back ({ caption + ", 1024 x 576", paintWithPlacement (surface, 1.0f, manager) });
            cells.push_back ({ caption + ", UI scale 150 %", paintWithPlacement (surface, 1.5f, manager) });
        };

        params.setInt (PARAM_INT_MARIVANE_MODE_V2, 0, false, nullptr);
        show (0, "Product page, Compensated Gain Control");
        params.setInt (PARAM_INT_MARIVANE_MODE_V2, 1, false, nullptr);
        params.setInt (PARAM_INT_CHANNEL_MODE, 1, false, nullptr);
        params.setInt (PARAM_INT_OUTPUT_TYPE, 2, false, nullptr);
        params.setInt (PARAM_INT_FFT_WINDOW_TYPE, 4, false, nullptr);
        processor.getGlobals().manualVisualRange = true;
        show (0, "Product page, Compensated AGC, channel select, Delta, range strip with the Kaiser window");
        processor.getGlobals().manualVisualRange = false;
        params.setInt (PARAM_INT_FFT_WINDOW_TYPE, 0, false, nullptr);
        params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 10, false, nullptr);
        show (1, "Loudness page, integrated");
        params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr);
        show (1, "Loudness page, momentary");
        params.setInt (PARAM_INT_LIMITER_MODE, 2, false, nullptr);
        show (LoudnessGuiTab::limiterTabIndex, "Limiter page, peak");

        for (const int mode : { 0, 1 })
        {
            params.setInt (PARAM_INT_MARIVANE_MODE_V2, mode, false, nullptr);
            params.setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
            processor.getParamsRelay().deliverPendingChanges();
            surface.applyPendingParameterChanges();
            surface.setSize (200, 180);
            surface.updateLayout();
            EXPECT_TRUE (overlaps (surface).isEmpty()) << overlaps (surface).joinIntoString (", ");
            cells.push_back ({ mode == 0 ? "Mini mode, gain" : "Mini mode, target SPL knob",
                               paintWithPlacement (surface, 1.0f, manager) });
        }
        params.setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
        processor.getParamsRelay().deliverPendingChanges();
        surface.setSize (1024, 576);

        const auto file =
            folder.getChildFile (juce::String ("pages-product-") + (dark ? "dark" : "light") + ".png");
        const auto written = ThemedGallery::writeSheet (cells, manager, manager.getBackgroundColour(), file);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    }
}
} // namespace MARIVANE_UNITY_ID
