#pragma once

/** The product's unit tests as the standalone program runs them with "--unit-tests".

    runIfRequested is the standalone's command-line handler: without a window and without a display it
    runs the product's suite (LoudnessTest::queueAllTests: the framework's suites, the processor suites
    and the product groups; with "--test-extended" the extended groups instead) on a headless runner
    and exits with its code (0 only when every test passed). Options: "--test-substr=<text>",
    "--test-thread-count=<n>", "--test-junit-path=<path>", "--test-timeout=<seconds>" (see
    PluginTests::readOptions), "--null-unit-tests" and "--test-extended[=full]".

    With "--test-window" as well it leaves the run to the program's window: the editor opens with the
    test window as its content (makeEditorContent) and starts the same suite on the table's runner,
    which writes the report and sets the exit code when the last test ends ("--test-auto-close" then
    quits). A terminal or a script keeps the headless run, which always exits. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

struct LoudnessUnitTests
{
    /** "--unit-tests": runs the tests headless and sets the exit code; false without the option, and
        false with "--test-window" (the window runs them). [message] */
    static bool runIfRequested (const juce::ArgumentList& args, int& exitCode);

    /** The content root of an editor opened in a unit-test run: the test window (1280 x 720) with the
        product's suite started on its runner (LoudnessAudioProcessorEditor::setUnitTestContentFactory).
        [message] */
    static std::unique_ptr<juce::Component> makeEditorContent();

    /** The usage lines of the test options, each ending with a line feed. */
    static juce::String helpText();
};
