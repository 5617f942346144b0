// The control surface's synchronisation with the parameters and the staging of the latency settings
// (see LoudnessGuiStandard.h). What a parameter's change does to its controls is the controls' bindings'
// and the control rules' (LoudnessControlRules); the surface takes the marks, runs them and follows the
// presets.

#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"

#include <algorithm>

//==============================================================================
// Relay deliveries and engine notices (message thread).

void LoudnessGuiStandard::parameterDelivered (PluginParamRef ref)
{
    // Staged edits are dropped whenever a latency-shaping setting changes, from any source.
    if (ref.kind == PluginParamKind::floatParam && getParams().isLatencyFloat (ref.index) &&
        discardButton != nullptr)
        discardSettings (juce::sendNotificationSync);
}

void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    // What the pages show of the analysis follows at the next synchronisation.
    requestRefresh();
}

void LoudnessGuiStandard::requestRefresh()
{
    controls.getBindings().requestFlush();
}

int LoudnessGuiStandard::getNumRefreshRequests() const noexcept
{
    return controls.getBindings().getNumFlushRequests();
}

void LoudnessGuiStandard::requestLayout()
{
    layoutCall.request();
}

bool LoudnessGuiStandard::isFloatDirty (int index) const
{
    return controls.getBindings().isMarked (floatParam (index));
}

bool LoudnessGuiStandard::isIntDirty (int index) const
{
    return controls.getBindings().isMarked (intParam (index));
}

bool LoudnessGuiStandard::isBoolDirty (int index) const
{
    return controls.getBindings().isMarked (boolParam (index));
}

//==============================================================================
void LoudnessGuiStandard::applyPendingParameterChanges()
{
    if (! built)
        return;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] != nullptr && tabs[i]->getCurrentTabIndex() != remembered[i])
            tabs[i]->setCurrentTabIndex (remembered[i], true);

    // Every marked parameter through its control rule, then the enable rules that read it.
    const auto applied = controls.getBindings().flush();

    // The preset, theme and range boxes follow the values: with nothing changed since the last
    // synchronisation (and no list reloaded, no choice pending) their matches cannot have changed, and
    // a search validates and compares every entry of its list.
    const bool rangeChoicePending =
        std::any_of (rangePending.begin(), rangePending.end(), [] (bool b) { return b; });
    if (! applied.none() || presetMatchStale || presetPending || themePending || rangeChoicePending)
    {
        presetMatchStale = false;
        updatePresets (false);
        updateThemes (false);
        for (int kind = 0; kind < numRangeKinds; ++kind)
            syncRangePresetCombo (kind);
    }
    if (onSynchronised)
        onSynchronised();
}

//==============================================================================
// Settings staging: the staged controls' bindings hold the edits.

void LoudnessGuiStandard::checkStagedSettings()
{
    if (applyButton == nullptr || discardButton == nullptr)
        return;
    const bool differs = controls.getBindings().anyStagedDiffers();
    if (differs != discardButton->isEnabled())
    {
        discardButton->setEnabled (differs);
        applyButton->setEnabled (differs);
    }
    updateLayout();
}

void LoudnessGuiStandard::applySettings()
{
    // The staged values first, so the reloaded file and the new optimisation see them.
    controls.getBindings().writeStaged();
    host->reloadAudioFile();
    getCommands().resetOptimization();
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}

void LoudnessGuiStandard::discardSettings (juce::NotificationType notification)
{
    // The controls are set silently and checked once at the end (a check per control would lay the
    // surface out once per staged control).
    controls.getBindings().showStaged();
    if (notification != juce::dontSendNotification)
        checkStagedSettings();
    if (discardButton != nullptr)
        discardButton->setEnabled (false);
    if (applyButton != nullptr)
        applyButton->setEnabled (false);
}
