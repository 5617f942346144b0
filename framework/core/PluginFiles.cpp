#include "framework/core/PluginFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PluginFilesDetail
{
constexpr const char* partialMarker = ".zem-partial-";
constexpr const char* recordFolderName = "ZEM Marivane.partial";
/** A record holds one path; anything longer is not one of ours. */
constexpr juce::int64 maximumRecordBytes = 8192;
/** Room left for the marker and owner in a file name (255 bytes on the common file systems). */
constexpr int maximumStemCharacters = 150;

/** The file's path with every symbolic link resolved (as far as the path exists). */
juce::String canonicalPath (const juce::File& file)
{
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? file.getFullPathName() : juce::String (canonical.string());
}

std::string hex8 (std::uint32_t value)
{
    char text[9];
    std::snprintf (text, sizeof (text), "%08x", value);
    return text;
}

/** FNV-1a of the host name: tells this machine's leftovers from another's in a shared folder. */
std::string hostId()
{
    char name[256] = {};
    if (::gethostname (name, sizeof (name) - 1) != 0)
        std::strcpy (name, "unknown");
    std::uint32_t hash = 2166136261u;
    for (const char* c = name; *c != 0; ++c)
        hash = (hash ^ (std::uint8_t) *c) * 16777619u;
    return hex8 (hash);
}

/** The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); -1 when the
    process does not exist or procfs cannot be read. */
long long processStartTicks (long long pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! stat || ! std::getline (stat, line))
        return -1;
    // The command name (field 2) may hold blanks and parentheses: the fields after it follow the last ')'.
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields (line.substr (close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return std::strtoll (field.c_str(), nullptr, 10);
    return -1;
}

/** Read anew at every call (a replacement file is made rarely): a forked child is its own owner. */
std::string ownerText()
{
    // Without procfs the start time reads 0 (and owners are then asked after by process id alone).
    const auto pid = (long long) ::getpid();
    return hostId() + "-" + std::to_string (pid) + "-" +
           std::to_string (std::max (0LL, processStartTicks (pid)));
}

std::string randomId()
{
    static std::atomic<std::uint32_t> counter { 0 };
    static const std::uint32_t seed = [] {
        std::random_device device;
        return (std::uint32_t) device();
    }();
    // The counter keeps two replacement files of one process apart; the seed those of two processes.
    return hex8 ((seed ^ (std::uint32_t)::getpid()) * 2654435761u + counter.fetch_add (1) * 40503u);
}

bool isHexText (const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly ("0123456789abcdef");
}

bool isDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 20 && text.containsOnly ("0123456789");
}

/** Splits "host-pid-start-random" into the owner ("host-pid-start") and the random part; false when
    the text does not have that form. */
bool splitOwnedId (const juce::String& text, juce::String& owner, juce::String& random)
{
    juce::StringArray parts;
    parts.addTokens (text, "-", "");
    if (parts.size() != 4 || ! isHexText (parts[0], 8) || ! isDigits (parts[1]) || ! isDigits (parts[2]) ||
        ! isHexText (parts[3], 8))
        return false;
    owner = parts[0] + "-" + parts[1] + "-" + parts[2];
    random = parts[3];
    return true;
}

/** The owned id of a replacement name ("host-pid-start-random"), or empty text. */
juce::String ownedIdOf (const juce::String& fileName)
{
    if (! fileName.startsWithChar ('.'))
        return {};
    const auto marker = fileName.lastIndexOf (partialMarker);
    if (marker <= 0)
        return {};
    const auto id = fileName.substring (marker + (int) std::strlen (partialMarker));
    juce::String owner, random;
    return splitOwnedId (id, owner, random) ? id : juce::String();
}

bool syncToDisk (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

void sweepOncePerProcess()
{
    static std::once_flag once;
    std::call_once (once, [] { (void) PluginReplacementFile::sweepInterruptedWrites(); });
}
} // namespace PluginFilesDetail

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b || PluginFilesDetail::canonicalPath (a) == PluginFilesDetail::canonicalPath (b))
        return true;

    struct stat statA
    {
    }, statB {};
    return ::stat (a.getFullPathName().toRawUTF8(), &statA) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0 && statA.st_dev == statB.st_dev &&
           statA.st_ino == statB.st_ino;
}

//==============================================================================
PluginReplacementFile::PluginReplacementFile (const juce::File& targetToReplace)
    : target (targetToReplace),
      destination (targetToReplace)
{
    namespace Detail = PluginFilesDetail;
    // A link keeps its place: the new content replaces the file it leads to.
    std::error_code error;
    const std::filesystem::path path (target.getFullPathName().toStdString());
    if (std::filesystem::is_symlink (std::filesystem::symlink_status (path, error)))
        if (const auto resolved = std::filesystem::weakly_canonical (path, error); ! error)
            destination = juce::File (juce::String::fromUTF8 (resolved.c_str()));

    Detail::sweepOncePerProcess();
    const auto folder = destination.getParentDirectory();
    (void) removeLeftovers (folder);

    const auto id = juce::String (Detail::ownerText()) + "-" + Detail::randomId();
    file = folder.getChildFile ("." + destination.getFileName().substring (0, Detail::maximumStemCharacters) +
                                Detail::partialMarker + id);

    // The record lets a later run find this file wherever it lies, should this process never finish it.
    const auto records = getRecordFolder();
    if (records.isDirectory() || records.createDirectory().wasOk())
    {
        // Written in place (a replacement of its own would leave a leftover of its own).
        record = records.getChildFile (id);
        std::ofstream out (record.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out << file.getFullPathName().toStdString();
        out.close();
        if (! out)
        {
            (void) record.deleteFile();
            record = juce::File();
        }
    }
}

PluginReplacementFile::~PluginReplacementFile()
{
    if (! committed)
        discard();
}

void PluginReplacementFile::discard()
{
    if (file.exists())
        (void) file.deleteFile();
    if (record != juce::File())
        (void) record.deleteFile();
}

bool PluginReplacementFile::commit (juce::String* error)
{
    const auto fail = [this, error] (const juce::String& reason) {
        if (error != nullptr)
            *error = reason;
        discard();
        return false;
    };
    if (committed)
        return fail ("The replacement was already committed: " + destination.getFullPathName());
    if (! file.existsAsFile())
        return fail ("Nothing was written for " + destination.getFullPathName());
    if (const auto problem = checkTarget (destination); problem.isNotEmpty())
        return fail ("Refusing to replace " + problem + ": " + destination.getFullPathName());
    if (! PluginFilesDetail::syncToDisk (file))
        return fail ("Cannot write " + destination.getFullPathName() + " to the disk");

    struct stat existing
    {
    };
    if (::stat (destination.getFullPathName().toRawUTF8(), &existing) == 0)
        (void) ::chmod (file.getFullPathName().toRawUTF8(), existing.st_mode & 07777);

    if (::rename (file.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return fail ("Cannot replace " + destination.getFullPathName() + ": " +
                     juce::String (std::strerror (errno)));
    committed = true;
    if (record != juce::File())
        (void) record.deleteFile();
    return true;
}

juce::String PluginReplacementFile::checkTarget (const juce::File& targetToCheck)
{
    std::error_code error;
    const auto type = std::filesystem::status (targetToCheck.getFullPathName().toStdString(), error)
                          .type(); // follows links
    if (type == std::filesystem::file_type::directory)
        return "a folder";
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found)
        return "something other than a file";
    return {};
}

bool PluginReplacementFile::isReplacementName (const juce::String& fileName)
{
    return PluginFilesDetail::ownedIdOf (fileName).isNotEmpty();
}

juce::String PluginReplacementFile::getOwnerText()
{
    return PluginFilesDetail::ownerText();
}

bool PluginReplacementFile::isOwnerRunning (const juce::String& owner)
{
    juce::StringArray parts;
    parts.addTokens (owner, "-", "");
    if (parts.size() != 3)
        return true; // not a form we wrote: never ours to judge
    if (parts[0] != juce::String (PluginFilesDetail::hostId()))
        return true; // another machine's process: it may well run
    const auto pid = parts[1].getLargeIntValue();
    if (pid <= 0)
        return true;
    const auto ours = PluginFilesDetail::processStartTicks ((long long) ::getpid());
    if (ours < 0)
        // Without procfs only the process id can be asked after.
        return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
    const auto start = PluginFilesDetail::processStartTicks (pid);
    // A process id now held by a process started at another time is a new owner: the old one is gone.
    return start >= 0 && juce::String (start) == parts[2];
}

int PluginReplacementFile::removeLeftovers (const juce::File& folder)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
    {
        const auto id = PluginFilesDetail::ownedIdOf (entry.getFile().getFileName());
        juce::String owner, random;
        if (id.isEmpty() || ! PluginFilesDetail::splitOwnedId (id, owner, random) || isOwnerRunning (owner))
            continue;
        if (entry.getFile().deleteFile())
            ++removed;
    }
    return removed;
}

int PluginReplacementFile::sweepInterruptedWrites()
{
    const auto records = getRecordFolder();
    if (! records.isDirectory())
        return 0;
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (records, false, "*", juce::File::findFiles))
    {
        const auto recordFile = entry.getFile();
        juce::String owner, random;
        if (! PluginFilesDetail::splitOwnedId (recordFile.getFileName(), owner, random) ||
            isOwnerRunning (owner))
            continue;
        if (recordFile.getSize() <= PluginFilesDetail::maximumRecordBytes)
        {
            const auto path = recordFile.loadFileAsString().trim();
            // Only the file of exactly this record's name is ever removed.
            if (juce::File::isAbsolutePath (path))
            {
                const juce::File leftover (path);
                if (leftover.getFileName().startsWithChar ('.') &&
                    leftover.getFileName().endsWith (PluginFilesDetail::partialMarker +
                                                     recordFile.getFileName()) &&
                    leftover.existsAsFile() && leftover.deleteFile())
                    ++removed;
            }
        }
        (void) recordFile.deleteFile();
    }
    return removed;
}

juce::File PluginReplacementFile::getRecordFolder()
{
    return juce::File ("~/.config").getChildFile (PluginFilesDetail::recordFolderName);
}
