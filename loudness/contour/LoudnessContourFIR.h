#pragma once

/** The equal-loudness FIR contour filter the engine runs on every channel.

    Per channel it applies one FIR kernel that both scales the signal by the output gain (plus,
    depending on the gain mode, the Marivane gain) and reshapes its spectrum by the difference
    between the equal-loudness contours of the reference level and of the level actually heard.

    Data flow per processing call and channel: the targets are read from the engine's parameters
    (`readTargets`), ramped (`rampChannel`, LoudnessRamp.h) and turned into settings
    (`deriveSettings`); when the settings moved, the new kernel interpolates the four bank kernels
    around the (listening level, reference level) point, blends in the unit impulse for differences
    under 2 dB and applies the gain (`kernelTermsFor`: the weights of that sum). It goes into the
    channel's idle slot of the partitioned convolver as the same weighted sum of the bank kernels'
    partition spectra (LoudnessKernelSpectra, made once per kernel set, partition size and contour
    type), so a kernel change costs no transform; only while a contour type's spectra are not made
    yet is the kernel built in the time domain (`buildKernel`) and transformed. The block then
    crossfades from the old kernel's output to the new one's. A setting whose kernel is the one in
    place already (the same weighted sum) installs nothing; a kernel that is the unit impulse alone
    (no level difference: the defaults) only delays and scales, which needs no convolution, and
    crossfades between two such kernels are gain ramps. In linear
    phase the crossfade weight is delayed by the latency (the change is heard aligned with the dry
    path), and the fade runs until the delayed weight has arrived; a newer kernel waits for it.

    Precision: the convolution runs in double precision when the owner processes the stream's audio
    in double precision (LoudnessContourOwner::isDoublePrecision at prepare), otherwise in single
    precision, transforms included: a single-precision output loses nothing to it beyond rounding
    (bounded by the contour tests' null test). Kernels that only delay and scale, and gain ramps
    between them, are computed in double precision either way and rounded once, as before.

    Ownership: the kernels of every contour at the stream rate come from a shared, immutable
    LoudnessContourKernelSet (one per rate and phase mode in the process), and their partition
    spectra from LoudnessKernelSpectra shared through the set; the filter owns its convolver, work
    buffers and channel states, all sized in prepare.

    Threads: prepare/release on the preparing thread; processing on the audio thread without
    allocation, locks or exceptions; curves read by the editor while processing is held back. */

#include "framework/core/dsp/PluginFFT.h"
#include "loudness/contour/LoudnessContour.h"
#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/contour/LoudnessKernelSpectra.h"
#include "loudness/contour/LoudnessPartitionedConvolver.h"
#include "loudness/contour/LoudnessRamp.h"

#include <array>
#include <atomic>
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

    /** The kernel of a setting as a weighted sum: `count` bank kernels of `contourType` (slots and
        weights), plus the unit impulse times `unitWeight`, all times `gain` (linear). */
    struct KernelTerms
    {
        int contourType = 0;
        int count = 0;
        int slots[4] {};
        double weights[4] {};
        double unitWeight = 0.0;
        double gain = 1.0;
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
    /** Bypassed: the ramps and kernels follow the settings as when processing (a crossfade ends at
        once: nobody hears it), the convolver only records the input, and no transform runs; the
        first processed block afterwards has the output it would have had. [audio] */
    void skipChannel (int channel, const float* in, int frames) override;
    void skipChannel (int channel, const double* in, int frames) override;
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
    /** The level part of a settings record derived from values, by the Marivane mode: reference level,
        broadband gain and level offset; not valid for an unknown mode (the settings keep theirs). */
    struct LevelTerms
    {
        float referenceLevel = 0.0f;
        float gain = 0.0f;
        float levelOffset = 0.0f;
        bool valid = true;
    };
    LevelTerms levelTermsFor (const ContourSettingsValues& values) const noexcept;
    /** Builds the kernel of the channel's applied settings into the kernel buffer. [audio] */
    void buildKernel (int channel) noexcept;
    /** The weighted sum that makes the kernel of `settings` (see KernelTerms). [any] */
    void kernelTermsFor (const ContourSettings& settings, KernelTerms& terms) const noexcept;
    /** Recomputes one channel's curve from the kernel buffer. [audio/render] */
    void updateCurve (int channel) noexcept;
    void resetChannelRamp (int channel) noexcept;

    //==============================================================================
    int getKernelLength() const noexcept { return kernelLength; }
    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getPhaseMode() const noexcept { return phaseMode; }
    const ContourSettings& getAppliedSettings (int channel) const noexcept;
    /** The broadband gain (dB, the kernel's scale) a channel's audio got in its last processed chunk;
        0 for a channel out of range or while no kernels are loaded (the audio passes unscaled). [audio] */
    float getAppliedGain (int channel) const noexcept;
    /** The broadband gain (dB) the channel's ramp moves toward: its target values turned into
        settings as the ramped values are; 0 where getAppliedGain is. [audio] */
    float getWantedGain (int channel) const noexcept;
    /** The values a channel's ramp moves toward (what its last update read from the parameters and the
        adaptive SPL); default values for a channel out of range. [any, for tests] */
    const ContourSettingsValues& getTargetValues (int channel) const noexcept;
    /** The kernel last built by buildKernel (kernel length values). [any, for tests] */
    const double* getKernelBuffer() const noexcept { return kernelBuffer.data(); }
    /** Bytes this instance holds (without the shared kernel set). [any] */
    std::size_t getInstanceMemoryBytes() const noexcept;
    /** Kernels built since construction (installs into a slot, linked copies excluded). [any] */
    std::uint64_t getKernelBuildCount() const noexcept { return kernelBuilds; }
    /** The shared kernel set in use, or null. [any] */
    const LoudnessContourKernelSet* getKernelSet() const noexcept { return kernels.get(); }
    /** The same set, shared, for a caller that builds spectra for this filter. [any, while the filter
        is not prepared or released concurrently] */
    std::shared_ptr<const LoudnessContourKernelSet> shareKernelSet() const noexcept { return kernels; }
    /** The convolver's partition size (0 before preparation). [any] */
    int getPartitionSize() const noexcept
    {
        return doublePrecision ? convolverDouble.getPartitionSize() : convolverFloat.getPartitionSize();
    }
    /** Whether the convolution runs in double precision (chosen at prepare). [any] */
    bool isDoublePrecision() const noexcept { return doublePrecision; }
    /** Whether a slot's kernel is the unit impulse alone (scaled): then no convolution runs. [any] */
    static bool isUnitKernel (const KernelTerms& terms) noexcept { return terms.count == 0; }
    /** Kernels installed from partition spectra (no transform) since construction. [any] */
    std::uint64_t getSpectralInstallCount() const noexcept { return spectralInstalls; }

    //==============================================================================
    /** Whether the partition spectra of a phon contour type (3 .. 5) are in place. [audio] */
    bool hasSpectra (int contourType) const noexcept;
    /** The contour type whose kernels were last built in the time domain for want of its spectra
        (0: none), cleared by the call. [any] */
    int takeWantedSpectraType() noexcept { return wantedSpectraType.exchange (0, std::memory_order_acq_rel); }
    /** Takes spectra built for this filter's kernel set and partition size (others are ignored): from
        now on their contour type's kernels are installed from them. [any thread that excludes
        processing, e.g. under the owner's lock] */
    void adoptSpectra (std::shared_ptr<const LoudnessKernelSpectra> spectra) noexcept;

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
        /** The weighted sum in each convolver slot. */
        KernelTerms slotTerms[2];
    };

    static void clearState (ChannelState& state) noexcept;
    bool isLinked() const noexcept;
    void installKernel (int channel, int slot, bool linkedCopy) noexcept;
    /** Installs the kernel of `terms` from partition spectra; false when the spectra it needs are
        not in place. */
    bool installFromSpectra (int channel, int slot, const KernelTerms& terms) noexcept;
    /** The work buffers of one precision: a chunk of input and the two slots' outputs. */
    template <typename S>
    struct WorkBuffers
    {
        PluginAlignedBuffer<S> input, outputA, outputB;
    };
    template <typename S>
    LoudnessPartitionedConvolver<S>& convolverOf() noexcept;
    template <typename S>
    WorkBuffers<S>& workOf() noexcept;
    /** Calls `f` with the convolver in use. */
    template <typename F>
    void withConvolver (F&& f) noexcept
    {
        if (doublePrecision)
            f (convolverDouble);
        else
            f (convolverFloat);
    }
    template <typename S>
    void filterBlock (int channel, const S* input, int frames, S* out) noexcept;
    template <typename S, typename In, typename Out>
    void filterChunk (int channel, const In* in, Out* out, int frames, double divisor) noexcept;
    template <typename S, typename In>
    void skipChunk (int channel, const In* in, int frames) noexcept;
    template <typename In>
    void skipAny (int channel, const In* in, int frames) noexcept;
    template <typename In, typename Out>
    void processAny (int channel, const In* in, Out* out, int frames, double divisor) noexcept;

    std::shared_ptr<const LoudnessContourKernelSet> kernels, previousKernels;
    /** Partition spectra per phon contour type (3, 4, 5), those prepare or adoptSpectra gave. */
    std::array<std::shared_ptr<const LoudnessKernelSpectra>, 3> spectra;
    std::atomic<int> wantedSpectraType { 0 };
    LoudnessPartitionedConvolver<float> convolverFloat;
    LoudnessPartitionedConvolver<double> convolverDouble;
    WorkBuffers<float> workFloat;
    WorkBuffers<double> workDouble;
    bool doublePrecision = false;
    /** The kernel being built (kernelLength values), for a transform install and the curve. */
    PluginAlignedBuffer<double> kernelBuffer;
    /** The curve's transform: the kernel padded to fftSize in single precision, transformed in
        place. The curve is only displayed, so single precision serves it at half the memory. */
    PluginRealTransform<float> displayTransform;
    PluginAlignedBuffer<float> displayBuffer;
    std::vector<ChannelState> channelStates;
    int phaseMode = LoudnessContourKernelSet::phaseLinear;
    int kernelLength = 0;
    int fftSize = 0;
    int tailLength = 0;
    int hopSize = 0;
    std::uint64_t kernelBuilds = 0;
    std::uint64_t spectralInstalls = 0;
};
