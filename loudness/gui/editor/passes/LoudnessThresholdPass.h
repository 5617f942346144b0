#pragma once

/** The threshold pass: the renderers add their band rectangles to the quads (renderThresholds), and the
    pass draws them through the threshold program, blending source alpha over one minus source alpha.

    The rectangles are asked for first (prepare: CPU work that also finishes the renderers' texts for the
    HUD), while the rasteriser is still drawing the frame's raster items, and kept as values until the
    pass draws them after the panel layer.

    Threads: [render]. */

#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "loudness/gui/render/LoudnessRenderPass.h"

class LoudnessThresholdPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "thresholds"; }
    void targetsRebuilt (LoudnessPassContext&) override {}
    /** Asks the renderers for their rectangles (the renderer list locked meanwhile) and keeps them. */
    void prepare (LoudnessPassContext& context);
    /** Draws what prepare kept (nothing when it was not called this frame). */
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override {}

private:
    PluginGLVertexBuffer prepared;
    bool preparedThisFrame = false;
};
