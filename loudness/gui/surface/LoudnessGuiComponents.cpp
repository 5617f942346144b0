#include "loudness/gui/surface/LoudnessGuiComponents.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/gui/surface/LoudnessDragSnapSlider.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <initializer_list>

namespace LoudnessGuiComponentsDetail
{
/** Inclusive index ranges of one slider style. */
struct IndexSpan
{
    int first, last;
};

bool contains (std::initializer_list<IndexSpan> spans, int index) noexcept
{
    return std::any_of (spans.begin(), spans.end(), [index] (const IndexSpan& s) {
        return index >= s.first && index <= s.last;
    });
}

/** Text-box height of the knobs. */
constexpr int knobTextBoxHeight = 20;
} // namespace LoudnessGuiComponentsDetail

LoudnessGuiComponents::LoudnessGuiComponents (LoudnessAudioProcessor& processorToUse,
                                              PluginLookAndFeelManager* manager,
                                              juce::Component* parentComponent)
    : PluginGuiParameterComponents (processorToUse, parentComponent, false),
      processor (processorToUse),
      lookAndFeelManager (manager),
      parent (parentComponent)
{
    createSliders (parentComponent);
    createComboBoxes (processorToUse, parentComponent);
    hideAll();
}

void LoudnessGuiComponents::hideAll()
{
    for (auto& c : sliders)
        if (c != nullptr)
            c->setVisible (false);
    for (auto& c : comboBoxes)
        if (c != nullptr)
            c->setVisible (false);
    for (auto& c : toggleButtons)
        if (c != nullptr)
            c->setVisible (false);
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

LoudnessGuiComponents::SliderStyle LoudnessGuiComponents::getSliderStyle (int index) noexcept
{
    using namespace LoudnessGuiComponentsDetail;
    SliderStyle s;
    s.minRelative = index == PARAM_FLOAT_THRESHOLD_LUFS || index == PARAM_FLOAT_THRESHOLD_DBFS ||
                    index == PARAM_FLOAT_ADAPTIVE_THRESHOLD || index == PARAM_FLOAT_LOW_LEVEL_THRESHOLD ||
                    index == PARAM_FLOAT_SIDECHAIN_THRESHOLD;
    const auto knob = [&s] (int width) {
        s.knob = true;
        s.style = juce::Slider::RotaryHorizontalVerticalDrag;
        s.textBox = juce::Slider::TextBoxBelow;
        s.textBoxWidth = width;
        s.textBoxHeight = knobTextBoxHeight;
    };
    const auto set =
        [&s] (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition box, int w, int h) {
            s.style = style;
            s.textBox = box;
            s.textBoxWidth = w;
            s.textBoxHeight = h;
        };
    if (contains ({ { 17, 17 },
                    { 19, 23 },
                    { 25, 28 },
                    { 37, 37 },
                    { 40, 49 },
                    { 77, 79 },
                    { 100, 100 },
                    { 139, 142 } },
                  index))
        knob (90);
    else if (index == 205)
        knob (110);
    else if (contains (
                 { { 18, 18 }, { 24, 24 }, { 75, 75 }, { 84, 84 }, { 87, 88 }, { 109, 110 }, { 163, 190 } },
                 index))
        set (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 90, 20);
    else if (contains ({ { 148, 150 }, { 199, 200 } }, index))
        set (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 110, 20);
    else if (contains ({ { 29, 36 }, { 62, 65 } }, index))
    {
        set (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 100, 22);
        s.textboxOnly = true;
    }
    else if (contains ({ { 73, 73 }, { 85, 86 }, { 151, 151 }, { 153, 153 }, { 191, 191 } }, index))
        set (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 90, 22);
    else if (contains ({ { 98, 99 }, { 107, 108 } }, index))
        set (juce::Slider::LinearVertical, juce::Slider::TextBoxAbove, 90, 22);
    else if (index == 206)
        set (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 90, 22);
    else
        set (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 90, 22);
    return s;
}

void LoudnessGuiComponents::createSliders (juce::Component* parentComponent)
{
    const bool velocity = LoudnessGlobals::getUserSettings().getValues().velocitySensitiveKnobs;
    for (int i = 0; i < numPluginParamFloats; ++i)
    {
        const auto style = getSliderStyle (i);
        auto slider = std::make_unique<LoudnessDragSnapSlider>();
        slider->setName (juce::String::fromUTF8 (PluginParams::getFloatId (i)));
        slider->setSliderStyle (style.style);
        slider->setTextBoxStyle (style.textBox, false, style.textBoxWidth, style.textBoxHeight);
        if (style.knob)
            slider->setVelocityBasedMode (velocity);
        if (style.textboxOnly)
            slider->getProperties().set ("textboxOnly", true);
        if (style.minRelative)
            slider->getProperties().set ("minRelative", true);
        setSlider (i, std::move (slider), parentComponent);
    }
}

void LoudnessGuiComponents::applyVelocityMode()
{
    const bool velocity = LoudnessGlobals::getUserSettings().getValues().velocitySensitiveKnobs;
    for (auto& slider : sliders)
        if (slider != nullptr && slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
            slider->setVelocityBasedMode (velocity);
}

//==============================================================================
bool LoudnessGuiComponents::isStagedFloat (int index) const
{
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

int LoudnessGuiComponents::getIntValueStart (int index) const
{
    if (auto* parameter = processor.getIntParameter (index))
        return parameter->getRange().getStart();
    int min = 0, max = 0;
    if (processor.getParams().getIntRange (index, min, max))
        return min;
    return 0;
}

int LoudnessGuiComponents::getItemIdForIntValue (int index, int value) const
{
    const auto& box = comboBoxes[static_cast<size_t> (index)];
    if (box == nullptr || box->getNumItems() == 0)
        return 0;
    // Items are listed in value order; a value beyond the list shows the nearest end.
    const int position = juce::jlimit (0, box->getNumItems() - 1, value - getIntValueStart (index));
    return box->getItemId (position);
}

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
    if (auto& slider = sliders[static_cast<size_t> (index)])
        slider->setValue (processor.getParams().getFloat (index), juce::dontSendNotification);
}

void LoudnessGuiComponents::setIntControlFromParameter (int index)
{
    if (auto& box = comboBoxes[static_cast<size_t> (index)])
        box->setSelectedId (getItemIdForIntValue (index, processor.getParams().getInt (index)),
                            juce::dontSendNotification);
}

void LoudnessGuiComponents::setBoolControlFromParameter (int index)
{
    if (auto& button = toggleButtons[static_cast<size_t> (index)])
        button->setToggleState (processor.getParams().getBool (index), juce::dontSendNotification);
}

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
            if (i >= PARAM_FLOAT_SOURCE_R && i <= PARAM_FLOAT_OUTPUT_B)
                slider->getProperties().set ("condensed", true);
            // The sliders keep the source colour's look.
            apply (slider.get(), 0);
        }
    for (auto& box : comboBoxes)
        if (box != nullptr)
        {
            apply (box.get(), 3);
            box->setWantsKeyboardFocus (true);
        }
    for (auto& button : toggleButtons)
        apply (button.get(), 1);
    setControlsFromParameters();
    updateParameterAttachments();
}

void LoudnessGuiComponents::updateParameterAttachments()
{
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
    installStoreWriters();
    refreshLookaheadSlider();
}

void LoudnessGuiComponents::installStoreWriters()
{
    auto& params = processor.getParams();
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (auto* slider = sliders[static_cast<size_t> (i)].get(); slider != nullptr && ! isStagedFloat (i))
        {
            if (processor.getFloatParameter (i) != nullptr)
                slider->onValueChange = nullptr;
            else
                slider->onValueChange = [&params, slider, i] {
                    params.setFloat (i, false, nullptr, static_cast<float> (slider->getValue()));
                };
        }
    for (int i = 0; i < numPluginParamInts; ++i)
        if (auto* box = comboBoxes[static_cast<size_t> (i)].get(); box != nullptr && ! isStagedInt (i))
        {
            if (processor.getIntParameter (i) != nullptr)
                box->onChange = nullptr;
            else
                box->onChange = [this, &params, box, i] {
                    if (box->getSelectedId() != 0)
                        params.setInt (i, getIntValueForItemId (i, box->getSelectedId()), false, nullptr);
                };
        }
    for (int i = 0; i < numPluginParamBools; ++i)
        if (auto* button = toggleButtons[static_cast<size_t> (i)].get();
            button != nullptr && ! isStagedBool (i))
        {
            if (processor.getBoolParameter (i) != nullptr)
                button->onClick = nullptr;
            else
                button->onClick = [&params, button, i] {
                    params.setBool (i, button->getToggleState(), false, nullptr);
                };
        }
}

void LoudnessGuiComponents::refreshLookaheadSlider()
{
    if (auto& slider = sliders[PARAM_FLOAT_LOOKAHEAD_MS_V2])
        slider->setDoubleClickReturnValue (true,
                                           processor.getParams().getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2),
                                           juce::ModifierKeys::altModifier);
}
