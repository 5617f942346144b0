#pragma once

/** The axes of the visualisation, painted in the HUD pass: grid lines across the panels ("showAxisLines"
    for the level axis, "showAltAxisLines" for the frequency axis) and the tick labels in their strips
    beside the panels, never over them. The level axis runs along y in orientation 0 and along x in
    orientation 1; its ticks follow the panels' display ranges, the frequency ticks the "fftScaleTypeV2"
    scale (kept until the scale or the displayed frequency range changes).

    Threads: [render] (the HUD pass). */

#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class LoudnessVisualizationPanels;
class LoudnessVisualizationState;

class LoudnessVisualizationAxes
{
public:
    LoudnessVisualizationAxes (LoudnessVisualizationState& state, const LoudnessVisualizationPanels& panels)
        : state (state),
          panels (panels)
    {}

    /** Paints the grid and the labels of the frame's layout with the state's font. */
    void paint (juce::Graphics& g);

private:
    LoudnessVisualizationState& state;
    const LoudnessVisualizationPanels& panels;
    std::vector<LoudnessVisualizationMath::FrequencyTick> frequencyTicks; ///< of tickScale and tickRange
    int tickScale = -1;
    LoudnessVisualizationMath::ValueRange tickRange;
};
