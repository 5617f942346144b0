/*
 * Measures momentary, short-term, RMS, integrated, peak and loudness-range values of a stream, per
 * channel and for all channels linked. Preparation builds a weighted and an unweighted R128 state
 * for each channel record and for the linked record, then sets designations, windows and scratch
 * buffers. A block travels through process one channel at a time: the channel's own states are fed
 * and read at once, while its samples wait in a shared interleaved buffer until the last channel's
 * call feeds the linked states. Channels must therefore arrive in ascending order with the same
 * length. Feeding comes before measuring, because the readouts look back over the newest frames in
 * the state's ring. The loudness range is computed separately by updateLRA, which a shared changed
 * flag lets return early.
 */
#include "loudness/measurement/LoudnessMeter.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/Ebur128State.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <numeric>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// frames of a and b into out as a0 b0 a1 b1 ...
void interleavePair (const float* a, const float* b, float* out, std::size_t frames) noexcept
{
    // The index is shared by both loops, so the scalar loop picks up where the vector loop
    // stopped: with 6 frames, the vector loop writes frames 0 to 3 and the scalar loop frames 4
    // and 5.
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= frames; i += 4)
    {
        // Unaligned loads and stores are used because the caller's channel pointer, already
        // advanced by a chunk offset, need not sit on a 16-byte boundary.
        const __m128 left = _mm_loadu_ps (a + i), right = _mm_loadu_ps (b + i);
        // The low unpack yields a0 b0 a1 b1 and the high unpack a2 b2 a3 b3, so four frames fill
        // eight consecutive output floats.
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (left, right));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (left, right));
    }
#endif
    for (; i < frames; ++i)
    {
        out[2 * i] = a[i];
        out[2 * i + 1] = b[i];
    }
}

// R128 state mode bits: the integrated bit of EBUR128_MODE_I and the two peak bits.
constexpr int integratedBit = EBUR128_MODE_I & ~EBUR128_MODE_M;
// The momentary bit is masked out of both constants because feedStates clears these bits on a live
// state; clearing a full mode value would switch the momentary bit off with them.
constexpr int peakBits = EBUR128_MODE_TRUE_PEAK & ~EBUR128_MODE_M;

// Window lengths set by prepare: RMS 300 ms, momentary 400 ms (BS.1770), short-term 3 s (EBU Tech 3341).
constexpr double rmsWindowSeconds = 0.3;
constexpr double momentaryWindowSeconds = 0.4;
constexpr double shortTermWindowSeconds = 3.0;

// The rates the R128 state measures.
constexpr double minSampleRateHz = static_cast<double> (Ebur128State::minSampleRate);
constexpr double maxSampleRateHz = static_cast<double> (Ebur128State::maxSampleRate);

constexpr uint32_t bit (int type) noexcept
{
    // The type must lie in 0 to 31, since a shift outside the width of the mask is undefined.
    // Callers that take a type from outside check its range first.
    return 1u << static_cast<unsigned> (type);
}

// Grows a scratch buffer (blocks beyond the prepared size only). False when memory runs out: the caller
// then skips the block rather than letting an exception out of the audio path.
bool ensureSize (std::vector<float>& buffer, size_t size) noexcept
{
    // Growth keeps the existing contents and fills the new part with zeros, which the silence
    // buffer depends on.
    if (buffer.size() >= size)
        return true;
    try
    {
        buffer.resize (size, 0.0f);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

float energyToMeterLoudness (double energy) noexcept
{
    return static_cast<float> (energyToLufs (energy));
}

// Gives a plain level for RMS, where the loudness readings use the LUFS conversion above. The two
// scales differ, so a pilot value has to go through the same conversion as the reading it steers.
float energyToLevel (double energy) noexcept
{
    return static_cast<float> (energyToDb (energy));
}

// Subtracted from a level whose energy was summed over the channels, which turns the sum into a
// mean over channels.
float channelCountOffsetDb (int numChannels) noexcept
{
    return static_cast<float> (channelCountDb (numChannels));
}

bool hasMode (const Ebur128State& state, int mode) noexcept
{
    // Compares against the whole mask rather than testing for non-zero, because the peak modes
    // also contain the momentary bit: a state with just that bit would otherwise pass as measuring
    // peaks.
    return (state.mode & mode) == mode;
}

// Mean weighted energy of the last frames of the state's audio history (the ring), or -1 when the
// history does not cover that many frames.
double ringEnergy (const Ebur128State& state, int frames) noexcept
{
    // A mean energy cannot be negative, so -1 stays distinct from the 0 of real silence.
    if (frames < 1)
        return -1.0;
    double energy = 0.0;
    return Ebur128State::energyInInterval (
               &state, static_cast<uint64_t> (frames), EBUR128_WINDOW_RING, &energy) == EBUR128_SUCCESS
               ? energy
               : -1.0;
}
} // namespace

//==============================================================================
void LoudnessMeterChannel::StateDeleter::operator() (Ebur128State* state) const noexcept
{
    Ebur128State::destroy (state);
}

LoudnessMeterChannel::LoudnessMeterChannel()
{
    resetValues();
    fill.fill (0);
}

// Clears readings, statistics, edge flags and the integrated cache, but leaves fill as it was. The
// constructor, prepareStates and setChannelFlags set fill themselves, so a meter reset does not
// put the windows back into their refilling phase.
void LoudnessMeterChannel::resetValues() noexcept
{
    current.fill (emptyValue);
    sum.fill (emptyValue);
    maximum.fill (emptyValue);
    count.fill (0.0f);
    pilot.fill (emptyValue);
    for (auto& lane : lanes)
    {
        // The window length is read before the lane is reset and set again afterwards, so the lane
        // keeps its configured length across a reset.
        const int window = lane.getWindow();
        lane.reset();
        lane.setWindow (window);
    }
    edgeState.fill (0);
    effectiveWindow.fill (0);
    cachedState = nullptr;
    cachedValue = emptyValue;
    cachedRevision = 0;
    cacheValid = false;
}

//==============================================================================
struct LoudnessMeter::TypeSet
{
    // The type number playing each role, so that feedStates and measureRecord can run the same
    // code for a channel record and for the linked record.
    int momentary, shortTerm, rms, truePeak, peak, integrated;
    // The types of this set that need the weighted state fed; when none of them is selected,
    // feedStates can skip that state unless the loudness range wants it.
    uint32_t weightedMask;
    bool linked;
};

namespace
{
constexpr int perChannelTypeNumbers[] = { 0, 1, 2, 3, 4, 10 };
} // namespace

LoudnessMeter::LoudnessMeter() = default;

// The members free themselves; close() would build a fresh linked record, and a destructor must not
// allocate (it would end the process if memory ran out while a stream is torn down).
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::close()
{
    // Dropping the records frees their R128 states. prepareStates calls this for a configuration
    // it cannot reuse and after a failure, so that no partly built meter is left behind.
    channels.clear();
    linked = LoudnessMeterChannel();
    silence.clear();
    silence.shrink_to_fit();
    interleaved.clear();
    interleaved.shrink_to_fit();
    changed = true;
    lra = negativeInfinity;
    lraCount = 0.0f;
}

// Resets the states in place instead of recreating them, so their configuration at creation is
// kept. The null checks let a record without states, such as the linked one after close, pass
// through.
void LoudnessMeter::resetRecord (LoudnessMeterChannel& record) noexcept
{
    if (record.weighted != nullptr)
        Ebur128State::reset (record.weighted.get());
    if (record.unweighted != nullptr)
        Ebur128State::reset (record.unweighted.get());
    record.resetValues();
}

void LoudnessMeter::touchMemory() noexcept
{
    const auto touch = [] (LoudnessMeterChannel& record) {
        Ebur128State::touchMemory (record.weighted.get());
        Ebur128State::touchMemory (record.unweighted.get());
    };
    for (auto& record : channels)
        touch (record);
    touch (linked);
}

// Starts the measurement over while keeping the prepared format, windows and selected types. The
// states must be reset before configureStates runs, or their designations would be lost again.
void LoudnessMeter::reset() noexcept
{
    for (auto& record : channels)
        resetRecord (record);
    resetRecord (linked);
    // A state reset also forgets its designations, weighting bypass and weighting: set them again.
    if (isPrepared())
        configureStates();
    // Marks the loudness range as stale, so that the next updateLRA computes it instead of
    // returning early.
    changed = true;
    lra = negativeInfinity;
    lraCount = 0.0f;
}

bool LoudnessMeter::prepare (int numChannels,
                             int loudnessType,
                             int newMaxBlockSize,
                             bool newGainCorrection,
                             const std::optional<juce::AudioChannelSet>& newLayout,
                             double newSampleRate)
{
    // A resolution of 1 puts no block grid on the intervals read later; the overload taking a spec
    // works out a coarser one.
    return prepareStates (
        numChannels, loudnessType, newMaxBlockSize, newGainCorrection, newLayout, newSampleRate, 1);
}

bool LoudnessMeter::prepareStates (int numChannels,
                                   int loudnessType,
                                   int newMaxBlockSize,
                                   bool newGainCorrection,
                                   const std::optional<juce::AudioChannelSet>& newLayout,
                                   double newSampleRate,
                                   int newResolution)
{
    // The states can be kept when everything compared here is unchanged. The layout and the
    // loudness type are left out of the comparison because they are applied again below in either
    // case.
    const bool reuse = numChannels > 0 && static_cast<int> (channels.size()) == numChannels && isPrepared() &&
                       newSampleRate == sampleRate && newMaxBlockSize == maxBlockSize &&
                       newGainCorrection == gainCorrection && newResolution == resolution;
    if (reuse)
    {
        for (auto& record : channels)
            resetRecord (record);
        resetRecord (linked);
        changed = true;
        lra = negativeInfinity;
    }
    else
    {
        close();
    }

    // Rates and channel counts the R128 states cannot measure are refused before any arithmetic on them.
    const bool validRate =
        std::isfinite (newSampleRate) && newSampleRate >= minSampleRateHz && newSampleRate <= maxSampleRateHz;
    // Refused only when there are channels to measure. With none, a bad rate is stored as 0
    // instead, which makes the three windows 0 and avoids converting a NaN or a huge value to an
    // integer.
    if (numChannels > 0 && (! validRate || numChannels > static_cast<int> (Ebur128State::maxChannels)))
    {
        close();
        sampleRate = 0.0;
        return false;
    }

    weighting = 0;
    // The weighting is pushed to the states by the next process call, before it feeds them.
    weightingDirty = true;
    gainCorrection = newGainCorrection;
    resolution = std::max (newResolution, 1);
    sampleRate = validRate ? newSampleRate : 0.0;
    maxBlockSize = std::max (newMaxBlockSize, 0);
    lraSource = LRA_SOURCE_WEIGHTED;
    // Fractions of a sample are dropped. At 48000 Hz the three windows are 14400, 19200 and 144000
    // samples; at 44100 Hz they are 13230, 17640 and 132300.
    rmsWindow = static_cast<int> (rmsWindowSeconds * sampleRate);
    momentaryWindow = static_cast<int> (momentaryWindowSeconds * sampleRate);
    shortTermWindow = static_cast<int> (shortTermWindowSeconds * sampleRate);
    layout = newLayout;
    // The count value itself stands for every type. A number inside the range selects that one
    // type, and anything else selects none.
    loudnessTypes = loudnessType == LOUDNESS_TYPE_COUNT                         ? allTypes
                    : (loudnessType >= 0 && loudnessType < LOUDNESS_TYPE_COUNT) ? bit (loudnessType)
                                                                                : 0u;
    changed = true;

    // Having no channels is not an error: the settings above are stored, no states or buffers are
    // built, and process returns early.
    if (numChannels <= 0)
        return true;

    // The peak modes are present from creation, and feedStates masks them for a feed and puts them
    // back. The unweighted mode below has no peak bits, because peaks are read from the weighted
    // state alone.
    const int weightedMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK |
                             EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM |
                             (lraEnabled ? EBUR128_MODE_LRA : 0);
    const int unweightedMode =
        EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_HISTOGRAM | (lraEnabled ? EBUR128_MODE_LRA : 0);
    const auto rate = static_cast<uint64_t> (sampleRate); // the state counts whole hertz
    const int tag = gainCorrection ? 1 : 0;

    try
    {
        if (! reuse)
            createStates (numChannels, weightedMode, unweightedMode, rate, tag);
        // createStates has no return value: on failure it closes the meter, and this test is how
        // the failure is noticed.
        if (! isPrepared())
        {
            close();
            return false;
        }

        configureStates();
        // Starting with a full count means the first block already takes the whole-window readout.
        // At 48000 Hz a first block of 512 gives a total of 144512, past the momentary 19200; the
        // growing-window path is used only after a restart sets the count to 0.
        for (auto& record : channels)
            record.fill.fill (shortTermWindow);
        linked.fill.fill (shortTermWindow);
        resizeLanes();

        if (maxBlockSize > 0)
        {
            // Sizing the scratch buffers here means that process finds them large enough for
            // blocks up to maxBlockSize and does not allocate. Six channels at 512 frames need
            // 3072 interleaved floats.
            const auto frames = static_cast<size_t> (maxBlockSize);
            if (interleaved.size() < frames * static_cast<size_t> (numChannels))
                interleaved.resize (frames * static_cast<size_t> (numChannels), 0.0f);
            if (silence.size() < frames)
                silence.resize (frames, 0.0f);
            if (converted.size() < frames)
                converted.resize (frames, 0.0f);
            if (firstChannel.size() < frames)
                firstChannel.resize (frames, 0.0f);
        }
    }
    catch (const std::exception&)
    {
        // Out of memory (an absurd block size or window): the meter stays closed.
        close();
        return false;
    }
    return true;
}

bool LoudnessMeter::prepare (const LoudnessMeterSpec& spec)
{
    int newResolution = 1;
    // The grid is counted in whole samples per whole hertz, so a fractional, non-finite or
    // out-of-range rate keeps a resolution of 1.
    const bool wholeRate = std::isfinite (spec.sampleRate) && spec.sampleRate >= minSampleRateHz &&
                           spec.sampleRate <= maxSampleRateHz &&
                           spec.sampleRate == std::floor (spec.sampleRate);
    if (spec.feedBlockSize > 0 && wholeRate)
    {
        // Every interval a state reads must be whole blocks: the fed blocks (readouts follow each),
        // the 100 ms gating step (the state counts whole hertz, rounding its step as it does), the
        // windows and, where a millisecond is whole samples, any whole-millisecond window.
        const auto rate = static_cast<std::int64_t> (spec.sampleRate);
        // Adding 5 before the division rounds to the nearest sample: 11025 Hz gives 1103. With
        // 512-sample blocks at 48000 Hz this line yields gcd(512, 4800) = 64, the millisecond step
        // of 48 brings it to 16, and the default windows leave it there. At 44100 Hz the result is
        // 2.
        std::int64_t g = std::gcd<std::int64_t> (spec.feedBlockSize, (rate + 5) / 10);
        if (rate % 1000 == 0)
            g = std::gcd<std::int64_t> (g, rate / 1000);
        // Truncates in the same way as windowSamples, so the divisor is taken from the very
        // lengths that the window setters will use.
        const auto samplesOf = [&] (double ms) {
            return static_cast<std::int64_t> (ms / 1000.0 * spec.sampleRate);
        };
        for (const double ms :
             { rmsWindowSeconds * 1000.0, momentaryWindowSeconds * 1000.0, shortTermWindowSeconds * 1000.0 })
            g = std::gcd (g, samplesOf (ms));
        // Windows of zero or less are skipped, and long ones are capped as windowSamples caps
        // them. A window shorter than one sample contributes 0, which leaves the divisor
        // unchanged.
        for (const float ms : spec.windowsMs)
            if (ms > 0.0f)
                g = std::gcd (g, samplesOf (std::min (ms, maxWindowMs)));
        // A grid finer than the minimum is not used; the resolution then stays at 1.
        if (g >= minResolution)
            newResolution = static_cast<int> (g);
    }
    return prepareStates (spec.numChannels,
                          spec.loudnessType,
                          spec.maximumBlockSize,
                          spec.gainCorrection,
                          spec.layout,
                          spec.sampleRate,
                          newResolution);
}

void LoudnessMeter::createStates (
    int numChannels, int weightedMode, int unweightedMode, uint64_t rate, int tag)
{
    const auto res = static_cast<std::uint64_t> (resolution);
    // The channel records get one-channel states and the linked record gets states that take all
    // channels interleaved. If one creation returns null, everything is closed, so either the full
    // set exists or none of it does.
    channels.resize (static_cast<size_t> (numChannels));
    for (auto& record : channels)
    {
        // The gain-correction tag goes to the weighted states; the unweighted ones get 0, here and
        // in the linked record.
        record.weighted.reset (Ebur128State::create (1, rate, weightedMode, maxBlockSize, tag, res));
        record.unweighted.reset (Ebur128State::create (1, rate, unweightedMode, maxBlockSize, 0, res));
        if (record.weighted == nullptr || record.unweighted == nullptr)
        {
            close();
            return;
        }
    }
    const auto all = static_cast<unsigned> (numChannels);
    linked.weighted.reset (Ebur128State::create (all, rate, weightedMode, maxBlockSize, tag, res));
    linked.unweighted.reset (Ebur128State::create (all, rate, unweightedMode, maxBlockSize, 0, res));
    if (linked.weighted == nullptr || linked.unweighted == nullptr)
        close();
}

// Unknown is the answer for "leave the state's own designation alone". Any other answer implies
// that a layout is present, which is what lets configureStates dereference it without a test of
// its own.
juce::AudioChannelSet::ChannelType LoudnessMeter::layoutTypeToDesignate (int channel) const noexcept
{
    // JUCE answers an index past the layout with an invalid channel type.
    if (! layout.has_value() || channel < 0 || channel >= layout->size())
        return juce::AudioChannelSet::unknown;
    const auto type = layout->getTypeOfChannel (channel);
    // Untyped (discrete) channels, as JUCE reports files of more than eight channels without a channel
    // mask, keep the state's default designations: marking them unused would measure nothing at all.
    return type >= juce::AudioChannelSet::discreteChannel0 ? juce::AudioChannelSet::unknown : type;
}

void LoudnessMeter::configureStates() noexcept
{
    const int numChannels = static_cast<int> (channels.size());
    for (int i = 0; i < numChannels; ++i)
    {
        auto& record = channels[static_cast<size_t> (i)];
        const auto type = layoutTypeToDesignate (i);

        // A channel of a stereo pair counts as if it were the whole programme (dual mono), so that
        // identical channels read the same per channel as linked.
        if (numChannels == 2)
            (void) Ebur128State::setChannel (record.weighted.get(), 0, EBUR128_DUAL_MONO);
        else if (type != juce::AudioChannelSet::unknown)
            (void) Ebur128State::setChannel (
                record.weighted.get(), 0, designationForChannelType (type, *layout));

        (void) Ebur128State::setChannel (record.unweighted.get(), 0, EBUR128_LEFT);
        (void) Ebur128State::setWeightingBypass (record.unweighted.get(), 1);
    }

    // The linked weighted state follows the layout (no dual mono: a stereo pair stays left and right).
    for (int i = 0; i < numChannels; ++i)
    {
        // The unweighted state ignores the layout and takes each channel as left, which carries a
        // weight of 1 in BS.1770. Surround and LFE channels thus count in the linked RMS like the
        // others.
        const auto type = layoutTypeToDesignate (i);
        if (type != juce::AudioChannelSet::unknown)
            (void) Ebur128State::setChannel (
                linked.weighted.get(), static_cast<unsigned> (i), designationForChannelType (type, *layout));
        (void) Ebur128State::setChannel (linked.unweighted.get(), static_cast<unsigned> (i), EBUR128_LEFT);
    }
    (void) Ebur128State::setWeightingBypass (linked.unweighted.get(), 1);
    weightingDirty = true;
}

void LoudnessMeter::resizeLanes() noexcept
{
    // The lanes must span the longer of the RMS and short-term windows; the 1 keeps the length
    // positive when both are 0. With the default windows at 48000 Hz this is 144000 samples.
    const int window = std::max ({ rmsWindow, shortTermWindow, 1 });
    const auto size = [&] (LoudnessMeterChannel& record) {
        for (int slot : { LOUDNESS_ALGORITHM_TRUE_PEAK, LOUDNESS_ALGORITHM_PEAK })
        {
            auto& lane = record.lanes[static_cast<size_t> (slot)];
            // The lane's capacity follows the window alone, so no block length grows it later.
            try
            {
                lane.setWindow (window);
            }
            catch (const std::exception&)
            {
                // Out of memory: the lane keeps its smaller buffer and merges short blocks earlier.
            }
        }
    };
    for (auto& record : channels)
        size (record);
    size (linked);
}

//==============================================================================
void LoudnessMeter::setMode (int newWeighting) noexcept
{
    // An unchanged value does not set the flag, so repeated calls do not make process set the
    // weighting on the states again.
    if (newWeighting != weighting)
    {
        weighting = newWeighting;
        weightingDirty = true;
    }
}

void LoudnessMeter::setLoudnessType (int type, int peakMode) noexcept
{
    // Replaces the whole selection, unlike addLoudnessType, which adds to it.
    loudnessTypes = 0;
    if (type == LOUDNESS_TYPE_COUNT)
    {
        loudnessTypes = allTypes;
    }
    else if (type >= 0 && type < LOUDNESS_TYPE_COUNT)
    {
        // The peak type joins the same family as the main type, so a linked loudness is paired
        // with a linked peak. A peakMode other than 1 or 2 adds no peak.
        const bool isLinked = isLinkedLoudnessType (type);
        loudnessTypes = bit (type);
        if (peakMode == 1)
            loudnessTypes |= bit (isLinked ? LOUDNESS_TYPE_TRUE_PEAK_LINKED : LOUDNESS_TYPE_TRUE_PEAK);
        else if (peakMode == 2)
            loudnessTypes |= bit (isLinked ? LOUDNESS_TYPE_PEAK_LINKED : LOUDNESS_TYPE_PEAK);
    }
    changed = true;
}

void LoudnessMeter::addLoudnessType (int type) noexcept
{
    if (type >= 0 && type < LOUDNESS_TYPE_COUNT)
        loudnessTypes |= bit (type);
    changed = true;
}

void LoudnessMeter::clearLoudnessTypes() noexcept
{
    loudnessTypes = 0;
    changed = true;
}

bool LoudnessMeter::hasLoudnessType (int type) const noexcept
{
    // The range test comes first so that the shift is not reached with an invalid number.
    return type >= 0 && type < LOUDNESS_TYPE_COUNT && (loudnessTypes & bit (type)) != 0;
}

void LoudnessMeter::setLraSource (int source) noexcept
{
    if (source == lraSource)
        return;
    lraSource = source;
    // The cached integrated value was taken from the old source's state and scale, so it has to be
    // worked out again even if no new gating block has arrived.
    for (auto& record : channels)
        record.cacheValid = false;
    linked.cacheValid = false;
    changed = true;
}

int LoudnessMeter::windowSamples (float ms) const noexcept
{
    // Written as a negated comparison so that a NaN length also ends up as 0. Before a valid
    // prepare the rate is 0, and the result is 0 too.
    if (! (ms > 0.0f) || ! (sampleRate > 0.0))
        return 0;
    return static_cast<int> (static_cast<double> (std::min (ms, maxWindowMs)) / 1000.0 * sampleRate);
}

void LoudnessMeter::setRmsWindowMs (float ms) noexcept
{
    rmsWindow = windowSamples (ms);
    resizeLanes();
}

void LoudnessMeter::setMomentaryWindowMs (float ms) noexcept
{
    // The lanes need no resizing here, because their length follows the RMS and short-term windows
    // alone.
    momentaryWindow = windowSamples (ms);
}

void LoudnessMeter::setShortTermWindowMs (float ms) noexcept
{
    shortTermWindow = windowSamples (ms);
    resizeLanes();
}

void LoudnessMeter::setChannelFlags (bool edgeState) noexcept
{
    const auto set = [&] (LoudnessMeterChannel& record) {
        // Forces the edge flags and starts a restart in every slot: with fill at 0, the windowed
        // readings cover just the frames from now on until their windows fill. With the flag at 1
        // in silence mode, the next audible block counts as an edge.
        record.edgeState.fill (edgeState ? 1 : 0);
        record.fill.fill (0);
    };
    for (auto& record : channels)
        set (record);
    set (linked);
}

//==============================================================================
void LoudnessMeter::applyWeighting() noexcept
{
    // The unweighted states are left out, since configureStates sets their weighting bypass.
    for (auto& record : channels)
        (void) Ebur128State::setWeighting (record.weighted.get(), weighting);
    (void) Ebur128State::setWeighting (linked.weighted.get(), weighting);
    weightingDirty = false;
}

template <typename Sample>
void LoudnessMeter::processBlock (const Sample* const* channelData, int numChannels, int numSamples) noexcept
{
    const int numMeterChannels = static_cast<int> (channels.size());
    if (numSamples < 1 || ! isPrepared())
        return;

    // A chunk passes through all meter channels before the next chunk starts. Looping over
    // channels on the outside would mix frames of different chunks in the linked buffer.
    forEachPreparedChunk (numSamples, maxBlockSize, [&] (int offset, int length) {
        for (int c = 0; c < numMeterChannels; ++c)
        {
            // A channel the caller did not supply is measured as silence, which keeps the
            // interleaved frames complete. Input channels beyond the prepared count are ignored.
            const Sample* samples = c < numChannels && channelData != nullptr ? channelData[c] : nullptr;
            if (samples == nullptr)
                process (c, nullptr, length);
            else if constexpr (std::is_same_v<Sample, float>)
                process (c, samples + offset, length);
            else
                processDouble (c, samples + offset, length);
        }
    });
}

void LoudnessMeter::process (const float* const* channelData, int numChannels, int numSamples) noexcept
{
    processBlock (channelData, numChannels, numSamples);
}

void LoudnessMeter::process (const double* const* channelData, int numChannels, int numSamples) noexcept
{
    processBlock (channelData, numChannels, numSamples);
}

void LoudnessMeter::processDouble (int channel, const double* samples, int numSamples) noexcept
{
    if (numSamples < 1)
        return;
    if (samples == nullptr)
    {
        process (channel, nullptr, numSamples);
        return;
    }
    // The scratch buffer can fail to grow when a direct call exceeds the prepared size; the block
    // is then skipped for this channel.
    if (! ensureSize (converted, static_cast<size_t> (numSamples)))
        return;
    for (int i = 0; i < numSamples; ++i)
        converted[static_cast<size_t> (i)] = static_cast<float> (samples[i]);
    process (channel, converted.data(), numSamples);
}

void LoudnessMeter::process (int channel, const float* samples, int numSamples) noexcept
{
    const int numChannels = static_cast<int> (channels.size());
    if (numSamples < 1 || ! isPrepared() || channel < 0 || channel >= numChannels)
        return;

    // Set even for silence, because silent frames move the windows and the gating on as well.
    changed = true;
    const auto frames = static_cast<size_t> (numSamples);

    // A non-finite sample is measured as zero: the states clean every sample on its way in (before
    // the weighting filters, whose recursion it would otherwise stay in for ever, and the peaks).
    if (samples == nullptr)
    {
        if (! ensureSize (silence, frames))
            return;
        // This buffer is filled with zeros when it grows and is not written to afterwards, so it
        // can stand in for the missing samples.
        samples = silence.data();
    }

    if (weightingDirty)
        applyWeighting();

    auto& record = channels[static_cast<size_t> (channel)];
    // Slots whose type is not selected therefore read negative infinity after the block rather
    // than an older value.
    record.current.fill (negativeInfinity);

    static constexpr TypeSet perChannel { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM,
                                          LOUDNESS_TYPE_RMS,       LOUDNESS_TYPE_TRUE_PEAK,
                                          LOUDNESS_TYPE_PEAK,      LOUDNESS_TYPE_INTEGRATED,
                                          weightedPerChannelTypes, false };
    static constexpr TypeSet linkedSet { LOUDNESS_TYPE_MOMENTARY_LINKED,
                                         LOUDNESS_TYPE_SHORT_TERM_LINKED,
                                         LOUDNESS_TYPE_RMS_LINKED,
                                         LOUDNESS_TYPE_TRUE_PEAK_LINKED,
                                         LOUDNESS_TYPE_PEAK_LINKED,
                                         LOUDNESS_TYPE_INTEGRATED_LINKED,
                                         weightedLinkedTypes,
                                         true };

    if ((loudnessTypes & perChannelTypes) != 0)
    {
        feedStates (record, perChannel, samples, numSamples);
        measureRecord (record, perChannel, 1, numSamples);
    }

    if ((loudnessTypes & linkedTypes) != 0)
    {
        if (! ensureSize (interleaved, frames * static_cast<size_t> (numChannels)))
            return;

        if (numChannels == 2)
        {
            // Stereo: the first channel waits in a buffer of its own, and the second's call
            // interleaves both four frames at a time instead of storing one float at a time.
            if (! ensureSize (firstChannel, frames))
                return;
            // Channel 0 must come first: channel 1 combines its samples with whatever this buffer
            // holds.
            if (channel == 0)
                std::copy (samples, samples + frames, firstChannel.data());
            else
                interleavePair (firstChannel.data(), samples, interleaved.data(), frames);
        }
        else
        {
            // Writes every numChannels-th float, starting at the channel's index: with six
            // channels, channel 2 fills positions 2, 8, 14 and so on.
            float* destination = interleaved.data() + channel;
            for (size_t i = 0; i < frames; ++i)
                destination[i * static_cast<size_t> (numChannels)] = samples[i];
        }

        // The buffer holds complete frames only now, so the linked states are fed once per block,
        // by the last channel.
        if (channel == numChannels - 1)
        {
            feedStates (linked, linkedSet, interleaved.data(), numSamples);
            measureRecord (linked, linkedSet, numChannels, numSamples);
        }
    }
}

void LoudnessMeter::feedStates (LoudnessMeterChannel& record,
                                const TypeSet& types,
                                const float* frames,
                                int numSamples) noexcept
{
    // The loudness range comes from the linked record when a linked type is selected and from the
    // channel records otherwise. The weighted feed follows the same choice as updateLRA, so the
    // other records are not fed for the range alone.
    const bool anyLinked = (loudnessTypes & linkedTypes) != 0;
    const bool integrated = hasLoudnessType (types.integrated);

    // The weighted state serves momentary, short-term, integrated, peaks and (when enabled) LRA.
    const bool feedWeighted =
        (loudnessTypes & types.weightedMask) != 0 || (lraEnabled && (types.linked || ! anyLinked));
    if (feedWeighted)
    {
        auto& state = *record.weighted;
        const int modeBefore = state.mode;
        // The integrated and peak bits are rebuilt from the selected types for this feed. True
        // peak is tested first because its mode includes the sample-peak bit, so one feed serves
        // both. The peak bits return afterwards because measurePeak checks the mode before it
        // reads.
        int mode = (modeBefore & ~(integratedBit | peakBits)) | (integrated ? EBUR128_MODE_I : 0);
        if (hasLoudnessType (types.truePeak))
            mode |= EBUR128_MODE_TRUE_PEAK;
        else if (hasLoudnessType (types.peak))
            mode |= EBUR128_MODE_SAMPLE_PEAK;
        state.mode = mode;
        (void) Ebur128State::addFramesScaled (&state, frames, static_cast<uint64_t> (numSamples), 1.0);
        // Keep the integrated bit as set; restore the peak bits.
        state.mode = (mode & ~peakBits) | (modeBefore & peakBits);
    }

    // The unweighted state serves RMS and, with the unweighted source, integrated loudness.
    const bool unweightedIntegrated = lraSource == LRA_SOURCE_UNWEIGHTED && integrated;
    if (hasLoudnessType (types.rms) || unweightedIntegrated)
    {
        auto& state = *record.unweighted;
        // The integrated bit is on only when the integrated reading uses this state, so feeding
        // for RMS alone does not switch gating on.
        state.mode = (state.mode & ~integratedBit) | (unweightedIntegrated ? EBUR128_MODE_I : 0);
        (void) Ebur128State::addFramesScaled (&state, frames, static_cast<uint64_t> (numSamples), 1.0);
    }
}

void LoudnessMeter::recordValue (LoudnessMeterChannel& record, int slot, float value) noexcept
{
    const auto s = static_cast<size_t> (slot);
    // A silent or failed reading shows as negative infinity but stays out of the sum, maximum and
    // count, so it does not pull down an average made from them.
    if (! isFiniteLevel (value))
    {
        record.current[s] = negativeInfinity;
        return;
    }
    record.current[s] = value;
    // Adding to negative infinity would stay there for ever, so the first finite value replaces
    // it. From that start, readings of -20, silence and -22 give a sum of -42, a maximum of -20
    // and a count of 2.
    record.sum[s] = record.sum[s] == negativeInfinity ? value : record.sum[s] + value;
    record.maximum[s] = record.maximum[s] == negativeInfinity ? value : std::max (record.maximum[s], value);
    record.count[s] += 1.0f;
}

void LoudnessMeter::advanceFill (LoudnessMeterChannel& record, int slot, int numSamples) noexcept
{
    // The sum is formed in 64 bits and capped at the short-term window, so a long stream cannot
    // overflow the counter. With a cap of 144000, a fill of 143800 plus 512 becomes 144000.
    auto& fill = record.fill[static_cast<size_t> (slot)];
    fill =
        static_cast<int32_t> (std::min<int64_t> (static_cast<int64_t> (fill) + numSamples, shortTermWindow));
}

// Returns true when the slot's measurement should start over; the caller then sets its fill to 0.
// The edge flag remembers whether the previous block was silent or below the threshold.
bool LoudnessMeter::detectEdge (LoudnessMeterChannel& record, int slot, float pilotValue) noexcept
{
    const auto s = static_cast<size_t> (slot);
    record.pilot[s] = pilotValue;
    auto& edge = record.edgeState[s];
    const bool finite = isFiniteLevel (pilotValue);

    if (adaptiveType == ADAPTIVE_TYPE_SILENCE)
    {
        // Each silent block reports a restart, which holds the fill back through a pause. The
        // first audible block reports one more, so the new measurement contains none of the
        // silence.
        if (! finite)
        {
            edge = 1;
            return true;
        }
        if (edge == 1)
        {
            edge = 0;
            return true;
        }
        return false;
    }
    if (adaptiveType == ADAPTIVE_TYPE_THRESHOLD)
    {
        const bool below = ! finite || pilotValue < adaptiveThreshold; // -inf is below any threshold
        // Acts on a crossing in either direction, not on the level itself. With a threshold of -40
        // and a clear flag, pilots of -35, -45, -50 and -38 answer false, true, false, true.
        if (below != (edge == 1))
        {
            edge = below ? 1 : 0;
            return true;
        }
    }
    return false;
}

float LoudnessMeter::cachedIntegrated (LoudnessMeterChannel& record,
                                       Ebur128State* state,
                                       int numStateChannels) noexcept
{
    // The gated loudness is recomputed when the state's gating revision or the source state
    // differs from the cached one; otherwise the stored value is returned.
    const uint64_t revision = Ebur128State::getGatingRevision (state);
    if (record.cacheValid && record.cachedState == state && record.cachedRevision == revision)
        return record.cachedValue;

    float value = negativeInfinity;
    double loudness = 0.0;
    // A failed or non-finite result is cached as negative infinity too, so it is not tried again
    // until the revision moves.
    if (Ebur128State::gatedLoudness (state, &loudness) == EBUR128_SUCCESS && std::isfinite (loudness))
    {
        // For the unweighted source, the LUFS offset is taken back out and the channel sum becomes
        // a mean, which puts the value on the same scale as RMS. The pilot in measureRecord
        // repeats this arithmetic.
        if (lraSource == LRA_SOURCE_WEIGHTED)
            value = static_cast<float> (loudness);
        else if (lraSource == LRA_SOURCE_UNWEIGHTED)
            value = static_cast<float> (loudness + lufsOffsetDb) - channelCountOffsetDb (numStateChannels);
    }
    record.cachedState = state;
    record.cachedValue = value;
    record.cachedRevision = revision;
    record.cacheValid = true;
    return value;
}

void LoudnessMeter::measureRecord (LoudnessMeterChannel& record,
                                   const TypeSet& types,
                                   int numStateChannels,
                                   int numSamples) noexcept
{
    auto& weighted = *record.weighted;
    auto& unweighted = *record.unweighted;
    const float linkedOffsetDb = channelCountOffsetDb (numStateChannels);

    // Adaptive restarts: the loudness of this block alone decides whether the measurement starts over.
    const auto restartAtEdge = [&] (int slot, float pilotValue) {
        // A restart affects this slot alone; each measurement keeps its own edge flag and fill.
        if (detectEdge (record, slot, pilotValue))
            record.fill[static_cast<size_t> (slot)] = 0;
    };

    // Momentary and short-term: the window's loudness once it has filled since the last restart; before
    // that, a restarted measurement covers the frames since the restart alone, read from the ring so
    // that the value does not depend on how the stream was cut into blocks.
    using WindowReadout = int (*) (Ebur128State*, double*, std::uint64_t) noexcept;
    const auto measureWindow = [&] (int slot, int window, WindowReadout readout) {
        if (adaptiveEdges)
            restartAtEdge (slot, energyToMeterLoudness (ringEnergy (weighted, numSamples)));
        // The fill does not yet include this block, which the states have already received, so the
        // block is added here and stored by advanceFill at the end.
        const int total = record.fill[slot] + numSamples;
        record.effectiveWindow[slot] = std::max (std::min (total, window), 1);
        float value = negativeInfinity;
        // With a momentary window of 19200 and blocks of 4800, a restart gives totals of 4800,
        // 9600 and 14400, which read the growing span; at 19200 the fourth block returns to the
        // full-window readout.
        if (total >= window)
        {
            double loudness = 0.0;
            if (readout (&weighted, &loudness, static_cast<uint64_t> (std::max (window, 1))) ==
                EBUR128_SUCCESS)
                value = static_cast<float> (loudness);
        }
        else
        {
            value = energyToMeterLoudness (ringEnergy (weighted, total));
        }
        recordValue (record, slot, value);
        advanceFill (record, slot, numSamples);
    };
    if (hasLoudnessType (types.momentary))
        measureWindow (LOUDNESS_ALGORITHM_MOMENTARY, momentaryWindow, &Ebur128State::loudnessMomentary);
    if (hasLoudnessType (types.shortTerm))
        measureWindow (LOUDNESS_ALGORITHM_SHORT_TERM, shortTermWindow, &Ebur128State::loudnessShortTerm);

    if (hasLoudnessType (types.integrated))
    {
        constexpr int slot = LOUDNESS_ALGORITHM_INTEGRATED;
        const bool unweightedSource = lraSource == LRA_SOURCE_UNWEIGHTED;
        Ebur128State& source = unweightedSource ? unweighted : weighted;
        if (adaptiveEdges)
        {
            // The pilot is read from the same state as the integrated value, so the threshold is
            // compared on the scale that is shown.
            float pilotValue = energyToMeterLoudness (ringEnergy (source, numSamples));
            if (unweightedSource)
                pilotValue = pilotValue + static_cast<float> (lufsOffsetDb) - linkedOffsetDb;
            restartAtEdge (slot, pilotValue);
        }
        const int total = record.fill[slot] + numSamples;
        // A fill of 0 marks the first block after a restart. The held peaks are cleared before the
        // peak measurements below push this block, so the new hold begins with this block's own
        // peak.
        if (total < shortTermWindow && record.fill[slot] == 0)
        {
            // The gated blocks cover everything since prepare; a restart restarts the held peaks.
            record.lanes[LOUDNESS_ALGORITHM_TRUE_PEAK].clearHeld();
            record.lanes[LOUDNESS_ALGORITHM_PEAK].clearHeld();
        }
        recordValue (record, slot, cachedIntegrated (record, &source, numStateChannels));
        advanceFill (record, slot, numSamples);
    }

    if (hasLoudnessType (types.rms))
    {
        constexpr int slot = LOUDNESS_ALGORITHM_RMS;
        if (adaptiveEdges)
            restartAtEdge (slot, energyToLevel (ringEnergy (unweighted, numSamples)) - linkedOffsetDb);
        const int total = record.fill[slot] + numSamples;
        // After a restart the RMS window grows with the stream: blocks of 512 give 512, 1024 and
        // so on, up to the 14400 of the default at 48000 Hz.
        const int window = std::min (total, rmsWindow);
        record.effectiveWindow[slot] = std::max (window, 1);
        // Mean over channels of the channels' mean squares.
        const float value = energyToLevel (ringEnergy (unweighted, window)) - linkedOffsetDb;
        recordValue (record, slot, value);
        advanceFill (record, slot, numSamples);
    }

    const auto measurePeak = [&] (int slot, bool truePeak) {
        float value = negativeInfinity;
        const int needed = truePeak ? EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_SAMPLE_PEAK;
        if (hasMode (weighted, needed) && weighted.channels > 0)
        {
            double peak = 0.0;
            const int result = truePeak ? Ebur128State::maxTruePeak (&weighted, &peak)
                                        : Ebur128State::maxSamplePeak (&weighted, &peak);
            // A peak of exactly 0 has no logarithm, so silence keeps the value at negative
            // infinity.
            if (result == EBUR128_SUCCESS && peak > 0.0)
                value = static_cast<float> (amplitudeToDb (peak));
        }
        if (! isFiniteLevel (value))
            value = negativeInfinity;
        // The lane receives silent blocks too, together with their length, so that its held peaks
        // age by stream time.
        record.lanes[static_cast<size_t> (slot)].push (numSamples, value);
        recordValue (record, slot, value);
    };

    // Peaks are measured last because the integrated step above may clear the lanes they push
    // into.
    if (hasLoudnessType (types.truePeak))
        measurePeak (LOUDNESS_ALGORITHM_TRUE_PEAK, true);
    if (hasLoudnessType (types.peak))
        measurePeak (LOUDNESS_ALGORITHM_PEAK, false);
}

//==============================================================================
void LoudnessMeter::updateLRA() noexcept
{
    if (! changed)
        return;

    const int numChannels = static_cast<int> (channels.size());
    const bool anyPerChannel = (loudnessTypes & perChannelTypes) != 0;
    const bool anyLinked = (loudnessTypes & linkedTypes) != 0;
    const bool unweightedSource = lraSource == LRA_SOURCE_UNWEIGHTED;

    for (int i = 0; i < numChannels; ++i)
    {
        const bool last = i == numChannels - 1;
        // Linked types take precedence: with at least one selected, the channel ranges are not
        // used and the linked state alone gives the result.
        if (anyPerChannel && lraEnabled && ! anyLinked)
        {
            auto& record = channels[static_cast<size_t> (i)];
            auto& state = unweightedSource ? *record.unweighted : *record.weighted;
            double range = 0.0;
            if (Ebur128State::loudnessRange (&state, &range) == EBUR128_SUCCESS && std::isfinite (range))
            {
                // Inside the loop lra is a running sum. The first successful channel overwrites
                // the previous result, and a channel whose range fails is left out of both the sum
                // and the count.
                lra = (lraCount == 0.0f || ! isFiniteLevel (lra)) ? static_cast<float> (range)
                                                                  : lra + static_cast<float> (range);
                lraCount += 1.0f;
            }
            if (last)
            {
                // The sum becomes the mean of the channels that succeeded: ranges of 6 and 8 give
                // 7. Clearing the count prepares the next update.
                lra = lraCount > 0.0f ? lra / lraCount : negativeInfinity;
                lraCount = 0.0f;
            }
        }
        if (last && anyLinked && lraEnabled)
        {
            auto& state = unweightedSource ? *linked.unweighted : *linked.weighted;
            double range = 0.0;
            lra = Ebur128State::loudnessRange (&state, &range) == EBUR128_SUCCESS && std::isfinite (range)
                      ? static_cast<float> (range)
                      : negativeInfinity;
        }
    }
    // Until process, a reset or a change of types or source sets the flag again, further calls
    // keep the present value.
    changed = false;
}
