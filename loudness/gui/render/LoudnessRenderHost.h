#pragma once

/** What a renderer asks of the editor that hosts it: to be drawn (the renderer list), a frame, the
    context's scale, the plot it covers, the theme and the axis-label scale. The editor implements it;
    the visualisation holds one and never names the editor's class.

    Threads: [message] unless a comment says otherwise. */

#include "loudness/gui/render/LoudnessRenderPass.h"

#include <cstdint>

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
    /** A value that changes whenever something a frame shows may have changed outside the renderers:
        new data the engine published, a parameter, theme or settings change, the view's size. The
        renderers compare it between ticks and ask for a frame only when it moved. [message] */
    [[nodiscard]] virtual std::uint64_t getChangeStamp() const = 0;
    /** Looks whether the editor's window is on screen (its window and every ancestor mapped, not
        minimised, the component showing) and, when that changed since the last look, stops or resumes
        the frames and the engine's publication for the editor. True while it is shown. [message] */
    virtual bool updateShownState() = 0;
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
    /** True when the context turned out unusable for the passes (the capability check failed, or a
        shader program did not compile or link): no pass runs, and renderers that show something in
        its place paint it with the component's own (software) graphics. [any] */
    [[nodiscard]] virtual bool isOpenGLUnusable() const noexcept { return false; }
};
