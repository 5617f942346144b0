/*
 * Turns stored parameter values into the sample counts, window lengths, parameter indexes and
 * flags that other code works with, and keeps the clock of user interactions. Most time getters
 * pass a group of parameter indexes to timeParameter, which reads the values, the tempo and the
 * sample rate and hands them to toSamples for conversion and rounding. The limiter, history and
 * timing getters do their own arithmetic but end in the same rounding helpers, which limit the
 * value before it becomes an int. The interaction clock runs on steady time, or on the count of
 * processed samples in a capture run, and shares its state through relaxed atomics. It ignores
 * edits for a short time after construction.
 */
#include "LoudnessParams.h"

#include "framework/core/PluginCliHelpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace
{
constexpr double msPerSecond = 1000.0;
// The float twin of the constant above keeps toSamples and getLookahead in single precision;
// dividing by the double would promote the expression and could move a result across a whole
// sample before it is rounded up.
constexpr float msPerSecondF = 1000.0f;
constexpr float msPerMinute = 60000.0f;
// A beat lasts 468.75 ms (128 BPM) while no finite tempo is known.
constexpr float defaultBeatMs = 468.75f;
constexpr float percent = 0.01f;
// Floats of this magnitude and above are whole numbers already.
constexpr double wholeFloatMagnitude = 8388608.0;
// Edits within this time after construction come from loading, not from a user.
constexpr std::int64_t interactionHoldNs = 2999999999;

std::int64_t steadyNowNs()
{
    // The steady clock does not jump when the system time is changed, so differences between two
    // readings are never negative.
    return std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every per-type parameter group is laid out in algorithm order; 1..5 select a type, anything
// else (0, the linked types, out-of-range values) selects momentary.
int perTypeIndex (int firstIndex, int algorithmType) noexcept
{
    // The range starts at short term because momentary is offset 0 and so equals the fallback.
    // Type 2 gives firstIndex + 2, while type 9 gives firstIndex. This works only while the
    // parameters of a group stay contiguous and in algorithm order.
    const bool valid =
        algorithmType >= LOUDNESS_ALGORITHM_SHORT_TERM && algorithmType <= LOUDNESS_ALGORITHM_INTEGRATED;
    return firstIndex + (valid ? algorithmType : 0);
}

int toSamplesCeil (double value, int lowerBound, bool infiniteIsLongest = false) noexcept
{
    // Only positive infinity can mean the longest count, and only when the caller asks for it.
    // Negative infinity and NaN fall through to the lower bound.
    if (infiniteIsLongest && value == std::numeric_limits<double>::infinity())
        return std::numeric_limits<int>::max();
    if (! std::isfinite (value))
        return lowerBound;
    if (std::abs (value) < wholeFloatMagnitude)
        value = std::ceil (value);
    // Converting a double outside the int range is undefined behaviour, so the value is limited
    // before the cast. The limit must follow the non-finite test, since std::clamp passes NaN
    // through.
    value = std::clamp (
        value, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    // The lower bound is applied last: -3.2 rounds up to -3, and a bound of 0 then makes it 0.
    return std::max ((int) value, lowerBound);
}

int toSamplesTruncated (double value) noexcept
{
    // The sign is dropped rather than clamped, so -220.5 gives 220 just as 220.5 does. Infinity
    // and NaN give 0.
    value = std::abs (value);
    if (! std::isfinite (value))
        return 0;
    return (int) std::min (value, (double) std::numeric_limits<int>::max());
}

bool inRange (int index, int first, int last) noexcept
{
    // Both ends are included.
    return index >= first && index <= last;
}
} // namespace

// Marks the start of the period in which updateInteractionClock leaves the interaction state
// alone.
LoudnessParams::LoudnessParams() : holdStartNs (steadyNowNs()) {}

int LoudnessParams::toSamples (int unit,
                               float samples,
                               float ms,
                               float beatsNum,
                               float beatsDen,
                               float lookaheadPercent,
                               float lookaheadMs,
                               float tempoBpm,
                               double sampleRate,
                               int lowerBound,
                               bool infiniteIsLongest) noexcept
{
    // Single precision, one operation at a time, with the rate in samples per millisecond first: a
    // count the user reads off a time (5 ms at 44.1 kHz is 221 samples; 16 beats at 128.5 BPM and
    // 44.1 kHz is 329463) is the same wherever the product converts it.
    const float samplesPerMs = (float) sampleRate / msPerSecondF;
    // Any unit without a case below keeps this value, which is a count of samples already.
    float value = samples;
    switch (unit)
    {
        case LOUDNESS_TIME_UNIT_MS:
            // At 48 kHz, 10 ms become 48 * 10 = 480 samples.
            value = samplesPerMs * ms;
            break;
        case LOUDNESS_TIME_UNIT_BEATS:
        {
            // An unknown tempo (infinite, the initial value) counts as 128 BPM; a zero, negative or
            // NaN tempo would make the beat length meaningless and counts as unknown too.
            const float beatMs =
                (std::isfinite (tempoBpm) && tempoBpm > 0.0f) ? msPerMinute / tempoBpm : defaultBeatMs;
            // One beat over a denominator of 4 at 120 BPM and 48 kHz is 500 / 4 = 125 ms, or 6000
            // samples. With a positive numerator a zero denominator gives infinity, which
            // toSamplesCeil maps to the lower bound, or to the longest count if the caller allows
            // that.
            value = beatsNum * (beatMs / beatsDen) * samplesPerMs;
            break;
        }
        case LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT:
            // The look-ahead may be negative, so its magnitude is used: 50 percent of -5 ms is 2.5
            // ms, or 120 samples at 48 kHz.
            value = std::abs (lookaheadPercent * percent * lookaheadMs) * samplesPerMs;
            break;
        default:
            break;
    }
    return toSamplesCeil ((double) value, lowerBound, infiniteIsLongest);
}

int LoudnessParams::timeParameter (int unitIndex,
                                   int samplesIndex,
                                   int msIndex,
                                   int beatsNumIndex,
                                   int beatsDenIndex,
                                   int percentIndex,
                                   float tempoBpm,
                                   int lowerBound,
                                   bool infiniteIsLongest)
{
    const int unit = getInt (unitIndex);
    // getLookaheadMs is virtual and costs a call: read it only for the look-ahead unit.
    const float lookaheadMs = unit == LOUDNESS_TIME_UNIT_LOOKAHEAD_PERCENT ? getLookaheadMs() : 0.0f;
    // All the values are read whatever the unit, and toSamples picks the one that applies. A
    // negative beat index marks a group without beat parameters; 0 over 1 then yields no samples
    // and avoids a division by zero.
    return toSamples (unit,
                      getFloat (samplesIndex),
                      getFloat (msIndex),
                      beatsNumIndex >= 0 ? getFloat (beatsNumIndex) : 0.0f,
                      beatsDenIndex >= 0 ? getFloat (beatsDenIndex) : 1.0f,
                      getFloat (percentIndex),
                      lookaheadMs,
                      tempoBpm,
                      getSampleRate(),
                      lowerBound,
                      infiniteIsLongest);
}

int LoudnessParams::getLookaheadBudget()
{
    // The budgets offer no percentage of their own: unit 3 reads "blockSize" as the percentage.
    return timeParameter (PARAM_INT_LOOKAHEAD_BUDGET_UNITS,
                          PARAM_FLOAT_LOOKAHEAD_BUDGET,
                          PARAM_FLOAT_LOOKAHEAD_BUDGET_MS,
                          PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM,
                          PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN,
                          PARAM_FLOAT_BLOCK_SIZE,
                          getBpm(),
                          0);
}

int LoudnessParams::getAttackBudget()
{
    // Like the look-ahead budget, this reads the block size as its percentage and follows getBpm,
    // whereas the attack and release times follow getHostBpm.
    return timeParameter (PARAM_INT_ATTACK_BUDGET_UNITS,
                          PARAM_FLOAT_ATTACK_BUDGET,
                          PARAM_FLOAT_ATTACK_BUDGET_MS,
                          PARAM_FLOAT_ATTACK_BUDGET_BEATS_NUM,
                          PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN,
                          PARAM_FLOAT_BLOCK_SIZE,
                          getBpm(),
                          0);
}

int LoudnessParams::getAttack()
{
    // An infinite time is a move that never completes: the longest count, not none.
    return timeParameter (PARAM_INT_ATTACK_UNITS,
                          PARAM_FLOAT_ATTACK,
                          PARAM_FLOAT_ATTACK_MS,
                          PARAM_FLOAT_ATTACK_BEATS_NUM,
                          PARAM_FLOAT_ATTACK_BEATS_DEN,
                          PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
                          getHostBpm(),
                          0,
                          true);
}

int LoudnessParams::getRelease()
{
    // An infinite time is a move that never completes: the longest count, not none.
    return timeParameter (PARAM_INT_RELEASE_UNITS,
                          PARAM_FLOAT_RELEASE,
                          PARAM_FLOAT_RELEASE_MS,
                          PARAM_FLOAT_RELEASE_BEATS_NUM,
                          PARAM_FLOAT_RELEASE_BEATS_DEN,
                          PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
                          getHostBpm(),
                          0,
                          true);
}

int LoudnessParams::getAttackHold()
{
    // The hold has no beat form: in beats it is 0.
    if (getInt (PARAM_INT_ATTACK_UNITS) == LOUDNESS_TIME_UNIT_BEATS)
        return 0;
    // The hold has no unit of its own and follows the attack's. It also leaves out the infinite
    // flag, so an infinite hold becomes 0 where an infinite attack becomes the longest count.
    return timeParameter (PARAM_INT_ATTACK_UNITS,
                          PARAM_FLOAT_ATTACK_HOLD,
                          PARAM_FLOAT_ATTACK_HOLD_MS,
                          -1,
                          -1,
                          PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
                          getHostBpm(),
                          0);
}

int LoudnessParams::getLimiterLookahead()
{
    // This value is truncated and loses its sign, unlike the per-type look-ahead below: 1.5 ms at
    // 44.1 kHz is 66.15 samples, which gives 66 here and 67 there.
    return toSamplesTruncated ((double) getSampleRate() / msPerSecond *
                               getFloat (PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
}

int LoudnessParams::getLimiterLookaheadForType (int algorithmType)
{
    // The lowest int as bound means no floor, so a negative time keeps its sign: -1.5 ms at 44.1
    // kHz gives -66. An unknown algorithm type reads the momentary parameter.
    return toSamplesCeil (getFloat (limiterLookaheadIndex (algorithmType)) * (double) getSampleRate() /
                              msPerSecond,
                          std::numeric_limits<int>::min());
}

int LoudnessParams::getLimiterAttackForType (int algorithmType)
{
    return toSamplesCeil (getFloat (limiterAttackIndex (algorithmType)) * (double) getSampleRate() /
                              msPerSecond,
                          std::numeric_limits<int>::min());
}

int LoudnessParams::getGuardWindow()
{
    // Rounded up with a floor of 0, so a negative time means no guard window.
    return toSamplesCeil (getFloat (PARAM_FLOAT_GUARD_WINDOW_MS) * (double) getSampleRate() / msPerSecond, 0);
}

int LoudnessParams::getLookahead()
{
    // Converted as every time-like parameter is (toSamples): single precision, rate in kHz first.
    const double samples =
        std::ceil ((double) ((getSampleRate() / msPerSecondF) * getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2)));
    // The budget is never negative, because getLookaheadBudget passes a lower bound of 0. The
    // clamp below depends on that, since std::clamp needs its low limit not to exceed its high
    // one.
    const double budget = getLookaheadBudget();
    // NaN would pass through the clamp, and casting it to int is undefined, so this test has to
    // come first.
    if (! std::isfinite (samples))
        return 0;
    // The look-ahead is signed and limited equally in both directions. Rounding goes toward
    // positive infinity: at 44.1 kHz 5 ms gives 221 samples but -5 ms gives -220, if the budget
    // allows them.
    return (int) std::clamp (samples, -budget, budget);
}

int LoudnessParams::getHistoryLength()
{
    // The history length has its own unit numbering, separate from the LOUDNESS_TIME_UNIT values
    // that toSamples switches on. Any other number leaves the parameter as a plain sample count.
    constexpr int unitSeconds = 1;
    constexpr int unitMinutes = 2;
    constexpr int unitBeats = 3;
    constexpr double secondsPerMinute = 60.0;
    const double rate = getSampleRate();
    double samples = getFloat (PARAM_FLOAT_HISTORY_LENGTH);
    switch (getInt (PARAM_INT_HISTORY_LENGTH_UNITS_V2))
    {
        case unitSeconds:
            samples = getFloat (PARAM_FLOAT_HISTORY_LENGTH_SECS) * rate;
            break;
        case unitMinutes:
            samples = getFloat (PARAM_FLOAT_HISTORY_LENGTH_MINS) * secondsPerMinute * rate;
            break;
        case unitBeats:
        {
            const float tempo = getBpm();
            // Same tempo rule as in toSamples: a tempo that is infinite, NaN, zero or negative
            // falls back to the default beat length.
            const double beatMs = (std::isfinite (tempo) && tempo > 0.0f) ? (double) msPerMinute / tempo
                                                                          : (double) defaultBeatMs;
            // Eight beats over a denominator of 1 at 120 BPM are 4000 ms, or 192000 samples at 48
            // kHz.
            samples = (double) getFloat (PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM) * beatMs /
                      (double) getFloat (PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN) * rate / msPerSecond;
            break;
        }
        default:
            break;
    }
    return toSamplesCeil (samples, 0);
}

int LoudnessParams::getTimingWindow()
{
    double ms = 25.0; // "Tight (25ms)" and any unknown mode
    // The mode numbers do not follow the window length: mode 4 is shorter than modes 2 and 3, so
    // modes cannot be compared to rank windows.
    switch (getInt (PARAM_INT_TIMING_MODE_V3))
    {
        case 1:
            ms = 100.0;
            break;
        case 2:
            ms = 400.0;
            break;
        case 3:
            ms = 3000.0;
            break;
        case 4:
            ms = 300.0;
            break;
        default:
            break;
    }
    // Fractions are cut off: 25 ms at 44.1 kHz is 1102.5 samples and gives 1102.
    return toSamplesTruncated ((double) getSampleRate() / msPerSecond * ms);
}

double LoudnessParams::getWindowMs (int loudnessType, bool custom)
{
    // The selected type is resolved first, so that the switch works on the concrete type behind
    // it.
    if (loudnessType == LOUDNESS_TYPE_SELECTED)
        loudnessType = getLoudnessType();

    // BS.1770 / EBU R128 windows: momentary 400 ms, short term 3 s; RMS 300 ms by convention. The
    // integrated type reads as short term (it has no window of its own).
    switch (loudnessType)
    {
        case LOUDNESS_TYPE_MOMENTARY:
        case LOUDNESS_TYPE_MOMENTARY_LINKED:
            return custom ? (double) getMomentaryWindowMs() : 400.0;
        case LOUDNESS_TYPE_SHORT_TERM:
        case LOUDNESS_TYPE_SHORT_TERM_LINKED:
            return custom ? (double) getShortTermWindowMs() : 3000.0;
        case LOUDNESS_TYPE_INTEGRATED:
        case LOUDNESS_TYPE_INTEGRATED_LINKED:
            return 3000.0;
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_RMS_LINKED:
            return custom ? (double) getRmsWindowMs() : 300.0;
        default:
            // Types without a case, such as the peaks, last one processing block: 512 samples at
            // 48 kHz are about 10.7 ms. The custom flag has no effect here or on the integrated
            // type.
            return getBlockSize() * msPerSecond / getSampleRate();
    }
}

int LoudnessParams::getFftSize() const noexcept
{
    constexpr int smallestFft = 128;
    constexpr int numSizes = 10;
    const int index = getInt (PARAM_INT_FFT_WINDOW_SIZE);
    // Index 0 gives 128, index 4 gives 2048 and index 9 gives 65536. The range test also keeps the
    // shift defined, because a negative shift count is not allowed.
    return (index >= 0 && index < numSizes) ? (smallestFft << index) : 2048;
}

float LoudnessParams::combineLookahead (float a, float b) const noexcept
{
    constexpr int lookaheadModePeak = 3;
    constexpr int lookaheadModeFloor = 4;
    // The second value matters only in the peak and floor modes; in any other mode the first is
    // returned unchanged, so the order of the arguments counts.
    switch (getLookaheadMode())
    {
        case lookaheadModePeak:
            return std::max (a, b);
        case lookaheadModeFloor:
            return std::min (a, b);
        default:
            return a;
    }
}

float LoudnessParams::clampGain (float x) const noexcept
{
    constexpr float deadBand = 0.01f;
    const float lo = getFloat (PARAM_FLOAT_MARIVANE_MIN);
    const float hi = getFloat (PARAM_FLOAT_MARIVANE_MAX);
    if (x < lo)
        x = lo;
    else if (x > hi)
        x = hi;
    // The dead band comes after the limits and can override them: with a minimum of 0.005, an
    // input of 0 is raised to 0.005 and then returned as 0. NaN fails each comparison and is
    // returned as it came.
    return std::abs (x) < deadBand ? 0.0f : x;
}

//==============================================================================
bool LoudnessParams::isMainAxis (int axis) const noexcept
{
    const bool swapped = getInt (PARAM_INT_RASTER_ORIENTATION) != 0;
    // Unswapped, axis 1 is the alternate axis and other numbers are main; swapped, axis 0 is the
    // alternate one. The axis queries below rely on this to choose between the main and the
    // alternate settings.
    return swapped ? axis != 0 : (axis ^ 1) != 0;
}

bool LoudnessParams::isAxisShown (int axis)
{
    return isMainAxis (axis) ? isShowAxis() : isShowAltAxis();
}

bool LoudnessParams::areAxisLinesShown (int axis)
{
    return isMainAxis (axis) ? isShowAxisLines() : isShowAltAxisLines();
}

bool LoudnessParams::isAxisOrLinesShown (int axis)
{
    return isAxisShown (axis) || areAxisLinesShown (axis);
}

//==============================================================================
namespace
{
// The per-measurement-type bool of a group laid out Src, Trg, Out; -1 for Normal and anything else.
int measurementIndex (int firstIndex, int measurementType) noexcept
{
    // The offsets hold only while the source, target and output parameters of a group stay next to
    // each other in that order.
    switch (measurementType)
    {
        case MEASUREMENT_TYPE_SOURCE:
            return firstIndex;
        case MEASUREMENT_TYPE_TARGET:
            return firstIndex + 1;
        case MEASUREMENT_TYPE_OUTPUT:
            return firstIndex + 2;
        default:
            return -1;
    }
}
} // namespace

bool LoudnessParams::isSnapshotEnabled (int measurementType)
{
    const int index = measurementIndex (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, measurementType);
    // A type without a snapshot parameter reads as false; testing the index first keeps -1 from
    // reaching getBool.
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotEnabled (int measurementType, bool v)
{
    // For a type without a snapshot parameter the write is dropped silently. The fill and show
    // setters behave the same way.
    if (const int index = measurementIndex (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, measurementType); index >= 0)
        setFlag (index, v);
}

bool LoudnessParams::isSnapshotFill (int measurementType)
{
    const int index = measurementIndex (PARAM_BOOL_SNAPSHOT_FILL_SRC, measurementType);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotFill (int measurementType, bool v)
{
    if (const int index = measurementIndex (PARAM_BOOL_SNAPSHOT_FILL_SRC, measurementType); index >= 0)
        setFlag (index, v);
}

bool LoudnessParams::isSnapshotShow (int measurementType)
{
    const int index = measurementIndex (PARAM_BOOL_SNAPSHOT_SHOW_SRC, measurementType);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotShow (int measurementType, bool v)
{
    if (const int index = measurementIndex (PARAM_BOOL_SNAPSHOT_SHOW_SRC, measurementType); index >= 0)
        setFlag (index, v);
}

//==============================================================================
int LoudnessParams::limiterLookaheadIndex (int algorithmType) noexcept
{
    // Passes the first parameter of the group as the base; the functions below do the same for
    // their own groups. Inserting a parameter inside a group would shift the result for the types
    // after it.
    return perTypeIndex (PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY, algorithmType);
}

int LoudnessParams::limiterAttackIndex (int algorithmType) noexcept
{
    return perTypeIndex (PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY, algorithmType);
}

int LoudnessParams::limiterThresholdIndex (int algorithmType) noexcept
{
    return perTypeIndex (PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, algorithmType);
}

int LoudnessParams::limiterCeilingIndex (int algorithmType) noexcept
{
    return perTypeIndex (PARAM_FLOAT_LIMITER_CEILING_MOMENTARY, algorithmType);
}

int LoudnessParams::channelLinkIndex (int algorithmType) noexcept
{
    // From here on the results index the bool parameters, not the floats, so they must not be
    // passed to getFloat.
    return perTypeIndex (PARAM_BOOL_CHANNEL_LINK_MOMENTARY, algorithmType);
}

int LoudnessParams::thresholdLinkIndex (int algorithmType) noexcept
{
    return perTypeIndex (PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, algorithmType);
}

int LoudnessParams::enableIndex (int algorithmType) noexcept
{
    return perTypeIndex (PARAM_BOOL_ENABLE_MOMENTARY, algorithmType);
}

bool LoudnessParams::isPeakType (int loudnessType) const noexcept
{
    // The selected type stands for whichever type is set at the moment, so the answer can change
    // when the user picks another.
    if (loudnessType == LOUDNESS_TYPE_SELECTED)
        loudnessType = getLoudnessType();
    return isPeakLoudnessType (loudnessType);
}

bool LoudnessParams::isOutputOnlyFloat (int index) noexcept
{
    return index == PARAM_FLOAT_GAIN_REDUCTION || index == PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

bool LoudnessParams::isPeakRatioMeter (int meterType) noexcept
{
    return meterType == METER_TYPE_PSR || meterType == METER_TYPE_PLR || meterType == METER_TYPE_CREST;
}

bool LoudnessParams::isVisualFloat (int index) noexcept
{
    // Floats, ints and bools are numbered separately, so the caller must use the test that fits
    // the parameter's kind: 70 is a visual float here, but as a bool it belongs to
    // isInteractionBool. These literal ranges must be updated whenever parameters are renumbered.
    return inRange (index, 12, 16) || inRange (index, 50, 71) || inRange (index, 90, 96);
}

bool LoudnessParams::isVisualInt (int index) noexcept
{
    return index == 2 || index == 3 || index == 12 || index == 13 || index == 36;
}

bool LoudnessParams::isVisualBool (int index) noexcept
{
    return index == PARAM_BOOL_HISTOGRAM_HOLD || index == PARAM_BOOL_PREFER_DARK ||
           index == PARAM_BOOL_SHOW_STATS;
}

bool LoudnessParams::isInteractionFloat (int index) noexcept
{
    // Written as literal positions in the float list, with both ends of each range included, so a
    // parameter added in the middle of that list shifts what is matched.
    return inRange (index, 29, 37) || inRange (index, 85, 88) || index == 98 || index == 99 ||
           inRange (index, 107, 110) || inRange (index, 123, 134) || index == 152 || index == 154 ||
           inRange (index, 155, 160) || inRange (index, 163, 190);
}

bool LoudnessParams::isInteractionInt (int index) noexcept
{
    return inRange (index, 50, 52) || inRange (index, 54, 63);
}

bool LoudnessParams::isInteractionBool (int index) noexcept
{
    return inRange (index, 68, 81);
}

//==============================================================================
bool LoudnessParams::isCaptureRun()
{
    // The command line is examined on the first call only, and the static keeps that answer for
    // the life of the process.
    static const bool capture = hasCommandLineOption ("--capture") || hasCommandLineOption ("--captureName");
    return capture;
}

double LoudnessParams::getEngineClockMs()
{
    // A capture run measures time in processed audio, so its times do not depend on how fast the
    // machine renders: 96000 samples at 48 kHz read as 2000 ms. The clock then stands still unless
    // advanceProcessedSamples is called.
    if (isCaptureRun())
        return (double) processedSamples.load (std::memory_order_relaxed) / getSampleRate() * msPerSecond;

    // The origin is set by the first call that gets here, which therefore reads close to 0. As a
    // function static it is shared by all instances, so their times can be compared.
    static const std::int64_t originNs = steadyNowNs();
    return (double) (steadyNowNs() - originNs) / 1.0e6;
}

void LoudnessParams::advanceProcessedSamples (std::int64_t numSamples) noexcept
{
    // Relaxed order is enough because the counter stands alone and publishes no other data; the
    // addition itself is still atomic.
    processedSamples.fetch_add (numSamples, std::memory_order_relaxed);
}

double LoudnessParams::updateInteractionClock (int kind, int index)
{
    const double now = getEngineClockMs();
    // The hold is measured in steady time even in a capture run, whose engine clock may run faster
    // or slower. During the hold the time is returned, but no interaction is started or ended.
    if (steadyNowNs() - holdStartNs <= interactionHoldNs)
        return now;

    const int t = (int) now;
    // Either an index of -1 or the kind NONE ends the interaction. The end time becomes the
    // present moment instead of a later one, and the start time is left as it was.
    if (index == -1 || kind == LOUDNESS_INTERACTION_NONE)
    {
        interactionEndMs.store (t, std::memory_order_relaxed);
        interactionKind.store (LOUDNESS_INTERACTION_NONE, std::memory_order_relaxed);
        interactionIndex.store (-1, std::memory_order_relaxed);
        return now;
    }

    // The start moves only when nothing was active or the kind changes, so going from one
    // parameter to another of the same kind continues the interaction. This test needs the
    // previous kind and index and must run before the stores below.
    if (interactionIndex.load (std::memory_order_relaxed) == -1 ||
        kind != interactionKind.load (std::memory_order_relaxed))
        interactionStartMs.store (t, std::memory_order_relaxed);
    interactionKind.store (kind, std::memory_order_relaxed);
    interactionIndex.store (index, std::memory_order_relaxed);
    // Each edit pushes the end further out: at 5000 ms with a duration of 800 the end is 5800, and
    // another edit at 5500 moves it to 6300. The fields are stored one by one, so a reader on
    // another thread must not expect them to change as a set.
    interactionEndMs.store (t + interactionDurationMs.load (std::memory_order_relaxed),
                            std::memory_order_relaxed);
    return now;
}
