// Speed of the finished-file check's command line against ffmpeg's EBU R128 filter with true
// peak ("-af ebur128=peak=true -f null -"), both measured in the same run on the same generated
// files. First the start-up of each program: the time from starting it to its first read of the
// input file (inotify), on a 0.3 s file (target for ours: 50 ms; a command-line tool that starts no
// desktop, theme or window service). Then long stereo files at 48 and 192 kHz, first with both
// programs pinned to one core (ffmpeg with "-threads 1"), then on every core, and a batch of eight
// files (our command line checks them in one call; ffmpeg runs once per file, one after another).
// Prints the time ratios with and without the start-up against the targets: on one core at least 5x
// ffmpeg at 48 kHz and 4x at 192 kHz; on all cores at least 4x.
//
// Usage: bench_filecheck [--binary=<zem-marivane>] [--ffmpeg=<ffmpeg>] [--minutes=10]
//                        [--batch-minutes=2] [--repeats=3]

#include "BenchProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int numChannels = 2;
constexpr int numBatchFiles = 8;
constexpr double oneCoreTarget48k = 5.0;
constexpr double oneCoreTarget192k = 4.0;
constexpr double allCoresTarget = 4.0;

// Pins this thread, and so every process it starts, to the first core it may run on; restores the
// previous set when it goes.
class PinnedToOneCore
{
public:
    PinnedToOneCore()
    {
        CPU_ZERO (&saved);
        if (::sched_getaffinity (0, sizeof (saved), &saved) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &saved))
            {
                cpu_set_t one;
                CPU_ZERO (&one);
                CPU_SET (cpu, &one);
                pinned = ::sched_setaffinity (0, sizeof (one), &one) == 0;
                return;
            }
    }
    ~PinnedToOneCore()
    {
        if (pinned)
            ::sched_setaffinity (0, sizeof (saved), &saved);
    }
    PinnedToOneCore (const PinnedToOneCore&) = delete;
    PinnedToOneCore& operator= (const PinnedToOneCore&) = delete;

    bool pinned = false;

private:
    cpu_set_t saved;
};

juce::String
optionValue (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    for (const auto& arg : args)
        if (arg.startsWith (name + "="))
            return arg.fromFirstOccurrenceOf ("=", false, false);
    return fallback;
}

// Programme-like noise: white noise through a one-pole low-pass, slowly modulated in level so the
// loudness gates and the loudness range have something to do.
bool writeNoiseFile (
    const juce::File& file, double minutes, float levelScale, juce::uint32 seed, double sampleRate = 48000.0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, juce::AudioChannelSet::stereo(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    constexpr int chunkFrames = 8192;
    const auto totalFrames = static_cast<juce::int64> (minutes * 60.0 * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, chunkFrames);
    float state[numChannels] = {};
    auto random = seed;
    for (juce::int64 start = 0; start < totalFrames; start += chunkFrames)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (chunkFrames, totalFrames - start));
        const auto seconds = static_cast<double> (start) / sampleRate;
        const auto level = levelScale * static_cast<float> (0.35 + 0.25 * std::sin (seconds * 0.21));
        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                random ^= random << 13;
                random ^= random >> 17;
                random ^= random << 5;
                const auto white = static_cast<float> (random) / 4294967296.0f * 2.0f - 1.0f;
                state[c] += 0.2f * (white - state[c]);
                out[i] = level * state[c] * 2.5f;
            }
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

// A timed run: its wall time and its start-up (to the first read of the first input; 0 when not
// watched). Negative wall time: the run failed.
struct Timed
{
    double seconds = -1.0;
    double startup = 0.0;
    bool ok() const noexcept { return seconds >= 0.0; }
};

// Runs a program with an argument vector (no shell), output discarded, watching `input` for its first
// read; a failed run (exit status other than 0, or not started) has negative seconds.
Timed runProgram (const std::vector<std::string>& argv, const std::string& input = {})
{
    const auto run = bench::runProcess (argv, "/dev/null", input);
    if (run.exitCode != 0)
        return {};
    return { run.wallSeconds, std::max (run.firstReadSeconds, 0.0) };
}

// The best (shortest) of `repeats` runs of `job`; failed when any run failed.
template <typename Job>
Timed bestOf (int repeats, Job&& job)
{
    Timed best;
    for (int i = 0; i < repeats; ++i)
    {
        const auto run = job();
        if (! run.ok())
            return {};
        if (! best.ok() || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

void printRow (const char* label, const Timed& ours, const Timed& ffmpeg, double target)
{
    const auto ratio = ffmpeg.seconds / ours.seconds;
    const auto ratioWithout =
        (ffmpeg.seconds - ffmpeg.startup) / std::max (ours.seconds - ours.startup, 1e-9);
    std::printf ("%-40s ours %8.3f s   ffmpeg %8.3f s   ratio %6.2fx, without start-up %6.2fx   (target >= "
                 "%.0fx %s)\n",
                 label,
                 ours.seconds,
                 ffmpeg.seconds,
                 ratio,
                 ratioWithout,
                 target,
                 ratio >= target ? "met" : "NOT MET");
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto defaultBinary = self.getParentDirectory().getParentDirectory().getChildFile (
        "ZEMMarivane_artefacts/Release/Standalone/zem-marivane");
    const auto binary = optionValue (args, "--binary", defaultBinary.getFullPathName()).toStdString();
    const auto ffmpeg = optionValue (args, "--ffmpeg", "ffmpeg").toStdString();
    const auto minutes = optionValue (args, "--minutes", "10").getDoubleValue();
    const auto batchMinutes = optionValue (args, "--batch-minutes", "2").getDoubleValue();
    const auto repeats = std::max (1, optionValue (args, "--repeats", "3").getIntValue());

    if (! juce::File (binary).existsAsFile())
    {
        std::fprintf (stderr,
                      "bench_filecheck: standalone binary not found: %s (build ZEMMarivane_Standalone)\n",
                      binary.c_str());
        return 2;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("marivane-bench", "", false);
    if (! folder.createDirectory())
        return 2;
    const auto cleanup = std::unique_ptr<const juce::File, void (*) (const juce::File*)> (
        &folder, [] (const juce::File* f) { f->deleteRecursively(); });

    std::printf (
        "Generating %.1f-minute stereo files at 48 and 192 kHz and %d files of %.1f minutes in %s ...\n",
        minutes,
        numBatchFiles,
        batchMinutes,
        folder.getFullPathName().toRawUTF8());
    const auto longFile = folder.getChildFile ("long.wav");
    const auto longFile192k = folder.getChildFile ("long-192k.wav");
    if (! writeNoiseFile (longFile, minutes, 1.0f, 0x9e3779b9u) ||
        ! writeNoiseFile (longFile192k, minutes, 1.0f, 0x7f4a7c15u, 192000.0))
        return 2;
    std::vector<std::string> batch;
    for (int i = 0; i < numBatchFiles; ++i)
    {
        const auto file = folder.getChildFile ("batch" + juce::String (i) + ".wav");
        if (! writeNoiseFile (file,
                              batchMinutes,
                              0.3f + 0.1f * static_cast<float> (i),
                              12345u + static_cast<juce::uint32> (i)))
            return 2;
        batch.push_back (file.getFullPathName().toStdString());
    }

    const auto ourCheck = [&binary] (const std::vector<std::string>& files) {
        std::vector<std::string> argv { binary };
        for (const auto& file : files)
            argv.push_back ("--check-file=" + file);
        return runProgram (argv, files.front());
    };
    const auto ffmpegCheck = [&ffmpeg] (const std::string& file, bool oneThread = false) {
        std::vector<std::string> argv { ffmpeg, "-nostdin", "-hide_banner", "-nostats" };
        if (oneThread)
            argv.insert (argv.end(), { "-threads", "1" });
        argv.insert (argv.end(), { "-i", file, "-af", "ebur128=peak=true", "-f", "null", "-" });
        return runProgram (argv, file);
    };

    // Start-up: a file so short that the run is nearly all start-up.
    const auto shortFile = folder.getChildFile ("short.wav");
    if (! writeNoiseFile (shortFile, 0.3 / 60.0, 1.0f, 0x2545f491u))
        return 2;
    const auto shortPath = shortFile.getFullPathName().toStdString();
    constexpr double startupTargetMs = 50.0;
    constexpr int startupRepeats = 9;
    Timed shortOurs, shortFfmpeg;
    double oursStartupMs = 0.0, ffmpegStartupMs = 0.0;
    {
        // The best start-up of several runs (a loaded machine delays some), pinned like the one-core rows.
        const PinnedToOneCore pin;
        (void) ourCheck ({ shortPath });
        (void) ffmpegCheck (shortPath, true);
        std::vector<double> ours, theirs;
        for (int i = 0; i < startupRepeats; ++i)
        {
            const auto a = ourCheck ({ shortPath });
            const auto b = ffmpegCheck (shortPath, true);
            if (! a.ok() || ! b.ok())
            {
                std::fprintf (stderr, "bench_filecheck: a start-up run failed\n");
                return 2;
            }
            ours.push_back (a.startup);
            theirs.push_back (b.startup);
            if (! shortOurs.ok() || a.seconds < shortOurs.seconds)
                shortOurs = a;
            if (! shortFfmpeg.ok() || b.seconds < shortFfmpeg.seconds)
                shortFfmpeg = b;
        }
        std::sort (ours.begin(), ours.end());
        std::sort (theirs.begin(), theirs.end());
        oursStartupMs = ours.front() * 1000.0;
        ffmpegStartupMs = theirs.front() * 1000.0;
        std::printf (
            "Start-up, from starting the program to its first read of the input (0.3 s file, one core, "
            "best and median of %d):\n",
            startupRepeats);
        std::printf ("  ours   %7.1f ms (median %7.1f ms)   (target <= %.0f ms %s)\n",
                     oursStartupMs,
                     ours[ours.size() / 2] * 1000.0,
                     startupTargetMs,
                     oursStartupMs <= startupTargetMs ? "met" : "NOT MET");
        std::printf (
            "  ffmpeg %7.1f ms (median %7.1f ms)\n", ffmpegStartupMs, theirs[theirs.size() / 2] * 1000.0);
        std::printf ("  whole check of the 0.3 s file: ours %.3f s, ffmpeg %.3f s\n\n",
                     shortOurs.seconds,
                     shortFfmpeg.seconds);
    }

    const auto longPath = longFile.getFullPathName().toStdString();
    const auto longPath192k = longFile192k.getFullPathName().toStdString();
    // One untimed pass each brings the files into the page cache for both programs alike.
    if (! ourCheck ({ longPath }).ok() || ! ffmpegCheck (longPath).ok() ||
        ! ourCheck ({ longPath192k }).ok() || ! ffmpegCheck (longPath192k).ok())
    {
        std::fprintf (stderr, "bench_filecheck: a warm-up run failed (is ffmpeg installed?)\n");
        return 2;
    }

    Timed oneCore[4];
    {
        const PinnedToOneCore pin;
        if (! pin.pinned)
            std::fprintf (stderr,
                          "bench_filecheck: could not pin to one core; the one-core rows use every core\n");
        oneCore[0] = bestOf (repeats, [&] { return ourCheck ({ longPath }); });
        oneCore[1] = bestOf (repeats, [&] { return ffmpegCheck (longPath, true); });
        oneCore[2] = bestOf (repeats, [&] { return ourCheck ({ longPath192k }); });
        oneCore[3] = bestOf (repeats, [&] { return ffmpegCheck (longPath192k, true); });
    }
    if (! std::all_of (std::begin (oneCore), std::end (oneCore), [] (const Timed& t) { return t.ok(); }))
    {
        std::fprintf (stderr, "bench_filecheck: a timed run failed\n");
        return 2;
    }

    const auto oursLong = bestOf (repeats, [&] { return ourCheck ({ longPath }); });
    const auto ffmpegLong = bestOf (repeats, [&] { return ffmpegCheck (longPath); });
    const auto oursBatch = bestOf (repeats, [&] { return ourCheck (batch); });
    const auto ffmpegBatch = bestOf (repeats, [&] {
        // One process per file: the start-up counted is the first one's.
        Timed total { 0.0, 0.0 };
        for (const auto& file : batch)
        {
            const auto run = ffmpegCheck (file);
            if (! run.ok())
                return Timed {};
            total.startup = total.seconds == 0.0 ? run.startup : total.startup;
            total.seconds += run.seconds;
        }
        return total;
    });
    if (! oursLong.ok() || ! ffmpegLong.ok() || ! oursBatch.ok() || ! ffmpegBatch.ok())
    {
        std::fprintf (stderr, "bench_filecheck: a timed run failed\n");
        return 2;
    }

    std::printf ("Best of %d runs each (wall time, process start included; \"without start-up\" leaves out "
                 "each run's time to its first read):\n",
                 repeats);
    printRow ("one core, one long file, 48 kHz", oneCore[0], oneCore[1], oneCoreTarget48k);
    printRow ("one core, one long file, 192 kHz", oneCore[2], oneCore[3], oneCoreTarget192k);
    printRow ("all cores, one long file, 48 kHz", oursLong, ffmpegLong, allCoresTarget);
    printRow ("all cores, batch of 8 (ffmpeg one by one)", oursBatch, ffmpegBatch, allCoresTarget);
    return 0;
}
