/*
 * Checks how command-line arguments turn into timed ranges and how those ranges then drive
 * parameters. The first tests cover parsing alone: times, values, quoted text and special words.
 * ScriptRun then plays ranges against a small in-memory store and records each value set, which
 * shows the ramp curve, the order of work within a call and when ranges are removed. The last
 * tests cover matching arguments to host parameters and writing to a real PluginParams store.
 */
#include "framework/standalone/capture/PluginCaptureAutomation.h"

#include "framework/core/params/PluginParams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MARIVANE_UNITY_ID
{

using Automation = PluginCaptureAutomation;
using Range = PluginCaptureAutomation::Range;

// Only the form with two colons is split into hours, minutes and seconds. "1:30" is therefore read
// as the number 1, not as 90 seconds, and empty fields count as 0, so "::5" is 5. Other text is
// read up to the first character that does not fit: "12x" gives 12 and "abc" gives 0.
TEST (PluginCaptureAutomation, TimesReadAsSecondsOrHoursMinutesSeconds)
{
    const struct
    {
        const char* text;
        float seconds;
    } cases[] = {
        { "2.5", 2.5f }, { "0:1:30", 90.0f }, { "1:30", 1.0f }, { "1:0:0", 3600.0f }, { "::5", 5.0f },
        { "abc", 0.0f }, { "12x", 12.0f },    { "", 0.0f },     { "-3", -3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_FLOAT_EQ (Automation::parseTime (c.text), c.seconds);
    }
}

// The part after the equals sign is value, start, end. A missing start is 0, and a missing end
// equals the start, so "1,3" is a jump at 3 seconds rather than a ramp.
TEST (PluginCaptureAutomation, ArgumentsBecomeRangesWithValueStartEndAndText)
{
    // A new range has minus infinity as its start value, until a run replaces it with the value
    // the ramp begins from.
    const float inf = std::numeric_limits<float>::infinity();
    // An equals sign is required, even with nothing after it: "--gain=" gives a range of zeros
    // while "--gain" gives none. Quotes protect commas and equals signs inside a text. Special
    // codes 7 and 11 keep their first field as text with value 0, while code 6 reads it as a
    // number.
    const struct
    {
        const char* argument;
        int kind, index;
        bool added;
        float value, start, end;
        const char* text;
    } cases[] = {
        { "--gain=-6,2,4", 0, 3, true, -6.0f, 2.0f, 4.0f, "" },
        { "--gain=", 0, 3, true, 0.0f, 0.0f, 0.0f, "" },
        { "--gain", 0, 3, false, 0.0f, 0.0f, 0.0f, "" },
        { "--gain=1.5", 0, 3, true, 1.5f, 0.0f, 0.0f, "" },
        { "--gain=1,3", 0, 3, true, 1.0f, 3.0f, 3.0f, "" },
        { "--gain=1,0:1:30,0:2:0", 1, 3, true, 1.0f, 90.0f, 120.0f, "" },
        { "--textBubble='Hello, world',5,8", 3, 7, true, 0.0f, 5.0f, 8.0f, "Hello, world" },
        { "--textBubble=a,b", 3, 7, true, 0.0f, 0.0f, 0.0f, "a" },
        { "--captureView='x=y'", 3, 11, true, 0.0f, 0.0f, 0.0f, "x=y" },
        { "--captureView=\"Meters\"", 3, 11, true, 0.0f, 0.0f, 0.0f, "Meters" },
        { "--special:6=1,0:1:30", 3, 6, true, 1.0f, 90.0f, 90.0f, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        std::list<Range> ranges;
        EXPECT_EQ (Automation::addRange (ranges, c.argument, c.kind, c.index), c.added);
        ASSERT_EQ (ranges.size(), c.added ? 1u : 0u);
        if (! c.added)
            continue;
        const auto& r = ranges.front();
        EXPECT_EQ (r.kind, c.kind);
        EXPECT_EQ (r.index, c.index);
        EXPECT_FLOAT_EQ (r.value, c.value);
        EXPECT_FLOAT_EQ (r.start, c.start);
        EXPECT_FLOAT_EQ (r.end, c.end);
        EXPECT_EQ (r.text, c.text);
        EXPECT_EQ (r.startValue, -inf);
    }
}

// A special word can be given by name or as "--special:" and its code. Code 11 is the last valid
// one; 12, a code that is not a number, a longer word such as "--looping" and a word without an
// equals sign are all turned down without adding a range.
TEST (PluginCaptureAutomation, SpecialWordsByNameOrCode)
{
    const struct
    {
        const char* argument;
        bool special;
        int code;
    } cases[] = {
        { "--loop=3", true, 0 },
        { "--terminate=1,4", true, 6 },
        { "--special:6=1", true, 6 },
        { "--special:11=leveling", true, 11 },
        { "--sampleRate=48000", true, 8 },
        { "--captureView=theme", true, 11 },
        { "--special:12=1", false, -1 },
        { "--special:x=1", false, -1 },
        { "--loop", false, -1 },
        { "--looping=1", false, -1 },
        { "--inputPath=a.wav", false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        std::list<Range> ranges;
        EXPECT_EQ (Automation::addSpecialRange (ranges, c.argument), c.special);
        ASSERT_EQ (ranges.size(), c.special ? 1u : 0u);
        if (c.special)
        {
            EXPECT_EQ (ranges.front().kind, Automation::kindSpecial);
            EXPECT_EQ (ranges.front().index, c.code);
        }
    }
    EXPECT_EQ (Automation::getSpecialName (0), "loop");
    EXPECT_EQ (Automation::getSpecialName (11), "captureView");
    EXPECT_EQ (Automation::getSpecialName (12), "");
    EXPECT_EQ (Automation::getSpecialName (-1), "");
    // The start value depends on the code: 44100 for the sample rate, 0 for code 6.
    EXPECT_EQ (Automation::defaultStartValue (8), 44100.0f);
    EXPECT_EQ (Automation::defaultStartValue (6), 0.0f);
}

/** A store of one float, one int and one bool row driven through processAutomation. */
struct ScriptRun
{
    // One value per kind, since only row 0 of each kind is used and the callbacks ignore the
    // index.
    float values[3] = { 0.0f, 0.0f, 0.0f };
    // Each set in the order it was made, as kind, index and value; tests clear it to look at a
    // single call.
    std::vector<std::tuple<int, int, float>> sets;
    PluginCaptureParameters parameters;

    ScriptRun() { parameters.automatable = { { 0, 0 }, { 1, 0 }, { 2, 0 } }; }

    // Runs one call at the given time. Values set here are written back to `values`, so the next
    // call reads them as the current state, as it would with a real store. They are kept as plain
    // floats, without rounding for the int and bool rows.
    bool at (float time, bool specials = true, PluginCaptureParameters::Handler handler = {})
    {
        return parameters.processAutomation (
            time,
            specials,
            [this] (int kind, int) { return values[kind]; },
            [this] (int kind, int index, float value) {
                sets.emplace_back (kind, index, value);
                values[kind] = value;
            },
            handler);
    }
};

// The start value is taken once, when the range begins, and kept. At 3.0 s the result is halfway
// from 0 to 1, so 0.5; had it been read again after 2.5 s it would be halfway from 0.15625, about
// 0.578.
TEST (PluginCaptureAutomation, RampsFollowTheSmoothStepAndEndAtTheTarget)
{
    const struct
    {
        float time;
        float expected;
        size_t rangesAfter;
    } steps[] = {
        { 1.0f, 0.0f, 1 },                        // not started: nothing set
        { 2.0f, 0.0f, 1 },                        // starts from the value read in this call
        { 2.5f, 0.15625f, 1 },                    // t = 0.25: 3t^2 - 2t^3
        { 3.0f, 0.5f, 1 },     { 4.0f, 1.0f, 1 }, // end is not earlier than the time: kept
        { 5.0f, 1.0f, 0 },                        // applied at the target once more, then removed
    };
    ScriptRun run;
    Automation::addRange (run.parameters.ranges, "--x=1,2,4", 0, 0);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.time);
        run.sets.clear();
        EXPECT_TRUE (run.at (step.time));
        if (step.time < 2.0f)
        {
            EXPECT_TRUE (run.sets.empty());
        }
        else
        {
            ASSERT_EQ (run.sets.size(), 1u);
            EXPECT_NEAR (std::get<2> (run.sets[0]), step.expected, 1e-6f);
        }
        EXPECT_EQ (run.parameters.ranges.size(), step.rangesAfter);
    }
    // Positions outside 0 to 1 are held at the ends, so a late call cannot overshoot the target.
    EXPECT_FLOAT_EQ (Automation::interpolate (2.0f, 4.0f, -1.0f), 2.0f);
    EXPECT_FLOAT_EQ (Automation::interpolate (2.0f, 4.0f, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ (Automation::interpolate (2.0f, 4.0f, 0.5f), 3.0f);
}

// All four ranges are at half their time, where the smooth step is exactly 0.5. The two on the
// same row both start from 10 and give 15 and 20; if the second saw the first one's 15 it would
// give 22.5.
TEST (PluginCaptureAutomation, RangesOfOneCallStartFromTheValueReadAtItsBeginning)
{
    ScriptRun run;
    run.values[0] = 10.0f;
    run.values[1] = 7.0f;
    run.values[2] = 1.0f;
    Automation::addRange (run.parameters.ranges, "--x=20,0,2", 0, 0);
    Automation::addRange (run.parameters.ranges, "--x=30,0,2", 0, 0);
    Automation::addRange (run.parameters.ranges, "--i=9,0,2", 1, 0);
    Automation::addRange (run.parameters.ranges, "--b=0,0,2", 2, 0);
    ASSERT_TRUE (run.at (1.0f));
    auto it = run.parameters.ranges.begin();
    EXPECT_FLOAT_EQ ((it++)->startValue, 10.0f);
    EXPECT_FLOAT_EQ ((it++)->startValue, 10.0f) << "the second range does not see the first one's set";
    EXPECT_FLOAT_EQ ((it++)->startValue, 7.0f);
    EXPECT_FLOAT_EQ ((it++)->startValue, 1.0f);
    ASSERT_EQ (run.sets.size(), 4u);
    EXPECT_FLOAT_EQ (std::get<2> (run.sets[0]), 15.0f);
    EXPECT_FLOAT_EQ (std::get<2> (run.sets[1]), 20.0f);
    EXPECT_FLOAT_EQ (std::get<2> (run.sets[2]), 8.0f);
    EXPECT_FLOAT_EQ (std::get<2> (run.sets[3]), 0.5f);
}

// Follows one list through three calls. The order matters: the ramp is placed after the terminate
// word so that the stop is seen to keep it from being set.
TEST (PluginCaptureAutomation, SpecialsGoToTheHandlerAndAStopLeavesTheRest)
{
    ScriptRun run;
    Automation::addSpecialRange (run.parameters.ranges, "--zoom=1,1,5");
    Automation::addSpecialRange (run.parameters.ranges, "--terminate=1,2");
    Automation::addRange (run.parameters.ranges, "--x=5,0,1.8", 0, 0);
    Automation::addSpecialRange (run.parameters.ranges, "--sampleRate=nan");

    std::vector<std::pair<int, float>> handled;
    const auto handler = [&] (Range& range, float) {
        handled.emplace_back (range.index, range.startValue);
        if (range.index == Automation::SPECIAL_TERMINATE)
            return false;
        // Marking the range as done keeps it from being handled again although it stays in the
        // list: its end is 5 s, and at 2.0 s only the terminate word is added to `handled`.
        range.kind = Automation::kindDone;
        return true;
    };

    EXPECT_TRUE (run.at (0.0f, false, handler)) << "specials off: none handled";
    EXPECT_TRUE (handled.empty());
    ASSERT_EQ (run.sets.size(), 1u);

    EXPECT_TRUE (run.at (1.5f, true, handler)) << "zoom handled, terminate not started";
    ASSERT_EQ (handled.size(), 1u);
    EXPECT_EQ (handled[0].first, Automation::SPECIAL_ZOOM);
    // The start value has already been replaced by the word's default, 0, when the handler is
    // called.
    EXPECT_EQ (handled[0].second, 0.0f);

    run.sets.clear();
    EXPECT_FALSE (run.at (2.0f, true, handler));
    ASSERT_EQ (handled.size(), 2u);
    EXPECT_EQ (handled[1].first, Automation::SPECIAL_TERMINATE);
    EXPECT_TRUE (run.sets.empty()) << "the ranges after the stopping one are not visited";
    EXPECT_EQ (run.parameters.ranges.size(), 3u) << "nothing is removed by a stopped call (the ramp ended at "
                                                    "1.8 s stays; the unhandled NaN word went at 1.5 s)";
}

// An argument becomes a range only if its row is a host parameter and it has an equals sign. Here
// the float, the bool and the loop word pass.
TEST (PluginCaptureAutomation, ArgumentsMatchOnlyHostParametersWithAnEqualsSign)
{
    // Rows 0 of each kind are host parameters here; float row 1 is not.
    const juce::String floatId = PluginParams::getFloatId (0), otherId = PluginParams::getFloatId (1),
                       intId = PluginParams::getIntId (0), boolId = PluginParams::getBoolId (0);
    PluginCaptureParameters parameters;
    juce::StringArray unhandled;
    // The second callback receives more than the failures: of the six arguments it gets all but
    // the special word, so also the two that became parameter ranges.
    parameters.addAutomationParameters (
        { "--" + floatId + "=64,1,2",
          "--" + otherId + "=3",
          "--" + intId,
          "--" + boolId + "=1",
          "--loop=2",
          "--inputPath=a.wav" },
        [] (int, int index) { return index == 0; },
        [&] (const juce::String& a) {
            unhandled.add (a);
            return true;
        });
    EXPECT_EQ (parameters.automatable.size(), 3u);
    ASSERT_EQ (parameters.ranges.size(), 3u);
    auto it = parameters.ranges.begin();
    EXPECT_EQ (it->kind, 0);
    EXPECT_FLOAT_EQ (it->value, 64.0f);
    ++it;
    EXPECT_EQ (it->kind, 2);
    ++it;
    EXPECT_EQ (it->kind, Automation::kindSpecial);
    EXPECT_EQ (unhandled.size(), 5) << unhandled.joinIntoString (" ");
    EXPECT_FALSE (unhandled.contains ("--loop=2"));
}

// Int rows round to the nearest whole number, with halves going away from zero, so 1.5 becomes 2
// and -0.5 becomes -1; 1e20 is held at the largest int. Bool rows round the same way and are on
// for anything but 0, which is why -0.5 turns one on.
TEST (PluginCaptureAutomation, StoreBindingRoundsClampsAndIgnoresBadRows)
{
    PluginParams params;
    params.resetParams (true, true, true, nullptr);
    const struct
    {
        int kind;
        float value;
        int expected; // before the store's own clamping
    } cases[] = {
        { 1, 1.5f, 2 }, { 1, 0.49f, 0 }, { 1, -0.5f, -1 }, { 1, 1e20f, std::numeric_limits<int>::max() },
        { 2, 0.4f, 0 }, { 2, 0.6f, 1 },  { 2, -0.5f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kind << " " << c.value);
        PluginCaptureParameters::setStoreValue (params, c.kind, 0, c.value);
        // The store limits int values to the row's own range, so the expected number goes through
        // the same clamp before it is compared.
        const float expected =
            c.kind == 1 ? (float) params.clampInt (0, c.expected) : (c.expected != 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (PluginCaptureParameters::getStoreValue (params, c.kind, 0), expected);
    }
    const float before = params.getFloat (1);
    // NaN and the first index past the last float row must both be ignored. Reading a bad row or
    // an unknown kind gives 0 instead of failing.
    PluginCaptureParameters::setStoreValue (params, 0, 1, std::numeric_limits<float>::quiet_NaN());
    PluginCaptureParameters::setStoreValue (params, 0, PluginParams::numFloats, 1.0f);
    EXPECT_EQ (params.getFloat (1), before);
    EXPECT_EQ (PluginCaptureParameters::getStoreValue (params, 0, PluginParams::numFloats), 0.0f);
    EXPECT_EQ (PluginCaptureParameters::getStoreValue (params, 5, 0), 0.0f);
}

} // namespace MARIVANE_UNITY_ID
