/*
 * Wraps the raw GL calls that editor passes draw and copy with, and holds the names and sizes
 * those calls work on. Targets are made by createTarget and reached by index through
 * getTargetFrameBuffer, which falls back to the window. The full-screen draws end in drawQuads
 * after a program is made current and setCommon has written its uniforms, so a pass binds its
 * destination first. The blits bind both ends themselves and finish with the window bound.
 * getPlotPixels, getStripsAround and getLayerKey issue no GL calls: they work out which pixels to
 * draw and whether a kept layer still matches its inputs.
 */
#include "loudness/gui/editor/passes/LoudnessPassContext.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/opengl/PluginPaintHash.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/gui/model/LoudnessRenderChecks.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

// Any depth other than 16 or 32 from getRenderTargetBits lands on 8 bits a channel. All three
// formats are RGB, so a target stores no alpha and blending into it can't depend on destination
// alpha.
LoudnessPassContext::TargetFormat LoudnessPassContext::getTargetFormat (int renderBpp) noexcept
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

GLuint LoudnessPassContext::textureIdOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    // An image that isn't backed by an OpenGL framebuffer has no texture of its own, so it gives 0
    // just as an invalid image does.
    auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image);
    return frameBuffer != nullptr ? frameBuffer->getTextureID() : 0;
}

//==============================================================================
void LoudnessPassContext::createTarget (GLuint& texture,
                                        GLuint& frameBuffer,
                                        int width,
                                        int height,
                                        TargetFormat format,
                                        juce::Colour clearColour)
{
    // The names passed in are overwritten without being deleted, so a caller that rebuilds a
    // target calls deleteTarget on them first or the old objects leak.
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (
        GL_TEXTURE_2D, 0, (GLint) format.internalFormat, width, height, 0, GL_RGB, format.type, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter reads mipmaps. This texture has only level 0, so without a
    // plain filter here it would be incomplete and could not be sampled.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenFramebuffers (1, &frameBuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glClearColor (clearColour.getFloatRed(), clearColour.getFloatGreen(), clearColour.getFloatBlue(), 1.0f);
    // The texture was allocated without data, so its contents are undefined until this clear. The
    // clear obeys the scissor test, which must be off here for the whole target to be filled.
    glClear (GL_COLOR_BUFFER_BIT);
}

void LoudnessPassContext::deleteTarget (GLuint& texture, GLuint& frameBuffer)
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    if (frameBuffer != 0)
        glDeleteFramebuffers (1, &frameBuffer);
    // Zeroed names make a second call do nothing, so release and rebuild paths can both call this.
    texture = frameBuffer = 0;
}

void LoudnessPassContext::deleteTargets()
{
    for (size_t i = 0; i < (size_t) numTargets; ++i)
        deleteTarget (colourTextures[i], frameBuffers[i]);
}

void LoudnessPassContext::deleteGeometry()
{
    deleteGeometry (vertexArray, vertexBuffer, indexBuffer);
    // drawQuads passes these capacities along with the buffer names, so they must drop to 0
    // together with the buffers they describe.
    vertexBufferSize = indexBufferSize = 0;
}

void LoudnessPassContext::deleteGeometry (GLuint& vertexArray, GLuint& vertexBuffer, GLuint& indexBuffer)
{
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (indexBuffer != 0)
        glDeleteBuffers (1, &indexBuffer);
    vertexArray = vertexBuffer = indexBuffer = 0;
}

GLuint LoudnessPassContext::getTargetFrameBuffer (int target) const noexcept
{
    // Every index outside 0..2 means the window, not just -1.
    return target >= 0 && target < numTargets ? frameBuffers[(size_t) target] : (GLuint) windowFrameBuffer;
}

void LoudnessPassContext::bindFrameBuffer (GLuint frameBuffer, int width, int height)
{
    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glViewport (0, 0, width, height);
}

void LoudnessPassContext::bindWindow()
{
    // Only the binding changes. The viewport keeps the size of the last bindFrameBuffer, so
    // drawing to the window needs bindTarget or bindFrameBuffer.
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) windowFrameBuffer);
}

//==============================================================================
void LoudnessPassContext::setCommon (
    const ShaderUniforms& uniforms, int width, int height, float bar, float dotted, float factor, bool noFill)
{
    // This is a reference to the shared inputs, so the size and flags stay there after the call.
    // Each draw must therefore pass all of them again rather than count on earlier values.
    auto& u = uniformInputs;
    u.width = width;
    u.height = height;
    u.barFlag = bar;
    u.dottedFlag = dotted;
    u.factor = factor;
    u.noFill = noFill;
    uniforms.setCommon (LoudnessCommonUniforms::compute (u), 0, 1, 2);
}

void LoudnessPassContext::drawQuads (const ShaderAttributes* attributes)
{
    if (attributes == nullptr)
        return;
    LoudnessRenderChecks::checkDrawWork();
    quads.draw (vertexBuffer,
                indexBuffer,
                vertexBufferSize,
                indexBufferSize,
                attributes->get<PluginGLVertexBuffer::Attributes>());
}

void LoudnessPassContext::drawFullScreen (int slot, int width, int height)
{
    auto* program = programs.getProgram (slot);
    if (program == nullptr)
        return;
    program->use();
    setCommon (*programs.getUniforms (slot), width, height, 0.0f, 0.0f, 1.0f, false);
    // With true no rectangle is added before the draw; drawFullScreenOver passes false and adds
    // its own.
    quads.reset (true);
    drawQuads (programs.getAttributes (slot));
}

void LoudnessPassContext::drawFullScreenWithin (int slot, int width, int height, juce::Rectangle<int> area)
{
    area = area.getIntersection ({ 0, 0, width, height });
    if (area.isEmpty())
        return;
    // The viewport and the uniforms still describe the whole pass, so a pixel inside the area gets
    // the same result as in an unlimited draw.
    glEnable (GL_SCISSOR_TEST);
    glScissor (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    drawFullScreen (slot, width, height);
    // Left on, the scissor would also clip later clears and blits.
    glDisable (GL_SCISSOR_TEST);
}

void LoudnessPassContext::drawFullScreenOver (int slot,
                                              int width,
                                              int height,
                                              const std::vector<juce::Rectangle<int>>& areas)
{
    auto* program = programs.getProgram (slot);
    if (program == nullptr || areas.empty())
        return;
    program->use();
    setCommon (*programs.getUniforms (slot), width, height, 0.0f, 0.0f, 1.0f, false);
    quads.reset (false);
    // Areas should not overlap when blending is on, since a pixel covered by two of them is
    // blended twice.
    for (const auto& area : areas)
        quads.addScreenArea (area.getIntersection ({ 0, 0, width, height }), width, height);
    drawQuads (programs.getAttributes (slot));
}

void LoudnessPassContext::drawFullScreenAround (
    int slot, int width, int height, juce::Rectangle<int> hole, juce::Rectangle<int> within)
{
    within = within.getIntersection ({ 0, 0, width, height });
    // With nothing to leave out, one plain draw does the job without touching the scissor. In the
    // other cases getStripsAround may return empty strips, which drawFullScreenWithin skips.
    if (within == juce::Rectangle<int> (0, 0, width, height) && hole.getIntersection (within).isEmpty())
    {
        drawFullScreen (slot, width, height);
        return;
    }
    for (const auto& strip : getStripsAround (within, hole))
        drawFullScreenWithin (slot, width, height, strip);
}

void LoudnessPassContext::blitRenderTarget (int source, int width, int height, int destination)
{
    LoudnessRenderChecks::checkDrawWork();
    // The source indexes the array directly, so it must be 0..2; only the destination may be the
    // window.
    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[(size_t) source]);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, getTargetFrameBuffer (destination));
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
    // Read and draw framebuffers were bound separately above; binding GL_FRAMEBUFFER sets both
    // back to the window.
    bindWindow();
}

void LoudnessPassContext::blitRegion (GLuint source, GLuint destination, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    LoudnessRenderChecks::checkDrawWork();
    glBindFramebuffer (GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, destination);
    // The blit takes corners, not sizes. With y from the bottom, getBottom() is the upper edge.
    // Equal source and destination corners with GL_NEAREST copy pixels exactly.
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
    bindWindow();
}

void LoudnessPassContext::blitRegionsAround (
    GLuint source, GLuint destination, int width, int height, juce::Rectangle<int> hole)
{
    for (const auto& strip : getStripsAround ({ 0, 0, width, height }, hole))
        blitRegion (source, destination, strip);
}

// The side columns take the full height and the other two only the hole's width, so strips never
// overlap and a blended draw touches each pixel once. For an area of 100 x 80 at the origin and a
// hole at (20, 10) of 50 x 40, they are 20 x 80, 30 x 80, 50 x 10 and 50 x 30. A hole on the
// area's edge gives a strip of no size.
std::array<juce::Rectangle<int>, 4> LoudnessPassContext::getStripsAround (juce::Rectangle<int> area,
                                                                          juce::Rectangle<int> hole) noexcept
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

// Scales the plot rectangle to the pass, flips y, then rounds. With a target of 800 x 600, a pass
// of 1600 x 1200, a plot of (100, 50, 600, 400) and no inset, the edges are x 200 to 1400 and y
// 300 to 1100. A zero inset rounds inward, giving x 201 to 1399 and y 301 to 1099. Insets of -4
// give x 195 to 1405 and y 295 to 1105.
juce::Rectangle<int>
LoudnessPassContext::getPlotPixels (int width, int height, float insetX, float insetY) const
{
    const auto& r = uniformInputs.plotRect; // render-target pixels, y from the top
    // The lower limit of 1 avoids dividing by zero while the target size is still 0.
    const float sx = (float) width / (float) std::max (1, uniformInputs.renderTargetWidth);
    const float sy = (float) height / (float) std::max (1, uniformInputs.renderTargetHeight);
    const float left = r[0] * sx + insetX, right = (r[0] + r[2]) * sx - insetX;
    const float bottom = (float) height - (r[1] + r[3]) * sy + insetY,
                top = (float) height - r[1] * sy - insetY;
    // Written as a negation so that a NaN edge also gives an empty rectangle.
    if (! (right > left && top > bottom))
        return {};
    // One negative inset makes both axes round outward.
    const bool grow = insetX < 0.0f || insetY < 0.0f;
    const auto x0 = grow ? (int) std::floor (left) - 1 : (int) std::ceil (left) + 1;
    const auto x1 = grow ? (int) std::ceil (right) + 1 : (int) std::floor (right) - 1;
    const auto y0 = grow ? (int) std::floor (bottom) - 1 : (int) std::ceil (bottom) + 1;
    const auto y1 = grow ? (int) std::ceil (top) + 1 : (int) std::floor (top) - 1;
    // Rounding inward can use up a thin plot: edges at 10.2 and 12.9 become 12 and 11.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection ({ 0, 0, width, height });
}

std::uint64_t LoudnessPassContext::getLayerKey (int width,
                                                int height,
                                                const juce::Image& panelImage,
                                                PluginLookAndFeelManager& manager,
                                                bool withPanelLayer)
{
    // Everything the no-delta program reads but the clock: the target, the plot, the two colours and
    // the panel texture (its name, and the manager's version of it); with the panel layer, its
    // parameters too.
    auto inputs = uniformInputs;
    // The size is set on a copy, so asking for a key leaves the frame's shared inputs as they
    // were.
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
    // GL may hand out a deleted texture's name again, and a texture can be redrawn under the same
    // name, so the name alone would not show a change.
    key.addValue ((std::uint64_t) textureIdOf (panelImage));
    key.addValue (manager.getTextureVersion (PluginLookAndFeelManager::TEXTURE_PANEL));
    // The leading 1 and the extra values keep a background with the panel layer from sharing its
    // input sequence with one without it.
    if (withPanelLayer)
        key.addValues ({ 1.0f, v.panelParam[0], v.panelParam[1], v.panelParam[2], v.panelParam[3] });
    return key.getHash();
}
