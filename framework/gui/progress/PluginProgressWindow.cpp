#include "framework/gui/progress/PluginProgressWindow.h"

#include "framework/core/PluginCliHelpers.h"

#include <exception>

namespace
{
constexpr int pumpSliceMs = 5;
constexpr int userPollMs = 10;
// The base's own cancel time-out: -1 makes its stopThread wait for the thread instead of killing it
// (the base stops the thread only in its destructor here, after the task has returned).
constexpr int neverKill = -1;
} // namespace

/** The modal window and its worker thread. The base's alert window, progress bar and "Cancel" button
    are used as they are; the run loop is PluginProgressWindow::run's, so that a cancelled task is
    waited for rather than killed at the base's time-out. */
class PluginProgressWindow::Window : public juce::ThreadWithProgressWindow
{
public:
    Window (PluginProgressWindow& progressWindow, const juce::String& title)
        : juce::ThreadWithProgressWindow (title, true, true, neverKill),
          owner (progressWindow)
    {}

    void run() override
    {
        // An exception leaving a thread's body ends the process; it ends the task instead.
        try
        {
            owner.result.store (owner.task(), std::memory_order_release);
        }
        catch (const std::exception& failure)
        {
            owner.result.store (false, std::memory_order_release);
            owner.setStatusMessage (juce::String ("failed: ") + failure.what());
        }
        catch (...)
        {
            owner.result.store (false, std::memory_order_release);
            owner.setStatusMessage ("failed");
        }
    }

private:
    PluginProgressWindow& owner;
};

bool PluginProgressWindow::isHeadlessCommandLine()
{
    // Read once per process; "--test" only when neither capture option is present.
    static const bool capture = hasCommandLineOption ("--capture") || hasCommandLineOption ("--captureName");
    if (capture)
        return true;
    static const bool test = hasCommandLineOption ("--test");
    return test;
}

PluginProgressWindow::PluginProgressWindow (const char* title, const Callbacks* headlessCallbacks)
    : callbacks (headlessCallbacks)
{
    if (callbacks != nullptr || isHeadlessCommandLine())
        return;
    window = std::make_unique<Window> (*this, juce::String::fromUTF8 (title != nullptr ? title : ""));
    setStatusMessage ("initializing ...");
}

PluginProgressWindow::~PluginProgressWindow()
{
    stopTimer();
    // Destroyed while an asynchronous task runs (its owner went): the task is asked to stop and waited
    // for, never killed, before what it uses goes.
    if (isRunning())
    {
        window->signalThreadShouldExit();
        while (window->isThreadRunning())
            juce::Thread::sleep (userPollMs);
    }
    task = nullptr;
    window.reset();
}

bool PluginProgressWindow::run (std::function<bool()>&& newTask)
{
    jassert (! isRunning());
    task = std::move (newTask);
    result.store (false, std::memory_order_relaxed);
    if (window == nullptr)
    {
        const bool value = task();
        result.store (value, std::memory_order_relaxed);
        return value;
    }
    startWindow();
    while (pollWindow())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpSliceMs);
    return result.load (std::memory_order_acquire);
}

void PluginProgressWindow::runAsync (std::function<bool()>&& newTask, std::function<void (bool)> onFinished)
{
    jassert (! isRunning());
    task = std::move (newTask);
    result.store (false, std::memory_order_relaxed);
    if (window == nullptr)
    {
        const bool value = task();
        result.store (value, std::memory_order_relaxed);
        if (onFinished)
            onFinished (value);
        return;
    }
    finished = std::move (onFinished);
    startWindow();
    startTimer (pumpSliceMs);
}

void PluginProgressWindow::timerCallback()
{
    if (pollWindow())
        return;
    stopTimer();
    // The callback may delete this object: nothing of it is used afterwards.
    auto callback = std::move (finished);
    const bool value = result.load (std::memory_order_acquire);
    if (callback)
        callback (value);
}

void PluginProgressWindow::startWindow()
{
    auto* alert = window->getAlertWindow();
    cancelled = false;
    reportedWaiting = false;
    lastRefresh = juce::Time::getMillisecondCounter();
    reportedProgress.store (0.0, std::memory_order_relaxed);
    window->setProgress (0.0);
    window->startThread (juce::Thread::Priority::normal);
    alert->setMessage (getStatusMessage());
    alert->enterModalState();
}

bool PluginProgressWindow::pollWindow()
{
    auto* alert = window->getAlertWindow();
    if (! window->isThreadRunning())
    {
        // "Cancel" pressed after the task returned but before this turn noticed is still a cancel: the
        // user saw the window and asked it to stop, so a caller that commits the task's work afterwards
        // (an export putting its file in place) must not.
        if (alert->isCurrentlyModal (false))
            alert->exitModalState (0);
        else
            cancelled = true;
        alert->setVisible (false);
        return false;
    }
    const auto now = juce::Time::getMillisecondCounter();
    if (! cancelled && ! alert->isCurrentlyModal (false))
    {
        // "Cancel" ends the alert's modal state: ask the task to stop, and wait for it.
        cancelled = true;
        cancelledAt = now;
        window->signalThreadShouldExit();
    }
    if (cancelled && ! reportedWaiting && (int) (now - cancelledAt) >= cancelTimeoutMs)
    {
        reportedWaiting = true;
        setStatusMessage ("waiting for the task to stop ...");
    }
    window->setProgress (reportedProgress.load (std::memory_order_relaxed));
    if ((int) (now - lastRefresh) >= refreshIntervalMs)
    {
        lastRefresh = now;
        alert->setMessage (getStatusMessage());
    }
    return true;
}

bool PluginProgressWindow::isRunning() const
{
    return window != nullptr && window->isThreadRunning();
}

bool PluginProgressWindow::threadShouldExit() const
{
    if (callbacks != nullptr)
        return callbacks->threadShouldExit();
    if (window != nullptr)
        return window->threadShouldExit();
    return false;
}

void PluginProgressWindow::setProgress (double progress)
{
    if (callbacks != nullptr)
        callbacks->setProgress (progress);
    else if (window != nullptr)
        // The window's progress bar reads its value on the message thread: it is handed over there,
        // at the window's next turn.
        reportedProgress.store (progress, std::memory_order_relaxed);
}

void PluginProgressWindow::setStatusMessage (const juce::String& message)
{
    if (callbacks != nullptr)
    {
        callbacks->setStatusMessage (message);
        return;
    }
    if (window == nullptr)
        return;
    const juce::ScopedLock lock (statusLock);
    status = message;
}

juce::String PluginProgressWindow::getStatusMessage() const
{
    const juce::ScopedLock lock (statusLock);
    return status;
}

void PluginProgressWindow::waitForUser() const
{
    if (window == nullptr)
        return;
    while (! window->threadShouldExit())
        juce::Thread::sleep (userPollMs);
}

juce::AlertWindow* PluginProgressWindow::getAlertWindow() const
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}
