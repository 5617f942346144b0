#include "loudness/measurement/LoudnessSpectrumJobRunner.h"

#include "loudness/measurement/LoudnessSpectrumQueue.h"

#include <algorithm>
#include <new>

bool LoudnessSpectrumJobRunner::prepare (const LoudnessHistory::JobTransform& newTransform, int maxJobs)
{
    transform = {};
    wanted = newTransform;
    fft.release();
    slots.clear();
    firstHeld = 0;
    numHeld = 0;
    if (newTransform.size <= 0)
        return true;
    try
    {
        if (! fft.prepare (newTransform.size, newTransform.windowType, newTransform.windowParameter))
            return false;
        slots.resize ((std::size_t) std::max (1, maxJobs));
        for (auto& slot : slots)
            slot.samples.assign ((std::size_t) newTransform.size, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        fft.release();
        slots.clear();
        return false;
    }
    transform = newTransform;
    return true;
}

bool LoudnessSpectrumJobRunner::take (LoudnessHistory& history) noexcept
{
    wanted = history.getJobTransform();
    if (wanted != transform || transform.size <= 0 || numHeld >= (int) slots.size())
        return false;
    auto& slot = slots[(std::size_t) ((firstHeld + numHeld) % (int) slots.size())];
    if (! history.takeDueJob (slot.job))
        return false;
    if (slot.job.window != nullptr)
        std::copy (slot.job.window, slot.job.window + transform.size, slot.samples.begin());
    slot.transformed = false;
    ++numHeld;
    return true;
}

void LoudnessSpectrumJobRunner::transformAll() noexcept
{
    for (int i = 0; i < numHeld; ++i)
    {
        auto& slot = slots[(std::size_t) ((firstHeld + i) % (int) slots.size())];
        if (slot.transformed)
            continue;
        if (slot.job.window != nullptr)
            computeMagnitudeSpectrum (fft, slot.samples.data(), slot.samples.data());
        slot.transformed = true;
    }
}

bool LoudnessSpectrumJobRunner::completeNext (LoudnessHistory& history) noexcept
{
    if (numHeld == 0)
        return false;
    auto& slot = slots[(std::size_t) firstHeld];
    if (slot.transformed)
    {
        history.completeJob (
            slot.job, slot.job.window != nullptr ? slot.samples.data() : nullptr, fft.getNumBins());
        ++numCompleted;
    }
    else
    {
        history.dropJob (slot.job);
    }
    firstHeld = (firstHeld + 1) % (int) slots.size();
    --numHeld;
    return true;
}

void LoudnessSpectrumJobRunner::dropAll (LoudnessHistory& history) noexcept
{
    while (numHeld > 0)
    {
        history.dropJob (slots[(std::size_t) firstHeld].job);
        firstHeld = (firstHeld + 1) % (int) slots.size();
        --numHeld;
    }
}
