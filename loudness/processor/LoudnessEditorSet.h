#pragma once

/** The open editors of a processor and the command messages the processor posts to them.

    Commands (juce::Component::postCommandMessage, handled by the editor on the message thread):
    0 refresh (the editor takes in changed parameters), 1 settings changed, 2 mini mode changed, 3 A/B
    slots changed. Refreshes coalesce: every editor has a refresh-pending and a settings-pending flag;
    a request sets its flag and posts the message only when the flag was clear, and the editor, when it
    handles message 0 or 1, takes both flags back (takeRefreshRequest) and refreshes once. Any number
    of requests between two handled messages therefore cost one refresh.

    An editor leaves the set when it is deleted (the set listens to each editor component).

    Threads: editors are added and removed on the message thread. Requests come from any thread
    (engine notifications arrive on the audio thread too): on the message thread they are posted at
    once under the set's mutex; on any other thread they only mark the request in the set's mailbox,
    and deliverPending (the processor's round of its message pump) posts them. So the audio thread
    never takes the mutex and never allocates a message. The mutex is innermost: nothing else is locked
    while it is held.
*/

#include "framework/core/messages/PluginMailbox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class LoudnessEditorSet : private juce::ComponentListener
{
public:
    /** Command message ids. */
    enum Command : int
    {
        COMMAND_REFRESH = 0,
        COMMAND_SETTINGS_CHANGED = 1,
        COMMAND_MINI_MODE_CHANGED = 2,
        COMMAND_AB_SLOTS_CHANGED = 3
    };

    /** What an editor takes back when it handles message 0 or 1. */
    struct RefreshRequest
    {
        bool refresh = false;
        bool settings = false;
        [[nodiscard]] bool any() const noexcept { return refresh || settings; }
    };

    LoudnessEditorSet() = default;
    /** Stops listening to the editors still in the set (editors normally go before their processor). */
    ~LoudnessEditorSet() override;
    LoudnessEditorSet (const LoudnessEditorSet&) = delete;
    LoudnessEditorSet& operator= (const LoudnessEditorSet&) = delete;

    /** Adds an editor (once; null is ignored); it leaves the set when it is deleted. [message] */
    void add (juce::Component* editor);
    /** Removes an editor; true while others remain. [message] */
    bool remove (juce::Component* editor);
    /** Number of open editors. [any] */
    [[nodiscard]] int size() const noexcept { return count.load (std::memory_order_acquire); }

    /** parametersChanged: per editor, set the refresh flag and post 0 when it was clear. [any] */
    void requestRefresh();
    /** settingsChanged: per editor, set the settings flag and post 1 when it was clear, then the same
        with the refresh flag and 0. [any] */
    void requestSettingsRefresh();
    /** Posts a command (2 or 3) to every editor. [any] */
    void post (Command command);

    /** The editor handling message 0 or 1 takes both of its flags back (cleared). [message] */
    RefreshRequest takeRefreshRequest (juce::Component* editor);

    /** Posts what other threads requested since the last delivery. [message] */
    void deliverPending();
    /** True when other threads requested something deliverPending has not posted yet. [any] */
    [[nodiscard]] bool hasPending() const noexcept { return pending.hasMail(); }

private:
    struct Entry
    {
        juce::Component* editor = nullptr;
        std::atomic<bool> refreshPending { false };
        std::atomic<bool> settingsPending { false };
    };

    /** Marks of the mailbox: requests made off the message thread. */
    enum PendingBit : int
    {
        PENDING_REFRESH = 0,
        PENDING_SETTINGS,
        PENDING_MINI_MODE,
        PENDING_AB_SLOTS,
        numPendingBits
    };

    /** Requests on another thread wait for deliverPending; true when the caller must post now. */
    bool postsNow (PendingBit bit) noexcept;
    /** The posting part of the three request kinds. [message, under the mutex] */
    void postRefreshLocked (bool settings);
    void componentBeingDeleted (juce::Component& component) override;

    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Entry>> entries;
    std::atomic<int> count { 0 };
    PluginMailbox<numPendingBits> pending;
};
