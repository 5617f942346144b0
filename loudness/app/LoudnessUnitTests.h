#pragma once

/** The product's unit tests as the standalone program runs them with "--unit-tests".

    queueTests is the product's suite function: it queues the framework's suites (handing them the
    product's sliding extremum lanes) and then the product's own groups. runIfRequested is the
    standalone's command-line handler: without a window and without a display it runs every
    registered suite on a headless runner and exits with its code (0 only when every test passed).
    Options: "--test-substr=<text>", "--test-thread-count=<n>", "--test-junit-path=<path>",
    "--test-timeout=<seconds>" (see PluginTests::readOptions). */

#include <juce_core/juce_core.h>

class PluginTests;

struct LoudnessUnitTests
{
    /** Queues every test of the product's run. [message] */
    static void queueTests (PluginTests* runner);

    /** "--unit-tests": runs the tests headless and sets the exit code; false without the option. [message] */
    static bool runIfRequested (const juce::ArgumentList& args, int& exitCode);

    /** The usage lines of the test options, each ending with a line feed. */
    static juce::String helpText();
};
