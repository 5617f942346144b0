/*
 * Finds options in argument lists and turns the paths they carry into files or path lists. The
 * process-wide queries fetch JUCE's parameter array and end in the same search as the calls that
 * bring their own list, so one matching rule serves them all. Path collection builds on that
 * search, then reads an optional JSON list through PluginJsonReader. Apart from the cached
 * test-run answer, nothing is kept between calls.
 */
#include "framework/core/PluginCliHelpers.h"

#include "framework/core/PluginJsonReader.h"

#include <juce_events/juce_events.h>

namespace
{
bool isOption (const juce::String& argument, const juce::String& option)
{
    // The "=" belongs to the prefix so that a longer name does not match: "--toy" accepts
    // "--toy=a" but not "--toys=a".
    return argument == option || argument.startsWith (option + "=");
}

juce::String optionValue (const juce::String& argument)
{
    // Only the first "=" splits, so "--out=a=b" gives "a=b"; without one, JUCE returns empty text.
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

bool isUnitTestRun()
{
    // The first call settles the answer for the life of the process; the static's initialisation
    // is thread-safe.
    static const bool unitTests = hasCommandLineOption ("--unit-tests");
    return unitTests;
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

juce::StringArray collectCliPaths (const juce::ArgumentList& args,
                                   const juce::String& option,
                                   const juce::String& listOption,
                                   juce::String& error)
{
    error.clear();
    juce::StringArray paths;
    // Both sources pass through this filter, so a repeat keeps its first position: options a and b
    // with the list ["b", "c"] give a, b, c.
    const auto add = [&paths] (const juce::String& path) {
        if (path.isNotEmpty() && ! paths.contains (path))
            paths.add (path);
    };

    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            add (optionValue (argument.text));

    if (! hasCliOption (args, listOption))
        return paths;

    // A bare list option has an empty value, which resolves to the working directory and so fails
    // below as a folder.
    const auto listFile = resolveCliPath (getCliOptionValue (args, listOption));
    std::string text;
    // A missing or unreadable list is an error: silently checking fewer files would look like success.
    if (listFile.isDirectory() ||
        PluginJsonReader::readFile (listFile, PluginJsonReader::Limits {}.maximumBytes, text).failed())
    {
        error = "Failed to read " + listOption + " list: " + listFile.getFullPathName();
        return paths;
    }

    juce::var document;
    if (PluginJsonReader::parse (text, document).failed())
        return paths;

    if (const auto* array = document.getArray())
    {
        for (const auto& element : *array)
            if (element.isString())
                add (element.toString());
    }
    else if (auto* object = document.getDynamicObject())
    {
        // Only the keys count as paths: {"a.wav": 1} adds "a.wav" whatever its value.
        for (const auto& property : object->getProperties())
            add (property.name.toString());
    }
    return paths;
}
