/*
 * Builds two chains of filter sections for a channel from one settings record, one with bell gains
 * corrected along an equal-loudness contour and one without, then filters audio through the
 * corrected chain. Time is cut into periods of getChunkSize() samples: at a boundary beginPeriod
 * runs update, which reads the parameters, ramps them and, if the result moved far enough from the
 * live design, prepares the idle one of two filter sets. The period then crossfades from the live
 * set to the idle one, and endPeriod swaps them. Both chains are also evaluated as display curves,
 * but not until takeCurveChanged or recomputeCurves asks for them.
 */
#include "loudness/contour/LoudnessEQ.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

using namespace LoudnessBiquad;

namespace
{
/** A band gain, weight or contour amount this close to 0 counts as 0 (designs nothing). */
constexpr float zeroGainDb = 0.001f;
/** Contour-corrected bell gains stay within this many dB times max (1, |weight|). */
constexpr float contourGainLimitDb = 30.0f;
/** The contour correction reads levels from 20 to 120 phon; band gains beyond +-100 dB read as that. */
constexpr float contourGainDeltaLimitDb = 100.0f;
/** The reach curves show a bell at the band range's limit. */
constexpr float reachGainDb = 15.0f;
/** The display's gain range is the contour's times the weight, the weight at least 0.01. */
constexpr float minRangeWeight = 0.01f;

// Redesign tolerances: moves below these are inaudible, so the live design stays.
constexpr float frequencyToleranceHz = 1.0f;
constexpr float qTolerance = 0.001f;
// Compared where a phon contour corrects the bells; elsewhere settingsEqual and the reach cache
// ignore the level.
constexpr float splToleranceDb = 0.01f;
constexpr float factorTolerance = 0.001f;
// Serves band gains and output gain alike, though a moved output gain leads to a new gain factor
// and not to a new design.
constexpr float gainToleranceDb = 0.01f;

// Positions of the ramped values: eight global values, then frequency, gain and q of every band.
enum RampIndex : int
{
    // These positions index the ramp's value, increment and quantise arrays, so a new value needs
    // a place here, a visit in forEachRampedField and room in numEqRampValues.
    RAMP_LOW_PASS_FREQUENCY = 0,
    RAMP_HIGH_PASS_FREQUENCY,
    RAMP_LOW_PASS_Q,
    RAMP_HIGH_PASS_Q,
    RAMP_OUTPUT_GAIN,
    RAMP_SPL,
    RAMP_WEIGHT,
    RAMP_CONTOUR_AMOUNT,
    RAMP_FIRST_BAND
};
// With eight global values first, band 2 starts at 8 + 2 * 3 = 14: frequency at 14, gain at 15, q
// at 16.
constexpr int rampValuesPerBand = 3;

using RampValues = std::array<float, numEqRampValues>;

/** The level-like values that dither quantises: output gain, SPL and band gains. */
constexpr std::array<bool, numEqRampValues> quantisedValues = [] {
    std::array<bool, numEqRampValues> q {};
    q[RAMP_OUTPUT_GAIN] = true;
    q[RAMP_SPL] = true;
    // The + 1 picks the gain out of a band's three values, so frequency and q ramp without
    // quantising.
    for (int b = 0; b < EqSettings::numBands; ++b)
        q[(std::size_t) (RAMP_FIRST_BAND + b * rampValuesPerBand + 1)] = true;
    return q;
}();

/** Visits every ramped field of a settings record with its ramp index. */
template <typename Settings, typename Visit>
void forEachRampedField (Settings& s, Visit&& visit)
{
    // The one mapping between fields and positions. Both conversions below go through it, with a
    // const record for reading and a mutable one for writing, so they cannot disagree about the
    // order.
    visit (RAMP_LOW_PASS_FREQUENCY, s.lowPassFrequency);
    visit (RAMP_HIGH_PASS_FREQUENCY, s.highPassFrequency);
    visit (RAMP_LOW_PASS_Q, s.lowPassQ);
    visit (RAMP_HIGH_PASS_Q, s.highPassQ);
    visit (RAMP_OUTPUT_GAIN, s.outputGain);
    visit (RAMP_SPL, s.spl);
    visit (RAMP_WEIGHT, s.weight);
    visit (RAMP_CONTOUR_AMOUNT, s.contourAmount);
    for (int b = 0; b < EqSettings::numBands; ++b)
    {
        auto& band = s.bands[(std::size_t) b];
        const int first = RAMP_FIRST_BAND + b * rampValuesPerBand;
        visit (first, band.frequency);
        visit (first + 1, band.gain);
        visit (first + 2, band.q);
    }
}

RampValues toRampValues (const EqSettings& s) noexcept
{
    RampValues v {};
    forEachRampedField (s, [&v] (int i, float x) { v[(std::size_t) i] = x; });
    return v;
}

// Overwrites the ramped fields and leaves switches, types and slopes of `s` as they were;
// rampChannelSettings relies on this to take those from the target.
void fromRampValues (const RampValues& v, EqSettings& s) noexcept
{
    forEachRampedField (s, [&v] (int i, float& x) { x = v[(std::size_t) i]; });
}

// A NaN does not count as zero here, so callers that may meet one test for it themselves.
bool isZeroGain (float x) noexcept
{
    return x == 0.0f || std::abs (x) < zeroGainDb;
}

// The equality test lets two equal infinities match, whose difference would be NaN. A NaN on
// either side matches nothing, and a difference of exactly the tolerance counts as a move.
bool within (float a, float b, float tolerance) noexcept
{
    return a == b || std::abs (a - b) < tolerance;
}

float clampSpl (float spl) noexcept
{
    return std::clamp (spl, LoudnessEQ::minSpl, LoudnessEQ::maxSpl);
}

/** The equal-loudness response R (f, level) of a phon contour in dB. */
float contourResponse (int type, float frequencyHz, float phon) noexcept
{
    return interpolateContourResponse (type, false, frequencyHz, phon).first;
}
} // namespace

//==============================================================================
void EqFilterSet::reset() noexcept
{
    // Leaves a set without sections and with unity gain, and clears the filter memory along with
    // them so that no old tail survives into the next design.
    processed.clear();
    plain.clear();
    settings = EqSettings {};
    gain = 1.0;
    state.reset();
}

LoudnessEQ::~LoudnessEQ()
{
    release();
}

//==============================================================================
bool LoudnessEQ::prepare (const PluginProcessSpec& spec)
{
    return LoudnessContour::prepare (spec.numChannels, spec.layout, true, (float) spec.sampleRate);
}

// Builds the per-channel storage and gives it a first design. Zero channels is a success with
// nothing to do, while a missing owner is a failure because the parameters come from it.
bool LoudnessEQ::prepareFilters()
{
    if (channels == 0)
        return true;
    if (owner == nullptr)
        return false;
    // Replaces the channels outright, so ramps, filter memory and any running crossfade from an
    // earlier preparation are dropped.
    eqChannels.assign ((std::size_t) channels, EqChannel {});
    if (curvesEnabled && responseSize >= 2)
    {
        // The curves hold linear gains, so 1 draws as 0 dB until the first real curves are
        // computed.
        const std::vector<float> flat ((std::size_t) responseSize, 1.0f);
        plainCurves.assign ((std::size_t) channels, flat);
        upperCurves.assign ((std::size_t) channels, flat);
        lowerCurves.assign ((std::size_t) channels, flat);
        prepareResponseAxis();
    }
    // Designing here lets the first period start on the wanted response without a fade. Without a
    // sample rate the channels stay undesigned, and updateOne makes the first design later.
    if (sampleRate > 0.0)
    {
        const auto s = settingsFromParameters();
        for (int c = 0; c < channels; ++c)
            designChannel (c, s);
    }
    return true;
}

void LoudnessEQ::release()
{
    // Emptying the channels makes isReady false, after which processChannel passes the input on
    // divided by the divisor and the planar calls leave the buffers alone.
    eqChannels.clear();
    plainCurves.clear();
    upperCurves.clear();
    lowerCurves.clear();
    axis.clear();
    upperReach.clear();
    lowerReach.clear();
    // The key must go with the curves: a key that still matched would make computeReachCurves skip
    // filling them.
    reachKey = {};
}

// Ends a pending or running fade at once by making the incoming set live, then clears the memory
// of both sets. Designs and ramps stay, and position 0 makes the next processing call begin with
// an update.
void LoudnessEQ::reset() noexcept
{
    for (auto& ch : eqChannels)
    {
        if (ch.crossfadePending || ch.fading)
            ch.live = 1 - ch.live;
        ch.crossfadePending = ch.fading = false;
        ch.position = 0;
        for (auto& set : ch.sets)
            set.state.reset();
    }
}

//==============================================================================
EqSettings LoudnessEQ::settingsFromParameters (const LoudnessParams& params, float splOffsetDb) noexcept
{
    // Weight and contour amount are percentages in the parameters and factors in the record: 50
    // becomes 0.5.
    constexpr float percent = 0.01f;
    EqSettings s;
    s.contourType = splContourToLoudnessContourType (params.getInt (PARAM_INT_SPL_CONTOUR_TYPE));
    s.lowPassEnabled = params.getBool (PARAM_BOOL_EQ_UTIL_LP_ENABLED);
    s.highPassEnabled = params.getBool (PARAM_BOOL_EQ_UTIL_HP_ENABLED);
    s.adaptiveQ = params.getBool (PARAM_BOOL_EQ_ADAPTIVE_Q);
    s.lowPassSlope = params.getInt (PARAM_INT_EQ_UTIL_LP_SLOPE);
    s.highPassSlope = params.getInt (PARAM_INT_EQ_UTIL_HP_SLOPE);
    s.lowPassFrequency = params.getFloat (PARAM_FLOAT_EQ_UTIL_LP_FREQ);
    s.highPassFrequency = params.getFloat (PARAM_FLOAT_EQ_UTIL_HP_FREQ);
    s.lowPassQ = params.getFloat (PARAM_FLOAT_EQ_UTIL_LP_Q);
    s.highPassQ = params.getFloat (PARAM_FLOAT_EQ_UTIL_HP_Q);
    s.outputGain = params.getFloat (PARAM_FLOAT_OUTPUT_GAIN_V2);
    // The offset moves the reference level to the listening level that the contour correction
    // works from.
    s.spl = params.getFloat (PARAM_FLOAT_REFERENCE_SPL) + splOffsetDb;
    s.weight = params.getFloat (PARAM_FLOAT_EQ_WEIGHT) * percent;
    s.contourAmount = params.getFloat (PARAM_FLOAT_CONTOUR_WEIGHT) * percent;
    for (int b = 0; b < EqSettings::numBands; ++b)
    {
        auto& band = s.bands[(std::size_t) b];
        // Bands are addressed by adding `b` to the first band's index, so the parameters of one
        // kind must stay consecutive and in band order.
        band.enabled = params.getBool (PARAM_BOOL_EQ_BAND1_ENABLED + b);
        band.type = params.getInt (PARAM_INT_EQ_BAND1_TYPE + b);
        band.frequency = params.getFloat (PARAM_FLOAT_EQ_BAND1_FREQ + b);
        band.gain = params.getFloat (PARAM_FLOAT_EQ_BAND1_GAIN + b);
        band.q = params.getFloat (PARAM_FLOAT_EQ_BAND1_Q + b);
    }
    return s;
}

EqSettings LoudnessEQ::settingsFromParameters() noexcept
{
    if (owner == nullptr)
        return {};
    // An offset that is not finite counts as 0. Otherwise an infinite one would pin the level at a
    // range limit, and a NaN would make sanitizeSettings discard the parameter's level too.
    const float offset = owner->getSPLOffset (owner->getCalibrationLoudness());
    return settingsFromParameters (owner->getParams(), std::isfinite (offset) ? offset : 0.0f);
}

// Makes a record fit for design: NaN is replaced from the fallback, then the value is clamped. An
// infinity is not replaced but ends at the limit of its range. The order matters, since std::clamp
// would let a NaN through.
EqSettings LoudnessEQ::sanitizeSettings (const EqSettings& s, const EqSettings& fallback) const noexcept
{
    static const EqSettings defaults;
    // A value that is not a number takes the fallback's, or the default when that is not one either.
    const auto valid = [] (float x, float previous, float byDefault) {
        return ! std::isnan (x) ? x : ! std::isnan (previous) ? previous : byDefault;
    };
    const auto frequency = [&] (float f, float previous, float byDefault) {
        // The upper limit follows the sample rate, so a record sanitised at one rate may be out of
        // range at a lower one.
        return clampDesignFrequency (valid (f, previous, byDefault), sampleRate, designFrequencyFraction);
    };
    const auto q = [&] (float x, float previous, float byDefault) {
        return clampQ (valid (x, previous, byDefault));
    };
    const auto factor = [&] (float x, float previous, float byDefault) {
        return std::clamp (valid (x, previous, byDefault), -maxWeight, maxWeight);
    };

    // Starting from a copy passes switches, slopes, types and the contour type through unchecked;
    // designBand builds nothing for a band type it does not know.
    EqSettings r = s;
    r.lowPassFrequency = frequency (s.lowPassFrequency, fallback.lowPassFrequency, defaults.lowPassFrequency);
    r.highPassFrequency =
        frequency (s.highPassFrequency, fallback.highPassFrequency, defaults.highPassFrequency);
    r.lowPassQ = q (s.lowPassQ, fallback.lowPassQ, defaults.lowPassQ);
    r.highPassQ = q (s.highPassQ, fallback.highPassQ, defaults.highPassQ);
    r.outputGain = std::clamp (
        valid (s.outputGain, fallback.outputGain, defaults.outputGain), -maxOutputGainDb, maxOutputGainDb);
    r.spl = clampSpl (valid (s.spl, fallback.spl, defaults.spl));
    r.weight = factor (s.weight, fallback.weight, defaults.weight);
    r.contourAmount = factor (s.contourAmount, fallback.contourAmount, defaults.contourAmount);
    const EqBand defaultBand;
    for (std::size_t b = 0; b < r.bands.size(); ++b)
    {
        const auto& in = s.bands[b];
        const auto& previous = fallback.bands[b];
        auto& band = r.bands[b];
        band.frequency = frequency (in.frequency, previous.frequency, defaultBand.frequency);
        band.gain = clampBandGain (valid (in.gain, previous.gain, defaultBand.gain));
        band.q = q (in.q, previous.q, defaultBand.q);
    }
    return r;
}

//==============================================================================
void LoudnessEQ::designChannel (int channel, const EqSettings& s) noexcept
{
    if (channel < 0 || channel >= (int) eqChannels.size())
        return;
    auto& ch = eqChannels[(std::size_t) channel];
    ch = EqChannel {};
    ch.target = sanitizeSettings (s, EqSettings {});
    // The first ramp copies the target.
    rampChannelSettings (ch, RampConfig {}, -1, channel, 0.0f);
    ch.designed = true;
    // Both sets get the same design, so it does not matter which one is live.
    for (auto& set : ch.sets)
        designFilterSet (set, ch.current);
}

// Moves the channel's current values one step toward its target. The increments and the dither
// state live in the channel, so the steps must run in order, once per period. Channels given the
// same token, seed index and starting values are meant to move together.
void LoudnessEQ::rampChannelSettings (EqChannel& ch,
                                      const RampConfig& config,
                                      std::intptr_t token,
                                      int seedIndex,
                                      float ditherStrength) const noexcept
{
    auto current = toRampValues (ch.current);
    const auto target = toRampValues (ch.target);
    LoudnessRampProcessor::rampValues (current.data(),
                                       target.data(),
                                       ch.ramp.increments.data(),
                                       numEqRampValues,
                                       quantisedValues.data(),
                                       ch.ramp.initialised,
                                       config,
                                       token,
                                       seedIndex,
                                       ditherStrength,
                                       ch.ramp.dither);
    // Discrete fields switch at once; the ramped ones are clamped to their legal ranges.
    EqSettings next = ch.target;
    // Ramped values go over the copied target before the clamp, and a ramped value that came out
    // as NaN falls back to the target, which is already sanitised.
    fromRampValues (current, next);
    ch.current = sanitizeSettings (next, ch.target);
}

bool LoudnessEQ::isLinked() const noexcept
{
    return owner != nullptr &&
           PluginParams::isChannelLinked (owner->getParams().getInt (PARAM_INT_LOUDNESS_TYPE_V2));
}

// Reads the parameters for one channel and applies them. In linked mode channel 0 alone reads, and
// hands the same reading to the others, so they cannot see a parameter change between them.
// Channel 0 therefore has to update before the rest at a shared boundary.
void LoudnessEQ::update (int channel) noexcept
{
    if (owner == nullptr || channel < 0 || channel >= (int) eqChannels.size())
        return;
    auto& ch = eqChannels[(std::size_t) channel];
    const bool linked = isLinked();
    if (linked && channel != 0)
    {
        // Channel 0's latest reading, ramped at this channel's own period boundary.
        if (std::exchange (ch.linkedUpdatePending, false))
            updateOne (channel, ch.linkedUpdate, 0);
        return;
    }
    auto& params = owner->getParams();
    EqLinkedUpdate reading;
    reading.target = settingsFromParameters();
    // The ramp advances by a whole period per update, so its step must match the distance between
    // two beginPeriod calls.
    reading.config.stepsPerUpdate = getChunkSize();
    reading.config.attackSamples = params.getAttack();
    reading.config.releaseSamples = params.getRelease();
    reading.config.ballisticsType = params.getInt (PARAM_INT_BALLISTICS_TYPE);
    reading.token = owner->getBlockToken();
    reading.ditherStrength = params.getFloat (PARAM_FLOAT_DITHER_STRENGTH);
    // Drops a reading left over from linked operation; kept, it could be applied late if linking
    // were switched on again.
    ch.linkedUpdatePending = false;
    // Linked channels share seed index 0 and so dither alike; unlinked ones use their own channel
    // number.
    updateOne (channel, reading, linked ? 0 : channel);
    if (! linked)
        return;
    // A reading that a channel has not yet used is overwritten, so the latest one wins and is
    // applied once.
    for (std::size_t c = 1; c < eqChannels.size(); ++c)
    {
        eqChannels[c].linkedUpdate = reading;
        eqChannels[c].linkedUpdatePending = true;
    }
}

// Ramps one step and decides what the next period needs: nothing, a gain change alone, or a new
// design. A change goes into the idle set and is announced through crossfadePending. From
// beginPeriod no fade is running, so the idle set is not being heard and may be overwritten.
void LoudnessEQ::updateOne (int channel, const EqLinkedUpdate& reading, int seedIndex) noexcept
{
    auto& ch = eqChannels[(std::size_t) channel];
    ch.target = sanitizeSettings (reading.target, ch.target);
    rampChannelSettings (ch, reading.config, reading.token, seedIndex, reading.ditherStrength);

    auto& live = ch.sets[(std::size_t) ch.live];
    auto& idle = ch.sets[(std::size_t) (1 - ch.live)];
    // First design of a channel that preparation left undesigned: it fades in from the live set
    // with clean memory.
    if (! ch.designed)
    {
        ch.designed = true;
        designFilterSet (idle, ch.current);
        idle.state.reset();
        ch.crossfadePending = ch.curvesChanged = true;
        return;
    }
    // Compares with the settings the live set was designed from, not with the last reading, so
    // small moves add up. A frequency gliding 0.4 Hz per period is 0.4, 0.8, then 1.2 Hz away, and
    // the third period redesigns.
    if (settingsEqual (ch.current, live.settings))
    {
        if (settingsEqualWithGain (ch.current, live.settings))
            return;
        // Only the output gain moved: the live design with the new gain, faded in over the period.
        idle = live;
        // The other settings stay those the sections were built from, so a drift below the
        // tolerances still counts at the next comparison. The copied filter memory makes both sets
        // produce the same signal apart from gain, and the curves need no update as they leave the
        // output gain out.
        idle.settings.outputGain = ch.current.outputGain;
        idle.gain = levelToGain (false, (double) ch.current.outputGain);
        ch.crossfadePending = true;
        return;
    }
    designFilterSet (idle, ch.current);
    // Carrying the live memory over lets the new coefficients continue the running signal. With
    // another structure the memory would belong to different filters, so the new set starts from
    // zero under the fade.
    if (sameTopology (live, idle))
        idle.state = live.state;
    else
        idle.state.reset();
    ch.crossfadePending = ch.curvesChanged = true;
}

//==============================================================================
void LoudnessEQ::designFilterSet (EqFilterSet& set, const EqSettings& s) noexcept
{
    set.settings = s;
    set.gain = levelToGain (false, (double) s.outputGain);
    set.processed.clear();
    set.plain.clear();
    for (auto* list : { &set.plain, &set.processed })
    {
        const bool contour = list == &set.processed;
        if (s.highPassEnabled)
            appendCutFilter (*list,
                             EqCutFilter::EQ_CUT_HIGH_PASS,
                             s.highPassSlope,
                             sampleRate,
                             s.highPassFrequency,
                             s.highPassQ);
        for (const auto& band : s.bands)
            designBand (*list, s, band, contour);
        if (s.lowPassEnabled)
            appendCutFilter (*list,
                             EqCutFilter::EQ_CUT_LOW_PASS,
                             s.lowPassSlope,
                             sampleRate,
                             s.lowPassFrequency,
                             s.lowPassQ);
    }
    // Counts one per set, so designChannel adds two and a change of output gain alone adds none.
    ++designCount;
}

// Appends what one band contributes: no section, one, or two for a tilt. A band without audible
// gain adds nothing, which means the length of the list depends on gains as well as on switches.
void LoudnessEQ::designBand (EqSectionList& list,
                             const EqSettings& s,
                             const EqBand& band,
                             bool contour) const noexcept
{
    if (! band.enabled)
        return;
    const float f = clampDesignFrequency (band.frequency, sampleRate, designFrequencyFraction);
    const float g = clampBandGain (band.gain);
    const float q = clampQ (band.q);
    // The Q limit looks at the gain that is really designed, after weight and correction, so a
    // bell may get different Q values in the plain and the corrected list.
    const auto bandQ = [&] (float gainDb) { return limitBandQ (s.adaptiveQ, q, gainDb); };
    // The weight scales the gain and may flip it: 6 dB at weight 0.5 gives 3 dB, at -0.5 it gives
    // -3 dB.
    const float t = g * s.weight;

    EqSection section;
    switch (band.type)
    {
        case EQ_BAND_BELL:
        {
            // Bells are the one type the contour corrects. The zero test comes after the
            // correction, which may cancel a small gain.
            const float corrected = contour ? contourBandGain (s, t, f) : t;
            if (isZeroGain (corrected))
                return;
            designPeak (section, sampleRate, f, bandQ (corrected), corrected);
            list.append (section);
            return;
        }
        case EQ_BAND_LOW_SHELF:
        case EQ_BAND_HIGH_SHELF:
            if (isZeroGain (t))
                return;
            if (band.type == EQ_BAND_LOW_SHELF)
                designLowShelf (section, sampleRate, f, bandQ (t), t);
            else
                designHighShelf (section, sampleRate, f, bandQ (t), t);
            list.append (section);
            return;
        case EQ_BAND_NOTCH:
            // Only a cut: a notch blended with its input so that the centre passes 10^(t / 20).
            if (isZeroGain (t) || t > 0.0f)
                return;
            designNotch (section, sampleRate, f, bandQ (t));
            section.mixed = true;
            // At t = -20 dB the mix is 1 - 0.1 = 0.9: the notch removes its share at the centre
            // and the dry tenth remains. The clamp keeps rounding from pushing the share outside 0
            // to 1.
            section.mix = std::clamp (1.0 - std::pow (10.0, (double) t / 20.0), 0.0, 1.0);
            list.append (section);
            return;
        case EQ_BAND_TILT:
        {
            if (isZeroGain (g))
                return;
            // Two shelves at the same frequency with opposite gains form the tilt: 6 dB at weight
            // 0.5 lowers the lows by 3 dB and raises the highs by 3 dB.
            const float low = -t, high = t;
            if (! isZeroGain (low))
            {
                designLowShelf (section, sampleRate, f, bandQ (low), low);
                list.append (section);
            }
            if (! isZeroGain (high))
            {
                designHighShelf (section, sampleRate, f, bandQ (high), high);
                list.append (section);
            }
            return;
        }
        default:
            return;
    }
}

// Adds the contour's share to an already weighted bell gain. A gain of zero stays zero, so the
// contour alone cannot bring a flat band to life. With 6 dB, a difference of 2 dB and an amount of
// 0.5 the result is 7 dB.
float LoudnessEQ::contourBandGain (const EqSettings& s, float gainDb, float frequencyHz) noexcept
{
    if (! std::isfinite (gainDb) || isZeroGain (gainDb))
        return 0.0f;
    // The limit grows with weights beyond 1, so at weight 2 it is 60 dB. It also applies when the
    // contour amount is zero.
    const float limit = contourGainLimitDb * std::max (1.0f, std::abs (s.weight));
    float corrected = gainDb;
    if (! isZeroGain (s.contourAmount))
    {
        const float d = contourGainDelta (s, gainDb, frequencyHz);
        // Beyond +-1 the amount saturates: the full correction, inverted below -1.
        const float c = s.contourAmount < -1.0f ? -d : s.contourAmount > 1.0f ? d : d * s.contourAmount;
        corrected = gainDb + c;
    }
    return std::clamp (corrected, -limit, limit);
}

// How much the contour's response changes between the listening level and that level moved by the
// band's gain. At 80 phon with +6 dB, A is 86 and B is 80, and the result is R (f, 80) - R (f,
// 86). Contours that are not phon contours give 0.
float LoudnessEQ::contourGainDelta (const EqSettings& s, float gainDb, float frequencyHz) noexcept
{
    if (isZeroGain (gainDb) || ! isPhonContour (s.contourType) || std::isnan (gainDb))
        return 0.0f;
    const float g = std::clamp (gainDb, -contourGainDeltaLimitDb, contourGainDeltaLimitDb);
    // A: the listening level with the band's gain applied; B: the listening level itself. Both stay on
    // the contour grid; when the range for A is empty its lower bound wins.
    const float lowest = std::max (minSpl, minSpl + g);
    const float highest = std::min (maxSpl, maxSpl + g);
    const float levelA = lowest > highest ? lowest : std::clamp (s.spl + gainDb, lowest, highest);
    const float levelB = clampSpl (levelA - g);
    const float d = contourResponse (s.contourType, frequencyHz, levelB) -
                    contourResponse (s.contourType, frequencyHz, levelA);
    // A contour reading that is not finite means no correction, which keeps it out of the filter
    // coefficients.
    return std::isfinite (d) ? d : 0.0f;
}

// True when the sections designed from `a` may stand for `b`. The output gain is left out on
// purpose, since it is applied outside the sections. Values of switched-off bands and cuts do
// count, so moving them causes a redesign.
bool LoudnessEQ::settingsEqual (const EqSettings& a, const EqSettings& b) noexcept
{
    if (a.contourType != b.contourType || a.lowPassEnabled != b.lowPassEnabled ||
        a.highPassEnabled != b.highPassEnabled || a.adaptiveQ != b.adaptiveQ ||
        a.lowPassSlope != b.lowPassSlope || a.highPassSlope != b.highPassSlope)
        return false;
    if (! within (a.lowPassFrequency, b.lowPassFrequency, frequencyToleranceHz) ||
        ! within (a.highPassFrequency, b.highPassFrequency, frequencyToleranceHz) ||
        ! within (a.lowPassQ, b.lowPassQ, qTolerance) || ! within (a.highPassQ, b.highPassQ, qTolerance))
        return false;
    // The SPL only matters where a phon contour corrects the bells.
    const bool splMatters = (! isZeroGain (a.contourAmount) || ! isZeroGain (b.contourAmount)) &&
                            (isPhonContour (a.contourType) || isPhonContour (b.contourType));
    if (splMatters && ! within (a.spl, b.spl, splToleranceDb))
        return false;
    if (! within (a.weight, b.weight, factorTolerance) ||
        ! within (a.contourAmount, b.contourAmount, factorTolerance))
        return false;
    for (std::size_t i = 0; i < a.bands.size(); ++i)
    {
        const auto& x = a.bands[i];
        const auto& y = b.bands[i];
        if (x.enabled != y.enabled || x.type != y.type ||
            ! within (x.frequency, y.frequency, frequencyToleranceHz) ||
            ! within (x.gain, y.gain, gainToleranceDb) || ! within (x.q, y.q, qTolerance))
            return false;
    }
    return true;
}

bool LoudnessEQ::settingsEqualWithGain (const EqSettings& a, const EqSettings& b) noexcept
{
    return settingsEqual (a, b) && within (a.outputGain, b.outputGain, gainToleranceDb);
}

// Decides whether filter memory may pass from one set to the other. The section count is compared
// besides switches, types and slopes because a band whose gain reaches zero drops its section.
// Frequencies, Q and the contour may differ: they change coefficients.
bool LoudnessEQ::sameTopology (const EqFilterSet& a, const EqFilterSet& b) noexcept
{
    const auto& x = a.settings;
    const auto& y = b.settings;
    if (a.processed.size() != b.processed.size() || x.lowPassEnabled != y.lowPassEnabled ||
        x.highPassEnabled != y.highPassEnabled || x.adaptiveQ != y.adaptiveQ ||
        x.lowPassSlope != y.lowPassSlope || x.highPassSlope != y.highPassSlope)
        return false;
    for (std::size_t i = 0; i < x.bands.size(); ++i)
        if (x.bands[i].enabled != y.bands[i].enabled || x.bands[i].type != y.bands[i].type)
            return false;
    return true;
}

//==============================================================================
float LoudnessEQ::getMeanGain()
{
    float sum = 0.0f;
    int count = 0;
    for (const auto& ch : eqChannels)
        if (std::isfinite (ch.current.outputGain))
        {
            sum += ch.current.outputGain;
            ++count;
        }
    return count > 0 ? sum / (float) count : 0.0f;
}

std::pair<float, float> LoudnessEQ::getGainRange (int channel)
{
    if (channel < 0 || channel >= (int) eqChannels.size())
        return LoudnessContour::getGainRange (channel);
    float w = std::abs (eqChannels[(std::size_t) channel].newest().settings.weight);
    // Written as a negated comparison so that a NaN weight also takes the minimum; the range thus
    // never shrinks to nothing.
    if (! (w > minRangeWeight))
        w = minRangeWeight;
    return { -displayGainRangeDb * w, displayGainRangeDb * w };
}

// Does no range check, so `channel` must be a prepared one. During a fade this is the outgoing
// set.
const EqFilterSet& LoudnessEQ::getLiveSet (int channel) const noexcept
{
    const auto& ch = eqChannels[(std::size_t) channel];
    return ch.sets[(std::size_t) ch.live];
}

bool LoudnessEQ::isCrossfadePending (int channel) const noexcept
{
    if (channel < 0 || channel >= (int) eqChannels.size())
        return false;
    const auto& ch = eqChannels[(std::size_t) channel];
    // Covers both phases: a new set waiting for its period, and one being faded in.
    return ch.crossfadePending || ch.fading;
}

//==============================================================================
// Curves

void LoudnessEQ::prepareResponseAxis()
{
    axis.clear();
    upperReach.clear();
    lowerReach.clear();
    reachKey = {};
    if (responseSize < 2)
        return;
    // The points run evenly from 0 to half the sample rate, both ends included: 5 bins give n = 8
    // and angles 0, pi/4, pi/2, 3 pi/4 and pi. A single bin would make n zero, hence the early
    // return above.
    const int bins = responseSize;
    const double n = 2.0 * bins - 2.0;
    axis.resize ((std::size_t) bins);
    for (int i = 0; i < bins; ++i)
        axis[(std::size_t) i] = makeResponsePoint (2.0 * std::numbers::pi * i / n, sampleRate);
    upperReach.assign ((std::size_t) bins, 1.0f);
    lowerReach.assign ((std::size_t) bins, 1.0f);
}

// Collects the settings that contourBandGain reads. For other contours the level has no effect, so
// a fixed value stands in for it.
LoudnessEQ::ReachKey LoudnessEQ::reachKeyOf (const EqSettings& s) noexcept
{
    ReachKey key;
    key.contourType = s.contourType;
    key.spl = isPhonContour (s.contourType) ? clampSpl (s.spl) : -std::numeric_limits<float>::infinity();
    key.contourAmount = s.contourAmount;
    key.weight = s.weight;
    key.valid = true;
    return key;
}

bool LoudnessEQ::isReachCacheValid (const EqSettings& s) const noexcept
{
    const auto key = reachKeyOf (s);
    return reachKey.valid && reachKey.contourType == key.contourType &&
           within (reachKey.contourAmount, key.contourAmount, factorTolerance) &&
           within (reachKey.weight, key.weight, factorTolerance) &&
           (! isPhonContour (key.contourType) || within (reachKey.spl, key.spl, splToleranceDb));
}

// Computes the linear gain that a bell at the range limit would reach at each frequency. At weight
// 0.5 the curves follow +7.5 and -7.5 dB before the correction. One cache serves the channels in
// turn, so channels with equal settings share the work.
void LoudnessEQ::computeReachCurves (const EqSettings& s) noexcept
{
    if (isReachCacheValid (s) || axis.empty() || upperReach.size() != axis.size() ||
        lowerReach.size() != axis.size())
        return;
    const float limit = contourGainLimitDb * std::max (1.0f, std::abs (s.weight));
    for (std::size_t i = 0; i < axis.size(); ++i)
    {
        const float f = axis[i].frequencyHz;
        const auto reach = [&] (float gainDb) {
            return levelToGain (false, std::clamp (contourBandGain (s, gainDb, f), -limit, limit));
        };
        upperReach[i] = reach (reachGainDb * s.weight);
        lowerReach[i] = reach (-reachGainDb * s.weight);
    }
    // Stored after both curves are filled, so a valid key stands for complete curves.
    reachKey = reachKeyOf (s);
}

// Checks the sizes of the axis and all four curves in one place, so the curve functions can copy
// and index without further tests and do nothing when curves are switched off.
bool LoudnessEQ::hasCurveStorage (int channel) const noexcept
{
    const auto n = (std::size_t) responseSize;
    return channel >= 0 && channel < (int) eqChannels.size() && responseSize >= 2 && sampleRate > 0.0 &&
           axis.size() == n && channel < (int) curves.size() && curves[(std::size_t) channel].size() == n &&
           channel < (int) plainCurves.size() && plainCurves[(std::size_t) channel].size() == n &&
           channel < (int) upperCurves.size() && upperCurves[(std::size_t) channel].size() == n &&
           channel < (int) lowerCurves.size() && lowerCurves[(std::size_t) channel].size() == n;
}

// Refreshes the two reach curves alone; computeChannelCurves adds the two response curves.
void LoudnessEQ::updateChannelCurves (int channel) noexcept
{
    if (! hasCurveStorage (channel))
        return;
    computeReachCurves (eqChannels[(std::size_t) channel].newest().settings);
    if (upperReach.size() != axis.size())
        return;
    std::copy (upperReach.begin(), upperReach.end(), upperCurves[(std::size_t) channel].begin());
    std::copy (lowerReach.begin(), lowerReach.end(), lowerCurves[(std::size_t) channel].begin());
}

void LoudnessEQ::computeChannelCurves (int channel) noexcept
{
    if (! hasCurveStorage (channel))
        return;
    const auto& set = eqChannels[(std::size_t) channel].newest();
    // The section lists are passed without the set's gain, so the curves show the filters and not
    // the output gain.
    magnitudeResponse (set.processed, axis, curves[(std::size_t) channel]);
    magnitudeResponse (set.plain, axis, plainCurves[(std::size_t) channel]);
    updateChannelCurves (channel);
}

// Tells whether the channel's curves are new since the last call, and computes them first if a
// design changed. updateOne just raises the flag, which keeps this work out of the audio path.
// Call it before getCurve, or getCurve returns the curves of an older design.
bool LoudnessEQ::takeCurveChanged (int channel)
{
    if (channel < 0 || channel >= (int) eqChannels.size())
        return false;
    auto& ch = eqChannels[(std::size_t) channel];
    if (ch.curvesChanged)
        computeChannelCurves (channel);
    const bool changed = ch.curvesChanged || ch.curvesUnread;
    ch.curvesChanged = ch.curvesUnread = false;
    return changed;
}

void LoudnessEQ::recomputeCurves()
{
    for (int c = 0; c < (int) eqChannels.size(); ++c)
    {
        auto& ch = eqChannels[(std::size_t) c];
        computeChannelCurves (c);
        ch.curvesChanged = false;
        // The curves are fresh but the reader has not heard of it; this makes the next
        // takeCurveChanged answer true without computing them again.
        ch.curvesUnread = true;
    }
}

// An unknown channel gives null for the three curves kept here. The pointers last until the next
// preparation or release, which replaces the storage.
const float* LoudnessEQ::getCurve (int channel, int kind)
{
    const auto pick = [channel] (const std::vector<std::vector<float>>& set) -> const float* {
        return channel >= 0 && channel < (int) set.size() ? set[(std::size_t) channel].data() : nullptr;
    };
    switch (kind)
    {
        case EQ_CURVE_PLAIN:
            return pick (plainCurves);
        case EQ_CURVE_UPPER_REACH:
            return pick (upperCurves);
        case EQ_CURVE_LOWER_REACH:
            return pick (lowerCurves);
        default:
            return LoudnessContour::getCurve (channel, kind);
    }
}

//==============================================================================
// Processing

bool LoudnessEQ::isReady() const noexcept
{
    // The channel count is compared too, because the processing loops index eqChannels up to
    // `channels`.
    return owner != nullptr && ! eqChannels.empty() && (int) eqChannels.size() == channels;
}

// Must run at position 0. The update comes first because it may raise crossfadePending, which then
// turns into a fade lasting this whole period.
void LoudnessEQ::beginPeriod (int channel) noexcept
{
    update (channel);
    auto& ch = eqChannels[(std::size_t) channel];
    if (ch.crossfadePending)
    {
        ch.crossfadePending = false;
        ch.fading = true;
    }
}

// The faded-in set becomes live and the old one becomes free for the next design.
void LoudnessEQ::endPeriod (EqChannel& ch) noexcept
{
    ch.position = 0;
    if (ch.fading)
    {
        ch.live = 1 - ch.live;
        ch.fading = false;
    }
}

// Filters a stretch that must not cross a period boundary; callers advance ch.position afterwards,
// since the fade reads it as the starting point. A null `out` still runs the filters, so their
// memory keeps up with the signal. Input is read before output is written at a frame, so both may
// be the same buffer.
template <typename In, typename Out>
void LoudnessEQ::filterFrames (
    EqChannel& ch, const In* in, int inStride, Out* out, int outStride, int frames, double divisor) noexcept
{
    auto& live = ch.sets[(std::size_t) ch.live];
    if (! ch.fading)
    {
        for (int i = 0; i < frames; ++i)
        {
            const double y =
                processSample (live.processed, live.state, live.gain, (double) in[i * inStride] / divisor);
            if (out != nullptr)
                out[i * outStride] = (Out) y;
        }
        return;
    }
    // The new set's share rises linearly over the period; its last sample is the new set alone.
    auto& next = ch.sets[(std::size_t) (1 - ch.live)];
    // With a period of 4 the shares are 0.25, 0.5, 0.75 and 1. Both sets filter the full input
    // meanwhile, so the new set's memory has followed the signal when endPeriod makes it live.
    const float period = (float) getChunkSize();
    for (int i = 0; i < frames; ++i)
    {
        const double x = (double) in[i * inStride] / divisor;
        const double a = processSample (live.processed, live.state, live.gain, x);
        const double b = processSample (next.processed, next.state, next.gain, x);
        const double e = std::clamp ((float) (ch.position + i + 1) / period, 0.0f, 1.0f);
        if (out != nullptr)
            out[i * outStride] = (Out) ((1.0 - e) * a + e * b);
    }
}

// Runs one channel on its own clock, cutting the call at period boundaries so that updates do not
// depend on the call's length. With a period of 64 and position 48, 100 frames run as 16, 64 and
// 20.
template <typename In, typename Out>
void LoudnessEQ::processChannelAny (int channel, const In* in, Out* out, int frames, double divisor) noexcept
{
    if (! isReady() || channel < 0 || channel >= channels)
    {
        // Not prepared (or preparation failed): the input divided by the divisor.
        if (in != nullptr && out != nullptr)
            for (int i = 0; i < frames; ++i)
                out[i] = (Out) ((double) in[i] / divisor);
        return;
    }
    // Without input nothing is filtered and the position stands still.
    if (in == nullptr)
        return;
    // Must be above 0: with a period of 0 the stretches would be empty and the loop would not end.
    const int period = getChunkSize();
    for (int done = 0; done < frames;)
    {
        auto& ch = eqChannels[(std::size_t) channel];
        if (ch.position == 0)
            beginPeriod (channel);
        const int n = std::min (frames - done, period - ch.position);
        filterFrames (ch, in + done, 1, out != nullptr ? out + done : nullptr, 1, n, divisor);
        ch.position += n;
        if (ch.position >= period)
            endPeriod (ch);
        done += n;
    }
}

// Runs several channels side by side so that channel 0 takes a linked reading before the others
// reach the same boundary. `inAt` and `outAt` return the address of a channel's sample at a frame,
// which lets planar and interleaved data share this loop.
template <typename InAt, typename OutAt>
void LoudnessEQ::processInStep (
    int numChannels, int frames, double divisor, InAt inAt, int inStride, OutAt outAt, int outStride) noexcept
{
    const int period = getChunkSize();
    for (int done = 0; done < frames;)
    {
        // Every channel that reaches a period boundary updates first, channel 0 (the linked leader)
        // before the others; the chunk then runs to the nearest boundary of any channel.
        int n = frames - done;
        for (int c = 0; c < numChannels; ++c)
        {
            if (eqChannels[(std::size_t) c].position == 0)
                beginPeriod (c);
            // Channels may stand at different positions if they were processed one by one before:
            // with a period of 64 and positions 0 and 40 the stretch is 24 frames.
            n = std::min (n, period - eqChannels[(std::size_t) c].position);
        }
        // A second loop, because the stretch length is not known until all channels have been
        // looked at.
        for (int c = 0; c < numChannels; ++c)
        {
            auto& ch = eqChannels[(std::size_t) c];
            filterFrames (ch, inAt (c, done), inStride, outAt (c, done), outStride, n, divisor);
            ch.position += n;
            if (ch.position >= period)
                endPeriod (ch);
        }
        done += n;
    }
}

template <typename In, typename Out>
void LoudnessEQ::processInterleavedAny (const In* in, Out* out, int frames, double divisor) noexcept
{
    if (! isReady())
    {
        LoudnessContour::processInterleaved (in, out, frames, divisor);
        return;
    }
    if (in == nullptr)
        return;
    const int stride = channels;
    processInStep (
        channels,
        frames,
        divisor,
        [in, stride] (int c, int frame) {
            // Widened before multiplying, so long buffers do not overflow int. With 2 channels,
            // channel 1 of frame 3 is at index 3 * 2 + 1 = 7.
            return in + (std::size_t) frame * (std::size_t) stride + (std::size_t) c;
        },
        stride,
        [out, stride] (int c, int frame) -> Out* {
            // Null has to stay null: with an offset added, filterFrames would take it for a real
            // buffer and write to it.
            return out != nullptr ? out + (std::size_t) frame * (std::size_t) stride + (std::size_t) c
                                  : nullptr;
        },
        stride);
}

// Filters in place. Channels beyond the prepared count stay untouched, and prepared channels that
// are not passed keep their position and memory.
template <typename Sample>
void LoudnessEQ::processPlanar (Sample* const* channelData, int numChannels, int numSamples) noexcept
{
    if (! isReady() || channelData == nullptr)
        return;
    const int used = std::min (numChannels, channels);
    // Checked for every channel before filtering starts, so a missing one leaves the whole block
    // unchanged and the channels' positions together.
    for (int c = 0; c < used; ++c)
        if (channelData[c] == nullptr)
            return;
    const auto at = [channelData] (int c, int frame) { return channelData[c] + frame; };
    processInStep (used, numSamples, 1.0, at, 1, at, 1);
}

void LoudnessEQ::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    processPlanar (channelData, numChannels, numSamples);
}

void LoudnessEQ::process (double* const* channelData, int numChannels, int numSamples) noexcept
{
    processPlanar (channelData, numChannels, numSamples);
}

// In JUCE, asking for write pointers also marks the buffer as no longer clear, so the filtered
// samples are not taken for silence.
void LoudnessEQ::process (juce::AudioBuffer<float>& buffer) noexcept
{
    processPlanar (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void LoudnessEQ::process (juce::AudioBuffer<double>& buffer) noexcept
{
    processPlanar (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

// The four precision pairs share one template: samples are widened to double before the division
// and converted to the output type after gain and fade.
void LoudnessEQ::processChannel (int channel, const float* in, float* out, int frames, double divisor)
{
    processChannelAny (channel, in, out, frames, divisor);
}

void LoudnessEQ::processChannel (int channel, const float* in, double* out, int frames, double divisor)
{
    processChannelAny (channel, in, out, frames, divisor);
}

void LoudnessEQ::processChannel (int channel, const double* in, float* out, int frames, double divisor)
{
    processChannelAny (channel, in, out, frames, divisor);
}

void LoudnessEQ::processChannel (int channel, const double* in, double* out, int frames, double divisor)
{
    processChannelAny (channel, in, out, frames, divisor);
}

void LoudnessEQ::processInterleaved (const float* in, float* out, int frames, double divisor)
{
    processInterleavedAny (in, out, frames, divisor);
}

void LoudnessEQ::processInterleaved (const float* in, double* out, int frames, double divisor)
{
    processInterleavedAny (in, out, frames, divisor);
}

void LoudnessEQ::processInterleaved (const double* in, float* out, int frames, double divisor)
{
    processInterleavedAny (in, out, frames, divisor);
}

void LoudnessEQ::processInterleaved (const double* in, double* out, int frames, double divisor)
{
    processInterleavedAny (in, out, frames, divisor);
}
