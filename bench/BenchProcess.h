#pragma once

// Runs a reference program (ffmpeg) for the benchmarks: launched with an argument vector through
// posix_spawnp (never a shell), standard output discarded, standard error to a file or discarded;
// reports the exit code, the wall time and the child's CPU time.

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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
};

inline ProcessRun runProcess (const std::vector<std::string>& args,
                              const std::string& stderrPath = "/dev/null")
{
    ProcessRun run;
    if (args.empty())
        return run;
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
        return run;

    int status = 0;
    rusage usage {};
    if (wait4 (pid, &status, 0, &usage) != pid)
        return run;
    run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    run.cpuSeconds = static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    return run;
}
} // namespace bench
