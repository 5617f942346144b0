// Per-parameter controls: the int choice table against the parameter table, the combo boxes of every
// int parameter, and the three attachment modes (none, initialise only, bound) for every kind.

#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/components/PluginGuiParameterComponents.h"
#include "framework/plugin/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Controls = PluginGuiParameterComponents;

/** Counts the changes a host parameter reports to its listeners. */
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    // Holds the parameter by reference and registers at once, so the parameter must outlive the
    // counter. The counters below are declared after the fixture and are destroyed before its
    // processor.
    explicit ChangeCounter (juce::AudioProcessorParameter& p) : parameter (p)
    {
        parameter.addListener (this);
    }
    ~ChangeCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    // Adds only when a gesture starts and ignores its end, so one complete begin and end pair
    // counts as 1.
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
    juce::AudioProcessorParameter& parameter;
    // Atomic because JUCE calls parameter listeners on whichever thread sets the value, which need
    // not be the thread reading the count.
    std::atomic<int> changes { 0 };
    std::atomic<int> gestures { 0 };
};

/** All controls of a processor: sliders installed for every float, then the combo boxes. */
struct Fixture
{
    // The last argument false leaves attachments out of the construction; a test that needs them
    // calls createAttachments() after the sliders and boxes exist.
    Fixture() : controls (processor, &parent, false)
    {
        for (int i = 0; i < numPluginParamFloats; ++i)
            controls.setSlider (i, std::make_unique<juce::Slider>(), &parent);
        controls.createComboBoxes (processor, &parent);
    }
    // Hands the changes waiting in the relay to the controls on the calling thread, so the tests
    // need no running message loop and can look at the state both before and after a delivery.
    void deliver() { processor.getParamsRelay().deliverPendingChanges(); }

    // Members are built in this order and destroyed in reverse: controls is constructed from
    // processor and parent, so it has to stay the last of the three.
    PluginAudioProcessor processor;
    juce::Component parent;
    Controls controls;
};

/** Sets a host parameter as a host does: from another thread (the audio thread in a host). */
void setFromHostThread (juce::RangedAudioParameter& parameter, float normalised)
{
    // Capturing the parameter by reference is sound because of the join below. The join also means
    // the host value is set when this returns, while the controls still wait for deliver().
    std::thread host ([&parameter, normalised] { parameter.setValueNotifyingHost (normalised); });
    host.join();
}
} // namespace

TEST (IntChoices, FixedAndEnumeratedRows)
{
    // Expected record for one int index. A count of 0 stands for an index without a list, in which
    // case first and last are not compared.
    struct Case
    {
        int index;
        int count;
        juce::String first, last, noSelection;
        bool highlight;
    };
    // Covers short and long lists, indices without a list (7, 35, 75) and the out-of-range index
    // -1, which must give an empty record.
    const Case cases[] = {
        { 0, 3, "Samples", "Beats", "samples", false },
        { 3, 4, "Samples", "Beats", "time (secs)", false },
        { 5, 4, "Release: samples", "Release: look-ahead", "samples", false },
        { 6, 3, "Linear rate: OFF", "Linear rate: Fixed", "Disabled", false },
        { 8, 9, getLookaheadModeText (0), getLookaheadModeText (8), "Disabled", false },
        { 14, 8, "Integrated (LUFS)", "Source", "", false },
        { 15, 11, "Integrated (LUFS)", "Crest (Peak - RMS)", "", false },
        { 29, 3, "Gate attack: sync", "Gate attack: ms-soft", "", false },
        { 43, 5, getCalibrationSignalTypeText (0), getCalibrationSignalTypeText (4), "", true },
        { 63, 5, getEqBandTypeText (0), getEqBandTypeText (4), "", false },
        { 71, 3, "Compensation: None", getOptimizerCompensationModeText (2), "", false },
        { 7, 0, "", "", "", false },
        { 35, 0, "", "", "", false },
        { 75, 0, "", "", "", false },
        { -1, 0, "", "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto record = Controls::getIntChoices (c.index);
        // Asserted rather than expected, because the checks below index into the list by this
        // count.
        ASSERT_EQ (record.choices.size(), c.count);
        if (c.count > 0)
        {
            EXPECT_EQ (record.choices[0], c.first);
            EXPECT_EQ (record.choices[c.count - 1], c.last);
            // Index 1 exists in each row that gets here, as the smallest non-zero count in the
            // table is 3.
            EXPECT_EQ (record.choices[1], juce::String (record.choices[1]).trim()); // no stray blanks
        }
        EXPECT_EQ (record.noSelectionText, c.noSelection);
        EXPECT_EQ (record.highlight, c.highlight);
    }
    // The table above already expects the highlight at index 43, so a total of 1 over the whole
    // range shows that no other index has it.
    int highlighted = 0;
    for (int i = 0; i < numPluginParamInts; ++i)
        highlighted += Controls::getIntChoices (i).highlight ? 1 : 0;
    EXPECT_EQ (highlighted, 1);
}

TEST (IntChoices, EveryListAgreesWithTheParameterTableAndTheHostRange)
{
    Fixture f;
    for (int i = 0; i < numPluginParamInts; ++i)
    {
        SCOPED_TRACE (juce::String (i) + " " + PluginParams::getIntId (i));
        const auto record = Controls::getIntChoices (i);
        // A list here and a list of the parameter table name the same number of values.
        if (! record.choices.isEmpty() && getIntChoiceCount (i) > 0)
        {
            EXPECT_EQ (record.choices.size(), getIntChoiceCount (i));
        }

        // Looked up before asking for a host parameter: a box is expected for each int index,
        // including those the host does not see.
        auto& box = *f.controls.comboBoxes[static_cast<size_t> (i)];
        EXPECT_EQ (box.getTooltip(), juce::String::fromUTF8 (PluginParams::getIntDescription (i)));
        // The property may be absent on a box, which reads as false and must then match a record
        // without highlight.
        EXPECT_EQ (static_cast<bool> (box.getProperties().getWithDefault ("highlight", false)),
                   record.highlight);
        if (auto* parameter = f.processor.getIntParameter (i))
        {
            // A host parameter's box holds exactly one item per value of its range.
            const auto range = parameter->getRange();
            // The range includes both ends while getLength() is end minus start: a range of 0 to 4
            // has length 4 and needs 5 items.
            EXPECT_EQ (box.getNumItems(), range.getLength() + 1);
        }
        else if (record.choices.isEmpty())
        {
            EXPECT_EQ (box.getNumItems(), 0);
            EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "(no choices)");
        }
        else
        {
            EXPECT_EQ (box.getNumItems(), record.choices.size());
        }
        // An empty noSelectionText is not shown as a blank; the box falls back to "default".
        EXPECT_EQ (box.getTextWhenNothingSelected(),
                   record.noSelectionText.isNotEmpty() ? record.noSelectionText : juce::String ("default"));
    }
}

TEST (ParameterControls, EveryIntBoxMapsItemsToTheValuesOfItsRange)
{
    Fixture f;
    // Empty mode functions bind the controls, which the two-way checks below depend on.
    f.controls.createAttachments (f.processor, {}, {}, {});
    int checked = 0;
    for (int i = 0; i < numPluginParamInts; ++i)
    {
        auto* parameter = f.processor.getIntParameter (i);
        if (parameter == nullptr)
            continue;
        SCOPED_TRACE (PluginParams::getIntId (i));
        auto& box = *f.controls.comboBoxes[static_cast<size_t> (i)];
        const auto range = parameter->getRange();
        // Runs up to and including the end value, so the last item of the box is tested too.
        for (int value = range.getStart(); value <= range.getEnd(); ++value)
        {
            // Host to control: the item at (value - start).
            setFromHostThread (*parameter, parameter->convertTo0to1 (static_cast<float> (value)));
            // Without this the box would keep its old item, since the host thread's change reaches
            // controls only through the relay.
            f.deliver();
            EXPECT_EQ (box.getSelectedItemIndex(), value - range.getStart());
            EXPECT_EQ (f.processor.getParams().getInt (i), value);
        }
        // Control to host and store: the first item is the range start.
        box.setSelectedItemIndex (0, juce::sendNotificationSync);
        // The loop left the parameter at the end of its range, so picking item 0 is a real change
        // when the range has more than one value. The synchronous notification makes the result
        // readable right here.
        EXPECT_EQ (parameter->get(), range.getStart());
        EXPECT_EQ (f.processor.getParams().getInt (i), range.getStart());
        ++checked;
    }
    // Keeps the test from passing without having checked anything if no int had a host parameter.
    EXPECT_GT (checked, 0);
}

TEST (ParameterControls, AttachmentModesBindInitialiseOrLeaveControls)
{
    // What a mode must do: take over the parameter's state when attaching, follow later host
    // changes, and pass control changes on to the host.
    struct Case
    {
        int mode;
        bool initialised, followsHost, reachesHost;
    };
    const Case cases[] = {
        { Controls::attachNone, false, false, false },
        { Controls::attachInitialiseOnly, true, false, false },
        { Controls::attachBound, true, true, true },
        { 7, true, true, true }, // any other non-zero mode binds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // A new processor and new controls for each mode, so values and attachments of one case
        // cannot leak into the next.
        Fixture f;
        // One registered parameter of each kind, moved away from its default first.
        const int floatIndex = PARAM_FLOAT_ATTACK_MS, intIndex = PARAM_INT_LOUDNESS_TYPE_V2,
                  boolIndex = PARAM_BOOL_BYPASS;
        auto* fp = f.processor.getFloatParameter (floatIndex);
        auto* ip = f.processor.getIntParameter (intIndex);
        auto* bp = f.processor.getBoolParameter (boolIndex);
        ASSERT_TRUE (fp != nullptr && ip != nullptr && bp != nullptr);
        fp->setValueNotifyingHost (0.75f);
        ip->setValueNotifyingHost (ip->convertTo0to1 (3.0f));
        bp->setValueNotifyingHost (1.0f);
        // Empties the relay before anything is attached, so what the controls show afterwards
        // comes from createAttachments() and not from a late delivery.
        f.deliver();

        // Ignores the index and gives the same mode to all parameters of the three kinds.
        const auto mode = [&c] (int) { return c.mode; };
        f.controls.createAttachments (f.processor, mode, mode, mode);
        auto& slider = *f.controls.sliders[static_cast<size_t> (floatIndex)];
        auto& box = *f.controls.comboBoxes[static_cast<size_t> (intIndex)];
        auto& button = *f.controls.toggleButtons[static_cast<size_t> (boolIndex)];
        // Initialise-only copies the state but keeps no attachment object, so the slot is filled
        // only when the control is bound.
        EXPECT_EQ (f.controls.sliderAttachments[static_cast<size_t> (floatIndex)] != nullptr, c.followsHost);

        // Initialised: value and range of the parameter.
        const double floatValue = fp->convertFrom0to1 (0.75f);
        // Comparing a condition with the flag tests both directions: where the flag is false, the
        // slider must not happen to show the parameter's value.
        EXPECT_EQ (std::abs (slider.getValue() - floatValue) < 1.0e-3, c.initialised);
        EXPECT_EQ (slider.getMaximum() == fp->getNormalisableRange().end, c.initialised);
        EXPECT_EQ (box.getSelectedItemIndex() == 3, c.initialised);
        EXPECT_EQ (button.getToggleState(), c.initialised);

        // Host changes, made on another thread, reach the controls only at the relay's delivery.
        setFromHostThread (*fp, 0.25f);
        setFromHostThread (*ip, ip->convertTo0to1 (1.0f));
        setFromHostThread (*bp, 0.0f);
        // Holds in all modes: the host value is already 1, but a bound box still shows item 3
        // because nothing has been delivered yet.
        EXPECT_EQ (box.getSelectedItemIndex() == 1, false);
        f.deliver();
        EXPECT_EQ (std::abs (slider.getValue() - fp->convertFrom0to1 (0.25f)) < 1.0e-3, c.followsHost);
        EXPECT_EQ (box.getSelectedItemIndex() == 1, c.followsHost);
        // The host switched the parameter off. A bound button follows and is off, an
        // initialise-only button keeps the earlier on state, and an unattached one was never on.
        EXPECT_EQ (button.getToggleState(), c.initialised && ! c.followsHost);

        // Control changes reach the host once, inside one gesture, and do not come back.
        ChangeCounter floatCount (*fp), intCount (*ip), boolCount (*bp);
        // The new values differ from the current ones (0.25 to 0.5, item 1 to 2, and a flipped
        // button), so a bound control has a real change to report.
        slider.setValue (fp->convertFrom0to1 (0.5f), juce::sendNotificationSync);
        box.setSelectedItemIndex (2, juce::sendNotificationSync);
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
        // Delivered twice so that a change echoed from the host back through the control would
        // show up as a second count.
        f.deliver();
        f.deliver();
        const int expected = c.reachesHost ? 1 : 0;
        EXPECT_EQ (floatCount.changes.load(), expected);
        EXPECT_EQ (intCount.changes.load(), expected);
        EXPECT_EQ (boolCount.changes.load(), expected);
        EXPECT_EQ (floatCount.gestures.load(), expected);
        if (c.reachesHost)
        {
            EXPECT_NEAR (fp->getValue(), 0.5f, 1.0e-3f);
            EXPECT_EQ (ip->get(), 2);
            EXPECT_EQ (f.processor.getParams().getInt (intIndex), 2);
            // The bound button was off after the host's 0, so flipping it switches the parameter
            // on.
            EXPECT_TRUE (bp->get());
            EXPECT_EQ (box.getSelectedItemIndex(), 2);
        }

        // A bound control is brought back in step on request; otherwise nothing happens.
        slider.setValue (slider.getMinimum(), juce::dontSendNotification);
        const auto before = slider.getValue();
        f.controls.sendSliderInitialUpdate (floatIndex);
        EXPECT_EQ (slider.getValue() != before, c.followsHost);
    }
}

TEST (ParameterControls, AttachmentsAreRebuiltAsAWholeAndDroppedWithTheirControl)
{
    Fixture f;
    // Only floats with a host parameter can be attached, so the expected total is counted from the
    // processor instead of being fixed here.
    int attachable = 0;
    for (int i = 0; i < numPluginParamFloats; ++i)
        attachable += f.processor.getFloatParameter (i) != nullptr ? 1 : 0;
    const auto countSliders = [&f] {
        int n = 0;
        for (auto& a : f.controls.sliderAttachments)
            n += a != nullptr ? 1 : 0;
        return n;
    };
    f.controls.createAttachments (f.processor, {}, {}, {});
    // The second call has to replace the first set of attachments and end with the same total.
    f.controls.createAttachments (f.processor, {}, {}, {});
    EXPECT_EQ (countSliders(), attachable);

    // Replacing a control drops its attachment until the next rebuild.
    auto* replaced =
        f.controls.setSlider (PARAM_FLOAT_ATTACK_MS, std::make_unique<juce::Slider>(), &f.parent);
    // The old attachment refers to the slider being replaced, so it has to go together with that
    // slider.
    EXPECT_EQ (f.controls.sliderAttachments[PARAM_FLOAT_ATTACK_MS], nullptr);
    EXPECT_EQ (countSliders(), attachable - 1);
    EXPECT_EQ (replaced->getParentComponent(), &f.parent);
    EXPECT_EQ (replaced->getTooltip(),
               juce::String::fromUTF8 (PluginParams::getFloatDescription (PARAM_FLOAT_ATTACK_MS)));

    // Toggle buttons: labelled and described from the table; with attachments made at construction
    // only the buttons are attached.
    PluginAudioProcessor processor;
    // True makes the attachments during construction, when no slider has been installed yet; hence
    // the slider slots checked below stay empty. The null parent shows that the buttons need no
    // parent component.
    Controls early (processor, nullptr, true);
    EXPECT_EQ (early.toggleButtons[PARAM_BOOL_BYPASS]->getButtonText(),
               juce::String::fromUTF8 (PluginParams::getBoolLabel (PARAM_BOOL_BYPASS)));
    EXPECT_NE (early.buttonAttachments[PARAM_BOOL_BYPASS], nullptr);
    for (auto& a : early.sliderAttachments)
        EXPECT_EQ (a, nullptr);
}
} // namespace MARIVANE_UNITY_ID
