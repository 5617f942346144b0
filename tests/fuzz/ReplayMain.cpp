// Runs a fuzz target over given files and folders (every file inside, not recursing) without
// libFuzzer, so that the seed corpora and the regression fixtures are run by CTest in any build.
// Arguments starting with '-' (libFuzzer options) are ignored. Exits non-zero when a path does not exist.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace
{
bool runFile (const std::filesystem::path& path)
{
    if (path.filename().string().rfind ('.', 0) == 0 || path.extension() == ".md")
        return false;
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);
    int numRun = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path (argv[i]);
        if (argv[i][0] == '-')
            continue;
        if (! std::filesystem::exists (path))
        {
            std::fprintf (stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
        if (std::filesystem::is_directory (path))
        {
            for (const auto& entry : std::filesystem::directory_iterator (path))
                if (entry.is_regular_file())
                    numRun += runFile (entry.path()) ? 1 : 0;
        }
        else
            numRun += runFile (path) ? 1 : 0;
    }
    std::printf ("replayed %d input(s)\n", numRun);
    return 0;
}
