#pragma once

/** The headless form of a long file task (loading, analysing, optimising, exporting): what the task
    reports and how it is asked to stop. The progress window of the user interface runs the same tasks
    and answers the same three questions; without callbacks a task reports nowhere and never stops early.

    A task never waits for someone to read a failure: it records the status text, reports it and
    returns at once (a task with nobody to answer would otherwise hang). */

#include <juce_core/juce_core.h>

#include <functional>

/** Callbacks a caller gives a task; any may be empty. Called on the task's thread. */
struct LoudnessTaskCallbacks
{
    /** The status line ("reading audio samples ...", "Error: ..."). */
    std::function<void (const juce::String& status)> setStatus;
    /** Progress from 0 to 1. */
    std::function<void (double progress)> setProgress;
    /** Answers true when the task should stop (cancel). */
    std::function<bool()> shouldExit;
};

/** What a running task receives: it stands for the progress window. [the task's thread] */
class LoudnessTask
{
public:
    explicit LoudnessTask (const LoudnessTaskCallbacks* callbacksToUse) noexcept : callbacks (callbacksToUse)
    {}

    /** The callbacks are the caller's: an exception thrown by one is contained here (a status or
        progress report is lost; a cancel question that throws answers "stop"). */
    void setStatusMessage (const juce::String& status) noexcept
    {
        statusMessage = status;
        if (callbacks != nullptr && callbacks->setStatus)
            contain ([&] { callbacks->setStatus (status); });
    }

    void setProgress (double progress) noexcept
    {
        if (callbacks != nullptr && callbacks->setProgress)
            contain ([&] { callbacks->setProgress (progress); });
    }

    [[nodiscard]] bool threadShouldExit() const noexcept
    {
        if (callbacks == nullptr || ! callbacks->shouldExit)
            return false;
        bool exit = true;
        contain ([&] { exit = callbacks->shouldExit(); });
        return exit;
    }

    /** The last status text set. */
    [[nodiscard]] const juce::String& getStatusMessage() const noexcept { return statusMessage; }

    /** A progress function of a fraction for reading and analysing: false when the task should stop,
        otherwise reports the fraction. */
    std::function<bool (double)> progressFunction()
    {
        return [this] (double fraction) {
            if (threadShouldExit())
                return false;
            setProgress (fraction);
            return true;
        };
    }

private:
    template <typename Call>
    static void contain (Call&& call) noexcept
    {
        try
        {
            call();
        }
        catch (...)
        {}
    }

    const LoudnessTaskCallbacks* callbacks;
    juce::String statusMessage;
};
