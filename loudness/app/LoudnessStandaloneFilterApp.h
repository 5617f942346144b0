#pragma once

/** The product's standalone application: the framework's application with the product's usage
    text, its own parameter-traits dump and the product's command-line modes.

    Start-up order (see PluginStandaloneFilterApp::initialise): "--help", then the command-line modes
    registered in registerStandaloneOptionHandlers, then "--dump-param-traits", then the window. All of
    this runs on the message thread, and everything before the window runs without a display.
*/

#include "framework/standalone/PluginStandaloneFilterApp.h"

class LoudnessStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    LoudnessStandaloneFilterApp() = default;

    /** The product name followed by the product usage text (and the usage of every command-line mode
        the product adds). */
    juce::String printUsage() override;

    /** "--dump-param-traits": writes the traits of a LoudnessAudioProcessor to
        "--dump-param-traits-path=" (or the default path). Exit code 0 when written, 1 when not (the
        writer logs its own success or failure line). */
    bool dumpParameterTraits (const juce::ArgumentList& args, int& exitCode) override;

    /** "--resetParams" (in the process's command line) first: the engine's parameters go back to
        their defaults after the remembered state was restored; then the framework's "--loadPreset"
        and "--savePreset". Errors end with a line feed. */
    juce::String applyPresetOptions (juce::AudioProcessor* processor,
                                     const StandaloneOptions& options) override;

    /** The limits of a host state of the product. */
    PluginStateValues::XmlLimits getStateFileLimits() override;

    /** The preset step on a given processor and arguments (applyPresetOptions runs it with the
        process's "--resetParams"). */
    juce::String applyPresetOptionsTo (juce::AudioProcessor* processor,
                                       const StandaloneOptions& options,
                                       bool resetParams);

    /** With "--test" (automated runs): the plug-in is detached from the device player so it hears and
        plays nothing, the input mute switch is off (written as "shouldMuteInput" false at the end) and
        the Options button is hidden; then the framework's configuration. */
    void configureWindow (const juce::ArgumentList& args) override;

    /** With "--test": one line on standard output once the window is on screen, for the scripts that
        drive the program: "window shown: x=<x> y=<y> width=<w> height=<h> display=<x>,<y>,<w>,<h>
        audio device=<name or none>". */
    void windowShown (const juce::ArgumentList& args) override;

    /** "--capture" or "--captureName": runs one LoudnessCapture (the editor off-screen, the input file
        processed offline, videos, processed audio and the measurement log). Exit code 0 when the run
        succeeded; otherwise its message on standard error and exit code 1. */
    bool runCapture (const juce::ArgumentList& args, int& exitCode) override;

    /** Command-line modes of the product that run without a window. */
    void registerStandaloneOptionHandlers (StandaloneOptionRegistry& registry) override;

    /** The product's usage text after the application name. */
    static juce::String productUsageText();
};
