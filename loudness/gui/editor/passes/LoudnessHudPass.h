#pragma once

/** The HUD pass: the renderers paint their text (axis labels, tooltips, status lines) with
    juce::Graphics into the HUD layer, an image of the editor's size in component units, which the overlay
    pass then composes over the plot.

    The layer is painted in software and copied into a texture (RGBA, rows from the bottom, as the
    overlay reads it). Painting text through JUCE's OpenGL renderer makes a quad of every span of every
    glyph's outline, thousands of triangles a frame, which costs a software rasteriser milliseconds; the
    software renderer paints the same edge tables on the CPU in a fraction of that. The layer's tiles
    (PluginLayerTiles) say where it holds anything: only the tiles painted now or at the last paint are
    cleared and copied, and the overlay composes only the painted ones (getPaintedAreas). The frame
    paints (paint) while the rasteriser is still drawing the raster items, and copies (render) later.

    Its cache is the layer itself. Most frames paint exactly what the last one painted (the axes and labels
    move only with the view, the texts with the values they show): a probe asks the renderers to paint
    into a hash (PluginPaintHash), and a layer painted from the same calls is kept as it is
    (getFramesKept counts those frames). Otherwise the layer is cleared on the GPU and painted, and the
    hash of the calls that painted it is kept. The probe runs only once a paint has repeated the one
    before it: while the texts change every frame (a playing programme's values) they are painted once a
    frame, and a HUD that comes to rest is kept from its third still frame on.

    Threads: [render]; the statistics [any]. */

#include "framework/gui/opengl/PluginLayerTiles.h"
#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <vector>

class LoudnessHudPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "HUD"; }
    /** A new cleared layer of the frame's component size. */
    void targetsRebuilt (LoudnessPassContext& context) override;
    /** Paints (or keeps) the layer in software: CPU work the frame does while the rasteriser draws. */
    void paint (LoudnessPassContext& context);
    /** Copies what paint changed into the texture; the target is not used. */
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override;

    /** The layer's GL texture (0: no layer). [render] */
    [[nodiscard]] GLuint getTextureId() const noexcept { return texture; }
    /** The layer's size (component units) and the areas that hold anything, in layer pixels with y from
        the top (PluginLayerTiles). [render] */
    [[nodiscard]] juce::Rectangle<int> getLayerBounds() const noexcept { return image.getBounds(); }
    [[nodiscard]] const std::vector<juce::Rectangle<int>>& getPaintedAreas() const noexcept
    {
        return tiles.getPaintedAreas();
    }
    [[nodiscard]] std::uint64_t getFramesKept() const noexcept { return framesKept.load(); }

private:
    /** Copies the tiles the last update asks for into the texture. */
    void upload();

    juce::Image image; ///< software, premultiplied ARGB
    GLuint texture = 0;
    PluginLayerTiles tiles;
    std::vector<std::uint8_t> staging; ///< one upload area, rows from the bottom
    std::uint64_t hash = 0;            ///< of the calls that painted `image`
    bool valid = false;                ///< `image` holds what those calls painted
    bool probing = false;          ///< the last paint repeated the one before: the next frame probes first
    bool paintedThisFrame = false; ///< paint changed the layer; render copies it
    std::atomic<std::uint64_t> framesKept { 0 };
};
