#pragma once

/** The panel pass: the theme's panel layer through the panel program, blending source alpha over one
    minus source alpha, over the composed frame (the background target copied into the window or into
    target 2). Inside the plot, beyond its fading edges, the embedded panel program writes alpha 0, which
    leaves the pixel as it was: that part is not drawn (getPlotPixels). A plot of no size takes the panel
    everywhere, and so does a program from a user's document.

    Its cache, the frame cache: around the plot the window shows the plain background under the panel
    layer, the same every frame while the background is plain and the panel program the embedded one. The
    pass composes that once into a window-sized texture whenever its inputs change
    (getFrameCacheBuilds counts it), and the frame copies the window around the plot from there; only
    the plot with the panel's fading edges is then composed anew. It serves a window of 8 bits a channel
    only (its texture composes as the window does).

    Threads: [render]; the statistics [any]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>

class PluginLookAndFeelManager;

class LoudnessPanelPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "panel"; }
    /** Drops the frame cache (it is made again at the window's size when first used). */
    void targetsRebuilt (LoudnessPassContext& context) override;
    /** The panel layer over `target.within` of the target. */
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override;

    /** Brings the frame cache up to date for a window of this size: the target's plain background
        (opaque, as a blit of the RGB target leaves it), then the panel layer when `panelOn`. False when it
        cannot serve (a window that is not 8 bits a channel, no complete framebuffer). [render] */
    bool prepareFrameCache (LoudnessPassContext& context,
                            int width,
                            int height,
                            bool panelOn,
                            const juce::Image& panel,
                            PluginLookAndFeelManager& manager);
    /** The frame cache's framebuffer (0: none). [render] */
    [[nodiscard]] GLuint getFrameCacheFrameBuffer() const noexcept { return frameCacheFrameBuffer; }

    [[nodiscard]] std::uint64_t getPanelPasses() const noexcept { return panelPasses.load(); }
    [[nodiscard]] std::uint64_t getFrameCacheBuilds() const noexcept { return frameCacheBuilds.load(); }

private:
    void drawLayer (
        LoudnessPassContext& context, GLuint frameBuffer, int width, int height, juce::Rectangle<int> within);

    // The window around the plot as the last frame composed it, and what it was composed from.
    GLuint frameCacheTexture = 0, frameCacheFrameBuffer = 0;
    int frameCacheWidth = 0, frameCacheHeight = 0;
    std::uint64_t frameCacheKey = 0;
    bool frameCacheValid = false;
    juce::Image frameCachePanel;
    GLint windowFormatFrameBuffer = -1; ///< the window framebuffer the two below were read from
    bool windowIs8Bit = false, windowHasAlpha = false;
    std::atomic<std::uint64_t> panelPasses { 0 }, frameCacheBuilds { 0 };
};
