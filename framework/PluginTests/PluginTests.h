#pragma once

/** The framework's unit-test runner.

    Suites queue their tests on a runner (queueTest); every test is a body (any callable without
    arguments) named by a group and a test name. A body passes by returning and fails by throwing;
    expect and PluginTest::require throw std::runtime_error. The runner:

    - reads its settings from the command line ("--test-substr", "--test-thread-count",
      "--test-auto-close", "--test-junit-path", "--test-timeout");
    - runs each queued test as a job on a Boost.Asio pool of worker threads ("run now" tests run at
      once on the queuing thread);
    - calls its virtual hooks when a test is queued, starts and finishes, so that a derived runner
      can show progress;
    - writes one log line per event and, once the last test has finished and queuing is complete
      (setTestsQueued), the JUnit XML report and a summary line, and sets the exit code: 0 only when
      at least one test ran and every test passed;
    - arms a crash report per thread while a test runs (PluginCrashReporter);
    - reports a test that runs longer than the time-out as failed and completes the run without it
      (its thread is abandoned: the process is expected to end after the report).

    Lock order: `mutex`, then the reporter's line lock. testFinished and writeReport log while
    holding `mutex`; testStarted and testQueued are called without it.

    Threads: the queuing thread (normally the message thread), the pool's workers, a watchdog
    thread for time-outs, and the message thread for the quit request of "--test-auto-close". */

#include "framework/PluginTests/PluginCrashReporter.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace boost::asio
{
class thread_pool;
}

namespace juce
{
struct ArgumentList;
}

class PluginTests
{
public:
    /** The result of one finished test. */
    struct TestResult
    {
        bool passed = false;
        std::int64_t elapsedMs = 0;
        std::string message; ///< empty when the test passed
    };

    /** Group name -> test name -> result, both in byte-wise order (the order of the report). */
    using Results = std::map<std::string, std::map<std::string, TestResult>>;

    /** Settings of one run. */
    struct Options
    {
        /** A test is queued only when its name contains this text, or one of the texts it separates
            with '|'; empty queues every test. */
        std::string nameFilter;
        /** Pool workers, at least 1. */
        int threadCount = 1;
        /** Quit the JUCE application once the report is written. */
        bool autoClose = false;
        /** Path of the JUnit report; empty writes it to standard output. */
        std::string junitPath;
        /** Path of the log; empty logs to standard output. The JUnit path followed by ".log". */
        std::string logPath;
        /** A test still running after this many seconds is reported as timed out. */
        double timeoutSeconds = 600.0;
    };

    static constexpr double defaultTimeoutSeconds = 600.0;
    /** The most pool workers a run starts; larger requests are limited to it. */
    static constexpr int maxThreadCount = 256;

    /** Reads the options from an argument list (values after "=", as JUCE's ArgumentList reads
        them): "--test-substr=<text>"; "--test-thread-count=<n>" (strtol; absent: half the physical
        cores, at least 1; a count below 1, the bare option included, runs with 1 worker);
        "--test-auto-close"; "--test-junit-path=<path>" (the log goes to <path>.log);
        "--test-timeout=<seconds>" (default 600; a value that is not a positive number gives the
        default). [any] */
    static Options readOptions (const juce::ArgumentList& arguments);

    /** Half the number of physical cores, rounded down, at least 1. [any] */
    static int getDefaultThreadCount();
    /** Whether a test named `name` passes the name filter (see Options::nameFilter). */
    static bool matchesNameFilter (const std::string& name, const std::string& filter);

    /** A runner with the options of the process command line. [message] */
    PluginTests();
    /** A runner with given options (tests and programs without a JUCE application). [any] */
    explicit PluginTests (const Options& options);

    /** Stops the pool (tests not yet started are dropped) and joins its workers; a running test
        finishes first. With an abandoned (timed-out) test the pool is not joined and is left to
        the end of the process. [message] */
    virtual ~PluginTests();

    PluginTests (const PluginTests&) = delete;
    PluginTests& operator= (const PluginTests&) = delete;

    //==============================================================================
    // Hooks, in the order a test meets them. A derived runner calls the base version first.

    /** A test was queued; returns its id for the other hooks. The base returns -1; a derived runner
        returns a distinct id per test (a table row). Called without `mutex`. [queuing thread] */
    virtual int testQueued (const std::string& group, const std::string& name);

    /** The test starts on this thread: logs the start line and arms the crash report. [worker] */
    virtual void testStarted (const std::string& group, const std::string& name, int id);

    /** The test finished: stores the result (a second result for the same names replaces the first)
        and logs the pass or fail line, holding `mutex`. [worker, or the watchdog for a time-out] */
    virtual void testFinished (const std::string& group,
                               const std::string& name,
                               int id,
                               bool passed,
                               std::int64_t elapsedMs,
                               const std::string& message);

    /** Writes the JUnit report and the summary line and sets the exit code; called once per run
        with `mutex` held. A run in which no test ran exits 1 with a message on standard error.
        [the thread that completes the run] */
    virtual void writeReport();

    //==============================================================================
    /** Queues a test. A test whose name does not contain the name filter is skipped (only the test
        name is matched, whatever runNow says). The body runs as a job of the pool, never on the
        calling thread; with runNow it runs on the calling thread before queueTest returns.
        [queuing thread] */
    template <typename Body>
    void queueTest (std::string group, std::string name, Body body, bool runNow = false)
    {
        queueJob (std::move (group), std::move (name), std::function<void()> (std::move (body)), runNow);
    }

    /** Marks the end of queuing; writes the report when no test is pending. With auto-close it then
        asks the message thread to quit. [queuing thread] */
    void setTestsQueued();

    /** Returns when the condition holds; otherwise stores the detailed text ("Test failure: " +
        message, then "  File: ", "  Line: " and "  Func: " lines) in the thread's failure message and
        throws std::runtime_error carrying the message. [worker] */
    static void
    expect (bool condition, const std::string& message, const char* file, int line, const char* function);

    /** Runs the function on the JUCE message thread and returns when it has run; at once when called
        on the message thread or when no message manager exists. An exception of the function reaches
        the caller. While a runner waits on the message thread for its queued tests
        (joinQueuedTests), a call that has not started yet is refused: it throws std::runtime_error
        instead of waiting for a thread that waits for it. [any] */
    static void runOnMessageThread (std::function<void()> function);

    /** Runs a test body on the message thread, for bodies that build JUCE objects whose timers and
        state calls belong there (processors). The calling test's crash report and failure text go
        along; an exception of the body is rethrown on the calling thread. [worker] */
    static void runTestOnMessageThread (const std::function<void()>& body);

    //==============================================================================
    // State of the run. [any]

    /** True once the report is written and the run's completion hook has returned. */
    bool isComplete() const;
    /** Waits until the report is written or the time passes; true when complete. */
    bool waitForCompletion (int timeoutMs) const;
    /** The exit code set by writeReport (1 before the report). */
    int getExitCode() const;
    /** Tests queued and not finished yet. */
    int getNumPending() const;
    /** True when a timed-out test is still running on an abandoned thread. */
    bool hasAbandonedTests() const;
    /** A copy of the finished results. */
    Results getResults() const;
    const Options& getOptions() const noexcept { return options; }

    //==============================================================================
    // Texts of the log and the report. [any]

    /** "[thread=0x" + the hash of this thread's id in lower-case hex + "]". */
    static std::string threadTag();
    /** group + " :: " + name. */
    static std::string fullTestName (const std::string& group, const std::string& name);
    /** Escapes the five XML special characters. Bytes XML 1.0 cannot hold (control characters other
        than tab, line feed and carriage return, and bytes of invalid UTF-8) become the text "\xHH", so
        every document stays well-formed. */
    static std::string escapeXml (const std::string& text);
    /** Milliseconds as seconds with three decimals ("1.234"). */
    static std::string secondsText (std::int64_t milliseconds);
    /** "ZEM Marivane v6.1.6". */
    static const std::string& reportTitle();
    /** reportTitle + " :: " + group. */
    static std::string suiteName (const std::string& group);
    /** The JUnit document of a set of results. */
    static std::string buildReport (const Results& results);

protected:
    /** Called once after the report is written, without `mutex`; nothing by default. A headless
        runner wakes its waiter here, and ends the process when a test was abandoned. */
    virtual void runCompleted();

    /** Tells the pool that no further work will come and waits until every queued test has run and
        every worker has ended, so that a derived runner can destroy what its hooks use. Nothing when a
        test was abandoned (its thread would never end) or the pool was joined already. While it waits,
        tests that ask for the message thread are refused (runOnMessageThread), so a caller on the
        message thread cannot deadlock with them. [message] */
    void joinQueuedTests();

    /** Guards the pending set, the queuing flag and the results; a derived runner may guard its own
        progress table with it too. */
    mutable std::mutex mutex;

private:
    struct Job;
    struct RunningJob;

    void initialise();
    void queueJob (std::string group, std::string name, std::function<void()> body, bool runNow);
    void runJob (const std::shared_ptr<Job>& job);
    /** Under `mutex` (held again on return): completes the run when queuing is over and nothing is
        pending. */
    void completeIfDone (std::unique_lock<std::mutex>& lock);
    void watchTimeouts();
    void publishCrashResults();
    void writeReportDocument (const std::string& document);
    [[nodiscard]] std::string noTestRanReason() const;

    Options options;
    PluginCrashReporter reporter;
    std::unique_ptr<boost::asio::thread_pool> pool;
    bool poolJoined = false; ///< the queuing thread only
    std::set<std::uint64_t> pending;
    bool testsQueued = false;
    Results results;

    std::uint64_t nextSerial = 0;
    int numQueuedThroughFilter = 0;
    bool reportWritten = false;
    bool runFinished = false; ///< the report is written and runCompleted has returned
    int exitCode = 1;
    mutable std::condition_variable completion;

    std::map<std::uint64_t, std::shared_ptr<RunningJob>> running;
    std::set<std::uint64_t> abandoned;
    std::vector<std::thread> replacementWorkers;
    bool stopWatchdog = false;
    std::condition_variable watchdogWake;
    std::thread watchdog;
};

/** The framework's test helpers: suite queue functions and test bodies live in this namespace. */
namespace PluginTest
{
/** Throws std::runtime_error carrying the message when the condition is false; does not touch the
    runner's failure text. [any] */
void require (bool condition, const std::string& message);
} // namespace PluginTest

/** expect with this source location and function. */
#define PLUGIN_TEST_EXPECT(condition, message)                                                               \
    PluginTests::expect ((condition), (message), __FILE__, __LINE__, __func__)
