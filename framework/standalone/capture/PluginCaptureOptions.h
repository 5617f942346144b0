#pragma once

/** The capture options of a capture run, read from the process command line. Option syntax is the
    framework's (PluginCliHelpers.h): "--name=value" in one argument; a flag counts when the text
    before the first "=" is its name. Paths are absolute or relative to the working directory. [any] */

#include <juce_core/juce_core.h>

#include <array>
#include <string>

/** Capture streams: the editor's frame in up to five layouts, each its own video file. */
enum class CaptureType
{
    normal = 0,
    hd720 = 1,
    rdaLandscape = 2,
    rdaSquare = 3,
    rdaVertical = 4
};

struct PluginCaptureOptions
{
    static constexpr int numStreams = 5;

    std::string inputPath;     ///< "--inputPath": the main input audio file
    std::string sidechainPath; ///< "--sidechainPath": optional sidechain file
    std::string outputPath;    ///< "--outputPath": WAV file of the processed audio
    std::string exportPath;    ///< "--exportPath": target of the product's "export" word
    std::string backgroundDir; ///< "--backgroundDir": numbered background images
    int backgroundFrameCount = 0;
    bool video = true;       ///< "--novideo" clears it: frames are rendered at all
    bool videoWrite = true;  ///< "--novideo-write" clears it: frames go to the encoders
    bool screenshot = false; ///< "--screenshot": the first frame is also saved as PNG
    std::array<bool, numStreams> streams { true, false, false, false, false };

    /** Resets every member to its default, then reads the options from `args`. [any] */
    void parse (const juce::ArgumentList& args);
    /** Enables stream `format` (0..4) and disables stream 0; other streams stay as they are. [any] */
    void setOutputFormat (int format);

    /** True for the name of an option read here or of the options that start a capture ("--capture",
        "--captureName"), such as "--inputPath" (without "=" or value). [any] */
    [[nodiscard]] static bool isOptionName (const juce::String& name);
};
