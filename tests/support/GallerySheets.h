#pragma once

// The gallery sheets: images of widgets, windows and pages that display tests write to
// <build>/gallery/ for a person to look at, and the check that a cell of a sheet drew something.
//
//     const auto file = GallerySheets::folder (MARIVANE_BINARY_DIR).getChildFile ("editor-dark.png");
//     ASSERT_TRUE (GallerySheets::write (sheet, file).wasOk());
//     EXPECT_GT (GallerySheets::variation (sheet, cellArea, 2), 0.01) << "draws nothing";
//
// Threads: message thread (images and files, as juce::Image).

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace GallerySheets
{
/** The gallery folder under a build folder, created if missing. */
juce::File folder (const char* buildFolder);

/** Writes a sheet as PNG in place of any earlier one and prints its path; the result says why not. */
juce::Result write (const juce::Image& sheet, const juce::File& file);

/** One captioned picture of a sheet. */
struct Cell
{
    juce::String caption;
    juce::Image image;
};

/** A sheet of cells stacked in one column, each under its caption, on `background`, with `margin`
    around and between them; `areas` receives where each cell's picture lies on the sheet. */
juce::Image stackCells (const std::vector<Cell>& cells,
                        juce::Colour background,
                        juce::Colour text,
                        const juce::Font& captionFont,
                        int margin,
                        int captionHeight,
                        std::vector<juce::Rectangle<int>>& areas);

/** Writes a sheet stacked by stackCells and checks that every cell drew something (a brightness
    variation above `minimum`, sampled every `step` pixels); each failure names its cell. */
juce::Result writeCheckingCells (const juce::Image& sheet,
                                 const juce::File& file,
                                 const std::vector<Cell>& cells,
                                 const std::vector<juce::Rectangle<int>>& areas,
                                 double minimum = 0.01,
                                 int step = 3);

/** The standard deviation of the perceived brightness over an area, sampling every `step` pixels in
    both directions: 0 for a flat (or empty) area, so a cell that draws nothing is caught. */
double variation (const juce::Image& image, juce::Rectangle<int> area, int step = 1);
} // namespace GallerySheets
