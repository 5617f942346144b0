/*
 * Supplies the pages with shared rows, group sections and control placements, and with the
 * arithmetic beneath them. Functions that take the surface fetch its controls, labels and groups,
 * set them up from the current parameters and either return a pooled flex box for the caller to
 * lay out or set bounds inside a given rectangle. The value-only functions (gain range, page and
 * tab mapping, visualiser rectangle) hold the rules that those functions apply. Much of the state
 * shown, such as ranges, enabled flags and optional controls, is derived anew on each call, so a
 * parameter change shows up once the layout runs again.
 */
#include "loudness/gui/pages/LoudnessPageRows.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/components/PluginTextWidths.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "framework/plugin/PluginAudioParameterState.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/model/LoudnessEditorSettings.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"

#include <algorithm>
#include <cmath>

namespace LoudnessPageRowsDetail
{
constexpr int referenceSplPresetsWidth = 250;
constexpr int knobTextBoxWidth = 82;
// A caption too long for its knob may be squeezed to 80 % of its width before the label shortens
// the text.
constexpr float knobLabelMinimumScale = 0.8f;
/** Slot of the visualiser's loudness pair in LoudnessGuiRanges. */
constexpr int visualRangeSlot = 6;

// The index is the float parameter's id, the same number that getFloat takes. The pointer is
// borrowed, as the control list keeps ownership, and it is null where no slider was made, which
// several callers test for.
juce::Slider* slider (LoudnessGuiStandard& surface, int index)
{
    return surface.getControls().sliders[static_cast<size_t> (index)].get();
}

juce::Label* parameterLabel (LoudnessGuiStandard& surface, int index)
{
    // The caption doubles as the lookup key, so rewording one in getCaption also changes which
    // label is fetched here.
    const char* caption = LoudnessPageRows::getCaption (index);
    auto* label = surface.getLabel (caption, "");
    // The store keys it by its bytes; the text shown is the caption read as UTF-8.
    label->setText (juce::String::fromUTF8 (caption), juce::dontSendNotification);
    return label;
}
} // namespace LoudnessPageRowsDetail

namespace LoudnessPageRows
{
using LoudnessPageRowsDetail::knobLabelMinimumScale;
using LoudnessPageRowsDetail::knobTextBoxWidth;
using LoudnessPageRowsDetail::parameterLabel;
using LoudnessPageRowsDetail::referenceSplPresetsWidth;
using LoudnessPageRowsDetail::slider;
using LoudnessPageRowsDetail::visualRangeSlot;

//==============================================================================
const char* getCaption (int floatIndex) noexcept
{
    // The parameter table's label column holds units; the pages caption their controls with these.
    switch (floatIndex)
    {
        case PARAM_FLOAT_LIMITER_LOOKAHEAD_MS:
            return "Limiter look-ahead";
        case PARAM_FLOAT_LIMITER_THRESHOLD:
            return "Limiter threshold";
        case PARAM_FLOAT_LIMITER_CEILING:
            return "Limiter ceiling";
        case PARAM_FLOAT_ATTACK_MS:
            return "Attack time";
        case PARAM_FLOAT_RELEASE_MS:
            return "Release time";
        case PARAM_FLOAT_LOOKAHEAD_MS_V2:
            return "Look-ahead";
        case PARAM_FLOAT_MARIVANE_V3:
            return "Marivane gain";
        case PARAM_FLOAT_RMS_WINDOW_MS:
            return "RMS window duration";
        case PARAM_FLOAT_MOMENTARY_WINDOW_MS:
            return "Momentary window duration";
        case PARAM_FLOAT_SHORT_TERM_WINDOW_MS:
            return "Short-term window duration";
        case PARAM_FLOAT_KAISER_BETA:
            // Spelled out: the product's faces have no Greek letters (a beta would draw as a box).
            return "Kaiser beta";
        case PARAM_FLOAT_REFERENCE_SPL:
            return "Reference SPL";
        case PARAM_FLOAT_TARGET_SPL:
            return "Target SPL";
        case PARAM_FLOAT_CALIBRATION_OFFSET:
            return "Calibration offset";
        default:
            // Parameters without a caption of their own show their parameter name, so a new one
            // has a label before it gets a case here.
            return PluginParams::getFloatName (floatIndex);
    }
}

GainSliderSetup computeGainSlider (float value, float lo, float hi) noexcept
{
    GainSliderSetup s;
    // Written out because std::clamp requires ordered limits and lo may exceed hi here. A result
    // within one step of zero then becomes exactly zero.
    double v = value < lo ? (double) lo : std::min ((double) value, (double) hi);
    if (std::abs (v) < gainStep)
        v = 0.0;
    s.minimum = lo;
    s.maximum = hi;
    // A slider needs a range with some width, so equal limits are widened by a step on both sides
    // and the control is disabled. With both limits at 6 and a value of 9, the slider shows 6 and
    // cannot be moved.
    if (hi == lo || std::abs ((double) hi - (double) lo) < gainStep)
    {
        s.minimum = (double) lo - gainStep;
        s.maximum = (double) hi + gainStep;
        s.enabled = false;
    }
    // A reversed pair still gives the slider a range it accepts.
    if (s.maximum < s.minimum)
        std::swap (s.minimum, s.maximum);
    // Zero has to lie strictly inside the range to serve as the midpoint: -20 to 10 qualifies, 0
    // to 12 does not.
    s.zeroAtMiddle = s.minimum < 0.0 && s.maximum > 0.0;
    // Needed although v was limited above. If lo is half a step, the snap to zero puts v below the
    // minimum, and this brings it back. For reversed limits of 10 and -20 and a value of 0, v is
    // 10 and the swapped range of -20 to 10 keeps it.
    s.value = std::clamp (v, s.minimum, s.maximum);
    return s;
}

void setupMarivaneGainSlider (LoudnessGuiStandard& surface)
{
    auto* gain = slider (surface, PARAM_FLOAT_MARIVANE_V3);
    if (gain == nullptr)
        return;
    const auto& params = surface.getParams();
    const auto s = computeGainSlider (params.getFloat (PARAM_FLOAT_MARIVANE_V3),
                                      params.getFloat (PARAM_FLOAT_MARIVANE_MIN),
                                      params.getFloat (PARAM_FLOAT_MARIVANE_MAX));
    gain->setTextValueSuffix (" dB");
    // Range, skew and value without notification: laying a page out must not write the gain (no
    // automation or undo entry from merely showing it).
    gain->setRange (s.minimum, s.maximum, gainStep);
    gain->setEnabled (s.enabled);
    // The skew comes after the range, because the midpoint form computes it from the current
    // limits. The other branch resets it to linear, as an earlier pass may have left a
    // zero-centred skew on the same slider.
    if (s.zeroAtMiddle)
        gain->setSkewFactorFromMidPoint (0.0);
    else
        gain->setSkewFactor (1.0);
    // Compared after the range was set, since setRange may already have pulled the old value
    // inside the new limits.
    if (! juce::approximatelyEqual (gain->getValue(), s.value))
        gain->setValue (s.value, juce::dontSendNotification);
    surface.getControls().sendSliderInitialUpdate (PARAM_FLOAT_MARIVANE_V3);
}

// The slider is set up again on each build, so a changed minimum or maximum parameter reaches it
// with the next layout. The caption has a fixed height and the slider takes what is left of the
// column.
juce::FlexBox& buildMarivaneGainColumn (LoudnessGuiStandard& surface)
{
    setupMarivaneGainSlider (surface);
    auto& column = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::column));
    auto* label = parameterLabel (surface, PARAM_FLOAT_MARIVANE_V3);
    label->setJustificationType (juce::Justification::centred);
    label->setVisible (true);
    column.items.add (juce::FlexItem (*label).withHeight ((float) LoudnessGuiTab::rowHeight));
    auto* gain = slider (surface, PARAM_FLOAT_MARIVANE_V3);
    gain->setVisible (true);
    column.items.add (juce::FlexItem (surface.flexBoxPool.nextWithItem (*gain)).withFlex (1.0f));
    return column;
}

//==============================================================================
void placeMiniModeControl (LoudnessGuiStandard& surface, juce::Rectangle<int> area)
{
    const int mode = surface.getParams().getInt (PARAM_INT_MARIVANE_MODE_V2);
    // Modes 1 and 2 are steered by the target level and get its knob; any other value gets the
    // gain slider.
    if (mode == 1 || mode == 2)
        placeTargetSplKnob (surface, area);
    else
        placeMarivaneGain (surface, area);
}

void placeMarivaneGain (LoudnessGuiStandard& surface, juce::Rectangle<int> area)
{
    setupMarivaneGainSlider (surface);
    auto* label = parameterLabel (surface, PARAM_FLOAT_MARIVANE_V3);
    auto* gain = slider (surface, PARAM_FLOAT_MARIVANE_V3);
    label->setJustificationType (juce::Justification::centred);
    label->setVisible (true);
    gain->setVisible (true);
    // The control is capped at miniControlWidth and centred: in an area 40 pixels wider it starts
    // 20 pixels in. A narrower area is filled from edge to edge.
    const int width = std::min (area.getWidth(), miniControlWidth);
    const int x = area.getX() + (area.getWidth() - width) / 2;
    // Capping the label at the area's height keeps the slider's height from going negative; in a
    // very low area the label takes everything and the slider gets 0.
    const int labelHeight = std::min (area.getHeight(), miniLabelHeight);
    label->setBounds (x, area.getY(), width, labelHeight);
    gain->setBounds (x, area.getY() + labelHeight, width, area.getHeight() - labelHeight);
}

void placeTargetSplKnob (LoudnessGuiStandard& surface, juce::Rectangle<int> area)
{
    // These neighbours and their captions get empty bounds, so positions left from another layout
    // cannot cover the knob. Their visibility is not changed, so a page that shows them has to
    // give them bounds again.
    for (int index : { PARAM_FLOAT_REFERENCE_SPL, PARAM_FLOAT_ATTACK_MS, PARAM_FLOAT_RELEASE_MS })
    {
        parameterLabel (surface, index)->setBounds ({});
        if (auto* s = slider (surface, index))
            s->setBounds ({});
    }
    auto* knob = slider (surface, PARAM_FLOAT_TARGET_SPL);
    if (knob == nullptr)
        return;
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, miniKnobLabelHeight);
    // The setting is read at each placement, so a change to it reaches the knob with the next
    // layout.
    knob->setVelocityBasedMode (LoudnessEditorSettings::getVelocitySensitiveKnobs());
    knob->setTextValueSuffix (" dB");
    auto* label = parameterLabel (surface, PARAM_FLOAT_TARGET_SPL);
    label->setJustificationType (juce::Justification::centred);
    label->setMinimumHorizontalScale (knobLabelMinimumScale);

    const int width = std::max (0, std::min (area.getWidth(), miniControlWidth));
    const int x = area.getX() + (area.getWidth() - std::min (area.getWidth(), miniControlWidth)) / 2;
    // Two pixels stay free above and below. A height of 100 leaves 96, of which the label takes up
    // to miniKnobLabelHeight and the knob the rest; at a height of 3, both heights become 0.
    const int inner = std::max (0, area.getHeight() - 4);
    const int labelHeight = std::min (inner, miniKnobLabelHeight);
    label->setBounds (x, area.getY() + 2, width, labelHeight);
    knob->setBounds (x, area.getY() + 2 + labelHeight, width, inner - labelHeight);
    label->setVisible (true);
    knob->setVisible (true);
}

//==============================================================================
bool isHeadphoneCalibrationPlaying (bool playing, int signalType) noexcept
{
    // The signal type alone does not lock anything: types 3 and 4 count only while the signal is
    // playing.
    return playing && (signalType == 3 || signalType == 4);
}

// The slider and its preset box are locked together, because either one can change the reference
// level. The state is taken at the time of the call, so starting or stopping the signal needs
// another call.
void updateReferenceSplEnabled (LoudnessGuiStandard& surface)
{
    const auto& params = surface.getParams();
    const bool enabled =
        ! isHeadphoneCalibrationPlaying (params.getBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL),
                                         params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2));
    if (auto* s = slider (surface, PARAM_FLOAT_REFERENCE_SPL))
    {
        s->setTextValueSuffix (" dB");
        s->setEnabled (enabled);
    }
    if (auto* box = surface.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_REFERENCE_SPL))
        box->setEnabled (enabled);
}

juce::FlexBox& getRowReferenceSpl (LoudnessGuiStandard& surface)
{
    auto* s = slider (surface, PARAM_FLOAT_REFERENCE_SPL);
    // Style, text box and drag mode are all set here, so the row does not depend on how the slider
    // was dressed before.
    s->setSliderStyle (juce::Slider::LinearHorizontal);
    s->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 90, LoudnessGuiTab::rowHeight);
    s->setVelocityBasedMode (false);
    updateReferenceSplEnabled (surface);
    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    row.items.add (captionItem (surface, getCaption (PARAM_FLOAT_REFERENCE_SPL), "", 130.0f));
    row.items.add (surface.rowItem (*s, 0.0f).withMargin (surface.sliderMargin));
    row.items.add (
        surface.rowItem (*surface.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_REFERENCE_SPL),
                         (float) referenceSplPresetsWidth));
    return row;
}

//==============================================================================
const std::vector<int>& getLevelerPages (bool standalone)
{
    // Static lists are built once and keep the returned references valid after the call.
    static const std::vector<int> plugin { 0, 1, 2, 3, 4 };
    // No sidechain input in the standalone application.
    static const std::vector<int> application { 0, 1, 2, 4 };
    return standalone ? application : plugin;
}

const std::vector<int>& getLevelerPages()
{
    return getLevelerPages (juce::JUCEApplicationBase::isStandaloneApp());
}

// Page ids stay fixed while tab positions close up. Page 4 is tab 4 in a plug-in but tab 3 in the
// standalone application, where page 3 has no tab and gives -1.
int levelerPageToTabIndex (int page, bool standalone) noexcept
{
    const auto& pages = getLevelerPages (standalone);
    const auto it = std::find (pages.begin(), pages.end(), page);
    return it == pages.end() ? -1 : static_cast<int> (it - pages.begin());
}

// The inverse of levelerPageToTabIndex: standalone tab 3 gives page 4, and tab 4 gives -1 because
// that list has four entries. A -1 from either function stays -1 when passed to the other.
int tabIndexToLevelerPage (int tabIndex, bool standalone) noexcept
{
    const auto& pages = getLevelerPages (standalone);
    return tabIndex >= 0 && tabIndex < static_cast<int> (pages.size()) ? pages[static_cast<size_t> (tabIndex)]
                                                                       : -1;
}

//==============================================================================
int getSizedWidth (const juce::Component& component, const juce::Font& font)
{
    using PluginTextWidths::measureText;
    if (auto* box = dynamic_cast<const juce::ComboBox*> (&component))
    {
        // Only the selected text is measured, not the longest entry, so the width changes with the
        // selection and the row needs a new layout afterwards.
        const int selected = box->getSelectedItemIndex();
        const auto text = selected >= 0 ? box->getItemText (selected) : box->getTextWhenNothingSelected();
        return measureText (text, font) + comboBoxAllowance;
    }
    if (auto* label = dynamic_cast<const juce::Label*> (&component))
        return measureText (label->getText (false), font) + toggleOrLabelAllowance;
    // Tested before juce::Button, its base class; the other way round, a toggle would be measured
    // with the allowance of a text button.
    if (auto* toggle = dynamic_cast<const juce::ToggleButton*> (&component))
        return measureText (toggle->getButtonText(), font) + toggleOrLabelAllowance;
    if (auto* button = dynamic_cast<const juce::Button*> (&component))
    {
        // Icon buttons hold their glyph as text, so they are measured in the icon font and the
        // font passed in is ignored.
        if (static_cast<bool> (button->getProperties().getWithDefault (PluginStyleFlags::symbolic, false)))
        {
            // The icon font is made once: measuring must not build a typeface per control per pass.
            static const juce::Font symbolic =
                PluginLookAndFeelManager::createSymbolicFont (PluginTextWidths::measureFontHeight);
            return measureText (button->getButtonText(), symbolic) + componentTextAllowance;
        }
        return measureText (button->getButtonText(), font) + textButtonAllowance;
    }
    // Other component types have no text to measure here; sizedItem turns this 0 into 1.
    return 0;
}

juce::FlexItem sizedItem (LoudnessGuiTab& tab, juce::Component& component)
{
    // At least 1, because rowItem takes a width of 0 as a request to fill the row, which is how
    // singleRow uses it.
    return tab.rowItem (component, (float) std::max (1, getSizedWidth (component, tab.getFont())));
}

juce::FlexItem captionItem (LoudnessGuiTab& tab, const char* text, const char* id, float width, bool centred)
{
    // The raw text goes in for the lookup, and only the string shown is converted from UTF-8
    // below. Height and margin are set on the item at the end, so captions line up with the other
    // controls of a row.
    auto item = tab.getSizedLabel (text, id, width);
    if (auto* label = dynamic_cast<juce::Label*> (item.associatedComponent))
    {
        label->setText (juce::String::fromUTF8 (text), juce::dontSendNotification);
        label->setJustificationType (centred ? juce::Justification::centred
                                             : juce::Justification::centredLeft);
        label->setVisible (true);
    }
    return item.withHeight ((float) LoudnessGuiTab::rowHeight).withMargin (tab.pageMargin);
}

juce::FlexItem gap (float width)
{
    return juce::FlexItem (width, (float) LoudnessGuiTab::rowHeight);
}

//==============================================================================
juce::Rectangle<int> getVizRect (juce::Rectangle<int> frame, bool withHeader) noexcept
{
    const int top = withHeader ? vizInsetTop : vizInsetTopWithoutHeader;
    // Each subtraction stops at 0, so a frame smaller than its insets yields an empty rectangle
    // and not a negative size. The corner is still moved in by the insets.
    return { frame.getX() + vizInsetSide,
             frame.getY() + top,
             std::max (0, std::max (0, frame.getWidth() - vizInsetSide) - vizInsetSide),
             std::max (0, std::max (0, frame.getHeight() - top) - vizInsetBottom) };
}

bool rangeStripShows (bool manualVisualRange, int fftWindowType) noexcept
{
    // Window type 4 is the one with a beta slider in the strip, so it needs the strip even when
    // the visual range is automatic.
    return manualVisualRange || fftWindowType == 4;
}

// The rectangle is both input and output: the strip is cut from its top and the caller keeps the
// remainder. Without a strip it stays unchanged.
void setupRangeStrip (LoudnessGuiStandard& surface, juce::Rectangle<int>& r)
{
    const bool manual = surface.getCommands().isManualVisualRange();
    const bool kaiser = surface.getParams().getInt (PARAM_INT_FFT_WINDOW_TYPE) == 4;
    if (! rangeStripShows (manual, kaiser ? 4 : 0))
        return;
    const int height = std::min (rangeStripHeight, r.getHeight());
    // The strip begins 6 pixels above the rectangle but the rectangle loses the strip's full
    // height, which leaves a 6-pixel gap between them. The strip has to be computed first, as it
    // uses the untrimmed top.
    const juce::Rectangle<int> strip (r.getX(), r.getY() - 6, r.getWidth(), height);
    r = r.withTrimmedTop (height);

    auto& row = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
    auto* ranges = surface.getRanges();
    if (manual)
    {
        auto* min = slider (surface, PARAM_FLOAT_LOUDNESS_MIN);
        auto* max = slider (surface, PARAM_FLOAT_LOUDNESS_MAX);
        for (auto* s : { min, max })
        {
            s->setTextValueSuffix (" dB");
            s->setVisible (true);
        }
        // The item is just as wide as the slider's text box, so minimum and maximum act as number
        // fields at the two ends of the range slider.
        row.items.add (juce::FlexItem (*min)
                           .withWidth ((float) min->getTextBoxWidth())
                           .withHeight ((float) LoudnessGuiTab::rowHeight)
                           .withMargin (surface.segmentLeftMargin));
        // The range slider is optional; without it the two number fields still go into the row.
        if (ranges != nullptr)
            if (auto* visual = ranges->getSlider (visualRangeSlot))
            {
                visual->setVisible (true);
                row.items.add (juce::FlexItem (*visual)
                                   .withFlex (1.0f)
                                   .withHeight ((float) LoudnessGuiTab::rowHeight)
                                   .withMargin (surface.segmentMiddleMargin));
            }
        row.items.add (juce::FlexItem (*max)
                           .withWidth ((float) max->getTextBoxWidth())
                           .withHeight ((float) LoudnessGuiTab::rowHeight)
                           .withMargin (surface.segmentRightMargin));
    }
    // Not an alternative to the manual range: when both apply, the beta caption and slider follow
    // the maximum field in the same strip.
    if (kaiser)
    {
        row.items.add (captionItem (
            surface, getCaption (PARAM_FLOAT_KAISER_BETA), "", (float) kaiserCaptionWidth, true));
        row.items.add (surface.rowItem (*slider (surface, PARAM_FLOAT_KAISER_BETA), 0.0f));
    }
    // Laid out at once, because the caller receives only the trimmed rectangle and never sees the
    // strip's row.
    row.performLayout (strip);
}

juce::Rectangle<int> setupVizRect (LoudnessGuiStandard& surface, bool withHeader)
{
    // An installed builder replaces the whole calculation, so neither the insets nor the range
    // strip below are applied.
    if (surface.vizRectBuilder)
        return surface.vizRectBuilder (withHeader);
    auto* frame = surface.getGroup ("Visualization", "");
    auto r = getVizRect (frame->getBounds(), withHeader);
    setupRangeStrip (surface, r);
    return r;
}
//==============================================================================
namespace
{
juce::FlexBox& nextRow (LoudnessGuiStandard& surface)
{
    return surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
}

juce::FlexBox& section (LoudnessGuiStandard& surface, const char* group, juce::FlexBox& row)
{
    auto& column = surface.flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::column));
    surface.buildGroupContent (column, group, juce::FlexItem (row), false);
    return column;
}

/** A row of one control filling it. */
juce::FlexBox& singleRow (LoudnessGuiStandard& surface, juce::Component& component)
{
    auto& r = nextRow (surface);
    r.items.add (surface.rowItem (component, 0.0f).withMargin ({}));
    return r;
}
} // namespace

juce::FlexBox& getRowPresets (LoudnessGuiStandard& surface)
{
    auto& r = nextRow (surface);
    r.items.add (surface.rowItem (*surface.getPresets().getPresetBrowserButton(), 0.0f).withMargin ({}));
    r.items.add (gap ((float) LoudnessGuiTab::spacerWidth));
    r.items.add (surface
                     .rowItem (*surface.getPresets().getPresetManagerButton(),
                               (float) LoudnessGuiTab::trailingButtonWidth)
                     .withMargin ({}));
    return r;
}

juce::FlexBox& getRowChannelMode (LoudnessGuiStandard& surface)
{
    auto& r = singleRow (surface, *surface.getControls().comboBoxes[PARAM_INT_CHANNEL_MODE]);
    // Mode 1 also needs a channel to be chosen, so the index box joins the row that singleRow
    // returned, and the two boxes share its width. The test runs when the row is built, so a mode
    // change needs a new layout.
    if (surface.getParams().getInt (PARAM_INT_CHANNEL_MODE) == 1)
        if (auto* box = surface.getSharedControls().getChannelIndexComboBox())
        {
            r.items.add (gap ((float) channelIndexGap));
            r.items.add (surface.rowItem (*box, 0.0f).withMargin ({}));
        }
    return r;
}

juce::FlexBox& getRowOutputType (LoudnessGuiStandard& surface)
{
    auto& r = nextRow (surface);
    for (int type = 0; type < 3; ++type)
    {
        // A gap precedes each button except the first, two gaps for three types. If a button is
        // missing, its gap still takes up space.
        if (type > 0)
            r.items.add (gap ((float) outputTypeGap));
        if (auto* button = surface.getSharedControls().getOutputTypeButton (type))
            r.items.add (surface.rowItem (*button, 0.0f).withMargin ({}));
    }
    return r;
}

juce::FlexBox& getSectionPresets (LoudnessGuiStandard& surface)
{
    return section (surface, "Presets", getRowPresets (surface));
}

juce::FlexBox& getSectionChannelMode (LoudnessGuiStandard& surface)
{
    return section (surface, "Channel mode", getRowChannelMode (surface));
}

juce::FlexBox& getSectionOutputType (LoudnessGuiStandard& surface)
{
    return section (surface, "Output type", getRowOutputType (surface));
}

juce::FlexBox& getSectionLoudnessType (LoudnessGuiStandard& surface)
{
    return section (surface,
                    "Loudness type",
                    singleRow (surface, *surface.getControls().comboBoxes[PARAM_INT_LOUDNESS_TYPE_V2]));
}

juce::FlexBox& getSectionTargets (LoudnessGuiStandard& surface)
{
    return section (
        surface,
        "Targets",
        singleRow (surface, *surface.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_TARGET)));
}

// The group names act as keys: the section builders and layoutTopGroups use the same strings, so a
// rename has to be made in all of them.
juce::FlexBox& getRowTopGroups (LoudnessGuiStandard& surface)
{
    auto& r = nextRow (surface);
    surface.addGroupToRow (r, "Presets", presetsGroupFlex);
    surface.addGroupToRow (r, "Channel mode", 1.0f);
    surface.addGroupToRow (r, "Output type", 1.0f);
    return r;
}

// Fills the groups that getRowTopGroups arranges. That row has to be laid out first, since the
// content bounds used here follow from the position of each group.
void layoutTopGroups (LoudnessGuiStandard& surface)
{
    getSectionPresets (surface).performLayout (surface.getGroupContentBounds ("Presets", 0));
    getSectionChannelMode (surface).performLayout (surface.getGroupContentBounds ("Channel mode", 0));
    getSectionOutputType (surface).performLayout (surface.getGroupContentBounds ("Output type", 0));
}

juce::FlexItem getItemAdaptiveSPL (LoudnessGuiStandard& surface, int lookaheadBudget)
{
    // One 22-high row with its 2-pixel margins per line: look-ahead adds the third.
    const int rows = lookaheadBudget > 0 ? 3 : 2;
    // With rows of 22 this gives 3 * 26 = 78 pixels with a look-ahead budget and 2 * 26 = 52 for a
    // budget of 0 or less. It is a minimum, so the column may make the group taller.
    return juce::FlexItem (surface.nextWithGroup ("Adaptive SPL"))
        .withMinHeight ((float) (rows * (LoudnessGuiTab::rowHeight + 4)))
        .withMargin (surface.pageMargin);
}
} // namespace LoudnessPageRows
