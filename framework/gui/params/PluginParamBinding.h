#pragma once

/** One control bound to one parameter of the store: which parameter, which control, how the control
    writes it, and the rule that enables the control.

    A binding is owned by a binding set (PluginParamBindings), which hears the parameter relay on the
    message thread and applies each change to the bindings of that parameter. A binding never listens to
    the store or to a host parameter itself.

    How a control writes its parameter (Write):
    - host: a host parameter's attachment writes it (PluginParameterAttachments.h); the binding writes
      nothing itself;
    - store: the binding writes the store when the user changes the control (not silent, no reference
      state): controls of parameters that are not host parameters;
    - staged: the control holds an edit until the owner writes it (PluginParamBindings::writeStaged) or
      sets it back (showStaged); an edit tells the set (onStagedEdit);
    - none: the control only shows the parameter.

    The enable rule is a condition on a parameter (PluginParamCondition), or several that must all hold:
    the set evaluates it when a parameter it reads is applied, so the rule lives with the control it
    enables, named by parameter id.

    Threads: [message]. */

#include "framework/core/params/PluginParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

/** The three kinds of parameter in the store. */
enum class PluginParamKind : std::uint8_t
{
    floatParam,
    intParam,
    boolParam
};

/** A parameter of the store: its kind and its index. */
struct PluginParamRef
{
    PluginParamKind kind = PluginParamKind::floatParam;
    int index = 0;

    friend constexpr bool operator== (PluginParamRef a, PluginParamRef b) noexcept
    {
        return a.kind == b.kind && a.index == b.index;
    }
};

[[nodiscard]] constexpr PluginParamRef floatParam (int index) noexcept
{
    return { PluginParamKind::floatParam, index };
}
[[nodiscard]] constexpr PluginParamRef intParam (int index) noexcept
{
    return { PluginParamKind::intParam, index };
}
[[nodiscard]] constexpr PluginParamRef boolParam (int index) noexcept
{
    return { PluginParamKind::boolParam, index };
}

/** A condition on one parameter's current value: a bool on or off, an int equal or not equal to a value. */
struct PluginParamCondition
{
    enum class Test : std::uint8_t
    {
        on,
        off,
        equals,
        notEquals
    };

    PluginParamRef parameter;
    Test test = Test::on;
    int operand = 0;

    /** Whether the condition holds for the store's current values. [any] */
    [[nodiscard]] bool holds (const PluginParams& params) const noexcept;
    /** Whether the condition reads `ref`. */
    [[nodiscard]] constexpr bool reads (PluginParamRef ref) const noexcept { return parameter == ref; }
};

/** Bool `index` on, off; int `index` equal to `value`, not equal to `value`. */
[[nodiscard]] constexpr PluginParamCondition whenOn (int boolIndex) noexcept
{
    return { boolParam (boolIndex), PluginParamCondition::Test::on, 0 };
}
[[nodiscard]] constexpr PluginParamCondition whenOff (int boolIndex) noexcept
{
    return { boolParam (boolIndex), PluginParamCondition::Test::off, 0 };
}
[[nodiscard]] constexpr PluginParamCondition whenIs (int intIndex, int value) noexcept
{
    return { intParam (intIndex), PluginParamCondition::Test::equals, value };
}
[[nodiscard]] constexpr PluginParamCondition whenNot (int intIndex, int value) noexcept
{
    return { intParam (intIndex), PluginParamCondition::Test::notEquals, value };
}

class PluginParamBinding
{
public:
    enum class Write : std::uint8_t
    {
        host,
        store,
        staged,
        none
    };

    virtual ~PluginParamBinding() = default;
    PluginParamBinding (const PluginParamBinding&) = delete;
    PluginParamBinding& operator= (const PluginParamBinding&) = delete;

    [[nodiscard]] PluginParamRef getParameter() const noexcept { return parameter; }
    [[nodiscard]] Write getWrite() const noexcept { return write; }
    [[nodiscard]] bool isStaged() const noexcept { return write == Write::staged; }
    /** Changes how the control writes (a rebind: a host parameter attached or dropped). */
    void setWrite (Write newWrite) noexcept { write = newWrite; }
    [[nodiscard]] virtual juce::Component& getControl() const noexcept = 0;

    /** The control is enabled exactly while every condition holds (none: the binding leaves the enabled
        state alone). */
    void setEnableRule (std::initializer_list<PluginParamCondition> conditions)
    {
        enableRule.assign (conditions);
    }
    void setEnableRule (PluginParamCondition condition) { enableRule.assign (1, condition); }
    void setEnableRule (std::vector<PluginParamCondition> conditions) { enableRule = std::move (conditions); }
    void clearEnableRule() noexcept { enableRule.clear(); }
    [[nodiscard]] bool hasEnableRule() const noexcept { return ! enableRule.empty(); }
    /** Whether the rule reads `ref` (false without a rule). */
    [[nodiscard]] bool enableRuleReads (PluginParamRef ref) const noexcept;
    /** Enables or disables the control by the rule (nothing without one). */
    void applyEnableRule (const PluginParams& params) const;

    /** The control shows the parameter's current value, without notification. */
    virtual void showValue (const PluginParams& params) = 0;
    /** A staged control holds a value other than the parameter's. */
    [[nodiscard]] virtual bool differs (const PluginParams& params) const = 0;
    /** Writes the control's value to the parameter (staged controls, at Apply). */
    virtual void writeValue (PluginParams& params) const = 0;

    /** Called when the user changes a staged control (the set installs it). */
    std::function<void()> onStagedEdit;

protected:
    PluginParamBinding (PluginParamRef parameterToBind, PluginParams& store, Write how) noexcept
        : parameter (parameterToBind),
          params (store),
          write (how)
    {}
    /** The user changed the control: write the store, or tell the set of a staged edit. */
    void controlChanged();
    /** Writes the control's value as a user change (store writes). */
    virtual void writeFromControl() = 0;

    const PluginParamRef parameter;
    PluginParams& params;

private:
    Write write;
    std::vector<PluginParamCondition> enableRule;
};

/** A slider bound to a float parameter. A staged slider differs from its parameter when the two are
    not equal and at least `tolerance` apart (a value that is not a number on either side differs). */
class PluginFloatBinding : public PluginParamBinding, private juce::Slider::Listener
{
public:
    PluginFloatBinding (
        PluginParams& store, int index, juce::Slider& slider, Write how, float tolerance = 0.0f);
    ~PluginFloatBinding() override;

    [[nodiscard]] juce::Component& getControl() const noexcept override { return slider; }
    [[nodiscard]] juce::Slider& getSlider() const noexcept { return slider; }
    void showValue (const PluginParams& params) override;
    [[nodiscard]] bool differs (const PluginParams& params) const override;
    void writeValue (PluginParams& params) const override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void writeFromControl() override;

    juce::Slider& slider;
    const float tolerance;
};

/** A combo box bound to an int parameter. The box's items stand for values by a mapping the owner gives
    (item id for a value, value for an item id; 0 is "nothing selected"); without one, item id n stands
    for value n - 1. */
class PluginIntBinding : public PluginParamBinding, private juce::ComboBox::Listener
{
public:
    using ItemIdForValue = std::function<int (int value)>;
    using ValueForItemId = std::function<int (int itemId)>;

    PluginIntBinding (PluginParams& store,
                      int index,
                      juce::ComboBox& box,
                      Write how,
                      ItemIdForValue itemIdForValue = {},
                      ValueForItemId valueForItemId = {});
    ~PluginIntBinding() override;

    [[nodiscard]] juce::Component& getControl() const noexcept override { return box; }
    [[nodiscard]] juce::ComboBox& getComboBox() const noexcept { return box; }
    /** The value the box shows (the parameter's when nothing is selected). */
    [[nodiscard]] int getShownValue (const PluginParams& params) const;
    void showValue (const PluginParams& params) override;
    [[nodiscard]] bool differs (const PluginParams& params) const override;
    void writeValue (PluginParams& params) const override;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void writeFromControl() override;
    [[nodiscard]] int itemIdOf (int value) const;
    [[nodiscard]] int valueOf (int itemId, const PluginParams& params) const;

    juce::ComboBox& box;
    const ItemIdForValue itemIdForValue;
    const ValueForItemId valueForItemId;
};

/** A toggle (any button with a toggle state) bound to a bool parameter. */
class PluginBoolBinding : public PluginParamBinding, private juce::Button::Listener
{
public:
    PluginBoolBinding (PluginParams& store, int index, juce::Button& button, Write how);
    ~PluginBoolBinding() override;

    [[nodiscard]] juce::Component& getControl() const noexcept override { return button; }
    [[nodiscard]] juce::Button& getButton() const noexcept { return button; }
    void showValue (const PluginParams& params) override;
    [[nodiscard]] bool differs (const PluginParams& params) const override;
    void writeValue (PluginParams& params) const override;

private:
    void buttonClicked (juce::Button*) override;
    void writeFromControl() override;

    juce::Button& button;
};
