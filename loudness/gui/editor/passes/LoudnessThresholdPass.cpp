/*
 * Draws the renderers' threshold rectangles in two steps per frame. prepare lets the renderers
 * fill the shared quads and swaps that geometry into the pass; render swaps it back, draws it with
 * source-alpha blending and returns to the window target. The flag set by prepare ties the two
 * together, so a render without a prepare before it draws nothing.
 */
#include "loudness/gui/editor/passes/LoudnessThresholdPass.h"

#include "loudness/gui/editor/passes/LoudnessPassContext.h"

#include <utility>

using namespace juce::gl;

void LoudnessThresholdPass::prepare (LoudnessPassContext& context)
{
    context.quads.reset (false);
    {
        const std::lock_guard lock (context.rendererMutex);
        for (auto* r : context.renderers)
            r->renderThresholds();
    }
    // The rectangles are values: kept here while other passes use the shared quads.
    std::swap (prepared.vertices, context.quads.vertices);
    std::swap (prepared.indices, context.quads.indices);
    context.quads.reset (false);
    preparedThisFrame = true;
}

void LoudnessThresholdPass::render (LoudnessPassContext& context, const LoudnessPassTarget& target)
{
    // The flag is cleared before any other exit, so one prepare serves at most one render, even
    // when the program is missing and nothing is drawn.
    if (! std::exchange (preparedThisFrame, false))
        return;
    auto& programs = context.programs;
    auto* program = programs.getProgram (LoudnessShaderPrograms::SLOT_THRESHOLD);
    if (program == nullptr)
        return;
    context.bindTarget (target.target, target.width, target.height);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, context.meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, context.panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, context.meterTextureId);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program->use();
    context.setCommon (*programs.getUniforms (LoudnessShaderPrograms::SLOT_THRESHOLD),
                       target.width,
                       target.height,
                       0.0f,
                       0.0f,
                       1.0f,
                       false);
    // The quads' former contents land in prepared here; the next prepare swaps them out again and
    // its second reset drops them.
    std::swap (prepared.vertices, context.quads.vertices);
    std::swap (prepared.indices, context.quads.indices);
    context.drawQuads (programs.getAttributes (LoudnessShaderPrograms::SLOT_THRESHOLD));
    glDisable (GL_BLEND);
    context.bindWindow();
}
