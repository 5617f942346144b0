#pragma once

/** What the editor's render passes share in one OpenGL context: the render targets, the geometry, the
    shader programs, the uniforms of the frame in progress, the renderer list, and the drawing helpers
    every pass uses (binding a target, a full-screen quad limited by the scissor, blits between
    framebuffers).

    The frame (LoudnessEditorRenderer) owns one context and the passes; it builds and rebuilds the targets
    here, fills the frame's uniform inputs, then runs the passes in order, handing each this context. What
    a pass keeps from frame to frame (the background pass its no-delta background, the panel pass the
    window around the plot, the HUD pass its painted layer, the raster pass the data buffer) stays in the
    pass.

    Every GL draw and blit of the passes goes through the helpers here, and each first checks that the
    render thread holds no engine lock (LoudnessRenderChecks::checkDrawWork).

    Threads: [render] (the OpenGL thread of the editor's context, with it current) for everything but the
    renderer list and the atomics, which any thread may use. */

#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "loudness/gui/editor/LoudnessCommonUniforms.h"
#include "loudness/gui/editor/LoudnessShaderPrograms.h"
#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

class PluginLookAndFeelManager;

class LoudnessPassContext
{
public:
    static constexpr int numTargets = 3;
    /** Bytes of one texel of the raster data: RGBA, 32-bit float each. */
    static constexpr int texelBytes = 16;

    /** The GL format of a render target of a "renderBPP" setting. */
    struct TargetFormat
    {
        GLenum internalFormat;
        GLenum type;
        int bits;
    };
    [[nodiscard]] static TargetFormat getTargetFormat (int renderBpp) noexcept;

    LoudnessPassContext() = default;
    LoudnessPassContext (const LoudnessPassContext&) = delete;
    LoudnessPassContext& operator= (const LoudnessPassContext&) = delete;

    //==============================================================================
    // Targets and geometry. [render]

    /** Creates a colour texture of the size and format with a framebuffer around it, clamped to the edge
        and linearly filtered, cleared to `clearColour` (opaque). Leaves the framebuffer bound. */
    static void createTarget (GLuint& texture,
                              GLuint& frameBuffer,
                              int width,
                              int height,
                              TargetFormat format,
                              juce::Colour clearColour);
    /** Deletes a texture and its framebuffer when they exist and sets both names to 0. */
    static void deleteTarget (GLuint& texture, GLuint& frameBuffer);
    /** Deletes the three render targets. */
    void deleteTargets();
    /** Deletes the vertex array and the two buffers and sets their capacities to 0. */
    void deleteGeometry();
    /** Deletes a vertex array and its two buffers where they exist and sets the names to 0. */
    static void deleteGeometry (GLuint& vertexArray, GLuint& vertexBuffer, GLuint& indexBuffer);
    /** The framebuffer of target 0..2, or of the window for LoudnessPassTarget::window. */
    [[nodiscard]] GLuint getTargetFrameBuffer (int target) const noexcept;
    /** Binds a framebuffer, with a viewport of the size. */
    void bindFrameBuffer (GLuint frameBuffer, int width, int height);
    /** Binds target 0..2 or the window (-1), with a viewport of the size. */
    void bindTarget (int target, int width, int height)
    {
        bindFrameBuffer (getTargetFrameBuffer (target), width, height);
    }
    /** Binds the window's framebuffer again (the passes leave it bound). */
    void bindWindow();

    //==============================================================================
    // Drawing. [render]

    /** The common uniforms of a program at a pass size, with the raster flags. */
    void setCommon (
        const ShaderUniforms& u, int width, int height, float bar, float dotted, float factor, bool noFill);
    /** Draws what the quad buffer holds with `attributes` (nothing for null). */
    void drawQuads (const ShaderAttributes* attributes);
    /** One full-screen quad through the program of `slot` (nothing when it failed to build). */
    void drawFullScreen (int slot, int width, int height);
    /** The full-screen draw limited to `area` (pass pixels, y from the bottom) by the scissor. */
    void drawFullScreenWithin (int slot, int width, int height, juce::Rectangle<int> area);
    /** The full-screen draw limited to `areas` (pass pixels, y from the bottom), in one draw. */
    void drawFullScreenOver (int slot, int width, int height, const std::vector<juce::Rectangle<int>>& areas);
    /** The full-screen draw over `within` but `hole`, as up to four scissored strips. */
    void drawFullScreenAround (
        int slot, int width, int height, juce::Rectangle<int> hole, juce::Rectangle<int> within);
    /** Copies target `source` (its whole render-target size) into target `destination`, or into the
        window for -1, stretched to width x height with linear filtering. */
    void blitRenderTarget (int source, int width, int height, int destination);
    /** Copies `area` (pixels, y from the bottom) between framebuffers of one size, unscaled. */
    void blitRegion (GLuint source, GLuint destination, juce::Rectangle<int> area);
    /** Copies all of a `width` x `height` framebuffer but `hole`. */
    void
    blitRegionsAround (GLuint source, GLuint destination, int width, int height, juce::Rectangle<int> hole);
    /** `area` without `hole`, as up to four rectangles (the left and right columns, then the parts
        below and above the hole). [any] */
    [[nodiscard]] static std::array<juce::Rectangle<int>, 4>
    getStripsAround (juce::Rectangle<int> area, juce::Rectangle<int> hole) noexcept;
    /** The frame's plot rectangle in a pass of `width` x `height` pixels, y from the bottom, inset by
        `insetX`, `insetY` pass pixels: whole pixels, rounded outward and grown by a pixel for a
        negative inset, inward and shrunk by a pixel for a positive one; clamped to the pass. */
    [[nodiscard]] juce::Rectangle<int>
    getPlotPixels (int width, int height, float insetX, float insetY) const;
    /** The inputs of the no-delta background as one value (the clock aside), with those of the panel
        layer when `withPanelLayer`. */
    [[nodiscard]] std::uint64_t getLayerKey (int width,
                                             int height,
                                             const juce::Image& panel,
                                             PluginLookAndFeelManager& manager,
                                             bool withPanelLayer);
    /** Whether the pass may keep or limit what it draws (LoudnessEditorRenderer::setShortcutsEnabled). */
    [[nodiscard]] bool shortcutsOn() const noexcept { return shortcutsEnabled.load(); }
    /** The GL texture name behind an OpenGL image (0: none). */
    [[nodiscard]] static GLuint textureIdOf (const juce::Image& image);

    //==============================================================================
    // State shared by the passes. [render] unless marked.

    LoudnessShaderPrograms programs;
    PluginGLVertexBuffer quads;
    std::array<GLuint, numTargets> frameBuffers {};
    std::array<GLuint, numTargets> colourTextures {};
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizeiptr vertexBufferSize = 0, indexBufferSize = 0;
    /** The window's framebuffer as the frame found it bound. */
    GLint windowFrameBuffer = 0;
    /** The feedback target this frame writes (the other one is read). */
    int currentTarget = 0;
    /** The theme's panel and meter textures of the frame, and their GL names. */
    juce::Image panel;
    GLuint meterTextureId = 0, panelTextureId = 0;
    /** The inputs of the frame in progress (null outside a frame). */
    const LoudnessFrameInputs* frame = nullptr;
    /** The uniforms' inputs that stay the same through the frame. */
    LoudnessUniformInputs uniformInputs;

    /** Written on the OpenGL thread, read anywhere. */
    std::atomic<int> renderTargetWidth { 0 }, renderTargetHeight { 0 }, renderTargetBits { 0 };
    std::atomic<bool> shortcutsEnabled { true };

    /** The renderers (not owned). [any, under rendererMutex] */
    std::mutex rendererMutex;
    std::list<LoudnessRenderer*> renderers;
};
