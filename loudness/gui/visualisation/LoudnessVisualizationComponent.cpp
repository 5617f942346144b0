#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessMeterFeed.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"
#include "loudness/gui/render/LoudnessRenderHost.h"

#include <algorithm>
#include <cmath>

namespace LoudnessVisualizationComponentDetail
{
namespace vm = LoudnessVisualizationMath;
namespace vg = LoudnessVisualizationGeometry;

constexpr int timerHz = 60;
/** How often a hidden editor looks whether it shows again. */
constexpr int hiddenTimerHz = 10;
/** How often a shown editor with nothing moving looks for change: JUCE's timer thread wakes ten times
    a second whatever runs, so this rate adds no wake-up of its own there. */
constexpr int restingTimerHz = 10;
/** Ticks in a row with nothing new before the timer rests (half a second at the full rate). */
constexpr int quietTicksBeforeRest = 30;
/** The widest axis label, which sets the label width. */
constexpr const char* widestLabel = " - -140.00 ";
} // namespace LoudnessVisualizationComponentDetail

using namespace LoudnessVisualizationComponentDetail;

LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessRenderHost& e,
                                                                PluginAudioProcessor& p,
                                                                LoudnessMeterFeed& feed)
    : editor (e),
      processor (p),
      meterFeed (feed),
      meter (e.getLookAndFeelManager()),
      state (e, p.getParams()),
      thresholds (state)
{
    setName ("LoudnessVisualizationComponent");
    setOpaque (false);
    // The overlay over the plot: no band is ever under the pointer, so its hit test says no everywhere
    // and the pointer reaches this component; its hooks do what this component's handlers do.
    overlay.hitTestHook = [] (juce::Point<float>) { return false; };
    overlay.onMouseDown = [this] (const juce::MouseEvent& ev) { updateMouse (ev.position); };
    overlay.onMouseDoubleClick = [this] (const juce::MouseEvent& ev) { updateMouse (ev.position); };
    overlay.onMouseDrag = [this] (const juce::MouseEvent& ev) { updateMouse (ev.position); };
    overlay.onMouseUp = [this] (const juce::MouseEvent& ev) { mouseUp (ev); };
    overlay.onMouseMove = [this] (const juce::MouseEvent& ev) {
        mouseMove (ev);
        overlay.setMouseCursor (getMouseCursor());
    };
    overlay.onMouseExit = [this] (const juce::MouseEvent& ev) {
        mouseExit (ev);
        overlay.setMouseCursor (juce::MouseCursor::NormalCursor);
    };
    addAndMakeVisible (overlay);
    overlay.toFront (false);
    meter.onResetPeakHold = [this] { resetPeakHold(); };
    // The HUD's typeface is made here, on the message thread, before any frame can ask for it.
    if (auto* manager = editor.getLookAndFeelManager())
        (void) manager->getRenderThreadFont (LoudnessVisualizationState::fontHeight);
    updateFontMetrics();
    editor.addRenderer (this);
    setTickRate (timerHz);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    editor.removeRenderer (this);
    meter.onResetPeakHold = nullptr;
    removeChildComponent (&overlay);
}

//==============================================================================
void LoudnessVisualizationComponent::updateFontMetrics()
{
    const float scale = editor.getAxisScaleFactor();
    auto* manager = editor.getLookAndFeelManager();
    const float height = LoudnessVisualizationState::fontHeight * scale;
    const auto labelFont = manager != nullptr ? manager->getRegularFont (height) : juce::Font (height);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (labelFont, widestLabel, 0.0f, 0.0f);
    state.labelWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    state.labelHeight = labelFont.getHeight() + LoudnessVisualizationState::labelPadding;
    state.axisScale = scale;
}

juce::Point<float> LoudnessVisualizationComponent::getAxisLabelStrips()
{
    // A layout pass may run before this component hears the settings notice: the strips it reserves
    // follow the setting as it is now.
    if (editor.getAxisScaleFactor() != state.axisScale.load())
        updateFontMetrics();
    const auto margins = getAxisLabelMargins();
    return { margins.width, margins.height };
}

//==============================================================================
void LoudnessVisualizationComponent::setViewSpan (float x, float width)
{
    const auto b = getBoundsInParent().toFloat();
    state.plotRect[0] = b.getX() + x;
    state.plotRect[1] = b.getY();
    state.plotRect[2] = std::max (0.0f, width);
    state.plotRect[3] = b.getHeight();
    // The editor's passes shape the panel and threshold layers around the plot: they take it in
    // render-target pixels from the top.
    const auto scale = (float) editor.getRenderingScale();
    const auto plot = getPlotRect() * scale;
    editor.setPlotRect (plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight());
    editor.setPlotCentre (plot.getCentreX(), plot.getCentreY());
}

void LoudnessVisualizationComponent::resized()
{
    state.componentWidth = getWidth();
    state.componentHeight = getHeight();
    overlay.setBounds (getLocalBounds());
    setViewSpan (0.0f, (float) getWidth());
}

//==============================================================================
void LoudnessVisualizationComponent::paint (juce::Graphics& g)
{
    openGLUnusablePainted = editor.isOpenGLUnusable();
    if (! openGLUnusablePainted)
        return;
    auto* manager = editor.getLookAndFeelManager();
    const float height = LoudnessVisualizationState::fontHeight * state.axisScale.load();
    // The plot rectangle is in the parent's coordinates (where the HUD paints).
    g.setOrigin (-getPosition());
    (void) texts.paintOpenGLError (
        g, manager != nullptr ? manager->getRegularFont (height) : juce::Font (height));
}

void LoudnessVisualizationComponent::timerCallback()
{
    tick();
}

void LoudnessVisualizationComponent::setTickRate (int hz)
{
    if (hz == tickRateHz)
        return;
    tickRateHz = hz;
    startTimerHz (hz);
}

bool LoudnessVisualizationComponent::isResting() const noexcept
{
    return shown && tickRateHz == restingTimerHz;
}

void LoudnessVisualizationComponent::wake()
{
    quietTicks = 0;
    if (shown)
        setTickRate (timerHz);
}

void LoudnessVisualizationComponent::tick()
{
    // The context's failure is known only on the OpenGL thread, once it was created or once a frame
    // first showed a delta rule that does not build: the software paint that shows it follows here.
    if (editor.isOpenGLUnusable() != openGLUnusablePainted)
        repaint();
    const bool nowShown = editor.updateShownState();
    if (nowShown != shown)
    {
        shown = nowShown;
        quietTicks = 0;
        // Shown again: whatever changed while hidden is drawn at once.
        changeStampRead = false;
    }
    if (! shown)
    {
        setTickRate (hiddenTimerHz);
        return;
    }
    const bool meterMoved = feedMeter();
    const auto stamp = editor.getChangeStamp();
    const bool changed = ! changeStampRead || stamp != lastChangeStamp;
    changeStampRead = true;
    lastChangeStamp = stamp;
    const bool frameDue = changed || animationDue.load();
    if (frameDue)
        editor.requestFrame();
    // Something moving keeps the full rate; after half a second of nothing the timer rests, and the
    // first change it sees (or an event that calls wake) brings the full rate back.
    quietTicks = frameDue || meterMoved ? 0 : std::min (quietTicks + 1, quietTicksBeforeRest);
    setTickRate (quietTicks >= quietTicksBeforeRest ? restingTimerHz : timerHz);
}

bool LoudnessVisualizationComponent::feedMeter()
{
    const auto values = meterFeed.read();
    PeakGRMeter::MeterValues v;
    v.peak = values.outputPeakDb;
    v.clipHold = values.outputPeakHoldDb;
    if (! std::isnan (staleHoldDb))
    {
        // Compared bit for bit: the value stays exactly what it was until the engine publishes again.
        if (v.clipHold == staleHoldDb)
            v.clipHold = PeakGRMeter::MeterValues::none;
        else
            staleHoldDb = std::numeric_limits<float>::quiet_NaN();
    }
    v.ceiling = PeakGRMeter::MeterValues::none; // this engine publishes no limiter ceiling
    v.gainDelta = values.gainReductionDb;
    v.limiterReduction = 0.0f;
    meter.setPending (v);
    return meter.update();
}

void LoudnessVisualizationComponent::resetPeakHold()
{
    const float published = meterFeed.resetOutputPeakHold();
    // A hold that is not above 0 dB shows nothing anyway; one above stays hidden until replaced.
    staleHoldDb = published > 0.0f ? published : std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
void LoudnessVisualizationComponent::updateMouse (juce::Point<float> p)
{
    // Kept in editor coordinates, as the frame's geometry is.
    const auto origin = getBoundsInParent().getPosition().toFloat();
    state.mouseX = p.x + origin.x;
    state.mouseY = p.y + origin.y;
    // The crosshair, the hover and a drag follow the pointer in the next frame, and the timer keeps up
    // with what the pointer sets moving.
    wake();
    editor.requestFrame();
}

void LoudnessVisualizationComponent::clearPendingTooltip()
{
    setPendingTooltip ({}, {}, { vm::positiveInfinity, vm::positiveInfinity });
}

void LoudnessVisualizationComponent::setPendingTooltip (const juce::String& text,
                                                        juce::Rectangle<float> anchor,
                                                        juce::Point<float> point)
{
    LoudnessPendingTooltip pending;
    if (text.isNotEmpty() && std::isfinite (point.x) && std::isfinite (point.y))
    {
        pending.text = text;
        pending.point = point;
        pending.anchor = anchor;
    }
    else
    {
        // The anchor keeps its place with no size, as a tooltip that went leaves it.
        pending.anchor =
            pendingTooltip.read ([] (const LoudnessPendingTooltip& last) { return last.anchor; });
        pending.anchor.setSize (0.0f, 0.0f);
    }
    pendingTooltip.publish (pending);
}

void LoudnessVisualizationComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press only records the pointer: no band is taken and nothing is written. A right click (or
    // Ctrl-click) in the plot opens the visualizer menu, asynchronously, so nothing waits here.
    updateMouse (e.position);
    if (e.mods.isPopupMenu() && onPlotMenuRequested && getPlotRect().contains (getMousePosition()))
        onPlotMenuRequested (e.position);
}

void LoudnessVisualizationComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    // The full-size view toggles on a double click of the left button; the owner keeps the view.
    if (e.mods.isPopupMenu() || e.mods.isRightButtonDown() || e.eventComponent != this)
        return;
    if (onPlotDoubleClicked)
        onPlotDoubleClicked (e.position);
}

void LoudnessVisualizationComponent::mouseDrag (const juce::MouseEvent& e)
{
    updateMouse (e.position);
}

void LoudnessVisualizationComponent::mouseUp (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    state.dragActive = false;
    clearPendingTooltip();
    mouseMove (e);
}

void LoudnessVisualizationComponent::mouseMove (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    if (! state.dragActive.load())
    {
        clearPendingTooltip();
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void LoudnessVisualizationComponent::mouseExit (const juce::MouseEvent&)
{
    if (! state.dragActive.load())
    {
        state.mouseX = vm::positiveInfinity;
        state.mouseY = vm::positiveInfinity;
        editor.requestFrame();
    }
    clearPendingTooltip();
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LoudnessVisualizationComponent::setStatusText (const std::string& text)
{
    if (&text != &statusText)
        statusText = text;
}

//==============================================================================
void LoudnessVisualizationComponent::drawRasterFX (int, int dataTexture)
{
    const auto* in = state.getFrameInputs();
    if (in == nullptr)
        return;
    const auto& params = state.params;
    const LoudnessRenderFrame* frame = in->analysis;
    auto& canvas = editor.getPassCanvas();
    state.frameWidth = canvas.getRenderTargetWidth();
    state.frameHeight = canvas.getRenderTargetHeight();
    state.editorWidth = in->componentWidth;
    state.editorHeight = in->componentHeight;
    state.analysis = frame;
    state.updateFont();

    // Per-frame lists keep their storage.
    texts.clearFrame();
    state.uniqueTooltips.clearQuick();
    state.tooltipAnchor = {};
    state.hover = {};
    state.itemsUsed = 0;
    thresholds.clearFrame();
    panels.clearFrame();

    texts.collectLines (frame, statusText, processor.isSuspended());
    ++framesCollected;
    if (frame == nullptr || state.frameWidth <= 0 || state.frameHeight <= 0 || state.editorWidth <= 0 ||
        state.editorHeight <= 0)
    {
        itemsDrawn = 0;
        animationDue = false;
        return;
    }
    panels.updateDisplayRanges (*frame, state.getClockMs());
    panels.layoutPanels();
    // What moves with time alone: a display range settling on its target, threshold bands fading in
    // or out around an edit (while they do not show for good).
    const bool bandsFading = ! params.getBool (PARAM_BOOL_SHOW_THRESHOLDS) && frame->interactionKind == 1 &&
                             frame->interactionIndex != -1 && frame->engineClockMs < frame->interactionEndMs;
    animationDue = panels.isSettling() || bandsFading;

    const bool spectral = params.getInt (PARAM_INT_RASTER_TYPE) == 1;
    if (dataTexture != 0)
    {
        const auto transfer = panels.getTransferRect();
        if (transfer.hasArea())
            transferStrip.draw (*frame, transfer, vg::widenRange (panels.getDisplayed (ROW_NORMAL)));
        const bool contour = params.getBool (PARAM_BOOL_SHOW_CONTOUR);
        for (const auto& panel : panels.getPanels())
        {
            if (spectral)
                for (const int type :
                     vm::getPanelLayers (panel.row, panels.getPanelMode (panel.row), contour))
                    if (type >= 0)
                        panels.drawHistogram (*frame, panel, type);
            thresholds.queueBands (*frame, panel, panels.getAxisRange (panel.row));
        }
    }
    itemsDrawn = state.itemsUsed;
}

void LoudnessVisualizationComponent::renderThresholds()
{
    thresholds.emitQuads (editor.getPassCanvas().getQuads());
    thresholds.takeLabels (current.labels);
    publishTexts();
}

void LoudnessVisualizationComponent::publishTexts()
{
    texts.finish (pendingTooltip.read(), current);
    current.hover = state.hover;
    current.panels = {};
    for (const auto& p : panels.getPanels())
        current.panels[(size_t) p.row] = p.rect;
    current.transfer = panels.getTransferRect();
    for (int row = 0; row < NUM_ROWS; ++row)
    {
        current.ranges[(size_t) row] = panels.getDisplayed (row);
        current.deltaRanges[(size_t) row] = panels.getDeltaDisplayed (row);
    }
    published.publish (current);
}

void LoudnessVisualizationComponent::renderHud (juce::Graphics& g)
{
    const auto plot = getPlotRect();
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return;
    const juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (plot.toNearestInt());
    g.setFont (state.font);
    axes.paint (g);
    texts.paintCrosshair (g);
    texts.paint (g);
}

void LoudnessVisualizationComponent::openGLContextClosing() {}

//==============================================================================
juce::StringArray LoudnessVisualizationComponent::getPublishedLines (int list) const
{
    return published.read ([list] (const LoudnessVisualizationRecord& record) {
        return record.lines[(size_t) std::clamp (list, 0, 2)];
    });
}

std::pair<juce::StringArray, juce::Rectangle<float>> LoudnessVisualizationComponent::getNotice() const
{
    return published.read ([] (const LoudnessVisualizationRecord& record) {
        return std::pair { record.notice, record.noticeBox };
    });
}

std::vector<LoudnessVisualizationComponent::LabelItem> LoudnessVisualizationComponent::getLabelItems() const
{
    return published.read ([] (const LoudnessVisualizationRecord& record) { return record.labels; });
}

std::array<vm::Box, LoudnessVisualizationComponent::NUM_ROWS>
LoudnessVisualizationComponent::getPanelRects() const
{
    return published.read ([] (const LoudnessVisualizationRecord& record) { return record.panels; });
}

vm::Box LoudnessVisualizationComponent::getTransferRect() const
{
    return published.read ([] (const LoudnessVisualizationRecord& record) { return record.transfer; });
}

LoudnessVisualizationComponent::HoverContext LoudnessVisualizationComponent::getHoverContext() const
{
    return published.read ([] (const LoudnessVisualizationRecord& record) { return record.hover; });
}

std::pair<juce::Rectangle<float>, int> LoudnessVisualizationComponent::getTooltipBox() const
{
    return published.read ([] (const LoudnessVisualizationRecord& record) {
        return std::pair { record.tooltipBox, record.tooltipCandidate };
    });
}

vm::ValueRange LoudnessVisualizationComponent::getDisplayedRange (int row) const
{
    return published.read ([row] (const LoudnessVisualizationRecord& record) {
        return record.ranges[(size_t) std::clamp (row, 0, NUM_ROWS - 1)];
    });
}

vm::ValueRange LoudnessVisualizationComponent::getDisplayedDeltaRange (int row) const
{
    return published.read ([row] (const LoudnessVisualizationRecord& record) {
        return record.deltaRanges[(size_t) std::clamp (row, 0, NUM_ROWS - 1)];
    });
}
