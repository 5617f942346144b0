#pragma once

// The process's FFTW wisdom as tests see it: its text's lines, sorted (FFTW writes its entries in the order
// of its hash table, which importing again may change), and wisdom of a test's own put into the process, as
// a host or another plug-in would hold some.

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "framework/core/dsp/PluginFftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace fftw_wisdom
{
/** The lines of the process's wisdom of T's precision (float or double), sorted. */
template <typename T>
std::vector<std::string> processWisdomLines()
{
    std::lock_guard lock (pluginFftwPlannerMutex());
    char* text = std::is_same_v<T, float> ? fftwf_export_wisdom_to_string() : fftw_export_wisdom_to_string();
    std::vector<std::string> lines;
    std::istringstream stream (text != nullptr ? text : "");
    std::free (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    std::sort (lines.begin(), lines.end());
    return lines;
}

/** Puts wisdom into the process: a timed plan of 64 points, made and destroyed. */
template <typename T>
void holdWisdomOfOurOwn()
{
    std::lock_guard lock (pluginFftwPlannerMutex());
    PluginAlignedBuffer<T> in (64), out (66);
    if constexpr (std::is_same_v<T, float>)
        fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (
            64, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_MEASURE));
    else
        fftw_destroy_plan (
            fftw_plan_dft_r2c_1d (64, in.data(), reinterpret_cast<fftw_complex*> (out.data()), FFTW_MEASURE));
}
} // namespace fftw_wisdom
