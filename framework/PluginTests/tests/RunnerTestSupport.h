#pragma once

// Shared pieces of the runner's developer tests: a runner that records its hooks, and a wait that
// keeps the message loop turning (bodies may run on the message thread, which is the test's thread).

#include "framework/PluginTests/PluginTests.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

/** Distinct ids, and a record of the queued names and of the report calls. */
class RecordingRunner : public PluginTests
{
public:
    explicit RecordingRunner (const Options& options) : PluginTests (options) {}

    int testQueued (const std::string& group, const std::string& name) override
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        queued.push_back (fullTestName (group, name));
        return static_cast<int> (queued.size()) - 1;
    }

    void writeReport() override
    {
        ++numReports;
        PluginTests::writeReport();
    }

    std::vector<std::string> getQueued()
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        return queued;
    }

    std::atomic<int> numReports { 0 };

private:
    std::mutex recordMutex;
    std::vector<std::string> queued;
};

/** Options for an in-process run: no report file, one worker unless asked otherwise. */
inline PluginTests::Options quietOptions (const std::string& junitPath = {}, int threads = 1)
{
    PluginTests::Options options;
    options.threadCount = threads;
    options.junitPath = junitPath;
    options.logPath = junitPath.empty() ? std::string() : junitPath + ".log";
    return options;
}

/** Turns the message loop until the runner has written its report (at most a minute). */
inline bool runUntilComplete (PluginTests& runner)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! runner.isComplete() && juce::Time::getMillisecondCounter() < deadline)
        messageManager->runDispatchLoopUntil (10);
    return runner.isComplete();
}
