// The parameter store: defaults and reset groups, setters with clamp and non-finite rejection,
// range overrides, listeners, notifyChanges, block size, tempi and theme colours.
#include "framework/core/params/PluginParams.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Negated, it is also the value that stands for an unknown tempo in the tests below.
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** One notification as a listener saw it. */
struct Event
{
    char kind; // 'f', 'i', 'b' or 'a'
    // The defaults from here on let an 'a' event be written as { 'a' } and still compare equal to
    // a recorded one.
    int index = -1;
    float oldValue = 0.0f;
    float newValue = 0.0f;
    bool silent = false;

    bool operator== (const Event& other) const
    {
        // Plain float comparison: -0 equals 0, and an event holding a NaN equals nothing, not even
        // itself. A test that expects a NaN has to look at the fields one by one.
        return kind == other.kind && index == other.index && oldValue == other.oldValue &&
               newValue == other.newValue && silent == other.silent;
    }
};

// Lets GoogleTest print events readably when a comparison of event lists fails.
std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << e.kind << e.index << " " << e.oldValue << "->" << e.newValue << (e.silent ? " silent" : "");
}

// Appends each notification to a list owned by the test and its own name to a private list.
// Several recorders may share one event list, which then holds their notifications in the order
// they came, while the tags count how many each recorder heard.
class RecordingListener : public PluginParamsListener
{
public:
    explicit RecordingListener (std::vector<Event>& sink, char tag = 0) : events (sink), name (tag) {}

    // The silent flag comes second here but last in intChanged and boolChanged; since bool
    // converts to float and int without complaint, keep the order in mind when editing.
    void floatChanged (int index, bool silent, float oldValue, float newValue) override
    {
        events.push_back ({ 'f', index, oldValue, newValue, silent });
        tags.push_back (name);
    }
    void intChanged (int index, int oldValue, int newValue, bool silent) override
    {
        // Values are kept as float so that one Event type serves all kinds; integers are exact up
        // to 2^24, far above those used here.
        events.push_back ({ 'i', index, (float) oldValue, (float) newValue, silent });
        tags.push_back (name);
    }
    void boolChanged (int index, bool oldValue, bool newValue, bool silent) override
    {
        events.push_back ({ 'b', index, oldValue ? 1.0f : 0.0f, newValue ? 1.0f : 0.0f, silent });
        tags.push_back (name);
    }
    void allChanged() override
    {
        events.push_back ({ 'a' });
        tags.push_back (name);
    }

    // Held by reference, so the list must outlive the listener.
    std::vector<Event>& events;
    std::vector<char> tags;
    char name;
};

/** A store with its defaults loaded, as owners construct it. */
struct DefaultParams : PluginParams
{
    // Runs before a listener can be added, so tests using this store never record the events of
    // this first reset.
    DefaultParams() { resetParams (true, true, true); }
};
} // namespace

//==============================================================================
TEST (ParamStore, ConstructedEmptyThenDefaults)
{
    // A store that was not reset holds zeros, false, a sample rate of 1 and tempi of minus
    // infinity; the defaults arrive only with resetParams.
    PluginParams params;
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_BLOCK_SIZE), 0.0f);
    EXPECT_EQ (params.getInt (PARAM_INT_LOUDNESS_TYPE_V2), 0);
    EXPECT_FALSE (params.getBool (PARAM_BOOL_DELAY_COMPENSATION));
    EXPECT_EQ (params.getSampleRate(), 1.0f);
    EXPECT_EQ (params.getBpm(), -infinity);
    EXPECT_EQ (params.getHostBpm(), -infinity);

    // The first flag selects the general groups, the second the block-size group, and the third is
    // the silent flag passed on to listeners.
    params.resetParams (true, true, true);
    struct Case
    {
        char kind;
        int index;
        float expected;
    };
    const Case cases[] = {
        { 'f', 68, -1.0f },   { 'f', 8, 0.04f },     { 'f', 51, 104.0f },  { 'f', 0, 2048.0f },
        { 'f', 1, 30.0f },    { 'f', 97, -160.0f },  { 'f', 159, 0.707f }, { 'f', 155, 20000.0f },
        { 'f', 149, -16.0f }, { 'f', 194, 1250.0f }, { 'i', 0, 1 },        { 'i', 10, 5 },
        { 'i', 31, 6 },       { 'i', 37, 3 },        { 'i', 67, 2 },       { 'i', 73, 3 },
        { 'b', 2, 1 },        { 'b', 7, 1 },         { 'b', 85, 1 },       { 'b', 0, 0 },
        { 'b', 47, 1 },       { 'b', 45, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kind << c.index);
        // Brings all three kinds to float, so that one table can hold them; true reads as 1 and
        // false as 0.
        const float actual = c.kind == 'f'   ? params.getFloat (c.index)
                             : c.kind == 'i' ? (float) params.getInt (c.index)
                                             : (params.getBool (c.index) ? 1.0f : 0.0f);
        // An exact comparison is right even for 0.04 and 0.707, because the expected value is the
        // same float literal and no arithmetic happens in between.
        EXPECT_EQ (actual, c.expected);
    }

    // Every reset row holds the default its lookup reports.
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (PluginParams::isFloatReset (i))
        {
            EXPECT_EQ (params.getFloat (i), PluginParams::getFloatDefault (i)) << "float " << i;
        }
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (PluginParams::isIntReset (i))
        {
            EXPECT_EQ (params.getInt (i), PluginParams::getIntDefault (i)) << "int " << i;
        }
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (PluginParams::isBoolReset (i))
        {
            EXPECT_EQ (params.getBool (i), PluginParams::getBoolDefault (i)) << "bool " << i;
        }
}

TEST (ParamStore, NeverResetRowsKeepTheirValues)
{
    DefaultParams params;
    // setFloat takes the silent flag and the reference state before the value, whereas setInt and
    // setBool take the value first.
    params.setFloat (162, false, nullptr, 5.0f);
    params.setFloat (120, false, nullptr, 3.0f);
    params.setFloat (204, false, nullptr, 2.0f);
    params.setInt (54, 2, false, nullptr);
    params.setInt (15, 9, false, nullptr);
    params.setBool (71, true, false, nullptr);

    // Both groups are selected, so a row that keeps its value does so because it is excluded from
    // resets, not because its group was left out.
    params.resetParams (true, true, false);
    EXPECT_EQ (params.getFloat (162), 5.0f);
    EXPECT_EQ (params.getFloat (120), 3.0f);
    EXPECT_EQ (params.getFloat (204), 2.0f);
    EXPECT_EQ (params.getInt (54), 2);
    EXPECT_EQ (params.getInt (15), 9);
    EXPECT_TRUE (params.getBool (71));

    int neverReset = 0;
    for (int i = 0; i < PluginParams::numFloats; ++i)
        neverReset += PluginParams::isFloatReset (i) ? 0 : 1;
    for (int i = 0; i < PluginParams::numInts; ++i)
        neverReset += PluginParams::isIntReset (i) ? 0 : 1;
    for (int i = 0; i < PluginParams::numBools; ++i)
        neverReset += PluginParams::isBoolReset (i) ? 0 : 1;
    // The excluded rows per kind: floats, ints and bools, 84 in total. Adding a row that resets
    // skip, or changing whether a row is reset, means updating this sum.
    EXPECT_EQ (neverReset, 61 + 12 + 11);
}

TEST (ParamStore, ResetGroupsSelectionAndOrder)
{
    {
        // Only the block-size group: floats 0 to 3 and int 0.
        PluginParams params;
        std::vector<Event> events;
        RecordingListener listener (events);
        params.addListener (&listener);
        params.resetParams (false, true, true);
        // The old values are 0 because the store was never reset. All five defaults differ from 0,
        // so each row makes an event, in index order with the float rows ahead of the int row.
        const std::vector<Event> expected { { 'f', 0, 0, 2048, true },
                                            { 'f', 1, 0, 30, true },
                                            { 'f', 2, 0, 1, true },
                                            { 'f', 3, 0, 64, true },
                                            { 'i', 0, 0, 1, true } };
        EXPECT_EQ (events, expected);

        events.clear();
        // With neither group selected a reset does nothing, even though most of the store still
        // holds zeros.
        params.resetParams (false, false, false);
        EXPECT_TRUE (events.empty());
        params.removeListener (&listener);
    }
    {
        // Listeners see group A, then the block-size group, then group C.
        PluginParams params;
        std::vector<Event> events;
        RecordingListener listener (events);
        params.addListener (&listener);
        params.resetParams (true, true, false);

        // Finds the place of the first event for a parameter, or -1 when there was none.
        auto position = [&events] (char kind, int index) {
            for (size_t i = 0; i < events.size(); ++i)
                if (events[i].kind == kind && events[i].index == index)
                    return (int) i;
            return -1;
        };
        const int groupA = position ('b', 85); // a late row of group A
        const int blockSize = position ('f', 0);
        const int groupC = position ('f', 12); // first row of group C
        // A missing event gives -1, which would pass as "earlier" below. Once group A is known to
        // be present, each later position must exceed one that is at least 0, which proves that
        // those events exist too.
        ASSERT_GE (groupA, 0);
        EXPECT_LT (groupA, blockSize);
        EXPECT_LT (blockSize, groupC);
        EXPECT_EQ (position ('f', 107), -1);
        params.removeListener (&listener);
    }
}

TEST (ParamStore, ResetFilterUsesItsOwnKindNumbering)
{
    DefaultParams params;
    // Floats 50 and 51 and ints 10 and 9 form pairs: the filter names the first of each, and the
    // second shows that the reset did run.
    params.setFloat (50, false, nullptr, 7.0f);
    params.setFloat (51, false, nullptr, 7.0f);
    params.setInt (10, 2, false, nullptr);
    params.setInt (9, 2, false, nullptr);
    params.setBool (5, false, false, nullptr);

    // Kind 0 int, 1 float, 2 bool.
    params.resetParams (true, true, false, [] (int kind, int index) {
        // Returning true keeps the row as it is. Float 50 therefore stays 7 while float 51 goes
        // back to 104, and int 10 stays 2 while int 9 goes back to 5.
        return (kind == 1 && index == 50) || (kind == 0 && index == 10) || (kind == 2 && index == 5);
    });
    EXPECT_EQ (params.getFloat (50), 7.0f);
    EXPECT_EQ (params.getFloat (51), 104.0f);
    EXPECT_EQ (params.getInt (10), 2);
    EXPECT_EQ (params.getInt (9), 5);
    EXPECT_FALSE (params.getBool (5));
}

TEST (ParamStore, HostBpmDefaultFollowsRunContext)
{
    struct Case
    {
        PluginRunContext context;
        bool expected;
    };
    // The test executable runs no JUCE application object, so detection reads "inside a host".
    const Case cases[] = { { PluginRunContext::standalone, false },
                           { PluginRunContext::host, true },
                           { PluginRunContext::detect, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.context);
        // The run context is static and shared by all stores, so it has to be set before the reset
        // that reads it.
        PluginParams::setRunContext (c.context);
        PluginParams params;
        // Starts from the opposite value, so the check passes only if the reset really wrote the
        // default.
        params.setBool (PARAM_BOOL_HOST_BPM, ! c.expected, false, nullptr);
        params.resetParams (true, false, false);
        EXPECT_EQ (params.getBool (PARAM_BOOL_HOST_BPM), c.expected);
        EXPECT_EQ (PluginParams::getBoolDefault (PARAM_BOOL_HOST_BPM), c.expected);
    }
    // Puts the shared context back; otherwise later tests in the same process would see the last
    // one set here. The checks above are EXPECTs, which do not leave the function, so this line is
    // reached even after a failure.
    PluginParams::setRunContext (PluginRunContext::detect);
}

//==============================================================================
TEST (ParamStore, NonFiniteFloatsAreRejectedOnEverySetterPath)
{
    // Offers NaN and both infinities to the plain setter, storeFloat, the setter with a reference,
    // assignValues and notifyChanges. The first four must keep the old value and tell nobody; the
    // last has to repair a value that is already stored.
    DefaultParams params;
    std::vector<Event> events;
    RecordingListener listener (events);
    params.addListener (&listener);
    const int index = PARAM_FLOAT_TARGET_LOUDNESS_V2;

    for (float bad : { notANumber, infinity, -infinity })
    {
        SCOPED_TRACE (bad);
        params.setFloat (index, false, nullptr, bad);
        params.storeFloat (index, false, bad);
        PluginParameterState reference = params.getState();
        // The reference equals the current state, so the bad value counts as a difference from it;
        // only the finite check can stop it.
        params.setFloat (index, false, &reference, bad);

        EXPECT_EQ (params.getFloat (index), -16.0f);
    }
    EXPECT_TRUE (events.empty());

    // With an override in place, infinities used to pass unclamped: they are rejected as well.
    DefaultParams overridden;
    // Equal bounds force every finite value to 10, as the write of 200 shows further down. The
    // rejected values leave the default of 128 in place, so the finite check must come before the
    // clamp: clamping first would turn an infinity into 10.
    overridden.setFloatRange (PARAM_FLOAT_BPM, 10.0f, 10.0f, 0.0f);
    for (float bad : { notANumber, infinity, -infinity })
    {
        overridden.setFloat (PARAM_FLOAT_BPM, false, nullptr, bad);
        EXPECT_EQ (overridden.getFloat (PARAM_FLOAT_BPM), 128.0f);
    }
    overridden.setFloat (PARAM_FLOAT_BPM, false, nullptr, 200.0f);
    EXPECT_EQ (overridden.getFloat (PARAM_FLOAT_BPM), 10.0f);

    // assignValues skips non-finite values too.
    PluginParameterState state = params.getState();
    state.floats[(size_t) index] = notANumber;
    // A good value beside the bad one shows that only the bad entry is skipped, not the whole
    // state.
    state.floats[0] = 512.0f;
    params.assignValues (state);
    EXPECT_EQ (params.getFloat (index), -16.0f);
    EXPECT_EQ (params.getFloat (0), 512.0f);
    // assignValues has just changed float 0, yet no event was recorded: it stores without
    // notifying, and announcing is left to notifyChanges.
    EXPECT_TRUE (events.empty());

    // A NaN written straight into the record is repaired to the default by notifyChanges and
    // announced once, instead of on every call.
    params.floats[(size_t) index] = notANumber;
    params.notifyChanges (nullptr, false);
    EXPECT_EQ (params.getFloat (index), -16.0f);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].index, index);
    // Tested with isnan because a NaN never compares equal, so a whole expected Event could not
    // match.
    EXPECT_TRUE (std::isnan (events[0].oldValue));
    EXPECT_EQ (events[0].newValue, -16.0f);
    params.notifyChanges (nullptr, false);
    EXPECT_EQ (events.size(), 1u);
    params.removeListener (&listener);
}

TEST (ParamStore, SameValueNotifiesNobodyAndReferenceStateIsTheOldValue)
{
    DefaultParams params;
    std::vector<Event> events;
    RecordingListener listener (events);
    params.addListener (&listener);

    // These three writes repeat the defaults, so they must leave no event in the list checked
    // below.
    params.setFloat (149, false, nullptr, -16.0f);
    params.setInt (10, 5, false, nullptr);
    params.setBool (2, true, false, nullptr);
    params.setFloat (149, true, nullptr, -0.0f);
    params.setFloat (149, true, nullptr, 0.0f); // 0 equals -0: no second change
    EXPECT_EQ (events, (std::vector<Event> { { 'f', 149, -16.0f, -0.0f, true } }));

    events.clear();
    PluginParameterState reference = params.getState();
    // The store holds 0 while the reference says 3, which shows which of them counts as the old
    // value. Writing 3 matches the reference and is dropped, so the store stays at 0; writing 4 is
    // announced as 3 to 4, not 0 to 4.
    reference.floats[149] = 3.0f;
    params.setFloat (149, false, &reference, 3.0f); // equal to the reference: nothing stored
    EXPECT_EQ (params.getFloat (149), 0.0f);
    params.setFloat (149, false, &reference, 4.0f);
    EXPECT_EQ (events, (std::vector<Event> { { 'f', 149, 3.0f, 4.0f, false } }));
    params.removeListener (&listener);
}

TEST (ParamStore, FloatOverrides)
{
    struct Case
    {
        float a, b, interval, value, expected;
        const char* label;
    };
    // Each row gives the two bounds, the interval, the value written and the value expected. With
    // bounds 5 and -5 the range becomes -5..5, so 7 ends at 5 and -7 at -5. The value 0.25 already
    // lies on the 0.01 grid, so these rows say nothing about snapping to the interval.
    const Case cases[] = {
        { 10, 10, 0, 5, 10, "min equal to max forces min" },
        { 10, 10, 0, 50, 10, "min equal to max forces min from above" },
        { 0, 1, 0.01f, 2, 1, "above max" },
        { 0, 1, 0.01f, -1, 0, "below min" },
        { 0, 1, 0.01f, 0.25f, 0.25f, "inside" },
        { 5, -5, 1, 7, 5, "reversed bounds are ordered" },
        { 5, -5, 1, -7, -5, "reversed bounds, below" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DefaultParams params;
        params.setFloatRange (PARAM_FLOAT_DRY_WET, c.a, c.b, c.interval);
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_DRY_WET), 100.0f); // setting an override leaves the value
        params.setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, c.value);
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_DRY_WET), c.expected);
        // clampFloat gives the same result as the setter, but only returns it.
        EXPECT_EQ (params.clampFloat (PARAM_FLOAT_DRY_WET, c.value), c.expected);
    }

    PluginParams params;
    // The value 99 marks the outputs as untouched: when there is no override, getFloatRange
    // returns false and leaves min as it was.
    float min = 99, max = 99, interval = 99;
    EXPECT_FALSE (params.getFloatRange (3, min, max, interval));
    EXPECT_EQ (min, 99.0f);
    // Reversed bounds and a negative interval are corrected when stored: 64 and 1 become 1..64,
    // and -2 becomes 0.
    params.setFloatRange (3, 64, 1, -2);
    ASSERT_TRUE (params.getFloatRange (3, min, max, interval));
    EXPECT_EQ (min, 1.0f);
    EXPECT_EQ (max, 64.0f);
    EXPECT_EQ (interval, 0.0f);

    // Neither index names a row, so both calls are ignored, and clampFloat returns its input
    // unchanged for such an index.
    params.setFloatRange (207, 0, 1, 0);
    params.setFloatRange (-1, 0, 1, 0);
    EXPECT_FALSE (params.getFloatRange (207, min, max, interval));
    EXPECT_EQ (params.clampFloat (207, 5.0f), 5.0f);
    // Row 3 has an override of 1..64, yet NaN passes through: clampFloat does not reject, so a
    // caller that stores the result needs its own finite check, as the setters have.
    EXPECT_TRUE (std::isnan (params.clampFloat (3, notANumber)));
    EXPECT_EQ (params.clampFloat (4, 1e9f), 1e9f); // no override
}

TEST (ParamStore, IntAndBoolOverrides)
{
    struct IntCase
    {
        int a, b, value, expected;
    };
    // Bounds 5 and 3 become 3..5, so 2 rises to 3, 9 falls to 5 and 4 stays. In the last row -3
    // becomes 0, which a fresh store already holds, so there it is the clampInt check that shows
    // the clamping.
    const IntCase intCases[] = {
        { 5, 3, 2, 3 }, { 5, 3, 9, 5 }, { 5, 3, 4, 4 }, { 7, 7, 1, 7 }, { 7, 7, 9, 7 }, { 0, 11, -3, 0 },
    };
    for (const auto& c : intCases)
    {
        SCOPED_TRACE (std::to_string (c.a) + "," + std::to_string (c.b) + " <- " + std::to_string (c.value));
        PluginParams params;
        params.setIntRange (10, c.a, c.b);
        int min = 0, max = 0;
        ASSERT_TRUE (params.getIntRange (10, min, max));
        EXPECT_EQ (min, std::min (c.a, c.b));
        EXPECT_EQ (max, std::max (c.a, c.b));
        params.setInt (10, c.value, false, nullptr);
        EXPECT_EQ (params.getInt (10), c.expected);
        EXPECT_EQ (params.clampInt (10, c.value), c.expected);
    }

    struct BoolCase
    {
        bool min, max;
        bool expectedMin, expectedMax;
        bool writeFalse, writeTrue; // stored values after writing false, then true
    };
    const BoolCase boolCases[] = {
        { true, false, false, true, false, true }, // max below min: no restriction
        { true, true, true, true, true, true },
        { false, false, false, false, false, false },
        { false, true, false, true, false, true },
    };
    for (const auto& c : boolCases)
    {
        SCOPED_TRACE (std::to_string (c.min) + "," + std::to_string (c.max));
        PluginParams params;
        params.setBoolRange (12, c.min, c.max);
        bool min = false, max = false;
        ASSERT_TRUE (params.getBoolRange (12, min, max));
        EXPECT_EQ (min, c.expectedMin);
        EXPECT_EQ (max, c.expectedMax);
        // A fresh store holds false. With both bounds true, writing false must therefore turn the
        // stored value to true: the clamped value is compared and stored, not the requested one.
        params.setBool (12, false, false, nullptr);
        EXPECT_EQ (params.getBool (12), c.writeFalse);
        params.setBool (12, true, false, nullptr);
        EXPECT_EQ (params.getBool (12), c.writeTrue);
    }

    PluginParams params;
    int imin = 0, imax = 0;
    bool bmin = false, bmax = false;
    params.setIntRange (75, 1, 2);
    params.setBoolRange (-1, true, true);
    EXPECT_FALSE (params.getIntRange (75, imin, imax));
    EXPECT_FALSE (params.getBoolRange (-1, bmin, bmax));
    // For an index that names no row, the clamp functions return the value they were given.
    EXPECT_EQ (params.clampInt (-5, 42), 42);
    EXPECT_TRUE (params.clampBool (87, true));
}

TEST (ParamStore, OutOfRangeIndicesAreHarmless)
{
    DefaultParams params;
    std::vector<Event> events;
    RecordingListener listener (events);
    params.addListener (&listener);

    // The large index would reach far beyond the arrays if it were used unchecked. Reads give 0 or
    // false, and writes neither store nor notify.
    for (int bad : { -1, 207, 1 << 30 })
    {
        EXPECT_EQ (params.getFloat (bad), 0.0f);
        params.setFloat (bad, false, nullptr, 1.0f);
    }
    for (int bad : { -1, 75 })
    {
        EXPECT_EQ (params.getInt (bad), 0);
        params.setInt (bad, 1, false, nullptr);
    }
    for (int bad : { -1, 87 })
    {
        EXPECT_FALSE (params.getBool (bad));
        params.setBool (bad, true, false, nullptr);
    }
    EXPECT_TRUE (events.empty());
    params.removeListener (&listener);
}

//==============================================================================
TEST (ParamStore, ListenersHearEveryChangeInListOrderWithTheSilentFlag)
{
    DefaultParams params;
    std::vector<Event> events;
    RecordingListener first (events, 'A');
    RecordingListener second (events, 'B');
    params.addListener (&first);
    params.addListener (&second);
    params.addListener (&first); // added twice: told twice

    params.setFloat (84, true, nullptr, 50.0f);
    params.setInt (16, 2, false, nullptr);
    params.setBool (1, true, true, nullptr);
    // Writes bool 7, whose default is true, with the silent flag off; it therefore shows up as an
    // ordinary bool change from 1 to 0.
    params.setDarkMode (false);
    params.notifyAllChanged();

    // Five calls, each heard through three list entries, make fifteen events. All entries hear
    // about one change before the next call runs, so the events come in groups of three.
    const std::vector<Event> expected {
        { 'f', 84, 100, 50, true },
        { 'f', 84, 100, 50, true },
        { 'f', 84, 100, 50, true },
        { 'i', 16, 0, 2, false },
        { 'i', 16, 0, 2, false },
        { 'i', 16, 0, 2, false },
        { 'b', 1, 0, 1, true },
        { 'b', 1, 0, 1, true },
        { 'b', 1, 0, 1, true },
        { 'b', 7, 1, 0, false },
        { 'b', 7, 1, 0, false },
        { 'b', 7, 1, 0, false },
        { 'a' },
        { 'a' },
        { 'a' },
    };
    EXPECT_EQ (events, expected);
    // The first listener has two entries and hears each of the five calls twice; the second hears
    // each once.
    EXPECT_EQ (first.tags.size(), 10u);
    EXPECT_EQ (second.tags.size(), 5u);
    EXPECT_FALSE (params.isDarkMode());

    // Removing drops every entry of the pointer.
    events.clear();
    // One removal drops both entries of this listener, so the next change makes a single event,
    // from the second listener.
    params.removeListener (&first);
    params.setFloat (84, false, nullptr, 60.0f);
    EXPECT_EQ (events, (std::vector<Event> { { 'f', 84, 50, 60, false } }));
    params.removeListener (&second);
    // Removing a listener that is no longer in the list has no effect.
    params.removeListener (&second);
}

TEST (ParamStore, NestedChangeFromInsideANotification)
{
    // A listener that writes another parameter of the same store re-enters the notification path.
    struct Follower : PluginParamsListener
    {
        PluginParams& params;
        int heard = 0;
        explicit Follower (PluginParams& p) : params (p) {}
        void floatChanged (int index, bool silent, float, float newValue) override
        {
            ++heard;
            // The nested write calls this method again with the target's index, which fails the
            // test, so the recursion ends after one level and heard reaches 2. A store that held a
            // non-recursive lock while calling listeners would hang here.
            if (index == PARAM_FLOAT_REFERENCE_SPL)
                params.setFloat (PARAM_FLOAT_TARGET_SPL, silent, nullptr, newValue);
        }
    };

    DefaultParams params;
    Follower follower (params);
    params.addListener (&follower);
    params.setFloat (PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 90.0f);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_TARGET_SPL), 90.0f);
    EXPECT_EQ (follower.heard, 2);
    params.removeListener (&follower);
}

TEST (ParamStore, ConcurrentWritersEachNotifyOncePerChange)
{
    struct Counter : PluginParamsListener
    {
        // Both writer threads call into this one listener, so the counts have to be atomic.
        std::atomic<int> changes[2] {};
        void floatChanged (int index, bool, float, float) override
        {
            // Using the difference as an array index relies on the two parameters having adjacent
            // indices: the first maps to 0, the second to 1.
            if (index == PARAM_FLOAT_SHADER_PARAM1 || index == PARAM_FLOAT_SHADER_PARAM2)
                changes[index - PARAM_FLOAT_SHADER_PARAM1].fetch_add (1);
        }
    };

    DefaultParams params;
    Counter counter;
    params.addListener (&counter);
    constexpr int numWrites = 2000;
    // Each thread writes 1 to 2000 to its own row, so successive values always differ and each
    // write counts as one change. If both threads wrote the same row, equal values could meet and
    // the expected count would no longer be fixed.
    auto writer = [&params] (int index) {
        for (int i = 1; i <= numWrites; ++i)
            params.setFloat (index, true, nullptr, (float) i);
    };
    std::thread a (writer, (int) PARAM_FLOAT_SHADER_PARAM1);
    std::thread b (writer, (int) PARAM_FLOAT_SHADER_PARAM2);
    // Reads one row while its writer runs. Which value is seen depends on timing, so only its
    // being finite can be checked.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE (std::isfinite (params.getFloat (PARAM_FLOAT_SHADER_PARAM1)));
    // Both threads must have ended before the counts are compared and before the listener goes out
    // of use.
    a.join();
    b.join();
    EXPECT_EQ (counter.changes[0].load(), numWrites);
    EXPECT_EQ (counter.changes[1].load(), numWrites);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_SHADER_PARAM2), (float) numWrites);
    params.removeListener (&counter);
}

//==============================================================================
TEST (ParamStore, NotifyChanges)
{
    DefaultParams params;
    std::vector<Event> events;
    RecordingListener listener (events);
    params.addListener (&listener);

    // A reference equal to the current values, no overrides: nobody is told.
    const PluginParameterState same = params.getState();
    // The first argument holds the values to compare with, and the second is the silent flag given
    // to listeners.
    params.notifyChanges (&same, false);
    params.notifyChanges (nullptr, false);
    EXPECT_TRUE (events.empty());

    // Values placed directly, previous values as reference: exactly the differences, latency-shaping
    // parameters first (int 0 before float 100 although floats come first within a pass).
    PluginParameterState changed = same;
    changed.floats[100] = 0.5f;
    changed.ints[0] = 0;
    changed.bools[4] = true;
    // assignValues stores the new values without telling anyone, so the reference taken earlier is
    // what lets notifyChanges find the differences and report the old values.
    params.assignValues (changed);
    params.notifyChanges (&same, true);
    const std::vector<Event> expected { { 'i', 0, 1, 0, true },
                                        { 'f', 100, 0, 0.5f, true },
                                        { 'b', 4, 0, 1, true } };
    EXPECT_EQ (events, expected);

    // Without a reference it only re-applies the overrides.
    events.clear();
    // Setting a range does not touch the stored value; notifyChanges applies it. Int 0 holds 0
    // from the step above and rises to 1, and float 84 falls from 100 to 50, again with the
    // latency-shaping int first.
    params.setIntRange (PARAM_INT_BLOCK_SIZE_UNITS, 1, 2);
    params.setFloatRange (PARAM_FLOAT_DRY_WET, 0, 50, 0);
    params.notifyChanges (nullptr, false);
    const std::vector<Event> clamped { { 'i', 0, 0, 1, false }, { 'f', 84, 100, 50, false } };
    EXPECT_EQ (events, clamped);
    EXPECT_EQ (params.getInt (PARAM_INT_BLOCK_SIZE_UNITS), 1);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_DRY_WET), 50.0f);
    params.removeListener (&listener);
}

//==============================================================================
TEST (ParamStore, BlockSize)
{
    // One setup and the block size it must give. Unit 0 reads samples, 1 milliseconds, 2 a
    // fraction of a beat and 3 a percentage of the look-ahead; other units read samples. The
    // result is rounded up and is never below 32.
    struct Case
    {
        int units;
        float samples, ms, beatsNum, beatsDen, lookaheadMs, bpm, rate;
        int expected;
        const char* label;
    };
    constexpr float unknown = -infinity;
    // At 120 BPM a beat lasts 0.5 s, or 24000 samples at 48 kHz, and a 64th of that is 375. An
    // unknown tempo counts as 128 BPM: 22500 samples a beat, 351.5625 for a 64th, rounded up to
    // 352. The largest result, 2147483520, is 2^31 - 128, the greatest float below 2^31, so
    // converting it to int cannot overflow.
    const Case cases[] = {
        { 1, 2048, 30, 1, 64, 0, unknown, 48000, 1440, "30 ms" },
        { 1, 2048, 30, 1, 64, 0, unknown, 44100, 1323, "30 ms at 44.1 kHz" },
        { 2, 2048, 30, 1, 64, 0, unknown, 48000, 352, "1/64 beat at unknown tempo (351.5625 up)" },
        { 2, 2048, 30, 1, 64, 0, 120, 48000, 375, "1/64 beat at 120 BPM" },
        { 0, 20, 30, 1, 64, 0, unknown, 48000, 32, "samples below the floor" },
        { 0, 2048, 30, 1, 64, 0, unknown, 48000, 2048, "samples" },
        { 0, 100.2f, 30, 1, 64, 0, unknown, 48000, 101, "samples rounded up" },
        { 1, 2048, 30, 1, 64, 0, unknown, 1, 32, "rate not yet known" },
        { 3, 50, 30, 1, 64, 100, unknown, 48000, 2400, "50 % of 100 ms look-ahead" },
        { 3, -50, 30, 1, 64, 100, unknown, 48000, 2400, "percentage taken as magnitude" },
        { 7, 512, 30, 1, 64, 0, unknown, 48000, 512, "unknown unit reads samples" },
        { 2, 2048, 30, 1, 0, 0, 120, 48000, 32, "zero denominator is not a size" },
        { 2, 2048, 30, 1, 64, 0, 0, 48000, 352, "zero tempo counts as unknown" },
        { 0, -3.0e9f, 30, 1, 64, 0, unknown, 48000, 32, "huge negative samples" },
        { 1, 2048, -1.0e30f, 1, 64, 0, unknown, 48000, 32, "huge negative time" },
        { 0, 1.0e30f, 30, 1, 64, 0, unknown, 48000, 2147483520, "huge sizes stop below INT_MAX" },
        // Single precision with the rate in kHz first, as every time-like parameter converts.
        { 2, 2048, 30, 16, 1, 0, 128.5f, 44100, 329463, "16 beats at 128.5 BPM (double precision: 329464)" },
        { 2, 2048, 30, 1, 16, 0, 256, 22050, 323, "1/16 beat at 256 BPM, 22.05 kHz" },
        { 1, 2048, 5, 1, 64, 0, unknown, 44100, 221, "5 ms at 44.1 kHz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginParams params;
        // The store was never reset, so each input of the calculation is set here instead of
        // relying on defaults.
        params.setInt (PARAM_INT_BLOCK_SIZE_UNITS, c.units, false, nullptr);
        params.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, c.samples);
        params.setFloat (PARAM_FLOAT_BLOCK_SIZE_MS, false, nullptr, c.ms);
        params.setFloat (PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, false, nullptr, c.beatsNum);
        params.setFloat (PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, false, nullptr, c.beatsDen);
        params.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, c.lookaheadMs);
        // Minus infinity for an unknown tempo is also what a fresh store holds, so those rows
        // leave the tempo as it was.
        params.setBpm (c.bpm);
        params.setSampleRate (c.rate);
        EXPECT_EQ (params.getBlockSize(), c.expected);
    }
}

TEST (ParamStore, SampleRateAndTempi)
{
    struct Case
    {
        float rate, expected;
    };
    // Rates below 1, negative rates and NaN all become 1, so code that divides by the rate never
    // meets zero or NaN.
    const Case cases[] = { { 0.5f, 1 }, { notANumber, 1 }, { -48000, 1 }, { 48000, 48000 }, { 1, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        PluginParams params;
        params.setSampleRate (c.rate);
        EXPECT_EQ (params.getSampleRate(), c.expected);
    }

    PluginParams params;
    // The host tempo can be set alone, but setBpm further down overwrites both: the host tempo
    // goes from 100 to 90 along with the other.
    params.setHostBpm (100.0f);
    EXPECT_EQ (params.getHostBpm(), 100.0f);
    EXPECT_EQ (params.getBpm(), -infinity);
    params.setBpm (90.0f);
    EXPECT_EQ (params.getHostBpm(), 90.0f);
    EXPECT_EQ (params.getBpm(), 90.0f);

    params.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 12.5f);
    EXPECT_EQ (params.getLookaheadMs(), 12.5f);
}

TEST (ParamStore, ThemeColours)
{
    DefaultParams params;
    const auto defaults = params.getColours();
    // Colours are packed as alpha, red, green and blue from the top byte down; 61, 104 and 130 are
    // 3d, 68 and 82 in hexadecimal.
    EXPECT_EQ (defaults[0], 0xff3d6882u); // 61, 104, 130
    EXPECT_EQ (defaults[1], 0xfff1f1f1u);
    EXPECT_EQ (defaults[2], 0xff728997u);
    EXPECT_EQ (defaults[3], 0xff4a4f54u);

    // Components truncate toward zero and keep their low 8 bits.
    params.setFloat (PARAM_FLOAT_SOURCE_R, false, nullptr, 300.7f);
    params.setFloat (PARAM_FLOAT_SOURCE_G, false, nullptr, -1.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_B, false, nullptr, 12.9f);
    // 300.7 becomes 300, or 0x12c, whose low byte is 2c; -1 has the low byte ff; 12.9 becomes 12,
    // or 0c. Components therefore wrap around instead of stopping at 0 or 255.
    EXPECT_EQ (params.getColours()[0], 0xff2cff0cu);

    std::vector<Event> events;
    RecordingListener listener (events);
    params.addListener (&listener);
    // All three components of the first two colours differ from what is stored, which gives the
    // six events counted below; the last two colours repeat their defaults and stay quiet. The
    // final argument is the silent flag.
    params.setColours ({ 0x80102030u, 0xff010203u, 0xff728997u, 0xff4a4f54u }, true);
    EXPECT_EQ (params.getColours()[0], 0xff102030u); // alpha is not stored
    EXPECT_EQ (params.getColours()[1], 0xff010203u);
    EXPECT_EQ (params.getFloat (PARAM_FLOAT_NORMAL_B), 3.0f);
    EXPECT_EQ (events.size(), 6u); // colours 3 and 4 were already in place
    EXPECT_TRUE (events.front().silent);
    params.removeListener (&listener);
}

TEST (ParamStore, AudioThreadOperationsAllocateNothing)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    DefaultParams params;
    std::vector<Event> events;
    // Both lists of the listener get their room in advance, or its own push_back calls would be
    // counted as allocations of the store. Four passes with four accepted writes each add at most
    // 16 events, well within 64.
    events.reserve (64);
    RecordingListener listener (events);
    listener.tags.reserve (64);
    params.addListener (&listener);
    params.setSampleRate (48000.0f);

    std::size_t allocations = 0;
    {
        allocation_counter::ScopedCount counter;
        // The counter itself must see an allocation, or a zero below would prove nothing.
        int* volatile probe = new int (1);
        // The volatile pointer keeps the compiler from dropping the unused new and delete. The
        // count is still 1 after the delete, because allocations are counted and frees do not
        // lower it.
        delete probe;
        ASSERT_EQ (counter.allocations(), 1u);
    }
    {
        allocation_counter::ScopedCount counter;
        for (int i = 0; i < 4; ++i)
        {
            // The values change from pass to pass, so the setters go through storing and notifying
            // instead of returning early on an equal value.
            params.setFloat (PARAM_FLOAT_GAIN_REDUCTION, true, nullptr, (float) i - 2.0f);
            params.storeFloat (PARAM_FLOAT_DRY_WET, false, 50.0f + (float) i);
            params.setInt (PARAM_INT_OUTPUT_TYPE, i % 3, false, nullptr);
            params.setBool (PARAM_BOOL_BYPASS, i % 2 == 1, false, nullptr);
            // The rejection of a NaN has to be free of allocations as well.
            params.setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, std::numeric_limits<float>::quiet_NaN());
            params.notifyChanges (nullptr, false);
            EXPECT_GE (params.getBlockSize(), 32);
            EXPECT_EQ (params.getColours()[0] >> 24, 0xffu);
        }
        // The counter lives only in this block, so its result is copied out for the check after
        // it.
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    // Shows that listeners were really called during the count; without events, zero allocations
    // would say nothing about the notification path.
    EXPECT_FALSE (events.empty());
    params.removeListener (&listener);
}
} // namespace MARIVANE_UNITY_ID
