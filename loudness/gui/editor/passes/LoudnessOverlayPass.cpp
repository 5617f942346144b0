#include "loudness/gui/editor/passes/LoudnessOverlayPass.h"

#include "loudness/gui/editor/passes/LoudnessHudPass.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"

#include <cmath>

using namespace juce::gl;

const std::vector<juce::Rectangle<int>>&
LoudnessOverlayPass::getComposedAreas (const std::vector<juce::Rectangle<int>>& painted,
                                       juce::Rectangle<int> layer,
                                       int width,
                                       int height,
                                       juce::Rectangle<int> within,
                                       std::vector<juce::Rectangle<int>>& out)
{
    out.clear();
    if (layer.isEmpty() || width <= 0 || height <= 0)
        return out;
    // A target pixel samples the layer at its centre, scaled, with linear filtering: it reads the layer
    // pixels within one of that point. An area grown by a layer pixel each way, scaled and rounded
    // outward, holds every target pixel that reads from it. Grown areas overlap where tiles meet; the
    // list keeps them apart, as a pixel composed twice would show the layer twice.
    const double sx = (double) width / layer.getWidth(), sy = (double) height / layer.getHeight();
    juce::RectangleList<int> list;
    for (const auto& area : painted)
    {
        const int x0 = (int) std::floor ((area.getX() - 1) * sx);
        const int x1 = (int) std::ceil ((area.getRight() + 1) * sx);
        const int y0 = (int) std::floor ((layer.getHeight() - area.getBottom() - 1) * sy);
        const int y1 = (int) std::ceil ((layer.getHeight() - area.getY() + 1) * sy);
        const auto target = juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection (within);
        if (! target.isEmpty())
            list.add (target);
    }
    list.consolidate();
    for (const auto& area : list)
        out.push_back (area);
    return out;
}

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
        context.drawFullScreenOver (LoudnessShaderPrograms::SLOT_OVERLAY,
                                    width,
                                    height,
                                    getComposedAreas (hud.getPaintedAreas(),
                                                      hud.getLayerBounds(),
                                                      width,
                                                      height,
                                                      context.getPlotPixels (width, height, -1.0f, -1.0f),
                                                      areas));
    else
        context.drawFullScreen (LoudnessShaderPrograms::SLOT_OVERLAY, width, height);
    glDisable (GL_BLEND);
    context.bindWindow();
}
