#pragma once

/** The page layouts that no main tab of this product selects, and the rows and columns only they use:
    the dynamics page (page id 1), the visualisation-only page (5), the statistics page (6), the spectrum
    page (7) and the contour page (8); timing, rate, look-ahead, knee, skew, dry/wet and gain columns;
    the threshold, distribution, ratio and source-range side columns; the per-loudness-type limiter
    rows; the source and target range rows; the link title row.

    The surface's updateLayout never runs them in this product, and installAll does not register them: a
    configuration that selects one registers the page from makePage. They follow the live pages'
    conventions (pooled flex boxes, pageMargin, sliderMargin, rows 22 high) and, like them, set control
    states without notification, so laying one out never writes a parameter.
    Threads: [message] throughout; the pure functions [any]. */

#include "loudness/gui/surface/LoudnessGuiTab.h"

#include <memory>

class LoudnessGuiStandard;

namespace LoudnessUnselectedPages
{
/** Page ids of the pages built here. */
enum PageId
{
    PAGE_DYNAMICS = 1,
    PAGE_VISUALIZATION_ONLY = 5,
    PAGE_STATISTICS = 6,
    PAGE_SPECTRUM = 7,
    PAGE_CONTOUR = 8
};

/** The page of `pageId` (one of the above) on `surface`; null for any other id. */
[[nodiscard]] std::unique_ptr<LoudnessGuiTab::Page> makePage (LoudnessGuiStandard& surface, int pageId);

//==============================================================================
// Layout constants.
inline constexpr int knobColumnHeight = 117;
inline constexpr int sideColumnWidth = 108;
inline constexpr int sideItemWidth = 90;
inline constexpr int rangeCaptionWidth = 110;
inline constexpr int learnToggleWidth = 70;
inline constexpr int presetsBoxWidth = 250;
inline constexpr int limiterCaptionWidth = 90;
inline constexpr int pairGap = 4;
inline constexpr int limiterRowGap = 6;

//==============================================================================
// What the columns hold, by the parameters. [any]

/** A timing column: the unit (or gate mode) box over two sliders. */
struct TimingColumn
{
    int comboBox = -1;
    /** Float indices of the time and the hold (or second) slider; -1: the row stays empty. */
    int timeSlider = -1, secondSlider = -1;
    const char* suffix = "";
    bool enabled = true;
};
/** The attack (or release) column for a unit 0..3 (samples, ms, beats, percent of look-ahead), or with
    `gate` for a gate mode (sliders enabled for modes 1 and 2). */
[[nodiscard]] TimingColumn getTimingColumn (bool attack, bool gate, int unitOrMode) noexcept;

/** The ratio column of a dynamics type: the ratio float (87 compress, 88 expand) and the max-range
    float (103 negative for types 1 and 3, 102 positive for 2 and 4); -1 for none. */
struct RatioColumn
{
    int ratioFloat = -1, maxRangeFloat = -1;
};
[[nodiscard]] RatioColumn getRatioColumn (int dynamicsType) noexcept;
/** "2.50:1" for compression, "1:2.50" for expansion. */
[[nodiscard]] juce::String formatRatio (double value, bool expansion);
/** The value of "x:1" (compression) or "1:x" (expansion), else of a plain number; 0 when neither. */
[[nodiscard]] double parseRatio (const juce::String& text, bool expansion);

/** The floats of a range row: (min, max); the source row holds nothing unless dynamicsType is 0. */
struct RangeRow
{
    int minFloat = -1, maxFloat = -1;
    /** Slot of LoudnessGuiRanges; -1 for none. */
    int rangeSlot = -1;
    /** The LUFS rows carry the range presets box; the dBFS rows do not. */
    bool withPresets = false;
};
[[nodiscard]] RangeRow getRangeRow (bool source, int loudnessType, int dynamicsType) noexcept;

/** The per-type limiter rows of base type `t`: threshold 123 + t, ceiling 129 + t, attack 117 + t. */
struct LimiterRows
{
    int threshold = -1, ceiling = -1, attack = -1;
    /** 1 when the type is enabled, 0.25 when not. */
    float alpha = 1.0f;
    /** Ceiling editable unless the type is threshold-linked; attack only with an attack budget. */
    bool ceilingEnabled = true, attackEnabled = true;
};
[[nodiscard]] LimiterRows getLimiterRows (int baseType, bool enabled, bool linked, int attackBudget) noexcept;

//==============================================================================
// Builders. [message]

juce::FlexBox& getColumnTiming (LoudnessGuiStandard& s, bool attack, bool gate);
juce::FlexBox& getColumnRate (LoudnessGuiStandard& s);
juce::FlexBox& getColumnLookahead (LoudnessGuiStandard& s);
juce::FlexBox& getColumnKnee (LoudnessGuiStandard& s);
juce::FlexBox& getColumnSkew (LoudnessGuiStandard& s);
juce::FlexBox& getColumnDryWet (LoudnessGuiStandard& s);
juce::FlexBox& getColumnGain (LoudnessGuiStandard& s, int floatIndex);
juce::FlexBox& getRowsContourSettings (LoudnessGuiStandard& s, bool withWeight, bool withReference);
/** Each takes min(108, r.width) from `r` (the threshold column from the left, the others from the right)
    and lays its column out there. */
void layoutThresholdColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r);
void layoutDistributionColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r);
void layoutRatioColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r);
void layoutSourceRangeColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r);
juce::FlexBox& getRowsLimiterPerType (LoudnessGuiStandard& s);
juce::FlexBox& getRowSourceRange (LoudnessGuiStandard& s);
juce::FlexBox& getRowTargetRange (LoudnessGuiStandard& s);
juce::FlexBox& getRowsRanges (LoudnessGuiStandard& s);
/** The title row of a frame: the web-site link (with `link`), then in the plug-in the sidechain toggle. */
void setupLinkTitleRow (LoudnessGuiStandard& s, const std::string& group, bool link);
/** The text of the "StatisticsOverlay" label: per loudness measurement its name, then (while the
    surface's statistics reader has values) a line of its newest level, "-inf" for silence. */
[[nodiscard]] juce::String getStatisticsText (LoudnessGuiStandard& s);
/** How often the shown overlay takes new values. */
constexpr int statisticsRefreshHz = 10;
/** Sets the overlay's text again from the reader when the statistics page shows it (the text only
    when it changed); false when the overlay is not shown. [message] */
bool refreshStatisticsOverlay (LoudnessGuiStandard& s);
} // namespace LoudnessUnselectedPages
