#pragma once

/** A listener's registration on a parameter relay that lasts exactly as long as this object.

    Connecting registers the listener (either shape the relay serves); destroying, moving from or
    disconnecting the connection removes it, so a listener that holds its connection as a member can
    never be left on the relay after it is gone, and a second connect never registers twice. The relay
    must outlive the connection (the processor owns it and outlives every editor).

    Threads: [message], as the relay's own registration. */

#include "framework/core/params/PluginParamsRelay.h"

class PluginParamsRelayConnection
{
public:
    PluginParamsRelayConnection() = default;
    /** Registers `listener` on `relay`. [message] */
    PluginParamsRelayConnection (PluginParamsRelay& relay, PluginParamsRelayListener& listener);
    /** Registers a listener of the store's shape on `relay`. [message] */
    PluginParamsRelayConnection (PluginParamsRelay& relay, PluginParamsListener& listener);
    /** Removes the registration. [message] */
    ~PluginParamsRelayConnection();

    PluginParamsRelayConnection (PluginParamsRelayConnection&& other) noexcept;
    PluginParamsRelayConnection& operator= (PluginParamsRelayConnection&& other) noexcept;
    PluginParamsRelayConnection (const PluginParamsRelayConnection&) = delete;
    PluginParamsRelayConnection& operator= (const PluginParamsRelayConnection&) = delete;

    /** Removes the registration now (nothing when not connected). [message] */
    void disconnect();
    [[nodiscard]] bool isConnected() const noexcept { return relay != nullptr; }
    /** The relay connected to (null: none). */
    [[nodiscard]] PluginParamsRelay* getRelay() const noexcept { return relay; }

private:
    PluginParamsRelay* relay = nullptr;
    PluginParamsRelayListener* relayListener = nullptr;
    PluginParamsListener* storeListener = nullptr;
};
