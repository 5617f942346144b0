#pragma once

/** The audio side of a capture run: reads the input file (and an optional sidechain file) into
    memory once, runs an audio processor over it offline in fixed-size blocks, repeated a given number
    of times, with the caller's callbacks around each block, and writes the processed audio, with the
    processor's latency removed, to a 32-bit floating-point WAV file.

    Input files are read through the product's own bounded reader layer (PluginAudioFileReader), never
    through JUCE's format readers. Each file is held once however often it is repeated, and the
    processed audio goes to the output file block by block, so a run's memory does not grow with its
    loop count. Sample counts are checked before anything is allocated: the input length times the
    loop count, plus the latency and the padding to whole blocks, must stay below 2^31 samples. The
    output is written to a replacement file beside the target (PluginReplacementFile) and takes the
    target's place only when it is complete, so a failed run leaves an earlier output as it was; an
    output path that names the input or the sidechain file (through links too) is refused before
    anything is read.

    Every failure leaves a one-line reason in getLastError (the caller prints it). Everything runs on
    the calling thread (the message thread of a capture run), which is also the thread that calls the
    processor's processBlock. [message] */

#include "framework/core/PluginFiles.h"
#include "framework/standalone/capture/PluginCaptureOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        int numSamples = 0; ///< the file's length times the loop count
        int numChannels = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> channelSet; ///< the layout the file's reader reports
    };
    struct ProcessingInfo
    {
        int latencySamples = 0; ///< at least 0
        int blockSize = 1;      ///< at least 1
    };
    struct BlockInfo
    {
        int position = 0; ///< first input sample of the block
        int latencySamples = 0;
        float time = 0.0f; ///< position in seconds of input time
    };

    using Prepare = std::function<std::optional<ProcessingInfo> (const InputInfo&)>;
    using OnBlock = std::function<bool (const BlockInfo&)>;
    using AfterBlock = std::function<void (const BlockInfo&)>;
    using OnFinished = std::function<void (const InputInfo&, const ProcessingInfo&)>;

    /** Largest sample count of a run (input times loops, latency and padding included). */
    static constexpr juce::int64 maximumSamples = 0x7fffffff;

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    /** Reads `path` once into `buffer`; `info` describes the file repeated `loops` times back to back
        (0 loops: 0 samples, true). False, with the reason in getLastError, when the file cannot be
        read or is too long for `loops`. */
    bool loadFile (const juce::String& path, int loops, InputInfo& info, juce::AudioBuffer<float>& buffer);
    /** Loads the input and, when given, the sidechain file (each repeated `loops` times); the two must
        have the same sample rate. */
    bool open (const PluginCaptureOptions& options, int loops);
    /** Prepares the output file at `path` (for the input's rate and channels): false when it is a
        folder, its folder does not exist or the replacement file beside it cannot be created. Nothing
        is replaced yet. */
    bool openOutput (const juce::String& path);
    /** The run: prepare, the block loop (each block's processed audio goes to the output file),
        onFinished, then the output file takes the target's place. A block callback that stops the run
        keeps the audio processed so far: the file then holds only processed samples (shorter than the
        input). */
    bool process (juce::AudioProcessor& processor,
                  const Prepare& prepare,
                  const OnBlock& onBlock,
                  const AfterBlock& afterBlock,
                  const OnFinished& onFinished);
    /** The block loop (see process); false when the processor or the sizes refuse, or the output file
        cannot be written. */
    bool processBlocks (juce::AudioProcessor& processor,
                        int latencySamples,
                        int blockSize,
                        const OnBlock& onBlock,
                        const AfterBlock& afterBlock);
    /** Completes the output file and moves it to its target; false when that fails. */
    bool finishOutput();

    /** Why the paths of `options` cannot make a run (the output names the input or the sidechain file,
        through links too), or an empty text. [any] */
    [[nodiscard]] static juce::String checkPaths (const PluginCaptureOptions& options);

    /** open, openOutput and process in one call, with `options`' paths. */
    bool processFile (const PluginCaptureOptions& options,
                      int loopCount,
                      juce::AudioProcessor& processor,
                      const Prepare& prepare,
                      const OnBlock& onBlock,
                      const AfterBlock& afterBlock,
                      const OnFinished& onFinished);

    /** Called from a block callback: the run fails with `reason` at this block, and the output file is
        not written (an earlier output stays as it was). */
    void abortRun (const juce::String& reason);

    [[nodiscard]] const juce::String& getLastError() const noexcept { return lastError; }
    [[nodiscard]] const InputInfo& getMainInfo() const noexcept { return mainInfo; }
    [[nodiscard]] const InputInfo& getSidechainInfo() const noexcept { return sidechainInfo; }
    /** The input file as read (once, however often the run repeats it). */
    [[nodiscard]] const juce::AudioBuffer<float>& getMainBuffer() const noexcept { return mainBuffer; }
    /** Input samples whose processed output exists (the whole padded input after a full run, less after
        a stopped one). */
    [[nodiscard]] int getProcessedEnd() const noexcept { return processedEnd; }

private:
    bool fail (const juce::String& reason);
    void dropOutput();
    /** Writes the part of a processed block that belongs to the output (latency removed). */
    bool
    writeProcessed (const juce::AudioBuffer<float>& work, int position, int blockSize, int latencySamples);

    std::unique_ptr<PluginReplacementFile> outputTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer;
    int processedEnd = 0;
    bool aborted = false;
    juce::String lastError;
};
