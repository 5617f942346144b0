#pragma once

/** The product's control of every parameter: a LoudnessDragSnapSlider per float (styled by the
    parameter table's slider-style column), a combo box per int and a toggle button per bool, on the
    framework's PluginGuiParameterComponents, each with its binding in the controls' binding set.

    Binding (updateParameterAttachments): a control whose parameter is registered with the host is bound
    to the host parameter by an attachment, except the deferred-latency ("staged") parameters: their
    sliders take range and texts from an attachment that is dropped at once, their combo boxes and
    toggles get none, and their bindings hold an edit until the surface's Apply writes it. A control
    without a host parameter writes the parameter store through its binding when the user changes it
    (flag not silent, no reference state).

    Int combo boxes list their items in value order: item id n stands for value start + n - 1, where the
    start is the host parameter's range start, else the store's int range override, else 0
    (getIntValueForItemId and getItemIdForIntValue).

    The controls start hidden: a page shows those it places (LoudnessGuiTab::rowItem, sliderItem), and
    each layout pass hides them again first, so controls of other pages neither take clicks nor cost a
    relayout or a theme change anything.

    Controls are set from parameters without notification (setControlsFromParameters), so opening or
    refreshing a page never writes a stored value. Threads: [message] throughout. */

#include "framework/gui/components/PluginGuiParameterComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginAudioProcessor;
class PluginLookAndFeelManager;

class LoudnessGuiComponents : public PluginGuiParameterComponents
{
public:
    /** How createSliders builds a float's slider. */
    struct SliderStyle
    {
        juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal;
        juce::Slider::TextEntryBoxPosition textBox = juce::Slider::TextBoxLeft;
        int textBoxWidth = 90;
        int textBoxHeight = 22;
        /** A knob made as createRotarySlider makes it (editable text box below, velocity setting). */
        bool knob = false;
        /** The property "textboxOnly": the slider shows its text box alone. */
        bool textboxOnly = false;
        /** The property "minRelative" (thresholds). */
        bool minRelative = false;
    };

    /** A staged float differs from its parameter by at least this much. */
    static constexpr float stagingTolerance = 0.001f;

    /** Builds every control with `parent` as their parent component (null: none), and its binding.
        [message] */
    LoudnessGuiComponents (PluginAudioProcessor& processor,
                           PluginLookAndFeelManager* manager,
                           juce::Component* parent);
    ~LoudnessGuiComponents() override;

    /** The slider style of float `index` (0..206): its row's slider-style column. [any] */
    [[nodiscard]] static SliderStyle getSliderStyle (int index) noexcept;

    /** Creates the 207 sliders by getSliderStyle (the knobs with the "velocitySensitiveKnobs" user
        setting). [message] */
    void createSliders (juce::Component* parent);
    /** Velocity-based dragging of every knob from the "velocitySensitiveKnobs" user setting. [message] */
    void applyVelocityMode();

    /** Hides every control on the surface (the start of a layout pass); one lent to another parent
        stays as it is. [message] */
    void hideAll();
    /** Every control from its parameter and its look, then updateParameterAttachments. [message] */
    void refreshControls();
    /** Rebinds every control by the attachment policy (see the class comment). [message] */
    void updateParameterAttachments();
    /** The look-ahead slider's double click returns to the current look-ahead value (alt-click too).
     * [message] */
    void refreshLookaheadSlider();

    /** Sets every control, or one, from the parameter's current value without notification. [message] */
    void setControlsFromParameters();
    void setFloatControlFromParameter (int index);
    void setIntControlFromParameter (int index);
    void setBoolControlFromParameter (int index);

    /** True for the parameters the surface stages until Apply: deferred-latency and registered with the
        host. [message] */
    [[nodiscard]] bool isStagedFloat (int index) const;
    [[nodiscard]] bool isStagedInt (int index) const;
    [[nodiscard]] bool isStagedBool (int index) const;

    /** Value range start of int `index` (see the class comment). [message] */
    [[nodiscard]] int getIntValueStart (int index) const;
    /** The item id that stands for `value` in int `index`'s box, and back (0: nothing selected). */
    [[nodiscard]] int getItemIdForIntValue (int index, int value) const;
    [[nodiscard]] int getIntValueForItemId (int index, int itemId) const;
    /** The value int `index`'s box shows now (the parameter's value when nothing is selected). [message] */
    [[nodiscard]] int getIntControlValue (int index) const;

    /** The binding of a control (null: none). */
    [[nodiscard]] PluginParamBinding* getBinding (PluginParamRef ref) const;

private:
    void createBindings();

    PluginAudioProcessor& processor;
    PluginLookAndFeelManager* const lookAndFeelManager;
    juce::Component* const parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiComponents)
};
