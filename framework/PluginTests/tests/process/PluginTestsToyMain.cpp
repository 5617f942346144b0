// A program that runs toy suites on the headless test runner, for tests of the runner as a process:
// exit codes, log lines, the JUnit report and crash reports.
//
//   plugintests_toy --toy=<name>,<name>,... [runner options]
//
// Each name queues one test in group "Toy", in the order given: pass, pass2 (pass), fail (expect
// fails), throw (throws an int), throwstd (throws std::runtime_error), control (fails with control
// characters, invalid UTF-8 and XML specials in its message), crash (writes through a null
// pointer), hang (sleeps far longer than any time-out). No name queues nothing.

#include "framework/PluginTests/PluginHeadlessTests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace
{
juce::StringArray toyNames;

void crashNow()
{
    // The pointer is read through a volatile variable, so the compiler cannot see the null pointer
    // and replace the store with a trap instruction: the store itself faults.
    volatile int* volatile target = nullptr;
    *target = 1;
}

void queueToySuite (PluginTests* runner)
{
    for (const auto& name : toyNames)
    {
        const auto test = name.toStdString();
        if (test == "pass" || test == "pass2")
            runner->queueTest ("Toy", test, [] {});
        else if (test == "fail")
            runner->queueTest ("Toy", test, [] { PLUGIN_TEST_EXPECT (1 + 1 == 3, "toy expectation"); });
        else if (test == "throw")
            runner->queueTest ("Toy", test, [] { throw 42; });
        else if (test == "throwstd")
            runner->queueTest ("Toy", test, [] { throw std::runtime_error ("toy error"); });
        else if (test == "control")
            runner->queueTest (
                "Toy", test, [] { PluginTest::require (false, "bell\x07 escape\x1b invalid\xff <&>"); });
        else if (test == "crash")
            runner->queueTest ("Toy", test, [] { crashNow(); });
        else if (test == "hang")
            runner->queueTest ("Toy", test, [] { std::this_thread::sleep_for (std::chrono::hours (1)); });
        else
            std::fprintf (stderr, "unknown toy test: %s\n", test.c_str());
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::ArgumentList arguments (argc, argv);
    toyNames = juce::StringArray::fromTokens (arguments.getValueForOption ("--toy"), ",", "");
    toyNames.removeEmptyStrings();

    std::vector<PluginUnitTestRegistry::SuiteFunction> suites;
    if (! toyNames.isEmpty())
        suites.push_back (&queueToySuite);
    return runHeadlessUnitTests (suites, PluginTests::readOptions (arguments));
}
