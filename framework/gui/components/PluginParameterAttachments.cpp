/*
 * Carries values between one control and one host parameter in both directions. Towards the
 * control, sendInitialUpdate sets it while updatingControl is true, so the control's own change
 * callback sends nothing back. Towards the host, that callback converts the control's state to
 * parameter units and hands it to setValueAsPartOfGesture. Constructors set the control up before
 * they register as listener and destructors unregister, so control and parameter must both outlive
 * the attachment.
 */
#include "framework/gui/components/PluginParameterAttachments.h"

float PluginParameterAttachment::getDenormalisedValue() const
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

void PluginParameterAttachment::beginGesture()
{
    // The flag keeps the host's begin and end calls paired: a second begin, or an end with nothing
    // open, does nothing.
    if (! gestureOpen)
    {
        gestureOpen = true;
        parameter.beginChangeGesture();
    }
}

void PluginParameterAttachment::endGesture()
{
    if (gestureOpen)
    {
        gestureOpen = false;
        parameter.endChangeGesture();
    }
}

void PluginParameterAttachment::setValueAsPartOfGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);
    // Compared in normalised form, so a control value that maps to what the parameter already
    // holds opens no gesture.
    if (normalised == parameter.getValue())
        return;
    // Read before beginGesture changes the flag. During a slider drag it is false, and the gesture
    // stays open for further values until the drag ends.
    const bool ownGesture = ! gestureOpen;
    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    if (ownGesture)
        endGesture();
}

//==============================================================================
PluginSliderAttachment::PluginSliderAttachment (juce::RangedAudioParameter& parameterToUse,
                                                juce::Slider& sliderToUse)
    : PluginParameterAttachment (parameterToUse),
      slider (sliderToUse)
{
    auto& p = parameter;
    // The text functions capture the parameter, not the attachment, since they stay on the slider
    // after an initialise-only attachment is dropped.
    slider.valueFromTextFunction = [&p] (const juce::String& text) {
        return static_cast<double> (p.convertFrom0to1 (p.getValueForText (text)));
    };
    slider.textFromValueFunction = [&p] (double value) {
        return p.getText (p.convertTo0to1 (static_cast<float> (value)), 0);
    };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider's range follows the parameter's, including its own mapping and snapping.
    juce::NormalisableRange<float> range = p.getNormalisableRange();
    // Each lambda owns a copy of the range and takes over the start and end it is handed before
    // converting, so the parameter's float mapping serves the slider's double values.
    juce::NormalisableRange<double> sliderRange (
        range.start,
        range.end,
        [range] (double start, double end, double normalised) mutable {
            range.start = static_cast<float> (start);
            range.end = static_cast<float> (end);
            return static_cast<double> (range.convertFrom0to1 (static_cast<float> (normalised)));
        },
        [range] (double start, double end, double value) mutable {
            range.start = static_cast<float> (start);
            range.end = static_cast<float> (end);
            return static_cast<double> (range.convertTo0to1 (static_cast<float> (value)));
        },
        [range] (double start, double end, double value) mutable {
            range.start = static_cast<float> (start);
            range.end = static_cast<float> (end);
            return static_cast<double> (range.snapToLegalValue (static_cast<float> (value)));
        });
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);
    sendInitialUpdate();
    // Refreshes the shown text even if the value did not change, as the text function was replaced
    // above.
    slider.updateText();
    slider.addListener (this);
}

PluginSliderAttachment::~PluginSliderAttachment()
{
    slider.removeListener (this);
    // Closes the gesture if the attachment is destroyed in the middle of a drag, so the host is
    // not left with an open one.
    endGesture();
}

void PluginSliderAttachment::sendInitialUpdate()
{
    const juce::ScopedValueSetter<bool> setting (updatingControl, true);
    // The notification must be synchronous, so that sliderValueChanged runs while updatingControl
    // is still set.
    slider.setValue (getDenormalisedValue(), juce::sendNotificationSync);
}

void PluginSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! updatingControl)
        setValueAsPartOfGesture (static_cast<float> (slider.getValue()));
}

void PluginSliderAttachment::sliderDragStarted (juce::Slider*)
{
    beginGesture();
}

void PluginSliderAttachment::sliderDragEnded (juce::Slider*)
{
    endGesture();
}

//==============================================================================
PluginComboBoxAttachment::PluginComboBoxAttachment (juce::RangedAudioParameter& parameterToUse,
                                                    juce::ComboBox& box)
    : PluginParameterAttachment (parameterToUse),
      comboBox (box)
{
    sendInitialUpdate();
    comboBox.addListener (this);
}

PluginComboBoxAttachment::~PluginComboBoxAttachment()
{
    comboBox.removeListener (this);
}

void PluginComboBoxAttachment::sendInitialUpdate()
{
    const juce::ScopedValueSetter<bool> setting (updatingControl, true);
    const int numItems = comboBox.getNumItems();
    // Without items the upper limit used below would be -1, so this case clears the selection
    // instead.
    if (numItems == 0)
    {
        comboBox.setSelectedId (0, juce::sendNotificationSync);
        return;
    }
    // With a range starting at 3, the value 5 gives offset 2, the third item; if the box had only
    // two items, the limit would pick index 1.
    const int offset = juce::roundToInt (getDenormalisedValue() - parameter.getNormalisableRange().start);
    comboBox.setSelectedItemIndex (juce::jlimit (0, numItems - 1, offset), juce::sendNotificationSync);
}

void PluginComboBoxAttachment::comboBoxChanged (juce::ComboBox*)
{
    const int index = comboBox.getSelectedItemIndex();
    if (updatingControl || index < 0)
        return;
    const auto range = parameter.getNormalisableRange();
    // The inverse of the offset in sendInitialUpdate: start 3 and index 2 send 5. An item past the
    // end of the range sends the end.
    setValueAsPartOfGesture (juce::jlimit (range.start, range.end, range.start + static_cast<float> (index)));
}

//==============================================================================
PluginButtonAttachment::PluginButtonAttachment (juce::RangedAudioParameter& parameterToUse,
                                                juce::Button& buttonToUse)
    : PluginParameterAttachment (parameterToUse),
      button (buttonToUse)
{
    sendInitialUpdate();
    button.addListener (this);
}

PluginButtonAttachment::~PluginButtonAttachment()
{
    button.removeListener (this);
}

void PluginButtonAttachment::sendInitialUpdate()
{
    const juce::ScopedValueSetter<bool> setting (updatingControl, true);
    // Normalised values from 0.5 upwards count as on.
    button.setToggleState (parameter.getValue() >= 0.5f, juce::sendNotificationSync);
}

void PluginButtonAttachment::buttonClicked (juce::Button*)
{
    if (! updatingControl)
        setValueAsPartOfGesture (button.getToggleState() ? 1.0f : 0.0f);
}
