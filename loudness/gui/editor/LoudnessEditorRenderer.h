#pragma once

/** The editor's OpenGL frame: render targets, the raster data buffer, geometry, the shader programs and
    the passes background, raster, panel, thresholds, HUD and overlay.

    Targets: three colour textures with framebuffers at the render-target size (the component size times
    the rendering scale, clamped to the maximum texture size), 8-bit RGB, RGB16F or RGB32F by the
    "renderBPP" setting. Targets 0 and 1 alternate as the background's feedback pair (the previous frame
    is the source of the next); target 2 composes frames of more than 8 bits per channel before they are
    copied to the window. Raster data: one buffer texture (RGBA32F) of 64 rows of render-target-width
    texels; each raster item of a frame takes the next row.

    Renderers (the visualisation) register to draw inside the plot: their raster items, threshold
    rectangles and painted HUD text. Registration and the passes both hold the renderer-list mutex.

    Kept layers: most of a frame is what the last frame drew, and on a software rasteriser every
    full-screen pass costs milliseconds. With the embedded programs, the no-delta background is drawn
    into a cache when its inputs change and copied over the plot, the background colour cleared around
    it; the window around the plot (background and panel layer) comes from a second cache; the panel
    pass draws only where its alpha is not zero and the overlay only over the plot, where the HUD
    paints; and the HUD is painted only when the calls that paint it differ from those that painted it
    last (PluginPaintHash). Each shortcut gives the pixels the full pass gives; setShortcutsEnabled
    (false) turns them all off.

    Threads: contextCreated, renderFrame and contextClosing on the OpenGL thread of the context, with it
    current ([render]); addRenderer, removeRenderer and the statistics on any thread. The frame reads
    parameters through the store's atomic getters and the engine only through the values the editor's
    model collected (FrameInputs), never under an engine lock. */

#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "loudness/gui/editor/LoudnessCommonUniforms.h"
#include "loudness/gui/editor/LoudnessRasterItem.h"
#include "loudness/gui/editor/LoudnessShaderPrograms.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

class PluginLookAndFeelManager;
class PluginParams;
struct LoudnessRenderFrame;

class LoudnessEditorRenderer
{
public:
    /** Everything that draws in the editor's context. A renderer removes itself before it dies. */
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        /** Raster pass: draw raster items (drawRasterItem) with the meter and data textures' GL names. */
        virtual void drawRasterFX (int meterTexture, int dataTexture) = 0;
        /** Threshold pass: add rectangles to the quad buffer (the threshold program is in use). */
        virtual void renderThresholds() = 0;
        /** Part of the interface; no pass calls it. */
        virtual void drawOverlay() = 0;
        /** HUD pass: paint into the cleared HUD image, only inside the frame's plot rectangle (the
            overlay pass composes that rectangle alone). */
        virtual void renderHud (juce::Graphics& g) = 0;
        /** The context closes: release the renderer's own GL resources. */
        virtual void openGLContextClosing() {}
        /** A status line (a copy per renderer). */
        virtual void setStatusText (const std::string& text) = 0;
    };

    /** What one frame needs from the editor, gathered on the OpenGL thread before the frame. */
    struct FrameInputs
    {
        int componentWidth = 0, componentHeight = 0; ///< editor size in component units
        double renderingScale = 1.0;
        PluginLookAndFeelManager* manager = nullptr;
        const PluginParams* params = nullptr;
        int renderBpp = 8; ///< the "renderBPP" setting
        std::array<float, 4> plotRect {};
        std::array<float, 2> plotCentre {};
        float mouseX = 0.0f, mouseY = 0.0f;
        float publishedShaderValue = 0.0f;
        double timeMs = 0.0;
        /** A capture run's frame: composed through target 2 (which keeps it for the frames between
            capture requests), at full strength from the first frame. */
        bool captureRun = false;
        /** What the editor's model collected for this frame (null: nothing collected). */
        const LoudnessRenderFrame* analysis = nullptr;
    };

    /** Which way the last frame composed. */
    enum Road : int
    {
        ROAD_NONE = 0,    ///< the frame only cleared (not ready, or a texture missing)
        ROAD_WINDOW = 1,  ///< straight into the window
        ROAD_TARGET_2 = 2 ///< through target 2, then copied to the window
    };

    static constexpr int numTargets = 3;
    static constexpr int dataRowCapacity = 64;

    explicit LoudnessEditorRenderer (juce::OpenGLContext& context);
    ~LoudnessEditorRenderer();

    /** The capability check and the programs. True when the context can render. [render] */
    bool contextCreated();
    /** One frame (see the class comment). [render] */
    void renderFrame (const FrameInputs& inputs);
    /** A capture run's frame between capture requests: copies target 2 (the last composed frame) to
        the window, or clears it before the first. [render] */
    void showLastComposedFrame (const FrameInputs& inputs);
    /** Releases every GL object and the programs; renderers release theirs first. [render] */
    void contextClosing();

    /** The renderer list. [any] */
    void addRenderer (Renderer* renderer);
    void removeRenderer (Renderer* renderer);
    void broadcastStatus (const std::string& text);

    //==============================================================================
    // For renderers, inside their pass. [render]

    /** Draws one raster item into the next data row; nothing beyond 64 rows. A bucket count wider than
        the render target is clamped to its width, so no item writes into the next row. */
    void drawRasterItem (const LoudnessRasterItem& item);
    PluginGLVertexBuffer& getQuads() noexcept { return quads; }
    /** Draws what the quad buffer holds with `attributes` (nothing for null). */
    void drawQuads (const ShaderAttributes* attributes);
    const LoudnessShaderPrograms& getPrograms() const noexcept { return programs; }
    /** The inputs of the frame in progress (null outside a frame). */
    [[nodiscard]] const FrameInputs* getFrameInputs() const noexcept { return frame; }

    //==============================================================================
    // State. [render], the atomics [any]

    [[nodiscard]] bool isReady() const noexcept { return glReady.load(); }
    [[nodiscard]] float getGLVersion() const noexcept { return glVersion; }
    [[nodiscard]] int getRenderTargetWidth() const noexcept { return renderTargetWidth.load(); }
    [[nodiscard]] int getRenderTargetHeight() const noexcept { return renderTargetHeight.load(); }
    [[nodiscard]] int getRenderTargetBits() const noexcept { return renderTargetBits.load(); }
    [[nodiscard]] GLenum getTargetInternalFormat() const noexcept { return targetInternalFormat.load(); }
    [[nodiscard]] std::uint64_t getDataBufferGeneration() const noexcept
    {
        return dataBufferGeneration.load();
    }
    [[nodiscard]] std::uint64_t getTargetRebuilds() const noexcept { return targetRebuilds.load(); }
    [[nodiscard]] std::uint64_t getFramesDrawn() const noexcept { return framesDrawn.load(); }
    [[nodiscard]] std::uint64_t getPanelPasses() const noexcept { return panelPasses.load(); }
    /** Times the no-delta background was drawn into its cache (a frame copies it from there). */
    [[nodiscard]] std::uint64_t getBackgroundCacheBuilds() const noexcept
    {
        return backgroundCacheBuilds.load();
    }
    /** Times the frame cache (the window around the plot) was composed anew. */
    [[nodiscard]] std::uint64_t getFrameCacheBuilds() const noexcept { return frameCacheBuilds.load(); }
    /** Off: every pass draws all it covers every frame, as its program alone would: no layer kept or
        copied from a cache, no pass limited to where it can change a pixel (tests compare the two). */
    void setShortcutsEnabled (bool on) noexcept { shortcutsEnabled = on; }
    /** Frames whose HUD pass kept the layer as the last one painted it. */
    [[nodiscard]] std::uint64_t getHudFramesKept() const noexcept { return hudFramesKept.load(); }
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
        PASS_BLIT,
        PASS_PANEL,
        PASS_THRESHOLDS,
        PASS_HUD,
        PASS_OVERLAY,
        numTimedPasses
    };
    static const char* getTimedPassName (int pass) noexcept;
    /** How long a pass of the last timed frame took, in microseconds (0 when it did not run). */
    [[nodiscard]] std::int64_t getLastPassMicros (int pass) const noexcept
    {
        return pass >= 0 && pass < numTimedPasses ? lastPassMicros[(size_t) pass].load() : 0;
    }
    [[nodiscard]] int getLastBackgroundTarget() const noexcept { return lastBackgroundTarget.load(); }
    [[nodiscard]] Road getLastRoad() const noexcept { return lastRoad.load(); }
    [[nodiscard]] int getProgramsBuilt() const noexcept { return programsBuilt.load(); }
    [[nodiscard]] std::uint64_t getProgramBuilds() const noexcept { return programBuilds.load(); }
    [[nodiscard]] GLuint getColourTexture (int target) const noexcept;
    [[nodiscard]] GLuint getFrameBuffer (int target) const noexcept;
    /** Set when a rebuild asks the editor for a content refresh; the editor takes it. [any] */
    [[nodiscard]] bool takeRefreshRequest() noexcept { return refreshRequested.exchange (false); }
    [[nodiscard]] int getDataRowsUsed() const noexcept { return dataRowsUsed; }
    /** The window's framebuffer as the last frame found it bound. [render] */
    [[nodiscard]] GLuint getWindowFrameBuffer() const noexcept { return (GLuint) windowFrameBuffer; }

    /** Asks the next complete frame to read the window back (what the window shows below JUCE's
        component layer). [any] */
    void requestWindowReadback() noexcept { readbackRequested = true; }
    /** The last read-back frame as an RGB image of window pixels (invalid before one was read); the
        request is cleared. [any] */
    [[nodiscard]] juce::Image takeWindowReadback();

private:
    void updateRenderTargets (const FrameInputs& inputs);
    void deleteTargets();
    void blit (int source, int width, int height, int destination);
    /** Binds target 0..2, the window (-1) or the background cache (-2), with a viewport of the size. */
    void bindTarget (int target, int width, int height);
    /** The inputs of the no-delta background as one value (the clock aside), with those of the panel
        layer when `withPanelLayer`. */
    std::uint64_t getLayerKey (int width,
                               int height,
                               const juce::Image& panel,
                               PluginLookAndFeelManager& manager,
                               bool withPanelLayer);
    void setCommon (
        const ShaderUniforms& u, int width, int height, float bar, float dotted, float factor, bool noFill);
    void drawFullScreen (int slot, int width, int height);
    /** The full-screen draw limited to `area` (pass pixels, y from the bottom) by the scissor. */
    void drawFullScreenWithin (int slot, int width, int height, juce::Rectangle<int> area);
    /** The full-screen draw over `within` but `hole`, as up to four scissored strips. */
    void drawFullScreenAround (
        int slot, int width, int height, juce::Rectangle<int> hole, juce::Rectangle<int> within);
    /** The frame's plot rectangle in a pass of `width` x `height` pixels, y from the bottom, inset by
        `insetX`, `insetY` pass pixels: whole pixels, rounded outward and grown by a pixel for a
        negative inset, inward and shrunk by a pixel for a positive one; clamped to the pass. */
    [[nodiscard]] juce::Rectangle<int>
    getPlotPixels (int width, int height, float insetX, float insetY) const;
    void renderRasterPass (int target);
    /** The panel layer over `within` (pass pixels, y from the bottom). */
    void renderPanelPass (int width, int height, int target, juce::Rectangle<int> within);
    /** Brings the frame cache up to date for a window of this size: what the window shows around the
        plot. False when it cannot serve (a window that is not 8 bits a channel, no framebuffer). */
    bool prepareFrameCache (
        int width, int height, bool panelOn, const juce::Image& panel, PluginLookAndFeelManager& manager);
    void deleteFrameCache();
    /** Copies `area` (pixels, y from the bottom) between framebuffers of one size, unscaled. */
    void blitRegion (GLuint source, GLuint destination, juce::Rectangle<int> area);
    void
    blitRegionsAround (GLuint source, GLuint destination, int width, int height, juce::Rectangle<int> hole);
    /** `area` without `hole`, as up to four rectangles (the left and right columns, then the parts
        below and above the hole). */
    static std::array<juce::Rectangle<int>, 4> getStripsAround (juce::Rectangle<int> area,
                                                                juce::Rectangle<int> hole) noexcept;
    void renderThresholdPass (int width, int height, int target);
    void renderHudPass();
    void renderOverlayPass (int width, int height, int target);
    void clearWindow();
    /** With setTimeFrames on: waits for the GPU and charges the time since the last mark to `pass`. */
    void markPass (int pass);

    juce::OpenGLContext& context;
    LoudnessShaderPrograms programs;
    PluginGLVertexBuffer quads;

    std::mutex rendererMutex;
    std::list<Renderer*> renderers; ///< rendererMutex

    // OpenGL thread only.
    const FrameInputs* frame = nullptr; ///< the inputs of the frame in progress
    LoudnessUniformInputs uniformInputs;
    float glVersion = 0.0f;
    int maxTextureSize = 0;
    std::array<GLuint, numTargets> frameBuffers {};
    std::array<GLuint, numTargets> colourTextures {};
    GLuint dataTexture = 0, dataBuffer = 0;
    // The no-delta background as it was last drawn (a target-sized texture), and what it was drawn from.
    GLuint backgroundCacheTexture = 0, backgroundCacheFrameBuffer = 0;
    std::uint64_t backgroundCacheKey = 0;
    bool backgroundCacheValid = false;
    juce::Image backgroundCachePanel;
    // The window around the plot as the last frame composed it (the frame cache), and what from.
    GLuint frameCacheTexture = 0, frameCacheFrameBuffer = 0;
    int frameCacheWidth = 0, frameCacheHeight = 0;
    std::uint64_t frameCacheKey = 0;
    bool frameCacheValid = false;
    juce::Image frameCachePanel;
    GLint windowFormatFrameBuffer = -1; ///< the window framebuffer the two below were read from
    bool windowIs8Bit = false, windowHasAlpha = false;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizeiptr vertexBufferSize = 0, indexBufferSize = 0;
    GLint windowFrameBuffer = 0;
    int currentTarget = 0;
    int dataRowsUsed = 0;
    float fadeIn = 0.0f;
    juce::Image hudImage;
    std::uint64_t hudHash = 0; ///< of the calls that painted hudImage
    bool hudValid = false;     ///< hudImage holds what those calls painted
    GLuint meterTextureId = 0, panelTextureId = 0;

    // Written on the OpenGL thread, read anywhere (tests, the editor).
    std::atomic<bool> glReady { false };
    std::atomic<int> renderTargetWidth { 0 }, renderTargetHeight { 0 }, renderTargetBits { 0 };
    std::atomic<GLenum> targetInternalFormat { 0 };
    std::atomic<std::uint64_t> dataBufferGeneration { 0 }, targetRebuilds { 0 }, framesDrawn { 0 },
        panelPasses { 0 }, programBuilds { 0 }, hudFramesKept { 0 }, backgroundCacheBuilds { 0 },
        frameCacheBuilds { 0 };
    std::atomic<bool> shortcutsEnabled { true };
    std::atomic<int> lastBackgroundTarget { -1 };
    std::atomic<std::int64_t> lastFrameMicros { 0 };
    std::array<std::atomic<std::int64_t>, numTimedPasses> lastPassMicros {};
    std::int64_t passMarkTicks = 0; ///< [render]
    std::atomic<bool> timeFrames { false }, timePasses { false };
    std::atomic<Road> lastRoad { ROAD_NONE };
    std::atomic<int> programsBuilt { 0 };
    std::atomic<bool> refreshRequested { false };
    std::atomic<bool> readbackRequested { false };
    std::mutex readbackMutex; ///< guards the three below; held only to copy
    std::vector<juce::uint8> readbackPixels;
    int readbackWidth = 0, readbackHeight = 0;
};
