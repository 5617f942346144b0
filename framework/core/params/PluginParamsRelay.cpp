/*
 * Turns store notifications into marked rows and later replays them to both listener lists. The
 * store callbacks check the index, map it to a row and mark it, carrying no value along.
 * deliverMail takes the marks and passes the parameter rows to deliverRow, which reads the store
 * afresh. The `delivered` copy supplies the old values for store-shaped listeners, so it has to
 * move forward with the deliveries.
 */
#include "framework/core/params/PluginParamsRelay.h"

#include <utility>

PluginParamsRelay::PluginParamsRelay (PluginParams& storeToRelay, PluginMessagePump& pumpToUse)
    : store (storeToRelay),
      pump (pumpToUse),
      delivered (storeToRelay.getState())
{
    pump.addClient (this);
    store.addListener (this);
}

PluginParamsRelay::PluginParamsRelay (PluginParams& storeToRelay)
    : store (storeToRelay),
      ownPump (std::make_unique<PluginMessagePump>()),
      pump (*ownPump),
      delivered (storeToRelay.getState())
{
    // The own pump starts last, once the relay is registered on both sides. `ownPump` is declared
    // before `pump`, so it exists when the reference is bound to it.
    pump.addClient (this);
    store.addListener (this);
    ownPump->start();
}

PluginParamsRelay::~PluginParamsRelay()
{
    // Leaving the store first stops new marks; an own pump is still alive here, as members are
    // destroyed after this body.
    store.removeListener (this);
    pump.removeClient (this);
}

void PluginParamsRelay::addListener (PluginParamsRelayListener* listener)
{
    // The list holds raw pointers: the caller keeps ownership and must remove the listener before
    // destroying it.
    if (listener != nullptr)
        listeners.add (listener);
}

void PluginParamsRelay::removeListener (PluginParamsRelayListener* listener)
{
    listeners.remove (listener);
}

void PluginParamsRelay::addListener (PluginParamsListener* listener)
{
    if (listener != nullptr)
        storeListeners.add (listener);
}

void PluginParamsRelay::removeListener (PluginParamsListener* listener)
{
    storeListeners.remove (listener);
}

void PluginParamsRelay::deliverPendingChanges()
{
    if (hasMail())
        deliverMail();
}

//==============================================================================
void PluginParamsRelay::mark (int row, bool silent) noexcept
{
    // The loud mark goes first: a delivery that takes the changed mark also sees how it was made.
    if (! silent)
        loud.mark (row);
    changed.mark (row);
    pump.wake();
}

void PluginParamsRelay::floatChanged (int index, bool silent, float, float)
{
    // The range check keeps a bad index out of the neighbouring rows: float index numFloats would
    // otherwise mark int 0.
    if (index >= 0 && index < PluginParams::numFloats)
        mark (index, silent);
}

void PluginParamsRelay::intChanged (int index, int, int, bool silent)
{
    if (index >= 0 && index < PluginParams::numInts)
        mark (firstInt + index, silent);
}

void PluginParamsRelay::boolChanged (int index, bool, bool, bool silent)
{
    if (index >= 0 && index < PluginParams::numBools)
        mark (firstBool + index, silent);
}

void PluginParamsRelay::allChanged()
{
    // No loud mark here: `loud` has no bit for "all", and relayedAllChanged carries no silent
    // flag.
    changed.mark (allChangedBit);
    pump.wake();
}

//==============================================================================
void PluginParamsRelay::deliverMail()
{
    // The all-changed mark is taken first: indices marked with it are delivered before it.
    decltype (changed)::Marks allMark;
    allMark.set (allChangedBit);
    const bool all = changed.take (allMark).any();
    const auto rows = changed.take();
    // Only the loud marks of the rows taken now; a mark arriving meanwhile keeps its own.
    decltype (loud)::Marks wanted;
    // `changed` has one bit more than `loud`, so the loop is bounded by the words of `wanted`.
    for (std::size_t w = 0; w < wanted.words.size(); ++w)
        wanted.words[w] = rows.words[w];
    const auto loudRows = loud.take (wanted);
    rows.forEach ([&] (int row) {
        if (row < numRows)
            deliverRow (row, ! loudRows.test (row));
    });
    if (all)
    {
        listeners.call ([] (PluginParamsRelayListener& l) { l.relayedAllChanged(); });
        storeListeners.call ([] (PluginParamsListener& l) { l.allChanged(); });
        // The mark names no rows, so the whole copy is renewed; otherwise the next single change
        // would report an old value from before this one.
        delivered = store.getState();
    }
}

void PluginParamsRelay::deliverRow (int row, bool silent)
{
    if (row < firstInt)
    {
        const int index = row;
        const auto value = store.getFloat (index);
        listeners.call ([&] (PluginParamsRelayListener& l) { l.relayedFloatChanged (index, value, silent); });
        // If the store went 0.2, 0.5, 0.2 between deliveries, relay listeners hear 0.2 but
        // store-shaped ones hear nothing, as old and new match.
        const auto old = std::exchange (delivered.floats[(std::size_t) index], value);
        if (old != value)
            storeListeners.call (
                [&] (PluginParamsListener& l) { l.floatChanged (index, silent, old, value); });
    }
    else if (row < firstBool)
    {
        const int index = row - firstInt;
        const auto value = store.getInt (index);
        listeners.call ([&] (PluginParamsRelayListener& l) { l.relayedIntChanged (index, value, silent); });
        const int old = std::exchange (delivered.ints[(std::size_t) index], value);
        // `silent` comes last here but second in floatChanged; int and bool convert implicitly, so
        // swapped arguments would still compile.
        if (old != value)
            storeListeners.call ([&] (PluginParamsListener& l) { l.intChanged (index, old, value, silent); });
    }
    else
    {
        const int index = row - firstBool;
        const auto value = store.getBool (index);
        listeners.call ([&] (PluginParamsRelayListener& l) { l.relayedBoolChanged (index, value, silent); });
        const bool old = std::exchange (delivered.bools[(std::size_t) index], value);
        if (old != value)
            storeListeners.call (
                [&] (PluginParamsListener& l) { l.boolChanged (index, old, value, silent); });
    }
}
