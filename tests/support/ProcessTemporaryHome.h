#pragma once

// HOME pointed at a folder of the test process's own for the process's whole life. The product keeps its
// global settings file under HOME, and test programs write it (a settings sync, an editor's settings):
// without this, tests wrote into the settings of whoever ran them, and a test that switches a setting
// for its own frames (the render-target depth) changed what another test process, started meanwhile,
// read at its start. Tests that need a home of their own still point HOME elsewhere and back.
//
// The caches stay where they were (XDG_CACHE_HOME is set to the old home's when unset), so the software
// rasteriser's shader cache and fontconfig's cache are still shared among the test processes. The
// folder is removed when the process ends normally.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ProcessTemporaryHome
{
public:
    ProcessTemporaryHome()
    {
        const char* previous = std::getenv ("HOME");
        if (previous != nullptr && *previous != 0 && std::getenv ("XDG_CACHE_HOME") == nullptr)
            setenv ("XDG_CACHE_HOME", (std::string (previous) + "/.cache").c_str(), 1);
        // The settings file follows HOME only while XDG_CONFIG_HOME does not name another folder.
        unsetenv ("XDG_CONFIG_HOME");
        std::string pattern = (std::filesystem::temp_directory_path() / "marivane-test-home-XXXXXX").string();
        if (mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            setenv ("HOME", folder.c_str(), 1);
        }
    }

    ~ProcessTemporaryHome()
    {
        if (! folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    }

    ProcessTemporaryHome (const ProcessTemporaryHome&) = delete;
    ProcessTemporaryHome& operator= (const ProcessTemporaryHome&) = delete;

private:
    std::string folder;
};
