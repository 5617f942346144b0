#pragma once

/** The background pass: the previous frame (the other target of the feedback pair) through the delta
    program of the "deltaFieldType" when "deltaField" or "vibeCheck" is on, else through the no-delta
    program, into the frame's current target at render-target size, blending off.

    Its cache: with the embedded no-delta program, what the program writes depends only on the panel
    texture, the theme colours and the plot, and outside the plot it is the transparent background
    colour. The pass then draws the program once into a target-sized cache whenever those inputs change
    (getBackgroundCacheBuilds counts it), and every frame clears the target to the background colour and
    copies the plot from the cache. With shortcuts off, a delta program or a user's program, it draws
    the program over the whole target every frame.

    Threads: [render]; the statistics [any]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>

class LoudnessBackgroundPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "background"; }
    void targetsRebuilt (LoudnessPassContext& context) override;
    /** Draws into `target.target` at the render-target size (width and height are ignored). */
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override;

    /** The last frame drew the plain (cached) background: the window around the plot then shows only
        the background colour, which the panel pass's cache relies on. [render] */
    [[nodiscard]] bool wasPlain() const noexcept { return plain; }
    [[nodiscard]] std::uint64_t getCacheBuilds() const noexcept { return cacheBuilds.load(); }
    /** The target the last background was drawn into (-1 before the first). [any] */
    [[nodiscard]] int getLastTarget() const noexcept { return lastTarget.load(); }

private:
    // The no-delta background as it was last drawn (a target-sized texture), and what it was drawn from.
    GLuint cacheTexture = 0, cacheFrameBuffer = 0;
    std::uint64_t cacheKey = 0;
    bool cacheValid = false;
    juce::Image cachePanel; ///< held: its texture name cannot be reused while the key uses it
    bool plain = false;
    std::atomic<std::uint64_t> cacheBuilds { 0 };
    std::atomic<int> lastTarget { -1 };
};
