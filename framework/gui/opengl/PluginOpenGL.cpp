/*
 * Decides whether the current OpenGL context can run the renderer. checkCapabilities gathers the
 * facts from the context and hands them to evaluateCapabilities, which makes the decision without
 * calling OpenGL and so works on given values too. The process-wide software paint mutex is also
 * defined here.
 */
#include "framework/gui/opengl/PluginOpenGL.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace
{
using namespace juce::gl;

/** A loaded entry point of JUCE's GL table (its pointers are null until the context loads them). */
template <typename Function>
bool loaded (const Function& function) noexcept
{
    return function != nullptr;
}

// This list only supplies the names; areRequiredEntryPointsLoaded tests the pointers one by one,
// so an entry point added or removed here must be changed there too.
constexpr std::array<const char*, 17> requiredNames { "glUseProgram",
                                                      "glActiveTexture",
                                                      "glBindFramebuffer",
                                                      "glGenFramebuffers",
                                                      "glFramebufferTexture2D",
                                                      "glDeleteFramebuffers",
                                                      "glGenBuffers",
                                                      "glDeleteBuffers",
                                                      "glBindBuffer",
                                                      "glBufferData",
                                                      "glBufferSubData",
                                                      "glVertexAttribPointer",
                                                      "glEnableVertexAttribArray",
                                                      "glDisableVertexAttribArray",
                                                      "glGenVertexArrays",
                                                      "glBindVertexArray",
                                                      "glDeleteVertexArrays" };
} // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it.
std::span<const char* const> PluginOpenGL::getRequiredEntryPointNames() noexcept
{
    return { requiredNames.data(), requiredNames.size() };
}

float PluginOpenGL::parseVersionTimes10 (const char* versionString) noexcept
{
    if (versionString == nullptr)
        return 0.0f;
    char* end = nullptr;
    // strtod stops at the first character that does not continue the number, so "2.1.0" is read as
    // 2.1.
    const double version = std::strtod (versionString, &end);
    // An unmoved end means no number was found. strtod also accepts "inf" and "nan", which the
    // finite check turns into 0.
    if (end == versionString || ! std::isfinite (version))
        return 0.0f;
    // Rounding removes the binary error of a value such as 2.1, so it becomes exactly 21 and
    // passes the minimum of 21.
    return (float) std::round (version * 10.0);
}

bool PluginOpenGL::evaluateCapabilities (const char* versionString,
                                         bool entryPointsLoaded,
                                         int maxTextureSizeQueried,
                                         float& versionTimes10,
                                         int& maxTextureSize) noexcept
{
    // Stored before the checks, so a caller that gets false can still see the version: "2.0 ..."
    // leaves 20.
    versionTimes10 = parseVersionTimes10 (versionString);
    if (versionString == nullptr || versionTimes10 < (float) minimumVersionTimes10 || ! entryPointsLoaded)
        return false;
    maxTextureSize = maxTextureSizeQueried;
    return true;
}

bool PluginOpenGL::areRequiredEntryPointsLoaded() noexcept
{
    // The same entry points, in the order of requiredNames.
    return loaded (glUseProgram) && loaded (glActiveTexture) && loaded (glBindFramebuffer) &&
           loaded (glGenFramebuffers) && loaded (glFramebufferTexture2D) && loaded (glDeleteFramebuffers) &&
           loaded (glGenBuffers) && loaded (glDeleteBuffers) && loaded (glBindBuffer) &&
           loaded (glBufferData) && loaded (glBufferSubData) && loaded (glVertexAttribPointer) &&
           loaded (glEnableVertexAttribArray) && loaded (glDisableVertexAttribArray) &&
           loaded (glGenVertexArrays) && loaded (glBindVertexArray) && loaded (glDeleteVertexArrays);
}

bool PluginOpenGL::checkCapabilities (float& versionTimes10, int& maxTextureSize)
{
    const auto* version = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    if (version == nullptr)
    {
        versionTimes10 = 0.0f;
        return false;
    }
    // Passing false forces a failing result that still stores the version, and the texture size is
    // not queried.
    if (parseVersionTimes10 (version) < (float) minimumVersionTimes10 || ! areRequiredEntryPointsLoaded())
        return evaluateCapabilities (version, false, 0, versionTimes10, maxTextureSize);
    // Starts at 0 because glGetIntegerv leaves the variable unchanged when it fails.
    GLint queried = 0;
    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &queried);
    return evaluateCapabilities (version, true, (int) queried, versionTimes10, maxTextureSize);
}

std::mutex& pluginSoftwarePaintMutex() noexcept
{
    // Created on the first call, which the language makes safe from several threads at once. It is
    // not recursive: a thread already holding it must not lock it again.
    static std::mutex mutex;
    return mutex;
}
