#pragma once

/** Runs a fixed number of independent tasks on the process's bounded set of worker threads.

    The process keeps one set of worker threads, sized by the hardware (its thread count, at least one
    when the hardware reports none), started as they are first needed and kept until the process ends:
    background work (kernel loading, the optimiser, the fast analysis) never starts a thread per task.
    A `LoudnessTaskPool` is a light handle that runs one batch of tasks at a time on those threads with
    at most `maxThreads` workers (0: as many as the hardware offers). Tasks are handed out in index order
    from a shared counter; each gets its index and the index of the worker running it (below
    getNumWorkers), so callers can give every worker its own scratch objects. A task that returns false
    or throws fails the run; the remaining tasks are skipped once a failure is seen. Every task has
    ended before a run returns, and nothing is thrown out of it.

    Two ways to wait:
    - run: the calling thread works as worker 0 beside the helpers, so the tasks get done even when no
      helper thread is free or can be started, only more slowly;
    - runPolled: the calling thread only waits, calling a poll function every pollIntervalMs (progress
      and cancellation); the helpers do the work. When no worker thread exists and none can be started,
      nothing runs and the outcome says so. A worker thread that itself waits for a polled run works on
      that run's tasks between polls, so nested runs always finish.
    Never wait for a run while holding a lock that one of its tasks takes. [message/worker, never audio] */

#include <functional>

class LoudnessTaskPool
{
public:
    /** One task: its index and the index of the worker running it; false fails the run. */
    using Task = std::function<bool (int task, int worker)>;
    /** Called on the waiting thread while a polled run waits; false cancels it. */
    using Poll = std::function<bool()>;

    /** How a polled run ended. */
    enum class Outcome
    {
        completed, ///< every task ran and returned true
        failed,    ///< a task returned false or threw
        cancelled, ///< the poll function answered false
        noWorkers  ///< no worker thread could take part: nothing ran
    };

    /** Milliseconds between two calls of a polled run's poll function. */
    static constexpr int pollIntervalMs = 10;

    /** `maxThreads` 0: the hardware's thread count. */
    explicit LoudnessTaskPool (int maxThreads = 0) noexcept;

    /** Workers a run may use (1 .. hardware threads). [any] */
    int getNumWorkers() const noexcept { return numWorkers; }

    /** Runs tasks 0 .. numTasks - 1, the calling thread working beside the helpers; true when every
        task returned true. [message/worker] */
    [[nodiscard]] bool run (int numTasks, const Task& task) noexcept;

    /** Runs tasks 0 .. numTasks - 1 on the worker threads while the calling thread calls `poll` every
        pollIntervalMs (an empty poll is never called). After a false answer no further task starts;
        tasks already running finish (they watch their own cancel flag to stop early). No tasks at all
        completes at once. [message/worker] */
    [[nodiscard]] Outcome runPolled (int numTasks, const Task& task, const Poll& poll) noexcept;

    /** Helper threads that took part in the last run besides the caller. [any] */
    int getThreadsStarted() const noexcept { return threadsStarted; }

    /** Test hook: when set, no helper thread can take part, as if none could be started. */
    void setThreadStartFailsForTesting (bool fails) noexcept { threadStartFails = fails; }

    /** The hardware's thread count, at least 1: the size of the process's set of worker threads. [any] */
    static int getHardwareWorkers() noexcept;

    /** Worker threads the process has started so far (never more than getHardwareWorkers). [any] */
    static int getNumPoolThreads() noexcept;

private:
    int numWorkers = 1;
    int threadsStarted = 0;
    bool threadStartFails = false;
};
