#include "framework/core/messages/PluginMessagePump.h"

#include "framework/core/messages/PluginMessageDoorbell.h"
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
        // A pump that starts ticks from the start: a sleeping timer wakes (no ring comes for the pump's
        // marks made before it started).
        ticker->wake (false);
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

    static bool isSleeping (const PluginMessagePump& pump)
    {
        const auto found = registry().find (pump.intervalMs);
        return found != registry().end() && found->second->asleep;
    }

private:
    explicit SharedTicker (int intervalMs) : interval (intervalMs) { startTimer (intervalMs); }

    /** The doorbell rang: every sleeping timer wakes and runs a round at once. [message] */
    static void wakeAll()
    {
        // A round may start or stop pumps (and tickers): the intervals are collected first.
        std::vector<int> intervals;
        for (const auto& [intervalMs, ticker] : registry())
            if (ticker->asleep)
                intervals.push_back (intervalMs);
        for (const int intervalMs : intervals)
            if (const auto found = registry().find (intervalMs); found != registry().end())
                found->second->wake (true);
    }

    /** Ticks again after a sleep; with `roundNow` the round runs at once (the ring's mark waits). */
    void wake (bool roundNow)
    {
        if (! asleep)
            return;
        asleep = false;
        startTimer (interval);
        if (roundNow)
            timerCallback();
    }

    /** After a round without mail: the timer stops and the doorbell is armed, unless a pump's client
        cannot ring it or the doorbell cannot be armed. Mail that came meanwhile keeps it ticking. */
    void sleepIfAllowed()
    {
        for (const auto& [intervalMs, ticker] : registry())
            for (auto* pump : ticker->pumps)
                if (! pump->maySleep())
                    return;
        if (! PluginMessageDoorbell::arm (&SharedTicker::wakeAll))
            return;
        stopTimer();
        asleep = true;
        // A mark made before the arming did not ring: it is found here (see PluginMessageDoorbell).
        for (auto* pump : pumps)
            if (pump->hasAnyMail())
            {
                wake (false);
                return;
            }
    }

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
        bool busy = false;
        {
            const juce::ScopedValueSetter<bool> inCallback (ticking, true);
            for (auto* pump : visiting)
                if (std::find (pumps.begin(), pumps.end(), pump) != pumps.end())
                    busy = pump->runPacedRound() || busy;
        }
        if (pumps.empty())
        {
            registry().erase (interval);
            return;
        }
        if (! busy)
            sleepIfAllowed();
    }

    const int interval;
    std::vector<PluginMessagePump*> pumps;
    bool ticking = false;
    bool asleep = false;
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
    // The shared timer walks its pumps on the message thread: off it, the list changes only while the
    // message-manager lock keeps that thread out of the timer.
    // The doorbell and the plug-in message thread's wait are registered with JUCE's event loop here, on
    // the thread that creates the processor, and never from a round on JUCE's plug-in message thread:
    // registering calls the loop's listeners, a list without a lock to which a host's thread adds
    // JUCE's VST3 run-loop handler whenever it makes an editor.
    const auto addToTicker = [this] {
        (void) PluginMessageDoorbell::attach();
        PluginMessageThreadWait::attach();
        SharedTicker::add (*this);
    };
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        const juce::MessageManagerLock lock;
        addToTicker();
    }
    else
    {
        addToTicker();
    }
}

int PluginMessagePump::getNumSharedTimers() noexcept
{
    return SharedTicker::count();
}

bool PluginMessagePump::isSleeping() const noexcept
{
    return isRunning() && SharedTicker::isSleeping (*this);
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
    (void) runRound();
}

bool PluginMessagePump::runRound()
{
    if (delivering)
        return true;
    const juce::ScopedValueSetter<bool> guard (delivering, true);
    rounds.fetch_add (1, std::memory_order_relaxed);
    bool delivered = false;
    clients.call ([&delivered] (Client& client) {
        if (client.hasMail())
        {
            delivered = true;
            client.deliverMail();
        }
    });
    return delivered;
}

bool PluginMessagePump::hasAnyMail() const
{
    // (Neither question lets a client change the list: the array is read directly.)
    for (auto* client : clients.getListeners())
        if (client->hasMail())
            return true;
    return false;
}

bool PluginMessagePump::maySleep() const
{
    for (auto* client : clients.getListeners())
        if (! client->marksRingTheDoorbell())
            return false;
    return true;
}

void PluginMessagePump::deliverPaced()
{
    (void) runPacedRound();
}

bool PluginMessagePump::runPacedRound()
{
    // On the message thread JUCE's VST3 wrapper starts, let that thread sleep until it has work
    // instead of polling every millisecond (nothing anywhere else).
    PluginMessageThreadWait::engageIfOnPluginThread();
    if (delivering)
        return true;
    const double start = clock();
    if (start < restUntilMs)
        return true;
    const bool delivered = runRound();
    const double end = clock();
    const double took = end - start;
    // A slow round buys the message loop as much time again for everything else it has to do.
    restUntilMs = took > intervalMs ? end + took : 0.0;
    return delivered || restUntilMs > 0.0;
}
