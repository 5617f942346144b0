/*
 * Runs the product's tests by one of two routes that share one suite function,
 * LoudnessTest::queueAllTests. On the headless route runIfRequested runs the suite and takes the
 * exit code from the runner. On the window route it returns false, start-up goes on, and
 * makeEditorContent later starts the suite on the runner of the component it returns.
 */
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
    // "--test-window": the program opens its window as usual and the editor shows the test table in
    // place of the controls (makeEditorContent); the runner sets the exit code when the last test ends.
    if (hasCliOption (args, "--test-window"))
        return false;

    // The test result goes into exitCode, while the return value only says that the mode ran; it
    // is true after failed tests as well.
    exitCode = runHeadlessUnitTests ({ &LoudnessTest::queueAllTests });
    return true;
}

std::unique_ptr<juce::Component> LoudnessUnitTests::makeEditorContent()
{
    auto content = std::make_unique<PluginTestGui>();
    // The registry is local and ends with this function. The tests are started on the runner
    // obtained from the content, which the caller receives.
    PluginUnitTestRegistry registry;
    registry.registerSuite (&LoudnessTest::queueAllTests);
    registry.startAllTests (&content->getRunner());
    return content;
}

// The leading line feed separates this section from the usage text that
// LoudnessStandaloneFilterApp::printUsage puts before it.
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
           "  --test-window        Show the tests in the program's window instead, one row\n"
           "                       each with its live status (needs a display). The exit\n"
           "                       code is set as above when the last test ends.\n"
           "  --test-auto-close    With --test-window: quit once the last test has ended.\n"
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
