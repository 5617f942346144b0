#pragma once

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/components/PluginParameterAttachments.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class PluginAudioProcessor;

/** One editor control per plug-in parameter: a slider per float, a combo box per int and a toggle
    button per bool, each optionally bound to its host parameter by a JUCE parameter attachment. It
    knows nothing of layout: the owner creates the sliders, places every control and decides per
    parameter how a control is attached.

    Attachment modes (the result of an attachment filter for a parameter index):
    - 0: no attachment;
    - 1: initialise only: the control takes the host parameter's range, value texts and current value,
      then the attachment is dropped, so moving the control changes nothing on the host side;
    - 2 (any other non-zero value): bound both ways: a host change moves the control and a control
      change reaches the host once.
    Only parameters registered with the host can be attached.

    Combo boxes list their items in value order: item n (1-based) stands for the n-th integer of the
    parameter's range, whatever the range starts at; the attachment spreads the range evenly over the
    items, so a host parameter's box holds exactly one item per integer of its range.

    Attachments are declared after the controls, so no attachment outlives its control.
    Threads: [message]. */
class PluginGuiParameterComponents : private PluginParamsRelayListener
{
public:
    /** What an int parameter's combo box lists. */
    struct IntChoices
    {
        juce::StringArray choices;    ///< item texts in value order
        juce::String noSelectionText; ///< text shown with nothing selected; empty keeps "default"
        bool highlight = false;       ///< the box carries the property "highlight"
    };

    /** Mode of an attachment for a parameter index; an empty filter stands for mode 2. */
    using AttachmentFilter = std::function<int (int index)>;

    static constexpr int attachNone = 0;
    static constexpr int attachInitialiseOnly = 1;
    static constexpr int attachBound = 2;

    /** Creates the toggle buttons (added to `parent` when given); with createAttachmentsNow, attaches
        them at once (no slider or combo box exists yet). [message] */
    PluginGuiParameterComponents (PluginAudioProcessor& processor,
                                  juce::Component* parent,
                                  bool createAttachmentsNow);
    ~PluginGuiParameterComponents() override;

    /** The choice record of int parameter `intIndex`; the defaults outside 0..74. [any] */
    [[nodiscard]] static IntChoices getIntChoices (int intIndex);

    /** A combo box set up as every parameter box: mouse-wheel changes, not editable, centred left,
        "default" with nothing selected and "(no choices)" without items. [message] */
    [[nodiscard]] static std::unique_ptr<juce::ComboBox> createDefaultComboBox();

    /** Installs the control of a float (0..206) or int (0..74) index: tooltip from the parameter's
        description, the index's attachment dropped, the old control replaced, added to `parent` when
        given. Returns the installed control. [message] */
    juce::Slider* setSlider (int index, std::unique_ptr<juce::Slider> slider, juce::Component* parent);
    juce::ComboBox* setComboBox (int index, std::unique_ptr<juce::ComboBox> box, juce::Component* parent);

    /** Builds the 75 parameter combo boxes from getIntChoices; an int host parameter without choice
        texts lists the integers of its range. [message] */
    void createComboBoxes (PluginAudioProcessor& processor, juce::Component* parent);

    /** Rebuilds every attachment: sliders, then combo boxes, then buttons, each by its filter. [message] */
    void createAttachments (PluginAudioProcessor& processor,
                            const AttachmentFilter& sliderFilter,
                            const AttachmentFilter& comboBoxFilter,
                            const AttachmentFilter& buttonFilter);

    /** Pushes the parameter's current value into its bound control again; nothing without an
        attachment. [message] */
    void sendSliderInitialUpdate (int floatIndex);
    void sendComboBoxInitialUpdate (int intIndex);

    std::array<std::unique_ptr<juce::Slider>, numPluginParamFloats> sliders;
    std::array<std::unique_ptr<juce::ComboBox>, numPluginParamInts> comboBoxes;
    std::array<std::unique_ptr<juce::ToggleButton>, numPluginParamBools> toggleButtons;
    std::array<std::unique_ptr<PluginSliderAttachment>, numPluginParamFloats> sliderAttachments;
    std::array<std::unique_ptr<PluginComboBoxAttachment>, numPluginParamInts> comboBoxAttachments;
    std::array<std::unique_ptr<PluginButtonAttachment>, numPluginParamBools> buttonAttachments;

private:
    /** Host changes, on the message thread: the bound control follows. */
    void relayedFloatChanged (int index, float value, bool silent) override;
    void relayedIntChanged (int index, int value, bool silent) override;
    void relayedBoolChanged (int index, bool value, bool silent) override;
    void relayedAllChanged() override;

    PluginParamsRelay& relay;

    JUCE_DECLARE_NON_COPYABLE (PluginGuiParameterComponents)
};
