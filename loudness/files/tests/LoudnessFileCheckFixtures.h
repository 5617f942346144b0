#pragma once

// Generated audio fixtures for the file-check tests: sines and silence written through JUCE's
// WAV and FLAC writers into a temporary folder that is removed after each test.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace LoudnessFileCheckFixtures
{
/** Sample value of channel `channel` at frame `frame`. */
using SignalFunction = std::function<float (int channel, juce::int64 frame)>;

/** A sine of `frequencyHz` at `levelDbfs` peak in the channels selected by `channelMask` (bit per
    channel), silence elsewhere. */
inline SignalFunction
sine (double frequencyHz, double levelDbfs, double sampleRate, juce::uint32 channelMask = ~0u)
{
    const auto amplitude = std::pow (10.0, levelDbfs / 20.0);
    return [=] (int channel, juce::int64 frame) {
        if ((channelMask & (1u << channel)) == 0)
            return 0.0f;
        return static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz *
                                                         static_cast<double> (frame) / sampleRate));
    };
}

inline SignalFunction silence()
{
    return [] (int, juce::int64) { return 0.0f; };
}

/** A folder under the system's temporary directory for one test, removed afterwards. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("marivane-filecheck-" +
                                     juce::String (juce::Random::getSystemRandom().nextInt64())))
    {
        // A random name created at once: tests run in parallel processes, and a name that is only
        // "not existing yet" can be picked by two of them.
        (void) folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder;
};

/** Writes `frames` frames of `signal` through the writer of `format` (WAV or FLAC). */
inline bool writeAudio (juce::AudioFormat& format,
                        const juce::File& file,
                        double sampleRate,
                        const juce::AudioChannelSet& layout,
                        int bitsPerSample,
                        juce::int64 frames,
                        const SignalFunction& signal)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, layout, bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    const auto numChannels = layout.size();
    constexpr int chunkFrames = 8192;
    juce::AudioBuffer<float> buffer (numChannels, chunkFrames);
    for (juce::int64 start = 0; start < frames; start += chunkFrames)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (chunkFrames, frames - start));
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, signal (c, start + i));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

inline bool writeWav (const juce::File& file,
                      double sampleRate,
                      const juce::AudioChannelSet& layout,
                      juce::int64 frames,
                      const SignalFunction& signal,
                      int bitsPerSample = 24)
{
    juce::WavAudioFormat format;
    return writeAudio (format, file, sampleRate, layout, bitsPerSample, frames, signal);
}

inline bool writeFlac (const juce::File& file,
                       double sampleRate,
                       const juce::AudioChannelSet& layout,
                       juce::int64 frames,
                       const SignalFunction& signal)
{
    juce::FlacAudioFormat format;
    return writeAudio (format, file, sampleRate, layout, 24, frames, signal);
}

/** A hand-made PCM WAV header followed by `payloadBytes` zero bytes, for headers no writer makes. */
inline bool
writeRawWav (const juce::File& file, int channels, int sampleRate, int bitsPerSample, int payloadBytes)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = static_cast<short> (channels * bitsPerSample / 8);
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + 16 + 8 + payloadBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (static_cast<short> (channels));
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * blockAlign);
    out.writeShort (blockAlign);
    out.writeShort (static_cast<short> (bitsPerSample));
    out.write ("data", 4);
    out.writeInt (payloadBytes);
    out.writeRepeatedByte (0, static_cast<size_t> (payloadBytes));
    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** Cuts a file to `fraction` of its bytes. */
inline bool truncateFile (const juce::File& file, double fraction)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    bytes.setSize (static_cast<size_t> (static_cast<double> (bytes.getSize()) * fraction));
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace LoudnessFileCheckFixtures
