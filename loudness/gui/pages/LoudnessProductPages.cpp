/*
 * Builds three tab pages (product, loudness and limiter) together with the pure functions that
 * turn clicks and selections into parameter values. install attaches the enable rules and the
 * handlers of shared controls, then registers the pages. Each page offers a layout key, a hash of
 * values that shape it, and a layout that works in two steps: the group frames are placed first,
 * then columns of rows are laid out inside the frames' content rectangles. Controls and flex boxes
 * come from the surface and are set up again on each pass; only the loudness page owns a control.
 */
#include "loudness/gui/pages/LoudnessProductPages.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"
#include "loudness/gui/pages/LoudnessControlRules.h"
#include "loudness/gui/pages/LoudnessPageRows.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace LoudnessProductPagesDetail
{
/** The binding table of the loudness and limiter pages: which of their controls a mode enables. The
    limiter's sliders are live only with the limiter on (a limiter mode), its ceiling only while it is not
    linked to the threshold; the adaptive threshold only with an adaptive type. */
const std::vector<LoudnessControlRules::EnableRule> bindingTable = {
    { floatParam (PARAM_FLOAT_LIMITER_THRESHOLD), { whenNot (PARAM_INT_LIMITER_MODE, 0) } },
    { floatParam (PARAM_FLOAT_LIMITER_CEILING),
      { whenNot (PARAM_INT_LIMITER_MODE, 0), whenOff (PARAM_BOOL_THRESHOLD_LINK) } },
    { floatParam (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), { whenNot (PARAM_INT_LIMITER_MODE, 0) } },
    { floatParam (PARAM_FLOAT_ADAPTIVE_THRESHOLD), { whenNot (PARAM_INT_ADAPTIVE_TYPE, 0) } },
};

using Direction = juce::FlexBox::Direction;
constexpr float rowHeight = (float) LoudnessGuiTab::rowHeight;
// Height counted per row when a frame's minimum is worked out; it exceeds the row's 22 to leave
// space for the margin.
constexpr int rowPitch = 26;
// The frame minimums are multiples of the pitch, one more than the rows inside: the loudness
// window has one row and 2 * 26 = 52, the adaptive window has two rows and 3 * 26 = 78.
constexpr int loudnessWindowMinHeight = 52;
constexpr int adaptiveWindowMinHeight = 78;
constexpr int weightingBoxWidth = 130;
constexpr int adaptiveTypeWidth = 160;
constexpr int popupItemWidth = 300;
constexpr int popupItemHeight = 26;
/** Ranges of the limiter's sliders when neither the host nor the store gives one. */
constexpr double limiterLevelMinimum = -60.0;
constexpr double limiterLookaheadMaximumMs = 20.0;
// Step of a slider whose range comes from ensureRange, where neither host nor store supplies one.
constexpr double fallbackInterval = 0.01;

// The parameter index doubles as the array index. Precondition: it is a valid index whose slot
// holds a slider, since the result is dereferenced directly; the same goes for combo and toggle.
juce::Slider& slider (LoudnessGuiStandard& s, int index)
{
    return *s.getControls().sliders[static_cast<size_t> (index)];
}

juce::ComboBox& combo (LoudnessGuiStandard& s, int index)
{
    return *s.getControls().comboBoxes[static_cast<size_t> (index)];
}

juce::ToggleButton& toggle (LoudnessGuiStandard& s, int index)
{
    return *s.getControls().toggleButtons[static_cast<size_t> (index)];
}

// A FlexItem keeps only a pointer to the box nested in it, so the box has to live until
// performLayout has run. That is why boxes come from the surface's pool and are passed on by
// reference; a local box would be gone by then.
juce::FlexBox& row (LoudnessGuiStandard& s)
{
    return s.flexBoxPool.next (static_cast<int> (Direction::row));
}

juce::FlexBox& column (LoudnessGuiStandard& s)
{
    return s.flexBoxPool.next (static_cast<int> (Direction::column));
}

/** A row of a group's column: 22 high with pageMargin. */
juce::FlexItem rowOf (LoudnessGuiStandard& s, juce::FlexBox& r)
{
    return juce::FlexItem (r).withHeight (rowHeight).withMargin (s.pageMargin);
}

/** A caption with a parameter's short label, 130 wide. */
juce::FlexItem floatCaption (LoudnessGuiStandard& s, int index)
{
    return LoudnessPageRows::captionItem (
        s, LoudnessPageRows::getCaption (index), "", (float) LoudnessGuiTab::captionWidth);
}

/** A float's host-parameter range on its slider (an end below the start gives the start alone), and the
    parameter's value pushed through the attachment. False without a host parameter. */
bool applyHostRange (LoudnessGuiStandard& s, int index)
{
    // The return value tells the caller whether the host supplied the range; on false the slider
    // has not been touched.
    auto* host = s.getHost().getPluginProcessor().getFloatParameter (index);
    if (host == nullptr)
        return false;
    const auto range = host->getNormalisableRange();
    auto& sl = slider (s, index);
    // A slider range needs an end above its start. A host range of 0 to 0 with interval 0 becomes
    // 0 to 0.001; with interval 0.5 it becomes 0 to 0.5.
    if (range.end > range.start)
        sl.setRange (range.start, range.end, range.interval);
    else
        sl.setRange (range.start, range.start + std::max (range.interval, 0.001f), range.interval);
    // Sent after setRange, because a slider limits its value to the range in force at that moment.
    s.getControls().sendSliderInitialUpdate (index);
    return true;
}

/** FNV-1a over the values a page's layout reads. */
struct LayoutKey
{
    std::uint64_t hash = 1469598103934665603ull;
    LayoutKey& add (std::int64_t value)
    {
        // Feeds all eight bytes, lowest first: 258 goes in as 2, 1 and six zeros. Values enter
        // without their index, so only their position tells them apart, and a page must add them
        // in the same order each time for its keys to be comparable.
        for (int byte = 0; byte < 8; ++byte)
        {
            hash ^= (std::uint64_t) ((value >> (8 * byte)) & 0xff);
            hash *= 1099511628211ull;
        }
        return *this;
    }
    LayoutKey& addFloat (float value)
    {
        // The raw bits are hashed instead of a rounded value, so even the smallest change of a
        // float counts, and 0.0 and -0.0 count as different.
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        return add ((std::int64_t) bits);
    }
    /** Never 0 (0 asks for a pass every time). */
    [[nodiscard]] std::uint64_t get() const noexcept { return hash | 1u; }
};

/** What every page with the visualisation rectangle reads: the theme colours, the
    visualizer's header, range strip, calibration row and meter switches. */
LayoutKey commonLayoutKey (LoudnessGuiStandard& s)
{
    const auto& params = s.getParams();
    LayoutKey key;
    // Walks the parameter indices themselves, so it relies on the colour ids lying next to each
    // other: an id inserted between the two ends joins the key, one moved outside drops out of it.
    for (int index = PARAM_FLOAT_SOURCE_R; index <= PARAM_FLOAT_OUTPUT_B; ++index)
        key.addFloat (params.getFloat (index));
    // A value that the shared layout steps begin to read belongs in these lists, because an
    // unchanged key means that nothing relevant to the layout has changed.
    for (int index : { PARAM_INT_RASTER_TYPE,
                       PARAM_INT_LAYOUT_SOURCE_MODE,
                       PARAM_INT_LAYOUT_TARGET_MODE,
                       PARAM_INT_LAYOUT_OUTPUT_MODE,
                       PARAM_INT_FFT_WINDOW_SIZE,
                       PARAM_INT_FFT_WINDOW_TYPE,
                       PARAM_INT_FFT_SCALE_TYPE_V2,
                       PARAM_INT_RASTER_ORIENTATION,
                       PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2 })
        key.add (params.getInt (index));
    for (int index : { PARAM_BOOL_DELTA_FIELD,
                       PARAM_BOOL_HISTOGRAM_HOLD,
                       PARAM_BOOL_SHOW_CONTOUR,
                       PARAM_BOOL_SHOW_AXIS,
                       PARAM_BOOL_SHOW_AXIS_LINES,
                       PARAM_BOOL_SHOW_ALT_AXIS,
                       PARAM_BOOL_SHOW_ALT_AXIS_LINES,
                       PARAM_BOOL_SHOW_PEAK_METER,
                       PARAM_BOOL_PLAY_CALIBRATION_SIGNAL,
                       PARAM_BOOL_SHOW_SPECTRUM_PEAK })
        key.add (params.getBool (index) ? 1 : 0);
    // The manual visual range is not read from a parameter but from the commands. It needs its own
    // entry because it decides, along with the window type added above, whether the range strip
    // takes space.
    key.add (s.getCommands().isManualVisualRange() ? 1 : 0);
    return key;
}

} // namespace LoudnessProductPagesDetail

namespace LoudnessProductPages
{
using namespace LoudnessProductPagesDetail;

//==============================================================================
int outputTypeAfterClick (int buttonType, int currentType) noexcept
{
    // Buttons 1 and 2 act as toggles that fall back to type 0, while button 0 gives 0 whatever the
    // current type. With type 2 current, clicking button 2 gives 0 and clicking button 1 gives 1.
    switch (buttonType)
    {
        case 1:
            return currentType == 1 ? 0 : 1;
        case 2:
            return currentType == 2 ? 0 : 2;
        default:
            return 0;
    }
}

// Together with modeShowsGain this splits the modes 0 to 3 without overlap. A mode outside that
// range satisfies neither, and the code that builds the page then adds no frames for it.
bool modeShowsTargetSpl (int mode) noexcept
{
    return mode == 1 || mode == 2;
}

bool modeShowsGain (int mode) noexcept
{
    return mode == 0 || mode == 3;
}

// The target SPL modes have a third row in the "Contour" frame, hence 26 more, one row pitch. A
// row added to getRowsContour needs the same addition here.
int contourMinHeight (int mode) noexcept
{
    return modeShowsTargetSpl (mode) ? 100 : 74;
}

// Expects the full type as stored in the parameter, not the base type that getBaseLoudnessType
// extracts.
bool showsWeightingFilter (int loudnessType, int optimizationState) noexcept
{
    return optimizationState < 3 && isLufsLoudnessType (loudnessType);
}

int loudnessTypeAfterSelection (int selectedId, int currentType) noexcept
{
    // Item ids are the base type plus 1, because a combo box reports 0 when nothing is selected.
    // Id 3 gives base 2; id 0, or one above 6, keeps the base of the current type.
    const int base = selectedId >= 1 && selectedId <= 6 ? selectedId - 1 : getBaseLoudnessType (currentType);
    // The link state is carried over from the current type, so choosing another algorithm does not
    // unlink the channels.
    return makeLoudnessType (base, isLinkedLoudnessType (currentType));
}

int loudnessTypeAfterLinkClick (int selectedId, int currentType) noexcept
{
    // The base is found as in loudnessTypeAfterSelection; only the link state is inverted. With id
    // 2 selected and a linked current type, the result is base 1 unlinked.
    const int base = selectedId >= 1 && selectedId <= 6 ? selectedId - 1 : getBaseLoudnessType (currentType);
    return makeLoudnessType (base, ! isLinkedLoudnessType (currentType));
}

// Gives -1 for a type without an adjustable window. Callers test for a negative index before they
// use it, since it would otherwise index the slider array.
int windowDurationFloat (int baseType) noexcept
{
    switch (baseType)
    {
        case 0:
            return PARAM_FLOAT_MOMENTARY_WINDOW_MS;
        case 1:
            return PARAM_FLOAT_SHORT_TERM_WINDOW_MS;
        case 2:
            return PARAM_FLOAT_RMS_WINDOW_MS;
        default:
            return -1;
    }
}

const char* windowDurationButtonId (int baseType) noexcept
{
    // Short term and RMS share one button.
    switch (baseType)
    {
        case 0:
            return "momentaryTimer";
        case 1:
        case 2:
            return "rmsTimer";
        default:
            return "";
    }
}

const char* windowDurationTooltip (int baseType) noexcept
{
    switch (baseType)
    {
        case 0:
            return "Set momentary window duration";
        case 1:
            return "Set short-term window duration";
        case 2:
            return "Set RMS window duration";
        default:
            return "";
    }
}

int adaptiveSplMinHeight (int lookaheadBudget) noexcept
{
    // One pitch more than the rows getRowsAdaptiveSPL builds: with a budget there are two rows and
    // 78, without one the look-ahead row is missing and 52 is enough.
    return (lookaheadBudget > 0 ? 3 : 2) * rowPitch;
}

// Only mode 2 reads in dBFS. Every other mode, including 0 with the limiter off, gets the dBTP
// suffix.
const char* limiterSuffix (int limiterMode) noexcept
{
    return limiterMode == 2 ? " dBFS" : " dBTP";
}

double limiterLookaheadResetValue (double start, double end) noexcept
{
    // Clamps the reset time into the range, with the lower end applied last so that it wins if the
    // ends are reversed: start 5 and end 2 give 5.
    return std::max (start, std::min (end, limiterLookaheadResetMs));
}

//==============================================================================
void showWindowDurationPopup (LoudnessGuiStandard& surface, int floatIndex, juce::Component* target)
{
    // windowDurationFloat gives -1 for a type without a window, and there is then no slider to
    // show.
    if (floatIndex < 0)
        return;
    auto& sl = slider (surface, floatIndex);
    auto* label = surface.getLabel (LoudnessPageRows::getCaption (floatIndex), "");
    sl.setTextValueSuffix (" ms");
    // The loudness page does not lay these two out itself, so they are made visible here before
    // the menu takes them in.
    sl.setVisible (true);
    label->setVisible (true);
    juce::PopupMenu menu;
    // The last argument keeps a click on the item from choosing it, so the menu stays open while
    // the slider is dragged.
    menu.addCustomItem (1, *label, popupItemWidth, popupItemHeight, false);
    menu.addCustomItem (2, sl, popupItemWidth, popupItemHeight, false);
    // showMenuAsync returns at once and the callback runs when the menu closes. The surface or
    // either component may have been deleted by then, and a SafePointer turns null in that case.
    juce::Component::SafePointer<LoudnessGuiStandard> safe (&surface);
    juce::Component::SafePointer<juce::Slider> safeSlider (&sl);
    juce::Component::SafePointer<juce::Label> safeLabel (label);
    // The menu borrows the two components; they return to the surface when it closes.
    menu.showMenuAsync (surface.makePopupMenuOptions (target), [safe, safeSlider, safeLabel] (int) {
        if (safe == nullptr)
            return;
        // A component that is already back on the surface is left alone. The others are hidden
        // before they are added, and addChildComponent does not show them, so they do not appear
        // at the place they had in the menu.
        for (juce::Component* c :
             { (juce::Component*) safeSlider.getComponent(), (juce::Component*) safeLabel.getComponent() })
            if (c != nullptr && c->getParentComponent() != safe.getComponent())
            {
                c->setVisible (false);
                safe->addChildComponent (c);
            }
        // A fresh pass puts the returned components and the page back into a consistent
        // arrangement.
        safe->updateLayout();
    });
}

//==============================================================================
namespace
{
// The page whose arrangement follows the mode: it chooses the frames in getMainArea, then fills
// "Contour" and "Dynamics" with rows that depend on the same mode. It owns no components and
// builds its boxes anew on each pass.
class ProductPage final : public LoudnessGuiTab::Page
{
public:
    explicit ProductPage (LoudnessGuiStandard& s) : surface (s) {}
    int getPageId() const override { return LoudnessGuiTab::PAGE_PRODUCT; }
    std::uint64_t getLayoutKey (LoudnessGuiTab&) const override
    {
        auto& s = surface;
        const auto& params = s.getParams();
        auto key = commonLayoutKey (s);
        for (int index : { PARAM_INT_MARIVANE_MODE_V2, PARAM_INT_CHANNEL_MODE, PARAM_INT_OUTPUT_TYPE })
            key.add (params.getInt (index));
        // The ends of the gain range determine the gain slider's limits, skew and enabled state,
        // so moving either one must change the key.
        for (int index : { PARAM_FLOAT_MARIVANE_MIN, PARAM_FLOAT_MARIVANE_MAX })
            key.addFloat (params.getFloat (index));
        // The channel box is filled during layout, so a new channel count has to count as a
        // change.
        key.add (s.getCommands().getNumChannels());
        return key.get();
    }

    // The outer page has to be laid out before anything inside the frames, because the inner
    // columns take their rectangles from frames that must already have their bounds.
    void layout (LoudnessGuiTab&, juce::Rectangle<int> bounds) override
    {
        auto& s = surface;
        const auto& params = s.getParams();
        const int mode = params.getInt (PARAM_INT_MARIVANE_MODE_V2);
        s.getSharedControls().fillChannelComboBox();
        s.getSharedControls().syncOutputTypeButtons (params.getInt (PARAM_INT_OUTPUT_TYPE));

        auto& page = s.beginPage (true);
        page.items.add (juce::FlexItem (getMainArea (mode)).withFlex (1.0f).withMargin (s.pageMargin));
        page.performLayout (bounds);

        LoudnessPageRows::layoutTopGroups (s);
        // For any other mode getMainArea added none of these frames, so there are no content
        // rectangles to fill.
        if (mode >= 0 && mode <= 3)
        {
            getRowsContour (mode).performLayout (s.getGroupContentBounds ("Contour", 1));
            getColumnDynamics (mode).performLayout (s.getGroupContentBounds ("Dynamics", 4));
            LoudnessVisualizationRows::setupContourButtons (s, "Contour");
            // Called for the placing it does; the rectangle it returns is not used here.
            LoudnessPageRows::setupVizRect (s, true);
        }
    }

private:
    // In the gain modes "Dynamics" runs the full height beside a left column of visualisation over
    // contour. In the target SPL modes it stands beside the visualisation only, and "Contour"
    // takes the full width below both. An unknown mode gives an empty area, which still takes its
    // place on the page.
    juce::FlexBox& getMainArea (int mode)
    {
        auto& s = surface;
        auto& area = column (s);
        if (modeShowsGain (mode))
        {
            auto& left = column (s);
            left.items.add (
                juce::FlexItem (s.nextWithGroup ("Visualization")).withFlex (1.0f).withMargin (s.pageMargin));
            left.items.add (juce::FlexItem().withHeight ((float) LoudnessGuiTab::pageGap));
            // It has a minimum height and no flex, so spare height goes to the visualisation above
            // and this frame stays as high as its rows need.
            left.items.add (juce::FlexItem (s.nextWithGroup ("Contour"))
                                .withMinHeight ((float) contourMinHeight (mode))
                                .withMargin (s.pageMargin));
            auto& main = row (s);
            main.items.add (juce::FlexItem (left).withFlex (1.0f));
            main.items.add (juce::FlexItem (s.nextWithGroup ("Dynamics"))
                                .withWidth ((float) dynamicsWidth)
                                .withMargin (s.pageMargin));
            area.items.add (juce::FlexItem (main).withFlex (1.0f).withMargin (s.pageMargin));
        }
        else if (modeShowsTargetSpl (mode))
        {
            auto& top = row (s);
            top.items.add (
                juce::FlexItem (s.nextWithGroup ("Visualization")).withFlex (1.0f).withMargin (s.pageMargin));
            top.items.add (juce::FlexItem (s.nextWithGroup ("Dynamics"))
                               .withWidth ((float) dynamicsWidth)
                               .withMargin (s.pageMargin));
            auto& main = column (s);
            main.items.add (juce::FlexItem (top).withFlex (1.0f));
            main.items.add (juce::FlexItem().withHeight ((float) LoudnessGuiTab::pageGap));
            main.items.add (juce::FlexItem (s.nextWithGroup ("Contour"))
                                .withMinHeight ((float) contourMinHeight (mode))
                                .withMargin (s.pageMargin));
            area.items.add (juce::FlexItem (main).withFlex (1.0f).withMargin (s.pageMargin));
        }
        return area;
    }

    // Builds two rows, or three in the target SPL modes; contourMinHeight has to allow for the
    // same number.
    juce::FlexBox& getRowsContour (int mode)
    {
        auto& s = surface;
        auto& rows = column (s);
        rows.items.add (rowOf (s, LoudnessPageRows::getRowReferenceSpl (s)));
        if (modeShowsTargetSpl (mode))
        {
            auto& target = slider (s, PARAM_FLOAT_TARGET_SPL);
            // The mini mode shows this same slider as a rotary knob, so style, text box and drag
            // behaviour are set again on each pass. Without this the page could show the knob
            // squeezed into a 22 high row.
            target.setSliderStyle (juce::Slider::LinearHorizontal);
            target.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 90, LoudnessGuiTab::rowHeight);
            target.setVelocityBasedMode (false);
            target.setTextValueSuffix (" dB");
            auto& r = row (s);
            r.items.add (floatCaption (s, PARAM_FLOAT_TARGET_SPL));
            r.items.add (s.sliderItem (target));
            r.items.add (s.rowItem (*s.getPresets().getRangeComboBox (LoudnessGuiStandard::RANGE_TARGET_SPL),
                                    (float) presetsBoxWidth));
            rows.items.add (rowOf (s, r));
        }
        auto& range = row (s);
        range.items.add (
            LoudnessPageRows::captionItem (s, "Marivane range", "", (float) LoudnessGuiTab::captionWidth));
        // Both ends of the range share one row, the minimum on the left and the maximum on the
        // right.
        for (int index : { PARAM_FLOAT_MARIVANE_MIN, PARAM_FLOAT_MARIVANE_MAX })
        {
            slider (s, index).setTextValueSuffix (" dB");
            range.items.add (s.sliderItem (slider (s, index)));
        }
        rows.items.add (rowOf (s, range));
        return rows;
    }

    // Attack and release differ only in the parameter index. The caption keeps the fixed row
    // height and the knob gets whatever height remains.
    juce::FlexBox& getColumnAttackRelease (bool attack)
    {
        auto& s = surface;
        const int index = attack ? PARAM_FLOAT_ATTACK_MS : PARAM_FLOAT_RELEASE_MS;
        auto& knob = slider (s, index);
        knob.setTextValueSuffix (" ms");
        // Knob and label go into plain flex items, which set bounds but never visibility, so both
        // have to be shown explicitly.
        knob.setVisible (true);
        auto* label = s.getLabel (LoudnessPageRows::getCaption (index), "");
        label->setJustificationType (juce::Justification::centred);
        label->setVisible (true);
        auto& c = column (s);
        c.items.add (juce::FlexItem (*label).withHeight (rowHeight));
        c.items.add (juce::FlexItem (s.flexBoxPool.nextWithItem (knob)).withFlex (1.0f));
        return c;
    }

    // A group component with an empty title serves as the dividing line. The name identifies the
    // component, so dividers in the same column need different names; reusing one would place a
    // single component twice.
    juce::FlexItem divider (const char* name)
    {
        auto* group = surface.getGroup ("", name);
        group->setVisible (true);
        return juce::FlexItem (*group)
            .withWidth ((float) dynamicsItemWidth)
            .withHeight ((float) dividerHeight)
            .withMargin (surface.pageMargin);
    }

    // Has no height of its own but still carries the page margin, so it adds just that much space
    // between its neighbours.
    juce::FlexItem empty() const
    {
        return juce::FlexItem()
            .withWidth ((float) dynamicsItemWidth)
            .withHeight (0.0f)
            .withMargin (surface.pageMargin);
    }

    // Items with flex 1 share the height left by dividers and margins. In the gain modes these are
    // gain, attack and release, a third each; in the target SPL modes only attack and release, a
    // half each, with an extra divider above and below.
    juce::FlexBox& getColumnDynamics (int mode)
    {
        auto& s = surface;
        auto& c = column (s);
        // In a column the cross axis is horizontal, so flexEnd moves the fixed-width items to the
        // right edge of the frame.
        c.alignItems = juce::FlexBox::AlignItems::flexEnd;
        auto item = [&s] (juce::FlexBox& box) {
            return juce::FlexItem (box)
                .withWidth ((float) dynamicsItemWidth)
                .withFlex (1.0f)
                .withMargin (s.pageMargin);
        };
        if (modeShowsGain (mode))
        {
            c.items.add (item (LoudnessPageRows::buildMarivaneGainColumn (s)));
            c.items.add (divider ("marivaneRight0"));
        }
        else if (modeShowsTargetSpl (mode))
        {
            c.items.add (empty());
            c.items.add (divider ("marivaneRight0"));
        }
        c.items.add (empty());
        c.items.add (item (getColumnAttackRelease (true)));
        c.items.add (divider ("marivaneRight1"));
        c.items.add (empty());
        c.items.add (item (getColumnAttackRelease (false)));
        if (modeShowsTargetSpl (mode))
        {
            c.items.add (divider ("marivaneRight2"));
            c.items.add (empty());
        }
        return c;
    }

    LoudnessGuiStandard& surface;
};

//==============================================================================
class LoudnessPage final : public LoudnessGuiTab::Page
{
public:
    // Does the one-time setup: the type box with its items and the handlers of two buttons that
    // belong to the surface. Selection, toggle state and icon are left to getRowLoudnessType,
    // which sets them on each pass. The handlers capture this page, so the page has to live as
    // long as those buttons can be clicked.
    explicit LoudnessPage (LoudnessGuiStandard& s) : surface (s)
    {
        typeBox.setName ("Loudness type combo box");
        typeBox.setTooltip (
            juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_LOUDNESS_TYPE_V2)));
        typeBox.setScrollWheelEnabled (true);
        typeBox.setJustificationType (juce::Justification::centredLeft);
        // The order of the menu comes from loudnessTypeItemOrder, while the id carries the base
        // type plus 1. Reordering the menu therefore does not affect the stored values.
        for (int base : loudnessTypeItemOrder)
            typeBox.addItem (juce::String::fromUTF8 (getLoudnessAlgorithmTypeName (base)), base + 1);
        typeBox.onChange = [this] {
            auto& params = surface.getParams();
            const int current = params.getInt (PARAM_INT_LOUDNESS_TYPE_V2);
            // The current type is passed along so that its link state survives; a selection that
            // changes nothing writes no parameter.
            const int next = loudnessTypeAfterSelection (typeBox.getSelectedId(), current);
            if (next != current)
                params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, next, false, nullptr);
        };
        if (auto* manager = s.getLookAndFeelManager())
            manager->applyLookAndFeel (&typeBox, manager->getLookAndFeel (3), 3, 0);
        // addChildComponent adds the box without showing it, since this page need not be the
        // selected one when it is constructed.
        s.addChildComponent (typeBox);

        auto* link = s.getButton ("<link_off>", "channelLink");
        link->setTooltip ("Enable/disable channel-link");
        link->onClick = [this] {
            auto& params = surface.getParams();
            const int current = params.getInt (PARAM_INT_LOUDNESS_TYPE_V2);
            // Writes only the parameter. The icon and toggle state follow on the next pass, which
            // the changed type causes through the layout key.
            params.setInt (PARAM_INT_LOUDNESS_TYPE_V2,
                           loudnessTypeAfterLinkClick (typeBox.getSelectedId(), current),
                           false,
                           nullptr);
        };

        auto* reset = s.getButton ("<reset>", "integratedReset");
        reset->setTooltip ("Reset integrated loudness");
        reset->onClick = [this] { surface.getCommands().resetMeters(); };
    }

    ~LoudnessPage() override
    {
        // Asks the box for its parent instead of assuming the surface, so the destructor also
        // copes with a box that has already been removed.
        if (auto* parent = typeBox.getParentComponent())
            parent->removeChildComponent (&typeBox);
    }

    int getPageId() const override { return LoudnessGuiTab::PAGE_LOUDNESS; }
    std::uint64_t getLayoutKey (LoudnessGuiTab&) const override
    {
        auto& s = surface;
        const auto& params = s.getParams();
        auto& commands = s.getCommands();
        auto key = commonLayoutKey (s);
        for (int index : { PARAM_INT_LOUDNESS_TYPE_V2, PARAM_INT_LOOKAHEAD_MODE_V2, PARAM_INT_ADAPTIVE_TYPE })
            key.add (params.getInt (index));
        // Neither value is a parameter. The optimisation state governs the weighting box, the
        // timer and the reset button; the budget governs the look-ahead row and the height of its
        // frame.
        key.add (commands.getOptimizationState()).add (commands.getLookaheadBudget());
        return key.get();
    }
    // The type box belongs to this page and is not among the surface's controls, so the page has
    // to hide it itself.
    void hideOwnComponents() override { typeBox.setVisible (false); }

    void layout (LoudnessGuiTab&, juce::Rectangle<int> bounds) override
    {
        auto& s = surface;
        updateLookaheadSlider();
        // Read once and used for both the height of the "Adaptive SPL" frame and its rows, so the
        // two cannot disagree within a pass.
        const int budget = s.getCommands().getLookaheadBudget();
        auto& page = s.beginPage (false);
        page.items.add (
            juce::FlexItem (s.nextWithGroup ("Visualization")).withFlex (1.0f).withMargin (s.pageMargin));
        page.items.add (juce::FlexItem (s.nextWithGroup ("Loudness window"))
                            .withMinHeight ((float) loudnessWindowMinHeight)
                            .withMargin (s.pageMargin));
        page.items.add (juce::FlexItem (s.nextWithGroup ("Adaptive window"))
                            .withMinHeight ((float) adaptiveWindowMinHeight)
                            .withMargin (s.pageMargin));
        page.items.add (LoudnessPageRows::getItemAdaptiveSPL (s, budget));
        page.performLayout (bounds);

        getRowsLoudnessWindow().performLayout (s.getGroupContentBounds ("Loudness window", 1));
        getRowsAdaptiveWindow().performLayout (s.getGroupContentBounds ("Adaptive window", 1));
        getRowsAdaptiveSPL (budget).performLayout (s.getGroupContentBounds ("Adaptive SPL", 1));
        LoudnessPageRows::setupVizRect (s, true);
    }

    juce::ComboBox& getTypeBox() noexcept { return typeBox; }

private:
    void updateLookaheadSlider()
    {
        // Without a host parameter the slider is left as it is, including its enabled state and
        // suffix.
        auto& s = surface;
        if (! applyHostRange (s, PARAM_FLOAT_LOOKAHEAD_MS_V2))
            return;
        auto& sl = slider (s, PARAM_FLOAT_LOOKAHEAD_MS_V2);
        // Look-ahead can be edited only if there is a budget to spend and the mode is not 0;
        // either one missing disables the slider.
        sl.setEnabled (s.getCommands().getLookaheadBudget() > 0 &&
                       s.getParams().getInt (PARAM_INT_LOOKAHEAD_MODE_V2) != 0);
        sl.setTextValueSuffix (" ms");
    }

    /** The "Loudness window" column: the loudness-type row with the weighting filter. */
    juce::FlexBox& getRowsLoudnessWindow()
    {
        auto& window = column (surface);
        window.items.add (rowOf (surface, getRowLoudnessType (true)));
        return window;
    }

    juce::FlexBox& getRowLoudnessType (bool withWeighting)
    {
        auto& s = surface;
        const int type = s.getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2);
        const int base = getBaseLoudnessType (type);
        const bool linked = isLinkedLoudnessType (type);
        const int state = s.getCommands().getOptimizationState();
        // Set without notification: otherwise onChange would run and a mere layout could write the
        // parameter. The toggle state of the link button below is set the same way.
        typeBox.setSelectedId (base + 1, juce::dontSendNotification);
        typeBox.setEnabled (true);
        auto* link = s.getButton ("<link_off>", "channelLink");
        link->setToggleState (linked, juce::dontSendNotification);
        link->setButtonText (LoudnessGuiTab::getIconText (linked ? "<link>" : "<link_off>"));
        link->setEnabled (true);

        auto& r = row (s);
        // The items of this row have their margins removed, and the explicit gaps provide the
        // spacing instead.
        r.items.add (s.rowItem (typeBox, 0.0f).withMargin ({}));
        // The test takes the full type, while the window and reset buttons further down go by the
        // base type.
        if (withWeighting && showsWeightingFilter (type, state))
        {
            r.items.add (LoudnessPageRows::gap ((float) LoudnessGuiTab::spacerWidth));
            r.items.add (s.rowItem (combo (s, PARAM_INT_IIR_CONTOUR_TYPE_V2), (float) weightingBoxWidth)
                             .withMargin ({}));
        }
        r.items.add (LoudnessPageRows::gap ((float) LoudnessGuiTab::spacerWidth));
        r.items.add (s.rowItem (*link, (float) LoudnessGuiTab::trailingButtonWidth).withMargin ({}));
        setupWindowDuration (r, base, true, false);
        if (base == LOUDNESS_ALGORITHM_INTEGRATED)
            setupIntegratedResetButton (r, state);
        return r;
    }

    // Adds the timer button that opens the window duration popup for a type with an adjustable
    // window. For other types it adds nothing, or with pad an empty space of the same width so
    // that rows with and without the button line up.
    void setupWindowDuration (juce::FlexBox& r, int base, bool enabled, bool pad)
    {
        auto& s = surface;
        const int index = windowDurationFloat (base);
        if (index < 0)
        {
            if (pad)
            {
                r.items.add (LoudnessPageRows::gap ((float) LoudnessGuiTab::spacerWidth));
                r.items.add (LoudnessPageRows::gap ((float) LoudnessGuiTab::trailingButtonWidth));
            }
            return;
        }
        auto* button = s.getButton ("<timer>", windowDurationButtonId (base));
        // Short term and RMS use the same button, so its tooltip and handler are replaced on each
        // pass. If they were set only once, the button would keep opening the slider of whichever
        // type came first.
        button->setTooltip (windowDurationTooltip (base));
        button->setEnabled (enabled);
        auto* target = button;
        button->onClick = [this, index, target] { showWindowDurationPopup (surface, index, target); };
        // Only while nothing is optimised or optimising: the window shapes the analysis.
        button->setEnabled (s.getCommands().getOptimizationState() == 0);
        r.items.add (LoudnessPageRows::gap ((float) LoudnessGuiTab::spacerWidth));
        r.items.add (s.rowItem (*button, (float) LoudnessGuiTab::trailingButtonWidth).withMargin ({}));
    }

    void setupIntegratedResetButton (juce::FlexBox& r, int state)
    {
        auto& s = surface;
        auto* reset = s.getButton ("<reset>", "integratedReset");
        r.items.add (LoudnessPageRows::gap ((float) LoudnessGuiTab::spacerWidth));
        r.items.add (s.rowItem (*reset, (float) LoudnessGuiTab::trailingButtonWidth).withMargin ({}));
        // Set after the item has been added, so this decides the final visibility. The item keeps
        // its fixed width either way, and hiding the button leaves a space without moving its
        // neighbours.
        reset->setVisible (state == 0);
    }

    juce::FlexBox& getRowsAdaptiveWindow()
    {
        auto& s = surface;
        auto& general = row (s);
        // The id "adaptive" becomes part of the label's key, which keeps this "General" apart from
        // a caption with the same text elsewhere.
        general.items.add (
            LoudnessPageRows::captionItem (s, "General", "adaptive", (float) LoudnessGuiTab::captionWidth));
        general.items.add (LoudnessPageRows::sizedItem (s, toggle (s, PARAM_BOOL_ADAPTIVE_STARTUP)));
        general.items.add (LoudnessPageRows::sizedItem (s, toggle (s, PARAM_BOOL_ADAPTIVE_EDGES)));
        // An empty item that takes the spare width and so pushes the adaptive type box to the
        // right edge.
        general.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));
        general.items.add (s.rowItem (combo (s, PARAM_INT_ADAPTIVE_TYPE), (float) adaptiveTypeWidth));

        auto& threshold = row (s);
        auto& sl = slider (s, PARAM_FLOAT_ADAPTIVE_THRESHOLD);
        // Only the suffix is set here. Whether the slider is enabled follows from bindingTable,
        // which ties it to the adaptive type.
        sl.setTextValueSuffix (juce::String::fromUTF8 (getDeltaUnit()));
        threshold.items.add (
            LoudnessPageRows::captionItem (s, "Threshold", "adaptive", (float) LoudnessGuiTab::captionWidth));
        threshold.items.add (s.rowItem (sl, 0.0f));

        auto& c = column (s);
        c.items.add (rowOf (s, general));
        c.items.add (rowOf (s, threshold));
        return c;
    }

    juce::FlexBox& getRowsAdaptiveSPL (int budget)
    {
        auto& s = surface;
        auto& c = column (s);
        // Without a budget the row is left out and the slider is disabled as well. That also
        // covers the case where updateLookaheadSlider returned early and did not set the enabled
        // state.
        if (budget > 0)
        {
            auto& lookahead = row (s);
            lookahead.items.add (floatCaption (s, PARAM_FLOAT_LOOKAHEAD_MS_V2));
            lookahead.items.add (s.rowItem (slider (s, PARAM_FLOAT_LOOKAHEAD_MS_V2), 0.0f));
            c.items.add (rowOf (s, lookahead));
        }
        else
            slider (s, PARAM_FLOAT_LOOKAHEAD_MS_V2).setEnabled (false);
        // The offset row is present with or without a budget, so this column is never empty.
        auto& offsets = row (s);
        offsets.items.add (
            LoudnessPageRows::captionItem (s, "SPL offset range", "", (float) LoudnessGuiTab::captionWidth));
        for (int index : { PARAM_FLOAT_REFERENCE_OFFSET_MIN, PARAM_FLOAT_REFERENCE_OFFSET_MAX })
        {
            slider (s, index).setTextValueSuffix (" dB");
            offsets.items.add (s.sliderItem (slider (s, index)));
        }
        c.items.add (rowOf (s, offsets));
        return c;
    }

    LoudnessGuiStandard& surface;
    juce::ComboBox typeBox;
};

//==============================================================================
class LimiterPage final : public LoudnessGuiTab::Page
{
public:
    // Lays out three rows under the visualisation: threshold with the mode box, ceiling with the
    // link button, and look-ahead. Their sliders get a usable range on each pass even when no host
    // parameter exists.
    explicit LimiterPage (LoudnessGuiStandard& s) : surface (s) {}
    int getPageId() const override { return LoudnessGuiTab::PAGE_LIMITER; }
    std::uint64_t getLayoutKey (LoudnessGuiTab&) const override
    {
        auto& s = surface;
        auto key = commonLayoutKey (s);
        // The mode selects the unit suffix and enables the link button, the link flag selects its
        // icon, and the budget decides whether the look-ahead slider gets a reset value.
        key.add (s.getParams().getInt (PARAM_INT_LIMITER_MODE))
            .add (s.getParams().getBool (PARAM_BOOL_THRESHOLD_LINK) ? 1 : 0)
            .add (s.getCommands().getLookaheadBudget());
        return key.get();
    }

    void layout (LoudnessGuiTab&, juce::Rectangle<int> bounds) override
    {
        auto& s = surface;
        auto& page = s.beginPage (false);
        page.items.add (
            juce::FlexItem (s.nextWithGroup ("Visualization")).withFlex (1.0f).withMargin (s.pageMargin));
        page.items.add (juce::FlexItem (s.nextWithGroup ("Limiter"))
                            .withMinHeight ((float) limiterGroupMinHeight)
                            .withMargin (s.pageMargin));
        page.performLayout (bounds);

        // The rows are built after the frame has been placed and in the order in which they appear
        // from top to bottom.
        auto& rows = column (s);
        rows.items.add (rowOf (s, getRowThreshold()));
        rows.items.add (rowOf (s, getRowCeiling()));
        rows.items.add (rowOf (s, getRowLookahead()));
        rows.performLayout (s.getGroupContentBounds ("Limiter", 2));
        LoudnessPageRows::setupVizRect (s, true);
    }

private:
    int mode() const { return surface.getParams().getInt (PARAM_INT_LIMITER_MODE); }

    /** Without a host parameter or a range of the store's, a limiter slider takes the page's range (the
        slider's default range would read 0 to 10 with seven decimals). */
    void ensureRange (int index, double minimum, double maximum)
    {
        auto& s = surface;
        float lo = 0.0f, hi = 0.0f, interval = 0.0f;
        // A host parameter or a stored range takes precedence and leaves the slider alone. The
        // three output values are not used; only the success of the call matters.
        if (s.getHost().getPluginProcessor().getFloatParameter (index) != nullptr ||
            s.getParams().getFloatRange (index, lo, hi, interval))
            return;
        auto& sl = slider (s, index);
        const double value = s.getParams().getFloat (index);
        // The range is widened to include the current value, which the slider would otherwise
        // clamp. With -60 to 0, a value of 3 gives -60 to 3 and a value of -72 gives -72 to 0.
        const double from = std::min (minimum, value), to = std::max (maximum, value);
        // Skips setRange when both ends already match, so repeated passes do not set up an
        // unchanged slider again.
        if (! juce::approximatelyEqual (sl.getMinimum(), from) ||
            ! juce::approximatelyEqual (sl.getMaximum(), to))
            sl.setRange (from, to, fallbackInterval);
        // Set without notification, so showing the page does not write the value back to the
        // parameter.
        sl.setValue (value, juce::dontSendNotification);
    }

    juce::FlexBox& getRowThreshold()
    {
        auto& s = surface;
        // The range is settled before the suffix and the row, so the slider never appears with its
        // default range.
        ensureRange (PARAM_FLOAT_LIMITER_THRESHOLD, limiterLevelMinimum, 0.0);
        auto& sl = slider (s, PARAM_FLOAT_LIMITER_THRESHOLD);
        sl.setTextValueSuffix (limiterSuffix (mode()));
        auto& r = row (s);
        r.items.add (floatCaption (s, PARAM_FLOAT_LIMITER_THRESHOLD));
        r.items.add (s.rowItem (sl, 0.0f));
        // The link button of the ceiling row and the gap of the look-ahead row use this same
        // width, which makes all three sliders end at the same place.
        r.items.add (s.rowItem (combo (s, PARAM_INT_LIMITER_MODE), (float) limiterModeBoxWidth));
        return r;
    }

    juce::FlexBox& getRowCeiling()
    {
        auto& s = surface;
        const bool linked = s.getParams().getBool (PARAM_BOOL_THRESHOLD_LINK);
        // The label, icon and id match those used in install, so this is the button whose click
        // handler was set there; here only its look and enabled state are updated.
        auto* link =
            s.getIconButton (PluginParams::getBoolLabel (PARAM_BOOL_THRESHOLD_LINK), "<sync_disabled>", "");
        ensureRange (PARAM_FLOAT_LIMITER_CEILING, limiterLevelMinimum, 0.0);
        auto& sl = slider (s, PARAM_FLOAT_LIMITER_CEILING);
        link->setButtonText (LoudnessGuiTab::getIconText (linked ? "<sync>" : "<sync_disabled>"));
        // The same condition on the mode that bindingTable sets for the ceiling slider: with the
        // limiter off there is nothing to link.
        link->setEnabled (mode() != 0);
        sl.setTextValueSuffix (limiterSuffix (mode()));
        auto& r = row (s);
        r.items.add (floatCaption (s, PARAM_FLOAT_LIMITER_CEILING));
        r.items.add (s.rowItem (sl, 0.0f));
        r.items.add (s.rowItem (*link, (float) limiterModeBoxWidth));
        return r;
    }

    juce::FlexBox& getRowLookahead()
    {
        auto& s = surface;
        // Complements applyHostRange below: this acts only without a host parameter, that one only
        // with it, so at most one of them sets the range.
        ensureRange (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 0.0, limiterLookaheadMaximumMs);
        auto& sl = slider (s, PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
        applyHostRange (s, PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
        // Reads the ends after the range has been set, so the reset value fits the range the
        // slider now has. The modifier makes a single click with Alt held reset the slider as a
        // double click does.
        if (s.getCommands().getLookaheadBudget() > 0)
            sl.setDoubleClickReturnValue (true,
                                          limiterLookaheadResetValue (sl.getMinimum(), sl.getMaximum()),
                                          juce::ModifierKeys::altModifier);
        sl.setTextValueSuffix (" ms");
        auto& r = row (s);
        r.items.add (floatCaption (s, PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
        r.items.add (s.rowItem (sl, 0.0f));
        // An empty item in the place where the rows above have the mode box and the link button.
        // It takes the page margin as they do, so the slider keeps the same width.
        r.items.add (LoudnessPageRows::gap ((float) limiterModeBoxWidth).withMargin (s.pageMargin));
        return r;
    }

    LoudnessGuiStandard& surface;
};
} // namespace

//==============================================================================
void install (LoudnessGuiStandard& surface)
{
    // Precondition: the surface has already made its controls, because the rules, handlers and
    // pages below all refer to them.
    LoudnessControlRules::installEnableRules (surface, bindingTable);
    auto& params = surface.getParams();
    // Each handler captures its own copy of type but reads the current output type at the time of
    // the click, so a second click on button 1 or 2 switches back to 0.
    for (int type = 0; type < 3; ++type)
        if (auto* button = surface.getSharedControls().getOutputTypeButton (type))
            button->onClick = [&surface, &params, type] {
                surface.getSharedControls().setOutputType (
                    outputTypeAfterClick (type, params.getInt (PARAM_INT_OUTPUT_TYPE)));
            };
    // Item ids are the channel index plus 1: id 1 stores channel 0. Id 0 means that nothing is
    // selected, as can happen while the list is refilled, and writes nothing.
    if (auto* box = surface.getSharedControls().getChannelIndexComboBox())
        box->onChange = [&surface, &params, box] {
            if (box->getSelectedId() > 0)
                params.setInt (PARAM_INT_CHANNEL_INDEX, box->getSelectedId() - 1, false, nullptr);
            juce::ignoreUnused (surface);
        };

    auto* link =
        surface.getIconButton (PluginParams::getBoolLabel (PARAM_BOOL_THRESHOLD_LINK), "<sync_disabled>", "");
    link->setTooltip (juce::String::fromUTF8 (PluginParams::getBoolDescription (PARAM_BOOL_THRESHOLD_LINK)));
    // Flips the stored flag instead of reading the button's toggle state. The icon follows when
    // LimiterPage lays out again, since the flag is part of its key.
    link->onClick = [&params] {
        params.setBool (
            PARAM_BOOL_THRESHOLD_LINK, ! params.getBool (PARAM_BOOL_THRESHOLD_LINK), false, nullptr);
    };

    // Constructing the pages already has effects on the surface: LoudnessPage adds its type box
    // and sets the link and reset handlers here, not at the first layout. Ownership of each page
    // passes to the surface.
    surface.setPage (0, std::make_unique<ProductPage> (surface));
    surface.setPage (1, std::make_unique<LoudnessPage> (surface));
    surface.setPage (LoudnessGuiTab::limiterTabIndex, std::make_unique<LimiterPage> (surface));
}
} // namespace LoudnessProductPages
