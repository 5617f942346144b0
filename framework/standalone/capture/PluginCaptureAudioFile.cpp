#include "framework/standalone/capture/PluginCaptureAudioFile.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/media/PluginAudioFileReader.h"

#include <new>

namespace PluginCaptureAudioFileDetail
{
/** Sizes `buffer` (keeping its content, clearing the rest); false when memory runs out. */
bool resizeBuffer (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    try
    {
        buffer.setSize (numChannels, numSamples, true, true, false);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

constexpr int outputBufferBytes = 16384;
} // namespace PluginCaptureAudioFileDetail

PluginCaptureAudioFile::PluginCaptureAudioFile() = default;

PluginCaptureAudioFile::~PluginCaptureAudioFile()
{
    dropOutput();
}

void PluginCaptureAudioFile::abortRun (const juce::String& reason)
{
    aborted = true;
    if (lastError.isEmpty())
        lastError = reason;
}

bool PluginCaptureAudioFile::fail (const juce::String& reason)
{
    lastError = reason;
    return false;
}

void PluginCaptureAudioFile::dropOutput()
{
    writer.reset();
    outputTemp.reset(); // deletes the unfinished temporary file
}

bool PluginCaptureAudioFile::loadFile (const juce::String& path,
                                       int loops,
                                       InputInfo& info,
                                       juce::AudioBuffer<float>& buffer)
{
    info = InputInfo();
    buffer.setSize (0, 0);

    const auto file = resolveCliPath (path);
    juce::String error;
    const auto reader = PluginAudioFileReader::openAnyFormat (file, error);
    if (reader == nullptr)
        return fail ("Cannot read capture audio file " + file.getFullPathName() + ": " + error);

    const juce::int64 length = reader->lengthInSamples;
    if (reader->getAvailableLength() < length)
        return fail ("Capture audio file is truncated: " + file.getFullPathName());
    const juce::int64 repetitions = std::max (loops, 0);
    // Checked before anything is allocated: the run counts samples in 32 bits.
    if (length > 0 && repetitions > maximumSamples / length)
        return fail ("Capture audio file is too long for " + juce::String (repetitions) +
                     " loops (more than 2^31 samples): " + file.getFullPathName());

    const int numChannels = (int) reader->numChannels;
    const int numSamples = (int) (length * repetitions);
    if (! PluginCaptureAudioFileDetail::resizeBuffer (buffer, numChannels, numSamples))
        return fail ("Not enough memory for capture audio file: " + file.getFullPathName());
    buffer.clear();

    info.numSamples = numSamples;
    info.numChannels = numChannels;
    info.sampleRate = reader->sampleRate;
    info.channelSet = reader->getChannelLayout();

    for (juce::int64 i = 0; i < repetitions && length > 0; ++i)
        if (! reader->read (&buffer, (int) (i * length), (int) length, 0, true, true))
            return fail ("Cannot read capture audio file " + file.getFullPathName() + ": " +
                         reader->getReadError());
    return true;
}

bool PluginCaptureAudioFile::open (const PluginCaptureOptions& options, int loops)
{
    sidechainInfo = InputInfo();
    sidechainBuffer.setSize (0, 0);
    outputBuffer.setSize (0, 0);
    processedEnd = 0;
    lastError.clear();

    if (! loadFile (options.inputPath, loops, mainInfo, mainBuffer))
        return false;
    if (options.sidechainPath.empty())
        return true;
    if (! loadFile (options.sidechainPath, loops, sidechainInfo, sidechainBuffer))
        return false;
    if (std::isnan (mainInfo.sampleRate) || std::isnan (sidechainInfo.sampleRate) ||
        mainInfo.sampleRate != sidechainInfo.sampleRate)
        return fail ("Capture main and sidechain files must have the same sample rate.");
    return true;
}

bool PluginCaptureAudioFile::openOutput (const juce::String& path)
{
    dropOutput();
    const auto target = resolveCliPath (path);
    if (path.isEmpty() || target.isDirectory())
        return fail ("Capture output is not a file path: \"" + path + "\"");
    if (! target.getParentDirectory().isDirectory())
        return fail ("Capture output folder does not exist: " +
                     target.getParentDirectory().getFullPathName());
    if (mainInfo.numChannels < 1 || ! (mainInfo.sampleRate > 0.0))
        return fail ("Capture output needs an input with channels and a sample rate: " +
                     target.getFullPathName());

    outputTemp = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (outputTemp->getFile(),
                                                            PluginCaptureAudioFileDetail::outputBufferBytes);
    if (! stream->openedOk())
    {
        dropOutput();
        return fail ("Cannot create capture output beside " + target.getFullPathName());
    }
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (
        stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.numChannels, 32, {}, 0));
    if (writer == nullptr)
    {
        dropOutput();
        return fail ("Cannot create capture output: " + target.getFullPathName());
    }
    stream.release(); // the writer owns it now
    return true;
}

bool PluginCaptureAudioFile::writeOutput (int start, int count)
{
    if (writer == nullptr)
        return fail ("Capture output is not open");
    if (count <= 0)
        return writer->flush() || fail ("Cannot write capture output");
    if (start < 0 || start + (juce::int64) count > outputBuffer.getNumSamples() ||
        outputBuffer.getNumChannels() < mainInfo.numChannels)
        return fail ("Capture output range is outside the processed audio");
    if (! writer->writeFromAudioSampleBuffer (outputBuffer, start, count) || ! writer->flush())
        return fail ("Cannot write capture output: " + outputTemp->getTargetFile().getFullPathName());
    return true;
}

bool PluginCaptureAudioFile::finishOutput()
{
    if (writer == nullptr || outputTemp == nullptr)
        return fail ("Capture output is not open");
    writer.reset(); // completes the WAV header
    const auto target = outputTemp->getTargetFile();
    const bool moved = outputTemp->overwriteTargetFileWithTemporary();
    outputTemp.reset();
    return moved || fail ("Cannot replace capture output: " + target.getFullPathName());
}

bool PluginCaptureAudioFile::process (juce::AudioProcessor& processor,
                                      const Prepare& prepare,
                                      const OnBlock& onBlock,
                                      const AfterBlock& afterBlock,
                                      const OnFinished& onFinished)
{
    if (! prepare)
        return fail ("Capture processing has no preparation step");
    const auto info = prepare (mainInfo);
    if (! info.has_value())
        return fail ("Capture processing was declined by the processor");
    aborted = false;
    if (! processBlocks (processor, info->latencySamples, info->blockSize, onBlock, afterBlock))
        return false;
    if (aborted)
    {
        dropOutput();
        return false;
    }
    if (onFinished)
        onFinished (mainInfo, *info);

    // Only processed samples reach the file: after a stopped run it ends where processing stopped.
    const int available = std::clamp (processedEnd - info->latencySamples, 0, mainInfo.numSamples);
    if (! writeOutput (info->latencySamples, available))
        return false;
    return finishOutput();
}

bool PluginCaptureAudioFile::processBlocks (juce::AudioProcessor& processor,
                                            int latencySamples,
                                            int blockSize,
                                            const OnBlock& onBlock,
                                            const AfterBlock& afterBlock)
{
    processedEnd = 0;
    if (mainInfo.numChannels < 1 || ! (mainInfo.sampleRate > 0.0))
        return fail ("Capture input has no channels or no sample rate");
    if (blockSize < 1 || latencySamples < 0)
        return fail ("Capture processing got block size " + juce::String (blockSize) + " and latency " +
                     juce::String (latencySamples));

    juce::int64 padded = (juce::int64) mainInfo.numSamples + latencySamples;
    padded = (padded + blockSize - 1) / blockSize * blockSize;
    if (padded > maximumSamples)
        return fail ("Capture input with latency and padding exceeds 2^31 samples");
    const int paddedLength = (int) padded;

    if (! PluginCaptureAudioFileDetail::resizeBuffer (mainBuffer, mainInfo.numChannels, paddedLength))
        return fail ("Not enough memory for the capture input");
    try
    {
        outputBuffer.makeCopyOf (mainBuffer);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("Not enough memory for the capture output");
    }

    processor.setPlayConfigDetails (
        mainInfo.numChannels, mainInfo.numChannels, mainInfo.sampleRate, blockSize);

    const bool withSidechain = sidechainInfo.numChannels > 0;
    int sidechainFirst = 0, sidechainChannels = 0;
    if (withSidechain)
    {
        auto layout = processor.getBusesLayout();
        if (layout.inputBuses.size() < 2)
            return fail ("The processor has no sidechain input");
        layout.inputBuses.getReference (1) =
            sidechainInfo.channelSet.has_value() && ! sidechainInfo.channelSet->isDisabled()
                ? *sidechainInfo.channelSet
                : juce::AudioChannelSet::canonicalChannelSet (sidechainInfo.numChannels);
        if (! processor.setBusesLayout (layout))
            return fail ("The processor refuses a sidechain of " + juce::String (sidechainInfo.numChannels) +
                         " channels");
        if (! PluginCaptureAudioFileDetail::resizeBuffer (
                sidechainBuffer, sidechainInfo.numChannels, paddedLength))
            return fail ("Not enough memory for the capture sidechain");
        sidechainFirst = processor.getChannelIndexInProcessBlockBuffer (true, 1, 0);
        sidechainChannels = std::min (sidechainInfo.numChannels, processor.getChannelCountOfBus (true, 1));
    }

    processor.prepareToPlay (mainInfo.sampleRate, blockSize);

    const int workChannels =
        std::max ({ processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1 });
    juce::AudioBuffer<float> work (workChannels, blockSize);
    juce::MidiBuffer midi;
    const int mainChannels = std::min (mainInfo.numChannels, workChannels);

    for (int position = 0; position < paddedLength; position += blockSize)
    {
        work.clear();
        for (int ch = 0; ch < mainChannels; ++ch)
            work.copyFrom (ch, 0, mainBuffer, ch, position, blockSize);
        for (int ch = 0; ch < sidechainChannels && sidechainFirst + ch < workChannels; ++ch)
            work.copyFrom (sidechainFirst + ch, 0, sidechainBuffer, ch, position, blockSize);

        BlockInfo block;
        block.position = position;
        block.latencySamples = latencySamples;
        block.time = (float) (position / mainInfo.sampleRate);
        if (onBlock && ! onBlock (block))
            return true;

        processor.processBlock (work, midi);
        midi.clear();
        if (afterBlock)
            afterBlock (block);
        for (int ch = 0; ch < mainChannels; ++ch)
            outputBuffer.copyFrom (ch, position, work, ch, 0, blockSize);
        processedEnd = position + blockSize;
    }
    return true;
}

bool PluginCaptureAudioFile::processFile (const PluginCaptureOptions& options,
                                          int loopCount,
                                          juce::AudioProcessor& processor,
                                          const Prepare& prepare,
                                          const OnBlock& onBlock,
                                          const AfterBlock& afterBlock,
                                          const OnFinished& onFinished)
{
    const bool done = open (options, loopCount) && openOutput (options.outputPath) &&
                      process (processor, prepare, onBlock, afterBlock, onFinished);
    if (! done)
        dropOutput();
    return done;
}
