#pragma once

/** The raster pass: the renderers' raster items (spectra, traces, the transfer strip) drawn into a
    target through the raster programs, blending source alpha over one minus source alpha, at the
    render-target size.

    Its buffers: the raster data, `dataRowCapacity` rows of render-target width texels, each row a buffer
    texture (RGBA32F) of its own (the "textureRow" attribute is therefore 0), made with the targets. Each
    item of a frame takes the next row; items beyond the last row are not drawn. Writing an item's row
    never touches a buffer that an item drawn before it reads: a driver must finish drawing before it
    overwrites what a draw reads, and on a software rasteriser that wait is the raster pass's whole
    drawing time on the OpenGL thread. An item of more buckets than the row holds is decimated to the row's
   width (each texel the largest of the buckets it stands for), so the whole item shows across its rectangle
   and no upload reaches the next row.

    With the embedded programs a plain item (no dots, newest-sample dot or band) is drawn only where its
    program can draw anything (getDrawnAreas): its trace's neighbourhood and its fill. The rest of its
    rectangle, often most of it, would cost a software rasteriser the whole program per pixel for
    nothing.

    Threads: [render]; the statistics [any]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class LoudnessRasterPass : public LoudnessRenderPass
{
public:
    static constexpr int dataRowCapacity = 64;

    [[nodiscard]] const char* getName() const noexcept override { return "raster"; }
    /** Makes the raster data buffers anew at the targets' width. */
    void targetsRebuilt (LoudnessPassContext& context) override;
    /** Draws into `target.target` at the render-target size (width and height are ignored). */
    void render (LoudnessPassContext& context, const LoudnessPassTarget& target) override;
    void release() override;

    /** Draws one raster item into the next data row (see the class comment). [render, inside render] */
    void drawRasterItem (LoudnessPassContext& context, const LoudnessRasterItem& item);

    /** `count` RGBA texels of `data` brought down to `width` texels into `out` (4 x width floats): texel k
        takes the component-wise largest of the texels [floor(k x count / width), floor((k + 1) x count /
        width)), so every bucket is represented and peaks survive. Returns the texels written: `count`
        unchanged (copied) when it is not above `width`, 0 for no data or no width. [any] */
    static int decimateTexels (const float* data, int count, int width, float* out) noexcept;

    /** What getDrawnAreas needs of an item. */
    struct ItemShape
    {
        std::array<float, 4> overscan {}; ///< x, y (from the bottom), width, height: the item's quad
        bool rotated = false;
        int bucketCount = 0;
        float bucketOffset = 0.0f;
        const float* texels = nullptr; ///< bucketCount RGBA texels, as uploaded
        float reach = 0.0f;            ///< pixels: how far from its values the program can draw
        bool fill = true;              ///< the fill between the two values is drawn
    };
    /** Where in its quad a plain item's program can draw anything: columns (rows when rotated) of
        `chunkPixels` across the bucket axis, each spanning what lies within `reach` of the values of
        every segment that comes within `reach` of it (the trace's halo ends there, and the fill lies
        between the values). Elsewhere the program writes zero alpha, which blends to nothing. Columns
        meet on whole pixels, and the quad's own edges stay where they are, so no pixel is drawn twice
        and every pixel drawn is one the whole quad draws. A column with a value that is not finite spans
        the quad. Into `out` (cleared). [any] */
    static void getDrawnAreas (const ItemShape& item, std::vector<juce::Rectangle<float>>& out);
    static constexpr float chunkPixels = 16.0f;

    /** The first row's buffer texture (0 before the targets are made). */
    [[nodiscard]] GLuint getDataTexture() const noexcept { return rowTextures[0]; }
    [[nodiscard]] int getDataRowsUsed() const noexcept { return dataRowsUsed; }
    [[nodiscard]] std::uint64_t getDataBufferGeneration() const noexcept
    {
        return dataBufferGeneration.load();
    }

private:
    std::array<GLuint, dataRowCapacity> rowBuffers {}, rowTextures {};
    std::vector<float> decimated; ///< one row of texels, sized with the targets
    std::vector<juce::Rectangle<float>> areas;
    int dataRowsUsed = 0;
    std::atomic<std::uint64_t> dataBufferGeneration { 0 };
};
