#pragma once

/** The raster pass: the renderers' raster items (spectra, traces, the transfer strip) drawn into a
    target through the raster programs, blending source alpha over one minus source alpha, at the
    render-target size.

    Its buffer: the raster data, one buffer texture (RGBA32F) of `dataRowCapacity` rows of render-target
    width texels, made with the targets. Each item of a frame takes the next row; items beyond the last
    row are not drawn. An item of more buckets than the row holds is decimated to the row's width (each
    texel the largest of the buckets it stands for), so the whole item shows across its rectangle and no
    upload reaches the next row.

    Threads: [render]; the statistics [any]. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <vector>

class LoudnessRasterPass : public LoudnessRenderPass
{
public:
    static constexpr int dataRowCapacity = 64;

    [[nodiscard]] const char* getName() const noexcept override { return "raster"; }
    /** Makes the raster data buffer anew at the targets' width. */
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

    [[nodiscard]] GLuint getDataTexture() const noexcept { return dataTexture; }
    [[nodiscard]] int getDataRowsUsed() const noexcept { return dataRowsUsed; }
    [[nodiscard]] std::uint64_t getDataBufferGeneration() const noexcept
    {
        return dataBufferGeneration.load();
    }

private:
    GLuint dataTexture = 0, dataBuffer = 0;
    std::vector<float> decimated; ///< one row of texels, sized with the targets
    int dataRowsUsed = 0;
    std::atomic<std::uint64_t> dataBufferGeneration { 0 };
};
