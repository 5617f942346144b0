#include "framework/core/messages/PluginMessagePump.h"

PluginMessagePump::PluginMessagePump (int interval, Clock clockToUse)
    : intervalMs (interval > 0 ? interval : defaultIntervalMs),
      clock (clockToUse != nullptr ? clockToUse : &juce::Time::getMillisecondCounterHiRes)
{}

PluginMessagePump::~PluginMessagePump()
{
    stop();
}

void PluginMessagePump::addClient (Client* client)
{
    if (client != nullptr)
        clients.add (client);
}

void PluginMessagePump::removeClient (Client* client)
{
    clients.remove (client);
}

void PluginMessagePump::start()
{
    running.store (true, std::memory_order_release);
    startTimer (intervalMs);
}

void PluginMessagePump::stop()
{
    running.store (false, std::memory_order_release);
    // A tick or a turn may be running on the message thread right now; with the message-manager lock
    // none is, and none starts before the lock is released.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        const juce::MessageManagerLock lock;
        stopOnMessageThread();
    }
    else
    {
        stopOnMessageThread();
    }
}

void PluginMessagePump::stopOnMessageThread()
{
    stopTimer();
    cancelPendingUpdate();
}

void PluginMessagePump::wake() noexcept
{
    if (running.load (std::memory_order_acquire) && juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void PluginMessagePump::deliverNow()
{
    if (delivering)
        return;
    const juce::ScopedValueSetter<bool> guard (delivering, true);
    rounds.fetch_add (1, std::memory_order_relaxed);
    clients.call ([] (Client& client) {
        if (client.hasMail())
            client.deliverMail();
    });
}

void PluginMessagePump::deliverPaced()
{
    if (delivering)
        return;
    const double start = clock();
    if (start < restUntilMs)
        return;
    deliverNow();
    const double end = clock();
    const double took = end - start;
    // A slow round buys the message loop as much time again for everything else it has to do.
    restUntilMs = took > intervalMs ? end + took : 0.0;
}
