#include "loudness/gui/editor/passes/LoudnessHudPass.h"

#include "framework/gui/opengl/PluginPaintHash.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"
#include "loudness/gui/model/LoudnessRenderChecks.h"

#include <algorithm>

using namespace juce::gl;

void LoudnessHudPass::targetsRebuilt (LoudnessPassContext& context)
{
    const auto* in = context.frame;
    valid = false;
    probing = false;
    image = juce::Image (juce::Image::ARGB,
                         std::max (1, in != nullptr ? in->componentWidth : 1),
                         std::max (1, in != nullptr ? in->componentHeight : 1),
                         true,
                         juce::OpenGLImageType());
}

void LoudnessHudPass::release()
{
    image = {};
    valid = false;
    probing = false;
}

GLuint LoudnessHudPass::getTextureId() const
{
    return LoudnessPassContext::textureIdOf (image);
}

void LoudnessHudPass::render (LoudnessPassContext& context, const LoudnessPassTarget&)
{
    const std::lock_guard lock (context.rendererMutex);
    const auto bounds = image.getBounds();
    if (valid && probing && context.shortcutsOn())
    {
        PluginPaintHash probe (bounds);
        {
            juce::Graphics g (probe);
            for (auto* r : context.renderers)
                r->renderHud (g);
        }
        if (probe.isRepeatable() && probe.getHash() == hash)
        {
            ++framesKept;
            return;
        }
    }
    LoudnessRenderChecks::checkDrawWork();
    // Cleared on the GPU: clearing through the image's bitmap data would read the layer back and upload it.
    if (auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image))
        frameBuffer->clear (juce::Colours::transparentBlack);
    context.bindWindow();
    {
        juce::Graphics layer (image);
        // The hash kept is that of the calls that painted the layer, whatever the probe saw.
        PluginPaintHash painter (bounds, &layer.getInternalContext());
        {
            juce::Graphics g (painter);
            for (auto* r : context.renderers)
                r->renderHud (g);
        }
        // The next frame probes only when this paint repeated the last one: a HUD that changes every
        // frame is then asked once a frame, not twice.
        probing = valid && painter.isRepeatable() && painter.getHash() == hash;
        hash = painter.getHash();
        valid = painter.isRepeatable();
    }
    // JUCE's painting into the image used GL state of its own.
    glBindVertexArray (context.vertexArray);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST);
}
