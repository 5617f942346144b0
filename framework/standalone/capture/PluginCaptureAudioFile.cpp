/*
 * Runs an audio processor offline over files held in memory and streams the result into a WAV
 * file. processFile chains the steps checkPaths, open, openOutput and process, and the order
 * matters: open fills mainInfo, from which openOutput takes the rate and channel count and
 * processBlocks the length. In the block loop copyRepeated fills a work buffer, the processor
 * changes it in place and writeProcessed passes the part that belongs to the output on to the
 * writer. finishOutput then commits the temporary file. Errors go through fail, which stores
 * lastError and returns false.
 */
#include "framework/standalone/capture/PluginCaptureAudioFile.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/media/PluginAudioFileReader.h"

#include <algorithm>
#include <new>
#include <utility>

namespace PluginCaptureAudioFileDetail
{
/** Sizes `buffer` (keeping its content, clearing the rest); false when memory runs out. */
bool resizeBuffer (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // AudioBuffer throws std::bad_alloc when its memory cannot be had. Turning that into false
    // lets loadFile and processBlocks report it through fail like their other errors.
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
/** Channels a WAV writer takes at most (JUCE's writer keeps pointers for 256). */
constexpr int maximumWriterChannels = 255;
} // namespace PluginCaptureAudioFileDetail

PluginCaptureAudioFile::PluginCaptureAudioFile() = default;

PluginCaptureAudioFile::~PluginCaptureAudioFile()
{
    dropOutput();
}

// Takes effect through two checks of the flag: processBlocks writes no more blocks once it is set,
// and process drops the output instead of committing it. A reason that is already stored is kept,
// so a second abort does not hide the first cause.
void PluginCaptureAudioFile::abortRun (const juce::String& reason)
{
    aborted = true;
    if (lastError.isEmpty())
        lastError = reason;
}

// Returns false so that a caller can set the reason and its own result in one statement. Unlike
// abortRun, it overwrites an earlier reason.
bool PluginCaptureAudioFile::fail (const juce::String& reason)
{
    lastError = reason;
    return false;
}

// May be called with nothing open, since resetting an empty pointer does nothing. The writer goes
// first because its stream holds the temporary file open, and some platforms refuse to delete an
// open file.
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
    // Cleared first so that an early failure leaves an empty description and buffer, not those of
    // the previously loaded file.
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
    // Negative loop counts become 0. Dividing the limit instead of multiplying the length keeps
    // the check below free of overflow: for 1000000000 samples, 2147483647 / length is 2, so 2
    // loops pass and 3 are refused.
    const juce::int64 repetitions = std::max (loops, 0);
    // Checked before anything is allocated: the run counts samples in 32 bits.
    if (length > 0 && repetitions > maximumSamples / length)
        return fail ("Capture audio file is too long for " + juce::String (repetitions) +
                     " loops (more than 2^31 samples): " + file.getFullPathName());

    // The file is held once; the block loop repeats it.
    const int numChannels = (int) reader->numChannels;
    // With at least one repetition the check above has limited length to maximumSamples, so the
    // cast keeps its value. With 0 loops the length is not limited, but then no samples are held.
    const int fileLength = repetitions > 0 ? (int) length : 0;
    if (! PluginCaptureAudioFileDetail::resizeBuffer (buffer, numChannels, fileLength))
        return fail ("Not enough memory for capture audio file: " + file.getFullPathName());
    buffer.clear();

    info.numSamples = (int) (length * repetitions);
    info.numChannels = numChannels;
    info.sampleRate = reader->sampleRate;
    info.channelSet = reader->getChannelLayout();

    // info is already filled here, so after a failed read it still describes the file; only the
    // return value tells whether the buffer holds its audio.
    if (fileLength > 0 && ! reader->read (&buffer, 0, fileLength, 0, true, true))
        return fail ("Cannot read capture audio file " + file.getFullPathName() + ": " +
                     reader->getReadError());
    return true;
}

bool PluginCaptureAudioFile::open (const PluginCaptureOptions& options, int loops)
{
    // loadFile resets its own targets but runs for the sidechain only when a path is given. A
    // channel count left from an earlier open would make processBlocks expect a sidechain.
    sidechainInfo = InputInfo();
    sidechainBuffer.setSize (0, 0);
    processedEnd = 0;
    lastError.clear();

    if (! loadFile (options.inputPath, loops, mainInfo, mainBuffer))
        return false;
    if (options.sidechainPath.empty())
        return true;
    if (! loadFile (options.sidechainPath, loops, sidechainInfo, sidechainBuffer))
        return false;
    // Both files are read at the same sample position in each block and nothing resamples them, so
    // 44100 against 48000 would drift apart.
    if (std::isnan (mainInfo.sampleRate) || std::isnan (sidechainInfo.sampleRate) ||
        mainInfo.sampleRate != sidechainInfo.sampleRate)
        return fail ("Capture main and sidechain files must have the same sample rate.");
    return true;
}

juce::String PluginCaptureAudioFile::checkPaths (const PluginCaptureOptions& options)
{
    // An empty output path clashes with no input, so it passes here; openOutput is the one that
    // refuses it.
    if (options.outputPath.empty())
        return {};
    const auto output = resolveCliPath (options.outputPath);
    const std::pair<const char*, const std::string*> inputs[] = {
        { "--inputPath", &options.inputPath }, { "--sidechainPath", &options.sidechainPath }
    };
    for (const auto& [option, path] : inputs)
        if (! path->empty() && isSameFile (output, resolveCliPath (*path)))
            return "Capture output would replace the file of " + juce::String (option) + ": " +
                   output.getFullPathName();
    return {};
}

bool PluginCaptureAudioFile::openOutput (const juce::String& path)
{
    dropOutput();
    const auto target = resolveCliPath (path);
    if (path.isEmpty() || target.isDirectory())
        return fail ("Capture output is not a file path: \"" + path + "\"");
    if (const auto problem = PluginReplacementFile::checkTarget (target); problem.isNotEmpty())
        return fail ("Capture output is " + problem + ": " + target.getFullPathName());
    if (! target.getParentDirectory().isDirectory())
        return fail ("Capture output folder does not exist: " +
                     target.getParentDirectory().getFullPathName());
    // Needs open to have filled mainInfo. The negated comparison also refuses a NaN rate, which a
    // plain test for <= 0.0 would let through.
    if (mainInfo.numChannels < 1 || ! (mainInfo.sampleRate > 0.0))
        return fail ("Capture output needs an input with channels and a sample rate: " +
                     target.getFullPathName());

    outputTemp = std::make_unique<PluginReplacementFile> (target);
    auto stream = std::make_unique<juce::FileOutputStream> (outputTemp->getFile(),
                                                            PluginCaptureAudioFileDetail::outputBufferBytes);
    if (! stream->openedOk())
    {
        dropOutput();
        return fail ("Cannot create capture output beside " + target.getFullPathName());
    }
    juce::WavAudioFormat wav;
    // At 32 bits JUCE's WAV writer stores floating-point samples, so values beyond full scale are
    // kept instead of clipped.
    writer.reset (wav.createWriterFor (
        stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.numChannels, 32, {}, 0));
    if (writer == nullptr)
    {
        dropOutput();
        return fail ("Cannot create capture output: " + target.getFullPathName());
    }
    // Has to wait for the null check: when no writer is created, the unique_ptr must still free
    // the stream. Without the release, both owners would delete it.
    stream.release(); // the writer owns it now
    return true;
}

bool PluginCaptureAudioFile::writeProcessed (const juce::AudioBuffer<float>& work,
                                             int position,
                                             int blockSize,
                                             int latencySamples)
{
    // The output is aligned with the input: processed sample latency + i is output sample i.
    const juce::int64 from = std::max ((juce::int64) position, (juce::int64) latencySamples);
    // Example with 1000 input samples, latency 700 and blocks of 512. Block 0 ends before sample
    // 700 and writes nothing. Block 512 writes 700 to 1024 (324 samples), block 1024 writes all
    // 512, and block 1536 stops at 1700 (164 samples). Together that is 1000, the input length.
    // The sums are 64-bit because latency plus length could overflow an int.
    const juce::int64 to =
        std::min ((juce::int64) position + blockSize, (juce::int64) latencySamples + mainInfo.numSamples);
    if (to <= from)
        return true;
    if (writer == nullptr)
        return fail ("Capture output is not open");
    // One entry more than the channel limit, so the list ends in a null pointer, the form in which
    // JUCE's writers take channel lists.
    const float* channels[PluginCaptureAudioFileDetail::maximumWriterChannels + 1] = {};
    const int numChannels =
        std::min (mainInfo.numChannels, PluginCaptureAudioFileDetail::maximumWriterChannels);
    // When the work buffer has fewer channels than the file, its last channel is repeated for the
    // rest. The offset from - position skips latency samples at the start of the block.
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] =
            work.getReadPointer (std::min (ch, work.getNumChannels() - 1), (int) (from - position));
    if (! writer->writeFromFloatArrays (channels, numChannels, (int) (to - from)))
        return fail ("Cannot write capture output: " + outputTemp->getTargetFile().getFullPathName());
    return true;
}

bool PluginCaptureAudioFile::finishOutput()
{
    if (writer == nullptr || outputTemp == nullptr)
        return fail ("Capture output is not open");
    // The flush result has to be taken before the writer is destroyed, and the writer has to be
    // gone before commit, so that a complete, closed file is moved. After a failed flush commit is
    // not tried, and resetting outputTemp discards the file.
    const bool flushed = writer->flush();
    writer.reset(); // completes the WAV header
    const auto target = outputTemp->getTargetFile();
    juce::String problem;
    const bool moved = flushed && outputTemp->commit (&problem);
    outputTemp.reset();
    return moved || fail ("Cannot replace capture output " + target.getFullPathName() +
                          (problem.isNotEmpty() ? ": " + problem : juce::String()));
}

bool PluginCaptureAudioFile::process (juce::AudioProcessor& processor,
                                      const Prepare& prepare,
                                      const OnBlock& onBlock,
                                      const AfterBlock& afterBlock,
                                      const OnFinished& onFinished)
{
    if (! prepare)
        return fail ("Capture processing has no preparation step");
    // An empty optional refuses the run before the processor is configured or any block is
    // processed.
    const auto info = prepare (mainInfo);
    if (! info.has_value())
        return fail ("Capture processing was declined by the processor");
    // Cleared for each run; a flag left from an aborted run would suppress all writing in the
    // next.
    aborted = false;
    if (! processBlocks (processor, info->latencySamples, info->blockSize, onBlock, afterBlock))
        return false;
    if (aborted)
    {
        dropOutput();
        return false;
    }
    // Runs while the audio is still in the temporary file, so the target does not hold the new
    // result yet.
    if (onFinished)
        onFinished (mainInfo, *info);
    // Only processed samples reached the file: after a stopped run it ends where processing stopped.
    return finishOutput();
}

namespace PluginCaptureAudioFileDetail
{
/** Copies `count` samples of `source` (a file of `fileLength` samples repeated up to `totalSamples`)
    from `position` on into `destination` at `destinationChannel` on; past the end stays silent. */
void copyRepeated (const juce::AudioBuffer<float>& source,
                   int totalSamples,
                   int position,
                   int count,
                   juce::AudioBuffer<float>& destination,
                   int destinationChannel,
                   int numChannels)
{
    // An empty source would make the modulo below divide by zero.
    const int fileLength = source.getNumSamples();
    if (fileLength <= 0)
        return;
    for (int done = 0; done < count && position + done < totalSamples;)
    {
        // Each pass copies up to the nearest of three ends: the block, the file or the whole run.
        // With a file of 4 samples, a total of 12, position 6 and count 5, the first pass copies 2
        // samples from index 2, the second 3 from index 0. At position 10 only 2 samples are left,
        // and the other 3 keep what the caller's clear left there.
        const int at = (position + done) % fileLength;
        const int n = std::min ({ count - done, fileLength - at, totalSamples - (position + done) });
        for (int ch = 0; ch < numChannels; ++ch)
            destination.copyFrom (destinationChannel + ch, done, source, ch, at, n);
        done += n;
    }
}
} // namespace PluginCaptureAudioFileDetail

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
    // Rounds up to whole blocks: 1700 samples in blocks of 512 become 2211 / 512 = 4 blocks, or
    // 2048 samples. The extra latency samples push the delayed end of the input out of the
    // processor. Since the total fits in an int, position + blockSize cannot overflow in the loop.
    padded = (padded + blockSize - 1) / blockSize * blockSize;
    if (padded > maximumSamples)
        return fail ("Capture input with latency and padding exceeds 2^31 samples");
    const int paddedLength = (int) padded;

    // Comes before the sidechain setup because JUCE's setPlayConfigDetails disables all buses
    // except the main ones; the other order would switch the sidechain off again.
    processor.setPlayConfigDetails (
        mainInfo.numChannels, mainInfo.numChannels, mainInfo.sampleRate, blockSize);

    const bool withSidechain = sidechainInfo.numChannels > 0;
    int sidechainFirst = 0, sidechainChannels = 0;
    if (withSidechain)
    {
        auto layout = processor.getBusesLayout();
        if (layout.inputBuses.size() < 2)
            return fail ("The processor has no sidechain input");
        // Bus 1 takes the layout the file reports; a missing or disabled one is replaced by JUCE's
        // standard layout for that channel count.
        layout.inputBuses.getReference (1) =
            sidechainInfo.channelSet.has_value() && ! sidechainInfo.channelSet->isDisabled()
                ? *sidechainInfo.channelSet
                : juce::AudioChannelSet::canonicalChannelSet (sidechainInfo.numChannels);
        if (! processor.setBusesLayout (layout))
            return fail ("The processor refuses a sidechain of " + juce::String (sidechainInfo.numChannels) +
                         " channels");
        // Asked only after the layout is accepted, because the bus layout decides where the
        // sidechain channels start in the process buffer.
        sidechainFirst = processor.getChannelIndexInProcessBlockBuffer (true, 1, 0);
        sidechainChannels = std::min (sidechainInfo.numChannels, processor.getChannelCountOfBus (true, 1));
    }

    processor.prepareToPlay (mainInfo.sampleRate, blockSize);

    // JUCE processors read input and write output in the same buffer, so it needs the larger of
    // both counts. The minimum of 1 keeps the last-channel index in writeProcessed from becoming
    // -1.
    const int workChannels =
        std::max ({ processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1 });
    juce::AudioBuffer<float> work;
    if (! PluginCaptureAudioFileDetail::resizeBuffer (work, workChannels, blockSize))
        return fail ("Not enough memory for a capture block of " + juce::String (blockSize) + " samples");
    juce::MidiBuffer midi;
    const int mainChannels = std::min (mainInfo.numChannels, workChannels);
    sidechainChannels = std::max (0, std::min (sidechainChannels, workChannels - sidechainFirst));

    for (int position = 0; position < paddedLength; position += blockSize)
    {
        // The buffer still holds the previous block's output, which would otherwise be heard as
        // input in unused channels and past the end of a file.
        work.clear();
        PluginCaptureAudioFileDetail::copyRepeated (
            mainBuffer, mainInfo.numSamples, position, blockSize, work, 0, mainChannels);
        if (sidechainChannels > 0)
            PluginCaptureAudioFileDetail::copyRepeated (sidechainBuffer,
                                                        sidechainInfo.numSamples,
                                                        position,
                                                        blockSize,
                                                        work,
                                                        sidechainFirst,
                                                        sidechainChannels);

        BlockInfo block;
        block.position = position;
        block.latencySamples = latencySamples;
        block.time = (float) (position / mainInfo.sampleRate);
        // A stop requested here counts as success, so process still commits the blocks written so
        // far. The current block is neither processed nor counted in processedEnd.
        if (onBlock && ! onBlock (block))
            return true;

        processor.processBlock (work, midi);
        // Events the processor left in the buffer would otherwise be fed back to it with the next
        // block.
        midi.clear();
        if (afterBlock)
            afterBlock (block);
        if (! aborted && ! writeProcessed (work, position, blockSize, latencySamples))
            return false;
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
    lastError.clear();
    if (const auto problem = checkPaths (options); problem.isNotEmpty())
        return fail (problem);
    bool done = open (options, loopCount);
    // loadFile accepts 0 loops and empty files, so the run is refused here, before a temporary
    // file is created.
    if (done && mainInfo.numSamples == 0)
        done =
            fail (loopCount < 1 ? "A capture of " + juce::String (loopCount) + " loops has nothing to process"
                                : "Capture input holds no audio: " +
                                      resolveCliPath (options.inputPath).getFullPathName());
    done = done && openOutput (options.outputPath) &&
           process (processor, prepare, onBlock, afterBlock, onFinished);
    // Several failure paths in process return with the temporary file still open; this removes it
    // for all of them.
    if (! done)
        dropOutput();
    return done;
}
