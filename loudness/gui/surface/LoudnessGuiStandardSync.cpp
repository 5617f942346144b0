// The control surface's synchronisation with the parameters, its control rules and the staging of the
// latency settings (see LoudnessGuiStandard.h).

#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/engine/Loudness.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace LoudnessGuiStandardSyncDetail
{
/** Floats of the leveler's times, beats and look-ahead shares: disabled when the rate mode is 2. */
constexpr int timeFloats[] = { 17, 18, 19, 20, 22, 23, 24, 25, 26, 28, 42, 43, 45, 46, 47, 49 };
/** Floats of the leveler's rates: disabled when the rate mode is 0. */
constexpr int rateFloats[] = { 40, 41 };
/** Ints of the attack and release units: disabled when the rate mode is 2. */
constexpr int timeUnitInts[] = { 4, 5 };
/** Hosts collapse a range to a point when its ends are closer than this. */
constexpr float collapsedRange = 0.01f;

/** What a bool's change does beyond its toggle. */
enum class BoolRule
{
    none,
    settingsNotice,
    equalizer,
    compensationLearn,
    rangeAuto
};

BoolRule boolRuleOf (int index) noexcept
{
    switch (index)
    {
        case PARAM_BOOL_RANGE_AUTO:
            return BoolRule::rangeAuto;
        case PARAM_BOOL_COMPENSATION_LEARN:
            return BoolRule::compensationLearn;
        case 2:  // delayCompensation
        case 8:  // miniMode
        case 10: // showThresholds
        case 14: // showStats
        case 15: // showAxis
        case 17: // showAltAxis
        case 19: // showPeakMeter
        case 31: // learnSource
        case 32: // learnTarget
        case 33: // hostBPM
        case 40: // timingLowLatency
        case 41: // channelLink
        case 62: // applyGain
        case 63: // thresholdLink
        case 65: // playCalibrationSignal
        case 83: // showHistoryPeak
        case 84: // showSpectrumPeak
        case 85: // showCompanion
            return BoolRule::settingsNotice;
        case 71: // eqUtilLpEnabled
        case 72: // eqUtilHpEnabled
            return BoolRule::equalizer;
        default:
            break;
    }
    if (index >= 42 && index <= 59) // channel-link, threshold-link and enable switches per measurement
        return BoolRule::settingsNotice;
    if (index >= 74 && index <= 81) // eqBand1Enabled .. eqBand8Enabled
        return BoolRule::equalizer;
    return BoolRule::none;
}
} // namespace LoudnessGuiStandardSyncDetail

//==============================================================================
// Relay deliveries (message thread).

void LoudnessGuiStandard::floatChanged (int index, bool, float, float)
{
    if (index < 0 || index >= numPluginParamFloats)
        return;
    // Staged edits are dropped whenever a latency-shaping setting changes, from any source.
    if (processor.getParams().isLatencyFloat (index) && discardButton != nullptr)
        discardSettings (juce::sendNotificationSync);
    floatDirty.set (static_cast<size_t> (index));
    // These two change all the time: they are shown by the next synchronisation something else asks for.
    if (index != PARAM_FLOAT_GAIN_REDUCTION && index != PARAM_FLOAT_GAIN_CHANGE_WRITE)
        requestRefresh();
}

void LoudnessGuiStandard::intChanged (int index, int, int, bool)
{
    if (index < 0 || index >= numPluginParamInts)
        return;
    intDirty.set (static_cast<size_t> (index));
    requestRefresh();
}

void LoudnessGuiStandard::boolChanged (int index, bool, bool, bool)
{
    if (index < 0 || index >= numPluginParamBools)
        return;
    boolDirty.set (static_cast<size_t> (index));
    requestRefresh();
}

void LoudnessGuiStandard::allChanged()
{
    floatDirty.set();
    intDirty.set();
    boolDirty.set();
    controls.refreshLookaheadSlider();
    requestRefresh();
}

void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    requestRefresh();
}

void LoudnessGuiStandard::requestRefresh()
{
    // The processor turns this into the editors' refresh command (coalesced per editor).
    processor.getEngine().broadcastParametersChanged();
}

void LoudnessGuiStandard::sendSettingsNotice()
{
    processor.getEngine().broadcastSettingsChanged();
}

//==============================================================================
void LoudnessGuiStandard::applyPendingParameterChanges()
{
    if (! built)
        return;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] != nullptr && tabs[i]->getCurrentTabIndex() != remembered[i])
            tabs[i]->setCurrentTabIndex (remembered[i], true);

    // Taken first: a rule that changes a parameter marks it again for the next synchronisation.
    const auto floats = floatDirty;
    const auto ints = intDirty;
    const auto bools = boolDirty;
    floatDirty.reset();
    intDirty.reset();
    boolDirty.reset();
    const auto& params = processor.getParams();
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (floats.test (static_cast<size_t> (i)))
            setFloatControl (i, params.getFloat (i));
    for (int i = 0; i < numPluginParamInts; ++i)
        if (ints.test (static_cast<size_t> (i)))
            setIntControl (i, params.getInt (i));
    for (int i = 0; i < numPluginParamBools; ++i)
        if (bools.test (static_cast<size_t> (i)))
            setBoolControl (i, params.getBool (i));

    updatePresets (false);
    updateThemes (false);
    for (int kind = 0; kind < numRangeKinds; ++kind)
        syncRangePresetCombo (kind);
}

//==============================================================================
// Control rules.

void LoudnessGuiStandard::setFloatControl (int index, float value)
{
    using LoudnessGuiStandardSyncDetail::collapsedRange;
    auto* slider = controls.sliders[static_cast<size_t> (index)].get();
    if (slider == nullptr)
        return;
    const bool ownRange =
        index == PARAM_FLOAT_MARIVANE || index == PARAM_FLOAT_MARIVANE_V2 || index == PARAM_FLOAT_MARIVANE_V3;
    auto* host = processor.getFloatParameter (index);
    if (host != nullptr && ! ownRange)
    {
        const auto range = host->getNormalisableRange();
        const double start = range.start, end = range.end, interval = range.interval;
        if (juce::approximatelyEqual (start, end) || std::abs (start - end) < collapsedRange)
        {
            slider->setRange (start, start + interval > start ? start + interval : start, interval);
            slider->setValue (value, juce::dontSendNotification);
            slider->setEnabled (false);
        }
        else
        {
            slider->setRange (start, std::max (end, start), interval);
            slider->setValue (value, juce::dontSendNotification);
        }
    }
    else if (host == nullptr)
    {
        // Without a host range: the store's override, else a range that holds the value.
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        if (processor.getParams().getFloatRange (index, min, max, interval) && max > min)
            slider->setRange (min, max, interval);
        else if (std::isfinite (value) && ! slider->getRange().contains (value) &&
                 value != slider->getMaximum())
            slider->setRange (std::min ((double) value, slider->getMinimum()),
                              std::max ((double) value, slider->getMaximum()),
                              slider->getInterval());
        slider->setValue (value, juce::dontSendNotification);
    }
    else
        slider->setValue (value, juce::dontSendNotification);

    if (ranges != nullptr)
        ranges->setRangeSliderValue (index, value);

    if (index >= PARAM_FLOAT_SOURCE_R && index <= PARAM_FLOAT_OUTPUT_B)
    {
        if (lookAndFeelManager != nullptr)
        {
            lookAndFeelManager->setColoursFromParameters (processor.getParams());
            for (int slot = 0; slot < 4; ++slot)
                lookAndFeelManager->recreateLookAndFeel (slot);
        }
        sendSettingsNotice();
    }
    else if (index == PARAM_FLOAT_MARIVANE_MIN || index == PARAM_FLOAT_MARIVANE_MAX ||
             index == PARAM_FLOAT_MAX_RANGE_POSITIVE || index == PARAM_FLOAT_MAX_RANGE_NEGATIVE)
        sendSettingsNotice();
}

void LoudnessGuiStandard::setIntControl (int index, int value)
{
    if (auto* box = controls.comboBoxes[static_cast<size_t> (index)].get())
        box->setSelectedId (controls.getItemIdForIntValue (index, value), juce::dontSendNotification);
    if (ranges != nullptr)
        ranges->onLoudnessTypeChanged (index, value);
    if (index == PARAM_INT_RATE_MODE)
        rateModeChanged (value);
    else
        sendSettingsNotice();
}

void LoudnessGuiStandard::rateModeChanged (int mode)
{
    using namespace LoudnessGuiStandardSyncDetail;
    for (int i : timeFloats)
        if (auto& s = controls.sliders[static_cast<size_t> (i)])
            s->setEnabled (mode != 2);
    for (int i : timeUnitInts)
        if (auto& b = controls.comboBoxes[static_cast<size_t> (i)])
            b->setEnabled (mode != 2);
    for (int i : rateFloats)
        if (auto& s = controls.sliders[static_cast<size_t> (i)])
            s->setEnabled (mode != 0);
    sendSettingsNotice();
}

void LoudnessGuiStandard::setBoolControl (int index, bool value)
{
    using LoudnessGuiStandardSyncDetail::BoolRule;
    if (auto& toggle = controls.toggleButtons[static_cast<size_t> (index)])
        toggle->setToggleState (value, juce::dontSendNotification);
    switch (LoudnessGuiStandardSyncDetail::boolRuleOf (index))
    {
        case BoolRule::rangeAuto:
            if (ranges != nullptr)
                ranges->onRangeAutoChanged (index, value);
            for (int i = PARAM_FLOAT_LOUDNESS_MIN; i <= PARAM_FLOAT_SAMPLE_MAX; ++i)
                if (auto& s = controls.sliders[static_cast<size_t> (i)])
                    s->setEnabled (! value);
            sendSettingsNotice();
            return;
        case BoolRule::compensationLearn:
            if (auto& s = controls.sliders[PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB])
                s->setEnabled (! value);
            sendSettingsNotice();
            return;
        case BoolRule::equalizer:
            updateEqualizerControlsEnabled();
            sendSettingsNotice();
            return;
        case BoolRule::settingsNotice:
            sendSettingsNotice();
            return;
        case BoolRule::none:
            return;
    }
}

void LoudnessGuiStandard::updateEqualizerControlsEnabled()
{
    const auto& params = processor.getParams();
    auto enable = [this] (std::initializer_list<int> floats, int intIndex, bool on) {
        for (int f : floats)
            if (auto& s = controls.sliders[static_cast<size_t> (f)])
                s->setEnabled (on);
        if (auto& b = controls.comboBoxes[static_cast<size_t> (intIndex)])
            b->setEnabled (on);
    };
    enable ({ 163, 165 }, 54, params.getBool (71));
    enable ({ 164, 166 }, 55, params.getBool (72));
    for (int band = 1; band <= 8; ++band)
        enable ({ 166 + band, 174 + band, 182 + band }, 55 + band, params.getBool (73 + band));
}

//==============================================================================
// Settings staging.

void LoudnessGuiStandard::installStagingHandlers()
{
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (controls.isStagedFloat (i))
            if (auto& s = controls.sliders[static_cast<size_t> (i)])
                s->onValueChange = [this] { checkStagedSettings(); };
    for (int i = 0; i < numPluginParamInts; ++i)
        if (controls.isStagedInt (i))
            if (auto& b = controls.comboBoxes[static_cast<size_t> (i)])
                b->onChange = [this] { checkStagedSettings(); };
    for (int i = 0; i < numPluginParamBools; ++i)
        if (controls.isStagedBool (i))
            if (auto& t = controls.toggleButtons[static_cast<size_t> (i)])
                t->onClick = [this] { checkStagedSettings(); };
}

void LoudnessGuiStandard::checkStagedSettings()
{
    if (applyButton == nullptr || discardButton == nullptr)
        return;
    const auto& params = processor.getParams();
    bool differs = false;
    for (int i = 0; i < numPluginParamFloats && ! differs; ++i)
        if (controls.isStagedFloat (i))
            if (auto& s = controls.sliders[static_cast<size_t> (i)])
            {
                const float shown = static_cast<float> (s->getValue());
                const float stored = params.getFloat (i);
                differs = std::isnan (shown) || std::isnan (stored) ||
                          (shown != stored && std::abs (shown - stored) >= stagingTolerance);
            }
    for (int i = 0; i < numPluginParamInts && ! differs; ++i)
        if (controls.isStagedInt (i) && controls.comboBoxes[static_cast<size_t> (i)] != nullptr)
            differs = controls.getIntControlValue (i) != params.getInt (i);
    for (int i = 0; i < numPluginParamBools && ! differs; ++i)
        if (controls.isStagedBool (i))
            if (auto& t = controls.toggleButtons[static_cast<size_t> (i)])
                differs = t->getToggleState() != params.getBool (i);
    if (differs != discardButton->isEnabled())
    {
        discardButton->setEnabled (differs);
        applyButton->setEnabled (differs);
    }
    updateLayout();
}

void LoudnessGuiStandard::applySettings()
{
    auto& params = processor.getParams();
    // The staged values first, so the reloaded file and the new optimisation see them.
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (controls.isStagedFloat (i))
            if (auto& s = controls.sliders[static_cast<size_t> (i)])
                params.setFloat (i, false, nullptr, static_cast<float> (s->getValue()));
    for (int i = 0; i < numPluginParamInts; ++i)
        if (controls.isStagedInt (i) && controls.comboBoxes[static_cast<size_t> (i)] != nullptr)
            params.setInt (i, controls.getIntControlValue (i), false, nullptr);
    for (int i = 0; i < numPluginParamBools; ++i)
        if (controls.isStagedBool (i))
            if (auto& t = controls.toggleButtons[static_cast<size_t> (i)])
                params.setBool (i, t->getToggleState(), false, nullptr);
    processor.reloadAudioFile();
    processor.getEngine().resetOptimization();
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}

void LoudnessGuiStandard::discardSettings (juce::NotificationType notification)
{
    // The controls are set silently and checked once at the end (a check per control would lay the
    // surface out once per staged control).
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (controls.isStagedFloat (i))
            if (auto& s = controls.sliders[static_cast<size_t> (i)])
                s->setValue (processor.getParams().getFloat (i), juce::dontSendNotification);
    for (int i = 0; i < numPluginParamInts; ++i)
        if (controls.isStagedInt (i))
            if (auto& b = controls.comboBoxes[static_cast<size_t> (i)])
                b->setSelectedId (controls.getItemIdForIntValue (i, processor.getParams().getInt (i)),
                                  juce::dontSendNotification);
    for (int i = 0; i < numPluginParamBools; ++i)
        if (controls.isStagedBool (i))
            if (auto& t = controls.toggleButtons[static_cast<size_t> (i)])
                t->setToggleState (processor.getParams().getBool (i), juce::dontSendNotification);
    if (notification != juce::dontSendNotification)
        checkStagedSettings();
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}
