#pragma once

#include <juce_core/juce_core.h>

/** True when the process's command-line parameters, as JUCE's application base reports them and
    parsed as a `juce::ArgumentList`, contain the option (such as "--unit-tests"). Inside a plug-in
    host the module has no command-line parameters, so the answer there is always false. An option
    text that does not start with "-" is never found. No side effects. [any] */
[[nodiscard]] bool hasCommandLineOption (const juce::String& option);

/** The same test on a given parameter list (without the executable), for callers that hold their
    own arguments. [any] */
[[nodiscard]] bool hasCommandLineOption (const juce::String& option, const juce::StringArray& parameters);
