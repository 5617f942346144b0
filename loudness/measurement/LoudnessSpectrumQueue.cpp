/*
 * Computes magnitude spectra and keeps a ring of jobs stamped with a sample clock. push adds at
 * the back, and flush, takeDue and discard remove from the front. Except for jobs handed out by
 * takeDue, a removed job goes to the owner, which either runs it or releases its window; without
 * an owner nothing is called.
 */
#include "loudness/measurement/LoudnessSpectrumQueue.h"

#include "framework/core/dsp/PluginFFT.h"
#include "loudness/measurement/LoudnessHistory.h"
#include "loudness/measurement/LoudnessLockOrder.h"

void computeMagnitudeSpectrum (PluginFFT& fft, const float* in, float* out) noexcept
{
    const int n = fft.getSize();
    if (n <= 0 || in == nullptr || out == nullptr || ! fft.isPrepared())
        return;
    LoudnessLockOrder::checkRenderWork();
    // Work happens in the FFT's own double buffer, so `in` has been read completely before `out`
    // is written.
    double* scratch = fft.getScratch();
    const double* window = fft.getWindowTable();
    if (window != nullptr)
        for (int i = 0; i < n; ++i)
            scratch[i] = (double) in[i] * window[i];
    else
        for (int i = 0; i < n; ++i)
            scratch[i] = (double) in[i];
    fft.performForward (scratch, scratch);
    fft.getMagnitudes (scratch, out, true);
}

//==============================================================================
LoudnessSpectrumQueue::LoudnessSpectrumQueue (LoudnessHistory* ownerIn, std::size_t capacity)
    : owner (ownerIn)
{
    setCapacity (capacity);
}

void LoudnessSpectrumQueue::setCapacity (std::size_t capacity)
{
    discard();
    if (capacity == jobs.capacity())
        return;
    // Built beside the old ring, so a failed allocation leaves that one in place, already emptied.
    boost::circular_buffer<Job> ring (capacity);
    // Fill the ring once and empty it: its pages are mapped here, not by the audio thread's first pushes.
    while (! ring.full())
        ring.push_back (Job {});
    ring.clear();
    jobs.swap (ring);
}

double LoudnessSpectrumQueue::push (
    int channel, float* samples, int measurementType, bool processWhenFull, double now) noexcept
{
    // Pushing into a full circular buffer would overwrite the oldest job, and its window would
    // never be handed back.
    if (jobs.full())
        flush (processWhenFull, now);
    // With an interval of 100 and a last tick of 1000, a push at 1100 is stamped 1000 and one at
    // 1101 is stamped 1101.
    if (now > lastTick + interval)
        lastTick = now;
    const Job job { lastTick, channel, samples, measurementType };
    if (jobs.capacity() == 0)
        drop (job);
    else
        jobs.push_back (job);
    return job.time;
}

void LoudnessSpectrumQueue::flush (bool process, double now) noexcept
{
    while (! jobs.empty())
    {
        const Job job = jobs.front();
        jobs.pop_front();
        if (process)
            run (job);
        else
            drop (job);
    }
    lastTick = now;
}

bool LoudnessSpectrumQueue::takeDue (double now, Job& job) noexcept
{
    // Only the front is examined, so a job waits until those pushed before it are gone.
    if (jobs.empty() || jobs.front().time > now)
        return false;
    job = jobs.front();
    jobs.pop_front();
    return true;
}

void LoudnessSpectrumQueue::discard() noexcept
{
    while (! jobs.empty())
    {
        drop (jobs.front());
        jobs.pop_front();
    }
}

void LoudnessSpectrumQueue::run (const Job& job) noexcept
{
    if (owner != nullptr)
        owner->runSpectrumJob (job.channel, job.measurementType, job.samples);
}

void LoudnessSpectrumQueue::drop (const Job& job) noexcept
{
    if (owner != nullptr)
        owner->releaseWindow (job.channel, job.measurementType, job.samples);
}
