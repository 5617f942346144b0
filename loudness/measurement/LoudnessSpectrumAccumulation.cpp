// The moving spectrum sums of LoudnessHistory: groups, ring slots and peak hold.
#include "loudness/measurement/LoudnessHistory.h"

#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <algorithm>
#include <cmath>
#include <limits>

void LoudnessHistory::runSpectrumJob (int channel, int measurementType, float* block) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    if (laneSet == nullptr)
        return;
    if (block != nullptr)
        computeMagnitudeSpectrum (laneSet->fft, block, block);
    accumulate (channel, measurementType, block, false);
}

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
        }
        holdPeak (channel, measurementType, false);
        return;
    }
    accumulateGrouped (channel, measurementType, spectrum, spectrum);
}

void LoudnessHistory::accumulateMagnitudes (int channel,
                                            int measurementType,
                                            float* window,
                                            const float* magnitudes) noexcept
{
    accumulateGrouped (channel, measurementType, window, window != nullptr ? magnitudes : nullptr);
}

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
    const bool closesGroup = position >= groupSize - 1;
    bool sumChanged = false;

    if (position == 0)
    {
        if (spectrum != nullptr && values != spectrum)
            std::copy (values, values + fft.getNumBins(), spectrum);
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
            completed = lane.pending;
            sumChanged = true;
        }
        else
        {
            releaseWindow (channel, measurementType, lane.pending);
        }
        lane.pending = nullptr;
    }

    while (! lane.frames.empty() && lane.frames.size() >= (std::size_t) historyBlocks)
    {
        const auto leaving = popFrame (*laneSet, channel);
        if (leaving.spectrum == nullptr)
            continue;
        if (! hold)
        {
            fft.subtractBins (lane.sum.data(), leaving.spectrum);
            weights[k] -= (float) leaving.weight;
            sumChanged = true;
        }
        releaseWindow (channel, measurementType, leaving.spectrum);
    }

    if (completed != nullptr)
    {
        pushFrame (*laneSet, channel, completed, groupSize);
        weights[k] += (float) groupSize;
    }
    else
    {
        pushFrame (*laneSet, channel, nullptr, 0);
    }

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
        if (sumChanged)
            lane.peakCurrent = false;
    }
    else if (sumChanged || ! lane.peakCurrent)
    {
        holdPeak (channel, measurementType, false);
    }
}

void LoudnessHistory::accumulateDirectSum (
    int channel, int measurementType, const float* sum, int bins, float weight) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    if (laneSet == nullptr || sum == nullptr || ! (weight > 0.0f) || channel < 0 ||
        channel >= (int) laneSet->lanes.size() || slot (channel, measurementType) >= weights.size() ||
        bins != laneSet->fft.getNumBins() || laneSet->lanes[(std::size_t) channel].sum.data() == nullptr)
        return;
    laneSet->fft.accumulateBins (laneSet->lanes[(std::size_t) channel].sum.data(), sum);
    weights[slot (channel, measurementType)] += weight;
    ++laneSet->lanes[(std::size_t) channel].changes;
    holdPeak (channel, measurementType, false);
}

void LoudnessHistory::holdPeak (int channel, int measurementType, bool aux) noexcept
{
    if (holdPeakBins (channel, measurementType, aux, 0, std::numeric_limits<int>::max()))
    {
        auto& lane = laneSetFor (measurementType, aux)->lanes[(std::size_t) channel];
        lane.peakCurrent = true;
        ++lane.changes;
    }
}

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
    const float divisor = weight > 1.0f ? weight : 1.0f;
    const int end = std::min (lastBin, numBins);
    for (int i = std::max (0, firstBin); i < end; ++i)
    {
        const float v = lane.sum[(std::size_t) i] / divisor;
        if (std::isfinite (v))
            lane.peak[(std::size_t) i] = std::max (lane.peak[(std::size_t) i], v);
    }
    return true;
}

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

void LoudnessHistory::markPeakHeld (int channel,
                                    int measurementType,
                                    std::uint64_t changesWhenStarted) noexcept
{
    auto* laneSet = laneSetFor (measurementType, false);
    if (laneSet == nullptr || channel < 0 || channel >= (int) laneSet->lanes.size())
        return;
    auto& lane = laneSet->lanes[(std::size_t) channel];
    if (lane.changes == changesWhenStarted && ! lane.peakCurrent)
    {
        lane.peakCurrent = true;
        ++lane.changes;
    }
}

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

void LoudnessHistory::resetLanePeaks (LaneSet& laneSet, int channel) noexcept
{
    if (laneSet.fft.getSize() <= 0)
        return;
    for (int c = 0; c < (int) laneSet.lanes.size(); ++c)
        if (channel == -1 || c == channel)
        {
            auto& lane = laneSet.lanes[(std::size_t) c];
            std::fill (lane.peak.begin(), lane.peak.end(), -std::numeric_limits<float>::infinity());
            lane.peakCurrent = false;
            ++lane.changes;
        }
}

void LoudnessHistory::pushFrame (LaneSet& laneSet, int channel, float* spectrum, int weight) noexcept
{
    if (channel < 0 || channel >= (int) laneSet.lanes.size())
        return;
    auto& lane = laneSet.lanes[(std::size_t) channel];
    lane.frames.push_back ({ spectrum, weight });
    ++lane.pushes;
}

LoudnessHistory::Frame LoudnessHistory::popFrame (LaneSet& laneSet, int channel) noexcept
{
    if (channel < 0 || channel >= (int) laneSet.lanes.size() ||
        laneSet.lanes[(std::size_t) channel].frames.empty())
        return {};
    auto& frames = laneSet.lanes[(std::size_t) channel].frames;
    const auto frame = frames.front();
    frames.pop_front();
    return frame;
}
