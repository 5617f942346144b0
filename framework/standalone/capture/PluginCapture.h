#pragma once

/** The framework's scripted rendering mode: a document window that holds a processor's editor
    off-screen while an input audio file is processed offline, with the command-line automation applied
    before each block, the processed audio written to a WAV file and, in the general editor path, one
    snapshot of the editor per video frame streamed to the video encoder.

    The window parses the capture options and the script from the process command line (or from the
    arguments a caller gives). Failures are kept as one-line texts (getError): the caller prints them
    and ends with a non-zero exit code. Everything runs on the message thread, which is also the thread
    that calls the processor's processBlock during the run. [message] */

#include "framework/standalone/capture/PluginCaptureAudioFile.h"
#include "framework/standalone/capture/PluginCaptureAutomation.h"
#include "framework/standalone/capture/PluginCaptureOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginAudioProcessor;

/** [any] True when the process's command line holds "--capture" or "--captureName" (read once). */
[[nodiscard]] bool isCaptureRun();

class PluginCapture : public juce::DocumentWindow
{
public:
    /** Reads the process's command line. */
    explicit PluginCapture (const juce::String& title);
    /** Reads `arguments` (without the program path) instead. */
    PluginCapture (const juce::String& title, const juce::StringArray& arguments);
    ~PluginCapture() override;

    /** The script word "sampleRate" changed the rate; nothing here. */
    virtual void setSampleRate (float rate);

    /** Puts `editor` into the window (owned), at its own size, and shows the window with its top-left
        corner at (-w, -h): alive and rendered, but off the visible screen. Null gives null. */
    juce::AudioProcessorEditor* showEditor (juce::AudioProcessorEditor* editor);
    /** Creates the editor, shows it, calls onEditor, runs process and closes the window again (which
        deletes the editor); false for a null editor (onEditor and process not called) or when process
        returns false. */
    bool runWithEditor (const std::function<juce::AudioProcessorEditor*()>& createEditor,
                        const std::function<void (juce::AudioProcessorEditor*)>& onEditor,
                        const std::function<bool()>& process);
    /** Hides the window, deletes its content and takes it off the desktop; an editor content is told
        first (editorClosing). */
    void closeWindow();
    /** The window is about to hide and delete `editor`: a product's editor stops waiting for the message
        thread here (hiding and removing it stops its OpenGL context, which waits for that thread's frame
        to end). Nothing by default. */
    virtual void editorClosing (juce::AudioProcessorEditor& editor);
    void closeButtonPressed() override {}

    /** The audio-only path: opens the input (and sidechain) with loopCount, the output, and processes. */
    bool processAudioFile (juce::AudioProcessor& processor,
                           const PluginCaptureAudioFile::Prepare& prepare,
                           const PluginCaptureAudioFile::OnBlock& onBlock,
                           const PluginCaptureAudioFile::AfterBlock& afterBlock,
                           const PluginCaptureAudioFile::OnFinished& onFinished);
    /** The general path that also records the editor: after each block every due frame is a snapshot
        of the editor, streamed (without a stream suffix) to the video encoder named by "--captureName".
        True only when processing succeeded, at least one frame was rendered and the encoder finished
        its file. */
    bool processEditorFile (juce::AudioProcessor& processor,
                            juce::AudioProcessorEditor& editor,
                            const PluginCaptureAudioFile::Prepare& prepare,
                            const PluginCaptureAudioFile::OnBlock& onBlock,
                            const PluginCaptureAudioFile::AfterBlock& afterBlock,
                            const PluginCaptureAudioFile::OnFinished& onFinished);

    /** The processor's host parameters become automatable and the arguments become ranges; arguments
        that are neither parameters nor script words go to `unhandled` (may be empty). */
    void addAutomationParameters (PluginAudioProcessor& processor,
                                  const std::function<bool (const juce::String&)>& unhandled);
    /** Applies the ranges at `time` to the processor's store. The runner handles "terminate" (stops:
        false), "sampleRate" and "loop"; every other script word goes to `handler` (none: true). */
    bool processAutomation (PluginAudioProcessor& processor,
                            float time,
                            bool handleSpecials,
                            const PluginCaptureParameters::Handler& handler);

    /** "loop" and "sampleRate" words that start at 0 are applied before the input is opened (the
        block loop sees them only after it). False (with the reason in getError) for a "sampleRate"
        outside the supported rates. */
    bool applyOpeningWords();

    /** The sample rates a "sampleRate" word may set, in Hz (both ends included). */
    void setSupportedSampleRates (double lowestHz, double highestHz) noexcept;
    [[nodiscard]] bool isSupportedSampleRate (double rateHz) const noexcept;

    /** Checks every argument before a run: each one must be a capture option of the framework
        (PluginCaptureOptions::isOptionName) or of `productOptions` ("--name", compared with the text
        before the first "="), a parameter this capture automates ("--<id>=..."), or a script word
        ("--<word>=..." or "--special:<code>=...") whose value is usable: a "sampleRate" within the
        supported rates, finite values and times. Returns the first problem, naming the argument
        ("Unknown capture option or script word: --frobnicate=1,0"; a parameter or word without its
        value, a parameter the host does not see, a rate outside the supported ones), or an empty
        text. */
    [[nodiscard]] juce::String checkArguments (const juce::StringArray& productOptions) const;

    [[nodiscard]] const PluginCaptureOptions& getOptions() const noexcept { return options; }
    [[nodiscard]] const juce::ArgumentList& getArguments() const noexcept { return arguments; }
    [[nodiscard]] PluginCaptureParameters& getParameters() noexcept { return parameters; }
    [[nodiscard]] PluginCaptureAudioFile& getAudioFile() noexcept { return audioFile; }
    [[nodiscard]] float getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getLoopCount() const noexcept { return loopCount; }
    /** Why the last run failed (empty: it did not). */
    [[nodiscard]] const juce::String& getError() const noexcept { return error; }
    /** The value of "--captureName" (empty when absent). */
    [[nodiscard]] juce::String getCaptureName() const;
    /** The name the run's videos are written under ("tmp.<name><suffix>.mkv"): the capture name when
        given, otherwise the input file's name without its extension, with every character but letters,
        digits, "-" and "_" made "_" and at most 64 characters long; "capture" when neither gives one. */
    [[nodiscard]] static juce::String makeVideoName (const juce::ArgumentList& arguments);

protected:
    bool fail (const juce::String& text);
    [[nodiscard]] juce::String describeUnsupportedRate (double rateHz) const;

    juce::ArgumentList arguments;
    PluginCaptureOptions options;
    PluginCaptureAudioFile audioFile;
    PluginCaptureParameters parameters;
    float sampleRate = 44100.0f;
    int loopCount = 1;
    double lowestSampleRate = 1.0, highestSampleRate = 4294967295.0;
    juce::String error;
};
