#include "framework/PluginTests/PluginUnitTestRegistry.h"

#include "framework/PluginTests/PluginTests.h"

#include <algorithm>

void PluginUnitTestRegistry::registerSuite (SuiteFunction suite)
{
    if (suite == nullptr || std::find (suites.begin(), suites.end(), suite) != suites.end())
        return;
    suites.push_back (suite);
}

void PluginUnitTestRegistry::startAllTests (PluginTests* runner) const
{
    if (runner == nullptr)
        return;

    // No marker test for an empty registry: a run that tested nothing must not look like a pass.
    for (const auto suite : suites)
        suite (runner);
    runner->setTestsQueued();
}
