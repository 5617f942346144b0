/*
 * Holds float, int and bool parameter values, clamps them to optional override ranges and tells
 * registered listeners about changes. A setter runs index check, finite check, clamp, comparison,
 * store and then notification, on the calling thread; bulk copies with assignValues skip clamping
 * and notification, and notifyChanges can announce them afterwards against an earlier snapshot.
 * Values and bounds are read and written atomically one by one, while the listener list sits
 * behind a shared mutex that stays read-locked during callbacks. Defaults, ids, names, reset
 * groups and latency flags come from the constant row tables. Block size is computed on request
 * from the parameters, the sample rate and the tempo.
 */
#include "PluginParams.h"

#include "PluginParamTable.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
// Each value is an independent word shared between the audio, message and render threads: every
// access goes through atomic_ref with relaxed order, so PluginParameterState stays a plain record.
template <typename T>
T loadRelaxed (const T& value) noexcept
{
    // atomic_ref<T> binds to a non-const object, hence the cast; the referenced value is still
    // only read.
    return std::atomic_ref<T> (const_cast<T&> (value)).load (std::memory_order_relaxed);
}

template <typename T>
void storeRelaxed (T& target, T value) noexcept
{
    std::atomic_ref<T> (target).store (value, std::memory_order_relaxed);
}

// One comparison covers both ends: a negative index wraps to a huge unsigned number, so -1 becomes
// 4294967295 and fails against any int count. The count itself must not be negative.
bool isIndexIn (int index, int count) noexcept
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (count);
}

/** Smallest hop the engine accepts, in samples. */
constexpr int minBlockSizeSamples = 32;
/** Largest float below INT_MAX: keeps the float-to-int conversion of a block size defined. */
constexpr float maxBlockSizeSamples = 2147483520.0f;
/** Milliseconds of one beat at 128 BPM, used while the tempo is unknown. */
constexpr float defaultBeatMs = 468.75f;
constexpr float msPerMinute = 60000.0f;
constexpr float msPerSecond = 1000.0f;
// Factor that turns a percentage into a fraction, so 50 becomes 0.5.
constexpr float percent = 0.01f;

/** Theme colour components: red, green and blue of colour k sit at floats 50 + 3k .. 52 + 3k. */
constexpr int firstColourFloat = PARAM_FLOAT_SOURCE_R;
// With three floats per colour the block spans floats 50 to 61. The count must match the
// four-element arrays used by getColours and setColours.
constexpr int numThemeColours = 4;

// Shared by all stores of the process, because the functions that read and write it are static.
// While it stays at detect, isRunningStandalone asks JUCE instead.
std::atomic<PluginRunContext> runContext { PluginRunContext::detect };

// Stores whose listener lock this thread already holds for reading. A listener that sets another
// parameter of the same store would otherwise take the shared lock recursively, which is undefined
// for std::shared_mutex and can deadlock behind a waiting writer.
constexpr int maxHeldStores = 16;
// Used as a stack: entries below numHeldStores are live, the rest are leftovers that are not read.
thread_local std::array<const void*, maxHeldStores> heldStores {};
thread_local int numHeldStores = 0;

// Re-entrant shared lock on a store's listener mutex, keyed by the store's address. The outermost
// guard on a thread takes and releases the mutex; guards nested inside it for the same store do
// nothing. Use it as a local variable only, since the bookkeeping relies on guards ending in
// reverse order on the thread that created them.
class ScopedReadLock
{
public:
    ScopedReadLock (const void* store, std::shared_mutex& mutex) noexcept : lock (mutex)
    {
        // When this thread already holds the store, the early return leaves both flags false, so
        // the destructor neither unlocks nor pops an entry that belongs to the outer guard.
        for (int i = 0; i < numHeldStores; ++i)
            if (heldStores[(size_t) i] == store)
                return;

        lock.lock_shared();
        locked = true;
        // A store beyond the sixteenth held at once is still locked and later unlocked; it just
        // gets no entry. The separate registered flag keeps the destructor from popping another
        // guard's entry in that case.
        if (numHeldStores < maxHeldStores)
        {
            heldStores[(size_t) numHeldStores++] = store;
            registered = true;
        }
    }

    ~ScopedReadLock()
    {
        // Dropping the count is enough to remove this guard's entry, because guards opened later
        // have already been destroyed and the entry is therefore on top.
        if (registered)
            --numHeldStores;
        if (locked)
            lock.unlock_shared();
    }

    ScopedReadLock (const ScopedReadLock&) = delete;
    ScopedReadLock& operator= (const ScopedReadLock&) = delete;

private:
    std::shared_mutex& lock;
    bool locked = false;
    bool registered = false;
};

// One overload per kind, picked by the range type. Without a published override the value passes
// through unchanged. Non-finite floats also pass through, so callers that must not store them
// check for that themselves.
float clampToRange (const PluginFloatRange& range, float value) noexcept
{
    // The acquire load pairs with the release store in publishRange: once set reads true, the
    // bounds written before it are visible to the relaxed loads below.
    if (! std::isfinite (value) || ! std::atomic_ref<const bool> (range.set).load (std::memory_order_acquire))
        return value;

    const float min = loadRelaxed (range.min);
    const float max = loadRelaxed (range.max);
    // Equal bounds pin the parameter to that value. The test also protects std::clamp, which is
    // undefined for min above max; the two bounds are loaded separately, so a range being replaced
    // on another thread could briefly yield such a pair.
    if (! (min < max))
        return min;
    return std::clamp (value, min, max);
}

std::int32_t clampToRange (const PluginIntRange& range, std::int32_t value) noexcept
{
    if (! std::atomic_ref<const bool> (range.set).load (std::memory_order_acquire))
        return value;

    const std::int32_t min = loadRelaxed (range.min);
    const std::int32_t max = loadRelaxed (range.max);
    // With bounds 3 and 9, a value of 12 gives 9, 5 stays 5 and 1 falls through to give 3. Equal
    // or crossed bounds also fall through and give min.
    if (min < max && value >= min)
        return std::min (value, max);
    return min;
}

bool clampToRange (const PluginBoolRange& range, bool value) noexcept
{
    if (! std::atomic_ref<const bool> (range.set).load (std::memory_order_acquire))
        return value;

    const bool min = loadRelaxed (range.min);
    const bool max = loadRelaxed (range.max);
    // Equal bounds fix the switch to that state; bounds of false and true leave both states open.
    return min == max ? min : value;
}
//==============================================================================
// The float, int and bool rows behave alike; each operation is written once here for all three
// kinds, and the named functions of PluginParams choose the arrays of their kind.

template <typename T, std::size_t N>
bool isIndexOf (const std::array<T, N>&, int index) noexcept
{
    return isIndexIn (index, static_cast<int> (N));
}

/** Value of a row, or the zero value of the kind out of range. */
template <typename Value, std::size_t N>
Value valueAt (const std::array<Value, N>& values, int index) noexcept
{
    return isIndexOf (values, index) ? loadRelaxed (values[(std::size_t) index]) : Value {};
}

/** A flag of a row; false out of range. */
template <std::size_t N>
bool flagAt (const std::array<bool, N>& flags, int index) noexcept
{
    return isIndexOf (flags, index) && flags[(std::size_t) index];
}

/** A table row, or row 0 out of range. */
template <typename Row, std::size_t N>
const Row& rowOrFirst (const std::array<Row, N>& rows, int index) noexcept
{
    return rows[isIndexOf (rows, index) ? (std::size_t) index : 0];
}

/** The setter of every kind: rejects non-finite floats, clamps to the override, compares with the
    reference (nullptr: the current value), stores and calls notify (old, new) on change. */
template <typename Value, typename Range, std::size_t N, typename Notify>
void setChecked (std::array<Value, N>& values,
                 const std::array<Range, N>& ranges,
                 const std::array<Value, N>* reference,
                 int index,
                 Value value,
                 Notify&& notify) noexcept
{
    if (! isIndexOf (values, index))
        return;

    // A non-finite value would poison every sum and comparison downstream (and NaN never compares
    // equal, so it would re-notify for ever): it is rejected before anything is stored.
    if constexpr (std::is_floating_point_v<Value>)
        if (! std::isfinite (value))
            return;

    const auto i = (std::size_t) index;
    // Clamping comes before the comparison, so a request that ends up at the old value is no
    // change. With an override of 0 to 10 and a current value of 10, setting 15 clamps to 10 and
    // returns without a notification.
    const Value newValue = clampToRange (ranges[i], value);
    // With a reference, the old value passed to listeners comes from that record and not from the
    // live store.
    const Value oldValue = reference != nullptr ? loadRelaxed ((*reference)[i]) : loadRelaxed (values[i]);
    if (oldValue == newValue)
        return;

    // The store precedes the notification so that a listener reading the parameter back sees the
    // new value.
    storeRelaxed (values[i], newValue);
    notify (oldValue, newValue);
}

/** One pass of notifyChanges over the rows of one kind whose latency flag equals latencyPass. */
template <typename Value, typename Range, std::size_t N, typename Default, typename Notify>
void notifyKindPass (std::array<Value, N>& values,
                     const std::array<Range, N>& ranges,
                     const std::array<bool, N>& latency,
                     const std::array<Value, N>* reference,
                     bool latencyPass,
                     Default&& defaultOf,
                     Notify&& notify) noexcept
{
    for (int index = 0; index < static_cast<int> (N); ++index)
    {
        const auto i = (std::size_t) index;
        // Rows of the other group are left to the second call, so the two passes together visit
        // each row once, provided the flags do not change in between.
        if (latency[i] != latencyPass)
            continue;

        const Value current = loadRelaxed (values[i]);
        // A non-finite float can only have been placed directly into the record; it is replaced by
        // the default rather than announced again on every call.
        bool finite = true;
        // Int and bool rows are always finite, so defaultOf is never called for them; they pass it
        // only to fit the shared signature.
        if constexpr (std::is_floating_point_v<Value>)
            finite = std::isfinite (current);
        const Value newValue = clampToRange (ranges[i], finite ? current : defaultOf (index));
        // Without a reference the old value is the current one, so a finite row is announced only
        // if its override moves it. With one, a row is announced when its clamped value differs
        // from the snapshot: snapshot 2, current 7, override up to 5 stores 5 and reports 2 to 5.
        const Value oldValue = reference != nullptr ? loadRelaxed ((*reference)[i]) : current;
        if (oldValue != newValue || ! finite)
        {
            // A replaced non-finite value is stored even when the replacement equals the
            // reference; listeners then hear nothing, since from the snapshot's point of view the
            // row did not change.
            storeRelaxed (values[i], newValue);
            if (oldValue != newValue)
                notify (index, oldValue, newValue);
        }
    }
}

/** Copies every value of one kind with atomic loads and stores; non-finite floats are skipped. */
template <typename Value, std::size_t N>
void copyValues (std::array<Value, N>& target, const std::array<Value, N>& source) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
    {
        const Value value = loadRelaxed (source[i]);
        if constexpr (std::is_floating_point_v<Value>)
            if (! std::isfinite (value))
                continue;
        // A skipped float leaves the target's previous content in place. Nothing is clamped or
        // announced here.
        storeRelaxed (target[i], value);
    }
}

/** The latency and deferred flags of one kind from its table rows. */
template <typename Row, std::size_t N>
void copyLatencyFlags (const std::array<Row, N>& rows,
                       std::array<bool, N>& latency,
                       std::array<bool, N>& deferred)
{
    for (std::size_t i = 0; i < N; ++i)
    {
        latency[i] = rows[i].latency;
        deferred[i] = rows[i].deferred;
    }
}
/** The override of a row when one is set (acquire: its bounds are visible), else nullptr. */
template <typename Range, std::size_t N>
const Range* setRangeAt (const std::array<Range, N>& ranges, int index) noexcept
{
    if (! isIndexOf (ranges, index))
        return nullptr;
    const auto& range = ranges[(std::size_t) index];
    return std::atomic_ref<const bool> (range.set).load (std::memory_order_acquire) ? &range : nullptr;
}

/** Stores the bounds of an override and then publishes it (release). */
template <typename Range, typename Bound>
void publishRange (Range& range, Bound min, Bound max) noexcept
{
    // Bounds first, flag last: publishing the flag earlier would let a reader see an override
    // whose bounds are not yet written. The order protects the first publication; later calls
    // replace the bounds while the flag is already true.
    storeRelaxed (range.min, min);
    storeRelaxed (range.max, max);
    std::atomic_ref<bool> (range.set).store (true, std::memory_order_release);
}

/** The value clamped by the row's override; unchanged out of range or without one. */
template <typename Range, std::size_t N, typename Value>
Value clampAt (const std::array<Range, N>& ranges, int index, Value value) noexcept
{
    return isIndexOf (ranges, index) ? clampToRange (ranges[(std::size_t) index], value) : value;
}
} // namespace

//==============================================================================
PluginParams::PluginParams()
    : hostBpm (-std::numeric_limits<float>::infinity()),
      bpm (-std::numeric_limits<float>::infinity())
{
    // The flags are copied into the object rather than read from the tables each time, so
    // clearLatencyFlags can switch them off for this store alone.
    copyLatencyFlags (pluginParamFloatRows, floatLatency, floatDeferred);
    copyLatencyFlags (pluginParamIntRows, intLatency, intDeferred);
    copyLatencyFlags (pluginParamBoolRows, boolLatency, boolDeferred);
}

PluginParams::~PluginParams() = default;

//==============================================================================
template <typename Fn>
void PluginParams::forEachListener (Fn&& fn) noexcept
{
    const ScopedReadLock lock (this, listenerLock);
    for (auto* listener : listeners)
        fn (*listener);
}

// Here silent comes second, while notifyInt and notifyBool take it last. Since bool converts
// implicitly to float and int, swapped arguments would compile without an error.
void PluginParams::notifyFloat (int index, bool silent, float oldValue, float newValue) noexcept
{
    forEachListener ([&] (PluginParamsListener& l) { l.floatChanged (index, silent, oldValue, newValue); });
}

void PluginParams::notifyInt (int index, int oldValue, int newValue, bool silent) noexcept
{
    forEachListener ([&] (PluginParamsListener& l) { l.intChanged (index, oldValue, newValue, silent); });
}

void PluginParams::notifyBool (int index, bool oldValue, bool newValue, bool silent) noexcept
{
    forEachListener ([&] (PluginParamsListener& l) { l.boolChanged (index, oldValue, newValue, silent); });
}

//==============================================================================
float PluginParams::getFloat (int index) const noexcept
{
    return valueAt (floats, index);
}

int PluginParams::getInt (int index) const noexcept
{
    return valueAt (ints, index);
}

bool PluginParams::getBool (int index) const noexcept
{
    return valueAt (bools, index);
}

void PluginParams::setFloat (int index,
                             bool silent,
                             const PluginParameterState* reference,
                             float value) noexcept
{
    setChecked (floats,
                floatRanges,
                reference != nullptr ? &reference->floats : nullptr,
                index,
                value,
                [&] (float oldValue, float newValue) { notifyFloat (index, silent, oldValue, newValue); });
}

// The argument order differs from setFloat, which takes silent and the reference before the value.
// An index out of range is ignored.
void PluginParams::setInt (int index, int value, bool silent, const PluginParameterState* reference) noexcept
{
    setChecked (ints,
                intRanges,
                reference != nullptr ? &reference->ints : nullptr,
                index,
                (std::int32_t) value,
                [&] (int oldValue, int newValue) { notifyInt (index, oldValue, newValue, silent); });
}

void PluginParams::setBool (int index,
                            bool value,
                            bool silent,
                            const PluginParameterState* reference) noexcept
{
    setChecked (bools,
                boolRanges,
                reference != nullptr ? &reference->bools : nullptr,
                index,
                value,
                [&] (bool oldValue, bool newValue) { notifyBool (index, oldValue, newValue, silent); });
}

// Like setFloat against the current value, but for callers that are sure of the index: a debug
// build asserts on a bad one, a release build ignores it.
void PluginParams::storeFloat (int index, bool silent, float value) noexcept
{
    jassert (isIndexIn (index, numFloats));
    setFloat (index, silent, nullptr, value);
}

void PluginParams::storeInt (int index,
                             int value,
                             bool silent,
                             const PluginParameterState* reference) noexcept
{
    jassert (isIndexIn (index, numInts));
    setInt (index, value, silent, reference);
}

void PluginParams::storeBool (int index,
                              bool value,
                              bool silent,
                              const PluginParameterState* reference) noexcept
{
    jassert (isIndexIn (index, numBools));
    setBool (index, value, silent, reference);
}

// Each value is read atomically, but the record as a whole is not: if another thread writes during
// the copy, the snapshot may mix older and newer values. A non-finite float is left at the value
// the new record starts with.
PluginParameterState PluginParams::getState() const noexcept
{
    PluginParameterState state;
    copyValues (state.floats, floats);
    copyValues (state.ints, ints);
    copyValues (state.bools, bools);
    return state;
}

// Overwrites the values without clamping to overrides and without telling listeners. A state taken
// with getState beforehand can be given to notifyChanges as the reference, which then clamps the
// rows and announces the differences. Non-finite floats in the argument keep the current value.
void PluginParams::assignValues (const PluginParameterState& state) noexcept
{
    copyValues (floats, state.floats);
    copyValues (ints, state.ints);
    copyValues (bools, state.bools);
}

//==============================================================================
bool PluginParams::isLatencyFloat (int index) const noexcept
{
    return flagAt (floatLatency, index);
}

bool PluginParams::isLatencyInt (int index) const noexcept
{
    return flagAt (intLatency, index);
}

bool PluginParams::isLatencyBool (int index) const noexcept
{
    return flagAt (boolLatency, index);
}

bool PluginParams::isDeferredLatencyFloat (int index) const noexcept
{
    return flagAt (floatDeferred, index);
}

bool PluginParams::isDeferredLatencyInt (int index) const noexcept
{
    return flagAt (intDeferred, index);
}

bool PluginParams::isDeferredLatencyBool (int index) const noexcept
{
    return flagAt (boolDeferred, index);
}

// Afterwards the first pass of notifyChanges finds no rows and the second handles them all in
// table order.
void PluginParams::clearLatencyFlags() noexcept
{
    floatLatency.fill (false);
    intLatency.fill (false);
    boolLatency.fill (false);
    floatDeferred.fill (false);
    intDeferred.fill (false);
    boolDeferred.fill (false);
}

//==============================================================================
void PluginParams::setFloatRange (int index, float a, float b, float interval) noexcept
{
    // A non-finite bound cannot describe a range; keeping the old override is the safe reading.
    if (! isIndexIn (index, numFloats) || ! std::isfinite (a) || ! std::isfinite (b))
        return;

    auto& range = floatRanges[(size_t) index];
    // The interval is written before publishRange raises the flag, so a reader that sees a new
    // override also sees its interval. Negative and non-finite intervals become 0.
    storeRelaxed (range.interval, std::isfinite (interval) ? std::max (interval, 0.0f) : 0.0f);
    // Bounds may come in either order: 10 and 2 describe 2 to 10. The stored parameter value is
    // not adjusted here; it is clamped at the next set that changes it or by notifyChanges.
    publishRange (range, std::min (a, b), std::max (a, b));
}

// Returns false and leaves the three outputs untouched when the index is out of range or no
// override was set.
bool PluginParams::getFloatRange (int index, float& min, float& max, float& interval) const noexcept
{
    const auto* range = setRangeAt (floatRanges, index);
    if (range == nullptr)
        return false;
    min = loadRelaxed (range->min);
    max = loadRelaxed (range->max);
    interval = loadRelaxed (range->interval);
    return true;
}

float PluginParams::clampFloat (int index, float value) const noexcept
{
    return clampAt (floatRanges, index, value);
}

void PluginParams::setIntRange (int index, int a, int b) noexcept
{
    // Swapped bounds are sorted, so 9 and 3 are kept as 3 to 9. An index out of range is ignored.
    if (isIndexIn (index, numInts))
        publishRange (
            intRanges[(size_t) index], (std::int32_t) std::min (a, b), (std::int32_t) std::max (a, b));
}

bool PluginParams::getIntRange (int index, int& min, int& max) const noexcept
{
    const auto* range = setRangeAt (intRanges, index);
    if (range == nullptr)
        return false;
    min = loadRelaxed (range->min);
    max = loadRelaxed (range->max);
    return true;
}

int PluginParams::clampInt (int index, int value) const noexcept
{
    return clampAt (intRanges, index, (std::int32_t) value);
}

void PluginParams::setBoolRange (int index, bool min, bool max) noexcept
{
    if (! isIndexIn (index, numBools))
        return;
    // True holds only for min true with max false. That pair is stored as false to true, which
    // lets both states through, whereas true with true or false with false pins the switch.
    const bool unrestricted = max < min;
    publishRange (boolRanges[(size_t) index], unrestricted ? false : min, unrestricted ? true : max);
}

bool PluginParams::getBoolRange (int index, bool& min, bool& max) const noexcept
{
    const auto* range = setRangeAt (boolRanges, index);
    if (range == nullptr)
        return false;
    min = loadRelaxed (range->min);
    max = loadRelaxed (range->max);
    return true;
}

bool PluginParams::clampBool (int index, bool value) const noexcept
{
    return clampAt (boolRanges, index, value);
}

//==============================================================================
void PluginParams::addListener (PluginParamsListener* listener)
{
    // forEachListener dereferences the entries without a check, so null must never enter the list.
    if (listener == nullptr)
        return;

    const std::unique_lock lock (listenerLock);
    // Duplicates are kept: a listener added twice is called twice per change and counted twice by
    // countListener.
    listeners.push_back (listener);
}

// Removes all entries of the listener, however often it was added; an unknown pointer changes
// nothing. The exclusive lock waits for running notifications, so once this returns no callback
// from this store is still executing in the listener and it may be destroyed. Do not call it from
// inside a callback.
void PluginParams::removeListener (PluginParamsListener* listener)
{
    const std::unique_lock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

int PluginParams::getNumListeners() const
{
    // Also from inside a notification: the read lock is not taken a second time.
    const ScopedReadLock lock (this, listenerLock);
    return static_cast<int> (listeners.size());
}

int PluginParams::countListener (const PluginParamsListener* listener) const
{
    const ScopedReadLock lock (this, listenerLock);
    return static_cast<int> (std::count (listeners.begin(), listeners.end(), listener));
}

void PluginParams::notifyAllChanged()
{
    forEachListener ([] (PluginParamsListener& l) { l.allChanged(); });
}

//==============================================================================
std::array<std::uint32_t, 4> PluginParams::getColours() const noexcept
{
    // Alpha is not a parameter, so the result is always fully opaque.
    constexpr std::uint32_t opaque = 0xff000000u;
    constexpr double byteRange = 256.0;

    // Truncate toward zero, then keep the low 8 bits of the two's-complement value.
    auto component = [this] (int index) -> std::uint32_t {
        const float value = getFloat (index);
        if (! std::isfinite (value))
            return 0;
        // fmod runs before the conversion to int so that huge floats stay in int range. A value of
        // 300 gives 44, 255.9 gives 255, and -1 gives -1, whose low byte is 255.
        const auto wrapped = (int) std::fmod (std::trunc ((double) value), byteRange);
        return (std::uint32_t) wrapped & 0xffu;
    };

    std::array<std::uint32_t, 4> colours {};
    for (int k = 0; k < numThemeColours; ++k)
    {
        const int first = firstColourFloat + 3 * k;
        colours[(size_t) k] =
            opaque | (component (first) << 16) | (component (first + 1) << 8) | component (first + 2);
    }
    return colours;
}

// Drops alpha and writes the colours as separate floats: 0xff336699 as the first colour stores 51,
// 102 and 153. Each float is clamped and announced on its own, so a listener reacting to red may
// still read the previous green and blue.
void PluginParams::setColours (const std::array<std::uint32_t, 4>& argbColours, bool silent) noexcept
{
    for (int k = 0; k < numThemeColours; ++k)
    {
        const std::uint32_t colour = argbColours[(size_t) k];
        const int first = firstColourFloat + 3 * k;
        storeFloat (first, silent, (float) ((colour >> 16) & 0xffu));
        storeFloat (first + 1, silent, (float) ((colour >> 8) & 0xffu));
        storeFloat (first + 2, silent, (float) (colour & 0xffu));
    }
}

//==============================================================================
void PluginParams::resetFloat (int index, bool silent, PluginParamResetFilter filter) noexcept
{
    // A filter result of true means keep the current value; without a filter the row is always
    // reset. The default passes through the normal setter, so an override can still shift it, and
    // a row already at its default is not announced.
    if (filter == nullptr || ! filter (resetKindFloat, index))
        storeFloat (index, silent, getFloatDefault (index));
}

void PluginParams::resetInt (int index, bool silent, PluginParamResetFilter filter) noexcept
{
    if (filter == nullptr || ! filter (resetKindInt, index))
        storeInt (index, getIntDefault (index), silent);
}

void PluginParams::resetBool (int index, bool silent, PluginParamResetFilter filter) noexcept
{
    if (filter == nullptr || ! filter (resetKindBool, index))
        storeBool (index, getBoolDefault (index), silent);
}

void PluginParams::resetParams (bool all, bool blockSize, bool silent)
{
    resetParams (all, blockSize, silent, nullptr);
}

// Resets by group in the fixed order resetA, resetBlockSize, resetC, and within a group floats,
// then ints, then bools. Listeners are called along the way, so they see the changes in that
// order. With all set but not blockSize, the block size group keeps its values; rows marked
// resetNever are not touched by either flag.
void PluginParams::resetParams (bool all, bool blockSize, bool silent, PluginParamResetFilter filter)
{
    auto resetGroup = [&] (PluginParamGroup group) {
        for (int i = 0; i < numFloats; ++i)
            if (pluginParamFloatRows[(size_t) i].group == group)
                resetFloat (i, silent, filter);
        for (int i = 0; i < numInts; ++i)
            if (pluginParamIntRows[(size_t) i].group == group)
                resetInt (i, silent, filter);
        for (int i = 0; i < numBools; ++i)
            if (pluginParamBoolRows[(size_t) i].group == group)
                resetBool (i, silent, filter);
    };

    if (all)
        resetGroup (PluginParamGroup::resetA);
    if (blockSize)
        resetGroup (PluginParamGroup::resetBlockSize);
    if (all)
        resetGroup (PluginParamGroup::resetC);
}

//==============================================================================
void PluginParams::notifyPass (const PluginParameterState* reference, bool silent, bool latencyPass) noexcept
{
    // Rows of one pass go in the order floats, ints, bools, each by ascending index.
    notifyKindPass (
        floats,
        floatRanges,
        floatLatency,
        reference != nullptr ? &reference->floats : nullptr,
        latencyPass,
        [] (int index) { return getFloatDefault (index); },
        [&] (int index, float oldValue, float newValue) { notifyFloat (index, silent, oldValue, newValue); });
    notifyKindPass (
        ints,
        intRanges,
        intLatency,
        reference != nullptr ? &reference->ints : nullptr,
        latencyPass,
        [] (int index) { return (std::int32_t) getIntDefault (index); },
        [&] (int index, int oldValue, int newValue) { notifyInt (index, oldValue, newValue, silent); });
    notifyKindPass (
        bools,
        boolRanges,
        boolLatency,
        reference != nullptr ? &reference->bools : nullptr,
        latencyPass,
        [] (int index) { return getBoolDefault (index); },
        [&] (int index, bool oldValue, bool newValue) { notifyBool (index, oldValue, newValue, silent); });
}

// Clamps and announces the whole store. Rows with the latency flag go first, so when a listener
// hears of another row, the latency rows have already been stored and announced. Passing nullptr
// announces just those rows whose present value has to be corrected.
void PluginParams::notifyChanges (const PluginParameterState* reference, bool silent)
{
    notifyPass (reference, silent, true);
    notifyPass (reference, silent, false);
}

//==============================================================================
int PluginParams::getBlockSize()
{
    // Single precision, one operation at a time, with the rate in samples per millisecond first: the
    // same conversion as every other time-like parameter, so equal settings give equal counts.
    const float samplesPerMs = getSampleRate() / msPerSecond;
    const float tempo = getBpm();

    float size = 0.0f;
    switch (getInt (PARAM_INT_BLOCK_SIZE_UNITS))
    {
        case 1:
            size = samplesPerMs * getFloat (PARAM_FLOAT_BLOCK_SIZE_MS);
            break;
        case 2:
        {
            // An unknown (infinite) tempo counts as 128 BPM; a zero, negative or NaN tempo would make
            // the beat length meaningless, so it counts as unknown too.
            const float beatMs =
                (std::isfinite (tempo) && tempo > 0.0f) ? msPerMinute / tempo : defaultBeatMs;
            // The beats are a fraction of one beat. For 1/4 at 120 BPM and 48 samples per ms: 500
            // ms / 4 * 48 = 6000 samples; with an unknown tempo 468.75 / 4 * 48 = 5625.
            size = getFloat (PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM) *
                   (beatMs / getFloat (PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN)) * samplesPerMs;
            break;
        }
        case 3:
            // The size is a percentage of the lookahead here: 50 with a lookahead of 20 ms is 10
            // ms, or 480 samples at 48 kHz. The absolute value makes a negative setting count like
            // the positive one.
            size = std::abs (getFloat (PARAM_FLOAT_BLOCK_SIZE) * percent * getLookaheadMs()) * samplesPerMs;
            break;
        default:
            size = getFloat (PARAM_FLOAT_BLOCK_SIZE);
            break;
    }

    // A size that is not finite (a zero beat denominator) describes no block: fall back to the
    // minimum. Sizes stay within 0 .. just below INT_MAX so the conversion to int stays defined.
    if (! std::isfinite (size))
        return minBlockSizeSamples;
    // Rounds up, so 100.2 samples become 101. A negative size, for example from a negative beat
    // denominator, becomes 0 and is then lifted to the minimum of 32 below.
    size = std::clamp (std::ceil (size), 0.0f, maxBlockSizeSamples);
    return std::max ((int) size, minBlockSizeSamples);
}

bool PluginParams::isDarkMode()
{
    return getBool (PARAM_BOOL_PREFER_DARK);
}

void PluginParams::setDarkMode (bool dark)
{
    // Goes through the ordinary setter, so listeners are told, not silently, and an override on
    // this switch applies.
    setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
}

float PluginParams::getSampleRate()
{
    return loadRelaxed (sampleRate);
}

void PluginParams::setSampleRate (float rate)
{
    // Written so that NaN fails the comparison and becomes 1 as well, which keeps the rate
    // positive for getBlockSize. Listeners are not told about a new rate; a caller that depends on
    // the block size has to ask for it again.
    storeRelaxed (sampleRate, rate >= 1.0f ? rate : 1.0f);
}

float PluginParams::getHostBpm()
{
    return loadRelaxed (hostBpm);
}

// Leaves the tempo that getBlockSize uses alone; only setBpm changes that one.
void PluginParams::setHostBpm (float newBpm)
{
    storeRelaxed (hostBpm, newBpm);
}

float PluginParams::getBpm()
{
    return loadRelaxed (bpm);
}

// Sets both tempos to the same value with two separate stores. The value is taken unchecked, so
// getBlockSize tests for zero, negative and non-finite tempos itself. No listener is called.
void PluginParams::setBpm (float newBpm)
{
    storeRelaxed (hostBpm, newBpm);
    storeRelaxed (bpm, newBpm);
}

float PluginParams::getLookaheadMs()
{
    return getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2);
}

//==============================================================================
const char* PluginParams::getFloatId (int index) noexcept
{
    // An index out of range returns the id of row 0, never null, so the result cannot be used to
    // detect a bad index. The other lookups built on rowOrFirst behave the same way.
    return rowOrFirst (pluginParamFloatRows, index).id;
}

const char* PluginParams::getFloatName (int index) noexcept
{
    return rowOrFirst (pluginParamFloatRows, index).name;
}

const char* PluginParams::getFloatLabel (int index) noexcept
{
    // Unlike the id and the name, a float label out of range is empty instead of that of row 0;
    // the description does the same.
    return isIndexIn (index, numFloats) ? pluginParamFloatRows[(size_t) index].label : "";
}

const char* PluginParams::getFloatDescription (int index) noexcept
{
    return isIndexIn (index, numFloats) ? pluginParamFloatRows[(size_t) index].description : "";
}

PluginSliderLook PluginParams::getFloatSliderLook (int index) noexcept
{
    return isIndexIn (index, numFloats) ? pluginParamSliderLooks[(size_t) index] : PluginSliderLook {};
}

const char* PluginParams::getIntId (int index) noexcept
{
    return rowOrFirst (pluginParamIntRows, index).id;
}

const char* PluginParams::getIntName (int index) noexcept
{
    return rowOrFirst (pluginParamIntRows, index).name;
}

const char* PluginParams::getIntDescription (int index) noexcept
{
    return rowOrFirst (pluginParamIntRows, index).description;
}

const char* PluginParams::getBoolId (int index) noexcept
{
    return rowOrFirst (pluginParamBoolRows, index).id;
}

const char* PluginParams::getBoolName (int index) noexcept
{
    return rowOrFirst (pluginParamBoolRows, index).name;
}

const char* PluginParams::getBoolLabel (int index) noexcept
{
    return rowOrFirst (pluginParamBoolRows, index).label;
}

const char* PluginParams::getBoolDescription (int index) noexcept
{
    return rowOrFirst (pluginParamBoolRows, index).description;
}

// The kind picks the table; an unknown kind gives an empty string, but an unknown index within a
// known kind gives the id of row 0. The explicit UTF-8 conversion is used because the plain char
// pointer constructor of juce::String expects ASCII.
juce::String PluginParams::getParamId (int kind, int index)
{
    switch (kind)
    {
        case idKindFloat:
            return juce::String::fromUTF8 (getFloatId (index));
        case idKindInt:
            return juce::String::fromUTF8 (getIntId (index));
        case idKindBool:
            return juce::String::fromUTF8 (getBoolId (index));
        default:
            return {};
    }
}

float PluginParams::getFloatDefault (int index) noexcept
{
    return isIndexOf (pluginParamFloatRows, index) ? pluginParamFloatRows[(std::size_t) index].defaultValue
                                                   : 0.0f;
}

int PluginParams::getIntDefault (int index) noexcept
{
    return isIndexOf (pluginParamIntRows, index) ? pluginParamIntRows[(std::size_t) index].defaultValue : 0;
}

// The default of this one switch depends on where the program runs: true in a host, false
// standalone, whatever its table row says. Call setRunContext before reading defaults or resetting
// parameters if the context is to be forced.
bool PluginParams::getBoolDefault (int index) noexcept
{
    if (index == PARAM_BOOL_HOST_BPM)
        return ! isRunningStandalone();
    return isIndexIn (index, numBools) && pluginParamBoolRows[(size_t) index].defaultValue;
}

// False for rows of the group resetNever and for an index out of range.
bool PluginParams::isFloatReset (int index) noexcept
{
    return isIndexOf (pluginParamFloatRows, index) &&
           pluginParamFloatRows[(std::size_t) index].group != PluginParamGroup::resetNever;
}

bool PluginParams::isIntReset (int index) noexcept
{
    return isIndexOf (pluginParamIntRows, index) &&
           pluginParamIntRows[(std::size_t) index].group != PluginParamGroup::resetNever;
}

bool PluginParams::isBoolReset (int index) noexcept
{
    return isIndexOf (pluginParamBoolRows, index) &&
           pluginParamBoolRows[(std::size_t) index].group != PluginParamGroup::resetNever;
}

const char* PluginParams::getMeterTypeStr (int meterType, bool full) noexcept
{
    return getMeterTypeText (meterType, full);
}

const char* PluginParams::getMeterTypeUnitsStr (int meterType, int loudnessType) noexcept
{
    return getMeterTypeUnits (meterType, loudnessType);
}

bool PluginParams::isChannelLinked (int loudnessType) noexcept
{
    return isLinkedLoudnessType (loudnessType);
}

// Takes effect for the whole process, not for one store. Relaxed order is enough because no other
// data is published along with the value.
void PluginParams::setRunContext (PluginRunContext context) noexcept
{
    runContext.store (context, std::memory_order_relaxed);
}

bool PluginParams::isRunningStandalone() noexcept
{
    switch (runContext.load (std::memory_order_relaxed))
    {
        case PluginRunContext::host:
            return false;
        case PluginRunContext::standalone:
            return true;
        case PluginRunContext::detect:
        default:
            // Asked anew on each call and not cached, so a later setRunContext takes over at once
            // and going back to detect restores this answer.
            return juce::JUCEApplicationBase::isStandaloneApp();
    }
}
