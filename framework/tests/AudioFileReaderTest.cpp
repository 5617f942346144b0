// The hardened audio-file reader: valid WAV and FLAC read exactly as JUCE's own readers read them,
// and broken or hostile files refused with their reason (or failing the read that reaches the fault).

#include "framework/core/media/PluginAudioFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Owns one folder per test and removes it with everything inside when the object goes out of
// scope, which also happens when an ASSERT returns early. Tests declare it first, so it is
// destroyed last, after the readers and streams that use its files.
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("marivane-reader-" +
                                     juce::String (juce::Random::getSystemRandom().nextInt64())))
    {
        // A random name created at once: tests run in parallel processes, and a name that is only
        // "not existing yet" can be picked by two of them.
        (void) folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    // Only builds the path: nothing is created on disk, which lets a test ask for a name that must
    // not exist.
    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File folder;
};

// Noise with a slow level change, different in every channel; full scale is reached so that the
// extreme codes of every sample size are used.
float signalAt (int channel, int frame)
{
    // The product wraps modulo 2^32, which is well defined because the int frame is converted to
    // unsigned. The value depends only on channel and frame, so a test can recompute the signal
    // instead of storing it.
    auto x = static_cast<juce::uint32> (frame * 2654435761u + static_cast<juce::uint32> (channel) * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // Maps the 32-bit hash onto -1 to 1: 0 gives -1.0 and 2^31 gives 0.0.
    const auto white = static_cast<float> (x) / 4294967296.0f * 2.0f - 1.0f;
    // Every 997th frame, starting with frame 0, is a full-scale spike, positive in even channels
    // and negative in odd ones. Between spikes the noise level climbs from 0.2 to just under 0.9
    // over 5000 frames, then drops back.
    return frame % 997 == 0 ? (channel % 2 == 0 ? 1.0f : -1.0f)
                            : white * (0.2f + 0.7f * (frame % 5000) / 5000.0f);
}

// Writes signalAt's samples at 48 kHz through JUCE's own writer. The file is complete only once
// this returns, because the writer's destructor finishes the header and closes the stream.
bool writeWithJuce (juce::AudioFormat& format,
                    const juce::File& file,
                    const juce::AudioChannelSet& layout,
                    int bits,
                    int frames)
{
    // A JUCE file output stream opens an existing file at its end, so a leftover file would be
    // appended to rather than replaced.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 48000.0, layout, bits, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream, so the unique_ptr must let go or the stream would
    // be deleted twice. When creation fails JUCE leaves the stream with the caller, hence the
    // release only after the null check.
    stream.release();
    juce::AudioBuffer<float> buffer (layout.size(), frames);
    for (int c = 0; c < layout.size(); ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, signalAt (c, i));
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Returns the samples channel after channel, not interleaved: two channels of 1000 frames give
// channel 0 at indices 0 to 999 and channel 1 at 1000 to 1999. A failed read is recorded as a test
// failure, but the function still returns the buffer.
std::vector<float> readAll (juce::AudioFormatReader& reader, juce::int64 start, int frames)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (reader.numChannels), frames);
    EXPECT_TRUE (reader.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, frames));
    std::vector<float> samples;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        samples.insert (samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + frames);
    return samples;
}

// Little-endian WAV bytes built chunk by chunk.
struct WavBytes
{
    // The length is passed explicitly because the literal holds NUL bytes and would otherwise end
    // after "RIFF". The four zeros are the size that finish() fills in.
    std::string bytes = std::string ("RIFF\0\0\0\0WAVE", 12);

    // Writes the size field as given, with no check against the body and no pad byte, so a test
    // can make a chunk claim more than it holds.
    WavBytes& chunk (const char* id, const std::string& body, juce::uint32 sizeField)
    {
        bytes.append (id, 4);
        bytes += le (sizeField, 4);
        bytes += body;
        return *this;
    }
    // The honest form: an odd body gets a zero pad byte, as RIFF requires, while the size field
    // still gives the unpadded length. A 3-byte body is stored as 4 bytes with size 3.
    WavBytes& chunk (const char* id, const std::string& body)
    {
        return chunk (id,
                      body + (body.size() % 2 != 0 ? std::string (1, '\0') : ""),
                      static_cast<juce::uint32> (body.size()));
    }
    // The RIFF size leaves out the 8 bytes of "RIFF" and the size itself: a 48-byte file stores
    // 40. It works on a copy, so the builder stays unchanged.
    std::string finish() const
    {
        auto out = bytes;
        const auto riff = le (static_cast<juce::uint64> (out.size() - 8), 4);
        out.replace (4, 4, riff);
        return out;
    }

    // Emits the lowest byte first, so le (0x7FF0, 2) gives F0 7F. Bytes of the value above
    // numBytes are dropped.
    static std::string le (juce::uint64 value, int numBytes)
    {
        std::string out;
        for (int i = 0; i < numBytes; ++i)
            out += static_cast<char> ((value >> (8 * i)) & 0xFF);
        return out;
    }
    // Builds the 16-byte 'fmt ' body. The byte rate is derived, 48000 * 4 = 192000 for 16-bit
    // stereo, but block align and bits are taken as given, so a caller can make them contradict
    // each other.
    static std::string fmt (int tag, int channels, int rate, int blockAlign, int bits)
    {
        return le (static_cast<juce::uint64> (tag), 2) + le (static_cast<juce::uint64> (channels), 2) +
               le (static_cast<juce::uint64> (rate), 4) +
               le (static_cast<juce::uint64> (rate) * static_cast<juce::uint64> (blockAlign), 4) +
               le (static_cast<juce::uint64> (blockAlign), 2) + le (static_cast<juce::uint64> (bits), 2);
    }
};

// Several callers pass a temporary string that is gone before the reader is first read, so these
// tests rely on the reader not needing the caller's bytes after opening.
std::unique_ptr<PluginAudioFileReader> openBytes (const std::string& bytes, juce::String& error)
{
    return PluginAudioFileReader::openMemory (bytes.data(), bytes.size(), error);
}
} // namespace

// Writes each file with JUCE, opens it with both readers and demands equal properties and
// bit-equal floats. There is no tolerance, so a different scaling or rounding in either reader
// fails the test.
TEST (PluginAudioFileReader, ValidFilesReadExactlyAsJuceReadsThem)
{
    TemporaryFolder temp;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    struct Case
    {
        juce::AudioFormat* format;
        int bits;
        juce::AudioChannelSet layout;
        int frames;
    };
    // Covers both formats, several sample sizes and layouts from mono to 5.1. The lengths differ
    // too, and the 2000-frame case is shorter than some of the stretches read below.
    const Case cases[] = {
        { &wav, 8, juce::AudioChannelSet::stereo(), 10007 },
        { &wav, 16, juce::AudioChannelSet::mono(), 10007 },
        { &wav, 24, juce::AudioChannelSet::stereo(), 10007 },
        { &wav, 32, juce::AudioChannelSet::create5point1(), 5003 },
        { &wav, 16, juce::AudioChannelSet::quadraphonic(), 5003 },
        { &wav, 24, juce::AudioChannelSet::createLCR(), 2000 },
        { &flac, 16, juce::AudioChannelSet::stereo(), 70001 },
        { &flac, 24, juce::AudioChannelSet::mono(), 20000 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto name =
            c.format->getFormatName() + " " + juce::String (c.bits) + " " + c.layout.getDescription();
        SCOPED_TRACE (name.toStdString());
        // The running index keeps the file names distinct, since several cases share an extension.
        const auto file = temp.getFile (juce::String (index++) + (c.format == &wav ? ".wav" : ".flac"));
        ASSERT_TRUE (writeWithJuce (*c.format, file, c.layout, c.bits, c.frames));

        // The reader takes over the released stream; passing true makes JUCE delete it even when
        // no reader can be created.
        std::unique_ptr<juce::AudioFormatReader> theirs (
            c.format->createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (theirs, nullptr);
        juce::String error;
        const auto ours = PluginAudioFileReader::open (file, error);
        ASSERT_NE (ours, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());

        EXPECT_EQ (ours->lengthInSamples, theirs->lengthInSamples);
        EXPECT_EQ (ours->numChannels, theirs->numChannels);
        EXPECT_EQ (ours->sampleRate, theirs->sampleRate);
        EXPECT_EQ (ours->bitsPerSample, theirs->bitsPerSample);
        EXPECT_EQ (ours->getChannelLayout(), theirs->getChannelLayout());

        // The whole file, then random access: a stretch in the middle and one back near the start.
        EXPECT_EQ (readAll (*ours, 0, c.frames), readAll (*theirs, 0, c.frames));
        // For 10007 frames this starts at 5006 and stays inside the file. For the 2000-frame case
        // it covers 1003 to 2003, so its last three frames are already past the end.
        EXPECT_EQ (readAll (*ours, c.frames / 2 + 3, 1000), readAll (*theirs, c.frames / 2 + 3, 1000));
        EXPECT_EQ (readAll (*ours, 17, 4096), readAll (*theirs, 17, 4096));
        // Past the end reads silence, as JUCE's readers do.
        EXPECT_EQ (readAll (*ours, c.frames - 10, 100), readAll (*theirs, c.frames - 10, 100));
        // Reading beyond the declared length must not count as an error; the read above asked for
        // 90 frames more than the file has.
        EXPECT_TRUE (ours->getReadError().isEmpty());
    }
}

// Checks samples whose valid bits do not fill their container, and 64-bit floats. Integer samples
// sit at the top of the container, so the unused low bits must be dropped before scaling by the
// container's full scale.
TEST (PluginAudioFileReader, SampleSizesJuceRefusedOrMisreadAreReadFromTheirContainers)
{
    // One frame of two channels per case; the expected floats are the samples scaled by their full scale.
    const std::string pcm12 = WavBytes::le (0x7FF0, 2) + WavBytes::le (0x800F, 2); // low 4 bits are not valid
    // The low 4 bits of the first sample are set on purpose: masked, 0x400000 / 0x800000 is
    // exactly 0.5, while keeping them would give slightly more. 0xC00000 is negative in 24 bits
    // and gives -0.5.
    const std::string pcm20 = WavBytes::le (0x40000F, 3) + WavBytes::le (0xC00000, 3);
    const std::string pcm31 = WavBytes::le (0x40000001, 4) + WavBytes::le (0xC0000000, 4);
    double doubles[] = { 0.25, -0.5 };
    // Copies the doubles as they lie in memory, which matches WAV byte order on a little-endian
    // host. Both values are exact as floats, so they can be compared for equality.
    std::string float64 (reinterpret_cast<const char*> (doubles), sizeof (doubles));

    struct Case
    {
        const char* name;
        std::string fmt;
        std::string data;
        float left, right;
        unsigned bits;
    };
    // The block align reveals the container: 4 bytes over 2 channels is 2 bytes per 12-bit sample,
    // and 6 over 2 is 3 bytes per 20-bit sample.
    const Case cases[] = {
        { "12-bit", WavBytes::fmt (1, 2, 48000, 4, 12), pcm12, 0x7FF0 / 32768.0f, -1.0f, 12 },
        { "20-bit", WavBytes::fmt (1, 2, 48000, 6, 20), pcm20, 0.5f, -0.5f, 20 },
        { "31-bit", WavBytes::fmt (1, 2, 48000, 8, 31), pcm31, 0.5f, -0.5f, 31 },
        { "64-bit float", WavBytes::fmt (3, 2, 48000, 16, 64), float64, 0.25f, -0.5f, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        const auto reader =
            openBytes (WavBytes().chunk ("fmt ", c.fmt).chunk ("data", c.data).finish(), error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, 1);
        // The reader reports the valid bits, 12 for the first case, and not the 16 bits of the
        // container.
        EXPECT_EQ (reader->bitsPerSample, c.bits);
        EXPECT_EQ (readAll (*reader, 0, 1), (std::vector<float> { c.left, c.right }));
    }
}

// Each case is meant to break one rule and keep the rest of the file consistent, so the exact
// error text shows which check refused it. A new case should do the same, or its result depends on
// the order of the checks.
TEST (PluginAudioFileReader, BrokenAndHostileWavFilesAreRefusedWithTheirReason)
{
    const auto fmt16 = WavBytes::fmt (1, 2, 48000, 4, 16);
    const std::string frames (400, '\1');
    const auto huge = 0xFFFFFFFFu;
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    std::vector<Case> cases;
    // A 51-byte file whose metadata chunk claims 4 GiB: once a 4 GiB allocation inside JUCE's reader.
    for (const auto* id : { "inst", "cue ", "smpl", "bext" })
        cases.push_back ({ id, WavBytes().chunk ("fmt ", fmt16).chunk (id, "abc", huge).finish(), nullptr });
    // Picks the message by the first letter of the name and overwrites every entry, so it must run
    // while the list holds only these four. Later cases would otherwise get the wrong text.
    for (auto& c : cases)
        c.error = c.name[0] == 'i'   ? "The 'inst' chunk runs past the end of the file."
                  : c.name[0] == 'c' ? "The 'cue ' chunk runs past the end of the file."
                  : c.name[0] == 's' ? "The 'smpl' chunk runs past the end of the file."
                                     : "The 'bext' chunk runs past the end of the file.";
    // Both levels claim too much: the label inside and the LIST around it, which says 5000 bytes
    // but holds 16. The outer chunk is the one reported, and it follows complete audio, so chunks
    // after 'data' are checked as well.
    std::string adtl = "adtl";
    adtl += "labl" + WavBytes::le (0x7FFFFFF0, 4) + "1234";
    cases.push_back (
        { "LIST past the end",
          WavBytes().chunk ("fmt ", fmt16).chunk ("data", frames).chunk ("LIST", adtl, 5000).finish(),
          "The 'LIST' chunk runs past the end of the file." });
    // The largest signed 32-bit value: adding even a pad byte to it in a signed int would
    // overflow, so this checks the size arithmetic as well as the limit.
    cases.push_back ({ "bext of 0x7FFFFFFF",
                       WavBytes().chunk ("fmt ", fmt16).chunk ("bext", "x", 0x7FFFFFFF).finish(),
                       "The 'bext' chunk runs past the end of the file." });
    // The block align of 2 does fit two 8-bit channels, leaving the float tag as the only
    // contradiction.
    cases.push_back (
        { "8-bit PCM tagged as float",
          WavBytes().chunk ("fmt ", WavBytes::fmt (3, 2, 48000, 2, 8)).chunk ("data", frames).finish(),
          "Floating-point samples must be 32 or 64 bits, not 8." });
    // Two 24-bit samples need 6 bytes per frame, but the block align says 4.
    cases.push_back (
        { "bits contradict the block align",
          WavBytes().chunk ("fmt ", WavBytes::fmt (1, 2, 48000, 4, 24)).chunk ("data", frames).finish(),
          "The 'fmt ' chunk's 24-bit samples do not fit its block align of 4 bytes for 2 channel(s)." });
    // The second chunk is valid in itself (mono, 44100 Hz), so it is refused only for being a
    // duplicate that would change the meaning of audio already found.
    cases.push_back ({ "a second fmt after the data",
                       WavBytes()
                           .chunk ("fmt ", fmt16)
                           .chunk ("data", frames)
                           .chunk ("fmt ", WavBytes::fmt (1, 1, 44100, 2, 16))
                           .finish(),
                       "The file has two 'fmt ' chunks." });
    // Replaces bytes 8 to 11 of the body, the byte rate, and keeps the rest. The consistent value
    // would be 48000 * 4 = 192000.
    cases.push_back ({ "byte rate",
                       WavBytes()
                           .chunk ("fmt ", fmt16.substr (0, 8) + WavBytes::le (1000, 4) + fmt16.substr (12))
                           .chunk ("data", frames)
                           .finish(),
                       "The 'fmt ' chunk's byte rate (1000) contradicts its sample rate and block align." });
    cases.push_back (
        { "no channels",
          WavBytes().chunk ("fmt ", WavBytes::fmt (1, 0, 48000, 4, 16)).chunk ("data", frames).finish(),
          "The 'fmt ' chunk gives no channels." });
    cases.push_back (
        { "unknown coding",
          WavBytes().chunk ("fmt ", WavBytes::fmt (2, 2, 48000, 4, 16)).chunk ("data", frames).finish(),
          "Unsupported WAV coding (format tag 0x2)." });
    cases.push_back (
        { "no data", WavBytes().chunk ("fmt ", fmt16).finish(), "The file has no 'data' chunk." });
    cases.push_back (
        { "no fmt", WavBytes().chunk ("data", frames).finish(), "The file has no 'fmt ' chunk." });
    cases.push_back (
        { "two data chunks",
          WavBytes().chunk ("fmt ", fmt16).chunk ("data", frames).chunk ("data", frames).finish(),
          "The file has two 'data' chunks." });
    cases.push_back (
        { "not a WAVE form", std::string ("RIFF\4\0\0\0AVI "), "Not a WAV file (no 'WAVE' form)." });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        EXPECT_EQ (openBytes (c.bytes, error), nullptr);
        EXPECT_EQ (error, juce::String (c.error));
    }

    // An 80-byte smpl chunk claiming a huge loop count is never parsed: the audio is read as it is.
    std::string smpl (36, '\0');
    smpl += WavBytes::le (0x7FFFFFFF, 4) + std::string (40, '\0');
    juce::String error;
    const auto reader = openBytes (
        WavBytes().chunk ("fmt ", fmt16).chunk ("smpl", smpl).chunk ("data", frames).finish(), error);
    ASSERT_NE (reader, nullptr) << error;
    // 400 data bytes at 4 bytes per frame give 100 frames, so the chunk before the audio did not
    // shift or shorten it.
    EXPECT_EQ (reader->lengthInSamples, 100);
}

// Unlike an overrunning metadata chunk, audio cut short does not stop the file from opening. The
// length stays what the header says, and only a read that touches the lost part fails.
TEST (PluginAudioFileReader, TruncatedAudioFailsTheReadThatReachesItAndClearsTheBuffer)
{
    const auto bytes = WavBytes()
                           .chunk ("fmt ", WavBytes::fmt (1, 1, 48000, 2, 16))
                           .chunk ("data", std::string (200, '\x40'))
                           .finish();
    juce::String error;
    // The data chunk claims 200 bytes, 100 mono 16-bit frames. Cutting the last 100 bytes leaves
    // frames 0 to 49.
    const auto reader = openBytes (bytes.substr (0, bytes.size() - 100), error);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_EQ (reader->lengthInSamples, 100);

    juce::AudioBuffer<float> buffer (1, 100);
    buffer.clear();
    EXPECT_TRUE (reader->read (buffer.getArrayOfWritePointers(), 1, 0, 50));
    buffer.applyGain (0.0f);
    // Marks a frame in the lost part. After the failing read the whole buffer must be zero:
    // neither this stale value nor the 50 frames that do exist may remain.
    buffer.setSample (0, 99, 1.0f);
    EXPECT_FALSE (reader->read (buffer.getArrayOfWritePointers(), 1, 0, 100));
    EXPECT_EQ (reader->getReadError(), "The file ends before its audio data does (it is truncated).");
    EXPECT_EQ (buffer.getMagnitude (0, 0, 100), 0.0f);
}

// Covers paths that are not ordinary files. No process writes to the pipe, so a plain blocking
// open for reading would hang here instead of failing, and /dev/zero would supply bytes without
// end.
TEST (PluginAudioFileReader, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    TemporaryFolder temp;
    const auto fifo = temp.getFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    struct Case
    {
        juce::File file;
        const char* error;
    };
    const Case cases[] = {
        { fifo, "Not a regular file (a pipe)." },
        { juce::File ("/dev/zero"), "Not a regular file (a device)." },
        { temp.folder, "Not a regular file (a folder)." },
        { temp.getFile ("missing.wav"), "The file cannot be opened: No such file or directory." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName().toStdString());
        juce::String error;
        EXPECT_EQ (PluginAudioFileReader::open (c.file, error), nullptr);
        EXPECT_EQ (error, juce::String (c.error));
    }
}

// Patches single fields of a valid file's header and leaves the audio frames alone, so the two
// disagree. The fault may be reported at opening or by a later read, but the text must be the
// same.
TEST (PluginAudioFileReader, FlacFramesThatContradictTheStreamInformationFailTheRead)
{
    TemporaryFolder temp;
    juce::FlacAudioFormat flac;
    const auto file = temp.getFile ("good.flac");
    constexpr int frames = 30000;
    ASSERT_TRUE (writeWithJuce (flac, file, juce::AudioChannelSet::stereo(), 16, frames));
    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));
    ASSERT_EQ (std::memcmp (good.getData(), "fLaC", 4), 0);

    // STREAMINFO follows "fLaC" and its 4-byte block header; byte 12 of it holds the low rate bits, the
    // channel count less one and the top bit of the bit depth; bytes 13 to 17 the rest of the bit depth
    // and the 36-bit length.
    constexpr size_t info = 8;
    // Each case gets its own copy of the good file, and the patch receives a pointer to STREAMINFO
    // itself, so its indices count from there.
    const auto patched = [&good] (const std::function<void (juce::uint8*)>& patch) {
        std::string bytes (static_cast<const char*> (good.getData()), good.getSize());
        patch (reinterpret_cast<juce::uint8*> (bytes.data()) + info);
        return bytes;
    };
    // The length's top 4 bits share byte 13 with the bit depth, whose half is preserved. For 2^32
    // + 1 the low half of byte 13 becomes 1 and bytes 14 to 17 become 00 00 00 01, so code keeping
    // only 32 bits would see a length of 1.
    const auto setLength = [] (juce::uint8* s, juce::uint64 length) {
        s[13] = static_cast<juce::uint8> ((s[13] & 0xF0) | ((length >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i)
            s[14 + i] = static_cast<juce::uint8> (length >> (24 - 8 * i));
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // The mask 0xF1 clears just the three channel bits, and 5 stored there means 6 channels.
    // Flipping 0x10 in byte 11 changes the rate by 256, from 48000 to 47744.
    const Case cases[] = {
        { "more channels than the frames carry",
          patched ([] (juce::uint8* s) { s[12] = static_cast<juce::uint8> ((s[12] & 0xF1) | (5 << 1)); }),
          "A FLAC frame has 2 channel(s); the stream information gives 6." },
        { "another rate",
          patched ([] (juce::uint8* s) { s[11] ^= 0x10; }),
          "A FLAC frame's sample rate contradicts the stream information." },
        { "another bit depth",
          patched ([] (juce::uint8* s) { s[13] = static_cast<juce::uint8> ((s[13] & 0x0F) | (23 << 4)); }),
          "A FLAC frame's bit depth contradicts the stream information." },
        { "a length of 2^32 + 1",
          patched ([&] (juce::uint8* s) { setLength (s, (1ull << 32) + 1); }),
          "The FLAC stream ends before the length its header gives (it is truncated)." },
        { "shorter than the frames",
          patched ([&] (juce::uint8* s) { setLength (s, frames - 5000); }),
          "The FLAC stream holds more audio than its header gives." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        const auto reader = openBytes (c.bytes, error);
        if (reader == nullptr)
        {
            EXPECT_EQ (error, juce::String (c.error));
            continue;
        }
        juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), 4096);
        bool failed = false;
        // Reads in order and stops at the first failure, which also ends the huge-length case
        // early: real audio stops at 30000, inside the eighth block. With the length cut to 25000,
        // the last block is 25000 - 24576 = 424 frames, and the surplus must be noticed by then.
        for (juce::int64 position = 0; position < reader->lengthInSamples && ! failed; position += 4096)
        {
            const auto n =
                static_cast<int> (std::min<juce::int64> (4096, reader->lengthInSamples - position));
            failed = ! reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, n);
        }
        EXPECT_TRUE (failed);
        EXPECT_EQ (reader->getReadError(), juce::String (c.error));
    }
}

// Gives each file a wrong extension or none and expects openAnyFormat to find the real format from
// the bytes. It then checks that unusable content is refused with a fitting reason.
TEST (PluginAudioFileReader, AnyFormatIsJudgedByContentNeverByName)
{
    TemporaryFolder temp;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AiffAudioFormat aiff;
    juce::WavAudioFormat wav;
    struct Case
    {
        juce::AudioFormat* format;
        const char* name; // deliberately misleading extensions
        int bits;
        float tolerance; // Vorbis is lossy: only its level is compared
    };
    // The tolerances exceed one quantisation step: about 1.2e-7 at 24 bits and 3.1e-5 at 16 bits.
    // The negative value for Vorbis selects the level check below.
    const Case cases[] = {
        { &flac, "flac-named.wav", 24, 1e-6f }, { &aiff, "aiff-named.flac", 24, 1e-6f },
        { &ogg, "ogg-named.aif", 16, -1.0f },   { &wav, "wav-named.ogg", 24, 1e-6f },
        { &flac, "no-extension", 16, 1e-4f },
    };
    constexpr int frames = 4800;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getFile (c.name);
        ASSERT_TRUE (writeWithJuce (*c.format, file, juce::AudioChannelSet::stereo(), c.bits, frames));
        juce::String error;
        const auto reader = PluginAudioFileReader::openAnyFormat (file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        // Vorbis may differ in length by up to 1100 frames; the other formats must match exactly.
        EXPECT_NEAR ((double) reader->lengthInSamples, frames, c.format == &ogg ? 1100 : 0);
        const auto samples = readAll (*reader, 0, 1000);
        float largest = 0.0f, peak = 0.0f;
        for (int i = 0; i < 1000; ++i)
        {
            // readAll puts channel 0 first, so indices 0 to 999 are that channel alone and compare
            // with signalAt (0, i).
            largest = std::max (largest, std::abs (samples[(size_t) i] - signalAt (0, i)));
            peak = std::max (peak, std::abs (samples[(size_t) i]));
        }
        if (c.tolerance > 0.0f)
        {
            EXPECT_LT (largest, c.tolerance);
        }
        else
        {
            // In these 1000 frames the noise stays below 0.34, but frames 0 and 997 are full-scale
            // spikes, so decoded audio should pass 0.3 while silence cannot.
            EXPECT_GT (peak, 0.3f);
        }
    }

    // What no reader takes, with one sentence naming the problem; an ID3 tag decides by what follows it.
    const std::string id3Junk = std::string ("ID3\x04\0\0\0\0\0\x02", 10) + "ab" + "not audio at all";
    const std::string id3Flac =
        std::string ("ID3\x04\0\0\0\0\0\x02", 10) + "ab" + "fLaC" + std::string (40, '\0');
    const auto text = temp.getFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("Hello, this is not audio.\n"));
    juce::String error;
    EXPECT_EQ (PluginAudioFileReader::openAnyFormat (text, error), nullptr);
    EXPECT_EQ (error, "Not an audio file (WAV, FLAC, AIFF, Ogg Vorbis or MP3).");
    const auto junk = temp.getFile ("tagged.mp3");
    ASSERT_TRUE (junk.replaceWithData (id3Junk.data(), id3Junk.size()));
    EXPECT_EQ (PluginAudioFileReader::openAnyFormat (junk, error), nullptr);
    EXPECT_FALSE (error.isEmpty());
    const auto taggedFlac = temp.getFile ("tagged.flac");
    ASSERT_TRUE (taggedFlac.replaceWithData (id3Flac.data(), id3Flac.size()));
    EXPECT_EQ (PluginAudioFileReader::openAnyFormat (taggedFlac, error), nullptr); // a FLAC without frames
    // Any other refusal will do: it shows that the "fLaC" marker behind the tag was recognised and
    // the file failed later, as a FLAC.
    EXPECT_FALSE (error.contains ("Not an audio file")) << error;
    EXPECT_EQ (PluginAudioFileReader::openAnyFormat (temp.folder, error), nullptr);
    EXPECT_EQ (error, "Not a regular file (a folder).");
}
} // namespace MARIVANE_UNITY_ID
