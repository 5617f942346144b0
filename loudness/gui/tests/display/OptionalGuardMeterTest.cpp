// The guard meter (an optional feature compiled but never constructed by this product): layout and the
// percentile scale, the ribbon of the history, the change tests that decide a repaint, which handles
// react in each guard mode, the hit test of two close handles, dragging and resetting thresholds through
// the host parameters (given by an overridable lookup, since this product registers none for them), and
// the frame and zones as painted.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/optional/GuardMeter.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MARIVANE_UNITY_ID
{
namespace
{
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

/** Host parameters of the two percentiles: 0..100 in steps of 0.5, defaults 10 and 90. */
struct PercentileLookup : LoudnessOptional::HostParameterLookup
{
    // Tests may clear this while a meter exists; the meter's next query then finds no host
    // parameter.
    bool registered = true;
    std::optional<LoudnessOptional::HostFloat> findFloat (const LoudnessInterfacePointers& interfaces,
                                                          int index) const override
    {
        // Like an unregistered parameter, a missing processor yields no value, so callers see one
        // kind of failure for both.
        if (! registered || interfaces.processor == nullptr)
            return std::nullopt;
        if (index == PARAM_FLOAT_TAIL_PERCENTILE)
            return LoudnessOptional::HostFloat { { 0.0f, 100.0f, 0.5f }, 10.0f };
        if (index == PARAM_FLOAT_TRANSIENT_PERCENTILE)
            return LoudnessOptional::HostFloat { { 0.0f, 100.0f, 0.5f }, 90.0f };
        return std::nullopt;
    }
};

struct GuardFixture
{
    // The meter takes the lookup here in place of its default one, which is what gives the two
    // percentiles a range and a default in these tests.
    GuardFixture() : meter (&processor, lookup)
    {
        meter.setSize (40, 200);
        // Mode 3 makes both handles available, so a test that needs fewer has to lower it itself.
        params().setInt (PARAM_INT_GUARD_MODE, 3, false, nullptr);
    }
    LoudnessParams& params() { return *meter.interfaces.engineParams; }
    // Writes both values straight to the engine parameters, past the meter and its lookup, so they
    // are neither snapped nor limited by the host range.
    void thresholds (float tail, float transient)
    {
        params().setFloat (PARAM_FLOAT_TAIL_PERCENTILE, false, nullptr, tail);
        params().setFloat (PARAM_FLOAT_TRANSIENT_PERCENTILE, false, nullptr, transient);
    }
    /** The left or right edge of the meter at a threshold's row. */
    juce::Point<float> handlePoint (GuardMeter::GuardHandle h, float dx = 0.0f)
    {
        // At the fixture's size the outer rectangle runs from x = 4 to 36, which puts the two
        // points at 5 and 34, just inside its edges.
        const auto& outer = meter.getLayout().outer;
        const auto x = h == GuardMeter::HANDLE_TAIL ? outer.getX() + 1.0f : outer.getRight() - 2.0f;
        return { x + dx, (float) meter.percentileToY (h) };
    }

    // The order of these members matters: they are built from top to bottom, so the meter receives
    // a finished processor and lookup, and it is destroyed before either of them.
    ScopedTemporaryHome home;
    LoudnessAudioProcessor processor;
    PercentileLookup lookup;
    GuardMeter meter;
};

boost::circular_buffer<float> historyOf (std::initializer_list<float> values)
{
    // One spare place keeps the buffer from ever being full, and gives it a capacity even for an
    // empty list. Values go in oldest first, so the last one listed is the newest sample.
    boost::circular_buffer<float> history (values.size() + 1);
    for (const auto v : values)
        history.push_back (v);
    return history;
}
} // namespace

TEST (OptionalGuardMeter, IdentityLayoutAndScale)
{
    GuardFixture f;
    EXPECT_EQ (f.meter.getComponentID(), "GuardMeter");
    EXPECT_EQ (f.meter.juce::Component::getName(), "GuardMeter");
    EXPECT_STREQ (f.meter.LoudnessInterfaceObserver::getName(), "GuardMeter");
    EXPECT_TRUE (f.meter.getTooltip().startsWith ("Guard meter\nVertical scale: rolling percentile\n"));
    EXPECT_TRUE (f.meter.getTooltip().endsWith ("\nDouble click a handle to reset it"));
    EXPECT_TRUE (f.meter.isOpaque());

    const auto& layout = f.meter.getLayout();
    // The outer rectangle is the 40 x 200 component less 4 px at the sides and 5 px at top and
    // bottom. The inner one lies another 1.5 px inside on every side: 32 - 3 = 29 wide and 190 - 3
    // = 187 high.
    EXPECT_EQ (layout.outer, juce::Rectangle<float> (4.0f, 5.0f, 32.0f, 190.0f));
    EXPECT_EQ (layout.inner, juce::Rectangle<float> (5.5f, 6.5f, 29.0f, 187.0f));
    // Rows count downwards while percentiles rise, so 0 is the bottom row and 100 the top one.
    // Values outside 0..100 stick to the nearer end.
    EXPECT_EQ (f.meter.percentileToY (0.0f), layout.bottomRow);
    EXPECT_EQ (f.meter.percentileToY (100.0f), layout.innerPixels.getY());
    EXPECT_EQ (f.meter.percentileToY (150.0f), layout.innerPixels.getY()) << "limited to 100";
    EXPECT_EQ (f.meter.percentileToY (-5.0f), layout.bottomRow);
    // The ribbon has one entry per pixel row of the column, even before a record has been posted.
    EXPECT_EQ ((int) f.meter.getRibbon().size(), layout.columnPixels.getHeight());
    EXPECT_TRUE (layout.inner.contains (layout.column));

    // Below 16 x 26 there is no inner rectangle: nothing drawn and no handle reacts.
    for (const auto size : { juce::Point<int> (15, 200), juce::Point<int> (40, 25) })
    {
        // Each size is one pixel short in one direction. The insets above would still leave 15 - 8
        // - 3 = 4 px of width, so the empty layout comes from a minimum size and not from the
        // insets using up the space.
        f.meter.setSize (size.x, size.y);
        EXPECT_TRUE (f.meter.getLayout().innerPixels.isEmpty()) << size.toString();
        EXPECT_EQ (f.meter.hitTestHandle ({ 6.0f, 10.0f }), GuardMeter::HANDLE_NONE);
        RecordingGraphicsContext context ({ 0, 0, 40, 200 });
        juce::Graphics g (context);
        f.meter.paint (g);
        EXPECT_TRUE (context.getOperations().empty());
    }
}

TEST (OptionalGuardMeter, RibbonMapsTheHistoryContinuouslyWithNewerSamplesBrighter)
{
    // Lists the indices of the drawn rows in ascending order. Index 0 stands for 0 %, so a ribbon
    // counts upwards, unlike the pixel rows of percentileToY.
    const auto present = [] (const GuardMeter::Ribbon& r) {
        std::vector<int> rows;
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i].present)
                rows.push_back ((int) i);
        return rows;
    };
    // 11 rows: row = round-half-up (10 x value / 100).
    const auto single = GuardMeter::computeRibbon (historyOf ({ 50.0f }), 11);
    EXPECT_EQ (present (single), (std::vector<int> { 5 }));
    EXPECT_EQ (single[5].weight, 0.0f) << "one sample has weight 0";

    // The samples are limited to 100 and 0, which are rows 10 and 0, and the line between them
    // covers all 11 rows. The older sample alone would give row 10 weight 0; the line from the
    // newer one raises it to 1.
    const auto top = GuardMeter::computeRibbon (historyOf ({ 150.0f, -20.0f }), 11);
    EXPECT_TRUE (top[10].present) << "150 % lands in the top row";
    EXPECT_EQ (present (top).size(), 11u) << "the line runs down to the next sample";
    EXPECT_FLOAT_EQ (top[0].weight, 1.0f);
    EXPECT_FLOAT_EQ (top[10].weight, 1.0f) << "the newer sample's weight fills the line";

    // Rows 1 and 9 come from 10 and 90. With no line across the gap, each keeps the weight of its
    // own sample: 0 for the oldest, 1 for the newest.
    const auto broken = GuardMeter::computeRibbon (historyOf ({ 10.0f, NAN, 90.0f }), 11);
    EXPECT_EQ (present (broken), (std::vector<int> { 1, 9 })) << "a non-finite value breaks the line";
    EXPECT_FLOAT_EQ (broken[9].weight, 1.0f);
    EXPECT_FLOAT_EQ (broken[1].weight, 0.0f);

    // A negative row count is treated like none and gives an empty ribbon.
    EXPECT_TRUE (GuardMeter::computeRibbon (historyOf ({ 50.0f }), -3).empty());
    EXPECT_TRUE (present (GuardMeter::computeRibbon (boost::circular_buffer<float>(), 11)).empty());

    auto other = single;
    other[5].weight += 0.019f;
    EXPECT_TRUE (GuardMeter::sameRibbon (single, other));
    // This adds to the change above, for a total of 0.021. The two checks together place the
    // tolerance between 0.019 and 0.021.
    other[5].weight += 0.002f;
    EXPECT_FALSE (GuardMeter::sameRibbon (single, other));
}

TEST (OptionalGuardMeter, ChangeTestsDecideWhetherANewRecordIsInstalled)
{
    GuardMeterData base;
    base.active = true;
    base.hasCurrent = true;
    base.current = 40.0f;
    base.tailThreshold = 10.0f;
    const struct
    {
        std::function<void (GuardMeterData&)> change;
        bool same;
        const char* label;
    } cases[] = {
        { [] (GuardMeterData& d) { d.tailThreshold += 0.0009f; }, true, "threshold within 0.001" },
        { [] (GuardMeterData& d) { d.tailThreshold += 0.002f; }, false, "threshold beyond 0.001" },
        { [] (GuardMeterData& d) { d.current += 0.24f; }, true, "current within 0.25" },
        { [] (GuardMeterData& d) { d.current += 0.3f; }, false, "current beyond 0.25" },
        { [] (GuardMeterData& d) { d.hasCurrent = false; }, false, "bead gone" },
        { [] (GuardMeterData& d) { d.pulseB = NAN; }, false, "NaN never matches" },
        { [] (GuardMeterData& d) { d.extraTag = 3; }, false, "tag" },
        { [] (GuardMeterData& d) { d.extraFlag = 1; }, false, "flag" },
        { [] (GuardMeterData& d) { d.history.set_capacity (4), d.history.push_back (3.0f); },
          true,
          "history not compared" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Starts out equal to base, so the case's change is the only difference. A field newly set
        // in base must be repeated here, or every case expecting a match would fail.
        GuardMeterData changed;
        changed.active = base.active;
        changed.hasCurrent = base.hasCurrent;
        changed.current = base.current;
        changed.tailThreshold = base.tailThreshold;
        c.change (changed);
        EXPECT_EQ (base.sameAs (changed), c.same);
    }

    // A posted record is taken by the refresh; one that matches within the tolerances is not installed.
    GuardFixture f;
    GuardMeterData first;
    first.active = true;
    first.tailZone = true;
    first.tailThreshold = 12.0f;
    first.history = historyOf ({ 20.0f, 30.0f });
    // Posting and installing are two steps: setData stores the record, and refreshData compares it
    // with the installed one and takes it over if they differ.
    f.meter.setData (std::move (first));
    // A moved-from circular buffer is left empty, so this tells whether the samples were handed
    // over or copied.
    EXPECT_TRUE (first.history.empty()) << "the history moved over";
    EXPECT_FALSE (f.meter.getData().active) << "nothing before the refresh";
    f.meter.refreshData();
    EXPECT_TRUE (f.meter.getData().active);
    EXPECT_FLOAT_EQ (f.meter.getData().tailThreshold, 12.0f);
    EXPECT_FALSE (f.meter.getRibbon().empty());

    GuardMeterData near;
    near.active = true;
    near.tailZone = true;
    // 0.0005 away from the installed 12, which is within the 0.001 tolerance. The old value
    // staying at exactly 12 shows that the whole record was passed over.
    near.tailThreshold = 12.0005f;
    near.history = historyOf ({ 20.0f, 30.0f });
    f.meter.setData (std::move (near));
    f.meter.refreshData();
    EXPECT_FLOAT_EQ (f.meter.getData().tailThreshold, 12.0f) << "a record within tolerance changes nothing";

    // The active flag differs from the installed record, so this one does get installed. Its
    // history is the same as before, which leaves the flag as the reason for the empty rows.
    GuardMeterData inactive;
    inactive.tailZone = true;
    inactive.history = historyOf ({ 20.0f, 30.0f });
    f.meter.setData (std::move (inactive));
    f.meter.refreshData();
    for (const auto& row : f.meter.getRibbon())
        EXPECT_FALSE (row.present) << "an inactive record has an empty ribbon";
}

TEST (OptionalGuardMeter, GuardModeDecidesWhichHandlesReact)
{
    GuardFixture f;
    f.thresholds (20.0f, 80.0f);
    const struct
    {
        // The mode works like two bits: 1 stands for the tail handle, 2 for the transient handle,
        // and 3 for both.
        int mode;
        bool tail, transient;
    } cases[] = { { 0, false, false }, { 1, true, false }, { 2, false, true }, { 3, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        f.params().setInt (PARAM_INT_GUARD_MODE, c.mode, false, nullptr);
        EXPECT_EQ (f.meter.isHandleAvailable (GuardMeter::HANDLE_TAIL), c.tail);
        EXPECT_EQ (f.meter.isHandleAvailable (GuardMeter::HANDLE_TRANSIENT), c.transient);
        // The hover state lasts from one case to the next, so mode 2 also checks that a move over
        // the tail handle clears the hover left by mode 1.
        f.meter.mouseMove (makeMouseEvent (f.meter, f.handlePoint (GuardMeter::HANDLE_TAIL)));
        EXPECT_EQ (f.meter.getHoverHandle(), c.tail ? GuardMeter::HANDLE_TAIL : GuardMeter::HANDLE_NONE);
        EXPECT_EQ (f.meter.getMouseCursor() == juce::MouseCursor::UpDownResizeCursor, c.tail);
        EXPECT_EQ (f.meter.hitTestHandle (f.handlePoint (GuardMeter::HANDLE_TRANSIENT)),
                   c.transient ? GuardMeter::HANDLE_TRANSIENT : GuardMeter::HANDLE_NONE);
    }
    // Without a registered host parameter nothing can be grabbed or set.
    f.lookup.registered = false;
    EXPECT_FALSE (f.meter.isHandleAvailable (GuardMeter::HANDLE_TAIL));
    EXPECT_FALSE (f.meter.setThreshold (GuardMeter::HANDLE_TAIL, 50.0f));
    // Reading still works without a host parameter, because the value and the hover text come from
    // the engine parameter; only grabbing and setting need the lookup.
    EXPECT_FLOAT_EQ (f.meter.getThreshold (GuardMeter::HANDLE_TAIL), 20.0f);
    EXPECT_EQ (f.meter.getHoverText (GuardMeter::HANDLE_TAIL), "tail threshold: 20.00%");
}

TEST (OptionalGuardMeter, CloseHandlesFollowTheBoxThenTheDistanceThenTheHalf)
{
    GuardFixture f;
    f.thresholds (50.0f, 51.0f); // two rows apart, both within 8 px of either
    // These references stay valid for the rest of the test because the meter is not resized.
    const auto& outer = f.meter.getLayout().outer;
    const auto& inner = f.meter.getLayout().inner;
    // The tail has the lower percentile and so the larger y. A point 2 px below the tail row is
    // about 4 px from the transient row, and the midpoint is equally far from both.
    const auto tailY = (float) f.meter.percentileToY (50.0f),
               transientY = (float) f.meter.percentileToY (51.0f);
    // The cases follow the order of the decision. A point in a handle's edge box takes that handle
    // even when it lies exactly on the other one's row. Between the boxes the nearer row wins, and
    // on a tie the half of the meter decides. Beyond 8 px of both rows, as with the 30 px case,
    // there is no hit.
    const struct
    {
        juce::Point<float> point;
        GuardMeter::GuardHandle expected;
        const char* label;
    } cases[] = {
        { { outer.getX() + 1.0f, transientY },
          GuardMeter::HANDLE_TAIL,
          "left box, although nearer the transient" },
        { { outer.getRight() - 2.0f, tailY },
          GuardMeter::HANDLE_TRANSIENT,
          "right box, although nearer the tail" },
        { { inner.getCentreX() - 3.0f, tailY + 2.0f }, GuardMeter::HANDLE_TAIL, "middle: nearer the tail" },
        { { inner.getCentreX() - 3.0f, transientY - 2.0f },
          GuardMeter::HANDLE_TRANSIENT,
          "middle: nearer the transient" },
        { { inner.getCentreX() + 1.0f, (tailY + transientY) / 2.0f },
          GuardMeter::HANDLE_TRANSIENT,
          "tie, right half" },
        { { inner.getCentreX() - 1.0f, (tailY + transientY) / 2.0f },
          GuardMeter::HANDLE_TAIL,
          "tie, left half" },
        { { inner.getCentreX(), tailY + 30.0f }, GuardMeter::HANDLE_NONE, "far from both" },
        { { outer.getRight() + 5.0f, tailY }, GuardMeter::HANDLE_NONE, "outside the meter" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (f.meter.hitTestHandle (c.point), c.expected);
    }
}

TEST (OptionalGuardMeter, DraggingAndResettingWriteTheLimitedSnappedParameter)
{
    GuardFixture f;
    f.thresholds (20.0f, 80.0f);
    const auto innerHeight = f.meter.getLayout().inner.getHeight();

    // A quarter of the inner height upwards raises the tail threshold by 25 points, snapped to 0.5.
    const auto start = f.handlePoint (GuardMeter::HANDLE_TAIL);
    f.meter.mouseDown (makeMouseEvent (f.meter, start, left));
    ASSERT_TRUE (f.meter.isDragging());
    f.meter.mouseDrag (makeMouseEvent (f.meter, start.translated (0.0f, -innerHeight * 0.2512f), left));
    // 0.2512 of the inner height is worth 25.12 points, so 20 becomes 45.12, and the 0.5 step of
    // the host range brings it to 45.
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_TAIL_PERCENTILE), 45.0f);
    // Leaving the meter keeps the drag; the full height upwards ends at the parameter's top.
    f.meter.mouseExit (makeMouseEvent (f.meter, { -30.0f, -30.0f }, left));
    EXPECT_TRUE (f.meter.isDragging());
    EXPECT_EQ (f.meter.getHoverHandle(), GuardMeter::HANDLE_TAIL);
    // One and a half inner heights are worth 150 points, well past the end of the range, so the
    // value stops at 100.
    f.meter.mouseDrag (makeMouseEvent (f.meter, start.translated (0.0f, -innerHeight * 1.5f), left));
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_TAIL_PERCENTILE), 100.0f);
    // Releasing outside the meter ends the drag just as it would inside.
    f.meter.mouseUp (makeMouseEvent (f.meter, { -30.0f, -30.0f }, left));
    EXPECT_FALSE (f.meter.isDragging());
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_TRANSIENT_PERCENTILE), 80.0f) << "the other stays";

    // A double click on a handle restores its host default; elsewhere it does nothing.
    f.thresholds (33.0f, 66.0f);
    // y = 2 lies above the outer rectangle, which starts at 5, so this click meets no handle.
    f.meter.mouseDoubleClick (makeMouseEvent (f.meter, { 20.0f, 2.0f }, left, 2));
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_TRANSIENT_PERCENTILE), 66.0f);
    f.meter.mouseDoubleClick (
        makeMouseEvent (f.meter, f.handlePoint (GuardMeter::HANDLE_TRANSIENT), left, 2));
    // 90 is the transient default in PercentileLookup. The tail keeps its 33, so a reset touches
    // only the handle that was clicked.
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_TRANSIENT_PERCENTILE), 90.0f);
    EXPECT_FLOAT_EQ (f.params().getFloat (PARAM_FLOAT_TAIL_PERCENTILE), 33.0f);

    // With guard mode 0 a press starts no drag and changes nothing.
    f.params().setInt (PARAM_INT_GUARD_MODE, 0, false, nullptr);
    f.meter.mouseDown (makeMouseEvent (f.meter, f.handlePoint (GuardMeter::HANDLE_TAIL), left));
    EXPECT_FALSE (f.meter.isDragging());
}

TEST (OptionalGuardMeter, FrameAndZonesFollowTheRecord)
{
    GuardFixture f;
    // Posts a record, installs it, paints the meter into a recording context and returns the alpha
    // of the frame's stroke. The three calls below use clearly different records; one matching the
    // installed record would be skipped and the old frame measured again.
    const auto frameAlpha = [&] (bool lit, bool emphasis, float pulse) {
        GuardMeterData d;
        d.active = true;
        d.tailZone = true;
        d.transientZone = true;
        d.tailActive = lit ? 1 : 0;
        d.emphasis = emphasis;
        d.pulseB = pulse;
        // Thresholds at the two ends of the scale shrink both zones to their smallest height,
        // which the band count below relies on.
        d.tailThreshold = 0.0f;
        d.transientThreshold = 100.0f;
        f.meter.setData (std::move (d));
        f.meter.refreshData();
        RecordingGraphicsContext context ({ 0, 0, 40, 200 });
        juce::Graphics g (context);
        f.meter.paint (g);
        const auto ops = context.getOperations();
        // fillAll, body, then the frame's stroke.
        EXPECT_GE (ops.size(), 3u);
        // Zones at 0 % and 100 % still draw a band about one row high.
        int zoneBands = 0;
        // A band counts if it spans nearly the full inner width of 29 px and is at most 1.5 px
        // high, which leaves out larger fills such as the background.
        for (const auto& op : ops)
            if (op.kind == RecordingGraphicsContext::Kind::fillRect && op.bounds.getHeight() > 0.0f &&
                op.bounds.getHeight() <= 1.5f && op.bounds.getWidth() >= 28.0f)
                ++zoneBands;
        EXPECT_GE (zoneBands, 2);
        // EXPECT_GE does not stop the lambda, so the size is tested again before the third
        // operation is read.
        return ops.size() >= 3 ? ops[2].getAlpha() : 0.0f;
    };
    EXPECT_NEAR (frameAlpha (false, true, 0.0f), 0.58f, 0.01f) << "emphasis without a lit zone: plain";
    // The alpha runs from 0.82 to 0.96 with the square root of pulse / 3. A pulse of 3 gives the
    // full 0.96; 0.75 is a quarter of that, its root is 0.5, and the result is 0.89.
    EXPECT_NEAR (frameAlpha (true, true, 3.0f), 0.96f, 0.01f) << "lit, emphasised, full pulse";
    EXPECT_NEAR (frameAlpha (true, true, 0.75f), 0.82f + 0.14f * 0.5f, 0.01f) << "pulse is a square root";
}
} // namespace MARIVANE_UNITY_ID
