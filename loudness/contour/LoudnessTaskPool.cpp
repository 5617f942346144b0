#include "loudness/contour/LoudnessTaskPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

LoudnessTaskPool::LoudnessTaskPool (int maxThreads) noexcept
{
    const auto hardware = (int) std::max (1u, std::thread::hardware_concurrency());
    numWorkers = maxThreads <= 0 ? hardware : std::clamp (maxThreads, 1, hardware);
}

bool LoudnessTaskPool::run (int numTasks, const std::function<bool (int task, int worker)>& task) noexcept
{
    threadsStarted = 0;
    if (numTasks <= 0)
        return true;

    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    const auto work = [&] (int worker) noexcept {
        for (int i = next.fetch_add (1); i < numTasks && ! failed.load(); i = next.fetch_add (1))
        {
            bool ok = false;
            try
            {
                ok = task (i, worker);
            }
            catch (...)
            {
                ok = false;
            }
            if (! ok)
                failed = true;
        }
    };

    std::vector<std::thread> threads;
    const auto wanted = std::min (numWorkers, numTasks) - 1;
    try
    {
        threads.reserve ((std::size_t) std::max (wanted, 0));
        for (int w = 1; w <= wanted; ++w)
        {
            if (threadStartFails)
                throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
            threads.emplace_back (work, w);
        }
    }
    catch (...)
    {
        // Fewer threads than wanted: the ones running and the caller share the tasks.
    }
    threadsStarted = (int) threads.size();
    work (0);
    for (auto& t : threads)
        t.join();
    return ! failed.load();
}
