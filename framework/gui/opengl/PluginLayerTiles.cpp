/*
 * Finds which tiles of an image hold pixels and turns them into areas to compose and areas to
 * upload. Each update compares the new tile mask with the one from the update before, so it must
 * run once per paint, or tiles that emptied in between are missed.
 */
#include "framework/gui/opengl/PluginLayerTiles.h"

#include <algorithm>
#include <cstring>

void PluginLayerTiles::reset (int newWidth, int newHeight)
{
    width = std::max (0, newWidth);
    height = std::max (0, newHeight);
    // Rounded up so a partial tile counts: width 100 gives 4 columns, the last 4 pixels wide.
    columns = (width + tileSize - 1) / tileSize;
    rows = (height + tileSize - 1) / tileSize;
    mask.assign ((size_t) (columns * rows), 0);
    lastMask = mask;
    columnBits.assign ((size_t) columns, 0);
    painted.clear();
    uploads.clear();
    uploadAll = true;
}

void PluginLayerTiles::update (const juce::Image& image)
{
    if (image.getWidth() != width || image.getHeight() != height)
        reset (image.getWidth(), image.getHeight());
    // The previous result becomes lastMask, and the older one is reused as storage for this scan.
    mask.swap (lastMask);
    std::fill (mask.begin(), mask.end(), 0);
    painted.clear();
    uploads.clear();
    // uploadAll stays set on this path, so the next real image is still uploaded whole.
    if (! image.isValid() || width == 0 || height == 0)
        return;

    // Other formats are scanned as the ARGB image they would compose as (the layers are ARGB).
    const auto argb =
        image.getFormat() == juce::Image::ARGB ? image : image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData data (argb, juce::Image::BitmapData::readOnly);
    for (int row = 0; row < rows; ++row)
    {
        const int y0 = row * tileSize, y1 = std::min (height, y0 + tileSize);
        std::fill (columnBits.begin(), columnBits.end(), 0);
        for (int y = y0; y < y1; ++y)
        {
            const auto* line = data.getLinePointer (y);
            for (int column = 0; column < columns; ++column)
            {
                // Premultiplied: a pixel with anything in it is not zero.
                const int x0 = column * tileSize, x1 = std::min (width, x0 + tileSize);
                std::uint32_t bits = 0;
                for (int x = x0; x < x1; ++x)
                {
                    std::uint32_t pixel;
                    std::memcpy (&pixel, line + (size_t) x * 4, 4); // ARGB: four bytes a pixel
                    // The OR is zero only if all the pixels are zero.
                    bits |= pixel;
                }
                columnBits[(size_t) column] |= bits;
            }
        }

        const int tileHeight = y1 - y0;
        int first = -1, last = -1, runStart = -1;
        // Runs one step past the last column, where on is false, to close a run that reaches the
        // right edge.
        for (int column = 0; column <= columns; ++column)
        {
            const bool on = column < columns && columnBits[(size_t) column] != 0;
            if (column < columns)
            {
                const auto index = (size_t) (row * columns + column);
                mask[index] = on ? 1 : 0;
                // A tile painted last time but empty now is included, so that its old pixels get
                // overwritten.
                if (on || lastMask[index] != 0 || uploadAll)
                {
                    first = first < 0 ? column : first;
                    last = column;
                }
            }
            if (on && runStart < 0)
                runStart = column;
            if (! on && runStart >= 0)
            {
                // At width 100 with tiles 0, 1 and 3 on, the painted areas span x 0 to 64 and 96
                // to 100, while the upload area is one span from 0 to 100.
                const int x0 = runStart * tileSize, x1 = std::min (width, column * tileSize);
                painted.emplace_back (x0, y0, x1 - x0, tileHeight);
                runStart = -1;
            }
        }
        if (first >= 0)
        {
            const int x0 = first * tileSize, x1 = std::min (width, (last + 1) * tileSize);
            uploads.emplace_back (x0, y0, x1 - x0, tileHeight);
        }
    }
    uploadAll = false;
}
