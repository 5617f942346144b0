/*
 * Does the number work behind the loudness plot: axis ticks and label texts, the eased display
 * range, panel modes and layers, threshold bands, tooltip lines and the conversion of magnitudes
 * to dB. Functions work on their arguments; the one value kept between calls is a constant that
 * getDisplayDbRange finds on first use. Range easing does run across frames, but its state lives
 * in the SmoothedRange passed in, together with the time of the previous step. Panel modes go
 * through the Auto mapping before layers are looked up, because mode 1 has no layers.
 */
#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"

#include "framework/core/dsp/PluginDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace LoudnessVisualizationMathDetail
{
/** Tick steps tried in order; past the last, 60. */
constexpr std::array<float, 12> tickSteps { 0.1f,  0.5f,  1.0f,  2.0f,  3.0f,  6.0f,
                                            12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f };
constexpr float largestTickStep = 60.0f;
/** Label texts are formatted into buffers of this size. */
constexpr int labelBytes = 32;
/** A4 and its MIDI note number. */
constexpr double a4Hz = 440.0;
constexpr int a4Note = 69;

bool isFiniteValue (double v) noexcept
{
    return std::isfinite (v);
}

std::string format (const char* pattern, double value)
{
    char buffer[labelBytes] {};
    // snprintf stops at the buffer size and still terminates the text, so a very large value loses
    // its last characters instead of overrunning.
    std::snprintf (buffer, sizeof (buffer), pattern, value);
    return buffer;
}

std::string format (const char* pattern, int value)
{
    char buffer[labelBytes] {};
    std::snprintf (buffer, sizeof (buffer), pattern, value);
    return buffer;
}

float smoothstep (float x) noexcept
{
    // Expects x within 0 to 1, which getContextFade ensures before calling; 0.25 gives 0.0625 *
    // 2.5 = 0.15625.
    return x * x * (3.0f - 2.0f * x);
}

int nearestNote (double hz) noexcept
{
    // Counts twelve notes per doubling of frequency from A4: 261.63 Hz is 9 notes below, so 60.
    // The frequency must be positive and finite for the logarithm and the rounding to make sense.
    return (int) std::lround (12.0 * std::log2 (hz / a4Hz) + a4Note);
}
} // namespace LoudnessVisualizationMathDetail

namespace LoudnessVisualizationMath
{
using namespace LoudnessVisualizationMathDetail;

int getFftSize (int index) noexcept
{
    constexpr int smallest = 128, largestIndex = 9, fallback = 2048;
    // Index 0 gives 128, 4 gives 2048 and 9 gives 65536. The range test also keeps the shift count
    // valid.
    return index >= 0 && index <= largestIndex ? smallest << index : fallback;
}

int getNumBins (int index) noexcept
{
    // The spectrum of a real signal has N / 2 + 1 distinct bins, both ends included: 2048 gives
    // 1025.
    return getFftSize (index) / 2 + 1;
}

int getLabelRoom (float axisLength, float labelExtent) noexcept
{
    // The negated comparison also catches an extent that is not a number. A non-finite length must
    // not reach the conversion to int.
    if (! (labelExtent > 0.0f) || ! isFiniteValue (axisLength))
        return 1;
    return std::max (1, (int) std::floor (axisLength / labelExtent));
}

float getTickStep (float span, int labels) noexcept
{
    if (! isFiniteValue (span) || span <= 0.0f)
        return tickSteps.front();
    const float room = (float) std::max (1, labels);
    // Steps rise, so the first that fits is the finest the room allows. A span of 60 with room for
    // 10 labels rejects 3 (20 steps) and takes 6 (10 steps).
    for (const float step : tickSteps)
        if (room >= span / step)
            return step;
    return largestTickStep;
}

std::string formatLevelLabel (float value, bool alongX)
{
    // The vertical form pads the number to at least seven characters, so that ordinary levels give
    // texts of equal length.
    return format (alongX ? " %1.02f " : " - %7.02f ", (double) value);
}

std::string formatFrequencyLabel (float hz, bool alongX)
{
    constexpr float kilo = 1000.0f;
    if (hz < kilo)
        return format (alongX ? " %2.0f Hz " : " - %2.0f Hz  ", (double) hz);
    return format (alongX ? " %2.0f kHz " : " - %2.0f kHz  ", (double) (hz / kilo));
}

int getOctave (double hz) noexcept
{
    // The integer division drops the place within the octave: notes 60 and 71 both give 5 - 1 = 4.
    return nearestNote (hz) / 12 - 1;
}

std::string formatMusicalLabel (double hz, bool alongX)
{
    // The letter is fixed, so the text fits only frequencies at a C, which is where the note scale
    // of getFrequencyTicks puts its ticks.
    return format (alongX ? " C%d " : " - C%-2d     ", getOctave (hz));
}

std::vector<FrequencyTick> getFrequencyTicks (int scale, double lowHz, double highHz, int maxTicks)
{
    std::vector<FrequencyTick> ticks;
    // The logarithms below need positive, finite limits; a bad range gives no ticks.
    if (! isFiniteValue (lowHz) || ! isFiniteValue (highHz) || lowHz <= 0.0 || highHz <= lowHz ||
        maxTicks <= 0)
        return ticks;
    // The range is tested again here because a tick converted back from a scale can land just
    // outside it through rounding.
    const auto add = [&] (double hz, bool labelled) {
        if (hz >= lowHz && hz <= highHz && (int) ticks.size() < maxTicks)
            ticks.push_back ({ hz, labelled });
    };
    switch (scale)
    {
        case PluginDsp::FREQUENCY_SCALE_LOG:
        {
            bool first = true;
            // Starts at the power of ten at or below the lower limit. For 20 to 20000 Hz that is
            // 10, whose first mark is skipped; 100 then stays unlabelled as the first power
            // inside, while 1000 and 10000 are labelled.
            for (double decade = std::pow (10.0, std::floor (std::log10 (lowHz))); decade <= highHz;
                 decade *= 10.0)
                for (int m = 1; m <= 9; ++m)
                {
                    const double hz = decade * m;
                    if (hz < lowHz || hz > highHz)
                        continue;
                    // Every power of ten is labelled but the first one inside the range.
                    add (hz, m == 1 && ! first);
                    if (m == 1)
                        first = false;
                }
            break;
        }
        case PluginDsp::FREQUENCY_SCALE_NOTE:
        {
            // Note numbers divisible by 12 are Cs, so this rounds up to the first C in range: 20
            // Hz is about note 15.5, giving 24.
            const int firstC = (int) std::ceil ((12.0 * std::log2 (lowHz / a4Hz) + a4Note) / 12.0) * 12;
            for (int note = firstC;; note += 12)
            {
                const double hz = a4Hz * std::pow (2.0, (note - a4Note) / 12.0);
                // The loop has no condition of its own and ends only here, above the upper limit
                // or once the list is full.
                if (hz > highHz || (int) ticks.size() >= maxTicks)
                    break;
                add (hz, true);
            }
            break;
        }
        case PluginDsp::FREQUENCY_SCALE_MEL:
        {
            constexpr double melStep = 250.0;
            const double lowMel = PluginDsp::toScale (scale, (float) lowHz);
            const double highMel = PluginDsp::toScale (scale, (float) highHz);
            // Walks in equal mel steps and converts each back to hertz, so the ticks are evenly
            // spaced on the mel axis. Even multiples, 500 mel apart, carry labels.
            for (long k = (long) std::ceil (lowMel / melStep); k * melStep <= highMel; ++k)
            {
                if ((int) ticks.size() >= maxTicks)
                    break;
                add (PluginDsp::fromScale (scale, (float) (k * melStep)), k % 2 == 0);
            }
            break;
        }
        default:
        {
            constexpr double tickHz = 1000.0;
            constexpr long labelEvery = 5;
            // Scales without a case of their own get a tick at each whole kilohertz, labelled at
            // multiples of 5 kHz. From 20 Hz the first is 1000.
            for (long k = (long) std::ceil (lowHz / tickHz); k * tickHz <= highHz; ++k)
            {
                if ((int) ticks.size() >= maxTicks)
                    break;
                add (k * tickHz, k % labelEvery == 0);
            }
            break;
        }
    }
    return ticks;
}

float getTickPosition (float value, float low, float high) noexcept
{
    constexpr float slack = 0.0001f;
    const float span = high - low;
    if (! isFiniteValue (span) || span <= 0.0f || ! isFiniteValue (value))
        return -1.0f;
    const float t = (value - low) / span;
    // The slack keeps a tick that rounding pushed just past an end: on -60 to 0 the value 0.003
    // gives 1.00005 and is drawn at 1. The result -1 means the tick is not shown.
    if (t < -slack || t > 1.0f + slack)
        return -1.0f;
    return std::clamp (t, 0.0f, 1.0f);
}

//==============================================================================
ValueRange clampDisplayRange (ValueRange r, bool delta) noexcept
{
    const float lo = delta ? deltaFloor : loudnessFloor;
    const float hi = delta ? deltaCeiling : loudnessCeiling;
    // Ends that are not finite pass through, so stepDisplayRange can still tell a missing end from
    // one at a limit.
    if (isFiniteValue (r.low))
        r.low = std::clamp (r.low, lo, hi);
    if (isFiniteValue (r.high))
        r.high = std::clamp (r.high, lo, hi);
    return r;
}

ValueRange padAutomaticRange (ValueRange r) noexcept
{
    constexpr float minimumSpan = 3.0f, padding = 0.1f;
    const float span = r.high - r.low;
    if (! isFiniteValue (span))
        return r;
    // Spans under 3 grow to exactly 3: -20 to -19 becomes -21 to -18. Wider ones gain a tenth at
    // each end, so a span of 10 becomes 12.
    const float widen = span < minimumSpan ? (minimumSpan - span) / 2.0f : padding * span;
    return { r.low - widen, r.high + widen };
}

// First decides where the axis should go (`target`), then moves what is drawn (`displayed`)
// towards it. With `hold` the target still follows but the drawn range stands still, except on the
// first step.
void stepDisplayRange (
    SmoothedRange& range, bool delta, float newLow, float newHigh, const RangeStep& step) noexcept
{
    auto& d = range.displayed;
    auto& t = range.target;
    if (step.adapt)
    {
        // Keep the target while the new range stays within a tick step and 10 % of it: the axis holds
        // still while the programme moves a little.
        const float e = getTickStep (t.high - t.low, step.labelRoom);
        // For a target of -40 to 0 and room for 10 labels, e is 6 and m is 4. A new low of -43 or
        // -35 keeps -40; -45 exceeds the 10 % and -33 the tick step, so either replaces it.
        const float m = 0.1f * (t.high - t.low);
        const bool keepLow =
            isFiniteValue (t.low) && std::abs (newLow - t.low) <= e && ! (newLow < t.low - m);
        const bool keepHigh =
            isFiniteValue (t.high) && std::abs (newHigh - t.high) <= e && ! (newHigh > t.high + m);
        if (! keepLow)
            t.low = newLow;
        if (! keepHigh)
            t.high = newHigh;
        t.high = std::max (t.low, t.high);
    }
    // A non-finite or hugely negative last time means no step was made yet; the range then jumps
    // to the target instead of easing in from an arbitrary start.
    const bool never = ! isFiniteValue (step.lastMs) || step.lastMs < -1.0e299;
    if (never)
        d = t;
    else if (! step.hold)
    {
        // The share of the distance kept is exp (-dt / T), so the easing follows elapsed time and
        // not the frame rate: two 10 ms steps towards a fixed target equal one of 20 ms.
        const double dt = (step.nowMs - step.lastMs) / 1000.0;
        const float fast = (float) std::exp (-dt / fastSeconds);
        const float slow = (float) std::exp (-dt / slowSeconds);
        // Widening is fast, narrowing slow.
        const auto towards = [] (float from, float to, float keep) { return to + (from - to) * keep; };
        const float lo = towards (d.low, t.low, d.low > t.low ? fast : slow);
        const float hi = towards (d.high, t.high, d.high < t.high ? fast : slow);
        // A non-finite result comes from a non-finite end or target. A finite displayed end then
        // stays put; otherwise the end jumps to the target, since easing from infinity would never
        // arrive.
        if (isFiniteValue (lo))
            d.low = lo;
        else if (! isFiniteValue (d.low))
            d.low = t.low;
        if (isFiniteValue (hi))
            d.high = hi;
        else if (! isFiniteValue (d.high))
            d.high = t.high;
        // The ends ease at different speeds and could cross, so low is held at or below high.
        d.low = std::min (d.low, d.high);
    }
    d = clampDisplayRange (d, delta);
    t = clampDisplayRange (t, delta);
    if (! step.adapt)
    {
        // Without adapting, this replaces whatever the easing above produced. Setting the target
        // too means that later adapting starts from this range.
        t = clampDisplayRange ({ std::min (newLow, newHigh), newHigh }, delta);
        d = t;
    }
}

//==============================================================================
PanelModes mapAutoModes (PanelModes m) noexcept
{
    constexpr int autoMode = 1;
    // By getPanelLayers, Auto source then draws the output with the source, Auto target draws only
    // itself, and Auto output is hidden.
    if (m.source == autoMode)
        m.source = 4;
    if (m.target == autoMode)
        m.target = 2;
    if (m.output == autoMode)
        m.output = 0;
    return m;
}

std::array<unsigned, 4> getPanelRows (PanelModes raw, bool contour) noexcept
{
    // A panel shows the rows it draws as layers, in its mode after the "Auto" mapping.
    const auto mapped = mapAutoModes (raw);
    // Sets one bit per measurement type drawn. Source in mode 4 draws types 3 and 0, giving 8 + 1
    // = 9; with the contour, type 2 joins and makes 13.
    const auto rowsOf = [contour] (int panel, int mode) {
        unsigned bits = 0;
        for (const int layer : getPanelLayers (panel, mode, contour))
            if (layer >= 0)
                bits |= 1u << layer;
        return bits;
    };
    std::array<unsigned, 4> rows {
        rowsOf (0, mapped.source), 0, rowsOf (2, mapped.target), rowsOf (3, mapped.output)
    };
    // Normal has no panel of its own, so its row collects what the three panels draw.
    rows[1] = rows[0] | rows[2] | rows[3];
    return rows;
}

int countPanels (PanelModes m) noexcept
{
    return (m.source != 0 ? 1 : 0) + (m.target != 0 ? 1 : 0) + (m.output >= 2 ? 1 : 0);
}

std::array<int, 3> getPanelLayers (int panelType, int mode, bool contour) noexcept
{
    constexpr int source = 0, target = 2, output = 3;
    std::array<int, 3> layers { -1, -1, -1 };
    if (mode < 2 || mode > 4 || (panelType != source && panelType != target && panelType != output))
        return layers;
    // The two other types, in the order of modes 3 and 4.
    const std::array<int, 2> others = panelType == source   ? std::array<int, 2> { target, output }
                                      : panelType == target ? std::array<int, 2> { source, output }
                                                            : std::array<int, 2> { source, target };
    int n = 0;
    // The mode test comes first because modes below 3 would index `others` with a negative number.
    // The result keeps the contour from adding the target a second time.
    const bool drawsTarget = panelType == target || (mode >= 3 && others[(size_t) (mode - 3)] == target);
    if (contour && panelType != target && ! drawsTarget)
        layers[(size_t) n++] = target;
    if (mode >= 3)
        layers[(size_t) n++] = others[(size_t) (mode - 3)];
    // The panel's own type comes last. At most the contour's target and one other type precede it,
    // so three entries suffice.
    layers[(size_t) n] = panelType;
    return layers;
}

Box splitBox (Box box, int index, int count, bool rows) noexcept
{
    if (! box.hasArea())
        return box;
    // Limiting count and index avoids a division by zero and keeps the part inside the box; an
    // index past the end gives the last part.
    count = std::max (1, count);
    index = std::clamp (index, 0, count - 1);
    if (rows)
    {
        const float part = box.h / (float) count;
        return { box.x, box.y + part * (float) index, box.w, part };
    }
    const float part = box.w / (float) count;
    return { box.x + part * (float) index, box.y, part, box.h };
}

//==============================================================================
float getContextFade (int kind,
                      int id,
                      double startMs,
                      double expiryMs,
                      double durationMs,
                      double nowMs,
                      bool& expired) noexcept
{
    constexpr double fadeInMs = 100.0, fadeOutStartMs = 2600.0, fadeOutMs = 400.0;
    // Set before the other tests, so the caller learns of the expiry whatever the kind or id.
    expired = nowMs >= expiryMs;
    if (expired || kind != 1 || id == -1)
        return 0.0f;
    const float in =
        std::min (1.0f, smoothstep ((float) std::clamp ((nowMs - startMs) / fadeInMs, 0.0, 1.0)));
    // Elapsed time is counted back from the expiry, so moving the expiry later also delays the
    // fade-out. With a duration of 3000 and 200 ms left, 2800 have passed, g is 0.5 and half the
    // opacity remains.
    const float g = (float) ((durationMs - (expiryMs - nowMs) - fadeOutStartMs) / fadeOutMs);
    const float out = g < 0.0f ? 1.0f : g > 1.0f ? 0.0f : 1.0f - smoothstep (g);
    return in * out;
}

BandPlacement placeBand (Box panel, ValueRange axis, float a, float b, int clampMode, bool alongX) noexcept
{
    constexpr float minimumThickness = 2.0f;
    BandPlacement p;
    const float span = axis.high - axis.low;
    // Every value must be finite and the axis must rise; otherwise the placement is returned
    // without `drawn` set.
    if (! panel.hasArea() || ! isFiniteValue (axis.low) || ! isFiniteValue (axis.high) || ! (span > 0.0f) ||
        ! isFiniteValue (a) || ! isFiniteValue (b))
        return p;
    p.low = std::min (a, b);
    p.high = std::max (a, b);
    // Applied after sorting: mode 1 stretches the band to the axis's low end, mode 2 to its high
    // end, each replacing the value on that side.
    if (clampMode == 1)
        p.low = axis.low;
    else if (clampMode == 2)
        p.high = axis.high;
    const float tLow = (p.low - axis.low) / span;
    const float tHigh = (p.high - axis.low) / span;
    if (alongX)
    {
        p.band = {
            panel.x + tLow * panel.w, panel.y, std::max (minimumThickness, (tHigh - tLow) * panel.w), panel.h
        };
        p.thickness = p.band.w;
        p.panelThickness = panel.w;
    }
    else
    {
        p.band = {
            panel.x, panel.y + tLow * panel.h, panel.w, std::max (minimumThickness, (tHigh - tLow) * panel.h)
        };
        p.thickness = p.band.h;
        p.panelThickness = panel.h;
    }
    p.drawn = true;
    return p;
}

float getFillWeight (float thickness, float panelThickness) noexcept
{
    // A panel thickness of 1 or less is not divided by, and the thickness itself serves as the
    // share. A band over a quarter of the panel weighs 0.75 * 0.75 = 0.5625; a full one weighs 0.
    const float r = panelThickness > 1.0f ? thickness / panelThickness : thickness;
    if (r < 0.0f)
        return 1.0f;
    if (r > 1.0f)
        return 0.0f;
    return (1.0f - r) * (1.0f - r);
}

std::vector<std::string> getBandTooltip (
    const std::string& label, const std::string& unit, float low, float high, int clampMode, int kind)
{
    // The unit is appended directly, so any space before it must be part of `unit`.
    const auto value = [&unit] (float v) { return format ("%.2f", (double) v) + unit; };
    std::vector<std::string> lines;
    if (clampMode == 1 || clampMode == 2)
    {
        // A band stretched to one end of the axis has only one real threshold, the opposite end,
        // so only that is printed.
        lines.push_back (label + value (clampMode == 1 ? high : low));
        return lines;
    }
    lines.push_back (label + value (low) + " to " + value (high) + " (range: " + value (high - low) + ")");
    constexpr int targetRangeKind = 4;
    // Only this kind gets a second line: -26 to -20 adds an average of -23.
    if (kind == targetRangeKind)
        lines.push_back ("target average: " + value ((low + high) / 2.0f));
    return lines;
}

const char* getThresholdKindLabel (int kind) noexcept
{
    // Each text ends in a colon and a space because getBandTooltip puts the value straight after
    // its label. The literals live for the whole run, so the pointer stays valid.
    switch (kind)
    {
        case 3:
            return "source range: ";
        case 4:
        case 5:
            return "target range: ";
        case 6:
            return "distribution range: ";
        case 7:
            return "distribution loudness range: ";
        case 8:
            return "source percentiles: ";
        case 9:
            return "guard band: ";
        case 10:
            return "low-level threshold: ";
        case 11:
            return "sidechain threshold: ";
        case 12:
            return "limiter threshold: ";
        case 13:
            return "limiter ceiling: ";
        default:
            return "threshold: ";
    }
}

//==============================================================================
std::array<float, 2> placeLabelBox (int mode,
                                    float x,
                                    float y,
                                    float width,
                                    float height,
                                    float anchorWidth,
                                    float anchorHeight,
                                    float fontHeight) noexcept
{
    constexpr float belowFont = 6.0f, aboveTooltip = 10.0f, infoRows = 2.5f;
    switch (mode)
    {
        case 0:
            return { x, y + height };
        case 1:
            // Puts the middle of the width half an anchor width before x: x 200, width 60 and
            // anchor 40 give 150, so the middle is at 180.
            return { x - (width + anchorWidth) / 2.0f, y + height };
        case 2:
            return { x - width / 2.0f, y + height };
        case 3:
            return { x - width, y - height };
        case 4:
            return { x, y - height / 2.0f };
        case 5:
            return { x - (width + anchorWidth) / 2.0f, y + (anchorHeight - height) / 2.0f };
        case 6:
            return { x - width, y + fontHeight / 2.0f + belowFont };
        case 8:
            return { x - (width + anchorWidth) / 2.0f, y + infoRows * height };
        case 9:
            return { x - width, y };
        case 10:
            return { x - width / 2.0f, y - aboveTooltip };
        // Mode 7 also lands here and keeps the given point.
        default:
            return { x, y };
    }
}

std::string getNoteName (double hz)
{
    static constexpr std::array<const char*, 12> names { "C",  "Db", "D",  "Eb", "E",  "F",
                                                         "Gb", "G",  "Ab", "A",  "Bb", "B" };
    if (! isFiniteValue (hz) || hz <= 0.0)
        return {};
    const int note = nearestNote (hz);
    // Octaves below the MIDI range keep their note name with a floored octave.
    const int index = ((note % 12) + 12) % 12;
    const int octave = (int) std::floor (note / 12.0) - 1;
    return std::string (names[(size_t) index]) + std::to_string (octave);
}

std::string formatBucketEdges (double lowHz, double highHz)
{
    constexpr double kilo = 1000.0;
    constexpr int moreDecimals = 7;
    // The lower edge alone picks the unit, so both edges share it.
    const bool inKilo = lowHz >= kilo;
    const double scale = inKilo ? kilo : 1.0;
    const int first = inKilo ? 1 : 0;
    std::string low, high;
    // Adds decimals until the two texts differ: 1000 and 1020 Hz are both 1.0 at first, then give
    // [1.00, 1.02] kHz. Equal edges run through all attempts and stay equal.
    for (int decimals = first; decimals <= first + moreDecimals; ++decimals)
    {
        char a[labelBytes] {}, b[labelBytes] {};
        std::snprintf (a, sizeof (a), "%.*f", decimals, lowHz / scale);
        std::snprintf (b, sizeof (b), "%.*f", decimals, highHz / scale);
        low = a;
        high = b;
        if (low != high)
            break;
    }
    return "[" + low + ", " + high + "]" + (inKilo ? " kHz" : " Hz");
}

int getBucketCount (float extent, float bucketSize) noexcept
{
    if (! (bucketSize > 0.0f) || ! isFiniteValue (extent))
        return 1;
    // A partly filled bucket counts as one: 100 / 30 gives 4. The absolute value accepts a
    // negative extent.
    return std::max (1, (int) std::ceil (std::abs (extent / bucketSize)));
}

float toDisplayDb (float magnitude) noexcept
{
    constexpr float floorDb = -160.0f;
    if (! isFiniteValue (magnitude) || magnitude <= 0.0f)
        return negativeInfinity;
    const float db = 20.0f * std::log10 (magnitude);
    // Everything under the floor, a magnitude of about 1e-8, becomes the same negative infinity as
    // zero, so callers test for one value only.
    return db < floorDb ? negativeInfinity : db;
}

ValueRange getDisplayDbRange (const float* values, int count, float divisor) noexcept
{
    // The smallest magnitude toDisplayDb keeps (above its floor), found once over the positive floats'
    // bit patterns, which order as their values do.
    static const float smallestKept = [] {
        std::uint32_t low = 1, high = 0x7f7fffffu; // toDisplayDb (low) is -inf, toDisplayDb (high) finite
        const auto at = [] (std::uint32_t bits) {
            float f;
            std::memcpy (&f, &bits, sizeof (f));
            return f;
        };
        // Halves the gap while low stays below the floor and high above it, ending when the two
        // are neighbouring floats. This relies on toDisplayDb never falling as the magnitude
        // grows.
        while (high - low > 1)
        {
            const auto middle = low + (high - low) / 2;
            (std::isfinite (toDisplayDb (at (middle))) ? high : low) = middle;
        }
        return at (high);
    }();
    float lowest = positiveInfinity, highest = negativeInfinity;
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        // Comparing magnitudes instead of decibels leaves just two logarithms for the whole array.
        // A zero divisor gives infinity or not a number, which the test below drops along with
        // negative values.
        const float q = values[i] / divisor;
        // Not a number and infinity fail one of the two comparisons.
        if (q >= smallestKept && q <= std::numeric_limits<float>::max())
        {
            lowest = std::min (lowest, q);
            highest = std::max (highest, q);
            any = true;
        }
    }
    // The reversed infinite range marks "nothing found" and leaves another range unchanged when
    // merged by min and max.
    if (! any)
        return { positiveInfinity, negativeInfinity };
    return { toDisplayDb (lowest), toDisplayDb (highest) };
}
} // namespace LoudnessVisualizationMath
