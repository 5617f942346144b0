#pragma once

/** The transfer strip at the plot's right edge: the level transfer curve the model sampled (output level
    over input level, plus "outputGainV2"), drawn as one raster item without fill over the shared display
    range of the panels (the Normal row's).

    Threads: [render] (the raster pass). */

#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"

class LoudnessVisualizationState;
struct LoudnessRenderFrame;

class LoudnessTransferStrip
{
public:
    explicit LoudnessTransferStrip (LoudnessVisualizationState& state) : state (state) {}

    /** Draws the frame's transfer curve into `strip` (render-target pixels, y from the bottom) over the
        display range `range` (padded); nothing for a curve of fewer than two points or an empty range. */
    void draw (const LoudnessRenderFrame& frame,
               LoudnessVisualizationMath::Box strip,
               LoudnessVisualizationMath::ValueRange range);

private:
    LoudnessVisualizationState& state;
};
