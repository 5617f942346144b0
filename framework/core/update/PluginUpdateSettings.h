#pragma once

#include "framework/core/settings/PluginGlobals.h"
#include "framework/core/update/PluginUpdateService.h"

/** The update feed's base address as a process-wide setting ("updateFeedAddress").

    The default is the maker's HTTPS server; an administrator or a test can point the feed at a
    mirror by editing the settings file. A stored value that the client would refuse
    (`PluginUpdateService::isAllowedBaseAddress`) reads as the default, so a broken or hostile
    entry never changes where the client connects.

    The address is only read, never written: saveSettings leaves the key out, so no
    synchronisation of these globals (or of other globals on the same store) can replace an
    address set in the file with this object's default. Read it with syncSettings (syncReload)
    or (syncStartup) before makeService; syncPushChanges loads nothing once the store has synced.
    [message or worker] */
class PluginUpdateSettings : public PluginGlobals
{
public:
    static constexpr const char* feedAddressKey = "updateFeedAddress";

    using PluginGlobals::PluginGlobals;

    void loadSettings (juce::PropertySet& properties) override;
    /** Writes nothing: the address is read-only for the product. */
    void saveSettings (juce::PropertySet& properties) override;
    void onReset() override { feedAddress = PluginUpdateService::defaultBaseAddress; }

    /** The base address the update client uses. */
    [[nodiscard]] juce::String getFeedAddress() const { return feedAddress; }

    /** An update client on the configured address. */
    [[nodiscard]] PluginUpdateService makeService() const { return PluginUpdateService (feedAddress); }

private:
    juce::String feedAddress { PluginUpdateService::defaultBaseAddress };
};
