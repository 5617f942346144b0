// The audio-file layer's AIFF/AIFF-C parser and its Ogg Vorbis and MP3 decoders (libvorbisfile,
// libmpg123): valid files read as JUCE reads them (or as their samples are stored), and broken or
// hostile files refused with their reason before anything is allocated for them.

#include "framework/core/media/PluginAudioFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Owns a randomly named folder and deletes it with its contents at the end of the test. Tests
// declare it first, so readers and streams on its files are closed before the deletion.
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("marivane-formats-" +
                                     juce::String (juce::Random::getSystemRandom().nextInt64())))
    {
        (void) folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File folder;
};

// A pure function of channel and frame, so a test can work out the expected sample again without
// keeping the source. The lower tone is 300 Hz on channel 0 and 170 Hz higher on each further
// channel, which makes swapped channels differ. The amplitudes add up to 0.7 at most, so nothing
// clips.
float signalAt (int channel, int frame)
{
    const auto t = static_cast<double> (frame) / 48000.0;
    return static_cast<float> (
        0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (300.0 + 170.0 * channel) * t) +
        0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 2300.0 * t));
}

bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, int channels, int bits, int frames)
{
    // A JUCE output stream on an existing file starts at its end, so a file left by an earlier
    // loop pass would be appended to.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 48000.0, static_cast<unsigned int> (channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created, so the unique_ptr gives it up only
    // here. On the early return above it still frees the stream.
    stream.release();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, signalAt (c, i));
    // Returning destroys the writer, which completes the header and closes the file, so the caller
    // can open it straight away.
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Returns the channels one after another, not interleaved: frame i of channel c is at c * frames +
// i. Without `ok` a failed read fails the test; with it the caller judges the result.
std::vector<float>
readAll (juce::AudioFormatReader& reader, juce::int64 start, int frames, bool* ok = nullptr)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (reader.numChannels), frames);
    const bool read = reader.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, frames);
    if (ok != nullptr)
        *ok = read;
    else
        EXPECT_TRUE (read);
    std::vector<float> samples;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        samples.insert (samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + frames);
    return samples;
}

// Big-endian AIFF bytes built chunk by chunk.
std::string be (juce::uint64 value, int numBytes)
{
    // Takes the highest of the wanted bytes first: be (0x4000, 2) gives 40 00. Bits above numBytes
    // are dropped.
    std::string out;
    for (int i = numBytes - 1; i >= 0; --i)
        out += static_cast<char> ((value >> (8 * i)) & 0xFF);
    return out;
}

// Writes the id, a 4-byte size, the body and a zero byte if the body is odd. The pad is not
// counted in the size, so a 3-byte body gives the size 3 and 12 bytes in all. A sizeField of 0 or
// more replaces only the stated size, which is how a test makes a chunk claim more than it holds.
std::string chunk (const char* id, const std::string& body, juce::int64 sizeField = -1)
{
    return std::string (id, 4) +
           be (static_cast<juce::uint64> (sizeField < 0 ? (juce::int64) body.size() : sizeField), 4) + body +
           (body.size() % 2 != 0 ? std::string (1, '\0') : "");
}

// The 80-bit extended number of a positive integer rate (exponent 0x7fff: infinity).
std::string extended (juce::uint64 rate, int exponentOverride = -1)
{
    // Looks for the highest set bit. For 48000 (0xBB80) that is bit 15, so the exponent field is
    // 16383 + 15 = 0x400E and the mantissa is the rate shifted up until its top bit is set: BB 80
    // and six zero bytes.
    int exponent = 63;
    while (exponent > 0 && (rate >> exponent) == 0)
        --exponent;
    const auto field = exponentOverride >= 0 ? exponentOverride : 16383 + exponent;
    return be (static_cast<juce::uint64> (field), 2) + be (rate == 0 ? 0 : rate << (63 - exponent), 8);
}

std::string
comm (int channels, juce::uint64 frames, int bits, juce::uint64 rate, const char* compression = nullptr)
{
    // This makes 18 bytes: channels 2, frames 4, bits 2 and rate 10.
    auto body = be (static_cast<juce::uint64> (channels), 2) + be (frames, 4) +
                be (static_cast<juce::uint64> (bits), 2) + extended (rate);
    // AIFF-C adds the four-character coding and a name. The two zero bytes are an empty name
    // padded to an even length, for 24 bytes in all.
    if (compression != nullptr)
        body += std::string (compression, 4) + std::string (2, '\0');
    return chunk ("COMM", body);
}

// The offset and block size fields are part of the chunk, so a sizeField passed here has to
// include 8 bytes besides the samples.
std::string ssnd (const std::string& data, juce::int64 sizeField = -1, juce::uint64 offset = 0)
{
    return chunk ("SSND", be (offset, 4) + be (0, 4) + data, sizeField);
}

std::string form (const char* kind, const std::string& chunks)
{
    // The form's size counts the 4-byte kind and the chunks but not the 8 bytes before the kind.
    return "FORM" + be (4 + chunks.size(), 4) + std::string (kind, 4) + chunks;
}

// Some callers pass a temporary string and read from the reader after it is gone, so the reader
// must not depend on `bytes` once it is open.
std::unique_ptr<PluginAudioFileReader> openBytes (const std::string& bytes, juce::String& error)
{
    return PluginAudioFileReader::openAnyFormatMemory (bytes.data(), bytes.size(), error);
}

bool hasFfmpeg()
{
    return juce::File ("/usr/bin/ffmpeg").existsAsFile();
}

/** Encodes `source` with ffmpeg (an argument vector, no shell); true when the target was written. */
bool encodeWithFfmpeg (const juce::File& source, const juce::File& target, const juce::StringArray& options)
{
    // The options go between the input and the target, where ffmpeg applies them to the output. -y
    // overwrites an existing target without asking.
    juce::StringArray arguments { "/usr/bin/ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName() };
    arguments.addArray (options);
    arguments.add (target.getFullPathName());
    juce::ChildProcess process;
    if (! process.start (arguments))
        return false;
    (void) process.readAllProcessOutput();
    // The output has been read to its end by now, so ffmpeg cannot be stuck on a full pipe. The
    // exit code alone is not enough: the target has to be there as well.
    return process.getExitCode() == 0 && target.existsAsFile();
}
} // namespace

TEST (PluginAudioFileReaderFormats, AiffReadsExactlyAsJuceReadsIt)
{
    TemporaryFolder temp;
    juce::AiffAudioFormat aiff;
    struct Case
    {
        int bits;
        int channels;
        int frames;
    };
    // The frame counts are odd, so no power-of-two block size divides them and the last block of a
    // read is a partial one.
    for (const auto& c :
         { Case { 8, 2, 10007 }, Case { 16, 1, 10007 }, Case { 24, 2, 20011 }, Case { 16, 6, 5003 } })
    {
        SCOPED_TRACE (juce::String (c.bits) + " bits, " + juce::String (c.channels) + " channels");
        const auto file = temp.getFile ("take.aiff");
        ASSERT_TRUE (writeWithJuce (aiff, file, c.channels, c.bits, c.frames));
        std::unique_ptr<juce::AudioFormatReader> theirs (
            aiff.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (theirs, nullptr);
        juce::String error;
        const auto ours = PluginAudioFileReader::openAnyFormat (file, error);
        ASSERT_NE (ours, nullptr) << error;
        EXPECT_EQ (ours->getFormat(), PluginAudioFileReader::Format::AIFF);
        EXPECT_EQ (ours->lengthInSamples, theirs->lengthInSamples);
        // Nothing is cut off in these files, so the available length equals the stated one. The
        // truncated file in a later test shows the two apart.
        EXPECT_EQ (ours->getAvailableLength(), theirs->lengthInSamples);
        EXPECT_EQ (ours->numChannels, theirs->numChannels);
        EXPECT_EQ (ours->sampleRate, theirs->sampleRate);
        EXPECT_EQ (ours->bitsPerSample, theirs->bitsPerSample);
        // Compared for equality without a tolerance: both readers have to scale the integers to
        // the very same floats.
        EXPECT_EQ (readAll (*ours, 0, c.frames), readAll (*theirs, 0, c.frames));
        EXPECT_EQ (readAll (*ours, c.frames / 2 + 3, 1000), readAll (*theirs, c.frames / 2 + 3, 1000));
        // Ten stored frames and then 90 past the end. Both readers must fill the overrun alike,
        // and ours must still report success, since readAll expects it here.
        EXPECT_EQ (readAll (*ours, c.frames - 10, 100), readAll (*theirs, c.frames - 10, 100));
    }
}

TEST (PluginAudioFileReaderFormats, AifcCodingsAndOddSampleSizesReadAsStored)
{
    // One frame of two channels per case: the expected floats are the samples scaled by their full scale.
    double doubles[] = { 0.25, -0.5 };
    std::string float64;
    // memcpy takes the bit pattern of the number without breaking aliasing rules, and be then
    // stores it in AIFF-C's big-endian order.
    for (double d : doubles)
    {
        juce::uint64 bits;
        std::memcpy (&bits, &d, sizeof (bits));
        float64 += be (bits, 8);
    }
    float floats[] = { 0.75f, -0.125f };
    std::string float32;
    for (float f : floats)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &f, sizeof (bits));
        float32 += be (bits, 4);
    }
    struct Case
    {
        const char* name;
        const char* kind;
        std::string comm;
        std::string data;
        float left, right;
        unsigned bits;
    };
    // Samples sit at the top of whole bytes. 12 bits take two bytes whose low four bits do not
    // count, so 0x7FFF reads as 0x7FF0 / 32768; in the same way 0x40000F in the 20-bit case reads
    // as 0x400000, or 0.5. "sowt" is little-endian: 00 40 is 0x4000. Its strings are given a
    // length because they contain zero bytes.
    const Case cases[] = {
        { "8-bit signed", "AIFF", comm (2, 1, 8, 44100), be (0x40, 1) + be (0xC0, 1), 0.5f, -0.5f, 8 },
        { "12-bit, low bits not valid",
          "AIFF",
          comm (2, 1, 12, 44100),
          be (0x7FFF, 2) + be (0x8000, 2),
          0x7FF0 / 32768.0f,
          -1.0f,
          12 },
        { "20-bit", "AIFF", comm (2, 1, 20, 48000), be (0x40000F, 3) + be (0xC00000, 3), 0.5f, -0.5f, 20 },
        { "32-bit",
          "AIFF",
          comm (2, 1, 32, 48000),
          be (0x40000000, 4) + be (0xC0000000, 4),
          0.5f,
          -0.5f,
          32 },
        { "twos", "AIFC", comm (2, 1, 16, 48000, "twos"), be (0x4000, 2) + be (0xC000, 2), 0.5f, -0.5f, 16 },
        { "NONE",
          "AIFC",
          comm (2, 1, 16, 48000, "NONE"),
          be (0x2000, 2) + be (0xE000, 2),
          0.25f,
          -0.25f,
          16 },
        { "sowt 16",
          "AIFC",
          comm (2, 1, 16, 48000, "sowt"),
          std::string ("\x00\x40\x00\xC0", 4),
          0.5f,
          -0.5f,
          16 },
        { "sowt 24",
          "AIFC",
          comm (2, 1, 24, 48000, "sowt"),
          std::string ("\x00\x00\x40\x00\x00\xC0", 6),
          0.5f,
          -0.5f,
          24 },
        { "fl32", "AIFC", comm (2, 1, 32, 48000, "fl32"), float32, 0.75f, -0.125f, 32 },
        { "fl64", "AIFC", comm (2, 1, 64, 48000, "fl64"), float64, 0.25f, -0.5f, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        const auto reader = openBytes (form (c.kind, c.comm + ssnd (c.data)), error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, 1);
        // This is the size given in the COMM chunk, 12 for instance, and not the 16 bits that each
        // sample takes up in the file.
        EXPECT_EQ (reader->bitsPerSample, c.bits);
        // JUCE's scale of 1 / 0x7fffffff is exactly 2^-31 in float, so full-scale fractions are exact.
        EXPECT_EQ (readAll (*reader, 0, 1), (std::vector<float> { c.left, c.right }));
    }
}

TEST (PluginAudioFileReaderFormats, BrokenAndHostileAiffFilesAreRefusedWithTheirReason)
{
    // 100 frames of two 16-bit channels are 400 bytes, exactly what `frames` holds. The two fit
    // together, so a case built from them is refused for the one thing it changes.
    const auto comm16 = comm (2, 100, 16, 48000);
    const std::string frames (400, '\1');
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // The second case adds up to 12 bytes of form header, 26 of COMM and 176 of SSND, 214 in all;
    // its 160 sample bytes are 40 frames of 4 bytes. The infinite rate is put together by hand
    // because comm has no way to set the exponent. The short AIFF-C case is simply a plain 18-byte
    // COMM inside an AIFC form.
    const Case cases[] = {
        { "a header claiming 65,530-bit samples",
          form ("AIFF", comm (1, 4, 65530, 44100) + ssnd (std::string (16, '\0'))),
          "Unsupported AIFF sample size (65530 bits)." },
        { "214 bytes claiming 2^30 frames",
          form ("AIFF", comm (2, 1u << 30, 16, 44100) + ssnd (std::string (160, '\3'))),
          "The 'COMM' chunk gives 1073741824 frames; the 'SSND' chunk holds 40." },
        { "no channels",
          form ("AIFF", comm (0, 100, 16, 48000) + ssnd (frames)),
          "The 'COMM' chunk gives no channels." },
        { "rate 0",
          form ("AIFF", comm (2, 100, 16, 0) + ssnd (frames)),
          "The file gives an unusable sample rate." },
        { "rate infinite",
          form ("AIFF",
                chunk ("COMM", be (2, 2) + be (100, 4) + be (16, 2) + extended (1, 0x7fff)) + ssnd (frames)),
          "The file gives an unusable sample rate." },
        { "u-law",
          form ("AIFC", comm (2, 100, 16, 8000, "ulaw") + ssnd (frames)),
          "Unsupported AIFF-C compression 'ulaw'." },
        { "fl32 of 16 bits",
          form ("AIFC", comm (2, 100, 16, 8000, "fl32") + ssnd (frames)),
          "The 'COMM' chunk gives 16-bit samples for 32-bit floats." },
        { "short COMM",
          form ("AIFF", chunk ("COMM", std::string (10, '\0')) + ssnd (frames)),
          "The 'COMM' chunk is too short." },
        { "short AIFF-C COMM",
          form ("AIFC", comm16 + ssnd (frames)),
          "The AIFF-C 'COMM' chunk is too short." },
        { "two COMM", form ("AIFF", comm16 + comm16 + ssnd (frames)), "The file has two 'COMM' chunks." },
        { "two SSND",
          form ("AIFF", comm16 + ssnd (frames) + ssnd (frames)),
          "The file has two 'SSND' chunks." },
        { "no COMM", form ("AIFF", ssnd (frames)), "The file has no 'COMM' chunk." },
        { "no SSND", form ("AIFF", comm16), "The file has no 'SSND' chunk." },
        { "a marker chunk past the end",
          form ("AIFF", comm16 + chunk ("MARK", "\xFF\xFF", 0x7FFFFFF0) + ssnd (frames)),
          "The 'MARK' chunk runs past the end of the file." },
        { "an offset past the sound chunk",
          form ("AIFF", comm16 + ssnd (frames, -1, 1000)),
          "The 'SSND' chunk's data offset lies past the chunk's end." },
        { "not an AIFF form",
          "FORM" + be (4, 4) + "8SVX",
          "Not an audio file (WAV, FLAC, AIFF, Ogg Vorbis or MP3)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        EXPECT_EQ (openBytes (c.bytes, error), nullptr);
        EXPECT_EQ (error, juce::String (c.error));
    }

    // Huge comment and marker counts are never read: the file opens at once and reads its audio.
    for (const char* id : { "COMT", "MARK" })
    {
        SCOPED_TRACE (id);
        juce::String error;
        // The chunk claims 65535 entries but has a 4-byte body. Its size field is correct, so the
        // parser can step over it to the COMM chunk.
        const auto reader =
            openBytes (form ("AIFF", chunk (id, be (65535, 2) + "ab") + comm16 + ssnd (frames)), error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, 100);
        EXPECT_EQ (readAll (*reader, 0, 100).size(), 200u);
    }

    // A frame of 2,048 channels of 24 bits (6,144 bytes) reads like any other.
    std::string wide;
    // Each sample is a number from 0 to 127 in the top one of its three bytes. Neighbouring
    // channels and frames get different numbers, so a wrong frame stride would show.
    for (int frame = 0; frame < 3; ++frame)
        for (int channel = 0; channel < 2048; ++channel)
            wide += be (static_cast<juce::uint64> ((channel * 3 + frame) & 0x7F) << 16, 3);
    juce::String error;
    const auto reader = openBytes (form ("AIFF", comm (2048, 3, 24, 48000) + ssnd (wide)), error);
    ASSERT_NE (reader, nullptr) << error;
    const auto samples = readAll (*reader, 0, 3);
    ASSERT_EQ (samples.size(), 3u * 2048u);
    // The last frame of the last channel, index 6143 of 6144. 6143 & 0x7F is 127, so the value is
    // 127 / 128; 0x7fffffff becomes 2^31 when converted to float.
    EXPECT_EQ (samples[2047 * 3 + 2],
               static_cast<float> (((2047 * 3 + 2) & 0x7F) << 24) / static_cast<float> (0x7fffffff));

    // Sound that runs past the end of the file: opened, the missing part is known before any read, and
    // the read that reaches it fails and clears what it was asked for.
    const auto truncated =
        form ("AIFF", comm (1, 1u << 30, 16, 44100) + ssnd (std::string (100, '\x40'), 8 + (2u << 30)));
    // Here COMM and SSND agree on 2^30 mono frames, so the headers do not contradict each other
    // and the file opens. Only 100 bytes of sound are present, which is 50 frames of 2 bytes.
    const auto cut = openBytes (truncated, error);
    ASSERT_NE (cut, nullptr) << error;
    EXPECT_EQ (cut->lengthInSamples, 1 << 30);
    EXPECT_EQ (cut->getAvailableLength(), 50);
    bool ok = true;
    // Frames 40 to 59: ten that are present and ten that are not.
    const auto tail = readAll (*cut, 40, 20, &ok);
    EXPECT_FALSE (ok);
    EXPECT_EQ (cut->getReadError(), "The file ends before its audio data does (it is truncated).");
    // The stored samples are all 0x4040, about 0.5, so a maximum of zero shows that the ten
    // readable frames were cleared along with the rest.
    EXPECT_EQ (*std::max_element (tail.begin(), tail.end()), 0.0f);
}

/** An Ogg stream whose last page gives `granule` as its granule position (the page's checksum made to
    match: CRC-32, polynomial 0x04c11db7, over the page with the checksum field zeroed). */
std::string withLastGranule (std::string raw, juce::uint64 granule)
{
    // Each Ogg page begins with "OggS", so the last match is taken as the last page. Input without
    // a page comes back unchanged.
    const auto last = raw.rfind ("OggS");
    if (last == std::string::npos)
        return raw;
    // The granule position is the 8-byte little-endian field at byte 6 of the page; the checksum
    // is at bytes 22 to 25.
    for (int i = 0; i < 8; ++i)
        raw[last + 6 + (size_t) i] = static_cast<char> ((granule >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        raw[last + 22 + (size_t) i] = 0;
    // Ogg's variant of the CRC starts at 0, takes the highest bit first and does not invert the
    // result, so a usual zlib-style CRC-32 would not match. The loop runs to the end of the data
    // because the last page ends there.
    juce::uint32 crc = 0;
    for (size_t i = last; i < raw.size(); ++i)
    {
        crc ^= static_cast<juce::uint32> (static_cast<unsigned char> (raw[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        raw[last + 22 + (size_t) i] = static_cast<char> ((crc >> (8 * i)) & 0xFF);
    return raw;
}

TEST (PluginAudioFileReaderFormats, OggVorbisDecodesAsJuceDecodesIt)
{
    TemporaryFolder temp;
    juce::OggVorbisAudioFormat ogg;
    const auto file = temp.getFile ("take.ogg");
    constexpr int frames = 48000;
    ASSERT_TRUE (writeWithJuce (ogg, file, 2, 16, frames));
    std::unique_ptr<juce::AudioFormatReader> theirs (
        ogg.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (theirs, nullptr);
    juce::String error;
    const auto ours = PluginAudioFileReader::openAnyFormat (file, error);
    ASSERT_NE (ours, nullptr) << error;
    EXPECT_EQ (ours->getFormat(), PluginAudioFileReader::Format::OGG_VORBIS);
    EXPECT_EQ (ours->lengthInSamples, theirs->lengthInSamples);
    EXPECT_EQ (ours->numChannels, 2u);
    EXPECT_EQ (ours->sampleRate, 48000.0);
    const auto length = static_cast<int> (ours->lengthInSamples);
    // Equality without a tolerance, over the whole length and both channels.
    EXPECT_EQ (readAll (*ours, 0, length), readAll (*theirs, 0, length));
    // Random access lands on the same samples as a read from the start.
    const auto whole = readAll (*ours, 0, length);
    const auto middle = readAll (*ours, length / 2 + 7, 1000);
    // Both vectors begin with channel 0, so the first 1000 values of `middle` line up with `whole`
    // from the same start frame.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (middle[(size_t) i], whole[(size_t) (length / 2 + 7 + i)]) << i;

    // Last pages whose granule position contradicts the audio: far more than the bytes can hold, and
    // less than the stream decodes to (0 opened as an empty file, and a capture wrote nothing from it).
    juce::MemoryBlock block;
    ASSERT_TRUE (file.loadFileAsData (block));
    const std::string valid (static_cast<const char*> (block.getData()), block.getSize());
    // The checksum is made to match in each case, so the page itself counts as intact and the
    // refusal has to come from comparing the length with the audio. The texts are fragments,
    // looked up with contains.
    const struct
    {
        juce::uint64 granule;
        const char* error;
    } lies[] = {
        { juce::uint64 { 1 } << 40, "cannot hold them" },
        { 0, "The Ogg Vorbis stream holds more audio than the 0 frames its last page gives" },
        { frames / 2, "holds more audio than the 24000 frames its last page gives" },
    };
    for (const auto& lie : lies)
    {
        SCOPED_TRACE (juce::String (lie.granule));
        EXPECT_EQ (openBytes (withLastGranule (valid, lie.granule), error), nullptr);
        EXPECT_TRUE (error.contains (lie.error)) << error;
    }
    std::string raw = withLastGranule (valid, juce::uint64 { 1 } << 40);

    // Cut in half: whatever opens reads no more than it holds, and nothing crashes.
    const auto half = raw.substr (0, raw.size() / 2);
    // Either outcome is accepted: a reader with fewer frames than the full file, or a refusal that
    // gives a reason. `ok` is passed so that a failing read does not fail the test.
    if (const auto cut = openBytes (half, error))
    {
        EXPECT_LT (cut->lengthInSamples, frames);
        bool ok = false;
        (void) readAll (*cut, 0, static_cast<int> (cut->lengthInSamples), &ok);
    }
    else
        EXPECT_FALSE (error.isEmpty());
}

TEST (PluginAudioFileReaderFormats, Mp3DecodesThroughLibmpg123WithItsExactLength)
{
    if (! hasFfmpeg())
        GTEST_SKIP() << "no /usr/bin/ffmpeg to encode an MP3 file";
    TemporaryFolder temp;
    juce::WavAudioFormat wav;
    const auto source = temp.getFile ("source.wav");
    // Deliberately not a whole number of MP3 frames: at 1152 samples each, 44100 samples fill 38
    // and part of a 39th. The exact length can therefore come out only if the padding is trimmed.
    constexpr int frames = 44100;
    ASSERT_TRUE (writeWithJuce (wav, source, 2, 16, frames));
    const auto mp3 = temp.getFile ("take.mp3");
    // -ar repeats the source's own rate, so nothing is resampled and decoded frames can be
    // compared with signalAt one to one.
    ASSERT_TRUE (encodeWithFfmpeg (source, mp3, { "-c:a", "libmp3lame", "-b:a", "192k", "-ar", "48000" }));

    juce::String error;
    const auto reader = PluginAudioFileReader::openAnyFormat (mp3, error);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_EQ (reader->getFormat(), PluginAudioFileReader::Format::MP3);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // The encoder's delay and padding are trimmed (its LAME tag gives them): the source's length.
    EXPECT_EQ (reader->lengthInSamples, frames);
    const auto whole = readAll (*reader, 0, frames);
    // The decoded programme is the source's, up to the codec's error.
    double error2 = 0.0, energy = 0.0;
    // Sums the squared error and the squared signal over both channels, leaving out 2000 frames at
    // each end so that the codec's behaviour at the edges does not count.
    for (int c = 0; c < 2; ++c)
        for (int i = 2000; i < frames - 2000; ++i)
        {
            const double d = whole[(size_t) (c * frames + i)] - signalAt (c, i);
            error2 += d * d;
            energy += (double) signalAt (c, i) * signalAt (c, i);
        }
    // The error has to stay below a hundredth of the signal's energy. This also checks the
    // alignment: with these tones a shift of a single sample would give about -18 dB and fail.
    EXPECT_LT (10.0 * std::log10 (error2 / energy), -20.0);
    // Random access lands on the same samples as a read from the start.
    const auto middle = readAll (*reader, frames / 2 + 11, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (middle[(size_t) i], whole[(size_t) (frames / 2 + 11 + i)]) << i;

    // Frames cut short, or a frame that is all ones: refused or read without a fault.
    juce::MemoryBlock block;
    ASSERT_TRUE (mp3.loadFileAsData (block));
    const std::string raw (static_cast<const char*> (block.getData()), block.getSize());
    // The two made-up inputs are 22 and 417 bytes long; the last input is the first third of the
    // real file.
    for (const auto& bytes : { std::string ("\xFF\xFB\x90\x70", 4) + std::string (18, '\xFF'),
                               std::string ("\xFF\xFB\x90\x70", 4) + std::string (413, '\xFF'),
                               raw.substr (0, raw.size() / 3) })
    {
        // The length comes from a damaged file and readAll allocates a buffer of that size, so it
        // is capped at 65536 frames. No `ok` is passed, so whatever opens must also read
        // successfully.
        if (const auto cut = openBytes (bytes, error))
            (void) readAll (
                *cut, 0, static_cast<int> (std::min<juce::int64> (cut->lengthInSamples, 1 << 16)));
        else
            EXPECT_FALSE (error.isEmpty());
    }
}
} // namespace MARIVANE_UNITY_ID
