/*
 * Builds the dynamics, visualization-only, statistics, spectrum and contour pages from pooled flex
 * boxes and the surface's shared controls. Small functions without side effects turn parameter
 * values into control indices, suffixes and enabled states; the column and row builders turn those
 * into boxes, and the side column functions cut a strip off a rectangle and fill it. makePage
 * wraps a page id in an UnselectedPage. Its layout runs the page column first and fills the group
 * frames afterwards, because the frames have their bounds only then. The statistics page also runs
 * a timer that refreshes its overlay.
 */
#include "loudness/gui/optional/LoudnessUnselectedPages.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/plugin/PluginAudioParameterFloat.h"
#include "loudness/gui/pages/LoudnessPageRows.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <cstdio>

namespace LoudnessUnselectedPagesDetail
{
using Direction = juce::FlexBox::Direction;
constexpr float rowHeight = (float) LoudnessGuiTab::rowHeight;
// Shared by the paired range rows and the single target row of the statistics page, so both pages
// show the row at the same height.
constexpr int rangeRowHeight = 26;
const char* const webSiteText = "ZEM Software";
const char* const webSiteUrl = "https://zem-software.example";

// The index is the parameter's id and is used unchecked, so callers rule out a negative index
// first, as getColumnTiming does with timeSlider >= 0.
juce::Slider& sliderOf (LoudnessGuiStandard& s, int index)
{
    return *s.getControls().sliders[static_cast<size_t> (index)];
}
juce::ComboBox& comboOf (LoudnessGuiStandard& s, int index)
{
    return *s.getControls().comboBoxes[static_cast<size_t> (index)];
}
juce::ToggleButton& toggleOf (LoudnessGuiStandard& s, int index)
{
    return *s.getControls().toggleButtons[static_cast<size_t> (index)];
}
// Boxes are nested by wrapping them in a FlexItem, which keeps only a pointer to the box. A box
// taken here must therefore stay valid until performLayout has run on the outermost one, which a
// local FlexBox in a builder function would not.
juce::FlexBox& rowBox (LoudnessGuiStandard& s)
{
    return s.flexBoxPool.next (static_cast<int> (Direction::row));
}
juce::FlexBox& columnBox (LoudnessGuiStandard& s)
{
    return s.flexBoxPool.next (static_cast<int> (Direction::column));
}
// Read from the parameters at each call, so units and the LUFS or dBFS choice follow the current
// type at the next layout.
int loudnessType (LoudnessGuiStandard& s)
{
    return s.getHost().getProcessor().getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2);
}
const char* unitSuffix (LoudnessGuiStandard& s)
{
    return getLoudnessTypeUnit (loudnessType (s));
}
/** A slider shown with a suffix (set without notification: it is display only). */
juce::Slider& suffixed (LoudnessGuiStandard& s, int index, const char* suffix)
{
    auto& slider = sliderOf (s, index);
    slider.setTextValueSuffix (suffix);
    slider.setNumDecimalPlacesToDisplay (2);
    // Builders rely on this to show the slider; adding it to a flex box only gives it bounds.
    slider.setVisible (true);
    return slider;
}
/** The same float can be a knob on one page and a row slider on another: each use sets its style. */
juce::Slider& asKnob (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    return slider;
}
juce::Slider& asRowSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    return slider;
}
/** A knob column: a top item 22 high over the knob (flex 1), no margins. */
juce::FlexBox& knobColumn (LoudnessGuiStandard& s, juce::Component& top, juce::FlexItem knob)
{
    auto& c = columnBox (s);
    top.setVisible (true);
    c.items.add (juce::FlexItem (top).withHeight (rowHeight));
    // Only the top item is made visible here. The knob arrives as a finished item, so its
    // component has to be shown by the caller, which most do through suffixed.
    c.items.add (knob.withFlex (1.0f));
    return c;
}
juce::Label& centredCaption (LoudnessGuiStandard& s, const char* text, const char* id)
{
    auto* label = s.getLabel (text, id);
    label->setJustificationType (juce::Justification::centred);
    return *label;
}
/** The page column with the top row of frames ("Presets", "Channel mode", "Output type"). */
juce::FlexBox& beginPageWithTopGroups (LoudnessGuiStandard& s)
{
    // Callers add their own items, run performLayout on the page and then call
    // LoudnessPageRows::layoutTopGroups, which fills the frames that this row has positioned.
    auto& page = s.beginPage (false);
    page.items.add (juce::FlexItem (LoudnessPageRows::getRowTopGroups (s))
                        .withMinHeight ((float) LoudnessGuiTab::groupMinHeight)
                        .withMargin (s.pageMargin));
    page.items.add (juce::FlexItem().withHeight ((float) LoudnessGuiTab::pageGap));
    return page;
}
} // namespace LoudnessUnselectedPagesDetail

namespace LoudnessUnselectedPages
{
using namespace LoudnessUnselectedPagesDetail;

//==============================================================================
TimingColumn getTimingColumn (bool attack, bool gate, int unitOrMode) noexcept
{
    // The gate has one fixed pair of sliders per direction, 139 and 141 for attack, 140 and 142
    // for release. The mode does not choose other sliders; it only enables them, in modes 1 and 2.
    if (gate)
        return { attack ? PARAM_INT_GATE_ATTACK_MODE : PARAM_INT_GATE_RELEASE_MODE,
                 attack ? 139 : 140,
                 attack ? 141 : 142,
                 " ms",
                 unitOrMode == 1 || unitOrMode == 2 };
    // Without the gate, the unit picks the pair of floats. The combo box is set first so that an
    // unknown unit still returns a column whose unit can be changed.
    TimingColumn c;
    c.comboBox = attack ? PARAM_INT_ATTACK_UNITS : PARAM_INT_RELEASE_UNITS;
    const int base = attack ? PARAM_FLOAT_ATTACK : PARAM_FLOAT_RELEASE;           // 17 or 23
    const int hold = attack ? PARAM_FLOAT_ATTACK_HOLD : PARAM_FLOAT_RELEASE_HOLD; // 42 or 46
    switch (unitOrMode)
    {
        case 0:
            // Unit 0 takes the first float of each block: 17 and 42 for attack, 23 and 46 for
            // release.
            return { c.comboBox, base, hold, " smp", true };
        case 1:
            return { c.comboBox, base + 1, hold + 1, " ms", true };
        case 2:
            // This unit takes both sliders from the base block and none from the hold block: 17 +
            // 2 = 19 and 17 + 3 = 20 for attack, 25 and 26 for release. The suffix stays empty.
            return { c.comboBox, base + 2, base + 3, "", true };
        case 3:
            // The offsets skip ahead in both blocks: 17 + 5 = 22 and 42 + 3 = 45 for attack, 28
            // and 49 for release. Reordering the parameter ids would silently change which sliders
            // appear.
            return { c.comboBox, base + 5, hold + 3, "%", true };
        default:
            return c;
    }
}

// Types 1 and 2 use the compression ratio, 3 and 4 the expansion ratio; odd types limit the range
// on the negative side, even ones on the positive side. For other types layoutRatioColumn finds no
// ratio slider to show.
RatioColumn getRatioColumn (int dynamicsType) noexcept
{
    switch (dynamicsType)
    {
        case 1:
            return { PARAM_FLOAT_RATIO_COMPRESS, PARAM_FLOAT_MAX_RANGE_NEGATIVE };
        case 2:
            return { PARAM_FLOAT_RATIO_COMPRESS, PARAM_FLOAT_MAX_RANGE_POSITIVE };
        case 3:
            return { PARAM_FLOAT_RATIO_EXPAND, PARAM_FLOAT_MAX_RANGE_NEGATIVE };
        case 4:
            return { PARAM_FLOAT_RATIO_EXPAND, PARAM_FLOAT_MAX_RANGE_POSITIVE };
        default:
            return {};
    }
}

// The fixed 1 stands first for expansion and last for compression: 4 reads "1:4.00" or "4.00:1".
juce::String formatRatio (double value, bool expansion)
{
    const auto number = juce::String (value, 2);
    return expansion ? "1:" + number : number + ":1";
}

// Inverse of formatRatio for typed text, which also accepts a bare number. Text without a readable
// number gives 0, which the slider then limits to its own range.
double parseRatio (const juce::String& text, bool expansion)
{
    double value = 0.0;
    const auto utf8 = text.trim().toStdString();
    // sscanf counts conversions, not matched literals, so "4", "4:1" and "4.00:1" all give 4 for
    // compression. For expansion the "1:" must match before the number is read, so "1:4" gives 4.
    if (std::sscanf (utf8.c_str(), expansion ? "1:%lf" : "%lf:1", &value) == 1)
        return value;
    // Catches a bare number typed for expansion: "4" fails on the leading "1", and "12" fails on
    // the missing colon, and here they give 4 and 12.
    if (std::sscanf (utf8.c_str(), "%lf", &value) == 1)
        return value;
    return 0.0;
}

RangeRow getRangeRow (bool source, int type, int dynamicsType) noexcept
{
    // A source range exists only for dynamics type 0. For other types the empty result makes
    // getRowRange return a row without items.
    if (source && dynamicsType != 0)
        return {};
    // The type decides between two separate sets of parameters. Only the LUFS set comes with a
    // presets box, which is what the last field says.
    const bool dbfs = LoudnessGuiRanges::usesDbfsPairs (type);
    // Slots: 0 source LUFS, 1 target LUFS, 2 source dBFS, 3 target dBFS.
    if (source)
        return dbfs ? RangeRow { PARAM_FLOAT_SOURCE_MIN_DBFS, PARAM_FLOAT_SOURCE_MAX_DBFS, 2, false }
                    : RangeRow { PARAM_FLOAT_SOURCE_MIN_LUFS, PARAM_FLOAT_SOURCE_MAX_LUFS, 0, true };
    return dbfs ? RangeRow { PARAM_FLOAT_TARGET_MIN_DBFS, PARAM_FLOAT_TARGET_MAX_DBFS, 3, false }
                : RangeRow { PARAM_FLOAT_TARGET_MIN_LUFS, PARAM_FLOAT_TARGET_MAX_LUFS, 1, true };
}

LimiterRows getLimiterRows (int t, bool enabled, bool linked, int attackBudget) noexcept
{
    // The type is added to the momentary id of each block, so the three id blocks must keep the
    // order of the loudness types. A disabled limiter is dimmed to a quarter of full opacity but
    // stays operable, a linked ceiling is locked, and the attack needs a positive budget.
    return { PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + t,
             PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + t,
             PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY + t,
             enabled ? 1.0f : 0.25f,
             ! linked,
             attackBudget > 0 };
}

//==============================================================================
juce::FlexBox& getColumnTiming (LoudnessGuiStandard& s, bool attack, bool gate)
{
    const auto& params = s.getHost().getProcessor().getParams();
    const int selector = gate ? (attack ? PARAM_INT_GATE_ATTACK_MODE : PARAM_INT_GATE_RELEASE_MODE)
                              : (attack ? PARAM_INT_ATTACK_UNITS : PARAM_INT_RELEASE_UNITS);
    // The selector parameter is the one behind the column's own combo box, so choosing another
    // unit there changes which sliders the next layout shows.
    const auto spec = getTimingColumn (attack, gate, params.getInt (selector));
    auto& sliders = rowBox (s);
    // An unknown unit leaves the slider row empty, while the combo box below is still added and
    // keeps its place at the top of the column.
    if (spec.timeSlider >= 0)
    {
        for (const int index : { spec.timeSlider, spec.secondSlider })
        {
            auto& slider = asKnob (suffixed (s, index, spec.suffix));
            slider.setEnabled (spec.enabled);
            sliders.items.add (juce::FlexItem (slider).withFlex (1.0f));
            // The gap follows the first slider only, so it separates the two and leaves no space
            // at the end.
            if (index == spec.timeSlider)
                sliders.items.add (juce::FlexItem().withWidth ((float) pairGap));
        }
    }
    auto& c = columnBox (s);
    auto& box = comboOf (s, spec.comboBox);
    box.setVisible (true);
    c.items.add (juce::FlexItem (box).withHeight (rowHeight));
    c.items.add (juce::FlexItem (sliders).withFlex (1.0f));
    return c;
}

juce::FlexBox& getColumnRate (LoudnessGuiStandard& s)
{
    // Both rate knobs share one mode box at the top, unlike the timing columns, where attack and
    // release each have their own.
    auto& knobs = rowBox (s);
    knobs.items.add (
        juce::FlexItem (asKnob (suffixed (s, PARAM_FLOAT_ATTACK_RATE, " dB/s"))).withFlex (1.0f));
    knobs.items.add (juce::FlexItem().withWidth ((float) pairGap));
    knobs.items.add (
        juce::FlexItem (asKnob (suffixed (s, PARAM_FLOAT_RELEASE_RATE, " dB/s"))).withFlex (1.0f));
    return knobColumn (s, comboOf (s, PARAM_INT_RATE_MODE), juce::FlexItem (knobs));
}

juce::FlexBox& getColumnLookahead (LoudnessGuiStandard& s)
{
    auto& knob = rowBox (s);
    auto& slider = sliderOf (s, PARAM_FLOAT_LOOKAHEAD_MS_V2);
    // This slider does not pass through suffixed, so it is shown here and keeps the suffix and
    // decimals it already has.
    slider.setVisible (true);
    knob.items.add (juce::FlexItem (slider).withFlex (1.0f));
    return knobColumn (s, comboOf (s, PARAM_INT_LOOKAHEAD_MODE_V2), juce::FlexItem (knob));
}

juce::FlexBox& getColumnKnee (LoudnessGuiStandard& s)
{
    return knobColumn (s,
                       centredCaption (s, "Knee size", "KneeColumn"),
                       juce::FlexItem (suffixed (s, PARAM_FLOAT_KNEE, unitSuffix (s))));
}

juce::FlexBox& getColumnSkew (LoudnessGuiStandard& s)
{
    auto& knob = suffixed (s, PARAM_FLOAT_DISTRIBUTION_SKEW, "");
    // Sets the style at each use for the same reason as asKnob: nothing guarantees that the shared
    // slider still has the knob look from an earlier layout.
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    return knobColumn (s, centredCaption (s, "Skew", "SkewColumn"), juce::FlexItem (knob));
}

juce::FlexBox& getColumnDryWet (LoudnessGuiStandard& s)
{
    return knobColumn (s,
                       centredCaption (s, "Dry/Wet", "DryWetColumn"),
                       juce::FlexItem (suffixed (s, PARAM_FLOAT_DRY_WET, "%")));
}

juce::FlexBox& getColumnGain (LoudnessGuiStandard& s, int floatIndex)
{
    // The caption comes from the parameter index, so the same column serves any gain float without
    // a text argument.
    return knobColumn (s,
                       centredCaption (s, LoudnessPageRows::getCaption (floatIndex), "GainColumn"),
                       juce::FlexItem (asKnob (suffixed (s, floatIndex, " dB"))));
}

juce::FlexBox& getRowsContourSettings (LoudnessGuiStandard& s, bool withWeight, bool withReference)
{
    auto& c = columnBox (s);
    const auto captionWidth = (float) LoudnessGuiTab::captionWidth;
    // Gives each row the same height and margin. The row is passed by reference and stored as a
    // pointer, so it has to come from the pool.
    const auto addRow = [&] (juce::FlexBox& r) {
        c.items.add (juce::FlexItem (r).withHeight (rowHeight).withMargin (s.pageMargin));
    };
    if (withWeight)
    {
        auto& r = rowBox (s);
        r.items.add (LoudnessPageRows::captionItem (s, "Contour weight", "ContourSettings", captionWidth));
        r.items.add (s.sliderItem (asRowSlider (suffixed (s, PARAM_FLOAT_CONTOUR_WEIGHT, "%"))));
        addRow (r);
    }
    // The two optional rows come first, so leaving one out moves the gain and time rows up instead
    // of leaving a hole.
    if (withReference)
        addRow (LoudnessPageRows::getRowReferenceSpl (s));
    auto& output = rowBox (s);
    output.items.add (LoudnessPageRows::captionItem (
        s, LoudnessPageRows::getCaption (PARAM_FLOAT_OUTPUT_GAIN_V2), "ContourSettings", captionWidth));
    output.items.add (s.sliderItem (asRowSlider (suffixed (s, PARAM_FLOAT_OUTPUT_GAIN_V2, " dB"))));
    addRow (output);
    // Attack and release share one row; each slider has its own caption in front of it.
    auto& times = rowBox (s);
    times.items.add (LoudnessPageRows::captionItem (s, "Attack", "ContourSettings", captionWidth));
    times.items.add (s.sliderItem (asRowSlider (suffixed (s, PARAM_FLOAT_ATTACK_MS, " ms"))));
    times.items.add (LoudnessPageRows::captionItem (s, "Release", "ContourSettings", captionWidth));
    times.items.add (s.sliderItem (asRowSlider (suffixed (s, PARAM_FLOAT_RELEASE_MS, " ms"))));
    addRow (times);
    return c;
}

//==============================================================================
namespace
{
/** Takes the side strip off `r` (from the left or the right) and lays `c` out in it. */
void layoutSideStrip (juce::FlexBox& c, juce::Rectangle<int>& r, bool fromLeft)
{
    // Limits the strip to what is left, so a narrow rectangle ends up with zero width rather than
    // a negative one.
    const auto width = std::min (sideColumnWidth, r.getWidth());
    juce::Rectangle<int> strip;
    if (fromLeft)
    {
        // The strip is computed before r shrinks, because it needs the old left edge. It sits 16
        // further left than the part removed: with r starting at 100 and a width of 70, the strip
        // covers 84 to 154 and r goes on from 170, which leaves a gap of 16.
        strip = { r.getX() - 16, r.getY(), width, r.getHeight() };
        r.removeFromLeft (width);
    }
    else
    {
        // The right strip covers exactly the part that is removed next. Doing it in the other
        // order would place it inside the remaining rectangle.
        strip = { r.getRight() - width, r.getY(), width, r.getHeight() };
        r.removeFromRight (width);
    }
    c.alignItems = juce::FlexBox::AlignItems::center;
    c.performLayout (strip);
}

juce::FlexItem sideItem (juce::Component& component, float height)
{
    component.setVisible (true);
    return juce::FlexItem (component).withWidth ((float) sideItemWidth).withHeight (height);
}

juce::FlexItem sideKnob (juce::Component& component)
{
    component.setVisible (true);
    // Grows with the strip but stops at the normal knob height, so a tall window does not stretch
    // the knob; the column's alignment or spacers take up the rest.
    return juce::FlexItem (component)
        .withWidth ((float) sideItemWidth)
        .withFlex (1.0f)
        .withMaxHeight ((float) knobColumnHeight);
}
} // namespace

void layoutThresholdColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r)
{
    auto& c = columnBox (s);
    // Packs caption and knob at the bottom, since the knob's height limit can leave free space in
    // a tall strip.
    c.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    // The threshold is stored in two parameters, one per unit family, so slider and suffix have to
    // follow the same loudness type.
    const bool peak = LoudnessGuiRanges::usesDbfsPairs (loudnessType (s));
    c.items.add (
        sideItem (centredCaption (s, "Threshold", "ThresholdColumn"), rowHeight).withMargin (s.pageMargin));
    c.items.add (
        sideKnob (
            suffixed (s, peak ? PARAM_FLOAT_THRESHOLD_DBFS : PARAM_FLOAT_THRESHOLD_LUFS, unitSuffix (s)))
            .withMargin (s.pageMargin));
    layoutSideStrip (c, r, true);
}

void layoutDistributionColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r)
{
    auto& c = columnBox (s);
    const auto unit = unitSuffix (s);
    // The range can be given as its two ends (0) or as a centre caption with a width (1), and each
    // form has its own pair of parameters.
    switch (s.getHost().getProcessor().getParams().getInt (PARAM_INT_DISTRIBUTION_RANGE_TYPE))
    {
        case 0:
        {
            c.items.add (sideItem (suffixed (s, PARAM_FLOAT_DISTRIBUTION_MAX, unit), rowHeight));
            // The distribution range slider's slot (not built in this product) keeps its space.
            c.items.add (juce::FlexItem()
                             .withWidth ((float) sideItemWidth)
                             .withFlex (1.0f)
                             .withMargin ({ 3, 2, 0, 2 }));
            c.items.add (sideItem (suffixed (s, PARAM_FLOAT_DISTRIBUTION_MIN, unit), rowHeight));
            break;
        }
        case 1:
            c.items.add (sideItem (centredCaption (s, "Loudness", "DistributionColumn"), rowHeight));
            c.items.add (sideKnob (suffixed (s, PARAM_FLOAT_DISTRIBUTION_LOUDNESS, unit)));
            c.items.add (sideItem (centredCaption (s, "Range", "DistributionColumn"), rowHeight));
            c.items.add (sideKnob (suffixed (s, PARAM_FLOAT_DISTRIBUTION_RANGE, unit)));
            break;
        // Other values add no controls, but the strip is still cut off below, so the remaining
        // rectangle keeps the same width for each setting.
        default:
            break;
    }
    layoutSideStrip (c, r, false);
}

void layoutRatioColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r)
{
    auto& c = columnBox (s);
    const auto spec =
        getRatioColumn (s.getHost().getProcessor().getParams().getInt (PARAM_INT_DYNAMICS_TYPE));
    if (spec.ratioFloat >= 0)
    {
        const bool expansion = spec.ratioFloat == PARAM_FLOAT_RATIO_EXPAND;
        auto& ratio = sliderOf (s, spec.ratioFloat);
        // The slider keeps these functions after this call returns, so expansion is captured by
        // value; a reference to the local would dangle.
        ratio.textFromValueFunction = [expansion] (double v) { return formatRatio (v, expansion); };
        ratio.valueFromTextFunction = [expansion] (const juce::String& t) {
            return parseRatio (t, expansion);
        };
        // Replacing the text functions does not redraw the current text, so without this call the
        // box would keep the old format until the value changes.
        ratio.updateText();
        // The spacer takes the height that the two knobs leave once they reach their limit, which
        // pushes captions and knobs to the bottom.
        c.items.add (juce::FlexItem().withFlex (1.0f));
        c.items.add (sideItem (centredCaption (s, "Ratio", "RatioColumn"), rowHeight));
        c.items.add (sideKnob (ratio));
        c.items.add (sideItem (centredCaption (s, "Max Range", "RatioColumn"), rowHeight));
        c.items.add (sideKnob (suffixed (s, spec.maxRangeFloat, unitSuffix (s))));
    }
    // Runs even when the type has no ratio, so the caller's rectangle shrinks by the same amount
    // for each dynamics type.
    layoutSideStrip (c, r, false);
}

void layoutSourceRangeColumn (LoudnessGuiStandard& s, juce::Rectangle<int>& r)
{
    auto& c = columnBox (s);
    c.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    // The box is optional; without it the column simply starts with the gap.
    if (auto* box = s.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_SOURCE))
        c.items.add (sideItem (*box, rowHeight));
    c.items.add (juce::FlexItem().withHeight ((float) pairGap).withWidth ((float) sideItemWidth));
    c.items.add (sideItem (suffixed (s, PARAM_FLOAT_SOURCE_MAX_PERCENTILE, "%"), rowHeight));
    // The percentile range slider's slot (not built in this product) keeps its space.
    c.items.add (
        juce::FlexItem().withWidth ((float) sideItemWidth).withFlex (1.0f).withMargin ({ 3, 2, 0, 2 }));
    c.items.add (sideItem (suffixed (s, PARAM_FLOAT_SOURCE_MIN_PERCENTILE, "%"), rowHeight));
    c.items.add (juce::FlexItem().withHeight ((float) pairGap).withWidth ((float) sideItemWidth));
    layoutSideStrip (c, r, false);
}

//==============================================================================
juce::FlexBox& getRowsLimiterPerType (LoudnessGuiStandard& s)
{
    auto& params = s.getHost().getProcessor().getParams();
    const auto attackBudget = params.getAttackBudget();
    auto* tabs = s.getTabBars().getTabs (LoudnessGuiStandard::TABS_LIMITER);
    // Without a tab bar the first tab's limiter is shown.
    const int tab = tabs != nullptr ? tabs->getCurrentTabIndex() : 0;
    auto& c = columnBox (s);
    for (int i = 0; i < (int) LoudnessGuiStandard::limiterTabMeasurements.size(); ++i)
    {
        // Translates the tab's position into a loudness type, since tabs need not be in type
        // order. The parameter ids are derived from this type and never from the tab index.
        const int t = LoudnessGuiStandard::limiterTabMeasurements[(size_t) i];
        if (i != tab)
            continue;
        const auto rows = getLimiterRows (t,
                                          params.getBool (PARAM_BOOL_ENABLE_MOMENTARY + t),
                                          params.getBool (PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + t),
                                          attackBudget);
        auto& attack = sliderOf (s, rows.attack);
        // The slider takes its range from the host parameter at each layout, and without a
        // registered parameter it keeps the range it has.
        if (auto* host = s.getHost().getProcessor().getFloatParameter (rows.attack))
        {
            const auto range = host->getNormalisableRange();
            // The larger of both ends is used, so a range whose end lies below its start collapses
            // to a single point instead of being inverted.
            attack.setRange (range.start, std::max (range.start, range.end), range.interval);
            // Comes after setRange because a slider clips values to its current range; the old
            // range could cut the value. No notification is sent, so a layout does not write the
            // parameter back.
            attack.setValue (params.getFloat (rows.attack), juce::dontSendNotification);
        }
        attack.setEnabled (rows.attackEnabled);
        sliderOf (s, rows.ceiling).setEnabled (rows.ceilingEnabled);
        const auto typeName = getLoudnessTypeText (makeLoudnessType (t, false));
        // Builds the three rows from top to bottom as threshold, ceiling and attack, each with a
        // gap above it.
        for (const int index : { rows.threshold, rows.ceiling, rows.attack })
        {
            auto& r = rowBox (s);
            // Fetched with the same text and id that captionItem receives below, so the dimming
            // applies to the caption shown in the row.
            auto* caption = s.getLabel (LoudnessPageRows::getCaption (index), typeName);
            caption->setAlpha (rows.alpha);
            r.items.add (LoudnessPageRows::captionItem (
                s, LoudnessPageRows::getCaption (index), typeName, (float) limiterCaptionWidth));
            r.items.add (LoudnessPageRows::gap ((float) pairGap));
            auto& slider = sliderOf (s, index);
            slider.setAlpha (rows.alpha);
            slider.setVisible (true);
            r.items.add (juce::FlexItem (slider).withFlex (1.0f));
            c.items.add (juce::FlexItem().withHeight ((float) limiterRowGap));
            c.items.add (juce::FlexItem (r).withHeight (rowHeight));
        }
    }
    return c;
}

namespace
{
juce::FlexBox& getRowRange (LoudnessGuiStandard& s, bool source)
{
    auto& params = s.getHost().getProcessor().getParams();
    const auto spec = getRangeRow (source, loudnessType (s), params.getInt (PARAM_INT_DYNAMICS_TYPE));
    auto& r = rowBox (s);
    // An empty row is still a valid box, so getRowsRanges can add it and the target row keeps its
    // place below it.
    if (spec.minFloat < 0)
        return r;
    const auto unit = unitSuffix (s);
    r.items.add (LoudnessPageRows::captionItem (
        s, source ? "Source range" : "Target range", "RangeRow", (float) rangeCaptionWidth));
    r.items.add (LoudnessPageRows::gap ((float) pairGap));
    // The minimum and maximum sliders are made only as wide as their text boxes, so they act as
    // number fields on either side of the range slider.
    const auto textBoxWidth = [] (juce::Slider& slider) { return (float) slider.getTextBoxWidth(); };
    auto& minSlider = suffixed (s, spec.minFloat, unit);
    r.items.add (
        juce::FlexItem (minSlider).withWidth (textBoxWidth (minSlider)).withMargin (s.segmentLeftMargin));
    // The range slider is optional, both as a set and per slot. Without it the row has no
    // stretching item, and the controls move together at the left.
    if (auto* ranges = s.getRanges())
        if (auto* range = ranges->getSlider (spec.rangeSlot))
        {
            range->setTextValueSuffix (unit);
            range->setVisible (true);
            r.items.add (juce::FlexItem (*range).withFlex (1.0f).withMargin (s.segmentMiddleMargin));
        }
    auto& maxSlider = suffixed (s, spec.maxFloat, unit);
    r.items.add (
        juce::FlexItem (maxSlider).withWidth (textBoxWidth (maxSlider)).withMargin (s.segmentRightMargin));
    auto& learn = toggleOf (s, source ? PARAM_BOOL_LEARN_SOURCE : PARAM_BOOL_LEARN_TARGET);
    r.items.add (s.rowItem (learn, (float) learnToggleWidth));
    r.items.add (LoudnessPageRows::gap ((float) pairGap));
    // Only LUFS ranges have presets, and the box itself may be missing too; the learn toggle
    // before it is shown in either case.
    if (spec.withPresets)
        if (auto* box = s.getPresets().getRangeComboBox (source ? LoudnessGuiStandard::RANGE_SOURCE
                                                                : LoudnessGuiStandard::RANGE_TARGET))
            r.items.add (s.rowItem (*box, (float) presetsBoxWidth));
    return r;
}
} // namespace

juce::FlexBox& getRowSourceRange (LoudnessGuiStandard& s)
{
    return getRowRange (s, true);
}

juce::FlexBox& getRowTargetRange (LoudnessGuiStandard& s)
{
    return getRowRange (s, false);
}

juce::FlexBox& getRowsRanges (LoudnessGuiStandard& s)
{
    auto& c = columnBox (s);
    c.items.add (juce::FlexItem (getRowSourceRange (s)).withHeight ((float) rangeRowHeight));
    c.items.add (juce::FlexItem (getRowTargetRange (s)).withHeight ((float) rangeRowHeight));
    return c;
}

// Fills the title strip of a group, so it must run after the layout that gave the group its
// bounds. The link goes to the left and the sidechain toggle to the right.
void setupLinkTitleRow (LoudnessGuiStandard& s, const std::string& group, bool link)
{
    auto& r = rowBox (s);
    r.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    if (link)
    {
        auto* hyperlink = s.getHyperlink (webSiteText, webSiteUrl);
        hyperlink->setJustificationType (juce::Justification::centredLeft);
        hyperlink->setVisible (true);
        r.items.add (LoudnessPageRows::gap (8.0f));
        r.items.add (juce::FlexItem (*hyperlink).withWidth (240.0f).withHeight (rowHeight));
    }
    // Takes the free width between the two sides and so pushes the toggle to the right, with or
    // without a link.
    r.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));
    // No sidechain input in the standalone application.
    if (! juce::JUCEApplicationBase::isStandaloneApp())
    {
        // Clears the margin of the ready-made item, so that only the gap after it sets its
        // distance from the edge.
        auto item = LoudnessPageRows::sizedItem (s, toggleOf (s, PARAM_BOOL_SIDECHAIN));
        r.items.add (item.withMargin ({}));
        r.items.add (LoudnessPageRows::gap (8.0f));
    }
    // Moves the frame behind its siblings, so it neither covers the controls in its title strip
    // nor takes their clicks.
    if (auto* frame = s.getGroup (group, ""))
        frame->toBack();
    r.performLayout (s.getGroupHeaderBounds (group, -7.0f));
}

namespace
{
juce::String formatStatisticsLevel (float value)
{
    // Two decimals; silence (or nothing measured yet) reads "-inf".
    return std::isfinite (value) ? juce::String (value, 2) : juce::String ("-inf");
}
} // namespace

// Lists each algorithm's name and, while live values can be read, a line with its input and output
// level. Both the periodic refresh and the first layout use it, so the text has the same form from
// the start.
juce::String getStatisticsText (LoudnessGuiStandard& s)
{
    LoudnessGuiTab::LoudnessStatistics values {};
    // An unset callback counts as not live, and the short circuit keeps it from being called. The
    // list then holds names only.
    const bool live = s.readStatistics && s.readStatistics (values);
    juce::StringArray lines;
    for (int algorithm = 0; algorithm < numLoudnessAlgorithms; ++algorithm)
    {
        lines.add (getLoudnessAlgorithmTypeName (algorithm));
        if (! live)
            continue;
        // Algorithms and types are numbered separately for integrated loudness, so that one is
        // mapped by hand before its unit is looked up; the others use their own number as the
        // type.
        const int type =
            algorithm == LOUDNESS_ALGORITHM_INTEGRATED ? (int) LOUDNESS_TYPE_INTEGRATED : algorithm;
        const char* unit = getLoudnessTypeUnit (type);
        const auto& v = values[(std::size_t) algorithm];
        // The level measured at the input and the level of the output the engine delivered.
        lines.add ("  in " + formatStatisticsLevel (v[MEASUREMENT_TYPE_SOURCE]) + "  out " +
                   formatStatisticsLevel (v[MEASUREMENT_TYPE_OUTPUT]) + unit);
    }
    return lines.joinIntoString ("\n");
}

// Returns whether the overlay is still showing, which timerCallback uses as its signal to go on or
// stop.
bool refreshStatisticsOverlay (LoudnessGuiStandard& s)
{
    auto* overlay = s.getLabel ("", "StatisticsOverlay");
    // Leaving the statistics page or hiding the label each ends the refresh, so nothing else has
    // to tell the timer.
    if (s.pageId != PAGE_STATISTICS || overlay == nullptr || ! overlay->isVisible())
        return false;
    const auto text = getStatisticsText (s);
    // Unchanged text is not set again, which avoids needless label updates several times a second.
    if (text != overlay->getText())
        overlay->setText (text, juce::dontSendNotification);
    return true;
}

//==============================================================================
namespace
{
// One class serves all five page ids and branches on the id in layout. It holds a reference to the
// surface, so the surface must outlive the page, and it derives from Timer privately because only
// the statistics page needs ticks.
class UnselectedPage : public LoudnessGuiTab::Page, private juce::Timer
{
public:
    UnselectedPage (LoudnessGuiStandard& s, int id) : surface (s), pageId (id) {}

    /** While the statistics overlay shows, its values follow the frame reader's copies a few times a
        second; the timer stops itself once the overlay is gone. */
    void timerCallback() override
    {
        if (! refreshStatisticsOverlay (surface))
            stopTimer();
    }
    int getPageId() const override { return pageId; }

    /** The gate/comp bar is the one sub-tab bar a page here shows; it goes back to hidden, without
        bounds, before every pass so that it never covers another page. */
    void hideOwnComponents() override
    {
        if (auto* gateTabs = surface.getTabBars().getTabs (LoudnessGuiStandard::TABS_GATE))
        {
            gateTabs->setVisible (false);
            gateTabs->setBounds ({});
        }
    }

    void layout (LoudnessGuiTab& tab, juce::Rectangle<int> bounds) override
    {
        // Recorded before anything is laid out, so code that runs during the layout already sees
        // the new page.
        tab.pageId = pageId;
        switch (pageId)
        {
            case PAGE_DYNAMICS:
                layoutDynamics (bounds);
                break;
            case PAGE_VISUALIZATION_ONLY:
                layoutVisualizationOnly (bounds);
                break;
            case PAGE_STATISTICS:
                layoutStatistics (bounds);
                break;
            case PAGE_SPECTRUM:
            case PAGE_CONTOUR:
                layoutSpectrumOrContour (bounds, pageId == PAGE_CONTOUR);
                break;
            default:
                break;
        }
    }

private:
    const LoudnessParams& params() { return surface.getHost().getProcessor().getParams(); }

    // Brings the output type buttons in line with the parameter before a page shows them. Each
    // layout calls it except that of the spectrum page.
    void syncOutputType()
    {
        surface.getSharedControls().syncOutputTypeButtons (params().getInt (PARAM_INT_OUTPUT_TYPE));
    }

    void layoutDynamics (juce::Rectangle<int> bounds)
    {
        auto& s = surface;
        syncOutputType();
        const int dynamicsType = params().getInt (PARAM_INT_DYNAMICS_TYPE);
        auto& main = columnBox (s);
        main.items.add (juce::FlexItem (s.nextWithGroup ("Visualization"))
                            .withMinHeight (26.0f)
                            .withFlex (1.0f)
                            .withMargin (s.pageMargin));
        main.items.add (juce::FlexItem().withHeight ((float) LoudnessGuiTab::pageGap));
        // An unknown dynamics type adds no group, and the same test below skips its contents, so
        // the two conditions have to stay alike. Type 0 asks for 199 - 147 = 52 more height, as
        // much as two range rows of 26.
        if (dynamicsType >= 0 && dynamicsType <= 5)
            main.items.add (juce::FlexItem (s.nextWithGroup ("Dynamics"))
                                .withMinHeight (dynamicsType == 0 ? 199.0f : 147.0f)
                                .withMargin (s.pageMargin));
        auto& page = beginPageWithTopGroups (s);
        page.items.add (
            juce::FlexItem (main).withMinHeight (26.0f).withFlex (1.0f).withMargin (s.pageMargin));
        // Gives the group frames their bounds. The calls that fill the frames read those bounds,
        // so they must all come later.
        page.performLayout (bounds);
        LoudnessPageRows::layoutTopGroups (s);

        if (dynamicsType >= 0 && dynamicsType <= 5)
        {
            const bool gate = params().getInt (PARAM_INT_LOW_LEVEL_TYPE_V3) == 3;
            auto* gateTabs = s.getTabBars().getTabs (LoudnessGuiStandard::TABS_GATE);
            // The first gate tab switches the timing columns to the gate's own parameters. Without
            // a gate, or on another tab, the columns show the normal attack and release.
            const bool showGate = gate && gateTabs != nullptr && gateTabs->getCurrentTabIndex() == 0;
            // Without a lookahead budget the mode box is disabled and the whole column is left
            // out, and the other columns share its width.
            const bool lookahead = s.getHost().getProcessor().getParams().getLookaheadBudget() > 0;
            comboOf (s, PARAM_INT_LOOKAHEAD_MODE_V2).setEnabled (lookahead);

            auto& knobs = rowBox (s);
            // Adds a column with a share of the free width. The shares sum to 10.7 with lookahead
            // and to 9 without, so a column of share 2 gets about 19 or 22 percent.
            const auto knob = [&] (juce::FlexBox& column, float flex) {
                knobs.items.add (juce::FlexItem (column)
                                     .withHeight ((float) knobColumnHeight)
                                     .withFlex (flex)
                                     .withMargin (s.pageMargin));
            };
            // The bar is shown for both of its tabs, not just the gate one, since it is the way
            // back from the other. Its width is fixed at 24, and the knob columns divide what
            // remains.
            if (gate && gateTabs != nullptr)
            {
                gateTabs->setVisible (true);
                knobs.items.add (
                    juce::FlexItem (*gateTabs).withWidth (24.0f).withHeight ((float) knobColumnHeight));
            }
            knob (getColumnTiming (s, true, showGate), 2.0f);
            knob (getColumnTiming (s, false, showGate), 2.0f);
            knob (getColumnRate (s), 2.0f);
            if (lookahead)
                knob (getColumnLookahead (s), 1.7f);
            knob (getColumnKnee (s), 1.0f);
            knob (getColumnDryWet (s), 1.0f);
            knob (getColumnGain (s, PARAM_FLOAT_OUTPUT_GAIN_V2), 1.0f);
            // Type 0 shows the source range row as well, so its knobs start lower, at 60 instead
            // of 9.
            const auto t = dynamicsType == 0 ? 60.0f : 9.0f;
            auto area = s.getGroupContentBounds ("Dynamics", 0);
            knobs.performLayout (area.withTrimmedTop (t));
            setupLinkTitleRow (s, "Dynamics", false);
            getRowsRanges (s).performLayout (s.getGroupContentBounds ("Dynamics", 2));
        }
        layoutViz();
    }

    void layoutVisualizationOnly (juce::Rectangle<int> bounds)
    {
        auto& s = surface;
        syncOutputType();
        auto& page = s.beginPage (false);
        page.items.add (
            juce::FlexItem (s.nextWithGroup ("Visualization")).withFlex (1.0f).withMargin (s.pageMargin));
        page.performLayout (bounds);
        layoutViz();
    }

    void layoutStatistics (juce::Rectangle<int> bounds)
    {
        auto& s = surface;
        syncOutputType();
        auto& page = beginPageWithTopGroups (s);
        page.items.add (juce::FlexItem (s.nextWithGroup ("Visualization"))
                            .withMinHeight (26.0f)
                            .withFlex (1.0f)
                            .withMargin (s.pageMargin));
        page.items.add (juce::FlexItem().withHeight ((float) LoudnessGuiTab::pageGap));
        // The frame is taller while thresholds are shown: 50 instead of 22.
        page.items.add (juce::FlexItem (s.nextWithGroup ("Dynamics"))
                            .withMinHeight (params().getBool (PARAM_BOOL_SHOW_THRESHOLDS) ? 50.0f : 22.0f)
                            .withMargin (s.pageMargin));
        page.performLayout (bounds);
        LoudnessPageRows::layoutTopGroups (s);

        auto& target = columnBox (s);
        target.items.add (juce::FlexItem (getRowTargetRange (s)).withHeight ((float) rangeRowHeight));
        target.performLayout (s.getGroupContentBounds ("Dynamics", 2));
        setupLinkTitleRow (s, "Dynamics", false);

        // The rectangle of the visualization is kept, because the statistics frame is placed
        // inside it and can only be laid out now.
        const auto r = layoutViz();
        auto& statisticsRow = rowBox (s);
        auto* statistics = s.getGroup ("Statistics", "");
        // The frame is used for measuring: it gets 250 of the width at the left, is emptied and
        // hidden, and its bounds then position the overlay.
        statisticsRow.items.add (juce::FlexItem (*statistics).withMinHeight (26.0f).withWidth (250.0f));
        statisticsRow.items.add (juce::FlexItem().withFlex (1.0f));
        statisticsRow.performLayout (r);
        statistics->setText ({});
        statistics->setVisible (false);

        if (params().getBool (PARAM_BOOL_SHOW_STATS))
        {
            auto* overlay = s.getLabel ("", "StatisticsOverlay");
            overlay->setFont (statisticsFont);
            overlay->setJustificationType (juce::Justification::centredLeft);
            overlay->getProperties().set ("multiline", true);
            // Filled at once, so the overlay does not stay empty until the first timer tick.
            overlay->setText (getStatisticsText (s), juce::dontSendNotification);
            overlay->setVisible (true);
            auto& column = columnBox (s);
            const juce::FlexItem::Margin sides { 0, 2, 0, 2 };
            column.items.add (juce::FlexItem().withHeight (22.0f).withWidth (220.0f).withMargin (sides));
            // Stands 22 below the top with a height of 264; the stretching item after it takes up
            // the rest.
            column.items.add (
                juce::FlexItem (*overlay).withHeight (264.0f).withWidth (220.0f).withMargin (sides));
            column.items.add (juce::FlexItem().withFlex (1.0f).withWidth (220.0f).withMargin (sides));
            column.performLayout (s.getContentBoundsOf (statistics->getBounds(), 1));
            // Each layout restarts the timer at the same rate. After a change to another page, the
            // next tick finds the overlay gone and stops it.
            startTimerHz (statisticsRefreshHz);
        }
        else
        {
            // With the statistics switched off, a timer left from an earlier layout is stopped
            // here without waiting for its next tick.
            stopTimer();
        }
    }

    void layoutSpectrumOrContour (juce::Rectangle<int> bounds, bool contour)
    {
        auto& s = surface;
        s.getSharedControls().fillChannelComboBox();
        if (contour)
            syncOutputType();
        // The name selects the frame and is also passed to the contour buttons, so both calls have
        // to use the same group.
        const auto group = contour ? "Contour" : "Spectrum";
        auto& page = beginPageWithTopGroups (s);
        page.items.add (juce::FlexItem (s.nextWithGroup ("Visualization"))
                            .withMinHeight (26.0f)
                            .withFlex (1.0f)
                            .withMargin (s.pageMargin));
        page.items.add (juce::FlexItem().withHeight ((float) LoudnessGuiTab::pageGap));
        page.items.add (juce::FlexItem (s.nextWithGroup (group))
                            .withMinHeight (contour ? 100.0f : 22.0f)
                            .withMargin (s.pageMargin));
        page.performLayout (bounds);
        LoudnessPageRows::layoutTopGroups (s);
        // Only the contour page has rows inside its frame, here with the reference row and without
        // the weight row. The spectrum frame stays at a height of 22 and holds just the buttons.
        if (contour)
            getRowsContourSettings (s, false, true).performLayout (s.getGroupContentBounds ("Contour", 1));
        LoudnessVisualizationRows::setupContourButtons (s, group);
        layoutViz();
    }

    juce::Rectangle<int> layoutViz() { return LoudnessPageRows::setupVizRect (surface, true); }

    LoudnessGuiStandard& surface;
    const int pageId;
    const juce::Font statisticsFont { 13.0f };
};
} // namespace

// The caller owns the page. Ids not built here give a null pointer, so the caller has to test the
// result before using it.
std::unique_ptr<LoudnessGuiTab::Page> makePage (LoudnessGuiStandard& surface, int pageId)
{
    switch (pageId)
    {
        case PAGE_DYNAMICS:
        case PAGE_VISUALIZATION_ONLY:
        case PAGE_STATISTICS:
        case PAGE_SPECTRUM:
        case PAGE_CONTOUR:
            return std::make_unique<UnselectedPage> (surface, pageId);
        default:
            return nullptr;
    }
}
} // namespace LoudnessUnselectedPages
