#include "loudness/gui/editor/passes/LoudnessOverlayPass.h"

#include "loudness/gui/editor/passes/LoudnessHudPass.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"

using namespace juce::gl;

void LoudnessOverlayPass::render (LoudnessPassContext& context, const LoudnessPassTarget& target)
{
    const int width = target.width, height = target.height;
    context.bindTarget (target.target, width, height);
    const auto texture = hud.getTextureId();
    for (const GLenum unit : { GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0 })
    {
        glActiveTexture (unit);
        glBindTexture (GL_TEXTURE_2D, texture);
    }
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (context.shortcutsOn() && context.programs.isFactoryProgram (LoudnessShaderPrograms::SLOT_OVERLAY))
        context.drawFullScreenWithin (LoudnessShaderPrograms::SLOT_OVERLAY,
                                      width,
                                      height,
                                      context.getPlotPixels (width, height, -1.0f, -1.0f));
    else
        context.drawFullScreen (LoudnessShaderPrograms::SLOT_OVERLAY, width, height);
    glDisable (GL_BLEND);
    context.bindWindow();
}
