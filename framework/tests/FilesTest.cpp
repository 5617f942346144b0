// The file helpers every writer uses: the same-file test (links, hard links, targets that do not exist
// yet), replacement files that take a target's place only when complete (never a folder's), and the
// leftovers of interrupted writes, removed by a later run when (and only when) their writer is gone.

#include "framework/core/PluginFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** A scratch folder that is also the home (so the records of interrupted writes land in it). */
struct ScratchHome
{
    ScratchHome()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zem-files-" + juce::Uuid().toString());
        folder.getChildFile ("home/.config").createDirectory();
        const char* home = std::getenv ("HOME");
        oldHome = home != nullptr ? home : "";
        setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    }
    ~ScratchHome()
    {
        setenv ("HOME", oldHome.c_str(), 1);
        folder.deleteRecursively();
    }
    ScratchHome (const ScratchHome&) = delete;
    ScratchHome& operator= (const ScratchHome&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    /** The names in `dir` that have the replacement-file form. */
    static juce::StringArray leftoversIn (const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFiles))
            if (PluginReplacementFile::isReplacementName (entry.getFile().getFileName()))
                names.add (entry.getFile().getFileName());
        return names;
    }
    static int numRecords()
    {
        return PluginReplacementFile::getRecordFolder().getNumberOfChildFiles (juce::File::findFiles);
    }

    juce::File folder;
    std::string oldHome;
};

bool symlink (const juce::File& link, const juce::File& target)
{
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** Runs `write` in a child process that then ends at once, as a killed writer does: no destructor runs,
    nothing is cleaned up. */
void inChildThatDies (const std::function<void()>& write)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        write();
        ::_exit (0);
    }
    ASSERT_GT (child, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
}
} // namespace

TEST (PluginFiles, SameFileThroughLinksAndForTargetsNotWrittenYet)
{
    ScratchHome scratch;
    const auto data = scratch.file ("data");
    ASSERT_TRUE (data.createDirectory());
    const auto input = data.getChildFile ("in.wav");
    ASSERT_TRUE (input.replaceWithText ("audio"));
    ASSERT_TRUE (symlink (scratch.file ("link.wav"), input));
    ASSERT_TRUE (symlink (scratch.file ("linked-folder"), data));
    ASSERT_EQ (
        ::link (input.getFullPathName().toRawUTF8(), scratch.file ("hard.wav").getFullPathName().toRawUTF8()),
        0);
    ASSERT_TRUE (scratch.file ("other.wav").replaceWithText ("audio"));

    const struct
    {
        const char* label;
        juce::File a, b;
        bool same;
    } cases[] = {
        { "one path", input, input, true },
        { "dot and dot-dot", input, juce::File (data.getFullPathName() + "/./../data/in.wav"), true },
        { "symbolic link", scratch.file ("link.wav"), input, true },
        { "through a linked folder", scratch.file ("linked-folder/in.wav"), input, true },
        { "hard link", scratch.file ("hard.wav"), input, true },
        { "a new file in a linked folder",
          scratch.file ("linked-folder/new.wav"),
          data.getChildFile ("new.wav"),
          true },
        { "equal content, other file", scratch.file ("other.wav"), input, false },
        { "two new files", data.getChildFile ("a.wav"), data.getChildFile ("b.wav"), false },
        { "a new file beside the input", data.getChildFile ("in.wav.wav"), input, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (isSameFile (c.a, c.b), c.same);
        EXPECT_EQ (isSameFile (c.b, c.a), c.same);
    }
}

TEST (PluginFiles, ReplacementTakesThePlaceOfFilesAndLinksButNeverOfAFolder)
{
    ScratchHome scratch;
    const auto target = scratch.file ("state");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    {
        PluginReplacementFile replacement (target);
        EXPECT_EQ (replacement.getFile().getParentDirectory(), scratch.folder) << "beside its target";
        EXPECT_TRUE (PluginReplacementFile::isReplacementName (replacement.getFile().getFileName()));
        EXPECT_TRUE (replacement.getFile().getFileName().startsWith (".state")) << "hidden";
        ASSERT_TRUE (replacement.getFile().replaceWithText ("new"));
        EXPECT_EQ (target.loadFileAsString(), "old") << "nothing replaced before the commit";
        EXPECT_EQ (ScratchHome::numRecords(), 1) << "the write is on record while it lasts";
        ASSERT_TRUE (replacement.commit());
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    struct stat info
    {
    };
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "the file keeps its permissions";
    EXPECT_EQ (ScratchHome::numRecords(), 0);

    // A link keeps its place; the file it leads to takes the content.
    const auto link = scratch.file ("link");
    ASSERT_TRUE (symlink (link, target));
    {
        PluginReplacementFile replacement (link);
        ASSERT_TRUE (replacement.getFile().replaceWithText ("through the link"));
        ASSERT_TRUE (replacement.commit());
    }
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "through the link");

    // A folder, empty or not (a rename would take an empty one's place), and a replacement never
    // written: refused, the target as it was, nothing left behind.
    const auto empty = scratch.file ("empty-folder");
    const auto full = scratch.file ("full-folder");
    ASSERT_TRUE (empty.createDirectory());
    ASSERT_TRUE (full.createDirectory());
    ASSERT_TRUE (full.getChildFile ("keep").replaceWithText ("kept"));
    for (const auto& folder : { empty, full })
    {
        SCOPED_TRACE (folder.getFileName());
        EXPECT_EQ (PluginReplacementFile::checkTarget (folder), "a folder");
        PluginReplacementFile replacement (folder);
        ASSERT_TRUE (replacement.getFile().replaceWithText ("x"));
        juce::String error;
        EXPECT_FALSE (replacement.commit (&error));
        EXPECT_TRUE (error.contains ("a folder")) << error;
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_TRUE (full.getChildFile ("keep").existsAsFile());
    {
        PluginReplacementFile unwritten (scratch.file ("never"));
        EXPECT_FALSE (unwritten.commit());
        PluginReplacementFile dropped (scratch.file ("dropped"));
        ASSERT_TRUE (dropped.getFile().replaceWithText ("x"));
    }
    EXPECT_TRUE (ScratchHome::leftoversIn (scratch.folder).isEmpty());
    EXPECT_FALSE (scratch.file ("never").exists());
    EXPECT_FALSE (scratch.file ("dropped").exists());
    EXPECT_EQ (ScratchHome::numRecords(), 0);
}

TEST (PluginFiles, ALaterRunRemovesWhatAnInterruptedWriteLeftAndNothingElse)
{
    ScratchHome scratch;
    const auto elsewhere = scratch.file ("elsewhere");
    const auto beside = scratch.file ("beside");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (beside.createDirectory());

    // This process sweeps once, before its first replacement file; its children inherit that, so the
    // second child below does not sweep away the first child's leftover.
    {
        PluginReplacementFile first (scratch.file ("first"));
    }

    // Two writers killed mid-write: their files and records stay behind.
    for (const auto& folder : { elsewhere, beside })
        inChildThatDies ([folder] {
            PluginReplacementFile replacement (folder.getChildFile ("p"));
            (void) replacement.getFile().replaceWithText ("half a state");
            std::quick_exit (0); // no destructor: as if killed
        });
    ASSERT_EQ (ScratchHome::leftoversIn (elsewhere).size(), 1);
    ASSERT_EQ (ScratchHome::leftoversIn (beside).size(), 1);
    ASSERT_EQ (ScratchHome::numRecords(), 2);

    // The next start of the program: the records lead to both leftovers, wherever they lie.
    EXPECT_EQ (PluginReplacementFile::sweepInterruptedWrites(), 2);
    EXPECT_TRUE (ScratchHome::leftoversIn (elsewhere).isEmpty());
    EXPECT_TRUE (ScratchHome::leftoversIn (beside).isEmpty());
    EXPECT_EQ (ScratchHome::numRecords(), 0);

    // What must stay: a live writer's file (this process), a file of another machine's writer, and
    // names that only look alike.
    PluginReplacementFile live (elsewhere.getChildFile ("q"));
    ASSERT_TRUE (live.getFile().replaceWithText ("being written"));
    const auto owner = PluginReplacementFile::getOwnerText();
    const auto otherHost = ".p.zem-partial-" + juce::String (owner.startsWith ("0") ? "1" : "0") +
                           owner.substring (1) + "-0123abcd";
    const juce::StringArray keptNames { otherHost,
                                        "p.zem-partial-" + owner + "-0123abcd", // not hidden
                                        ".p.zem-partial-1-2-3-4",
                                        ".p_temp1234abcd",
                                        ".p.zem-partial-" + owner };
    for (const auto& name : keptNames)
        ASSERT_TRUE (elsewhere.getChildFile (name).replaceWithText ("someone else's"));
    EXPECT_EQ (PluginReplacementFile::sweepInterruptedWrites(), 0);
    EXPECT_EQ (PluginReplacementFile::removeLeftovers (elsewhere), 0);
    auto left = ScratchHome::leftoversIn (elsewhere);
    left.sort (false);
    juce::StringArray expected { live.getFile().getFileName(), otherHost };
    expected.sort (false);
    EXPECT_EQ (left, expected);
    for (const auto& name : keptNames)
        EXPECT_TRUE (elsewhere.getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (ScratchHome::numRecords(), 1) << "the live writer's record stays";

    // Without its record (a home that could not be written), the next write beside it finds it.
    inChildThatDies ([beside] {
        PluginReplacementFile replacement (beside.getChildFile ("t.wav"));
        (void) replacement.getFile().replaceWithText ("half an output");
        std::quick_exit (0);
    });
    ASSERT_EQ (ScratchHome::leftoversIn (beside).size(), 1);
    PluginReplacementFile::getRecordFolder().deleteRecursively();
    {
        PluginReplacementFile next (beside.getChildFile ("t.wav"));
        EXPECT_TRUE (ScratchHome::leftoversIn (beside).isEmpty());
        ASSERT_TRUE (next.getFile().replaceWithText ("complete"));
        ASSERT_TRUE (next.commit());
    }
    EXPECT_EQ (beside.getChildFile ("t.wav").loadFileAsString(), "complete");
    EXPECT_TRUE (live.getFile().existsAsFile()) << "a live writer's file is never taken";
}

} // namespace MARIVANE_UNITY_ID
