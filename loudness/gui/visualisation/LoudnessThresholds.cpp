#include "loudness/gui/visualisation/LoudnessThresholds.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace LoudnessThresholdsDetail
{
namespace vm = LoudnessVisualizationMath;

bool usesDbfsRanges (int loudnessType) noexcept
{
    // The ranges follow the unit: peak and RMS types are in dBFS (RMS types too, which the peak test
    // alone would send to the LUFS parameters under a dBFS label).
    return std::string_view (getLoudnessTypeUnit (loudnessType)) != " LUFS";
}
} // namespace LoudnessThresholdsDetail

using namespace LoudnessThresholdsDetail;

LoudnessThresholds::LoudnessThresholds (LoudnessVisualizationState& stateToUse,
                                        PluginAudioProcessor& processorToWrite)
    : state (stateToUse),
      processor (processorToWrite)
{}

//==============================================================================
void LoudnessThresholds::clearFrame()
{
    bands.clear();
    labels.clear();
}

void LoudnessThresholds::queueBands (const LoudnessRenderFrame& frame,
                                     const LoudnessVisualizationPanel& panel,
                                     vm::ValueRange axis)
{
    const bool dbfs = usesDbfsRanges (state.params.getInt (PARAM_INT_LOUDNESS_TYPE_V2));
    if (panel.row == LOUDNESS_ROW_SOURCE)
        addBand (frame,
                 panel,
                 axis,
                 3,
                 nullptr,
                 dbfs ? PARAM_FLOAT_SOURCE_MIN_DBFS : PARAM_FLOAT_SOURCE_MIN_LUFS,
                 dbfs ? PARAM_FLOAT_SOURCE_MAX_DBFS : PARAM_FLOAT_SOURCE_MAX_LUFS,
                 0,
                 state.getThemeColour (0));
    else
        addBand (frame,
                 panel,
                 axis,
                 4,
                 nullptr,
                 dbfs ? PARAM_FLOAT_TARGET_MIN_DBFS : PARAM_FLOAT_TARGET_MIN_LUFS,
                 dbfs ? PARAM_FLOAT_TARGET_MAX_DBFS : PARAM_FLOAT_TARGET_MAX_LUFS,
                 0,
                 state.getThemeColour (2));
    addBand (frame,
             panel,
             axis,
             10,
             "threshold: ",
             dbfs ? PARAM_FLOAT_THRESHOLD_DBFS : PARAM_FLOAT_THRESHOLD_LUFS,
             -1,
             2,
             state.getThemeColour (3));
}

void LoudnessThresholds::addBand (const LoudnessRenderFrame& frame,
                                  const LoudnessVisualizationPanel& panel,
                                  vm::ValueRange axis,
                                  int kind,
                                  const char* label,
                                  int minParameter,
                                  int maxParameter,
                                  int clampMode,
                                  juce::Colour colour)
{
    const auto& params = state.params;
    const float a = params.getFloat (minParameter);
    const float b = maxParameter >= 0 ? params.getFloat (maxParameter) : a;
    // Bands show while "showThresholds" is on; otherwise they fade in and out around an edit of a
    // parameter (the engine's interaction record, as the model copied it into the frame).
    float strength = 1.0f;
    if (! params.getBool (PARAM_BOOL_SHOW_THRESHOLDS))
    {
        const double start = frame.interactionStartMs, end = frame.interactionEndMs;
        bool expired = false;
        strength = vm::getContextFade (frame.interactionKind,
                                       frame.interactionIndex,
                                       start,
                                       end,
                                       end - start,
                                       frame.engineClockMs,
                                       expired);
    }
    if (strength <= 0.0f || (clampMode == 0 && std::abs (a - b) < 0.001f))
        return;
    const bool alongX = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const auto place = vm::placeBand (panel.rect, axis, a, b, clampMode, alongX);
    if (! place.drawn)
        return;
    const std::string text = label != nullptr ? label : vm::getThresholdKindLabel (kind);
    const auto visible = state.toComponent (place.band).getIntersection (state.toComponent (panel.rect));
    if (kind != 0 && ! visible.isEmpty())
        labels.push_back ({ kind,
                            text,
                            state.getUnit(),
                            axis,
                            place.low,
                            place.high,
                            visible,
                            state.toComponent (panel.rect),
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
        for (const auto& line :
             vm::getBandTooltip (text, state.getUnit(), place.low, place.high, clampMode, kind))
            state.addTooltipLine (juce::String (line));
        state.tooltipAnchor = visible;
    }
}

bool LoudnessThresholds::hoverTest (const vm::Box& band, bool alongX, const vm::Box& clip)
{
    const auto mouse = state.getMousePosition();
    if (! std::isfinite (mouse.x) || ! std::isfinite (mouse.y) || state.isCaptureFrame())
        return false;
    const float px = mouse.x * (float) state.frameWidth / (float) state.editorWidth;
    const float py =
        (float) state.frameHeight - mouse.y * (float) state.frameHeight / (float) state.editorHeight;
    if (px < clip.x || px >= clip.x + clip.w || py < clip.y || py >= clip.y + clip.h)
        return false;
    if (alongX ? (px < band.x || px > band.x + band.w) : (py < band.y || py > band.y + band.h))
        return false;
    // A band's row (or column) is highlighted; no crosshair line applies to it.
    auto& hover = state.hover;
    hover = {};
    hover.highlight = state.toComponent (alongX ? vm::Box { band.x, clip.y, band.w, clip.h }
                                                : vm::Box { clip.x, band.y, clip.w, band.h });
    hover.colour = state.getThemeColour (3);
    return true;
}

void LoudnessThresholds::emitQuads (PluginGLVertexBuffer& quads) const
{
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
}

//==============================================================================
bool LoudnessThresholds::beginDrag (const std::vector<LoudnessThresholdLabel>& items, juce::Point<float> p)
{
    // A press near a labelled band takes its edge or the whole band: an edge before a whole band, and of
    // two whole bands the narrower (a threshold reaching the axis top lies over the ranges).
    drag = {};
    float bestExtent = vm::positiveInfinity;
    for (const auto& item : items)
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
    return drag.part != 0;
}

juce::String LoudnessThresholds::dragTo (juce::Point<float> p)
{
    if (drag.part == 0 || ! std::isfinite (p.x) || ! std::isfinite (p.y))
        return {};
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
    return juce::String (lines.front());
}

void LoudnessThresholds::writeParameter (int index, float value)
{
    if (index < 0 || ! std::isfinite (value))
        return;
    if (auto* parameter = processor.getFloatParameter (index))
        value = parameter->getNormalisableRange().snapToLegalValue (value);
    processor.getParams().setFloat (index, false, nullptr, value);
}
