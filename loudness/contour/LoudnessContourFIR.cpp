/*
 * Filters each channel with a kernel blended from a bank of equal-loudness kernels, chosen by the
 * reference and listening levels. For each block `updateChannel` turns parameters into targets,
 * ramps them, derives settings and, when the kernel would change, installs a new one in the
 * channel's idle slot; `filterBlock` then convolves and crossfades to it. `ChannelState` carries
 * this between calls, while the work and kernel buffers are shared by the channels and hold
 * nothing that outlasts a step. When channels are linked, the call for channel 0 updates the whole
 * group, so it has to come first in a block. Bypass takes a shorter path that feeds the
 * convolver's history and ends crossfades at once.
 */
#include "loudness/contour/LoudnessContourFIR.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/contour/LoudnessClones.h"
#include "loudness/contour/LoudnessKernelBank.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// The phon contour types with bank kernels (and partition spectra): 3, 4 and 5.
constexpr int firstSpectraType = 3;
// Level differences beyond this use the grid's corner kernels at full weight.
constexpr float cornerDifferenceDb = 100.0f;
// The ends of the level grid. `kernelTermsFor` maps 20 to grid position 0 and 120 to position 10,
// in steps of 10 dB.
constexpr float lowestLevel = 20.0f;
constexpr float highestLevel = 120.0f;
// Fractions this close to 0 or 1 snap, so a level pair on the grid reads one kernel.
constexpr float fractionSnap = 0.000001f;
// Below 2 dB of level difference the compensation fades in linearly: weight = difference / 2.
constexpr float blendSpanDb = 2.0f;
// Applied to levels and gains in dB and also to the contour weight, which is a fraction, so there
// it equals a tenth of a percent.
constexpr float settingsTolerance = 0.001f;

// Compares exactly, with no tolerance, because equal terms mean the install is skipped altogether.
// The contour type counts only when bank kernels take part: with none, the kernel is the unit
// impulse whatever the type.
bool sameTerms (const LoudnessContourFIR::KernelTerms& a, const LoudnessContourFIR::KernelTerms& b) noexcept
{
    if (a.count != b.count || a.unitWeight != b.unitWeight || a.gain != b.gain ||
        (a.count > 0 && a.contourType != b.contourType))
        return false;
    for (int k = 0; k < a.count; ++k)
        if (a.slots[k] != b.slots[k] || a.weights[k] != b.weights[k])
            return false;
    return true;
}

// A crossfade's ramp: out[i] = (1 - share) a[i] + share b[i], share = (rampStart + i) x inverseLength,
// for i in [first, last), in double precision and rounded once. On processors with AVX2 four samples
// at a time, with no fused multiply-add, so the result is the same to the bit on every processor.
#define MARIVANE_CROSSFADE_RAMP(S)                                                                           \
    MARIVANE_WIDE_CLONES void crossfadeRamp (S* __restrict out,                                              \
                                             const S* __restrict a,                                          \
                                             const S* __restrict b,                                          \
                                             int first,                                                      \
                                             int last,                                                       \
                                             double rampStart,                                               \
                                             double inverseLength) noexcept                                  \
    {                                                                                                        \
        for (int i = first; i < last; ++i)                                                                   \
        {                                                                                                    \
            const double share = (rampStart + i) * inverseLength;                                            \
            out[i] = (S) ((1.0 - share) * (double) a[i] + share * (double) b[i]);                            \
        }                                                                                                    \
    }
MARIVANE_CROSSFADE_RAMP (float)
MARIVANE_CROSSFADE_RAMP (double)
#undef MARIVANE_CROSSFADE_RAMP

bool close (float a, float b) noexcept
{
    // The equality test is needed for infinities: two levels of minus infinity are equal, but
    // their difference is NaN, which fails the tolerance test.
    return a == b || std::abs (a - b) < settingsTolerance;
}

// The kernel-shaping part of two settings (contour weight and makeup gain do not change the kernel).
bool sameKernel (const LoudnessContourFIR::ContourSettings& a,
                 const LoudnessContourFIR::ContourSettings& b) noexcept
{
    return a.contourType == b.contourType && a.bypass == b.bypass &&
           close (a.referenceLevel, b.referenceLevel) && close (a.gain, b.gain) &&
           close (a.levelOffset, b.levelOffset);
}
} // namespace

// Stricter than `sameKernel`: a changed weight or makeup switch makes settings unequal but needs
// no new kernel. `updateChannel` depends on this distinction.
bool LoudnessContourFIR::contourSettingsEqual (const ContourSettings& a, const ContourSettings& b) noexcept
{
    return sameKernel (a, b) && a.makeupGain == b.makeupGain && close (a.contourWeight, b.contourWeight);
}

// Returns the smallest power of two that is at least twice the length. A length of 1000 gives
// 2048, and 1025 gives 4096, because 2048 is less than 2050.
int LoudnessContourFIR::fftSizeForKernel (int length) noexcept
{
    int size = 1;
    while (size < 2 * length)
        size *= 2;
    return size;
}

LoudnessContourFIR::~LoudnessContourFIR()
{
    // `release` parks the kernel set in `previousKernels` for reuse, so the reset that follows is
    // what lets go of it.
    release();
    previousKernels.reset();
}

void LoudnessContourFIR::clearState (ChannelState& state) noexcept
{
    // Resets the whole state, including `isLfe` and the fade flags, so `prepareFilters` must set
    // `isLfe` afterwards. A reference level of minus infinity stands for no level yet;
    // `kernelTermsFor` answers a non-finite level with the unit impulse.
    state = ChannelState {};
    state.target.referenceLevel = -std::numeric_limits<float>::infinity();
    state.current.referenceLevel = -std::numeric_limits<float>::infinity();
}

bool LoudnessContourFIR::isLinked() const noexcept
{
    return owner != nullptr && isLinkedLoudnessType (owner->getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2));
}

const ContourSettingsValues& LoudnessContourFIR::getTargetValues (int channel) const noexcept
{
    // An invalid channel gets a reference to static default values, so the caller has a valid
    // object even before prepare.
    static const ContourSettingsValues none;
    if (channel < 0 || channel >= (int) channelStates.size())
        return none;
    return channelStates[(std::size_t) channel].target;
}

const LoudnessContourFIR::ContourSettings& LoudnessContourFIR::getAppliedSettings (int channel) const noexcept
{
    static const ContourSettings none;
    if (channel < 0 || channel >= (int) channelStates.size())
        return none;
    return channelStates[(std::size_t) channel].applied;
}

//==============================================================================
bool LoudnessContourFIR::loadFilters()
{
    auto set = LoudnessContourKernelSet::acquire (sampleRate, phaseMode);
    if (set == nullptr)
        return false;
    // The old set is dropped only after `acquire` has returned, so a set for the same rate and
    // phase is still held while it is asked for. On failure `kernels` stays null and the parked
    // set is kept.
    kernels = std::move (set);
    previousKernels.reset();
    kernelLength = kernels->getKernelLength();
    fftSize = fftSizeForKernel (kernelLength);
    return true;
}

bool LoudnessContourFIR::prepareFilters()
{
    // No channels is a success with nothing to build, and the latency stays 0. It is tested before
    // the owner, which is not needed in that case.
    if (channels == 0)
        return true;
    if (owner == nullptr)
        return false;
    // Any stored value other than the minimum-phase one selects linear phase, so an out-of-range
    // parameter still gives a defined mode.
    phaseMode = owner->getParams().getInt (PARAM_INT_PHASE_MODE) == LoudnessContourKernelSet::phaseMinimum
                    ? LoudnessContourKernelSet::phaseMinimum
                    : LoudnessContourKernelSet::phaseLinear;
    if (! loadFilters())
        return false;

    // The sizes follow from the kernel length. A kernel of 1000 samples would give a transform of
    // 2048, a tail of 999, a hop of 1049 and 1025 curve values, from DC to Nyquist inclusive.
    tailLength = kernelLength - 1;
    latency = kernels->getLatency();
    hopSize = fftSize - kernelLength + 1;
    responseSize = fftSize / 2 + 1;

    // Read once here and kept until the next prepare: it decides which work buffers exist, so
    // processing must go by this copy and not ask the owner again.
    doublePrecision = owner->isDoublePrecision();
    const auto chunk = (std::size_t) getChunkSize();
    const int partitionSize = LoudnessPartitions::partitionSizeFor (getChunkSize());
    // Each step runs only if the ones before it succeeded, and the display transform and its
    // buffer are made only when curves are wanted.
    bool ok = kernelBuffer.allocate ((std::size_t) kernelLength) &&
              (! curvesEnabled ||
               (displayTransform.prepare (fftSize) && displayBuffer.allocate ((std::size_t) fftSize)));
    withConvolver (
        [&] (auto& convolver) { ok = ok && convolver.prepare (kernelLength, partitionSize, channels); });
    const auto allocateWork = [chunk] (auto& work) {
        return work.input.allocate (chunk) && work.outputA.allocate (chunk) && work.outputB.allocate (chunk);
    };
    // Only the precision in use gets work buffers, each one chunk long. That is why the processing
    // loops cut longer calls into chunks.
    ok = ok && (doublePrecision ? allocateWork (workDouble) : allocateWork (workFloat));
    if (! ok)
        return false;

    // The spectra of the contour type in use; another type's are made when it is first needed.
    for (auto& held : spectra)
        held.reset();
    const int type = splContourToLoudnessContourType (owner->getParams().getInt (PARAM_INT_SPL_CONTOUR_TYPE));
    // Must follow the convolver's preparation, because `adoptSpectra` compares the partition
    // layout with it. If nothing fitting comes back, preparation still goes on and `installKernel`
    // transforms kernels itself.
    adoptSpectra (kernels->acquireSpectra (getPartitionSize(), type));

    channelStates.resize ((std::size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        auto& state = channelStates[(std::size_t) c];
        clearState (state);
        state.isLfe = isLfeChannel (c);
    }
    // The initial pass only derives settings. Installing is left to the loop below, since there is
    // no earlier kernel to compare with or fade from.
    for (int c = 0; c < channels; ++c)
        updateChannel (c, true);
    for (auto& state : channelStates)
    {
        // Puts the ramped values straight at their targets. `applied` has to be filled before the
        // next loop, because `installKernel` builds from it and not from `settings`.
        state.current = state.target;
        state.applied = state.settings;
    }
    for (int c = 0; c < channels; ++c)
    {
        // Channel 0 is installed first, so a later channel with equal settings can copy its kernel
        // instead of building it again.
        const bool copy =
            c > 0 && contourSettingsEqual (channelStates[(std::size_t) c].applied, channelStates[0].applied);
        // Both slots receive the same kernel, so neither is empty before the first crossfade.
        installKernel (c, 0, copy);
        installKernel (c, 1, copy);
    }
    return true;
}

// May run twice in a row, as when a preparation fails after its opening release. The null test
// keeps the second call from replacing the parked kernel set with nothing.
void LoudnessContourFIR::release()
{
    // Keep the kernel set until the next load: preparing again at the same rate reuses it.
    if (kernels != nullptr)
        previousKernels = std::move (kernels);
    kernels.reset();
    for (auto& held : spectra)
        held.reset();
    // Both precisions are released, because the next prepare may choose the other one.
    convolverFloat.release();
    convolverDouble.release();
    displayTransform.release();
    (void) kernelBuffer.allocate (0);
    (void) displayBuffer.allocate (0);
    const auto freeWork = [] (auto& work) {
        (void) work.input.allocate (0);
        (void) work.outputA.allocate (0);
        (void) work.outputB.allocate (0);
    };
    freeWork (workFloat);
    freeWork (workDouble);
    // With no channel states each index is out of range, which turns `processAny` into a plain
    // pass-through and makes `skipAny` return at once.
    channelStates.clear();
    fftSize = kernelLength = tailLength = hopSize = 0;
}

// Counts what this instance holds for itself; the kernel set and the partition spectra are left
// out of the sum.
std::size_t LoudnessContourFIR::getInstanceMemoryBytes() const noexcept
{
    std::size_t bytes = convolverFloat.getMemoryBytes() + convolverDouble.getMemoryBytes();
    bytes += kernelBuffer.size() * sizeof (double) + displayBuffer.size() * sizeof (float);
    bytes += (workFloat.input.size() + workFloat.outputA.size() + workFloat.outputB.size()) * sizeof (float);
    bytes +=
        (workDouble.input.size() + workDouble.outputA.size() + workDouble.outputB.size()) * sizeof (double);
    bytes += channelStates.size() * sizeof (ChannelState);
    for (const auto& curve : curves)
        bytes += curve.size() * sizeof (float);
    // The transform's own arrays: a staging array of fftSize values and a spectrum of fftSize + 2.
    bytes += (std::size_t) (displayTransform.getSize() * 2 + 2) * sizeof (float);
    // Uses the capacity, not the fill level, since a lane reserves more than the `latency` samples
    // it holds between calls.
    for (int c = 0; c < channels; ++c)
        bytes += (dryFloat.getChannel (c).samples.capacity() * sizeof (float) +
                  dryDouble.getChannel (c).samples.capacity() * sizeof (double));
    return bytes;
}

//==============================================================================
void LoudnessContourFIR::readTargets (int channel) noexcept
{
    // Expects an owner and a valid channel; the callers of `updateChannel` check both. Only
    // `target` is written, so nothing is heard until the ramp and `deriveSettings` have run.
    auto& params = owner->getParams();
    auto& target = channelStates[(std::size_t) channel].target;
    // The offset shifts the reference in each mode but the target level only in mode 2. With
    // reference 80, target 60 and offset 3, mode 1 compares 60 with 83, a difference of -23, while
    // mode 2 compares 63 with 83, a difference of -20.
    const auto offset = owner->getSPLOffset (owner->getCalibrationLoudness());
    const auto reference = params.getFloat (PARAM_FLOAT_REFERENCE_SPL) + offset;
    const auto outputGain = params.getFloat (PARAM_FLOAT_OUTPUT_GAIN_V2);
    const auto g = params.clampGain (params.getFloat (PARAM_FLOAT_MARIVANE_V3));
    // Stored in percent and used as a fraction: 75 becomes 0.75.
    target.contourWeight = params.getFloat (PARAM_FLOAT_CONTOUR_WEIGHT) / 100.0f;
    target.outputGain = outputGain;
    switch (params.getInt (PARAM_INT_MARIVANE_MODE_V2))
    {
        case 0: // Compensated Gain Control
            target.referenceLevel = reference;
            target.marivaneGain = g;
            target.targetLevel = 0.0f;
            break;
        case 1: // Compensated AGC
            target.referenceLevel = reference;
            target.marivaneGain = 0.0f;
            target.targetLevel = params.getFloat (PARAM_FLOAT_TARGET_SPL);
            break;
        case 2: // Translation Check
            target.referenceLevel = reference;
            target.marivaneGain = 0.0f;
            target.targetLevel = params.getFloat (PARAM_FLOAT_TARGET_SPL) + offset;
            break;
        case 3: // Gain Control
            target.referenceLevel = reference;
            target.marivaneGain = 0.0f;
            target.targetLevel = 0.0f;
            // The gain goes to the output gain and the compensating gain stays 0. The level offset
            // is therefore 0 as well, and the kernel is the unit impulse scaled by the gain.
            target.outputGain = outputGain + g;
            break;
        default:
            // An unknown mode leaves the level targets as they were; the weight and output gain
            // above are already updated.
            break;
    }
}

void LoudnessContourFIR::rampChannel (int channel, bool linked) noexcept
{
    auto& params = owner->getParams();
    RampConfig config;
    config.stepsPerUpdate = getChunkSize();
    config.attackSamples = params.getAttack();
    config.releaseSamples = params.getRelease();
    config.ballisticsType = params.getInt (PARAM_INT_BALLISTICS_TYPE);
    auto& state = channelStates[(std::size_t) channel];
    // Moves `current` towards `target`. Linked channels are given index 0 and channel 0's dither
    // state, so that their ramps work from the same inputs; unlinked ones use their own.
    LoudnessRampProcessor::rampContourSettings (state.current,
                                                state.target,
                                                state.rampState,
                                                config,
                                                owner->getBlockToken(),
                                                linked ? 0 : channel,
                                                params.getFloat (PARAM_FLOAT_DITHER_STRENGTH),
                                                linked ? &channelStates[0].rampState.dither : nullptr);
}

void LoudnessContourFIR::deriveSettings (int channel, bool linked) noexcept
{
    auto& params = owner->getParams();
    auto& state = channelStates[(std::size_t) channel];
    // The settings come from the ramped `current`, not from `target`, so the kernel follows the
    // attack and release.
    const auto& current = state.current;
    auto& settings = state.settings;
    settings.contourType = splContourToLoudnessContourType (params.getInt (PARAM_INT_SPL_CONTOUR_TYPE));
    settings.contourWeight = current.contourWeight;
    settings.makeupGain = params.getBool (PARAM_BOOL_ENABLE_MAKEUP_GAIN);
    // An LFE channel bypasses the contour only when unlinked. The gain derived below still applies
    // to it, because `bypass` selects the unit impulse and not silence.
    settings.bypass = ! linked && state.isLfe;

    const auto level = levelTermsFor (current);
    // In an unknown mode the previous gain, offset and reference are kept, while the contour type
    // and switches above are renewed.
    if (! level.valid)
        return;
    settings.gain = level.gain;
    settings.levelOffset = level.levelOffset;
    settings.referenceLevel = level.referenceLevel;
}

// Turns level values into the three numbers a kernel depends on. It writes no state, so it serves
// both the ramped values in `deriveSettings` and the unramped targets in `getWantedGain`.
LoudnessContourFIR::LevelTerms
LoudnessContourFIR::levelTermsFor (const ContourSettingsValues& values) const noexcept
{
    auto& params = owner->getParams();
    const auto gainMin = params.getFloat (PARAM_FLOAT_MARIVANE_MIN);
    const auto gainMax = params.getFloat (PARAM_FLOAT_MARIVANE_MAX);
    const auto difference = values.targetLevel - values.referenceLevel;
    // The size of the difference is held between the two limits. With limits 0 and 30, a
    // difference of -23 gives 23 and one of -45 gives 30; a lower limit of 5 would turn a
    // difference of 2 into 5.
    auto amount = gainMin > std::abs (difference) ? gainMin : std::min (gainMax, std::abs (difference));
    if (std::abs (amount) < 0.01f)
        amount = 0.0f;
    // The sign is opposite to the difference: a target below the reference gives a positive `v`.
    // Target 60 and reference 83 give v = 23.
    const auto v = difference >= 0.0f ? -amount : amount;
    LevelTerms level;
    switch (params.getInt (PARAM_INT_MARIVANE_MODE_V2))
    {
        case 0:
        case 3:
            // Here the reference is the anchor and the gain moves the listening level: reference
            // 83 with a gain of -20 means listening at 63.
            level.referenceLevel = values.referenceLevel;
            level.gain = values.outputGain + values.marivaneGain;
            level.levelOffset = values.marivaneGain;
            break;
        case 1:
            // The target is now the kernel's reference level. With target 60, v = 23 and output
            // gain 0, the signal is lowered by 23 dB and the offset puts the other level back at
            // 83.
            level.referenceLevel = values.targetLevel;
            level.gain = values.outputGain - v;
            level.levelOffset = v;
            break;
        case 2:
            // Same levels as in mode 1, but `v` is not taken from the gain, so the tone changes
            // and the level follows the output gain alone.
            level.referenceLevel = values.targetLevel;
            level.gain = values.outputGain;
            level.levelOffset = v;
            break;
        default:
            level.valid = false;
            break;
    }
    return level;
}

float LoudnessContourFIR::getAppliedGain (int channel) const noexcept
{
    if (channel < 0 || channel >= (int) channelStates.size() || kernels == nullptr)
        return 0.0f;
    return channelStates[(std::size_t) channel].applied.gain;
}

// The gain the ramp is heading for, computed from the targets, while `getAppliedGain` reports the
// one in the newest installed settings. The two agree once the ramp has settled.
float LoudnessContourFIR::getWantedGain (int channel) const noexcept
{
    if (channel < 0 || channel >= (int) channelStates.size() || kernels == nullptr || owner == nullptr)
        return 0.0f;
    const auto level = levelTermsFor (channelStates[(std::size_t) channel].target);
    return level.valid ? level.gain : channelStates[(std::size_t) channel].applied.gain;
}

void LoudnessContourFIR::resetChannelRamp (int channel) noexcept
{
    LoudnessRampProcessor::resetContourRamp (channelStates[(std::size_t) channel].rampState);
}

// Brings a channel's settings up to date and installs a kernel if it has to change. Runs before
// each stretch is filtered or skipped, so a kernel changes only at stretch boundaries.
void LoudnessContourFIR::updateChannel (int channel, bool initial) noexcept
{
    const bool linked = isLinked();
    int first = channel, last = channel;
    if (linked)
    {
        // Channel 0 has already done the work for the linked group; repeating it here would
        // advance the ramps several times per block.
        if (channel != 0)
            return;
        readTargets (0);
        for (int j = 1; j < channels; ++j)
            channelStates[(std::size_t) j].target = channelStates[0].target;
        for (int j = 0; j < channels; ++j)
        {
            rampChannel (j, true);
            deriveSettings (j, true);
        }
        // The channels' ramps are separate objects, so the derived settings are copied from
        // channel 0 to make them identical. That lets the equality test further down find kernels
        // to copy.
        for (int j = 1; j < channels; ++j)
            channelStates[(std::size_t) j].settings = channelStates[0].settings;
        first = 0;
        last = channels - 1;
    }
    else
    {
        readTargets (channel);
        rampChannel (channel, false);
        deriveSettings (channel, false);
    }
    if (initial)
        return;

    for (int j = first; j <= last; ++j)
    {
        auto& state = channelStates[(std::size_t) j];
        // The settings have arrived at what is installed, so the ramp state is reset and the next
        // change starts afresh.
        if (contourSettingsEqual (state.settings, state.applied))
        {
            resetChannelRamp (j);
            continue;
        }
        if (sameKernel (state.settings, state.applied))
        {
            // Only the contour weight or the makeup switch moved: the kernel does not depend on them.
            state.applied = state.settings;
            continue;
        }
        // A linear-phase crossfade still on its way out waits; the newest settings follow it.
        if (state.fading)
            continue;
        // `applied` stays behind while a fade runs, so the difference is found again on a later
        // block. The shortcut below compares with the active slot, which is valid only if no newer
        // kernel is waiting in the other slot.
        if (! state.crossfadePending)
        {
            // The same weighted sum as the kernel in place (a reference level that moves while the
            // levels stay equal gives the unit impulse every time): nothing to install or fade.
            KernelTerms terms;
            kernelTermsFor (state.settings, terms);
            if (sameTerms (terms, state.slotTerms[state.active]))
            {
                state.applied = state.settings;
                continue;
            }
        }
        // Must precede the install, which reads `applied`.
        state.applied = state.settings;
        // While channel 0 fades, its active slot still holds the outgoing kernel although
        // `applied` describes the new one. Copying then would hand over the wrong kernel, so this
        // channel builds its own.
        const bool copy = linked && j > 0 && ! channelStates[0].fading &&
                          contourSettingsEqual (state.applied, channelStates[0].applied);
        // The idle slot is written while the active one keeps sounding. If a crossfade is still
        // pending, its unheard kernel is simply overwritten.
        installKernel (j, 1 - state.active, copy);
        state.crossfadePending = true;
    }
}

//==============================================================================
void LoudnessContourFIR::kernelTermsFor (const ContourSettings& settings, KernelTerms& terms) const noexcept
{
    // Describes a kernel as up to four bank kernels plus a share of the unit impulse, all times a
    // gain. It reads only the settings and the kernel set, so the same description serves
    // comparing, building and installing.
    terms = KernelTerms {};
    terms.contourType = settings.contourType;
    const auto reference = settings.referenceLevel;
    const auto listening = reference + settings.levelOffset;
    // Equals the negated level offset: reference 83 and offset -20 give a listening level of 63
    // and a difference of 20.
    const auto difference = reference - listening;
    // Bypass, a non-finite level or a contour type without bank kernels leaves `s` at 0, which
    // ends as the unit impulse alone.
    const bool usable = kernels != nullptr && ! settings.bypass && std::isfinite (reference) &&
                        std::isfinite (listening) && kernels->getKernel (settings.contourType, 0) != nullptr;
    float s = 0.0f;
    if (usable)
    {
        float a, b, w;
        if (difference < -cornerDifferenceDb)
        {
            // `a` is the listening level and `b` the reference. Listening more than 100 dB above
            // the reference therefore takes the loudest row and the quietest column.
            a = highestLevel;
            b = lowestLevel;
            w = cornerDifferenceDb;
        }
        else if (difference > cornerDifferenceDb)
        {
            a = lowestLevel;
            b = highestLevel;
            w = cornerDifferenceDb;
        }
        else
        {
            // Moves the pair as a whole so that both levels fit the grid and their difference
            // survives. Reference 130 and listening 110 differ by 20, so `high` is 100 and the
            // pair becomes a = 100, b = 120.
            const auto low = std::max (lowestLevel, lowestLevel - difference);
            const auto high = std::min (highestLevel, highestLevel - difference);
            a = listening < low ? low : std::min (listening, high);
            b = a + difference;
            w = std::abs (difference);
        }
        // A difference of 1.5 dB gives 0.75, so three quarters come from the bank and one quarter
        // from the unit impulse. From 2 dB upwards the bank takes the full weight.
        s = w / blendSpanDb;
        if (s > 0.0f)
        {
            const auto position = [] (float level, int& lower, int& upper, float& fraction) {
                // Grid position in 10 dB steps from 20: level 63 gives 4.3, so lower is 4, upper 5
                // and the fraction 0.3.
                const auto x = level / 10.0f - 2.0f;
                lower = std::clamp ((int) std::floor (x), 0, LoudnessKernelBank::numLevels - 1);
                // At the top of the grid both indices are the last one, which keeps the slot
                // inside the bank.
                upper = std::min (lower + 1, LoudnessKernelBank::numLevels - 1);
                fraction = std::clamp (x - (float) lower, 0.0f, 1.0f);
                if (fraction <= fractionSnap)
                    fraction = 0.0f;
                if (fraction >= 1.0f - fractionSnap)
                    fraction = 1.0f;
            };
            int r0, r1, c0, c1;
            float fa, fb;
            position (a, r0, r1, fa);
            position (b, c0, c1, fb);
            // Bilinear weights that sum to 1. With both fractions at 0.3 they are 0.49, 0.21, 0.21
            // and 0.09.
            const float weights[4] = { (1 - fa) * (1 - fb), (1 - fa) * fb, fa * (1 - fb), fa * fb };
            // The bank is laid out by rows of the listening level and columns of the reference
            // level, matching the order of the weights above.
            const int slots[4] = { r0 * LoudnessKernelBank::numLevels + c0,
                                   r0 * LoudnessKernelBank::numLevels + c1,
                                   r1 * LoudnessKernelBank::numLevels + c0,
                                   r1 * LoudnessKernelBank::numLevels + c1 };
            const auto share = std::min (s, 1.0f);
            for (int k = 0; k < 4; ++k)
            {
                const auto weight = (double) (weights[k] * share);
                // Zero weights are dropped, so a pair exactly on the grid costs one bank kernel
                // instead of four. The snapping above makes such zeros exact.
                if (weight == 0.0)
                    continue;
                terms.slots[terms.count] = slots[k];
                terms.weights[terms.count] = weight;
                ++terms.count;
            }
        }
    }
    // The complement of the bank's share. With no usable kernel it is 1, so a description is not
    // left empty.
    terms.unitWeight = (double) (1.0f - std::clamp (s, 0.0f, 1.0f));
    // Set outside the usable branch, so bypassed and uncompensated channels are scaled too.
    terms.gain = (double) levelToGain (false, settings.gain);
}

// Writes the channel's applied kernel in the time domain into `kernelBuffer`. The channels share
// that buffer, so whoever needs the result, the convolver's install or `updateCurve`, must use it
// before the next build.
void LoudnessContourFIR::buildKernel (int channel) noexcept
{
    if (channels == 0 || kernelLength == 0 || kernels == nullptr)
        return;
    KernelTerms terms;
    kernelTermsFor (channelStates[(std::size_t) channel].applied, terms);
    const int length = kernelLength;
    auto* kernel = kernelBuffer.data();
    // The buffer still holds the last kernel built, perhaps another channel's, and the loops below
    // add to it.
    std::fill (kernel, kernel + length, 0.0);
    for (int k = 0; k < terms.count; ++k)
    {
        const auto weight = terms.weights[k];
        const auto* source = kernels->getKernel (terms.contourType, terms.slots[k]);
        for (int i = 0; i < length; ++i)
            kernel[i] += weight * (double) source[i];
    }
    if (terms.unitWeight > 0.0)
    {
        const auto* identity = kernels->getIdentity();
        for (int i = 0; i < length; ++i)
            kernel[i] += terms.unitWeight * (double) identity[i];
    }
    // The gain comes last and covers the bank kernels and the unit impulse alike, as
    // `installFromSpectra` does by multiplying it into each weight.
    for (int i = 0; i < length; ++i)
        kernel[i] *= terms.gain;
}

bool LoudnessContourFIR::hasSpectra (int contourType) const noexcept
{
    // Types 3, 4 and 5 map to entries 0, 1 and 2; a type outside the array counts as having no
    // spectra.
    const int index = contourType - firstSpectraType;
    return index >= 0 && index < (int) spectra.size() && spectra[(std::size_t) index] != nullptr;
}

void LoudnessContourFIR::adoptSpectra (std::shared_ptr<const LoudnessKernelSpectra> adopted) noexcept
{
    const int partitions =
        doublePrecision ? convolverDouble.getNumPartitions() : convolverFloat.getNumPartitions();
    // Spectra made for another partition size, kernel length or partition count are silently
    // ignored, since their layout would not match the convolver's.
    if (adopted == nullptr || kernels == nullptr || adopted->getPartitionSize() != getPartitionSize() ||
        adopted->getKernelLength() != kernelLength || adopted->getNumPartitions() != partitions)
        return;
    // The type must be read before the pointer is moved away below. A set already held for the
    // same type is replaced.
    const int index = adopted->getType() - firstSpectraType;
    if (index >= 0 && index < (int) spectra.size())
        spectra[(std::size_t) index] = std::move (adopted);
}

bool LoudnessContourFIR::installFromSpectra (int channel, int slot, const KernelTerms& terms) noexcept
{
    // The identity's spectra are the same in every type's set: any one present serves a kernel
    // that is the unit impulse alone.
    const LoudnessKernelSpectra* source =
        hasSpectra (terms.contourType) ? spectra[(std::size_t) (terms.contourType - firstSpectraType)].get()
                                       : nullptr;
    if (source == nullptr && terms.count == 0)
        for (const auto& candidate : spectra)
            if (candidate != nullptr)
                source = candidate.get();
    // The caller then falls back to transforming the kernel itself; nothing has been written to
    // the slot.
    if (source == nullptr)
        return false;
    // Five is the most there can be: four bank kernels and the unit impulse.
    LoudnessPartitions::SpectrumTerm sum[5];
    int n = 0;
    // Each term with the partitions it can reach: the others are zero and are not read.
    const auto term = [] (const float* spectra, double weight, LoudnessKernelSpectra::PartitionSpan span) {
        return LoudnessPartitions::SpectrumTerm { spectra, weight, span.first, span.end };
    };
    // The transform is linear, so the weighted sum of spectra is the spectrum of the blended
    // kernel and no transform is needed here. The gain is folded into the weights: 0.49 at a gain
    // of 0.5 becomes 0.245.
    for (int k = 0; k < terms.count; ++k)
        sum[n++] = term (source->getSlot (terms.slots[k]),
                         terms.weights[k] * terms.gain,
                         source->getSlotPartitions (terms.slots[k]));
    if (terms.unitWeight > 0.0)
        sum[n++] =
            term (source->getIdentity(), terms.unitWeight * terms.gain, source->getIdentityPartitions());
    withConvolver ([&] (auto& convolver) {
        convolver.installSpectra (channel, slot, sum, n, source->getPartitionStride());
    });
    return true;
}

// Turns the kernel in `kernelBuffer` into the channel's magnitude curve, so with curves active
// `buildKernel` must have run for this same channel just before.
void LoudnessContourFIR::updateCurve (int channel) noexcept
{
    // During `prepareFilters` the curves are still empty and this returns. The base class sizes
    // them afterwards and calls `recomputeCurves`.
    if (! curvesEnabled || ! displayTransform.isPrepared() || channel < 0 || channel >= (int) curves.size())
        return;
    if (! areCurvesActive())
    {
        // Nobody looks: the transform waits until curves are wanted again.
        channelStates[(std::size_t) channel].curveStale = true;
        return;
    }
    channelStates[(std::size_t) channel].curveStale = false;
    // The kernel padded with zeros to the transform's size, transformed in place; the packed spectrum
    // holds DC at [0], Nyquist at [1], then the other bins as (re, im) pairs.
    auto* padded = displayBuffer.data();
    const auto* kernel = kernelBuffer.data();
    for (int i = 0; i < kernelLength; ++i)
        padded[i] = (float) kernel[i];
    std::fill (padded + kernelLength, padded + fftSize, 0.0f);
    displayTransform.forward (padded, padded);
    auto* magnitudes = curves[(std::size_t) channel].data();
    // The same count as `responseSize`, which is the length the base class gave each curve.
    const int bins = fftSize / 2 + 1;
    // DC and Nyquist have no imaginary part, so their magnitude is the absolute value. They must
    // also stay out of the loop below, which reads (re, im) pairs.
    magnitudes[0] = std::abs (padded[0]);
    magnitudes[bins - 1] = std::abs (padded[1]);
    for (int k = 1; k < bins - 1; ++k)
        magnitudes[k] = std::sqrt (padded[2 * k] * padded[2 * k] + padded[2 * k + 1] * padded[2 * k + 1]);
    channelStates[(std::size_t) channel].curveChanged = true;
}

void LoudnessContourFIR::installKernel (int channel, int slot, bool linkedCopy) noexcept
{
    if (linkedCopy)
    {
        // Picks channel 0's newest kernel: the idle slot if it was installed but has not begun to
        // fade in, otherwise the active one.
        const int sourceSlot =
            channelStates[0].crossfadePending ? 1 - channelStates[0].active : channelStates[0].active;
        withConvolver ([&] (auto& convolver) { convolver.copyKernel (0, sourceSlot, channel, slot); });
        // The terms must travel with the kernel, because `filterBlock` and the comparison in
        // `updateChannel` judge a slot by them.
        channelStates[(std::size_t) channel].slotTerms[slot] = channelStates[0].slotTerms[sourceSlot];
        if (curvesEnabled && channel < (int) curves.size() && ! areCurvesActive())
            channelStates[(std::size_t) channel].curveStale = true;
        else if (curvesEnabled && channel < (int) curves.size())
        {
            // Equal kernels have equal curves, so channel 0's is copied instead of transforming
            // again. Channel 0 was handled earlier in the caller's loop.
            curves[(std::size_t) channel] = curves[0];
            channelStates[(std::size_t) channel].curveChanged = true;
        }
        return;
    }
    ++kernelBuilds;
    KernelTerms terms;
    // Built from `applied`, which the caller has already set to the new settings.
    kernelTermsFor (channelStates[(std::size_t) channel].applied, terms);
    channelStates[(std::size_t) channel].slotTerms[slot] = terms;
    if (installFromSpectra (channel, slot, terms))
    {
        ++spectralInstalls;
        // The curve alone needs the kernel in the time domain: built only while someone looks.
        if (curvesEnabled && areCurvesActive())
            buildKernel (channel);
    }
    else
    {
        // This type's spectra are not made yet: transform the kernel, and ask for them.
        buildKernel (channel);
        // The slower route gives a usable kernel at once, so the change does not wait for the
        // spectra to be made.
        withConvolver ([&] (auto& convolver) { convolver.install (channel, slot, kernelBuffer.data()); });
        if (terms.count > 0 && terms.contourType >= firstSpectraType &&
            terms.contourType < firstSpectraType + (int) spectra.size())
        {
            // The wanted type is stored before the request goes out, so that whoever answers it
            // can find out which type to make.
            wantedSpectraType.store (terms.contourType, std::memory_order_release);
            if (owner != nullptr)
                owner->requestContourSpectra();
        }
    }
    // With curves switched off this only marks the curve stale, which matters because
    // `kernelBuffer` may not hold this kernel then.
    updateCurve (channel);
}

void LoudnessContourFIR::recomputeCurves()
{
    if (channels == 0 || kernelLength == 0 || ! curvesEnabled)
        return;
    // Build and transform must alternate channel by channel, because the one kernel buffer is
    // overwritten on each pass.
    for (int c = 0; c < channels; ++c)
    {
        buildKernel (c);
        updateCurve (c);
    }
}

bool LoudnessContourFIR::takeCurveChanged (int channel)
{
    if (channel < 0 || channel >= (int) channelStates.size())
        return false;
    return std::exchange (channelStates[(std::size_t) channel].curveChanged, false);
}

float LoudnessContourFIR::getMeanGain()
{
    if (channels == 0 || owner == nullptr)
        return 0.0f;
    const auto mode = owner->getParams().getInt (PARAM_INT_MARIVANE_MODE_V2);
    float sum = 0.0f;
    for (const auto& state : channelStates)
    {
        // LFE channels and non-finite offsets add nothing to the sum, so one undefined level
        // cannot spoil the mean.
        const auto offset = state.applied.levelOffset;
        if (state.isLfe || ! std::isfinite (offset))
            continue;
        if (mode == 0 || mode == 3)
            sum += offset;
        else if (mode == 1)
            sum -= offset;
    }
    return sum / (float) channels;
}

//==============================================================================
template <>
LoudnessPartitionedConvolver<float>& LoudnessContourFIR::convolverOf<float>() noexcept
{
    // These specialisations choose the member by sample type, so the filtering code is written
    // once for both precisions. They stand ahead of the templates that use them, as the language
    // requires of explicit specialisations.
    return convolverFloat;
}

template <>
LoudnessPartitionedConvolver<double>& LoudnessContourFIR::convolverOf<double>() noexcept
{
    return convolverDouble;
}

template <>
LoudnessContourFIR::WorkBuffers<float>& LoudnessContourFIR::workOf<float>() noexcept
{
    return workFloat;
}

template <>
LoudnessContourFIR::WorkBuffers<double>& LoudnessContourFIR::workOf<double>() noexcept
{
    return workDouble;
}

// Filters one stretch of at most a chunk, since the two output buffers are no longer than that.
// The kernel must be up to date, so `updateChannel` comes first.
template <typename S>
void LoudnessContourFIR::filterBlock (int channel, const S* input, int frames, S* out) noexcept
{
    auto& convolver = convolverOf<S>();
    auto& work = workOf<S>();
    auto& state = channelStates[(std::size_t) channel];
    if (state.crossfadePending)
    {
        // A fade starts with the first stretch really filtered after the install, and that
        // stretch's length becomes the length of the ramp.
        state.crossfadePending = false;
        state.fading = true;
        state.fadeLength = frames;
        state.fadeElapsed = 0;
    }
    const auto& active = state.slotTerms[state.active];
    if (! state.fading)
    {
        // The unit impulse only delays and scales: no convolution, and the convolver's spectra are
        // made again from its time-domain record when a real kernel comes.
        if (isUnitKernel (active))
            convolver.advance (channel, input, frames, active.unitWeight * active.gain, latency, out);
        else
            convolver.process (channel, input, frames, state.active, out, -1, nullptr);
        return;
    }

    // Blend the old slot's output into the new one's. The share of the new kernel ramps over the
    // block that started the fade, delayed by the latency so the change lines up with the dry path:
    // share (i) = (elapsed - latency + i + 1) / length within 0 .. 1. The samples before the ramp
    // and after it take the shares 0 and 1; the ramp itself is [first, last).
    const int next = 1 - state.active;
    const auto& incoming = state.slotTerms[next];
    // Take latency 100 and blocks of 64. In block one the ramp is still ahead (first = last = 64).
    // In block two start is -35 and the ramp covers 35 to 63. In block three start is 29, the ramp
    // covers 0 to 34 with shares 29/64 to 63/64, and the rest is the new kernel.
    const auto start = state.fadeElapsed - (long) latency + 1;
    const auto length = (long) std::max (state.fadeLength, 1);
    // The clamps keep 0 <= first <= last <= frames, so the three stretches before, within and
    // after the ramp cover the block without gaps, and any of them may be empty.
    const int first = (int) std::clamp (-start, 0L, (long) frames);
    const int last = (int) std::clamp (length - start, (long) first, (long) frames);
    const auto rampStart = (double) start;
    const auto rampLength = (double) length;
    auto* a = work.outputA.data();
    if (isUnitKernel (active) && isUnitKernel (incoming))
    {
        // Two unit impulses: a gain ramp over the delayed input, exact in double precision.
        const double from = active.unitWeight * active.gain, to = incoming.unitWeight * incoming.gain;
        // Fetches the delayed input at gain 1, since both kernels differ only in their gain.
        // Halfway from 1.0 to 0.5 the factor below is 0.75.
        convolver.advance (channel, input, frames, 1.0, latency, a);
        if (out != nullptr)
        {
            const auto ramp = [&] (int begin, int end, auto shareAt) {
                for (int i = begin; i < end; ++i)
                {
                    const double share = shareAt (i);
                    out[i] = (S) (((1.0 - share) * from + share * to) * (double) a[i]);
                }
            };
            ramp (0, first, [] (int) { return 0.0; });
            ramp (first, last, [&] (int i) { return (rampStart + i) / rampLength; });
            ramp (last, frames, [] (int) { return 1.0; });
        }
    }
    else
    {
        auto* b = work.outputB.data();
        // A linear-phase fade starts a latency after the kernel changed: until its ramp reaches this
        // block every sample takes the old slot's output alone, and once it has passed, the new one's.
        // Only the slots some sample of the block hears are convolved (the history advances either
        // way), so a fade costs a second convolution only in the blocks its ramp crosses.
        const bool needsOld = last > 0;
        // At least one of the two holds: when `last` is 0, `first` is 0 too and lies below
        // `frames`. The final branch thus means that the ramp has not reached this block.
        const bool needsNew = first < frames;
        if (needsOld && needsNew)
            convolver.process (channel, input, frames, state.active, a, next, b);
        else if (needsNew)
            convolver.process (channel, input, frames, next, b, -1, nullptr);
        else
            convolver.process (channel, input, frames, state.active, a, -1, nullptr);
        if (out != nullptr)
        {
            // Two filtered signals, each rounded to the convolution's precision already.
            const auto inverseLength = 1.0 / rampLength;
            // `out` must be neither of the two output buffers here, since both are still being
            // read and the ramp function is promised that its arrays do not overlap.
            for (int i = 0; i < first; ++i)
                out[i] = a[i];
            crossfadeRamp (out, a, b, first, last, rampStart, inverseLength);
            for (int i = last; i < frames; ++i)
                out[i] = b[i];
        }
    }
    state.fadeElapsed += frames;
    // The fade is over once the ramp's end has also passed the latency. In the example with
    // latency 100 and blocks of 64, 128 - 100 = 28 is too little and 192 - 100 = 92 is enough.
    if (state.fadeElapsed - (long) latency >= (long) state.fadeLength)
    {
        state.fading = false;
        // Changing the active slot frees the old one for the next install. Until then
        // `updateChannel` holds new kernels back.
        state.active = next;
    }
}

template <typename S, typename In>
void LoudnessContourFIR::skipChunk (int channel, const In* in, int frames) noexcept
{
    auto& input = workOf<S>().input;
    for (int i = 0; i < frames; ++i)
        input[(std::size_t) i] = (S) in[i];
    // Feeds the history without an output or a convolution, so the convolver has the recent input
    // when filtering resumes.
    convolverOf<S>().advance (channel, input.data(), frames, 1.0, 0, nullptr);
}

// The bypassed counterpart of `processAny`: settings and kernels keep following the parameters,
// but nothing is convolved.
template <typename In>
void LoudnessContourFIR::skipAny (int channel, const In* in, int frames) noexcept
{
    if (channel < 0 || channel >= (int) channelStates.size() || kernels == nullptr || owner == nullptr ||
        in == nullptr)
        return;
    const auto chunk = getChunkSize();
    int done = 0;
    // The test comes last so that a call with 0 frames still updates the parameters once and asks
    // for the calibration signal with a length of 0.
    do
    {
        const auto n = std::min (chunk, frames - done);
        updateChannel (channel, false);
        if (owner->renderCalibrationSignal (channel, static_cast<float*> (nullptr), std::max (n, 0)))
        {
            done += std::max (n, 0);
            // Jumps to the loop condition with the stretch counted as done. The convolver is not
            // fed here, and a pending crossfade stays pending.
            continue;
        }
        if (n <= 0)
            break;
        // A crossfade nobody hears ends at once: the new kernel is in place when processing resumes.
        auto& state = channelStates[(std::size_t) channel];
        if (state.crossfadePending || state.fading)
        {
            state.crossfadePending = state.fading = false;
            // Pending or already fading, the newer kernel sits in the idle slot, so one switch is
            // right in both cases.
            state.active = 1 - state.active;
        }
        if (doublePrecision)
            skipChunk<double> (channel, in + done, n);
        else
            skipChunk<float> (channel, in + done, n);
        done += n;
    } while (done < frames);
}

void LoudnessContourFIR::skipChannel (int channel, const float* in, int frames)
{
    skipAny (channel, in, frames);
}

void LoudnessContourFIR::skipChannel (int channel, const double* in, int frames)
{
    skipAny (channel, in, frames);
}

// Adapts between the caller's sample types and the convolution's precision `S`, then runs
// `filterBlock`. `frames` must not exceed a chunk, the size of the buffers used for conversion.
template <typename S, typename In, typename Out>
void LoudnessContourFIR::filterChunk (
    int channel, const In* in, Out* out, int frames, double divisor) noexcept
{
    auto& work = workOf<S>();
    // Samples of the convolution's precision that need no division are read where they are, and the
    // result goes straight to an output of that precision: no copy in or out. (An output that is the
    // input itself works too: each stretch of input is taken in before its outputs are written.)
    const S* input = nullptr;
    if constexpr (std::is_same_v<In, S>)
        if (divisor == 1.0)
            input = in;
    if (input == nullptr)
    {
        auto* converted = work.input.data();
        // The loops are split so that a divisor of 1 costs no division. Otherwise the division is
        // done in double precision and rounded once to `S`.
        if (divisor == 1.0)
            for (int i = 0; i < frames; ++i)
                converted[i] = (S) in[i];
        else
            for (int i = 0; i < frames; ++i)
                converted[i] = (S) ((double) in[i] / divisor);
        input = converted;
    }
    // The fade flags have to be read before `filterBlock` runs, since it clears `crossfadePending`
    // and may end the fade.
    auto& state = channelStates[(std::size_t) channel];
    if constexpr (std::is_same_v<Out, S>)
        if (out != nullptr)
        {
            filterBlock<S> (channel, input, frames, out);
            return;
        }
    // The fade needs both output buffers: its blend goes to the input buffer (over the input copy,
    // taken in by then, or unused).
    auto* result = state.fading || state.crossfadePending ? work.input.data() : work.outputB.data();
    // Runs even without an output, because the history and the fade must advance. Outside a fade
    // the result goes to `outputB`, which `filterBlock` does not use then.
    filterBlock<S> (channel, input, frames, result);
    if (out != nullptr)
        for (int i = 0; i < frames; ++i)
            out[i] = (Out) result[i];
}

// The common body of the four `processChannel` overloads. It handles the unprepared state, cuts
// the call into chunks and, for each, updates the settings before filtering.
template <typename In, typename Out>
void LoudnessContourFIR::processAny (int channel, const In* in, Out* out, int frames, double divisor) noexcept
{
    if (channel < 0 || channel >= (int) channelStates.size() || kernels == nullptr || owner == nullptr)
    {
        // Not prepared (or preparation failed): pass the input through.
        if (in != nullptr && out != nullptr)
            for (int i = 0; i < frames; ++i)
                out[i] = (Out) ((double) in[i] / divisor);
        return;
    }
    // Without input nothing moves: neither the ramps nor the convolver's history.
    if (in == nullptr)
        return;
    // Done once per call and before the settings are updated; it draws the curve of the kernel in
    // `applied`. A new kernel installed below refreshes the curve again.
    if (channelStates[(std::size_t) channel].curveStale && areCurvesActive())
    {
        // Curves are wanted again: this channel's kernel changed meanwhile.
        buildKernel (channel);
        updateCurve (channel);
    }
    const auto chunk = getChunkSize();
    int done = 0;
    do
    {
        // Cuts the call to the size of the work buffers: with a chunk of 512, 1200 frames run as
        // 512, 512 and 176, each with its own parameter update.
        const auto n = std::min (chunk, frames - done);
        updateChannel (channel, false);
        // When the owner renders its calibration signal, that takes the place of the filtered
        // output for this stretch and the convolver is passed over.
        if (owner->renderCalibrationSignal (channel, out != nullptr ? out + done : nullptr, std::max (n, 0)))
        {
            done += std::max (n, 0);
            continue;
        }
        // Reached with 0 frames, after the parameters were updated, so the filter is not run on an
        // empty stretch.
        if (n <= 0)
            break;
        // Follows the precision fixed at prepare, since only that precision's work buffers were
        // allocated. The types of `in` and `out` do not matter here; `filterChunk` converts them.
        if (doublePrecision)
            filterChunk<double> (channel, in + done, out != nullptr ? out + done : nullptr, n, divisor);
        else
            filterChunk<float> (channel, in + done, out != nullptr ? out + done : nullptr, n, divisor);
        done += n;
    } while (done < frames);
}

// The four overloads differ only in the sample types they pass on. A null `out` still advances
// ramps, history and fades, and the result is discarded.
void LoudnessContourFIR::processChannel (int channel, const float* in, float* out, int frames, double divisor)
{
    processAny (channel, in, out, frames, divisor);
}

void LoudnessContourFIR::processChannel (
    int channel, const float* in, double* out, int frames, double divisor)
{
    processAny (channel, in, out, frames, divisor);
}

void LoudnessContourFIR::processChannel (
    int channel, const double* in, float* out, int frames, double divisor)
{
    processAny (channel, in, out, frames, divisor);
}

void LoudnessContourFIR::processChannel (
    int channel, const double* in, double* out, int frames, double divisor)
{
    processAny (channel, in, out, frames, divisor);
}
