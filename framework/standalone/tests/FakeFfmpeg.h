#pragma once

// A stand-in `ffmpeg` for the capture tests: a scratch folder whose bin/ffmpeg is a shell script of the
// test's choosing, first on PATH while the object lives, with ZEM_TEMP_RUN naming the folder.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

struct FakeFfmpeg
{
    /** Makes "<temp>/<prefix><uuid>/bin/ffmpeg" running `body`: shell lines that find the video file
        in $last (the last argument). */
    FakeFfmpeg (const juce::String& prefix, const juce::String& body)
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile (prefix + juce::Uuid().toString());
        bin = folder.getChildFile ("bin");
        bin.createDirectory();
        const auto script = bin.getChildFile ("ffmpeg");
        script.replaceWithText ("#!/bin/sh\nfor last; do :; done\n" + body, false, false, "\n");
        script.setExecutePermission (true);
        oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
        setenv ("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
        setenv ("ZEM_TEMP_RUN", folder.getFullPathName().toRawUTF8(), 1);
    }

    /** PATH as it was, ZEM_TEMP_RUN unset, the folder removed. */
    ~FakeFfmpeg()
    {
        setenv ("PATH", oldPath.c_str(), 1);
        unsetenv ("ZEM_TEMP_RUN");
        folder.deleteRecursively();
    }

    FakeFfmpeg (const FakeFfmpeg&) = delete;
    FakeFfmpeg& operator= (const FakeFfmpeg&) = delete;

    juce::File folder, bin;
    std::string oldPath;
};
