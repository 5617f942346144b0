/*
 * Turns one applied parameter into the follow-up work its controls need. Installing hands the
 * enable rules to the controls' bindings, then gives the surface a closure that receives each
 * applied parameter. From there the value is read from the store and passed to the setter of its
 * kind. That setter refreshes the parameter's other bindings, writes its own widget without
 * notification, runs the side effects of special indices and asks the layout test whether to
 * request a layout. The constant tables at the top feed both the rules and that test, and the
 * rules object itself holds just a reference to the surface.
 */
#include "loudness/gui/pages/LoudnessControlRules.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"

#include <algorithm>
#include <cmath>

namespace LoudnessControlRulesDetail
{
//==============================================================================
// The binding table.

using EnableRule = LoudnessControlRules::EnableRule;

/** The leveler's times, beats and look-ahead shares and their unit boxes: not while only the rates set
    the ballistics (rate mode 2). */
constexpr PluginParamCondition unlessRatesOnly = whenNot (PARAM_INT_RATE_MODE, 2);
/** The leveler's rates: not while only the times do (rate mode 0). */
constexpr PluginParamCondition unlessTimesOnly = whenNot (PARAM_INT_RATE_MODE, 0);
/** The visual range values: set by hand only. */
constexpr PluginParamCondition unlessRangeAuto = whenOff (PARAM_BOOL_RANGE_AUTO);

// clang-format off
const std::vector<EnableRule> enableRules = {
    { floatParam (PARAM_FLOAT_ATTACK), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_MS), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_BEATS_NUM), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_BEATS_DEN), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_MS), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_BEATS_NUM), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_BEATS_DEN), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_HOLD), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_HOLD_MS), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_HOLD), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_HOLD_MS), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT), { unlessRatesOnly } },
    { intParam (PARAM_INT_ATTACK_UNITS), { unlessRatesOnly } },
    { intParam (PARAM_INT_RELEASE_UNITS), { unlessRatesOnly } },
    { floatParam (PARAM_FLOAT_ATTACK_RATE), { unlessTimesOnly } },
    { floatParam (PARAM_FLOAT_RELEASE_RATE), { unlessTimesOnly } },

    { floatParam (PARAM_FLOAT_LOUDNESS_MIN), { unlessRangeAuto } },
    { floatParam (PARAM_FLOAT_LOUDNESS_MAX), { unlessRangeAuto } },
    { floatParam (PARAM_FLOAT_DELTA_MIN), { unlessRangeAuto } },
    { floatParam (PARAM_FLOAT_DELTA_MAX), { unlessRangeAuto } },
    { floatParam (PARAM_FLOAT_SAMPLE_MIN), { unlessRangeAuto } },
    { floatParam (PARAM_FLOAT_SAMPLE_MAX), { unlessRangeAuto } },

    { floatParam (PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), { whenOff (PARAM_BOOL_COMPENSATION_LEARN) } },

    { floatParam (PARAM_FLOAT_EQ_UTIL_LP_FREQ), { whenOn (PARAM_BOOL_EQ_UTIL_LP_ENABLED) } },
    { floatParam (PARAM_FLOAT_EQ_UTIL_LP_Q), { whenOn (PARAM_BOOL_EQ_UTIL_LP_ENABLED) } },
    { intParam (PARAM_INT_EQ_UTIL_LP_SLOPE), { whenOn (PARAM_BOOL_EQ_UTIL_LP_ENABLED) } },
    { floatParam (PARAM_FLOAT_EQ_UTIL_HP_FREQ), { whenOn (PARAM_BOOL_EQ_UTIL_HP_ENABLED) } },
    { floatParam (PARAM_FLOAT_EQ_UTIL_HP_Q), { whenOn (PARAM_BOOL_EQ_UTIL_HP_ENABLED) } },
    { intParam (PARAM_INT_EQ_UTIL_HP_SLOPE), { whenOn (PARAM_BOOL_EQ_UTIL_HP_ENABLED) } },
};

/** Per equalizer band (1 to 8): its switch, and its type, frequency, gain and Q controls. */
struct EqualizerBand
{
    // Plain indices whose kinds differ: enabled is a bool index, type an int index, and freq, gain
    // and q are float indices. An index has a meaning only together with its kind, so wrap each
    // with the matching boolParam, intParam or floatParam.
    int enabled, type, freq, gain, q;
};
// Three places loop over this table: the rules built at install, the equalizer switch test and the
// refresh of the enabled states. The columns follow the field order of EqualizerBand, and as every
// field is an int the compiler won't notice two swapped columns.
constexpr EqualizerBand equalizerBands[] = {
    { PARAM_BOOL_EQ_BAND1_ENABLED, PARAM_INT_EQ_BAND1_TYPE, PARAM_FLOAT_EQ_BAND1_FREQ, PARAM_FLOAT_EQ_BAND1_GAIN, PARAM_FLOAT_EQ_BAND1_Q },
    { PARAM_BOOL_EQ_BAND2_ENABLED, PARAM_INT_EQ_BAND2_TYPE, PARAM_FLOAT_EQ_BAND2_FREQ, PARAM_FLOAT_EQ_BAND2_GAIN, PARAM_FLOAT_EQ_BAND2_Q },
    { PARAM_BOOL_EQ_BAND3_ENABLED, PARAM_INT_EQ_BAND3_TYPE, PARAM_FLOAT_EQ_BAND3_FREQ, PARAM_FLOAT_EQ_BAND3_GAIN, PARAM_FLOAT_EQ_BAND3_Q },
    { PARAM_BOOL_EQ_BAND4_ENABLED, PARAM_INT_EQ_BAND4_TYPE, PARAM_FLOAT_EQ_BAND4_FREQ, PARAM_FLOAT_EQ_BAND4_GAIN, PARAM_FLOAT_EQ_BAND4_Q },
    { PARAM_BOOL_EQ_BAND5_ENABLED, PARAM_INT_EQ_BAND5_TYPE, PARAM_FLOAT_EQ_BAND5_FREQ, PARAM_FLOAT_EQ_BAND5_GAIN, PARAM_FLOAT_EQ_BAND5_Q },
    { PARAM_BOOL_EQ_BAND6_ENABLED, PARAM_INT_EQ_BAND6_TYPE, PARAM_FLOAT_EQ_BAND6_FREQ, PARAM_FLOAT_EQ_BAND6_GAIN, PARAM_FLOAT_EQ_BAND6_Q },
    { PARAM_BOOL_EQ_BAND7_ENABLED, PARAM_INT_EQ_BAND7_TYPE, PARAM_FLOAT_EQ_BAND7_FREQ, PARAM_FLOAT_EQ_BAND7_GAIN, PARAM_FLOAT_EQ_BAND7_Q },
    { PARAM_BOOL_EQ_BAND8_ENABLED, PARAM_INT_EQ_BAND8_TYPE, PARAM_FLOAT_EQ_BAND8_FREQ, PARAM_FLOAT_EQ_BAND8_GAIN, PARAM_FLOAT_EQ_BAND8_Q },
};

/** Floats whose change lays the surface out again (besides the theme colours, which rebuild the
    look-and-feels first). */
constexpr int layoutFloats[] = {
    PARAM_FLOAT_MARIVANE_MIN, PARAM_FLOAT_MARIVANE_MAX, PARAM_FLOAT_MAX_RANGE_POSITIVE, PARAM_FLOAT_MAX_RANGE_NEGATIVE,
};

/** Bools whose change lays the surface out again (besides the switches of the enable rules: the range
    automation, the learned compensation and the equalizer's switches, which all do). */
constexpr int layoutBools[] = {
    PARAM_BOOL_DELAY_COMPENSATION, PARAM_BOOL_MINI_MODE, PARAM_BOOL_SHOW_THRESHOLDS, PARAM_BOOL_SHOW_STATS,
    PARAM_BOOL_SHOW_AXIS, PARAM_BOOL_SHOW_ALT_AXIS, PARAM_BOOL_SHOW_PEAK_METER, PARAM_BOOL_LEARN_SOURCE,
    PARAM_BOOL_LEARN_TARGET, PARAM_BOOL_HOST_BPM, PARAM_BOOL_TIMING_LOW_LATENCY, PARAM_BOOL_CHANNEL_LINK,
    PARAM_BOOL_APPLY_GAIN, PARAM_BOOL_THRESHOLD_LINK, PARAM_BOOL_PLAY_CALIBRATION_SIGNAL,
    PARAM_BOOL_SHOW_HISTORY_PEAK, PARAM_BOOL_SHOW_SPECTRUM_PEAK, PARAM_BOOL_SHOW_COMPANION,
};
/** The channel-link, threshold-link and enable switches of every measurement. */
constexpr int firstMeasurementSwitch = PARAM_BOOL_CHANNEL_LINK_MOMENTARY;
// Both ends are inclusive in laysOut, which compares indices against them. The pair therefore
// relies on the order of the bool ids: an id placed between the two counts as a measurement switch
// and asks for a layout.
constexpr int lastMeasurementSwitch = PARAM_BOOL_ENABLE_INTEGRATED;
// clang-format on

/** The theme colour components. */
constexpr bool isColourFloat (int index) noexcept
{
    // An inclusive test on consecutive float ids. It holds as long as the colour components stay
    // together, from the source's red to the output's blue, with no other parameter among them.
    return index >= PARAM_FLOAT_SOURCE_R && index <= PARAM_FLOAT_OUTPUT_B;
}

/** The Marivane gains: their slider's range is the page's (see LoudnessPageRows). */
constexpr bool keepsItsOwnRange (int index) noexcept
{
    // For these indices setFloatControl writes the value and leaves the slider's range alone, even
    // though a host parameter exists.
    return index == PARAM_FLOAT_MARIVANE || index == PARAM_FLOAT_MARIVANE_V2 ||
           index == PARAM_FLOAT_MARIVANE_V3;
}

// Covers the two utility filter switches, which have no row in the band table, and the switch of
// each band. It decides both the refresh of the enabled states and the layout request.
bool isEqualizerSwitch (int boolIndex) noexcept
{
    if (boolIndex == PARAM_BOOL_EQ_UTIL_LP_ENABLED || boolIndex == PARAM_BOOL_EQ_UTIL_HP_ENABLED)
        return true;
    return std::any_of (std::begin (equalizerBands),
                        std::end (equalizerBands),
                        [boolIndex] (const auto& band) { return band.enabled == boolIndex; });
}

/** Hosts collapse a range to a point when its ends are closer than this. */
constexpr float collapsedRange = 0.01f;
} // namespace LoudnessControlRulesDetail

//==============================================================================
void LoudnessControlRules::installEnableRules (LoudnessGuiStandard& surface,
                                               const std::vector<EnableRule>& table)
{
    // A control without a binding is skipped, so a table may name parameters that this surface has
    // no control for. The lookup happens now, so the bindings must exist before the rules are
    // installed.
    for (const auto& rule : table)
        if (auto* binding = surface.getControls().getBinding (rule.control))
            binding->setEnableRule (rule.when);
}

// Installs the fixed table first, then the generated equalizer rules, and sets the surface's rule
// closure last.
void LoudnessControlRules::install (LoudnessGuiStandard& surface)
{
    installEnableRules (surface, LoudnessControlRulesDetail::enableRules);
    // Expands each band into four rules that share one condition. Band 1, for example, has its
    // type, frequency, gain and Q enabled while its switch is on, and the eight bands give 32
    // rules.
    std::vector<EnableRule> bands;
    for (const auto& band : LoudnessControlRulesDetail::equalizerBands)
        for (const auto control :
             { intParam (band.type), floatParam (band.freq), floatParam (band.gain), floatParam (band.q) })
            bands.push_back ({ control, { whenOn (band.enabled) } });
    installEnableRules (surface, bands);

    // The closure holds the shared pointer, so the rules object lives as long as the closure or a
    // copy of it. The object refers back to the surface and must not be used after the surface is
    // gone.
    auto rules = std::make_shared<LoudnessControlRules> (surface);
    surface.applyControlRule = [rules] (PluginParamRef ref) { rules->apply (ref); };
}

// A pure lookup by kind and index: it reads constants and no surface state, and the setters call
// it as their last question.
bool LoudnessControlRules::laysOut (PluginParamRef ref) noexcept
{
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            return LoudnessControlRulesDetail::isColourFloat (ref.index) ||
                   std::find (std::begin (LoudnessControlRulesDetail::layoutFloats),
                              std::end (LoudnessControlRulesDetail::layoutFloats),
                              ref.index) != std::end (LoudnessControlRulesDetail::layoutFloats);
        case PluginParamKind::intParam:
            // Every int: the rate mode through its rule, any other at once.
            return true;
        case PluginParamKind::boolParam:
            // The range automation and the learned compensation are named here because layoutBools
            // leaves them out; the equalizer and measurement switches come from their own tests.
            return ref.index == PARAM_BOOL_RANGE_AUTO || ref.index == PARAM_BOOL_COMPENSATION_LEARN ||
                   LoudnessControlRulesDetail::isEqualizerSwitch (ref.index) ||
                   (ref.index >= LoudnessControlRulesDetail::firstMeasurementSwitch &&
                    ref.index <= LoudnessControlRulesDetail::lastMeasurementSwitch) ||
                   std::find (std::begin (LoudnessControlRulesDetail::layoutBools),
                              std::end (LoudnessControlRulesDetail::layoutBools),
                              ref.index) != std::end (LoudnessControlRulesDetail::layoutBools);
    }
    // Reached for a kind outside the three cases, which asks for no layout.
    return false;
}

// The reference carries a kind and an index but no value. The value is read from the store at this
// moment, so the control shows the state at the time of applying and not that of an earlier
// change.
void LoudnessControlRules::apply (PluginParamRef ref)
{
    const auto& params = surface.getParams();
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            setFloatControl (ref.index, params.getFloat (ref.index));
            return;
        case PluginParamKind::intParam:
            setIntControl (ref.index, params.getInt (ref.index));
            return;
        case PluginParamKind::boolParam:
            setBoolControl (ref.index, params.getBool (ref.index));
            return;
    }
}

// A parameter can have several bindings, for example the same value shown in a second place. The
// one getBinding returns is left out, because the calling setter writes that widget itself with
// extra range or item handling. Without such a binding, all the bindings found are shown here.
void LoudnessControlRules::showBindings (PluginParamRef ref)
{
    auto& controls = surface.getControls();
    auto* own = controls.getBinding (ref);
    for (auto* binding : controls.getBindings().find (ref))
        if (binding != own)
            binding->showValue (surface.getParams());
}

//==============================================================================
void LoudnessControlRules::setFloatControl (int index, float value)
{
    // The index goes into the slider array unchecked, so it must be a valid float index. An empty
    // slot means the slider was not created; the range slider, colours and layout are still
    // handled below.
    auto& controls = surface.getControls();
    showBindings (floatParam (index));
    if (auto* slider = controls.sliders[static_cast<size_t> (index)].get())
    {
        auto* host = surface.getHost().getPluginProcessor().getFloatParameter (index);
        if (host != nullptr && ! LoudnessControlRulesDetail::keepsItsOwnRange (index))
        {
            // The range is set before the value in each branch. A JUCE slider clamps a value to
            // its current range, so the other order would cut a new value to the old limits.
            const auto range = host->getNormalisableRange();
            const double start = range.start, end = range.end, interval = range.interval;
            // Ends of -20 and -19.995 are 0.005 apart, less than 0.01, and count as collapsed. The
            // absolute difference catches close ends in reversed order too.
            if (juce::approximatelyEqual (start, end) ||
                std::abs (start - end) < LoudnessControlRulesDetail::collapsedRange)
            {
                // Widens a collapsed range by one interval: start -20 with interval 0.1 gives -20
                // to -19.9. With an interval of zero the end stays at the start.
                slider->setRange (start, start + interval > start ? start + interval : start, interval);
                slider->setValue (value, juce::dontSendNotification);
                slider->setEnabled (false);
            }
            else
            {
                // A reversed range, say 5 to 3, becomes 5 to 5, so the slider never receives an
                // end below its start.
                slider->setRange (start, std::max (end, start), interval);
                slider->setValue (value, juce::dontSendNotification);
            }
        }
        else if (host == nullptr)
        {
            // Without a host range: the store's override, else a range that holds the value.
            float min = 0.0f, max = 0.0f, step = 0.0f;
            // An override counts only when its maximum lies above its minimum. Otherwise the
            // present range is stretched to take the value in: 0 to 10 with value 12 becomes 0 to
            // 12. A JUCE Range excludes its end, hence the separate comparison with the maximum,
            // and a value that isn't finite leaves the range as it is.
            if (surface.getParams().getFloatRange (index, min, max, step) && max > min)
                slider->setRange (min, max, step);
            else if (std::isfinite (value) && ! slider->getRange().contains (value) &&
                     value != slider->getMaximum())
                slider->setRange (std::min ((double) value, slider->getMinimum()),
                                  std::max ((double) value, slider->getMaximum()),
                                  slider->getInterval());
            slider->setValue (value, juce::dontSendNotification);
        }
        else
            slider->setValue (value, juce::dontSendNotification);
    }

    // Every float index is passed on, whether or not it has a slider of its own; the ranges object
    // sorts out which ones concern it.
    if (auto* ranges = surface.getRanges())
        ranges->setRangeSliderValue (index, value);

    if (LoudnessControlRulesDetail::isColourFloat (index))
        if (auto* manager = surface.getLookAndFeelManager())
        {
            // One changed component hands the whole store to the manager and recreates every slot.
            // The colours go in first, so that the look-and-feels are rebuilt after the manager
            // has the new ones.
            manager->setColoursFromParameters (surface.getParams());
            for (int slot = 0; slot < PluginLookAndFeelManager::numColourSlots; ++slot)
                manager->recreateLookAndFeel (slot);
        }
    // Requested last, when range, value and look-and-feels are already up to date.
    if (laysOut (floatParam (index)))
        surface.requestLayout();
}

void LoudnessControlRules::setIntControl (int index, int value)
{
    auto& controls = surface.getControls();
    showBindings (intParam (index));
    // The value is translated to an item ID because JUCE reserves ID 0 for "nothing selected", so
    // a parameter value of 0 could not serve as its own ID. Selecting without notification keeps
    // this update from being taken for a user's choice.
    if (auto* box = controls.comboBoxes[static_cast<size_t> (index)].get())
        box->setSelectedId (controls.getItemIdForIntValue (index, value), juce::dontSendNotification);
    if (auto* ranges = surface.getRanges())
        ranges->onLoudnessTypeChanged (index, value);
    // The rate mode requests its layout inside rateModeChanged, so the else keeps it from asking
    // twice.
    if (index == PARAM_INT_RATE_MODE)
        rateModeChanged (value);
    else if (laysOut (intParam (index)))
        surface.requestLayout();
}

// The argument is left unnamed: applyEnableRules is told which parameter changed and not its
// value, so passing a different number here has no influence on the enabled states.
void LoudnessControlRules::rateModeChanged (int)
{
    // The mode's controls carry their rules (the binding table); the binding set applies them with the
    // mode, and here for a mode applied by hand.
    const auto mode = intParam (PARAM_INT_RATE_MODE);
    // With mode 2 the times are disabled and the rates enabled, with mode 0 it is the other way
    // round, and with mode 1 both conditions hold and both groups are enabled.
    surface.getControls().getBindings().applyEnableRules (&mode);
    surface.requestLayout();
}

// Same order as the other setters: further bindings, own widget, side effects, layout request.
void LoudnessControlRules::setBoolControl (int index, bool value)
{
    auto& controls = surface.getControls();
    showBindings (boolParam (index));
    if (auto& toggle = controls.toggleButtons[static_cast<size_t> (index)])
        toggle->setToggleState (value, juce::dontSendNotification);
    if (index == PARAM_BOOL_RANGE_AUTO)
        if (auto* ranges = surface.getRanges())
            ranges->onRangeAutoChanged (index, value);
    // Any one of these switches refreshes the enabled states of all equalizer controls, not just
    // those of the band that changed.
    if (LoudnessControlRulesDetail::isEqualizerSwitch (index))
        updateEqualizerControlsEnabled();
    if (laysOut (boolParam (index)))
        surface.requestLayout();
}

void LoudnessControlRules::updateEqualizerControlsEnabled()
{
    auto& bindings = surface.getControls().getBindings();
    // The two utility switches come first, then the band switches below, one pass per switch. The
    // casts make the list one of plain ints, as boolParam takes an index.
    for (const int index : { (int) PARAM_BOOL_EQ_UTIL_LP_ENABLED, (int) PARAM_BOOL_EQ_UTIL_HP_ENABLED })
    {
        const auto ref = boolParam (index);
        bindings.applyEnableRules (&ref);
    }
    for (const auto& band : LoudnessControlRulesDetail::equalizerBands)
    {
        const auto ref = boolParam (band.enabled);
        bindings.applyEnableRules (&ref);
    }
}
