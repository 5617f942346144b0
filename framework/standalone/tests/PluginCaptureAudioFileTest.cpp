/*
 * Runs generated WAV and Ogg files through PluginCaptureAudioFile and checks the result against
 * values worked out by hand. CaptureFolder writes inputs from a fixed formula, DelayingProcessor
 * changes them in a known way, fixedProcessing supplies the latency and block size, and readWav
 * loads the output for comparison. Successful runs are checked sample by sample; refused or
 * aborted runs must name their cause and leave an earlier output file as it was. The processor's
 * block counter shows how far a run got. Each test builds its own scratch folder, which its
 * destructor removes.
 */
#include "framework/standalone/capture/PluginCaptureAudioFile.h"

#include "framework/core/media/PluginAudioFileReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

/** Doubles its main input, adds half the sidechain's first channel, and delays the result by
    `latency` samples: a processed sample differs from the input, and the delay must be removed. */
class DelayingProcessor : public juce::AudioProcessor
{
public:
    // The sidechain is declared as the second input bus, so it is bus index 1 in processBlock.
    // Without it the processor has a single input bus, which the "no sidechain bus" case depends
    // on.
    explicit DelayingProcessor (int latencySamples, bool withSidechain = false)
        : juce::AudioProcessor (withSidechain ? BusesProperties()
                                                    .withInput ("Input", juce::AudioChannelSet::stereo())
                                                    .withOutput ("Output", juce::AudioChannelSet::stereo())
                                                    .withInput ("Sidechain", juce::AudioChannelSet::stereo())
                                              : BusesProperties()
                                                    .withInput ("Input", juce::AudioChannelSet::stereo())
                                                    .withOutput ("Output", juce::AudioChannelSet::stereo())),
          latency (latencySamples)
    {}

    // Sizes the delay lines from the bus layout in force at this moment, so the layout has to be
    // settled before this call. The block size is ignored because the delay works sample by
    // sample.
    void prepareToPlay (double, int) override
    {
        // One line per main output channel, filled with zeros, so the first `latency` output
        // samples are silence. With latency 0 the lines are empty and processBlock must not index
        // them.
        delayLines.assign ((size_t) getMainBusNumOutputChannels(),
                           std::vector<float> ((size_t) latency, 0.0f));
        writeIndex = 0;
    }
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // Main input and output must have the same channel set, since processBlock works in place
        // on the same channel numbers. The sidechain is left unrestricted, so it can take whatever
        // width its file has.
        return ! layout.getMainInputChannelSet().isDisabled() &&
               layout.getMainInputChannelSet() == layout.getMainOutputChannelSet();
    }
    // Works in place: each main channel's sample is read, mixed and then overwritten. Only main
    // channels are written, so the sidechain sample at the same index is still intact when the
    // second main channel reads it.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Counts calls for the tests: 0 shows that a run was refused before any audio reached the
        // processor.
        ++blocks;
        const int mainChannels = getMainBusNumOutputChannels();
        const bool sidechain = getBusCount (true) > 1 && getChannelCountOfBus (true, 1) > 0;
        // The buffer holds the channels of all buses one after another, so the sidechain's first
        // channel has to be looked up: with a mono main input it is channel 1, with a stereo one
        // channel 2. The value -1 means no sidechain is mixed in.
        const int sc = sidechain ? getChannelIndexInProcessBlockBuffer (true, 1, 0) : -1;
        sidechainChannelsSeen = sidechain ? getChannelCountOfBus (true, 1) : 0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int ch = 0; ch < mainChannels; ++ch)
            {
                float value =
                    2.0f * buffer.getSample (ch, i) + (sc >= 0 ? 0.5f * buffer.getSample (sc, i) : 0.0f);
                // The swap stores the new sample and takes out the one stored `latency` samples
                // earlier. With latency 100, sample 0 goes into slot 0 and comes out at sample
                // 100, when the index has wrapped back to slot 0.
                if (latency > 0)
                    std::swap (value, delayLines[(size_t) ch][(size_t) writeIndex]);
                buffer.setSample (ch, i, value);
            }
            // Advances once per sample, after all channels, because the channels share one index.
            // The test for latency also avoids a modulo by zero.
            if (latency > 0)
                writeIndex = (writeIndex + 1) % latency;
        }
    }

    const juce::String getName() const override { return "Delaying"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Public so that the tests can read them after a run. `latency` is also the length of each
    // delay line and must not change between prepareToPlay and processBlock.
    int latency = 0, blocks = 0, sidechainChannelsSeen = 0;

private:
    // Indexed by channel, then by position in the ring. `writeIndex` is always the oldest entry,
    // the next one to be given out and replaced.
    std::vector<std::vector<float>> delayLines;
    int writeIndex = 0;
};

// A scratch folder with a random name that lives as long as the object, so tests running side by
// side do not share files. It must outlive all use of the paths made from it.
struct CaptureFolder
{
    CaptureFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zem-capture-audio-" + juce::Uuid().toString());
        folder.createDirectory();
    }
    ~CaptureFolder() { folder.deleteRecursively(); }

    /** A 16-bit WAV whose sample i of channel c is ((i * 7 + c * 13) % 200 - 100) / 256. */
    juce::File writeWav (const juce::String& name, int numChannels, int numSamples, double rate) const
    {
        const auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, sampleAt (c, i));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        // The bit depth of 16 is enough to hold the test values exactly: they are multiples of
        // 1/256, which is 128 steps of a 16-bit sample.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) numChannels, 16, {}, 0));
        // The writer owns the stream from here on and deletes it, so the unique_ptr has to let go
        // or it would be deleted twice. The WAV is complete once the writer is destroyed on
        // return.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    /** Files of the folder other than those the test wrote (a replacement file left behind). */
    static int numLeftovers (const juce::File& folder)
    {
        int found = 0;
        // The pattern ".*" looks only at names that begin with a dot, and isReplacementName then
        // picks the temporary files among them. The search does not enter subfolders.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
            found += PluginReplacementFile::isReplacementName (entry.getFile().getFileName()) ? 1 : 0;
        return found;
    }

    // A sawtooth in steps of 7 that repeats after 200 samples, with channel 1 shifted by 13, so a
    // delay of a few samples or swapped channels changes the values. Sample 0 of channel 0 is
    // -100/256 = -0.390625. Doubled and with half a sidechain sample added, the extreme is
    // -0.9765625, so the processed signal stays inside the WAV range and is not clipped.
    static float sampleAt (int channel, int index)
    {
        return (float) ((index * 7 + channel * 13) % 200 - 100) / 256.0f;
    }

    juce::File folder;
};

/** Reads a WAV file through the product's reader layer. */
juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
{
    // On failure this records a test failure and returns an empty buffer, so a caller's check of
    // the channel or sample count then ends the test before any sample is compared.
    juce::String error;
    const auto reader = PluginAudioFileReader::open (file, error);
    if (reader == nullptr)
    {
        ADD_FAILURE() << file.getFullPathName() << ": " << error;
        return {};
    }
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return buffer;
}

PluginCaptureAudioFile::Prepare fixedProcessing (int latency, int blockSize)
{
    // Captures both numbers by value, so the callable stays valid after this function has
    // returned. It ignores the input's details and always accepts; an empty optional would decline
    // the run instead.
    return [=] (const PluginCaptureAudioFile::InputInfo&) {
        return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ latency, blockSize });
    };
}

// Checks the block positions, the latency and time reported for each block, and that the output
// has exactly the looped input's length, with no leading silence and no padding left in it.
TEST (PluginCaptureAudioFile, LatencyIsRemovedAndBlocksCoverThePaddedInput)
{
    // The cases cover a latency that is no multiple of the block size, no latency at all, blocks
    // of one sample, and a latency equal to both the block and the file length. An empty position
    // list means only the number of blocks is checked.
    const struct
    {
        int length, loops, latency, blockSize, channels;
        std::vector<int> positions;
    } cases[] = {
        { 1000, 1, 100, 256, 2, { 0, 256, 512, 768, 1024 } },
        { 500, 3, 0, 512, 1, { 0, 512, 1024 } },
        { 300, 1, 37, 1, 2, {} }, // every sample its own block
        { 64, 2, 64, 64, 2, { 0, 64, 128 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.length << " x" << c.loops << " latency " << c.latency << " block " << c.blockSize);
        CaptureFolder scratch;
        PluginCaptureOptions options;
        options.inputPath =
            scratch.writeWav ("in.wav", c.channels, c.length, 48000.0).getFullPathName().toStdString();
        options.outputPath = scratch.folder.getChildFile ("out.wav").getFullPathName().toStdString();

        DelayingProcessor processor (c.latency);
        PluginCaptureAudioFile audio;
        std::vector<int> positions;
        bool finished = false;
        ASSERT_TRUE (audio.processFile (
            options,
            c.loops,
            processor,
            fixedProcessing (c.latency, c.blockSize),
            [&] (const PluginCaptureAudioFile::BlockInfo& b) {
                // Called once per block with its start in the padded input. The time is that
                // position over the sample rate, not corrected for latency.
                positions.push_back (b.position);
                EXPECT_EQ (b.latencySamples, c.latency);
                EXPECT_FLOAT_EQ (b.time, (float) (b.position / 48000.0));
                return true;
            },
            {},
            [&] (const PluginCaptureAudioFile::InputInfo& in, const PluginCaptureAudioFile::ProcessingInfo&) {
                finished = true;
                EXPECT_EQ (in.numSamples, c.length * c.loops);
            }))
            << audio.getLastError();
        EXPECT_TRUE (finished);
        // The input is extended by the latency so that the last samples get out of the delay line,
        // then rounded up to whole blocks. For the first case 1000 + 100 = 1100 becomes 5 blocks
        // of 256, or 1280 samples; for the second, 1500 becomes 3 blocks of 512.
        const int padded = ((c.length * c.loops + c.latency + c.blockSize - 1) / c.blockSize) * c.blockSize;
        EXPECT_EQ ((int) positions.size(), padded / c.blockSize);
        if (! c.positions.empty())
        {
            EXPECT_EQ (positions, c.positions);
        }

        double rate = 0.0;
        const auto out = readWav (juce::File (options.outputPath), &rate);
        EXPECT_EQ (rate, 48000.0);
        ASSERT_EQ (out.getNumChannels(), c.channels);
        ASSERT_EQ (out.getNumSamples(), c.length * c.loops);
        // The modulo follows the loops: in the second case output sample 500 must equal sample 0
        // of the file again, doubled. A latency removed wrongly by even one sample would fail
        // here.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_FLOAT_EQ (out.getSample (ch, i), 2.0f * CaptureFolder::sampleAt (ch, i % c.length))
                    << "channel " << ch << " sample " << i;
    }
}

// Returning false from the block callback is a normal end, not an error: processFile still
// succeeds and writes what has been processed up to then.
TEST (PluginCaptureAudioFile, AStoppedRunWritesOnlyProcessedAudio)
{
    CaptureFolder scratch;
    PluginCaptureOptions options;
    options.inputPath = scratch.writeWav ("in.wav", 2, 1000, 44100.0).getFullPathName().toStdString();
    options.outputPath = scratch.folder.getChildFile ("out.wav").getFullPathName().toStdString();

    DelayingProcessor processor (100);
    PluginCaptureAudioFile audio;
    ASSERT_TRUE (
        audio.processFile (options,
                           1,
                           processor,
                           fixedProcessing (100, 256),
                           [] (const PluginCaptureAudioFile::BlockInfo& b) { return b.position < 512; },
                           {},
                           {}))
        << audio.getLastError();
    // The callback is asked before its block is processed. It accepts positions 0 and 256 and
    // refuses 512, so two blocks run and the processed end is 512.
    EXPECT_EQ (processor.blocks, 2);
    EXPECT_EQ (audio.getProcessedEnd(), 512);
    const auto out = readWav (juce::File (options.outputPath));
    // Of the 512 processed samples the first 100 are the delay's silence and are cut, which leaves
    // 412.
    ASSERT_EQ (out.getNumSamples(), 512 - 100) << "processed samples only, never the raw input after them";
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (out.getSample (1, i), 2.0f * CaptureFolder::sampleAt (1, i));
}

// Unlike a plain stop, a stop after abortRun makes processFile return false with the given text as
// its error, and the output file is not replaced.
TEST (PluginCaptureAudioFile, AnAbortedRunKeepsThePreviousOutput)
{
    CaptureFolder scratch;
    PluginCaptureOptions options;
    options.inputPath = scratch.writeWav ("in.wav", 2, 1000, 44100.0).getFullPathName().toStdString();
    const auto output = scratch.folder.getChildFile ("out.wav");
    // A recognisable old file at the output path; finding the same text afterwards proves that the
    // run never wrote over it.
    ASSERT_TRUE (output.replaceWithText ("previous output"));
    options.outputPath = output.getFullPathName().toStdString();

    DelayingProcessor processor (0);
    PluginCaptureAudioFile audio;
    EXPECT_FALSE (audio.processFile (options,
                                     1,
                                     processor,
                                     fixedProcessing (0, 256),
                                     [&] (const PluginCaptureAudioFile::BlockInfo& b) {
                                         if (b.position < 512)
                                             return true;
                                         // The abort comes at the third block, after two have been
                                         // processed, so there is real audio that must be thrown
                                         // away.
                                         audio.abortRun ("Unknown capture view: x");
                                         return false;
                                     },
                                     {},
                                     {}));
    EXPECT_EQ (audio.getLastError(), "Unknown capture view: x");
    EXPECT_EQ (processor.blocks, 2);
    EXPECT_EQ (output.loadFileAsString(), "previous output");
    EXPECT_EQ (CaptureFolder::numLeftovers (scratch.folder), 0);
}

// Uses a mono main file and a stereo sidechain, both unlike the processor's declared stereo main
// bus, so the run has to fit each bus to its own file.
TEST (PluginCaptureAudioFile, SidechainBusFollowsTheSidechainFile)
{
    CaptureFolder scratch;
    PluginCaptureOptions options;
    options.inputPath = scratch.writeWav ("mono.wav", 1, 600, 44100.0).getFullPathName().toStdString();
    options.sidechainPath = scratch.writeWav ("sc.wav", 2, 400, 44100.0).getFullPathName().toStdString();
    options.outputPath = scratch.folder.getChildFile ("out.wav").getFullPathName().toStdString();

    DelayingProcessor processor (0, true);
    PluginCaptureAudioFile audio;
    ASSERT_TRUE (audio.processFile (options, 1, processor, fixedProcessing (0, 128), {}, {}, {}))
        << audio.getLastError();
    // Checked both on the processor's layout after the run and on what processBlock saw during it.
    EXPECT_EQ (processor.getChannelCountOfBus (true, 1), 2);
    EXPECT_EQ (processor.sidechainChannelsSeen, 2);
    const auto out = readWav (juce::File (options.outputPath));
    ASSERT_EQ (out.getNumChannels(), 1);
    ASSERT_EQ (out.getNumSamples(), 600);
    for (int i = 0; i < 600; ++i)
    {
        // Only the sidechain's first channel is mixed in, so channel 0 of the formula is used. At
        // sample 400 the sidechain has run out and the output is just the doubled input.
        const float sc =
            i < 400 ? CaptureFolder::sampleAt (0, i) : 0.0f; // the shorter sidechain ends in silence
        ASSERT_FLOAT_EQ (out.getSample (0, i), 2.0f * CaptureFolder::sampleAt (0, i) + 0.5f * sc) << i;
    }
}

// Goes through the refusals that can happen before the first block. Each must give a recognisable
// error, process nothing and leave neither a changed output nor a temporary file.
TEST (PluginCaptureAudioFile, FailuresNameTheirCauseAndKeepTheOldOutput)
{
    CaptureFolder scratch;
    const auto in44 = scratch.writeWav ("in44.wav", 2, 500, 44100.0).getFullPathName().toStdString();
    const auto in48 = scratch.writeWav ("in48.wav", 2, 500, 48000.0).getFullPathName().toStdString();
    // Has the .wav extension but no audio content, so the refusal must come from reading the file
    // and not from its name.
    const auto notAudio = scratch.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    const auto output = scratch.folder.getChildFile ("out.wav");

    // Each case breaks one thing only. The rate mismatch has a sidechain bus so that the bus is
    // not the cause, and the missing bus case uses one file for both inputs so that the rates
    // agree. The largest int as loop count, times 500 samples, is far beyond what an int sample
    // count can hold.
    const struct
    {
        const char* label;
        std::string input, sidechain, outputPath;
        int loops;
        bool declines, withSidechainBus;
        const char* error;
    } cases[] = {
        { "missing input",
          (scratch.folder.getFullPathName() + "/none.wav").toStdString(),
          "",
          output.getFullPathName().toStdString(),
          1,
          false,
          false,
          "Cannot read capture audio file" },
        { "not audio",
          notAudio.getFullPathName().toStdString(),
          "",
          output.getFullPathName().toStdString(),
          1,
          false,
          false,
          "Cannot read capture audio file" },
        { "rate mismatch",
          in44,
          in48,
          output.getFullPathName().toStdString(),
          1,
          false,
          true,
          "Capture main and sidechain files must have the same sample rate." },
        { "too many loops",
          in44,
          "",
          output.getFullPathName().toStdString(),
          std::numeric_limits<int>::max(),
          false,
          false,
          "too long" },
        { "no output folder",
          in44,
          "",
          (scratch.folder.getFullPathName() + "/no/out.wav").toStdString(),
          1,
          false,
          false,
          "Capture output folder does not exist" },
        { "declined", in44, "", output.getFullPathName().toStdString(), 1, true, false, "declined" },
        { "no sidechain bus",
          in44,
          in44,
          output.getFullPathName().toStdString(),
          1,
          false,
          false,
          "no sidechain input" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Written anew for each case, so that a case which damaged the file cannot affect the next
        // one.
        ASSERT_TRUE (output.replaceWithText ("previous output"));
        PluginCaptureOptions options;
        options.inputPath = c.input;
        options.sidechainPath = c.sidechain;
        options.outputPath = c.outputPath;
        DelayingProcessor processor (0, c.withSidechainBus);
        PluginCaptureAudioFile audio;
        // The declining callback returns an empty optional, which ends the run with an error
        // before the processor is used.
        const PluginCaptureAudioFile::Prepare prepare =
            c.declines ? PluginCaptureAudioFile::Prepare ([] (const PluginCaptureAudioFile::InputInfo&) {
                return std::optional<PluginCaptureAudioFile::ProcessingInfo>();
            })
                       : fixedProcessing (0, 64);
        EXPECT_FALSE (audio.processFile (options, c.loops, processor, prepare, {}, {}, {}));
        EXPECT_TRUE (audio.getLastError().contains (c.error)) << audio.getLastError();
        EXPECT_EQ (processor.blocks, 0);
        // This also holds for the case with a missing folder: its own output path is elsewhere,
        // and this file must still be untouched.
        EXPECT_EQ (output.loadFileAsString(), "previous output");
        EXPECT_EQ (CaptureFolder::numLeftovers (scratch.folder), 0) << "no temporary file is left behind";
    }
}

// InputInfo reports the length with the loops counted in, while the buffer holds the file a single
// time.
TEST (PluginCaptureAudioFile, LoopsRepeatTheFileWithoutHoldingItMoreThanOnce)
{
    CaptureFolder scratch;
    const auto file = scratch.writeWav ("in.wav", 2, 500, 44100.0);
    PluginCaptureAudioFile audio;
    PluginCaptureAudioFile::InputInfo info;
    juce::AudioBuffer<float> buffer;
    ASSERT_TRUE (audio.loadFile (file.getFullPathName(), 3, info, buffer)) << audio.getLastError();
    EXPECT_EQ (info.numSamples, 1500);
    EXPECT_EQ (info.numChannels, 2);
    EXPECT_EQ (info.sampleRate, 44100.0);
    ASSERT_TRUE (info.channelSet.has_value());
    EXPECT_EQ (*info.channelSet, juce::AudioChannelSet::stereo());
    EXPECT_EQ (buffer.getNumSamples(), 500) << "the file once; the block loop repeats it";
    // The step of 97 samples a few places across the file, which is enough to tell that the right
    // audio was loaded.
    for (int i = 0; i < 500; i += 97)
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), CaptureFolder::sampleAt (1, i)) << i;

    // A loop count whose total would take gigabytes (2 x 1.9 billion floats) holds the file once.
    const auto second = scratch.writeWav ("second.wav", 2, 48000, 48000.0);
    // 40000 x 48000 is 1,920,000,000 samples, still below the int limit of 2,147,483,647. A buffer
    // for all of it would need about 15 GB for two channels of floats.
    ASSERT_TRUE (audio.loadFile (second.getFullPathName(), 40000, info, buffer)) << audio.getLastError();
    EXPECT_EQ (info.numSamples, 40000 * 48000);
    EXPECT_EQ (buffer.getNumSamples(), 48000);
    EXPECT_EQ (buffer.getNumChannels(), 2);

    // Loading with no loops succeeds and gives an empty result; it is processFile, below, that
    // refuses to run on it.
    ASSERT_TRUE (audio.loadFile (file.getFullPathName(), 0, info, buffer));
    EXPECT_EQ (info.numSamples, 0);
    EXPECT_EQ (buffer.getNumSamples(), 0);

    // A run of no loops, or of an empty file, has nothing to process: refused, the old output kept.
    const auto empty = scratch.writeWav ("empty.wav", 2, 0, 44100.0);
    const auto output = scratch.folder.getChildFile ("out.wav");
    const std::pair<juce::File, int> nothing[] = { { file, 0 }, { empty, 1 } };
    for (const auto& [input, loops] : nothing)
    {
        SCOPED_TRACE (input.getFileName() + " x" + juce::String (loops));
        ASSERT_TRUE (output.replaceWithText ("previous output"));
        PluginCaptureOptions options;
        options.inputPath = input.getFullPathName().toStdString();
        options.outputPath = output.getFullPathName().toStdString();
        DelayingProcessor processor (0);
        EXPECT_FALSE (audio.processFile (options, loops, processor, fixedProcessing (0, 64), {}, {}, {}));
        // The two cases may be refused at different points, so either wording is accepted.
        EXPECT_TRUE (audio.getLastError().contains ("nothing to process") ||
                     audio.getLastError().contains ("holds no audio"))
            << audio.getLastError();
        EXPECT_EQ (processor.blocks, 0);
        EXPECT_EQ (output.loadFileAsString(), "previous output");
    }
}

TEST (PluginCaptureAudioFile, AnInputWhoseHeaderHidesItsAudioIsRefusedNotCapturedAsSilence)
{
    // An Ogg Vorbis file whose last page gives granule position 0: its header says 0 frames, its pages
    // hold a second of audio. Read by its header it made an empty capture that reported success.
    CaptureFolder scratch;
    const auto ogg = scratch.folder.getChildFile ("hidden.ogg");
    {
        // The inner scope destroys the writer before the file is read back, so the last page is on
        // disk by then.
        juce::AudioBuffer<float> buffer (1, 48000);
        for (int i = 0; i < 48000; ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        auto stream = std::make_unique<juce::FileOutputStream> (ogg);
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 48000));
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ogg.loadFileAsData (bytes));
    // Built with an explicit length, because the Ogg data contains zero bytes that would end a C
    // string early.
    std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Every Ogg page starts with "OggS", so the last match is taken as the start of the final
    // page, which runs to the end of the file. In its header, bytes 6 to 13 are the granule
    // position and 22 to 25 the checksum; bytes 14 to 21 between them, the stream's serial and
    // page numbers, must stay as they are.
    const auto last = raw.rfind ("OggS");
    ASSERT_NE (last, std::string::npos);
    // Granule position 0, and the page's CRC-32 (polynomial 0x04c11db7, checksum field zeroed) to match.
    for (size_t i = 6; i < 26; ++i)
        if (i < 14 || i >= 22)
            raw[last + i] = 0;
    // The checksum has to match the changed page, or a reader would drop the page as damaged and
    // the test would no longer reach the header check.
    juce::uint32 crc = 0;
    for (size_t i = last; i < raw.size(); ++i)
    {
        // Ogg's CRC works from the highest bit down: each byte enters at the top, and the register
        // shifts left with no final inversion.
        crc ^= (juce::uint32) (unsigned char) raw[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    // The checksum is stored lowest byte first: 0x12345678 would be written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        raw[last + 22 + (size_t) i] = (char) ((crc >> (8 * i)) & 0xFF);
    ASSERT_TRUE (ogg.replaceWithData (raw.data(), raw.size()));

    const auto output = scratch.folder.getChildFile ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("previous output"));
    PluginCaptureOptions options;
    options.inputPath = ogg.getFullPathName().toStdString();
    options.outputPath = output.getFullPathName().toStdString();
    DelayingProcessor processor (0);
    PluginCaptureAudioFile audio;
    EXPECT_FALSE (audio.processFile (options, 1, processor, fixedProcessing (0, 64), {}, {}, {}));
    EXPECT_TRUE (audio.getLastError().contains ("holds more audio than the 0 frames its last page gives"))
        << audio.getLastError();
    EXPECT_EQ (processor.blocks, 0);
    EXPECT_EQ (output.loadFileAsString(), "previous output");
}

// Replacing the output must never destroy an input, whichever way the path is written. The error
// names the option whose file is in danger.
TEST (PluginCaptureAudioFile, AnOutputThatNamesAnInputIsRefusedBeforeAnythingIsRead)
{
    CaptureFolder scratch;
    const auto input = scratch.writeWav ("in.wav", 2, 500, 44100.0);
    const auto sidechain = scratch.writeWav ("sc.wav", 2, 500, 44100.0);
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    const auto linked = scratch.folder.getChildFile ("linked.wav");
    ASSERT_EQ (::symlink (input.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    const auto hard = scratch.folder.getChildFile ("hard.wav");
    // A hard link has a path of its own and no link target to resolve, so comparing path texts
    // cannot find it; only the identity of the file itself can.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);

    const struct
    {
        const char* label;
        juce::String output, sidechain;
        const char* option;
    } cases[] = {
        { "the same path", input.getFullPathName(), {}, "--inputPath" },
        { "another spelling", scratch.folder.getFullPathName() + "/./in.wav", {}, "--inputPath" },
        { "a symbolic link", linked.getFullPathName(), {}, "--inputPath" },
        { "a hard link", hard.getFullPathName(), {}, "--inputPath" },
        { "the sidechain", sidechain.getFullPathName(), sidechain.getFullPathName(), "--sidechainPath" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginCaptureOptions options;
        options.inputPath = input.getFullPathName().toStdString();
        options.sidechainPath = c.sidechain.toStdString();
        options.outputPath = c.output.toStdString();
        // Has a sidechain bus in every case, so the last one cannot be refused for the lack of it.
        DelayingProcessor processor (0, true);
        PluginCaptureAudioFile audio;
        EXPECT_FALSE (audio.processFile (options, 1, processor, fixedProcessing (0, 64), {}, {}, {}));
        EXPECT_TRUE (audio.getLastError().startsWith ("Capture output would replace the file of " +
                                                      juce::String (c.option)))
            << audio.getLastError();
        EXPECT_EQ (processor.blocks, 0);
        juce::MemoryBlock now;
        ASSERT_TRUE (input.loadFileAsData (now));
        EXPECT_EQ (now, original) << "the input is untouched";
        // The symbolic link must still be a link and not have been replaced by a regular file.
        EXPECT_TRUE (linked.isSymbolicLink());
    }
}

} // namespace MARIVANE_UNITY_ID
