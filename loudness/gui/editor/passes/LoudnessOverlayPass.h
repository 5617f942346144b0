#pragma once

/** The overlay pass: the HUD layer composed over the target through the overlay program (premultiplied:
    one over one minus source alpha). The HUD paints inside the plot only; elsewhere the layer is
    transparent and composing it changes nothing, so with the embedded program the pass draws over the
    plot alone. JUCE then paints the editor's components over the frame.

    Threads: [render]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

class LoudnessHudPass;

class LoudnessOverlayPass : public LoudnessRenderPass
{
public:
    /** Composes `hud`'s layer, which outlives the pass. */
    explicit LoudnessOverlayPass (const LoudnessHudPass& hud) : hud (hud) {}

    [[nodiscard]] const char* getName() const noexcept override { return "overlay"; }
    void targetsRebuilt (LoudnessPassContext&) override {}
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override {}

private:
    const LoudnessHudPass& hud;
};
