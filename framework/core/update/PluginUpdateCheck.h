#pragma once

#include "framework/core/update/PluginUpdateService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** One update check at a time on a worker thread, with its outcome delivered on the message thread
    as table rows: the feed's products in feed order, or exactly one failure row that says why.

    Cancelling takes effect at once: the rows of the cancelled check are delivered immediately, the
    worker's connection is aborted, and whatever the worker still finds is dropped. A later check
    never receives rows of an earlier one. The worker is never killed: its fetch ends by itself within
    the service's time-outs (sooner when aborted), and the destructor waits for it. [message] */
class PluginUpdateCheck
{
public:
    /** One row of the update table. */
    struct Row
    {
        juce::String name;
        juce::String version;
        juce::String download; ///< an "https://" address, or empty
        juce::String note;     ///< why the check failed (failure row only)
    };

    static constexpr const char* failureName = "update check failed";
    static constexpr const char* failureVersion = "-";
    /** The maker's web site, offered in the failure row. */
    static constexpr const char* makerWebSite = "https://zem-software.example";

    using RowsCallback = std::function<void (const std::vector<Row>& rows)>;
    /** The fetch result itself (a cancelled check: the cancel error), for callers that keep more than
        the table's rows. */
    using ResultCallback = std::function<void (const PluginUpdateService::Result& result)>;

    explicit PluginUpdateCheck (PluginUpdateService service);
    /** Cancels a running check and waits until its worker has ended. */
    ~PluginUpdateCheck();

    /** Starts a check; `onRows` runs once on the message thread with its rows (not at all when this
        object is gone by then). A check already running is cancelled first. */
    void start (RowsCallback onRows);
    /** The same, handing over the fetch result instead of its rows. */
    void startWithResult (ResultCallback onResult);
    /** Ends the running check at once (its rows: the failure row with the cancel text); nothing when
        none runs. */
    void cancel();
    /** True from start until the rows were delivered. */
    [[nodiscard]] bool isChecking() const noexcept { return current != nullptr; }

    /** The rows of a fetch result. [any] */
    [[nodiscard]] static std::vector<Row> rowsFor (const PluginUpdateService::Result& result);

private:
    class Worker;

    void deliver (std::uint64_t checkId, const PluginUpdateService::Result& result);
    void reapFinishedWorkers();

    PluginUpdateService service;
    std::vector<std::unique_ptr<Worker>> workers;
    Worker* current = nullptr;
    std::uint64_t lastCheckId = 0;
    ResultCallback callback;
    std::shared_ptr<PluginUpdateCheck*> self;
};
