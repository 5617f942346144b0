// The runner in process: options, texts of the log and the report, queuing, completion, exit codes.

#include "framework/PluginTests/PluginTests.h"
#include "framework/PluginTests/tests/RunnerTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <regex>
#include <stdexcept>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
juce::String readText (const std::string& path)
{
    return juce::File (juce::String (path)).loadFileAsString();
}

// Returns a path in a shared temporary folder at which nothing stands: a report left there by an
// earlier run goes, and so does its log, so a test can't pass on old output. deleteFile also
// removes an empty directory, which clears the folder that the unwritable-report test puts at its
// path.
std::string scratchPath (const juce::String& name)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zem-runner-tests");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    file.getSiblingFile (name + ".log").deleteFile();
    return file.getFullPathName().toStdString();
}
} // namespace

// Each row sets one option at most and still compares all six fields, so an option that leaks into
// another field fails here too.
TEST (PluginTestsOptions, ReadsEveryOptionAsTheCommandLineGivesIt)
{
    // Half the physical cores, but at least one: 8 cores give 4 workers, while 1 core gives 1 / 2
    // = 0 and is raised to 1.
    const int defaultThreads = std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2);
    struct Case
    {
        juce::StringArray arguments;
        std::string filter;
        int threads;
        bool autoClose;
        std::string junit;
        std::string log;
        double timeout;
        const char* label;
    };
    // The log path has no option of its own: it is the report path plus ".log" and stays empty
    // without a report. Thread counts are held to 1..256, so 0, -4 and "abc" end at 1 and 100000
    // at 256. Time-outs that are zero, negative, infinite or missing fall back to 600 seconds.
    const Case cases[] = {
        { {}, "", defaultThreads, false, "", "", 600.0, "nothing given" },
        { { "--test-substr=reset" }, "reset", defaultThreads, false, "", "", 600.0, "name filter" },
        { { "--test-thread-count=3" }, "", 3, false, "", "", 600.0, "three workers" },
        { { "--test-thread-count= 7x" },
          "",
          7,
          false,
          "",
          "",
          600.0,
          "strtol: blanks, stops at a non-digit" },
        { { "--test-thread-count" }, "", 1, false, "", "", 600.0, "bare option: one worker, not none" },
        { { "--test-thread-count=0" }, "", 1, false, "", "", 600.0, "zero: one worker" },
        { { "--test-thread-count=-4" }, "", 1, false, "", "", 600.0, "negative: one worker" },
        { { "--test-thread-count=abc" }, "", 1, false, "", "", 600.0, "no digits: one worker" },
        { { "--test-thread-count=100000" }, "", 256, false, "", "", 600.0, "limited to 256" },
        { { "--test-auto-close" }, "", defaultThreads, true, "", "", 600.0, "auto-close" },
        { { "--test-junit-path=out/r.xml" },
          "",
          defaultThreads,
          false,
          "out/r.xml",
          "out/r.xml.log",
          600.0,
          "report" },
        { { "--test-junit-path", "out/r.xml" },
          "",
          defaultThreads,
          false,
          "",
          "",
          600.0,
          "separate value ignored" },
        { { "--test-timeout=2.5" }, "", defaultThreads, false, "", "", 2.5, "time-out" },
        { { "--test-timeout=0" }, "", defaultThreads, false, "", "", 600.0, "zero time-out: default" },
        { { "--test-timeout=-1" }, "", defaultThreads, false, "", "", 600.0, "negative time-out: default" },
        { { "--test-timeout=inf" }, "", defaultThreads, false, "", "", 600.0, "infinite time-out: default" },
        { { "--test-timeout" }, "", defaultThreads, false, "", "", 600.0, "bare time-out: default" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The empty string takes the place of the executable's name, so the arguments under test
        // are just those of the row.
        const auto options = PluginTests::readOptions (juce::ArgumentList ("", c.arguments));
        EXPECT_EQ (options.nameFilter, c.filter);
        EXPECT_EQ (options.threadCount, c.threads);
        EXPECT_EQ (options.autoClose, c.autoClose);
        EXPECT_EQ (options.junitPath, c.junit);
        EXPECT_EQ (options.logPath, c.log);
        EXPECT_DOUBLE_EQ (options.timeoutSeconds, c.timeout);
    }
    EXPECT_EQ (PluginTests::getDefaultThreadCount(), defaultThreads);
}

// Bytes that XML 1.0 can't carry are turned into visible text, a backslash, x and two upper-case
// hex digits, so that a failure message with any content still gives a well-formed report. Tab,
// line feed, carriage return and 0x7F are legal characters and pass unchanged.
TEST (PluginTestsTexts, EscapesXmlAndEveryByteXmlCannotHold)
{
    // The explicit length 5 keeps the NUL and the x after it, where a plain literal would end at
    // "nul". Broken UTF-8 is escaped byte by byte: C0 AF is an overlong form of "/", ED A0 80 is
    // the surrogate U+D800, EF BF BE is U+FFFE, and F4 90 80 80 would be U+110000, one past the
    // last code point. Valid sequences of two, three and four bytes stay whole.
    const std::pair<std::string, std::string> cases[] = {
        { "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f" },
        { "tab\tline\ncr\r", "tab\tline\ncr\r" },
        { std::string ("nul\0x", 5), "nul\\x00x" },
        { "\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0B\\x0C\\x1F" },
        { "del\x7f", "del\x7f" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" },
        { "bad\xff", "bad\\xFF" },
        { "cut\xc3", "cut\\xC3" },
        { "overlong\xc0\xaf", "overlong\\xC0\\xAF" },
        { "surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80" },
        { "nonchar\xef\xbf\xbe", "nonchar\\xEF\\xBF\\xBE" },
        { "beyond\xf4\x90\x80\x80", "beyond\\xF4\\x90\\x80\\x80" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (PluginTests::escapeXml (input), expected) << input;
}

TEST (PluginTestsTexts, SecondsLabelsAndTags)
{
    // Milliseconds become seconds with exactly three decimals, padded with zeros: 5 gives "0.005",
    // not "0.5", and 12500 keeps its trailing zeros as "12.500".
    const std::pair<std::int64_t, const char*> seconds[] = {
        { 1234, "1.234" }, { 5, "0.005" }, { 0, "0.000" }, { 42, "0.042" }, { 12500, "12.500" }
    };
    for (const auto& [ms, text] : seconds)
        EXPECT_EQ (PluginTests::secondsText (ms), text);

    EXPECT_EQ (PluginTests::fullTestName ("G", "t"), "G :: t");
    EXPECT_EQ (PluginTests::reportTitle(), "ZEM Marivane v6.1.6");
    EXPECT_EQ (PluginTests::suiteName ("G"), "ZEM Marivane v6.1.6 :: G");

    // The tag is lower-case hex in a fixed frame. It must stay the same for one thread and differ
    // between two threads that live at the same time, or log lines could not be matched to their
    // worker.
    const auto tag = PluginTests::threadTag();
    EXPECT_TRUE (std::regex_match (tag, std::regex (R"(\[thread=0x[0-9a-f]+\])"))) << tag;
    EXPECT_EQ (tag, PluginTests::threadTag());
    std::string otherTag;
    // join comes before otherTag is read, so the write in the other thread is finished and visible
    // here.
    std::thread ([&] { otherTag = PluginTests::threadTag(); }).join();
    EXPECT_NE (tag, otherTag);
}

// Compares the whole document as text, so that a change in indentation, attribute order or
// escaping shows up as well as a wrong count.
TEST (PluginTestsReport, DocumentIsExactWithGroupsInOrderAndIdsAcrossSuites)
{
    // Filled in the wrong order on purpose: B before A, and x before a&b. The report must list
    // groups and tests by name. Each entry holds whether the test passed, its milliseconds and its
    // message.
    PluginTests::Results results;
    results["B"]["y"] = { true, 5, "" };
    results["A"]["x"] = { false, 1234, "bad <\n>" };
    results["A"]["a&b"] = { true, 0, "" };

    // Suite ids count 0, 1, while the ids of test cases run on through all suites, so B's only
    // case has id 2 and not 0. Times add up in milliseconds: A has 1234 + 0, B has 5, the total is
    // 1239 and prints as 1.239. The line break inside the failure text is kept as it is.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"ZEM Marivane v6.1.6\" name=\"ZEM Marivane v6.1.6\" tests=\"3\" failures=\"1\" "
        "time=\"1.239\">\n"
        "  <testsuite id=\"0\" name=\"ZEM Marivane v6.1.6 :: A\" tests=\"2\" failures=\"1\" time=\"1.234\">\n"
        "    <testcase id=\"0\" classname=\"ZEM Marivane v6.1.6 :: A\" name=\"a&amp;b\" time=\"0.000\">\n"
        "    </testcase>\n"
        "    <testcase id=\"1\" classname=\"ZEM Marivane v6.1.6 :: A\" name=\"x\" time=\"1.234\">\n"
        "      <failure message=\"Test Failed\" type=\"ERROR\">bad &lt;\n&gt;</failure>\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "  <testsuite id=\"1\" name=\"ZEM Marivane v6.1.6 :: B\" tests=\"1\" failures=\"0\" time=\"0.005\">\n"
        "    <testcase id=\"2\" classname=\"ZEM Marivane v6.1.6 :: B\" name=\"y\" time=\"0.005\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n";
    EXPECT_EQ (PluginTests::buildReport (results), expected);

    // No results still give a complete document with zero counts, which a reader of reports can
    // parse like any other.
    EXPECT_EQ (
        PluginTests::buildReport ({}),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"ZEM Marivane v6.1.6\" name=\"ZEM Marivane v6.1.6\" tests=\"0\" failures=\"0\" "
        "time=\"0.000\">\n"
        "</testsuites>\n");
}

// The filter looks at the test's name and not at its group, so "reset group" with the test "other"
// is dropped. It also has to act before a body that runs at once is called.
TEST (PluginTestsQueue, FilterMatchesTestNamesOnlyAlsoForTestsThatRunAtOnce)
{
    auto options = quietOptions();
    options.nameFilter = "reset";
    RecordingRunner runner (options);
    bool filteredBodyRan = false;
    bool keptBodyRan = false;
    runner.queueTest ("reset group", "other", [] {});
    runner.queueTest ("G", "a reset test", [] {});
    runner.queueTest ("G", "x", [] {});
    // The last argument, true, makes queueTest run the body before it returns, which is why the
    // flags can be checked before the queuing has ended.
    runner.queueTest (
        "G", "run at once", [&filteredBodyRan] { filteredBodyRan = true; }, true);
    runner.queueTest (
        "G", "reset at once", [&keptBodyRan] { keptBodyRan = true; }, true);
    EXPECT_FALSE (filteredBodyRan) << "a test that runs at once is filtered like any other";
    EXPECT_TRUE (keptBodyRan) << "one whose name matches runs before queueTest returns";
    runner.setTestsQueued();
    ASSERT_TRUE (runUntilComplete (runner));

    // A filtered test never reaches the testQueued hook, so the record holds the two kept names
    // alone, in the order of the calls.
    EXPECT_EQ (runner.getQueued(), (std::vector<std::string> { "G :: a reset test", "G :: reset at once" }));
    const auto results = runner.getResults();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results.at ("G").size(), 2u);
    EXPECT_EQ (runner.getExitCode(), 0);
}

// The bar splits the filter into alternatives, and a name is kept if it contains one of them as
// plain text. The open bracket in "Optimization (" is an ordinary character here; as a regular
// expression it would be an error.
TEST (PluginTestsQueue, FilterAlternativesSeparatedByABarKeepEveryTestOneOfThemNames)
{
    struct Case
    {
        const char* filter;
        const char* name;
        bool kept;
    };
    // An empty filter keeps everything, yet an empty alternative matches nothing. Otherwise a
    // stray bar, as in "Optimization (|", would let every test through. "a||b" still keeps "b
    // only", because its last part matches.
    const Case cases[] = {
        { "", "anything", true },
        { "export", "Customer crash export suspension", true },
        { "export|Optimization (", "Optimization (drums130)", true },
        { "export|Optimization (", "Customer crash export suspension", true },
        { "export|Optimization (", "Optimization playback loop", false },
        { "|", "anything", false }, // empty alternatives name nothing
        { "a||b", "b only", true },
        { "Optimization (|", "Attack-ms", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginTests::matchesNameFilter (c.name, c.filter), c.kept) << c.filter << " / " << c.name;
}

// With a filter that matches nothing, a test marked to run at once must not slip past it and turn
// an empty run into a pass. The run completes with no test queued and exit code 1.
TEST (PluginTestsQueue, AFilterThatOnlyTestsRunningAtOnceWouldIgnoreRunsNothing)
{
    auto options = quietOptions();
    options.nameFilter = "nothing-matches";
    RecordingRunner runner (options);
    bool ran = false;
    runner.queueTest (
        "SQLite test", "SQLite", [&ran] { ran = true; }, true);
    runner.queueTest ("G", "x", [] {});
    runner.setTestsQueued();
    ASSERT_TRUE (runUntilComplete (runner));

    EXPECT_FALSE (ran);
    EXPECT_TRUE (runner.getQueued().empty());
    EXPECT_EQ (runner.getExitCode(), 1) << "a run that tested nothing is no pass";
}

TEST (PluginTestsQueue, FailureTextsOfExpectAndOfExceptionsOfAnyType)
{
    // One worker by default, so the five tests follow each other on the same thread and text left
    // over by one would show in the next.
    RecordingRunner runner (quietOptions());
    runner.queueTest ("G", "1 expect", [] { PluginTests::expect (false, "x", "file.cpp", 12, "body"); });
    // The same worker next: text left by the expect above must not describe this test.
    runner.queueTest ("G", "2 runtime error", [] { throw std::runtime_error ("y"); });
    runner.queueTest ("G", "3 not a std::exception", [] { throw 42; });
    // require reports the bare text, while expect above adds file, line and function to it.
    runner.queueTest ("G", "4 require", [] { PluginTest::require (false, "z"); });
    runner.queueTest ("G", "5 pass", [] { PluginTest::require (true, "never"); });
    runner.setTestsQueued();
    ASSERT_TRUE (runUntilComplete (runner));

    // auto copies the group out of the results, so the reference that at returns is not held
    // beyond this statement.
    const auto group = runner.getResults().at ("G");
    EXPECT_EQ (group.at ("1 expect").message,
               "Test failure: x\n  File: file.cpp\n  Line: 12\n  Func: body\n");
    EXPECT_EQ (group.at ("2 runtime error").message, "y");
    // An int carries no text of its own, so the runner has to supply a fixed message and still
    // count the test as failed.
    EXPECT_FALSE (group.at ("3 not a std::exception").passed);
    EXPECT_EQ (group.at ("3 not a std::exception").message,
               "Test threw an exception that is not derived from std::exception");
    EXPECT_EQ (group.at ("4 require").message, "z");
    EXPECT_TRUE (group.at ("5 pass").passed);
    EXPECT_EQ (group.at ("5 pass").message, "");
    EXPECT_EQ (runner.getExitCode(), 1);
}

// A run is complete when queuing has ended and no test is pending, and either of the two can come
// last. Both orders are forced here, and in both the report must be written one time.
TEST (PluginTestsCompletion, ReportIsWrittenExactlyOnceWhicheverComesLast)
{
    {
        SCOPED_TRACE ("every test finished before queuing ends");
        RecordingRunner runner (quietOptions());
        runner.queueTest ("G", "t", [] {});
        // Waits until the test is done, so that setTestsQueued is the last event and has to write
        // the report itself, before it returns.
        while (runner.getNumPending() > 0)
            juce::Thread::sleep (1);
        EXPECT_FALSE (runner.isComplete());
        runner.setTestsQueued();
        EXPECT_TRUE (runner.isComplete());
        EXPECT_EQ (runner.numReports.load(), 1);
    }
    {
        SCOPED_TRACE ("queuing ends while tests still run");
        // The gate is declared before the runner and so destroyed after it, because the test
        // bodies hold references to it.
        std::mutex gateMutex;
        std::condition_variable gate;
        bool open = false;
        // Two workers, so both bodies can stand at the gate together and finish at nearly the same
        // moment, when a second report would be most likely.
        RecordingRunner runner (quietOptions ({}, 2));
        for (const char* name : { "a", "b" })
            runner.queueTest ("G", name, [&] {
                std::unique_lock<std::mutex> lock (gateMutex);
                // The predicate covers a body that starts only after notify_all: it finds open
                // already true and does not wait.
                gate.wait (lock, [&] { return open; });
            });
        runner.setTestsQueued();
        // Certain at this point, since neither body can end while the gate is shut.
        EXPECT_FALSE (runner.isComplete());
        {
            // open changes under the mutex, so a body can't check it, miss the notification and
            // then sleep for good.
            const std::lock_guard<std::mutex> lock (gateMutex);
            open = true;
        }
        gate.notify_all();
        ASSERT_TRUE (runUntilComplete (runner));
        EXPECT_EQ (runner.numReports.load(), 1);
        EXPECT_EQ (runner.getResults().at ("G").size(), 2u);
    }
}

TEST (PluginTestsCompletion, BaseRunnerWithSharedIdsWaitsForEveryTest)
{
    // The base runner hands every test the id -1; the run must still wait for all of them.
    std::atomic<bool> release { false };
    // Two workers, so the quick test can finish while the slow one still occupies its thread.
    PluginTests runner (quietOptions ({}, 2));
    runner.queueTest ("G", "quick", [] {});
    runner.queueTest ("G", "slow", [&] {
        while (! release.load())
            juce::Thread::sleep (1);
    });
    runner.setTestsQueued();
    // A result can only come from the quick test here, because the slow one spins until release is
    // set. If pending tests were told apart by id, the end of the quick one would also strike out
    // the slow one, and isComplete below would be true too early.
    while (runner.getResults().empty())
        juce::Thread::sleep (1);
    EXPECT_FALSE (runner.isComplete());
    release = true;
    ASSERT_TRUE (runUntilComplete (runner));
    EXPECT_EQ (runner.getResults().at ("G").size(), 2u);
}

// Results are keyed by group and name, so a second test of the same name replaces the first. With
// one worker the order of queuing is the order of results; the first passes and the second throws,
// which shows whose entry was kept.
TEST (PluginTestsCompletion, SameNamesKeepTheLaterResult)
{
    RecordingRunner runner (quietOptions());
    runner.queueTest ("G", "twice", [] {});
    runner.queueTest ("G", "twice", [] { throw std::runtime_error ("second"); });
    runner.setTestsQueued();
    ASSERT_TRUE (runUntilComplete (runner));
    const auto results = runner.getResults();
    ASSERT_EQ (results.at ("G").size(), 1u);
    EXPECT_EQ (results.at ("G").at ("twice").message, "second");
}

// With nothing pending, setTestsQueued completes the run by itself, so no message loop has to
// turn. Report and log are written all the same, and exit code 1 keeps an empty run from counting
// as a pass.
TEST (PluginTestsCompletion, RunWithoutTestsFails)
{
    const auto report = scratchPath ("empty.xml");
    RecordingRunner runner (quietOptions (report));
    runner.setTestsQueued();
    ASSERT_TRUE (runner.isComplete());
    EXPECT_EQ (runner.getExitCode(), 1);
    EXPECT_EQ (
        readText (report),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"ZEM Marivane v6.1.6\" name=\"ZEM Marivane v6.1.6\" tests=\"0\" failures=\"0\" "
        "time=\"0.000\">\n"
        "</testsuites>\n");
    EXPECT_TRUE (readText (report + ".log").endsWith ("TEST SUMMARY tests=0 failures=0 time=0.000s\n"));
}

TEST (PluginTestsLog, LinesGoToTheLogBesideTheReport)
{
    const auto report = scratchPath ("log.xml");
    // Old content goes in after scratchPath has cleared the place, so that the truncation by the
    // runner has something to remove.
    juce::File (juce::String (report + ".log")).replaceWithText ("left from an earlier run\n");
    {
        RecordingRunner runner (quietOptions (report));
        EXPECT_EQ (readText (report + ".log"), "") << "the log is truncated when the runner starts";
        runner.queueTest ("G", "a<b", [] {});
        runner.queueTest ("G", "fails", [] { throw std::runtime_error ("no"); });
        runner.setTestsQueued();
        ASSERT_TRUE (runUntilComplete (runner));
    }

    const auto lines = juce::StringArray::fromLines (readText (report + ".log").trimEnd());
    // Two lines for each of the two tests, one for the report's path and the summary. One worker
    // keeps the start and the end of a test next to each other.
    ASSERT_EQ (lines.size(), 6);
    const std::string tag = R"(\[thread=0x[0-9a-f]+\])";
    const std::string seconds = R"( \(\d+\.\d{3}s\))";
    const std::string patterns[] = { "TEST START   " + tag + " G :: a<b",
                                     "TEST PASS    " + tag + " G :: a<b" + seconds,
                                     "TEST START   " + tag + " G :: fails",
                                     "TEST FAIL    " + tag + " G :: fails" + seconds,
                                     "TEST JUNIT   " + report,
                                     R"(TEST SUMMARY tests=2 failures=1 time=\d+\.\d{3}s)" };
    // regex_match has to cover the whole line, so extra text before or after a pattern fails too.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (std::regex_match (lines[i].toStdString(), std::regex (patterns[i]))) << lines[i];
    // The same name is raw in the log, as "a<b", and escaped in the report.
    EXPECT_TRUE (readText (report).contains ("name=\"a&lt;b\""));
}

TEST (PluginTestsLog, UnwritableReportGoesToStandardOutputWithoutItsLine)
{
    const auto folder = scratchPath ("report-folder");
    // A directory now stands where the report should go, which makes writing the file fail on any
    // platform.
    juce::File (juce::String (folder)).createDirectory();
    {
        RecordingRunner runner (quietOptions (folder));
        runner.queueTest ("G", "t", [] {});
        // Capturing can start after queueTest, because the report is not written before
        // setTestsQueued has been called, even if the test has already finished.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runner.setTestsQueued();
        ASSERT_TRUE (runUntilComplete (runner));
        const auto out = testing::internal::GetCapturedStdout();
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_NE (out.find ("<testsuites"), std::string::npos);
        EXPECT_NE (err.find ("[PluginTests] Failed to write JUnit XML: " + folder), std::string::npos) << err;
        // The exit code speaks for the tests alone; a report that could not be saved does not fail
        // the run.
        EXPECT_EQ (runner.getExitCode(), 0);
    }
    EXPECT_TRUE (juce::File (juce::String (folder)).isDirectory());
    // The log lies beside the directory, not inside it, so it is still written. Its line with the
    // report's path appears only when a report was saved.
    EXPECT_FALSE (readText (folder + ".log").contains ("TEST JUNIT"));
}

TEST (PluginTestsMessageThread, BodiesRunThereAndTheirFailuresComeBack)
{
    RecordingRunner runner (quietOptions ({}, 2));
    std::atomic<bool> ranOnMessageThread { false };
    runner.queueTest ("G", "on the message thread", [&] {
        // The outer body runs on a worker and hands the inner one to the message thread, which is
        // the thread of this test. The inner body can run only because runUntilComplete turns the
        // message loop; a plain sleeping wait would leave the worker stuck.
        PluginTests::runTestOnMessageThread ([&] {
            ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            // Fails on the message thread on purpose: the failure has to travel back to the worker
            // and be stored under the queued test with its text unchanged.
            PluginTests::expect (false, "inside", "f.cpp", 3, "g");
        });
    });
    runner.setTestsQueued();
    ASSERT_TRUE (runUntilComplete (runner));
    EXPECT_TRUE (ranOnMessageThread.load());
    EXPECT_EQ (runner.getResults().at ("G").at ("on the message thread").message,
               "Test failure: inside\n  File: f.cpp\n  Line: 3\n  Func: g\n");
}
} // namespace MARIVANE_UNITY_ID
