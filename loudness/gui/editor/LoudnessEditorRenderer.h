#pragma once

/** The editor's OpenGL frame: the render targets, the shader programs and the passes background,
    raster, panel, thresholds, HUD and overlay, run in that order (the passes are files of their own under
    passes/, each a LoudnessRenderPass beside the cache it keeps; LoudnessPassContext holds what they
    share).

    Targets: three colour textures with framebuffers at the render-target size (the component size times
    the rendering scale, clamped to the maximum texture size), 8-bit RGB, RGB16F or RGB32F by the
    "renderBPP" setting. Targets 0 and 1 alternate as the background's feedback pair (the previous frame
    is the source of the next); target 2 composes frames of more than 8 bits per channel before they are
    copied to the window. Raster data: 64 rows of render-target-width texels, each a buffer texture
    (RGBA32F) of its own, kept by the raster pass; each raster item of a frame takes the next row.

    Renderers (the visualisation) register to draw inside the plot: their raster items, threshold
    rectangles and painted HUD text (LoudnessRenderer, in loudness/gui/render/). During a pass they draw
    through this frame as their canvas (LoudnessPassCanvas). Registration and the passes both hold the
    renderer-list mutex.

    Kept layers: most of a frame is what the last frame drew, and on a software rasteriser every
    full-screen pass costs milliseconds. With the embedded programs, the no-delta background is drawn
    into a cache when its inputs change and copied over the plot, the background colour cleared around
    it (the background pass); the window around the plot (background and panel layer) comes from a second
    cache (the panel pass's frame cache); the panel pass draws only where its alpha is not zero and the
    overlay only over the plot, where the HUD paints; and the HUD is painted only when the calls that
    paint it differ from those that painted it last (PluginPaintHash). Each shortcut gives the pixels the
    full pass gives; setShortcutsEnabled (false) turns them all off.

    Threads: contextCreated, renderFrame and contextClosing on the OpenGL thread of the context, with it
    current ([render]); addRenderer, removeRenderer and the statistics on any thread. The frame reads
    parameters through the store's atomic getters and the engine only through the values the editor's
    model collected (FrameInputs), never under an engine lock: every draw and blit checks it
    (LoudnessRenderChecks::checkDrawWork). */

#include "loudness/gui/editor/passes/LoudnessBackgroundPass.h"
#include "loudness/gui/editor/passes/LoudnessComponentLayerPass.h"
#include "loudness/gui/editor/passes/LoudnessHudPass.h"
#include "loudness/gui/editor/passes/LoudnessOverlayPass.h"
#include "loudness/gui/editor/passes/LoudnessPanelPass.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"
#include "loudness/gui/editor/passes/LoudnessRasterPass.h"
#include "loudness/gui/editor/passes/LoudnessThresholdPass.h"
#include "loudness/gui/render/LoudnessRasterItem.h"
#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class PluginLookAndFeelManager;

class LoudnessEditorRenderer : public LoudnessPassCanvas
{
public:
    /** Everything that draws in the editor's context. A renderer removes itself before it dies. */
    using Renderer = LoudnessRenderer;
    /** What one frame needs from the editor, gathered on the OpenGL thread before the frame. */
    using FrameInputs = LoudnessFrameInputs;

    /** Which way the last frame composed. */
    enum Road : int
    {
        ROAD_NONE = 0,          ///< the frame only cleared (not ready, or a texture missing)
        ROAD_WINDOW = 1,        ///< straight into the window
        ROAD_TARGET_2 = 2,      ///< through target 2, then copied to the window
        ROAD_TARGET_2_ALONE = 3 ///< into target 2 alone (composeOnly): a later frame copies it
    };

    static constexpr int numTargets = LoudnessPassContext::numTargets;
    static constexpr int dataRowCapacity = LoudnessRasterPass::dataRowCapacity;

    explicit LoudnessEditorRenderer (juce::OpenGLContext& context);
    ~LoudnessEditorRenderer() override;

    /** The capability check and the programs. True when the context can render. [render] */
    bool contextCreated();
    /** One frame (see the class comment); with `inputs.composeOnly`, composed into target 2 alone.
        False when no frame was drawn (not ready, a program or texture missing: the window, unless
        composeOnly, is cleared). [render] */
    bool renderFrame (const FrameInputs& inputs);
    /** Copies target 2 (the last frame composed through it) to the window, or clears the window before
        the first; a read-back asked for reads the window then. A capture run shows its last frame this
        way between capture requests, and the editor the frames it composed off the message thread's
        lock. [render] */
    void showLastComposedFrame (const FrameInputs& inputs);
    /** Releases every GL object and the programs; renderers release theirs first. [render] */
    void contextClosing();

    /** The renderer list. [any] */
    void addRenderer (Renderer* renderer);
    void removeRenderer (Renderer* renderer);
    void broadcastStatus (const std::string& text);

    //==============================================================================
    // LoudnessPassCanvas: for renderers, inside their pass. [render]

    /** Draws one raster item into the next data row; nothing beyond 64 rows. A bucket count wider than
        the render target is clamped to its width, so no item writes into the next row. */
    void drawRasterItem (const LoudnessRasterItem& item) override;
    PluginGLVertexBuffer& getQuads() noexcept override { return passes.quads; }
    /** The inputs of the frame in progress (null outside a frame). */
    [[nodiscard]] const FrameInputs* getFrameInputs() const noexcept override { return passes.frame; }

    //==============================================================================
    // State. [render], the atomics [any]

    [[nodiscard]] bool isReady() const noexcept { return glReady.load(); }
    /** True after a context failed its capability check or did not build every shader program: its
        frames only clear the window (no pass runs on a partial set of programs). Cleared by the next
        context that builds them all; a context closing leaves it as it is. [any] */
    [[nodiscard]] bool isOpenGLUnusable() const noexcept { return glUnusable.load(); }
    /** True once a context was created (whether it proved usable or not). [any] */
    [[nodiscard]] bool hasSeenContext() const noexcept { return contextSeen.load(); }
    /** True while the context can compose the editor's component layer (its program built). [any] */
    [[nodiscard]] bool canComposeComponentLayer() const noexcept { return componentLayerReady.load(); }
    [[nodiscard]] float getGLVersion() const noexcept { return glVersion; }
    [[nodiscard]] int getRenderTargetWidth() const noexcept override
    {
        return passes.renderTargetWidth.load();
    }
    [[nodiscard]] int getRenderTargetHeight() const noexcept override
    {
        return passes.renderTargetHeight.load();
    }
    [[nodiscard]] int getRenderTargetBits() const noexcept { return passes.renderTargetBits.load(); }
    [[nodiscard]] GLenum getTargetInternalFormat() const noexcept { return targetInternalFormat.load(); }
    [[nodiscard]] std::uint64_t getDataBufferGeneration() const noexcept
    {
        return rasterPass.getDataBufferGeneration();
    }
    [[nodiscard]] std::uint64_t getTargetRebuilds() const noexcept { return targetRebuilds.load(); }
    [[nodiscard]] std::uint64_t getFramesDrawn() const noexcept { return framesDrawn.load(); }
    [[nodiscard]] std::uint64_t getPanelPasses() const noexcept { return panelPass.getPanelPasses(); }
    /** Times the no-delta background was drawn into its cache (a frame copies it from there). */
    [[nodiscard]] std::uint64_t getBackgroundCacheBuilds() const noexcept
    {
        return backgroundPass.getCacheBuilds();
    }
    /** Times the frame cache (the window around the plot) was composed anew. */
    [[nodiscard]] std::uint64_t getFrameCacheBuilds() const noexcept
    {
        return panelPass.getFrameCacheBuilds();
    }
    /** Off: every pass draws all it covers every frame, as its program alone would: no layer kept or
        copied from a cache, no pass limited to where it can change a pixel (tests compare the two). */
    void setShortcutsEnabled (bool on) noexcept { passes.shortcutsEnabled = on; }
    /** Frames whose HUD pass kept the layer as the last one painted it. */
    [[nodiscard]] std::uint64_t getHudFramesKept() const noexcept { return hudPass.getFramesKept(); }
    /** Waits for the GPU at the end of each frame so getLastFrameMicros holds the whole frame (benchmarks).
     */
    void setTimeFrames (bool on) noexcept { timeFrames = on; }
    /** How long the last complete frame took on the OpenGL thread, in microseconds (glFinish included). */
    [[nodiscard]] std::int64_t getLastFrameMicros() const noexcept { return lastFrameMicros.load(); }
    /** Also waits for the GPU after each pass and times it (getLastPassMicros); needs setTimeFrames. */
    void setTimePasses (bool on) noexcept { timePasses = on; }
    /** The passes of a frame, as timed while setTimePasses is on. */
    enum TimedPass : int
    {
        PASS_BACKGROUND = 0,
        PASS_RASTER,
        PASS_PREPARE, ///< the threshold rectangles asked for and the HUD layer painted (CPU)
        PASS_BLIT,
        PASS_PANEL,
        PASS_THRESHOLDS,
        PASS_HUD,
        PASS_OVERLAY,
        PASS_CONTROLS, ///< the component layer
        numTimedPasses
    };
    static const char* getTimedPassName (int pass) noexcept;

    /** Decodes the theme textures into `manager`'s software images, with no OpenGL context: the first
        frame then only copies them to its context. The editor runs it on a worker while the context is
        made. [any but render] */
    static void prepareThemeTextures (PluginLookAndFeelManager& manager);
    /** How long a pass of the last timed frame took, in microseconds (0 when it did not run). */
    [[nodiscard]] std::int64_t getLastPassMicros (int pass) const noexcept
    {
        return pass >= 0 && pass < numTimedPasses ? lastPassMicros[(size_t) pass].load() : 0;
    }
    [[nodiscard]] int getLastBackgroundTarget() const noexcept { return backgroundPass.getLastTarget(); }
    [[nodiscard]] Road getLastRoad() const noexcept { return lastRoad.load(); }
    [[nodiscard]] int getProgramsBuilt() const noexcept { return programsBuilt.load(); }
    [[nodiscard]] std::uint64_t getProgramBuilds() const noexcept { return programBuilds.load(); }
    [[nodiscard]] GLuint getColourTexture (int target) const noexcept;
    [[nodiscard]] GLuint getFrameBuffer (int target) const noexcept;
    /** Set when a rebuild asks the editor for a content refresh; the editor takes it. [any] */
    [[nodiscard]] bool takeRefreshRequest() noexcept { return refreshRequested.exchange (false); }
    [[nodiscard]] int getDataRowsUsed() const noexcept { return rasterPass.getDataRowsUsed(); }
    /** The window's framebuffer as the last frame found it bound. [render] */
    [[nodiscard]] GLuint getWindowFrameBuffer() const noexcept { return (GLuint) passes.windowFrameBuffer; }

    /** Asks the next complete frame to read the window back (what the frame shows: the editor's controls
        included, unless JUCE's own component layer draws them over it). [any] */
    void requestWindowReadback() noexcept { readbackRequested = true; }
    /** The last read-back frame as an RGB image of window pixels (invalid before one was read); the
        request is cleared. [any] */
    [[nodiscard]] juce::Image takeWindowReadback();

private:
    /** Checks and rebuilds the targets, the geometry and what the passes keep at the targets' size, and
        loads the theme textures. */
    void updateRenderTargets (const FrameInputs& inputs);
    /** Builds the delta program the frame's background draws with when the delta field shows and the
        context has not built it yet. False when it does not build (the context is then unusable). */
    bool buildFrameDeltaProgram (const PluginParams& params);
    /** The uniforms' inputs that stay the same through the frame. */
    void setFrameUniforms (const FrameInputs& inputs, PluginLookAndFeelManager& manager);
    // The passes, in the frame's order (target -1: the window).
    void renderBackgroundPass (int target);
    void renderRasterPass (int target);
    void renderPanelPass (int width, int height, int target, juce::Rectangle<int> within);
    void renderThresholdPass (int width, int height, int target);
    void renderHudPass();
    void renderOverlayPass (int width, int height, int target);
    void blitRenderTarget (int source, int width, int height, int destination)
    {
        passes.blitRenderTarget (source, width, height, destination);
    }
    /** Copies the window into the read-back when one was asked for. */
    void readBackWindow (int width, int height);
    void clearWindow();
    /** A frame that draws nothing: the window cleared to the background, the controls over it. */
    void showControlsOnly (const FrameInputs& inputs);
    /** Composes the frame's component layer over framebuffer `frameBuffer` of `width` x `height` pixels
        (nothing in a capture run, whose compositor paints the controls itself). */
    void composeComponentLayer (const FrameInputs& inputs, GLuint frameBuffer, int width, int height);
    /** With setTimeFrames on: waits for the GPU and charges the time since the last mark to `pass`. */
    void markPass (int pass);

    juce::OpenGLContext& context;
    LoudnessPassContext passes;
    LoudnessBackgroundPass backgroundPass;
    LoudnessRasterPass rasterPass;
    LoudnessPanelPass panelPass;
    LoudnessThresholdPass thresholdPass;
    LoudnessHudPass hudPass;
    LoudnessOverlayPass overlayPass { hudPass };
    LoudnessComponentLayerPass componentLayerPass;
    /** Every pass, for the rebuild and the release. */
    const std::array<LoudnessRenderPass*, 6> allPasses { &backgroundPass, &rasterPass, &panelPass,
                                                         &thresholdPass,  &hudPass,    &overlayPass };

    // OpenGL thread only.
    float glVersion = 0.0f;
    int maxTextureSize = 0;
    float fadeIn = 0.0f;

    // Written on the OpenGL thread, read anywhere (tests, the editor).
    std::atomic<bool> glReady { false };
    std::atomic<bool> contextSeen { false };
    std::atomic<bool> componentLayerReady { false };
    std::atomic<GLenum> targetInternalFormat { 0 };
    std::atomic<std::uint64_t> targetRebuilds { 0 }, framesDrawn { 0 }, programBuilds { 0 };
    std::atomic<std::int64_t> lastFrameMicros { 0 };
    std::array<std::atomic<std::int64_t>, numTimedPasses> lastPassMicros {};
    std::int64_t passMarkTicks = 0; ///< [render]
    std::atomic<bool> timeFrames { false }, timePasses { false };
    std::atomic<Road> lastRoad { ROAD_NONE };
    std::atomic<int> programsBuilt { 0 };
    std::atomic<bool> glUnusable { false };
    std::atomic<bool> refreshRequested { false };
    std::atomic<bool> readbackRequested { false };
    std::mutex readbackMutex; ///< guards the three below; held only to copy
    std::vector<juce::uint8> readbackPixels;
    int readbackWidth = 0, readbackHeight = 0;
};
