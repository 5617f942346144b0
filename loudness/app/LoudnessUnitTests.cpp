#include "loudness/app/LoudnessUnitTests.h"

#include "framework/PluginTests/PluginHeadlessTests.h"
#include "framework/PluginTests/PluginTestGui.h"
#include "framework/PluginTests/PluginUnitTestRegistry.h"
#include "framework/core/PluginCliHelpers.h"
#include "loudness/LoudnessTest/LoudnessTest.h"

bool LoudnessUnitTests::runIfRequested (const juce::ArgumentList& args, int& exitCode)
{
    if (! hasCliOption (args, "--unit-tests"))
        return false;

    exitCode = runHeadlessUnitTests ({ &LoudnessTest::queueAllTests });
    return true;
}

std::unique_ptr<juce::Component> LoudnessUnitTests::makeEditorContent()
{
    auto content = std::make_unique<PluginTestGui>();
    PluginUnitTestRegistry registry;
    registry.registerSuite (&LoudnessTest::queueAllTests);
    registry.startAllTests (&content->getRunner());
    return content;
}

juce::String LoudnessUnitTests::helpText()
{
    return "\n"
           "Unit tests:\n"
           "  --unit-tests         Run the built-in unit tests without a window and exit:\n"
           "                       0 when every test passed, 1 otherwise. Fixture audio is\n"
           "                       read from \"test/\" in the working directory.\n"
           "  --test-extended[=full]\n"
           "                       Run the extended engine and measurement groups instead\n"
           "                       (\"full\": every point of the long sweeps).\n"
           "  --null-unit-tests    Run only the suite's \"Null\" case.\n"
           "  --test-substr=<text> Run only tests whose name contains the text.\n"
           "  --test-thread-count=<n>\n"
           "                       Worker threads (default: half the physical cores).\n"
           "  --test-junit-path=<path>\n"
           "                       Write the JUnit XML report there (log: <path>.log);\n"
           "                       default: report and log on standard output.\n"
           "  --test-timeout=<seconds>\n"
           "                       Fail a test still running after this time (default 600).\n";
}
