#pragma once

/** Runs one long task (loading, optimising or exporting an audio file, checking finished files) while
    the user sees a modal window with a title, a status line, a progress bar and a "Cancel" button; or
    with no window at all, on the caller's thread, when the caller gives headless callbacks (automation
    and tests) or the process was started with "--capture", "--captureName" or "--test".

    The task asks `threadShouldExit` and reports through `setProgress` and `setStatusMessage` whatever
    form it runs in. With a window it runs on the window's worker thread while the caller (the message
    thread) pumps messages; a cancelled task is asked to stop and always waited for, never killed: a
    task killed while it holds engine or stream locks would leave them held, and the objects on the
    caller's stack that it uses would be destroyed under it. A task therefore polls `threadShouldExit`
    every few milliseconds; one that still runs `getCancelTimeout` ms after "Cancel" is shown as
    "waiting for the task to stop ..." and still waited for.

    Lives on the caller's stack for one task: construct, optionally style getAlertWindow, run, destroy.
    `run` blocks in a nested message loop (the standalone application and the command line); a
    plug-in editor uses `runAsync`, which returns at once and reports the result through a callback.
    Threads: construction, run and destruction on the message thread ([message]); the reporting
    functions from the task's thread ([worker]). */

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class PluginProgressWindow : private juce::Timer
{
public:
    /** Headless reporting, owned by the caller and kept alive as long as the progress window; all three
        must be set (an empty one that gets called throws std::bad_function_call). */
    struct Callbacks
    {
        std::function<bool()> threadShouldExit;
        std::function<void (double)> setProgress;
        std::function<void (const juce::String&)> setStatusMessage;
    };

    static constexpr int defaultCancelTimeoutMs = 10000;
    static constexpr int refreshIntervalMs = 100;

    /** A window (status "initializing ...") unless `callbacks` is given or the command line holds
        "--capture", "--captureName" or "--test" (read once per process and cached; always absent inside
        a plug-in host). */
    PluginProgressWindow (const char* title, const Callbacks* callbacks);
    /** Destroys the task, then the window. */
    ~PluginProgressWindow();

    PluginProgressWindow (const PluginProgressWindow&) = delete;
    PluginProgressWindow& operator= (const PluginProgressWindow&) = delete;

    /** Runs `task` (replacing an earlier one) and returns its result. With a window: on the worker
        thread, returning once it has finished and the window has closed (false when cancelled before
        the task returned true). Headless: on the calling thread; an exception of the task reaches the
        caller. [message] */
    bool run (std::function<bool()>&& task);

    /** The same without blocking, for a plug-in editor (no nested message loop may run under a host):
        with a window the task starts on the worker thread and `onFinished` (result) runs on the message
        thread once it has returned and the window has closed; headless, the task runs at once and then
        `onFinished`. The progress window must live until `onFinished` (which may delete it); destroyed
        earlier, it asks the task to stop and waits for it. [message] */
    void runAsync (std::function<bool()>&& task, std::function<void (bool)> onFinished);
    /** True while a task runs on the window's thread. [message] */
    [[nodiscard]] bool isRunning() const;

    /** Headless callbacks' answer; with a window, whether "Cancel" was pressed; else false. [worker] */
    [[nodiscard]] bool threadShouldExit() const;
    /** To the callbacks, or the window's progress bar (0..1 filled, shown at the window's next turn);
        else nothing. [worker] */
    void setProgress (double progress);
    /** To the callbacks, or the window's status line (shown at the next refresh); else nothing. [worker] */
    void setStatusMessage (const juce::String& message);
    /** For a task that leaves a failure on screen until the user has read it: with a window, waits until
        "Cancel" is pressed; without one (headless callbacks or command line) returns at once, since no
        one can answer there. [worker] */
    void waitForUser() const;

    /** With a window: "Cancel" was pressed while it showed, before or after the task returned (the
        result is still the task's own). Reset by the next run. [message] */
    [[nodiscard]] bool wasCancelled() const noexcept { return cancelled; }

    /** The window's alert window, null when headless; style it before run. [message] */
    [[nodiscard]] juce::AlertWindow* getAlertWindow() const;
    /** True when the task runs with a window. [any] */
    [[nodiscard]] bool hasWindow() const noexcept { return window != nullptr; }
    /** The status text last set (with a window). [any] */
    [[nodiscard]] juce::String getStatusMessage() const;

    /** How long after "Cancel" the window waits before it says it is still waiting. [message] */
    void setCancelTimeout (int milliseconds) noexcept { cancelTimeoutMs = milliseconds; }
    [[nodiscard]] int getCancelTimeout() const noexcept { return cancelTimeoutMs; }

    /** Whether the process's command line makes every progress window headless. [any] */
    [[nodiscard]] static bool isHeadlessCommandLine();

private:
    class Window;

    void startWindow();
    /** One turn of the window while the task runs: notices "Cancel", refreshes the status line. False
        (and the window closed) once the task has returned. */
    bool pollWindow();
    void timerCallback() override;

    std::unique_ptr<Window> window;
    const Callbacks* callbacks = nullptr;
    std::function<bool()> task;
    /** Written by the task's thread before it ends, read by run after it has. */
    std::atomic<bool> result { false };
    /** The task's last progress, copied into the window's bar by the message thread. */
    std::atomic<double> reportedProgress { 0.0 };
    juce::CriticalSection statusLock;
    juce::String status;
    int cancelTimeoutMs = defaultCancelTimeoutMs;
    std::function<void (bool)> finished;
    // The window's run state, message thread only.
    bool cancelled = false, reportedWaiting = false;
    juce::uint32 cancelledAt = 0, lastRefresh = 0;
};
