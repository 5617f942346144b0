// The progress window with headless callbacks: no window is ever made, the task runs on the caller's
// thread, and the three reports reach the callbacks; a task that would wait for the user does not.

#include "framework/gui/progress/PluginProgressWindow.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

TEST (ProgressWindowCallbacks, ReportsReachTheCallbacksOnTheCallersThread)
{
    std::vector<double> progress;
    juce::StringArray messages;
    int exitQuestions = 0;
    bool answer = false;
    const auto caller = std::this_thread::get_id();
    int offThread = 0;
    PluginProgressWindow::Callbacks callbacks {
        [&] {
            ++exitQuestions;
            offThread += std::this_thread::get_id() != caller ? 1 : 0;
            return answer;
        },
        [&] (double value) { progress.push_back (value); },
        [&] (const juce::String& text) { messages.add (text); },
    };
    PluginProgressWindow window ("Loading", &callbacks);
    EXPECT_FALSE (window.hasWindow());
    EXPECT_EQ (window.getAlertWindow(), nullptr);
    EXPECT_TRUE (messages.isEmpty()) << "no \"initializing ...\" without a window";

    const bool result = window.run ([&] {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        for (int i = 0; i <= 4; ++i)
        {
            if (window.threadShouldExit())
                return false;
            window.setProgress (i / 4.0);
        }
        window.setStatusMessage ("loading audio source ...");
        answer = true;
        return ! window.threadShouldExit();
    });
    EXPECT_FALSE (result) << "the callbacks asked the task to stop";
    EXPECT_EQ (progress, (std::vector<double> { 0.0, 0.25, 0.5, 0.75, 1.0 }));
    EXPECT_EQ (messages, juce::StringArray ("loading audio source ..."));
    EXPECT_EQ (exitQuestions, 6);
    EXPECT_EQ (offThread, 0);

    // A second run replaces the task; a task that would wait for the user to read a failure does not
    // wait here, even though these callbacks never ask it to stop.
    answer = false;
    int runs = 0;
    EXPECT_TRUE (window.run ([&] {
        ++runs;
        window.setStatusMessage ("Unsupported file");
        window.waitForUser();
        return true;
    }));
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (messages[1], "Unsupported file");
}

TEST (ProgressWindowCallbacks, WithoutBlockingHeadlessRunsAtOnce)
{
    PluginProgressWindow::Callbacks callbacks { [] { return false; },
                                                [] (double) {},
                                                [] (const juce::String&) {} };
    PluginProgressWindow window ("Export", &callbacks);
    std::optional<bool> outcome;
    window.runAsync ([] { return true; }, [&] (bool result) { outcome = result; });
    ASSERT_TRUE (outcome.has_value()) << "headless, the task and the callback run before runAsync returns";
    EXPECT_TRUE (*outcome);
    EXPECT_FALSE (window.isRunning());
}

TEST (ProgressWindowCallbacks, AnExceptionOfAHeadlessTaskReachesTheCaller)
{
    PluginProgressWindow::Callbacks callbacks { [] { return false; },
                                                [] (double) {},
                                                [] (const juce::String&) {} };
    PluginProgressWindow window ("Export", &callbacks);
    EXPECT_THROW ((void) window.run ([]() -> bool { throw std::runtime_error ("no channel layout"); }),
                  std::runtime_error);
}
} // namespace MARIVANE_UNITY_ID
