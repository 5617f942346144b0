// Command-line helpers: option values, path collection and report writing.

#include "framework/core/PluginCliHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** A folder under the system's temporary directory for one test, removed afterwards. */
/** A folder of this test's own: created atomically under a unique name, so test processes running
    side by side never share one. */
struct TemporaryFolder
{
    // Filled in while the object is constructed, so the folder exists before a test asks for its
    // first file.
    juce::File folder = create();
    static juce::File create()
    {
        // mkdtemp writes the unique name over the six X characters, so it needs a modifiable
        // buffer. A juce::String does not offer one, hence the std::string.
        auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() +
                        "/marivane-cli-XXXXXX")
                           .toStdString();
        // The condition runs first, so the juce::File is built from the name already filled in. If
        // the folder cannot be created, the result is an empty File.
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
    }
    // Also runs when a failed ASSERT leaves the test early. Symbolic links inside the folder are
    // not followed, so what they point to stays.
    ~TemporaryFolder() { folder.deleteRecursively(); }
    // Only builds the path. The name may hold subfolders, and nothing is created on disk.
    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }
};

juce::ArgumentList argumentsOf (const juce::StringArray& arguments)
{
    return juce::ArgumentList ("zem-marivane", arguments);
}

// Returns the file's content with its line endings as stored, so tests can tell CR LF from LF. A
// failed read is recorded as a test failure and gives an empty string; ASSERT cannot be used here
// because the function returns a value.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data));
    // The length is passed because the loaded block has no terminating zero.
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()),
                                   static_cast<int> (data.getSize()));
}
} // namespace

TEST (PluginCliHelpers, OptionsMatchByNameOrNameWithValue)
{
    // The first argument only begins like "--check-file" and must not be taken for it; its value
    // would be "1".
    const auto args =
        argumentsOf ({ "--check-filex=1", "--check-file", "--check-file=a=b", "--check-json=" });
    EXPECT_TRUE (hasCliOption (args, "--check-file"));
    EXPECT_EQ (getCliOptionValue (args, "--check-file"), ""); // the first occurrence is the bare form
    // An option with nothing after the equals sign still counts as present.
    EXPECT_TRUE (hasCliOption (args, "--check-json"));
    EXPECT_FALSE (hasCliOption (args, "--check-csv"));
    // A mere prefix of the given options does not match.
    EXPECT_FALSE (hasCliOption (args, "--check"));
    // The value starts after the first equals sign, and later ones belong to it.
    EXPECT_EQ (getCliOptionValue (argumentsOf ({ "--check-file=a=b" }), "--check-file"), "a=b");

    // An absolute path stays as it is, a relative one starts at the working directory, and a
    // leading tilde is left for juce::File to expand.
    EXPECT_EQ (resolveCliPath ("/abs/x.wav").getFullPathName(), "/abs/x.wav");
    EXPECT_EQ (resolveCliPath ("rel/x.wav"),
               juce::File::getCurrentWorkingDirectory().getChildFile ("rel/x.wav"));
    EXPECT_EQ (resolveCliPath ("~/x.wav"), juce::File ("~/x.wav"));
}

TEST (PluginCliHelpers, WrittenFilesUseCrLfAndReplaceTheTargetOnlyWhenComplete)
{
    TemporaryFolder temp;
    // Neither "new" nor "new/folder" exists yet, so the write has to create both.
    const auto target = temp.getFile ("new/folder/report.json");
    const auto args = argumentsOf ({ "--check-json=" + target.getFullPathName() });

    // The text mixes a bare LF with a CR LF. Both must end up as one CR LF, without a second CR
    // where there was one already.
    ASSERT_TRUE (writeCliOutput (
        args, "--check-json", "file-check JSON", juce::String::fromUTF8 ("{\n\"a\": \"\xc3\xa9\"\r\n}")));
    EXPECT_EQ (bytesOf (target), juce::String::fromUTF8 ("{\r\n\"a\": \"\xc3\xa9\"\r\n}"));

    // The new content is shorter, 8 bytes after 15, so anything left of the old report would show
    // at the end.
    ASSERT_TRUE (writeCliOutput (args, "--check-json", "file-check JSON", "second\n"));
    EXPECT_EQ (bytesOf (target), "second\r\n");
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories |
                                                                  juce::File::ignoreHiddenFiles),
               1);
    // Unlike the count above, this one includes hidden files, so a temporary file with a leading
    // dot would be noticed too.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file may be left behind";

    // A folder in the target's place cannot be replaced; nothing is left beside it.
    const auto folderTarget = temp.getFile ("taken");
    ASSERT_TRUE (folderTarget.createDirectory().wasOk());
    EXPECT_FALSE (replaceFileWithCliText (folderTarget, "x"));
    EXPECT_TRUE (folderTarget.isDirectory());
    // The two entries are "new" and "taken"; the count does not go into subfolders.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // A file in place of the parent folder makes the write fail and keeps that file intact.
    const auto blocker = temp.getFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("keep"));
    // The report's parent is a regular file, so the folder for it cannot be made.
    EXPECT_FALSE (
        writeCliOutput (argumentsOf ({ "--check-json=" + blocker.getChildFile ("r.json").getFullPathName() }),
                        "--check-json",
                        "file-check JSON",
                        "x"));
    EXPECT_EQ (blocker.loadFileAsString(), "keep");
}

TEST (PluginCliHelpers, LinksAreFollowedAndDevicesOrPipesWrittenInPlace)
{
    namespace fs = std::filesystem;
    TemporaryFolder temp;
    const auto pathOf = [] (const juce::File& file) {
        return fs::path (file.getFullPathName().toStdString());
    };

    // A link to a regular file stays a link; the file it leads to gets the new content.
    const auto real = temp.getFile ("real.csv");
    ASSERT_TRUE (real.replaceWithText ("old"));
    const auto link = temp.getFile ("link.csv");
    fs::create_symlink (pathOf (real), pathOf (link));
    ASSERT_TRUE (replaceFileWithCliText (link, "new\n"));
    // Renaming a finished file over the link itself would turn it into a regular file and leave
    // "old" in the real one.
    EXPECT_TRUE (fs::is_symlink (pathOf (link)));
    EXPECT_EQ (bytesOf (real), "new\r\n");

    // A link to the null device must not be replaced by a regular file (as root, renaming over
    // /dev/null itself would break the system).
    const auto nullLink = temp.getFile ("null.json");
    fs::create_symlink ("/dev/null", pathOf (nullLink));
    EXPECT_TRUE (replaceFileWithCliText (nullLink, "{}\n"));
    EXPECT_TRUE (fs::is_symlink (pathOf (nullLink)));
    EXPECT_TRUE (fs::is_character_file ("/dev/null"));

    // A named pipe receives the text; the reader is opened first (non-blocking) so the write
    // cannot wait for one.
    const auto fifo = temp.getFile ("pipe.csv");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    // The six bytes fit into the pipe's buffer, so the write ends although nobody has read yet.
    EXPECT_TRUE (replaceFileWithCliText (fifo, "a\nb\n"));
    char received[64] = {};
    // One byte of the zeroed buffer is left over as a terminator.
    const auto numRead = ::read (reader, received, sizeof (received) - 1);
    ::close (reader);
    // A failed read gives -1, which would become a huge length as size_t, so it is raised to 0
    // first.
    EXPECT_EQ (juce::String (received, static_cast<size_t> (std::max<ssize_t> (numRead, 0))), "a\r\nb\r\n");
    EXPECT_TRUE (fs::is_fifo (pathOf (fifo)));

    // A loop of links is refused; nothing is created beside it.
    const auto loop = temp.getFile ("loop.csv");
    // The link points to itself, so following it never reaches a file.
    fs::create_symlink (pathOf (loop), pathOf (loop));
    EXPECT_FALSE (replaceFileWithCliText (loop, "x"));
    // The five entries are real.csv, link.csv, null.json, pipe.csv and loop.csv.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);
}

TEST (PluginCliHelpers, CollectPathsFromOptionsAndListFile)
{
    TemporaryFolder temp;
    struct Case
    {
        const char* name;
        const char* listText;
        juce::StringArray options;
        juce::StringArray expected;
    };
    // Paths from options come before those from the list, and a repeated path keeps its first
    // place. The comparison respects case, so "/a.wav" and "/A.wav" both stay. List entries that
    // are not strings are skipped, and an object contributes its property names whatever their
    // values.
    const Case cases[] = {
        { "array with a number between strings",
          R"(["/b.wav", 3, "/c.wav"])",
          { "--in=/a.wav" },
          { "/a.wav", "/b.wav", "/c.wav" } },
        { "duplicates between options and list",
          R"(["/a.wav", "/A.wav"])",
          { "--in=/a.wav", "--in=/a.wav" },
          { "/a.wav", "/A.wav" } },
        { "object: property names in order", R"({"/z.wav": 1, "/y.wav": null})", {}, { "/z.wav", "/y.wav" } },
        { "bare and empty options add nothing", R"([])", { "--in", "--in=", "--in=/x.wav" }, { "/x.wav" } },
        { "not JSON adds nothing", "[\"/a.wav\",", { "--in=/q.wav" }, { "/q.wav" } },
        { "scalar top level adds nothing", "\"/a.wav\"", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto list = temp.getFile ("list.json");
        ASSERT_TRUE (list.replaceWithText (c.listText));
        auto arguments = c.options;
        arguments.add ("--in-list=" + list.getFullPathName());
        // Starts non-empty to prove that a successful call clears it. Content that is not JSON
        // also counts as success, since only a list that cannot be read is an error.
        juce::String error = "stale";
        EXPECT_EQ (collectCliPaths (argumentsOf (arguments), "--in", "--in-list", error), c.expected);
        EXPECT_TRUE (error.isEmpty()) << error;
    }
}

TEST (PluginCliHelpers, CollectPathsReportsAMissingOrUnreadableList)
{
    TemporaryFolder temp;
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end, before the temporary folder is deleted.
    const juce::File cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (temp.folder.setAsCurrentWorkingDirectory());

    juce::String error;
    auto paths = collectCliPaths (
        argumentsOf ({ "--in=/a.wav", "--in-list=missing.json" }), "--in", "--in-list", error);
    // The paths given as options are returned even though the list could not be read.
    EXPECT_EQ (paths, juce::StringArray ({ "/a.wav" }));
    // The message names the option and the full path, although the argument was relative.
    EXPECT_EQ (error, "Failed to read --in-list list: " + temp.getFile ("missing.json").getFullPathName());

    // A folder exists but cannot be read as a list, and gives the same message as a missing file.
    paths = collectCliPaths (
        argumentsOf ({ "--in-list=" + temp.folder.getFullPathName() }), "--in", "--in-list", error);
    EXPECT_TRUE (paths.isEmpty());
    EXPECT_EQ (error, "Failed to read --in-list list: " + temp.folder.getFullPathName());

    // A relative list path is read from the working directory.
    ASSERT_TRUE (temp.getFile ("rel.json").replaceWithText (R"(["x.wav"])"));
    paths = collectCliPaths (argumentsOf ({ "--in-list=rel.json" }), "--in", "--in-list", error);
    // Only the path of the list is resolved; the entry in it comes back as written.
    EXPECT_EQ (paths, juce::StringArray ({ "x.wav" }));
    EXPECT_TRUE (error.isEmpty());

    // Root can read a file whatever its permission bits, so the locked file would prove nothing
    // there.
    if (::geteuid() != 0)
    {
        const auto locked = temp.getFile ("locked.json");
        ASSERT_TRUE (locked.replaceWithText (R"(["/a.wav"])"));
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
        paths = collectCliPaths (argumentsOf ({ "--in-list=locked.json" }), "--in", "--in-list", error);
        EXPECT_TRUE (paths.isEmpty());
        EXPECT_EQ (error, "Failed to read --in-list list: " + locked.getFullPathName());
    }
    cwd.setAsCurrentWorkingDirectory();
}
} // namespace MARIVANE_UNITY_ID
