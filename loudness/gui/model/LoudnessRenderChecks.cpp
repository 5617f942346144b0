/*
 * Forwards the render-thread mark, lock check and violation count to LoudnessLockOrder.
 */
#include "loudness/gui/model/LoudnessRenderChecks.h"

#include "loudness/measurement/LoudnessLockOrder.h"

namespace LoudnessRenderChecks
{
ScopedRenderThread::ScopedRenderThread() noexcept : previous (LoudnessLockOrder::renderThreadFlag())
{
    LoudnessLockOrder::renderThreadFlag() = true;
}

ScopedRenderThread::~ScopedRenderThread()
{
    // Restores the saved value rather than false, so an inner scope's end leaves the outer mark
    // set.
    LoudnessLockOrder::renderThreadFlag() = previous;
}

void checkDrawWork() noexcept
{
    LoudnessLockOrder::checkRenderWork();
}

std::uint64_t getViolationCount() noexcept
{
    return LoudnessLockOrder::getRenderViolationCount();
}
} // namespace LoudnessRenderChecks
