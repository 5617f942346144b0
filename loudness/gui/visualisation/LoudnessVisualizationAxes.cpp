#include "loudness/gui/visualisation/LoudnessVisualizationAxes.h"

#include "framework/core/dsp/PluginDsp.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"
#include "loudness/gui/render/LoudnessRenderPass.h"
#include "loudness/gui/visualisation/LoudnessVisualizationPanels.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <algorithm>
#include <cmath>

namespace LoudnessVisualizationAxesDetail
{
namespace vm = LoudnessVisualizationMath;
} // namespace LoudnessVisualizationAxesDetail

using namespace LoudnessVisualizationAxesDetail;

void LoudnessVisualizationAxes::paint (juce::Graphics& g)
{
    const auto& params = state.params;
    const auto& layout = panels.getLayout();
    const auto& font = state.font;
    const int orientation = params.getInt (PARAM_INT_RASTER_ORIENTATION);
    // The level axis runs along y in orientation 0 and along x in orientation 1; "showAxis" and
    // "showAxisLines" belong to it, "showAltAxis" and "showAltAxisLines" to the frequency axis.
    const bool levelAlongX = orientation == 1;
    const bool levelLines = params.getBool (PARAM_BOOL_SHOW_AXIS_LINES);
    const bool frequencyLines = params.getBool (PARAM_BOOL_SHOW_ALT_AXIS_LINES);
    if (layout.numStrips == 0 && ! levelLines && ! frequencyLines)
        return;
    const auto text = state.getThemeColour (3);
    const auto grid = text.withAlpha (params.getBool (PARAM_BOOL_PREFER_DARK) ? 0.06f : 0.09f);
    const float labelHeight = font.getHeight() + LoudnessVisualizationState::labelPadding;
    // The measured width, with room for the few pixels the glyphs' side bearings may add.
    const float labelBoxWidth = std::ceil (state.labelWidth.load()) + 2.0f;
    const auto* in = state.getFrameInputs();
    const double sampleRate = in != nullptr && in->analysis != nullptr ? in->analysis->sampleRate : 0.0;
    const int scale = params.getInt (PARAM_INT_FFT_SCALE_TYPE_V2);
    const bool spectral = params.getInt (PARAM_INT_RASTER_TYPE) == 1 && sampleRate > 0.0;
    const auto freq = PluginDsp::getDisplayFrequencyRange (spectral ? sampleRate : 48000.0);

    // Calls `tick (value, t)` for each level tick of `row`'s displayed range on an axis `length` long,
    // t running 0 .. 1 from the range's low end.
    const auto forEachLevelTick = [&] (int row, float length, float extent, auto&& tick) {
        const auto range = panels.getAxisRange (row);
        const float low = std::floor (range.low * 100.0f) / 100.0f,
                    high = std::ceil (range.high * 100.0f) / 100.0f;
        if (! std::isfinite (low) || ! std::isfinite (high) || high <= low)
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

    // Grid lines across the panels, in whole pixels of the layer (component units): one pixel across, the
    // one holding the line's centre (kept inside the panel: a tick on the panel's edge falls between its
    // last pixel and the one beyond), from the panel's rounded start to its rounded end. The software
    // renderer fills a whole-pixel rectangle directly, where a fractional one (a line one unit wide at
    // the tick) needed edge tables that made the lines most of the HUD's painting, and blurred each line
    // over two pixels.
    g.setColour (grid);
    for (const auto& panel : panels.getPanels())
    {
        const auto r = state.toComponent (panel.rect);
        const int left = juce::roundToInt (r.getX()), right = juce::roundToInt (r.getRight());
        const int top = juce::roundToInt (r.getY()), bottom = juce::roundToInt (r.getBottom());
        if (right <= left || bottom <= top)
            continue;
        const auto line = [&] (bool vertical, float t) {
            if (vertical)
                g.fillRect (juce::Rectangle<int> (
                    juce::jlimit (left, right - 1, (int) std::floor (r.getX() + t * r.getWidth() + 0.5f)),
                    top,
                    1,
                    bottom - top));
            else
                g.fillRect (juce::Rectangle<int> (
                    left,
                    juce::jlimit (
                        top, bottom - 1, (int) std::floor (r.getBottom() - t * r.getHeight() + 0.5f)),
                    right - left,
                    1));
        };
        if (levelLines)
            forEachLevelTick (panel.row,
                              levelAlongX ? r.getWidth() : r.getHeight(),
                              levelAlongX ? labelBoxWidth * 1.5f : labelHeight,
                              [&] (float, float t) { line (levelAlongX, t); });
        if (frequencyLines)
            forEachFrequencyTick ([&] (const vm::FrequencyTick&, float t) { line (! levelAlongX, t); });
    }

    // Labels in their strips beside the panels, never over them.
    for (int i = 0; i < layout.numStrips; ++i)
    {
        const auto& strip = layout.strips[(size_t) i];
        const juce::Rectangle<float> s (strip.rect.x, strip.rect.y, strip.rect.w, strip.rect.h);
        g.setColour (state.getThemeColour (1));
        g.fillRect (s);
        g.setColour (text);
        const bool level = strip.bottom == levelAlongX;
        if (strip.bottom)
        {
            // Horizontal labels under a panel, centred on their ticks and kept inside the panel's span.
            if (strip.row == LOUDNESS_ROW_NORMAL)
                continue;
            const auto& p = layout.panels[(size_t) strip.row];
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
