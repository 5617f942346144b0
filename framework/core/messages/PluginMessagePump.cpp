#include "framework/core/messages/PluginMessagePump.h"

#include "framework/core/messages/PluginMessageThreadWait.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

/** The timer of every running pump with one interval. Lives while a pump with that interval runs;
    only the message thread (or a thread holding the message-manager lock) touches it or the registry. */
class PluginMessagePump::SharedTicker final : private juce::Timer
{
public:
    static void add (PluginMessagePump& pump)
    {
        auto& ticker = registry()[pump.intervalMs];
        if (ticker == nullptr)
            ticker = std::unique_ptr<SharedTicker> (new SharedTicker (pump.intervalMs));
        if (std::find (ticker->pumps.begin(), ticker->pumps.end(), &pump) == ticker->pumps.end())
            ticker->pumps.push_back (&pump);
    }

    static void remove (PluginMessagePump& pump)
    {
        auto& tickers = registry();
        const auto found = tickers.find (pump.intervalMs);
        if (found == tickers.end())
            return;
        auto& pumps = found->second->pumps;
        pumps.erase (std::remove (pumps.begin(), pumps.end(), &pump), pumps.end());
        // A ticker is never destroyed from inside its own callback: it stops there and goes later.
        if (pumps.empty() && ! found->second->ticking)
            tickers.erase (found);
    }

    static int count() noexcept
    {
        int running = 0;
        for (const auto& [interval, ticker] : registry())
            running += ticker->pumps.empty() ? 0 : 1;
        return running;
    }

private:
    explicit SharedTicker (int intervalMs) { startTimer (intervalMs); }

    static std::map<int, std::unique_ptr<SharedTicker>>& registry()
    {
        static std::map<int, std::unique_ptr<SharedTicker>> tickers;
        return tickers;
    }

    void timerCallback() override
    {
        // A pump may stop (and another start) inside a round: each one still registered when its turn
        // comes is visited once.
        const auto visiting = pumps;
        {
            const juce::ScopedValueSetter<bool> inCallback (ticking, true);
            for (auto* pump : visiting)
                if (std::find (pumps.begin(), pumps.end(), pump) != pumps.end())
                    pump->deliverPaced();
        }
        if (pumps.empty())
            registry().erase (getTimerInterval());
    }

    std::vector<PluginMessagePump*> pumps;
    bool ticking = false;
};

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
    SharedTicker::add (*this);
}

int PluginMessagePump::getNumSharedTimers() noexcept
{
    return SharedTicker::count();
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
    SharedTicker::remove (*this);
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
    // On the message thread JUCE's VST3 wrapper starts, let that thread sleep until it has work
    // instead of polling every millisecond (nothing anywhere else).
    PluginMessageThreadWait::engageIfOnPluginThread();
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
