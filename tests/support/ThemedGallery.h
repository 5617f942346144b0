#pragma once

// Gallery sheets of themed components: a component painted at a UI scale over a background, and a sheet
// of captioned cells stacked and written in a theme's colours (tests/support/GallerySheets).
//
// Threads: message thread.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "tests/support/GallerySheets.h"

#include <functional>
#include <vector>

namespace ThemedGallery
{
/** `component` painted at `scale` over `background`; `under` (when given) draws first, in the
    component's coordinates. */
inline juce::Image paintScaled (juce::Component& component,
                                float scale,
                                juce::Colour background,
                                const std::function<void (juce::Graphics&)>& under = {})
{
    juce::Image image (juce::Image::RGB,
                       juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (background);
    if (under)
        under (g);
    component.paintEntireComponent (g, false);
    return image;
}

/** The cells stacked on a sheet slightly off `background`, captioned in the theme's text colour and
    fancy font, written to `file`; the result says which cell drew nothing, or why it was not written. */
inline juce::Result writeSheet (const std::vector<GallerySheets::Cell>& cells,
                                PluginLookAndFeelManager& manager,
                                juce::Colour background,
                                const juce::File& file)
{
    std::vector<juce::Rectangle<int>> areas;
    const auto sheet = GallerySheets::stackCells (cells,
                                                  background.contrasting (0.1f),
                                                  manager.getColour (3),
                                                  manager.getFancyFont (13.0f),
                                                  12,
                                                  20,
                                                  areas);
    return GallerySheets::writeCheckingCells (sheet, file, cells, areas);
}
} // namespace ThemedGallery
