#pragma once

// File helpers of every writer that must never destroy a user's file: the one test of whether two
// paths name the same file, and the replacement file that new content is written to before it takes
// the target's place.
//
// A replacement file lies beside its target (so the final step is a rename within one folder) under
// a hidden name that carries its owner: "." + target name + ".zem-partial-" + host + "-" + process id
// + "-" + process start time + "-" + random. A write that is interrupted (the process killed, the
// machine off) leaves it behind; the owner in its name tells a later run that nobody writes it any
// more. Two sweeps remove such leftovers, and only those: names of this exact form whose owner runs on
// this machine and no longer lives (its process id is gone, or now belongs to a process started at
// another time):
// - every new replacement file sweeps the folder it is created in (a later write of the same target,
//   or of any target beside it, finds what an earlier one left);
// - every replacement file is also noted in a small record in the user's configuration folder while
//   it exists, and `sweepInterruptedWrites` (run when the standalone program starts, and once per
//   process before the first replacement file) removes the leftovers those records name, wherever
//   they lie.
// Threads: [any]; a replacement file object is used by one thread at a time.

#include <juce_core/juce_core.h>

/** [any] Whether two paths name one file: the same full path, the same path once symbolic links are
    resolved (as far as the path exists, so a target that does not exist yet is compared by where it
    would be), or the same existing file under two names (a hard link; same device and inode). */
[[nodiscard]] bool isSameFile (const juce::File& a, const juce::File& b);

class PluginReplacementFile
{
public:
    /** Prepares a replacement for `target` (nothing is created yet: the caller writes getFile). When
        the target is a symbolic link, the file it leads to is replaced and the link keeps its place. */
    explicit PluginReplacementFile (const juce::File& target);
    /** Removes the replacement file unless it was committed. */
    ~PluginReplacementFile();

    PluginReplacementFile (const PluginReplacementFile&) = delete;
    PluginReplacementFile& operator= (const PluginReplacementFile&) = delete;

    /** The file to write the new content to. */
    [[nodiscard]] const juce::File& getFile() const noexcept { return file; }
    /** The target as given. */
    [[nodiscard]] const juce::File& getTargetFile() const noexcept { return target; }
    /** The file that commit replaces (the target, or where its link leads). */
    [[nodiscard]] const juce::File& getDestination() const noexcept { return destination; }

    /** Flushes the written file to the disk and renames it over the destination, which keeps its
        permissions. False, with the reason in `error` when given, when the file was not written or
        the destination is a folder or a device (never replaced) or the rename fails; the destination
        is then unchanged and the replacement file removed. */
    [[nodiscard]] bool commit (juce::String* error = nullptr);
    /** Removes the replacement file (the destination stays as it was). */
    void discard();

    /** Why `target` cannot be replaced by a file (it is a folder, a device, a pipe or a socket), or an
        empty text. */
    [[nodiscard]] static juce::String checkTarget (const juce::File& target);

    /** True for a name of the replacement-file form (see the file comment). */
    [[nodiscard]] static bool isReplacementName (const juce::String& fileName);

    /** Removes the replacement files in `folder` whose owners no longer run; returns how many. */
    static int removeLeftovers (const juce::File& folder);

    /** Removes the replacement files that the records of interrupted writes name (and those records);
        returns how many files were removed. */
    static int sweepInterruptedWrites();

    /** The folder of the records (below "~/.config"). */
    [[nodiscard]] static juce::File getRecordFolder();

    /** This process's owner text as it appears in replacement names. */
    [[nodiscard]] static juce::String getOwnerText();

    /** Whether the owner text of a replacement name still runs (on another machine: always true). */
    [[nodiscard]] static bool isOwnerRunning (const juce::String& ownerText);

private:
    juce::File target, destination, file, record;
    bool committed = false;
};
