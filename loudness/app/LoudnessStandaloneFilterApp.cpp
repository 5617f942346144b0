/*
 * Fills in the product's side of the standalone start-up: usage text, headless modes, preset
 * options, window set-up, trait dump and capture. The modes that can take the place of the window
 * share one contract: true means the mode ran and left its status in exitCode, false lets start-up
 * go on. Preset options pass from applyPresetOptions, which looks at the process's command line,
 * to applyPresetOptionsTo, which works from its arguments. The two window hooks use the window
 * member and test it for null first. The function at the end gives JUCE the application object.
 */
#include "loudness/app/LoudnessStandaloneFilterApp.h"

#include "loudness/app/LoudnessCapture.h"
#include "loudness/app/LoudnessUnitTests.h"
#include "loudness/files/LoudnessFileCheckCli.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessState.h"

#include <iostream>

// Begins with a space because printUsage joins it directly to the application name.
juce::String LoudnessStandaloneFilterApp::productUsageText()
{
    return " standalone CLI\n"
           "\n"
           "Usage:\n"
           "  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"
           "\n"
           "Options:\n"
           "  --help               Show this help and exit.\n"
           "  --resetParams        Reset parameters after loading the remembered standalone state.\n"
           "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
           "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
           "  --capture, --captureName=<name>\n"
           "                       Record a scripted capture: --inputPath=<file> is processed offline into\n"
           "                       --outputPath=<wav> while the editor is recorded to video through ffmpeg\n"
           "                       into $ZEM_TEMP_RUN (or the working directory); --measurementsPath=<csv>,\n"
           "                       --novideo, --novideo-write, --screenshot, --720p, --rda-landscape,\n"
           "                       --rda-square, --rda-vertical, --normal, --nolimiting, "
           "--capturePreset=<name>;\n"
           "                       --<parameter id>=value[,start[,end]] automates a parameter.\n"
           "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

// No separator is added between the parts: the unit-test text, for one, opens with its own empty
// line.
juce::String LoudnessStandaloneFilterApp::printUsage()
{
    // Usage texts of further command-line modes are appended here, each ending with a line feed.
    return getApplicationName() + productUsageText() + LoudnessFileCheckCli::helpText() +
           LoudnessUnitTests::helpText();
}

// Returns true on both paths, so a failed capture ends the program with exit code 1 and does not
// fall through to opening the window.
bool LoudnessStandaloneFilterApp::runCapture (const juce::ArgumentList& args, int& exitCode)
{
    // juce::ArgumentList keeps the executable name apart from the arguments, so this list has the
    // form the capture's constructor expects, without the program path.
    juce::StringArray texts;
    for (const auto& argument : args.arguments)
        texts.add (argument.text);
    // Checked before the capture object exists, so nothing has been opened or written when it
    // fails. A DISPLAY that is set but empty counts as not set.
    if (! hasCliOption (args, "--novideo") &&
        juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cerr << "Capture needs an X11 display for its video frames (DISPLAY is not set); use --novideo "
                     "for audio only."
                  << std::endl;
        exitCode = 1;
        return true;
    }
    desktopUsed = true;
    juce::String error;
    {
        // The inner scope destroys the capture, with its window and editor, before the result is
        // reported. The error text is kept outside the scope because it has to outlive the
        // capture.
        LoudnessCapture capture (texts);
        error = capture.run();
    }
    if (error.isNotEmpty())
        std::cerr << error << std::endl;
    exitCode = error.isEmpty() ? 0 : 1;
    return true;
}

// Besides the two handlers this installs the editor's content factory, because
// LoudnessUnitTests::runIfRequested declines a run with "--test-window" and leaves the tests to
// the editor that opens afterwards.
void LoudnessStandaloneFilterApp::registerStandaloneOptionHandlers (StandaloneOptionRegistry& registry)
{
    // Dispatch point of the product's headless command-line modes: each handler checks for its own
    // option and returns true (with the exit code set) when it ran. They run after "--help" and
    // before the traits dump, the capture and any window or audio device.
    registry.add (&LoudnessFileCheckCli::runIfRequested);
    registry.add (&LoudnessUnitTests::runIfRequested);
    // An editor opened in a unit-test run shows the test window (the headless handler above normally
    // runs the tests before any window exists).
    LoudnessAudioProcessorEditor::setUnitTestContentFactory (&LoudnessUnitTests::makeEditorContent);
}

// The switch is looked up here and handed on as a plain flag, so applyPresetOptionsTo can be
// called with a chosen value whatever the process was started with.
juce::String LoudnessStandaloneFilterApp::applyPresetOptions (juce::AudioProcessor* processor,
                                                              const StandaloneOptions& options)
{
    return applyPresetOptionsTo (processor, options, hasCommandLineOption ("--resetParams"));
}

juce::String LoudnessStandaloneFilterApp::applyPresetOptionsTo (juce::AudioProcessor* processor,
                                                                const StandaloneOptions& options,
                                                                bool resetParams)
{
    // The cast gives null for a null processor as well as for one of another type; both end here
    // with an error text, before any parameter is reset or preset file touched.
    auto* loudnessProcessor = dynamic_cast<LoudnessAudioProcessor*> (processor);
    if (loudnessProcessor == nullptr)
        return "Failed to access the standalone processor.\n";

    // Must come before the preset step: a file given with "--loadPreset" is then applied over the
    // defaults, and "--savePreset" stores the result. In the other order the reset would wipe the
    // loaded preset.
    if (resetParams)
        loudnessProcessor->getEngine().resetParameters (true, true, true);

    return applyStatePresetOptions (processor, options, getStateFileLimits());
}

// Takes the limits from the state serialization so that state files on the command line and host
// states share one source.
PluginStateValues::XmlLimits LoudnessStandaloneFilterApp::getStateFileLimits()
{
    return LoudnessStateSerialization::getStateLimits();
}

// The "--test" changes are skipped when there is no window or no holder, but the framework's
// configuration runs in either case.
void LoudnessStandaloneFilterApp::configureWindow (const juce::ArgumentList& args)
{
    if (hasCommandLineOption ("--test") && window != nullptr)
        if (auto* holder = window->getPluginHolder())
        {
            // Detaching comes first, so switching the input mute off on the next line cannot let
            // live input reach the plug-in.
            holder->stopPlaying();
            holder->getMuteInputValue().setValue (false);
            window->getOptionsButton().setVisible (false);
        }
    PluginStandaloneFilterApp::configureWindow (args);
}

// The title bar update applies to normal starts too; the report line after it is for "--test"
// alone. Without an active editor of the product's type the update is skipped.
void LoudnessStandaloneFilterApp::windowShown (const juce::ArgumentList&)
{
    if (window == nullptr)
        return;
    // A window that opens in mini mode shows no title and no minimise or maximise button.
    if (auto* holder = window->getPluginHolder(); holder != nullptr && holder->processor != nullptr)
        if (auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (holder->processor->getActiveEditor()))
            editor->updateWindowTitleBar();
    if (! hasCommandLineOption ("--test"))
        return;
    const auto bounds = window->getScreenBounds();
    // Stays 0,0,0,0 when no primary display is found, so the printed line keeps its format.
    juce::Rectangle<int> area;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    juce::String device = "none";
    if (auto* holder = window->getPluginHolder())
        if (auto* current = holder->deviceManager.getCurrentAudioDevice())
            device = current->getName();
    // std::endl flushes the stream, so a script reading through a pipe gets the line while the
    // program keeps running.
    std::cout << "window shown: x=" << bounds.getX() << " y=" << bounds.getY()
              << " width=" << bounds.getWidth() << " height=" << bounds.getHeight()
              << " display=" << area.getX() << "," << area.getY() << "," << area.getWidth() << ","
              << area.getHeight() << " audio device=" << device << std::endl;
}

// Returns true even when writing failed: the mode was requested and has run, and only exitCode
// tells the outcome.
bool LoudnessStandaloneFilterApp::dumpParameterTraits (const juce::ArgumentList& args, int& exitCode)
{
    if (! hasCliOption (args, "--dump-param-traits"))
        return false;

    const auto path = getCliOptionValue (args, "--dump-param-traits-path");
    // The dump builds a processor of its own, which lives until this function returns, because no
    // window has created one at this point of start-up.
    LoudnessAudioProcessor processor (LoudnessAudioProcessor::processorIdentifier);
    // A dump that could not be written exits 1, so scripts never take a missing file for success.
    exitCode = processor.dumpParamTraits (path) ? 0 : 1;
    return true;
}

// JUCE's start-up code calls this function by its name and takes ownership of the returned object,
// so the name and signature must stay as they are.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}
