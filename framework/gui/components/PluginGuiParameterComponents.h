#pragma once

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/components/PluginParameterAttachments.h"
#include "framework/gui/params/PluginParamBindings.h"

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

    Parameter changes reach the controls by one road: the binding set (getBindings), which hears the
    processor's parameter relay on the message thread. At each delivery a bound control's attachment
    takes the host parameter's value at once; the owner binds its controls in the set (one binding per
    control: how it writes, its enable rule) and applies the rest at the set's coalesced flush. The set
    is declared after the controls and the attachments, so it goes first.
    Threads: [message]. */
class PluginGuiParameterComponents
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
    virtual ~PluginGuiParameterComponents();

    /** The choice record of int parameter `intIndex`; the defaults outside 0..74. [any] */
    [[nodiscard]] static IntChoices getIntChoices (int intIndex);

    /** A combo box set up as every parameter box: mouse-wheel changes, not editable, centred left,
        "default" with nothing selected and "(no choices)" without items. [message] */
    [[nodiscard]] static std::unique_ptr<juce::ComboBox> createDefaultComboBox();

    /** Installs the control of a float (0..206) or int (0..74) index: tooltip from the parameter's
        description, the index's attachment and the old control's bindings dropped, the old control
        replaced, added to `parent` when given. Returns the installed control. [message] */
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

    /** The bindings of the controls and the relay's one road to them. */
    [[nodiscard]] PluginParamBindings& getBindings() noexcept { return bindings; }
    [[nodiscard]] const PluginParamBindings& getBindings() const noexcept { return bindings; }

    /** After each delivery of the relay (the attachments moved their controls), and after a delivery of
        "everything changed". */
    std::function<void (PluginParamRef)> onParameterDelivered;
    std::function<void()> onAllParametersDelivered;

private:
    /** A host change, on the message thread: the bound control follows at once. */
    void delivered (PluginParamRef ref);
    void allDelivered();

    PluginParamBindings bindings;

    JUCE_DECLARE_NON_COPYABLE (PluginGuiParameterComponents)
};
