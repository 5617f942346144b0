// Parameter reset suites: the store's reset exclusions, and the mirror of the registered host
// parameters in a processor's store (range overrides, clamping, reset reaching every parameter).

#include "framework/PluginTests/PluginTest.h"

#include "framework/plugin/PluginAudioProcessor.h"

#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using PluginTest::require;

// The exclusion test moves float 50 ("sourceR", excluded) and float 51 ("sourceG", reset).
constexpr int excludedFloat = 50;
constexpr int resetFloat = 51;
// Absolute, not relative: a float whose whole range is narrower than this cannot count as moved
// and ends up in couldNotDirty.
constexpr float floatMatchTolerance = 0.001f;

// True keeps a parameter out of the reset. The kind is tested too, because the index alone would
// also match an int or bool of the same number.
bool excludeSourceRed (int kind, int index)
{
    return kind == PluginParams::resetKindFloat && index == excludedFloat;
}

// Steps by one towards or past zero: 1 gives 0, 0 gives 1, 0.5 gives -0.5. A value at either end
// of a 0 to 1 range therefore stays inside it.
float nudged (float value)
{
    return value > 0.0f ? value - 1.0f : value + 1.0f;
}

bool floatsMatch (float a, float b)
{
    // Equality is tested first for the sake of infinite range ends: infinity minus infinity is
    // NaN, which is not below the tolerance, so the difference alone would call two equal ends
    // different.
    return a == b || std::abs (a - b) < floatMatchTolerance;
}

/** Marks every parameter the store announces as changed. */
class ResetCoverageListener : public PluginParamsListener
{
public:
    // The values passed along are ignored: one announcement marks the parameter, and a reset that
    // announces nothing leaves it unmarked.
    void floatChanged (int index, bool, float, float) override { mark (floats, index); }
    void intChanged (int index, int, int, bool) override { mark (ints, index); }
    void boolChanged (int index, bool, bool, bool) override { mark (bools, index); }

    std::array<bool, PluginParams::numFloats> floats {};
    std::array<bool, PluginParams::numInts> ints {};
    std::array<bool, PluginParams::numBools> bools {};

private:
    template <std::size_t size>
    static void mark (std::array<bool, size>& flags, int index)
    {
        // An index outside the array is dropped instead of written past its end.
        if (index >= 0 && static_cast<std::size_t> (index) < size)
            flags[static_cast<std::size_t> (index)] = true;
    }
};

/** Removes the listener on every way out, also when the reset throws. */
struct ScopedStoreListener
{
    ScopedStoreListener (PluginParams& storeToUse, PluginParamsListener& listenerToAdd)
        : store (storeToUse),
          listener (listenerToAdd)
    {
        // The store is given a plain pointer, so both the listener and the store have to outlive
        // this object.
        store.addListener (&listener);
    }
    ~ScopedStoreListener() { store.removeListener (&listener); }
    // A copy would remove the same listener a second time.
    ScopedStoreListener (const ScopedStoreListener&) = delete;
    ScopedStoreListener& operator= (const ScopedStoreListener&) = delete;

    PluginParams& store;
    PluginParamsListener& listener;
};

// Filled by the three check functions and read after the reset: the flags say which parameters
// must be announced, while couldNotDirty collects names so that one failure message can list them
// together.
struct CoverageState
{
    std::array<bool, PluginParams::numFloats> dirtyFloats {};
    std::array<bool, PluginParams::numInts> dirtyInts {};
    std::array<bool, PluginParams::numBools> dirtyBools {};
    int numDirty = 0;
    std::vector<std::string> couldNotDirty;
};

/** Counts a parameter moved away from its default, or lists it when it could not be moved. */
void recordDirtied (CoverageState& state, bool& dirtyFlag, bool stillDefault, const std::string& entry)
{
    if (stillDefault)
    {
        state.couldNotDirty.push_back (entry);
        return;
    }
    dirtyFlag = true;
    ++state.numDirty;
}

// Puts the number of entries between opening and tail, then each entry on an indented line of its
// own. Callers build the text before their check is evaluated, so it must also work for an empty
// list.
std::string
listing (const std::string& opening, const std::vector<std::string>& entries, const std::string& tail)
{
    auto text = opening + std::to_string (entries.size()) + tail;
    for (const auto& entry : entries)
        text += "\n  " + entry;
    return text;
}

// Compares each registered float's range with the host's, tries writes beyond both ends, and
// leaves the parameter off its default for the coming reset. The store must therefore arrive
// freshly reset.
void checkFloats (PluginAudioProcessor& processor, PluginParams& store, CoverageState& state)
{
    for (int index = 0; index < PluginParams::numFloats; ++index)
    {
        const auto* parameter = processor.getFloatParameter (index);
        if (parameter == nullptr)
            continue;

        const std::string id = PluginParams::getFloatId (index);
        // Read right after the reset, before this step moves it: the parameter's default.
        const float defaultValue = store.getFloat (index);
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        require (store.getFloatRange (index, min, max, interval), "expected mirrored float range for " + id);

        const auto& hostRange = parameter->getNormalisableRange();
        require (floatsMatch (min, hostRange.start) && floatsMatch (max, hostRange.end) &&
                     floatsMatch (interval, hostRange.interval),
                 "expected matching float range for " + id);

        // Without two distinct finite ends there is nothing to clamp or move to. The parameter
        // stays unflagged, so the reset check does not ask for it either.
        if (! (std::isfinite (min) && std::isfinite (max) && min < max))
            continue;

        // Writes one full span beyond each end: for 0 to 10 that is -10 and 20. The expected value
        // is the snapped end, because an end may lie off the step grid: with an interval of 3, the
        // upper end 10 snaps to 9.
        const float span = max - min;
        store.storeFloat (index, true, min - span);
        require (floatsMatch (store.getFloat (index), hostRange.snapToLegalValue (min)),
                 "expected lower float clamping for " + id);
        store.storeFloat (index, true, max + span);
        require (floatsMatch (store.getFloat (index), hostRange.snapToLegalValue (max)),
                 "expected upper float clamping for " + id);

        // Takes the end that differs from the default: in 0 to 10, a default of 0 moves to 10 and
        // a default of 4 moves to 0.
        store.storeFloat (index, true, floatsMatch (defaultValue, min) ? max : min);
        recordDirtied (state,
                       state.dirtyFloats[(size_t) index],
                       floatsMatch (store.getFloat (index), defaultValue),
                       "float " + id);
    }
}

void checkInts (PluginAudioProcessor& processor, PluginParams& store, CoverageState& state)
{
    for (int index = 0; index < PluginParams::numInts; ++index)
    {
        const auto* parameter = processor.getIntParameter (index);
        if (parameter == nullptr)
            continue;

        const std::string id = PluginParams::getIntId (index);
        // Has to be read before the clamping writes below overwrite it.
        const int defaultValue = store.getInt (index);
        int min = 0, max = 0;
        require (store.getIntRange (index, min, max), "expected mirrored int range for " + id);

        const auto& hostRange = parameter->getNormalisableRange();
        const int low = static_cast<int> (hostRange.start);
        // A host end below its start collapses to a single value: 3 to 1 is expected as 3 to 3,
        // which the min < max test then skips.
        const int high = std::max (static_cast<int> (hostRange.end), low);
        require (min == low && max == high, "expected matching int range for " + id);

        if (! (min < max))
            continue;

        // At INT_MIN no smaller int exists to try, and subtracting one would be signed overflow,
        // which is undefined; INT_MAX is handled likewise.
        if (min != INT_MIN)
        {
            store.storeInt (index, min - 1, true);
            require (store.getInt (index) == min, "expected lower int clamping for " + id);
        }
        if (max != INT_MAX)
        {
            store.storeInt (index, max + 1, true);
            require (store.getInt (index) == max, "expected upper int clamping for " + id);
        }

        store.storeInt (index, defaultValue == min ? max : min, true);
        recordDirtied (
            state, state.dirtyInts[(size_t) index], store.getInt (index) == defaultValue, "int " + id);
    }
}

void checkBools (PluginAudioProcessor& processor, PluginParams& store, CoverageState& state)
{
    for (int index = 0; index < PluginParams::numBools; ++index)
    {
        if (processor.getBoolParameter (index) == nullptr)
            continue;

        const std::string id = PluginParams::getBoolId (index);
        const bool defaultValue = store.getBool (index);
        bool min = false, max = false;
        require (store.getBoolRange (index, min, max), "expected mirrored bool range for " + id);
        // There is no host range to compare with here; a bool has to span false to true.
        require (! min && max, "expected standard bool range for " + id);

        // An override with min equal to max forces its value.
        store.setBoolRange (index, true, true);
        store.storeBool (index, false, true);
        const bool forced = store.getBool (index);
        // The full range returns before the check, so a failure does not leave the parameter
        // pinned to true. The move below needs it as well: a default of true could not become
        // false otherwise.
        store.setBoolRange (index, false, true);
        require (forced, "expected bool clamping for " + id);

        store.storeBool (index, ! defaultValue, true);
        recordDirtied (
            state, state.dirtyBools[(size_t) index], store.getBool (index) == defaultValue, "bool " + id);
    }
}
} // namespace

void PluginTest::runParameterResetExclusionTest()
{
    PluginParams store;
    store.resetParams (true, true, true, nullptr);

    const float excludedStart = store.getFloat (excludedFloat);
    const float resetStart = store.getFloat (resetFloat);
    // The check after the reset is an exact comparison, so this has to be a value that the store
    // keeps unchanged.
    const float excludedMoved = nudged (excludedStart);
    store.storeFloat (excludedFloat, false, excludedMoved);
    store.storeFloat (resetFloat, false, nudged (resetStart));

    store.resetParams (true, false, true, &excludeSourceRed);

    // The two checks need each other: a store ignoring the predicate fails the first, and one that
    // resets nothing fails the second.
    require (store.getFloat (excludedFloat) == excludedMoved,
             "expected reset exclusions to preserve excluded parameters");
    require (store.getFloat (resetFloat) == resetStart,
             "expected reset exclusions not to suppress other parameters");
}

void PluginTest::runParameterResetCoverageTest (const ProcessorFactory& makeProcessor)
{
    const auto processor = makeProcessor();
    require (processor != nullptr, "expected a processor to test");
    auto& store = processor->getParams();
    store.resetParams (true, true, true, nullptr);

    CoverageState state;
    checkFloats (*processor, store, state);
    checkInts (*processor, store, state);
    checkBools (*processor, store, state);

    // Keeps the test from passing with nothing tested, as when the processor registers no
    // parameters or each range holds a single value.
    require (state.numDirty > 0, "expected at least one registered parameter to be dirtied");
    require (
        state.couldNotDirty.empty(),
        listing ("reset coverage test could not dirty ", state.couldNotDirty, " registered parameter(s):"));

    // Attached after the parameters were moved, so that those writes are not mistaken for
    // announcements of the reset. It is declared outside the block because its flags are read once
    // the listener has been removed.
    ResetCoverageListener listener;
    {
        const ScopedStoreListener listening (store, listener);
        store.resetParams (true, true, true, nullptr);
    }

    // Looks at moved parameters alone, since one already at its default may have nothing to
    // announce, and gathers every miss before failing.
    std::vector<std::string> notReset;
    for (int index = 0; index < PluginParams::numFloats; ++index)
        if (state.dirtyFloats[(size_t) index] && ! listener.floats[(size_t) index])
            notReset.push_back (std::string ("float ") + PluginParams::getFloatId (index));
    for (int index = 0; index < PluginParams::numInts; ++index)
        if (state.dirtyInts[(size_t) index] && ! listener.ints[(size_t) index])
            notReset.push_back (std::string ("int ") + PluginParams::getIntId (index));
    for (int index = 0; index < PluginParams::numBools; ++index)
        if (state.dirtyBools[(size_t) index] && ! listener.bools[(size_t) index])
            notReset.push_back (std::string ("bool ") + PluginParams::getBoolId (index));
    require (notReset.empty(),
             listing ("resetParams did not reset ", notReset, " dirty registered parameter(s):"));
}
