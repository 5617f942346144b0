#pragma once

// Runs a reference program (ffmpeg) for the benchmarks: launched with an argument vector through
// posix_spawnp (never a shell), standard output discarded, standard error to a file or discarded;
// reports the exit code, the wall time and the child's CPU time, and, when asked to watch an input
// file, how long after the start the program first read from it (its start-up).

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench
{
struct ProcessRun
{
    int exitCode = -1; ///< -1 when the program could not be started or did not exit normally
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0; ///< user + system time of the child
    /** Seconds from the start to the first read of the watched input (-1: not watched, or never
        read): the program's start-up, everything before its work on the input. */
    double firstReadSeconds = -1.0;
};

/** Runs the program; with `watchedInput` set, also notes when it first reads that file (inotify). */
inline ProcessRun runProcess (const std::vector<std::string>& args,
                              const std::string& stderrPath = "/dev/null",
                              const std::string& watchedInput = {})
{
    ProcessRun run;
    if (args.empty())
        return run;
    int watch = -1;
    if (! watchedInput.empty())
    {
        watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0 && inotify_add_watch (watch, watchedInput.c_str(), IN_ACCESS) < 0)
        {
            close (watch);
            watch = -1;
        }
    }
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (
        &actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const auto wallStart = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        if (watch >= 0)
            close (watch);
        return run;
    }

    int status = 0;
    rusage usage {};
    if (watch >= 0)
    {
        // Until the first read event arrives (or the child ends without reading), wake on the
        // watch; the child is reaped below.
        for (;;)
        {
            pollfd fd { watch, POLLIN, 0 };
            if (poll (&fd, 1, 1) > 0)
            {
                run.firstReadSeconds =
                    std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
                break;
            }
            if (wait4 (pid, &status, WNOHANG, &usage) == pid)
            {
                pid = -1;
                break;
            }
        }
        close (watch);
    }
    if (pid != -1 && wait4 (pid, &status, 0, &usage) != pid)
        return run;
    run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    run.cpuSeconds = static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    return run;
}
} // namespace bench
