/*
 * Owns the editor's controls and keeps them in step with the host parameters. Toggle buttons exist
 * from construction, while sliders and combo boxes are installed later; installing one drops its
 * attachment, so createAttachments has to run once the controls are in place. A relay delivery
 * arrives through the binding set, is pushed into the control by its attachment and is then passed
 * to the owner's callback. A control, its attachment and its parameter share one index within
 * their kind, and callers must pass an index inside the arrays.
 */
#include "framework/gui/components/PluginGuiParameterComponents.h"

#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "framework/plugin/PluginAudioProcessor.h"

namespace
{
/** The registered host parameter of each kind's index, or null. */
juce::RangedAudioParameter* hostFloat (PluginAudioProcessor& processor, int index)
{
    return processor.getFloatParameter (index);
}

juce::RangedAudioParameter* hostInt (PluginAudioProcessor& processor, int index)
{
    return processor.getIntParameter (index);
}

juce::RangedAudioParameter* hostBool (PluginAudioProcessor& processor, int index)
{
    return processor.getBoolParameter (index);
}

int modeOf (const PluginGuiParameterComponents::AttachmentFilter& filter, int index)
{
    return filter ? filter (index) : PluginGuiParameterComponents::attachBound;
}

/** Keeps the attachment, or drops it at once (initialise-only), by mode. */
template <typename Attachment>
void keepOrDrop (std::unique_ptr<Attachment>& slot, std::unique_ptr<Attachment> attachment, int mode)
{
    // Constructing the attachment has already given the control its range, texts and value.
    // Returning here lets it be destroyed, so it stops listening, and the slot stays as the caller
    // left it, empty.
    if (mode == PluginGuiParameterComponents::attachInitialiseOnly)
        return;
    slot = std::move (attachment);
}
} // namespace

PluginGuiParameterComponents::PluginGuiParameterComponents (PluginAudioProcessor& processor,
                                                            juce::Component* parent,
                                                            bool createAttachmentsNow)
    : bindings (processor.getParamsRelay())
{
    for (int i = 0; i < numPluginParamBools; ++i)
    {
        auto& button = toggleButtons[static_cast<size_t> (i)];
        button = std::make_unique<juce::ToggleButton>();
        button->setButtonText (juce::String::fromUTF8 (PluginParams::getBoolLabel (i)));
        button->setTooltip (juce::String::fromUTF8 (PluginParams::getBoolDescription (i)));
        button->changeWidthToFitText();
        if (parent != nullptr)
            parent->addAndMakeVisible (*button);
    }
    // The handlers capture `this`, so the object must stay at its address; the class is declared
    // non-copyable.
    bindings.onDelivered = [this] (PluginParamRef ref) { delivered (ref); };
    bindings.onAllDelivered = [this] { allDelivered(); };
    // Sliders and combo boxes are still null here, so only buttons can be attached; the empty
    // filters mean bound both ways.
    if (createAttachmentsNow)
        createAttachments (processor, {}, {}, {});
}

PluginGuiParameterComponents::~PluginGuiParameterComponents() = default;

// The control moves before the owner's callback runs, so the callback can read the new state from
// it. A parameter without a kept attachment (mode 0 or 1, or no control) leaves its control alone
// but still reaches the callback.
void PluginGuiParameterComponents::delivered (PluginParamRef ref)
{
    const auto i = static_cast<size_t> (ref.index);
    PluginParameterAttachment* attachment = nullptr;
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            attachment = sliderAttachments[i].get();
            break;
        case PluginParamKind::intParam:
            attachment = comboBoxAttachments[i].get();
            break;
        case PluginParamKind::boolParam:
            attachment = buttonAttachments[i].get();
            break;
    }
    if (attachment != nullptr)
        attachment->sendInitialUpdate();
    if (onParameterDelivered)
        onParameterDelivered (ref);
}

// Refreshes every kept attachment, then calls the owner once; onParameterDelivered does not run
// for the single parameters.
void PluginGuiParameterComponents::allDelivered()
{
    for (auto& attachment : sliderAttachments)
        if (attachment != nullptr)
            attachment->sendInitialUpdate();
    for (auto& attachment : comboBoxAttachments)
        if (attachment != nullptr)
            attachment->sendInitialUpdate();
    for (auto& attachment : buttonAttachments)
        if (attachment != nullptr)
            attachment->sendInitialUpdate();
    if (onAllParametersDelivered)
        onAllParametersDelivered();
}

std::unique_ptr<juce::ComboBox> PluginGuiParameterComponents::createDefaultComboBox()
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setScrollWheelEnabled (true);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    // A fallback: createComboBoxes replaces it where the choice record has its own text.
    box->setTextWhenNothingSelected ("default");
    box->setTextWhenNoChoicesAvailable ("(no choices)");
    return box;
}

// `slider` must not be null, as it is dereferenced at once. The new slider starts without an
// attachment and stays unbound until createAttachments runs again.
juce::Slider* PluginGuiParameterComponents::setSlider (int index,
                                                       std::unique_ptr<juce::Slider> slider,
                                                       juce::Component* parent)
{
    const auto i = static_cast<size_t> (index);
    slider->setTooltip (juce::String::fromUTF8 (PluginParams::getFloatDescription (index)));
    // The attachment refers to the old slider and unregisters from it when destroyed, so it must
    // go before the slider is replaced. The bindings are removed by a reference to the old slider,
    // so they too must go while it exists.
    sliderAttachments[i].reset();
    if (sliders[i] != nullptr)
        bindings.removeBindingsOf (*sliders[i]);
    sliders[i] = std::move (slider);
    if (parent != nullptr)
        parent->addAndMakeVisible (*sliders[i]);
    return sliders[i].get();
}

juce::ComboBox* PluginGuiParameterComponents::setComboBox (int index,
                                                           std::unique_ptr<juce::ComboBox> box,
                                                           juce::Component* parent)
{
    const auto i = static_cast<size_t> (index);
    box->setTooltip (juce::String::fromUTF8 (PluginParams::getIntDescription (index)));
    // As in setSlider, the attachment and the bindings are released while the old box still
    // exists.
    comboBoxAttachments[i].reset();
    if (comboBoxes[i] != nullptr)
        bindings.removeBindingsOf (*comboBoxes[i]);
    comboBoxes[i] = std::move (box);
    if (parent != nullptr)
        parent->addAndMakeVisible (*comboBoxes[i]);
    return comboBoxes[i].get();
}

void PluginGuiParameterComponents::createComboBoxes (PluginAudioProcessor& processor, juce::Component* parent)
{
    for (int i = 0; i < numPluginParamInts; ++i)
    {
        auto box = createDefaultComboBox();
        auto record = getIntChoices (i);
        // An index with neither choice texts nor a host parameter ends up with an empty box.
        if (record.choices.isEmpty())
            if (auto* parameter = processor.getIntParameter (i))
            {
                const auto range = parameter->getRange();
                // The end counts as a value: a range of 3 to 5 lists "3", "4" and "5" as items 1
                // to 3. With jmax the loop lists at least the start.
                for (int value = range.getStart(); value <= juce::jmax (range.getStart(), range.getEnd());
                     ++value)
                    record.choices.add (juce::String (value));
            }
        if (record.noSelectionText.isNotEmpty())
            box->setTextWhenNothingSelected (record.noSelectionText);
        // Ids start at 1 because JUCE's ComboBox keeps id 0 for no selection.
        for (int item = 0; item < record.choices.size(); ++item)
            box->addItem (record.choices[item], item + 1);
        if (! record.choices.isEmpty())
            box->addSeparator();
        if (record.highlight)
            box->getProperties().set (PluginStyleFlags::highlight, true);
        setComboBox (i, std::move (box), parent);
    }
}

void PluginGuiParameterComponents::createAttachments (PluginAudioProcessor& processor,
                                                      const AttachmentFilter& sliderFilter,
                                                      const AttachmentFilter& comboBoxFilter,
                                                      const AttachmentFilter& buttonFilter)
{
    for (int i = 0; i < numPluginParamFloats; ++i)
    {
        const auto s = static_cast<size_t> (i);
        // The old attachment goes first; otherwise it would still be listening while the new one's
        // constructor changes the control.
        sliderAttachments[s].reset();
        auto* parameter = hostFloat (processor, i);
        // The filter is asked only when both the control and the host parameter exist, so it may
        // not see every index; if either is missing, the mode is 0.
        const int mode =
            sliders[s] != nullptr && parameter != nullptr ? modeOf (sliderFilter, i) : attachNone;
        if (mode != attachNone)
            keepOrDrop (sliderAttachments[s],
                        std::make_unique<PluginSliderAttachment> (*parameter, *sliders[s]),
                        mode);
    }
    for (int i = 0; i < numPluginParamInts; ++i)
    {
        const auto s = static_cast<size_t> (i);
        comboBoxAttachments[s].reset();
        auto* parameter = hostInt (processor, i);
        const int mode =
            comboBoxes[s] != nullptr && parameter != nullptr ? modeOf (comboBoxFilter, i) : attachNone;
        // The box must already hold its items: the attachment selects by item position as it is
        // built, and with no items it selects nothing.
        if (mode != attachNone)
            keepOrDrop (comboBoxAttachments[s],
                        std::make_unique<PluginComboBoxAttachment> (*parameter, *comboBoxes[s]),
                        mode);
    }
    for (int i = 0; i < numPluginParamBools; ++i)
    {
        const auto s = static_cast<size_t> (i);
        buttonAttachments[s].reset();
        auto* parameter = hostBool (processor, i);
        const int mode =
            toggleButtons[s] != nullptr && parameter != nullptr ? modeOf (buttonFilter, i) : attachNone;
        if (mode != attachNone)
            keepOrDrop (buttonAttachments[s],
                        std::make_unique<PluginButtonAttachment> (*parameter, *toggleButtons[s]),
                        mode);
    }
}

// Reaches kept attachments only: a slider attached with mode 1 has none left and is not refreshed.
void PluginGuiParameterComponents::sendSliderInitialUpdate (int floatIndex)
{
    if (auto& attachment = sliderAttachments[static_cast<size_t> (floatIndex)])
        attachment->sendInitialUpdate();
}

void PluginGuiParameterComponents::sendComboBoxInitialUpdate (int intIndex)
{
    if (auto& attachment = comboBoxAttachments[static_cast<size_t> (intIndex)])
        attachment->sendInitialUpdate();
}
