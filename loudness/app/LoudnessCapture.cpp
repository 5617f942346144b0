/*
 * Runs the loudness processor as a command-line capture: an input file goes through the engine
 * block by block while a script changes parameters and issues commands, and the editor is rendered
 * into video frames or screenshots. Construction reads the options, and run() then checks them,
 * sets the starting parameters, opens the editor and hands over to processCaptureFile. There,
 * script commands arrive through handleRange and frames through renderFrame. The state that ties
 * these together is the editor pointer, which is null outside a run, the error text, and two
 * flags: framesFailed stops the run at the next block, and logWritten tells whether a log still
 * has to be written at the end.
 */
#include "loudness/app/LoudnessCapture.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/PluginFiles.h"
#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/LoudnessOptimizationState.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/presets/LoudnessPresetBrowser.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/measurement/Ebur128State.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace LoudnessCaptureDetail
{
/** The playback state of a running transport (the engine's "playing"). */
constexpr int playbackStatePlaying = 3;
/** Smallest block the engine processes. */
constexpr int minimumBlockSize = 32;

// Turns decibels into linear gain: -20 dB gives 0.1 and 0 dB gives 1. Non-finite input bypasses
// pow: minus infinity (silence) and NaN both give 0, because neither is greater than zero, while
// plus infinity stays infinite.
float decibelsToGain (float decibels) noexcept
{
    return std::isfinite (decibels) ? std::pow (10.0f, decibels / 20.0f)
                                    : (decibels > 0.0f ? decibels : 0.0f);
}

juce::StringArray processArguments()
{
    juce::StringArray list;
    for (const auto& argument : getProcessCliArguments().arguments)
        list.add (argument.text);
    return list;
}
} // namespace LoudnessCaptureDetail

// Delegates with the process's own command line. The other constructor takes the argument texts
// directly, so a capture can also be built from a list that did not come from the process.
LoudnessCapture::LoudnessCapture() : LoudnessCapture (LoudnessCaptureDetail::processArguments()) {}

// The processor base is built first, then the capture base, then the player, which attaches to
// this object and therefore needs both bases complete. setUp() comes last because it uses the
// engine and the parsed arguments.
LoudnessCapture::LoudnessCapture (const juce::StringArray& argumentTexts)
    : LoudnessAudioProcessor(),
      PluginCapture ("ZEM Marivane", argumentTexts),
      player (LoudnessAudioFilePlayer::attach (*this))
{
    LoudnessAudioProcessorEditor::install (*this);
    // The run's window is off screen: its editor paints the component layer only into the frames.
    setEditorFactory ([] (LoudnessAudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new LoudnessAudioProcessorEditor (processor,
                                                 LoudnessAudioProcessorEditor::Content::captureControls);
    });
    setUp();
}

LoudnessCapture::~LoudnessCapture()
{
    // Done in this destructor's body, while the members still exist and virtual calls still reach
    // this class's overrides; in a base destructor neither would hold.
    closeWindow();
    captureOutput.closeWriters();
}

// Only this product's own editor type has prepareToClose; the cast yields null for any other
// editor, which is then left alone.
void LoudnessCapture::editorClosing (juce::AudioProcessorEditor& editor)
{
    if (auto* ours = dynamic_cast<LoudnessAudioProcessorEditor*> (&editor))
        ours->prepareToClose();
}

// Reads the product's options into members and into the shared options. The order matters:
// configure() and the video test come after the options are complete.
void LoudnessCapture::setUp()
{
    // The meters measure every block: a rate they cannot measure is no rate for a capture either.
    setSupportedSampleRates ((double) Ebur128State::minSampleRate, (double) Ebur128State::maxSampleRate);
    // A rate of zero or below is raised to 1 Hz here. The real rate is set when the input file is
    // opened.
    getEngine().setSampleRate (std::max (PluginCapture::getSampleRate(), 1.0f));
    getEngine().setPlaybackState (LoudnessCaptureDetail::playbackStatePlaying);
    addAutomationParameters (*this, {});

    referencePath = getCliOptionValue (arguments, "--referencePath").toStdString();
    measurementsPath = getCliOptionValue (arguments, "--measurementsPath").toStdString();
    // The option at index i selects output format i + 1, so --720p is 1 and --rda-vertical is 4.
    // If several are given, they are applied in table order, whatever their order on the command
    // line.
    const char* formats[] = { "--720p", "--rda-landscape", "--rda-square", "--rda-vertical" };
    for (int i = 0; i < 4; ++i)
        if (hasCliOption (arguments, formats[i]))
            options.setOutputFormat (i + 1);
    // Set after the formats, so that nothing setOutputFormat does to the streams can switch the
    // normal stream off again.
    if (hasCliOption (arguments, "--normal"))
        options.streams[0] = true;

    captureOutput.configure (options);
    if (options.video)
        addToDesktop();
}

void LoudnessCapture::setSampleRate (float rate)
{
    getEngine().setSampleRate (rate);
}

// Used both for the paths that checkPaths compares and for the names of the opened video writers,
// so a changed suffix reaches both. The final return covers values cast from an integer that match
// no enumerator.
juce::String LoudnessCapture::getStreamSuffix (CaptureType type)
{
    switch (type)
    {
        case CaptureType::normal:
            return {};
        case CaptureType::hd720:
            return "-720p";
        case CaptureType::rdaLandscape:
            return "-rda-landscape";
        case CaptureType::rdaSquare:
            return "-rda-square";
        case CaptureType::rdaVertical:
            return "-rda-vertical";
    }
    return "-unknown";
}

// run() passes this list to checkArguments, so an option that setUp or run starts to read belongs
// here too.
juce::StringArray LoudnessCapture::getProductOptions()
{
    return { "--referencePath", "--measurementsPath", "--720p",       "--rda-landscape", "--rda-square",
             "--rda-vertical",  "--normal",           "--nolimiting", "--capturePreset" };
}

// Returns an empty string when the paths do not collide, otherwise a message about the first
// collision found. Inputs are not compared with each other, so the same file may serve as input
// and sidechain.
juce::String LoudnessCapture::checkPaths() const
{
    // What the run reads, and every file it may write: none of them may be another (through links too),
    // so no output replaces an input or another output.
    struct Path
    {
        juce::String what;
        juce::File file;
    };
    std::vector<Path> inputs, outputs;
    // An option without a path names no file, so it stays out of the comparisons.
    const auto add = [] (std::vector<Path>& list, const juce::String& what, const std::string& path) {
        if (! path.empty())
            list.push_back ({ what, resolveCliPath (path) });
    };
    add (inputs, "--inputPath", options.inputPath);
    add (inputs, "--sidechainPath", options.sidechainPath);
    add (outputs, "--outputPath", options.outputPath);
    add (outputs, "--measurementsPath", measurementsPath);
    add (outputs, "--exportPath", options.exportPath);
    if (options.video && options.videoWrite)
    {
        const auto name = getCaptureName();
        // Each enabled stream writes its own file: with the name "demo", the 720p stream gives
        // "tmp.demo-720p.mkv". A name that checkFileNamePart objects to is not made into a path
        // here.
        for (int stream = 0; stream < PluginCaptureOptions::numStreams; ++stream)
            if (options.streams[(size_t) stream] &&
                PluginCaptureOutput::checkFileNamePart (name, {}).isEmpty())
                outputs.push_back ({ "the video of --captureName",
                                     PluginCaptureOutput::getVideoDirectory().getChildFile (
                                         "tmp." + name + getStreamSuffix ((CaptureType) stream) + ".mkv") });
    }
    if (options.screenshot)
        outputs.push_back ({ "--screenshot", PluginCaptureOutput::getScreenshotFile() });

    // Each output is compared with every input, then only with the outputs before it, so each pair
    // of outputs is tested once and none is tested against itself.
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        for (const auto& input : inputs)
            if (isSameFile (outputs[i].file, input.file))
                return "Capture output " + outputs[i].what + " would replace the file of " + input.what +
                       ": " + outputs[i].file.getFullPathName();
        for (size_t j = 0; j < i; ++j)
            if (isSameFile (outputs[i].file, outputs[j].file))
                return "Capture outputs " + outputs[j].what + " and " + outputs[i].what +
                       " name the same file: " + outputs[i].file.getFullPathName();
    }
    return {};
}

// Returns an empty string on success, otherwise the message to report. Parameter values are
// layered from general to specific: reset, limiter mode, preset, then the script's values at time
// 0. Swapping these steps changes which value wins.
juce::String LoudnessCapture::run()
{
    error.clear();
    // Every argument and path is checked before anything is reset, read or written.
    if (const auto problem = checkArguments (getProductOptions()); problem.isNotEmpty())
        return problem;
    if (const auto problem = checkPaths(); problem.isNotEmpty())
        return problem;
    getEngine().resetParameters (true, true, false);
    // The limiter is on (1) only if its parameter exists and --nolimiting is absent; otherwise the
    // mode is 0. It must follow the reset, which could overwrite it.
    const bool limiterExposed = getIntParameter (PARAM_INT_LIMITER_MODE) != nullptr;
    getParams().setInt (PARAM_INT_LIMITER_MODE,
                        limiterExposed && ! hasCliOption (arguments, "--nolimiting") ? 1 : 0,
                        false,
                        nullptr);

    if (hasCliOption (arguments, "--capturePreset"))
    {
        const auto name = getCliOptionValue (arguments, "--capturePreset");
        int found = -1;
        // The first program with exactly this name wins, and case counts. An unknown name ends the
        // run before the editor is opened or any audio is processed.
        for (int i = 0; i < getNumPrograms() && found < 0; ++i)
            if (getProgramName (i) == name)
                found = i;
        if (found < 0)
            return "Capture preset not found: " + name;
        setCurrentProgram (found);
    }

    // Applies the script at time 0 before the editor is created, with handleSpecials off. The
    // block callback in processCaptureFile passes true instead.
    processParameters (0.0f, false);

    const bool processed =
        runWithEditor ([this] { return createEditor(); },
                       [this] (juce::AudioProcessorEditor* created) { adoptEditor (created); },
                       [this] { return processCaptureFile(); });
    // Drops the pointer once the run is over. renderFrame, handleRange and showView all test
    // editor for null, so clearing it keeps them from using an editor that may be gone.
    adoptEditor (nullptr);
    if (! processed)
        return error.isNotEmpty() ? error : juce::String ("Capture failed");
    return {};
}

// Called with the new editor at the start of a run and with null after it. An editor of another
// type leaves the member null, but its size still sets the resize limits.
void LoudnessCapture::adoptEditor (juce::AudioProcessorEditor* created)
{
    editor = dynamic_cast<LoudnessAudioProcessorEditor*> (created);
    if (created == nullptr)
        return;
    const int w = created->getWidth(), h = created->getHeight();
    const bool mini = getParams().getBool (PARAM_BOOL_MINI_MODE);
    // The starting size is the minimum. In mini mode it is also the maximum, which fixes the size;
    // otherwise the maximum is half the largest int, leaving room to add to it without overflow.
    setResizeLimits (
        w, h, mini ? w : std::numeric_limits<int>::max() / 2, mini ? h : std::numeric_limits<int>::max() / 2);
}

// Renders one frame synchronously: it copies the output's current state into a run description,
// hands that to the editor and waits up to frameTimeoutMs. Called from captureOutput.advance,
// which then fetches the images through its own callback.
bool LoudnessCapture::renderFrame()
{
    if (editor == nullptr)
        return fail ("The capture has no editor to render");
    LoudnessCaptureRun run;
    run.active = true;
    run.streams = captureOutput.streams;
    run.videoWriting = captureOutput.videoWrite;
    run.screenshot = captureOutput.screenshotPending;
    run.frameIndex = captureOutput.frameIndex;
    run.frameCount = captureOutput.frameCount;
    // Frame time follows from the frame number and not from a clock, so slow rendering does not
    // shift it. The 1000.0 keeps the division in floating point: at 50 frames per second, frame 75
    // would be at 1500 ms.
    run.timeMs = captureOutput.frameIndex * 1000.0 / PluginCaptureOutput::framesPerSecond;
    run.backgroundFile =
        juce::File::getCurrentWorkingDirectory().getChildFile ("images/capture-background.png");
    if (! captureOutput.backgroundDir.empty())
        run.backgroundDirectory = resolveCliPath (captureOutput.backgroundDir);
    run.backgroundFrameCount = captureOutput.backgroundFrameCount;
    run.autoPanZoom = autoPanZoom;
    // A steady clock is unaffected by changes to the system time. The measured span includes
    // setCaptureRun as well as the wait, and it is added up over the frames, whereas renderStages
    // is overwritten by each one.
    const auto start = std::chrono::steady_clock::now();
    editor->setCaptureRun (run);
    const bool rendered = editor->waitForCaptureFrame (frameTimeoutMs);
    renderWaitNs += (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                        std::chrono::steady_clock::now() - start)
                        .count();
    const auto& statistics = editor->getCaptureStatistics();
    renderStages = { editor->getCaptureDrawNs(),
                     editor->getCaptureLockNs(),
                     statistics.readbackNs.load(),
                     statistics.layerNs.load(),
                     statistics.streamsNs.load() };
    return rendered;
}

// Opens the writers, then gives processAudioFile four callbacks: one prepares the engine for the
// input, one applies the script and decides whether to go on, one renders the frames that are due,
// and one writes the closing log. They share inputRate and blockSize by reference, so the first
// callback must fill these in before the third uses them.
bool LoudnessCapture::processCaptureFile()
{
    logWritten = false;
    framesFailed = false;
    if (const auto problem = captureOutput.openVideoWriters (makeVideoName (arguments), getStreamSuffix);
        problem.isNotEmpty())
        return fail (problem);

    double inputRate = 0.0;
    int blockSize = LoudnessCaptureDetail::minimumBlockSize;
    const bool processed = processAudioFile (
        *this,
        [&] (const PluginCaptureAudioFile::InputInfo& input)
            -> std::optional<PluginCaptureAudioFile::ProcessingInfo> {
            if (! isSupportedSampleRate (input.sampleRate))
            {
                fail ("The capture input's sample rate of " + juce::String (input.sampleRate) +
                      " Hz is outside the supported rates (" +
                      juce::String ((juce::int64) Ebur128State::minSampleRate) + " to " +
                      juce::String ((juce::int64) Ebur128State::maxSampleRate) + " Hz)");
                return std::nullopt;
            }
            inputRate = input.sampleRate;
            // Rounds up, so a last partial frame counts as a whole one: 2.5 s at 25 frames per
            // second would be 62.5 and gives 63. A rate of zero gives no frames instead of a
            // division by zero.
            captureOutput.frameCount = input.sampleRate > 0.0
                                           ? (int) std::ceil ((double) input.numSamples / input.sampleRate *
                                                              PluginCaptureOutput::framesPerSecond)
                                           : 0;
            auto& engine = getEngine();
            // If the input has no known channel set, the engine gets an optional that holds an
            // empty set, not an empty optional.
            engine.setChannelSet (input.channelSet.has_value()
                                      ? input.channelSet
                                      : std::optional<juce::AudioChannelSet> (juce::AudioChannelSet()));
            // An engine block size of 16 becomes 32, while 512 stays. The same value goes to the
            // engine, to the file processing and into the frame position below.
            blockSize = std::max (engine.getBlockSize(), LoudnessCaptureDetail::minimumBlockSize);
            // The stream layout is only attempted once prepareToPlay has succeeded; a refusal by
            // either one ends the run.
            if (! engine.prepareToPlay (blockSize, input.numChannels, input.numChannels, input.sampleRate) ||
                ! engine.setStreamLayout (input.numChannels, input.numChannels, false, input.sampleRate))
            {
                fail ("The engine refuses " + juce::String (input.numChannels) + " channels at " +
                      juce::String (input.sampleRate) + " Hz");
                return std::nullopt;
            }
            PluginCaptureAudioFile::ProcessingInfo info;
            // Both latencies are added, for example 256 + 480 = 736 samples, and a negative sum is
            // raised to 0.
            info.latencySamples = std::max (0, engine.getProcessingLatency() + engine.getLookaheadLatency());
            info.blockSize = blockSize;
            return info;
        },
        [this] (const PluginCaptureAudioFile::BlockInfo& block) {
            // The frame callback returns nothing, so it can only record a failure. The run is
            // stopped here, at the following block.
            if (framesFailed)
            {
                audioFile.abortRun (captureOutput.getError());
                return false;
            }
            // A false result has two meanings: with an error text the run is aborted, and without
            // one the script has asked for a normal end.
            if (processParameters (block.time, true))
                return true;
            if (error.isNotEmpty()) // a script word failed, not a "terminate"
                audioFile.abortRun (error);
            return false;
        },
        [&] (const PluginCaptureAudioFile::BlockInfo& block) {
            // The engine's message-thread work (timeline growth among it) between blocks.
            runMessageThreadWork();
            if (framesFailed)
                return;
            // Passes the position at the end of this block: a block at 1024 with size 512 gives
            // 1536. The frame and image callbacks are only invoked from inside advance.
            framesFailed = ! captureOutput.advance (
                (std::uint64_t) block.position + (std::uint64_t) blockSize,
                [this] { return renderFrame(); },
                [this] (CaptureType type) {
                    return editor != nullptr ? editor->getCaptureImage ((int) type) : juce::Image();
                },
                inputRate);
        },
        [this] (const PluginCaptureAudioFile::InputInfo&, const PluginCaptureAudioFile::ProcessingInfo&) {
            // Skipped when the script's export has already written a log that is still current.
            // Load, optimize and reference commands clear the flag, so the log is then written
            // here from the final state.
            if (! logWritten && ! measurementsPath.empty())
                logWritten = writeMeasurementLog (false);
        });

    // Closed before any of the returns below, so a failed run also closes its video files. The
    // result is kept and judged only if the audio processing itself succeeded.
    const bool writersOk = captureOutput.closeWriters();
    // Adds no message here; run() reports the recorded error, or "Capture failed" if there is
    // none.
    if (! processed)
        return false;
    if (framesFailed || ! writersOk)
        return fail (captureOutput.getError());
    if (error.isNotEmpty())
        return false; // a script word failed and stopped the run
    if (! measurementsPath.empty() && ! logWritten)
        return fail ("Cannot write the measurement log: " +
                     resolveCliPath (measurementsPath).getFullPathName());
    return true;
}

// Passes the script's special ranges to handleRange. A false result makes the block callback stop
// the run.
bool LoudnessCapture::processParameters (float time, bool handleSpecials)
{
    return processAutomation (
        *this, time, handleSpecials, [this] (PluginCaptureAutomation::Range& range, float at) {
            return handleRange (range, at);
        });
}

// Carries out one script command; false means it failed and stops the script. The text bubble is
// handled first and is not marked done, because its text has to be set and later cleared as time
// moves through the range.
bool LoudnessCapture::handleRange (PluginCaptureAutomation::Range& range, float time)
{
    using Automation = PluginCaptureAutomation;
    if (range.index == Automation::SPECIAL_TEXT_BUBBLE)
    {
        // The first test prevents a division by zero for an empty range. With start 2 and end 4,
        // time 3 gives 0.5 and shows the text, while time 4 gives 1.0 and clears it.
        const bool showing =
            range.end > range.start && (time - range.start) / (range.end - range.start) < 1.0f;
        statusText = showing ? juce::String::fromUTF8 (range.text.c_str()) : juce::String();
        if (editor != nullptr)
            editor->getGLRenderer().broadcastStatus (statusText.toStdString());
        return true;
    }

    // Marked before the command is carried out, so a failing or unknown command carries the mark
    // as well.
    range.kind = Automation::kindDone;
    // Either pointer may be null. A zoom or optimize command then does nothing, whereas an export
    // without playback fails the script.
    auto* playback = getFilePlayback();
    auto* surface =
        editor != nullptr && editor->getContent() != nullptr ? &editor->getContent()->getSurface() : nullptr;
    switch (range.index)
    {
        case Automation::SPECIAL_ZOOM:
            if (surface != nullptr && surface->isBuilt())
                // The surface lays itself out again and tells the editor through the engine's settings
                // notice when the flag changes; nothing happens when it already has the value.
                surface->setFullSizeVisualization (range.value > 0.5f);
            break;
        case Automation::SPECIAL_START_PLAYBACK:
            // -1 keeps the position; any other value is a sample position in the loaded file.
            player.getFile().playFrom (player.getPlaybackState(), (int) range.value);
            break;
        case Automation::SPECIAL_AUTO_PAN_ZOOM:
            // Only the enabled streams take the new value; the others keep theirs. renderFrame
            // passes the flags on with each later frame.
            for (size_t k = 0; k < autoPanZoom.size(); ++k)
                if (captureOutput.streams[k])
                    autoPanZoom[k] = range.value > 0.5f;
            break;
        case Automation::SPECIAL_LOAD:
        {
            // The player takes absolute paths; the command line's are relative to the working folder.
            const auto input = resolveCliPath (options.inputPath).getFullPathName();
            logWritten = false;
            if (! loadFiles ({ input }))
                return fail ("The capture script cannot load " + input);
            break;
        }
        case Automation::SPECIAL_OPTIMIZE:
            if (playback != nullptr && playback->optimize())
                logWritten = false;
            break;
        case Automation::SPECIAL_EXPORT:
        {
            const auto target = resolveCliPath (options.exportPath).getFullPathName();
            // The tests run left to right, so exportFile is called only with a given path and an
            // existing playback.
            if (options.exportPath.empty() || playback == nullptr || ! playback->exportFile (target, false))
                return fail ("The capture script cannot export to " +
                             (options.exportPath.empty() ? juce::String ("(no --exportPath)") : target));
            // Gives false if the optimization has not got past its running state. The flag then
            // stays clear and the closing callback writes the log instead.
            logWritten = writeMeasurementLog (true);
            break;
        }
        case Automation::SPECIAL_REFERENCE:
            if (! referencePath.empty())
            {
                getEngine().clearAnalysisDistribution();
                logWritten = false;
            }
            break;
        case Automation::SPECIAL_CAPTURE_VIEW:
            return setCaptureView (juce::String::fromUTF8 (range.text.c_str()));
        default:
            break;
    }
    return true;
}

// Turns a view name into tab choices, ignoring case and surrounding spaces. On failure it returns
// nullopt and fills problem. The main page names all give the default View; a leveling or limiter
// name with a dot also selects a sub-tab.
std::optional<LoudnessCapture::View>
LoudnessCapture::parseCaptureView (const juce::String& name, bool standalone, juce::String& problem)
{
    const auto key = name.trim().toLowerCase();
    View view;
    static const char* const mainPageNames[] = { "dynamics",
                                                 "meters",
                                                 "compression",
                                                 "optimization",
                                                 "leveling",
                                                 "limiting",
                                                 "sync",
                                                 "spectrum",
                                                 "contour",
                                                 "marivane",
                                                 "equalizer",
                                                 "lfosynth",
                                                 "limiter",
                                                 "limiting.ballistics",
                                                 "limiting.compensation" };
    for (const auto* page : mainPageNames)
        if (key == page)
            return view;
    const char* const tabs[] = { "loudness", "visualization", "theme", "settings", "update" };
    for (int i = 0; i < 5; ++i)
        if (key == tabs[i])
        {
            // Tab numbers here start at 1: "loudness" is 1 and "update" is 5.
            view.mainTab = i + 1;
            return view;
        }
    if (key == "presets")
    {
        view.presets = true;
        return view;
    }
    // The part after the first dot: "leveling.low-level" gives "low-level". It is empty for a name
    // without a dot.
    const auto sub = key.fromFirstOccurrenceOf (".", false, false);
    if (key.startsWith ("leveling."))
    {
        const std::pair<const char*, int> names[] = { { "target", 0 },    { "ballistics", 1 },
                                                      { "lookahead", 2 }, { "look-ahead", 2 },
                                                      { "sidechain", 3 }, { "lowlevel", 4 },
                                                      { "low-level", 4 } };
        for (const auto& [word, code] : names)
        {
            if (sub != word)
                continue;
            // The codes are fixed, but the tab index is the position among the tabs offered.
            // Standalone has no sidechain tab, so "lowlevel" with code 4 lands at index 3 there
            // and at 4 otherwise, and "sidechain" is reported as unavailable.
            const std::vector<int> offered =
                standalone ? std::vector<int> { 0, 1, 2, 4 } : std::vector<int> { 0, 1, 2, 3, 4 };
            const auto it = std::find (offered.begin(), offered.end(), code);
            if (it == offered.end())
            {
                problem = "Capture view is unavailable: " + name;
                return std::nullopt;
            }
            view.levelingTab = (int) (it - offered.begin());
            return view;
        }
    }
    else if (key.startsWith ("limiter."))
    {
        // The limiter page's order: integrated, short-term, momentary, rms, peak, true-peak.
        const std::pair<const char*, int> names[] = { { "integrated", 0 }, { "shortterm", 1 },
                                                      { "short-term", 1 }, { "momentary", 2 },
                                                      { "rms", 3 },        { "peak", 4 },
                                                      { "truepeak", 5 },   { "true-peak", 5 } };
        for (const auto& [word, tab] : names)
            if (sub == word)
            {
                view.limiterTab = tab;
                return view;
            }
    }
    // Also reached by a known prefix with an unknown ending, such as "leveling.foo".
    problem = "Unknown capture view: " + name;
    return std::nullopt;
}

// Parses with standalone set, so the leveling sidechain view is refused. An accepted view is
// stored in currentView even when there is no editor to show it.
bool LoudnessCapture::setCaptureView (const juce::String& name)
{
    juce::String problem;
    const auto view = parseCaptureView (name, true, problem);
    if (! view.has_value())
        return fail (problem);
    currentView = view;
    showView (*view);
    return true;
}

// Does nothing until the editor has content and a built surface. The preset browser opens over the
// current page, so that branch returns without changing tabs.
void LoudnessCapture::showView (const View& view)
{
    if (editor == nullptr || editor->getContent() == nullptr)
        return;
    auto& surface = editor->getContent()->getSurface();
    if (! surface.isBuilt())
        return;
    if (view.presets)
    {
        if (auto* browser = surface.getPresets().getPresetBrowser())
        {
            surface.getPresets().placePresetBrowser(); // nothing without the browser's anchor button
            browser->showBrowser();
        }
        return;
    }
    surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, view.mainTab);
    // A negative sub-tab means the view did not name one, and the remembered tab is left as it is.
    // updateLayout comes last, after all the tab choices are stored.
    if (view.levelingTab >= 0)
        surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_LEVELER, view.levelingTab);
    if (view.limiterTab >= 0)
        surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_LIMITER, view.limiterTab);
    surface.updateLayout();
}

// Writes one comma-separated line per timeline block and returns true only once the finished file
// is committed. It also returns false when no path was given, so callers that need a log test the
// path themselves.
bool LoudnessCapture::writeMeasurementLog (bool afterOptimisation)
{
    if (measurementsPath.empty())
        return false;
    // Relies on the numeric order of the states: everything up to and including OPTIMIZING is
    // refused.
    if (afterOptimisation && getEngine().getOptimizationState() <= LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING)
        return false;

    LoudnessTimeline timeline;
    if (! getEngine().copyTimeline (timeline))
        return false;
    const int loudnessType = getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2);
    juce::String text;
    char line[256];
    for (int block = 0; block < timeline.getBlockCount(); ++block)
    {
        const auto* entry = timeline.getMeasurement (block, loudnessType, 0);
        // A block without an entry counts as minus infinity decibels and so becomes gain 0, which
        // keeps one line for each block.
        const auto value = [entry] (int type) {
            return (double) LoudnessCaptureDetail::decibelsToGain (
                entry != nullptr ? entry->getMeasurement (type) : -std::numeric_limits<float>::infinity());
        };
        // For block 0 with -20 dB, silence and 0 dB the line is
        // "0,0.100000,0.000000,1.000000,0.000000,0.000000". The columns after the block number are
        // measurement types 0, 2 and 3, then two constant zeros.
        std::snprintf (
            line, sizeof (line), "%d,%f,%f,%f,%f,%f\n", block, value (0), value (2), value (3), 0.0, 0.0);
        text += line;
    }

    const auto target = resolveCliPath (measurementsPath);
    PluginReplacementFile temp (target);
    {
        // Written in place: the replacement file is the temporary file already.
        juce::FileOutputStream out (temp.getFile());
        const auto bytes = text.toStdString();
        if (! out.openedOk() || ! out.write (bytes.data(), bytes.size()))
            return false;
        // The stream buffers its data, so a write error may only show once it is flushed; the
        // status is therefore read afterwards.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The inner block has ended, so the stream is closed before the temporary file takes the
    // target's place. The earlier returns leave without committing.
    return temp.commit();
}
