// The gallery sheets of the visualisation, theme, settings, update and about pages, light and dark, at
// the editor's minimum size and at 150 % interface scale. Written to
// <build>/gallery/pages-settings-<theme>.png; the test fails when a placed control draws nothing, leaves
// the surface or overlaps another placed control.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/pages/LoudnessInfoPages.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/ThemedGallery.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** The leaf controls a page placed: visible children of the surface (or of its frames), frames and
    the tab bar left out. */
std::vector<juce::Component*> placedControls (LoudnessGuiStandard& surface)
{
    std::vector<juce::Component*> found;
    // Recursion needs a named std::function. The order of `found` is child order, with a frame's
    // contents inserted where the frame stood.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent) {
        for (auto* c : parent.getChildren())
        {
            // Skipping a hidden or empty child before the frame test drops a hidden frame together
            // with everything inside it.
            if (! c->isVisible() || c->getBounds().isEmpty())
                continue;
            // A frame encloses its page's controls, so recording it would make the pairwise
            // overlap test fail. Its children are walked instead.
            if (dynamic_cast<juce::GroupComponent*> (c) != nullptr)
            {
                walk (*c);
                continue;
            }
            if (c == surface.getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN) ||
                c->getName() == "Colour swatch")
                continue;
            // Any other component counts as one leaf, even with children of its own, so the inner
            // parts of a compound control are not compared with the control itself.
            found.push_back (c);
        }
    };
    walk (surface);
    return found;
}
} // namespace

TEST (Gallery, SettingsPagesSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    const std::pair<int, const char*> pages[] = {
        { 2, "Visualization" }, { 3, "Theme" }, { 4, "Settings" }, { 5, "Update" }, { 6, "About" }
    };
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // Declared before the processor and the surface, so it is destroyed after both. Each theme
        // gets its own.
        ScopedTemporaryHome home;
        LoudnessAudioProcessor processor;
        processor.getParams().setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        PluginLookAndFeelManager manager;
        DialogTestSupport::applyTheme (manager, dark);
        auto surfaceObject = LoudnessGui::makeSurface (processor, &manager);
        auto& surface = *surfaceObject;
        surface.setSize (LoudnessAudioProcessorEditor::minimumWidth,
                         LoudnessAudioProcessorEditor::minimumHeight);
        surface.build();

        std::vector<GallerySheets::Cell> cells;
        for (const auto& [tab, name] : pages)
        {
            SCOPED_TRACE (name);
            surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, tab);
            surface.updateLayout();
            if (tab == 5)
            {
                // A filled table: one row with a link, one without.
                auto* access = dynamic_cast<LoudnessInfoPages::UpdatePageAccess*> (surface.getPage (5));
                // An ASSERT ends the whole test here, which keeps the dereference below from
                // running on null.
                ASSERT_NE (access, nullptr);
                access->getRows() = { { "Marivane", "6.2.0", "https://zem-software.example/marivane" },
                                      { "ZEM Other", "1.0.1", "" } };
                surface.updateLayout();
            }
            // Painted at scale 1.0 so that image pixels and surface coordinates agree. The checks
            // below look up `area` directly in this image; the 150 % picture goes to the sheet and
            // is not measured.
            const auto image = ThemedGallery::paintScaled (surface, 1.0f, manager.getBackgroundColour());
            const auto controls = placedControls (surface);
            // Without a minimum count, an empty page would pass the loops below without a single
            // check.
            EXPECT_GT (controls.size(), 3u);
            for (size_t i = 0; i < controls.size(); ++i)
            {
                auto* c = controls[i];
                SCOPED_TRACE (c->getName() + " " + c->getComponentID());
                // A control may sit inside a frame, so its bounds are converted to surface
                // coordinates before controls with different parents are compared.
                const auto area = surface.getLocalArea (c, c->getLocalBounds());
                EXPECT_TRUE (surface.getLocalBounds().contains (area)) << "inside the surface";
                // A label with no text has nothing to draw, so it skips the drawing check but
                // still takes part in the bounds and overlap checks.
                if (auto* label = dynamic_cast<juce::Label*> (c);
                    label == nullptr || label->getText().isNotEmpty())
                {
                    EXPECT_GT (GallerySheets::variation (image, area), 0.005) << "draws something";
                }
                // Starting at i + 1 compares each pair once: four controls give six comparisons.
                for (size_t j = i + 1; j < controls.size(); ++j)
                {
                    const auto other = surface.getLocalArea (controls[j], controls[j]->getLocalBounds());
                    // Shrinking both areas by 1 px tolerates a shared edge of up to 2 px. Spans 0
                    // to 50 and 48 to 90 become 1 to 49 and 49 to 89, which do not intersect.
                    EXPECT_FALSE (area.reduced (1).intersects (other.reduced (1)))
                        << "overlaps " << controls[j]->getName();
                }
            }
            cells.push_back ({ juce::String (name) + " page, minimum size", image });
            cells.push_back ({ juce::String (name) + " page, 150 % scale",
                               ThemedGallery::paintScaled (surface, 1.5f, manager.getBackgroundColour()) });
        }

        // One sheet per theme with ten cells, five pages at two scales each.
        const auto file =
            folder.getChildFile (juce::String ("pages-settings-") + (dark ? "dark" : "light") + ".png");
        const auto written = ThemedGallery::writeSheet (cells, manager, manager.getBackgroundColour(), file);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    }
}
} // namespace MARIVANE_UNITY_ID
