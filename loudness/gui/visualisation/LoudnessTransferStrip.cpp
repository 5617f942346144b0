/*
 * Resamples the model's transfer curve to one value per bucket and draws it as a single raster
 * item. For each bucket, draw takes an input level from the display range, interpolates the output
 * level, adds the gain and stores it as a fraction of that same range. The same loop finds the
 * point under the pointer and writes its tooltip to the shared state.
 */
#include "loudness/gui/visualisation/LoudnessTransferStrip.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"
#include "loudness/gui/render/LoudnessRasterItem.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <algorithm>
#include <cmath>

void LoudnessTransferStrip::draw (const LoudnessRenderFrame& frame,
                                  LoudnessVisualizationMath::Box strip,
                                  LoudnessVisualizationMath::ValueRange range)
{
    const auto& params = state.params;
    const int points = (int) frame.transferOutput.size();
    const float span = range.high - range.low;
    // Interpolation needs two neighbouring samples, and the sampled range must have a positive
    // width because it is a divisor below.
    if (points < 2 || ! std::isfinite (span) || frame.transferHighDb <= frame.transferLowDb)
        return;
    // Orientation 1 runs the input level up the strip and the output level across it.
    const bool rotated = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const int n = std::min (
        LoudnessVisualizationMath::getBucketCount (
            rotated ? strip.h : strip.w, std::max (1.0f, params.getFloat (PARAM_FLOAT_BUCKET_SIZE))),
        std::max (1, state.frameWidth));
    // Four floats per bucket, the curve's fraction going in the second. This must stay a
    // reference, as the item below points into this storage.
    auto& data = state.nextItemData ((size_t) n * 4);
    const float gain = params.getFloat (PARAM_FLOAT_OUTPUT_GAIN_V2);
    const auto mouse = state.getMousePosition();
    const bool hover = std::isfinite (mouse.x) && std::isfinite (mouse.y) && ! state.isCaptureFrame() &&
                       ! params.getBool (PARAM_BOOL_MILK_MODE);
    const float step = (rotated ? strip.h : strip.w) / (float) n;
    for (int i = 0; i < n; ++i)
    {
        // The level at the bucket's start, not its centre: over -60 .. 0 with 120 buckets, bucket
        // 30 is at -45 and the last at -0.5.
        const float x = range.low + (float) i * (span > 0.0f ? span / (float) n : 0.0f);
        // The curve was sampled from transferLowDb to transferHighDb; between samples, linear.
        const float pos =
            (x - frame.transferLowDb) / (frame.transferHighDb - frame.transferLowDb) * (float) (points - 1);
        // For 61 samples over -60 .. 0, x = -44.5 gives pos 15.5, so k = 15 and f = 0.5. Outside
        // the sampled range the two clamps hold the first or last sample.
        const int k = std::clamp ((int) std::floor (pos), 0, points - 2);
        const float f = std::clamp (pos - (float) k, 0.0f, 1.0f);
        const float y =
            frame.transferOutput[(size_t) k] * (1.0f - f) + frame.transferOutput[(size_t) k + 1] * f + gain;
        // Levels beyond the range are pinned to its ends; a zero span or a non-finite level is
        // stored as 0 and never divided.
        data[(size_t) i * 4 + 1] =
            span > 0.0f && std::isfinite (y) ? std::clamp ((y - range.low) / span, 0.0f, 1.0f) : 0.0f;
        data[(size_t) i * 4 + 2] = 0.0f;

        // The point under the pointer: from the strip's start to the curve, one step along it (at least
        // a pixel each way), tells its input and output level.
        if (hover && std::isfinite (y))
        {
            // The one-pixel minimum keeps a point hoverable where the curve sits at the bottom of
            // the range.
            const float reach = std::max (1.0f, data[(size_t) i * 4 + 1] * (rotated ? strip.w : strip.h));
            const float along = std::max (1.0f, step);
            const LoudnessVisualizationMath::Box point =
                rotated
                    ? LoudnessVisualizationMath::Box { strip.x, strip.y + (float) i * step, reach, along }
                    : LoudnessVisualizationMath::Box { strip.x + (float) i * step, strip.y, along, reach };
            const auto area = state.toComponent (point);
            if (mouse.x >= area.getX() && mouse.x < area.getRight() && mouse.y >= area.getY() &&
                mouse.y < area.getBottom())
            {
                const juce::String unit (state.getUnit());
                // Shows the unclamped output level with gain, so it can lie outside the range
                // where the drawn curve is pinned.
                state.addTooltipLine ("transfer function: " + juce::String (x, 2) + unit + " => " +
                                      juce::String (y, 2) + unit);
                state.tooltipAnchor = area;
            }
        }
    }
    LoudnessRasterItem item;
    item.overscan = item.inner = { strip.x, strip.y, strip.w, strip.h };
    item.colour = state.getThemeColour (3);
    item.bucketCount = (float) n;
    // The item borrows the buffer, so the values must be complete and stay in place until drawItem
    // is called.
    item.data = data.data();
    item.hasData = true;
    item.noFill = true;
    item.rotated = rotated;
    state.drawItem (item);
}
