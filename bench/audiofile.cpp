// The audio-file player on a ten-minute stereo programme at 48 kHz with the default settings:
//
// 1. Load and analysis (decode into memory, fast analysis on the worker pool), against decoding the
//    same file alone through the same reader (the reference measured in this run).
// 2. Export: the programme rendered through the processor's block entry and written as a 32-bit float
//    WAV file, as a real-time factor (target: at least 50x), and against the decode reference.
//
// Usage: bench_audiofile [--minutes=10] [--repeats=2]

#include "framework/core/media/PluginAudioFileData.h"
#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr double exportTargetRealTimeFactor = 50.0;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string first;
    in >> first;
    return first;
}

double optionValue (int argc, char** argv, const char* name, double fallback)
{
    const auto prefix = juce::String ("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith (prefix))
            return juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
    return fallback;
}

// Programme-like material: filtered noise with a slow level change, different in each channel.
bool writeProgramme (const juce::File& file, double minutes)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const auto frames = (juce::int64) (minutes * 60.0 * rate);
    constexpr int chunk = 48000;
    juce::AudioBuffer<float> buffer (2, chunk);
    juce::Random random (1234);
    float state[2] = {};
    for (juce::int64 start = 0; start < frames; start += chunk)
    {
        const int n = (int) std::min<juce::int64> (chunk, frames - start);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (start + i) / rate;
            const auto level =
                (float) (0.05 +
                         0.3 * (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 40.0)));
            for (int ch = 0; ch < 2; ++ch)
            {
                state[ch] += 0.1f * (random.nextFloat() * 2.0f - 1.0f - state[ch]);
                buffer.setSample (ch, i, level * state[ch] * 3.0f);
            }
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

double decodeSeconds (const juce::File& file, int blockSize)
{
    const auto start = Clock::now();
    juce::String error;
    auto reader = PluginAudioFileReader::openAnyFormat (file, error);
    PluginAudioFileData data;
    if (reader == nullptr || ! data.setSource (*reader) || ! data.readAll (*reader, blockSize))
        return -1.0;
    return secondsSince (start);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const double minutes = optionValue (argc, argv, "minutes", 10.0);
    const int repeats = std::max (1, (int) optionValue (argc, argv, "repeats", 2.0));
    const double programmeSeconds = minutes * 60.0;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marivane-bench-audiofile-" +
                                           juce::String (juce::Random::getSystemRandom().nextInt64()));
    (void) folder.createDirectory();
    const auto input = folder.getChildFile ("programme.wav");
    const auto output = folder.getChildFile ("programme-optimized.wav");
    std::printf ("Writing a %.0f-minute stereo 48 kHz programme ...\n", minutes);
    if (! writeProgramme (input, minutes))
    {
        std::fprintf (stderr, "bench_audiofile: the programme could not be written\n");
        folder.deleteRecursively();
        return 1;
    }

    LoudnessAudioProcessor processor;
    auto& player = LoudnessAudioFilePlayer::attach (processor);
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);

    std::printf ("load average %s\n", loadAverage().c_str());
    double bestDecode = 1e9, bestLoad = 1e9, bestExport = 1e9;
    for (int r = 0; r < repeats; ++r)
    {
        bestDecode = std::min (bestDecode, decodeSeconds (input, processor.getEngine().getBlockSize()));

        auto start = Clock::now();
        if (! processor.loadFiles (juce::StringArray (input.getFullPathName())))
        {
            std::fprintf (stderr,
                          "bench_audiofile: load failed: %s\n",
                          player.getFile().getStatusMessage().toRawUTF8());
            folder.deleteRecursively();
            return 1;
        }
        bestLoad = std::min (bestLoad, secondsSince (start));

        start = Clock::now();
        if (! player.getFile().exportFile (player.getPlaybackState(), output.getFullPathName(), false))
        {
            std::fprintf (stderr,
                          "bench_audiofile: export failed: %s\n",
                          player.getFile().getStatusMessage().toRawUTF8());
            folder.deleteRecursively();
            return 1;
        }
        bestExport = std::min (bestExport, secondsSince (start));
        processor.closeLoadedFile();
    }
    std::printf ("load average %s\n\n", loadAverage().c_str());

    std::printf (
        "decode alone (reference)  %7.2f s  %7.1fx real time\n", bestDecode, programmeSeconds / bestDecode);
    std::printf ("load + analysis           %7.2f s  %7.1fx real time  %5.2f x the decode\n",
                 bestLoad,
                 programmeSeconds / bestLoad,
                 bestLoad / bestDecode);
    const double exportFactor = programmeSeconds / bestExport;
    std::printf (
        "export (render + write)   %7.2f s  %7.1fx real time  %5.2f x the decode  (target >= %.0fx: %s)\n",
        bestExport,
        exportFactor,
        bestExport / bestDecode,
        exportTargetRealTimeFactor,
        exportFactor >= exportTargetRealTimeFactor ? "met" : "NOT met");
    folder.deleteRecursively();
    return 0;
}
