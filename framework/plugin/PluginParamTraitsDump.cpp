// The parameter-traits dump: a one-line JSON inventory of every store parameter and of what the host
// sees of it, for build and test tooling (started by the standalone's "--dump-param-traits").

#include "framework/core/PluginFiles.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "framework/plugin/PluginJsonValues.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace
{
constexpr int traitsFormatVersion = 1;
// Decimal places of JUCE's JSON writer for doubles.
constexpr int jsonMaxDecimalPlaces = 15;
constexpr const char* traitsFileSuffix = "-param-traits.json";

// Sends the line to the installed JUCE logger, or to stderr when there is none, so a command-line
// run without a logger still reports to the terminal.
void logLine (const juce::String& line)
{
    if (juce::Logger::getCurrentLogger() != nullptr)
        juce::Logger::writeToLog (line);
    else
        std::cerr << line << std::endl;
}

/** A float as the JSON number of its shortest decimal form (0.01f is written 0.01, not
    0.009999999776482582); non-finite values as the texts "nan", "inf" and "-inf". */
juce::var floatToJson (float value)
{
    // Non-finite values leave first: std::to_chars would write them as text that strtod reads back
    // as a non-finite double, which is no JSON number.
    if (! std::isfinite (value))
        return toJsonNumber (value);

    // std::to_chars writes no terminator. The zeroed buffer and the end bound one short of its
    // size leave a closing null for strtod.
    char text[64] = {};
    const auto result = std::to_chars (std::begin (text), std::end (text) - 1, value);
    // Without a decimal form the float is widened as it is, so the entry still holds a number.
    if (result.ec != std::errc())
        return static_cast<double> (value);
    return std::strtod (text, nullptr);
}

// Formats the local date and time fields with milliseconds; a zero UTC offset is written as Z.
juce::String isoTimestamp (const juce::Time& now)
{
    // Milliseconds are folded into the seconds so that one field prints both: 7 s and 45 ms give
    // 7.045, which a width of 6 pads to "07.045".
    const double seconds = now.getSeconds() + now.getMilliseconds() / 1000.0;
    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f",
                                         now.getYear(),
                                         now.getMonth() + 1,
                                         now.getDayOfMonth(),
                                         now.getHours(),
                                         now.getMinutes(),
                                         seconds);
    const int offsetMinutes = now.getUTCOffsetSeconds() / 60;
    if (offsetMinutes == 0)
        return text + "Z";
    return text + juce::String::formatted ("%+03d:%02d", offsetMinutes / 60, std::abs (offsetMinutes % 60));
}

// Turns the path option into a file: an empty path means the default name in the working
// directory, and a relative path is resolved against that directory.
juce::File traitsFile (const juce::String& path)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (path.isEmpty())
        return cwd.getChildFile (juce::String (PluginIdentity::pluginShortName) + traitsFileSuffix);
    // juce::File expects a full path, so only text that starts at the root or the home folder goes
    // to it directly.
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);
    return cwd.getChildFile (path);
}

// Builds the JSON object for the float at store index i. The first properties come from the store
// and exist for each index; the rest need a parameter object and are left out when the processor
// has none.
juce::var floatEntry (const PluginAudioProcessor& processor, const PluginParams& store, int i)
{
    auto* entry = new juce::DynamicObject();
    // The var takes a reference to the new object at once, so both return paths hand it on without
    // a leak, and the raw pointer stays valid while result lives.
    juce::var result (entry);
    auto* parameter = processor.getFloatParameter (i);
    entry->setProperty ("index", i);
    entry->setProperty ("supported", parameter != nullptr);
    entry->setProperty ("latency", store.isLatencyFloat (i));
    entry->setProperty ("latencyDeferred", store.isDeferredLatencyFloat (i));
    // The store's own copy of the value; "currentValue" further down is read from the parameter,
    // so a reader of the dump can compare the two.
    entry->setProperty ("cachedValue", floatToJson (store.getFloat (i)));
    if (parameter == nullptr)
        return result;

    const auto& range = parameter->getNormalisableRange();
    const int category = static_cast<int> (parameter->getCategory());
    entry->setProperty ("id", juce::String::fromUTF8 (PluginParams::getFloatId (i)));
    entry->setProperty ("name", juce::String::fromUTF8 (PluginParams::getFloatName (i)));
    entry->setProperty ("label", juce::String::fromUTF8 (PluginParams::getFloatLabel (i)));
    entry->setProperty ("description", juce::String::fromUTF8 (PluginParams::getFloatDescription (i)));
    // The default is held as a proportion from 0 to 1 and goes through the parameter's range to
    // become a real value: on a linear range of 0 to 10, a proportion of 0.25 is written as 2.5.
    entry->setProperty ("defaultValue",
                        floatToJson (parameter->convertFrom0to1 (pluginDefaultProportion (*parameter))));
    entry->setProperty ("currentValue", floatToJson (parameter->get()));
    entry->setProperty ("parameterMin", floatToJson (range.start));
    entry->setProperty ("parameterMax", floatToJson (range.end));
    entry->setProperty ("parameterInterval", floatToJson (range.interval));
    entry->setProperty ("parameterSkew", floatToJson (range.skew));
    entry->setProperty ("parameterSymmetricSkew", range.symmetricSkew);
    entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
    entry->setProperty ("parameterMeta", parameter->isMetaParameter());
    // The category is written as a number and again as a name, so a reader need not know JUCE's
    // enum values.
    entry->setProperty ("parameterCategory", category);
    entry->setProperty (
        "parameterCategoryName",
        getParameterCategoryName (static_cast<juce::AudioProcessorParameter::Category> (category)));
    entry->setProperty ("parameterMeterCategory",
                        PluginAudioParameterState::isMeterCategory (parameter->getCategory()));
    return result;
}

// Same two stages as floatEntry, with whole-number limits and without interval, skew, label and
// category.
juce::var intEntry (const PluginAudioProcessor& processor, const PluginParams& store, int i)
{
    auto* entry = new juce::DynamicObject();
    juce::var result (entry);
    auto* parameter = processor.getIntParameter (i);
    entry->setProperty ("index", i);
    entry->setProperty ("supported", parameter != nullptr);
    entry->setProperty ("latency", store.isLatencyInt (i));
    entry->setProperty ("latencyDeferred", store.isDeferredLatencyInt (i));
    entry->setProperty ("cachedValue", store.getInt (i));
    if (parameter == nullptr)
        return result;

    entry->setProperty ("id", juce::String::fromUTF8 (PluginParams::getIntId (i)));
    entry->setProperty ("name", juce::String::fromUTF8 (PluginParams::getIntName (i)));
    entry->setProperty ("description", juce::String::fromUTF8 (PluginParams::getIntDescription (i)));
    // The conversion returns a float, so it is rounded rather than truncated: 2.9999998 has to
    // become 3, not 2.
    entry->setProperty ("defaultValue",
                        juce::roundToInt (parameter->convertFrom0to1 (pluginDefaultProportion (*parameter))));
    entry->setProperty ("currentValue", parameter->get());
    entry->setProperty ("parameterMin", parameter->getRange().getStart());
    entry->setProperty ("parameterMax", parameter->getRange().getEnd());
    entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
    entry->setProperty ("parameterMeta", parameter->isMetaParameter());
    return result;
}

// Same two stages as floatEntry; a bool has no range, so neither limits nor an interval are
// written.
juce::var boolEntry (const PluginAudioProcessor& processor, const PluginParams& store, int i)
{
    auto* entry = new juce::DynamicObject();
    juce::var result (entry);
    auto* parameter = processor.getBoolParameter (i);
    entry->setProperty ("index", i);
    entry->setProperty ("supported", parameter != nullptr);
    entry->setProperty ("latency", store.isLatencyBool (i));
    entry->setProperty ("latencyDeferred", store.isDeferredLatencyBool (i));
    entry->setProperty ("cachedValue", store.getBool (i));
    if (parameter == nullptr)
        return result;

    entry->setProperty ("id", juce::String::fromUTF8 (PluginParams::getBoolId (i)));
    entry->setProperty ("name", juce::String::fromUTF8 (PluginParams::getBoolName (i)));
    entry->setProperty ("label", juce::String::fromUTF8 (PluginParams::getBoolLabel (i)));
    entry->setProperty ("description", juce::String::fromUTF8 (PluginParams::getBoolDescription (i)));
    // The default proportion is turned into a JSON boolean: 1.0 is written as true and 0.0 as
    // false.
    entry->setProperty ("defaultValue", pluginDefaultProportion (*parameter) > 0.5f);
    entry->setProperty ("currentValue", parameter->get());
    entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
    entry->setProperty ("parameterMeta", parameter->isMetaParameter());
    return result;
}

// Calls makeEntry for the indices 0 to count - 1 and returns the entries as an array in that
// order, so the array position equals the store index. supportedCount is overwritten, not added
// to.
template <typename MakeEntry>
juce::var entries (int count, int& supportedCount, MakeEntry&& makeEntry)
{
    juce::Array<juce::var> list;
    supportedCount = 0;
    for (int i = 0; i < count; ++i)
    {
        auto entry = makeEntry (i);
        // The count is taken from the finished entry, so it agrees with the flags in the file. The
        // flag has to be read before the entry is moved into the list.
        if (static_cast<bool> (entry["supported"]))
            ++supportedCount;
        list.add (std::move (entry));
    }
    return list;
}
} // namespace

// Resolves the target, makes its folder, collects the entries, then writes the document. Returns
// false, with the reason logged, when the folder or the file cannot be written.
bool PluginAudioProcessor::dumpParamTraits (PluginAudioProcessor& processor,
                                            const PluginParams& store,
                                            const juce::String& path)
{
    const auto file = traitsFile (path);

    const auto directory = file.getParentDirectory();
    // The folder is dealt with before the entries are collected, so an unusable output path ends
    // the run early.
    if (directory.getFullPathName().isNotEmpty() && ! directory.isDirectory())
    {
        const auto created = directory.createDirectory();
        if (created.failed())
        {
            logLine ("Failed to create parameter trait output directory: " + directory.getFullPathName());
            logLine (created.getErrorMessage());
            return false;
        }
    }

    int floatSupported = 0;
    int intSupported = 0;
    int boolSupported = 0;
    // Each call fills its supported count through the reference, so all three have to run before
    // the document below reads the counts.
    auto floats = entries (
        PluginParams::numFloats, floatSupported, [&] (int i) { return floatEntry (processor, store, i); });
    auto ints =
        entries (PluginParams::numInts, intSupported, [&] (int i) { return intEntry (processor, store, i); });
    auto bools = entries (
        PluginParams::numBools, boolSupported, [&] (int i) { return boolEntry (processor, store, i); });

    auto* document = new juce::DynamicObject();
    // root owns the document from here on; the raw pointer is just a shorter way to set its
    // properties.
    juce::var root (document);
    document->setProperty ("version", traitsFormatVersion);
    document->setProperty ("pluginName", PluginIdentity::pluginName);
    document->setProperty ("pluginShortName", PluginIdentity::pluginShortName);
    document->setProperty ("generatedAtUtc", isoTimestamp (juce::Time::getCurrentTime()));
    // The enum count is the length of the array beside it, unsupported entries included; the
    // supported count can be smaller.
    document->setProperty ("floatEnumCount", PluginParams::numFloats);
    document->setProperty ("floatSupportedCount", floatSupported);
    document->setProperty ("floatParams", floats);
    document->setProperty ("intEnumCount", PluginParams::numInts);
    document->setProperty ("intSupportedCount", intSupported);
    document->setProperty ("intParams", ints);
    document->setProperty ("boolEnumCount", PluginParams::numBools);
    document->setProperty ("boolSupportedCount", boolSupported);
    document->setProperty ("boolParams", bools);

    // The true asks for the whole JSON on one line; the added newline ends that line.
    const auto text = juce::JSON::toString (root, true, jsonMaxDecimalPlaces) + "\n";

    // Written to a replacement file beside the target and renamed over it once complete, so a failed
    // or killed dump never leaves a half-written file in place of a good one (nor a leftover that the
    // next start does not remove); a folder is never replaced.
    PluginReplacementFile replacement (file);
    bool written = false;
    {
        // The inner scope closes the stream before commit() moves the file into place. The text is
        // UTF-8 without a byte order mark, and its closing newline becomes CR LF.
        juce::FileOutputStream out (replacement.getFile());
        written = out.openedOk() && out.writeText (text, false, false, "\r\n");
        out.flush();
        // Buffered data may fail only when it reaches the disk, so the status is checked again
        // after the flush.
        written = written && out.getStatus().wasOk();
    }
    // The short-circuit keeps commit() from running after a failed write.
    if (! written || ! replacement.commit())
    {
        logLine ("Failed to write parameter traits to file: " + file.getFullPathName());
        return false;
    }

    logLine ("Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}
