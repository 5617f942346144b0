#pragma once

/** Spectrum jobs of the loudness history, queued with a time stamp and run in batches.

    The block processing hands over one job per measurement type, channel and hop: a time-domain window
    lent by the history's window pool of that type. Instead of computing a spectrum inside the hop loop,
    jobs wait here and are turned into magnitude spectra and accumulated into the history in batches
    (flush), or taken one by one when their time has come (takeDue: the renderer transforms them outside
    the engine mutex, LoudnessHistory::takeDueJob), or dropped. A dropped or discarded job hands its
    window back to its pool, so the pools never run dry.

    Time is counted in samples: the engine clock in milliseconds times the sample rate / 1000.

    Threads: no lock of its own; the history's owner guards it with the engine mutex. The job ring is
    allocated at construction or by setCapacity (the history sizes it to the jobs its windows can
    serve) and never grows: push, flush and takeDue allocate nothing.
*/

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <limits>
#include <utility>

class LoudnessHistory;
class PluginFFT;

/** The magnitude spectrum of one frame: the FFT's size of samples, windowed with the FFT's window table
    (when it has one), transformed and written as getNumBins() normalised magnitudes (a full-scale sine at
    a bin centre reads 1). `out` may be `in`. Nothing happens for an unprepared FFT. [any] */
void computeMagnitudeSpectrum (PluginFFT& fft, const float* in, float* out) noexcept;

class LoudnessSpectrumQueue
{
public:
    /** One job: time stamp (samples), channel, the window (owned by a window pool, may be absent) and
        the MeasurementType. */
    struct Job
    {
        double time = 0.0;
        int channel = 0;
        float* samples = nullptr;
        int measurementType = 0;
    };

    /** Jobs the ring of a queue made without a capacity holds. */
    static constexpr std::size_t jobCapacity = 16384;

    /** Allocates a ring of `capacity` jobs (none for 0). [message] */
    explicit LoudnessSpectrumQueue (LoudnessHistory* owner = nullptr, std::size_t capacity = jobCapacity);

    /** Drops every job (windows handed back) and allocates a ring of `capacity` jobs, its pages
        touched here; a queue of capacity 0 drops every job pushed. Nothing happens when the capacity
        is unchanged but the drop. [message/worker] */
    void setCapacity (std::size_t capacity);
    std::size_t getCapacity() const noexcept { return jobs.capacity(); }

    LoudnessSpectrumQueue (const LoudnessSpectrumQueue&) = delete;
    LoudnessSpectrumQueue& operator= (const LoudnessSpectrumQueue&) = delete;

    void setOwner (LoudnessHistory* newOwner) noexcept { owner = newOwner; }

    /** Queues a job and answers its time stamp: `now` when the interval has passed since the last tick
        (which then becomes now), else the last tick. A full ring is flushed first, computing the jobs when
        `processWhenFull` is set (offline), dropping them otherwise (real time). [audio] */
    double push (int channel, float* samples, int measurementType, bool processWhenFull, double now) noexcept;

    /** Runs every job, oldest first (process), or drops them; the ring is then empty and the last tick is
        `now`. [audio] */
    void flush (bool process, double now) noexcept;

    /** Removes the oldest job when its time stamp has been reached and hands it to the caller (its
        window stays lent: the caller completes or drops it through the history); false when none is
        due. [render, under the owner's lock] */
    bool takeDue (double now, Job& job) noexcept;
    /** The oldest job's time stamp, or +infinity when the queue is empty. */
    double getFrontTime() const noexcept
    {
        return jobs.empty() ? std::numeric_limits<double>::infinity() : jobs.front().time;
    }

    /** Drops every job, handing its window back. [message] */
    void discard() noexcept;

    /** Exchanges the jobs, clock and interval with another queue; each keeps its owner. [any] */
    void swapJobs (LoudnessSpectrumQueue& other) noexcept
    {
        std::swap (lastTick, other.lastTick);
        std::swap (interval, other.interval);
        jobs.swap (other.jobs);
    }

    /** Advances the last tick by one interval. [audio] */
    void advanceClock() noexcept { lastTick += interval; }

    double getLastTick() const noexcept { return lastTick; }
    double getInterval() const noexcept { return interval; }
    void setInterval (double samples) noexcept { interval = samples; }
    /** The oldest job's time stamp, or the last tick when the queue is empty. */
    double getNextJobTime() const noexcept { return jobs.empty() ? lastTick : jobs.front().time; }
    std::size_t getNumJobs() const noexcept { return jobs.size(); }

private:
    void run (const Job& job) noexcept;
    void drop (const Job& job) noexcept;

    LoudnessHistory* owner = nullptr;
    double lastTick = 0.0;
    double interval = 0.0;
    boost::circular_buffer<Job> jobs;
};
