// The writing half of the command-line helpers (declared in PluginCliHelpers.h). It sits in its own
// file so that only programs that write command-line output carry the standard-descriptor guard below.

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/PluginFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A standard stream closed by the caller (`>&-`) leaves its number free, and the next file or
// socket the process opens takes it (JUCE's message-queue socket, for one): a report meant for
// standard output would then go there and count as written. Before main runs, each closed
// standard descriptor is held by /dev/null opened read-only, so writing to it fails as writing to
// a closed stream does, and reading gives end of file.
[[maybe_unused]] const bool closedStandardStreamsHeld = [] {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const auto placeholder = ::open ("/dev/null", O_RDONLY); // the lowest free number: fd itself
        if (placeholder >= 0 && placeholder != fd)
        {
            ::dup2 (placeholder, fd);
            ::close (placeholder);
        }
    }
    return true;
}();

std::string withCrLf (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    std::string out;
    out.reserve (utf8.size() + utf8.size() / 16);
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out += '\r';
        out += utf8[i];
    }
    return out;
}

// Writes into an existing device or pipe without creating or renaming anything.
bool writeInPlace (const std::filesystem::path& path, const std::string& bytes)
{
    auto* stream = std::fopen (path.c_str(), "wb");
    if (stream == nullptr)
        return false;
    const auto written = std::fwrite (bytes.data(), 1, bytes.size(), stream);
    const auto flushed = std::fflush (stream) == 0 && ! std::ferror (stream);
    return std::fclose (stream) == 0 && flushed && written == bytes.size();
}

bool writeToStream (std::FILE* stream, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const auto written = std::fwrite (utf8.data(), 1, utf8.size(), stream);
    const auto flushed = std::fflush (stream) == 0;
    return written == utf8.size() && flushed && ! std::ferror (stream);
}
} // namespace

bool replaceFileWithCliText (const juce::File& target, const juce::String& text)
{
    namespace fs = std::filesystem;
    const fs::path path (target.getFullPathName().toStdString());
    std::error_code error;
    const auto type = fs::status (path, error).type(); // follows links

    // A terminal, /dev/null or a pipe (/dev/stdout, process substitution) is written in place:
    // renaming over it would replace the device node or link itself.
    if (type == fs::file_type::character || type == fs::file_type::fifo)
        return writeInPlace (path, withCrLf (text));
    if (type != fs::file_type::regular && type != fs::file_type::not_found)
        return false; // a folder, block device or socket is never replaced

    // A link keeps its place: the replacement takes the place of the file it leads to.
    PluginReplacementFile temporary (target);
    const auto bytes = withCrLf (text);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        if (! out.write (bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The stream's flush drops a short write (a full disk, a file-size limit) without an error: only
    // a temporary file that holds every byte replaces the destination.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (bytes.size()))
        return false;
    // Renames over the destination; the temporary file is removed if that fails.
    return temporary.commit();
}

bool writeCliOutput (const juce::ArgumentList& args,
                     const juce::String& option,
                     const juce::String& label,
                     const juce::String& text)
{
    if (! hasCliOption (args, option))
    {
        if (writeToStream (stdout, text))
            return true;
        printCliText ("Failed to write " + label + ": standard output\n", true);
        return false;
    }

    const auto target = resolveCliPath (getCliOptionValue (args, option));
    (void) target.getParentDirectory().createDirectory();
    if (replaceFileWithCliText (target, text))
        return true;

    printCliText ("Failed to write " + label + ": " + target.getFullPathName() + "\n", true);
    return false;
}

bool printCliText (const juce::String& text, bool toStandardError)
{
    return writeToStream (toStandardError ? stderr : stdout, text);
}
