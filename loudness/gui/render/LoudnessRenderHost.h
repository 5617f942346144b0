#pragma once

/** What a renderer asks of the editor that hosts it: to be drawn (the renderer list), a frame, the
    context's scale, the plot it covers, the theme and the axis-label scale. The editor implements it;
    the visualisation holds one and never names the editor's class.

    Threads: [message] unless a comment says otherwise. */

#include "loudness/gui/render/LoudnessRenderPass.h"

class PluginLookAndFeelManager;

class LoudnessRenderHost
{
public:
    virtual ~LoudnessRenderHost() = default;

    /** Registers a renderer with the frame's passes; it takes part from the next pass on. A renderer
        registered twice takes part twice. [message] */
    virtual void addRenderer (LoudnessRenderer* renderer) = 0;
    /** Removes every entry of a renderer, waiting for a pass that is using the list. [message] */
    virtual void removeRenderer (LoudnessRenderer* renderer) = 0;
    /** What renderers draw on during the passes. [any] */
    virtual LoudnessPassCanvas& getPassCanvas() noexcept = 0;
    /** Asks the context for a frame (continuous repainting is off). [message] */
    virtual void requestFrame() = 0;
    /** Pixels per component unit of the context's window. [message] */
    [[nodiscard]] virtual double getRenderingScale() const noexcept = 0;
    /** The plot area in render-target pixels (x, y from the top, width, height) and its centre, which
        the passes shape their layers around. [message] */
    virtual void setPlotRect (float x, float y, float w, float h) = 0;
    virtual void setPlotCentre (float x, float y) = 0;
    /** The theme record the editor borrows (null: none). [any] */
    [[nodiscard]] virtual PluginLookAndFeelManager* getLookAndFeelManager() const noexcept = 0;
    /** The user's axis-label scale ("scaleFactorAxis", 1 = 100 %). [message] */
    [[nodiscard]] virtual float getAxisScaleFactor() const = 0;
};
