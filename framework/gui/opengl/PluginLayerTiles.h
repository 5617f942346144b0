#pragma once

/** Which tiles of a layer hold anything, from one paint to the next, so that a layer painted in
    software reaches the GPU, and is composed there, only where it has pixels or had them before.

    The layer is a premultiplied ARGB image: a transparent pixel is all zeros. After each paint `update`
    scans it in square tiles of `tileSize` pixels, and a tile is painted when any of its pixels is not
    zero. The GPU's copy of the layer must then receive every tile painted now and every tile painted at
    the update before (those that emptied must be cleared there as well): getUploadAreas. A pass that
    composes the layer needs to cover only the tiles painted now (getPaintedAreas), and the next paint
    needs to clear only those in the image.

    Areas are in image pixels, y from the top: per row of tiles, runs of tiles (painted areas) or the
    span from the first tile to upload to the last (upload areas, one per row: a single copy covering a
    few unchanged tiles is cheaper than several).

    Threads: an object belongs to the thread that paints the layer. */

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

class PluginLayerTiles
{
public:
    static constexpr int tileSize = 32;

    /** For a layer of `width` x `height` pixels whose GPU copy holds nothing known: the next update asks
        for every tile to be uploaded, and nothing counts as painted. */
    void reset (int width, int height);

    /** Scans `image` (the size given to reset; another size resets first and uploads it whole). */
    void update (const juce::Image& image);

    [[nodiscard]] const std::vector<juce::Rectangle<int>>& getPaintedAreas() const noexcept
    {
        return painted;
    }
    [[nodiscard]] const std::vector<juce::Rectangle<int>>& getUploadAreas() const noexcept { return uploads; }

private:
    int width = 0, height = 0, columns = 0, rows = 0;
    bool uploadAll = true;
    std::vector<std::uint8_t> mask, lastMask; ///< per tile, row by row: 1 painted
    std::vector<std::uint32_t> columnBits;    ///< one row of tiles being scanned: the OR of its pixels
    std::vector<juce::Rectangle<int>> painted, uploads;
};
