#include "framework/PluginTests/PluginHeadlessTests.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// How long one turn of the message loop runs before the run's completion is checked again.
constexpr int messageLoopSliceMs = 20;

int runOn (PluginHeadlessTests& runner, const std::vector<PluginUnitTestRegistry::SuiteFunction>& suites)
{
    PluginUnitTestRegistry registry;
    for (const auto suite : suites)
        registry.registerSuite (suite);
    registry.startAllTests (&runner);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool pumpMessages = messageManager != nullptr && messageManager->isThisTheMessageThread();
    while (! runner.isComplete())
    {
#if JUCE_MODAL_LOOPS_PERMITTED
        if (pumpMessages && ! messageManager->hasStopMessageBeenSent())
        {
            messageManager->runDispatchLoopUntil (messageLoopSliceMs);
            continue;
        }
#endif
        runner.waitForCompletion (messageLoopSliceMs);
    }
    return runner.getExitCode();
}
} // namespace

PluginHeadlessTests::PluginHeadlessTests()
    : PluginTests (withoutAutoClose (readOptions (
          juce::ArgumentList (juce::String(), juce::JUCEApplicationBase::getCommandLineParameterArray()))))
{}

PluginHeadlessTests::PluginHeadlessTests (const Options& options) : PluginTests (withoutAutoClose (options))
{}

PluginTests::Options PluginHeadlessTests::withoutAutoClose (Options options)
{
    options.autoClose = false;
    return options;
}

int PluginHeadlessTests::testQueued (const std::string&, const std::string&)
{
    return nextId++;
}

void PluginHeadlessTests::runCompleted()
{
    if (! hasAbandonedTests())
        return;

    // A timed-out test still runs: neither its thread nor the pool can be joined, and nothing may be
    // destroyed under it. The report and the log are written; end the process with the run's code.
    std::fflush (stdout);
    std::fflush (stderr);
    std::_Exit (getExitCode());
}

int runHeadlessUnitTests (const std::vector<PluginUnitTestRegistry::SuiteFunction>& suites,
                          const PluginTests::Options& options)
{
    PluginHeadlessTests runner (options);
    return runOn (runner, suites);
}

int runHeadlessUnitTests (const std::vector<PluginUnitTestRegistry::SuiteFunction>& suites)
{
    PluginHeadlessTests runner;
    return runOn (runner, suites);
}
