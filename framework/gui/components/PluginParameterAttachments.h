#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Bindings of one control to one host parameter that never listen on the audio thread.

    JUCE's own attachments listen to the host parameter and so hear host automation on the audio
    thread, where they post messages. These instead are told of parameter changes by their owner,
    which hears the parameter store's relay on the message thread (PluginParamsRelay), and then read
    the host parameter's current value (an atomic read). A control change is sent to the host once,
    inside a change gesture; the relay later reports it back, and setting the control to the value it
    already shows sends nothing, so there is no echo.

    Set-up on construction, as JUCE's attachments do it: the control takes the parameter's range,
    value-text conversion and default (sliders), and its current value. Threads: [message]. */
class PluginParameterAttachment
{
public:
    explicit PluginParameterAttachment (juce::RangedAudioParameter& parameterToUse)
        : parameter (parameterToUse)
    {}
    virtual ~PluginParameterAttachment() = default;

    /** Sets the control from the host parameter's current value, without sending it back. [message] */
    virtual void sendInitialUpdate() = 0;

    [[nodiscard]] juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

protected:
    /** The parameter's current value in its own units. */
    [[nodiscard]] float getDenormalisedValue() const;
    /** Sends a value in parameter units to the host (a whole gesture unless one is open). */
    void setValueAsPartOfGesture (float value);
    void beginGesture();
    void endGesture();

    juce::RangedAudioParameter& parameter;
    /** Set while the control is being set from the parameter. */
    bool updatingControl = false;
    bool gestureOpen = false;

private:
    JUCE_DECLARE_NON_COPYABLE (PluginParameterAttachment)
};

/** A slider bound to a float (or any ranged) parameter; a drag is one host gesture. */
class PluginSliderAttachment : public PluginParameterAttachment, private juce::Slider::Listener
{
public:
    PluginSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~PluginSliderAttachment() override;
    void sendInitialUpdate() override;

private:
    void sliderValueChanged (juce::Slider* changed) override;
    void sliderDragStarted (juce::Slider* changed) override;
    void sliderDragEnded (juce::Slider* changed) override;

    juce::Slider& slider;
};

/** A combo box bound to an int parameter: the n-th item (in item order, separators not counted)
    stands for the parameter's range start + n - 1, whatever the item ids are. A value beyond the last
    item selects the last item; a box without items shows nothing selected. */
class PluginComboBoxAttachment : public PluginParameterAttachment, private juce::ComboBox::Listener
{
public:
    PluginComboBoxAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& box);
    ~PluginComboBoxAttachment() override;
    void sendInitialUpdate() override;

private:
    void comboBoxChanged (juce::ComboBox* changed) override;

    juce::ComboBox& comboBox;
};

/** A toggle button bound to a bool parameter. */
class PluginButtonAttachment : public PluginParameterAttachment, private juce::Button::Listener
{
public:
    PluginButtonAttachment (juce::RangedAudioParameter& parameter, juce::Button& button);
    ~PluginButtonAttachment() override;
    void sendInitialUpdate() override;

private:
    void buttonClicked (juce::Button* clicked) override;

    juce::Button& button;
};
