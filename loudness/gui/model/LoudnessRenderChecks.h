#pragma once

/** The render thread's check that it draws with no engine lock held.

    The renderer's frame has two steps: collect (LoudnessEngineModel copies under the engine's locks)
    and draw (GL only, no engine lock). Heavy work on the render thread checks first that the thread holds
    no mutex of an engine rank: the spectrum FFT does (in the measurement layer), and the editor's passes
    do before every GL draw and blit (checkDrawWork). A frame marks its thread for the whole of both steps
    (ScopedRenderThread); a violation is counted (getViolationCount; tests expect none) and asserts in
    debug builds. The GUI reaches the engine's lock order through this header only.

    Threads: [render] for the marks and checks, [any] for the count. */

#include <cstdint>

namespace LoudnessRenderChecks
{
/** Marks the calling thread as the render thread for the scope (nests). [render] */
class ScopedRenderThread
{
public:
    ScopedRenderThread() noexcept;
    ~ScopedRenderThread();
    ScopedRenderThread (const ScopedRenderThread&) = delete;
    ScopedRenderThread& operator= (const ScopedRenderThread&) = delete;

private:
    const bool previous;
};

/** Called before a GL draw or blit: on the render thread while it holds an engine-rank mutex, counts a
    violation (and asserts in debug builds); elsewhere costs a thread-local read. [any] */
void checkDrawWork() noexcept;

/** Heavy work (FFT or GL draw) the render thread did while holding an engine-rank mutex, since the
    process started. [any] */
[[nodiscard]] std::uint64_t getViolationCount() noexcept;
} // namespace LoudnessRenderChecks
