/*
 * Derives what the parts of the visualisation share from the plugin parameters, the atomics of the
 * view and the host. The layout and theme queries store nothing: they compute their answer from
 * the current values on each call. Frame inputs come from the host's pass canvas, and the capture
 * flag and the clock are read through them. Raster items are built in pairs of calls, nextItemData
 * for the data row and then drawItem, with itemsUsed as the shared index.
 */
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/render/LoudnessRasterItem.h"
#include "loudness/gui/render/LoudnessRenderHost.h"

#include <algorithm>
#include <chrono>

namespace LoudnessVisualizationStateDetail
{
namespace vm = LoudnessVisualizationMath;
namespace vg = LoudnessVisualizationGeometry;
} // namespace LoudnessVisualizationStateDetail

using namespace LoudnessVisualizationStateDetail;

LoudnessVisualizationState::LoudnessVisualizationState (LoudnessRenderHost& hostToUse,
                                                        const PluginParams& paramsToRead)
    : host (hostToUse),
      params (paramsToRead)
{}

juce::Rectangle<float> LoudnessVisualizationState::getPlotRect() const noexcept
{
    return { plotRect[0].load(), plotRect[1].load(), plotRect[2].load(), plotRect[3].load() };
}

vg::AxisLabelMargins LoudnessVisualizationState::getAxisLabelMargins() const noexcept
{
    return vg::getAxisLabelMargins (params.getInt (PARAM_INT_RASTER_ORIENTATION),
                                    params.getBool (PARAM_BOOL_SHOW_AXIS),
                                    params.getBool (PARAM_BOOL_SHOW_ALT_AXIS),
                                    labelWidth.load(),
                                    labelHeight.load());
}

juce::Rectangle<float>
LoudnessVisualizationState::removeAxisLabelMargins (juce::Rectangle<float> area) const noexcept
{
    const auto r = vg::removeAxisLabelMargins (
        { area.getX(), area.getY(), area.getWidth(), area.getHeight() }, getAxisLabelMargins());
    return { r.x, r.y, r.w, r.h };
}

juce::Colour LoudnessVisualizationState::getThemeColour (int slot) const noexcept
{
    if (auto* m = host.getLookAndFeelManager())
        return m->getColour (slot);
    // Only these fall-backs clamp the slot, so 7 gives the last colour and -1 the first; a manager
    // gets the slot as passed.
    static constexpr std::array<juce::uint32, 4> fallback { 0xff4fa3d9, 0xff20242a, 0xffe39b3c, 0xffe8e8e8 };
    return juce::Colour (fallback[(size_t) std::clamp (slot, 0, 3)]);
}

const char* LoudnessVisualizationState::getUnit() const noexcept
{
    return getLoudnessTypeUnit (params.getInt (PARAM_INT_LOUDNESS_TYPE_V2));
}

// The smaller count limits the range: with 6 channels and 2 lanes, the choice is made among 2.
std::pair<int, int> LoudnessVisualizationState::getDrawnChannels (int numChannels,
                                                                  int numLanes) const noexcept
{
    // "channelMode" picks all channels, one ("channelIndex"), or the first.
    return vg::getChannelRange (false,
                                params.getInt (PARAM_INT_CHANNEL_MODE),
                                params.getInt (PARAM_INT_CHANNEL_INDEX),
                                std::min (numChannels, numLanes));
}

//==============================================================================
const LoudnessFrameInputs* LoudnessVisualizationState::getFrameInputs() const noexcept
{
    return host.getPassCanvas().getFrameInputs();
}

bool LoudnessVisualizationState::isCaptureFrame() const noexcept
{
    const auto* in = getFrameInputs();
    return in != nullptr && in->captureRun;
}

double LoudnessVisualizationState::getClockMs() const noexcept
{
    if (const auto* in = getFrameInputs())
        return in->timeMs;
    // Set by the first call that finds no frame inputs and shared by all states, so this clock
    // starts near 0.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Flips y, since the box is placed by its bottom edge and the result by its top. With a 1600 x
// 1200 target and an 800 x 600 editor both scales are 2, so the box (200, 100, 400, 300) becomes x
// 100, y (1200 - 100 - 300) / 2 = 400, 200 wide and 150 high. A zero editor size counts as 1 and a
// zero target size gives scale 1, which avoids dividing by zero.
juce::Rectangle<float> LoudnessVisualizationState::toComponent (vm::Box r) const noexcept
{
    const float w = (float) std::max (1, editorWidth), h = (float) std::max (1, editorHeight);
    const float sx = frameWidth > 0 ? (float) frameWidth / w : 1.0f;
    const float sy = frameHeight > 0 ? (float) frameHeight / h : 1.0f;
    return { r.x / sx, ((float) frameHeight - r.y - r.h) / sy, r.w / sx, r.h / sy };
}

void LoudnessVisualizationState::addTooltipLine (const juce::String& line)
{
    if (! uniqueTooltips.contains (line))
        uniqueTooltips.add (line);
}

// Until drawItem advances itemsUsed, another call returns the same row, cleared again. At most one
// row is added per call, so each drawItem needs its own nextItemData before it. Adding a row can
// move the outer vector's elements: don't keep the returned reference past the next call.
std::vector<float>& LoudnessVisualizationState::nextItemData (std::size_t values)
{
    if ((int) itemData.size() <= itemsUsed)
        itemData.emplace_back();
    auto& data = itemData[(size_t) itemsUsed];
    data.assign (values, 0.0f);
    return data;
}

void LoudnessVisualizationState::drawItem (const LoudnessRasterItem& item)
{
    host.getPassCanvas().drawRasterItem (item);
    ++itemsUsed;
}

void LoudnessVisualizationState::updateFont()
{
    // The label font follows the axis scale the message thread measured; it is looked up again only
    // when that scale changed. It is the render thread's own font: the message thread measures the
    // labels in the manager's regular font, a typeface this one does not share.
    const float scale = axisScale.load();
    // An exact comparison works because fontScale holds the very value loaded earlier; its initial
    // 0 makes the first call at scale 1 build the font.
    if (scale == fontScale)
        return;
    auto* m = host.getLookAndFeelManager();
    font = m != nullptr ? m->getRenderThreadFont (fontHeight * scale) : juce::Font (fontHeight * scale);
    fontScale = scale;
}
