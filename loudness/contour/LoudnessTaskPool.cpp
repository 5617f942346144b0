#include "loudness/contour/LoudnessTaskPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** One run's tasks as the worker threads see them. Fields marked [mutex] are guarded by the worker
    threads' mutex. */
struct Batch
{
    const LoudnessTaskPool::Task* task = nullptr;
    int numTasks = 0;
    int maxHelpers = 0;       ///< worker threads that may join
    int firstHelperIndex = 0; ///< worker index of the first helper (1 when the caller is worker 0)
    int helpersJoined = 0;    ///< [mutex] also hands out the helpers' worker indices
    int inside = 0;           ///< [mutex] helpers working on it now
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> stop { false };

    bool hasWork() const noexcept { return ! stop.load() && next.load() < numTasks; }
};

/** Claims and runs one task; false when there was none left to claim. */
bool runOneTask (Batch& batch, int worker) noexcept
{
    if (batch.stop.load())
        return false;
    const int index = batch.next.fetch_add (1);
    if (index >= batch.numTasks)
        return false;
    bool ok = false;
    try
    {
        ok = (*batch.task) (index, worker);
    }
    catch (...)
    {
        ok = false;
    }
    if (! ok)
    {
        batch.failed = true;
        batch.stop = true;
    }
    return true;
}

thread_local bool isWorkerThread = false;

/** The process's worker threads: started as runs need them, up to the hardware's thread count, and
    joined when the process ends (they are idle by then: every run waits for its tasks). */
class WorkerThreads
{
public:
    static WorkerThreads& get()
    {
        static WorkerThreads threads;
        return threads;
    }

    ~WorkerThreads()
    {
        {
            const std::lock_guard lock (mutex);
            stopping = true;
        }
        workAvailable.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    /** Queues a batch and starts threads until `wanted` of them are free to take it (within the limit).
        Returns the number of threads there are. */
    int submit (Batch& batch, int wanted) noexcept
    {
        {
            const std::lock_guard lock (mutex);
            if (stopping)
                return 0;
            try
            {
                queue.push_back (&batch);
                threads.reserve ((std::size_t) limit);
                // A thread being started counts as idle: it looks for work as soon as it runs.
                while ((int) threads.size() < limit && idle < wanted)
                {
                    ++idle;
                    try
                    {
                        threads.emplace_back ([this] { loop(); });
                    }
                    catch (...)
                    {
                        --idle;
                        break; // the threads there are share the work
                    }
                }
            }
            catch (...)
            {
                std::erase (queue, &batch);
                return 0;
            }
            numThreads.store ((int) threads.size());
        }
        workAvailable.notify_all();
        return numThreads.load();
    }

    /** Waits until the batch has no task left to hand out and no helper inside, at most `timeout`.
        True when that is so. */
    bool waitUntilDone (Batch& batch, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock (mutex);
        return batchDone.wait_for (lock, timeout, [&] { return ! batch.hasWork() && batch.inside == 0; });
    }

    /** Takes the batch off the queue once no helper is inside any more (no further helper can join);
        returns how many helpers took part. */
    int finish (Batch& batch)
    {
        std::unique_lock lock (mutex);
        std::erase (queue, &batch);
        batchDone.wait (lock, [&] { return batch.inside == 0; });
        return batch.helpersJoined;
    }

    int getNumThreads() const noexcept { return numThreads.load(); }

private:
    WorkerThreads() = default;

    void loop()
    {
        isWorkerThread = true;
        std::unique_lock lock (mutex);
        for (;;)
        {
            if (stopping)
            {
                --idle;
                return;
            }
            Batch* batch = nullptr;
            for (auto* queued : queue)
            {
                if (queued->hasWork() && queued->helpersJoined < queued->maxHelpers)
                {
                    batch = queued;
                    break;
                }
            }
            if (batch == nullptr)
            {
                workAvailable.wait (lock);
                continue;
            }
            --idle;
            const int worker = batch->firstHelperIndex + batch->helpersJoined++;
            ++batch->inside;
            lock.unlock();
            while (runOneTask (*batch, worker))
            {}
            lock.lock();
            --batch->inside;
            ++idle;
            batchDone.notify_all();
        }
    }

    const int limit = LoudnessTaskPool::getHardwareWorkers();
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable batchDone;
    std::deque<Batch*> queue;
    std::vector<std::thread> threads;
    std::atomic<int> numThreads { 0 };
    int idle = 0;
    bool stopping = false;
};
} // namespace

int LoudnessTaskPool::getHardwareWorkers() noexcept
{
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

int LoudnessTaskPool::getNumPoolThreads() noexcept
{
    return WorkerThreads::get().getNumThreads();
}

LoudnessTaskPool::LoudnessTaskPool (int maxThreads) noexcept
{
    const int hardware = getHardwareWorkers();
    numWorkers = maxThreads <= 0 ? hardware : std::clamp (maxThreads, 1, hardware);
}

bool LoudnessTaskPool::run (int numTasks, const Task& task) noexcept
{
    threadsStarted = 0;
    if (numTasks <= 0)
        return true;

    Batch batch;
    batch.task = &task;
    batch.numTasks = numTasks;
    batch.maxHelpers = threadStartFails ? 0 : std::min (numWorkers, numTasks) - 1;
    batch.firstHelperIndex = 1;
    auto& threads = WorkerThreads::get();
    if (batch.maxHelpers > 0)
        (void) threads.submit (batch, batch.maxHelpers);
    while (runOneTask (batch, 0))
    {}
    threadsStarted = threads.finish (batch);
    return ! batch.failed.load();
}

LoudnessTaskPool::Outcome
LoudnessTaskPool::runPolled (int numTasks, const Task& task, const Poll& poll) noexcept
{
    threadsStarted = 0;
    if (numTasks <= 0)
        return Outcome::completed;

    // A worker thread waiting here would hold a thread the tasks may need: it works as worker 0.
    const bool callerWorks = isWorkerThread;
    Batch batch;
    batch.task = &task;
    batch.numTasks = numTasks;
    batch.firstHelperIndex = callerWorks ? 1 : 0;
    batch.maxHelpers = threadStartFails ? 0 : std::min (numWorkers, numTasks) - batch.firstHelperIndex;
    auto& threads = WorkerThreads::get();
    const int available = batch.maxHelpers > 0 ? threads.submit (batch, batch.maxHelpers) : 0;
    if (available == 0 && ! callerWorks)
    {
        (void) threads.finish (batch);
        return Outcome::noWorkers;
    }

    bool cancelled = false;
    const auto interval = std::chrono::milliseconds (pollIntervalMs);
    for (;;)
    {
        const bool ranOne = callerWorks && runOneTask (batch, 0);
        if (! ranOne && threads.waitUntilDone (batch, interval))
            break;
        if (poll && ! poll())
        {
            batch.stop = true;
            cancelled = true;
            break;
        }
    }
    threadsStarted = threads.finish (batch);
    if (batch.failed.load())
        return Outcome::failed;
    return cancelled ? Outcome::cancelled : Outcome::completed;
}
