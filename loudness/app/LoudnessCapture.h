#pragma once

/** The product's capture program: the product's processor and a capture window in one object. A run
    resets the engine, applies a preset and the command-line automation, opens the editor off-screen,
    processes the input file offline while the editor draws every frame due at 60 frames per second of
    audio time, performs the script words at their times, and leaves the processed audio, one video
    per enabled stream, an optional screenshot and an optional CSV log of the measured loudness.

    Frames: after every processed block (never inside the processor's block function, so the audio
    path never waits) the capture asks the editor for each due frame and waits for it with a time-out
    (LoudnessAudioProcessorEditor::waitForCaptureFrame, which keeps the message loop running while it
    waits and holds no processor lock), then hands the stream images to the video writers, whose own
    threads feed the encoders.

    Failures (input missing or unreadable, sample-rate mismatch, output not creatable, an encoder that
    cannot start or exits early, a frame that never came, an unknown view, a missing preset, a script
    word that cannot load or export) end the run with a one-line message; the application prints it
    and exits with status 1. [message] */

#include "framework/standalone/capture/PluginCapture.h"
#include "framework/standalone/capture/PluginCaptureOutput.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <array>
#include <optional>

class LoudnessAudioFilePlayer;
class LoudnessAudioProcessorEditor;

class LoudnessCapture : public LoudnessAudioProcessor, public PluginCapture
{
public:
    /** How long one frame may take to render before the run fails. */
    static constexpr int frameTimeoutMs = 20000;

    /** A view of the interface that the "captureView" word selects. */
    struct View
    {
        int mainTab = 0;
        int levelingTab = -1; ///< -1: unchanged
        int limiterTab = -1;  ///< -1: unchanged
        bool presets = false; ///< opens the preset browser
    };

    /** Reads the process's command line. */
    LoudnessCapture();
    /** Reads `arguments` (without the program path) instead. */
    explicit LoudnessCapture (const juce::StringArray& arguments);
    ~LoudnessCapture() override;

    /** The run's editor stops waiting for the message thread before its window hides and deletes it. */
    void editorClosing (juce::AudioProcessorEditor& editor) override;

    /** The whole run; returns an error text (empty on success). The arguments (checkArguments with
        getProductOptions) and the paths (checkPaths) are checked first, before anything is read or
        written. */
    juce::String run();
    /** The options this program reads besides the framework's capture options. */
    static juce::StringArray getProductOptions();
    /** Why the run's files clash (an output that names an input, or two outputs that name one file,
        through links too), or an empty text. */
    [[nodiscard]] juce::String checkPaths() const;
    /** The processing step of the run. */
    bool processCaptureFile();
    /** The automation at `time` with this program's script words. */
    bool processParameters (float time, bool handleSpecials);
    /** The product's script words; false stops the run. */
    bool handleRange (PluginCaptureAutomation::Range& range, float time);
    /** The view of a "captureView" name (trimmed, any case), or an error text in `error`. */
    static std::optional<View>
    parseCaptureView (const juce::String& name, bool standalone, juce::String& error);
    /** Selects a view: the surface of the run's editor shows its page and sub-tabs (or opens the preset
        browser); false (with the reason in getError) for a name that is not a view. */
    bool setCaptureView (const juce::String& name);
    /** Adopts the run's editor: the window's resize limits follow its size (fixed in mini mode) and the
        script words reach its surface until the run ends (null). */
    void adoptEditor (juce::AudioProcessorEditor* created);
    /** Writes the CSV log from the engine's timeline (the selected loudness type, channel 0): one line
        "%d,%f,%f,%f,%f,%f" per block with the Source, Target and Output values as linear gains and two
        zeros. Written aside and renamed. `afterOptimisation`: only once the engine's optimisation
        finished (as the "export" word asks). */
    bool writeMeasurementLog (bool afterOptimisation);
    /** The "sampleRate" word: the engine's parameter store takes the rate (not below 1). */
    void setSampleRate (float rate) override;

    [[nodiscard]] PluginCaptureOutput& getCaptureOutput() noexcept { return captureOutput; }
    /** Time the processing thread spent waiting for rendered frames, in nanoseconds (the benchmark). */
    [[nodiscard]] std::uint64_t getRenderWaitNs() const noexcept { return renderWaitNs; }
    /** Where the rendered frames' time went on the OpenGL thread, in nanoseconds over the run (the
        editor's totals as of the last frame; the benchmark). */
    struct RenderStages
    {
        std::uint64_t drawNs = 0, lockNs = 0, readbackNs = 0, layerNs = 0, streamsNs = 0;
    };
    [[nodiscard]] const RenderStages& getRenderStages() const noexcept { return renderStages; }
    [[nodiscard]] const std::optional<View>& getCurrentView() const noexcept { return currentView; }
    [[nodiscard]] const juce::String& getStatusText() const noexcept { return statusText; }
    /** True when the measurement log reflects the current analysis (a successful export wrote it). */
    [[nodiscard]] bool isLogWritten() const noexcept { return logWritten; }
    /** The streams whose camera follows the focus regions ("autoPanZoom"). */
    [[nodiscard]] const std::array<bool, 5>& getAutoPanZoom() const noexcept { return autoPanZoom; }
    /** The processor's audio-file player (the "load", "optimize", "export" and "startPlayback" words). */
    [[nodiscard]] LoudnessAudioFilePlayer& getPlayer() noexcept { return player; }
    /** The suffix of a stream's video file ("", "-720p", "-rda-landscape", "-rda-square",
        "-rda-vertical"; "-unknown" otherwise). */
    static juce::String getStreamSuffix (CaptureType type);

    // juce::AudioProcessor and juce::Component both name these.
    using LoudnessAudioProcessor::getName;

private:
    void setUp();
    bool renderFrame();
    void showView (const View& view);

    std::string referencePath, measurementsPath;
    bool logWritten = false;
    LoudnessAudioProcessorEditor* editor = nullptr;
    LoudnessAudioFilePlayer& player;
    std::array<bool, 5> autoPanZoom {};
    PluginCaptureOutput captureOutput;
    std::optional<View> currentView;
    juce::String statusText;
    bool framesFailed = false;
    std::uint64_t renderWaitNs = 0;
    RenderStages renderStages;
};
