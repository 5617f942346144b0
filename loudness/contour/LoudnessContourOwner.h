#pragma once

/** What a contour filter needs of the engine that owns it.

    The engine lives in the layer above and implements this; tests implement it with a fake. The
    filter reads the engine's parameter view, the adaptive-SPL feature's calibration loudness and SPL
    offset, the calibration signal it may play instead of the filtered audio, and the block token
    that its settings ramps use to draw one dither offset per processed block; the filter asks it
    for partition spectra it lacks. */

#include <cstdint>

class LoudnessParams;

class LoudnessContourOwner
{
public:
    virtual ~LoudnessContourOwner() = default;

    /** The engine's typed parameter store. [any] */
    virtual LoudnessParams& getParams() noexcept = 0;

    /** LoudnessAdaptiveSPLFeature::getCalibrationLoudness: the stored loudness of the selected
        calibration signal (LUFS; may be non-finite). [audio] */
    virtual float getCalibrationLoudness() noexcept = 0;

    /** LoudnessAdaptiveSPLFeature::getSPLOffset: with adaptive SPL on and finite values, the stored
        level minus `loudness`, limited to referenceOffsetMin .. referenceOffsetMax; else 0. [audio] */
    virtual float getSPLOffset (float loudness) noexcept = 0;

    /** Loudness::blockToken: changes from one processed block to the next, constant within one. [audio] */
    virtual std::intptr_t getBlockToken() const noexcept = 0;

    /** LoudnessAdaptiveSPLFeature::renderCalibrationSignal: true when the calibration signal plays;
        it has then written `frames` samples of it into `output` (when not null). [audio] */
    virtual bool renderCalibrationSignal (int channel, float* output, int frames) noexcept
    {
        (void) channel, (void) output, (void) frames;
        return false;
    }
    virtual bool renderCalibrationSignal (int channel, double* output, int frames) noexcept
    {
        (void) channel, (void) output, (void) frames;
        return false;
    }

    /** Whether the stream's audio is processed in double precision: the FIR filter then convolves in
        double precision, otherwise in single precision. Read when the filter is prepared. [message/
        worker] */
    virtual bool isDoublePrecision() const noexcept { return false; }

    /** A filter built a kernel in the time domain because the partition spectra of its contour type
        are not made yet (LoudnessContourFIR::takeWantedSpectraType names the type): the owner may
        have them made off the audio thread and hand them over (LoudnessContourFIR::adoptSpectra).
        Wait-free; nothing by default. [audio] */
    virtual void requestContourSpectra() noexcept {}
};
