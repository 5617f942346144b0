// The crash reporter's preparations (the handler itself runs in the runner's process tests).

#include "framework/PluginTests/PluginCrashReporter.h"

#include <gtest/gtest.h>

#include <thread>

namespace MARIVANE_UNITY_ID
{

// A path that fills its buffer keeps maxPathBytes - 1 characters, since the last byte holds the
// terminator.
TEST (PluginCrashReporter, PathsAreCutToTheirBuffers)
{
    PluginCrashReporter reporter;
    const std::string longPath (5000, 'p');
    reporter.setPaths (longPath, "log");
    EXPECT_EQ (std::string (reporter.getJunitPath()),
               longPath.substr (0, PluginCrashReporter::maxPathBytes - 1));
    EXPECT_STREQ (reporter.getLogPath(), "log");
    // Empty paths must replace the earlier ones, so nothing of the long path may remain readable.
    reporter.setPaths ({}, {});
    EXPECT_STREQ (reporter.getJunitPath(), "");
}

TEST (PluginCrashReporter, ContextsArePerThreadAndCarryOver)
{
    // The context belongs to the thread and outlives a test, so it is cleared first in case an
    // earlier test on this thread left it armed.
    PluginCrashReporter::clearCrashContext();
    PluginCrashReporter::armCrashContext ("line\n", "before", "after");
    EXPECT_TRUE (PluginCrashReporter::isCrashContextArmed());

    // Starts as true so that the check below passes only if the other thread really read a
    // disarmed context.
    bool armedElsewhere = true;
    std::thread ([&] { armedElsewhere = PluginCrashReporter::isCrashContextArmed(); }).join();
    EXPECT_FALSE (armedElsewhere) << "another thread's context starts disarmed";

    PluginCrashReporter::ContextCopy copy;
    PluginCrashReporter::saveCrashContext (copy);
    EXPECT_TRUE (copy.armed);
    EXPECT_EQ (copy.line, "line\n");
    EXPECT_EQ (copy.beforeCaseId, "before");
    EXPECT_EQ (copy.afterCaseId, "after");

    PluginCrashReporter::ContextCopy carried;
    // The new thread starts with a context of its own, so what it saves can only have come from
    // the restored copy.
    std::thread ([&] {
        PluginCrashReporter::restoreCrashContext (copy);
        PluginCrashReporter::saveCrashContext (carried);
    }).join();
    EXPECT_EQ (carried.line, "line\n");
    EXPECT_EQ (carried.afterCaseId, "after");

    // Texts longer than the buffers are cut, never overrun.
    PluginCrashReporter::armCrashContext (
        std::string (3000, 'l'), std::string (5000, 'b'), std::string (5000, 'a'));
    PluginCrashReporter::saveCrashContext (copy);
    EXPECT_EQ (copy.line.size(), PluginCrashReporter::maxLineBytes - 1);
    // The two fragments share one buffer and one terminator: 5000 + 5000 characters are cut to
    // maxFragmentBytes - 1 in total, while the line has its own limit.
    EXPECT_EQ (copy.beforeCaseId.size() + copy.afterCaseId.size(), PluginCrashReporter::maxFragmentBytes - 1);

    PluginCrashReporter::clearCrashContext();
    EXPECT_FALSE (PluginCrashReporter::isCrashContextArmed());
}

TEST (PluginCrashReporter, InstallsOncePerReporterAndNeverUnderASanitizer)
{
    PluginCrashReporter reporter;
    // The first install succeeds except in a sanitizer build; the second returns false in both,
    // and isInstalled keeps the first outcome.
    EXPECT_EQ (reporter.install(), ! PluginCrashReporter::isSanitizerBuild());
    EXPECT_FALSE (reporter.install());
    EXPECT_EQ (reporter.isInstalled(), ! PluginCrashReporter::isSanitizerBuild());
}
} // namespace MARIVANE_UNITY_ID
