#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"

#include "framework/core/dsp/PluginDsp.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace LoudnessVisualizationComponentDetail
{
namespace vm = LoudnessVisualizationMath;
namespace vg = LoudnessVisualizationGeometry;

constexpr int timerHz = 60;
/** The label font's point height at an axis scale of 100 %, and the label padding. */
constexpr float fontHeight = 13.0f;
constexpr float labelPadding = 6.0f;
/** The widest axis label, which sets the label width. */
constexpr const char* widestLabel = " - -140.00 ";
/** Range padding on each side of a displayed range, as a fraction of its span. */
constexpr float rangePadding = 0.1f;
/** Automatic ranges show at most this many dB below their top. */
constexpr float autoRangeDepthDb = 120.0f;
/** Space above the plot inside the component, and the margin of the overlay texts. */
constexpr float textMargin = 8.0f;
constexpr float boxGap = 12.0f;
constexpr float cornerSize = 8.0f;

bool isFiniteValue (float v) noexcept
{
    return std::isfinite (v);
}

vm::ValueRange unite (vm::ValueRange a, vm::ValueRange b) noexcept
{
    if (! isFiniteValue (a.low) || ! isFiniteValue (a.high))
        return b;
    if (! isFiniteValue (b.low) || ! isFiniteValue (b.high))
        return a;
    return { std::min (a.low, b.low), std::max (a.high, b.high) };
}

/** A range padded by 10 % of its span on each side (a span that is not finite comes back). */
vm::ValueRange padded (vm::ValueRange r) noexcept
{
    return vg::widenRange (r);
}

bool usesDbfsRanges (int loudnessType) noexcept
{
    // The ranges follow the unit: peak and RMS types are in dBFS (RMS types too, which the peak test
    // alone would send to the LUFS parameters under a dBFS label).
    return std::string_view (getLoudnessTypeUnit (loudnessType)) != " LUFS";
}
} // namespace LoudnessVisualizationComponentDetail

using namespace LoudnessVisualizationComponentDetail;

LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessAudioProcessorEditor& e,
                                                                LoudnessAudioProcessor& p)
    : editor (e),
      processor (p),
      engine (p.getEngine()),
      meter (e.getLookAndFeelManager()),
      font (juce::Font (fontHeight))
{
    setName ("LoudnessVisualizationComponent");
    setOpaque (false);
    meter.onResetPeakHold = [this] { resetPeakHold(); };
    updateFontMetrics();
    processor.getEngineEventRelay().addListener (this);
    editor.addRenderer (this);
    startTimerHz (timerHz);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    editor.removeRenderer (this);
    processor.getEngineEventRelay().removeListener (this);
    meter.onResetPeakHold = nullptr;
}

//==============================================================================
void LoudnessVisualizationComponent::settingsChanged()
{
    updateFontMetrics();
}

void LoudnessVisualizationComponent::updateFontMetrics()
{
    const float scale = LoudnessGlobals::getUserSettings().getAxisScaleFactor();
    auto* manager = editor.getLookAndFeelManager();
    const auto labelFont =
        manager != nullptr ? manager->getRegularFont (fontHeight * scale) : juce::Font (fontHeight * scale);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (labelFont, widestLabel, 0.0f, 0.0f);
    labelWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    labelHeight = labelFont.getHeight() + labelPadding;
    axisScale = scale;
}

vg::AxisLabelMargins LoudnessVisualizationComponent::getAxisLabelMargins() const noexcept
{
    const auto& params = processor.getParams();
    return vg::getAxisLabelMargins (params.getInt (PARAM_INT_RASTER_ORIENTATION),
                                    params.getBool (PARAM_BOOL_SHOW_AXIS),
                                    params.getBool (PARAM_BOOL_SHOW_ALT_AXIS),
                                    labelWidth.load(),
                                    labelHeight.load());
}

juce::Rectangle<float>
LoudnessVisualizationComponent::removeAxisLabelMargins (juce::Rectangle<float> area) const noexcept
{
    const auto r = vg::removeAxisLabelMargins (
        { area.getX(), area.getY(), area.getWidth(), area.getHeight() }, getAxisLabelMargins());
    return { r.x, r.y, r.w, r.h };
}

//==============================================================================
void LoudnessVisualizationComponent::setViewSpan (float x, float width)
{
    const auto b = getBoundsInParent().toFloat();
    plotRect[0] = b.getX() + x;
    plotRect[1] = b.getY();
    plotRect[2] = std::max (0.0f, width);
    plotRect[3] = b.getHeight();
    // The editor's passes shape the panel and threshold layers around the plot: they take it in
    // render-target pixels from the top.
    const auto scale = (float) editor.getOpenGLContext().getRenderingScale();
    const auto plot = getPlotRect() * scale;
    editor.setPlotRect (plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight());
    editor.setPlotCentre (plot.getCentreX(), plot.getCentreY());
}

juce::Point<float> LoudnessVisualizationComponent::getAxisLabelStrips()
{
    // A layout pass may run before this component hears the settings notice: the strips it reserves
    // follow the setting as it is now.
    if (LoudnessGlobals::getUserSettings().getAxisScaleFactor() != axisScale.load())
        updateFontMetrics();
    const auto margins = getAxisLabelMargins();
    return { margins.width, margins.height };
}

juce::Rectangle<float> LoudnessVisualizationComponent::getPlotRect() const noexcept
{
    return { plotRect[0].load(), plotRect[1].load(), plotRect[2].load(), plotRect[3].load() };
}

void LoudnessVisualizationComponent::resized()
{
    componentWidth = getWidth();
    componentHeight = getHeight();
    setViewSpan (0.0f, (float) getWidth());
}

//==============================================================================
void LoudnessVisualizationComponent::timerCallback()
{
    feedMeter();
    editor.getOpenGLContext().triggerRepaint();
}

void LoudnessVisualizationComponent::feedMeter()
{
    PeakGRMeter::MeterValues v;
    v.peak = engine.getOutputPeakDb();
    v.clipHold = engine.getOutputPeakHoldDb();
    if (! std::isnan (staleHoldDb))
    {
        // Compared bit for bit: the value stays exactly what it was until the engine publishes again.
        if (v.clipHold == staleHoldDb)
            v.clipHold = PeakGRMeter::MeterValues::none;
        else
            staleHoldDb = std::numeric_limits<float>::quiet_NaN();
    }
    v.ceiling = PeakGRMeter::MeterValues::none; // this engine publishes no limiter ceiling
    v.gainDelta = engine.getGainReductionDb();
    v.limiterReduction = 0.0f;
    meter.setPending (v);
    meter.update();
}

void LoudnessVisualizationComponent::resetPeakHold()
{
    {
        const std::lock_guard lock (engine.getEngineMutex());
        engine.getHistory().getHistoryMaximum().clear();
    }
    const float published = engine.getOutputPeakHoldDb();
    // A hold that is not above 0 dB shows nothing anyway; one above stays hidden until replaced.
    staleHoldDb = published > 0.0f ? published : std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
void LoudnessVisualizationComponent::updateMouse (juce::Point<float> p)
{
    // Kept in editor coordinates, as the frame's geometry is.
    const auto origin = getBoundsInParent().getPosition().toFloat();
    mouseX = p.x + origin.x;
    mouseY = p.y + origin.y;
}

void LoudnessVisualizationComponent::clearPendingTooltip()
{
    setPendingTooltip ({}, {}, { vm::positiveInfinity, vm::positiveInfinity });
}

void LoudnessVisualizationComponent::setPendingTooltip (const juce::String& text,
                                                        juce::Rectangle<float> anchor,
                                                        juce::Point<float> point)
{
    const std::lock_guard lock (hoverMutex);
    if (text.isNotEmpty() && isFiniteValue (point.x) && isFiniteValue (point.y))
    {
        pendingTooltip = text;
        pendingPoint = point;
        pendingAnchor = anchor;
    }
    else
    {
        pendingTooltip.clear();
        pendingPoint = { vm::positiveInfinity, vm::positiveInfinity };
        pendingAnchor.setSize (0.0f, 0.0f);
    }
}

void LoudnessVisualizationComponent::mouseDown (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    if (e.mods.isPopupMenu())
    {
        // The visualizer menu, for a click in the plot; it opens asynchronously, so nothing waits here.
        drag = {};
        dragActive = false;
        if (onPlotMenuRequested && getPlotRect().contains (getMousePosition()))
            onPlotMenuRequested (e.position);
        return;
    }
    // A press near a labelled band takes its edge or the whole band: an edge before a whole band, and of
    // two whole bands the narrower (a threshold reaching the axis top lies over the ranges).
    const auto p = getMousePosition();
    drag = {};
    float bestExtent = vm::positiveInfinity;
    {
        const std::lock_guard lock (labelsMutex);
        for (const auto& item : frontLabels)
        {
            if (item.minParameter < 0 || ! item.band.expanded (2.0f).contains (p))
                continue;
            const vm::Box area {
                item.panel.getX(), item.panel.getY(), item.panel.getWidth(), item.panel.getHeight()
            };
            const float lowPos = vm::valueToPosition (item.axis, area, item.vertical, item.low);
            const float upPos = vm::valueToPosition (item.axis, area, item.vertical, item.high);
            const int part = vm::getDragPart (item.clampMode, item.vertical ? p.y : p.x, lowPos, upPos);
            const float extent = part == 2 ? std::abs (upPos - lowPos) : 0.0f;
            const bool better = drag.part == 0 || (part != 2 && drag.part == 2) ||
                                (part == 2 && drag.part == 2 && extent < bestExtent);
            if (part != 0 && better)
            {
                drag = { item, part, vm::positionToValue (item.axis, area, item.vertical, p.x, p.y) };
                bestExtent = extent;
            }
        }
    }
    dragActive = drag.part != 0;
}

void LoudnessVisualizationComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    updateMouse (e.position);
}

void LoudnessVisualizationComponent::mouseDrag (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    if (! dragActive.load() || drag.part == 0)
        return;
    const auto p = getMousePosition();
    if (! isFiniteValue (p.x) || ! isFiniteValue (p.y))
        return;
    const auto& item = drag.item;
    const vm::Box area {
        item.panel.getX(), item.panel.getY(), item.panel.getWidth(), item.panel.getHeight()
    };
    const float delta = vm::positionToValue (item.axis, area, item.vertical, p.x, p.y) - drag.startValue;
    // A one-sided band moves its one value whatever part was taken.
    const int part = item.clampMode == 2 ? 1 : item.clampMode == 1 ? 3 : drag.part;
    const auto moved = vm::dragBand (part, item.low, item.high, delta);
    if (item.clampMode == 2)
        writeParameter (item.minParameter, moved.low);
    else if (item.clampMode == 1)
        writeParameter (item.minParameter, moved.high);
    else if (item.maxParameter >= 0)
    {
        writeParameter (item.minParameter, moved.low);
        writeParameter (item.maxParameter, moved.high);
    }
    const auto lines = vm::getBandTooltip (item.label, item.unit, moved.low, moved.high, item.clampMode, 0);
    setPendingTooltip (juce::String (lines.front()), item.band, p);
}

void LoudnessVisualizationComponent::writeParameter (int index, float value)
{
    if (index < 0 || ! isFiniteValue (value))
        return;
    if (auto* parameter = processor.getFloatParameter (index))
        value = parameter->getNormalisableRange().snapToLegalValue (value);
    processor.getParams().setFloat (index, false, nullptr, value);
}

void LoudnessVisualizationComponent::mouseUp (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    dragActive = false;
    drag = {};
    clearPendingTooltip();
    mouseMove (e);
}

void LoudnessVisualizationComponent::mouseMove (const juce::MouseEvent& e)
{
    updateMouse (e.position);
    if (! dragActive.load())
    {
        clearPendingTooltip();
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void LoudnessVisualizationComponent::mouseExit (const juce::MouseEvent&)
{
    if (! dragActive.load())
    {
        mouseX = vm::positiveInfinity;
        mouseY = vm::positiveInfinity;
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
double LoudnessVisualizationComponent::getClockMs() const noexcept
{
    const auto* in = editor.getGLRenderer().getFrameInputs();
    if (in != nullptr)
        return in->timeMs;
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::Colour LoudnessVisualizationComponent::getThemeColour (int slot) const noexcept
{
    if (auto* m = editor.getLookAndFeelManager())
        return m->getColour (slot);
    static constexpr std::array<juce::uint32, 4> fallback { 0xff4fa3d9, 0xff20242a, 0xffe39b3c, 0xffe8e8e8 };
    return juce::Colour (fallback[(size_t) std::clamp (slot, 0, 3)]);
}

std::pair<int, int> LoudnessVisualizationComponent::getDrawnChannels (int numChannels,
                                                                      int numLanes) const noexcept
{
    // "channelMode" picks all channels, one ("channelIndex"), or the first.
    const auto& params = processor.getParams();
    return vg::getChannelRange (false,
                                params.getInt (PARAM_INT_CHANNEL_MODE),
                                params.getInt (PARAM_INT_CHANNEL_INDEX),
                                std::min (numChannels, numLanes));
}

const char* LoudnessVisualizationComponent::getUnit() const noexcept
{
    return getLoudnessTypeUnit (processor.getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2));
}

juce::Rectangle<float> LoudnessVisualizationComponent::toComponent (vm::Box r) const noexcept
{
    const float w = (float) std::max (1, editorWidth), h = (float) std::max (1, editorHeight);
    const float sx = frameWidth > 0 ? (float) frameWidth / w : 1.0f;
    const float sy = frameHeight > 0 ? (float) frameHeight / h : 1.0f;
    return { r.x / sx, ((float) frameHeight - r.y - r.h) / sy, r.w / sx, r.h / sy };
}

//==============================================================================
void LoudnessVisualizationComponent::drawRasterFX (int, int dataTexture)
{
    const auto* in = editor.getGLRenderer().getFrameInputs();
    if (in == nullptr)
        return;
    const auto& params = processor.getParams();
    const LoudnessRenderFrame* frame = in->analysis;
    frameWidth = editor.getGLRenderer().getRenderTargetWidth();
    frameHeight = editor.getGLRenderer().getRenderTargetHeight();
    editorWidth = in->componentWidth;
    editorHeight = in->componentHeight;

    // Per-frame lists keep their storage.
    for (auto& l : lines)
        l.clearQuick();
    uniqueTooltips.clearQuick();
    bands.clear();
    backLabels.clear();
    panels.clear();
    transferRect = {};
    hover = {};
    itemsUsed = 0;
    tooltipAnchor = {};

    collectLines (frame);
    ++framesCollected;
    if (frame == nullptr || frameWidth <= 0 || frameHeight <= 0 || editorWidth <= 0 || editorHeight <= 0)
    {
        itemsDrawn = 0;
        return;
    }
    updateDisplayRanges (*frame, getClockMs());
    layoutPanels (frame);

    const bool spectral = params.getInt (PARAM_INT_RASTER_TYPE) == 1;
    if (dataTexture != 0)
    {
        if (transferRect.hasArea())
            drawTransferStrip (*frame, transferRect);
        const bool contour = params.getBool (PARAM_BOOL_SHOW_CONTOUR);
        for (const auto& panel : panels)
        {
            if (spectral)
                for (const int type : vm::getPanelLayers (panel.row, panelModes[(size_t) panel.row], contour))
                    if (type >= 0)
                        drawHistogram (*frame, panel, type);
            queueBands (panel);
        }
    }
    itemsDrawn = itemsUsed;
}

void LoudnessVisualizationComponent::collectLines (const LoudnessRenderFrame* frame)
{
    const auto& params = processor.getParams();
    if (! statusText.empty())
        lines[1].add (juce::String (statusText));
    const int outputType = params.getInt (PARAM_INT_OUTPUT_TYPE);
    if (outputType == 1 || params.getBool (PARAM_BOOL_BYPASS))
        lines[0].add ("bypassed");
    if (outputType == 2)
        lines[0].add ("delta");
    if (params.getBool (PARAM_BOOL_VIBE_CHECK) && frame != nullptr)
        lines[0].add (frame->publication[(size_t) Loudness::PUBLICATION_VIBE_PHASE] < 0.0f
                          ? "vibe check: attack phase"
                          : "vibe check: release phase");
}

void LoudnessVisualizationComponent::updateDisplayRanges (const LoudnessRenderFrame& frame, double nowMs)
{
    const auto& params = processor.getParams();
    const bool automatic =
        params.getInt (PARAM_INT_RASTER_TYPE) == 1 && params.getBool (PARAM_BOOL_RANGE_AUTO);
    const vm::PanelModes raw { params.getInt (PARAM_INT_LAYOUT_SOURCE_MODE),
                               params.getInt (PARAM_INT_LAYOUT_TARGET_MODE),
                               params.getInt (PARAM_INT_LAYOUT_OUTPUT_MODE) };
    const auto mapped = vm::mapAutoModes (raw);
    panelModes = { mapped.source, 0, mapped.target, mapped.output };

    vm::RangeStep step;
    step.adapt = automatic;
    step.nowMs = nowMs;
    step.lastMs = rangeClockMs;
    step.labelRoom = vm::getLabelRoom ((float) frameHeight, font.getHeight() + labelPadding);

    const vm::ValueRange manual { params.getFloat (PARAM_FLOAT_LOUDNESS_MIN),
                                  params.getFloat (PARAM_FLOAT_LOUDNESS_MAX) };
    vm::ValueRange overall { vm::positiveInfinity, vm::negativeInfinity };
    for (const int row : { (int) ROW_SOURCE, (int) ROW_TARGET, (int) ROW_OUTPUT })
    {
        vm::ValueRange target = manual;
        if (automatic)
        {
            // The spectrum's own level range over the channels that hold data.
            vm::ValueRange r { vm::positiveInfinity, vm::negativeInfinity };
            const auto& lanes = frame.spectra[(size_t) row];
            const auto [first, end] = getDrawnChannels (frame.numChannels, (int) lanes.size());
            for (int c = first; c < end; ++c)
            {
                const auto& lane = lanes[(size_t) c];
                if (! lane.present || lane.weight <= 0.0f)
                    continue;
                const float norm = std::max (1.0f, lane.weight);
                for (int b = 1; b < std::min (frame.numBins, (int) lane.sum.size()); ++b)
                {
                    const float db = vm::toDisplayDb (lane.sum[(size_t) b] / norm);
                    if (isFiniteValue (db))
                        r = { std::min (r.low, db), std::max (r.high, db) };
                }
            }
            target = vm::padAutomaticRange (r);
            if (! isFiniteValue (target.low) || ! isFiniteValue (target.high))
                target = manual;
        }
        vm::stepDisplayRange (rowRanges[(size_t) row], false, target.low, target.high, step);
        overall = unite (overall, rowRanges[(size_t) row].target);
    }
    for (const int row : { (int) ROW_SOURCE, (int) ROW_NORMAL, (int) ROW_TARGET, (int) ROW_OUTPUT })
    {
        auto target = row == ROW_NORMAL ? overall : rowRanges[(size_t) row].target;
        if (automatic && isFiniteValue (target.high))
        {
            target.high = std::max (target.high, -autoRangeDepthDb);
            target.low = std::max (target.low, target.high - autoRangeDepthDb);
        }
        vm::stepDisplayRange (panelRanges[(size_t) row], false, target.low, target.high, step);
    }
    rangeClockMs = nowMs;
}

void LoudnessVisualizationComponent::layoutPanels (const LoudnessRenderFrame*)
{
    const auto& params = processor.getParams();
    const float sx = (float) frameWidth / (float) editorWidth;
    const float sy = (float) frameHeight / (float) editorHeight;
    const auto plot = getPlotRect();
    const bool stripWanted =
        params.getInt (PARAM_INT_DYNAMICS_TYPE) != 0 || params.getBool (PARAM_BOOL_SHOW_TRANSFER);
    const vm::PanelModes mapped { panelModes[ROW_SOURCE], panelModes[ROW_TARGET], panelModes[ROW_OUTPUT] };
    // Laid out in editor coordinates, where the label strips are measured; the panels and the strip
    // then go to render-target pixels (y from the bottom) for the raster and threshold layers.
    plotLayout = vg::layoutPlot ({ plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight() },
                                 getAxisLabelMargins(),
                                 params.getBool (PARAM_BOOL_RANGE_PER_PANEL),
                                 stripWanted,
                                 transferStripWidth,
                                 mapped);
    const auto toGL = [sx, sy, this] (vm::Box r) {
        return vm::Box { r.x * sx, (float) frameHeight - (r.y + r.h) * sy, r.w * sx, r.h * sy };
    };
    if (plotLayout.transfer.hasArea())
        transferRect = toGL (plotLayout.transfer);
    for (const int row : { (int) ROW_SOURCE, (int) ROW_TARGET, (int) ROW_OUTPUT })
        if (plotLayout.panels[(size_t) row].hasArea())
            panels.push_back ({ row, toGL (plotLayout.panels[(size_t) row]) });
}

void LoudnessVisualizationComponent::drawHistogram (const LoudnessRenderFrame& frame,
                                                    const Panel& panel,
                                                    int type)
{
    const auto& params = processor.getParams();
    const auto& lanes = frame.spectra[(size_t) type];
    if (frame.numBins <= 1 || frame.fftSize <= 0 || frame.sampleRate <= 0.0)
        return;
    // Orientation 1 runs the frequency axis up the panel and the level across it.
    const bool rotated = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const int n = std::min (vm::getBucketCount (rotated ? panel.rect.h : panel.rect.w,
                                                std::max (1.0f, params.getFloat (PARAM_FLOAT_BUCKET_SIZE))),
                            std::max (1, frameWidth));
    const int scale = params.getInt (PARAM_INT_FFT_SCALE_TYPE_V2);
    const auto freq = PluginDsp::getDisplayFrequencyRange (frame.sampleRate);
    const auto range =
        padded (params.getBool (PARAM_BOOL_RANGE_PER_PANEL) ? panelRanges[(size_t) panel.row].displayed
                                                            : panelRanges[ROW_NORMAL].displayed);
    const float span = range.high - range.low;
    if (! isFiniteValue (span) || span <= 0.0f)
        return;

    if ((int) itemData.size() <= itemsUsed)
        itemData.emplace_back();
    auto& data = itemData[(size_t) itemsUsed];
    data.assign ((size_t) n * 4, 0.0f);
    bool anyValue = false;
    const auto mouse = getMousePosition();
    const auto drawn = getDrawnChannels (frame.numChannels, (int) lanes.size());
    for (int b = 0; b < n; ++b)
    {
        const float f0 = PluginDsp::denormaliseInRange (freq, scale, (float) b / (float) n);
        const float f1 = PluginDsp::denormaliseInRange (freq, scale, (float) (b + 1) / (float) n);
        const int bin0 =
            (int) std::floor (PluginDsp::frequencyToBin (frame.fftSize, frame.numBins, frame.sampleRate, f0));
        const int bin1 = std::max (bin0,
                                   (int) std::floor (PluginDsp::frequencyToBin (
                                       frame.fftSize, frame.numBins, frame.sampleRate, f1)));
        float best = 0.0f;
        for (int bin = bin0; bin <= bin1 && bin < frame.numBins; ++bin)
        {
            float sum = 0.0f;
            int channels = 0;
            for (int c = drawn.first; c < drawn.second; ++c)
            {
                const auto& lane = lanes[(size_t) c];
                if (! lane.present || lane.weight <= 0.0f || bin >= (int) lane.sum.size())
                    continue;
                sum += lane.sum[(size_t) bin] / std::max (1.0f, lane.weight);
                ++channels;
            }
            if (channels > 0)
                best = std::max (best, sum / (float) channels);
        }
        const float db = vm::toDisplayDb (best);
        const float t = isFiniteValue (db) ? std::clamp ((db - range.low) / span, 0.0f, 1.0f) : 0.0f;
        anyValue = anyValue || isFiniteValue (db);
        data[(size_t) b * 4 + 1] = t;

        // Tooltip of the bucket under the mouse.
        const vm::Box bucket = rotated ? vm::Box { panel.rect.x,
                                                   panel.rect.y + panel.rect.h * (float) b / (float) n,
                                                   panel.rect.w,
                                                   panel.rect.h / (float) n }
                                       : vm::Box { panel.rect.x + panel.rect.w * (float) b / (float) n,
                                                   panel.rect.y,
                                                   panel.rect.w / (float) n,
                                                   panel.rect.h };
        if (isFiniteValue (mouse.x) && ! params.getBool (PARAM_BOOL_MILK_MODE))
        {
            const auto c = toComponent (bucket);
            if (mouse.x >= c.getX() && mouse.x < c.getRight() && mouse.y >= c.getY() &&
                mouse.y < c.getBottom())
            {
                static constexpr std::array<const char*, NUM_ROWS> names {
                    "source", "normal", "target", "output"
                };
                const std::string text =
                    std::string (names[(size_t) type]) + " " + vm::formatBucketEdges (f0, f1) + " " +
                    vm::getNoteName (std::sqrt ((double) f0 * f1)) + " @ " +
                    (isFiniteValue (db) ? juce::String (db, 2).toStdString() : std::string ("-inf")) + " dB";
                if (! uniqueTooltips.contains (juce::String (text)))
                    uniqueTooltips.add (juce::String (text));
                tooltipAnchor = c;
                // The crosshair: across the panel at the pointer, and at the bucket's level.
                const auto panelArea = toComponent (panel.rect);
                hover.highlight = panelArea;
                hover.colour = getThemeColour (3);
                if (rotated)
                {
                    hover.crosshairY = mouse.y;
                    hover.crosshairX = isFiniteValue (db) ? panelArea.getX() + t * panelArea.getWidth()
                                                          : vm::positiveInfinity;
                }
                else
                {
                    hover.crosshairX = mouse.x;
                    hover.crosshairY = isFiniteValue (db) ? panelArea.getBottom() - t * panelArea.getHeight()
                                                          : vm::positiveInfinity;
                }
            }
        }
    }
    // Silence draws no trace.
    if (! anyValue)
        return;
    LoudnessRasterItem item;
    item.overscan = item.inner = { panel.rect.x, panel.rect.y, panel.rect.w, panel.rect.h };
    item.colour = getThemeColour (type);
    item.bucketCount = (float) n;
    item.data = data.data();
    item.hasData = true;
    item.rotated = rotated;
    editor.getGLRenderer().drawRasterItem (item);
    ++itemsUsed;
}

void LoudnessVisualizationComponent::drawTransferStrip (const LoudnessRenderFrame& frame, vm::Box strip)
{
    const auto& params = processor.getParams();
    const int points = (int) frame.transferOutput.size();
    const auto range = padded (panelRanges[ROW_NORMAL].displayed);
    const float span = range.high - range.low;
    if (points < 2 || ! isFiniteValue (span) || frame.transferHighDb <= frame.transferLowDb)
        return;
    // Orientation 1 runs the input level up the strip and the output level across it.
    const bool rotated = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const int n = std::min (vm::getBucketCount (rotated ? strip.h : strip.w,
                                                std::max (1.0f, params.getFloat (PARAM_FLOAT_BUCKET_SIZE))),
                            std::max (1, frameWidth));
    if ((int) itemData.size() <= itemsUsed)
        itemData.emplace_back();
    auto& data = itemData[(size_t) itemsUsed];
    data.assign ((size_t) n * 4, 0.0f);
    const float gain = params.getFloat (PARAM_FLOAT_OUTPUT_GAIN_V2);
    for (int i = 0; i < n; ++i)
    {
        const float x = range.low + (float) i * (span > 0.0f ? span / (float) n : 0.0f);
        // The curve was sampled from transferLowDb to transferHighDb; between samples, linear.
        const float pos =
            (x - frame.transferLowDb) / (frame.transferHighDb - frame.transferLowDb) * (float) (points - 1);
        const int k = std::clamp ((int) std::floor (pos), 0, points - 2);
        const float f = std::clamp (pos - (float) k, 0.0f, 1.0f);
        const float y =
            frame.transferOutput[(size_t) k] * (1.0f - f) + frame.transferOutput[(size_t) k + 1] * f + gain;
        data[(size_t) i * 4 + 1] =
            span > 0.0f && isFiniteValue (y) ? std::clamp ((y - range.low) / span, 0.0f, 1.0f) : 0.0f;
        data[(size_t) i * 4 + 2] = 0.0f;
    }
    LoudnessRasterItem item;
    item.overscan = item.inner = { strip.x, strip.y, strip.w, strip.h };
    item.colour = getThemeColour (3);
    item.bucketCount = (float) n;
    item.data = data.data();
    item.hasData = true;
    item.noFill = true;
    item.rotated = rotated;
    editor.getGLRenderer().drawRasterItem (item);
    ++itemsUsed;
}

//==============================================================================
void LoudnessVisualizationComponent::queueBands (const Panel& panel)
{
    const auto& params = processor.getParams();
    const bool dbfs = usesDbfsRanges (params.getInt (PARAM_INT_LOUDNESS_TYPE_V2));
    if (panel.row == ROW_SOURCE)
        addBand (panel,
                 3,
                 nullptr,
                 dbfs ? PARAM_FLOAT_SOURCE_MIN_DBFS : PARAM_FLOAT_SOURCE_MIN_LUFS,
                 dbfs ? PARAM_FLOAT_SOURCE_MAX_DBFS : PARAM_FLOAT_SOURCE_MAX_LUFS,
                 0,
                 getThemeColour (0));
    else
        addBand (panel,
                 4,
                 nullptr,
                 dbfs ? PARAM_FLOAT_TARGET_MIN_DBFS : PARAM_FLOAT_TARGET_MIN_LUFS,
                 dbfs ? PARAM_FLOAT_TARGET_MAX_DBFS : PARAM_FLOAT_TARGET_MAX_LUFS,
                 0,
                 getThemeColour (2));
    addBand (panel,
             10,
             "threshold: ",
             dbfs ? PARAM_FLOAT_THRESHOLD_DBFS : PARAM_FLOAT_THRESHOLD_LUFS,
             -1,
             2,
             getThemeColour (3));
}

void LoudnessVisualizationComponent::addBand (const Panel& panel,
                                              int kind,
                                              const char* label,
                                              int minParameter,
                                              int maxParameter,
                                              int clampMode,
                                              juce::Colour colour)
{
    const auto& params = processor.getParams();
    const float a = params.getFloat (minParameter);
    const float b = maxParameter >= 0 ? params.getFloat (maxParameter) : a;
    // Bands show while "showThresholds" is on; otherwise they fade in and out around an edit of a
    // parameter (the engine's interaction record).
    float strength = 1.0f;
    if (! params.getBool (PARAM_BOOL_SHOW_THRESHOLDS))
    {
        const double start = engine.getInteractionStartMs(), end = engine.getInteractionEndMs();
        bool expired = false;
        strength = vm::getContextFade (engine.getInteractionKind(),
                                       engine.getInteractionIndex(),
                                       start,
                                       end,
                                       end - start,
                                       engine.getEngineClockMs(),
                                       expired);
    }
    if (strength <= 0.0f || (clampMode == 0 && std::abs (a - b) < 0.001f))
        return;
    const auto axis =
        padded (params.getBool (PARAM_BOOL_RANGE_PER_PANEL) ? panelRanges[(size_t) panel.row].displayed
                                                            : panelRanges[ROW_NORMAL].displayed);
    const bool alongX = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const auto place = vm::placeBand (panel.rect, axis, a, b, clampMode, alongX);
    if (! place.drawn)
        return;
    const std::string text = label != nullptr ? label : vm::getThresholdKindLabel (kind);
    const auto visible = toComponent (place.band).getIntersection (toComponent (panel.rect));
    if (kind != 0 && ! visible.isEmpty())
        backLabels.push_back ({ kind,
                                text,
                                getUnit(),
                                axis,
                                place.low,
                                place.high,
                                visible,
                                toComponent (panel.rect),
                                clampMode,
                                minParameter,
                                maxParameter,
                                ! alongX });

    const float q = vm::getFillWeight (place.thickness, place.panelThickness);
    Band band;
    band.rect = place.band;
    band.alongX = alongX;
    band.fill = colour.withMultipliedSaturation (0.75f).withMultipliedBrightness (1.05f).withAlpha (
        (0.25f + 0.25f * q) * strength);
    band.edge = colour.interpolatedWith (juce::Colours::white, 0.55f)
                    .withAlpha (0.72f * (0.7f + 0.25f * std::sqrt (q)) * strength);
    band.edgeWidth = std::max (1.0f, std::floor (10.0f * params.getFloat (PARAM_FLOAT_SHADER_PARAM3)));
    band.edgeLow = clampMode != 1;
    band.edgeHigh = clampMode != 2;
    bands.push_back (band);

    if (! params.getBool (PARAM_BOOL_MILK_MODE) && hoverTest (place.band, alongX, panel.rect))
    {
        for (const auto& line : vm::getBandTooltip (text, getUnit(), place.low, place.high, clampMode, kind))
            if (! uniqueTooltips.contains (juce::String (line)))
                uniqueTooltips.add (juce::String (line));
        tooltipAnchor = visible;
    }
}

bool LoudnessVisualizationComponent::hoverTest (const vm::Box& band, bool alongX, const vm::Box& clip)
{
    const auto mouse = getMousePosition();
    const auto* in = editor.getGLRenderer().getFrameInputs();
    if (! isFiniteValue (mouse.x) || ! isFiniteValue (mouse.y) || (in != nullptr && in->captureRun))
        return false;
    const float px = mouse.x * (float) frameWidth / (float) editorWidth;
    const float py = (float) frameHeight - mouse.y * (float) frameHeight / (float) editorHeight;
    if (px < clip.x || px >= clip.x + clip.w || py < clip.y || py >= clip.y + clip.h)
        return false;
    if (alongX ? (px < band.x || px > band.x + band.w) : (py < band.y || py > band.y + band.h))
        return false;
    // A band's row (or column) is highlighted; no crosshair line applies to it.
    hover = {};
    hover.highlight = toComponent (alongX ? vm::Box { band.x, clip.y, band.w, clip.h }
                                          : vm::Box { clip.x, band.y, clip.w, band.h });
    hover.colour = getThemeColour (3);
    return true;
}

//==============================================================================
void LoudnessVisualizationComponent::renderThresholds()
{
    auto& quads = editor.getGLRenderer().getQuads();
    for (const auto& band : bands)
    {
        const auto& r = band.rect;
        quads.addRect ({ r.x, r.y, r.w, r.h }, band.fill, 0, 0.0f, 0.0f);
        const float e = band.edgeWidth;
        if (band.alongX)
        {
            if (band.edgeLow)
                quads.addRect ({ r.x, r.y, e, r.h }, band.edge, 0, 0.0f, 0.0f);
            if (band.edgeHigh)
                quads.addRect ({ r.x + r.w - e, r.y, e, r.h }, band.edge, 0, 0.0f, 0.0f);
        }
        else
        {
            if (band.edgeLow)
                quads.addRect ({ r.x, r.y, r.w, e }, band.edge, 0, 0.0f, 0.0f);
            if (band.edgeHigh)
                quads.addRect ({ r.x, r.y + r.h - e, r.w, e }, band.edge, 0, 0.0f, 0.0f);
        }
    }
    {
        const std::lock_guard lock (labelsMutex);
        std::swap (frontLabels, backLabels);
    }
    publishTexts();
}

void LoudnessVisualizationComponent::publishTexts()
{
    lines[2].clearQuick();
    juce::String pending;
    juce::Rectangle<float> anchor;
    juce::Point<float> point { vm::positiveInfinity, vm::positiveInfinity };
    {
        const std::lock_guard lock (hoverMutex);
        pending = pendingTooltip;
        anchor = pendingAnchor;
        point = pendingPoint;
    }
    if (pending.isNotEmpty() && isFiniteValue (point.x) && isFiniteValue (point.y))
    {
        lines[2].add (pending);
        uniqueTooltips.clearQuick();
    }
    else
    {
        point = { vm::positiveInfinity, vm::positiveInfinity };
        if (! uniqueTooltips.isEmpty())
        {
            lines[2].add (uniqueTooltips.joinIntoString ("\n"));
            uniqueTooltips.clearQuick();
            anchor = tooltipAnchor;
        }
    }
    std::array<vm::Box, NUM_ROWS> rects {};
    for (const auto& p : panels)
        rects[(size_t) p.row] = p.rect;
    const std::lock_guard lock (hoverMutex);
    for (size_t i = 0; i < lines.size(); ++i)
        publishedLines[i] = lines[i];
    publishedAnchor = anchor;
    publishedPoint = point;
    publishedHover = hover;
    publishedPanels = rects;
    publishedTransfer = transferRect;
    for (size_t i = 0; i < NUM_ROWS; ++i)
        publishedRanges[i] = panelRanges[i].displayed;
}

juce::StringArray LoudnessVisualizationComponent::getPublishedLines (int list) const
{
    const std::lock_guard lock (hoverMutex);
    return publishedLines[(size_t) std::clamp (list, 0, 2)];
}

std::vector<LoudnessVisualizationComponent::LabelItem> LoudnessVisualizationComponent::getLabelItems() const
{
    const std::lock_guard lock (labelsMutex);
    return frontLabels;
}

std::array<vm::Box, LoudnessVisualizationComponent::NUM_ROWS>
LoudnessVisualizationComponent::getPanelRects() const
{
    const std::lock_guard lock (hoverMutex);
    return publishedPanels;
}

vm::Box LoudnessVisualizationComponent::getTransferRect() const
{
    const std::lock_guard lock (hoverMutex);
    return publishedTransfer;
}

LoudnessVisualizationComponent::HoverContext LoudnessVisualizationComponent::getHoverContext() const
{
    const std::lock_guard lock (hoverMutex);
    return publishedHover;
}

std::pair<juce::Rectangle<float>, int> LoudnessVisualizationComponent::getTooltipBox() const
{
    const std::lock_guard lock (hoverMutex);
    return { publishedTooltipBox, publishedTooltipCandidate };
}

vm::ValueRange LoudnessVisualizationComponent::getDisplayedRange (int row) const
{
    const std::lock_guard lock (hoverMutex);
    return publishedRanges[(size_t) std::clamp (row, 0, NUM_ROWS - 1)];
}

//==============================================================================
void LoudnessVisualizationComponent::renderHud (juce::Graphics& g)
{
    const auto plot = getPlotRect();
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return;
    const juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (plot.toNearestInt());
    // The label font follows the axis scale the message thread measured; it is looked up again only
    // when that scale changed.
    const float scale = axisScale.load();
    if (scale != hudFontScale)
    {
        auto* m = editor.getLookAndFeelManager();
        font = m != nullptr ? m->getRegularFont (fontHeight * scale) : juce::Font (fontHeight * scale);
        hudFontScale = scale;
    }
    g.setFont (font);
    paintAxes (g);
    paintCrosshair (g);
    paintTexts (g);
}

void LoudnessVisualizationComponent::paintCrosshair (juce::Graphics& g)
{
    const auto* in = editor.getGLRenderer().getFrameInputs();
    const bool capture = in != nullptr && in->captureRun;
    const auto mouse = getMousePosition();
    if (capture || ! isFiniteValue (mouse.x) || ! isFiniteValue (mouse.y) || hover.highlight.isEmpty())
        return;
    constexpr float strong = 0.4f, faint = 0.1f;
    const auto& r = hover.highlight;
    // Each line with a faint neighbour on either side, so it reads on light and dark spectra alike.
    if (isFiniteValue (hover.crosshairX))
        for (const auto& [offset, alpha] : { std::pair { -1.0f, faint }, { 0.0f, strong }, { 1.0f, faint } })
        {
            g.setColour (hover.colour.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (
                std::floor (hover.crosshairX) + offset, r.getY(), 1.0f, r.getHeight()));
        }
    if (isFiniteValue (hover.crosshairY))
        for (const auto& [offset, alpha] : { std::pair { -1.0f, faint }, { 0.0f, strong }, { 1.0f, faint } })
        {
            g.setColour (hover.colour.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (
                r.getX(), std::floor (hover.crosshairY) + offset, r.getWidth(), 1.0f));
        }
    g.setColour (hover.colour.withAlpha (strong));
    g.drawRect (r, 1.0f);
    g.setColour (hover.colour.withAlpha (faint));
    g.drawRect (r.reduced (1.0f), 1.0f);
}

void LoudnessVisualizationComponent::paintAxes (juce::Graphics& g)
{
    const auto& params = processor.getParams();
    const int orientation = params.getInt (PARAM_INT_RASTER_ORIENTATION);
    // The level axis runs along y in orientation 0 and along x in orientation 1; "showAxis" and
    // "showAxisLines" belong to it, "showAltAxis" and "showAltAxisLines" to the frequency axis.
    const bool levelAlongX = orientation == 1;
    const bool levelLines = params.getBool (PARAM_BOOL_SHOW_AXIS_LINES);
    const bool frequencyLines = params.getBool (PARAM_BOOL_SHOW_ALT_AXIS_LINES);
    if (plotLayout.numStrips == 0 && ! levelLines && ! frequencyLines)
        return;
    const auto text = getThemeColour (3);
    const auto grid = text.withAlpha (params.getBool (PARAM_BOOL_PREFER_DARK) ? 0.06f : 0.09f);
    const float labelHeight = font.getHeight() + labelPadding;
    // The measured width, with room for the few pixels the glyphs' side bearings may add.
    const float labelBoxWidth = std::ceil (labelWidth.load()) + 2.0f;
    const bool perPanel = params.getBool (PARAM_BOOL_RANGE_PER_PANEL);
    const auto* in = editor.getGLRenderer().getFrameInputs();
    const double sampleRate = in != nullptr && in->analysis != nullptr ? in->analysis->sampleRate : 0.0;
    const int scale = params.getInt (PARAM_INT_FFT_SCALE_TYPE_V2);
    const bool spectral = params.getInt (PARAM_INT_RASTER_TYPE) == 1 && sampleRate > 0.0;
    const auto freq = PluginDsp::getDisplayFrequencyRange (spectral ? sampleRate : 48000.0);

    // Calls `tick (value, t)` for each level tick of `row`'s displayed range on an axis `length` long,
    // t running 0 .. 1 from the range's low end.
    const auto forEachLevelTick = [&] (int row, float length, float extent, auto&& tick) {
        const auto range =
            padded (perPanel ? panelRanges[(size_t) row].displayed : panelRanges[ROW_NORMAL].displayed);
        const float low = std::floor (range.low * 100.0f) / 100.0f,
                    high = std::ceil (range.high * 100.0f) / 100.0f;
        if (! isFiniteValue (low) || ! isFiniteValue (high) || high <= low)
            return;
        const float step = vm::getTickStep (high - low, vm::getLabelRoom (length, extent));
        for (float v = std::ceil (low / step) * step; v <= high; v += step)
            if (const float t = vm::getTickPosition (v, low, high); t >= 0.0f)
                tick (v, t);
    };
    // The frequency ticks are built again only when their axis changed.
    if (spectral && (scale != tickScale || freq.low != tickRange.low || freq.high != tickRange.high))
    {
        frequencyTicks = vm::getFrequencyTicks (scale, freq.low, freq.high);
        tickScale = scale;
        tickRange = { freq.low, freq.high };
    }
    const auto forEachFrequencyTick = [&] (auto&& tick) {
        if (spectral)
            for (const auto& f : frequencyTicks)
                tick (f, PluginDsp::normaliseInRange (freq, scale, (float) f.hz));
    };
    const auto frequencyLabel = [scale] (double hz, bool alongX) {
        return juce::String (scale == PluginDsp::FREQUENCY_SCALE_NOTE
                                 ? vm::formatMusicalLabel (hz, alongX)
                                 : vm::formatFrequencyLabel ((float) hz, alongX));
    };

    // Grid lines across the panels.
    g.setColour (grid);
    for (const auto& panel : panels)
    {
        const auto r = toComponent (panel.rect);
        const auto levelLine = [&] (float, float t) {
            if (levelAlongX)
                g.fillRect (r.getX() + t * r.getWidth(), r.getY(), 1.0f, r.getHeight());
            else
                g.fillRect (r.getX(), r.getBottom() - t * r.getHeight(), r.getWidth(), 1.0f);
        };
        if (levelLines)
            forEachLevelTick (panel.row,
                              levelAlongX ? r.getWidth() : r.getHeight(),
                              levelAlongX ? labelBoxWidth * 1.5f : labelHeight,
                              levelLine);
        if (frequencyLines)
            forEachFrequencyTick ([&] (const vm::FrequencyTick&, float t) {
                if (levelAlongX)
                    g.fillRect (r.getX(), r.getBottom() - t * r.getHeight(), r.getWidth(), 1.0f);
                else
                    g.fillRect (r.getX() + t * r.getWidth(), r.getY(), 1.0f, r.getHeight());
            });
    }

    // Labels in their strips beside the panels, never over them.
    for (int i = 0; i < plotLayout.numStrips; ++i)
    {
        const auto& strip = plotLayout.strips[(size_t) i];
        const juce::Rectangle<float> s (strip.rect.x, strip.rect.y, strip.rect.w, strip.rect.h);
        g.setColour (getThemeColour (1));
        g.fillRect (s);
        g.setColour (text);
        const bool level = strip.bottom == levelAlongX;
        if (strip.bottom)
        {
            // Horizontal labels under a panel, centred on their ticks and kept inside the panel's span.
            if (strip.row == ROW_NORMAL)
                continue;
            const auto& p = plotLayout.panels[(size_t) strip.row];
            if (! p.hasArea())
                continue;
            const auto label = [&] (const juce::String& t, float x) {
                const float w = std::min (p.w, level ? labelBoxWidth : 80.0f);
                const float left = std::clamp (x - w / 2.0f, p.x, p.x + p.w - w);
                g.drawText (t,
                            juce::Rectangle<float> (left, s.getY(), w, s.getHeight()),
                            juce::Justification::centred,
                            false);
            };
            if (level)
                forEachLevelTick (strip.row, p.w, labelBoxWidth * 1.5f, [&] (float v, float t) {
                    label (juce::String (vm::formatLevelLabel (v, true)), p.x + t * p.w);
                });
            else
                forEachFrequencyTick ([&] (const vm::FrequencyTick& tick, float t) {
                    if (tick.labelled)
                        label (frequencyLabel (tick.hz, true), p.x + t * p.w);
                });
        }
        else
        {
            // Vertical labels right of a panel (or of the whole plot), centred on their ticks and kept
            // inside the strip's span.
            const auto label = [&] (const juce::String& t, float y) {
                const float top = std::clamp (y - labelHeight / 2.0f, s.getY(), s.getBottom() - labelHeight);
                g.drawText (t,
                            juce::Rectangle<float> (s.getX(), top, s.getWidth(), labelHeight),
                            juce::Justification::centredRight,
                            false);
            };
            if (level)
                forEachLevelTick (strip.row, s.getHeight(), labelHeight, [&] (float v, float t) {
                    label (juce::String (vm::formatLevelLabel (v, false)), s.getBottom() - t * s.getHeight());
                });
            else
                forEachFrequencyTick ([&] (const vm::FrequencyTick& tick, float t) {
                    if (tick.labelled)
                        label (frequencyLabel (tick.hz, false), s.getBottom() - t * s.getHeight());
                });
        }
    }
}

void LoudnessVisualizationComponent::paintTexts (juce::Graphics& g)
{
    const auto plot = getPlotRect();
    const auto area = removeAxisLabelMargins (plot.withTrimmedLeft (textMargin).withTrimmedTop (textMargin))
                          .withTrimmedRight (16.0f);
    const auto text = getThemeColour (3);
    const auto back = getThemeColour (1);
    std::array<juce::StringArray, 3> published;
    juce::Rectangle<float> anchor;
    juce::Point<float> point;
    {
        const std::lock_guard lock (hoverMutex);
        published = publishedLines;
        anchor = publishedAnchor;
        point = publishedPoint;
    }
    juce::Rectangle<float> tooltipBox;
    int tooltipCandidate = -1;
    const auto box = [&] (const juce::String& s, float x, float y, int mode, juce::Colour colour) {
        juce::StringArray rows;
        rows.addLines (s);
        while (! rows.isEmpty() && rows[rows.size() - 1].isEmpty())
            rows.remove (rows.size() - 1);
        float w = 0.0f;
        for (const auto& row : rows)
            w = std::max (w, font.getStringWidthFloat (row));
        w += labelPadding + 4.0f;
        const float h =
            (float) rows.size() * font.getHeight() + (float) (rows.size() - 1) * 2.0f + labelPadding + 3.0f;
        auto [bx, by] = vm::placeLabelBox (mode, x, y, w, h, 0.0f, 0.0f, font.getHeight());
        if (mode == 10)
        {
            // Tooltips stay inside the text area and off what they describe.
            const auto placed =
                vg::placeTooltip ({ bx, by, w, h },
                                  { area.getX(), area.getY(), area.getWidth(), area.getHeight() },
                                  { anchor.getX(), anchor.getY(), anchor.getWidth(), anchor.getHeight() });
            bx = placed.box.x;
            by = placed.box.y;
            tooltipBox = { placed.box.x, placed.box.y, placed.box.w, placed.box.h };
            tooltipCandidate = placed.candidate;
        }
        const juce::Rectangle<float> r (bx, by, w, h);
        g.setColour (back.withAlpha (0.95f));
        g.fillRoundedRectangle (r, cornerSize);
        g.setColour (text);
        g.drawRoundedRectangle (r, cornerSize, 1.0f);
        g.setColour (colour);
        float ty = by + 5.0f;
        for (const auto& row : rows)
        {
            g.drawText (row,
                        juce::Rectangle<float> (bx + 5.0f, ty, w, font.getHeight()),
                        juce::Justification::topLeft,
                        false);
            ty += font.getHeight() + 2.0f;
        }
        return w;
    };
    float x = area.getRight();
    for (const auto& s : published[0])
        x -= box (s, x, area.getY() + boxGap, 9, text.withHue (juce::Colours::orange.getHue())) + boxGap;
    x = area.getRight();
    for (const auto& s : published[1])
        x -= box (s, x, area.getY() + boxGap + 2.0f * font.getHeight(), 9, text) + boxGap;
    // A dragged band's label sits at its own point; other tooltips follow the pointer.
    const auto at = isFiniteValue (point.x) && isFiniteValue (point.y) ? point : getMousePosition();
    for (const auto& s : published[2])
        if (isFiniteValue (at.x) && isFiniteValue (at.y))
            box (s, at.x, at.y, 10, text);
    const std::lock_guard lock (hoverMutex);
    publishedTooltipBox = tooltipBox;
    publishedTooltipCandidate = tooltipCandidate;
}

void LoudnessVisualizationComponent::openGLContextClosing() {}
