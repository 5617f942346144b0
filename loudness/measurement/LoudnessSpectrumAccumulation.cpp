// The moving spectrum sums of LoudnessHistory: groups, ring slots and peak hold.
#include "loudness/measurement/LoudnessHistory.h"

#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Keeps a moving sum of magnitude spectra per channel and measurement type, with the weight that
// turns it into an average and a peak of that average. Windows are gathered into groups of
// framesPerGroup; a completed group is added to the sum and parked in a ring, so that its bins can
// be subtracted when its slot leaves. This step exists as one pass (accumulateGrouped) and as a
// begin/continue pair that works through runs of bins before publishing. A buffer's ownership
// passes from the open group to the ring and ends with releaseWindow.
void LoudnessHistory::runSpectrumJob (int channel, int measurementType, float* block) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    if (laneSet == nullptr)
        return;
    if (block != nullptr)
    {
        // A window the audio road queued stands for history samples it does not hold yet.
        if (auto* pool = getWindowPool (measurementType);
            pool != nullptr && ! pool->fillWindow (channel, block))
        {
            releaseWindow (channel, measurementType, block);
            return;
        }
        computeMagnitudeSpectrum (laneSet->fft, block, block);
    }
    accumulate (channel, measurementType, block, false);
}

// The direct form adds the spectrum straight to the sum with weight 1 and makes no ring slot, so
// nothing here takes it off again as history advances. The other form passes the same buffer as
// window and values, which makes accumulateGrouped skip its copy.
void LoudnessHistory::accumulate (int channel, int measurementType, float* spectrum, bool direct) noexcept
{
    if (direct)
    {
        auto* laneSet = laneSetFor (measurementType, false);
        if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size() ||
            slot (channel, measurementType) >= weights.size())
            return;
        if (spectrum != nullptr)
        {
            laneSet->fft.accumulateBins (laneSet->lanes[(std::size_t) channel].sum.data(), spectrum);
            weights[slot (channel, measurementType)] += 1.0f;
            ++laneSet->lanes[(std::size_t) channel].changes;
            // A staged accumulation computes its new sum from the old one; moving this count makes
            // it restart instead of publishing a sum without this spectrum.
            ++laneSet->lanes[(std::size_t) channel].edits;
        }
        holdPeak (channel, measurementType, false);
        return;
    }
    accumulateGrouped (channel, measurementType, spectrum, spectrum);
}

// The magnitudes lie outside the window here, so the first spectrum of a group is copied into it.
// Without a window the magnitudes are dropped as well, because there is no buffer to keep the
// group in.
void LoudnessHistory::accumulateMagnitudes (int channel,
                                            int measurementType,
                                            float* window,
                                            const float* magnitudes) noexcept
{
    accumulateGrouped (channel, measurementType, window, window != nullptr ? magnitudes : nullptr);
}

// Takes over the window: it becomes the group's buffer or goes back to the pool. A call with no
// spectrum still advances the group position and the ring by one, which keeps slots in step with
// history blocks.
void LoudnessHistory::accumulateGrouped (
    int channel, int measurementType, float* window, const float* values, bool deferPeak) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size() ||
        slot (channel, measurementType) >= weights.size())
    {
        releaseWindow (channel, measurementType, window);
        return;
    }
    auto& lane = laneSet->lanes[(std::size_t) channel];
    auto& fft = laneSet->fft;
    const auto k = slot (channel, measurementType);
    // `values` is the spectrum (it may be `window` itself); a window without values has no spectrum.
    float* spectrum = values != nullptr ? window : nullptr;

    const bool hold = engine != nullptr && engine->getParams().isHistogramHold();
    const int groupSize = framesPerGroup;
    const int position = (int) groupCounters[k];
    // With framesPerGroup 4 the positions run 0, 1, 2, 3 and position 3 closes; with 1 every call
    // opens and closes a group. The comparison is >= so that a counter already past a smaller
    // group size still closes.
    const bool closesGroup = position >= groupSize - 1;
    bool sumChanged = false;

    if (position == 0)
    {
        if (spectrum != nullptr && values != spectrum)
            std::copy (values, values + fft.getNumBins(), spectrum);
        // The first window itself becomes the group's buffer. A missing first spectrum leaves null
        // here, and later spectra of that group are then not added, since there is no buffer to
        // add them to.
        lane.pending = spectrum;
    }
    else if (spectrum != nullptr && lane.pending != nullptr)
        fft.accumulateBins (lane.pending, values);

    float* completed = nullptr;
    if (closesGroup)
    {
        // A group whose last spectrum is missing is not complete: it is neither added to the sum nor kept
        // in the ring, and its buffer goes back to the pool (adding it without a slot would leave it in
        // the sum for ever, with no weight, and lose its window).
        const bool whole = lane.pending != nullptr && (position == 0 || spectrum != nullptr);
        if (whole)
        {
            fft.accumulateBins (lane.sum.data(), lane.pending);
            // Ownership passes from the open group to the ring slot that advanceRing pushes, so
            // this buffer must not be released here.
            completed = lane.pending;
            sumChanged = true;
        }
        else
        {
            releaseWindow (channel, measurementType, lane.pending);
        }
        lane.pending = nullptr;
    }

    // Runs on each accumulation, not only when a group closes: frames inside an open group push
    // empty slots. With 12 history blocks and groups of 4, the ring holds 12 slots of which 3
    // carry a spectrum.
    if (advanceRing (*laneSet, channel, measurementType, completed, hold, true))
        sumChanged = true;

    // A spectrum added into an open group lives on in the group's buffer; a window that had no
    // spectrum goes back too.
    if (position > 0 && spectrum != nullptr)
        releaseWindow (channel, measurementType, spectrum);
    else if (spectrum == nullptr)
        releaseWindow (channel, measurementType, window);

    groupCounters[k] = closesGroup ? 0.0f : (float) (position + 1);
    if (sumChanged)
        ++lane.changes;
    // The peak follows sum / weight, which only a completed group or a leaving one moves.
    if (deferPeak)
    {
        // The caller has taken on the peak pass; the cleared flag makes isPeakHoldDue report it,
        // to be done through holdPeakRange and markPeakHeld.
        if (sumChanged)
            lane.peakCurrent = false;
    }
    else if (sumChanged || ! lane.peakCurrent)
    {
        // Also reached with an unchanged sum when the flag is down, for example after a peak reset
        // or once the peak display is switched on again.
        holdPeak (channel, measurementType, false);
    }
}

//==============================================================================
// The staged form of accumulateGrouped: the same arithmetic bin by bin, computed into the job's window
// and the reader's sum buffer while the lane stays as it is, then published in constant time.

bool LoudnessHistory::beginStagedAccumulation (StagedAccumulation& staged,
                                               const TakenJob& job,
                                               const float* magnitudes,
                                               int numBins,
                                               PluginAlignedBuffer<float>& sumBuffer) noexcept
{
    using Group = StagedAccumulation::Group;
    staged.active = false;
    // A job taken under another storage generation is refused before its channel or window is
    // used.
    if (job.generation != storageGeneration)
        return false;
    auto* laneSet = laneSetFor (job.measurementType, false);
    const int channel = job.channel;
    if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size() ||
        slot (channel, job.measurementType) >= weights.size() ||
        (job.window != nullptr && (magnitudes == nullptr || numBins != laneSet->fft.getNumBins())))
        return false;
    auto& lane = laneSet->lanes[(std::size_t) channel];
    // Publishing swaps this buffer with the lane's sum, so both must have the same size.
    if (lane.sum.data() == nullptr || sumBuffer.size() != lane.sum.size())
        return false;

    // The ring holds at most historyBlocks slots (its capacity), so one slot leaves at most; a longer
    // ring is left to the one-pass form.
    std::size_t leavingSlots = 0;
    // Counts the slots to pop so that one more fits: with 100 history blocks, 99 slots give 0, 100
    // give 1, and 101 give 2, which is refused below.
    if (! lane.frames.empty() && lane.frames.size() >= (std::size_t) historyBlocks)
        leavingSlots = lane.frames.size() - (std::size_t) historyBlocks + 1;
    if (leavingSlots > 1)
        return false;

    const auto k = slot (channel, job.measurementType);
    const bool hasSpectrum = job.window != nullptr && magnitudes != nullptr;
    staged.job = job;
    staged.magnitudes = hasSpectrum ? magnitudes : nullptr;
    staged.sumBuffer = &sumBuffer;
    staged.position = (int) groupCounters[k];
    staged.closes = staged.position >= framesPerGroup - 1;
    staged.hold = engine != nullptr && engine->getParams().isHistogramHold();
    staged.openGroup = staged.position > 0 ? lane.pending : nullptr;
    // COPY starts a group in the window, ADD builds open group plus magnitudes in it, and NONE
    // leaves the group without this spectrum, either because the job has none or because the group
    // lost its first one.
    if (! hasSpectrum)
        staged.group = Group::NONE;
    else if (staged.position == 0)
        staged.group = Group::COPY;
    else
        staged.group = lane.pending != nullptr ? Group::ADD : Group::NONE;
    // Under histogram hold the leaving group stays in the sum, so there is nothing to subtract. An
    // empty front slot gives null as well.
    staged.leaving = leavingSlots == 1 && ! staged.hold ? lane.frames.front().spectrum : nullptr;
    // A group counts in the sum only when it closes with every spectrum present, which is exactly when
    // the window took the group (a missing first spectrum leaves no open group, a missing later one no
    // spectrum to add).
    staged.changesSum = (staged.closes && staged.group != Group::NONE) || staged.leaving != nullptr;
    // Zero bins means there is no arithmetic to do, and the first continue call publishes at once.
    staged.numBins = staged.group != Group::NONE || staged.changesSum ? laneSet->fft.getNumBins() : 0;
    staged.done = 0;
    // These two counts record what the staged arithmetic rests on; continueStagedAccumulation
    // compares them on each call before touching the lane.
    staged.laneEdits = lane.edits;
    staged.layout = layoutChanges;
    staged.active = true;
    return true;
}

// Works through at most maxBins bins per call and publishes in the call that finishes the last
// run. Until then the results exist only in the job's window and the sum buffer, so abandoning a
// run leaves the lane intact.
LoudnessHistory::StagedProgress LoudnessHistory::continueStagedAccumulation (StagedAccumulation& staged,
                                                                             int maxBins) noexcept
{
    using Group = StagedAccumulation::Group;
    if (! staged.active)
        return StagedProgress::RESTART;
    const auto& job = staged.job;
    // Reported apart from RESTART because starting again cannot help: beginStagedAccumulation
    // refuses a job of another generation too.
    if (job.generation != storageGeneration)
    {
        staged.active = false;
        return StagedProgress::FORGOTTEN;
    }
    auto* laneSet = laneSetFor (job.measurementType, false);
    const bool hold = engine != nullptr && engine->getParams().isHistogramHold();
    // The pointers kept in staged (open group, leaving spectrum) may be used only while layout and
    // edits are unchanged. A switched hold setting also forces a restart, because it decides
    // whether the leaving group is subtracted.
    if (layoutChanges != staged.layout || laneSet == nullptr || job.channel < 0 ||
        job.channel >= (int) laneSet->lanes.size() ||
        laneSet->lanes[(std::size_t) job.channel].edits != staged.laneEdits || hold != staged.hold)
    {
        staged.active = false;
        return StagedProgress::RESTART;
    }
    auto& lane = laneSet->lanes[(std::size_t) job.channel];

    if (staged.done < staged.numBins)
    {
        const int first = staged.done;
        // At least one bin is done even for a maxBins of 0 or less, so the run always ends. With
        // 1000 bins and maxBins 400 the calls do 400, 400 and 200, and the third one publishes.
        const int count = std::min (std::max (1, maxBins), staged.numBins - first);
        float* window = job.window;
        // The window must be filled before the sum below, which reads the same bins from it. ADD
        // writes the new total into the window rather than into the open group, so the lane's
        // buffer stays valid if the run restarts.
        if (staged.group == Group::COPY)
            std::copy_n (staged.magnitudes + first, count, window + first);
        else if (staged.group == Group::ADD)
            for (int i = first; i < first + count; ++i)
                window[i] = staged.openGroup[i] + staged.magnitudes[i];
        if (staged.changesSum)
        {
            float* sum = staged.sumBuffer->data();
            const float* current = lane.sum.data();
            if (staged.closes && staged.group != Group::NONE)
                for (int i = first; i < first + count; ++i)
                    sum[i] = current[i] + window[i];
            else
                std::copy_n (current + first, count, sum + first);
            if (staged.leaving != nullptr)
                PluginFFT::subtractValues (sum + first, staged.leaving + first, count);
        }
        staged.done += count;
        if (staged.done < staged.numBins)
            return StagedProgress::RUNNING;
    }

    // Publishing: the same moves as accumulateGrouped, with the arithmetic already made.
    const int channel = job.channel;
    const int measurementType = job.measurementType;
    const auto k = slot (channel, measurementType);
    // A constant-time exchange: the lane gets the finished sum and the caller's buffer receives
    // the old one.
    if (staged.changesSum)
        std::swap (lane.sum, *staged.sumBuffer);
    float* const spectrum = staged.magnitudes != nullptr ? job.window : nullptr;
    if (staged.position == 0)
    {
        lane.pending = spectrum;
    }
    else if (staged.group == Group::ADD)
    {
        // The window now holds the old group plus this spectrum, so the old buffer is the one to
        // give back. In accumulateGrouped it is the other way round: the group's buffer stays and
        // the window goes.
        releaseWindow (channel, measurementType, lane.pending);
        lane.pending = job.window;
    }

    float* completed = nullptr;
    if (staged.closes)
    {
        // A closing group without its last spectrum is dropped, as in the one-pass form, and its
        // buffer returned.
        if (staged.group != Group::NONE)
            completed = lane.pending;
        else
            releaseWindow (channel, measurementType, lane.pending);
        lane.pending = nullptr;
    }
    // The staged runs already took the leaving group's bins off the new sum.
    advanceRing (*laneSet, channel, measurementType, completed, staged.hold, false);
    // The window stays only as the group's buffer; otherwise it goes back (a spectrum added into an
    // open group that had lost its first spectrum, or a job without one).
    if (spectrum == nullptr || (staged.position > 0 && staged.group != Group::ADD))
        releaseWindow (channel, measurementType, job.window);

    groupCounters[k] = staged.closes ? 0.0f : (float) (staged.position + 1);
    if (staged.changesSum)
    {
        ++lane.changes;
        // The peak is left to a later pass so that publishing does not loop over the bins.
        lane.peakCurrent = false;
    }
    staged.active = false;
    return StagedProgress::PUBLISHED;
}

// Makes room and then pushes exactly one slot, so the ring ends with at most historyBlocks slots
// when that is at least 1. Weights are adjusted here in either form; subtractLeaving only says
// whether the bins must still come off the sum. Returns true only if this call changed the sum.
bool LoudnessHistory::advanceRing (LaneSet& laneSet,
                                   int channel,
                                   int measurementType,
                                   float* completed,
                                   bool hold,
                                   bool subtractLeaving) noexcept
{
    auto& lane = laneSet.lanes[(std::size_t) channel];
    const auto k = slot (channel, measurementType);
    bool sumChanged = false;
    while (! lane.frames.empty() && lane.frames.size() >= (std::size_t) historyBlocks)
    {
        const auto leaving = popFrame (laneSet, channel);
        if (leaving.spectrum == nullptr)
            continue;
        // Under hold the group's bins and weight both remain, keeping sum and weight matched,
        // while its buffer is still released below.
        if (! hold)
        {
            if (subtractLeaving)
            {
                laneSet.fft.subtractBins (lane.sum.data(), leaving.spectrum);
                sumChanged = true;
            }
            // Uses the weight stored with the slot, not the current framesPerGroup, so exactly
            // what was added comes off again.
            weights[k] -= (float) leaving.weight;
        }
        releaseWindow (channel, measurementType, leaving.spectrum);
    }
    if (completed != nullptr)
    {
        pushFrame (laneSet, channel, completed, framesPerGroup);
        weights[k] += (float) framesPerGroup;
    }
    else
    {
        // An empty slot still takes up one history block, so groups age by elapsed frames and not
        // by the number of groups.
        pushFrame (laneSet, channel, nullptr, 0);
    }
    return sumChanged;
}

// Adds an already summed spectrum with its own weight. Like the direct form of accumulate it
// leaves no ring slot, so it does not age out with the ring.
void LoudnessHistory::accumulateDirectSum (
    int channel, int measurementType, const float* sum, int bins, float weight) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    // Written as a negated comparison so that a NaN weight is refused along with zero and negative
    // ones.
    if (laneSet == nullptr || sum == nullptr || ! (weight > 0.0f) || channel < 0 ||
        channel >= (int) laneSet->lanes.size() || slot (channel, measurementType) >= weights.size() ||
        bins != laneSet->fft.getNumBins() || laneSet->lanes[(std::size_t) channel].sum.data() == nullptr)
        return;
    laneSet->fft.accumulateBins (laneSet->lanes[(std::size_t) channel].sum.data(), sum);
    weights[slot (channel, measurementType)] += weight;
    ++laneSet->lanes[(std::size_t) channel].changes;
    ++laneSet->lanes[(std::size_t) channel].edits;
    holdPeak (channel, measurementType, false);
}

// Holds the whole spectrum in one go; the huge last bin is cut to the real bin count. The flag and
// the change count move only if the bins were really visited.
void LoudnessHistory::holdPeak (int channel, int measurementType, bool aux) noexcept
{
    if (holdPeakBins (channel, measurementType, aux, 0, std::numeric_limits<int>::max()))
    {
        auto& lane = laneSetFor (measurementType, aux)->lanes[(std::size_t) channel];
        lane.peakCurrent = true;
        ++lane.changes;
    }
}

// Raises the peak over bins firstBin up to but not including lastBin, using the average sum /
// weight. It does not set peakCurrent, because a partial range does not make the whole peak
// current.
bool LoudnessHistory::holdPeakBins (
    int channel, int measurementType, bool aux, int firstBin, int lastBin) noexcept
{
    if (aux && measurementType != MEASUREMENT_TYPE_OUTPUT)
        return false;
    auto* laneSet = laneSetFor (measurementType, aux);
    if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size())
        return false;
    if (engine == nullptr || ! engine->getParams().isShowSpectrumPeak())
    {
        // Not held now: the next accumulation holds it again once the peak is shown.
        laneSet->lanes[(std::size_t) channel].peakCurrent = false;
        return false;
    }
    auto& lane = laneSet->lanes[(std::size_t) channel];
    const int numBins = laneSet->fft.getNumBins();
    if (lane.sum.data() == nullptr || lane.peak.data() == nullptr || numBins <= 0)
        return false;
    const float weight = getWeight (channel, aux ? MEASUREMENT_TYPE_OUTPUT : measurementType);
    // Weights below 1 divide by 1, which avoids division by zero on an empty lane. A sum of 6 with
    // weight 4 gives 1.5 and lifts a peak of 1.2 to 1.5.
    const float divisor = weight > 1.0f ? weight : 1.0f;
    const int end = std::min (lastBin, numBins);
    for (int i = std::max (0, firstBin); i < end; ++i)
    {
        const float v = lane.sum[(std::size_t) i] / divisor;
        // A NaN or infinite average is skipped; once stored, an infinity could not be lowered by
        // later values.
        if (std::isfinite (v))
            lane.peak[(std::size_t) i] = std::max (lane.peak[(std::size_t) i], v);
    }
    return true;
}

// Tells whether a deferred peak pass is needed and possible: the sum moved since the last full
// pass, both buffers exist and the peak is shown.
bool LoudnessHistory::isPeakHoldDue (int channel, int measurementType) const noexcept
{
    const auto* lane = getLane (channel, measurementType, false);
    return lane != nullptr && ! lane->peakCurrent && lane->sum.data() != nullptr &&
           lane->peak.data() != nullptr && engine != nullptr && engine->getParams().isShowSpectrumPeak();
}

void LoudnessHistory::holdPeakRange (int channel, int measurementType, int firstBin, int count) noexcept
{
    if (count > 0)
        (void) holdPeakBins (channel, measurementType, false, firstBin, firstBin + count);
}

// Ends a peak pass made in ranges. The caller passes the lane's change count read before the first
// range.
void LoudnessHistory::markPeakHeld (int channel,
                                    int measurementType,
                                    std::uint64_t changesWhenStarted) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size())
        return;
    auto& lane = laneSet->lanes[(std::size_t) channel];
    // If the sum was replaced midway, say the count went from 41 to 42, the early bins were
    // compared with the old average. The flag then stays down and another pass remains due.
    if (lane.changes == changesWhenStarted && ! lane.peakCurrent)
    {
        lane.peakCurrent = true;
        ++lane.changes;
    }
}

// Raises the peak from values supplied by the caller instead of the lane's sum. It divides by the
// weight itself, without the floor of 1, and leaves peakCurrent as it was.
void LoudnessHistory::holdLanePeak (LaneSet& laneSet, int channel, const float* values, float weight) noexcept
{
    const int numBins = laneSet.fft.getNumBins();
    if (numBins < 1 || values == nullptr || ! (weight > 0.0f) || channel < 0 ||
        channel >= (int) laneSet.lanes.size())
        return;
    auto& peak = laneSet.lanes[(std::size_t) channel].peak;
    if (peak.size() < (std::size_t) numBins)
        return;
    for (int i = 0; i < numBins; ++i)
    {
        const float v = values[i] / weight;
        if (std::isfinite (v))
            peak[(std::size_t) i] = std::max (peak[(std::size_t) i], v);
    }
    ++laneSet.lanes[(std::size_t) channel].changes;
}

// Channel -1 resets every lane of the set; a channel that matches no lane changes nothing.
void LoudnessHistory::resetLanePeaks (LaneSet& laneSet, int channel) noexcept
{
    if (laneSet.fft.getSize() <= 0)
        return;
    for (int c = 0; c < (int) laneSet.lanes.size(); ++c)
        if (channel == -1 || c == channel)
        {
            auto& lane = laneSet.lanes[(std::size_t) c];
            // Negative infinity lies below any finite average, so the next pass stores its value
            // whatever the level.
            std::fill (lane.peak.begin(), lane.peak.end(), -std::numeric_limits<float>::infinity());
            lane.peakCurrent = false;
            ++lane.changes;
        }
}

int LoudnessHistory::getPeakLength (int channel, int measurementType, bool aux) const noexcept
{
    const auto* lane = getLane (channel, measurementType, aux);
    const auto* laneSet = laneSetFor (measurementType, aux);
    if (lane == nullptr || laneSet == nullptr || laneSet->fft.getSize() <= 0)
        return 0;
    return (int) lane->peak.size();
}

// Resets part of a peak, so that a long one can be cleared in pieces; getPeakLength gives the
// length to cover.
void LoudnessHistory::resetPeakRange (
    int channel, int measurementType, bool aux, int first, int count) noexcept
{
    auto* laneSet = laneSetFor (measurementType, aux);
    if (laneSet == nullptr || laneSet->fft.getSize() <= 0 || channel < 0 ||
        channel >= (int) laneSet->lanes.size())
        return;
    auto& lane = laneSet->lanes[(std::size_t) channel];
    const int length = (int) lane.peak.size();
    const int from = std::clamp (first, 0, length);
    // With a length of 1000, first 900 and count 300 clear bins 900 to 999. A count of 0 or less
    // clears nothing, yet the peak is still marked as out of date.
    const int to = count > 0 ? std::clamp (first + count, from, length) : from;
    std::fill (lane.peak.begin() + from, lane.peak.begin() + to, -std::numeric_limits<float>::infinity());
    lane.peakCurrent = false;
    ++lane.changes;
}

// The slot takes ownership of the spectrum; null with weight 0 marks a frame that completed no
// group.
void LoudnessHistory::pushFrame (LaneSet& laneSet, int channel, float* spectrum, int weight) noexcept
{
    if (channel < 0 || channel >= (int) laneSet.lanes.size())
        return;
    auto& lane = laneSet.lanes[(std::size_t) channel];
    lane.frames.push_back ({ spectrum, weight });
    ++lane.pushes;
    // Since each accepted grouped accumulation pushes a slot, this also invalidates a staged run
    // even when the sum did not change.
    ++lane.edits;
}

// Hands the oldest slot to the caller, who must release its buffer and settle the sum and weight;
// advanceRing does both.
LoudnessHistory::Frame LoudnessHistory::popFrame (LaneSet& laneSet, int channel) noexcept
{
    if (channel < 0 || channel >= (int) laneSet.lanes.size() ||
        laneSet.lanes[(std::size_t) channel].frames.empty())
        return {};
    auto& lane = laneSet.lanes[(std::size_t) channel];
    const auto frame = lane.frames.front();
    lane.frames.pop_front();
    ++lane.edits;
    return frame;
}
