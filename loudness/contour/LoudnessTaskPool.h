#pragma once

/** Runs a fixed number of independent tasks on a bounded set of threads and joins them.

    At most `maxThreads` threads work (0 means the hardware's thread count), at least one: the calling
    thread always works as worker 0, so a process that cannot start another thread still gets every
    task done, only more slowly. Tasks are handed out in index order from a shared counter; each gets
    its index and the index of the worker running it (below getNumWorkers), so callers can give every
    worker its own scratch objects. A task that returns false or throws fails the run; the remaining
    tasks are skipped once a failure is seen. Every thread is joined before run returns, and nothing
    is thrown out of it. [message/worker, never audio] */

#include <functional>

class LoudnessTaskPool
{
public:
    /** `maxThreads` 0: the hardware's thread count. */
    explicit LoudnessTaskPool (int maxThreads = 0) noexcept;

    /** Workers a run may use (1 .. hardware threads). [any] */
    int getNumWorkers() const noexcept { return numWorkers; }

    /** Runs tasks 0 .. numTasks - 1; true when every task returned true. [message/worker] */
    [[nodiscard]] bool run (int numTasks, const std::function<bool (int task, int worker)>& task) noexcept;

    /** Threads the last run started besides the caller. [any] */
    int getThreadsStarted() const noexcept { return threadsStarted; }

    /** Test hook: when set, starting a thread fails as if the system had refused it. */
    void setThreadStartFailsForTesting (bool fails) noexcept { threadStartFails = fails; }

private:
    int numWorkers = 1;
    int threadsStarted = 0;
    bool threadStartFails = false;
};
