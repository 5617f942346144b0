#include "GallerySheets.h"

#include <cmath>
#include <cstdio>

namespace GallerySheets
{
juce::File folder (const char* buildFolder)
{
    auto result = juce::File (buildFolder).getChildFile ("gallery");
    (void) result.createDirectory();
    return result;
}

juce::Result write (const juce::Image& sheet, const juce::File& file)
{
    if (! sheet.isValid())
        return juce::Result::fail ("no image for " + file.getFullPathName());
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return juce::Result::fail ("cannot write " + file.getFullPathName());
        if (! juce::PNGImageFormat().writeImageToStream (sheet, out))
            return juce::Result::fail ("cannot encode " + file.getFullPathName());
    }
    std::printf ("gallery: %s\n", file.getFullPathName().toRawUTF8());
    return juce::Result::ok();
}

double variation (const juce::Image& image, juce::Rectangle<int> area, int step)
{
    step = juce::jmax (1, step);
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
    return std::sqrt (juce::jmax (0.0, squares / count - mean * mean));
}
} // namespace GallerySheets
