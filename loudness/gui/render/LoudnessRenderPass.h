#pragma once

/** The contract between the editor's OpenGL frame and what draws inside it.

    The editor's frame (loudness/gui/editor/LoudnessEditorRenderer) runs its passes in a fixed order,
    each one a LoudnessRenderPass in loudness/gui/editor/passes/: background, raster, panel, thresholds,
    HUD (painted text) and overlay. What is drawn inside the plot comes from renderers (LoudnessRenderer;
    the visualisation is the one this product registers): the raster pass asks each for its raster items,
    the threshold pass for its band rectangles, the HUD pass for its painted text. During a pass a
    renderer draws through the canvas it was handed (LoudnessPassCanvas) and reads the frame's inputs
    there; it reaches neither the editor nor the engine.

    This folder is what the editor and the visualisation share: the editor includes the visualisation
    (it builds one), the visualisation includes only this folder of the two, so the include graph between
    them runs one way.

    Threads: everything here runs on the OpenGL thread of the editor's context inside a frame ([render]),
    unless a comment says otherwise. */

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>

class LoudnessComponentLayer;
class LoudnessPassContext;
class PluginGLVertexBuffer;
class PluginLookAndFeelManager;
class PluginParams;
struct LoudnessRasterItem;
struct LoudnessRenderFrame;

/** What one frame needs from the editor, gathered on the OpenGL thread before the frame. */
struct LoudnessFrameInputs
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
    /** A capture run's frame: composed through target 2 (which keeps it for the frames between capture
        requests), at full strength from the first frame. */
    bool captureRun = false;
    /** Compose the frame into render target 2 and leave the window alone: a later frame shows it
        (LoudnessEditorRenderer::showLastComposedFrame). The editor draws its frames this way off the
        message thread's lock. */
    bool composeOnly = false;
    /** What the editor's model collected for this frame (null: nothing collected). */
    const LoudnessRenderFrame* analysis = nullptr;
    /** The editor's controls, composed over the frame last (null: JUCE paints them, or nobody). */
    LoudnessComponentLayer* componentLayer = nullptr;

    /** The window's size in pixels: the editor's size times the rendering scale. */
    [[nodiscard]] juce::Point<int> getWindowSize() const noexcept
    {
        return { (int) (componentWidth * renderingScale), (int) (componentHeight * renderingScale) };
    }
};

/** Where a pass draws: render target 0 to 2, or the window's framebuffer (-1), at `width` x `height`
    pixels; a pass that can limit itself draws only inside `within` (pass pixels, y from the bottom; an
    empty rectangle means the whole pass). */
struct LoudnessPassTarget
{
    static constexpr int window = -1;
    int target = window;
    int width = 0, height = 0;
    juce::Rectangle<int> within;
};

/** One pass of the editor's frame. The frame owns its passes and runs them in order; what a pass keeps
    from frame to frame (a cache, a layer image, the raster data buffer) lives in the pass. */
class LoudnessRenderPass
{
public:
    virtual ~LoudnessRenderPass() = default;
    /** The pass's name in the frame's timings. [any] */
    [[nodiscard]] virtual const char* getName() const noexcept = 0;
    /** The frame rebuilt its render targets (a new size, depth or context): the pass drops what it kept
        and makes it again at the new size. [render] */
    virtual void targetsRebuilt (LoudnessPassContext& context) = 0;
    /** Draws the pass into `target`. [render] */
    virtual void render (LoudnessPassContext& context, const LoudnessPassTarget& target) = 0;
    /** The context closes: deletes every GL object the pass keeps and forgets its names. [render] */
    virtual void release() = 0;
};

/** What a renderer may use while a pass runs. */
class LoudnessPassCanvas
{
public:
    virtual ~LoudnessPassCanvas() = default;
    /** The inputs of the frame in progress (null outside a frame). [render] */
    [[nodiscard]] virtual const LoudnessFrameInputs* getFrameInputs() const noexcept = 0;
    /** The render targets' size in pixels. [any] */
    [[nodiscard]] virtual int getRenderTargetWidth() const noexcept = 0;
    [[nodiscard]] virtual int getRenderTargetHeight() const noexcept = 0;
    /** Raster pass: draws one raster item into the next row of the raster data; nothing beyond the
        frame's rows. [render] */
    virtual void drawRasterItem (const LoudnessRasterItem& item) = 0;
    /** Threshold pass: the quads the pass draws with the threshold program after the last renderer
        (rectangles in render-target pixels, y from the bottom). [render] */
    virtual PluginGLVertexBuffer& getQuads() noexcept = 0;
};

/** Everything that draws in the editor's context. A renderer removes itself from the editor before it
    dies. The operations, in the order the editor's interface declares them: */
class LoudnessRenderer
{
public:
    virtual ~LoudnessRenderer() = default;
    /** Raster pass: draw raster items (LoudnessPassCanvas::drawRasterItem) with the meter and data
        textures' GL names. [render] */
    virtual void drawRasterFX (int meterTexture, int dataTexture) = 0;
    /** Threshold pass: add rectangles to the canvas's quads (the threshold program is in use). [render] */
    virtual void renderThresholds() = 0;
    /** Part of the interface; no pass calls it. */
    virtual void drawOverlay() = 0;
    /** HUD pass: paint into the cleared HUD image, only inside the frame's plot rectangle (the overlay
        pass composes that rectangle alone). It may be asked twice in a frame (once to learn whether the
        layer changed): the same frame paints the same calls. [render] */
    virtual void renderHud (juce::Graphics& g) = 0;
    /** The context closes: release the renderer's own GL resources. [render] */
    virtual void openGLContextClosing() {}
    /** A status line (a copy per renderer). [any] */
    virtual void setStatusText (const std::string& text) = 0;
};
