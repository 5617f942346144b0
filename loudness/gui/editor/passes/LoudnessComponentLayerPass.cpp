/*
 * Copies the painted controls into a texture and blends that texture over a finished frame. build
 * has to succeed first, since compose returns at once without a program. One compose call then
 * asks the layer for the target's size, takes the pending update into the texture, turns the
 * painted tiles into target areas and draws those as quads. The texture and the tile list outlive
 * the frame, so an update need carry just what changed. After release the pass must be built
 * again.
 */
#include "loudness/gui/editor/passes/LoudnessComponentLayerPass.h"

#include "loudness/gui/editor/LoudnessComponentLayer.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"
#include "loudness/gui/model/LoudnessRenderChecks.h"

#include <cmath>

using namespace juce::gl;

namespace
{
// Written for GLSL 1.2; JUCE's translation makes GLSL 3 of them for OpenGL 3.0 and later.
const char* const vertexSource = "attribute vec2 position;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    gl_Position = vec4 (position, 0.0, 1.0);\n"
                                 "}\n";
// Each target pixel reads the layer texel under its centre (nearest: at the layer's own size that is
// exactly the texel painted there); the layer's rows run from the top.
const char* const fragmentSource = "uniform sampler2D layerTexture;\n"
                                   "uniform vec2 targetSize;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    gl_FragColor = texture2D (layerTexture,\n"
                                   "                              vec2 (gl_FragCoord.x / targetSize.x, 1.0 - "
                                   "gl_FragCoord.y / targetSize.y));\n"
                                   "}\n";
} // namespace

// Members are filled only from a program that linked, and a failed build leaves the pass as
// release does, with isBuilt false. Releasing first keeps a second build from leaking the GL
// objects of the first.
bool LoudnessComponentLayerPass::build (juce::OpenGLContext& context, float glVersion)
{
    release();
    constexpr float translateFromVersion = 3.0f;
    const bool translate = glVersion >= translateFromVersion;
    auto built = std::make_unique<juce::OpenGLShaderProgram> (context);
    // The chain stops at the first failure, so nothing is linked from a shader that did not
    // compile.
    const bool ok =
        built->addVertexShader (translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexSource)
                                          : juce::String (vertexSource)) &&
        built->addFragmentShader (translate
                                      ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentSource)
                                      : juce::String (fragmentSource)) &&
        built->link();
    if (! ok)
        return false;
    // Locations exist only once the program is linked, so these lookups cannot move above the
    // link.
    position = std::make_unique<juce::OpenGLShaderProgram::Attribute> (*built, "position");
    targetSize = std::make_unique<juce::OpenGLShaderProgram::Uniform> (*built, "targetSize");
    layerTexture = std::make_unique<juce::OpenGLShaderProgram::Uniform> (*built, "layerTexture");
    // OpenGL reports an attribute it cannot find as -1; the ID is unsigned, hence the cast before
    // the test. Without a position no quad could be drawn.
    if ((GLint) position->attributeID < 0)
    {
        position.reset();
        targetSize.reset();
        layerTexture.reset();
        return false;
    }
    program = std::move (built);
    glGenVertexArrays (1, &vertexArray);
    glGenBuffers (1, &vertexBuffer);
    glGenBuffers (1, &indexBuffer);
    return true;
}

// With the texture name and size back at zero, the next update makes a new texture and copies the
// whole image, not just the changed areas.
void LoudnessComponentLayerPass::release()
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
    LoudnessPassContext::deleteGeometry (vertexArray, vertexBuffer, indexBuffer);
    vertexBytes = indexBytes = 0;
    textureWidth = textureHeight = 0;
    position.reset();
    targetSize.reset();
    layerTexture.reset();
    program.reset();
    painted.clear();
}

// Maps layer areas to target pixels and flips them. For a 100 x 50 layer on a 200 x 100 target
// both scales are 2: the area at x 10, y 5, 20 wide and 10 high gives x 20 to 60 and y 70 to 90,
// counted from the bottom.
void LoudnessComponentLayerPass::getComposedAreas (const std::vector<juce::Rectangle<int>>& paintedAreas,
                                                   juce::Rectangle<int> layer,
                                                   int width,
                                                   int height,
                                                   std::vector<juce::Rectangle<int>>& out)
{
    out.clear();
    if (layer.isEmpty() || width <= 0 || height <= 0)
        return;
    // A target pixel reads the texel under its centre: the target pixels over a layer area, rounded
    // outward, hold every pixel that reads from it. Scaled areas can overlap where tiles meet; the list
    // keeps them apart, as a pixel composed twice would show the layer twice.
    const double sx = (double) width / layer.getWidth(), sy = (double) height / layer.getHeight();
    juce::RectangleList<int> list;
    for (const auto& area : paintedAreas)
    {
        // At a scale of 1.5, a tile ending at x = 1 reaches ceil (1.5) = 2 and its neighbour
        // starts at floor (1.5) = 1, so both claim pixel 1.
        const int x0 = (int) std::floor (area.getX() * sx), x1 = (int) std::ceil (area.getRight() * sx);
        // The flip swaps the edges: the area's bottom gives the lower y. Rounding comes before the
        // subtraction, so ceil here still grows the area outward.
        const int y0 = height - (int) std::ceil (area.getBottom() * sy);
        const int y1 = height - (int) std::floor (area.getY() * sy);
        const auto target =
            juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection ({ 0, 0, width, height });
        if (! target.isEmpty())
            list.add (target);
    }
    // Merges adjoining rectangles, which covers the same pixels with fewer quads.
    list.consolidate();
    for (const auto& area : list)
        out.push_back (area);
}

void LoudnessComponentLayerPass::compose (LoudnessComponentLayer& layer,
                                          GLuint frameBuffer,
                                          int width,
                                          int height)
{
    if (program == nullptr || width <= 0 || height <= 0)
        return;
    LoudnessRenderChecks::checkDrawWork();
    // The update taken next may still have the old size; the texture follows the update, and the
    // areas are scaled from the texture's size.
    layer.requestPixelSize (width, height);
    (void) layer.takeUpdate ([this] (const LoudnessComponentLayer::Update& update,
                                     const juce::Image::BitmapData& pixels) {
        glActiveTexture (GL_TEXTURE0);
        const bool remake = texture == 0 || textureWidth != update.width || textureHeight != update.height;
        if (remake)
        {
            if (texture == 0)
                glGenTextures (1, &texture);
            glBindTexture (GL_TEXTURE_2D, texture);
            // Allocates without data, so the contents are undefined until the whole image is
            // copied below.
            glTexImage2D (GL_TEXTURE_2D,
                          0,
                          GL_RGBA8,
                          update.width,
                          update.height,
                          0,
                          GL_BGRA,
                          GL_UNSIGNED_BYTE,
                          nullptr);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // The texture has no mipmaps, and OpenGL's default minifying filter needs them;
            // without this setting the texture would be incomplete.
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            textureWidth = update.width;
            textureHeight = update.height;
        }
        glBindTexture (GL_TEXTURE_2D, texture);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        // Counted in pixels, not bytes: a stride of 1600 bytes at 4 bytes a pixel gives 400. It
        // lets an area be read straight out of the larger image.
        glPixelStorei (GL_UNPACK_ROW_LENGTH, pixels.lineStride / pixels.pixelStride);
        const auto copy = [&pixels] (juce::Rectangle<int> area) {
            // Image and texture use the same y here, so the image's top row becomes texture row 0;
            // the fragment shader does the flip.
            glTexSubImage2D (GL_TEXTURE_2D,
                             0,
                             area.getX(),
                             area.getY(),
                             area.getWidth(),
                             area.getHeight(),
                             GL_BGRA,
                             GL_UNSIGNED_BYTE,
                             pixels.getPixelPointer (area.getX(), area.getY()));
        };
        const juce::Rectangle<int> bounds (0, 0, pixels.width, pixels.height);
        if (remake || update.whole)
            copy (bounds);
        else
            for (const auto& area : update.areas)
                copy (area.getIntersection (bounds));
        // Unpack state belongs to the context, so a later upload with tightly packed rows would
        // otherwise step by this image's stride.
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture (GL_TEXTURE_2D, 0);
        // Holds all painted tiles, not just the changed ones, because the controls are composed
        // afresh over each frame.
        painted = update.painted;
    });
    // No update has arrived since the pass was built, so there is nothing to show.
    if (texture == 0)
        return;
    getComposedAreas (painted, { 0, 0, textureWidth, textureHeight }, width, height, areas);
    if (areas.empty())
        return;

    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    glViewport (0, 0, width, height);
    // A scissor box left on by earlier drawing would cut off the controls.
    glDisable (GL_SCISSOR_TEST);
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    program->use();
    targetSize->set ((GLfloat) width, (GLfloat) height);
    layerTexture->set ((GLint) 0);
    quads.reset (false);
    quads.width = width;
    quads.height = height;
    // Quads merely choose which pixels are drawn: the fragment shader finds its texel from
    // gl_FragCoord, so no texture coordinates are needed.
    for (const auto& area : areas)
        quads.addScreenArea (area, width, height);
    glBindVertexArray (vertexArray);
    PluginGLVertexBuffer::Attributes attributes;
    attributes.position = position.get();
    quads.draw (vertexBuffer, indexBuffer, vertexBytes, indexBytes, attributes);
    // The vertex array goes first: unbinding the index buffer while it is still bound would remove
    // that buffer from its state.
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glDisable (GL_BLEND);
}
