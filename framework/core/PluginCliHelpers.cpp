#include "framework/core/PluginCliHelpers.h"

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

bool isOption (const juce::String& argument, const juce::String& option)
{
    return argument == option || argument.startsWith (option + "=");
}

juce::String optionValue (const juce::String& argument)
{
    return argument.fromFirstOccurrenceOf ("=", false, false);
}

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

bool hasCliOption (const juce::ArgumentList& args, const juce::String& option)
{
    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            return true;
    return false;
}

juce::String getCliOptionValue (const juce::ArgumentList& args, const juce::String& option)
{
    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            return optionValue (argument.text);
    return {};
}

juce::File resolveCliPath (const juce::String& path)
{
    // getChildFile keeps paths starting with "/" or "~" as they are and resolves the rest.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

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

    // A link keeps its place: the new content replaces the file it leads to.
    auto destination = target;
    if (fs::is_symlink (fs::symlink_status (path, error)))
        if (const auto resolved = fs::weakly_canonical (path, error); ! error)
            destination = juce::File (juce::String::fromUTF8 (resolved.c_str()));

    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        const auto bytes = withCrLf (text);
        if (! out.write (bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // Renames over the destination; the temporary file is removed if that fails.
    return temporary.overwriteTargetFileWithTemporary();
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

juce::StringArray
collectCliPaths (const juce::ArgumentList& args, const juce::String& option, const juce::String& listOption)
{
    juce::StringArray paths;
    const auto addPath = [&paths] (const juce::String& path) {
        if (path.isNotEmpty() && ! paths.contains (path))
            paths.add (path);
    };

    for (const auto& argument : args.arguments)
        if (isOption (argument.text, option))
            addPath (optionValue (argument.text));

    if (hasCliOption (args, listOption))
    {
        const auto listFile = resolveCliPath (getCliOptionValue (args, listOption));
        juce::var list;
        if (! listFile.existsAsFile() || juce::JSON::parse (listFile.loadFileAsString(), list).failed())
            return paths;

        if (const auto* array = list.getArray())
        {
            for (const auto& entry : *array)
                if (entry.isString())
                    addPath (entry.toString());
        }
        else if (auto* object = list.getDynamicObject())
        {
            for (const auto& property : object->getProperties())
                addPath (property.name.toString());
        }
    }
    return paths;
}
