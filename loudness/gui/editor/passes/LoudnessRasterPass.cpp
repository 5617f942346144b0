#include "loudness/gui/editor/passes/LoudnessRasterPass.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/gui/editor/passes/LoudnessPassContext.h"
#include "loudness/gui/render/LoudnessRasterItem.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace juce::gl;

namespace
{
/** How far from its values a plain item's program draws anything: the trace's halo radius plus its soft
    edge (the fill's soft edge is narrower), as the raster program computes them from "resolution",
    "themeParam" and "shaderParam", and a pixel more for rounding. */
float getTraceReach (const LoudnessUniformValues& v)
{
    const float rx = v.resolution[0] / v.themeParam[0], ry = v.resolution[1] / v.themeParam[1];
    const float unit = std::max (1.0f, std::min (rx, ry));
    const float width = v.shaderParam[2] * 15.0f * std::min (rx, ry);
    return std::max (2.0f * unit, 1.25f * width) + 0.70f * unit + 1.0f;
}
} // namespace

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

void LoudnessRasterPass::getDrawnAreas (const ItemShape& item, std::vector<juce::Rectangle<float>>& out)
{
    out.clear();
    const auto& o = item.overscan;
    const float mainStart = item.rotated ? o[1] : o[0], mainSize = item.rotated ? o[3] : o[2];
    const float crossStart = item.rotated ? o[0] : o[1], crossSize = item.rotated ? o[2] : o[3];
    const int n = item.bucketCount;
    if (! (mainSize > 0.0f && crossSize > 0.0f) || n <= 0 || item.texels == nullptr ||
        ! std::isfinite (mainStart + mainSize + crossStart + crossSize + item.bucketOffset + item.reach))
        return;
    const float mainEnd = mainStart + mainSize, crossEnd = crossStart + crossSize;
    // Segment j runs over the bucket axis from origin + j x size to origin + (j + 1) x size, between
    // bucket j's values and bucket j + 1's (the last bucket's own value beyond it).
    const double bucketSize = (double) mainSize / n;
    const double origin = (double) mainStart - (double) item.bucketOffset * mainSize;
    const double reach = std::max (0.0f, item.reach);
    const auto secondValue = [&item] (int k) {
        // The second value is a trace where its texel's alpha (or the one before it) is above zero.
        return item.fill || item.texels[(size_t) k * 4 + 3] > 0.0f ||
               (k > 0 && item.texels[(size_t) (k - 1) * 4 + 3] > 0.0f);
    };
    // Each column: its extent along the bucket axis and the span across it that can be drawn.
    struct Column
    {
        float m0, m1, c0, c1;
    };
    std::vector<Column> columns;
    columns.reserve ((size_t) (mainSize / chunkPixels) + 2);
    for (float m0 = mainStart; m0 < mainEnd;)
    {
        // Columns meet on whole pixels; the first and last keep the quad's own edges.
        const float m1 = std::min (mainEnd, std::floor (m0) + chunkPixels);
        const double lo = (m0 - reach - origin) / bucketSize, hi = (m1 + reach - origin) / bucketSize;
        const double first = std::floor (lo) - 1.0, last = std::floor (hi) + 1.0;
        float c0 = crossEnd, c1 = crossEnd; // nothing
        if (last >= 0.0 && first <= (double) (n - 1))
        {
            const int j0 = (int) std::max (0.0, first), j1 = (int) std::min ((double) (n - 1), last + 1.0);
            float low = std::numeric_limits<float>::infinity(), high = -low;
            bool finite = true;
            const auto include = [&] (float v) {
                finite = finite && std::isfinite (v);
                low = std::min (low, v);
                high = std::max (high, v);
            };
            for (int k = j0; k <= j1; ++k)
            {
                include (item.texels[(size_t) k * 4 + 1]);
                if (secondValue (k))
                    include (item.texels[(size_t) k * 4 + 2]);
            }
            c0 = crossStart;
            c1 = crossEnd;
            if (finite)
            {
                c0 =
                    std::max (crossStart, (float) std::floor (crossStart + (double) low * crossSize - reach));
                c1 = std::min (crossEnd, (float) std::ceil (crossStart + (double) high * crossSize + reach));
            }
        }
        columns.push_back ({ m0, m1, c0, std::max (c0, c1) });
        m0 = m1;
    }

    const auto emit = [&out, &item] (float m0, float m1, float c0, float c1) {
        if (m1 > m0 && c1 > c0)
            out.push_back (item.rotated ? juce::Rectangle<float> (c0, m0, c1 - c0, m1 - m0)
                                        : juce::Rectangle<float> (m0, c0, m1 - m0, c1 - c0));
    };
    // A software rasteriser shades the blocks a quad's diagonal crosses once for each of its two
    // triangles, which costs a narrow column half its area again. So what every column of a run of
    // columns draws (often the fill from the baseline up to the trace's lowest point) goes in one quad
    // across the run, and each column adds only what lies below or above that band.
    for (size_t i = 0; i < columns.size();)
    {
        size_t end = i;
        float bandLow = crossStart, bandHigh = crossEnd;
        while (end < columns.size() && columns[end].c1 > columns[end].c0)
        {
            bandLow = std::max (bandLow, columns[end].c0);
            bandHigh = std::min (bandHigh, columns[end].c1);
            ++end;
        }
        if (end == i)
        {
            ++i;
            continue;
        }
        if (bandHigh <= bandLow)
            bandLow = bandHigh = crossEnd; // no common band: each column whole
        emit (columns[i].m0, columns[end - 1].m1, bandLow, bandHigh);
        for (size_t k = i; k < end; ++k)
        {
            const auto& c = columns[k];
            if (bandHigh > bandLow)
            {
                emit (c.m0, c.m1, c.c0, bandLow);
                emit (c.m0, c.m1, bandHigh, c.c1);
            }
            else
            {
                emit (c.m0, c.m1, c.c0, c.c1);
            }
        }
        i = end;
    }
}

void LoudnessRasterPass::targetsRebuilt (LoudnessPassContext& context)
{
    release();
    const int width = context.renderTargetWidth.load();
    decimated.assign ((size_t) std::max (0, width) * 4, 0.0f);
    glGenBuffers (dataRowCapacity, rowBuffers.data());
    glGenTextures (dataRowCapacity, rowTextures.data());
    for (int row = 0; row < dataRowCapacity; ++row)
    {
        glBindBuffer (GL_TEXTURE_BUFFER, rowBuffers[(size_t) row]);
        glBufferData (GL_TEXTURE_BUFFER,
                      (GLsizeiptr) std::max (1, width) * LoudnessPassContext::texelBytes,
                      nullptr,
                      GL_DYNAMIC_DRAW);
        glBindTexture (GL_TEXTURE_BUFFER, rowTextures[(size_t) row]);
        glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, rowBuffers[(size_t) row]);
    }
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glBindBuffer (GL_TEXTURE_BUFFER, 0);
    ++dataBufferGeneration;
}

void LoudnessRasterPass::release()
{
    if (rowTextures[0] != 0)
        glDeleteTextures (dataRowCapacity, rowTextures.data());
    if (rowBuffers[0] != 0)
        glDeleteBuffers (dataRowCapacity, rowBuffers.data());
    rowTextures = {};
    rowBuffers = {};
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
    glBindTexture (GL_TEXTURE_BUFFER, getDataTexture());
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    dataRowsUsed = 0;
    {
        const std::lock_guard lock (context.rendererMutex);
        for (auto* r : context.renderers)
            r->drawRasterFX ((int) context.meterTextureId, (int) getDataTexture());
    }
    glDisable (GL_BLEND);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    context.bindWindow();
}

void LoudnessRasterPass::drawRasterItem (LoudnessPassContext& context, const LoudnessRasterItem& item)
{
    const int row = dataRowsUsed++;
    if (row >= dataRowCapacity || rowBuffers[(size_t) row] == 0)
        return;
    const int rtw = context.renderTargetWidth.load(), rth = context.renderTargetHeight.load();
    // No more texels than a row holds: a wider item is decimated to the row's width, never cut.
    const int count = std::max (0, (int) item.bucketCount);
    int buckets = std::min (rtw, count);
    const float* texels = nullptr; // what this frame uploaded for the item
    if (item.hasData && item.data != nullptr && buckets > 0)
    {
        texels = item.data;
        if (count > rtw && (int) decimated.size() >= rtw * 4)
        {
            buckets = decimateTexels (item.data, count, rtw, decimated.data());
            texels = decimated.data();
        }
        // Each row is a buffer of its own: writing it never touches a buffer an item drawn earlier in
        // the frame reads, which would make the driver finish drawing that item first.
        glBindBuffer (GL_TEXTURE_BUFFER, rowBuffers[(size_t) row]);
        glBufferSubData (
            GL_TEXTURE_BUFFER, 0, (GLsizeiptr) buckets * LoudnessPassContext::texelBytes, texels);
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
    glBindTexture (GL_TEXTURE_BUFFER, rowTextures[(size_t) row]); // unit 0, as render left it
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
    const juce::Rectangle<float> whole { o[0], o[1], o[2], o[3] };
    if (plain && context.shortcutsOn() && programs.isFactoryProgram (slot) && texels != nullptr)
    {
        ItemShape shape;
        shape.overscan = o;
        shape.rotated = item.rotated;
        shape.bucketCount = buckets;
        shape.bucketOffset = item.bucketOffset;
        shape.texels = texels;
        shape.reach = getTraceReach (LoudnessCommonUniforms::compute (context.uniformInputs));
        shape.fill = ! item.noFill;
        getDrawnAreas (shape, areas);
        for (const auto& area : areas)
            context.quads.addRectWithin (area, whole, item.colour, 0, (float) buckets, item.bucketOffset);
    }
    else
    {
        context.quads.addRect (whole, item.colour, 0, (float) buckets, item.bucketOffset);
    }
    context.drawQuads (programs.getAttributes (slot));
}
