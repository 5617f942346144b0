/*
 * Queues the framework's own tests on a runner, pairing each name with the body to call.
 * queueCommonTests fixes the order by calling one queue function per area, and these can also be
 * called on their own. Bodies that need a processor go through PluginTests::runTestOnMessageThread
 * and receive makeFrameworkProcessor as their factory; the others are called directly.
 */
#include "framework/PluginTests/PluginTest.h"

#include "framework/plugin/PluginAudioProcessor.h"

namespace
{
constexpr const char* commonGroup = "ZEM Common";
} // namespace

// Passed by address as a ProcessorFactory; each call builds a new processor that the caller owns.
std::unique_ptr<PluginAudioProcessor> PluginTest::makeFrameworkProcessor()
{
    return std::make_unique<PluginAudioProcessor>();
}

void PluginTest::queueCommonTests (PluginTests* runner, const CommonTestServices& services)
{
    queueSQLiteTests (runner);
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueDSPTests (runner, services);
    queueUpdateTests (runner);
    queueGlobalsTests (runner);
    queueEditorTests (runner);
}

void PluginTest::queueSQLiteTests (PluginTests* runner)
{
    // The only test here queued with a final true; the header lists it as run at once on the
    // queuing thread.
    runner->queueTest (
        "SQLite test", "SQLite", [] { runSQLiteTest(); }, true);
}

void PluginTest::queueParameterTests (PluginTests* runner)
{
    // Needs no processor, so unlike the next test it does not move to the message thread.
    runner->queueTest (
        commonGroup, "Common parameter reset exclusions", [] { runParameterResetExclusionTest(); });
    runner->queueTest (commonGroup, "Common registered parameter reset coverage", [] {
        PluginTests::runTestOnMessageThread ([] { runParameterResetCoverageTest (&makeFrameworkProcessor); });
    });
}

void PluginTest::queueAudioProcessorStateTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common audio processor state", [] {
        PluginTests::runTestOnMessageThread ([] { runAudioProcessorStateTest (&makeFrameworkProcessor); });
    });
}

void PluginTest::queueDSPTests (PluginTests* runner, const CommonTestServices& services)
{
    // Captures services by value, because the body may run after this function has returned and
    // the caller's reference has ended.
    runner->queueTest (
        commonGroup, "Common running statistics", [services] { runRunningStatisticsTest (services); });
    runner->queueTest (commonGroup, "Common plugin window pool", [] { runWindowPoolTest(); });
    runner->queueTest (commonGroup, "Common ramp crossfade", [] { runCrossfadeTest(); });
}

void PluginTest::queueUpdateTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common update feed parsing", [] { runUpdateFeedTest(); });
}

void PluginTest::queueGlobalsTests (PluginTests* runner)
{
    runner->queueTest (commonGroup, "Common settings file sync", [] { runGlobalsStorageTest(); });
}

void PluginTest::queueEditorTests (PluginTests* runner)
{
    runner->queueTest (
        commonGroup, "Common editor instances across threads", [] { runEditorInstancesTest(); });
}
