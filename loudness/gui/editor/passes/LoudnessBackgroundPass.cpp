/*
 * Fills the current target with the frame's background, running the previous frame's texture
 * through a delta program or the no-delta one. When the no-delta program is the factory one and
 * shortcuts are on, its plot area is kept in a cache target and copied each frame instead of being
 * drawn again. targetsRebuilt has to create that cache before render uses it, and release
 * invalidates it.
 */
#include "loudness/gui/editor/passes/LoudnessBackgroundPass.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"

using namespace juce::gl;

void LoudnessBackgroundPass::targetsRebuilt (LoudnessPassContext& context)
{
    release();
    const auto* in = context.frame;
    const auto background =
        in != nullptr && in->manager != nullptr ? in->manager->getBackgroundColour() : juce::Colours::black;
    // The cache has the size of the render targets, so one plot rectangle names the same pixels in
    // both when render copies it.
    LoudnessPassContext::createTarget (
        cacheTexture,
        cacheFrameBuffer,
        context.renderTargetWidth.load(),
        context.renderTargetHeight.load(),
        LoudnessPassContext::getTargetFormat (in != nullptr ? in->renderBpp : 8),
        background);
}

void LoudnessBackgroundPass::release()
{
    LoudnessPassContext::deleteTarget (cacheTexture, cacheFrameBuffer);
    // Forces the next plain render to redraw, since a new cache texture holds only the background
    // colour.
    cacheValid = false;
    cachePanel = {};
}

void LoudnessBackgroundPass::render (LoudnessPassContext& context, const LoudnessPassTarget& target)
{
    const auto& in = *context.frame;
    const auto& params = *in.params;
    auto& manager = *in.manager;
    const auto& u = context.uniformInputs;
    auto& programs = context.programs;
    const int rtw = context.renderTargetWidth.load(), rth = context.renderTargetHeight.load();
    // The two targets alternate: drawing into 0 reads 1, and the reverse. A texture must not be
    // sampled while it is being drawn to.
    const int current = target.target, previous = 1 - current;
    const bool deltaOn = params.getBool (PARAM_BOOL_DELTA_FIELD) || params.getBool (PARAM_BOOL_VIBE_CHECK);
    const int deltaType = params.getInt (PARAM_INT_DELTA_FIELD_TYPE);

    // The previous frame (unit 0) through the delta or no-delta program.
    context.bindTarget (current, rtw, rth);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, context.meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, context.panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, context.colourTextures[(size_t) previous]);
    // The output has to replace the target's old pixels, alpha included, not mix with them.
    glDisable (GL_BLEND);
    // Delta type 3 gives slot 3; a type outside 0 to 5 gives -1, which matches no program.
    const int slot = deltaOn ? (deltaType >= 0 && deltaType < LoudnessShaderPrograms::numDeltaPrograms
                                    ? LoudnessShaderPrograms::SLOT_DELTA_FIRST + deltaType
                                    : -1)
                             : (int) LoudnessShaderPrograms::SLOT_NODELTA;
    // Only the factory program is known to ignore the previous frame; one from a user's document
    // may not, so it runs in full every frame.
    plain = context.shortcutsOn() && slot == LoudnessShaderPrograms::SLOT_NODELTA &&
            programs.getProgram (slot) != nullptr && programs.isFactoryProgram (slot);
    if (plain)
    {
        // Outside the plot the program writes the transparent background colour: a clear does that
        // without running a fragment. Inside, what it writes depends only on the panel texture, the
        // colours and the plot: it runs when one of them changed, into the cache, and every frame
        // copies the plot from there.
        const auto plotArea = context.getPlotPixels (rtw, rth, -1.0f, -1.0f);
        const auto key = context.getLayerKey (rtw, rth, context.panel, manager, false);
        // Compares which pixel data the panel uses, not its contents. Keeping the image in
        // cachePanel keeps that data alive, so a new image cannot reuse its address and pass as
        // unchanged.
        if (! cacheValid || key != cacheKey || context.panel.getPixelData() != cachePanel.getPixelData())
        {
            context.bindFrameBuffer (cacheFrameBuffer, rtw, rth);
            glClearColor (u.backgroundColour[0], u.backgroundColour[1], u.backgroundColour[2], 0.0f);
            glClear (GL_COLOR_BUFFER_BIT);
            context.drawFullScreenWithin (slot, rtw, rth, plotArea);
            cacheKey = key;
            cachePanel = context.panel;
            cacheValid = true;
            ++cacheBuilds;
        }
        // Needed because a rebuild leaves the cache's frame buffer bound, and the clear below
        // would then wipe the cache.
        context.bindTarget (current, rtw, rth);
        glClearColor (u.backgroundColour[0], u.backgroundColour[1], u.backgroundColour[2], 0.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        if (! plotArea.isEmpty())
        {
            context.blitRegion (cacheFrameBuffer, context.frameBuffers[(size_t) current], plotArea);
            // Binds the target again after the copy, so that whatever draws next lands in it.
            context.bindTarget (current, rtw, rth);
        }
    }
    else
    {
        context.drawFullScreen (slot, rtw, rth);
    }
    lastTarget = current;
}
