#pragma once

/** The threshold pass: the renderers add their band rectangles to the quads (renderThresholds), and the
    pass draws them through the threshold program, blending source alpha over one minus source alpha.
    The renderer list stays locked through the draw, so no renderer leaves while its quads are drawn.

    Threads: [render]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

class LoudnessThresholdPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "thresholds"; }
    void targetsRebuilt (LoudnessPassContext&) override {}
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override {}
};
