#pragma once

/** The audio side of a capture run: reads the whole input file (and an optional sidechain file) into
    memory, repeated a given number of times, runs an audio processor over it offline in fixed-size
    blocks with the caller's callbacks around each block, and writes the processed audio, with the
    processor's latency removed, to a 32-bit floating-point WAV file.

    Input files are read through the product's own bounded reader layer (PluginAudioFileReader), never
    through JUCE's format readers. Sample counts are checked before anything is allocated: the input
    length times the loop count, plus the latency and the padding to whole blocks, must stay below
    2^31 samples. The output is written to a temporary file beside the target and takes the target's
    place only when it is complete, so a failed run leaves an earlier output as it was.

    Every failure leaves a one-line reason in getLastError (the caller prints it). Everything runs on
    the calling thread (the message thread of a capture run), which is also the thread that calls the
    processor's processBlock. [message] */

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

    /** Reads `path` `loops` times back to back into `buffer` (0 loops: 0 samples, true). False, with
        the reason in getLastError, when the file cannot be read or is too long for `loops`. */
    bool loadFile (const juce::String& path, int loops, InputInfo& info, juce::AudioBuffer<float>& buffer);
    /** Loads the input and, when given, the sidechain file (each `loops` times); the two must have the
        same sample rate. */
    bool open (const PluginCaptureOptions& options, int loops);
    /** Prepares the output file at `path` (for the input's rate and channels): false when its folder
        does not exist or the temporary file beside it cannot be created. Nothing is replaced yet. */
    bool openOutput (const juce::String& path);
    /** The run: prepare, the block loop, onFinished, then the output file is completed. A block
        callback that stops the run keeps the audio processed so far: the file then holds only
        processed samples (shorter than the input). */
    bool process (juce::AudioProcessor& processor,
                  const Prepare& prepare,
                  const OnBlock& onBlock,
                  const AfterBlock& afterBlock,
                  const OnFinished& onFinished);
    /** The block loop (see process); false when the processor or the sizes refuse. */
    bool processBlocks (juce::AudioProcessor& processor,
                        int latencySamples,
                        int blockSize,
                        const OnBlock& onBlock,
                        const AfterBlock& afterBlock);
    /** Writes `count` samples of the output buffer from `start` to the output file; false without an
        output or when the write fails. */
    bool writeOutput (int start, int count);
    /** Completes the output file and moves it to its target; false when that fails. */
    bool finishOutput();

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
    [[nodiscard]] const juce::AudioBuffer<float>& getMainBuffer() const noexcept { return mainBuffer; }
    [[nodiscard]] const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    /** Input samples whose processed output exists (the whole padded input after a full run, less after
        a stopped one). */
    [[nodiscard]] int getProcessedEnd() const noexcept { return processedEnd; }

private:
    bool fail (const juce::String& reason);
    void dropOutput();

    std::unique_ptr<juce::TemporaryFile> outputTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
    int processedEnd = 0;
    bool aborted = false;
    juce::String lastError;
};
