// What a multichannel file costs the player: files of 2, 6, 8, 12 and 16 channels (one second, 48 kHz,
// 24-bit WAV, quiet noise), with a reader of the spectra registered as an open editor registers one, and
// without one. Two steps, each in a child process of its own so that every figure is that step's alone:
//
//   1. the engine's preparation for the file's channels, as the player's load makes it (channel set,
//      prepareToPlay, setStreamLayout);
//   2. the whole load through the processor's player (decode, the same preparation, analysis).
//
// For each: the time (wall clock), the peak resident set during the step above the resident set before
// it (the kernel sets the processor loaded for 48 kHz are already there: the figure is what the
// channels cost) and the heap in use after the step above the heap before it (mallinfo2). Time and peak
// resident set are printed against the stereo file's, measured in this run (a cost linear in channels
// gives about channels / 2: 8 channels 4x); the heap as it is (a stereo file needs next to nothing new
// without a reader: the processor was prepared for stereo). Then a file with more channels than the
// product measures is loaded to show it is refused, with its time.
//
// Usage: bench_prepare [--channels=2,6,8,12,16] [--repeats=2]

#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;
using Clock = std::chrono::steady_clock;

enum class Step
{
    PREPARE,
    LOAD
};

struct Figures
{
    bool done = false;
    double seconds = 0.0;
    double peakResidentMb = 0.0; ///< peak resident set during the step above the one before it
    double heapMb = 0.0;         ///< heap in use after the step above the heap before it
    char status[160] {};
};

std::size_t statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const auto prefix = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.rfind (prefix, 0) == 0)
            return (std::size_t) std::strtoull (line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool writeFile (const juce::File& file, int channels)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), rate, juce::AudioChannelSet::discreteChannels (channels), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer (channels, (int) rate);
    juce::Random random (channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.05f * (random.nextFloat() * 2.0f - 1.0f));
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// One step in this (child) process.
Figures runStep (const juce::File& file, int channels, bool withReader, Step step)
{
    Figures figures;
    const juce::ScopedJuceInitialiser_GUI juce;
    LoudnessAudioProcessor processor;
    auto& player = LoudnessAudioFilePlayer::attach (processor);
    processor.setRateAndBufferSizeDetails (rate, hostBlock);
    processor.prepareToPlay (rate, hostBlock);
    auto& engine = processor.getEngine();
    // An open editor reads the spectra and the contour's curves; its token lives for the step.
    std::optional<LoudnessPublicationReader> reader;
    if (withReader)
        reader.emplace (engine, LoudnessPublicationReader::Needs::spectraAndCurves);

    // The peak resident set restarts from the current one (Linux: "5" to clear_refs).
    {
        std::ofstream clear ("/proc/self/clear_refs");
        clear << "5";
    }
    const auto residentBefore = statusKb ("VmRSS");
    const auto heapBefore = heapInUse();
    const auto start = Clock::now();
    if (step == Step::LOAD)
    {
        figures.done = processor.loadFiles (juce::StringArray (file.getFullPathName()));
    }
    else
    {
        engine.setChannelSet (juce::AudioChannelSet::discreteChannels (channels));
        figures.done = engine.prepareToPlay (engine.getBlockSize(), channels, channels, rate) &&
                       engine.setStreamLayout (channels, channels, true, rate);
    }
    figures.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    const auto peak = statusKb ("VmHWM");
    figures.peakResidentMb = (double) (peak - std::min (peak, residentBefore)) / 1024.0;
    figures.heapMb = ((double) heapInUse() - (double) heapBefore) / 1e6;
    const auto status = player.getFile().getStatusMessage().replaceCharacters ("\n", "  ");
    std::snprintf (figures.status, sizeof (figures.status), "%s", status.toRawUTF8());
    if (step == Step::LOAD)
        processor.closeLoadedFile();
    reader.reset();
    return figures;
}

// Runs a step in a child process (forked before this process started any thread) and reads its figures.
bool runInChild (const std::string& path, int channels, bool withReader, Step step, Figures& figures)
{
    int fds[2];
    if (pipe (fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        close (fds[0]);
        const auto result = runStep (juce::File (path), channels, withReader, step);
        const auto written = write (fds[1], &result, sizeof (result));
        close (fds[1]);
        _exit (written == (ssize_t) sizeof (result) ? 0 : 1);
    }
    close (fds[1]);
    const auto got = read (fds[0], &figures, sizeof (figures));
    close (fds[0]);
    int status = 0;
    waitpid (pid, &status, 0);
    return got == (ssize_t) sizeof (figures) && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

std::vector<int> channelList (int argc, char** argv)
{
    std::vector<int> list { 2, 6, 8, 12, 16 };
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--channels=", 11) == 0)
        {
            list.clear();
            for (const auto& token : juce::StringArray::fromTokens (argv[i] + 11, ",", ""))
                if (token.getIntValue() > 0)
                    list.push_back (token.getIntValue());
        }
    if (std::find (list.begin(), list.end(), 2) == list.end())
        list.insert (list.begin(), 2); // the reference
    return list;
}

int repeatCount (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--repeats=", 10) == 0)
            return std::max (1, std::atoi (argv[i] + 10));
    return 2;
}

/** The best (smallest) of each figure over `repeats` runs of a step; false when one failed. */
bool measure (const juce::File& file, int channels, bool withReader, Step step, int repeats, Figures& best)
{
    for (int r = 0; r < repeats; ++r)
    {
        Figures run;
        if (! runInChild (file.getFullPathName().toStdString(), channels, withReader, step, run) ||
            ! run.done)
        {
            std::fprintf (stderr,
                          "bench_prepare: the %d-channel %s failed: %s\n",
                          channels,
                          step == Step::LOAD ? "load" : "preparation",
                          run.status);
            return false;
        }
        best.seconds = r == 0 ? run.seconds : std::min (best.seconds, run.seconds);
        best.peakResidentMb =
            r == 0 ? run.peakResidentMb : std::min (best.peakResidentMb, run.peakResidentMb);
        best.heapMb = r == 0 ? run.heapMb : std::min (best.heapMb, run.heapMb);
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const auto channels = channelList (argc, argv);
    const int repeats = repeatCount (argc, argv);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marivane-bench-prepare-" + juce::String ((int) getpid()));
    (void) folder.createDirectory();
    const auto fileFor = [&] (int count) { return folder.getChildFile (juce::String (count) + ".wav"); };
    const int refused = Loudness::maxChannels + 1;
    std::vector<int> written (channels);
    written.push_back (refused);
    for (int count : written)
        if (! writeFile (fileFor (count), count))
        {
            std::fprintf (stderr, "bench_prepare: the %d-channel file could not be written\n", count);
            folder.deleteRecursively();
            return 1;
        }

    std::printf (
        "Multichannel files at 48 kHz, each step in a child process of its own, best of %d; time and "
        "peak resident set against the stereo file's\n",
        repeats);
    for (const auto step : { Step::PREPARE, Step::LOAD })
    {
        std::printf (
            "\n%s\n",
            step == Step::PREPARE
                ? "1. The engine prepared for the file's channels (as the player's load prepares it)"
                : "2. The whole load through the player (decode, preparation, analysis of one second)");
        std::printf (
            "%-9s | %-45s | %-45s\n", "", "with a reader of the spectra (an open editor)", "without one");
        std::printf ("%-9s | %9s %6s %11s %6s %9s | %9s %6s %11s %6s %9s\n",
                     "channels",
                     "time",
                     "ratio",
                     "peak RSS",
                     "ratio",
                     "heap",
                     "time",
                     "ratio",
                     "peak RSS",
                     "ratio",
                     "heap");
        Figures reference[2];
        for (int count : channels)
        {
            Figures best[2];
            for (int reader = 0; reader < 2; ++reader)
                if (! measure (fileFor (count), count, reader == 0, step, repeats, best[reader]))
                {
                    folder.deleteRecursively();
                    return 1;
                }
            if (count == 2)
            {
                reference[0] = best[0];
                reference[1] = best[1];
            }
            const auto ratio = [] (double value, double of) { return of > 0.0 ? value / of : 0.0; };
            std::printf ("%-9d |", count);
            for (int reader = 0; reader < 2; ++reader)
                std::printf (" %7.3f s %5.1fx %8.1f MB %5.1fx %6.1f MB |",
                             best[reader].seconds,
                             ratio (best[reader].seconds, reference[reader].seconds),
                             best[reader].peakResidentMb,
                             ratio (best[reader].peakResidentMb, reference[reader].peakResidentMb),
                             best[reader].heapMb);
            std::printf ("\n");
        }
    }

    Figures tooWide;
    const bool ran =
        runInChild (fileFor (refused).getFullPathName().toStdString(), refused, true, Step::LOAD, tooWide);
    std::printf ("\n%d channels: %s in %.3f s, peak RSS %.1f MB: \"%s\"\n",
                 refused,
                 ! ran          ? "the child failed"
                 : tooWide.done ? "LOADED (not refused)"
                                : "refused",
                 tooWide.seconds,
                 tooWide.peakResidentMb,
                 tooWide.status);
    folder.deleteRecursively();
    return ran && ! tooWide.done ? 0 : 1;
}
