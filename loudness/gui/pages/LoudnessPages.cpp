/*
 * Wires one surface to the product by calling the installers in turn, control rules first, with
 * mini mode's main control set before the pages are registered.
 */
#include "loudness/gui/pages/LoudnessPages.h"

#include "loudness/gui/pages/LoudnessControlRules.h"
#include "loudness/gui/pages/LoudnessInfoPages.h"
#include "loudness/gui/pages/LoudnessPageRows.h"
#include "loudness/gui/pages/LoudnessProductPages.h"
#include "loudness/gui/pages/LoudnessSettingsPage.h"
#include "loudness/gui/pages/LoudnessThemePage.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

namespace LoudnessPages
{
void installAll (LoudnessGuiStandard& surface)
{
    LoudnessControlRules::install (surface);
    // The callback holds a reference to the very surface that stores it, so it must not be copied
    // to anything that outlives that surface.
    surface.placeMiniModeControl = [&surface] (juce::Rectangle<int> area) {
        LoudnessPageRows::placeMiniModeControl (surface, area);
    };
    LoudnessProductPages::install (surface);
    LoudnessVisualizationRows::installVisualizationPage (surface);
    LoudnessThemePage::installThemePage (surface);
    LoudnessSettingsPage::installSettingsPage (surface);
    LoudnessInfoPages::installInfoPages (surface);
}
} // namespace LoudnessPages
