// The parameter widgets without a display: the drag snap of single-value sliders, the rotary sliders'
// shape, the range sliders' thumb hit test, drag values, ordering rule, double-click reset, the loudness
// type's pair group and "rangeAuto", and the capture focus regions.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/widgets/LoudnessCaptureFocus.h"
#include "loudness/gui/widgets/LoudnessDragSnapSlider.h"
#include "loudness/gui/widgets/LoudnessGuiRanges.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MARIVANE_UNITY_ID
{
namespace
{
} // namespace

TEST (LoudnessWidgets, DragSnapOnlyWhileDraggingDecibelsAndLoudnessUnits)
{
    // The step is the float 0.1f widened to double, which is slightly more than 0.1. The expected
    // values repeat that arithmetic because the comparison is nearly exact: -23.46 becomes -235
    // steps, or about -23.50000035, and a plain -23.5 would fail here.
    const std::tuple<double, bool, const char*, double> cases[] = {
        { -23.46, true, " dB", std::round (-23.46 / (double) 0.1f) * (double) 0.1f },
        { -23.46, true, " LU", std::round (-23.46 / (double) 0.1f) * (double) 0.1f },
        { -23.46, true, " LUFS", std::round (-23.46 / (double) 0.1f) * (double) 0.1f },
        { -23.46, true, " dBFS", std::round (-23.46 / (double) 0.1f) * (double) 0.1f },
        { -23.46, false, " dB", -23.46 }, // typed
        { -23.46, true, " ms", -23.46 },
        { -23.46, true, "", -23.46 },
        { 0.04, true, " dB", 0.0 },
    };
    for (const auto& [value, dragging, suffix, want] : cases)
        EXPECT_DOUBLE_EQ (LoudnessDragSnapSlider::snap (value, dragging, suffix), want)
            << value << suffix << dragging;
    // Checks against a literal, independent of the formula in the table; the tolerance covers the
    // roughly 3.5e-7 that the float step adds.
    EXPECT_NEAR (LoudnessDragSnapSlider::snap (-23.46, true, " dB"), -23.5, 1e-6);

    // The slider's own override snaps only while dragged.
    LoudnessDragSnapSlider slider;
    // The suffix decides whether the slider snaps, so it has to be set before snapValue() is
    // called. 1.26 is 12.6 steps, which round to 13 and give 1.3.
    slider.setTextValueSuffix (" dB");
    EXPECT_NEAR (slider.snapValue (1.26, juce::Slider::absoluteDrag), 1.3, 1e-6);
    EXPECT_DOUBLE_EQ (slider.snapValue (1.26, juce::Slider::notDragging), 1.26);

    const auto rotary = LoudnessDragSnapSlider::createRotary (110, true);
    EXPECT_EQ (rotary->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (rotary->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (rotary->getTextBoxWidth(), 110);
    EXPECT_EQ (rotary->getTextBoxHeight(), 20);
    EXPECT_TRUE (rotary->isTextBoxEditable());
    EXPECT_TRUE (rotary->getVelocityBasedMode());
}

TEST (LoudnessWidgets, RangeThumbHitTest)
{
    using R = LoudnessRangeSlider;
    // The columns are the positions of the min thumb, the max thumb and the pointer in pixels,
    // then vertical, modifier and the expected part. At coinciding thumbs 6 px away still hits and
    // 7 px does not. Where both thumbs are in reach, as at 103 between 100 and 105, the min thumb
    // wins unless the modifier asks for the span.
    const std::tuple<int, int, int, bool, bool, int> cases[] = {
        { 100, 105, 103, false, false, R::DRAG_MIN },  // 103 < 100 + 6
        { 100, 105, 103, false, true, R::DRAG_SPAN },  // a short span with Shift
        { 100, 100, 106, false, false, R::DRAG_BOTH }, // coinciding thumbs
        { 100, 100, 107, false, false, R::DRAG_NONE },
        { 100, 200, 93, false, false, R::DRAG_NONE },
        { 100, 200, 150, false, false, R::DRAG_SPAN },
        { 100, 200, 196, false, false, R::DRAG_MAX },
        { 100, 200, 207, false, false, R::DRAG_NONE },
        // Vertical: the max thumb is the upper one (smaller y).
        { 200, 100, 98, true, false, R::DRAG_MAX },
        { 200, 100, 150, true, false, R::DRAG_SPAN },
        { 200, 100, 203, true, false, R::DRAG_MIN },
        { 200, 100, 90, true, false, R::DRAG_NONE },
    };
    for (const auto& [m, big, p, vertical, modifier, part] : cases)
        EXPECT_EQ (R::hitTest (m, big, p, vertical, modifier), part)
            << m << " " << big << " " << p << " " << vertical;

    // A drag that computes -23.46 lands on -23.5; the max thumb keeps its distance.
    const auto [low, high] = R::dragValues (0.6827, 0.5, 0.5, -30.0, -20.0, -160.0, 40.0);
    // The pointer's proportion maps onto the axis as -160 + 0.6827 * 200 = -23.46, which snaps to
    // -23.5. That moves the min thumb by 6.5 from -30, and the max thumb follows from -20 to
    // -13.5. The tolerance of 1e-9 is tighter than the error a 0.1f step would bring.
    EXPECT_NEAR (low, -23.5, 1e-9);
    EXPECT_NEAR (high, -13.5, 1e-9);
}

TEST (LoudnessWidgets, RangePairsKeepTheirOrderAndResetOnDoubleClick)
{
    // The ranges object is given both the parameters and the parent, so it is declared last and
    // therefore destroyed first.
    LoudnessAudioProcessor processor;
    auto& params = processor.getParams();
    juce::Component parent;
    LoudnessGuiRanges ranges (params, parent);
    // Every parameter gets the same range; the interval of 0 means the range itself imposes no
    // steps.
    ranges.updateSliderRanges ([] (int) { return juce::NormalisableRange<float> (-160.0f, 40.0f, 0.0f); });
    ranges.attach();
    EXPECT_EQ (parent.getNumChildComponents(), 7) << "the percentile and distribution pairs are not built";
    // Slots 4 and 5 keep their index but hold no slider, so code that walks the slots has to check
    // for null.
    EXPECT_EQ (ranges.getSlider (4), nullptr);
    EXPECT_EQ (ranges.getSlider (5), nullptr);

    // Equal thumbs: refused for the source range (the thumbs spring back), stored for the target range.
    const std::tuple<int, float, float, bool> pairs[] = {
        { 0, -20.0f, -20.0f, false }, // source LUFS: min < max
        { 1, -20.0f, -20.0f, true },  // target LUFS: min <= max
        { 0, -25.0f, -15.0f, true },
        { 6, -20.0f, -20.0f, false }, // visualiser loudness
    };
    for (const auto& [slot, lo, hi, stored] : pairs)
    {
        auto& slider = *ranges.getSlider (slot);
        const auto& s = LoudnessGuiRanges::getSlots()[(size_t) slot];
        // Each case starts from -40 to -10 in both the parameters and the slider, so a refused
        // edit shows as a return to exactly these values.
        params.setFloat (s.minParameter, false, nullptr, -40.0f);
        params.setFloat (s.maxParameter, false, nullptr, -10.0f);
        slider.setMinAndMaxValues (-40.0, -10.0, juce::dontSendNotification);
        // The max thumb moves silently and only the min thumb notifies, so the ordering rule sees
        // the finished pair once and not a half-moved one. Nudging is off, so neither thumb pushes
        // the other.
        slider.setMaxValue (hi, juce::dontSendNotification, false);
        // The synchronous notification reaches the listeners before this call returns, which is
        // why the parameters can be checked on the next lines.
        slider.setMinValue (lo, juce::sendNotificationSync, false);
        EXPECT_EQ (params.getFloat (s.minParameter), stored ? lo : -40.0f) << slot;
        EXPECT_EQ (params.getFloat (s.maxParameter), stored ? hi : -10.0f) << slot;
        // Unlike the parameters, the thumbs are checked only after 20 ms of message loop, so that
        // a spring-back posted to the message thread has time to run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_FLOAT_EQ ((float) slider.getMinValue(), stored ? lo : -40.0f) << slot;
        EXPECT_FLOAT_EQ ((float) slider.getMaxValue(), stored ? hi : -10.0f) << slot;
    }

    // A double click on the span of the loudness slider resets both thumbs, whatever their order.
    auto& loudness = *ranges.getSlider (6);
    // Pixel positions depend on the component's size, so the bounds must be set before
    // getPositionOfValue() and the mouse events. With a height of 22, y = 11 is the middle of the
    // slider.
    loudness.setBounds (0, 0, 200, 22);
    loudness.setMinAndMaxValues (-50.0, 0.0, juce::dontSendNotification);
    // Halfway between the thumbs, so the click lands on the span and out of reach of either thumb.
    const float mid =
        (float) (loudness.getPositionOfValue (-50.0) + loudness.getPositionOfValue (0.0)) / 2.0f;
    loudness.mouseDoubleClick (makeMouseEvent (loudness, { mid, 11.0f }, {}, 2));
    // Both thumbs end at the limits of the range supplied above, -160 and 40.
    EXPECT_DOUBLE_EQ (loudness.getMinValue(), -160.0);
    EXPECT_DOUBLE_EQ (loudness.getMaxValue(), 40.0);

    // Dragging the span with Shift 10 px across the axis widens it by 1.0 on each side.
    loudness.setMinAndMaxValues (-50.0, 0.0, juce::dontSendNotification);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier |
                                    juce::ModifierKeys::leftButtonModifier);
    // The mouse-down picks the part that the following drag acts on, so it has to come first.
    // `mid` is still the middle of the span because the thumbs were just put back to -50 and 0.
    loudness.mouseDown (makeMouseEvent (loudness, { mid, 11.0f }, shift));
    EXPECT_EQ (loudness.getDragPart(), LoudnessRangeSlider::DRAG_SPAN);
    // Only y changes, from 11 to 21, so the span is widened without being shifted: 10 px at 0.1
    // per pixel turn -50 and 0 into -51 and 1.
    loudness.mouseDrag (makeMouseEvent (loudness, { mid, 21.0f }, shift));
    // The tolerance is just over half of a 0.1 step, so a result rounded to the neighbouring
    // tenth's midpoint still passes.
    EXPECT_NEAR (loudness.getMinValue(), -51.0, 0.051);
    EXPECT_NEAR (loudness.getMaxValue(), 1.0, 0.051);

    // "rangeAuto" on disables the visualiser's three sliders.
    ranges.onRangeAutoChanged (PARAM_BOOL_RANGE_AUTO, true);
    // The loop covers all slots to show that those below 6 stay enabled as well; the null check
    // skips the pairs that are not built.
    for (int slot = 0; slot < LoudnessGuiRanges::numSlots; ++slot)
    {
        if (auto* s = ranges.getSlider (slot))
        {
            EXPECT_EQ (s->isEnabled(), slot < 6) << slot;
        }
    }
    ranges.onRangeAutoChanged (PARAM_BOOL_RANGE_AUTO, false);
    EXPECT_TRUE (ranges.getSlider (6)->isEnabled());
}

TEST (LoudnessWidgets, TheLoudnessTypeChoosesThePairGroup)
{
    LoudnessAudioProcessor processor;
    auto& params = processor.getParams();
    juce::Component parent;
    LoudnessGuiRanges ranges (params, parent);
    ranges.updateSliderRanges ([] (int) { return juce::NormalisableRange<float> (-160.0f, 40.0f, 0.0f); });
    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0, false, nullptr); // momentary: the LUFS pairs
    params.setFloat (PARAM_FLOAT_SOURCE_MIN_DBFS, false, nullptr, -33.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -27.0f);
    auto& dbfs = *ranges.getSlider (2);
    auto& lufs = *ranges.getSlider (0);
    // -100 is a marker that neither parameter holds. A refresh from the parameters would replace
    // it with -33 in the dBFS slider or -27 in the LUFS slider, so an unchanged -100 proves that
    // nothing was refreshed.
    dbfs.setMinValue (-100.0, juce::dontSendNotification, true);
    lufs.setMinValue (-100.0, juce::dontSendNotification, true);

    // The announced type is compared with the one stored in the parameters, which is still 0, so
    // this call must leave both groups alone.
    ranges.onLoudnessTypeChanged (PARAM_INT_LOUDNESS_TYPE_V2, 3); // true peak, while the engine is momentary
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -100.0) << "not the current group: nothing";
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -100.0);
    ranges.updateRangesFromParameters (13);
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -27.0) << "13: the current type's group";
    // The parameter is stored before the change is announced. Now the two agree, and the same call
    // that did nothing above loads -33 into the dBFS slider.
    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 3, false, nullptr);
    ranges.onLoudnessTypeChanged (PARAM_INT_LOUDNESS_TYPE_V2, 3);
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -33.0);

    // Single thumbs: the visualiser's always, the pairs of the current group only, others never.
    const std::tuple<int, int, float, bool> thumbs[] = {
        { PARAM_FLOAT_LOUDNESS_MIN, 6, -70.0f, true },
        { PARAM_FLOAT_SOURCE_MIN_DBFS, 2, -50.0f, true },
        { PARAM_FLOAT_SOURCE_MIN_LUFS, 0, -50.0f, false },
    };
    for (const auto& [index, slot, value, moves] : thumbs)
    {
        auto& s = *ranges.getSlider (slot);
        // The type is still 3 here, so the dBFS slider follows its value while the LUFS slider has
        // to keep whatever it showed before the call.
        const double before = s.getMinValue();
        ranges.setRangeSliderValue (index, value);
        EXPECT_DOUBLE_EQ (s.getMinValue(), moves ? value : before) << index;
    }
    // There is no slider to inspect for this parameter; the call only has to return without using
    // the null slot.
    ranges.setRangeSliderValue (PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 10.0f); // not built: ignored
    // A parameter that belongs to no pair gives -1, which must not be used as an index. The
    // maximum of a pair is found just as its minimum is.
    EXPECT_EQ (LoudnessGuiRanges::findSlot (PARAM_FLOAT_THRESHOLD_LUFS), -1);
    EXPECT_EQ (LoudnessGuiRanges::findSlot (PARAM_FLOAT_DELTA_MAX), 7);
}

TEST (LoudnessWidgets, CaptureFocusReportsOnlyInACaptureRunToEnabledStreams)
{
    juce::Component parent;
    LoudnessDragSnapSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 90, 22);
    parent.addAndMakeVisible (slider);
    // The bounds are relative to the parent, and so is the region: it starts at x = 300 because
    // the text box sits at the slider's left edge. The box is 22 high in a slider of 30, so its
    // top may lie below 200 and only a lower limit is checked.
    slider.setBounds (300, 200, 300, 30);
    const auto [position, size] = LoudnessCaptureFocus::getRegion (slider);
    EXPECT_FLOAT_EQ (size.x, 90.0f) << "the text box is the region";
    EXPECT_FLOAT_EQ (position.x, 300.0f);
    EXPECT_GE (position.y, 200.0f);

    juce::Label label;
    label.setBounds (10, 20, 30, 40);
    const auto [labelAt, labelSize] = LoudnessCaptureFocus::getRegion (label);
    EXPECT_EQ (labelAt, juce::Point<float> (10.0f, 20.0f)) << "other controls: their bounds";
    EXPECT_EQ (labelSize, juce::Point<float> (30.0f, 40.0f));

    const juce::Point<float> view (0.0f, 0.0f), viewSize (1600.0f, 900.0f);
    for (const bool captureRun : { false, true })
    {
        // New cameras for each run, so that a focus set in one pass cannot show up in the other.
        std::array<PluginCaptureCamera, LoudnessCaptureFocus::numStreams> cameras;
        for (auto& c : cameras)
            c.enabled = true;
        // The target without any focus. One camera can stand for all of them because they were set
        // up alike.
        const auto before = cameras[0].computeTarget (view, viewSize);
        // The five flags belong to the streams by index, here enabling 0 and 2. Outside a capture
        // run they have no effect, so every camera must keep its original target.
        LoudnessCaptureFocus::report (
            "sourceMinLUFS", slider, { true, false, true, false, false }, cameras, captureRun);
        for (size_t i = 0; i < cameras.size(); ++i)
        {
            const bool focused = captureRun && (i == 0 || i == 2);
            EXPECT_EQ (cameras[i].computeTarget (view, viewSize) != before, focused)
                << i << " " << captureRun;
        }
    }

    // A touched pair reports its parameter and its range slider; a float outside the pairs nothing.
    LoudnessAudioProcessor processor;
    // Declared after the processor and the parent it was given, so it is destroyed before them.
    LoudnessGuiRanges ranges (processor.getParams(), parent);
    std::vector<std::pair<juce::String, juce::Component*>> reports;
    // The name is copied into a juce::String, but the component is kept as a bare pointer, valid
    // only as long as `ranges` keeps its sliders.
    const auto record = [&reports] (const char* name, juce::Component& c) {
        reports.emplace_back (name, &c);
    };
    ranges.floatTouched (PARAM_FLOAT_SOURCE_MIN_LUFS, record);
    // Fatal on purpose, since the next lines index the first report and would read past the end of
    // an empty vector.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].first, "sourceMinLUFS");
    EXPECT_NE (dynamic_cast<LoudnessRangeSlider*> (reports[0].second), nullptr);
    // Emptied so that the last check sees only what the second call reports.
    reports.clear();
    ranges.floatTouched (PARAM_FLOAT_ATTACK_MS, record);
    EXPECT_TRUE (reports.empty());
}
} // namespace MARIVANE_UNITY_ID
