#pragma once

/** The 60 frames-per-second clock of a capture run and its video writers.

    Frames are stamped by audio time: frame k is due once floor(k x sampleRate / 60) samples have been
    processed, however fast the audio runs. advance renders every due frame (the caller's render
    callback: the product asks its editor for a frame and waits for it with a time-out) and hands each
    enabled stream's image to that stream's video writer, and the first one to a PNG screenshot when
    one is pending.

    Video files go to the folder named by the environment variable ZEM_TEMP_RUN, or to the working
    directory when it is unset or blank; the capture name and the suffixes must be plain file-name
    parts (no path separator, no ".."). Every failure is kept as a one-line text (getError), and
    advance stops at it. Used on one thread (the capture's processing thread). */

#include "framework/standalone/capture/PluginCaptureOptions.h"
#include "framework/standalone/capture/PluginCaptureVideoWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PluginCaptureOutput
{
public:
    static constexpr int framesPerSecond = 60;
    static constexpr int numStreams = PluginCaptureOptions::numStreams;

    using SuffixFunction = std::function<juce::String (CaptureType)>;
    /** Renders the due frame; false when it could not be rendered (the run then stops). */
    using RenderFunction = std::function<bool()>;
    /** The image of a stream for the frame just rendered (invalid: none). */
    using ImageFunction = std::function<juce::Image (CaptureType)>;

    PluginCaptureOutput() = default;
    /** Copies the video, writing, screenshot, stream and background settings of `options`. */
    explicit PluginCaptureOutput (const PluginCaptureOptions& options);
    ~PluginCaptureOutput();

    /** Takes the video, writing, screenshot, stream and background settings of `options`. */
    void configure (const PluginCaptureOptions& options);

    /** Creates a writer for every enabled stream that has none yet (the encoder starts with the first
        frame). Nothing without videoWrite or without a suffix function. Returns an error text (empty
        on success): a name or suffix that could leave the folder, or a folder that does not exist. */
    juce::String openVideoWriters (const juce::String& name, const SuffixFunction& suffix);
    /** Renders and hands out every frame due at `processedSamples` (see the class comment). False when
        rendering or a writer failed (getError says which). */
    bool advance (std::uint64_t processedSamples,
                  const RenderFunction& render,
                  const ImageFunction& image,
                  double sampleRate);
    /** Closes every writer (each encoder finishes its file); false when one failed. */
    bool closeWriters();
    /** Writes `image` as "agents/Marivane.png" below the working directory (written aside, then
        renamed); false when it cannot be written. */
    static bool saveScreenshot (const juce::Image& image);
    /** Where saveScreenshot writes: "agents/Marivane.png" below the working directory. [any] */
    [[nodiscard]] static juce::File getScreenshotFile();

    /** The video folder: ZEM_TEMP_RUN trimmed, or the working directory. [any] */
    [[nodiscard]] static juce::File getVideoDirectory();
    /** Error text for a capture name or suffix that is not a plain file-name part (empty when fine). */
    [[nodiscard]] static juce::String checkFileNamePart (const juce::String& part, const juce::String& what);
    /** First sample at which frame `frame` is due. [any] */
    [[nodiscard]] static std::uint64_t getFramePosition (int frame, double sampleRate) noexcept;

    [[nodiscard]] const juce::String& getError() const noexcept { return error; }
    [[nodiscard]] PluginCaptureVideoWriter* getWriter (int stream) const noexcept
    {
        return stream >= 0 && stream < numStreams ? writers[(size_t) stream].get() : nullptr;
    }

    int frameIndex = 0;
    int frameCount = 0; ///< frames of the input (0: unknown, no limit); no frame past it is rendered
    bool video = true;
    bool videoWrite = true;
    std::array<bool, numStreams> streams { true, false, false, false, false };
    bool screenshotPending = false;
    std::string backgroundDir;
    int backgroundFrameCount = 0;
    std::array<std::unique_ptr<PluginCaptureVideoWriter>, numStreams> writers;

private:
    bool fail (const juce::String& text);
    juce::String error;
};
