/*
 * Filters audio in place through a chain of second-order sections (a high-pass, a mid band and a
 * low-pass), then blends the result with the input and applies a trim gain. The process overloads
 * lead to processAny, which cuts the audio into periods; at the start of each period update()
 * reads the owner's parameters, rampSettings moves the current values towards them, and
 * setSettings has design() rebuild the sections if something changed. Channels share one design
 * but keep their own filter memory. prepare must succeed before audio is processed, since it
 * creates the channels and fixes the sample rate and the period.
 */
#include "loudness/contour/LoudnessDetectorEQ.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

using namespace LoudnessBiquad;

namespace
{
/** A change smaller than this redesigns nothing. */
constexpr float changeTolerance = 1e-6f;
/** A bell or shelf with less gain than this is not built (a band pass is built at any gain). */
constexpr float minMidBandGainDb = 1e-4f;
/** The lowest frequency getMagnitudeDb evaluates. */
constexpr float minResponseFrequencyHz = 1.0f;

// Positions of the ramped values.
enum DetectorRampIndex : int
{
    // These positions index the arrays of toRampValues and detectorQuantisedValues, so all three
    // must change together. The frequencies have to come first, because rampSettings treats the
    // first numFrequencies values as logarithms.
    DETECTOR_RAMP_LOW_PASS_FREQUENCY = 0,
    DETECTOR_RAMP_MID_BAND_FREQUENCY,
    DETECTOR_RAMP_HIGH_PASS_FREQUENCY,
    DETECTOR_RAMP_MID_BAND_GAIN,
    DETECTOR_RAMP_MID_BAND_Q,
    DETECTOR_RAMP_TRIM,
    DETECTOR_RAMP_MIX
};
constexpr int numFrequencies = 3;

/** Gain and trim are level-like: dither quantises them. */
constexpr std::array<bool, DetectorEqRampRecord::numValues> detectorQuantisedValues { false, false, false,
                                                                                      true,  false, true,
                                                                                      false };

// Going from 100 to 200 Hz is a step of 1 here, the same as from 1000 to 2000 Hz. rampSettings
// converts the frequencies back with exp2; the other values ramp in their own units.
std::array<float, DetectorEqRampRecord::numValues> toRampValues (const DetectorEqSettings& s) noexcept
{
    // Frequencies ramp in octaves, so a glide is linear on a musical scale.
    return { safeLog2 (s.lowPassFrequency),
             safeLog2 (s.midBandFrequency),
             safeLog2 (s.highPassFrequency),
             s.midBandGain,
             s.midBandQ,
             s.trim,
             s.mix };
}

// Gives rampSettings one way to reach the three frequencies by ramp position. An index other than
// the first two yields the high-pass field, so pass only 0 .. 2. The pointer is valid only as long
// as `s` is.
float* frequencyField (DetectorEqSettings& s, int index) noexcept
{
    return index == DETECTOR_RAMP_LOW_PASS_FREQUENCY   ? &s.lowPassFrequency
           : index == DETECTOR_RAMP_MID_BAND_FREQUENCY ? &s.midBandFrequency
                                                       : &s.highPassFrequency;
}

double gainOf (float db) noexcept
{
    return levelToGain (false, (double) db);
}
} // namespace

//==============================================================================
bool LoudnessDetectorEQ::prepare (const PluginProcessSpec& spec)
{
    // Old channels go first, so a repeated prepare carries no filter memory over and a failed one
    // leaves the object empty, in which state processAny returns at once.
    release();
    try
    {
        chains.assign ((std::size_t) std::max (0, spec.numChannels), Chain {});
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }
    numChannels = (int) chains.size();
    // A rate that is zero, negative, infinite or not a number is stored as 0, which design() and
    // getMagnitudeDb take to mean that there is nothing to compute.
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 0.0;
    // The period must be at least 1: processAny advances by at most period - position samples, so
    // a period of 0 would never let its loop end.
    period = std::max (1, owner != nullptr ? owner->getParams().getBlockSize() : spec.maximumBlockSize);
    position = 0;
    updateCorners();
    // Forced, because the new chains hold no sections yet and unchanged settings would not mark
    // the design as outdated. The corners come first because design() reads them and they depend
    // on the new rate.
    dirty = true;
    design();
    return true;
}

void LoudnessDetectorEQ::release()
{
    chains.clear();
    numChannels = 0;
    sampleRate = 0.0;
    position = 0;
    // Tells the next design that no earlier section has memory to carry over. The active settings
    // and the ramp record survive a release, so a later prepare designs from the same values.
    numUsed = 0;
}

// Clears the filter memory but keeps the coefficients. With the position back at 0, the next
// processed sample starts a new period and so reads the parameters again.
void LoudnessDetectorEQ::reset() noexcept
{
    for (auto& chain : chains)
        chain.state.reset();
    position = 0;
}

//==============================================================================
DetectorEqSettings LoudnessDetectorEQ::settingsFromParameters (const LoudnessParams& params) noexcept
{
    // The mix parameter is in percent, while the filter needs a factor: 25 becomes 0.25.
    constexpr float percent = 0.01f;
    DetectorEqSettings s;
    s.lowPassEnabled = params.getBool (PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED);
    s.midBandEnabled = params.getBool (PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED);
    s.highPassEnabled = params.getBool (PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED);
    s.lowPassFrequency = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ);
    s.midBandFrequency = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ);
    s.highPassFrequency = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ);
    s.lowPassSlope = params.getInt (PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE);
    s.highPassSlope = params.getInt (PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE);
    s.midBandShape = params.getInt (PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE);
    s.midBandGain = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN);
    s.midBandQ = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q);
    s.trim = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_TRIM);
    s.mix = params.getFloat (PARAM_FLOAT_DETECTOR_EQ_MIX) * percent;
    return s;
}

// Gains, Q and mix are limited here; frequencies are only checked for not being a number, as their
// range depends on the sample rate and is applied in updateCorners. For a trim that is not a
// number with a fallback of -3 dB, the result is -3 dB. Switches, slopes and the shape pass
// through unchanged.
DetectorEqSettings LoudnessDetectorEQ::sanitize (const DetectorEqSettings& s,
                                                 const DetectorEqSettings& fallback) noexcept
{
    static const DetectorEqSettings defaults;
    // A value that is not a number takes the fallback's, or the default when that is not one either.
    const auto valid = [] (float x, float previous, float byDefault) {
        return ! std::isnan (x) ? x : ! std::isnan (previous) ? previous : byDefault;
    };
    DetectorEqSettings r = s;
    r.lowPassFrequency = valid (s.lowPassFrequency, fallback.lowPassFrequency, defaults.lowPassFrequency);
    r.midBandFrequency = valid (s.midBandFrequency, fallback.midBandFrequency, defaults.midBandFrequency);
    r.highPassFrequency = valid (s.highPassFrequency, fallback.highPassFrequency, defaults.highPassFrequency);
    r.midBandGain =
        std::clamp (valid (s.midBandGain, fallback.midBandGain, defaults.midBandGain), -maxGainDb, maxGainDb);
    r.midBandQ = clampQ (valid (s.midBandQ, fallback.midBandQ, defaults.midBandQ));
    r.trim = std::clamp (valid (s.trim, fallback.trim, defaults.trim), -maxGainDb, maxGainDb);
    r.mix = std::clamp (valid (s.mix, fallback.mix, defaults.mix), 0.0f, 1.0f);
    return r;
}

bool LoudnessDetectorEQ::differs (const DetectorEqSettings& a, const DetectorEqSettings& b) noexcept
{
    // The first test makes equal infinities count as unmoved, since their difference is not a
    // number. The negated second test makes a value that is not a number count as moved.
    const auto moved = [] (float x, float y) { return x != y && ! (std::abs (x - y) <= changeTolerance); };
    return a.lowPassEnabled != b.lowPassEnabled || a.midBandEnabled != b.midBandEnabled ||
           a.highPassEnabled != b.highPassEnabled || a.lowPassSlope != b.lowPassSlope ||
           a.highPassSlope != b.highPassSlope || a.midBandShape != b.midBandShape ||
           moved (a.lowPassFrequency, b.lowPassFrequency) || moved (a.midBandFrequency, b.midBandFrequency) ||
           moved (a.highPassFrequency, b.highPassFrequency) || moved (a.midBandGain, b.midBandGain) ||
           moved (a.midBandQ, b.midBandQ) || moved (a.trim, b.trim) || moved (a.mix, b.mix);
}

void LoudnessDetectorEQ::updateCorners() noexcept
{
    if (! (sampleRate > 0.0))
    {
        highPassCorner = active.highPassFrequency;
        lowPassCorner = active.lowPassFrequency;
        midBandCorner = active.midBandFrequency;
        return;
    }
    // The two cuts are put in order so that they leave a band between them: a high-pass at 8000 Hz
    // with a low-pass at 200 Hz gives a high-pass corner of 200 and a low-pass corner of 8000, if
    // neither is limited by the rate. Without a usable rate the branch above passes the
    // frequencies on as they are.
    const float high = clampDesignFrequency (active.highPassFrequency, sampleRate, designFrequencyFraction);
    const float low = clampDesignFrequency (active.lowPassFrequency, sampleRate, designFrequencyFraction);
    highPassCorner = std::min (high, low);
    lowPassCorner = std::max (high, low);
    midBandCorner = clampDesignFrequency (active.midBandFrequency, sampleRate, designFrequencyFraction);
}

void LoudnessDetectorEQ::setSettings (const DetectorEqSettings& settings) noexcept
{
    // The settings in force serve as the fallback, so a new value that is not a number leaves the
    // old one in place.
    active = sanitize (settings, active);
    updateCorners();
    // `dirty` is only raised here, never cleared, so a redesign that is already pending is not
    // lost when these settings happen to match the previous ones.
    if (differs (active, previous))
        dirty = true;
    previous = active;
    design();
}

bool LoudnessDetectorEQ::isMidBandActive() const noexcept
{
    // A bell or shelf at 0 dB leaves the signal as it is and can be dropped, whereas a band pass
    // still removes what lies outside its band. The comparison is strict and ignores the sign, so
    // a cut counts like a boost.
    return active.midBandEnabled && (active.midBandShape == DETECTOR_EQ_MID_BAND_PASS ||
                                     std::abs (active.midBandGain) > minMidBandGainDb);
}

void LoudnessDetectorEQ::design() noexcept
{
    if (! dirty)
        return;
    // Cleared even when the next test leaves early; nothing is lost, because prepare raises it
    // again once there are channels and a rate.
    dirty = false;
    if (numChannels <= 0 || ! (sampleRate > 0.0))
        return;
    ++designCount;

    const auto high = butterworthSectionQs (slopeToFilterOrder (active.highPassSlope));
    const auto low = butterworthSectionQs (slopeToFilterOrder (active.lowPassSlope));
    highPassOrder = slopeToFilterOrder (active.highPassSlope);
    lowPassOrder = slopeToFilterOrder (active.lowPassSlope);
    highPassSectionCount = high.count;
    lowPassSectionCount = low.count;
    highPassFirstOrder = high.firstOrder;
    lowPassFirstOrder = low.firstOrder;

    // One chain of sections for every channel; unused places stay the identity.
    std::array<FloatSection, numSections> sections {};
    std::array<bool, numSections> inUse {};
    const auto place = [&] (int index, const FloatSection& s) {
        sections[(std::size_t) index] = s;
        inUse[(std::size_t) index] = true;
    };
    // A cut: its first-order part (odd orders) at its first place, the second-order parts after it.
    const auto placeCut = [&] (EqCutFilter kind, const ButterworthSections& cut, int first, float corner) {
        const bool highPass = kind == EqCutFilter::EQ_CUT_HIGH_PASS;
        FloatSection s;
        if (cut.firstOrder)
        {
            if (highPass)
                designFirstOrderHighPass (s, sampleRate, corner);
            else
                designFirstOrderLowPass (s, sampleRate, corner);
            place (first, s);
        }
        // Second-order parts start at first + 1 even when there is no first-order part. A
        // fifth-order cut fills first, first + 1 and first + 2; a fourth-order one fills only the
        // last two. Each part thus keeps its place when the slope changes, which the carrying over
        // of memory below relies on.
        for (int k = 0; k < cut.count; ++k)
        {
            const float q = cut.qs[(std::size_t) k];
            if (highPass)
                designHighPass (s, sampleRate, corner, q);
            else
                designLowPass (s, sampleRate, corner, q);
            place (first + 1 + k, s);
        }
    };
    if (active.highPassEnabled)
        placeCut (EqCutFilter::EQ_CUT_HIGH_PASS, high, highPassFirstSection, highPassCorner);
    if (active.lowPassEnabled)
        placeCut (EqCutFilter::EQ_CUT_LOW_PASS, low, lowPassFirstSection, lowPassCorner);
    FloatSection s;
    const bool mid = isMidBandActive();
    if (mid)
    {
        const float f = midBandCorner, q = active.midBandQ, g = active.midBandGain;
        switch (active.midBandShape)
        {
            case DETECTOR_EQ_MID_LOW_SHELF:
                designLowShelf (s, sampleRate, f, q, g);
                break;
            case DETECTOR_EQ_MID_HIGH_SHELF:
                designHighShelf (s, sampleRate, f, q, g);
                break;
            case DETECTOR_EQ_MID_BAND_PASS:
                designBandPass (s, sampleRate, f, q);
                break;
            // An unknown shape value is built as a bell.
            default:
                designPeak (s, sampleRate, f, q, g);
                break;
        }
        place (midBandSection, s);
    }

    // Sections that stay keep their state, so a gliding design does not click; a section left out holds
    // none, so it starts clean when it comes back.
    std::array<int, numSections> previousPlace;
    previousPlace.fill (-1);
    // Must run before `used` is overwritten below, as it records where each place sat in the old
    // list. If the old list held places 1 and 3 and the new one holds only 3, previousPlace[3] is
    // 1, so the memory at index 1 moves to index 0.
    for (int i = 0; i < numUsed; ++i)
        previousPlace[(std::size_t) used[(std::size_t) i]] = i;
    numUsed = 0;
    for (int k = 0; k < numSections; ++k)
        if (inUse[(std::size_t) k])
            used[(std::size_t) numUsed++] = k;
    for (auto& chain : chains)
    {
        chain.sections = sections;
        // The new memory is gathered in a separate object because chain.state is still being read
        // in the loop; moving entries in place could overwrite one that is needed later.
        EqSectionListState state;
        chain.list.clear();
        for (int j = 0; j < numUsed; ++j)
        {
            const auto k = (std::size_t) used[(std::size_t) j];
            const auto& f = sections[k];
            chain.list.append (EqSection { f.b0, f.b1, f.b2, f.a1, f.a2 });
            if (previousPlace[k] >= 0)
                state.values[(std::size_t) j] = chain.state.values[(std::size_t) previousPlace[k]];
        }
        chain.state = state;
    }
    // The band pass has 0 dB at its centre; its gain is a plain factor.
    bandPassGain =
        mid && active.midBandShape == DETECTOR_EQ_MID_BAND_PASS ? gainOf (active.midBandGain) : 1.0;
    // Mix and trim reach the filter only through here, which is why differs() compares them too,
    // although they change no section.
    mix = (double) active.mix;
    trimGain = gainOf (active.trim);
}

// Returns a copy of the section at a fixed place, not at a position in the packed list; an index
// out of range gives a default section.
FloatSection LoudnessDetectorEQ::getSection (int channel, int index) const noexcept
{
    if (channel < 0 || channel >= (int) chains.size() || index < 0 || index >= numSections)
        return {};
    return chains[(std::size_t) channel].sections[(std::size_t) index];
}

// Multiplies the complex responses of the sections in use, then applies mix and trim as filter()
// does. The first channel stands for all, since design() gives each the same sections.
float LoudnessDetectorEQ::getMagnitudeDb (float frequencyHz) const noexcept
{
    if (! (sampleRate > 0.0) || numChannels <= 0 || chains.empty())
        return 0.0f;
    // The lower bound keeps the limits in order at a very low rate, because std::clamp requires
    // its low limit not to exceed its high one.
    const float highest =
        std::max (minResponseFrequencyHz, designFrequencyFraction * (float) (sampleRate * 0.5));
    const float f = std::isnan (frequencyHz) ? minResponseFrequencyHz
                                             : std::clamp (frequencyHz, minResponseFrequencyHz, highest);
    const auto point = makeResponsePoint (2.0 * std::numbers::pi * (double) f / sampleRate, sampleRate);

    std::complex<double> h { 1.0, 0.0 };
    const auto& chain = chains.front();
    for (int i = 0; i < numUsed; ++i)
        h *= sectionResponse (chain.sections[(std::size_t) used[(std::size_t) i]], point);
    // The blend is done on complex values, so phase counts: with a mix of 0.5 and a band-pass gain
    // of 1, a filtered response of -1 cancels the input completely, and the result is minus
    // infinity dB.
    h = (1.0 - mix) + mix * bandPassGain * h;
    h *= trimGain;
    const double magnitude = std::abs (h);
    return magnitude > 0.0 ? (float) (20.0 * std::log10 (magnitude))
                           : -std::numeric_limits<float>::infinity();
}

//==============================================================================
void LoudnessDetectorEQ::resetRamp() noexcept
{
    // Replacing the whole record drops the current values, the increments and the dither state
    // together, so none of them can refer to an earlier glide.
    rampRecord = DetectorEqRampRecord {};
}

DetectorEqSettings LoudnessDetectorEQ::rampSettings (DetectorEqRampRecord& record,
                                                     const DetectorEqSettings& target,
                                                     const RampConfig& config,
                                                     std::intptr_t token,
                                                     float ditherStrength) noexcept
{
    // A target that is not a number holds the last target, so the glide in progress continues.
    const auto goal = sanitize (target, record.lastTarget);
    // The first call takes the goal at once, as there is no earlier value to glide from.
    if (! record.ramp.initialised)
    {
        record.current = record.lastTarget = goal;
        record.ramp.initialised = true;
        return record.current;
    }
    // This record draws its dither from a fixed seed, not from a channel index.
    if (record.ramp.dither.state == 0)
        record.ramp.dither.state = ditherSeed;

    const auto before = toRampValues (record.current);
    const auto targets = toRampValues (goal);
    // The ramp works in place on `now`, while `before` is kept to tell which values have moved.
    auto now = before;
    LoudnessRampProcessor::rampValues (now.data(),
                                       targets.data(),
                                       record.ramp.increments.data(),
                                       DetectorEqRampRecord::numValues,
                                       detectorQuantisedValues.data(),
                                       record.ramp.initialised,
                                       config,
                                       token,
                                       0,
                                       ditherStrength,
                                       record.ramp.dither);

    // Starting from the goal makes switches, slopes and the shape change at once; only the seven
    // ramped values are replaced below.
    DetectorEqSettings next = goal;
    for (int i = 0; i < numFrequencies; ++i)
    {
        // A frequency at rest keeps its exact value, one that arrived takes the target's, so the trip
        // through the logarithm leaves no rounding behind.
        const auto k = (std::size_t) i;
        float* field = frequencyField (next, i);
        // Halfway through a glide from 1000 to 2000 Hz the logarithm is about 10.466, which gives
        // about 1414 Hz. A value that has reached its target needs no branch, because `next`
        // already holds the goal's frequency.
        if (now[k] == before[k])
            *field = *frequencyField (record.current, i);
        else if (now[k] != targets[k])
            *field = std::exp2 (now[k]);
    }
    next.midBandGain = now[DETECTOR_RAMP_MID_BAND_GAIN];
    next.midBandQ = now[DETECTOR_RAMP_MID_BAND_Q];
    next.trim = now[DETECTOR_RAMP_TRIM];
    next.mix = now[DETECTOR_RAMP_MIX];
    // With the goal as fallback, a ramped value that is not a number lands on the target instead
    // of staying in the record.
    record.current = sanitize (next, goal);
    record.lastTarget = goal;
    return record.current;
}

void LoudnessDetectorEQ::update() noexcept
{
    // Without an owner the settings last given to setSettings stay in force.
    if (owner == nullptr)
        return;
    auto& params = owner->getParams();
    RampConfig config;
    // One call stands for a whole period of samples, so the ramp has to advance by that many at a
    // time.
    config.stepsPerUpdate = period;
    config.attackSamples = params.getAttack();
    config.releaseSamples = params.getRelease();
    config.ballisticsType = params.getInt (PARAM_INT_BALLISTICS_TYPE);
    setSettings (rampSettings (rampRecord,
                               settingsFromParameters (params),
                               config,
                               owner->getBlockToken(),
                               params.getFloat (PARAM_FLOAT_DITHER_STRENGTH)));
}

//==============================================================================
template <typename Sample>
void LoudnessDetectorEQ::filter (Chain& chain, Sample* samples, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
    {
        double x = (double) samples[i];
        // The sections are recursive, so one infinite or undefined sample would stay in their
        // memory and spoil the output after it. The negated comparison also catches values that
        // are not a number, for which any ordering test is false.
        if (! (std::abs (x) <= std::numeric_limits<double>::max()))
            x = 0.0;
        const double y = processSample (chain.list, chain.state, 1.0, x);
        // The input joins the blend after the replacement above, so a bad sample does not come
        // through the dry part either. With a mix of 0.25 and both gains at 1, the output is 0.75
        // x + 0.25 y.
        samples[i] = (Sample) (trimGain * ((1.0 - mix) * x + mix * bandPassGain * y));
    }
}

// Channels beyond the prepared count are left untouched. The pointers are all checked before
// filtering starts, so a null one leaves the whole block and the position in the period unchanged.
template <typename Sample>
void LoudnessDetectorEQ::processAny (Sample* const* channelData,
                                     int numChannelsGiven,
                                     int numSamples) noexcept
{
    if (chains.empty() || channelData == nullptr)
        return;
    const int n = std::min (numChannelsGiven, numChannels);
    for (int c = 0; c < n; ++c)
        if (channelData[c] == nullptr)
            return;
    // The period runs on across calls: with a period of 480, a call of 1000 samples from position
    // 0 is cut into 480, 480 and 40, and the next call filters up to 440 samples before the
    // parameters are read again. Updates thus fall on the same samples however the audio is
    // divided into calls.
    for (int done = 0; done < numSamples;)
    {
        if (position == 0)
            update();
        const int length = std::min (numSamples - done, period - position);
        // All channels finish this stretch before the next update, so new coefficients take effect
        // at the same sample in each.
        for (int c = 0; c < n; ++c)
            filter (chains[(std::size_t) c], channelData[c] + done, length);
        position += length;
        if (position >= period)
            position = 0;
        done += length;
    }
}

// The filter computes in double precision for both sample types; float samples are rounded only
// when written back.
void LoudnessDetectorEQ::process (float* const* channelData, int numChannelsGiven, int numSamples) noexcept
{
    processAny (channelData, numChannelsGiven, numSamples);
}

void LoudnessDetectorEQ::process (double* const* channelData, int numChannelsGiven, int numSamples) noexcept
{
    processAny (channelData, numChannelsGiven, numSamples);
}

// Asking for write pointers also makes JUCE stop treating the buffer as cleared.
void LoudnessDetectorEQ::process (juce::AudioBuffer<float>& buffer) noexcept
{
    processAny (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void LoudnessDetectorEQ::process (juce::AudioBuffer<double>& buffer) noexcept
{
    processAny (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}
