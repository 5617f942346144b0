/*
 * Keeps the spectrum jobs a reader has taken in a ring of fixed slots, oldest first, and moves
 * each one through copy, transform and hand-back. take and takeUncopied append behind the held
 * jobs, copyStep and transformAll work on the slots in place, and completeNext and completeStep
 * work on the front slot only. The copied, transformed and lost marks of a slot decide at
 * hand-back whether its job is accumulated or dropped.
 */
#include "loudness/measurement/LoudnessSpectrumJobRunner.h"

#include "loudness/measurement/LoudnessSpectrumQueue.h"

#include <algorithm>
#include <new>

bool LoudnessSpectrumJobRunner::prepare (const LoudnessHistory::JobTransform& newTransform, int maxJobs)
{
    // Stays at its default until the FFT, the sum buffer and every slot exist, so a failed prepare
    // never shows the new transform as ready.
    transform = {};
    wanted = newTransform;
    fft.release();
    slots.clear();
    sumBuffer = {};
    staged = {};
    stagedAttempts = 0;
    firstHeld = 0;
    numHeld = 0;
    if (newTransform.size <= 0)
        return true;
    try
    {
        // The sum buffer matches a lane's sum buffer (the transform's size), so the two can be exchanged.
        if (! fft.prepare (newTransform.size, newTransform.windowType, newTransform.windowParameter) ||
            ! sumBuffer.allocate ((std::size_t) newTransform.size))
        {
            fft.release();
            sumBuffer = {};
            return false;
        }
        slots.resize ((std::size_t) std::max (1, maxJobs));
        for (auto& slot : slots)
            slot.samples.assign ((std::size_t) newTransform.size, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        fft.release();
        slots.clear();
        sumBuffer = {};
        return false;
    }
    transform = newTransform;
    return true;
}

bool LoudnessSpectrumJobRunner::take (LoudnessHistory& history) noexcept
{
    wanted = history.getJobTransform();
    // With no slots, 0 >= 0 returns here, so the slot index below never takes a remainder by zero.
    if (wanted != transform || transform.size <= 0 || numHeld >= (int) slots.size())
        return false;
    // The first free slot follows the held ones and wraps: with 4 slots, firstHeld 3 and numHeld 2
    // it is (3 + 2) % 4 = 1.
    auto& slot = slots[(std::size_t) ((firstHeld + numHeld) % (int) slots.size())];
    if (! history.takeDueJob (slot.job))
        return false;
    slot.copied = transform.size;
    slot.transformed = false;
    // A failed copy still keeps the job held, so that completeNext can drop it in its turn. A job
    // without a window has nothing to lose.
    slot.lost = slot.job.window != nullptr &&
                ! history.copyJobSamples (slot.job, 0, transform.size, slot.samples.data());
    ++numHeld;
    return true;
}

bool LoudnessSpectrumJobRunner::takeUncopied (LoudnessHistory& history) noexcept
{
    wanted = history.getJobTransform();
    if (wanted != transform || transform.size <= 0 || numHeld >= (int) slots.size())
        return false;
    auto& slot = heldSlot (numHeld);
    if (! history.takeDueJob (slot.job))
        return false;
    // A job without a window counts as fully copied, so copyStep passes over it and transformAll
    // can mark it.
    slot.copied = slot.job.window != nullptr ? 0 : transform.size;
    slot.transformed = false;
    slot.lost = false;
    ++numHeld;
    return true;
}

bool LoudnessSpectrumJobRunner::copyStep (LoudnessHistory& history, int maxSamples) noexcept
{
    for (int i = 0; i < numHeld; ++i)
    {
        auto& slot = heldSlot (i);
        if (slot.lost || slot.copied >= transform.size)
            continue;
        if (! history.isJobCurrent (slot.job))
        {
            slot.lost = true;
            continue;
        }
        // With a size of 4096, 3000 samples copied and maxSamples 2000, the run is the remaining
        // 1096. A limit of 0 or less still copies one sample, so repeated calls come to an end.
        const int count = std::min (std::max (1, maxSamples), transform.size - slot.copied);
        if (! history.copyJobSamples (slot.job, slot.copied, count, slot.samples.data() + slot.copied))
        {
            // The audio road wrote past the window's samples before they were all read.
            slot.lost = true;
            continue;
        }
        slot.copied += count;
        if (slot.copied < transform.size)
            return true;
    }
    for (int i = 0; i < numHeld; ++i)
        if (! heldSlot (i).lost && heldSlot (i).copied < transform.size)
            return true;
    return false;
}

bool LoudnessSpectrumJobRunner::completeStep (LoudnessHistory& history, int maxBins) noexcept
{
    using Progress = LoudnessHistory::StagedProgress;
    if (numHeld == 0)
        return false;
    auto& slot = heldSlot (0);
    if (! staged.active)
    {
        if (! history.isJobCurrent (slot.job))
            slot.lost = true;
        const float* magnitudes = slot.job.window != nullptr ? slot.samples.data() : nullptr;
        // Starts raise the count from 0 to 4; the next start of the same job then finds 4 >= 4 and
        // goes the one-piece way.
        const bool exhausted = stagedAttempts >= maxStagedAttempts;
        const bool began =
            slot.transformed && ! slot.lost && ! exhausted &&
            history.beginStagedAccumulation (staged, slot.job, magnitudes, fft.getNumBins(), sumBuffer);
        if (! began)
        {
            // Dropped when not transformed or lost, else accumulated in one piece.
            if (exhausted)
                ++numUnstaged;
            stagedAttempts = 0;
            (void) completeNext (history);
            return false;
        }
        ++stagedAttempts;
    }
    switch (history.continueStagedAccumulation (staged, maxBins))
    {
        // The job stays at the front. The next call continues while staged.active is set, else it
        // makes a new start that counts as another attempt.
        case Progress::RUNNING:
        case Progress::RESTART:
            return true;
        case Progress::PUBLISHED:
            ++numCompleted;
            break;
        case Progress::FORGOTTEN:
            break;
    }
    stagedAttempts = 0;
    popHeld();
    return false;
}

void LoudnessSpectrumJobRunner::popHeld() noexcept
{
    // The callers have checked that a job is held, so there is at least one slot. The slot's
    // buffer stays for reuse.
    firstHeld = (firstHeld + 1) % (int) slots.size();
    --numHeld;
}

void LoudnessSpectrumJobRunner::transformAll() noexcept
{
    for (int i = 0; i < numHeld; ++i)
    {
        auto& slot = heldSlot (i);
        // The magnitudes overwrite the samples, so a second pass over a transformed slot would
        // transform its own result.
        if (slot.transformed || slot.lost || slot.copied < transform.size)
            continue;
        if (slot.job.window != nullptr)
            computeMagnitudeSpectrum (fft, slot.samples.data(), slot.samples.data());
        // Set for a job without a window too, since completeNext would otherwise drop it instead
        // of completing it with null magnitudes.
        slot.transformed = true;
    }
}

bool LoudnessSpectrumJobRunner::completeNext (LoudnessHistory& history) noexcept
{
    if (numHeld == 0)
        return false;
    auto& slot = slots[(std::size_t) firstHeld];
    if (slot.transformed && ! slot.lost)
    {
        const int bins = fft.getNumBins();
        const float* magnitudes = slot.job.window == nullptr ? nullptr : slot.samples.data();
        if (deferPeakHold)
            history.completeJobDeferringPeak (slot.job, magnitudes, bins);
        else
            history.completeJob (slot.job, magnitudes, bins);
        ++numCompleted;
    }
    else
    {
        history.dropJob (slot.job);
    }
    // The staging belongs to the job now leaving; left active, it would be continued by
    // completeStep for the next one.
    staged.active = false;
    popHeld();
    return true;
}

void LoudnessSpectrumJobRunner::dropAll (LoudnessHistory& history) noexcept
{
    staged.active = false;
    stagedAttempts = 0;
    while (numHeld > 0)
    {
        history.dropJob (slots[(std::size_t) firstHeld].job);
        popHeld();
    }
}
