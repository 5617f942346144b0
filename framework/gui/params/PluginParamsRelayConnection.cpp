/*
 * Pairs one addListener on the relay with one removeListener. While connected, the relay pointer
 * and exactly one of the two listener pointers are set; a null relay means there is nothing to
 * remove. Moves hand the pointers over without calling the relay, so the listener stays registered
 * throughout.
 */
#include "framework/gui/params/PluginParamsRelayConnection.h"

#include <utility>

PluginParamsRelayConnection::PluginParamsRelayConnection (PluginParamsRelay& relayToUse,
                                                          PluginParamsRelayListener& listener)
    : relay (&relayToUse),
      relayListener (&listener)
{
    relay->addListener (relayListener);
}

PluginParamsRelayConnection::PluginParamsRelayConnection (PluginParamsRelay& relayToUse,
                                                          PluginParamsListener& listener)
    : relay (&relayToUse),
      storeListener (&listener)
{
    relay->addListener (storeListener);
}

PluginParamsRelayConnection::~PluginParamsRelayConnection()
{
    disconnect();
}

PluginParamsRelayConnection::PluginParamsRelayConnection (PluginParamsRelayConnection&& other) noexcept
    : relay (std::exchange (other.relay, nullptr)),
      relayListener (std::exchange (other.relayListener, nullptr)),
      storeListener (std::exchange (other.storeListener, nullptr))
{}

PluginParamsRelayConnection&
PluginParamsRelayConnection::operator= (PluginParamsRelayConnection&& other) noexcept
{
    if (this != &other)
    {
        // The old registration goes before its pointers are overwritten, or nothing could remove
        // it afterwards. On self-assignment this would drop the live registration, hence the check
        // above.
        disconnect();
        relay = std::exchange (other.relay, nullptr);
        relayListener = std::exchange (other.relayListener, nullptr);
        storeListener = std::exchange (other.storeListener, nullptr);
    }
    return *this;
}

void PluginParamsRelayConnection::disconnect()
{
    if (relay == nullptr)
        return;
    if (relayListener != nullptr)
        relay->removeListener (relayListener);
    if (storeListener != nullptr)
        relay->removeListener (storeListener);
    // Clearing the pointers makes a repeated call harmless, such as the destructor's after an
    // explicit disconnect.
    relay = nullptr;
    relayListener = nullptr;
    storeListener = nullptr;
}
