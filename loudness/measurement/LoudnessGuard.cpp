/*
 * Compares a level with percentile thresholds drawn from recent levels and, when it lies outside
 * them, puts a guard level in place of the input. Levels are kept in a pair of windows, each
 * joining per-channel lanes with histograms. Lengths are set first, the pair is built and then
 * synced, levels are pushed, and evaluateGuard reads the first window of the pair that was synced
 * last. Until a pair has been synced the input passes through unchanged. Whether the guard is
 * holding is kept in a state owned by the caller, one that evaluateGuard updates on each call.
 */
#include "loudness/measurement/LoudnessGuard.h"

#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float fractionPerPercent = 0.01f;
} // namespace

// Only stores the lengths; existing windows take them at the next sync or rebuild. The minimum of
// 1 matches the one in setGuardWindowLength, so the comparison in syncGuardWindows can settle.
void LoudnessGuard::setWindowLengths (int first, int second) noexcept
{
    firstLength = std::max (1, first);
    secondLength = std::max (1, second);
}

int LoudnessGuard::selectedType() const noexcept
{
    return engine != nullptr ? engine->getParams().getLoudnessType() : LOUDNESS_TYPE_AUTO;
}

int LoudnessGuard::numChannels() const noexcept
{
    return engine != nullptr ? std::max (0, engine->getNumChannels()) : 0;
}

void LoudnessGuard::configureGuardWindow (
    LoudnessGuardWindow& window, int loudnessType, int length, bool lanesToo, bool histogramsToo)
{
    if (lanesToo)
    {
        window.loudnessType = loudnessType;
        window.lanes.configure (numChannels(), length);
        // Reads the length back from the lanes, so the window records what they report and not
        // what was asked for.
        window.length = window.lanes.getLength();
    }
    if (histogramsToo)
    {
        const auto flags = LoudnessHistograms::histogramFlags (loudnessType, MEASUREMENT_TYPE_NORMAL);
        // A binning that cannot be had leaves the window without histograms: the guard then stays off.
        (void) window.histograms.configure (
            numChannels(), engine, flags, histogramMinimum, histogramMaximum, histogramBinWidth);
    }
}

void LoudnessGuard::setGuardWindowLength (
    LoudnessGuardWindow& window, int loudnessType, int length, bool lanesToo, bool histogramsToo)
{
    configureGuardWindow (window, loudnessType, length, lanesToo, histogramsToo);
    // When lanes and histograms have both just been configured there is nothing to trim. Otherwise
    // the trim comes before the new lane length is set and uses the type stored in the window,
    // because `loudnessType` may not have been applied to it.
    if (! (lanesToo && histogramsToo))
        for (int c = 0; c < window.lanes.getNumChannels(); ++c)
            window.lanes.trim (window.histograms, c, window.loudnessType, MEASUREMENT_TYPE_NORMAL, length);
    for (int c = 0; c < window.lanes.getNumChannels(); ++c)
        window.lanes.setLaneLength (c, length);
    window.length = std::max (1, length);
}

void LoudnessGuard::syncGuardWindows (LoudnessGuardWindowPair& pair)
{
    // Keeps the address only, so the pair must outlive every later call of evaluateGuard.
    windows = &pair;
    // Works only on a changed length, so repeated calls cost little. With both flags false the
    // selected type has no effect here; a change of type is taken up by pushGuardLevel or a
    // rebuild.
    if (pair.first.length != firstLength)
        setGuardWindowLength (pair.first, selectedType(), firstLength, false, false);
    if (pair.second.length != secondLength)
        setGuardWindowLength (pair.second, selectedType(), secondLength, false, false);
}

void LoudnessGuard::rebuildGuardWindows (LoudnessGuardWindowPair& pair)
{
    setGuardWindowLength (pair.first, selectedType(), firstLength, true, true);
    setGuardWindowLength (pair.second, selectedType(), secondLength, true, true);
}

// Sets up the lanes anew but leaves the histogram configuration alone, then offers each histogram
// its saved counterpart, if there are saved windows.
void LoudnessGuard::reconfigureGuardWindows (LoudnessGuardWindowPair& pair)
{
    setGuardWindowLength (pair.first, selectedType(), firstLength, true, false);
    setGuardWindowLength (pair.second, selectedType(), secondLength, true, false);
    if (savedWindows != nullptr)
    {
        pair.first.histograms.restoreSavedIfCompatible (savedWindows->first.histograms);
        pair.second.histograms.restoreSavedIfCompatible (savedWindows->second.histograms);
    }
}

void LoudnessGuard::pushGuardLevel (
    LoudnessGuardWindow& window, int length, int channel, int loudnessType, float level)
{
    // A window holds levels of one loudness type. On a change both parts are configured again
    // before the push, so that the new level is not ranked among levels of the old type.
    if (loudnessType != window.loudnessType)
        configureGuardWindow (window, loudnessType, length, true, true);
    window.lanes.pushWithHistogram (
        window.histograms, channel, loudnessType, MEASUREMENT_TYPE_NORMAL, level, length, false);
}

void LoudnessGuard::resetGuardWindow (LoudnessGuardWindow& window) noexcept
{
    // Lanes and histograms are cleared together, since they describe the same levels. The length
    // and type of the window stay.
    window.histograms.resetRolling();
    window.lanes.reset();
}

LoudnessGuardResult LoudnessGuard::evaluateGuard (const LoudnessGuardConfig& config,
                                                  LoudnessGuardState& state,
                                                  int channel,
                                                  float input) const noexcept
{
    LoudnessGuardResult result;
    result.input = input;
    result.output = input;

    const int type = config.loudnessType;
    const LoudnessGuardWindow* window = windows != nullptr ? &windows->first : nullptr;
    // The order matters: the window is tested for null and the channel for its range before either
    // is used for a lookup. In any of these cases the held state is dropped too, so a guard that
    // comes back on starts afresh.
    const bool off = (! config.lowEnabled && ! config.highEnabled) || config.count <= 0 ||
                     type == LOUDNESS_TYPE_AUTO || ! std::isfinite (config.level) || window == nullptr ||
                     channel < 0 || channel >= window->lanes.getNumChannels() ||
                     ! window->histograms.isEnabled (type, MEASUREMENT_TYPE_NORMAL) ||
                     window->histograms.getTotalCount (channel, type, MEASUREMENT_TYPE_NORMAL) <= 0;
    if (off)
    {
        state = {};
        return result;
    }

    const auto& histograms = window->histograms;
    result.rankValid = histograms.percentileRank (channel, type, config.level, result.rank);

    float lowFraction = std::clamp (config.lowPercent * fractionPerPercent, 0.0f, 1.0f);
    float highFraction = std::clamp (config.highPercent * fractionPerPercent, 0.0f, 1.0f);
    // Swapped limits are put in order: low 90 and high 10 become 0.1 and 0.9. With one side
    // enabled there is nothing to order.
    if (config.lowEnabled && config.highEnabled && lowFraction > highFraction)
        std::swap (lowFraction, highFraction);

    const float infinity = std::numeric_limits<float>::infinity();
    // A disabled side gets an infinite threshold, which the isfinite tests below reject, so it can
    // neither trigger nor release by its own threshold.
    const float low = config.lowEnabled ? histograms.levelAtFraction (channel, type, lowFraction) : -infinity;
    const float high =
        config.highEnabled ? histograms.levelAtFraction (channel, type, highFraction) : -infinity;

    const float u = config.level;
    // The margin lies on both sides of a threshold, which keeps the guard from flickering. With a
    // low of -30 and a margin of 1, say, the guard sets in below -31 and lets go from -29 up; in
    // between the state stays as it is.
    const bool belowLow = config.lowEnabled && std::isfinite (low) && u < low - thresholdMargin;
    const bool aboveHigh = config.highEnabled && std::isfinite (high) && u > high + thresholdMargin;
    // Crossing the opposite threshold also releases, so a jump from one extreme to the other is
    // not held back.
    const bool lowReleased = (std::isfinite (low) && u >= low + thresholdMargin) || aboveHigh;
    const bool highReleased = (std::isfinite (high) && u <= high - thresholdMargin) || belowLow;
    // A negative or NaN release counts as 0.
    const float release = config.release > 0.0f ? config.release : 0.0f;

    switch (state.state)
    {
        case LOUDNESS_GUARD_LOW:
            if (config.lowEnabled && ! lowReleased)
            {
                // `held` is the guard level from when the state was entered, so raising the
                // setting later does not lift the output. With held -20, release 3, guard level
                // -25 and input -18 the result is the lowest of -23, -25 and -18, so -25.
                result.output = std::min ({ state.held - release, config.guardLevel, input });
                result.lowActive = true;
                return result;
            }
            // Leaves the switch and not the function, so the tests below can enter the opposite
            // state in the same call.
            state.state = LOUDNESS_GUARD_IDLE;
            break;
        case LOUDNESS_GUARD_HIGH:
            if (config.highEnabled && ! highReleased)
            {
                // Unlike the low side, this follows the current guard level and takes no account
                // of `held`, release or input.
                result.output = config.guardLevel;
                result.highActive = true;
                return result;
            }
            state.state = LOUDNESS_GUARD_IDLE;
            break;
        case LOUDNESS_GUARD_IDLE:
            break;
        default:
            return result; // an unknown state is left alone
    }

    // Reached only when idle or just released. The high side is tested first and wins if both
    // hold.
    if (aboveHigh)
    {
        state = { LOUDNESS_GUARD_HIGH, config.guardLevel };
        result.output = config.guardLevel;
        result.highActive = true;
    }
    else if (belowLow)
    {
        state = { LOUDNESS_GUARD_LOW, config.guardLevel };
        // Same formula as the held branch with `held` equal to the guard level, so the next call
        // with the same settings and input gives the same output.
        result.output = std::min ({ config.guardLevel - release, config.guardLevel, input });
        result.lowActive = true;
    }
    return result;
}
