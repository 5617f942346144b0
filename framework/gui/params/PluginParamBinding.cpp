/*
 * Carries values both ways between controls and the parameter store. showValue() sets a control
 * without notification, so the update does not return as an edit. A user's change arrives through
 * the control's listener and reaches controlChanged(), where the write mode decides whether it is
 * written, announced or ignored. Staged edits wait in the control until writeValue() is called,
 * and differs() tells whether one is waiting. Each binding holds references to its control and
 * store, so both must outlive it.
 */
#include "framework/gui/params/PluginParamBinding.h"

#include <cmath>

bool PluginParamCondition::holds (const PluginParams& params) const noexcept
{
    // The test decides whether the index is looked up among bools or ints; the parameter's kind is
    // not checked. The two must agree, as they do in conditions built by whenOn(), whenOff(),
    // whenIs() and whenNot().
    switch (test)
    {
        case Test::on:
            return params.getBool (parameter.index);
        case Test::off:
            return ! params.getBool (parameter.index);
        case Test::equals:
            return params.getInt (parameter.index) == operand;
        case Test::notEquals:
            return params.getInt (parameter.index) != operand;
    }
    // Reached only by a value outside the enumerators; the condition then fails and its control is
    // disabled.
    return false;
}

//==============================================================================
bool PluginParamBinding::enableRuleReads (PluginParamRef ref) const noexcept
{
    // Kind and index must both match: a rule on bool 3 does not read int 3.
    for (const auto& condition : enableRule)
        if (condition.reads (ref))
            return true;
    return false;
}

void PluginParamBinding::applyEnableRule (const PluginParams& store) const
{
    // Without this, an empty rule would count as holding and enable a control that other code had
    // disabled.
    if (enableRule.empty())
        return;
    bool enabled = true;
    for (const auto& condition : enableRule)
        enabled = enabled && condition.holds (store);
    getControl().setEnabled (enabled);
}

void PluginParamBinding::controlChanged()
{
    switch (write)
    {
        case Write::store:
            writeFromControl();
            return;
        case Write::staged:
            // Calling an empty std::function throws, and this one is empty until the owner
            // installs it.
            if (onStagedEdit)
                onStagedEdit();
            return;
        case Write::host:
        case Write::none:
            return;
    }
}

//==============================================================================
PluginFloatBinding::PluginFloatBinding (
    PluginParams& store, int index, juce::Slider& sliderToBind, Write how, float toleranceToUse)
    : PluginParamBinding (floatParam (index), store, how),
      slider (sliderToBind),
      tolerance (toleranceToUse)
{
    slider.addListener (this);
}

PluginFloatBinding::~PluginFloatBinding()
{
    // The slider keeps a plain pointer to its listener, which would dangle once the binding is
    // gone.
    slider.removeListener (this);
}

void PluginFloatBinding::showValue (const PluginParams& store)
{
    slider.setValue (store.getFloat (parameter.index), juce::dontSendNotification);
}

bool PluginFloatBinding::differs (const PluginParams& store) const
{
    // The slider holds a double. Narrowing it first lets a shown 0.1 equal a stored 0.1f.
    const float shown = static_cast<float> (slider.getValue());
    const float stored = store.getFloat (parameter.index);
    // With tolerance 0.01, 0.5 against 0.505 is no difference but 0.5 against 0.52 is. The
    // inequality test matters at tolerance 0, where equal values would otherwise pass 0 >= 0. NaN
    // is tested apart because its comparison with the tolerance is false.
    return std::isnan (shown) || std::isnan (stored) ||
           (shown != stored && std::abs (shown - stored) >= tolerance);
}

void PluginFloatBinding::writeValue (PluginParams& store) const
{
    // The value comes last here, whereas setInt() and setBool() take it right after the index.
    store.setFloat (parameter.index, false, nullptr, static_cast<float> (slider.getValue()));
}

void PluginFloatBinding::sliderValueChanged (juce::Slider*)
{
    controlChanged();
}

void PluginFloatBinding::writeFromControl()
{
    writeValue (params);
}

//==============================================================================
PluginIntBinding::PluginIntBinding (PluginParams& store,
                                    int index,
                                    juce::ComboBox& boxToBind,
                                    Write how,
                                    ItemIdForValue itemIdOfValue,
                                    ValueForItemId valueOfItemId)
    : PluginParamBinding (intParam (index), store, how),
      box (boxToBind),
      itemIdForValue (std::move (itemIdOfValue)),
      valueForItemId (std::move (valueOfItemId))
{
    box.addListener (this);
}

PluginIntBinding::~PluginIntBinding()
{
    box.removeListener (this);
}

int PluginIntBinding::itemIdOf (int value) const
{
    // Value 0 becomes id 1, as id 0 means no selection. A mapping from the owner must be undone by
    // valueForItemId, or a value shown and read back would change.
    return itemIdForValue ? itemIdForValue (value) : value + 1;
}

int PluginIntBinding::valueOf (int itemId, const PluginParams& store) const
{
    // With nothing selected the stored value stands in, so differs() is false and writeValue()
    // leaves the value unchanged. The default mapping would have turned id 0 into -1.
    if (itemId == 0)
        return store.getInt (parameter.index);
    return valueForItemId ? valueForItemId (itemId) : itemId - 1;
}

int PluginIntBinding::getShownValue (const PluginParams& store) const
{
    return valueOf (box.getSelectedId(), store);
}

void PluginIntBinding::showValue (const PluginParams& store)
{
    box.setSelectedId (itemIdOf (store.getInt (parameter.index)), juce::dontSendNotification);
}

bool PluginIntBinding::differs (const PluginParams& store) const
{
    return getShownValue (store) != store.getInt (parameter.index);
}

void PluginIntBinding::writeValue (PluginParams& store) const
{
    store.setInt (parameter.index, getShownValue (store), false, nullptr);
}

void PluginIntBinding::comboBoxChanged (juce::ComboBox*)
{
    controlChanged();
}

// Checks the selection itself because writeValue() would fall back to the stored value and write
// it again as though the user had picked it.
void PluginIntBinding::writeFromControl()
{
    // Nothing selected writes nothing.
    if (box.getSelectedId() != 0)
        writeValue (params);
}

//==============================================================================
PluginBoolBinding::PluginBoolBinding (PluginParams& store, int index, juce::Button& buttonToBind, Write how)
    : PluginParamBinding (boolParam (index), store, how),
      button (buttonToBind)
{
    button.addListener (this);
}

PluginBoolBinding::~PluginBoolBinding()
{
    button.removeListener (this);
}

void PluginBoolBinding::showValue (const PluginParams& store)
{
    button.setToggleState (store.getBool (parameter.index), juce::dontSendNotification);
}

bool PluginBoolBinding::differs (const PluginParams& store) const
{
    return button.getToggleState() != store.getBool (parameter.index);
}

void PluginBoolBinding::writeValue (PluginParams& store) const
{
    store.setBool (parameter.index, button.getToggleState(), false, nullptr);
}

// JUCE flips a toggle before reporting the click, so the state read from here on is the new one. A
// button that does not toggle on clicks would report its old state.
void PluginBoolBinding::buttonClicked (juce::Button*)
{
    controlChanged();
}

void PluginBoolBinding::writeFromControl()
{
    // A user's change goes to the store given at construction, while other callers of writeValue()
    // pass the store they want written.
    writeValue (params);
}
