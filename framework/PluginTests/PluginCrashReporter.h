#pragma once

/** Crash reports of the test runner: what a test that kills the process leaves behind.

    Before each test body runs, the runner prepares the texts that describe a crash of that test (a
    log line and this test's part of a JUnit document) in fixed buffers of the running thread
    (armCrashContext). After each finished test it publishes the JUnit document of every result so
    far (publishResults). A signal handler then only copies prepared bytes: it formats nothing but
    two decimal counts, allocates nothing, takes no lock and calls only open, write, rename, close,
    signal and raise. Afterwards it restores the default action and raises the signal again, so the
    process ends the way it would have without the handler.

    The crash document holds the results of every test that finished before the crash, followed by
    the crashed test as an error:

        <testsuites ... tests="N+1" failures="F" errors="1" time="T">  (the finished suites)
          <testsuite id="G" ... errors="1"> <testcase id="C" ...> <error message="Crash" type="CRASH">

    Handlers are not installed when the build runs under a sanitizer: the sanitizer's own report of
    the fault is worth more than ours, and replacing its handlers would lose it. */

#include <atomic>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <string>

class PluginCrashReporter
{
public:
    static constexpr std::size_t maxPathBytes = 4096;
    static constexpr std::size_t maxLineBytes = 1024;
    static constexpr std::size_t maxFragmentBytes = 8192;

    /** The log line of a crash outside any test (or on a thread that never ran one). */
    static constexpr const char* unattributedLine = "TEST CRASH   [unattributed]\n";

    /** True when this build runs under AddressSanitizer or ThreadSanitizer. */
    static constexpr bool isSanitizerBuild() noexcept
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        return true;
#else
        return false;
#endif
#else
        return false;
#endif
    }

    PluginCrashReporter();
    ~PluginCrashReporter();
    PluginCrashReporter (const PluginCrashReporter&) = delete;
    PluginCrashReporter& operator= (const PluginCrashReporter&) = delete;

    /** Copies both paths (each cut to maxPathBytes - 1 bytes). An empty log path sends log lines
        to standard output; an empty JUnit path writes no crash document. [message] */
    void setPaths (const std::string& junitPath, const std::string& logPath);

    const char* getJunitPath() const noexcept
    {
        return junitPath;
    }
    const char* getLogPath() const noexcept
    {
        return logPath;
    }

    /** Writes one complete log line under the line lock: appended to the log file (opened and
        closed for this line), or to standard output when there is no log path or the file cannot
        be opened. [any] */
    void writeLine (const std::string& line);

    /** Installs the handler for SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGSEGV once per reporter
        (discarding the previous actions); does nothing in a sanitizer build. True when installed
        by this call. [message] */
    bool install();

    /** True once install has installed the handlers. [any] */
    bool isInstalled() const noexcept
    {
        return installed.load();
    }

    /** Publishes the JUnit document of the finished results as the start of a crash document: the
        document up to and including the last finished suite, whose header already counts the
        crashed test, plus the number of suites and test cases it holds. Ignored after a crash has
        fired. Callers serialise calls (the runner holds its mutex). [worker] */
    void publishResults (const std::string& documentStart, int numSuites, int numCases);

    //==============================================================================
    /** Arms the calling thread's crash context with the crash log line and this test's fragment of
        the crash document (split into the part before and after the test-case id; see
        makeCrashFragments). Texts longer than the buffers are cut. [any] */
    static void armCrashContext (const std::string& line,
                                 const std::string& fragmentBeforeCaseId,
                                 const std::string& fragmentAfterCaseId) noexcept;

    /** Disarms and empties the calling thread's crash context. [any] */
    static void clearCrashContext() noexcept;

    /** True while the calling thread's crash context is armed. [any] */
    static bool isCrashContextArmed() noexcept;

    /** A copy of the calling thread's context, to carry a test's crash texts to another thread. */
    struct ContextCopy;
    /** Saves the calling thread's context into `copy` / restores it from `copy`. [any] */
    static void saveCrashContext (ContextCopy& copy) noexcept;
    static void restoreCrashContext (const ContextCopy& copy) noexcept;

    /** The reporter the signal handler reads: the one of the most recently constructed runner. */
    static std::atomic<PluginCrashReporter*> activeCrashReporter;

    /** The signal handler: writes the report once per reporter, then re-raises. */
    static void onSignal (int signalNumber, siginfo_t* info, void* context);

private:
    /** Writes the crash line and document with raw system calls (async-signal-safe). */
    void writeCrashReport() noexcept;
    void appendLog (const char* data, std::size_t length) noexcept;
    void writeCrashDocument() noexcept;
    static void writeStdout (const char* data, std::size_t length) noexcept;

    struct Snapshot
    {
        std::string documentStart;
        int numSuites = 0;
        int numCases = 0;
    };

    char junitPath[maxPathBytes] {};
    char junitTemporaryPath[maxPathBytes] {};
    char logPath[maxPathBytes] {};
    std::atomic<bool> installed { false };
    std::mutex lineMutex;
    std::atomic<int> fired { 0 };

    // Two buffers: the handler reads the published one while the next is being written.
    Snapshot snapshots[2];
    std::atomic<int> publishedSnapshot { -1 };
};

struct PluginCrashReporter::ContextCopy
{
    bool armed = false;
    std::string line;
    std::string beforeCaseId;
    std::string afterCaseId;
};
