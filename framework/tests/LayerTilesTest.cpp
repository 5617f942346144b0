// A layer painted in software reaches the GPU only where it holds anything: the tiles painted now, and
// those painted at the last update (which must be cleared there). Composing needs the painted ones alone.

#include "framework/gui/opengl/PluginLayerTiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace MARIVANE_UNITY_ID
{
namespace
{
constexpr int tile = PluginLayerTiles::tileSize;

/** Whether pixel (x, y) lies in one of `areas`, and in how many. */
int countCovering (const std::vector<juce::Rectangle<int>>& areas, int x, int y)
{
    int n = 0;
    for (const auto& a : areas)
        n += a.contains (x, y) ? 1 : 0;
    return n;
}

/** Every pixel with anything in it lies in exactly one painted area, and no area reaches past a tile
    that holds nothing. */
void expectPaintedAreasFit (const juce::Image& image, const PluginLayerTiles& tiles)
{
    const auto& areas = tiles.getPaintedAreas();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const int n = countCovering (areas, x, y);
            EXPECT_LE (n, 1) << x << ", " << y;
            if (image.getPixelAt (x, y).getARGB() != 0)
            {
                ASSERT_EQ (n, 1) << "painted pixel " << x << ", " << y << " outside the areas";
            }
        }
    for (const auto& a : areas)
    {
        EXPECT_TRUE (image.getBounds().contains (a));
        for (int ty = a.getY(); ty < a.getBottom(); ty += tile)
            for (int tx = a.getX(); tx < a.getRight(); tx += tile)
            {
                bool any = false;
                for (int y = ty; y < std::min (ty + tile, image.getHeight()); ++y)
                    for (int x = tx; x < std::min (tx + tile, image.getWidth()); ++x)
                        any = any || image.getPixelAt (x, y).getARGB() != 0;
                EXPECT_TRUE (any) << "an empty tile at " << tx << ", " << ty << " counts as painted";
            }
    }
}
} // namespace

TEST (LayerTiles, PaintedAreasHoldEveryPaintedPixelAndNoEmptyTile)
{
    // Sizes that are and are not multiples of the tile, and paint touching the last partial tile.
    for (const auto size :
         { juce::Point<int> (160, 96), juce::Point<int> (150, 70), juce::Point<int> (31, 33) })
    {
        SCOPED_TRACE (size.toString());
        juce::Image image (juce::Image::ARGB, size.x, size.y, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white.withAlpha (0.02f)); // faint: one bit of alpha is enough
            g.fillRect (0, 0, 3, 3);
            g.setColour (juce::Colours::orange);
            g.drawText (
                "-24 dB", juce::Rectangle<int> (size.x / 2, size.y / 3, 40, 14), juce::Justification::left);
            g.fillRect (size.x - 1, size.y - 1, 1, 1);
        }
        PluginLayerTiles tiles;
        tiles.reset (size.x, size.y);
        tiles.update (image);
        expectPaintedAreasFit (image, tiles);
        // A new copy on the GPU holds nothing known: the first update uploads every tile.
        int uploaded = 0;
        for (const auto& a : tiles.getUploadAreas())
            uploaded += a.getWidth() * a.getHeight();
        EXPECT_EQ (uploaded, size.x * size.y);
    }
}

TEST (LayerTiles, UploadsWhatIsPaintedNowAndWhatWasPaintedBefore)
{
    juce::Image image (juce::Image::ARGB, 8 * tile, 4 * tile, true, juce::SoftwareImageType());
    PluginLayerTiles tiles;
    tiles.reset (image.getWidth(), image.getHeight());
    const auto paintAt = [&] (std::initializer_list<juce::Point<int>> tilesToPaint) {
        image.clear (image.getBounds());
        for (const auto t : tilesToPaint)
            image.setPixelAt (t.x * tile + 5, t.y * tile + 7, juce::Colours::red);
        tiles.update (image);
    };
    const auto uploads = [&] (int x, int y) {
        return countCovering (tiles.getUploadAreas(), x * tile + 1, y * tile + 1);
    };

    paintAt ({ { 1, 0 }, { 6, 2 } });
    paintAt ({ { 1, 0 }, { 3, 1 } }); // one kept, one moved
    EXPECT_EQ (uploads (1, 0), 1) << "painted now";
    EXPECT_EQ (uploads (3, 1), 1) << "painted now";
    EXPECT_EQ (uploads (6, 2), 1) << "painted before, now to be cleared on the GPU";
    EXPECT_EQ (uploads (0, 3), 0) << "never painted";
    EXPECT_EQ (uploads (5, 3), 0);
    ASSERT_EQ (tiles.getPaintedAreas().size(), 2u);
    EXPECT_EQ (tiles.getPaintedAreas()[0], juce::Rectangle<int> (tile, 0, tile, tile));

    paintAt ({});
    EXPECT_TRUE (tiles.getPaintedAreas().empty());
    EXPECT_EQ (uploads (1, 0), 1);
    EXPECT_EQ (uploads (3, 1), 1);
    paintAt ({});
    EXPECT_TRUE (tiles.getUploadAreas().empty()) << "nothing painted now or before";

    // Runs along a row of tiles come out as one area each.
    paintAt ({ { 2, 1 }, { 3, 1 }, { 4, 1 }, { 7, 1 } });
    ASSERT_EQ (tiles.getPaintedAreas().size(), 2u);
    EXPECT_EQ (tiles.getPaintedAreas()[0], juce::Rectangle<int> (2 * tile, tile, 3 * tile, tile));
    EXPECT_EQ (tiles.getPaintedAreas()[1], juce::Rectangle<int> (7 * tile, tile, tile, tile));

    // Another size starts again: everything is uploaded.
    image = juce::Image (juce::Image::ARGB, 3 * tile, tile, true, juce::SoftwareImageType());
    tiles.update (image);
    ASSERT_EQ (tiles.getUploadAreas().size(), 1u);
    EXPECT_EQ (tiles.getUploadAreas()[0], image.getBounds());
}
} // namespace MARIVANE_UNITY_ID
