/*
 * Turns the frame's state, the parameters and the tooltips into strings, then into boxes with
 * fixed positions, which are drawn in a separate step. The strings gather in three lists that
 * clearFrame empties and collectLines appends to; finish fills the tooltip list itself, copies all
 * three into the record and measures the boxes. Painting works from the boxes and notice rows that
 * the last finish left, so the order within a frame is clear, collect, finish, paint. The OpenGL
 * error box stands apart from this path and needs none of these calls before it.
 */
#include "loudness/gui/visualisation/LoudnessVisualizationTexts.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace LoudnessVisualizationTextsDetail
{
namespace vm = LoudnessVisualizationMath;
namespace vg = LoudnessVisualizationGeometry;

/** The margin of the text area inside the plot, the gap between boxes and their corner size. */
constexpr float textMargin = 8.0f;
// Used both between neighbouring boxes in a row and as the distance of the first row from the top
// of the text area.
constexpr float boxGap = 12.0f;
constexpr float cornerSize = 8.0f;

// An infinite or NaN coordinate stands for "no point" throughout this code, so points pass through
// here before anything is placed or drawn at them.
bool isFinitePoint (juce::Point<float> p) noexcept
{
    return std::isfinite (p.x) && std::isfinite (p.y);
}

/** The margin of the calibration notice around its rows. */
constexpr float noticeMargin = 12.0f;
constexpr const char* noticeTitle = "calibration signal is active";

/** Ranges in dBFS follow the unit: peak and RMS types are in dBFS, as the threshold bands show them. */
bool usesDbfs (int loudnessType) noexcept
{
    // The unit text carries a leading space, which has to be part of the comparison. Whatever
    // differs from " LUFS" counts as dBFS.
    return std::string_view (getLoudnessTypeUnit (loudnessType)) != " LUFS";
}
} // namespace LoudnessVisualizationTextsDetail

using namespace LoudnessVisualizationTextsDetail;

// Has to run before collectLines, which only appends: without it the previous frame's lines would
// show up again beside the new ones.
void LoudnessVisualizationTexts::clearFrame()
{
    for (auto& l : lines)
        l.clearQuick();
}

// The order of adding matters, because finish places each list from right to left: the first
// string added ends up furthest to the right.
void LoudnessVisualizationTexts::collectLines (const LoudnessRenderFrame* frame,
                                               const std::string& statusText,
                                               bool suspended)
{
    const auto& params = state.params;
    if (! statusText.empty())
        lines[1].add (juce::String (statusText));
    const int outputType = params.getInt (PARAM_INT_OUTPUT_TYPE);
    // One line covers both causes, so an output type of 1 together with the bypass parameter still
    // reads "bypassed" once. With output type 2 and bypass on, both "bypassed" and "delta" appear.
    if (outputType == 1 || params.getBool (PARAM_BOOL_BYPASS))
        lines[0].add ("bypassed");
    if (outputType == 2)
        lines[0].add ("delta");
    // The phase is known only from the frame, hence the null test here. A value of exactly zero
    // counts as release.
    if (params.getBool (PARAM_BOOL_VIBE_CHECK) && frame != nullptr)
        lines[0].add (frame->publication[(size_t) LoudnessRenderFrame::PUBLICATION_VIBE_PHASE] < 0.0f
                          ? "vibe check: attack phase"
                          : "vibe check: release phase");
    // Everything below reads the frame; the lines added so far remain valid without one.
    if (frame == nullptr)
        return;
    // The values around the range or threshold the user is editing, while the edit is live.
    const bool live = frame->interactionKind == 1 && frame->interactionIndex != -1 &&
                      frame->engineClockMs < frame->interactionEndMs;
    // The interaction's end is compared with the clock stored in the same frame, so the line
    // vanishes with the first frame whose clock has reached that end.
    if (live && params.getBool (PARAM_BOOL_SHOW_PARAM_CONTEXT))
    {
        const auto line =
            getParamContextLine (params, frame->interactionIndex, params.getInt (PARAM_INT_LOUDNESS_TYPE_V2));
        if (line.isNotEmpty())
            lines[1].add (line);
    }
    // The look-ahead filling up, not in a capture run (whose frames show the programme only).
    if (! state.isCaptureFrame() && ! suspended)
    {
        // The current block counts as already buffered. Both counts become doubles before the
        // addition, so the sum cannot overflow an integer.
        const auto line = getBufferingLine ((double) frame->latencySamples,
                                            (double) frame->bufferedSamples + (double) frame->blockSamples,
                                            frame->sampleRate);
        if (line.isNotEmpty())
            lines[1].add (line);
    }
}

// The loudness type, not the touched parameter, decides which pair is read: touching a LUFS source
// limit while an RMS type is selected shows the dBFS source range. The numbers are the current
// parameter values, not the ones at the moment of the edit.
juce::String
LoudnessVisualizationTexts::getParamContextLine (const PluginParams& params, int touched, int loudnessType)
{
    const bool dbfs = usesDbfs (loudnessType);
    // Limits of -20 and -10 named "source" give "source [avg: -15.00, rng: 10.00]". The limits are
    // not sorted, so a minimum above the maximum yields a negative range.
    const auto rangeLine = [&] (const char* name, int minIndex, int maxIndex) {
        const float lo = params.getFloat (minIndex), hi = params.getFloat (maxIndex);
        return juce::String (name) + " [avg: " + juce::String ((lo + hi) / 2.0f, 2) +
               ", rng: " + juce::String (hi - lo, 2) + "]";
    };
    switch (touched)
    {
        case PARAM_FLOAT_SOURCE_MIN_LUFS:
        case PARAM_FLOAT_SOURCE_MAX_LUFS:
        case PARAM_FLOAT_SOURCE_MIN_DBFS:
        case PARAM_FLOAT_SOURCE_MAX_DBFS:
        case PARAM_FLOAT_SOURCE_MIN_PERCENTILE:
        case PARAM_FLOAT_SOURCE_MAX_PERCENTILE:
            // A touched percentile shows the level range it selects, not the percentiles.
            return dbfs ? rangeLine ("source", PARAM_FLOAT_SOURCE_MIN_DBFS, PARAM_FLOAT_SOURCE_MAX_DBFS)
                        : rangeLine ("source", PARAM_FLOAT_SOURCE_MIN_LUFS, PARAM_FLOAT_SOURCE_MAX_LUFS);
        // The distribution parameters share this case, so editing them shows the resulting target
        // levels rather than their own values.
        case PARAM_FLOAT_TARGET_MIN_LUFS:
        case PARAM_FLOAT_TARGET_MAX_LUFS:
        case PARAM_FLOAT_TARGET_MIN_DBFS:
        case PARAM_FLOAT_TARGET_MAX_DBFS:
        case PARAM_FLOAT_DISTRIBUTION_MIN:
        case PARAM_FLOAT_DISTRIBUTION_MAX:
        case PARAM_FLOAT_DISTRIBUTION_LOUDNESS:
        case PARAM_FLOAT_DISTRIBUTION_RANGE:
            return dbfs ? rangeLine ("target", PARAM_FLOAT_TARGET_MIN_DBFS, PARAM_FLOAT_TARGET_MAX_DBFS)
                        : rangeLine ("target", PARAM_FLOAT_TARGET_MIN_LUFS, PARAM_FLOAT_TARGET_MAX_LUFS);
        case PARAM_FLOAT_THRESHOLD_LUFS:
        case PARAM_FLOAT_THRESHOLD_DBFS:
            return "threshold [" +
                   juce::String (
                       params.getFloat (dbfs ? PARAM_FLOAT_THRESHOLD_DBFS : PARAM_FLOAT_THRESHOLD_LUFS), 2) +
                   "]";
        // The caller skips an empty string, so other parameters produce no box.
        default:
            return {};
    }
}

// At 48000 Hz the default 0.4 s is 19200 samples. With a latency of 96000, 48000 filled samples
// leave 48000 missing and give "buffer 50.00% ..."; 80000 filled leave only 16000, which is under
// the minimum, so nothing is shown. A latency below twice the minimum therefore never produces a
// line.
juce::String LoudnessVisualizationTexts::getBufferingLine (double latency,
                                                           double filled,
                                                           double sampleRate,
                                                           double minimumSeconds)
{
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through. The
    // division by the latency below relies on this.
    if (! (latency > 0.0) || ! (sampleRate > 0.0) || ! std::isfinite (filled))
        return {};
    // An overfilled buffer counts as nothing missing, which suppresses the line as long as the
    // minimum is above zero.
    const double remaining = std::max (latency - filled, 0.0);
    const double minimum = std::floor (sampleRate * minimumSeconds);
    if (std::min (filled, remaining) < minimum)
        return {};
    return "buffer " + juce::String (filled / latency * 100.0, 2) + "% ...";
}

// Works in a fixed order: settle the tooltip, write lines and anchor to the record, then place
// boxes. placeBox reads the anchor back from the record, so the anchor must be stored before the
// tooltip is placed.
void LoudnessVisualizationTexts::finish (const LoudnessPendingTooltip& pending,
                                         LoudnessVisualizationRecord& record)
{
    lines[2].clearQuick();
    auto anchor = pending.anchor;
    auto point = pending.point;
    // A pending text without a usable point loses to the hover lines. When it wins, the hover
    // lines are still emptied, or they would carry over into the next frame.
    if (pending.text.isNotEmpty() && isFinitePoint (point))
    {
        lines[2].add (pending.text);
        state.uniqueTooltips.clearQuick();
    }
    else
    {
        // The infinite point tells the placement below, and whoever reads the record, that the
        // tooltip has no point of its own.
        point = { vm::positiveInfinity, vm::positiveInfinity };
        if (! state.uniqueTooltips.isEmpty())
        {
            // Joined into a single string so that all hover lines share one box; placeBox splits
            // them into rows again.
            lines[2].add (state.uniqueTooltips.joinIntoString ("\n"));
            state.uniqueTooltips.clearQuick();
            anchor = state.tooltipAnchor;
        }
    }
    for (size_t i = 0; i < lines.size(); ++i)
        record.lines[i] = lines[i];
    record.tooltipAnchor = anchor;
    record.tooltipPoint = point;

    // The boxes: state lines from the right along the top of the text area, information lines below
    // them, the tooltip at its point (a widget's) or at the pointer. While the calibration signal
    // plays, its notice, centred, stands in for all of them.
    boxesUsed = 0;
    // Reset on every call, so a frame without a tooltip does not keep the box of an earlier one;
    // -1 means that no candidate was chosen.
    record.tooltipBox = {};
    record.tooltipCandidate = -1;
    const auto plot = state.getPlotRect();
    // paintOpenGLError computes the same area with the same margins; change both together or its
    // box will no longer be centred where the others are laid out.
    const auto area =
        state.removeAxisLabelMargins (plot.withTrimmedLeft (textMargin).withTrimmedTop (textMargin))
            .withTrimmedRight (16.0f);
    const auto text = state.getThemeColour (3);
    const float fontHeight = state.font.getHeight();
    noticeRows.clearQuick();
    noticeArea = {};
    if (state.params.getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL))
    {
        noticeRows.add (noticeTitle);
        noticeRows.add (getIntChoiceText (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2,
                                          state.params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2)));
        float w = 0.0f;
        for (const auto& row : noticeRows)
            w = std::max (w, state.font.getStringWidthFloat (row));
        // Two rows at a font height of 14 give 2 * 14 + 2 = 30, and 54 once the margin is added on
        // both sides. paint steps through the rows with the same 2 px gap and the same margin.
        const float h = (float) noticeRows.size() * fontHeight + 2.0f * (float) (noticeRows.size() - 1);
        noticeArea = juce::Rectangle<float> (w, h).expanded (noticeMargin).withCentre (area.getCentre());
    }
    record.notice = noticeRows;
    record.noticeBox = noticeArea;
    // boxesUsed is still 0 here, so no ordinary box survives beside the notice. The record already
    // holds the collected lines, even though they are not drawn.
    if (! noticeRows.isEmpty())
        return;
    // x is the edge from which the next box extends to the left. With the area ending at 800 and a
    // first box 90 wide, the next one starts from 800 - 90 - 12 = 698.
    float x = area.getRight();
    for (const auto& s : lines[0])
        x -= placeBox (
                 s, x, area.getY() + boxGap, 9, text.withHue (juce::Colours::orange.getHue()), area, record) +
             boxGap;
    // The second row has a fixed offset of two font heights, so it does not move up when there are
    // no state lines.
    x = area.getRight();
    for (const auto& s : lines[1])
        x -= placeBox (s, x, area.getY() + boxGap + 2.0f * fontHeight, 9, text, area, record) + boxGap;
    // With neither a point nor a pointer position, the tooltip gets no box, although its text is
    // in the record.
    const auto at = isFinitePoint (point) ? point : state.getMousePosition();
    for (const auto& s : lines[2])
        if (isFinitePoint (at))
            placeBox (s, at.x, at.y, 10, text, area, record);
}

// Takes the next box from the pool, measures its rows with the state's font and fixes its position
// for paint. The returned width excludes the gap, which the caller adds. The record is read and
// written only for tooltips.
float LoudnessVisualizationTexts::placeBox (const juce::String& s,
                                            float x,
                                            float y,
                                            int mode,
                                            juce::Colour colour,
                                            juce::Rectangle<float> area,
                                            LoudnessVisualizationRecord& record)
{
    // The pool grows to the largest number of boxes needed so far and never shrinks, so later
    // frames reuse the entries and the storage of their rows.
    if ((int) boxes.size() <= boxesUsed)
        boxes.emplace_back();
    auto& box = boxes[(size_t) boxesUsed++];
    const auto& font = state.font;
    auto& rows = box.rows;
    rows.clearQuick();
    rows.addLines (s);
    // Trailing empty rows would make the box taller with nothing in it. Empty rows between others
    // stay as spacing.
    while (! rows.isEmpty() && rows[rows.size() - 1].isEmpty())
        rows.remove (rows.size() - 1);
    float w = 0.0f;
    for (const auto& row : rows)
        w = std::max (w, font.getStringWidthFloat (row));
    w += LoudnessVisualizationState::labelPadding + 4.0f;
    // Three rows at a font height of 14 take 3 * 14 + 2 * 2 = 46 before the padding. The 2 px
    // between rows must match the step in paint, or the text would drift out of its box.
    const float h = (float) rows.size() * font.getHeight() + (float) (rows.size() - 1) * 2.0f +
                    LoudnessVisualizationState::labelPadding + 3.0f;
    auto [bx, by] = vm::placeLabelBox (mode, x, y, w, h, 0.0f, 0.0f, font.getHeight());
    if (mode == 10)
    {
        // Tooltips stay inside the text area and off what they describe.
        const auto& anchor = record.tooltipAnchor;
        const auto placed =
            vg::placeTooltip ({ bx, by, w, h },
                              { area.getX(), area.getY(), area.getWidth(), area.getHeight() },
                              { anchor.getX(), anchor.getY(), anchor.getWidth(), anchor.getHeight() });
        bx = placed.box.x;
        by = placed.box.y;
        record.tooltipBox = { placed.box.x, placed.box.y, placed.box.w, placed.box.h };
        record.tooltipCandidate = placed.candidate;
    }
    box.area = { bx, by, w, h };
    box.colour = colour;
    return w;
}

// Draws from the state's hover data alone, independently of the boxes and of the notice.
void LoudnessVisualizationTexts::paintCrosshair (juce::Graphics& g) const
{
    const auto mouse = state.getMousePosition();
    const auto& hover = state.hover;
    if (state.isCaptureFrame() || ! isFinitePoint (mouse) || hover.highlight.isEmpty())
        return;
    constexpr float strong = 0.4f, faint = 0.1f;
    const auto& r = hover.highlight;
    // Each line with a faint neighbour on either side, so it reads on light and dark spectra alike.
    if (std::isfinite (hover.crosshairX))
        for (const auto& [offset, alpha] : { std::pair { -1.0f, faint }, { 0.0f, strong }, { 1.0f, faint } })
        {
            // Rounding down puts the three strips on neighbouring whole coordinates: a crosshair
            // at 120.6 fills the columns at 119, 120 and 121 with alphas 0.1, 0.4 and 0.1. Each
            // axis is tested on its own, so one line can appear without the other.
            g.setColour (hover.colour.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (
                std::floor (hover.crosshairX) + offset, r.getY(), 1.0f, r.getHeight()));
        }
    if (std::isfinite (hover.crosshairY))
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

// Row heights are taken from the state's font, but drawText uses the font already set in `g`, so
// the caller has to set that same font first.
void LoudnessVisualizationTexts::paint (juce::Graphics& g) const
{
    const auto text = state.getThemeColour (3);
    const auto back = state.getThemeColour (1);
    const auto& font = state.font;
    if (! noticeRows.isEmpty())
    {
        // The calibration notice: the first row in the text colour, the signal's name halfway between
        // the first theme colour and the text colour.
        g.setColour (back.withAlpha (0.95f));
        g.fillRoundedRectangle (noticeArea, cornerSize);
        g.setColour (text);
        g.drawRoundedRectangle (noticeArea, cornerSize, 1.0f);
        auto rows = noticeArea.reduced (noticeMargin);
        for (int i = 0; i < noticeRows.size(); ++i)
        {
            g.setColour (i == 0 ? text : state.getThemeColour (0).interpolatedWith (text, 0.5f));
            g.drawText (
                noticeRows[i], rows.removeFromTop (font.getHeight()), juce::Justification::centred, false);
            rows.removeFromTop (2.0f);
        }
        return;
    }
    // Bounded by boxesUsed rather than the size of the pool, whose remaining entries still hold
    // rows and positions from earlier frames.
    for (int i = 0; i < boxesUsed; ++i)
    {
        const auto& box = boxes[(size_t) i];
        const auto& r = box.area;
        g.setColour (back.withAlpha (0.95f));
        g.fillRoundedRectangle (r, cornerSize);
        g.setColour (text);
        g.drawRoundedRectangle (r, cornerSize, 1.0f);
        g.setColour (box.colour);
        // The text starts 5 px inside the box on both axes; the padding added in placeBox makes
        // room for this inset.
        float ty = r.getY() + 5.0f;
        for (const auto& row : box.rows)
        {
            g.drawText (row,
                        juce::Rectangle<float> (r.getX() + 5.0f, ty, r.getWidth(), font.getHeight()),
                        juce::Justification::topLeft,
                        false);
            ty += font.getHeight() + 2.0f;
        }
    }
}

// Measures and draws with the font passed in, not the state's, and stores nothing. An empty plot
// draws nothing and returns an empty rectangle.
juce::Rectangle<float> LoudnessVisualizationTexts::paintOpenGLError (juce::Graphics& g,
                                                                     const juce::Font& font) const
{
    const auto plot = state.getPlotRect();
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return {};
    auto* manager = state.host.getLookAndFeelManager();
    const auto background = manager != nullptr ? manager->getBackgroundColour() : state.getThemeColour (1);
    g.setColour (background);
    g.fillRect (plot);

    // The text area inside the plot as the other boxes have it, the box centred in it.
    const auto area =
        state.removeAxisLabelMargins (plot.withTrimmedLeft (textMargin).withTrimmedTop (textMargin))
            .withTrimmedRight (16.0f);
    // Same padding as in placeBox, but for a single row, so there is no row gap to add.
    const float w =
        font.getStringWidthFloat (openGLErrorText) + LoudnessVisualizationState::labelPadding + 4.0f;
    const float h = font.getHeight() + LoudnessVisualizationState::labelPadding + 3.0f;
    const auto box = juce::Rectangle<float> (w, h).withCentre (area.getCentre());

    const auto text = state.getThemeColour (3);
    g.setColour (state.getThemeColour (1).withAlpha (0.95f));
    g.fillRoundedRectangle (box, cornerSize);
    g.setColour (text);
    g.drawRoundedRectangle (box, cornerSize, 1.0f);
    // The alert hue, with saturation enough to show on a grey text colour.
    g.setColour (juce::Colour (juce::Colours::red.getHue(),
                               std::max (text.getSaturation(), 0.6f),
                               std::max (text.getBrightness(), 0.5f),
                               1.0f));
    g.setFont (font);
    g.drawText (
        openGLErrorText,
        juce::Rectangle<float> (box.getX() + 5.0f, box.getY() + 5.0f, box.getWidth(), font.getHeight()),
        juce::Justification::topLeft,
        false);
    return box;
}
