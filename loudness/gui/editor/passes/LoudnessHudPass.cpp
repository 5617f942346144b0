#include "loudness/gui/editor/passes/LoudnessHudPass.h"

#include "framework/gui/opengl/PluginOpenGL.h"
#include "framework/gui/opengl/PluginPaintHash.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"
#include "loudness/gui/model/LoudnessRenderChecks.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace juce::gl;

void LoudnessHudPass::targetsRebuilt (LoudnessPassContext& context)
{
    release();
    const auto* in = context.frame;
    const int width = std::max (1, in != nullptr ? in->componentWidth : 1);
    const int height = std::max (1, in != nullptr ? in->componentHeight : 1);
    image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture (GL_TEXTURE_2D, 0);
    // The texture's contents are undefined until the first paint uploads every tile.
    tiles.reset (width, height);
}

void LoudnessHudPass::release()
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
    image = {};
    tiles.reset (0, 0);
    valid = false;
    probing = false;
}

void LoudnessHudPass::render (LoudnessPassContext&, const LoudnessPassTarget&)
{
    if (std::exchange (paintedThisFrame, false))
        upload();
}

void LoudnessHudPass::paint (LoudnessPassContext& context)
{
    paintedThisFrame = false;
    if (texture == 0 || ! image.isValid())
        return;
    const std::lock_guard lock (context.rendererMutex);
    // JUCE's software text cache is shared with the message thread's painting of the component layer.
    const std::lock_guard paintLock (pluginSoftwarePaintMutex());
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
    // What the last paint left is cleared where it lies; the rest of the layer is transparent already.
    for (const auto& area : tiles.getPaintedAreas())
        image.clear (area);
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
    tiles.update (image);
    paintedThisFrame = true;
}

void LoudnessHudPass::upload()
{
    const auto& areas = tiles.getUploadAreas();
    if (areas.empty())
        return;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const int height = image.getHeight();
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    for (const auto& area : areas)
    {
        // The texture's rows run from the bottom: the area's last image row is its first texture row.
        const auto rowBytes = (size_t) area.getWidth() * 4;
        staging.resize (rowBytes * (size_t) area.getHeight());
        for (int r = 0; r < area.getHeight(); ++r)
            std::memcpy (staging.data() + (size_t) r * rowBytes,
                         data.getPixelPointer (area.getX(), area.getBottom() - 1 - r),
                         rowBytes);
        glTexSubImage2D (GL_TEXTURE_2D,
                         0,
                         area.getX(),
                         height - area.getBottom(),
                         area.getWidth(),
                         area.getHeight(),
                         GL_BGRA,
                         GL_UNSIGNED_BYTE,
                         staging.data());
    }
    glBindTexture (GL_TEXTURE_2D, 0);
}
