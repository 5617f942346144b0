// The control surface on a processor, without an editor: one control and at most one attachment per
// parameter, the slider styles, the item-to-value mapping of int boxes, the control rules that follow
// parameter changes, the staging of latency settings behind Apply and Discard, the tab bars, presets and
// themes chosen from the surface, and the layout rectangles of a page plugged into the page framework.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/gui/widgets/LoudnessDragSnapSlider.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresets.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

#include <set>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** The surface's own requests since the last reset: synchronisations (refreshes) and layout passes
    (settings). They stay inside the editor; none goes out through the engine's listeners. */
struct RequestCounter
{
    // Stores the surface's running totals as a baseline, and the two getters subtract it. With 5
    // refresh requests at the reset and 7 now, `refreshes` returns 2. The totals themselves are
    // left alone.
    void reset (const LoudnessGuiStandard& s)
    {
        refreshesBefore = s.getNumRefreshRequests();
        layoutsBefore = s.getNumLayoutRequests();
    }
    int refreshes (const LoudnessGuiStandard& s) const { return s.getNumRefreshRequests() - refreshesBefore; }
    int settings (const LoudnessGuiStandard& s) const { return s.getNumLayoutRequests() - layoutsBefore; }
    int refreshesBefore = 0, layoutsBefore = 0;
};

/** Counts the engine's notices as a listener of the engine-event relay hears them. */
struct NoticeCounter : LoudnessListener
{
    void parametersChanged() override { ++refreshes; }
    void settingsChanged() override { ++settings; }
    int refreshes = 0, settings = 0;
};

/** A processor with a themed surface built on it. */
struct SurfaceFixture
{
    // Builds the surface first and starts counting afterwards. Marks left over from construction
    // are delivered before the counters are cleared, so a test that uses the fixture begins with
    // zero notices and zero requests.
    explicit SurfaceFixture (bool dark = false)
    {
        DialogTestSupport::applyTheme (manager, dark);
        surface = LoudnessGui::makeSurface (processor, &manager);
        surface->setSize (1024, 576);
        surface->build();
        processor.getEngineEventRelay().addListener (&notices);
        deliver();
        // Assigning a fresh value clears the counts but keeps the object at its address, so its
        // registration with the relay stays valid.
        notices = {};
        requests.reset (*surface);
    }
    // The relay holds a pointer to `notices`, which is destroyed before the processor, so the
    // listener has to be removed first. The surface goes next, while the look-and-feel manager and
    // the processor it was made with are still alive.
    ~SurfaceFixture()
    {
        processor.getEngineEventRelay().removeListener (&notices);
        surface.reset();
    }
    /** Hands the relays' marks to their listeners now (what the message pump does at its next turn). */
    void deliver()
    {
        // Parameters go first: engine events raised by listeners during this delivery are then
        // handed over by the next line in the same call.
        processor.getParamsRelay().deliverPendingChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
    }
    /** Delivers, then runs the synchronisation the editor's refresh command runs. */
    void synchronise()
    {
        // Three steps in a fixed order: deliver the marks, apply them to the controls, then
        // deliver the engine events raised while applying them. A test can look at controls and
        // counters right after this without pumping messages.
        deliver();
        surface->applyPendingParameterChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
    }
    LoudnessParams& params() { return processor.getParams(); }
    LoudnessGuiComponents& controls() { return surface->getControls(); }

    // The order of these members matters because they are destroyed in reverse: the surface before
    // the manager and the processor, and the temporary home last.
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    PluginLookAndFeelManager manager;
    std::unique_ptr<LoudnessGuiStandard> surface;
    NoticeCounter notices;
    RequestCounter requests;
};

// The attachment arrays have a slot per parameter, and a slot stays null where the control is not
// attached. Counting the non-null ones therefore gives the number of live attachments, which the
// tests compare before and after a rebuild.
int countAttachments (const LoudnessGuiComponents& c)
{
    int n = 0;
    for (const auto& a : c.sliderAttachments)
        n += a != nullptr ? 1 : 0;
    for (const auto& a : c.comboBoxAttachments)
        n += a != nullptr ? 1 : 0;
    for (const auto& a : c.buttonAttachments)
        n += a != nullptr ? 1 : 0;
    return n;
}
} // namespace

// Runs one loop over floats, ints and bools through small accessor functions. For each parameter
// it checks the control, its uniqueness and its attachment, then compares the totals with the
// attachment arrays so that a surplus attachment would show as well.
TEST (ControlSurface, EveryParameterHasOneControlOnTheSurfaceAndAnAttachmentExactlyWhenBoundToTheHost)
{
    SurfaceFixture f;
    auto& c = f.controls();
    auto& p = f.processor;
    std::set<const juce::Component*> seen;
    // Hides the three differently typed control arrays behind the same five questions, so the loop
    // below need not be written three times.
    struct Kind
    {
        const char* name;
        int count;
        std::function<juce::Component*(int)> control;
        std::function<bool (int)> attached;
        std::function<bool (int)> host;
        std::function<bool (int)> staged;
    };
    const Kind kinds[] = {
        { "float",
          numPluginParamFloats,
          [&] (int i) -> juce::Component* { return c.sliders[(size_t) i].get(); },
          [&] (int i) { return c.sliderAttachments[(size_t) i] != nullptr; },
          [&] (int i) { return p.getFloatParameter (i) != nullptr; },
          [&] (int i) { return c.isStagedFloat (i); } },
        { "int",
          numPluginParamInts,
          [&] (int i) -> juce::Component* { return c.comboBoxes[(size_t) i].get(); },
          [&] (int i) { return c.comboBoxAttachments[(size_t) i] != nullptr; },
          [&] (int i) { return p.getIntParameter (i) != nullptr; },
          [&] (int i) { return c.isStagedInt (i); } },
        { "bool",
          numPluginParamBools,
          [&] (int i) -> juce::Component* { return c.toggleButtons[(size_t) i].get(); },
          [&] (int i) { return c.buttonAttachments[(size_t) i] != nullptr; },
          [&] (int i) { return p.getBoolParameter (i) != nullptr; },
          [&] (int i) { return c.isStagedBool (i); } },
    };
    int bound = 0, staged = 0;
    for (const auto& kind : kinds)
        for (int i = 0; i < kind.count; ++i)
        {
            SCOPED_TRACE (juce::String (kind.name) + " " + juce::String (i));
            auto* control = kind.control (i);
            ASSERT_NE (control, nullptr);
            EXPECT_EQ (control->getParentComponent(), f.surface.get());
            EXPECT_TRUE (seen.insert (control).second) << "a control serves one parameter only";
            // A staged control must not be attached even if the host knows its parameter: an
            // attachment would write an edit through at once, and nothing would be left for Apply
            // to do.
            const bool expectAttachment = kind.host (i) && ! kind.staged (i);
            EXPECT_EQ (kind.attached (i), expectAttachment);
            bound += expectAttachment ? 1 : 0;
            staged += kind.staged (i) ? 1 : 0;
        }
    // The set drops duplicates, so its size equals the sum of the three counts only if no two
    // parameters share a control.
    EXPECT_EQ ((int) seen.size(), numPluginParamFloats + numPluginParamInts + numPluginParamBools);
    EXPECT_EQ (countAttachments (c), bound);
    // Block size and look-ahead budget: floats 0 to 7 and ints 0 and 1 (and the delay compensation
    // where it is a host parameter).
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (c.isStagedFloat (i)) << i;
    EXPECT_TRUE (c.isStagedInt (0));
    // Being a deferred latency setting is not enough here: the int is staged only if the host also
    // has a parameter for it. The same condition holds for bool 2 below.
    EXPECT_EQ (c.isStagedInt (1), p.getParams().isDeferredLatencyInt (1) && p.getIntParameter (1) != nullptr);
    EXPECT_EQ (c.isStagedBool (2),
               p.getParams().isDeferredLatencyBool (2) && p.getBoolParameter (2) != nullptr);
    // The fixed part is 8 floats plus int 0, which makes 9. Int 1 and bool 2 add one each where
    // they are staged, so the total lies between 9 and 11.
    EXPECT_EQ (staged, 9 + (c.isStagedInt (1) ? 1 : 0) + (c.isStagedBool (2) ? 1 : 0));
}

// Builds an already built surface twice more and compares listeners, attachments and bindings with
// the counts taken before. It then sends one value each way through a bound slider, and finally
// destroys the surface to see its listener leave the relay.
TEST (ControlSurface, AttachingAgainKeepsOneBindingPerControlAndListensOnce)
{
    SurfaceFixture f;
    auto& relay = f.processor.getParamsRelay();
    // Taken after the fixture's own build, so the number already includes the surface. The last
    // check of this test relies on that when it expects one fewer.
    const int listening = relay.getNumListeners();
    const int attachments = countAttachments (f.controls());

    f.surface->build();
    f.surface->build();
    EXPECT_EQ (relay.getNumListeners(), listening) << "a rebuilt surface listens once";
    EXPECT_EQ (countAttachments (f.controls()), attachments) << "attachments are replaced, not added";
    EXPECT_EQ ((int) f.controls().getBindings().getAll().size(),
               numPluginParamFloats + numPluginParamInts + numPluginParamBools)
        << "one binding per control, however often the surface is built";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (f.controls().sliderAttachments[(size_t) i], nullptr) << "staged slider " << i;

    // A bound control follows its host parameter once; a gesture on it reaches the host once.
    auto* host = f.processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
    ASSERT_NE (host, nullptr);
    auto& slider = *f.controls().sliders[PARAM_FLOAT_DRY_WET];
    // The host speaks in normalised values while the slider shows real units, so 0.25 is converted
    // before comparing. The slider follows through the relay, which is why the marks are delivered
    // first.
    host->setValueNotifyingHost (0.25f);
    f.deliver();
    EXPECT_NEAR (slider.getValue(), host->convertFrom0to1 (0.25f), 1e-3);
    // The opposite direction: the synchronous notification carries the slider's value to the host
    // parameter and the store before the call returns, so no delivery is needed in between.
    slider.setValue (host->convertFrom0to1 (0.75f), juce::sendNotificationSync);
    EXPECT_NEAR (host->getValue(), 0.75f, 1e-3);
    EXPECT_NEAR (f.params().getFloat (PARAM_FLOAT_DRY_WET), host->convertFrom0to1 (0.75f), 1e-3);

    f.surface.reset();
    EXPECT_EQ (relay.getNumListeners(), listening - 1) << "the controls' binding set leaves the relay";
}

// Compares selected slider indices with the expected style, text box and property flags. The table
// mixes plain sliders such as 0 and 66 with special ones, so a rule that reaches too far is caught
// as well as one that is not applied.
TEST (ControlSurface, SlidersFollowTheStyleTable)
{
    SurfaceFixture f;
    using S = juce::Slider;
    struct Case
    {
        int index;
        S::SliderStyle style;
        S::TextEntryBoxPosition box;
        int width, height;
        bool knob, textboxOnly, minRelative;
    };
    // Rotary style and the knob flag are separate: 17 and 18 are both rotary with the same 90 x 20
    // text box, but only 17 is a knob. Likewise 85 and 191 differ only in `minRelative`.
    const Case cases[] = {
        { 17, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20, true, false, false },
        { 79, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20, true, false, false },
        { 205, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 110, 20, true, false, false },
        { 18, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20, false, false, false },
        { 190, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20, false, false, false },
        { 149, S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 110, 20, false, false, false },
        { 29, S::LinearHorizontal, S::TextBoxLeft, 100, 22, false, true, false },
        { 65, S::LinearHorizontal, S::TextBoxLeft, 100, 22, false, true, false },
        { 85, S::LinearVertical, S::TextBoxBelow, 90, 22, false, false, true },
        { 191, S::LinearVertical, S::TextBoxBelow, 90, 22, false, false, false },
        { 98, S::LinearVertical, S::TextBoxAbove, 90, 22, false, false, false },
        { 206, S::LinearHorizontal, S::TextBoxRight, 90, 22, false, false, false },
        { 97, S::LinearHorizontal, S::TextBoxLeft, 90, 22, false, false, true },
        { 0, S::LinearHorizontal, S::TextBoxLeft, 90, 22, false, false, false },
        { 66, S::LinearHorizontal, S::TextBoxLeft, 90, 22, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto style = LoudnessGuiComponents::getSliderStyle (c.index);
        EXPECT_EQ (style.knob, c.knob);
        auto& slider = *f.controls().sliders[(size_t) c.index];
        EXPECT_NE (dynamic_cast<LoudnessDragSnapSlider*> (&slider), nullptr);
        EXPECT_EQ (slider.getSliderStyle(), c.style);
        EXPECT_EQ (slider.getTextBoxPosition(), c.box);
        EXPECT_EQ (slider.getTextBoxWidth(), c.width);
        EXPECT_EQ (slider.getTextBoxHeight(), c.height);
        // A property that was never set reads as a void value, which converts to false. Sliders
        // without the flag therefore pass as `false` and need not store it.
        EXPECT_EQ ((bool) slider.getProperties()["textboxOnly"], c.textboxOnly);
        EXPECT_EQ ((bool) slider.getProperties()["minRelative"], c.minRelative);
    }
}

// Snapping depends on both the unit suffix and the drag mode, so the table varies one at a time.
TEST (ControlSurface, DraggedDecibelAndLoudnessSlidersSnapToTenthsOthersStayExact)
{
    LoudnessDragSnapSlider slider;
    struct Case
    {
        const char* suffix;
        juce::Slider::DragMode mode;
        double value, expected;
    };
    // While dragging, -23.46 dB becomes -234.6 tenths, rounds to -235 and gives -23.5, and -23.44
    // LUFS gives -23.4. The same -23.46 dB stays exact when nothing is dragged, as a typed value
    // would, and 12.34 ms stays exact because its unit is not a level.
    const Case cases[] = {
        { " dB", juce::Slider::absoluteDrag, -23.46, -23.5 },
        { " LUFS", juce::Slider::velocityDrag, -23.44, -23.4 },
        { " dBTP", juce::Slider::absoluteDrag, 0.26, 0.3 },
        { " dB", juce::Slider::notDragging, -23.46, -23.46 },
        { " ms", juce::Slider::absoluteDrag, 12.34, 12.34 },
        { "", juce::Slider::absoluteDrag, 1.27, 1.27 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.suffix) + " " + juce::String (c.value));
        slider.setTextValueSuffix (c.suffix);
        EXPECT_NEAR (slider.snapValue (c.value, c.mode), c.expected, 1e-6);
    }
}

// Prepares the parameters first, takes a snapshot, and only then makes the surface, so a write
// caused by filling the boxes shows as a difference. Afterwards it checks the mapping between
// value and item in both directions.
TEST (ControlSurface, IntBoxesMapItemsToValuesForAnyRangeAndOpeningWritesNothing)
{
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    auto& params = processor.getParams();
    // A host int whose range does not start at 0, if the table has one; and a store-only int with an
    // override that starts at 3.
    int hostInt = -1;
    // Looks for the first host int whose range starts elsewhere than 0 and spans at least 2. With
    // a start of 0, item index and value would be equal and a forgotten offset would go unnoticed.
    // If none exists, `hostInt` stays -1 and the last block is skipped.
    for (int i = 0; i < numPluginParamInts && hostInt < 0; ++i)
        if (auto* parameter = processor.getIntParameter (i))
            if (parameter->getRange().getStart() != 0 && parameter->getRange().getLength() >= 2)
                hostInt = i;
    int storeInt = -1;
    for (int i = 0; i < numPluginParamInts && storeInt < 0; ++i)
        if (processor.getIntParameter (i) == nullptr &&
            LoudnessGuiComponents::getIntChoices (i).choices.isEmpty())
            storeInt = i;
    ASSERT_GE (storeInt, 0);
    params.setIntRange (storeInt, 3, 9);
    params.setInt (storeInt, 5, false, nullptr);
    // Delivered before the snapshot so that the range and value set above are settled and do not
    // count as something the surface wrote.
    processor.getParamsRelay().deliverPendingChanges();
    const auto before = params.getState();

    PluginLookAndFeelManager manager;
    auto surfaceObject = LoudnessGui::makeSurface (processor, &manager);
    auto& surface = *surfaceObject;
    surface.setSize (1024, 576);
    surface.build();
    processor.getParamsRelay().deliverPendingChanges();
    DialogTestSupport::settle();
    // Delivers a second time because handlers that ran while the messages settled may have marked
    // further changes. The snapshot below has to include late writes too.
    processor.getParamsRelay().deliverPendingChanges();
    const auto after = params.getState();
    for (int i = 0; i < numPluginParamInts; ++i)
        EXPECT_EQ (after.ints[(size_t) i], before.ints[(size_t) i]) << "opening the surface wrote int " << i;
    for (int i = 0; i < numPluginParamBools; ++i)
        EXPECT_EQ (after.bools[(size_t) i], before.bools[(size_t) i])
            << "opening the surface wrote bool " << i;

    auto& controls = surface.getControls();
    auto& box = *controls.comboBoxes[(size_t) storeInt];
    EXPECT_EQ (controls.getIntValueStart (storeInt), 3);
    // The store-only box lists no integers of its own: it has one item per choice text; a value maps to
    // the item at value - start.
    if (box.getNumItems() > 2)
    {
        EXPECT_EQ (box.getSelectedItemIndex(), 2) << "value 5 of a range from 3 is the third item";
        box.setSelectedItemIndex (1, juce::sendNotificationSync);
        EXPECT_EQ (params.getInt (storeInt), 4) << "the second item writes 4";
    }
    if (hostInt >= 0)
    {
        SCOPED_TRACE (hostInt);
        auto* parameter = processor.getIntParameter (hostInt);
        const int start = parameter->getRange().getStart();
        auto& hostBox = *controls.comboBoxes[(size_t) hostInt];
        // `start + 1` lies inside the range because its length is at least 2. For a range from 2,
        // the value 3 has to select item 3 - 2 = 1.
        params.setInt (hostInt, start + 1, false, nullptr);
        processor.getParamsRelay().deliverPendingChanges();
        surface.applyPendingParameterChanges();
        EXPECT_EQ (hostBox.getSelectedItemIndex(), 1);
        EXPECT_EQ (hostBox.getText(), hostBox.getItemText (1));
        EXPECT_EQ (controls.getIntControlValue (hostInt), start + 1);
    }
}

// Each case changes one parameter and checks which controls are enabled and whether a layout was
// requested. The cases share one fixture and run in order, so a setting made by one case stays in
// force for the following ones.
TEST (ControlSurface, ControlRulesFollowParameterChanges)
{
    SurfaceFixture f;
    auto& c = f.controls();
    auto slider = [&] (int i) { return c.sliders[(size_t) i].get(); };
    auto box = [&] (int i) { return c.comboBoxes[(size_t) i].get(); };
    const std::vector<juce::Component*> timeControls = { slider (17), slider (18), slider (19), slider (20),
                                                         slider (22), slider (23), slider (24), slider (25),
                                                         slider (26), slider (28), slider (42), slider (43),
                                                         slider (45), slider (46), slider (47), slider (49),
                                                         box (4),     box (5) };
    const std::vector<juce::Component*> rateControls = { slider (40), slider (41) };
    std::vector<juce::Component*> visualRange;
    // Walks the indices from the first range limit to the last, which relies on these parameters
    // being numbered without a gap.
    for (int i = PARAM_FLOAT_LOUDNESS_MIN; i <= PARAM_FLOAT_SAMPLE_MAX; ++i)
        visualRange.push_back (slider (i));
    const std::vector<juce::Component*> band3 = { slider (169), slider (177), slider (185), box (58) };
    const std::vector<juce::Component*> lowPass = { slider (163), slider (165), box (54) };

    // An empty list means that nothing is checked on that side, not that nothing may change.
    // `notice` tells whether the change has to ask for a layout.
    struct Case
    {
        const char* label;
        std::function<void (bool flip)> change;
        std::vector<juce::Component*> enabled, disabled;
        bool notice;
    };
    // Returns a function that sets either the wanted value or, with `flip`, a different one: 2
    // flips to 0, and 0 flips to 1. Index and value are captured by copy because the returned
    // function outlives this call.
    auto setInt = [&] (int index, int value) {
        return [&f, index, value] (bool flip) {
            f.params().setInt (index, flip ? (value == 0 ? 1 : 0) : value, false, nullptr);
        };
    };
    auto setBool = [&] (int index, bool value) {
        return [&f, index, value] (bool flip) {
            f.params().setBool (index, flip ? ! value : value, false, nullptr);
        };
    };
    // The flipped float lies one below the target, so -7 is approached from -8. Note the argument
    // order: `setFloat` takes the value last, while `setInt` and `setBool` take it second.
    auto setFloat = [&] (int index, float value) {
        return [&f, index, value] (bool flip) {
            f.params().setFloat (index, false, nullptr, flip ? value - 1.0f : value);
        };
    };
    std::vector<Case> cases = {
        { "rate mode 2", setInt (PARAM_INT_RATE_MODE, 2), rateControls, timeControls, true },
        { "rate mode 0", setInt (PARAM_INT_RATE_MODE, 0), timeControls, rateControls, true },
        { "rate mode 1", setInt (PARAM_INT_RATE_MODE, 1), timeControls, {}, true },
        { "range auto on", setBool (PARAM_BOOL_RANGE_AUTO, true), {}, visualRange, true },
        { "range auto off", setBool (PARAM_BOOL_RANGE_AUTO, false), visualRange, {}, true },
        { "learning on", setBool (PARAM_BOOL_COMPENSATION_LEARN, true), {}, { slider (197) }, true },
        { "learning off", setBool (PARAM_BOOL_COMPENSATION_LEARN, false), { slider (197) }, {}, true },
        { "band 3 off", setBool (76, false), {}, band3, true },
        { "band 3 on", setBool (76, true), band3, {}, true },
        { "low pass off", setBool (71, false), {}, lowPass, true },
        { "low pass on", setBool (71, true), lowPass, {}, true },
        { "sidechain", setBool (0, true), {}, {}, false },
        { "bypass", setBool (1, true), {}, {}, false },
        { "show stats", setBool (14, true), {}, {}, true },
        { "histogram hold", setBool (4, true), {}, {}, false },
        { "marivane min", setFloat (PARAM_FLOAT_MARIVANE_MIN, -7.0f), {}, {}, true },
        { "attack ms", setFloat (18, 123.0f), {}, {}, false },
    };
    // Inside this loop `c` is the case and hides the surface's controls of the same name, which
    // are meant again after the loop.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // First moves to the other value and synchronises, then clears the request count. The
        // second change is then a real one even if the parameter already had the target value, and
        // only its requests are counted.
        c.change (true);
        f.synchronise();
        f.requests.reset (*f.surface);
        c.change (false);
        f.synchronise();
        for (auto* e : c.enabled)
            EXPECT_TRUE (e->isEnabled()) << e->getName();
        for (auto* d : c.disabled)
            EXPECT_FALSE (d->isEnabled()) << d->getName();
        // Tests whether a layout was requested at all, not how often: one change may ask more than
        // once.
        EXPECT_EQ (f.requests.settings (*f.surface) > 0, c.notice);
    }
    // Toggles show their parameter after the synchronisation, changed without notification.
    f.params().setBool (0, true, false, nullptr);
    f.synchronise();
    EXPECT_TRUE (c.toggleButtons[0]->getToggleState());
}

TEST (ControlSurface, AColourComponentRecolorsTheThemeAndAsksForALayout)
{
    SurfaceFixture f;
    const auto before = f.manager.getColour (0);
    f.requests.reset (*f.surface);
    // Picks a value far from the present one so that the change cannot vanish in rounding: a red
    // of 200 goes to 10, a red of 40 goes to 250.
    f.params().setFloat (PARAM_FLOAT_SOURCE_R, false, nullptr, before.getRed() > 128 ? 10.0f : 250.0f);
    f.synchronise();
    EXPECT_NE (f.manager.getColour (0).getRed(), before.getRed());
    EXPECT_GT (f.requests.settings (*f.surface), 0);
    EXPECT_EQ ((int) f.controls().sliders[PARAM_FLOAT_SOURCE_R]->getValue(),
               (int) f.params().getFloat (PARAM_FLOAT_SOURCE_R));
}

// Follows a change step by step: the parameter relay sets the mark, the mark asks for a refresh or
// not, and applying the pending changes clears the mark and moves the slider. The two gain meters
// are marked like the others but must not request a refresh.
TEST (ControlSurface, ChangesMarkDirtyBitsAndOnlyTheSteadyMetersAskForNoRefresh)
{
    SurfaceFixture f;
    struct Case
    {
        int index;
        float value;
        bool refresh;
    };
    const Case cases[] = { { PARAM_FLOAT_GAIN_REDUCTION, -3.0f, false },
                           { PARAM_FLOAT_GAIN_CHANGE_WRITE, 0.5f, false },
                           { 18, 200.0f, true },
                           { PARAM_FLOAT_DRY_WET, 50.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        f.requests.reset (*f.surface);
        f.params().setFloat (c.index, false, nullptr, c.value);
        // Uses the relay directly instead of `synchronise`, which would also apply the change and
        // clear the mark before the next line could see it.
        f.processor.getParamsRelay().deliverPendingChanges();
        EXPECT_TRUE (f.surface->getControls().getBindings().isMarked (floatParam (c.index)));
        f.processor.getEngineEventRelay().deliverPendingEvents();
        EXPECT_EQ (f.requests.refreshes (*f.surface) > 0, c.refresh);
        // Brings the slider up to date even where no refresh was requested: the steady meters are
        // marked and wait for the next synchronisation.
        f.surface->applyPendingParameterChanges();
        EXPECT_FALSE (f.surface->getControls().getBindings().isMarked (floatParam (c.index)));
        EXPECT_NEAR (f.controls().sliders[(size_t) c.index]->getValue(), f.params().getFloat (c.index), 1e-4);
    }
    // A change from another thread (the host's automation) arrives the same way.
    std::thread host ([&] { f.params().setInt (PARAM_INT_RATE_MODE, 2, false, nullptr); });
    // Waits for the writing thread to end, so the change is complete before this thread delivers
    // it. Slider 18 is one of the time controls, which rate mode 2 disables.
    host.join();
    f.synchronise();
    EXPECT_FALSE (f.controls().sliders[18]->isEnabled());
}

// Separates two kinds of request, layout and refresh, and checks for both that repeated requests
// are collected and that the work is done once messages have been pumped.
TEST (ControlSurface, RequestsOfTheSurfaceStayInTheEditorAndCoalesce)
{
    SurfaceFixture f;
    f.deliver();
    // Empties the binding marks left by the fixture, so that the counts below come from this
    // test's own calls.
    f.surface->applyPendingParameterChanges();
    f.notices = {};
    f.requests.reset (*f.surface);
    // A page showing the full-size visualisation, a rule asking twice for a layout: one pass runs, and
    // nothing of it goes out to the engine's listeners (every editor of the processor would hear it).
    f.surface->setFullSizeVisualization (true);
    f.surface->requestLayout();
    f.surface->requestLayout();
    // The two explicit calls are counted, while switching to the full-size view adds nothing to
    // the count because it lays out immediately.
    EXPECT_EQ (f.requests.settings (*f.surface), 2);
    auto* tabs = f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN);
    ASSERT_NE (tabs, nullptr);
    EXPECT_FALSE (tabs->isVisible()) << "the full-size view was laid out at once";
    f.surface->setFullSizeVisualization (false);
    EXPECT_TRUE (tabs->isVisible());
    pumpMessages (50);
    // Delivered on purpose before the counts are read: a notice that was marked but not yet handed
    // over would otherwise pass as none.
    f.processor.getEngineEventRelay().deliverPendingEvents();
    EXPECT_EQ (f.notices.settings, 0) << "a layout request is the editor's own";
    EXPECT_EQ (f.notices.refreshes, 0);

    // Parameter changes in a burst ask for one synchronisation.
    const int refreshesBefore = f.surface->getNumRefreshRequests();
    // The first value of the burst is overwritten before delivery, so the slider must end at 20
    // and not at 10.
    f.params().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 10.0f);
    f.params().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 20.0f);
    f.params().setBool (PARAM_BOOL_SHOW_STATS, ! f.params().getBool (PARAM_BOOL_SHOW_STATS), false, nullptr);
    f.processor.getParamsRelay().deliverPendingChanges();
    EXPECT_GE (f.surface->getNumRefreshRequests() - refreshesBefore, 1);
    EXPECT_TRUE (f.controls().getBindings().isFlushPending());
    // Lets the message loop run the pending flush; until then the binding set only remembers that
    // one is due.
    pumpMessages (50);
    EXPECT_FALSE (f.controls().getBindings().isFlushPending());
    EXPECT_FALSE (f.surface->getControls().getBindings().isMarked (floatParam (PARAM_FLOAT_DRY_WET)))
        << "the coalesced synchronisation ran";
    // A mark says that the parameter changed, not to what. The synchronisation reads the current
    // value, so the last write of the burst wins.
    EXPECT_NEAR (f.controls().sliders[PARAM_FLOAT_DRY_WET]->getValue(), 20.0, 1e-4);
}

// Takes one box through the ways a staged edit can end: discarded by its button, ignored as too
// small, dropped by a host change, or applied. The stored value is read once at the start, and a
// step that does not apply has to lead back to it.
TEST (ControlSurface, StagedSettingsWaitForApplyAndDiscardRestores)
{
    SurfaceFixture f;
    auto& apply = *f.surface->getSettings().getApplyButton();
    auto& discard = *f.surface->getSettings().getDiscardButton();
    auto& units = *f.controls().comboBoxes[PARAM_INT_BLOCK_SIZE_UNITS];
    auto& blockMs = *f.controls().sliders[PARAM_FLOAT_BLOCK_SIZE_MS];
    // The steps below mean something only for a staged box; an attached one would write to the
    // parameter at once.
    ASSERT_TRUE (f.controls().isStagedInt (PARAM_INT_BLOCK_SIZE_UNITS));
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_FALSE (discard.isEnabled());
    const int storedUnits = f.params().getInt (PARAM_INT_BLOCK_SIZE_UNITS);
    const int otherItem = (units.getSelectedItemIndex() + 1) % units.getNumItems();

    // An edit is staged: the parameter keeps its value, Apply and Discard light up.
    units.setSelectedItemIndex (otherItem, juce::sendNotificationSync);
    // Delivers pending marks before the check, so the edit has had its chance to reach the
    // parameter and still must not have done so.
    f.deliver();
    EXPECT_EQ (f.params().getInt (PARAM_INT_BLOCK_SIZE_UNITS), storedUnits);
    EXPECT_TRUE (apply.isEnabled());
    EXPECT_TRUE (discard.isEnabled());

    // Discard shows the parameter again.
    discard.triggerClick();
    // `triggerClick` posts the click as a message, so its effect is there only after the message
    // loop has run. Apply needs the same further down.
    DialogTestSupport::settle();
    EXPECT_EQ (f.controls().getIntControlValue (PARAM_INT_BLOCK_SIZE_UNITS), storedUnits);
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_FALSE (discard.isEnabled());

    // A move smaller than the tolerance is no edit.
    blockMs.setValue (blockMs.getValue() + 0.0004, juce::sendNotificationSync);
    EXPECT_FALSE (apply.isEnabled());
    // Puts the slider back on its parameter so that the 0.0004 does not add to a later move.
    f.surface->getSettings().discardSettings (juce::sendNotificationSync);

    // A host change of a latency setting drops a staged edit.
    units.setSelectedItemIndex (otherItem, juce::sendNotificationSync);
    ASSERT_TRUE (apply.isEnabled());
    // Changes a different latency setting from the one being staged: the block size in
    // milliseconds moves by 1 while the unit is staged. One outside change therefore drops staged
    // edits of the whole group.
    f.params().setFloat (
        PARAM_FLOAT_BLOCK_SIZE_MS, false, nullptr, f.params().getFloat (PARAM_FLOAT_BLOCK_SIZE_MS) + 1.0f);
    f.deliver();
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_EQ (f.controls().getIntControlValue (PARAM_INT_BLOCK_SIZE_UNITS), storedUnits);

    // Apply writes the staged value and the buttons go dark.
    units.setSelectedItemIndex (otherItem, juce::sendNotificationSync);
    // Read before Apply is clicked, so the expected value comes from the staged box and not from
    // the parameter it is about to be compared with.
    const int chosen = f.controls().getIntControlValue (PARAM_INT_BLOCK_SIZE_UNITS);
    apply.triggerClick();
    DialogTestSupport::settle();
    EXPECT_EQ (f.params().getInt (PARAM_INT_BLOCK_SIZE_UNITS), chosen);
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_FALSE (discard.isEnabled());
}

namespace
{
/** A player that records the block-size setting it sees when a file is (re)loaded. */
struct RecordingPlayback : LoudnessFilePlayback
{
    // Keeps a reference to the parameters, which therefore have to outlive the player. In the test
    // they belong to the processor that also takes over the player.
    explicit RecordingPlayback (LoudnessParams& p) : params (p) {}
    bool processFileBlock (juce::AudioBuffer<float>&, std::int64_t) noexcept override { return false; }
    bool processFileBlock (juce::AudioBuffer<double>&, std::int64_t) noexcept override { return false; }
    bool isFileOpen() const noexcept override { return open; }
    // Opens no file and reports success, so a path that does not exist will do. Noting the setting
    // at this moment shows whether the parameters were written before or after the load.
    bool loadFiles (const juce::StringArray&) override
    {
        open = true;
        unitsAtLoad.push_back (params.getInt (PARAM_INT_BLOCK_SIZE_UNITS));
        return true;
    }
    void closeFile (bool) override { open = false; }
    bool optimize() override { return false; }
    bool exportFile (const juce::String&, bool) override { return false; }
    void outputChanged (const std::optional<juce::AudioChannelSet>&) override {}
    void runPendingWork() override {}
    bool hasPendingWork() const noexcept override { return false; }

    LoudnessParams& params;
    bool open = false;
    std::vector<int> unitsAtLoad;
};
} // namespace

// Loads a file, stages another block-size unit and applies it. The recorder's second entry then
// tells which unit was in the store when the reload happened, so the order of the two steps is
// tested and not just the end result.
TEST (ControlSurface, ApplyWritesTheStagedValuesBeforeTheFileReloadsAndTheOptimisationResets)
{
    SurfaceFixture f;
    auto player = std::make_unique<RecordingPlayback> (f.params());
    // The processor takes ownership of the player on the next line. The plain pointer lets the
    // test read the record and is valid for as long as the processor keeps that player.
    auto* recorder = player.get();
    f.processor.setFilePlayback (std::move (player));
    ASSERT_TRUE (f.processor.loadFiles ({ "/nonexistent/programme.wav" }));
    // Sets a state other than NONE, since the reset checked at the end would otherwise be true
    // from the start.
    f.processor.getEngine().setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);

    auto& units = *f.controls().comboBoxes[PARAM_INT_BLOCK_SIZE_UNITS];
    units.setSelectedItemIndex ((units.getSelectedItemIndex() + 1) % units.getNumItems(),
                                juce::sendNotificationSync);
    const int chosen = f.controls().getIntControlValue (PARAM_INT_BLOCK_SIZE_UNITS);
    f.surface->getSettings().applySettings();
    // One entry is from `loadFiles` above and one from Apply. The assertion also protects the
    // access to index 1 that follows.
    ASSERT_EQ (recorder->unitsAtLoad.size(), 2u) << "the file was loaded again";
    EXPECT_EQ (recorder->unitsAtLoad[1], chosen) << "the reload saw the applied setting";
    EXPECT_EQ (f.processor.getEngine().getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE);
}

// Sets parameters before the surface exists and checks the tab that each bar opens on. It then
// asks the surface which component lies at the centre of each main tab.
TEST (ControlSurface, TabBarsStartFromTheParametersAndNeverCoverTheMainTabs)
{
    struct Case
    {
        std::vector<int> enabledMeasurements; // LoudnessAlgorithmType
        int gateAttack, gateRelease;
        int limiterTab, gateTab, ballisticsTab;
    };
    // Measurement 5 alone opens limiter tab 0, 5 with 0 opens tab 2, and none or all six open tab
    // 5. With both gate modes at 0 the gate bar starts on tab 1 and the ballistics bar on 0; an
    // attack of 1 or a release of 2 turns that into 0 and 1.
    const Case cases[] = {
        { {}, 0, 0, 5, 1, 0 },       { { 5 }, 1, 0, 0, 0, 1 },
        { { 5, 0 }, 0, 2, 2, 0, 1 }, { { 0, 1, 2, 3, 4, 5 }, 0, 0, 5, 1, 0 },
        { { 1, 2 }, 0, 0, 3, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.limiterTab) + " " + juce::String (c.gateAttack));
        ScopedTemporaryHome home;
        LoudnessAudioProcessor processor;
        auto& params = processor.getParams();
        // Switches all six measurements off first, so that defaults cannot add to the ones a case
        // enables.
        for (int t = 0; t < 6; ++t)
            params.setBool (PARAM_BOOL_ENABLE_MOMENTARY + t, false, false, nullptr);
        for (int t : c.enabledMeasurements)
            params.setBool (PARAM_BOOL_ENABLE_MOMENTARY + t, true, false, nullptr);
        params.setInt (PARAM_INT_GATE_ATTACK_MODE, c.gateAttack, false, nullptr);
        params.setInt (PARAM_INT_GATE_RELEASE_MODE, c.gateRelease, false, nullptr);
        // Made without a look-and-feel manager, so this test also covers building a surface that
        // has no theme to follow.
        auto surfaceObject = LoudnessGui::makeSurface (processor, nullptr);
        auto& surface = *surfaceObject;
        surface.setSize (1024, 576);
        // `getComponentAt` finds nothing in an invisible component, so the hit test at the end of
        // the loop needs this.
        surface.setVisible (true);
        surface.build();
        using T = LoudnessGuiStandard;
        EXPECT_EQ (surface.getTabBars().getTabs (T::TABS_MAIN)->getCurrentTabIndex(), 0);
        EXPECT_EQ (surface.getTabBars().getTabs (T::TABS_LIMITER)->getCurrentTabIndex(), c.limiterTab);
        EXPECT_EQ (surface.getTabBars().getTabs (T::TABS_GATE)->getCurrentTabIndex(), c.gateTab);
        EXPECT_EQ (surface.getTabBars().getTabs (T::TABS_LEVELER_BALLISTICS)->getCurrentTabIndex(),
                   c.ballisticsTab);
        EXPECT_EQ (surface.getTabBars().getTabs (T::TABS_LEVELER)->getCurrentTabIndex(), 0);
        EXPECT_EQ (
            surface.getTabBars().getTabs (T::TABS_LIMITER)->getTabbedButtonBar().getTabNames()[c.limiterTab],
            juce::StringArray (
                { "Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak" })[c.limiterTab]);

        // Every main tab button is what a click there reaches.
        auto& bar = surface.getTabBars().getTabs (T::TABS_MAIN)->getTabbedButtonBar();
        ASSERT_EQ (bar.getNumTabs(), 7);
        for (int i = 0; i < bar.getNumTabs(); ++i)
        {
            auto* button = bar.getTabButton (i);
            const auto centre = surface.getLocalPoint (button, button->getLocalBounds().getCentre());
            // The lookup returns the topmost component at that point. A bar laid over the main
            // tabs would be returned in place of the button, even if it were transparent.
            EXPECT_EQ (surface.getComponentAt (centre), button) << "main tab " << i;
        }
    }
    EXPECT_EQ (LoudnessGuiStandard::getLevelerTabNames (true).size(), 4);
    EXPECT_FALSE (LoudnessGuiStandard::getLevelerTabNames (true).contains ("SIDECHAIN"));
    EXPECT_EQ (LoudnessGuiStandard::getLevelerTabNames (false).size(), 5);
}

// Refilling a box changes its selection, which could easily be taken for a user's choice. The test
// stores an index that the box cannot show and checks that it survives the refills, then makes
// real choices that have to be written.
TEST (ControlSurface, SharedChannelAndOutputControlsNeverWriteByRefilling)
{
    SurfaceFixture f;
    prepareProcessor (f.processor, 48000.0, 512);
    // A stored channel index beyond the channels shows the last channel and stays stored.
    f.params().setInt (PARAM_INT_CHANNEL_INDEX, 5, false, nullptr);
    f.deliver();
    // A channel can be chosen only if it exists on both sides, so the smaller count decides: with
    // 2 inputs and 1 output the box would list one channel.
    const int n = std::min (f.processor.getEngine().getNumInputChannels(),
                            f.processor.getEngine().getNumOutputChannels());
    ASSERT_GT (n, 0);
    auto& box = *f.surface->getSharedControls().getChannelIndexComboBox();
    // Refills several times and then lets messages settle, so that a write sent later by an
    // asynchronous notification would be noticed too.
    for (int round = 0; round < 3; ++round)
        f.surface->getSharedControls().fillChannelComboBox();
    DialogTestSupport::settle();
    f.deliver();
    EXPECT_EQ (box.getNumItems(), n);
    // Item ids count from 1 and channel indices from 0. With two channels, the stored index 5
    // shows as id 2, and choosing id 1 below writes index 0.
    EXPECT_EQ (box.getSelectedId(), n) << "the last channel";
    EXPECT_EQ (f.params().getInt (PARAM_INT_CHANNEL_INDEX), 5) << "refilling wrote the channel index";
    if (n >= 2)
    {
        EXPECT_EQ (box.getItemText (0), "Left");
        box.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (f.params().getInt (PARAM_INT_CHANNEL_INDEX), 0) << "a user's choice writes it";
    }

    // Checks all three buttons for each type, so that the previous one must have gone off as well
    // as the new one on.
    for (int type : { 2, 1, 0 })
    {
        SCOPED_TRACE (type);
        f.surface->getSharedControls().setOutputType (type);
        EXPECT_EQ (f.params().getInt (PARAM_INT_OUTPUT_TYPE), type);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (f.surface->getSharedControls().getOutputTypeButton (b)->getToggleState(), b == type);
    }
    EXPECT_EQ (f.surface->getSharedControls().getOutputTypeButton (2)->getButtonText(), "Delta");
}

TEST (ControlSurface, BitsPerPixelChoicesStoreTheirDepth)
{
    SurfaceFixture f;
    auto& box = *f.surface->getSettings().getBitsPerPixelComboBox();
    // Id 0 means that nothing is selected and falls back to 8 bits. It comes after a second 16-bit
    // choice, so the fallback has to change the stored value and cannot pass on one left from id
    // 1.
    const std::pair<int, int> cases[] = { { 2, 16 }, { 3, 32 }, { 1, 8 }, { 2, 16 }, { 0, 8 } };
    for (auto [id, bits] : cases)
    {
        SCOPED_TRACE (id);
        box.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (LoudnessGlobals::getUserSettings().getValues().renderBPP, bits);
    }
    // The user settings are reached through `LoudnessGlobals` and not through the fixture, so the
    // depth is set back to 8 for tests that follow in the same process.
    LoudnessGlobals::getUserSettings().update ([] (auto& v) { v.renderBPP = 8; });
}

// Moves between parameters and preset boxes in both directions: a changed parameter updates the
// box and its button, and a choice in the box loads parameters that are then matched back to the
// same preset.
TEST (ControlSurface, PresetsAndThemesChosenOnTheSurfaceLoadAndTheBoxesFollowTheParameters)
{
    SurfaceFixture f;
    auto& presets = *f.surface->getPresets().getPresetComboBox();
    auto& button = *f.surface->getPresets().getPresetBrowserButton();
    EXPECT_FALSE (presets.isVisible()) << "the browser button stands in for the preset box";
    ASSERT_GT (presets.getNumItems(), 2);

    // No preset matches: the button says so.
    f.params().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 37.0f);
    f.synchronise();
    // Checked only when no preset matches: a preset whose values happen to equal the current ones
    // would rightly be shown by name.
    if (presets.getSelectedId() == 0)
    {
        EXPECT_EQ (button.getButtonText(), "Custom Settings");
        EXPECT_EQ (button.getTooltip(), "Open preset browser");
    }

    // Choosing the second preset loads it; the box and the button show it.
    const int id = presets.getItemId (1);
    f.surface->getPresets().selectPreset (id);
    f.synchronise();
    EXPECT_EQ (presets.getSelectedId(), id);
    EXPECT_EQ (button.getButtonText(), presets.getItemText (1));
    EXPECT_EQ (f.processor.getPresets().findMatchingPreset(), id) << "the parameters are the preset's";

    // The wheel steps and wraps at both ends.
    const int n = presets.getNumItems();
    // Starts on the first item so that both ends are crossed: from 0 back to n - 1, and from there
    // forward to 0.
    f.surface->getPresets().selectPreset (presets.getItemId (0));
    f.surface->getPresets().stepPreset (-1);
    EXPECT_EQ (presets.getSelectedItemIndex(), n - 1);
    f.surface->getPresets().stepPreset (1);
    EXPECT_EQ (presets.getSelectedItemIndex(), 0);

    // A wheel movement over the button steps too: up to the previous preset, a larger horizontal
    // movement by its own sign.
    struct Wheel
    {
        float dx, dy;
        int expectedIndex;
    };
    // Each row continues from the item the row before it reached, starting at 0. An upward 0.5
    // wraps to n - 1 and a downward 0.5 returns to 0. Then -0.6 sideways outweighs 0.2 upwards and
    // steps forward to 1, and no movement stays there.
    const Wheel wheels[] = {
        { 0.0f, 0.5f, n - 1 }, { 0.0f, -0.5f, 0 }, { -0.6f, 0.2f, 1 }, { 0.0f, 0.0f, 1 }
    };
    for (const auto& w : wheels)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = w.dx;
        details.deltaY = w.dy;
        const auto event = makeMouseEvent (button, {});
        button.mouseWheelMove (event, details);
        EXPECT_EQ (presets.getSelectedItemIndex(), w.expectedIndex) << w.dx << " " << w.dy;
    }

    // A theme chosen in its box writes its colours.
    auto& themes = *f.surface->getPresets().getThemeComboBox();
    ASSERT_GT (themes.getNumItems(), 1);
    // Uses the last theme, and at least two exist, so the choice is not simply the first entry.
    const int themeId = themes.getItemId (themes.getNumItems() - 1);
    themes.setSelectedId (themeId, juce::sendNotificationSync);
    f.synchronise();
    EXPECT_EQ (f.processor.getThemes().findMatchingPreset(), themeId);
    EXPECT_EQ (themes.getSelectedId(), themeId);
}

TEST (ControlSurface, ThePresetBrowserOpensUnderItsButtonAndStaysInsideTheSurface)
{
    SurfaceFixture f;
    struct Case
    {
        juce::Point<int> surface;
        juce::Rectangle<int> button, panel;
    };
    // The panel wants 620 x 390, 4 from the button and 8 from the edges. Below the button it
    // starts at 60 + 22 + 4 = 86. Too far right, it moves to 1024 - 8 - 620 = 396; too low, it
    // goes above to 500 - 4 - 390 = 106. In a width of 300 it shrinks to 300 - 16 = 284.
    const Case cases[] = {
        { { 1024, 576 }, { 100, 60, 150, 22 }, { 100, 86, 620, 390 } },   // under the button
        { { 300, 576 }, { 100, 60, 150, 22 }, { 8, 86, 284, 390 } },      // narrow: against the right edge
        { { 1024, 576 }, { 600, 60, 150, 22 }, { 396, 86, 620, 390 } },   // would leave on the right
        { { 1024, 576 }, { 100, 500, 150, 22 }, { 100, 106, 620, 390 } }, // would leave below: above it
        { { 1024, 300 }, { 100, 100, 150, 22 }, { 100, 8, 620, 284 } },   // low: raised to the top edge
    };
    auto& button = *f.surface->getPresets().getPresetBrowserButton();
    auto* browser = f.surface->getPresets().getPresetBrowser();
    ASSERT_NE (browser, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.surface.toString() + " " + c.button.toString());
        f.surface->setSize (c.surface.x, c.surface.y);
        // Set after the surface's size, because a resize may lay the button out again and undo
        // these bounds.
        button.setBounds (c.button);
        f.surface->getPresets().placePresetBrowser();
        // The browser component covers the whole surface, and only its panel is placed near the
        // button.
        EXPECT_EQ (browser->getBounds(), f.surface->getLocalBounds());
        EXPECT_EQ (browser->getPanelBounds(), c.panel);
    }
}

TEST (ControlSurface, GroupContentAndHeaderRectangles)
{
    struct Case
    {
        juce::Rectangle<int> frame;
        int kind;
        juce::Rectangle<float> expected;
    };
    // The sides lose 8 each, so 200 becomes 184, and the top loses 16, or 20 for kind 2. From kind
    // 1 to 4 a height of 100 becomes 100, 92, 84 and 76. Small frames stop at zero: a width of 10
    // gives 0 and not -6, and a height of 10 gives 0 for kind 4.
    const Case cases[] = {
        { { 5, 7, 10, 12 }, 0, { 13, 23, 0, 8 } },     { { 0, 0, 200, 100 }, 1, { 8, 16, 184, 100 } },
        { { 0, 0, 200, 100 }, 2, { 8, 20, 184, 92 } }, { { 0, 0, 200, 100 }, 3, { 8, 16, 184, 84 } },
        { { 0, 0, 200, 100 }, 4, { 8, 16, 184, 76 } }, { { 0, 0, 200, 10 }, 4, { 8, 16, 184, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        EXPECT_EQ (LoudnessGuiTab::getContentBoundsOf (c.frame, c.kind), c.expected);
    }
    LoudnessGuiTab tab (nullptr);
    tab.getGroup ("Header", "")->setBounds (10, 40, 100, 60);
    // The offset moves the rectangle without resizing it: 40 - 6 = 34, with the height still 60.
    EXPECT_EQ (tab.getGroupHeaderBounds ("Header", -6.0f), juce::Rectangle<float> (10, 34, 100, 60));
    EXPECT_EQ (LoudnessGuiTab::getIconText ("<sync>"), juce::String::charToString (0xe627));
    // Icon names are matched with their case; a text that is no known icon comes back unchanged.
    EXPECT_EQ (LoudnessGuiTab::getIconText ("<SYNC>"), "<SYNC>");
    // Tags are trimmed, empty ones dropped and the rest joined with a comma. A `tags` entry that
    // is not an array gives an empty text.
    EXPECT_EQ (LoudnessGuiTab::getPresetTagsText (juce::JSON::parse (R"({"tags": [" warm ", "", "loud"]})")),
               "warm, loud");
    EXPECT_EQ (LoudnessGuiTab::getPresetTagsText (juce::JSON::parse (R"({"tags": "warm"})")), "");
}

namespace
{
/** A minimal page: the top row and one frame holding a row with the dry/wet slider. */
struct TestPage : LoudnessGuiTab::Page
{
    int getPageId() const override { return LoudnessGuiTab::PAGE_SETTINGS; }
    // Places the frame first and then the row inside it, because the content rectangle used at the
    // end is derived from the bounds that `page.performLayout` gave the group.
    void layout (LoudnessGuiTab& tab, juce::Rectangle<int> bounds) override
    {
        auto& surface = dynamic_cast<LoudnessGuiStandard&> (tab);
        auto& page = tab.beginPage (true);
        auto& row = tab.flexBoxPool.next (0);
        tab.addGroupToRow (row, "Test frame", 1.0f);
        page.items.add (juce::FlexItem (row).withFlex (1.0f).withMargin (tab.pageMargin));
        page.performLayout (bounds);

        auto& content = tab.flexBoxPool.next (2);
        auto& sliderRow = tab.flexBoxPool.next (0);
        sliderRow.items.add (
            tab.rowItem (*tab.getLabel ("Dry/wet", ""), (float) LoudnessGuiTab::captionWidth));
        sliderRow.items.add (tab.sliderItem (*surface.getControls().sliders[PARAM_FLOAT_DRY_WET]));
        tab.buildGroupContent (content, "Test frame", juce::FlexItem (sliderRow), false);
        content.performLayout (tab.getGroupContentBounds ("Test frame", 1));
    }
};
} // namespace

// Lays the same page out at two sizes on one surface. The second pass reuses the groups, labels
// and sliders of the first, so positions kept from the smaller size would show up in the larger
// one.
TEST (ControlSurface, APluggedPageIsLaidOutAtTheMinimumAndALargeSize)
{
    SurfaceFixture f;
    f.surface->setPage (4, std::make_unique<TestPage>());
    f.surface->getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, 4);
    for (auto size : { juce::Point<int> (1024, 576), juce::Point<int> (2400, 1350) })
    {
        SCOPED_TRACE (size.toString());
        f.surface->setSize (size.x, size.y);
        f.surface->updateLayout();
        EXPECT_EQ (f.surface->pageId, LoudnessGuiTab::PAGE_SETTINGS);
        EXPECT_EQ (f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN)->getCurrentTabIndex(), 4);
        const int w = size.x, h = size.y;
        EXPECT_EQ (f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN)->getBounds(),
                   juce::Rectangle<int> (0, 0, w, 27));
        const auto presets = f.surface->getGroup ("Presets", "")->getBounds();
        const auto channel = f.surface->getGroup ("Channel mode", "")->getBounds();
        const auto output = f.surface->getGroup ("Output type", "")->getBounds();
        // Top row: 27 + 8 down, margins of 2, 52 high; flex 1.5 : 1 : 1 over the width less the margins.
        EXPECT_EQ (presets.getY(), 37);
        EXPECT_EQ (presets.getHeight(), 52);
        EXPECT_EQ (presets.getX(), 2);
        // At a width of 1024 the frames share 1020 pixels in 3.5 parts: 437.1 for presets and
        // 291.4 for each of the other two. The tolerance of 1 allows for rounding to whole pixels,
        // while the outer edges and the shared edge must match exactly.
        EXPECT_NEAR (presets.getWidth(), (w - 4) * 1.5 / 3.5, 1.0);
        EXPECT_NEAR (channel.getWidth(), (w - 4) / 3.5, 1.0);
        EXPECT_EQ (output.getRight(), w - 2);
        EXPECT_EQ (channel.getX(), presets.getRight());
        // The frame below takes the rest: after the row, a gap of 8 and its margin.
        const auto frame = f.surface->getGroup ("Test frame", "")->getBounds();
        // The top row's frame ends at 37 + 52 = 89. Its margin of 2, the gap of 8 and this frame's
        // own margin of 2 put the next frame at 101.
        EXPECT_EQ (frame.getY(), 37 + 52 + 2 + 8 + 2);
        EXPECT_EQ (frame.getBottom(), h - 2);
        EXPECT_EQ (frame.getX(), 2);
        EXPECT_EQ (frame.getRight(), w - 2);
        // The row inside the frame's content rectangle (kind 1): caption 130 wide, slider the rest.
        const auto inner = LoudnessGuiTab::getContentBoundsOf (frame, 1);
        const auto caption = f.surface->getLabel ("Dry/wet", "")->getBounds();
        const auto slider = f.surface->getControls().sliders[PARAM_FLOAT_DRY_WET]->getBounds();
        // At a width of 1024 the content starts at 2 + 8 = 10, and two nested margins of 2 put the
        // caption at 14. It ends at 144, the slider starts at 148, and it runs to 1014 - 4 = 1010.
        EXPECT_EQ (caption.getX(), (int) inner.getX() + 2 + 2);
        EXPECT_EQ (caption.getWidth(), 130);
        EXPECT_EQ (caption.getHeight(), 22);
        EXPECT_EQ (slider.getX(), caption.getRight() + 2 + 2);
        EXPECT_EQ (slider.getRight(), (int) inner.getRight() - 2 - 2);
        EXPECT_EQ (slider.getHeight(), 22);
        EXPECT_TRUE (frame.contains (slider));
    }
}

// Switches to mini mode through the parameter and leaves it through the button on the surface, so
// the test covers both the layout's reading of the parameter and the button's writing of it.
TEST (ControlSurface, MiniModeShowsTheExpandButtonAndNoMainTabs)
{
    SurfaceFixture f;
    f.params().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
    f.surface->setSize (200, 180);
    f.synchronise();
    f.surface->updateLayout();
    EXPECT_EQ (f.surface->pageId, LoudnessGuiTab::PAGE_MINI_MODE);
    EXPECT_FALSE (f.surface->getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN)->isVisible());
    auto* expand = f.surface->getIconButton ("Mini mode expand", "<fullscreen>", "");
    // The button sits 6 from the top and right edges: 200 - 28 - 6 = 166.
    EXPECT_EQ (expand->getBounds(), juce::Rectangle<int> (166, 6, 28, 22));
    expand->triggerClick();
    DialogTestSupport::settle();
    EXPECT_FALSE (f.params().getBool (PARAM_BOOL_MINI_MODE));

    // Before it is built the surface lays nothing out.
    auto unbuiltObject = LoudnessGui::makeSurface (f.processor, nullptr);
    auto& unbuilt = *unbuiltObject;
    unbuilt.setSize (1024, 576);
    // Called before `build`, when the tab bars do not exist yet. The layout has to return without
    // touching them, and `getTabs` still gives null afterwards.
    unbuilt.updateLayout();
    EXPECT_EQ (unbuilt.getTabBars().getTabs (LoudnessGuiStandard::TABS_MAIN), nullptr);
    EXPECT_FALSE (unbuilt.isBuilt());
}

} // namespace MARIVANE_UNITY_ID
