/*
 * Links two parameters, the channel index and the output type, to controls that several pages can
 * show. A user's choice goes from the control to the parameter; in the other direction
 * fillChannelComboBox and syncOutputTypeButtons set the controls without notification, so
 * following a parameter never writes it back. build creates everything, and the other two
 * directions rely on its order: the controls exist before they are filled.
 */
#include "loudness/gui/surface/LoudnessSurfaceSharedControls.h"

#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/components/PluginGuiParameterComponents.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"

LoudnessSurfaceSharedControls::LoudnessSurfaceSharedControls (PluginParams& paramsToUse,
                                                              LoudnessEditorCommands& commandsToUse,
                                                              juce::Component& surfaceToUse)
    : params (paramsToUse),
      commands (commandsToUse),
      surface (surfaceToUse)
{}

LoudnessSurfaceSharedControls::~LoudnessSurfaceSharedControls() = default;

void LoudnessSurfaceSharedControls::build()
{
    channelIndexBox = PluginGuiParameterComponents::createDefaultComboBox();
    channelIndexBox->setName ("Channel index combo box");
    channelIndexBox->setTooltip (
        juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_CHANNEL_INDEX)));
    // Item ids are channel indices + 1, because JUCE reserves id 0 for "nothing selected".
    // Choosing the third channel gives id 3 and writes 2; an empty selection writes nothing.
    channelIndexBox->onChange = [this] {
        if (channelIndexBox->getSelectedId() > 0)
            params.setInt (PARAM_INT_CHANNEL_INDEX, channelIndexBox->getSelectedId() - 1, false, nullptr);
    };
    surface.addChildComponent (*channelIndexBox);
    fillChannelComboBox();

    constexpr int outputTypeRadioGroup = 2;
    for (int type = 0; type < 3; ++type)
    {
        auto& button = outputTypeButtons[static_cast<size_t> (type)];
        button = std::make_unique<juce::ToggleButton> (juce::String::fromUTF8 (getOutputTypeText (type)));
        button->setTooltip (juce::String::fromUTF8 (PluginParams::getIntDescription (PARAM_INT_OUTPUT_TYPE)));
        button->changeWidthToFitText();
        button->setRadioGroupId (outputTypeRadioGroup, juce::dontSendNotification);
        // When the radio group turns a button off, that button reports a click too. The
        // toggle-state test lets only the button that was turned on write its type.
        button->onClick = [this, type] {
            if (outputTypeButtons[static_cast<size_t> (type)]->getToggleState())
                setOutputType (type);
        };
        surface.addChildComponent (*button);
    }
    syncOutputTypeButtons (params.getInt (PARAM_INT_OUTPUT_TYPE));
}

void LoudnessSurfaceSharedControls::hide()
{
    for (auto& button : outputTypeButtons)
        if (button != nullptr)
            button->setVisible (false);
    if (channelIndexBox != nullptr)
        channelIndexBox->setVisible (false);
}

void LoudnessSurfaceSharedControls::fillChannelComboBox()
{
    if (channelIndexBox == nullptr)
        return;
    // Without notification: refilling must not write the channel index.
    channelIndexBox->clear (juce::dontSendNotification);
    const auto names = commands.getChannelNames();
    for (int i = 0; i < names.size(); ++i)
        channelIndexBox->addItem (names[i], i + 1);
    // An index beyond the list selects the last channel: a stored 5 with two names gives min (5,
    // 1) + 1 = id 2, while the parameter keeps its 5. With no names the box stays empty.
    if (! names.isEmpty())
        channelIndexBox->setSelectedId (std::min (params.getInt (PARAM_INT_CHANNEL_INDEX), names.size() - 1) +
                                            1,
                                        juce::dontSendNotification);
}

void LoudnessSurfaceSharedControls::setOutputType (int type)
{
    params.setInt (PARAM_INT_OUTPUT_TYPE, type, false, nullptr);
    // The parameter is read back, so the toggles show what it holds and not what was asked for.
    syncOutputTypeButtons (params.getInt (PARAM_INT_OUTPUT_TYPE));
}

void LoudnessSurfaceSharedControls::syncOutputTypeButtons (int type)
{
    // All three must exist, as the loop below uses them unchecked. A type outside 0 to 2 turns
    // every toggle off.
    for (const auto& button : outputTypeButtons)
        if (button == nullptr)
            return;
    for (size_t i = 0; i < outputTypeButtons.size(); ++i)
        outputTypeButtons[i]->setToggleState ((int) i == type, juce::dontSendNotification);
}
