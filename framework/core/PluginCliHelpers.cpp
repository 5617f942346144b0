#include "framework/core/PluginCliHelpers.h"

#include <juce_events/juce_events.h>

namespace
{
bool isOption (const juce::String& argument, const juce::String& option)
{
    return argument == option || argument.startsWith (option + "=");
}

juce::String optionValue (const juce::String& argument)
{
    return argument.fromFirstOccurrenceOf ("=", false, false);
}
} // namespace

juce::ArgumentList getProcessCliArguments()
{
    return juce::ArgumentList (juce::String(), juce::JUCEApplicationBase::getCommandLineParameterArray());
}

bool hasCommandLineOption (const juce::String& option, const juce::StringArray& parameters)
{
    // Only texts that look like options ("-x" or "--long") are looked for: anything else could match
    // a plain argument such as a file name.
    if (! option.startsWithChar ('-') || option.trim() != option || option.containsChar ('='))
        return false;
    return hasCliOption (juce::ArgumentList (juce::String(), parameters), option);
}

bool hasCommandLineOption (const juce::String& option)
{
    return hasCommandLineOption (option, juce::JUCEApplicationBase::getCommandLineParameterArray());
}

bool hasCliOption (const juce::ArgumentList& args, const juce::String& option)
{
    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            return true;
    return false;
}

juce::String getCliOptionValue (const juce::ArgumentList& args, const juce::String& option)
{
    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            return optionValue (argument.text);
    return {};
}

juce::File resolveCliPath (const juce::String& path)
{
    // getChildFile keeps paths starting with "/" or "~" as they are and resolves the rest.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
