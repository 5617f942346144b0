#pragma once

/** Unit tests without a window: the runner of "--unit-tests" until the test window exists, and of
    any program that runs suites from the command line.

    PluginHeadlessTests gives every queued test the next id (0, 1, 2, ...), so completion tracking
    and the hooks see distinct tests. runHeadlessUnitTests starts the registered suites on it and
    keeps the JUCE message loop running until the report is written, so that tests may call
    PluginTests::runOnMessageThread; it then returns the exit code (0 only when every test passed).
    When a test timed out and still runs on an abandoned thread, the process cannot be shut down in
    order: right after the report the headless runner flushes the standard streams and ends the
    process with the exit code. */

#include "framework/PluginTests/PluginTests.h"
#include "framework/PluginTests/PluginUnitTestRegistry.h"

#include <atomic>

class PluginHeadlessTests : public PluginTests
{
public:
    /** Options of the process command line, without auto-close (the caller ends the run). [message] */
    PluginHeadlessTests();
    explicit PluginHeadlessTests (const Options& options);

    /** The next id, counting from 0. [queuing thread] */
    int testQueued (const std::string& group, const std::string& name) override;

protected:
    /** Ends the process at once when a test was abandoned. */
    void runCompleted() override;

private:
    static Options withoutAutoClose (Options options);

    std::atomic<int> nextId { 0 };
};

/** Runs the suites on a PluginHeadlessTests with the given options (auto-close is ignored) and
    returns the exit code. Pumps the message loop while the tests run when a message manager exists
    and this is its thread. [message] */
int runHeadlessUnitTests (const std::vector<PluginUnitTestRegistry::SuiteFunction>& suites,
                          const PluginTests::Options& options);

/** The same with the options of the process command line. [message] */
int runHeadlessUnitTests (const std::vector<PluginUnitTestRegistry::SuiteFunction>& suites);
