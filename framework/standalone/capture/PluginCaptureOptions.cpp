/*
 * Turns the command line into the settings of one capture run and decides which layouts are
 * recorded. setOutputFormat has to follow parse, because parse puts every member, the streams
 * included, back to its default.
 */
#include "framework/standalone/capture/PluginCaptureOptions.h"

#include "framework/core/PluginCliHelpers.h"

void PluginCaptureOptions::parse (const juce::ArgumentList& args)
{
    *this = PluginCaptureOptions();
    inputPath = getCliOptionValue (args, "--inputPath").toStdString();
    sidechainPath = getCliOptionValue (args, "--sidechainPath").toStdString();
    outputPath = getCliOptionValue (args, "--outputPath").toStdString();
    exportPath = getCliOptionValue (args, "--exportPath").toStdString();
    backgroundDir = getCliOptionValue (args, "--backgroundDir").toStdString();
    // Text without a leading number reads as 0.
    backgroundFrameCount = getCliOptionValue (args, "--backgroundFrameCount").getIntValue();
    video = ! hasCliOption (args, "--novideo");
    videoWrite = ! hasCliOption (args, "--novideo-write");
    screenshot = hasCliOption (args, "--screenshot");
}

void PluginCaptureOptions::setOutputFormat (int format)
{
    if (format < 0 || format >= numStreams)
        return;
    // Stream 0 is cleared before the chosen one is set, so format 0 leaves it enabled, while
    // format 3 leaves stream 0 off and stream 3 on.
    streams[0] = false;
    streams[(size_t) format] = true;
}

bool PluginCaptureOptions::isOptionName (const juce::String& name)
{
    static const juce::StringArray names {
        "--capture",    "--captureName",   "--inputPath",     "--sidechainPath",
        "--outputPath", "--exportPath",    "--backgroundDir", "--backgroundFrameCount",
        "--novideo",    "--novideo-write", "--screenshot"
    };
    return names.contains (name);
}
