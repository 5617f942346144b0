/*
 * Lays captioned pictures out on one sheet, saves it as a PNG and checks that each picture shows
 * some variation in brightness. The stacking step reports where it put each picture, and the
 * checking step needs those areas in the same order as the cells. Nothing is kept between calls;
 * failures come back as a juce::Result naming the file or the captions concerned.
 */
#include "GallerySheets.h"

#include <cmath>
#include <cstdio>

namespace GallerySheets
{
juce::File folder (const char* buildFolder)
{
    // The outcome is ignored because a folder that could not be made shows up in `write`, when its
    // file cannot be opened.
    auto result = juce::File (buildFolder).getChildFile ("gallery");
    (void) result.createDirectory();
    return result;
}

juce::Result write (const juce::Image& sheet, const juce::File& file)
{
    if (! sheet.isValid())
        return juce::Result::fail ("no image for " + file.getFullPathName());
    // juce::FileOutputStream appends to an existing file, so the old sheet has to go first.
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());
    {
        // The inner scope closes the stream, so the file is flushed before its path is printed.
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return juce::Result::fail ("cannot write " + file.getFullPathName());
        if (! juce::PNGImageFormat().writeImageToStream (sheet, out))
            return juce::Result::fail ("cannot encode " + file.getFullPathName());
    }
    std::printf ("gallery: %s\n", file.getFullPathName().toRawUTF8());
    return juce::Result::ok();
}

juce::Image stackCells (const std::vector<Cell>& cells,
                        juce::Colour background,
                        juce::Colour text,
                        const juce::Font& captionFont,
                        int margin,
                        int captionHeight,
                        std::vector<juce::Rectangle<int>>& areas)
{
    // Cells of 100 x 50 and 80 x 30 with margin 10 and captions of 20 give a width of 120 and a
    // height of 10 + 80 + 60 = 150.
    int width = 0, height = margin;
    for (const auto& cell : cells)
    {
        width = juce::jmax (width, cell.image.getWidth() + 2 * margin);
        height += cell.image.getHeight() + captionHeight + margin;
    }
    // At least one pixel each way, so that no cells and no margin still make a valid image.
    juce::Image sheet (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), true);
    areas.clear();
    juce::Graphics g (sheet);
    g.fillAll (background);
    int y = margin;
    for (const auto& cell : cells)
    {
        g.setColour (text);
        g.setFont (captionFont);
        g.drawText (
            cell.caption, margin, y, width - 2 * margin, captionHeight, juce::Justification::centredLeft);
        y += captionHeight;
        g.drawImageAt (cell.image, margin, y);
        // For the cells above, the areas are (10, 30, 100, 50) and (10, 110, 80, 30); captions lie
        // outside them, so text cannot make an empty picture pass.
        areas.push_back ({ margin, y, cell.image.getWidth(), cell.image.getHeight() });
        y += cell.image.getHeight() + margin;
    }
    return sheet;
}

juce::Result writeCheckingCells (const juce::Image& sheet,
                                 const juce::File& file,
                                 const std::vector<Cell>& cells,
                                 const std::vector<juce::Rectangle<int>>& areas,
                                 double minimum,
                                 int step)
{
    // Written before the check, so a sheet that fails it is still there to look at.
    if (auto written = write (sheet, file); written.failed())
        return written;
    juce::StringArray empty;
    for (size_t i = 0; i < areas.size() && i < cells.size(); ++i)
        if (variation (sheet, areas[i], step) <= minimum)
            empty.add (cells[i].caption);
    // The loop stops at the shorter list; a mismatch is reported instead of the empty cells, as
    // some were not checked.
    if (areas.size() != cells.size())
        return juce::Result::fail ("the sheet has " + juce::String ((int) areas.size()) + " areas for " +
                                   juce::String ((int) cells.size()) + " cells");
    return empty.isEmpty() ? juce::Result::ok()
                           : juce::Result::fail ("draws nothing: " + empty.joinIntoString ("; "));
}

double variation (const juce::Image& image, juce::Rectangle<int> area, int step)
{
    // A step of zero would never advance the loops.
    step = juce::jmax (1, step);
    // Keeps the samples inside the image; an area wholly outside it gives no samples and a result
    // of 0.
    area = area.getIntersection (image.getBounds());
    double sum = 0.0, squares = 0.0;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); y += step)
        for (int x = area.getX(); x < area.getRight(); x += step)
        {
            const double b = image.getPixelAt (x, y).getPerceivedBrightness();
            sum += b;
            squares += b * b;
            ++count;
        }
    if (count == 0)
        return 0.0;
    const double mean = sum / count;
    // The root of the mean square less the squared mean: brightness half 0 and half 1 gives sqrt
    // (0.5 - 0.25) = 0.5. Rounding can take a flat area slightly below zero, which would make the
    // root NaN.
    return std::sqrt (juce::jmax (0.0, squares / count - mean * mean));
}
} // namespace GallerySheets
