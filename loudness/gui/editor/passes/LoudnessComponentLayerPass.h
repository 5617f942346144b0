#pragma once

/** The component layer pass: the editor's controls (LoudnessComponentLayer) composed over the frame,
    last, as JUCE's own layer would lie over the window.

    The layer's changes reach a texture of the layer's size (rows from the top) when the frame takes
    them; the pass then composes its painted tiles through a fixed program of its own (premultiplied:
    one over one minus source alpha), each target pixel reading the layer texel under it. A layer of
    another size than the target (the window's scale changed) is composed scaled until it is painted
    again at the target's size. The program, its vertex array and buffers are the pass's own, so that a
    frame that draws nothing else (the context unusable) still shows the controls.

    Threads: [render]. */

#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

class LoudnessComponentLayer;

class LoudnessComponentLayerPass : public LoudnessRenderPass
{
public:
    [[nodiscard]] const char* getName() const noexcept override { return "controls"; }
    /** Builds the program (GLSL 3 sources for OpenGL 3.0 and later); false when it does not build, and
        the pass then draws nothing. */
    bool build (juce::OpenGLContext& context, float glVersion);
    [[nodiscard]] bool isBuilt() const noexcept { return program != nullptr; }
    /** The layer's texture is kept at the layer's size, not the targets'. */
    void targetsRebuilt (LoudnessPassContext&) override {}
    /** Takes `layer`'s changes into the texture and asks it for the target's size, then composes it
        over `target` (bound here; left bound). Nothing without a layer or a program. */
    void compose (LoudnessComponentLayer& layer, GLuint frameBuffer, int width, int height);
    /** Not one of the frame's ordered passes: compose draws it. */
    void render (LoudnessPassContext&, const LoudnessPassTarget&) override {}
    void release() override;

    /** Target pixels (y from the bottom) a `width` x `height` target composes for a layer of `layer`'s
        size whose tiles `painted` (layer pixels, y from the top) hold anything. [any] */
    static void getComposedAreas (const std::vector<juce::Rectangle<int>>& painted,
                                  juce::Rectangle<int> layer,
                                  int width,
                                  int height,
                                  std::vector<juce::Rectangle<int>>& out);

private:
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    std::unique_ptr<juce::OpenGLShaderProgram::Attribute> position;
    std::unique_ptr<juce::OpenGLShaderProgram::Uniform> targetSize, layerTexture;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0, texture = 0;
    GLsizeiptr vertexBytes = 0, indexBytes = 0;
    int textureWidth = 0, textureHeight = 0;
    PluginGLVertexBuffer quads;
    std::vector<juce::Rectangle<int>> painted, areas;
};
