#include "framework/core/PluginCommandLine.h"

#include <juce_events/juce_events.h>

bool hasCommandLineOption (const juce::String& option, const juce::StringArray& parameters)
{
    // ArgumentList only recognises texts that look like options ("-x" or "--long"); anything else
    // would trip its assertions and could match a plain argument.
    if (! option.startsWithChar ('-') || option.trim() != option || option.containsChar ('='))
        return false;

    const juce::ArgumentList arguments ("", parameters);
    return arguments.containsOption (option);
}

bool hasCommandLineOption (const juce::String& option)
{
    return hasCommandLineOption (option, juce::JUCEApplicationBase::getCommandLineParameterArray());
}
