/*
 * Plays a looping calibration signal in place of normal output, and works out how far the
 * reference SPL should shift to follow measured loudness. A signal set is built by
 * createCalibrationSignals(), then swapped in by installCalibrationSignals(), and render() reads
 * it with one play position per channel. The offset path is separate: it looks up the loudness of
 * the selected calibration signal in levels, subtracts it from the host's lookahead loudness and
 * limits the result. Both paths read their settings from params on each call.
 */
#include "loudness/engine/LoudnessAdaptiveSPLFeature.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>
#include <new>

LoudnessAdaptiveSPLFeature::LoudnessAdaptiveSPLFeature (LoudnessParams& paramsToUse, const Host& hostToUse)
    : params (paramsToUse),
      host (hostToUse)
{
    levels.loadEmbedded();
}

//==============================================================================
LoudnessAdaptiveSPLFeature::SignalSetPtr
LoudnessAdaptiveSPLFeature::createCalibrationSignals (int channels, double sampleRate)
{
    // The negated comparison rejects zero and negative rates. A null result is also what
    // installing takes to mean "no signals".
    if (channels <= 0 || ! std::isfinite (sampleRate) || ! (sampleRate > 0.0))
        return nullptr;
    try
    {
        auto set = std::make_unique<SignalSet>();
        set->signals = LoudnessCalibrationSignals::forSampleRate (sampleRate);
        // The size of this vector fixes which channels render() can play; higher ones get silence.
        set->playPositions.assign (static_cast<std::size_t> (channels), 0);
        return set;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

LoudnessAdaptiveSPLFeature::SignalSetPtr
LoudnessAdaptiveSPLFeature::installCalibrationSignals (SignalSetPtr signals) noexcept
{
    if (signals != nullptr)
    {
        // Rewinds every channel and latches the current type, so a reused set starts from the
        // beginning and the first render() sees no false type change.
        std::fill (signals->playPositions.begin(), signals->playPositions.end(), 0);
        signals->latchedType = params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2);
    }
    // The swap neither allocates nor frees. The old set goes back to the caller, who decides when
    // and where it is destroyed.
    installed.swap (signals);
    return signals;
}

void LoudnessAdaptiveSPLFeature::prepareCalibrationSignals (int channels, double sampleRate)
{
    // Built before the old set goes, so a set at the same rate is shared rather than decoded again.
    auto previous = installCalibrationSignals (createCalibrationSignals (channels, sampleRate));
    previous.reset();
}

LoudnessAdaptiveSPLFeature::SignalSetPtr LoudnessAdaptiveSPLFeature::releaseCalibrationSignals() noexcept
{
    // With nothing installed, render() writes silence while playback is on.
    return installCalibrationSignals (nullptr);
}

//==============================================================================
template <typename Sample>
bool LoudnessAdaptiveSPLFeature::render (int channel, Sample* output, int count) noexcept
{
    // The result says whether calibration playback is on, not whether samples were written: a
    // negative channel or empty block still returns true during playback.
    const bool playing = params.isPlayCalibrationSignal();
    if (! playing || channel < 0 || count <= 0)
        return playing;

    const auto silence = [output, count] {
        if (output != nullptr)
            std::fill (output, output + count, Sample (0));
        return true;
    };

    SignalSet* set = installed.get();
    // Positions exist for the prepared channels only: growing them here would allocate on the audio thread.
    if (set == nullptr || channel >= static_cast<int> (set->playPositions.size()))
        return silence();

    const int type = params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2);
    // The first channel to notice a new type rewinds all of them. Later channels find the type
    // already latched, so they start together at 0.
    if (type != set->latchedType)
    {
        std::fill (set->playPositions.begin(), set->playPositions.end(), 0);
        set->latchedType = type;
    }

    const int length = set->signals != nullptr ? set->signals->getLength (type) : 0;
    if (length <= 0)
        return silence();

    int& position = set->playPositions[static_cast<std::size_t> (channel)];
    if (position < 0 || position >= length)
        position = 0;

    // Without a buffer the channel still advances, keeping it in step with the others. At length
    // 1000, position 900 and count 250 give 1150 % 1000 = 150. The 64-bit sum avoids overflow.
    if (output == nullptr)
    {
        position = static_cast<int> ((static_cast<std::int64_t> (position) + count) % length);
        return true;
    }

    const float gain = isHeadphoneCalibrationSignal (type)
                           ? levelToGain (false, params.getFloat (PARAM_FLOAT_CALIBRATION_OFFSET))
                           : 1.0f;
    const float* signal = set->signals->getSignal (type).getReadPointer (0);
    for (int written = 0; written < count;)
    {
        // Copies up to the end of the signal, then wraps. With length 1000, position 900 and count
        // 250, the runs are 100 and 150.
        const int run = std::min (count - written, length - position);
        for (int i = 0; i < run; ++i)
            output[written + i] = static_cast<Sample> (signal[position + i] * gain);
        written += run;
        position += run;
        // Wrapping at once keeps position below length; otherwise the next run would be 0 and the
        // loop would never end.
        if (position == length)
            position = 0;
    }
    return true;
}

bool LoudnessAdaptiveSPLFeature::renderCalibrationSignal (int channel, float* output, int count) noexcept
{
    return render (channel, output, count);
}

bool LoudnessAdaptiveSPLFeature::renderCalibrationSignal (int channel, double* output, int count) noexcept
{
    return render (channel, output, count);
}

//==============================================================================
float LoudnessAdaptiveSPLFeature::getCalibrationLoudness() const noexcept
{
    return levels.getLevel (params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2),
                            params.getInt (PARAM_INT_LOUDNESS_TYPE_V2),
                            params.getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2));
}

float LoudnessAdaptiveSPLFeature::getSPLOffset (float calibrationLoudness) const noexcept
{
    return getSPLOffset (calibrationLoudness, host.getLastLookaheadLoudness());
}

float LoudnessAdaptiveSPLFeature::getSPLOffset (float calibrationLoudness,
                                                float lookaheadLoudness) const noexcept
{
    // A missing or non-finite level yields no shift rather than passing NaN into the reference
    // SPL.
    if (! params.isAdaptiveSPL() || ! isFiniteLevel (calibrationLoudness) ||
        ! isFiniteLevel (lookaheadLoudness))
        return 0.0f;
    // Louder material than the calibration signal gives a positive offset: -14 against -20 is 6,
    // returned as 4 if the maximum is 4.
    const float offset = lookaheadLoudness - calibrationLoudness;
    const float minimum = params.getFloat (PARAM_FLOAT_REFERENCE_OFFSET_MIN);
    const float maximum = params.getFloat (PARAM_FLOAT_REFERENCE_OFFSET_MAX);
    if (offset < minimum)
        return minimum;
    if (offset > maximum)
        return maximum;
    return offset;
}

float LoudnessAdaptiveSPLFeature::getAdaptiveOffset() const noexcept
{
    return getSPLOffset (getCalibrationLoudness());
}

float LoudnessAdaptiveSPLFeature::getEffectiveReferenceSPL() const noexcept
{
    return params.getFloat (PARAM_FLOAT_REFERENCE_SPL) + getAdaptiveOffset();
}

void LoudnessAdaptiveSPLFeature::applyCalibrationOffset()
{
    // Moves the reference opposite to the offset used for gain in render(): raising the offset by
    // 3 lowers the stored reference by 3. Other signal types leave it untouched.
    if (params.isPlayCalibrationSignal() &&
        isHeadphoneCalibrationSignal (params.getInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2)))
        params.setFloat (PARAM_FLOAT_REFERENCE_SPL,
                         false,
                         nullptr,
                         headphoneReferenceSPL - params.getFloat (PARAM_FLOAT_CALIBRATION_OFFSET));
}

void LoudnessAdaptiveSPLFeature::setCalibrationDocument (const juce::var& document)
{
    // Offsets are computed from levels on request, so no stored result needs refreshing here.
    levels.load (document);
}
