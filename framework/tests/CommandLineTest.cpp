/*
 * Checks hasCommandLineOption in its two forms. One searches an argument list passed in, and a
 * table of cases pins down what counts as a match. The other takes the option alone and runs
 * against the test process itself, where it must find nothing.
 */
#include "framework/core/PluginCliHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace MARIVANE_UNITY_ID
{

TEST (CommandLineTest, FindsOptionsAsAnArgumentList)
{
    struct Case
    {
        juce::StringArray parameters;
        const char* option;
        bool expected;
        const char* label;
    };
    // An option matches a whole argument or the part before an equals sign, so "--unit-tests=all"
    // counts while "--unit-testsX" and "--unit" do not. The searched text must itself begin with a
    // dash: a leading space, an empty text or different case makes the answer false.
    const Case cases[] = {
        { { "--unit-tests" }, "--unit-tests", true, "the option alone" },
        { { "file.wav", "--unit-tests", "--other" }, "--unit-tests", true, "among other arguments" },
        { { "--unit-tests=all" }, "--unit-tests", true, "long option with a value" },
        { { "--unit-testsX" }, "--unit-tests", false, "a longer option is another option" },
        { { "--unit" }, "--unit-tests", false, "a prefix is not the option" },
        { { "unit-tests" }, "--unit-tests", false, "a plain argument is not an option" },
        { {}, "--unit-tests", false, "no parameters (inside a host)" },
        { { "-v" }, "-v", true, "short option" },
        { { "-x", "-v" }, "-v", true, "short option after another" },
        { { "--unit-tests" }, "unit-tests", false, "a text without dash is never an option" },
        { { "--unit-tests" }, "", false, "empty option" },
        { { "--unit-tests" }, " --unit-tests", false, "untrimmed option" },
        { { "--UNIT-TESTS" }, "--unit-tests", false, "options are case-sensitive" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (hasCommandLineOption (c.option, c.parameters), c.expected);
    }
}

TEST (CommandLineTest, ProcessWithoutApplicationHasNoOptions)
{
    // A test executable, like a plug-in inside a host, has no JUCE application whose command line
    // could be read: every option reads as absent.
    EXPECT_TRUE (juce::JUCEApplicationBase::getCommandLineParameterArray().isEmpty());
    EXPECT_FALSE (hasCommandLineOption ("--unit-tests"));
    EXPECT_FALSE (hasCommandLineOption ("--gtest_filter"));
}
} // namespace MARIVANE_UNITY_ID
