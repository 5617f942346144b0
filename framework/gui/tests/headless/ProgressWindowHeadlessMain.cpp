// A process started with "--test", "--capture" or "--captureName" (the arguments this program is given)
// runs every progress window headless: without callbacks no window is made, the task runs on the
// calling thread, cancellation is never asked, reports go nowhere, and run returns the task's result.
// The options are read once per process, so each one needs a process of its own. Exit 0 when every
// check holds; otherwise the failed checks are printed and the exit code is 1.

#include "framework/gui/progress/PluginProgressWindow.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <thread>

namespace juce
{
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

namespace
{
int failures = 0;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "FAILED: %s\n", what);
        ++failures;
    }
}
} // namespace

int main (int argc, char** argv)
{
    // The process's own arguments, as a JUCE application would have registered them.
    juce::juce_argc = argc;
    juce::juce_argv = argv;
    juce::ScopedJuceInitialiser_GUI juceInit;

    check (PluginProgressWindow::isHeadlessCommandLine(), "the command line makes progress windows headless");
    if (failures != 0)
        return 1; // a window would be made next, and this process may have no display

    PluginProgressWindow progress ("Headless", nullptr);
    check (! progress.hasWindow(), "no window is made");
    check (progress.getAlertWindow() == nullptr, "no alert window");

    const auto caller = std::this_thread::get_id();
    bool ranOnCaller = false, sawExit = true;
    const bool result = progress.run ([&] {
        ranOnCaller = std::this_thread::get_id() == caller;
        sawExit = progress.threadShouldExit();
        progress.setProgress (0.5);
        progress.setStatusMessage ("working ...");
        progress.waitForUser(); // returns at once: nobody can answer here
        return true;
    });
    check (result, "run returns the task's true");
    check (ranOnCaller, "the task runs on the calling thread");
    check (! sawExit, "threadShouldExit is false");
    check (progress.getStatusMessage().isEmpty(), "status reports go nowhere");

    // A second run replaces the task and returns its value.
    int secondRuns = 0;
    check (! progress.run ([&] {
        ++secondRuns;
        return false;
    }),
           "a second run returns the second task's false");
    check (secondRuns == 1, "the second task ran once");

    if (failures == 0)
        std::printf ("progress window headless under \"%s\": all checks passed\n", argc > 1 ? argv[1] : "");
    return failures == 0 ? 0 : 1;
}
