/*
 * Checks that the registry hands its suites to a runner in the order of registration, without
 * nulls or repeats. The two suites queue one empty test each, and RecordingRunner notes the names
 * as they arrive. startAllTests also ends the queuing, so the tests wait for completion without
 * calling setTestsQueued.
 */
#include "framework/PluginTests/PluginUnitTestRegistry.h"
#include "framework/PluginTests/tests/RunnerTestSupport.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
void suiteA (PluginTests* runner)
{
    runner->queueTest ("A", "a", [] {});
}

void suiteB (PluginTests* runner)
{
    runner->queueTest (
        "B", "b", [] {}, true);
}
} // namespace

TEST (PluginUnitTestRegistry, RegistersEachSuiteOnceInOrderAndIgnoresNull)
{
    PluginUnitTestRegistry registry;
    registry.registerSuite (&suiteB);
    registry.registerSuite (nullptr);
    registry.registerSuite (&suiteA);
    // The repeat is dropped and suiteB keeps its first place, ahead of suiteA.
    registry.registerSuite (&suiteB);
    EXPECT_EQ (registry.getSuites(),
               (std::vector<PluginUnitTestRegistry::SuiteFunction> { &suiteB, &suiteA }));

    RecordingRunner runner (quietOptions ({}, 2));
    registry.startAllTests (&runner);
    ASSERT_TRUE (runUntilComplete (runner));
    EXPECT_EQ (runner.getQueued(), (std::vector<std::string> { "B :: b", "A :: a" }));
    EXPECT_EQ (runner.getExitCode(), 0);
    EXPECT_EQ (runner.numReports.load(), 1);
}

TEST (PluginUnitTestRegistry, EmptyRegistryRunsNoMarkerTestAndFails)
{
    PluginUnitTestRegistry registry;
    registry.registerSuite (nullptr);
    RecordingRunner runner (quietOptions());
    // No suite means no test, so the run is complete on return.
    registry.startAllTests (&runner);
    ASSERT_TRUE (runner.isComplete());
    EXPECT_TRUE (runner.getQueued().empty());
    EXPECT_TRUE (runner.getResults().empty());
    EXPECT_EQ (runner.getExitCode(), 1);
}
} // namespace MARIVANE_UNITY_ID
