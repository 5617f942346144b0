/*
 * Builds the sliders and combo boxes of the plugin's parameters, ties each control to its
 * parameter through a binding, and decides where an edit goes. The constructor makes the controls
 * first, then display-only bindings, then hides what sits on the surface. Edits get their route in
 * updateParameterAttachments: staged, through the host parameter, or straight into the store.
 * refreshControls runs that step after it has themed the controls and loaded their values, so one
 * of the two has to run before the bindings write. Combo boxes work in item ids, which two helper
 * methods translate to and from parameter values.
 */
#include "loudness/gui/surface/LoudnessGuiComponents.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/gui/model/LoudnessEditorSettings.h"
#include "loudness/gui/widgets/LoudnessDragSnapSlider.h"

LoudnessGuiComponents::LoudnessGuiComponents (PluginAudioProcessor& processorToUse,
                                              PluginLookAndFeelManager* manager,
                                              juce::Component* parentComponent)
    : PluginGuiParameterComponents (processorToUse, parentComponent, false),
      processor (processorToUse),
      lookAndFeelManager (manager),
      parent (parentComponent)
{
    // The controls have to exist before createBindings, which skips every empty slot and would
    // leave those parameters without a binding.
    createSliders (parentComponent);
    createComboBoxes (processorToUse, parentComponent);
    createBindings();
    // The lookahead slider keeps a copy of its parameter's value for double-clicks, so the copy is
    // taken again whenever this callback runs.
    onAllParametersDelivered = [this] { refreshLookaheadSlider(); };
    hideAll();
}

// With a null parent the test matches the controls that have no parent, so those are the ones
// hidden.
void LoudnessGuiComponents::hideAll()
{
    // Only what sits on the surface: a control lent to another component (the title row's light/dark
    // switch) is that component's to show.
    auto hide = [this] (juce::Component* c) {
        if (c != nullptr && c->getParentComponent() == parent)
            c->setVisible (false);
    };
    for (auto& c : sliders)
        hide (c.get());
    for (auto& c : comboBoxes)
        hide (c.get());
    for (auto& c : toggleButtons)
        hide (c.get());
}

LoudnessGuiComponents::~LoudnessGuiComponents()
{
    // Attachments go before the controls they listen to.
    for (auto& a : buttonAttachments)
        a.reset();
    for (auto& a : comboBoxAttachments)
        a.reset();
    for (auto& a : sliderAttachments)
        a.reset();
}

// Translates the look a float parameter asks for into JUCE slider settings. It is static and
// touches no slider; createSliders applies the record it returns.
LoudnessGuiComponents::SliderStyle LoudnessGuiComponents::getSliderStyle (int index) noexcept
{
    using Style = PluginSliderStyle;
    const auto look = PluginParams::getFloatSliderLook (index);
    SliderStyle s;
    s.minRelative = look.minRelative;
    const auto set =
        [&s] (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition box, int w, int h) {
            s.style = style;
            s.textBox = box;
            s.textBoxWidth = w;
            s.textBoxHeight = h;
        };
    // There is no default case: a style without a case of its own would keep the initial values of
    // SliderStyle, with only minRelative filled in.
    switch (look.style)
    {
        case Style::knob:
        case Style::knobWide:
            // The two knob styles differ only in the width of the text box, 110 for knobWide and
            // 90 for knob. Unlike the rotary styles they set the knob flag, and their box height
            // comes from the slider class.
            s.knob = true;
            set (juce::Slider::RotaryHorizontalVerticalDrag,
                 juce::Slider::TextBoxBelow,
                 look.style == Style::knobWide ? 110 : 90,
                 LoudnessDragSnapSlider::rotaryTextBoxHeight);
            break;
        case Style::rotary:
            set (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 90, 20);
            break;
        case Style::rotaryWide:
            set (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 110, 20);
            break;
        case Style::textBoxOnly:
            set (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 100, 22);
            // This flag separates the style from linear, which has the same slider style and box
            // position and differs otherwise only in the box size.
            s.textboxOnly = true;
            break;
        case Style::verticalBoxBelow:
            set (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 90, 22);
            break;
        case Style::verticalBoxAbove:
            set (juce::Slider::LinearVertical, juce::Slider::TextBoxAbove, 90, 22);
            break;
        case Style::linearBoxRight:
            set (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 90, 22);
            break;
        case Style::linear:
            set (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 90, 22);
            break;
    }
    return s;
}

void LoudnessGuiComponents::createSliders (juce::Component* parentComponent)
{
    const bool velocity = LoudnessEditorSettings::getVelocitySensitiveKnobs();
    for (int i = 0; i < numPluginParamFloats; ++i)
    {
        const auto style = getSliderStyle (i);
        auto slider = std::make_unique<LoudnessDragSnapSlider>();
        slider->setName (juce::String::fromUTF8 (PluginParams::getFloatId (i)));
        slider->setSliderStyle (style.style);
        // The false is JUCE's read-only argument: the value can be typed into the box.
        slider->setTextBoxStyle (style.textBox, false, style.textBoxWidth, style.textBoxHeight);
        if (style.knob)
            slider->setVelocityBasedMode (velocity);
        // Both flags travel as component properties and are set only when they hold, so a slider
        // without the property has the flag off.
        if (style.textboxOnly)
            slider->getProperties().set (PluginStyleFlags::textboxOnly, true);
        if (style.minRelative)
            slider->getProperties().set (PluginStyleFlags::minRelative, true);
        // Ownership moves to the store here and the local pointer is empty afterwards, so
        // everything set through it has to come before this line.
        setSlider (i, std::move (slider), parentComponent);
    }
}

// createSliders reads the setting only once, so a later change reaches the existing sliders
// through this call.
void LoudnessGuiComponents::applyVelocityMode()
{
    const bool velocity = LoudnessEditorSettings::getVelocitySensitiveKnobs();
    for (auto& slider : sliders)
        if (slider != nullptr && slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
            slider->setVelocityBasedMode (velocity);
}

//==============================================================================
bool LoudnessGuiComponents::isStagedFloat (int index) const
{
    // Both conditions count: a deferred float without a host parameter is not staged, and
    // updateParameterAttachments then lets its control write straight into the store.
    return processor.getParams().isDeferredLatencyFloat (index) &&
           processor.getFloatParameter (index) != nullptr;
}

bool LoudnessGuiComponents::isStagedInt (int index) const
{
    return processor.getParams().isDeferredLatencyInt (index) && processor.getIntParameter (index) != nullptr;
}

bool LoudnessGuiComponents::isStagedBool (int index) const
{
    return processor.getParams().isDeferredLatencyBool (index) &&
           processor.getBoolParameter (index) != nullptr;
}

// The parameter value that belongs to the first item of the combo box. The host parameter's range
// decides when there is one, then the range in the parameter store, and 0 when neither exists.
int LoudnessGuiComponents::getIntValueStart (int index) const
{
    if (auto* parameter = processor.getIntParameter (index))
        return parameter->getRange().getStart();
    int min = 0, max = 0;
    if (processor.getParams().getIntRange (index, min, max))
        return min;
    return 0;
}

// Finds the item by its position, the value's distance from the range start. With a start of 1 and
// four items, value 3 gives position 2, the third item, while value 9 gives 8, which is limited to
// 3, the last item. An absent or empty box gives 0, JUCE's id for no selection; the check also
// keeps the upper limit from becoming -1.
int LoudnessGuiComponents::getItemIdForIntValue (int index, int value) const
{
    const auto& box = comboBoxes[static_cast<size_t> (index)];
    if (box == nullptr || box->getNumItems() == 0)
        return 0;
    // Items are listed in value order; a value beyond the list shows the nearest end.
    const int position = juce::jlimit (0, box->getNumItems() - 1, value - getIntValueStart (index));
    return box->getItemId (position);
}

// The way back from getItemIdForIntValue: with a start of 1, the id of the third item is at
// position 2 and gives 3. No selection, or an id the box does not hold, gives the parameter's
// current value, so a caller that writes the result back changes nothing.
int LoudnessGuiComponents::getIntValueForItemId (int index, int itemId) const
{
    const auto& box = comboBoxes[static_cast<size_t> (index)];
    if (box == nullptr || itemId == 0)
        return processor.getParams().getInt (index);
    const int position = box->indexOfItemId (itemId);
    if (position < 0)
        return processor.getParams().getInt (index);
    return getIntValueStart (index) + position;
}

int LoudnessGuiComponents::getIntControlValue (int index) const
{
    const auto& box = comboBoxes[static_cast<size_t> (index)];
    return box != nullptr ? getIntValueForItemId (index, box->getSelectedId())
                          : processor.getParams().getInt (index);
}

//==============================================================================
void LoudnessGuiComponents::setFloatControlFromParameter (int index)
{
    // Without a notification the slider's listeners do not take this for a user's edit and write
    // it back; the int and bool versions do the same.
    if (auto& slider = sliders[static_cast<size_t> (index)])
        slider->setValue (processor.getParams().getFloat (index), juce::dontSendNotification);
}

void LoudnessGuiComponents::setIntControlFromParameter (int index)
{
    // An empty box yields id 0 here, which leaves it with nothing selected.
    if (auto& box = comboBoxes[static_cast<size_t> (index)])
        box->setSelectedId (getItemIdForIntValue (index, processor.getParams().getInt (index)),
                            juce::dontSendNotification);
}

void LoudnessGuiComponents::setBoolControlFromParameter (int index)
{
    if (auto& button = toggleButtons[static_cast<size_t> (index)])
        button->setToggleState (processor.getParams().getBool (index), juce::dontSendNotification);
}

// Staged controls are included, so an edit that was not applied yet is replaced on screen by the
// parameter's value.
void LoudnessGuiComponents::setControlsFromParameters()
{
    for (int i = 0; i < numPluginParamFloats; ++i)
        setFloatControlFromParameter (i);
    for (int i = 0; i < numPluginParamInts; ++i)
        setIntControlFromParameter (i);
    for (int i = 0; i < numPluginParamBools; ++i)
        setBoolControlFromParameter (i);
}

void LoudnessGuiComponents::refreshControls()
{
    auto apply = [this] (juce::Component* c, int slot) {
        if (lookAndFeelManager != nullptr && c != nullptr)
            lookAndFeelManager->applyLookAndFeel (c, lookAndFeelManager->getLookAndFeel (slot), slot, 0);
    };
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (auto& slider = sliders[static_cast<size_t> (i)])
        {
            slider->setWantsKeyboardFocus (true);
            // The test covers every index between the two constants, so a float parameter placed
            // between them is condensed as well.
            if (i >= PARAM_FLOAT_SOURCE_R && i <= PARAM_FLOAT_OUTPUT_B)
                slider->getProperties().set (PluginStyleFlags::condensed, true);
            // The sliders keep the source colour's look.
            apply (slider.get(), 0);
        }
    for (auto& box : comboBoxes)
        if (box != nullptr)
        {
            apply (box.get(), 3);
            box->setWantsKeyboardFocus (true);
        }
    // The helper checks for null itself; the loop over the boxes needs its own check because it
    // also calls the box directly.
    for (auto& button : toggleButtons)
        apply (button.get(), 1);
    setControlsFromParameters();
    updateParameterAttachments();
}

void LoudnessGuiComponents::createBindings()
{
    auto& params = processor.getParams();
    auto& set = getBindings();
    using Write = PluginParamBinding::Write;
    // Every control shows its parameter until updateParameterAttachments says how it writes.
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (auto* slider = sliders[static_cast<size_t> (i)].get())
            set.add (
                std::make_unique<PluginFloatBinding> (params, i, *slider, Write::none, stagingTolerance));
    // A combo box reports item ids, not parameter values, so its binding gets both translations.
    // They look up the box and the range start at each call, so items refilled later are taken
    // into account.
    for (int i = 0; i < numPluginParamInts; ++i)
        if (auto* box = comboBoxes[static_cast<size_t> (i)].get())
            set.add (std::make_unique<PluginIntBinding> (
                params,
                i,
                *box,
                Write::none,
                [this, i] (int value) { return getItemIdForIntValue (i, value); },
                [this, i] (int itemId) { return getIntValueForItemId (i, itemId); }));
    for (int i = 0; i < numPluginParamBools; ++i)
        if (auto* button = toggleButtons[static_cast<size_t> (i)].get())
            set.add (std::make_unique<PluginBoolBinding> (params, i, *button, Write::none));
}

// A parameter can have more than one binding, so the one returned is matched by the address of
// this object's own control. When the slot is empty nothing matches and the result is null, which
// callers check. The index is not checked here and has to be valid for its kind.
PluginParamBinding* LoudnessGuiComponents::getBinding (PluginParamRef ref) const
{
    const juce::Component* control = nullptr;
    const auto i = static_cast<size_t> (ref.index);
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            control = sliders[i].get();
            break;
        case PluginParamKind::intParam:
            control = comboBoxes[i].get();
            break;
        case PluginParamKind::boolParam:
            control = toggleButtons[i].get();
            break;
    }
    for (auto* binding : getBindings().find (ref))
        if (&binding->getControl() == control)
            return binding;
    return nullptr;
}

void LoudnessGuiComponents::updateParameterAttachments()
{
    // Staged floats get attachInitialiseOnly while staged ints and bools get attachNone, which is
    // why only the latter two are set by hand below.
    createAttachments (
        processor,
        [this] (int i) { return isStagedFloat (i) ? attachInitialiseOnly : attachBound; },
        [this] (int i) { return isStagedInt (i) ? attachNone : attachBound; },
        [this] (int i) { return isStagedBool (i) ? attachNone : attachBound; });
    // A staged int or bool control has no attachment: it shows the parameter until the user edits it.
    for (int i = 0; i < numPluginParamInts; ++i)
        if (isStagedInt (i))
            setIntControlFromParameter (i);
    for (int i = 0; i < numPluginParamBools; ++i)
        if (isStagedBool (i))
            setBoolControlFromParameter (i);
    // How each control writes: staged until Apply, through its host parameter's attachment, or into the
    // store when it has no host parameter.
    using Write = PluginParamBinding::Write;
    // The staged test has to come first: a staged parameter has a host parameter too, so the
    // second test alone would send its edits to the host at once. The int and bool loops keep the
    // same order.
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (auto* binding = getBinding (floatParam (i)))
            binding->setWrite (isStagedFloat (i)                            ? Write::staged
                               : processor.getFloatParameter (i) != nullptr ? Write::host
                                                                            : Write::store);
    for (int i = 0; i < numPluginParamInts; ++i)
        if (auto* binding = getBinding (intParam (i)))
            binding->setWrite (isStagedInt (i)                            ? Write::staged
                               : processor.getIntParameter (i) != nullptr ? Write::host
                                                                          : Write::store);
    for (int i = 0; i < numPluginParamBools; ++i)
        if (auto* binding = getBinding (boolParam (i)))
            binding->setWrite (isStagedBool (i)                            ? Write::staged
                               : processor.getBoolParameter (i) != nullptr ? Write::host
                                                                           : Write::store);
    // Coming after createAttachments, this replaces any double-click value set on the slider
    // there.
    refreshLookaheadSlider();
}

// Makes a double-click, or a click with Alt held, return the slider to the value the parameter had
// at the last refresh, not to a fixed default. If that was 5 and the slider now stands at 8, it
// goes back to 5. The value is a copy, so it has to be refreshed after the parameter changes.
void LoudnessGuiComponents::refreshLookaheadSlider()
{
    if (auto& slider = sliders[PARAM_FLOAT_LOOKAHEAD_MS_V2])
        slider->setDoubleClickReturnValue (true,
                                           processor.getParams().getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2),
                                           juce::ModifierKeys::altModifier);
}
