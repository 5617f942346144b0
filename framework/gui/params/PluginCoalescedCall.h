#pragma once

/** A call made once on the message thread for any number of requests before it runs: an editor-local
    request (a layout pass, a synchronisation) that several changes in a row ask for.

    request() asks for the call (the first request since the last run posts one message); run() makes
    it now and drops a pending one; cancel() drops it. The call never runs after the object is gone.

    Threads: [message] (request may come from a worker too, as an AsyncUpdater allows). */

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class PluginCoalescedCall : private juce::AsyncUpdater
{
public:
    explicit PluginCoalescedCall (std::function<void()> callToMake) : call (std::move (callToMake)) {}
    ~PluginCoalescedCall() override { cancelPendingUpdate(); }

    PluginCoalescedCall (const PluginCoalescedCall&) = delete;
    PluginCoalescedCall& operator= (const PluginCoalescedCall&) = delete;

    /** Asks for the call; requests before it runs coalesce. */
    void request()
    {
        ++requests;
        triggerAsyncUpdate();
    }
    /** Makes the call now (a pending one is dropped). */
    void run()
    {
        cancelPendingUpdate();
        if (call)
            call();
    }
    void cancel() { cancelPendingUpdate(); }
    [[nodiscard]] bool isPending() const noexcept { return isUpdatePending(); }
    /** Requests so far (each counted, coalesced or not). */
    [[nodiscard]] int getNumRequests() const noexcept { return requests.load(); }

private:
    void handleAsyncUpdate() override
    {
        if (call)
            call();
    }

    const std::function<void()> call;
    std::atomic<int> requests { 0 };
};
