/*
 * Prepares the crash texts of a test before it runs, and writes them out when a fatal signal
 * arrives. The arming thread fills its own thread-local crashContext, while publishResults fills
 * one of two snapshots and then publishes its index. onSignal combines both: writeCrashReport
 * appends the log line and, if an armed fragment and a JUnit path exist, writeCrashDocument joins
 * the snapshot to the fragment. setPaths fills the path buffers without a lock, so it must run
 * before the first writeLine and before install. Code reached from onSignal must stay free of
 * allocation, locks and stdio.
 */
#include "framework/PluginTests/PluginCrashReporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Static because a signal handler receives no object pointer; onSignal finds its reporter here and
// skips the report while this is null.
std::atomic<PluginCrashReporter*> PluginCrashReporter::activeCrashReporter { nullptr };

namespace
{
/** What a signal handler may read about the test running on its thread. Plain data with constant
    initialisation, so the handler's access involves no constructor and no allocation. */
struct CrashContext
{
    // Set last when arming and reset first when clearing, so a handler that interrupts either on
    // this thread can tell whether the texts below belong together.
    bool armed;
    char line[PluginCrashReporter::maxLineBytes];
    std::size_t lineLength;
    // The crashed test's fragment of the crash document: the part before the test-case id, then the
    // part after it, back to back.
    char fragment[PluginCrashReporter::maxFragmentBytes];
    // Also the offset of the second part, which starts at fragment + beforeLength.
    std::size_t beforeLength;
    // Zero when there is no second part, or when the first part filled the buffer;
    // writeCrashReport then writes no document.
    std::size_t afterLength;
};

// The handler runs on the thread that faulted, so it sees that thread's own test. A thread that
// never armed a context finds zeros and is reported as unattributed.
constinit thread_local CrashContext crashContext {};

constexpr int handledSignals[] = { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV };
constexpr const char* suiteOpening = "  <testsuite id=\"";
constexpr const char* documentClosing = "</testsuites>\n";
constexpr const char* temporarySuffix = ".crash-tmp";

/** Copies at most capacity - 1 bytes and terminates; returns the bytes copied. */
std::size_t
copyBounded (char* destination, std::size_t capacity, const char* source, std::size_t length) noexcept
{
    // One byte is kept for the terminator, so capacity must be at least 1: a capacity of 0 would
    // wrap around to a huge size.
    const auto copied = std::min (length, capacity - 1);
    std::memcpy (destination, source, copied);
    destination[copied] = '\0';
    return copied;
}

/** Writes every byte, retrying short writes and interruptions. Async-signal-safe. */
void writeAll (int fd, const char* data, std::size_t length) noexcept
{
    while (length > 0)
    {
        const auto written = ::write (fd, data, length);
        if (written < 0)
        {
            // An interrupted write has transferred nothing, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        length -= static_cast<std::size_t> (written);
    }
}

/** Decimal digits of a non-negative count into buffer (at least 12 bytes); returns the length.
    Hand-written because the formatting functions of the C library are not async-signal-safe. */
std::size_t formatCount (int value, char* buffer) noexcept
{
    char reversed[12];
    std::size_t length = 0;
    // A negative value is written as 0. The largest int has 10 digits, which fits the 12 bytes.
    auto remaining = static_cast<unsigned> (std::max (value, 0));
    // The loop body runs at least once, so 0 yields the digit "0". For 42 it stores "24", which
    // the copy below turns round. No terminator is added; callers use the returned length.
    do
    {
        reversed[length++] = static_cast<char> ('0' + remaining % 10);
        remaining /= 10;
    } while (remaining != 0);
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = reversed[length - 1 - i];
    return length;
}
} // namespace

PluginCrashReporter::PluginCrashReporter() = default;

PluginCrashReporter::~PluginCrashReporter()
{
    // compare_exchange_strong overwrites its first argument on failure, hence the local copy. The
    // pointer is cleared only if it still names this reporter, so a reporter activated later stays
    // active.
    auto* self = this;
    activeCrashReporter.compare_exchange_strong (self, nullptr);
}

void PluginCrashReporter::setPaths (const std::string& junit, const std::string& log)
{
    copyBounded (junitPath, maxPathBytes, junit.data(), junit.size());
    copyBounded (logPath, maxPathBytes, log.data(), log.size());

    // The temporary name is built here so that the handler has no strings to join. It stays empty
    // when there is no JUnit path or when path and suffix do not fit, and writeCrashDocument then
    // writes to the report path directly.
    junitTemporaryPath[0] = '\0';
    const auto junitLength = std::strlen (junitPath);
    if (junitLength > 0 && junitLength + std::strlen (temporarySuffix) < maxPathBytes)
    {
        std::memcpy (junitTemporaryPath, junitPath, junitLength);
        // The extra byte copies the suffix's terminator.
        std::memcpy (junitTemporaryPath + junitLength, temporarySuffix, std::strlen (temporarySuffix) + 1);
    }
}

void PluginCrashReporter::writeLine (const std::string& line)
{
    // Keeps lines of different threads whole. The signal handler does not take this lock, because
    // the crashed thread might already hold it.
    const std::lock_guard<std::mutex> lock (lineMutex);
    if (logPath[0] != '\0')
    {
        if (auto* file = std::fopen (logPath, "ab"))
        {
            // Closing flushes the buffered bytes and can fail on its own, so both results count.
            // After either failure the whole line goes to standard output as well.
            const bool written = std::fwrite (line.data(), 1, line.size(), file) == line.size();
            const bool closed = std::fclose (file) == 0;
            if (written && closed)
                return;
        }
    }
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fflush (stdout);
}

bool PluginCrashReporter::install()
{
    if constexpr (isSanitizerBuild())
        return false;

    bool expected = false;
    // Only the first caller gets past this exchange, so later calls return false and leave the
    // signal actions alone.
    if (! installed.compare_exchange_strong (expected, true))
        return false;

    struct sigaction action
    {
    };
    action.sa_sigaction = &PluginCrashReporter::onSignal;
    // SA_RESETHAND restores the default action as the handler is entered, so a second signal of
    // the same kind cannot start the handler again.
    action.sa_flags = SA_RESETHAND | SA_SIGINFO;
    // With an empty mask, a different fault inside the handler enters onSignal again, finds fired
    // set and goes straight to the default action.
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : handledSignals)
        sigaction (signalNumber, &action, nullptr);
    return true;
}

void PluginCrashReporter::publishResults (const std::string& documentStart, int numSuites, int numCases)
{
    // Once a crash has fired, the handler may be reading a snapshot, so neither is touched.
    if (fired.load() != 0)
        return;

    // The index runs -1, 0, 1, 0, 1 and so on, so the strings being assigned are not the published
    // ones. A relaxed load is enough because only this function stores the index and its calls are
    // serialised.
    const int next = publishedSnapshot.load (std::memory_order_relaxed) == 0 ? 1 : 0;
    auto& snapshot = snapshots[next];
    snapshot.documentStart = documentStart;
    snapshot.numSuites = numSuites;
    snapshot.numCases = numCases;
    // Pairs with the acquire load in writeCrashDocument: a handler that sees the new index also
    // sees the finished text and counts.
    publishedSnapshot.store (next, std::memory_order_release);
}

//==============================================================================
void PluginCrashReporter::armCrashContext (const std::string& line,
                                           const std::string& fragmentBeforeCaseId,
                                           const std::string& fragmentAfterCaseId) noexcept
{
    auto& context = crashContext;
    // Disarmed while the texts change, so that a half-written set is not taken for this test's.
    context.armed = false;
    context.lineLength = copyBounded (context.line, maxLineBytes, line.data(), line.size());
    context.beforeLength = copyBounded (
        context.fragment, maxFragmentBytes, fragmentBeforeCaseId.data(), fragmentBeforeCaseId.size());
    // The second part gets what the first left over. With 8191 bytes before the id, one byte
    // remains for the terminator and afterLength becomes 0.
    context.afterLength = copyBounded (context.fragment + context.beforeLength,
                                       maxFragmentBytes - context.beforeLength,
                                       fragmentAfterCaseId.data(),
                                       fragmentAfterCaseId.size());
    // Keeps the compiler from moving the text writes below the flag. A signal fence is enough
    // because the handler that reads them runs on this same thread.
    std::atomic_signal_fence (std::memory_order_release);
    context.armed = true;
}

void PluginCrashReporter::clearCrashContext() noexcept
{
    auto& context = crashContext;
    context.armed = false;
    std::atomic_signal_fence (std::memory_order_release);
    context.line[0] = '\0';
    context.fragment[0] = '\0';
    context.lineLength = 0;
    context.beforeLength = 0;
    context.afterLength = 0;
}

bool PluginCrashReporter::isCrashContextArmed() noexcept
{
    return crashContext.armed;
}

void PluginCrashReporter::saveCrashContext (ContextCopy& copy) noexcept
{
    const auto& context = crashContext;
    copy.armed = context.armed;
    // The assignments may allocate and throw, which would end the process in a noexcept function.
    // A failed copy is marked unarmed, so restoring it clears the context.
    try
    {
        copy.line.assign (context.line, context.lineLength);
        copy.beforeCaseId.assign (context.fragment, context.beforeLength);
        copy.afterCaseId.assign (context.fragment + context.beforeLength, context.afterLength);
    }
    catch (...)
    {
        copy.armed = false;
    }
}

void PluginCrashReporter::restoreCrashContext (const ContextCopy& copy) noexcept
{
    if (copy.armed)
        armCrashContext (copy.line, copy.beforeCaseId, copy.afterCaseId);
    else
        clearCrashContext();
}

//==============================================================================
void PluginCrashReporter::onSignal (int signalNumber, siginfo_t*, void*)
{
    // The first signal to set fired writes the report, and later ones skip it. In either case the
    // default action is restored and the signal raised again; it stays blocked until this handler
    // returns and then ends the process.
    if (auto* reporter = activeCrashReporter.load())
        if (reporter->fired.exchange (1) == 0)
            reporter->writeCrashReport();

    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

void PluginCrashReporter::writeCrashReport() noexcept
{
    const auto& context = crashContext;
    if (context.armed && context.lineLength != 0)
        appendLog (context.line, context.lineLength);
    else
        appendLog (unattributedLine, std::strlen (unattributedLine));

    if (context.armed && context.afterLength != 0 && junitPath[0] != '\0')
        writeCrashDocument();
}

void PluginCrashReporter::appendLog (const char* data, std::size_t length) noexcept
{
    if (data == nullptr || length == 0)
        return;

    if (logPath[0] == '\0')
    {
        writeStdout (data, length);
        return;
    }

    const int fd = ::open (logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll (fd, data, length);
    ::close (fd);
}

void PluginCrashReporter::writeCrashDocument() noexcept
{
    // Still -1 if the process crashes before any publishResults call; there is no document start
    // to build on, so no document is written.
    const int published = publishedSnapshot.load (std::memory_order_acquire);
    if (published < 0)
        return;

    const auto& snapshot = snapshots[published];
    const auto& context = crashContext;
    // Replace the report as a whole: a crash document cut short by a failed write never takes the
    // place of the file.
    const bool viaTemporary = junitTemporaryPath[0] != '\0';
    const char* target = viaTemporary ? junitTemporaryPath : junitPath;
    const int fd = ::open (target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    char digits[12];
    // The pieces form one document in this order. With 3 finished suites, the crashed suite opens
    // with id="3, and the first fragment part continues right after that digit.
    writeAll (fd, snapshot.documentStart.data(), snapshot.documentStart.size());
    writeAll (fd, suiteOpening, std::strlen (suiteOpening));
    writeAll (fd, digits, formatCount (snapshot.numSuites, digits));
    writeAll (fd, context.fragment, context.beforeLength);
    writeAll (fd, digits, formatCount (snapshot.numCases, digits));
    writeAll (fd, context.fragment + context.beforeLength, context.afterLength);
    writeAll (fd, documentClosing, std::strlen (documentClosing));
    const bool closed = ::close (fd) == 0;

    if (viaTemporary && closed)
        ::rename (junitTemporaryPath, junitPath);
}

void PluginCrashReporter::writeStdout (const char* data, std::size_t length) noexcept
{
    if (::write (STDOUT_FILENO, data, length) < 0)
        writeAll (STDERR_FILENO, data, length);
}
