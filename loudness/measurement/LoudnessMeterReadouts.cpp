// Readouts, layout queries and level conversions of LoudnessMeter (processing is in LoudnessMeter.cpp).

#include "loudness/measurement/LoudnessMeter.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/Ebur128State.h"

#include <algorithm>
#include <cmath>

namespace
{

} // namespace

// Linked types are tested first, so for them the channel number is ignored, even a negative or too
// large one. Other types index the channel list, and a number outside it gives nullptr, which
// callers in this file check before they read a field.
const LoudnessMeterChannel* LoudnessMeter::recordFor (int channel, int type) const noexcept
{
    if (isLinkedLoudnessType (type))
        return &linked;
    if (channel < 0 || channel >= static_cast<int> (channels.size()))
        return nullptr;
    return &channels[static_cast<size_t> (channel)];
}

LoudnessMeterChannel* LoudnessMeter::recordFor (int channel, int type) noexcept
{
    // std::as_const picks the const overload; without it this call would resolve to this same
    // function and recurse without end. Casting const away again is allowed because this overload
    // runs only on a non-const meter, which owns the record.
    return const_cast<LoudnessMeterChannel*> (std::as_const (*this).recordFor (channel, type));
}

// An empty optional means that no record exists for the channel. A record that has accumulated
// nothing yet still answers, with negativeInfinity inside the optional, so callers can tell an
// absent channel from an empty one.
std::optional<float> LoudnessMeter::tryGetMeasurement (int channel, int type, bool accumulated) const noexcept
{
    const auto* record = recordFor (channel, type);
    if (record == nullptr)
        return std::nullopt;

    // recordFor has already used the linked part of the type to pick the record, so the base type
    // is enough to index the per-algorithm arrays.
    const auto slot = static_cast<size_t> (getBaseLoudnessType (type));
    // Peak types accumulate as the highest value seen, while the remaining types accumulate as a
    // mean of sum over count.
    if (isPeakLoudnessType (type))
        return accumulated ? record->maximum[slot] : record->current[slot];
    if (! accumulated)
        return record->current[slot];
    // The test for a zero count avoids 0/0, which would return NaN. With a sum of -69 and a count
    // of 3 the reading is -23.
    return record->count[slot] == 0.0f ? negativeInfinity : record->sum[slot] / record->count[slot];
}

float LoudnessMeter::getMeasurement (int channel, int type, bool accumulated) const noexcept
{
    // Here a missing channel and an empty one both read negativeInfinity; use tryGetMeasurement
    // where the difference matters.
    return tryGetMeasurement (channel, type, accumulated).value_or (negativeInfinity);
}

float LoudnessMeter::getExtremum (int channel, int type, int mode) const noexcept
{
    const auto* record = recordFor (channel, type);
    if (record == nullptr)
        return negativeInfinity;

    // The lane is chosen by the requested type, but the window lengths below come from fixed
    // slots, so a peak type can be searched over the short-term or RMS span.
    const auto& lane = record->lanes[static_cast<size_t> (getBaseLoudnessType (type))];
    switch (mode)
    {
        case EXTREMUM_LAST:
            return lane.query (RunningExtremum::QUERY_CURRENT, 0);
        case EXTREMUM_SHORT_TERM:
        {
            // The short-term slot is read whatever type was asked for. A stored 0 means that no
            // length has been set, and then the meter's own window applies, raised to at least one
            // sample.
            const int window = record->effectiveWindow[LOUDNESS_ALGORITHM_SHORT_TERM];
            return lane.query (RunningExtremum::QUERY_WINDOW,
                               window > 0 ? window : std::max (shortTermWindow, 1));
        }
        case EXTREMUM_RMS_WINDOW:
        {
            const int window = record->effectiveWindow[LOUDNESS_ALGORITHM_RMS];
            // Same fallback as the short-term case, but with the RMS slot and the separate
            // short-window query of the lane.
            return lane.query (RunningExtremum::QUERY_WINDOW_SHORT,
                               window > 0 ? window : std::max (rmsWindow, 1));
        }
        case EXTREMUM_HELD:
            return lane.query (RunningExtremum::QUERY_HELD, 0);
        default:
            return negativeInfinity;
    }
}

float LoudnessMeter::getPilot (int channel, int type) const noexcept
{
    const auto* record = recordFor (channel, type);
    return record != nullptr ? record->pilot[static_cast<size_t> (getBaseLoudnessType (type))]
                             : negativeInfinity;
}

float LoudnessMeter::getCount (int channel, int type) const noexcept
{
    const auto* record = recordFor (channel, type);
    // A missing record counts as 0, the same answer as a record that has accumulated nothing.
    return record != nullptr ? record->count[static_cast<size_t> (getBaseLoudnessType (type))] : 0.0f;
}

int LoudnessMeter::getEffectiveWindow (int channel, int type) const noexcept
{
    const int slot = getBaseLoudnessType (type);
    const auto* record = recordFor (channel, type);
    // A missing channel is treated like an unset window, so the caller still gets the default
    // length for the type.
    const int stored = record != nullptr ? record->effectiveWindow[static_cast<size_t> (slot)] : 0;
    // A positive stored length wins. The defaults that follow are at least 1, so the result can be
    // used as a divisor; types without a case, such as the peaks, get 1.
    if (stored > 0)
        return stored;
    switch (slot)
    {
        case LOUDNESS_ALGORITHM_MOMENTARY:
            return std::max (momentaryWindow, 1);
        case LOUDNESS_ALGORITHM_SHORT_TERM:
        case LOUDNESS_ALGORITHM_INTEGRATED:
            return std::max (shortTermWindow, 1);
        case LOUDNESS_ALGORITHM_RMS:
            return std::max (rmsWindow, 1);
        default:
            return 1;
    }
}

void LoudnessMeter::setEffectiveWindow (int channel, int type, int samples) noexcept
{
    // Lengths below 1 are stored as 1, so passing 0 does not bring back the default in
    // getEffectiveWindow: that one applies only while the stored value is not positive.
    if (auto* record = recordFor (channel, type))
        record->effectiveWindow[static_cast<size_t> (getBaseLoudnessType (type))] = std::max (samples, 1);
}

void LoudnessMeter::resetHeldPeaks (int channel, int type) noexcept
{
    // The type decides only between the linked record and the channel's own. Both peak lanes are
    // cleared whichever peak type was passed.
    if (auto* record = recordFor (channel, type))
    {
        record->lanes[LOUDNESS_ALGORITHM_TRUE_PEAK].clearHeld();
        record->lanes[LOUDNESS_ALGORITHM_PEAK].clearHeld();
    }
}

int LoudnessMeter::getDesignation (int channel, int index) const noexcept
{
    // linkedChannel is compared before the lookup because recordFor reaches the linked record
    // through the type, not the channel number. Momentary serves here as a plain type that leads
    // to the channel's own record.
    const LoudnessMeterChannel* record =
        channel == linkedChannel ? &linked : recordFor (channel, LOUDNESS_TYPE_MOMENTARY);
    // A negative index must be stopped here, since the cast to unsigned below would turn -1 into a
    // very large number. An index that the state itself rejects also ends as -1, through the
    // status check.
    if (record == nullptr || record->weighted == nullptr || index < 0)
        return -1;
    int designation = 0;
    return Ebur128State::getChannel (record->weighted.get(), static_cast<unsigned> (index), &designation) ==
                   EBUR128_SUCCESS
               ? designation
               : -1;
}

bool LoudnessMeter::channelIsUsed (int channel) const noexcept
{
    const int designation = getDesignation (channel, 0);
    // The -1 that getDesignation returns on failure is below EBUR128_UNUSED, so failures count as
    // not in use. The sign of the channel is tested as well because getDesignation answers for
    // linkedChannel too.
    return channel >= 0 && designation > EBUR128_UNUSED;
}

int LoudnessMeter::getLayoutChannelType (int n) const noexcept
{
    // JUCE answers an index past the layout with an invalid channel type.
    return layout.has_value() && n >= 0 && n < layout->size()
               ? static_cast<int> (layout->getTypeOfChannel (n))
               : 0;
}

bool LoudnessMeter::hasLayoutChannelType (juce::AudioChannelSet::ChannelType type) const noexcept
{
    // JUCE returns -1 for a type the set does not contain, so index 0 is a valid hit.
    return layout.has_value() && layout->getChannelIndexForType (type) >= 0;
}

bool LoudnessMeter::hasAllLayoutChannelTypes (
    std::initializer_list<juce::AudioChannelSet::ChannelType> types) const noexcept
{
    // Without a layout the answer is false even for an empty list; with one, an empty list gives
    // true.
    if (! layout.has_value())
        return false;
    return std::all_of (types.begin(), types.end(), [this] (auto t) { return hasLayoutChannelType (t); });
}

int LoudnessMeter::designationForChannelType (juce::AudioChannelSet::ChannelType type,
                                              const juce::AudioChannelSet& set) noexcept
{
    using CS = juce::AudioChannelSet;
    // The choice of top positions depends on the whole set, not just on the type asked for. A
    // 5.1.4 set with leftSurround and rightSurround puts topFrontLeft at 17, while a 7.1.4 set
    // with only side and rear pairs puts it at 19.
    const auto has = [&set] (CS::ChannelType t) { return set.getChannelIndexForType (t) >= 0; };
    // Wide top and rear positions when the bed has no surround pair, or both side and rear pairs.
    const bool wide = ! (has (CS::leftSurround) && has (CS::rightSurround)) ||
                      (has (CS::leftSurroundSide) && has (CS::rightSurroundSide) &&
                       has (CS::leftSurroundRear) && has (CS::rightSurroundRear));

    // Designations: BS.2051 positions as numbered by the R128 state (M+030 = 1, M-030 = 2, ...).
    switch (type)
    {
        case CS::left:
            return 1;
        case CS::right:
            return 2;
        case CS::centre:
            return 3;
        // 0 is the unused designation, so the low-frequency channels stay out of the measurement,
        // as R128 requires. Types without a case get the same 0.
        case CS::LFE:
            return 0;
        case CS::leftSurround:
            return 4;
        case CS::rightSurround:
            return 5;
        case CS::leftCentre:
            return 7;
        case CS::rightCentre:
            return 8;
        case CS::centreSurround:
            return 15;
        case CS::leftSurroundSide:
            return 11;
        case CS::rightSurroundSide:
            return 12;
        case CS::topMiddle:
            return 28;
        case CS::topFrontLeft:
            return wide ? 19 : 17;
        case CS::topFrontCentre:
            return 16;
        case CS::topFrontRight:
            return wide ? 20 : 18;
        case CS::topRearLeft:
            return wide ? 25 : 23;
        case CS::topRearCentre:
            return 27;
        case CS::topRearRight:
            return wide ? 26 : 24;
        case CS::LFE2:
            return 0;
        case CS::leftSurroundRear:
            return 13;
        case CS::rightSurroundRear:
            return 14;
        case CS::wideLeft:
            return 9;
        case CS::wideRight:
            return 10;
        case CS::topSideLeft:
            return 21;
        case CS::topSideRight:
            return 22;
        case CS::bottomFrontLeft:
            return 30;
        case CS::bottomFrontCentre:
            return 29;
        case CS::bottomFrontRight:
            return 31;
        default:
            return 0;
    }
}

//==============================================================================
float LoudnessMeter::lufsToDb (float lufs, int numChannels) noexcept
{
    // NaN would otherwise pass through into whatever the caller sums or compares.
    if (! isFiniteLevel (lufs))
        return negativeInfinity;
    return lufs + static_cast<float> (lufsOffsetDb) - static_cast<float> (channelCountDb (numChannels));
}

float LoudnessMeter::amplitudeToLufs (float amplitude) noexcept
{
    // Written as a negated comparison so that NaN fails it too, along with zero and negative
    // amplitudes, before the logarithm is reached.
    if (! (amplitude > 0.0f) || ! isFiniteLevel (amplitude))
        return negativeInfinity;
    // Squaring in double keeps very small amplitudes alive: 1e-30 squared is 1e-60, which a float
    // would flush to zero.
    return static_cast<float> (energyToLufs (static_cast<double> (amplitude) * amplitude));
}

float LoudnessMeter::amplitudeToDb (float amplitude) noexcept
{
    // The leading :: is required, because the unqualified name would find this member function and
    // call it again.
    return static_cast<float> (::amplitudeToDb (static_cast<double> (amplitude)));
}
