#pragma once

// Turning the JUCE message loop in a test until something it waits for has happened.

#include <juce_events/juce_events.h>

#include <functional>

/** Turns the message loop until `done` holds or `timeoutMs` has passed (a bound against a hang; a passing
    test takes a fraction of it), running `eachTurn` (when given) before every turn; whether `done` holds. */
inline bool pumpUntil (const std::function<bool()>& done,
                       int timeoutMs = 30000,
                       const std::function<void()>& eachTurn = {})
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (eachTurn)
            eachTurn();
        messageManager->runDispatchLoopUntil (5);
    }
    return done();
}
