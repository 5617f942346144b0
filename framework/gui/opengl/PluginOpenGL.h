#pragma once

// What the editor's OpenGL renderer needs of the context before it sets up its render targets: at
// least OpenGL 2.1 and every entry point the renderer calls.

#include <juce_opengl/juce_opengl.h>

#include <mutex>
#include <span>

namespace PluginOpenGL
{
/** The lowest version the renderer runs on, times 10 (OpenGL 2.1). */
inline constexpr int minimumVersionTimes10 = 21;

/** The 17 entry points the renderer calls, by name. [any] */
[[nodiscard]] std::span<const char* const> getRequiredEntryPointNames() noexcept;

/** The leading decimal number of a GL_VERSION string times 10, rounded ("4.5 (Core Profile) Mesa"
    gives 45); 0 for a null string or one that starts with no number. [any] */
[[nodiscard]] float parseVersionTimes10 (const char* versionString) noexcept;

/** The check on given facts: false with versionTimes10 = 0 for a null version string; false for a
    version below 2.1 or when an entry point is missing; else maxTextureSize = maxTextureSizeQueried and
    true. maxTextureSize is left alone on every false result. [any] */
[[nodiscard]] bool evaluateCapabilities (const char* versionString,
                                         bool entryPointsLoaded,
                                         int maxTextureSizeQueried,
                                         float& versionTimes10,
                                         int& maxTextureSize) noexcept;

/** True when every required entry point of the current context was loaded. [render] */
[[nodiscard]] bool areRequiredEntryPointsLoaded() noexcept;

/** The check on the current context: GL_VERSION, the entry points and GL_MAX_TEXTURE_SIZE, as
    evaluateCapabilities. Call with the context current. [render] */
[[nodiscard]] bool checkCapabilities (float& versionTimes10, int& maxTextureSize);
} // namespace PluginOpenGL

/** JUCE's software renderer draws text through one glyph cache for the whole process, and that cache
    is not safe from two threads at once: a glyph's slot can be given to another glyph while a thread
    draws it. A layer painted in software off the message thread (an OpenGL thread's HUD) and a layer
    the message thread paints for such a frame therefore paint only while holding this mutex. It guards
    painting alone: nothing that waits for the audio thread or for the other thread's locks is taken
    inside it. [any] */
[[nodiscard]] std::mutex& pluginSoftwarePaintMutex() noexcept;
