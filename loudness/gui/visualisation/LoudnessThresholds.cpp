/*
 * Turns a panel's level ranges and threshold into translucent rectangles. In a frame, clearFrame
 * comes first, then queueBands for the panels, then emitQuads. On the queue side, addBand reads
 * the parameters, works out fade and place, and stores a Band with its label item. If the pointer
 * is on the band, it also writes highlight and tooltip into the shared state. On the draw side,
 * getQuads works from the stored Band alone. Drawing does not empty the bands, so without
 * clearFrame they would be drawn again in the next frame.
 */
#include "loudness/gui/visualisation/LoudnessThresholds.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace LoudnessThresholdsDetail
{
namespace vm = LoudnessVisualizationMath;

// The whole text is compared, leading space included, so every unit but exactly " LUFS" selects
// the dBFS parameters.
bool usesDbfsRanges (int loudnessType) noexcept
{
    // The ranges follow the unit: peak and RMS types are in dBFS (RMS types too, which the peak test
    // alone would send to the LUFS parameters under a dBFS label).
    return std::string_view (getLoudnessTypeUnit (loudnessType)) != " LUFS";
}
} // namespace LoudnessThresholdsDetail

using namespace LoudnessThresholdsDetail;

LoudnessThresholds::LoudnessThresholds (LoudnessVisualizationState& stateToUse) : state (stateToUse) {}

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
    // Queued after the range, so its rectangles are added later and its hover highlight replaces
    // the range's where both are hit. The -1 stands for "no second parameter": both ends take the
    // threshold value, and clamp mode 2 stretches the band to the axis high end.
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

// Leaves early, with nothing queued, labelled or hovered, when the band is faded out, is an empty
// range or has no place on the axis. minParameter must be a real parameter id; a negative
// maxParameter means the band has a single value.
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
    // The width test is limited to two-sided bands: a threshold has a == b by construction (say
    // -14 and -14) and would otherwise be dropped.
    if (strength <= 0.0f || (clampMode == 0 && std::abs (a - b) < 0.001f))
        return;
    const bool alongX = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const auto place = vm::placeBand (panel.rect, axis, a, b, clampMode, alongX);
    if (! place.drawn)
        return;
    const std::string text = label != nullptr ? label : vm::getThresholdKindLabel (kind);
    // In component units and cut to the panel, for the label and the tooltip anchor. The queued
    // Band keeps place.band in render-target pixels.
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

    Band band;
    band.rect = place.band;
    band.alongX = alongX;
    band.colour = colour;
    band.strength = strength;
    band.fillWeight = vm::getFillWeight (place.thickness, place.panelThickness);
    // Whole pixels, at least one: a parameter of 0.35 gives 3.5, so 3 px, and 0.05 gives 0.5,
    // floored to 0 and raised to 1 px.
    band.edgeWidth = std::max (1.0f, std::floor (10.0f * params.getFloat (PARAM_FLOAT_SHADER_PARAM3)));
    band.clampMode = clampMode;
    band.endCaps = clampMode == 0;
    // The band of the parameter the user is editing stands back: faint, without edges, so the value
    // the control sets reads through it.
    const bool live = frame.interactionKind == 1 && frame.interactionIndex != -1 &&
                      frame.engineClockMs < frame.interactionEndMs;
    // An index of -1 is ruled out by "live"; it would otherwise equal the maxParameter of a
    // single-value band and highlight it with no parameter being edited.
    band.highlighted =
        live && (frame.interactionIndex == minParameter || frame.interactionIndex == maxParameter);
    bands.push_back (band);

    // The mode is tested first because hoverTest writes the highlight on a hit; in that mode
    // neither highlight nor tooltip may change.
    if (! params.getBool (PARAM_BOOL_MILK_MODE) && hoverTest (place.band, alongX, panel.rect))
    {
        for (const auto& line :
             vm::getBandTooltip (text, state.getUnit(), place.low, place.high, clampMode, kind))
            state.addTooltipLine (juce::String (line));
        state.tooltipAnchor = visible;
    }
}

// On a hit this overwrites state.hover, so of several bands under the pointer the last one tested
// keeps the highlight, while their tooltip lines add up.
bool LoudnessThresholds::hoverTest (const vm::Box& band, bool alongX, const vm::Box& clip)
{
    const auto mouse = state.getMousePosition();
    // Needed before the range tests: comparisons with NaN are false, so a NaN position would pass
    // every rejection below and count as a hit.
    if (! std::isfinite (mouse.x) || ! std::isfinite (mouse.y) || state.isCaptureFrame())
        return false;
    // From editor units with y down to frame pixels with y up. With an 800 x 400 editor and a 1600
    // x 800 frame, the mouse at (100, 50) becomes (200, 700).
    const float px = mouse.x * (float) state.frameWidth / (float) state.editorWidth;
    const float py =
        (float) state.frameHeight - mouse.y * (float) state.frameHeight / (float) state.editorHeight;
    if (px < clip.x || px >= clip.x + clip.w || py < clip.y || py >= clip.y + clip.h)
        return false;
    // Only the level axis is compared, both ends included; the clip test above has already bounded
    // the other direction.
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

void LoudnessThresholds::emitQuads (PluginGLVertexBuffer& target)
{
    // The scratch vector keeps its capacity, so later frames can reuse the storage. Queue order is
    // kept, which puts later bands on top.
    quads.clear();
    for (const auto& band : bands)
        getQuads (band, quads);
    for (const auto& quad : quads)
        target.addRect ({ quad.rect.x, quad.rect.y, quad.rect.w, quad.rect.h }, quad.colour, 0, 0.0f, 0.0f);
}

void LoudnessThresholds::getQuads (const Band& band, std::vector<Quad>& out)
{
    // The bands are the loudness and peak thresholds of the measurements this engine has. It has no
    // limiter stage, so there are no limiter bands (ceiling, release) to draw here.
    const auto& r = band.rect;
    const float strength = std::clamp (band.strength, 0.0f, 1.0f);
    if (! r.hasArea() || strength <= 0.0f)
        return;
    const float q = std::clamp (band.fillWeight, 0.0f, 1.0f);
    // Along the thickness (the level axis) from the band's low side, and along its length.
    const float thickness = band.alongX ? r.w : r.h;
    const float length = band.alongX ? r.h : r.w;
    // A slice across the thickness with both ends clamped separately, so a slice that overhangs
    // the band is cut, not shifted. One that falls wholly outside gets size 0 and is dropped by
    // "add".
    const auto across = [&] (float offset, float size) {
        const float from = std::clamp (offset, 0.0f, thickness);
        const float to = std::clamp (offset + size, 0.0f, thickness);
        return band.alongX ? vm::Box { r.x + from, r.y, to - from, r.h }
                           : vm::Box { r.x, r.y + from, r.w, to - from };
    };
    const auto add = [&out] (vm::Box box, juce::Colour colour) {
        if (box.hasArea() && colour.getAlpha() > 0)
            out.push_back ({ box, colour });
    };

    const bool faint = band.striped || band.highlighted;
    // With q from 0 to 1 the fill alpha runs from 0.25 to 0.5 for a solid band and from 0.03 to
    // 0.14 for a faint one. Strength is applied at each use.
    const float fillAlpha = faint ? 0.03f + 0.11f * q : 0.25f + 0.25f * q;
    // Strength is already included here, so the edge, cap and stripe colours must not multiply by
    // it again. At full strength it runs from 0.504 (q = 0) to 0.684 (q = 1).
    const float edgeAlpha = 0.72f * (0.7f + 0.25f * std::sqrt (q)) * strength;
    const auto fill = band.colour.withMultipliedSaturation (0.75f).withMultipliedBrightness (1.05f);
    if (band.striped)
    {
        add (across (0.0f, thickness), fill.withAlpha (0.82f * fillAlpha * strength));
        // A thickness of 20 gives 4.4 px, and 5 gives 1.1, raised to 2. The inner min keeps the
        // lower bound from exceeding the upper one on bands thinner than 2 px, which std::clamp
        // requires.
        const float bar = std::clamp (0.22f * thickness, std::min (2.0f, thickness), thickness);
        add (across ((thickness - bar) / 2.0f, bar),
             band.colour.interpolatedWith (juce::Colours::white, 0.34f).withAlpha (0.1f * strength));
        const float sixth = thickness / 6.0f;
        // For a thickness of 30 a sixth is 5, so the stripes are 4 px wide and start at 0.5, 10.5
        // and 20.5.
        const float stripe = std::max (1.0f, 0.8f * sixth);
        for (const int k : { 0, 2, 4 })
            add (across ((float) k * sixth + 0.1f * sixth, stripe),
                 band.colour.interpolatedWith (juce::Colours::black, 0.55f).withAlpha (edgeAlpha));
        return;
    }
    add (across (0.0f, thickness), fill.withAlpha (fillAlpha * strength));
    if (band.highlighted)
        return;

    // Edges: both of a two-sided band, the inner one of a one-sided band (its other side is the axis end).
    const float e = std::min (band.edgeWidth, thickness);
    // With e = 3 the glow is 2.7 px: at the low edge its slice runs from -2.7 to 5.7 and is cut to
    // 0 .. 5.7, so it shows on the inner side only.
    const float glow = 0.9f * e;
    const auto glowColour =
        band.colour.interpolatedWith (juce::Colours::white, 0.8f).withAlpha (0.45f * edgeAlpha);
    const auto bodyColour = band.colour.interpolatedWith (juce::Colours::white, 0.55f).withAlpha (edgeAlpha);
    const auto coreColour =
        band.colour.interpolatedWith (juce::Colours::black, 0.7f).withAlpha (0.85f * edgeAlpha);
    // Painted from wide to narrow, since each layer covers the middle of the one before; the
    // reverse order would bury the core line.
    const auto edge = [&] (float offset) {
        add (across (offset - glow, e + 2.0f * glow), glowColour);
        add (across (offset, e), bodyColour);
        add (across (offset + e / 2.0f - 0.5f, 1.0f), coreColour);
    };
    // Mode 1 runs to the axis low end, so its low side marks no value and gets no edge; mode 2
    // likewise skips the high side below.
    if (band.clampMode != 1)
        edge (0.0f);
    if (band.clampMode != 2)
        edge (thickness - e);
    if (band.endCaps && band.clampMode == 0)
    {
        // Half the length at most, so the two translucent caps can't overlap and darken the
        // middle: with e = 3 a length of 100 gives 12 px caps, a length of 10 gives 5 px.
        const float cap = std::min (4.0f * e, length / 2.0f);
        const vm::Box start = band.alongX ? vm::Box { r.x, r.y, r.w, cap } : vm::Box { r.x, r.y, cap, r.h };
        const vm::Box end = band.alongX ? vm::Box { r.x, r.y + r.h - cap, r.w, cap }
                                        : vm::Box { r.x + r.w - cap, r.y, cap, r.h };
        add (start, bodyColour);
        add (end, bodyColour);
    }
}
