#pragma once

// CPU time and wake-ups of the threads of this process, read from /proc/self/task: what a benchmark
// charges to a thread it did not start (a plug-in module's message thread) or to the whole process.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench
{
struct ThreadTimes
{
    pid_t tid = 0;
    std::string name;
    double cpuSeconds = 0.0;   ///< time on a CPU (schedstat, nanosecond resolution)
    std::uint64_t wakeUps = 0; ///< voluntary context switches: times the thread slept and woke
};

/** The /proc folder of process `pid` (0: this process). */
inline std::string processFolder (pid_t pid = 0)
{
    return pid == 0 ? std::string ("/proc/self") : "/proc/" + std::to_string (pid);
}

inline std::string threadName (pid_t tid, pid_t pid = 0)
{
    std::ifstream comm (processFolder (pid) + "/task/" + std::to_string (tid) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}

/** Thread `tid` of process `pid` (0: this process). */
inline ThreadTimes timesOf (pid_t tid, pid_t pid = 0)
{
    ThreadTimes t;
    t.tid = tid;
    t.name = threadName (tid, pid);
    const auto folder = processFolder (pid) + "/task/" + std::to_string (tid);
    std::ifstream schedstat (folder + "/schedstat");
    std::uint64_t runNs = 0;
    schedstat >> runNs;
    t.cpuSeconds = (double) runNs * 1.0e-9;
    std::ifstream status (folder + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            t.wakeUps = std::strtoull (line.c_str() + 24, nullptr, 10);
    return t;
}

/** Every thread of process `pid` (0: this process) now. */
inline std::vector<ThreadTimes> allThreads (pid_t pid = 0)
{
    std::vector<ThreadTimes> threads;
    if (auto* dir = opendir ((processFolder (pid) + "/task").c_str()))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                threads.push_back (timesOf ((pid_t) std::atoi (entry->d_name), pid));
        closedir (dir);
    }
    return threads;
}

/** The first thread whose name starts with `prefix` (Linux keeps 15 characters of a name); tid 0
    when there is none. */
inline ThreadTimes findThread (const std::string& prefix)
{
    for (const auto& t : allThreads())
        if (t.name.rfind (prefix, 0) == 0)
            return t;
    return {};
}

/** CPU seconds of the whole process (every thread, living or ended), to the microsecond. */
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec +
           ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}
} // namespace bench
