/*
 * Draws the panel layer around the plot, either into a frame target or into a cache of what the
 * window shows there. Both routes go through drawLayer, which binds the textures, blends and
 * leaves the window bound. prepareFrameCache checks the window's format, then compares the inputs
 * with those of the last build and redraws the cache when they differ. Rebuilding the targets
 * drops the cache, but the window format already found is kept.
 */
#include "loudness/gui/editor/passes/LoudnessPanelPass.h"

#include "loudness/gui/editor/passes/LoudnessPassContext.h"

using namespace juce::gl;

namespace
{
// glGetError hands back one flag a call, so it is repeated until none is left; the limit ends the
// loop where a lost context keeps reporting errors.
void clearGLErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {}
}
} // namespace

void LoudnessPanelPass::targetsRebuilt (LoudnessPassContext&)
{
    release();
}

// The zero size and the cleared flag each make the next prepareFrameCache build again; dropping
// the image lets go of its pixels.
void LoudnessPanelPass::release()
{
    LoudnessPassContext::deleteTarget (frameCacheTexture, frameCacheFrameBuffer);
    frameCacheWidth = frameCacheHeight = 0;
    frameCacheValid = false;
    frameCachePanel = {};
}

void LoudnessPanelPass::render (LoudnessPassContext& context, const LoudnessPassTarget& target)
{
    drawLayer (
        context, context.getTargetFrameBuffer (target.target), target.width, target.height, target.within);
}

void LoudnessPanelPass::drawLayer (
    LoudnessPassContext& context, GLuint frameBuffer, int width, int height, juce::Rectangle<int> within)
{
    context.bindFrameBuffer (frameBuffer, width, height);
    glEnable (GL_BLEND);
    // Straight alpha: the source colour is weighted by its alpha here, unlike the premultiplied
    // HUD and controls layers.
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Units as the background pass left them: 2 meter, 1 panel, 0 the previous frame.
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, context.meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, context.panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    // The pair's other texture: while target 0 is drawn, texture 1 is read. Sampling the texture
    // being drawn into would be undefined.
    glBindTexture (GL_TEXTURE_2D, context.colourTextures[(size_t) (1 - context.currentTarget)]);
    const auto& plot = context.uniformInputs.plotRect;
    // The plot is left out only for the embedded program with shortcuts on; otherwise an empty
    // rectangle is passed as the area to draw around.
    const bool hasPlot = plot[2] > 0.0f && plot[3] > 0.0f && context.shortcutsOn() &&
                         context.programs.isFactoryProgram (LoudnessShaderPrograms::SLOT_PANEL);
    // Two design units in target pixels: a target twice the design width gives an edgeX of 4.
    const float edgeX = 2.0f * (float) width / LoudnessCommonUniforms::designWidth;
    const float edgeY = 2.0f * (float) height / LoudnessCommonUniforms::designHeight;
    context.drawFullScreenAround (LoudnessShaderPrograms::SLOT_PANEL,
                                  width,
                                  height,
                                  hasPlot ? context.getPlotPixels (width, height, edgeX, edgeY)
                                          : juce::Rectangle<int>(),
                                  within);
    // Draws into the cache count as well.
    ++panelPasses;
    context.bindWindow();
}

// True means the cache holds the picture for these inputs, whether kept or just drawn; false means
// it cannot be used, because of the window's format or an incomplete frame buffer.
bool LoudnessPanelPass::prepareFrameCache (LoudnessPassContext& context,
                                           int width,
                                           int height,
                                           bool panelOn,
                                           const juce::Image& panel,
                                           PluginLookAndFeelManager& manager)
{
    // The cache composes as the window does: both must be 8 bits a channel.
    const auto windowFrameBuffer = context.windowFrameBuffer;
    // The format is asked for once per window frame buffer, not every frame.
    if (windowFormatFrameBuffer != windowFrameBuffer)
    {
        release(); // made for the last window's format
        windowFormatFrameBuffer = windowFrameBuffer;
        GLint bits[4] {};
        // The default frame buffer names its colour buffer differently from a frame buffer object.
        const GLenum attachment =
            windowFrameBuffer == 0 ? (GLenum) GL_BACK_LEFT : (GLenum) GL_COLOR_ATTACHMENT0;
        const GLenum names[] = { GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE };
        context.bindWindow();
        for (int i = 0; i < 4; ++i)
            glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, attachment, names[i], &bits[i]);
        // Sizes of 8, 8, 8 and 0 pass and give a cache without alpha; 10, 10, 10 and 2 do not. A
        // query that fails leaves zeros, which also fail.
        windowIs8Bit = bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && (bits[3] == 8 || bits[3] == 0);
        windowHasAlpha = bits[3] == 8;
        // Errors raised by the queries would otherwise surface at some later, unrelated check.
        clearGLErrors();
    }
    if (! windowIs8Bit)
        return false;

    const auto key = context.getLayerKey (width, height, panel, manager, panelOn);
    // The panel is also compared by its pixel data. The held image keeps that data alive, so a new
    // panel cannot turn up at the same address.
    if (frameCacheValid && key == frameCacheKey && frameCacheWidth == width && frameCacheHeight == height &&
        (! panelOn || panel.getPixelData() == frameCachePanel.getPixelData()))
        return true;

    // When just the inputs changed, the texture is kept and drawn over.
    if (frameCacheWidth != width || frameCacheHeight != height || frameCacheTexture == 0)
    {
        release();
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
        context.bindWindow();
        if (! complete)
        {
            // The size stays zero, so the next call tries again.
            release();
            return false;
        }
        frameCacheWidth = width;
        frameCacheHeight = height;
    }
    // What the window gets around the plot: the target's plain background (opaque, as a blit of the
    // RGB target leaves it), then the panel layer.
    context.bindFrameBuffer (frameCacheFrameBuffer, width, height);
    const auto& u = context.uniformInputs;
    glClearColor (u.backgroundColour[0], u.backgroundColour[1], u.backgroundColour[2], 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    if (panelOn)
        drawLayer (context, frameCacheFrameBuffer, width, height, { 0, 0, width, height });
    // Recorded once the drawing is done, so the key describes what the texture now holds.
    frameCacheKey = key;
    frameCachePanel = panel;
    frameCacheValid = true;
    ++frameCacheBuilds;
    return true;
}
