#pragma once

/** Runs the history's due spectrum jobs for a reader that must not transform under the engine mutex.

    The renderer (through its model, loudness/gui/model/LoudnessEngineModel) turns the spectrum jobs the
    audio road queued into magnitude spectra. A job's FFT at the largest size (65,536 points) takes
    about a millisecond, far longer than the audio thread may wait for the engine mutex, so a job runs
    in three steps:
      1. take (engine mutex held): the history hands over a due job; its window (still lent from the
         history's pool) is copied into one of this runner's slots;
      2. transformAll (no lock held): every slot's copy becomes its magnitude spectrum with this
         runner's own FFT, prepared for the history's transform (size, window, window parameter);
      3. completeNext (engine mutex held): the magnitudes go back into the job's window and are
         accumulated into the moving sums, as an in-place run of the job would have done. A job whose
         history was rebuilt meanwhile is forgotten (LoudnessHistory::completeJob).
    Each step of 1 and 3 handles one job, so a reader that takes the mutex around each call holds it for
    one window copy or one accumulation; the FFT itself checks LoudnessLockOrder::checkRenderWork.

    A reader that must hold the mutex for less than one whole window copy runs the steps in pieces:
    takeUncopied hands the job over without its window, copyStep copies a bounded run of samples per
    call, and completeStep hands the oldest job back as a staged accumulation
    (LoudnessHistory::beginStagedAccumulation): a bounded run of bins per call computed into the job's
    window and this runner's sum buffer, the lane published in constant time after the last run, and
    the peak hold that makes due left to the reader's own bounded steps (LoudnessHistory::holdPeakRange).
    Every piece first checks that the job's window is still the history's; a job whose storage went
    meanwhile is forgotten.

    When the history's transform is not the one the runner was prepared for (the FFT size or window
    changed), take leaves the jobs queued and needsPrepare tells the reader to prepare again outside
    every lock (preparing plans an FFT and allocates the slots).

    Threads: one reader thread (the render thread) calls everything; prepare allocates, the rest does
    not. The history is passed in on every call and guarded by the caller as noted.
*/

#include "framework/core/dsp/PluginFFT.h"
#include "loudness/measurement/LoudnessHistory.h"

#include <vector>

class LoudnessSpectrumJobRunner
{
public:
    LoudnessSpectrumJobRunner() = default;
    LoudnessSpectrumJobRunner (const LoudnessSpectrumJobRunner&) = delete;
    LoudnessSpectrumJobRunner& operator= (const LoudnessSpectrumJobRunner&) = delete;

    /** Plans the FFT of `transform` and sizes `maxJobs` slots (at least 1); a size of 0 leaves the
        runner empty. False when the FFT cannot be planned or memory runs out (the runner is then
        empty). Jobs still held are forgotten without being handed back: call it only when none is
        held. [reader thread; no engine lock held] */
    [[nodiscard]] bool prepare (const LoudnessHistory::JobTransform& transform, int maxJobs);

    /** The transform prepared for. */
    const LoudnessHistory::JobTransform& getTransform() const noexcept { return transform; }
    /** Slots: jobs held at most between two completions. */
    int getMaxJobs() const noexcept { return (int) slots.size(); }
    /** Jobs taken and not completed yet. */
    int getNumHeld() const noexcept { return numHeld; }
    /** True when the history last asked for another transform than the prepared one: prepare with
        getWantedTransform outside every lock. */
    bool needsPrepare() const noexcept { return wanted != transform; }
    const LoudnessHistory::JobTransform& getWantedTransform() const noexcept { return wanted; }

    /** Takes one due job into a free slot and copies its window; false when no slot is free, no job is
        due or the history needs another transform (needsPrepare). [reader; engine mutex held] */
    bool take (LoudnessHistory& history) noexcept;
    /** take without the window copy: the copy is made by copyStep. [reader; engine mutex held] */
    bool takeUncopied (LoudnessHistory& history) noexcept;
    /** Copies at most `maxSamples` more of the first held window not fully copied yet; true while a
        copy is left to make. A job whose window is no longer the history's is marked lost (it is not
        transformed, and completeNext forgets it). [reader; engine mutex held] */
    bool copyStep (LoudnessHistory& history, int maxSamples) noexcept;
    /** Hands the oldest held job back in pieces of at most `maxBins` bins each (plus a constant-time
        publication), leaving the peak hold to the reader; true while pieces are left, false once the
        job is accumulated, dropped or forgotten and no longer held. A lane another writer changes
        while the job is staged makes it start again; after maxStagedAttempts such starts (or for a job
        the history cannot stage) the job is accumulated in one piece (completeNext). [reader; engine
        mutex held] */
    bool completeStep (LoudnessHistory& history, int maxBins) noexcept;
    /** completeNext leaves the peak hold to the reader (LoudnessHistory::completeJobDeferringPeak). */
    void setDeferPeakHold (bool shouldDefer) noexcept { deferPeakHold = shouldDefer; }

    /** Transforms every held copy into its magnitudes. [reader; no engine lock held] */
    void transformAll() noexcept;
    /** Hands the oldest held job back (its magnitudes when transformed, else the window unused);
        false when none is held. [reader; engine mutex held] */
    bool completeNext (LoudnessHistory& history) noexcept;
    /** Hands every held job's window back unused. [reader; engine mutex held] */
    void dropAll (LoudnessHistory& history) noexcept;

    /** Jobs completed since construction (accumulated into the history). */
    std::uint64_t getNumCompleted() const noexcept { return numCompleted; }
    /** Jobs completeStep accumulated in one piece, the lane having changed under each staged start. */
    std::uint64_t getNumUnstaged() const noexcept { return numUnstaged; }

    /** Staged starts of one job before completeStep accumulates it in one piece. */
    static constexpr int maxStagedAttempts = 4;

private:
    struct Slot
    {
        LoudnessHistory::TakenJob job;
        std::vector<float> samples; ///< the window's copy, then its magnitudes
        int copied = 0;             ///< samples of the window copied so far
        bool transformed = false;
        bool lost = false; ///< the window stopped being the history's while it was copied or staged
    };

    Slot& heldSlot (int index) noexcept
    {
        return slots[(std::size_t) ((firstHeld + index) % (int) slots.size())];
    }

    /** Forgets the oldest held job (after it was handed back or forgotten). */
    void popHeld() noexcept;

    LoudnessHistory::JobTransform transform;
    LoudnessHistory::JobTransform wanted;
    PluginFFT fft;
    std::vector<Slot> slots;
    /** The new moving sum of a staged job; exchanged with the lane's sum when published. */
    PluginAlignedBuffer<float> sumBuffer;
    LoudnessHistory::StagedAccumulation staged;
    int stagedAttempts = 0;
    int firstHeld = 0;
    int numHeld = 0;
    std::uint64_t numCompleted = 0;
    std::uint64_t numUnstaged = 0;
    bool deferPeakHold = false;
};
