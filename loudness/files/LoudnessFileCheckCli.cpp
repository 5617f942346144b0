/*
 * Carries a check from the argument list to an exit code. Request::fromArguments sorts the options
 * into a Request; run then adds the listed paths, picks the profile and compares the report
 * targets, stopping with exitError at the first of these steps that fails, before audio is
 * measured. measureAll fills one result per input, exitCodeOf turns the results into a first exit
 * code, and the same results feed the JSON, CSV and HTML texts. A report that cannot be written
 * raises that code to 2.
 */
#include "loudness/files/LoudnessFileCheckCli.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/PluginFiles.h"
#include "loudness/files/LoudnessFileCheck.h"
#include "loudness/files/LoudnessFileCheckInputList.h"
#include "loudness/files/LoudnessFileCheckJsonWriter.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr auto fileOption = "--check-file";
constexpr auto inputsOption = "--check-inputs";
constexpr auto targetOption = "--check-target";
constexpr auto jsonOption = "--check-json";
constexpr auto csvOption = "--check-csv";
constexpr auto htmlOption = "--check-html";
constexpr auto defaultTarget = "measure-only";

// Prints to standard error and yields the code for run to return, so a refusal there is one
// statement. The message has to bring its own line feed, as none is added here.
int fail (const juce::String& message)
{
    printCliText (message, true);
    return LoudnessFileCheckCli::exitError;
}

// The exit code of a batch from each file's verdict under the profile: 2 once any file is not
// measured completely, else 1 when the profile has limits and a file is not within them, else 0.
int exitCodeOf (const std::vector<LoudnessFileCheck::Result>& results,
                const LoudnessFileCheck::Profile& profile)
{
    int exitCode = LoudnessFileCheckCli::exitComplete;
    for (const auto& result : results)
    {
        // An incomplete file ends the loop because no code outranks 2, whereas 1 is only noted: a
        // later file may still be incomplete. One file outside its limits followed by one that
        // failed gives 2, not 1.
        if (result.state != LoudnessFileCheck::ScanState::Complete)
            return LoudnessFileCheckCli::exitError;
        if (! profile.limits.empty() && result.summarize (profile) != LoudnessFileCheck::Status::WithinRange)
            exitCode = LoudnessFileCheckCli::exitOutsideOrNotEvaluated;
    }
    return exitCode;
}

// Creates the report's folder and replaces the file with the built text; false on failure.
bool saveReport (const juce::File& target, const std::function<juce::String()>& buildReport)
{
    const auto folder = target.getParentDirectory();
    // The text is built only once the folder exists, so a folder that cannot be created costs no
    // report building.
    return (folder.isDirectory() || folder.createDirectory().wasOk()) &&
           replaceFileWithCliText (target, buildReport());
}

// Measures every file on worker threads (one per core) and returns the results in input order.
// A progress line per finished file goes to standard error when that is a terminal.
std::vector<LoudnessFileCheck::Result> measureAll (const juce::Array<juce::File>& files)
{
    // Sized in full before a thread starts: each worker writes just the elements whose index it
    // drew, so the vector needs no lock and must not grow meanwhile.
    std::vector<LoudnessFileCheck::Result> results (static_cast<size_t> (files.size()));
    const auto numFiles = static_cast<int> (results.size());
    // hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into
    // 1. With 8 cores and 3 files the result is 3. The inner max keeps the bounds in order for an
    // empty list.
    const auto numWorkers =
        std::clamp (static_cast<int> (std::thread::hardware_concurrency()), 1, std::max (1, numFiles));
    const bool showProgress = ::isatty (STDERR_FILENO) != 0;

    std::atomic<int> nextIndex { 0 };
    std::atomic<int> numDone { 0 };
    std::mutex progressMutex;

    const auto work = [&] {
        // The atomic increment gives each index to one worker, so a long file holds up its own
        // worker while the others go on drawing. Each worker stops at its first index past the
        // end.
        for (int index = nextIndex++; index < numFiles; index = nextIndex++)
        {
            results[static_cast<size_t> (index)] = LoudnessFileCheck::measure (files.getReference (index));
            const auto done = ++numDone;
            if (showProgress)
            {
                const std::lock_guard<std::mutex> lock (progressMutex);
                printCliText ("[" + juce::String (done) + "/" + juce::String (numFiles) + "] " +
                                  files.getReference (index).getFullPathName() + "\n",
                              true);
            }
        }
    };

    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a worker too: numWorkers of 4 means three new
    // threads.
    for (int i = 1; i < numWorkers; ++i)
    {
        try
        {
            workers.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break; // no further threads: the ones running (and this one) share the files
        }
    }
    // Even if no thread could be started, this call alone works through the whole batch.
    work();
    // The workers use this function's locals by reference, so they must have ended before it
    // returns; joining also makes their results visible here.
    for (auto& worker : workers)
        worker.join();
    return results;
}
} // namespace

LoudnessFileCheckCli::Request LoudnessFileCheckCli::Request::fromArguments (const juce::ArgumentList& args)
{
    Request request;
    bool hasTarget = false;
    // Must stay in the order of the Report enum, since the position here is the index into
    // request.reports.
    constexpr std::array<const char*, numReports> reportOptions { jsonOption, csvOption, htmlOption };
    for (const auto& argument : args.arguments)
    {
        const auto& text = argument.text;
        const auto is = [&text] (const char* option) {
            // Matches the bare option or the option followed by an equals sign, so a longer name
            // that merely begins the same way is not taken for it.
            return text == option || text.startsWith (juce::String (option) + "=");
        };
        // Cut at the first equals sign only, so a path may contain more: --check-file=a=b.wav
        // gives a=b.wav. A bare option gives an empty value.
        const auto value = text.fromFirstOccurrenceOf ("=", false, false);

        if (is (fileOption))
        {
            if (value.isNotEmpty())
                request.filePaths.addIfNotAlreadyThere (value);
        }
        else if (is (inputsOption))
        {
            if (! request.inputList.has_value())
                request.inputList = resolveCliPath (value);
        }
        else if (is (targetOption))
        {
            // The flag, not the text, records that a target was seen. An empty first value
            // therefore replaces the default and still blocks later ones.
            if (! std::exchange (hasTarget, true))
                request.target = value;
        }
        else
        {
            // Other arguments of the application end up here too; they match no report option and
            // are passed over.
            for (size_t i = 0; i < reportOptions.size(); ++i)
                if (is (reportOptions[i]) && ! request.reports[i].has_value())
                    request.reports[i] = resolveCliPath (value);
        }
    }
    return request;
}

bool LoudnessFileCheckCli::runIfRequested (const juce::ArgumentList& args, int& exitCode)
{
    // Target and report options do not start a check by themselves.
    if (! hasCliOption (args, fileOption) && ! hasCliOption (args, inputsOption))
        return false;
    exitCode = run (args);
    return true;
}

int LoudnessFileCheckCli::run (const juce::ArgumentList& args)
{
    // A closed output pipe must surface as a failed write (exit 2), not kill the process.
    std::signal (SIGPIPE, SIG_IGN);

    const auto request = Request::fromArguments (args);

    auto paths = request.filePaths;
    if (request.inputList.has_value())
    {
        std::vector<std::string> listed;
        if (const auto error = LoudnessFileCheckInputList::read (*request.inputList, listed);
            error.isNotEmpty())
            return fail (error);
        // Listed paths follow those from --check-file. Repeats are found by comparing text before
        // paths are resolved, so a.wav and ./a.wav both stay in the batch.
        for (const auto& path : listed)
            paths.addIfNotAlreadyThere (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())));
    }

    const auto profiles = LoudnessFileCheck::loadProfiles();
    const auto found = std::find_if (profiles.begin(), profiles.end(), [&request] (const auto& candidate) {
        return candidate.id == request.target;
    });
    if (found == profiles.end())
        return fail ("Unknown file-check target: " + request.target + "\n");
    // Refers to an element of profiles, which therefore has to live until the last report is
    // built.
    const auto& profile = *found;

    // A list that was read successfully holds at least one path, so this is reached when
    // --check-file came without a value and no list was given.
    if (paths.isEmpty())
        return fail ("No input files were supplied.\n");

    juce::Array<juce::File> inputs;
    for (const auto& path : paths)
        inputs.add (resolveCliPath (path));

    // Holds the targets accepted so far; comparing each new one with these covers every pair once.
    juce::Array<juce::File> reports;
    for (const auto& report : request.reports)
    {
        if (! report.has_value())
            continue;
        for (const auto& input : inputs)
            if (isSameFile (*report, input))
                return fail ("A report cannot overwrite an input audio file.\n");
        // The list of inputs is an input too: replacing it would lose the batch.
        if (request.inputList.has_value() && isSameFile (*report, *request.inputList))
            return fail ("A report cannot overwrite the --check-inputs file.\n");
        for (const auto& other : reports)
            if (isSameFile (*report, other))
                return fail ("Two reports cannot be written to the same file: " + report->getFullPathName() +
                             "\n");
        reports.add (*report);
    }

    const auto results = measureAll (inputs);
    // From here on the code is only ever changed to exitError, so a report that was saved cannot
    // hide an earlier failure.
    auto exitCode = exitCodeOf (results, profile);

    // The three reports are always all attempted, whatever failed before.
    const auto jsonText = LoudnessFileCheck::toJsonText (LoudnessFileCheck::json (results, profile)) + "\n";
    // Without --check-json the document goes to standard output. Progress and error messages go to
    // standard error, so a script can parse the output as it is.
    if (const auto& json = request.reports[static_cast<size_t> (Report::Json)]; json.has_value())
    {
        if (! saveReport (*json, [&jsonText] { return jsonText; }))
        {
            printCliText ("Failed to write file-check JSON: " + json->getFullPathName() + "\n", true);
            exitCode = exitError;
        }
    }
    else if (! printCliText (jsonText, false))
    {
        printCliText ("Failed to write file-check JSON: standard output\n", true);
        exitCode = exitError;
    }

    const auto writeOptional = [&] (Report which, const std::function<juce::String()>& buildReport) {
        const auto& target = request.reports[static_cast<size_t> (which)];
        // A report that was not asked for returns here before its text is built, and leaves the
        // exit code alone.
        if (! target.has_value() || saveReport (*target, buildReport))
            return;
        printCliText ("Could not write report: " + target->getFullPathName() + "\n", true);
        exitCode = exitError;
    };
    writeOptional (Report::Csv, [&] { return LoudnessFileCheck::csv (results, profile); });
    writeOptional (Report::Html, [&] { return LoudnessFileCheck::html (results, profile); });
    return exitCode;
}
juce::String LoudnessFileCheckCli::helpText()
{
    juce::String text = "\nFinished-file checks (WAV and FLAC, any channel layout):\n"
                        "  --check-file=<path>    Check a file; repeat for a batch.\n"
                        "  --check-inputs=<path>  Read input paths from a JSON array.\n"
                        "  --check-target=<id>    Select limits (default: measure-only).\n"
                        "  --check-json=<path>    Save JSON; otherwise print to stdout.\n"
                        "  --check-html=<path>    Save a readable HTML report.\n"
                        "  --check-csv=<path>     Save a CSV summary.\n"
                        "  Exit: 0 = complete/within selected limits, 1 = outside or not evaluated,\n"
                        "        2 = invalid input, measurement, or report error.\n"
                        "  Target IDs:";
    // Read from the same source that run searches, so the ids shown are those it accepts.
    for (const auto& profile : LoudnessFileCheck::loadProfiles())
        text << " " << profile.id;
    return text + "\n";
}

bool LoudnessFileCheckCli::writeReport (const juce::ArgumentList& args,
                                        const juce::String& option,
                                        const std::function<juce::String()>& buildReport)
{
    // An absent option counts as success, so callers can treat false as a real write failure. run
    // does not come through here, because its Request already holds resolved paths.
    if (! hasCliOption (args, option))
        return true;

    const auto target = resolveCliPath (getCliOptionValue (args, option));
    if (saveReport (target, buildReport))
        return true;

    printCliText ("Could not write report: " + target.getFullPathName() + "\n", true);
    return false;
}
