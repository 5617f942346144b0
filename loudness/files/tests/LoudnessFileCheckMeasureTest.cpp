// Measuring WAV and FLAC files: result states, failure messages and the file-level values.

#include "loudness/files/LoudnessFileCheck.h"

#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/files/LoudnessFileCheckJsonWriter.h"
#include "loudness/files/tests/LoudnessFileCheckFixtures.h"
#include "loudness/measurement/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace MARIVANE_UNITY_ID
{

namespace fc = LoudnessFileCheck;
using namespace LoudnessFileCheckFixtures;

namespace
{
const auto stereo = juce::AudioChannelSet::stereo();

// NaN is the mark of an unavailable value. The test is for NaN and not merely for a non-finite
// number, because minus infinity is a real reading, the level of digital silence.
void expectAllValuesUnavailable (const fc::Result& result)
{
    for (auto metric : fc::allMetrics)
    {
        SCOPED_TRACE (fc::metricName (metric).toStdString());
        EXPECT_TRUE (std::isnan (result.getValue (metric)));
    }
}

// A 32-bit float WAV whose frame `badFrame` of channel 0 holds `badValue`.
bool writeFloatWavWith (const juce::File& file, float badValue, juce::int64 badFrame)
{
    // The 32 at the end selects float samples, which the bad value needs: an integer format cannot
    // store NaN or infinity. `badFrame` must be below 10000, or the file is a good one.
    return writeWav (
        file,
        48000.0,
        stereo,
        10000,
        [=] (int channel, juce::int64 frame) { return channel == 0 && frame == badFrame ? badValue : 0.25f; },
        32);
}
} // namespace

// A failed pass must give its exact message and must not leave partial readings behind. The cases
// run from files with no readable header, through decoding that breaks off, to files that decode
// but cannot be measured.
TEST (LoudnessFileCheckMeasure, BadFilesFailWithTheirMessageAndNoValues)
{
    TemporaryFolder temp;
    const auto notAudio = "Could not read the audio file. Not a WAV or FLAC file.";
    const auto truncatedWav =
        "Audio decoding failed; partial measurements were discarded. The file ends before "
        "its audio data does (it is truncated).";
    const auto rate = "Empty audio or unsupported sample rate (8-384 kHz).";
    const auto nonFinite = "Audio contains a non-finite sample.";

    // `make` builds the file and returns whether that worked; `headerRead` says whether the result
    // should still carry a length or a sample rate from the header.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        const char* message;
        bool headerRead;
    };
    const Case cases[] = {
        { "text.wav", [] (const juce::File& f) { return f.replaceWithText ("Not audio"); }, notAudio, false },
        { "empty.wav",
          [] (const juce::File& f) { return f.create().wasOk(); },
          "Could not read the audio file. The file is too short to be audio.",
          false },
        { "missing.wav",
          [] (const juce::File&) { return true; },
          "Could not read the audio file. The file cannot be opened: No such file or directory.",
          false },
        { "folder.flac",
          [] (const juce::File& f) { return f.createDirectory().wasOk(); },
          "Could not read the audio file. Not a regular file (a folder).",
          false },
        { "text.flac",
          [] (const juce::File& f) { return f.replaceWithText ("Not audio"); },
          notAudio,
          false },
        { "audio.mp3",
          [] (const juce::File& f) { return f.replaceWithText ("x"); },
          "Supported files: WAV and FLAC.",
          false },
        { "audio.wave",
          [] (const juce::File& f) { return writeWav (f, 48000.0, stereo, 4800, silence()); },
          "Supported files: WAV and FLAC.",
          false },
        { "half.wav",
          [] (const juce::File& f) {
              // The header is left as written, so it still claims 48000 frames while only about
              // half of the bytes remain.
              return writeWav (f, 48000.0, stereo, 48000, sine (997.0, -20.0, 48000.0)) &&
                     truncateFile (f, 0.5);
          },
          truncatedWav,
          true },
        { "half.flac",
          [] (const juce::File& f) {
              return writeFlac (f, 48000.0, stereo, 48000, sine (997.0, -20.0, 48000.0)) &&
                     truncateFile (f, 0.5);
          },
          "Audio decoding failed; partial measurements were discarded. The FLAC stream is corrupt (lost "
          "sync).",
          true },
        { "one-byte-short.wav",
          [] (const juce::File& f) {
              // Removes just the last byte: for a file of N bytes, N * (1 - 1 / N) is N - 1. The
              // last frame is then incomplete, the smallest truncation there is.
              return writeWav (f, 48000.0, stereo, 48000, sine (997.0, -20.0, 48000.0)) &&
                     truncateFile (f, 1.0 - 1.0 / static_cast<double> (f.getSize()));
          },
          truncatedWav,
          true },
        // Frames of thousands of channels are read (they once hung the decoder) and refused by the meter.
        { "wide.wav",
          [] (const juce::File& f) { return writeRawWav (f, 3000, 48000, 16, 3000 * 2 * 50); },
          "The meter cannot measure this many channels (at most 64).",
          true },
        { "65-channels.wav",
          [] (const juce::File& f) { return writeRawWav (f, 65, 48000, 16, 65 * 2 * 100); },
          "The meter cannot measure this many channels (at most 64).",
          true },
        { "7999.wav",
          [] (const juce::File& f) { return writeWav (f, 7999.0, stereo, 8000, silence()); },
          rate,
          true },
        { "384001.wav",
          [] (const juce::File& f) { return writeWav (f, 384001.0, stereo, 8000, silence()); },
          rate,
          true },
        { "no-frames.wav",
          [] (const juce::File& f) { return writeWav (f, 48000.0, stereo, 0, silence()); },
          rate,
          true },
        { "nan.wav",
          [] (const juce::File& f) {
              // Frame 5000 lies in the second 4096-frame block, so a good block comes before it
              // and its readings must be thrown away.
              return writeFloatWavWith (f, std::numeric_limits<float>::quiet_NaN(), 5000);
          },
          nonFinite,
          true },
        { "inf.wav",
          [] (const juce::File& f) {
              // The very last frame, in the short third block: the scan for bad samples must reach
              // the end of a partial block.
              return writeFloatWavWith (f, -std::numeric_limits<float>::infinity(), 9999);
          },
          nonFinite,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getFile (c.name);
        // Stops if the fixture could not be made, so a failure to write is not mistaken for the
        // failure under test.
        ASSERT_TRUE (c.make (file));

        const auto result = fc::measure (file);
        EXPECT_EQ (result.state, fc::ScanState::Failed);
        EXPECT_EQ (result.message, juce::String (c.message));
        EXPECT_EQ (result.file, file);
        // Either field is enough, because a file without frames has a length of zero but still a
        // sample rate from its header.
        EXPECT_EQ (result.frames > 0 || result.sampleRate > 0.0, c.headerRead);
        expectAllValuesUnavailable (result);
    }
}

namespace
{
/** Sets the total-samples field of a FLAC file's stream information (the low 36 bits of the 64 bits
    at STREAMINFO bytes 10 to 17, right after "fLaC" and the 4-byte block header). */
bool setFlacTotalSamples (const juce::File& file, juce::uint64 total)
{
    juce::MemoryBlock bytes;
    // 8 bytes of marker and block header plus the 34 of STREAMINFO; anything shorter has no
    // complete field to change.
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 8 + 34)
        return false;
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    juce::uint64 field = 0;
    // FLAC stores the field high byte first, so each step moves the bytes read so far up by eight
    // bits.
    for (int i = 0; i < 8; ++i)
        field = (field << 8) | data[8 + 10 + i];
    // Clears the low 36 bits and keeps the 28 above them, which hold the sample rate, channel
    // count and bit depth. `total` must fit in 36 bits, or it would alter those.
    field = (field & ~((juce::uint64 { 1 } << 36) - 1)) | total;
    // Writes back from the last byte to the first, taking the lowest eight bits each time, which
    // restores the high-byte-first order.
    for (int i = 7; i >= 0; --i, field >>= 8)
        data[8 + 10 + i] = (juce::uint8) (field & 0xFF);
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

// The frame count of a failed decode must be what was decoded and not what the header claims, both
// in the result and in the JSON report.
TEST (LoudnessFileCheckMeasure, ALengthTheFileDoesNotHoldIsNeverReportedAsMeasured)
{
    TemporaryFolder temp;
    const struct
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        juce::int64 claimed, decoded;
        const char* reason;
    } cases[] = {
        // A stream information that claims twice the frames of the stream: decoding reaches its end in
        // the twelfth 4096-frame block.
        { "claims-twice.flac",
          [] (const juce::File& f) {
              // 48000 frames are 11 whole blocks (45056 frames) and a part. The block in which the
              // stream ends is not counted, so 11 * 4096 is expected.
              return writeFlac (f, 48000.0, stereo, 48000, sine (997.0, -20.0, 48000.0)) &&
                     setFlacTotalSamples (f, 96000);
          },
          96000,
          11 * 4096,
          "The FLAC stream ends before the length its header gives (it is truncated)." },
        { "half.wav",
          [] (const juce::File& f) {
              // About 24000 frames remain, which is 5 whole blocks (20480) and a part that is not
              // counted.
              return writeWav (f, 48000.0, stereo, 48000, sine (997.0, -20.0, 48000.0)) &&
                     truncateFile (f, 0.5);
          },
          48000,
          5 * 4096,
          "The file ends before its audio data does (it is truncated)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getFile (c.name);
        ASSERT_TRUE (c.make (file));
        juce::String error;
        // Opening the file separately proves that the header makes the false claim, so the smaller
        // count below must come from decoding.
        ASSERT_EQ (PluginAudioFileReader::open (file, error)->lengthInSamples, c.claimed)
            << "the header's claim";

        const auto result = fc::measure (file);
        EXPECT_EQ (result.state, fc::ScanState::Failed);
        EXPECT_TRUE (result.message.endsWith (c.reason)) << result.message;
        EXPECT_EQ (result.frames, c.decoded);
        expectAllValuesUnavailable (result);

        // The JSON report gives the decoded frames and the duration they make.
        const auto document = fc::json ({ result }, fc::loadProfiles().front());
        const auto entry = document.getProperty ("files", {})[0];
        EXPECT_EQ ((juce::int64) entry.getProperty ("frames", {}), c.decoded) << fc::toJsonText (document);
    }
}

// The names vary the case of the extension (.WAV, .Flac, .FLAC), which must not matter. Lengths
// such as 8193 = 2 * 4096 + 1 leave a single frame for the last block.
TEST (LoudnessFileCheckMeasure, CompleteFilesOfEveryLengthRateAndExtensionCase)
{
    TemporaryFolder temp;
    struct Case
    {
        const char* name;
        double sampleRate;
        juce::int64 frames;
        bool flac;
    };
    // Lengths around the 4096-frame block and FLAC's own block size: a decoder that reports
    // truncation at the true end of a complete file would fail one of them.
    const Case cases[] = {
        { "a.WAV", 48000.0, 1, false },      { "b.wav", 8000.0, 4096, false },
        { "c.wav", 384000.0, 8193, false },  { "d.Flac", 44100.0, 1, true },
        { "e.flac", 48000.0, 4095, true },   { "f.flac", 48000.0, 4096, true },
        { "g.flac", 48000.0, 4097, true },   { "h.flac", 48000.0, 8192, true },
        { "i.flac", 96000.0, 10007, true },  { "j.FLAC", 48000.0, 96001, true },
        { "k.wav", 44100.0, 100000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getFile (c.name);
        const auto signal = sine (440.0, -12.0, c.sampleRate);
        // The flag and not the name picks the writer, so a new case must keep the two in step.
        ASSERT_TRUE (c.flac ? writeFlac (file, c.sampleRate, stereo, c.frames, signal)
                            : writeWav (file, c.sampleRate, stereo, c.frames, signal));

        const auto result = fc::measure (file);
        EXPECT_EQ (result.state, fc::ScanState::Complete) << result.message;
        EXPECT_TRUE (result.message.isEmpty());
        EXPECT_EQ (result.frames, c.frames);
        EXPECT_EQ (result.sampleRate, c.sampleRate);
        EXPECT_EQ (result.channels, 2);
        EXPECT_EQ (result.layout, "Stereo");
    }
}

TEST (LoudnessFileCheckMeasure, SilenceAndSineGiveTheExpectedFileLevels)
{
    TemporaryFolder temp;
    const auto silent = temp.getFile ("silence.wav");
    // Four seconds, longer than a 3 s block, so the missing loudness range below comes from the
    // gate and not from a file that is too short.
    ASSERT_TRUE (writeWav (silent, 48000.0, stereo, 48000 * 4, silence()));
    const auto quiet = fc::measure (silent);
    ASSERT_EQ (quiet.state, fc::ScanState::Complete);
    // Silence has a level, minus infinity, and that differs from having no value. Integrated
    // loudness and range are NaN instead, because no block passes the -70 LUFS gate and nothing is
    // left to average.
    EXPECT_EQ (quiet.getValue (fc::Metric::Rms), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (quiet.getValue (fc::Metric::SamplePeak), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (quiet.getValue (fc::Metric::TruePeak), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (quiet.getValue (fc::Metric::Integrated)));
    EXPECT_TRUE (std::isnan (quiet.getValue (fc::Metric::Lra)));

    // A 1 kHz sine at -23 dBFS peak: RMS is 3.01 dB below the peak; one sample per cycle hits it.
    const auto tone = temp.getFile ("tone.flac");
    ASSERT_TRUE (writeFlac (tone, 48000.0, stereo, 48000 * 4, sine (1000.0, -23.0, 48000.0)));
    const auto loud = fc::measure (tone);
    ASSERT_EQ (loud.state, fc::ScanState::Complete);
    // 10 * log10 (2) is 3.01, so about -26.01 dBFS is expected. The small tolerance covers the
    // rounding to the file's 24 bits.
    EXPECT_NEAR (loud.getValue (fc::Metric::Rms), -23.0 - 10.0 * std::log10 (2.0), 0.001);
    EXPECT_NEAR (loud.getValue (fc::Metric::SamplePeak), -23.0, 0.001);
    EXPECT_GE (loud.getValue (fc::Metric::TruePeak), loud.getValue (fc::Metric::SamplePeak));
}

TEST (LoudnessFileCheckMeasure, ProgressCallbackCanCancelAtEveryStage)
{
    TemporaryFolder temp;
    const auto file = temp.getFile ("tone.wav");
    // 12298 frames: three full blocks and a last one of 10 frames.
    const juce::int64 frames = 4096 * 3 + 10; // four blocks
    ASSERT_TRUE (writeWav (file, 48000.0, stereo, frames, sine (1000.0, -20.0, 48000.0)));

    std::vector<double> seen;
    // Returning true lets the pass go on; the fraction is recorded to check the order of the
    // calls.
    const auto all = fc::measure (file, [&seen] (double fraction) {
        seen.push_back (fraction);
        return true;
    });
    ASSERT_EQ (all.state, fc::ScanState::Complete);
    // Ends the test on a wrong count, as front() and back() need a non-empty vector.
    ASSERT_EQ (seen.size(), 6u); // before the header, before each of four blocks, after the last
    EXPECT_EQ (seen.front(), 0.0);
    EXPECT_EQ (seen.back(), 1.0);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE (seen[i], seen[i - 1]);

    struct Case
    {
        // Counted from zero: call 0 comes before the header is read, calls 1 to 4 before the four
        // blocks, and call 5 after the last.
        int stopAtCall;
        juce::int64 expectedFrames;
        const char* label;
    };
    // Cancelling at call 0 leaves the length at zero, since no header was read. Later cancels give
    // the full length from the header, although not every block was measured at call 3.
    const Case cases[] = { { 0, 0, "first call" },
                           { 3, frames, "before a block" },
                           { 5, frames, "after the last block" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        int calls = 0;
        // Compares before incrementing, so the callback refuses exactly at `stopAtCall`.
        const auto result = fc::measure (file, [&calls, &c] (double) { return calls++ != c.stopAtCall; });
        EXPECT_EQ (result.state, fc::ScanState::Cancelled);
        EXPECT_EQ (result.message, "Cancelled");
        EXPECT_EQ (result.frames, c.expectedFrames);
        expectAllValuesUnavailable (result);
    }
}

// The cases share one file and run in this order, so each change stays for the next: from "grown"
// on, the file has four extra bytes after its audio. A pass is therefore compared with the file as
// it was when that pass began.
TEST (LoudnessFileCheckMeasure, FileChangedDuringThePassIsReported)
{
    TemporaryFolder temp;
    const auto file = temp.getFile ("tone.wav");
    ASSERT_TRUE (writeWav (file, 48000.0, stereo, 4096 * 4, sine (1000.0, -20.0, 48000.0)));

    struct Case
    {
        std::function<void()> change;
        const char* label;
    };
    const Case cases[] = {
        { [&file] {
             // Moves only the modification time; the contents stay the same.
             file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5));
         },
          "touched" },
        { [&file] { (void) file.appendText ("tail"); }, "grown" },
        { [&file] {
             // Same size, rewritten within the same second: only a sub-second clock notices.
             juce::MemoryBlock bytes;
             (void) file.loadFileAsData (bytes);
             // JUCE opens an existing file for output at its end, so without setPosition (0) the
             // bytes would be appended and the size would change. The stream closes when the
             // lambda returns, before the pass goes on.
             juce::FileOutputStream out (file);
             (void) out.setPosition (0);
             (void) out.write (bytes.getData(), bytes.getSize());
         },
          "rewritten in place" },
        { [&file] {
             // Leaves another file behind the same path, with the same bytes and size and a
             // modification time copied from the original.
             const auto copy = file.getSiblingFile ("copy.wav");
             (void) file.copyFileTo (copy);
             (void) copy.setLastModificationTime (file.getLastModificationTime());
             (void) copy.moveFileTo (file);
         },
          "replaced by a rename" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        int calls = 0;
        const auto result = fc::measure (file, [&] (double) {
            // The third call comes before the second block: the file is already open and partly
            // read when it changes.
            if (++calls == 3)
                c.change();
            return true;
        });
        EXPECT_EQ (result.state, fc::ScanState::Failed);
        EXPECT_EQ (result.message,
                   "The file changed while it was being measured. Recheck the finished file.");
        expectAllValuesUnavailable (result);
    }
}

TEST (LoudnessFileCheckMeasure, LoudnessFollowsBs1770AndTheChannelLayout)
{
    TemporaryFolder temp;
    const auto rate = 48000.0;
    // 10 * log10 (1.41) is about 1.49 dB, so the left surround case should read near -21.5 LUFS.
    const auto lsWeightDb = 10.0 * std::log10 (1.41); // BS.1770 weight of a surround channel
    const auto fivePointOne = juce::AudioChannelSet::create5point1();
    const auto fivePointOnePointFour = juce::AudioChannelSet::create5point1point4();
    // Turns a channel's position in the layout into the bit that sine() tests for it. The type
    // must be part of the layout: JUCE returns -1 for a missing one, and shifting by that is
    // undefined.
    const auto indexOf = [] (const juce::AudioChannelSet& layout, juce::AudioChannelSet::ChannelType type) {
        return static_cast<juce::uint32> (1u << layout.getChannelIndexForType (type));
    };

    struct Case
    {
        const char* name;
        juce::AudioChannelSet layout;
        double seconds;
        SignalFunction signal;
        double integrated; // NaN: not available
        bool lraAvailable;
    };
    // The 2.5 s case has no loudness range because it is shorter than one 3 s block. The LFE case
    // has no integrated loudness because BS.1770 leaves that channel out of the sum, so nothing
    // passes the gate.
    const Case cases[] = {
        // EBU Tech 3341 case 1: a 1 kHz sine at -23 dBFS in both channels reads -23 LUFS.
        { "tech3341-case1.wav", stereo, 20.0, sine (1000.0, -23.0, rate), -23.0, true },
        { "short.wav", stereo, 2.5, sine (1000.0, -23.0, rate), -23.0, false },
        { "front-left.wav",
          fivePointOne,
          5.0,
          sine (1000.0, -20.0, rate, indexOf (fivePointOne, juce::AudioChannelSet::left)),
          -23.0, // one channel 3 dB hotter than case 1's two
          true },
        { "left-surround.wav",
          fivePointOne,
          5.0,
          sine (1000.0, -20.0, rate, indexOf (fivePointOne, juce::AudioChannelSet::leftSurround)),
          -23.0 + lsWeightDb,
          true },
        // BS.1770-4: height channels weigh like front channels.
        { "top-front-left.wav",
          fivePointOnePointFour,
          5.0,
          sine (1000.0, -20.0, rate, indexOf (fivePointOnePointFour, juce::AudioChannelSet::topFrontLeft)),
          -23.0,
          true },
        { "lfe-only.wav",
          fivePointOne,
          5.0,
          sine (60.0, -20.0, rate, indexOf (fivePointOne, juce::AudioChannelSet::LFE)),
          std::numeric_limits<double>::quiet_NaN(),
          false },
    };

    // Keeps the readings by file name for the comparisons between cases after the loop.
    std::map<juce::String, double> integrated;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getFile (c.name);
        ASSERT_TRUE (writeWav (file, rate, c.layout, static_cast<juce::int64> (c.seconds * rate), c.signal));
        const auto result = fc::measure (file);
        ASSERT_EQ (result.state, fc::ScanState::Complete) << result.message;
        EXPECT_EQ (result.layout, c.layout.getDescription());

        const auto value = result.getValue (fc::Metric::Integrated);
        integrated[c.name] = value;
        if (std::isnan (c.integrated))
        {
            EXPECT_TRUE (std::isnan (value));
        }
        else
        {
            EXPECT_NEAR (value, c.integrated, 0.1); // the BS.1770 / Tech 3341 tolerance
            EXPECT_EQ (std::isfinite (result.getValue (fc::Metric::Lra)), c.lraAvailable);
        }
        // Checked for the LFE case as well: level and peaks include a channel that loudness leaves
        // out.
        EXPECT_TRUE (std::isfinite (result.getValue (fc::Metric::Rms)));
        EXPECT_TRUE (std::isfinite (result.getValue (fc::Metric::TruePeak)));
        EXPECT_GE (result.getValue (fc::Metric::TruePeak), result.getValue (fc::Metric::SamplePeak));
    }
    // The cases differ only in the channel used, so errors common to both cancel and the tolerance
    // can be ten times tighter than against the nominal value.
    EXPECT_NEAR (integrated["left-surround.wav"] - integrated["front-left.wav"], lsWeightDb, 0.01);
    EXPECT_NEAR (integrated["top-front-left.wav"], integrated["front-left.wav"], 0.01);
}

TEST (LoudnessFileCheckMeasure, TruePeakFindsPeaksBetweenSamples)
{
    // A sine at a quarter of the rate sampled 45 degrees off its crests: every sample sits at
    // 0.707 of the amplitude, so the true peak is 3.01 dB above the sample peak.
    TemporaryFolder temp;
    const auto file = temp.getFile ("quarter-rate.wav");
    const auto amplitude = std::pow (10.0, -6.0 / 20.0);
    ASSERT_TRUE (writeWav (
        file,
        48000.0,
        stereo,
        48000,
        [amplitude] (int, juce::int64 frame) {
            // The phase runs 45, 135, 225, 315 degrees, so the samples are plus or minus 0.501 *
            // 0.707 = 0.354, which is -9.01 dBFS, while the wave itself reaches -6.
            return static_cast<float> (
                amplitude * std::sin (juce::MathConstants<double>::halfPi * static_cast<double> (frame) +
                                      juce::MathConstants<double>::pi / 4.0));
        },
        32));

    const auto result = fc::measure (file);
    ASSERT_EQ (result.state, fc::ScanState::Complete);
    EXPECT_NEAR (result.getValue (fc::Metric::SamplePeak), -6.0 - 3.0103, 0.01);
    EXPECT_NEAR (result.getValue (fc::Metric::TruePeak), -6.0, 0.6); // 4x oversampling reads within 0.6 dB
    // Shows that the true peak is not a copy of the sample peak. Even at the low end of the
    // tolerance, -6.6, it lies about 2.4 dB above.
    EXPECT_GT (result.getValue (fc::Metric::TruePeak), result.getValue (fc::Metric::SamplePeak) + 2.0);
}

// The file is decoded a few blocks ahead of the meter on a second thread: a long file must measure
// exactly as the same blocks fed in order to a meter on one thread, and a stop far into the file
// (past the blocks decoded ahead) must still end the pass with its own state and message.
TEST (LoudnessFileCheckMeasure, LongFilesMeasureAsOneSequentialPass)
{
    // The same signal is measured twice: once by the loop below on this thread, straight from the
    // function, and once through the file by fc::measure().
    TemporaryFolder temp;
    constexpr double rate = 48000.0;
    constexpr juce::int64 frames = 48000 * 5 + 123; // 59 blocks, many more than are decoded ahead
    // White noise (a hash of the frame) in level steps every half second, and in block 30 two equal
    // samples whose true peak lies between them: a block skipped, repeated or out of order changes
    // the true peak (the loudness readings are quantised to 0.1 LU and may not notice).
    constexpr juce::int64 pairFrame = 30 * 4096 + 100;
    // A pure function of channel and frame, so the file writer and the loop get identical samples
    // in whatever order they ask.
    const SignalFunction signal = [] (int channel, juce::int64 frame) {
        if (channel == 0 && (frame == pairFrame || frame == pairFrame + 1))
            return 0.8f;
        // Frame and channel combine to a different number for each pair, and the 1 keeps it from
        // being zero, which the hash would map to zero.
        auto h = static_cast<juce::uint64> (frame) * 2 + static_cast<juce::uint64> (channel) + 1;
        h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
        h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ull;
        const auto white = static_cast<double> (h >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        // Levels rise from -32 to -12 dB in steps of 5 and start again after 2.5 s. The noise
        // peaks at no more than 0.251, so the pair at 0.8 sets the peak.
        const auto step = static_cast<double> ((frame / 24000) % 5);
        return static_cast<float> (std::pow (10.0, (-32.0 + 5.0 * step) / 20.0) * white);
    };
    const auto file = temp.getFile ("long.wav");
    ASSERT_TRUE (writeWav (file, rate, stereo, frames, signal, 32));

    LoudnessMeter meter;
    meter.setLraEnabled (true);
    ASSERT_TRUE (meter.prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, stereo, rate));
    meter.addLoudnessType (LOUDNESS_TYPE_TRUE_PEAK_LINKED);
    juce::AudioBuffer<float> block (2, 4096);
    double peak = 0.0, sum = 0.0;
    for (juce::int64 start = 0; start < frames; start += 4096)
    {
        // The last block is short: 240123 - 58 * 4096 = 2555 frames.
        const auto n = static_cast<int> (std::min<juce::int64> (4096, frames - start));
        for (int channel = 0; channel < 2; ++channel)
        {
            // Summed per channel and block before joining the total. Floating-point sums depend on
            // their grouping, and the RMS below is compared for equality, so adding samples
            // straight to `sum` could change the last bits.
            double channelSum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const auto x = signal (channel, start + i);
                block.setSample (channel, i, x);
                peak = std::max (peak, std::abs (static_cast<double> (x)));
                channelSum += static_cast<double> (x) * static_cast<double> (x);
            }
            sum += channelSum;
            meter.process (channel, block.getReadPointer (channel), n);
        }
    }
    // Integrated loudness and range are read before the extra 64 frames are fed below, so those
    // can affect only the true peak read after them.
    const auto integrated =
        static_cast<double> (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false));
    meter.updateLRA();
    const auto range = static_cast<double> (meter.getLRA());
    for (int channel = 0; channel < 2; ++channel)
        meter.process (channel, nullptr, 64);
    const auto truePeak =
        static_cast<double> (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true));
    // Checks the fixture itself: if the true peak were not well above the sample peak of 0.8
    // (-1.94 dBFS), losing the pair's block would go unnoticed.
    ASSERT_GT (truePeak, 20.0 * std::log10 (peak) + 0.5); // the pair's peak between the samples

    const auto result = fc::measure (file);
    ASSERT_EQ (result.state, fc::ScanState::Complete);
    // The live meter rounds both to its 0.1 LU histogram bins; the check reads them exactly.
    EXPECT_NEAR (result.getValue (fc::Metric::Integrated), integrated, 0.05);
    EXPECT_NEAR (result.getValue (fc::Metric::Lra), range, 0.1);
    // Exact equality is possible because the file stores 32-bit floats, so nothing is rounded on
    // the way through it.
    EXPECT_EQ (result.getValue (fc::Metric::SamplePeak), 20.0 * std::log10 (peak));
    // The mean is over the samples of both channels, hence the 2, unlike loudness, where the
    // channels are summed.
    EXPECT_EQ (result.getValue (fc::Metric::Rms),
               10.0 * std::log10 (sum / (2.0 * static_cast<double> (frames))));
    // The reported true peak is not allowed below the sample peak, so the larger of the two is
    // expected.
    EXPECT_EQ (result.getValue (fc::Metric::TruePeak), std::max (truePeak, 20.0 * std::log10 (peak)));

    // Stops in block 50: a non-finite sample, a file cut there, a cancel before that block.
    const auto nanFile = temp.getFile ("nan.wav");
    ASSERT_TRUE (writeWav (
        nanFile,
        rate,
        stereo,
        frames,
        [&] (int channel, juce::int64 frame) {
            // Frame 204807, the eighth of block 50, in both channels; the other samples are those
            // of the good file.
            return frame == 50 * 4096 + 7 ? std::numeric_limits<float>::quiet_NaN() : signal (channel, frame);
        },
        32));
    const auto cutFile = temp.getFile ("cut.wav");
    // 50 / 59 of the bytes hold about 203500 frames, or 49.7 blocks, so the data ends inside block
    // 49, counted from zero.
    ASSERT_TRUE (file.copyFileTo (cutFile) && truncateFile (cutFile, 50.0 / 59.0));

    struct Case
    {
        juce::File file;
        // Empty for the cases that run without a callback.
        std::function<bool (double)> progress;
        fc::ScanState state;
        const char* message;
        juce::int64 frames;
    };
    // Declared outside the table because the last case's callback holds a reference to it; the
    // other cases leave it alone.
    int calls = 0;
    const Case cases[] = {
        { nanFile, {}, fc::ScanState::Failed, "Audio contains a non-finite sample.", frames },
        // The header's length is not what the file holds: the frames decoded (49 whole blocks) are given.
        { cutFile,
          {},
          fc::ScanState::Failed,
          "Audio decoding failed; partial measurements were discarded. The file ends before its audio data "
          "does "
          "(it is truncated).",
          49 * 4096 },
        { file, [&calls] (double) { return ++calls <= 51; }, fc::ScanState::Cancelled, "Cancelled", frames },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        const auto stopped = fc::measure (c.file, c.progress);
        EXPECT_EQ (stopped.state, c.state);
        EXPECT_EQ (stopped.message, juce::String (c.message));
        // The non-finite sample and the cancel give the header's length of 240123; only the cut
        // file gives the smaller decoded count, 200704.
        EXPECT_EQ (stopped.frames, c.frames);
        expectAllValuesUnavailable (stopped);
    }
    EXPECT_EQ (calls, 52); // before the header, before blocks 0 ... 49, and the refusal before block 50
}
} // namespace MARIVANE_UNITY_ID
