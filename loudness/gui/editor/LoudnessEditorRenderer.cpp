/*
 * Draws the editor's frame with OpenGL by running a fixed chain of passes over one shared context
 * object, which holds the targets, the geometry, the programs and the pointer to the frame's
 * inputs. A context must be created before frames draw; closing it releases what the passes hold
 * and zeroes the sizes, so the next context starts from a rebuild. A frame checks readiness,
 * brings targets and textures up to date, fills the uniforms, then composes either into the window
 * or into target 2. Flags and counters are atomics for other threads, while the renderer list and
 * the read-back pixels have a mutex of their own.
 */
#include "loudness/gui/editor/LoudnessEditorRenderer.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/opengl/PluginOpenGL.h"
#include "loudness/engine/LoudnessGlobals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>

using namespace juce::gl;

namespace
{
/** Per frame the start-up fade rises by this much (20 frames to full). */
constexpr float fadeStep = 0.05f;

std::array<float, 3> rgbOf (juce::Colour c)
{
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}

/** The four theme textures: the user's file when its flag is on, else the embedded image. True when
    any was rebuilt. With a current context the context's copies too; without one (`softwareOnly`) the
    software images alone. */
bool loadThemeTextures (PluginLookAndFeelManager& manager, bool softwareOnly = false)
{
    // Uploading needs a current context. Without one the function reports no change, unless the
    // caller asked for the software images alone.
    if (! softwareOnly && juce::OpenGLContext::getCurrentContext() == nullptr)
        return false;
    // A local copy of the settings: the entries below hold references to its filenames, so it has
    // to outlive the loop.
    const auto settings = LoudnessGlobals::getUserSettings().getValues();
    struct Entry
    {
        const juce::String& file;
        bool external;
        const char* resource;
        int width, height;
    };
    // The position in this array is the texture index handed to the manager, so the order must
    // match the manager's own numbering and there must be one entry for each of its textures.
    const Entry entries[] = {
        { settings.backgroundFilename, settings.backgroundExternal, "background_jpg", 1024, 1024 },
        { settings.panelFilename, settings.panelExternal, "panel_jpg", 1024, 576 },
        { settings.meterFilename, settings.meterExternal, "meter_jpg", 1024, 1024 },
        { settings.sliderFilename, settings.sliderExternal, "slider_jpg", 1024, 1024 },
    };
    bool changed = false;
    for (int i = 0; i < PluginLookAndFeelManager::numTextures; ++i)
    {
        const auto& e = entries[i];
        const auto resource = PluginResources::find (e.resource);
        // The |= has no short circuit, so the remaining textures are still updated after one has
        // changed. An empty file name stands for "use the embedded image".
        changed |= manager.updateTexture (i,
                                          e.external ? e.file : juce::String(),
                                          e.width,
                                          e.height,
                                          resource.data,
                                          (int) resource.sizeBytes);
    }
    return changed;
}
} // namespace

LoudnessEditorRenderer::LoudnessEditorRenderer (juce::OpenGLContext& contextToUse) : context (contextToUse) {}

void LoudnessEditorRenderer::prepareThemeTextures (PluginLookAndFeelManager& manager)
{
    (void) loadThemeTextures (manager, true);
}

LoudnessEditorRenderer::~LoudnessEditorRenderer() = default;

GLuint LoudnessEditorRenderer::getColourTexture (int target) const noexcept
{
    // An index out of range gives 0, which in OpenGL names no texture, so callers can pass an
    // index unchecked.
    return target >= 0 && target < numTargets ? passes.colourTextures[(size_t) target] : 0;
}

GLuint LoudnessEditorRenderer::getFrameBuffer (int target) const noexcept
{
    // Here 0 is also OpenGL's name for the default framebuffer, so a caller that binds the result
    // should know its index is in range.
    return target >= 0 && target < numTargets ? passes.frameBuffers[(size_t) target] : 0;
}

//==============================================================================
bool LoudnessEditorRenderer::contextCreated()
{
    // Set before the capability check, so that a context which fails it still counts as seen.
    contextSeen = true;
    const bool ready = PluginOpenGL::checkCapabilities (glVersion, maxTextureSize);
    glReady = ready;
    // Built apart from the pass programs: when one of those fails, the controls can still be
    // composed over a cleared window. The && keeps the build from running on a context that failed
    // the check.
    componentLayerReady = ready && componentLayerPass.build (context, glVersion);
    if (! ready)
    {
        glUnusable = true;
        return false;
    }
    // The delta programs wait for a frame that shows the delta field (buildFrameDeltaProgram).
    const int built = passes.programs.prepare (context, LoudnessShaderPrograms::getDocument(), glVersion);
    // Stored before completeness is judged, so the count can be read even when some programs did
    // not build.
    programsBuilt = built;
    ++programBuilds;
    // The start-up fade begins again with each new context.
    fadeIn = 0.0f;
    // The on-demand programs are left out of the expected number, since prepare does not build
    // them. One missing program among the rest makes the whole context unusable, although glReady
    // stays true; renderFrame therefore tests both flags.
    const bool complete =
        built == LoudnessShaderPrograms::numPrograms - LoudnessShaderPrograms::numOnDemandPrograms;
    glUnusable = ! complete;
    return complete;
}

void LoudnessEditorRenderer::contextClosing()
{
    // Held through the whole release, so no renderer can be added or removed while the list is
    // walked. The renderers let go of their objects first, then the passes, then the shared
    // targets, geometry and programs they draw with.
    const std::lock_guard lock (passes.rendererMutex);
    for (auto* r : passes.renderers)
        r->openGLContextClosing();
    for (auto* pass : allPasses)
        pass->release();
    componentLayerPass.release();
    componentLayerReady = false;
    passes.deleteTargets();
    passes.deleteGeometry();
    passes.programs.release();
    programsBuilt = 0;
    glReady = false;
    // A width of 0 cannot equal a wanted size above 0, so the first drawable frame of the next
    // context finds its targets out of date and rebuilds them.
    passes.renderTargetWidth = passes.renderTargetHeight = 0;
    passes.renderTargetBits = 0;
}

//==============================================================================
void LoudnessEditorRenderer::addRenderer (Renderer* renderer)
{
    if (renderer == nullptr)
        return;
    const std::lock_guard lock (passes.rendererMutex);
    passes.renderers.push_back (renderer);
}

// Takes the mutex that broadcastStatus and contextClosing hold while they call renderers. Once
// this returns, neither is still inside a call to the removed renderer, which may then be
// destroyed.
void LoudnessEditorRenderer::removeRenderer (Renderer* renderer)
{
    const std::lock_guard lock (passes.rendererMutex);
    passes.renderers.remove (renderer);
}

void LoudnessEditorRenderer::broadcastStatus (const std::string& text)
{
    const std::lock_guard lock (passes.rendererMutex);
    // Each renderer gets a string of its own, so none shares the caller's text.
    for (auto* r : passes.renderers)
        r->setStatusText (std::string (text));
}

//==============================================================================
void LoudnessEditorRenderer::updateRenderTargets (const FrameInputs& in)
{
    auto& manager = *in.manager;
    const auto window = in.getWindowSize();
    // With a window 5000 pixels wide and a maximum texture size of 4096, the targets are 4096 wide
    // and the copy to the window makes up the difference.
    const int wantedWidth = std::min (window.x, maxTextureSize);
    const int wantedHeight = std::min (window.y, maxTextureSize);
    const auto format = LoudnessPassContext::getTargetFormat (in.renderBpp);

    // Size and format are not enough: a manager without OpenGL images, or a missing vertex array,
    // also forces a rebuild at an unchanged size.
    const bool current = manager.hasOpenGLImages() && wantedWidth == passes.renderTargetWidth.load() &&
                         wantedHeight == passes.renderTargetHeight.load() &&
                         format.bits == passes.renderTargetBits.load() && passes.vertexArray != 0;
    // A window of zero width or height skips the rebuild and leaves the present objects alone. If
    // there are none yet, renderFrame sees the zero vertex array and draws nothing.
    if (! current && wantedWidth > 0 && wantedHeight > 0)
    {
        passes.deleteGeometry();
        glGenVertexArrays (1, &passes.vertexArray);
        glBindVertexArray (passes.vertexArray);
        glGenBuffers (1, &passes.vertexBuffer);
        glGenBuffers (1, &passes.indexBuffer);
        passes.quads.reset (false);

        passes.deleteTargets();
        const auto background = manager.getBackgroundColour();
        for (size_t i = 0; i < (size_t) numTargets; ++i)
            LoudnessPassContext::createTarget (passes.colourTextures[i],
                                               passes.frameBuffers[i],
                                               wantedWidth,
                                               wantedHeight,
                                               format,
                                               background);
        passes.bindWindow();
        glBindTexture (GL_TEXTURE_2D, 0);
        // The new sizes are stored before the passes are told, because targetsRebuilt receives
        // this same context and may size its own caches from it.
        passes.renderTargetWidth = wantedWidth;
        passes.renderTargetHeight = wantedHeight;
        passes.renderTargetBits = format.bits;
        targetInternalFormat = format.internalFormat;
        passes.quads.width = wantedWidth;
        passes.quads.height = wantedHeight;
        for (auto* pass : allPasses)
            pass->targetsRebuilt (passes);
        // Bound again because the passes may have bound framebuffers and textures of their own
        // while rebuilding.
        passes.bindWindow();
        glBindTexture (GL_TEXTURE_2D, 0);

        // Dropped before the load below, which then supplies the images again in the same frame.
        manager.releaseOpenGLImages();
        ++targetRebuilds;
        refreshRequested = true;
    }
    // Runs on frames without a rebuild too, so a theme file changed in the settings is picked up
    // while the targets stay as they are.
    if (loadThemeTextures (manager))
        refreshRequested = true;
}

//==============================================================================
void LoudnessEditorRenderer::clearWindow()
{
    // Reads the frame pointer, so callers that want the theme's background must clear the window
    // before they reset that pointer. Without a frame or manager the window turns black.
    const auto* frame = passes.frame;
    const auto colour = frame != nullptr && frame->manager != nullptr ? frame->manager->getBackgroundColour()
                                                                      : juce::Colours::black;
    passes.bindWindow();
    glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void LoudnessEditorRenderer::showControlsOnly (const FrameInputs& in)
{
    // The controls stay, over the plain background.
    clearWindow();
    // Target 2 may still hold an older picture. With the road reset, showLastComposedFrame does
    // not bring it back until another frame has been composed there.
    lastRoad = ROAD_NONE;
    const auto [width, height] = in.getWindowSize();
    composeComponentLayer (in, (GLuint) passes.windowFrameBuffer, width, height);
    passes.bindWindow();
}

void LoudnessEditorRenderer::composeComponentLayer (const FrameInputs& in,
                                                    GLuint frameBuffer,
                                                    int width,
                                                    int height)
{
    if (in.componentLayer == nullptr || in.captureRun)
        return;
    componentLayerPass.compose (*in.componentLayer, frameBuffer, width, height);
}

// Needs updateRenderTargets to have run, since it copies the target sizes, and must come before
// the first pass, since the passes read their uniforms from here.
void LoudnessEditorRenderer::setFrameUniforms (const FrameInputs& in, PluginLookAndFeelManager& manager)
{
    const auto& params = *in.params;
    auto& u = passes.uniformInputs;
    u.renderTargetWidth = passes.renderTargetWidth.load();
    u.renderTargetHeight = passes.renderTargetHeight.load();
    u.timeMs = in.timeMs;
    u.plotRect = in.plotRect;
    u.plotCentre = in.plotCentre;
    u.mouseX = in.mouseX;
    u.mouseY = in.mouseY;
    u.editorWidth = (float) in.componentWidth;
    u.editorHeight = (float) in.componentHeight;
    for (int i = 0; i < 4; ++i)
        u.themeColours[(size_t) i] = rgbOf (manager.getColour (i));
    u.backgroundColour = rgbOf (manager.getBackgroundColour());
    u.preferDark = params.getBool (PARAM_BOOL_PREFER_DARK);
    u.deltaField = params.getBool (PARAM_BOOL_DELTA_FIELD);
    u.vibeCheck = params.getBool (PARAM_BOOL_VIBE_CHECK);
    u.breath = params.getBool (PARAM_BOOL_BREATH);
    u.milkMode = params.getBool (PARAM_BOOL_MILK_MODE);
    u.deltaX = params.getFloat (PARAM_FLOAT_DELTA_X);
    u.deltaY = params.getFloat (PARAM_FLOAT_DELTA_Y);
    u.deltaT = params.getFloat (PARAM_FLOAT_DELTA_T);
    u.shaderParam1 = params.getFloat (PARAM_FLOAT_SHADER_PARAM1);
    u.shaderParam2 = params.getFloat (PARAM_FLOAT_SHADER_PARAM2);
    u.shaderParam3 = params.getFloat (PARAM_FLOAT_SHADER_PARAM3);
    u.panelParam1 = params.getFloat (PARAM_FLOAT_PANEL_PARAM1);
    u.panelParam2 = params.getFloat (PARAM_FLOAT_PANEL_PARAM2);
    u.panelParam3 = params.getFloat (PARAM_FLOAT_PANEL_PARAM3);
    u.gainReduction = params.getFloat (PARAM_FLOAT_GAIN_REDUCTION);
    u.publishedShaderValue = in.publishedShaderValue;
    // A capture shows the finished picture from its first frame. The member itself is set, so
    // later frames stay at full strength as well.
    if (in.captureRun)
        fadeIn = 1.0f;
    u.fadeIn = fadeIn;
}

// Returns true whenever the frame can go on, including when no delta program is needed; false
// means a build was tried and failed. Later frames with the same rule find the program in its slot
// and return early.
bool LoudnessEditorRenderer::buildFrameDeltaProgram (const PluginParams& params)
{
    if (! params.getBool (PARAM_BOOL_DELTA_FIELD) && ! params.getBool (PARAM_BOOL_VIBE_CHECK))
        return true;
    const int rule = params.getInt (PARAM_INT_DELTA_FIELD_TYPE);
    if (rule < 0 || rule >= LoudnessShaderPrograms::numDeltaPrograms)
        return true; // the background pass draws nothing for a rule out of range, as it always has
    // The rule is an offset into a consecutive run of slots: rule 2 uses SLOT_DELTA_FIRST + 2. The
    // range check above keeps this from reaching a slot of another kind.
    const int slot = LoudnessShaderPrograms::SLOT_DELTA_FIRST + rule;
    if (passes.programs.getProgram (slot) != nullptr)
        return true;
    // Built before any pass runs, so a rule whose program does not build leaves no partial frame: from
    // here on the context counts as unusable and the editor shows the error text, as for a program that
    // failed when the context was made.
    const bool built = passes.programs.buildOnDemand (slot);
    programsBuilt = passes.programs.countBuilt();
    if (! built)
        glUnusable = true;
    return built;
}

bool LoudnessEditorRenderer::renderFrame (const FrameInputs& in)
{
    juce::ScopedNoDenormals noDenormals;
    const auto started = juce::Time::getHighResolutionTicks();
    // Points at the caller's object, so it is valid during this call alone; every way out below
    // sets it back to null.
    passes.frame = &in;
    // A frame composed off the window (outside JUCE's frame, with whatever framebuffer JUCE left bound)
    // keeps the window's framebuffer as the last frame in the window found it.
    if (! in.composeOnly)
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &passes.windowFrameBuffer);
    // The shared early exit. The pointer is reset after showControlsOnly because clearWindow takes
    // the background colour from it. A composeOnly frame leaves the window untouched.
    const auto drawNothing = [this, &in] {
        if (! in.composeOnly)
            showControlsOnly (in);
        passes.frame = nullptr;
        return false;
    };
    // Has to come before the first use of the manager and the parameters, which are dereferenced
    // without further checks from here on.
    if (! glReady.load() || glUnusable.load() || in.manager == nullptr || in.params == nullptr)
        return drawNothing();
    if (! buildFrameDeltaProgram (*in.params))
        return drawNothing();
    updateRenderTargets (in);
    // Zero when nothing has been built in this context so far, for instance because the window has
    // had no area yet.
    if (passes.vertexArray == 0)
        return drawNothing();

    glBindVertexArray (passes.vertexArray);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST); // the passes scissor where they need to
    const auto& params = *in.params;
    const bool milk = params.getBool (PARAM_BOOL_MILK_MODE);

    auto& manager = *in.manager;
    passes.panel = manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, true);
    const auto meter = manager.getTexture (PluginLookAndFeelManager::TEXTURE_METER, true);
    passes.panelTextureId = LoudnessPassContext::textureIdOf (passes.panel);
    passes.meterTextureId = LoudnessPassContext::textureIdOf (meter);
    // The passes need all three textures, so one missing ends the frame before anything is drawn.
    // updateRenderTargets asks the manager for its images, so releasing them here leads the next
    // frame into a full rebuild.
    if (passes.panelTextureId == 0 || passes.meterTextureId == 0 || hudPass.getTextureId() == 0)
    {
        manager.releaseOpenGLImages();
        glBindVertexArray (0);
        passes.panel = {};
        return drawNothing();
    }
    setFrameUniforms (in, manager);

    if (timeFrames.load() && timePasses.load())
    {
        for (auto& micros : lastPassMicros)
            micros = 0;
        // Finishes work queued earlier, so that it is not charged to this frame's first pass.
        glFinish();
        passMarkTicks = juce::Time::getHighResolutionTicks();
    }
    const auto [windowWidth, windowHeight] = in.getWindowSize();
    const int rtw = passes.renderTargetWidth.load(), rth = passes.renderTargetHeight.load();
    // The feedback pair swaps by index: with currentTarget 0 this frame draws into 0 and reads 1,
    // and the assignment near the end makes the next frame draw into 1 and read 0.
    const int current = passes.currentTarget, previous = 1 - current;

    if (! in.composeOnly)
        clearWindow();

    // With "milkMode" the raster items go into the texture the background reads this frame.
    if (milk)
        renderRasterPass (previous);
    renderBackgroundPass (current);
    // With "milkMode" on, the raster pass has already run at this point, so its time is counted
    // under the background and the raster mark that follows is close to zero.
    markPass (PASS_BACKGROUND);
    if (! milk)
        renderRasterPass (current);
    markPass (PASS_RASTER);
    // CPU work while the rasteriser draws the raster items: the threshold rectangles (which also finish
    // the renderers' texts) and the HUD layer, painted in software. The copy below waits for the
    // rasteriser; the rectangles are drawn and the layer copied in their places further on.
    thresholdPass.prepare (passes);
    hudPass.paint (passes);
    markPass (PASS_PREPARE);

    const bool panelOn = params.getFloat (PARAM_FLOAT_PANEL_PARAM1) > 0.0f;
    const bool deepTargets = passes.renderTargetBits.load() > 8;
    // Three cases go through target 2: more than 8 bits per channel, a capture, and a frame
    // composed off the window. An ordinary 8-bit frame goes straight to the window and saves a
    // copy.
    const bool throughTarget2 = deepTargets || in.captureRun || in.composeOnly;
    // Target 2 has the render-target size, the window its own. They differ when the window exceeds
    // the maximum texture size, and every later pass must use the size that belongs to the chosen
    // destination.
    const int composeWidth = throughTarget2 ? rtw : windowWidth;
    const int composeHeight = throughTarget2 ? rth : windowHeight;
    const int composeTarget = throughTarget2 ? 2 : LoudnessPassTarget::window;
    // Around the plot the window shows the plain background under the panel layer, the same every
    // frame while the background is plain and the panel program the embedded one: that part comes
    // from the panel pass's frame cache, and only the plot with the panel's fading edges is composed
    // anew. An 8-bit target 2 of the window's size composes the same way as the window (a frame the
    // editor composes off the window); a capture frame or a deeper target composes whole.
    const bool panelFactory = passes.programs.isFactoryProgram (LoudnessShaderPrograms::SLOT_PANEL);
    // The last two arguments come to two design units plus one pixel, negated: -3 at the design
    // width and -5 at twice that width.
    const auto composedPlot =
        passes.getPlotPixels (windowWidth,
                              windowHeight,
                              -(2.0f * (float) windowWidth / LoudnessCommonUniforms::designWidth + 1.0f),
                              -(2.0f * (float) windowHeight / LoudnessCommonUniforms::designHeight + 1.0f));
    // wasPlain describes the background pass that has just run, so this test must stay after it.
    // The sizes must be equal because the cached pixels are copied one to one. A panel program
    // other than the embedded one is accepted only while the panel is off. prepareFrameCache
    // stands last so that the cache is not touched when another condition already rules it out.
    const bool frameCached =
        backgroundPass.wasPlain() && ! milk &&
        (! throughTarget2 || (in.composeOnly && ! deepTargets && ! in.captureRun)) && windowWidth == rtw &&
        windowHeight == rth && (panelFactory || ! panelOn) && ! composedPlot.isEmpty() &&
        panelPass.prepareFrameCache (passes, windowWidth, windowHeight, panelOn, passes.panel, manager);
    if (frameCached)
    {
        const auto destination = passes.getTargetFrameBuffer (composeTarget);
        // The two copies complete each other: the cache fills everything outside composedPlot, the
        // fresh target everything inside. Both must use the same rectangle, or a seam of old
        // pixels would remain.
        passes.blitRegionsAround (
            panelPass.getFrameCacheFrameBuffer(), destination, windowWidth, windowHeight, composedPlot);
        passes.blitRegion (passes.frameBuffers[(size_t) current], destination, composedPlot);
    }
    else
    {
        blitRenderTarget (current, composeWidth, composeHeight, composeTarget);
    }
    // On the cached road the panel is already part of the copied surroundings, so the pass below
    // is limited to the plot; drawn everywhere, it would be blended over itself there.
    markPass (PASS_BLIT);
    if (panelOn)
        renderPanelPass (composeWidth,
                         composeHeight,
                         composeTarget,
                         frameCached ? composedPlot
                                     : juce::Rectangle<int> (0, 0, composeWidth, composeHeight));
    // Marked even when the panel is off, so the time of the skipped step does not end up in the
    // thresholds.
    markPass (PASS_PANEL);
    renderThresholdPass (composeWidth, composeHeight, composeTarget);
    markPass (PASS_THRESHOLDS);
    // Has no target argument because it brings the HUD's own layer up to date. The overlay pass is
    // constructed with the HUD pass and must run after it.
    renderHudPass();
    markPass (PASS_HUD);
    renderOverlayPass (composeWidth, composeHeight, composeTarget);
    markPass (PASS_OVERLAY);
    // Composed after all passes, so the controls lie on top, and before the copy to the window, so
    // they travel with target 2.
    composeComponentLayer (in, passes.getTargetFrameBuffer (composeTarget), composeWidth, composeHeight);
    markPass (PASS_CONTROLS);
    if (throughTarget2 && ! in.composeOnly)
        blitRenderTarget (2, windowWidth, windowHeight, LoudnessPassTarget::window);
    // composeOnly is tested first because such a frame also has throughTarget2 set.
    // showLastComposedFrame uses this value to decide whether target 2 can be shown.
    lastRoad = in.composeOnly ? ROAD_TARGET_2_ALONE : throughTarget2 ? ROAD_TARGET_2 : ROAD_WINDOW;
    // Follows the last write to the window, so the pixels read are those of the complete frame.
    if (! in.composeOnly)
        readBackWindow (windowWidth, windowHeight);

    passes.currentTarget = previous;
    // Raised after drawing, so the first frame of a context draws at 0, the second at 0.05 and the
    // third at 0.1. Frames that end early do not advance it.
    fadeIn = std::min (fadeIn + fadeStep, 1.0f);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    passes.bindWindow();
    // Without this wait the time below covers the work on this thread but not what the GPU still
    // has queued.
    if (timeFrames.load())
        glFinish();
    lastFrameMicros = (std::int64_t) (
        juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started) * 1.0e6);
    ++framesDrawn;
    passes.panel = {};
    passes.frame = nullptr;
    return true;
}

//==============================================================================
void LoudnessEditorRenderer::renderBackgroundPass (int target)
{
    backgroundPass.render (passes,
                           { target, passes.renderTargetWidth.load(), passes.renderTargetHeight.load(), {} });
}

void LoudnessEditorRenderer::renderRasterPass (int target)
{
    rasterPass.render (passes,
                       { target, passes.renderTargetWidth.load(), passes.renderTargetHeight.load(), {} });
    // An item with dots or a band builds its full raster program the first time it is drawn.
    programsBuilt = passes.programs.countBuilt();
}

void LoudnessEditorRenderer::renderPanelPass (int width, int height, int target, juce::Rectangle<int> within)
{
    panelPass.render (passes, { target, width, height, within });
}

void LoudnessEditorRenderer::renderThresholdPass (int width, int height, int target)
{
    thresholdPass.render (passes, { target, width, height, {} });
}

void LoudnessEditorRenderer::renderHudPass()
{
    hudPass.render (passes, {});
}

void LoudnessEditorRenderer::renderOverlayPass (int width, int height, int target)
{
    overlayPass.render (passes, { target, width, height, {} });
}

void LoudnessEditorRenderer::drawRasterItem (const LoudnessRasterItem& item)
{
    rasterPass.drawRasterItem (passes, item);
}

//==============================================================================
void LoudnessEditorRenderer::readBackWindow (int width, int height)
{
    // A request met by an empty window stays pending and is served by a later frame.
    if (! readbackRequested.load() || width <= 0 || height <= 0)
        return;
    // Four bytes for each pixel: a window of 800 x 600 needs 1,920,000 bytes. The slow read goes
    // into this local buffer, and the lock below is held just for the swap.
    std::vector<juce::uint8> pixels ((size_t) (width * height * 4));
    glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) passes.windowFrameBuffer);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const std::lock_guard lock (readbackMutex);
    readbackPixels.swap (pixels);
    readbackWidth = width;
    readbackHeight = height;
    readbackRequested = false;
}

// Charges a pass with the time since the previous mark, so marks must follow the order of the
// work. The wait makes that interval include the GPU's share, which also makes timed frames slower
// than ordinary ones.
void LoudnessEditorRenderer::markPass (int pass)
{
    if (! timeFrames.load() || ! timePasses.load())
        return;
    glFinish();
    const auto now = juce::Time::getHighResolutionTicks();
    lastPassMicros[(size_t) pass] =
        (std::int64_t) (juce::Time::highResolutionTicksToSeconds (now - passMarkTicks) * 1.0e6);
    passMarkTicks = now;
}

const char* LoudnessEditorRenderer::getTimedPassName (int pass) noexcept
{
    // The order must follow TimedPass, since the enum value is the index; a new pass needs its
    // name at the same position.
    static constexpr std::array<const char*, numTimedPasses> names { "background", "raster",  "prepare",
                                                                     "blit",       "panel",   "thresholds",
                                                                     "HUD",        "overlay", "controls" };
    return pass >= 0 && pass < numTimedPasses ? names[(size_t) pass] : "";
}

void LoudnessEditorRenderer::showLastComposedFrame (const FrameInputs& in)
{
    passes.frame = &in;
    // Taken anew because the framebuffer bound now may differ from the one the last frame in the
    // window found.
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &passes.windowFrameBuffer);
    const auto road = lastRoad.load();
    // After ROAD_WINDOW, target 2 was not part of the last frame and could hold an older picture,
    // so that road is refused here too.
    if (! glReady.load() || passes.frameBuffers[2] == 0 ||
        (road != ROAD_TARGET_2 && road != ROAD_TARGET_2_ALONE))
    {
        showControlsOnly (in);
        passes.frame = nullptr;
        return;
    }
    const auto [windowWidth, windowHeight] = in.getWindowSize();
    // lastRoad stays as it is, so the same composed frame can be shown again and again.
    blitRenderTarget (2, windowWidth, windowHeight, LoudnessPassTarget::window);
    readBackWindow (windowWidth, windowHeight);
    passes.bindWindow();
    passes.frame = nullptr;
}

juce::Image LoudnessEditorRenderer::takeWindowReadback()
{
    std::vector<juce::uint8> pixels;
    int w = 0, h = 0;
    {
        const std::lock_guard lock (readbackMutex);
        // The swap leaves the stored buffer empty while width and height stay. A second call
        // without a new read-back therefore fails the size check below and returns an invalid
        // image.
        pixels.swap (readbackPixels);
        w = readbackWidth;
        h = readbackHeight;
    }
    if (w <= 0 || h <= 0 || pixels.size() < (size_t) (w * h * 4))
        return {};
    // The image is not cleared at creation because the loops write every pixel. Alpha is dropped:
    // the fourth byte of each source pixel is skipped.
    juce::Image image (juce::Image::RGB, w, h, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    // Rows are flipped on the way. In an image 4 wide and 3 high, pixel x = 1 of the top row y = 0
    // comes from byte ((3 - 1 - 0) * 4 + 1) * 4 = 36, in the last row OpenGL delivered.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // OpenGL rows run from the bottom.
            const auto* p = pixels.data() + (size_t) (((h - 1 - y) * w + x) * 4);
            data.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
        }
    return image;
}
