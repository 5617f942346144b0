#include "loudness/gui/editor/LoudnessEditorRenderer.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/opengl/PluginOpenGL.h"
#include "framework/gui/opengl/PluginPaintHash.h"
#include "loudness/engine/LoudnessGlobals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace juce::gl;

namespace
{
/** Bytes of one data texel: RGBA, 32-bit float each. */
constexpr int texelBytes = 16;
/** Per frame the start-up fade rises by this much (20 frames to full). */
constexpr float fadeStep = 0.05f;

struct TargetFormat
{
    GLenum internalFormat;
    GLenum type;
    int bits;
};

TargetFormat getTargetFormat (int renderBpp)
{
    switch (LoudnessUserSettings::getRenderTargetBits (renderBpp))
    {
        case 16:
            return { GL_RGB16F, GL_FLOAT, 16 };
        case 32:
            return { GL_RGB32F, GL_FLOAT, 32 };
        default:
            return { GL_RGB8, GL_UNSIGNED_BYTE, 8 };
    }
}

std::array<float, 3> rgbOf (juce::Colour c)
{
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}

void clearGLErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {}
}

GLuint textureIdOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image);
    return frameBuffer != nullptr ? frameBuffer->getTextureID() : 0;
}

/** The four theme textures: the user's file when its flag is on, else the embedded image. True when
    any was rebuilt. Needs a current context. */
bool loadThemeTextures (PluginLookAndFeelManager& manager)
{
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        return false;
    const auto settings = LoudnessGlobals::getUserSettings().getValues();
    struct Entry
    {
        const juce::String& file;
        bool external;
        const char* resource;
        int width, height;
    };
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

LoudnessEditorRenderer::~LoudnessEditorRenderer() = default;

GLuint LoudnessEditorRenderer::getColourTexture (int target) const noexcept
{
    return target >= 0 && target < numTargets ? colourTextures[(size_t) target] : 0;
}

GLuint LoudnessEditorRenderer::getFrameBuffer (int target) const noexcept
{
    return target >= 0 && target < numTargets ? frameBuffers[(size_t) target] : 0;
}

//==============================================================================
bool LoudnessEditorRenderer::contextCreated()
{
    const bool ready = PluginOpenGL::checkCapabilities (glVersion, maxTextureSize);
    glReady = ready;
    if (! ready)
        return false;
    programsBuilt = programs.load (context, LoudnessShaderPrograms::getDocument(), glVersion);
    ++programBuilds;
    fadeIn = 0.0f;
    return true;
}

void LoudnessEditorRenderer::contextClosing()
{
    const std::lock_guard lock (rendererMutex);
    for (auto* r : renderers)
        r->openGLContextClosing();
    hudImage = {};
    hudValid = false;
    deleteTargets();
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (indexBuffer != 0)
        glDeleteBuffers (1, &indexBuffer);
    vertexArray = vertexBuffer = indexBuffer = 0;
    vertexBufferSize = indexBufferSize = 0;
    programs.release();
    programsBuilt = 0;
    glReady = false;
    renderTargetWidth = renderTargetHeight = 0;
    renderTargetBits = 0;
}

void LoudnessEditorRenderer::deleteTargets()
{
    for (size_t i = 0; i < (size_t) numTargets; ++i)
    {
        if (colourTextures[i] != 0)
            glDeleteTextures (1, &colourTextures[i]);
        if (frameBuffers[i] != 0)
            glDeleteFramebuffers (1, &frameBuffers[i]);
        colourTextures[i] = frameBuffers[i] = 0;
    }
    if (backgroundCacheTexture != 0)
        glDeleteTextures (1, &backgroundCacheTexture);
    if (backgroundCacheFrameBuffer != 0)
        glDeleteFramebuffers (1, &backgroundCacheFrameBuffer);
    backgroundCacheTexture = backgroundCacheFrameBuffer = 0;
    backgroundCacheValid = false;
    backgroundCachePanel = {};
    deleteFrameCache();
    if (dataTexture != 0)
        glDeleteTextures (1, &dataTexture);
    if (dataBuffer != 0)
        glDeleteBuffers (1, &dataBuffer);
    dataTexture = dataBuffer = 0;
}

//==============================================================================
void LoudnessEditorRenderer::addRenderer (Renderer* renderer)
{
    if (renderer == nullptr)
        return;
    const std::lock_guard lock (rendererMutex);
    renderers.push_back (renderer);
}

void LoudnessEditorRenderer::removeRenderer (Renderer* renderer)
{
    const std::lock_guard lock (rendererMutex);
    renderers.remove (renderer);
}

void LoudnessEditorRenderer::broadcastStatus (const std::string& text)
{
    const std::lock_guard lock (rendererMutex);
    for (auto* r : renderers)
        r->setStatusText (std::string (text));
}

//==============================================================================
void LoudnessEditorRenderer::updateRenderTargets (const FrameInputs& in)
{
    auto& manager = *in.manager;
    const int wantedWidth = std::min ((int) (in.componentWidth * in.renderingScale), maxTextureSize);
    const int wantedHeight = std::min ((int) (in.componentHeight * in.renderingScale), maxTextureSize);
    const auto format = getTargetFormat (in.renderBpp);

    const bool current = manager.hasOpenGLImages() && wantedWidth == renderTargetWidth.load() &&
                         wantedHeight == renderTargetHeight.load() &&
                         format.bits == renderTargetBits.load() && vertexArray != 0;
    if (! current && wantedWidth > 0 && wantedHeight > 0)
    {
        if (vertexArray != 0)
            glDeleteVertexArrays (1, &vertexArray);
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);

        if (vertexBuffer != 0)
            glDeleteBuffers (1, &vertexBuffer);
        if (indexBuffer != 0)
            glDeleteBuffers (1, &indexBuffer);
        glGenBuffers (1, &vertexBuffer);
        glGenBuffers (1, &indexBuffer);
        vertexBufferSize = indexBufferSize = 0;
        quads.reset (false);

        deleteTargets();
        const auto background = manager.getBackgroundColour();
        const auto makeTarget = [&] (GLuint& texture, GLuint& frameBuffer) {
            glGenTextures (1, &texture);
            glBindTexture (GL_TEXTURE_2D, texture);
            glTexImage2D (GL_TEXTURE_2D,
                          0,
                          (GLint) format.internalFormat,
                          wantedWidth,
                          wantedHeight,
                          0,
                          GL_RGB,
                          format.type,
                          nullptr);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glGenFramebuffers (1, &frameBuffer);
            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glClearColor (
                background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(), 1.0f);
            glClear (GL_COLOR_BUFFER_BIT);
        };
        for (size_t i = 0; i < (size_t) numTargets; ++i)
            makeTarget (colourTextures[i], frameBuffers[i]);
        makeTarget (backgroundCacheTexture, backgroundCacheFrameBuffer);
        backgroundCacheValid = false;
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
        glBindTexture (GL_TEXTURE_2D, 0);
        renderTargetWidth = wantedWidth;
        renderTargetHeight = wantedHeight;
        renderTargetBits = format.bits;
        targetInternalFormat = format.internalFormat;
        quads.width = wantedWidth;
        quads.height = wantedHeight;

        glGenBuffers (1, &dataBuffer);
        glBindBuffer (GL_TEXTURE_BUFFER, dataBuffer);
        glBufferData (GL_TEXTURE_BUFFER,
                      (GLsizeiptr) dataRowCapacity * wantedWidth * texelBytes,
                      nullptr,
                      GL_DYNAMIC_DRAW);
        glGenTextures (1, &dataTexture);
        glBindTexture (GL_TEXTURE_BUFFER, dataTexture);
        glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, dataBuffer);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
        ++dataBufferGeneration;

        hudValid = false;
        hudImage = juce::Image (juce::Image::ARGB,
                                std::max (1, in.componentWidth),
                                std::max (1, in.componentHeight),
                                true,
                                juce::OpenGLImageType());
        manager.releaseOpenGLImages();
        ++targetRebuilds;
        refreshRequested = true;
    }
    if (loadThemeTextures (manager))
        refreshRequested = true;
}

//==============================================================================
void LoudnessEditorRenderer::clearWindow()
{
    const auto colour = frame != nullptr && frame->manager != nullptr ? frame->manager->getBackgroundColour()
                                                                      : juce::Colours::black;
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
    glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    lastRoad = ROAD_NONE;
}

void LoudnessEditorRenderer::renderFrame (const FrameInputs& in)
{
    juce::ScopedNoDenormals noDenormals;
    const auto started = juce::Time::getHighResolutionTicks();
    frame = &in;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &windowFrameBuffer);
    if (! glReady.load() || in.manager == nullptr || in.params == nullptr)
    {
        clearWindow();
        frame = nullptr;
        return;
    }
    updateRenderTargets (in);
    if (vertexArray == 0)
    {
        clearWindow();
        frame = nullptr;
        return;
    }

    glBindVertexArray (vertexArray);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST); // the passes scissor where they need to
    const auto& params = *in.params;
    const bool deltaOn = params.getBool (PARAM_BOOL_DELTA_FIELD) || params.getBool (PARAM_BOOL_VIBE_CHECK);
    const int deltaType = params.getInt (PARAM_INT_DELTA_FIELD_TYPE);
    const bool milk = params.getBool (PARAM_BOOL_MILK_MODE);

    auto& manager = *in.manager;
    const auto panel = manager.getTexture (PluginLookAndFeelManager::TEXTURE_PANEL, true);
    const auto meter = manager.getTexture (PluginLookAndFeelManager::TEXTURE_METER, true);
    panelTextureId = textureIdOf (panel);
    meterTextureId = textureIdOf (meter);
    if (panelTextureId == 0 || meterTextureId == 0 || textureIdOf (hudImage) == 0)
    {
        manager.releaseOpenGLImages();
        clearWindow();
        glBindVertexArray (0);
        frame = nullptr;
        return;
    }

    // The uniforms' inputs that stay the same through the frame.
    auto& u = uniformInputs;
    u.renderTargetWidth = renderTargetWidth.load();
    u.renderTargetHeight = renderTargetHeight.load();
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
    u.milkMode = milk;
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
    if (in.captureRun)
        fadeIn = 1.0f;
    u.fadeIn = fadeIn;

    if (timeFrames.load() && timePasses.load())
    {
        for (auto& micros : lastPassMicros)
            micros = 0;
        glFinish();
        passMarkTicks = juce::Time::getHighResolutionTicks();
    }
    const int windowWidth = (int) (in.componentWidth * in.renderingScale);
    const int windowHeight = (int) (in.componentHeight * in.renderingScale);
    const int rtw = renderTargetWidth.load(), rth = renderTargetHeight.load();
    const int current = currentTarget, previous = 1 - current;

    clearWindow();

    if (milk)
        renderRasterPass (previous);

    // Background: the previous frame (unit 0) through the delta or no-delta program.
    bindTarget (current, rtw, rth);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, colourTextures[(size_t) previous]);
    glDisable (GL_BLEND);
    const int backgroundSlot = deltaOn
                                   ? (deltaType >= 0 && deltaType < LoudnessShaderPrograms::numDeltaPrograms
                                          ? LoudnessShaderPrograms::SLOT_DELTA_FIRST + deltaType
                                          : -1)
                                   : (int) LoudnessShaderPrograms::SLOT_NODELTA;
    const bool plainBackground =
        shortcutsEnabled.load() && backgroundSlot == LoudnessShaderPrograms::SLOT_NODELTA &&
        programs.getProgram (backgroundSlot) != nullptr && programs.isFactoryProgram (backgroundSlot);
    if (plainBackground)
    {
        // Outside the plot the program writes the transparent background colour: a clear does that
        // without running a fragment. Inside, what it writes depends only on the panel texture, the
        // colours and the plot: it runs when one of them changed, into the cache, and every frame
        // copies the plot from there.
        const auto plotArea = getPlotPixels (rtw, rth, -1.0f, -1.0f);
        const auto key = getLayerKey (rtw, rth, panel, manager, false);
        if (! backgroundCacheValid || key != backgroundCacheKey ||
            panel.getPixelData() != backgroundCachePanel.getPixelData())
        {
            bindTarget (-2, rtw, rth);
            glClearColor (u.backgroundColour[0], u.backgroundColour[1], u.backgroundColour[2], 0.0f);
            glClear (GL_COLOR_BUFFER_BIT);
            drawFullScreenWithin (backgroundSlot, rtw, rth, plotArea);
            backgroundCacheKey = key;
            backgroundCachePanel = panel; // held: its texture name cannot be reused while the key uses it
            backgroundCacheValid = true;
            ++backgroundCacheBuilds;
        }
        bindTarget (current, rtw, rth);
        glClearColor (u.backgroundColour[0], u.backgroundColour[1], u.backgroundColour[2], 0.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        if (! plotArea.isEmpty())
        {
            glBindFramebuffer (GL_READ_FRAMEBUFFER, backgroundCacheFrameBuffer);
            glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[(size_t) current]);
            glBlitFramebuffer (plotArea.getX(),
                               plotArea.getY(),
                               plotArea.getRight(),
                               plotArea.getBottom(),
                               plotArea.getX(),
                               plotArea.getY(),
                               plotArea.getRight(),
                               plotArea.getBottom(),
                               GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
            bindTarget (current, rtw, rth);
        }
    }
    else
    {
        drawFullScreen (backgroundSlot, rtw, rth);
    }
    lastBackgroundTarget = current;
    markPass (PASS_BACKGROUND);

    if (! milk)
        renderRasterPass (current);
    markPass (PASS_RASTER);

    const bool panelOn = params.getFloat (PARAM_FLOAT_PANEL_PARAM1) > 0.0f;
    const bool throughTarget2 = renderTargetBits.load() > 8 || in.captureRun;
    const int composeWidth = throughTarget2 ? rtw : windowWidth;
    const int composeHeight = throughTarget2 ? rth : windowHeight;
    const int composeTarget = throughTarget2 ? 2 : -1;
    // Around the plot the window shows the plain background under the panel layer, the same every
    // frame while the background is plain and the panel program the embedded one: that part comes
    // from the frame cache, and only the plot with the panel's fading edges is composed anew.
    const bool panelFactory = programs.isFactoryProgram (LoudnessShaderPrograms::SLOT_PANEL);
    const auto composedPlot =
        getPlotPixels (windowWidth,
                       windowHeight,
                       -(2.0f * (float) windowWidth / LoudnessCommonUniforms::designWidth + 1.0f),
                       -(2.0f * (float) windowHeight / LoudnessCommonUniforms::designHeight + 1.0f));
    const bool frameCached = plainBackground && ! milk && ! throughTarget2 && windowWidth == rtw &&
                             windowHeight == rth && (panelFactory || ! panelOn) && ! composedPlot.isEmpty() &&
                             prepareFrameCache (windowWidth, windowHeight, panelOn, panel, manager);
    if (frameCached)
    {
        blitRegionsAround (
            frameCacheFrameBuffer, (GLuint) windowFrameBuffer, windowWidth, windowHeight, composedPlot);
        blitRegion (frameBuffers[(size_t) current], (GLuint) windowFrameBuffer, composedPlot);
    }
    else
    {
        blit (current, composeWidth, composeHeight, composeTarget);
    }
    markPass (PASS_BLIT);
    if (panelOn)
        renderPanelPass (composeWidth,
                         composeHeight,
                         composeTarget,
                         frameCached ? composedPlot
                                     : juce::Rectangle<int> (0, 0, composeWidth, composeHeight));
    markPass (PASS_PANEL);
    renderThresholdPass (composeWidth, composeHeight, composeTarget);
    markPass (PASS_THRESHOLDS);
    renderHudPass();
    markPass (PASS_HUD);
    renderOverlayPass (composeWidth, composeHeight, composeTarget);
    markPass (PASS_OVERLAY);
    if (throughTarget2)
        blit (2, windowWidth, windowHeight, -1);
    lastRoad = throughTarget2 ? ROAD_TARGET_2 : ROAD_WINDOW;

    if (readbackRequested.load() && windowWidth > 0 && windowHeight > 0)
    {
        std::vector<juce::uint8> pixels ((size_t) (windowWidth * windowHeight * 4));
        glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) windowFrameBuffer);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const std::lock_guard lock (readbackMutex);
        readbackPixels.swap (pixels);
        readbackWidth = windowWidth;
        readbackHeight = windowHeight;
        readbackRequested = false;
    }

    currentTarget = previous;
    fadeIn = std::min (fadeIn + fadeStep, 1.0f);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
    if (timeFrames.load())
        glFinish();
    lastFrameMicros = (std::int64_t) (
        juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started) * 1.0e6);
    ++framesDrawn;
    frame = nullptr;
}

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
    static constexpr std::array<const char*, numTimedPasses> names { "background", "raster",     "blit",
                                                                     "panel",      "thresholds", "HUD",
                                                                     "overlay" };
    return pass >= 0 && pass < numTimedPasses ? names[(size_t) pass] : "";
}

void LoudnessEditorRenderer::showLastComposedFrame (const FrameInputs& in)
{
    frame = &in;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &windowFrameBuffer);
    if (! glReady.load() || frameBuffers[2] == 0 || lastRoad.load() != ROAD_TARGET_2)
    {
        clearWindow();
        frame = nullptr;
        return;
    }
    blit (
        2, (int) (in.componentWidth * in.renderingScale), (int) (in.componentHeight * in.renderingScale), -1);
    frame = nullptr;
}

juce::Image LoudnessEditorRenderer::takeWindowReadback()
{
    std::vector<juce::uint8> pixels;
    int w = 0, h = 0;
    {
        const std::lock_guard lock (readbackMutex);
        pixels.swap (readbackPixels);
        w = readbackWidth;
        h = readbackHeight;
    }
    if (w <= 0 || h <= 0 || pixels.size() < (size_t) (w * h * 4))
        return {};
    juce::Image image (juce::Image::RGB, w, h, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // OpenGL rows run from the bottom.
            const auto* p = pixels.data() + (size_t) (((h - 1 - y) * w + x) * 4);
            data.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
        }
    return image;
}

//==============================================================================
void LoudnessEditorRenderer::bindTarget (int target, int width, int height)
{
    glBindFramebuffer (GL_FRAMEBUFFER,
                       target == -3   ? frameCacheFrameBuffer
                       : target == -2 ? backgroundCacheFrameBuffer
                       : target < 0   ? (GLuint) windowFrameBuffer
                                      : frameBuffers[(size_t) target]);
    glViewport (0, 0, width, height);
}

std::uint64_t LoudnessEditorRenderer::getLayerKey (
    int width, int height, const juce::Image& panel, PluginLookAndFeelManager& manager, bool withPanelLayer)
{
    // Everything the no-delta program reads but the clock: the target, the plot, the two colours and
    // the panel texture (its name, and the manager's version of it); with the panel layer, its
    // parameters too.
    auto inputs = uniformInputs;
    inputs.width = width;
    inputs.height = height;
    const auto v = LoudnessCommonUniforms::compute (inputs);
    PluginPaintHash key ({ 0, 0, width, height });
    key.addValues ({ v.resolution[0],
                     v.resolution[1],
                     v.hud[0],
                     v.hud[1],
                     v.hud[2],
                     v.hud[3],
                     v.themeParam[0],
                     v.themeParam[1],
                     v.background[0],
                     v.background[1],
                     v.background[2],
                     v.background[3],
                     v.foreground[0],
                     v.foreground[1],
                     v.foreground[2],
                     v.foreground[3] });
    key.addValue ((std::uint64_t) textureIdOf (panel));
    key.addValue (manager.getTextureVersion (PluginLookAndFeelManager::TEXTURE_PANEL));
    if (withPanelLayer)
        key.addValues ({ 1.0f, v.panelParam[0], v.panelParam[1], v.panelParam[2], v.panelParam[3] });
    return key.getHash();
}

void LoudnessEditorRenderer::blit (int source, int width, int height, int destination)
{
    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[(size_t) source]);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER,
                       destination < 0 ? (GLuint) windowFrameBuffer : frameBuffers[(size_t) destination]);
    glBlitFramebuffer (0,
                       0,
                       renderTargetWidth.load(),
                       renderTargetHeight.load(),
                       0,
                       0,
                       width,
                       height,
                       GL_COLOR_BUFFER_BIT,
                       GL_LINEAR);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}

void LoudnessEditorRenderer::setCommon (
    const ShaderUniforms& uniforms, int width, int height, float bar, float dotted, float factor, bool noFill)
{
    auto& u = uniformInputs;
    u.width = width;
    u.height = height;
    u.barFlag = bar;
    u.dottedFlag = dotted;
    u.factor = factor;
    u.noFill = noFill;
    uniforms.setCommon (LoudnessCommonUniforms::compute (u), 0, 1, 2);
}

void LoudnessEditorRenderer::drawFullScreen (int slot, int width, int height)
{
    auto* program = programs.getProgram (slot);
    if (program == nullptr)
        return;
    program->use();
    setCommon (*programs.getUniforms (slot), width, height, 0.0f, 0.0f, 1.0f, false);
    quads.reset (true);
    drawQuads (programs.getAttributes (slot));
}

void LoudnessEditorRenderer::drawFullScreenWithin (int slot, int width, int height, juce::Rectangle<int> area)
{
    area = area.getIntersection ({ 0, 0, width, height });
    if (area.isEmpty())
        return;
    glEnable (GL_SCISSOR_TEST);
    glScissor (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    drawFullScreen (slot, width, height);
    glDisable (GL_SCISSOR_TEST);
}

void LoudnessEditorRenderer::drawFullScreenAround (
    int slot, int width, int height, juce::Rectangle<int> hole, juce::Rectangle<int> within)
{
    within = within.getIntersection ({ 0, 0, width, height });
    if (within == juce::Rectangle<int> (0, 0, width, height) && hole.getIntersection (within).isEmpty())
    {
        drawFullScreen (slot, width, height);
        return;
    }
    for (const auto& strip : getStripsAround (within, hole))
        drawFullScreenWithin (slot, width, height, strip);
}

juce::Rectangle<int>
LoudnessEditorRenderer::getPlotPixels (int width, int height, float insetX, float insetY) const
{
    const auto& r = uniformInputs.plotRect; // render-target pixels, y from the top
    const float sx = (float) width / (float) std::max (1, uniformInputs.renderTargetWidth);
    const float sy = (float) height / (float) std::max (1, uniformInputs.renderTargetHeight);
    const float left = r[0] * sx + insetX, right = (r[0] + r[2]) * sx - insetX;
    const float bottom = (float) height - (r[1] + r[3]) * sy + insetY,
                top = (float) height - r[1] * sy - insetY;
    if (! (right > left && top > bottom))
        return {};
    const bool grow = insetX < 0.0f || insetY < 0.0f;
    const auto x0 = grow ? (int) std::floor (left) - 1 : (int) std::ceil (left) + 1;
    const auto x1 = grow ? (int) std::ceil (right) + 1 : (int) std::floor (right) - 1;
    const auto y0 = grow ? (int) std::floor (bottom) - 1 : (int) std::ceil (bottom) + 1;
    const auto y1 = grow ? (int) std::ceil (top) + 1 : (int) std::floor (top) - 1;
    if (x1 <= x0 || y1 <= y0)
        return {};
    return juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection ({ 0, 0, width, height });
}

void LoudnessEditorRenderer::drawQuads (const ShaderAttributes* attributes)
{
    if (attributes == nullptr)
        return;
    quads.draw (vertexBuffer,
                indexBuffer,
                vertexBufferSize,
                indexBufferSize,
                attributes->get<PluginGLVertexBuffer::Attributes>());
}

//==============================================================================
void LoudnessEditorRenderer::renderRasterPass (int target)
{
    const int rtw = renderTargetWidth.load(), rth = renderTargetHeight.load();
    bindTarget (target, rtw, rth);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, dataTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    dataRowsUsed = 0;
    {
        const std::lock_guard lock (rendererMutex);
        for (auto* r : renderers)
            r->drawRasterFX ((int) meterTextureId, (int) dataTexture);
    }
    glDisable (GL_BLEND);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}

void LoudnessEditorRenderer::drawRasterItem (const LoudnessRasterItem& item)
{
    const int row = dataRowsUsed++;
    if (row >= dataRowCapacity || dataBuffer == 0)
        return;
    const int rtw = renderTargetWidth.load(), rth = renderTargetHeight.load();
    // No more texels than a row holds: a wider item would write into the next item's row.
    const int buckets = juce::jlimit (0, rtw, (int) item.bucketCount);
    if (item.hasData && item.data != nullptr && buckets > 0)
    {
        glBindBuffer (GL_TEXTURE_BUFFER, dataBuffer);
        glBufferSubData (GL_TEXTURE_BUFFER,
                         (GLintptr) row * rtw * texelBytes,
                         (GLsizeiptr) buckets * texelBytes,
                         item.data);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
    }
    const int slot = LoudnessShaderPrograms::getRasterSlot (item.rotated, item.unmirrored);
    auto* program = programs.getProgram (slot);
    if (program == nullptr)
        return;
    program->use();
    const auto& uniforms = *programs.getUniforms (slot);
    const bool bar =
        frame != nullptr && frame->params != nullptr && frame->params->getBool (PARAM_BOOL_BAR_MODE);
    setCommon (uniforms, rtw, rth, bar ? 1.0f : 0.0f, item.dotted ? 1.0f : 0.0f, item.factor, item.noFill);
    const auto& o = item.overscan;
    const auto& i = item.inner;
    const auto& outer = item.outer[2] > 0.0f && item.outer[3] > 0.0f ? item.outer : item.inner;
    uniforms.set (ShaderUniforms::RECT_OVERSCAN, o[0], o[1], o[2], o[3]);
    uniforms.set (ShaderUniforms::RECT_INNER, i[0], i[1], i[2], i[3]);
    uniforms.set (ShaderUniforms::RECT_OUTER, outer[0], outer[1], outer[2], outer[3]);
    uniforms.set (ShaderUniforms::BAND_BOUNDS,
                  item.bandBounds[0],
                  item.bandBounds[1],
                  item.bandOn ? 1.0f : 0.0f,
                  item.bandAcrossX ? 1.0f : 0.0f);
    const auto band = item.bandOn ? item.bandColour : juce::Colours::transparentBlack;
    uniforms.set (ShaderUniforms::BAND_COLOR,
                  band.getFloatRed(),
                  band.getFloatGreen(),
                  band.getFloatBlue(),
                  band.getFloatAlpha());
    uniforms.set (ShaderUniforms::TRACE_PARAM, item.newestDot ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    quads.reset (false);
    quads.addRect ({ o[0], o[1], o[2], o[3] }, item.colour, row, (float) buckets, item.bucketOffset);
    drawQuads (programs.getAttributes (slot));
}

bool LoudnessEditorRenderer::prepareFrameCache (
    int width, int height, bool panelOn, const juce::Image& panel, PluginLookAndFeelManager& manager)
{
    // The cache composes as the window does: both must be 8 bits a channel.
    if (windowFormatFrameBuffer != windowFrameBuffer)
    {
        deleteFrameCache(); // made for the last window's format
        windowFormatFrameBuffer = windowFrameBuffer;
        GLint bits[4] {};
        const GLenum attachment =
            windowFrameBuffer == 0 ? (GLenum) GL_BACK_LEFT : (GLenum) GL_COLOR_ATTACHMENT0;
        const GLenum names[] = { GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE };
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
        for (int i = 0; i < 4; ++i)
            glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, attachment, names[i], &bits[i]);
        windowIs8Bit = bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && (bits[3] == 8 || bits[3] == 0);
        windowHasAlpha = bits[3] == 8;
        clearGLErrors();
    }
    if (! windowIs8Bit)
        return false;

    const auto key = getLayerKey (width, height, panel, manager, panelOn);
    if (frameCacheValid && key == frameCacheKey && frameCacheWidth == width && frameCacheHeight == height &&
        (! panelOn || panel.getPixelData() == frameCachePanel.getPixelData()))
        return true;

    if (frameCacheWidth != width || frameCacheHeight != height || frameCacheTexture == 0)
    {
        deleteFrameCache();
        glGenTextures (1, &frameCacheTexture);
        glBindTexture (GL_TEXTURE_2D, frameCacheTexture);
        glTexImage2D (GL_TEXTURE_2D,
                      0,
                      windowHasAlpha ? GL_RGBA8 : GL_RGB8,
                      width,
                      height,
                      0,
                      windowHasAlpha ? GL_RGBA : GL_RGB,
                      GL_UNSIGNED_BYTE,
                      nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (1, &frameCacheFrameBuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, frameCacheFrameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameCacheTexture, 0);
        const bool complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
        if (! complete)
        {
            deleteFrameCache();
            return false;
        }
        frameCacheWidth = width;
        frameCacheHeight = height;
    }
    // What the window gets around the plot: the target's plain background (opaque, as a blit of the
    // RGB target leaves it), then the panel layer.
    bindTarget (-3, width, height);
    const auto& u = uniformInputs;
    glClearColor (u.backgroundColour[0], u.backgroundColour[1], u.backgroundColour[2], 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    if (panelOn)
        renderPanelPass (width, height, -3, { 0, 0, width, height });
    frameCacheKey = key;
    frameCachePanel = panel;
    frameCacheValid = true;
    ++frameCacheBuilds;
    return true;
}

void LoudnessEditorRenderer::deleteFrameCache()
{
    if (frameCacheTexture != 0)
        glDeleteTextures (1, &frameCacheTexture);
    if (frameCacheFrameBuffer != 0)
        glDeleteFramebuffers (1, &frameCacheFrameBuffer);
    frameCacheTexture = frameCacheFrameBuffer = 0;
    frameCacheWidth = frameCacheHeight = 0;
    frameCacheValid = false;
    frameCachePanel = {};
}

void LoudnessEditorRenderer::blitRegion (GLuint source, GLuint destination, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    glBindFramebuffer (GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, destination);
    glBlitFramebuffer (area.getX(),
                       area.getY(),
                       area.getRight(),
                       area.getBottom(),
                       area.getX(),
                       area.getY(),
                       area.getRight(),
                       area.getBottom(),
                       GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}

void LoudnessEditorRenderer::blitRegionsAround (
    GLuint source, GLuint destination, int width, int height, juce::Rectangle<int> hole)
{
    for (const auto& strip : getStripsAround ({ 0, 0, width, height }, hole))
        blitRegion (source, destination, strip);
}

std::array<juce::Rectangle<int>, 4>
LoudnessEditorRenderer::getStripsAround (juce::Rectangle<int> area, juce::Rectangle<int> hole) noexcept
{
    hole = hole.getIntersection (area);
    if (hole.isEmpty())
        return { area, {}, {}, {} };
    return { juce::Rectangle<int> (area.getX(), area.getY(), hole.getX() - area.getX(), area.getHeight()),
             juce::Rectangle<int> (
                 hole.getRight(), area.getY(), area.getRight() - hole.getRight(), area.getHeight()),
             juce::Rectangle<int> (hole.getX(), area.getY(), hole.getWidth(), hole.getY() - area.getY()),
             juce::Rectangle<int> (
                 hole.getX(), hole.getBottom(), hole.getWidth(), area.getBottom() - hole.getBottom()) };
}

void LoudnessEditorRenderer::renderPanelPass (int width, int height, int target, juce::Rectangle<int> within)
{
    bindTarget (target, width, height);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Units as the background pass left them: 2 meter, 1 panel, 0 the previous frame.
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, colourTextures[(size_t) (1 - currentTarget)]);
    // Inside the plot, beyond its fading edges, the embedded panel program writes alpha 0, which leaves
    // the pixel as it was: that part is not drawn. A plot of no size takes the panel everywhere, and so
    // does a program from a user's document.
    const auto& plot = uniformInputs.plotRect;
    const bool hasPlot = plot[2] > 0.0f && plot[3] > 0.0f && shortcutsEnabled.load() &&
                         programs.isFactoryProgram (LoudnessShaderPrograms::SLOT_PANEL);
    const float edgeX = 2.0f * (float) width / LoudnessCommonUniforms::designWidth;
    const float edgeY = 2.0f * (float) height / LoudnessCommonUniforms::designHeight;
    drawFullScreenAround (LoudnessShaderPrograms::SLOT_PANEL,
                          width,
                          height,
                          hasPlot ? getPlotPixels (width, height, edgeX, edgeY) : juce::Rectangle<int>(),
                          within);
    ++panelPasses;
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}

void LoudnessEditorRenderer::renderThresholdPass (int width, int height, int target)
{
    auto* program = programs.getProgram (LoudnessShaderPrograms::SLOT_THRESHOLD);
    if (program == nullptr)
        return;
    bindTarget (target, width, height);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, meterTextureId);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program->use();
    setCommon (*programs.getUniforms (LoudnessShaderPrograms::SLOT_THRESHOLD),
               width,
               height,
               0.0f,
               0.0f,
               1.0f,
               false);
    quads.reset (false);
    {
        const std::lock_guard lock (rendererMutex);
        for (auto* r : renderers)
            r->renderThresholds();
        drawQuads (programs.getAttributes (LoudnessShaderPrograms::SLOT_THRESHOLD));
    }
    glDisable (GL_BLEND);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}

void LoudnessEditorRenderer::renderHudPass()
{
    const std::lock_guard lock (rendererMutex);
    // Most frames paint the HUD exactly as the last one did (the axes and labels move only with the
    // view, the texts with the values they show): a probe pass hashes what the renderers would paint,
    // and a layer painted from the same calls is kept as it is.
    const auto bounds = hudImage.getBounds();
    PluginPaintHash probe (bounds);
    {
        juce::Graphics g (probe);
        for (auto* r : renderers)
            r->renderHud (g);
    }
    if (hudValid && shortcutsEnabled.load() && probe.isRepeatable() && probe.getHash() == hudHash)
    {
        ++hudFramesKept;
        return;
    }
    // Cleared on the GPU: clearing through the image's bitmap data would read the layer back and upload it.
    if (auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (hudImage))
        frameBuffer->clear (juce::Colours::transparentBlack);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
    {
        juce::Graphics image (hudImage);
        // The hash kept is that of the calls that painted the layer, whatever the probe saw.
        PluginPaintHash painter (bounds, &image.getInternalContext());
        {
            juce::Graphics g (painter);
            for (auto* r : renderers)
                r->renderHud (g);
        }
        hudHash = painter.getHash();
        hudValid = painter.isRepeatable();
    }
    // JUCE's painting into the image used GL state of its own.
    glBindVertexArray (vertexArray);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST);
}

void LoudnessEditorRenderer::renderOverlayPass (int width, int height, int target)
{
    bindTarget (target, width, height);
    const auto hud = textureIdOf (hudImage);
    for (const GLenum unit : { GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0 })
    {
        glActiveTexture (unit);
        glBindTexture (GL_TEXTURE_2D, hud);
    }
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The HUD paints inside the plot only; elsewhere the layer is transparent and composing it changes
    // nothing.
    if (shortcutsEnabled.load() && programs.isFactoryProgram (LoudnessShaderPrograms::SLOT_OVERLAY))
        drawFullScreenWithin (
            LoudnessShaderPrograms::SLOT_OVERLAY, width, height, getPlotPixels (width, height, -1.0f, -1.0f));
    else
        drawFullScreen (LoudnessShaderPrograms::SLOT_OVERLAY, width, height);
    glDisable (GL_BLEND);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}
