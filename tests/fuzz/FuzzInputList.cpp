// Fuzz target: the parser of the file-check command line's "--check-inputs" list.

#include "loudness/files/LoudnessFileCheckInputList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> paths;
    const auto error = LoudnessFileCheckInputList::parse (
        std::string_view (reinterpret_cast<const char*> (data), size), paths);
    // A list is either refused with a text or yields at least one path, never both or neither.
    if (error.isEmpty() == paths.empty())
        std::abort();
    return 0;
}
