#include "loudness/gui/editor/passes/LoudnessRasterPass.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"
#include "loudness/gui/render/LoudnessRasterItem.h"

#include <algorithm>

using namespace juce::gl;

int LoudnessRasterPass::decimateTexels (const float* data, int count, int width, float* out) noexcept
{
    if (data == nullptr || out == nullptr || count <= 0 || width <= 0)
        return 0;
    if (count <= width)
    {
        std::copy_n (data, (size_t) count * 4, out);
        return count;
    }
    for (int k = 0; k < width; ++k)
    {
        const int first = (int) ((std::int64_t) k * count / width);
        const int end = std::max (first + 1, (int) ((std::int64_t) (k + 1) * count / width));
        float* texel = out + (size_t) k * 4;
        std::copy_n (data + (size_t) first * 4, 4, texel);
        for (int b = first + 1; b < end; ++b)
            for (int c = 0; c < 4; ++c)
                texel[c] = std::max (texel[c], data[(size_t) b * 4 + (size_t) c]);
    }
    return width;
}

void LoudnessRasterPass::targetsRebuilt (LoudnessPassContext& context)
{
    release();
    const int width = context.renderTargetWidth.load();
    decimated.assign ((size_t) std::max (0, width) * 4, 0.0f);
    glGenBuffers (1, &dataBuffer);
    glBindBuffer (GL_TEXTURE_BUFFER, dataBuffer);
    glBufferData (GL_TEXTURE_BUFFER,
                  (GLsizeiptr) dataRowCapacity * width * LoudnessPassContext::texelBytes,
                  nullptr,
                  GL_DYNAMIC_DRAW);
    glGenTextures (1, &dataTexture);
    glBindTexture (GL_TEXTURE_BUFFER, dataTexture);
    glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, dataBuffer);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glBindBuffer (GL_TEXTURE_BUFFER, 0);
    ++dataBufferGeneration;
}

void LoudnessRasterPass::release()
{
    if (dataTexture != 0)
        glDeleteTextures (1, &dataTexture);
    if (dataBuffer != 0)
        glDeleteBuffers (1, &dataBuffer);
    dataTexture = dataBuffer = 0;
}

void LoudnessRasterPass::render (LoudnessPassContext& context, const LoudnessPassTarget& target)
{
    const int rtw = context.renderTargetWidth.load(), rth = context.renderTargetHeight.load();
    context.bindTarget (target.target, rtw, rth);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, context.meterTextureId);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, context.panelTextureId);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, dataTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    dataRowsUsed = 0;
    {
        const std::lock_guard lock (context.rendererMutex);
        for (auto* r : context.renderers)
            r->drawRasterFX ((int) context.meterTextureId, (int) dataTexture);
    }
    glDisable (GL_BLEND);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    context.bindWindow();
}

void LoudnessRasterPass::drawRasterItem (LoudnessPassContext& context, const LoudnessRasterItem& item)
{
    const int row = dataRowsUsed++;
    if (row >= dataRowCapacity || dataBuffer == 0)
        return;
    const int rtw = context.renderTargetWidth.load(), rth = context.renderTargetHeight.load();
    // No more texels than a row holds: a wider item is decimated to the row's width, never cut.
    const int count = std::max (0, (int) item.bucketCount);
    int buckets = std::min (rtw, count);
    if (item.hasData && item.data != nullptr && buckets > 0)
    {
        const float* texels = item.data;
        if (count > rtw && (int) decimated.size() >= rtw * 4)
        {
            buckets = decimateTexels (item.data, count, rtw, decimated.data());
            texels = decimated.data();
        }
        glBindBuffer (GL_TEXTURE_BUFFER, dataBuffer);
        glBufferSubData (GL_TEXTURE_BUFFER,
                         (GLintptr) row * rtw * LoudnessPassContext::texelBytes,
                         (GLsizeiptr) buckets * LoudnessPassContext::texelBytes,
                         texels);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
    }
    auto& programs = context.programs;
    // Items without dots or a band (all the visualisation draws) take the plain programs; the others
    // build their full program the first time one is drawn.
    const bool plain = ! item.dotted && ! item.newestDot && ! item.bandOn;
    const int slot = LoudnessShaderPrograms::getRasterSlot (item.rotated, item.unmirrored, plain);
    if (! plain)
        (void) programs.buildOnDemand (slot);
    auto* program = programs.getProgram (slot);
    if (program == nullptr)
        return;
    program->use();
    const auto& uniforms = *programs.getUniforms (slot);
    const auto* frame = context.frame;
    const bool bar =
        frame != nullptr && frame->params != nullptr && frame->params->getBool (PARAM_BOOL_BAR_MODE);
    context.setCommon (
        uniforms, rtw, rth, bar ? 1.0f : 0.0f, item.dotted ? 1.0f : 0.0f, item.factor, item.noFill);
    const auto& o = item.overscan;
    const auto& i = item.inner;
    const auto& outer = item.outer[2] > 0.0f && item.outer[3] > 0.0f ? item.outer : item.inner;
    uniforms.set (ShaderUniforms::RECT_OVERSCAN, o[0], o[1], o[2], o[3]);
    uniforms.set (ShaderUniforms::RECT_INNER, i[0], i[1], i[2], i[3]);
    uniforms.set (ShaderUniforms::RECT_OUTER, outer[0], outer[1], outer[2], outer[3]);
    uniforms.set (ShaderUniforms::BAND_BOUNDS,
                  item.bandBounds[0],
                  item.bandBounds[1],
                  item.bandOn ? 1.0f : 0.0f,
                  item.bandAcrossX ? 1.0f : 0.0f);
    const auto band = item.bandOn ? item.bandColour : juce::Colours::transparentBlack;
    uniforms.set (ShaderUniforms::BAND_COLOR,
                  band.getFloatRed(),
                  band.getFloatGreen(),
                  band.getFloatBlue(),
                  band.getFloatAlpha());
    uniforms.set (ShaderUniforms::TRACE_PARAM, item.newestDot ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    context.quads.reset (false);
    context.quads.addRect ({ o[0], o[1], o[2], o[3] }, item.colour, row, (float) buckets, item.bucketOffset);
    context.drawQuads (programs.getAttributes (slot));
}
