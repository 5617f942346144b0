/*
 * Runs queued tests on a thread pool, or at once on the queuing thread, and writes one JUnit XML
 * report when the last of them is done. A job goes from queueJob through runJob and testFinished
 * to completeIfDone, which waits until setTestsQueued has closed the queue and nothing is pending.
 * A watchdog thread takes overdue jobs out of the running map; whichever side removes the entry
 * reports the result, so a test is reported once. One mutex guards the results and the job
 * bookkeeping, and the hooks testQueued, testStarted, testFinished and runCompleted are called
 * without it. After each result the crash reporter gets a fresh report beginning, and a second set
 * of locks carries calls to JUCE's message thread.
 */
#include "framework/PluginTests/PluginTests.h"

#include "framework/core/PluginUtf8.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <set>
#include <sstream>
#include <stdexcept>

namespace
{
// The product version shown in the report title (the standalone application's version).
constexpr const char* productVersion = "6.1.6";
constexpr const char* productName = "ZEM Marivane";

constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// Group and test names are cut to this many bytes in the crash texts, so that a crash line and a
// crash fragment always fit their fixed buffers (escaping can grow a byte sixfold).
constexpr std::size_t maxCrashNameBytes = 200;

using Clock = std::chrono::steady_clock;

/** The detailed failure text of the last expect on this thread. */
std::string& threadFailureMessage()
{
    // One text per thread, so tests running in parallel do not mix their messages. It outlives a
    // test, which is why runJob clears it before each body.
    thread_local std::string testFailureMessage;
    return testFailureMessage;
}

/** Milliseconds between two readings of JUCE's 32-bit millisecond counter, across one wrap. */
std::int64_t elapsedSince (juce::uint32 startMs)
{
    // The unsigned subtraction gives the right distance across the wrap: from 0xFFFFFFF0 to
    // 0x00000010 it yields 32 ms. The cast back to 32 bits comes before the widening for that
    // reason.
    return static_cast<std::int64_t> (
        static_cast<juce::uint32> (juce::Time::getMillisecondCounter() - startMs));
}

/** The text cut to at most maxBytes bytes without splitting a UTF-8 sequence. */
std::string cutUtf8 (const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves left to that character's lead byte. The dots come on top of
    // the limit: 201 ASCII bytes cut at 200 give 203.
    auto end = maxBytes;
    while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr (0, end) + "...";
}

/** Length of the valid UTF-8 sequence of a character XML 1.0 allows at `text[i]` (a lead byte of
    0x80 or more), or 0 when the bytes there are not one. */
std::size_t validXmlUtf8Length (const std::string& text, std::size_t i)
{
    const auto sequence = decodeUtf8Sequence (text, i);
    // Both code points can be encoded in well-formed UTF-8, yet XML 1.0 excludes them, so they are
    // handled like broken bytes.
    const bool nonCharacter = sequence.codePoint == 0xFFFE || sequence.codePoint == 0xFFFF;
    return nonCharacter ? 0 : sequence.length;
}

// Writes the byte as four visible characters: 0xE9 has the halves 14 and 9 and becomes \xE9.
void appendHexByte (std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

struct Totals
{
    int tests = 0;
    int failures = 0;
    std::int64_t elapsedMs = 0;
};

// Adds up the tests' own times, so with several workers the sum can exceed the time the run took.
// When the runner's live results are passed in, the caller holds the mutex.
Totals countResults (const PluginTests::Results& results)
{
    Totals totals;
    for (const auto& [group, tests] : results)
        for (const auto& [name, result] : tests)
        {
            ++totals.tests;
            totals.failures += result.passed ? 0 : 1;
            totals.elapsedMs += result.elapsedMs;
        }
    return totals;
}

/** The testsuite elements of the report; counts the suites and test cases written. */
void appendSuites (std::string& out, const PluginTests::Results& results, int& numSuites, int& numCases)
{
    numSuites = 0;
    numCases = 0;
    for (const auto& [group, tests] : results)
    {
        // The opening tag carries the suite's totals, so they are summed before the first test
        // case is written.
        Totals suite;
        for (const auto& [name, result] : tests)
        {
            ++suite.tests;
            suite.failures += result.passed ? 0 : 1;
            suite.elapsedMs += result.elapsedMs;
        }

        const auto suiteName = PluginTests::escapeXml (PluginTests::suiteName (group));
        // Suite ids start at 0, and test case ids run on across suites: two suites of two tests
        // hold the cases 0, 1 and 2, 3. After the loop both counters are the next free ids.
        out += "  <testsuite id=\"" + std::to_string (numSuites++) + "\" name=\"" + suiteName +
               "\" tests=\"" + std::to_string (suite.tests) + "\" failures=\"" +
               std::to_string (suite.failures) + "\" time=\"" + PluginTests::secondsText (suite.elapsedMs) +
               "\">\n";
        for (const auto& [name, result] : tests)
        {
            out += "    <testcase id=\"" + std::to_string (numCases++) + "\" classname=\"" + suiteName +
                   "\" name=\"" + PluginTests::escapeXml (name) + "\" time=\"" +
                   PluginTests::secondsText (result.elapsedMs) + "\">\n";
            if (! result.passed)
                out += "      <failure message=\"Test Failed\" type=\"ERROR\">" +
                       PluginTests::escapeXml (result.message) + "</failure>\n";
            out += "    </testcase>\n";
        }
        out += "  </testsuite>\n";
    }
}

/** Replaces the file with the text as a whole (a temporary file beside it, then a rename); a
    character device or pipe is written in place. */
bool replaceFileWithText (const std::string& path, const std::string& text)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status (path, error);
    // Renaming a file over a device or pipe would replace that node instead of feeding it. A path
    // that does not exist yet takes the temporary file route.
    const bool inPlace =
        ! error && fs::exists (status) && ! fs::is_regular_file (status) && ! fs::is_directory (status);
    const auto written = inPlace ? path : path + ".tmp";

    {
        // The block closes the stream before the rename further down.
        std::ofstream out (written, std::ios::binary | std::ios::trunc);
        if (! out.is_open())
            return false;
        out.write (text.data(), static_cast<std::streamsize> (text.size()));
        // Flushing brings a failed write, such as on a full disk, to light while the previous
        // report is still in place.
        out.flush();
        if (! out.good())
        {
            out.close();
            if (! inPlace)
                fs::remove (written, error);
            return false;
        }
    }

    if (inPlace)
        return true;
    // Readers of the path see either the previous report or the complete new one, never a
    // half-written file.
    fs::rename (written, path, error);
    if (error)
    {
        fs::remove (written, error);
        return false;
    }
    return true;
}
} // namespace

//==============================================================================
struct PluginTests::Job
{
    std::string group;
    std::string name;
    // Whatever testQueued returned, handed back to testStarted and testFinished.
    int id = -1;
    // Key of the job in pending, running and abandoned; given out under the mutex, so no two jobs
    // of a runner share one.
    std::uint64_t serial = 0;
    // True when the body runs on the queuing thread instead of a pool thread; the watchdog treats
    // a stuck job of this kind differently.
    bool runNow = false;
    std::function<void()> body;
};

// Held by shared pointer so that the watchdog can still read the job after removing it from the
// running map.
struct PluginTests::RunningJob
{
    std::shared_ptr<Job> job;
    // Decides when the test is overdue and gives the time reported for a timed-out one. A test
    // that returns in time is measured separately in runJob.
    Clock::time_point start;
};

//==============================================================================
PluginTests::Options PluginTests::readOptions (const juce::ArgumentList& arguments)
{
    Options result;
    result.nameFilter = arguments.getValueForOption ("--test-substr").toStdString();

    result.threadCount = getDefaultThreadCount();
    if (arguments.containsOption ("--test-thread-count"))
    {
        // strtol as documented: leading blanks and a sign allowed, no digits reads as 0. A pool
        // without workers would never run a test, so counts below 1 run with one worker.
        const auto value = arguments.getValueForOption ("--test-thread-count");
        const long count = std::strtol (value.toRawUTF8(), nullptr, 10);
        result.threadCount = static_cast<int> (std::clamp<long> (count, 1, maxThreadCount));
    }

    result.autoClose = arguments.containsOption ("--test-auto-close");
    result.junitPath = arguments.getValueForOption ("--test-junit-path").toStdString();
    // The log goes beside the report, so report.xml gets report.xml.log; without a report path
    // there is no log file.
    if (! result.junitPath.empty())
        result.logPath = result.junitPath + ".log";

    if (arguments.containsOption ("--test-timeout"))
    {
        const auto value = arguments.getValueForOption ("--test-timeout");
        const double seconds = std::strtod (value.toRawUTF8(), nullptr);
        // Zero, negative, infinite or unreadable values fall back to the default, so the timeout
        // cannot be switched off this way.
        result.timeoutSeconds = std::isfinite (seconds) && seconds > 0.0 ? seconds : defaultTimeoutSeconds;
    }
    return result;
}

int PluginTests::getDefaultThreadCount()
{
    // Half the physical cores, rounded down: 8 give 4 threads, and 1 gives 0, which is raised to
    // 1.
    return std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2);
}

PluginTests::PluginTests()
    : PluginTests (readOptions (
          juce::ArgumentList (juce::String(), juce::JUCEApplicationBase::getCommandLineParameterArray())))
{}

PluginTests::PluginTests (const Options& optionsToUse) : options (optionsToUse)
{
    initialise();
}

void PluginTests::initialise()
{
    // Checked again because options can also come straight from a caller, without passing through
    // readOptions.
    options.threadCount = std::clamp (options.threadCount, 1, maxThreadCount);
    if (! (std::isfinite (options.timeoutSeconds) && options.timeoutSeconds > 0.0))
        options.timeoutSeconds = defaultTimeoutSeconds;

    PluginCrashReporter::activeCrashReporter.store (&reporter);
    pool = std::make_unique<boost::asio::thread_pool> (static_cast<std::size_t> (options.threadCount));
    reporter.setPaths (options.junitPath, options.logPath);
    PluginCrashReporter::clearCrashContext();

    // Opening for writing empties a log left by an earlier run.
    if (! options.logPath.empty())
        if (auto* file = std::fopen (options.logPath.c_str(), "wb"))
            std::fclose (file);

    {
        // Publishing before the reporter is installed means that a crash ahead of the first result
        // already finds the beginning of a report.
        const std::lock_guard<std::mutex> lock (mutex);
        publishCrashResults();
    }
    reporter.install();
    // Started last, because the watchdog uses the options, the pool and the bookkeeping set up
    // above.
    watchdog = std::thread ([this] { watchTimeouts(); });
}

PluginTests::~PluginTests()
{
    {
        // The watchdog goes first: it adds replacement workers and uses the pool, so both must be
        // left alone by it before they are taken down.
        const std::lock_guard<std::mutex> lock (mutex);
        stopWatchdog = true;
    }
    watchdogWake.notify_all();
    if (watchdog.joinable())
        watchdog.join();

    bool leaveRunning = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        leaveRunning = ! abandoned.empty();
    }

    // Jobs that have not started are dropped; those already running are waited for by the joins
    // below.
    pool->stop();
    if (leaveRunning)
    {
        // An abandoned test still runs on a pool thread, which join would wait for forever. The pool
        // is left to the end of the process (the headless run ends it right after the report).
        for (auto& worker : replacementWorkers)
            worker.detach();
        // The pool's own destructor joins its threads as well, so the unique pointer has to let go
        // of it.
        [[maybe_unused]] auto* leftRunning = pool.release();
        return;
    }

    // joinQueuedTests may have joined the pool already.
    if (! poolJoined)
        pool->join();
    // These threads are attached to the pool and must have left it before the pool is destroyed
    // with the members.
    for (auto& worker : replacementWorkers)
        worker.join();
}

//==============================================================================
int PluginTests::testQueued (const std::string&, const std::string&)
{
    return -1;
}

void PluginTests::testStarted (const std::string& group, const std::string& name, int)
{
    const auto tag = threadTag();
    reporter.writeLine ("TEST START   " + tag + " " + fullTestName (group, name) + "\n");

    // All crash texts are built now, in ordinary code, because a crashed process can no longer
    // count on allocating memory or formatting strings.
    const auto crashGroup = cutUtf8 (group, maxCrashNameBytes);
    const auto crashName = cutUtf8 (name, maxCrashNameBytes);
    const auto crashLabel = fullTestName (crashGroup, crashName);
    const auto suite = escapeXml (suiteName (crashGroup));
    // The text is split where the ids belong: the suite id goes before this piece and the test
    // case id between the two. Both depend on how many results are published when the crash
    // happens, so they cannot be filled in here.
    const std::string beforeCaseId = "\" name=\"" + suite +
                                     "\" tests=\"1\" failures=\"0\" errors=\"1\" time=\"0.000\">\n"
                                     "    <testcase id=\"";
    const std::string afterCaseId = "\" classname=\"" + suite + "\" name=\"" + escapeXml (crashName) +
                                    "\" time=\"0.000\">\n"
                                    "      <error message=\"Crash\" type=\"CRASH\">" +
                                    escapeXml ("Crash while running " + crashLabel) +
                                    "</error>\n"
                                    "    </testcase>\n"
                                    "  </testsuite>\n";
    PluginCrashReporter::armCrashContext (
        "TEST CRASH   " + tag + " " + crashLabel + "\n", beforeCaseId, afterCaseId);
}

void PluginTests::testFinished (const std::string& group,
                                const std::string& name,
                                int,
                                bool passed,
                                std::int64_t elapsedMs,
                                const std::string& message)
{
    // Taken here, so callers must not hold it; runJob and the watchdog both release it first.
    const std::lock_guard<std::mutex> lock (mutex);
    // Results are keyed by group and name, so a second job with the same pair overwrites the first
    // one's result.
    auto& result = results[group][name];
    result.passed = passed;
    result.elapsedMs = elapsedMs;
    result.message = message;
    // From here on a crash report also contains this result.
    publishCrashResults();

    // Written under the mutex, so the order of these lines is the order in which results were
    // recorded. For a timed-out test the tag names the watchdog's thread, not the one that is
    // stuck.
    reporter.writeLine (std::string ("TEST ") + (passed ? "PASS    " : "FAIL    ") + threadTag() + " " +
                        fullTestName (group, name) + " (" + secondsText (elapsedMs) + "s)\n");
}

// Runs with the mutex held by completeIfDone. It reads the results directly, and nothing called
// from here may lock the mutex again.
void PluginTests::writeReport()
{
    writeReportDocument (buildReport (results));

    const auto totals = countResults (results);
    reporter.writeLine ("TEST SUMMARY tests=" + std::to_string (totals.tests) + " failures=" +
                        std::to_string (totals.failures) + " time=" + secondsText (totals.elapsedMs) + "s\n");

    const auto reason = noTestRanReason();
    if (! reason.empty())
        std::fprintf (stderr, "[PluginTests] No test ran: %s\n", reason.c_str());

    // A run without any test fails too, so a mistyped filter cannot look like success.
    exitCode = totals.failures > 0 || ! reason.empty() ? 1 : 0;
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (exitCode);
}

void PluginTests::runCompleted() {}

std::string PluginTests::noTestRanReason() const
{
    // Asked first, because a filter that matches nothing also leaves the results empty, and this
    // answer is the more precise one.
    if (! options.nameFilter.empty() && numQueuedThroughFilter == 0)
        return "no test name contains \"" + options.nameFilter + "\" (--test-substr).";
    if (results.empty())
        return "no test was queued (no suite registered, or the suites queued nothing).";
    return {};
}

void PluginTests::writeReportDocument (const std::string& document)
{
    if (options.junitPath.empty())
    {
        std::fwrite (document.data(), 1, document.size(), stdout);
        std::fflush (stdout);
        return;
    }

    if (replaceFileWithText (options.junitPath, document))
    {
        reporter.writeLine ("TEST JUNIT   " + options.junitPath + "\n");
        return;
    }

    // The report still reaches standard output when the file cannot be written, so the results of
    // the run are not lost.
    std::fprintf (stderr, "[PluginTests] Failed to write JUnit XML: %s\n", options.junitPath.c_str());
    std::fwrite (document.data(), 1, document.size(), stdout);
    std::fflush (stdout);
}

// Called with the mutex held, since it walks the live results.
void PluginTests::publishCrashResults()
{
    if (options.junitPath.empty())
        return;

    const auto totals = countResults (results);
    std::string start = xmlDeclaration;
    const auto title = escapeXml (reportTitle());
    // The crashing test is counted in advance: with 3 results the text says 4 tests and 1 error.
    // This text is used only if a crash happens.
    start += "<testsuites id=\"" + title + "\" name=\"" + title + "\" tests=\"" +
             std::to_string (totals.tests + 1) + "\" failures=\"" + std::to_string (totals.failures) +
             "\" errors=\"1\" time=\"" + secondsText (totals.elapsedMs) + "\">\n";
    int numSuites = 0;
    int numCases = 0;
    appendSuites (start, results, numSuites, numCases);
    // The closing testsuites tag is left off, because the suite of the crashed test still has to
    // follow. The two counters are the ids that suite and its test case receive.
    reporter.publishResults (start, numSuites, numCases);
}

//==============================================================================
bool PluginTests::matchesNameFilter (const std::string& name, const std::string& filter)
{
    // The filter is a list of alternatives separated by bars, compared with case: "State|Feed"
    // keeps names that contain either word. No filter keeps all names.
    if (filter.empty())
        return true;
    for (std::size_t start = 0;;)
    {
        const auto end = filter.find ('|', start);
        const auto part = filter.substr (start, end == std::string::npos ? std::string::npos : end - start);
        // An empty part is skipped, since it would be found in every name: "State||Feed" acts like
        // "State|Feed", and a lone bar matches nothing.
        if (! part.empty() && name.find (part) != std::string::npos)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

void PluginTests::queueJob (std::string group, std::string name, std::function<void()> body, bool runNow)
{
    // The name filter applies to every test, also to one that runs at once on the queuing thread: a
    // filtered run holds only the tests it names.
    if (! matchesNameFilter (name, options.nameFilter))
        return;

    // Called without the mutex, so the hook may use the runner's locking getters.
    const int id = testQueued (group, name);

    auto job = std::make_shared<Job>();
    job->group = std::move (group);
    job->name = std::move (name);
    job->id = id;
    job->runNow = runNow;
    job->body = std::move (body);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Once the report is written the run is over; nothing queued later is run or reported.
        if (reportWritten)
            return;
        // The job is pending before it is handed over. Otherwise a fast worker could finish it
        // first, and its entry would then stay behind and hold up completion for good.
        job->serial = nextSerial++;
        pending.insert (job->serial);
        ++numQueuedThroughFilter;
    }

    // A job run at once blocks the caller until its test has ended; the other kind returns right
    // after posting.
    if (runNow)
        runJob (job);
    else
        boost::asio::post (*pool, [this, job] { runJob (job); });
}

void PluginTests::runJob (const std::shared_ptr<Job>& job)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Entered before testStarted, so a hook that hangs is timed out like a hanging body.
        running[job->serial] = std::make_shared<RunningJob> (RunningJob { job, Clock::now() });
    }

    auto& failure = threadFailureMessage();
    bool passed = false;
    std::string message;
    // A first reading in case testStarted throws; the second one, after the hook, leaves the
    // hook's time out of the result.
    juce::uint32 startMs = juce::Time::getMillisecondCounter();
    try
    {
        testStarted (job->group, job->name, job->id);
        failure.clear();
        startMs = juce::Time::getMillisecondCounter();
        job->body();
        passed = true;
    }
    catch (const std::exception& exception)
    {
        // A failed expect leaves a text with file, line and function, which is preferred. A failed
        // require or any other exception leaves that text empty, and its own message is used.
        message = failure.empty() ? std::string (exception.what()) : failure;
    }
    catch (...)
    {
        // Whatever a body throws is that test's failure; it never ends the run.
        message = failure.empty()
                      ? std::string ("Test threw an exception that is not derived from std::exception")
                      : failure;
    }
    const auto elapsedMs = elapsedSince (startMs);

    bool finishedInTime = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The watchdog removes the entry under the same mutex when the test is overdue. If nothing
        // is left to erase, the failure is the watchdog's to report, and this result is dropped.
        finishedInTime = running.erase (job->serial) > 0;
        // A test that was timed out and comes back late frees its thread again.
        abandoned.erase (job->serial);
    }

    if (finishedInTime)
    {
        try
        {
            testFinished (job->group, job->name, job->id, passed, elapsedMs, message);
        }
        catch (...)
        {
            // A hook that fails must not take the job down: the run still completes.
        }
    }
    // Also done after a late return, so that a later crash on this thread is not blamed on this
    // test.
    PluginCrashReporter::clearCrashContext();

    if (! finishedInTime)
        return;

    std::unique_lock<std::mutex> lock (mutex);
    // Removed only after testFinished has stored the result; the other order would let another
    // thread write the report without it.
    pending.erase (job->serial);
    completeIfDone (lock);
}

void PluginTests::setTestsQueued()
{
    std::unique_lock<std::mutex> lock (mutex);
    // Until this is set, an empty pending set may just be a pause between two queueJob calls. If
    // all tests have ended by now, the report is written on the calling thread.
    testsQueued = true;
    completeIfDone (lock);
}

// Expects the lock to be held and returns with it held, though it is released in between, so
// callers must not rely on earlier reads of shared state.
void PluginTests::completeIfDone (std::unique_lock<std::mutex>& lock)
{
    if (! testsQueued || ! pending.empty() || reportWritten)
        return;

    // Set before anything is released, so a second caller leaves at the check above and queueJob
    // turns new jobs away.
    reportWritten = true;
    writeReport();
    const bool quit = options.autoClose;
    // Released so that the hook may call the locking getters.
    lock.unlock();
    runCompleted();

    // Waiters learn of the completion only now: one that destroys the runner at once must not meet
    // this thread still inside a hook of the runner.
    lock.lock();
    runFinished = true;
    completion.notify_all();
    if (quit)
    {
        // The message thread may itself be waiting for the mutex in one of the getters, so the
        // wait for it must not happen with the lock held.
        lock.unlock();
        try
        {
            runOnMessageThread ([] { juce::JUCEApplicationBase::quit(); });
        }
        catch (const std::exception&)
        {
            // Refused while the runner's owner shuts down on the message thread: it is ending anyway.
        }
        lock.lock();
    }
}

void PluginTests::watchTimeouts()
{
    const auto limit = std::chrono::duration<double> (options.timeoutSeconds);
    // A tenth of the limit, kept between 0.01 and 0.1 s: a limit of 0.5 s polls each 0.05 s, one
    // of 60 s each 0.1 s. A timeout is noticed about that much late.
    const auto poll = std::chrono::duration_cast<Clock::duration> (
        std::clamp (limit / 10.0, std::chrono::duration<double> (0.01), std::chrono::duration<double> (0.1)));

    std::unique_lock<std::mutex> lock (mutex);
    while (! stopWatchdog)
    {
        watchdogWake.wait_for (lock, poll);
        if (stopWatchdog)
            break;

        const auto now = Clock::now();
        // Collected first and reported afterwards, because reporting releases the mutex and other
        // threads then change the running map.
        std::vector<std::shared_ptr<RunningJob>> overdue;
        for (auto it = running.begin(); it != running.end();)
        {
            if (now - it->second->start > limit)
            {
                overdue.push_back (it->second);
                // Moving the entry from running to abandoned under one lock is what tells runJob
                // that it came too late.
                abandoned.insert (it->first);
                it = running.erase (it);
            }
            else
            {
                ++it;
            }
        }

        for (const auto& late : overdue)
        {
            const auto& job = *late->job;
            // A stuck pool job costs the pool a thread. A new thread is attached in its place,
            // without which a pool of one worker would never reach its remaining tests.
            if (job.runNow)
                testsQueued = true; // the queuing thread itself is stuck: no more tests will come
            else
                replacementWorkers.emplace_back ([workers = pool.get()] { workers->attach(); });

            const auto elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds> (now - late->start).count();
            std::ostringstream text;
            // The classic locale keeps a point as the decimal sign, whatever the global locale is.
            text.imbue (std::locale::classic());
            text << "Test timed out: still running after " << options.timeoutSeconds
                 << " s (--test-timeout); its thread was abandoned";

            // testFinished locks the mutex itself.
            lock.unlock();
            try
            {
                testFinished (
                    job.group, job.name, job.id, false, static_cast<std::int64_t> (elapsedMs), text.str());
            }
            catch (...)
            {}
            lock.lock();

            // As in runJob, the result is stored before the job stops being pending.
            pending.erase (job.serial);
            completeIfDone (lock);
        }
    }
}

//==============================================================================
bool PluginTests::isComplete() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Not reportWritten: that one is set before the report exists, this one after runCompleted has
    // returned.
    return runFinished;
}

bool PluginTests::waitForCompletion (int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // Returns at once when the run is already over, and false when the time runs out first. The
    // condition also covers wake-ups without a notification.
    return completion.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return runFinished; });
}

int PluginTests::getExitCode() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return exitCode;
}

int PluginTests::getNumPending() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Counts jobs that wait as well as those that run; a timed-out job leaves the count once its
    // failure is recorded.
    return static_cast<int> (pending.size());
}

bool PluginTests::hasAbandonedTests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Can turn false again, since a timed-out test that returns after all removes its entry.
    return ! abandoned.empty();
}

PluginTests::Results PluginTests::getResults() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return results;
}

//==============================================================================
void PluginTests::expect (
    bool condition, const std::string& message, const char* file, int line, const char* function)
{
    if (condition)
        return;

    auto& failure = threadFailureMessage();
    // The details stay in this thread's text, while the exception carries the bare message. Called
    // on a thread other than the test's own, the details would not reach runJob.
    failure = "Test failure: " + message + "\n";
    failure += std::string ("  File: ") + (file != nullptr ? file : "") + "\n";
    failure += "  Line: " + std::to_string (line) + "\n";
    failure += std::string ("  Func: ") + (function != nullptr ? function : "") + "\n";
    throw std::runtime_error (message);
}

namespace
{
/** One call handed to the message thread and its caller's wait. */
struct MessageThreadCall
{
    std::function<void()> function;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex above. A call ends either done or refused, and once started it can no
    // longer be refused.
    bool started = false, done = false, refused = false;
    // Written before done is set under the mutex and read after the caller has seen done, so it
    // needs no lock of its own.
    std::exception_ptr error;
};

/** The calls whose callers wait, and how many runners wait on the message thread for their tests
    (while above 0, calls not yet started are refused). */
struct MessageThreadCalls
{
    std::mutex mutex;
    std::set<std::shared_ptr<MessageThreadCall>> waiting;
    // A count rather than a flag, because several runners can be waiting at the same time.
    int refusing = 0;

    static MessageThreadCalls& get()
    {
        static MessageThreadCalls calls;
        return calls;
    }

    void refuseWaiting()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Raised under the same lock as the sweep below. A new call has either joined the set and
        // is swept, or it sees the count and is refused, so none slips through.
        ++refusing;
        for (const auto& call : waiting)
        {
            const std::lock_guard<std::mutex> callLock (call->mutex);
            // A call that has started must be waited for, since its function may use variables on
            // the caller's stack.
            if (! call->started)
            {
                call->refused = true;
                call->changed.notify_all();
            }
        }
    }

    void acceptAgain()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        --refusing;
    }
};

constexpr auto refusedCallMessage = "the message thread is not available: the test runner is shutting down";
} // namespace

void PluginTests::runOnMessageThread (std::function<void()> function)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread itself, posting and then waiting would block forever, so the function
    // runs directly. It does so too when there is no message manager.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        function();
        return;
    }

    // Shared with the posted lambda, which may be dispatched after a refused caller has gone.
    auto call = std::make_shared<MessageThreadCall>();
    call->function = std::move (function);
    auto& calls = MessageThreadCalls::get();
    {
        const std::lock_guard<std::mutex> lock (calls.mutex);
        if (calls.refusing > 0)
            throw std::runtime_error (refusedCallMessage);
        calls.waiting.insert (call);
    }

    const bool posted = juce::MessageManager::callAsync ([call] {
        {
            const std::lock_guard<std::mutex> lock (call->mutex);
            // A refused caller has stopped waiting and whatever its function refers to may be
            // gone, so the function must not run.
            if (call->refused)
                return;
            call->started = true;
        }
        try
        {
            call->function();
        }
        catch (...)
        {
            call->error = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock (call->mutex);
        call->done = true;
        call->changed.notify_all();
    });

    bool refused = false;
    {
        std::unique_lock<std::mutex> lock (call->mutex);
        // If posting failed nobody would ever set done, so the call is marked refused and the wait
        // below ends.
        if (! posted)
            call->refused = true;
        call->changed.wait (lock, [&] { return call->done || (call->refused && ! call->started); });
        refused = ! call->done;
    }
    {
        const std::lock_guard<std::mutex> lock (calls.mutex);
        calls.waiting.erase (call);
    }
    if (refused)
        throw std::runtime_error (refusedCallMessage);
    // What the function threw appears on the calling thread, as if it had been called there.
    if (call->error)
        std::rethrow_exception (call->error);
}

void PluginTests::joinQueuedTests()
{
    if (poolJoined)
        return;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Joining would wait for the stuck thread, so the pool is left for the destructor to deal
        // with.
        if (! abandoned.empty())
            return;
    }
    auto& calls = MessageThreadCalls::get();
    // A test may be waiting for the message thread. If this method is called on that thread, the
    // join would wait for the test and the test for the join, so such calls are refused first.
    calls.refuseWaiting();
    pool->join();
    calls.acceptAgain();
    poolJoined = true;
}

void PluginTests::runTestOnMessageThread (const std::function<void()>& body)
{
    // The crash texts armed for the test are carried over, so a crash in the body is reported
    // under the test's name although it happens on another thread.
    PluginCrashReporter::ContextCopy testContext;
    PluginCrashReporter::saveCrashContext (testContext);

    std::exception_ptr error;
    std::string failure;
    runOnMessageThread ([&] {
        PluginCrashReporter::ContextCopy ownContext;
        PluginCrashReporter::saveCrashContext (ownContext);
        PluginCrashReporter::restoreCrashContext (testContext);
        auto& text = threadFailureMessage();
        // The message thread's own text is set aside and put back, because a test running there
        // may have nested this call.
        const auto ownText = text;
        text.clear();
        try
        {
            body();
        }
        catch (...)
        {
            error = std::current_exception();
            failure = text;
        }
        text = ownText;
        PluginCrashReporter::restoreCrashContext (ownContext);
    });

    if (error)
    {
        // The details were written to the message thread's text; runJob looks at the text of the
        // test's thread, so they are copied there before the exception goes on.
        if (! failure.empty())
            threadFailureMessage() = failure;
        std::rethrow_exception (error);
    }
}

//==============================================================================
std::string PluginTests::threadTag()
{
    // Two hex digits per byte and the terminator: 17 characters for a size of 8 bytes.
    char hex[2 * sizeof (std::size_t) + 1];
    std::snprintf (hex, sizeof (hex), "%zx", std::hash<std::thread::id> {}(std::this_thread::get_id()));
    return std::string ("[thread=0x") + hex + "]";
}

std::string PluginTests::fullTestName (const std::string& group, const std::string& name)
{
    return group + " :: " + name;
}

std::string PluginTests::escapeXml (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const auto byte = static_cast<unsigned char> (text[i]);
        switch (byte)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (byte >= 0x80)
                {
                    if (const auto length = validXmlUtf8Length (text, i); length > 0)
                    {
                        out.append (text, i, length);
                        // The whole sequence is copied and skipped; continue goes on with the
                        // outer loop and bypasses the single step at its end.
                        i += length;
                        continue;
                    }
                    // Only this byte is written out, so reading resumes at the next one and a
                    // valid character after a broken byte survives.
                    appendHexByte (out, byte);
                }
                else if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                {
                    // XML 1.0 has no way to hold these control characters, not even as a character
                    // reference, so an escape byte appears as \x1B.
                    appendHexByte (out, byte);
                }
                else
                {
                    out += static_cast<char> (byte);
                }
                break;
        }
        ++i;
    }
    return out;
}

std::string PluginTests::secondsText (std::int64_t milliseconds)
{
    std::ostringstream text;
    // Keeps the decimal point in the XML under any global locale: 1234 ms gives 1.234 and 7 ms
    // gives 0.007.
    text.imbue (std::locale::classic());
    text << std::fixed << std::setprecision (3) << static_cast<double> (milliseconds) / 1000.0;
    return text.str();
}

const std::string& PluginTests::reportTitle()
{
    static const std::string title = std::string (productName) + " v" + productVersion;
    return title;
}

std::string PluginTests::suiteName (const std::string& group)
{
    return reportTitle() + " :: " + group;
}

// Works on the results it is given and takes no lock. An empty map still yields a complete
// document with zero tests.
std::string PluginTests::buildReport (const Results& results)
{
    const auto totals = countResults (results);
    const auto title = escapeXml (reportTitle());
    std::string document = xmlDeclaration;
    document += "<testsuites id=\"" + title + "\" name=\"" + title + "\" tests=\"" +
                std::to_string (totals.tests) + "\" failures=\"" + std::to_string (totals.failures) +
                "\" time=\"" + secondsText (totals.elapsedMs) + "\">\n";
    int numSuites = 0;
    int numCases = 0;
    appendSuites (document, results, numSuites, numCases);
    document += "</testsuites>\n";
    return document;
}

//==============================================================================
void PluginTest::require (bool condition, const std::string& message)
{
    // Leaves the thread's failure text alone, so the report shows just this message, without file
    // and line.
    if (! condition)
        throw std::runtime_error (message);
}
