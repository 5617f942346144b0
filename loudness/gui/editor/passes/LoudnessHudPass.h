#pragma once

/** The HUD pass: the renderers paint their text (axis labels, tooltips, status lines) with
    juce::Graphics into the HUD layer, an OpenGL image of the editor's size in component units, which the
    overlay pass then composes over the plot.

    Its cache is the layer itself. Most frames paint exactly what the last one painted (the axes and labels
    move only with the view, the texts with the values they show): a probe asks the renderers to paint
    into a hash (PluginPaintHash), and a layer painted from the same calls is kept as it is
    (getFramesKept counts those frames). Otherwise the layer is cleared on the GPU and painted, and the
    hash of the calls that painted it is kept. The probe runs only once a paint has repeated the one
    before it: while the texts change every frame (a playing programme's values) they are painted once a
    frame, and a HUD that comes to rest is kept from its third still frame on.

    Threads: [render]; the statistics [any]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>

class LoudnessHudPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "HUD"; }
    /** A new cleared layer of the frame's component size. */
    void targetsRebuilt (LoudnessPassContext& context) override;
    /** Paints (or keeps) the layer; the target is not used. */
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override;

    /** The layer's GL texture (0: no layer). [render] */
    [[nodiscard]] GLuint getTextureId() const;
    [[nodiscard]] std::uint64_t getFramesKept() const noexcept { return framesKept.load(); }

private:
    juce::Image image;
    std::uint64_t hash = 0; ///< of the calls that painted `image`
    bool valid = false;     ///< `image` holds what those calls painted
    bool probing = false;   ///< the last paint repeated the one before: the next frame probes first
    std::atomic<std::uint64_t> framesKept { 0 };
};
