#pragma once

/** The equal-loudness FIR contour filter the engine runs on every channel.

    Per channel it applies one FIR kernel that both scales the signal by the output gain (plus,
    depending on the gain mode, the Marivane gain) and reshapes its spectrum by the difference
    between the equal-loudness contours of the reference level and of the level actually heard.

    Data flow per processing call and channel: the targets are read from the engine's parameters
    (`readTargets`), ramped (`rampChannel`, LoudnessRamp.h) and turned into settings
    (`deriveSettings`); when the settings moved, `buildKernel` interpolates the four bank kernels
    around the (listening level, reference level) point, blends in the unit impulse for differences
    under 2 dB and applies the gain; the kernel goes into the channel's idle slot of the partitioned
    convolver, and the block crossfades from the old kernel's output to the new one's. In linear
    phase the crossfade weight is delayed by the latency (the change is heard aligned with the dry
    path), and the fade runs until the delayed weight has arrived; a newer kernel waits for it.

    Ownership: the kernels of every contour at the stream rate come from a shared, immutable
    LoudnessContourKernelSet (one per rate and phase mode in the process); the filter owns its
    convolver, work buffers and channel states, all sized in prepare.

    Threads: prepare/release on the preparing thread; processing on the audio thread without
    allocation, locks or exceptions; curves read by the editor while processing is held back. */

#include "framework/core/dsp/PluginFFT.h"
#include "loudness/contour/LoudnessContour.h"
#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/contour/LoudnessPartitionedConvolver.h"
#include "loudness/contour/LoudnessRamp.h"

#include <cstdint>
#include <limits>
#include <memory>

class LoudnessContourFIR : public LoudnessContour
{
public:
    /** What a kernel is built from. */
    struct ContourSettings
    {
        int contourType = 0;                                            ///< LoudnessContourType (3, 4, 5)
        float referenceLevel = -std::numeric_limits<float>::infinity(); ///< dB SPL
        float contourWeight = 0.0f;
        float gain = 0.0f;        ///< dB, applied as the kernel's linear scale
        float levelOffset = 0.0f; ///< dB: listening level minus reference level
        bool makeupGain = false;
        bool bypass = false; ///< the unit impulse (LFE channels of an unlinked type)
    };

    /** Equal when type, makeup and bypass are equal and each float is equal or closer than 0.001. */
    static bool contourSettingsEqual (const ContourSettings& a, const ContourSettings& b) noexcept;

    /** Smallest power of two not below 2 L. [any] */
    static int fftSizeForKernel (int kernelLength) noexcept;

    LoudnessContourFIR() = default;
    ~LoudnessContourFIR() override;

    //==============================================================================
    float getMeanGain() override;
    bool takeCurveChanged (int channel) override;
    void processChannel (int channel, const float* in, float* out, int frames, double divisor) override;
    void processChannel (int channel, const float* in, double* out, int frames, double divisor) override;
    void processChannel (int channel, const double* in, float* out, int frames, double divisor) override;
    void processChannel (int channel, const double* in, double* out, int frames, double divisor) override;
    void processInterleaved (const float*, float*, int, double) override {}
    void processInterleaved (const float*, double*, int, double) override {}
    void processInterleaved (const double*, float*, int, double) override {}
    void processInterleaved (const double*, double*, int, double) override {}
    [[nodiscard]] bool prepareFilters() override;
    void recomputeCurves() override;
    void release() override;

    //==============================================================================
    /** Loads the kernels of every contour for the stream rate and phase mode. [message/worker] */
    [[nodiscard]] bool loadFilters();
    /** Targets, ramp and settings of a channel (all channels for a linked type); when not `initial`,
        installs a new kernel where the settings moved. [audio] */
    void updateChannel (int channel, bool initial) noexcept;
    void readTargets (int channel) noexcept;
    void rampChannel (int channel, bool linked) noexcept;
    void deriveSettings (int channel, bool linked) noexcept;
    /** Builds the kernel of the channel's applied settings into the kernel buffer. [audio] */
    void buildKernel (int channel) noexcept;
    /** Recomputes one channel's curve from the kernel buffer. [audio/render] */
    void updateCurve (int channel) noexcept;
    void resetChannelRamp (int channel) noexcept;

    //==============================================================================
    int getKernelLength() const noexcept { return kernelLength; }
    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getPhaseMode() const noexcept { return phaseMode; }
    const ContourSettings& getAppliedSettings (int channel) const noexcept;
    /** The kernel last built by buildKernel (kernel length values). [any, for tests] */
    const double* getKernelBuffer() const noexcept { return kernelBuffer.data(); }
    /** Bytes this instance holds (without the shared kernel set). [any] */
    std::size_t getInstanceMemoryBytes() const noexcept;
    /** Kernels built since construction (installs into a slot, linked copies excluded). [any] */
    std::uint64_t getKernelBuildCount() const noexcept { return kernelBuilds; }
    /** The shared kernel set in use, or null. [any] */
    const LoudnessContourKernelSet* getKernelSet() const noexcept { return kernels.get(); }

private:
    struct ChannelState
    {
        int active = 0;
        bool crossfadePending = false;
        bool fading = false;
        int fadeLength = 0;
        long fadeElapsed = 0;
        bool isLfe = false;
        bool curveChanged = false;
        bool curveStale = false; ///< the kernel changed while curves were inactive
        ContourSettingsValues target, current;
        ContourRampState rampState;
        ContourSettings settings, applied;
    };

    static void clearState (ChannelState& state) noexcept;
    bool isLinked() const noexcept;
    void installKernel (int channel, int slot, bool linkedCopy) noexcept;
    void filterBlock (int channel, int frames, double* out) noexcept;
    template <typename In, typename Out>
    void processAny (int channel, const In* in, Out* out, int frames, double divisor) noexcept;

    std::shared_ptr<const LoudnessContourKernelSet> kernels, previousKernels;
    LoudnessPartitionedConvolver convolver;
    PluginFFT displayFft;
    PluginAlignedBuffer<double> kernelBuffer, displaySpectrum, inputBuffer, outputA, outputB;
    std::vector<ChannelState> channelStates;
    int phaseMode = LoudnessContourKernelSet::phaseLinear;
    int kernelLength = 0;
    int fftSize = 0;
    int tailLength = 0;
    int hopSize = 0;
    std::uint64_t kernelBuilds = 0;
};
