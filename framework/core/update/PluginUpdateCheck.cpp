/*
 * Runs update checks on worker threads and hands each outcome to one callback. startWithResult
 * creates a numbered Worker, whose thread blocks in fetchLatest and then posts its result to the
 * message thread, where deliver accepts it only if the number still matches the current check.
 * cancel answers the callback itself and leaves the aborted worker in the list until its thread
 * has ended. The list, the current pointer and the callback have no lock, so they belong to the
 * message thread; a worker uses only its own copies.
 */
#include "framework/core/update/PluginUpdateCheck.h"

#include <juce_events/juce_events.h>

/** The thread of one check: fetches once, then posts the result to the message thread. */
class PluginUpdateCheck::Worker : public juce::Thread
{
public:
    Worker (const PluginUpdateService& serviceToUse,
            std::weak_ptr<PluginUpdateCheck*> ownerToTell,
            std::uint64_t id)
        : juce::Thread ("update check"),
          checkId (id),
          service (serviceToUse),
          owner (std::move (ownerToTell))
    {}

    /** Tells the checks apart (an address could be reused by a later worker). */
    const std::uint64_t checkId;

    ~Worker() override { stop(); }

    void abort()
    {
        signalThreadShouldExit();
        control.cancel();
    }

    /** Aborts and waits without a time limit: the fetch ends within the service's time-outs. */
    void stop()
    {
        abort();
        waitForThreadToExit (-1);
    }

private:
    void run() override
    {
        const auto result = service.fetchLatest (&control);
        if (threadShouldExit())
            return;
        // Captures copies instead of this, because a cancelled worker can be reaped before the
        // message runs.
        juce::MessageManager::callAsync ([weakOwner = owner, id = checkId, result] {
            if (const auto locked = weakOwner.lock())
                (*locked)->deliver (id, result);
        });
    }

    PluginUpdateService service;
    std::weak_ptr<PluginUpdateCheck*> owner;
    PluginUpdateService::FetchControl control;
};

PluginUpdateCheck::PluginUpdateCheck (PluginUpdateService serviceToUse)
    : service (std::move (serviceToUse)),
      self (std::make_shared<PluginUpdateCheck*> (this))
{}

PluginUpdateCheck::~PluginUpdateCheck()
{
    self.reset(); // results still in the message queue find nobody to deliver to
    // Abort every worker before waiting for the first, so that the waits overlap instead of adding
    // up.
    for (auto& worker : workers)
        worker->abort();
    workers.clear(); // each waits for its thread
}

void PluginUpdateCheck::start (RowsCallback onRows)
{
    startWithResult ([onRows = std::move (onRows)] (const PluginUpdateService::Result& result) {
        if (onRows)
            onRows (rowsFor (result));
    });
}

void PluginUpdateCheck::startWithResult (ResultCallback onResult)
{
    // Cancelling first gives the old callback its answer before it is replaced, and clears the
    // current pointer so that the old worker can be reaped.
    cancel();
    reapFinishedWorkers();
    callback = std::move (onResult);
    workers.push_back (std::make_unique<Worker> (service, self, ++lastCheckId));
    // The raw pointer survives growth of the vector, since only the unique_ptr moves and not the
    // worker.
    current = workers.back().get();
    current->startThread();
}

void PluginUpdateCheck::cancel()
{
    if (current == nullptr)
        return;
    current->abort();
    current = nullptr;
    PluginUpdateService::Result cancelled;
    cancelled.error = PluginUpdateService::cancelledError;
    // The member is emptied before the call, so the callback runs at most once and a check it
    // starts keeps its own callback.
    if (auto toCall = std::exchange (callback, nullptr))
        toCall (cancelled);
}

void PluginUpdateCheck::deliver (std::uint64_t checkId, const PluginUpdateService::Result& result)
{
    // If check 1 has posted its result when check 2 starts, the late message carries 1, the
    // current check is 2, and the result is dropped.
    if (current == nullptr || current->checkId != checkId)
        return; // a cancelled or replaced check
    current = nullptr;
    if (auto toCall = std::exchange (callback, nullptr))
        toCall (result);
    reapFinishedWorkers();
}

void PluginUpdateCheck::reapFinishedWorkers()
{
    // Erasing a worker joins its thread, so running ones stay for a later pass rather than block
    // here. The current one stays even when its thread has ended, because deliver still reads its
    // checkId.
    std::erase_if (workers, [this] (const auto& worker) {
        return worker.get() != current && ! worker->isThreadRunning();
    });
}

std::vector<PluginUpdateCheck::Row> PluginUpdateCheck::rowsFor (const PluginUpdateService::Result& result)
{
    std::vector<Row> rows;
    if (result.error.isNotEmpty())
    {
        rows.push_back ({ failureName, failureVersion, makerWebSite, result.error });
        return rows;
    }
    rows.reserve (result.projects.size());
    for (const auto& project : result.projects)
        rows.push_back ({ project.name,
                          project.version,
                          PluginUpdateService::isSafeDownloadAddress (project.download) ? project.download
                                                                                        : juce::String(),
                          {} });
    return rows;
}
