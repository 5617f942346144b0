// The editor's component layer without a display: where repaints go while the frame composes the layer
// and while it does not, what a paint hands to the frame (the whole layer first, then the repainted
// areas, bounded while nobody takes them), the pixels and painted tiles, and the target areas the frame
// composes.

#include "loudness/gui/editor/LoudnessComponentLayer.h"
#include "loudness/gui/editor/passes/LoudnessComponentLayerPass.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{
namespace
{
/** An opaque patch of one colour. */
struct Patch : juce::Component
{
    juce::Colour colour { 0xff3366cc };
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};

/** A parent's cached image that records what reaches it. */
struct Spy : juce::CachedComponentImage
{
    juce::RectangleList<int> invalidated;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        invalidated.add (area);
        return false;
    }
    void releaseResources() override {}
};

struct LayerFixture
{
    LayerFixture()
    {
        parent.setBounds (0, 0, 200, 100);
        parent.setVisible (true);
        root.setBounds (0, 0, 200, 100);
        patch.setBounds (40, 20, 30, 10);
        parent.addAndMakeVisible (root);
        root.addAndMakeVisible (patch);
        parent.setCachedComponentImage (spy);
        layer = new LoudnessComponentLayer (root, [this] { ++changes; });
        root.setCachedComponentImage (layer);
        layer->setComposited (true);
        layer->requestPixelSize (400, 200); // a display scale of 2
    }
    /** The update the frame takes now, with the layer's pixel at each point of `probes`. */
    bool take (LoudnessComponentLayer::Update& out,
               std::vector<juce::Colour>& colours,
               const std::vector<juce::Point<int>>& probes)
    {
        colours.clear();
        return layer->takeUpdate (
            [&] (const LoudnessComponentLayer::Update& update, const juce::Image::BitmapData& pixels) {
                out = update;
                for (const auto& p : probes)
                    colours.push_back (pixels.getPixelColour (p.x, p.y));
            });
    }

    juce::Component parent, root;
    Patch patch;
    Spy* spy = new Spy();
    LoudnessComponentLayer* layer = nullptr;
    int changes = 0;
};

bool covers (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> r)
{
    juce::RectangleList<int> list;
    for (const auto& a : areas)
        list.add (a);
    return list.containsRectangle (r);
}

bool touches (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> r)
{
    for (const auto& a : areas)
        if (a.intersects (r))
            return true;
    return false;
}
} // namespace

TEST (LoudnessComponentLayer, RepaintsStopAtTheLayerAndReachTheFrameAsPaintedAreas)
{
    LayerFixture f;
    // The whole layer at the frame's pixel size: the patch at twice its size, transparent around it.
    ASSERT_TRUE (f.layer->paintInvalidated());
    LoudnessComponentLayer::Update update;
    std::vector<juce::Colour> colours;
    const juce::Rectangle<int> patchPixels (80, 40, 60, 20);
    ASSERT_TRUE (f.take (update, colours, { { 81, 41 }, { 139, 59 }, { 79, 41 }, { 300, 150 } }));
    EXPECT_TRUE (update.whole);
    EXPECT_EQ (update.width, 400);
    EXPECT_EQ (update.height, 200);
    EXPECT_EQ (colours[0], f.patch.colour);
    EXPECT_EQ (colours[1], f.patch.colour);
    EXPECT_EQ (colours[2].getARGB(), 0u) << "premultiplied transparent beside the patch";
    EXPECT_EQ (colours[3].getARGB(), 0u);
    EXPECT_TRUE (covers (update.painted, patchPixels));
    EXPECT_FALSE (touches (update.painted, { 256, 128, 144, 72 })) << "tiles far from the patch hold nothing";
    EXPECT_FALSE (f.take (update, colours, {})) << "nothing changed since";

    // A repaint stops at the layer: the parent never hears of it, the layer paints only that area.
    f.patch.colour = juce::Colour (0xffcc6633);
    f.spy->invalidated.clear();
    f.patch.repaint();
    EXPECT_TRUE (f.spy->invalidated.isEmpty());
    ASSERT_TRUE (f.layer->paintInvalidated());
    ASSERT_TRUE (f.take (update, colours, { { 100, 50 } }));
    EXPECT_FALSE (update.whole);
    ASSERT_EQ (update.areas.size(), 1u);
    EXPECT_EQ (update.areas[0], patchPixels);
    EXPECT_EQ (colours[0], f.patch.colour);
    EXPECT_FALSE (f.layer->paintInvalidated()) << "the area was painted once";

    // Not composited: repaints travel on to the parent, and the layer paints nothing itself.
    f.layer->setComposited (false);
    f.patch.repaint();
    EXPECT_TRUE (f.spy->invalidated.containsRectangle ({ 40, 20, 30, 10 }));
    EXPECT_FALSE (f.layer->paintInvalidated());
    EXPECT_FALSE (f.take (update, colours, {}));

    // Composited again: the whole layer, as repaints went elsewhere meanwhile.
    f.layer->setComposited (true);
    ASSERT_TRUE (f.layer->paintInvalidated());
    ASSERT_TRUE (f.take (update, colours, {}));
    EXPECT_TRUE (update.whole);
}

TEST (LoudnessComponentLayer, WhatWaitsStaysBoundedAPausedLayerPaintsOnResumingAndASizeChangeRepaintsWhole)
{
    LayerFixture f;
    ASSERT_TRUE (f.layer->paintInvalidated());
    LoudnessComponentLayer::Update update;
    std::vector<juce::Colour> colours;
    ASSERT_TRUE (f.take (update, colours, {}));

    // A hidden editor's frame takes nothing while its controls keep repainting.
    for (int i = 0; i < 500; ++i)
    {
        f.root.repaint ((i * 7) % 190, (i * 3) % 90, 2, 2);
        ASSERT_TRUE (f.layer->paintInvalidated());
    }
    ASSERT_TRUE (f.take (update, colours, {}));
    EXPECT_TRUE (update.whole) << "many areas become one copy of the whole layer";
    EXPECT_TRUE (update.areas.empty());

    // Paused (the editor hidden), repaints are only noted, and painted once it resumes.
    f.layer->setPaused (true);
    f.patch.colour = juce::Colour (0xff20a060);
    f.patch.repaint();
    EXPECT_FALSE (f.layer->paintInvalidated());
    f.layer->setPaused (false);
    ASSERT_TRUE (f.layer->paintInvalidated());
    ASSERT_TRUE (f.take (update, colours, { { 100, 50 } }));
    EXPECT_EQ (colours[0], f.patch.colour);

    // The frame's size changes (another display scale): the layer is painted whole at the new size.
    f.layer->requestPixelSize (200, 100);
    ASSERT_TRUE (f.layer->paintInvalidated());
    ASSERT_TRUE (f.take (update, colours, { { 41, 21 }, { 39, 21 } }));
    EXPECT_TRUE (update.whole);
    EXPECT_EQ (update.width, 200);
    EXPECT_EQ (colours[0], f.patch.colour);
    EXPECT_EQ (colours[1].getARGB(), 0u);
}

TEST (LoudnessComponentLayer, PaintedThroughAParentItPaintsTheContentAtThatScale)
{
    LayerFixture f;
    // The software window, a snapshot or the capture frames paint through the parent.
    const auto snapshot = f.parent.createComponentSnapshot (f.parent.getLocalBounds(), true, 2.0f);
    ASSERT_EQ (snapshot.getWidth(), 400);
    EXPECT_EQ (snapshot.getPixelAt (81, 41), f.patch.colour);
    EXPECT_EQ (snapshot.getPixelAt (139, 59), f.patch.colour);
    EXPECT_EQ (snapshot.getPixelAt (79, 41).getAlpha(), 0);
}

TEST (LoudnessComponentLayer, ComposedAreasAreTheTilesUnderTheTargetFlippedApartAndScaled)
{
    struct Case
    {
        const char* name;
        std::vector<juce::Rectangle<int>> painted;
        juce::Rectangle<int> layer;
        int width, height;
        std::vector<juce::Rectangle<int>> expected; ///< y from the bottom
    };
    const Case cases[] = {
        { "same size", { { 0, 0, 32, 32 } }, { 0, 0, 100, 50 }, 100, 50, { { 0, 18, 32, 32 } } },
        { "twice the size", { { 32, 0, 32, 16 } }, { 0, 0, 100, 50 }, 200, 100, { { 64, 68, 64, 32 } } },
        { "clipped to the target", { { 96, 32, 32, 32 } }, { 0, 0, 100, 50 }, 100, 50, { { 96, 0, 4, 18 } } },
        { "no layer", { { 0, 0, 32, 32 } }, {}, 100, 50, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::Rectangle<int>> out;
        LoudnessComponentLayerPass::getComposedAreas (c.painted, c.layer, c.width, c.height, out);
        EXPECT_EQ (out, c.expected);
    }
    // Tiles that meet, scaled by a fraction, round outward into each other: no pixel is composed twice.
    std::vector<juce::Rectangle<int>> out;
    LoudnessComponentLayerPass::getComposedAreas (
        { { 0, 0, 32, 32 }, { 32, 0, 32, 32 }, { 0, 32, 32, 32 } }, { 0, 0, 64, 64 }, 45, 45, out);
    long long area = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        area += (long long) out[i].getWidth() * out[i].getHeight();
        for (size_t j = i + 1; j < out.size(); ++j)
            EXPECT_FALSE (out[i].intersects (out[j])) << i << " and " << j;
    }
    // Columns 0..22 and 22..44 of the top 23 rows, columns 0..22 of the 22 rows below: 45 x 23 + 23 x 22.
    EXPECT_EQ (area, 45 * 23 + 23 * 22) << "each pixel once";
}
} // namespace MARIVANE_UNITY_ID
