#pragma once

/** The overlay pass: the HUD layer composed over the target through the overlay program (premultiplied:
    one over one minus source alpha). Where the layer is transparent composing it changes nothing, so
    with the embedded program the pass draws only where the layer holds anything (its painted tiles) and
    inside the plot, where the HUD paints. JUCE then paints the editor's components over the frame.

    Threads: [render]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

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

    /** The target pixels (y from the bottom) a `width` x `height` target must compose to show the layer
        areas `painted` (layer pixels, y from the top, of a layer of `layer`'s size), limited to
        `within`: into `out`, which is returned. [any] */
    static const std::vector<juce::Rectangle<int>>&
    getComposedAreas (const std::vector<juce::Rectangle<int>>& painted,
                      juce::Rectangle<int> layer,
                      int width,
                      int height,
                      juce::Rectangle<int> within,
                      std::vector<juce::Rectangle<int>>& out);

private:
    const LoudnessHudPass& hud;
    std::vector<juce::Rectangle<int>> areas;
};
