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

juce::StringArray
collectCliPaths (const juce::ArgumentList& args, const juce::String& option, const juce::String& listOption)
{
    juce::StringArray paths;
    const auto addPath = [&paths] (const juce::String& path) {
        if (path.isNotEmpty() && ! paths.contains (path))
            paths.add (path);
    };

    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            addPath (optionValue (argument.text));

    if (hasCliOption (args, listOption))
    {
        const auto listFile = resolveCliPath (getCliOptionValue (args, listOption));
        juce::var list;
        if (! listFile.existsAsFile() || juce::JSON::parse (listFile.loadFileAsString(), list).failed())
            return paths;

        if (const auto* array = list.getArray())
        {
            for (const auto& entry : *array)
                if (entry.isString())
                    addPath (entry.toString());
        }
        else if (auto* object = list.getDynamicObject())
        {
            for (const auto& property : object->getProperties())
                addPath (property.name.toString());
        }
    }
    return paths;
}
