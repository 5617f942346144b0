#include "framework/core/params/PluginParamsRelay.h"

template <int numIndices>
void PluginParamsRelay::Marks<numIndices>::mark (int index, bool silent) noexcept
{
    if (index < 0 || index >= numIndices)
        return;
    const auto word = static_cast<size_t> (index / 64);
    const auto bit = std::uint64_t { 1 } << (index % 64);
    // The loud bit goes first: a delivery that sees the changed bit also sees how it was made.
    if (! silent)
        loud[word].fetch_or (bit, std::memory_order_relaxed);
    changed[word].fetch_or (bit, std::memory_order_release);
}

template <int numIndices>
template <typename Deliver>
void PluginParamsRelay::Marks<numIndices>::drain (Deliver&& deliver)
{
    for (size_t word = 0; word < static_cast<size_t> (numWords); ++word)
    {
        const auto bits = changed[word].exchange (0, std::memory_order_acquire);
        if (bits == 0)
            continue;
        // Only the loud bits of the indices taken now; a mark arriving meanwhile keeps its own.
        const auto loudBits = loud[word].fetch_and (~bits, std::memory_order_relaxed) & bits;
        for (int b = 0; b < 64; ++b)
            if ((bits >> b) & 1u)
                deliver (static_cast<int> (word) * 64 + b, ((loudBits >> b) & 1u) == 0);
    }
}

//==============================================================================
PluginParamsRelay::PluginParamsRelay (PluginParams& storeToRelay) : store (storeToRelay)
{
    store.addListener (this);
}

PluginParamsRelay::~PluginParamsRelay()
{
    store.removeListener (this);
    cancelPendingUpdate();
}

void PluginParamsRelay::addListener (PluginParamsRelayListener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void PluginParamsRelay::removeListener (PluginParamsRelayListener* listener)
{
    listeners.remove (listener);
}

void PluginParamsRelay::deliverPendingChanges()
{
    handleUpdateNowIfNeeded();
}

//==============================================================================
void PluginParamsRelay::floatChanged (int index, bool silent, float, float)
{
    floatMarks.mark (index, silent);
    triggerAsyncUpdate();
}

void PluginParamsRelay::intChanged (int index, int, int, bool silent)
{
    intMarks.mark (index, silent);
    triggerAsyncUpdate();
}

void PluginParamsRelay::boolChanged (int index, bool, bool, bool silent)
{
    boolMarks.mark (index, silent);
    triggerAsyncUpdate();
}

void PluginParamsRelay::allChanged()
{
    allPending.store (true, std::memory_order_release);
    triggerAsyncUpdate();
}

void PluginParamsRelay::handleAsyncUpdate()
{
    // Read the all-changed flag first: indices marked with it are delivered before it.
    const bool all = allPending.exchange (false, std::memory_order_acquire);
    floatMarks.drain ([this] (int index, bool silent) {
        const auto value = store.getFloat (index);
        listeners.call ([&] (PluginParamsRelayListener& l) { l.relayedFloatChanged (index, value, silent); });
    });
    intMarks.drain ([this] (int index, bool silent) {
        const auto value = store.getInt (index);
        listeners.call ([&] (PluginParamsRelayListener& l) { l.relayedIntChanged (index, value, silent); });
    });
    boolMarks.drain ([this] (int index, bool silent) {
        const auto value = store.getBool (index);
        listeners.call ([&] (PluginParamsRelayListener& l) { l.relayedBoolChanged (index, value, silent); });
    });
    if (all)
        listeners.call ([] (PluginParamsRelayListener& l) { l.relayedAllChanged(); });
}
