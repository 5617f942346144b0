#pragma once

/** The visualisation's arithmetic without drawing: spectrum sizes, axis tick steps and labels, frequency
    ticks on the four scales, display-range smoothing, the panel layout's modes, threshold bands (their
    placement, strength and tooltip texts), label-box placement and note names. All free of GL, of the
    engine and of components, so a test checks them by table. Every function is allocation-free unless it
    returns a string or a list. [any] */

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace LoudnessVisualizationMath
{
constexpr float positiveInfinity = std::numeric_limits<float>::infinity();
constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

/** A (low, high) pair of floats. */
struct ValueRange
{
    float low = negativeInfinity;
    float high = positiveInfinity;
};

/** An (x, y, width, height) rectangle of floats. */
struct Box
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    [[nodiscard]] bool hasArea() const noexcept { return w > 0.0f && h > 0.0f; }
};

//==============================================================================
// Spectrum sizes.

/** The FFT size of the "fftWindowSize" choice: 128 << index for 0 .. 9, else 2048. */
[[nodiscard]] int getFftSize (int fftWindowSizeIndex) noexcept;
/** Bins of that FFT: size / 2 + 1 (1025 for a choice out of range). */
[[nodiscard]] int getNumBins (int fftWindowSizeIndex) noexcept;

//==============================================================================
// Axis ticks and labels.

/** How many labels fit along an axis: floor(axis length / label extent), at least 1 (1 also for an
    extent that is not positive). */
[[nodiscard]] int getLabelRoom (float axisLength, float labelExtent) noexcept;
/** The tick step for `span` with room for `labels`: the first of 0.1, 0.5, 1, 2, 3, 6, 12, 18, 24, 30,
    36, 48 with labels >= span / step, else 60. A span that is not finite or not positive gives 0.1. */
[[nodiscard]] float getTickStep (float span, int labels) noexcept;

/** Label of a level tick: " %1.02f " across an x axis, " - %7.02f " beside a y axis. */
[[nodiscard]] std::string formatLevelLabel (float value, bool alongX);
/** Label of a frequency tick: " %2.0f Hz " / " %2.0f kHz " along x, " - %2.0f Hz  " / " - %2.0f kHz  "
    along y (kHz from 1000 Hz on). */
[[nodiscard]] std::string formatFrequencyLabel (float hz, bool alongX);
/** Octave of the C nearest below a frequency's nearest note: round(12 log2(f / 440) + 69) / 12 - 1
    (integer division). */
[[nodiscard]] int getOctave (double hz) noexcept;
/** Label of a C on the musical scale: " C%d " along x, " - C%-2d     " along y. */
[[nodiscard]] std::string formatMusicalLabel (double hz, bool alongX);

/** One tick of a frequency axis. */
struct FrequencyTick
{
    double hz = 0.0;
    bool labelled = false;
};
/** The ticks of a frequency axis from lowHz to highHz on "fftScaleTypeV2" `scale`: 0 linear, a tick every
    1000 Hz labelled every 5000 Hz; 1 logarithmic, 1 .. 9 times each power of ten, labelled at each power
    of ten but the first; 2 musical, every C (labelled); 3 mel, every 250 mel, every second labelled.
    Nothing for a range that is not finite, not positive or reversed. At most `maxTicks` ticks. */
[[nodiscard]] std::vector<FrequencyTick>
getFrequencyTicks (int scale, double lowHz, double highHz, int maxTicks = 4096);

/** Position of a tick on an axis: (value - low) / (high - low), clamped to 0 .. 1; negative when it lies
    outside -0.0001 .. 1.0001 or the range is empty. */
[[nodiscard]] float getTickPosition (float value, float low, float high) noexcept;

//==============================================================================
// Display ranges.

/** A displayed range and the range it moves toward. */
struct SmoothedRange
{
    ValueRange displayed;
    ValueRange target;
};

/** What all the range steps of one frame share. */
struct RangeStep
{
    bool adapt = false;       ///< keep the target unless the new range moved by a tick step or 10 %
    bool hold = false;        ///< the displayed range does not move this frame
    double nowMs = 0.0;       ///< visualisation clock
    double lastMs = -1.0e300; ///< the previous step (not finite or below -1e299: never)
    int labelRoom = 1;        ///< labels along the axis (for the tick step of the adapt rule)
};

/** Loudness panels are clamped to -160 .. 40, delta panels to -70 .. 70. */
constexpr float loudnessFloor = -160.0f, loudnessCeiling = 40.0f;
constexpr float deltaFloor = -70.0f, deltaCeiling = 70.0f;
/** Widening moves with a 30 ms time constant, narrowing with 300 ms. */
constexpr double fastSeconds = 0.03, slowSeconds = 0.3;

/** One smoothing step of `range` toward (newLow, newHigh) (see the rules in the implementation). */
void stepDisplayRange (
    SmoothedRange& range, bool delta, float newLow, float newHigh, const RangeStep& step) noexcept;
/** (low, high) clamped to the bounds of a delta or loudness panel; non-finite ends are kept. */
[[nodiscard]] ValueRange clampDisplayRange (ValueRange r, bool delta) noexcept;
/** The automatic level range of a row padded for display: a span below 3 widened to 3, else 10 % each
    side; a span that is not finite comes back as it is. */
[[nodiscard]] ValueRange padAutomaticRange (ValueRange r) noexcept;

//==============================================================================
// Panel layout.

/** Panel modes: 0 "None", 1 "Auto", 2 the panel alone, 3 and 4 the panel over one of the other two. */
struct PanelModes
{
    int source = 0, target = 0, output = 0;
};
/** "Auto" mapped: source 4, target 2, output 0. */
[[nodiscard]] PanelModes mapAutoModes (PanelModes modes) noexcept;
/** The rows (bit 1 << row: 0 Source, 2 Target, 3 Output) each panel shows, by row of the panel (Normal:
    every row a panel shows): the layers it draws (getPanelLayers) in its mode after the "Auto" mapping
    of the modes given. So source 2 {0}, 3 {0, 2}, 1 or 4 {0, 3}; target 1 or 2 {2}, 3 {2, 0}, 4 {2, 3};
    output 2 {3}, 3 {3, 0}, 4 {3, 2}; with `contour` (the contour shown on a spectral raster) every panel
    that shows a row also shows the target row. */
[[nodiscard]] std::array<unsigned, 4> getPanelRows (PanelModes raw, bool contour) noexcept;
/** Panels of mapped modes: (source not 0) + (target not 0) + (output 2 or more). */
[[nodiscard]] int countPanels (PanelModes mapped) noexcept;
/** The measurement types (0 Source, 2 Target, 3 Output) a panel draws, bottom layer first: panel
    `panelType` (0, 2 or 3) in mode 2, 3 or 4; with `contour` the source and output panels draw Target
    first unless their mode does already. At most three entries; -1 ends the list. */
[[nodiscard]] std::array<int, 3> getPanelLayers (int panelType, int mode, bool contour) noexcept;
/** The index-th of count equal parts of `box`: rows when `rows`, else columns; count below 1 counts as 1,
    the index is clamped. A box without area comes back unchanged. */
[[nodiscard]] Box splitBox (Box box, int index, int count, bool rows) noexcept;

//==============================================================================
// Threshold bands.

/** The parameter-context record's fade at `nowMs`: fades in over 100 ms after `startMs` and out from
    2600 ms to 3000 ms of `durationMs` before `expiryMs`. `expired` is set when now >= expiry; the fade
    is 0 then, and for any kind other than 1 or an id of -1. */
[[nodiscard]] float getContextFade (int kind,
                                    int id,
                                    double startMs,
                                    double expiryMs,
                                    double durationMs,
                                    double nowMs,
                                    bool& expired) noexcept;

/** A band placed in a panel. */
struct BandPlacement
{
    bool drawn = false; ///< false: nothing to draw (empty panel, empty or non-finite range)
    float low = 0.0f;   ///< sorted and clamped values
    float high = 0.0f;
    Box band; ///< the band's rectangle, at least 2 pixels thick
    float thickness = 0.0f, panelThickness = 0.0f;
};
/** Sorts (a, b), applies clamp mode 1 (low := axis low) or 2 (high := axis high), maps them into `panel`
    along x when `alongX`, else along y. */
[[nodiscard]] BandPlacement
placeBand (Box panel, ValueRange axis, float a, float b, int clampMode, bool alongX) noexcept;
/** Fill weight (1 - r)^2 of a band's thickness ratio r (1 below 0, 0 above 1). */
[[nodiscard]] float getFillWeight (float thickness, float panelThickness) noexcept;

/** A band's tooltip lines: one-sided (clamp mode 1 or 2): label + value + unit with two decimals;
    two-sided: label + low + unit + " to " + high + unit + " (range: " + span + unit + ")", and a target
    range (kind 4, clamp mode 0) adds "target average: " + middle + unit. */
[[nodiscard]] std::vector<std::string> getBandTooltip (
    const std::string& label, const std::string& unit, float low, float high, int clampMode, int kind);
/** The default label of a threshold kind ("source range: " .. "limiter ceiling: ", else "threshold: "). */
[[nodiscard]] const char* getThresholdKindLabel (int kind) noexcept;

//==============================================================================
// Label boxes, notes and bucket labels.

/** Where placement mode `mode` (0 .. 10) puts a box of width x height for the point (x, y), an anchor of
    anchorWidth x anchorHeight and the font height. Unknown modes place at (x, y). */
[[nodiscard]] std::array<float, 2> placeLabelBox (int mode,
                                                  float x,
                                                  float y,
                                                  float width,
                                                  float height,
                                                  float anchorWidth,
                                                  float anchorHeight,
                                                  float fontHeight) noexcept;
/** The note nearest to a frequency: "C", "Db", .. "B" and the octave ("A4" for 440 Hz); empty for a
    frequency that is not positive and finite. */
[[nodiscard]] std::string getNoteName (double hz);
/** A bucket's frequency edges: "[low, high] Hz", or in kHz from 1000 Hz on; decimals start at 0 (1 in
    kHz) and grow, at most 7 more, until the two edges print differently. */
[[nodiscard]] std::string formatBucketEdges (double lowHz, double highHz);
/** Bucket count of an extent: |extent / bucketSize| rounded up, at least 1 (1 for a bucket size that is
    not positive or an extent that is not finite). */
[[nodiscard]] int getBucketCount (float extent, float bucketSize) noexcept;
/** A linear magnitude in dB (20 log10); below -160 dB, zero, negative or not finite: negative infinity. */
[[nodiscard]] float toDisplayDb (float magnitude) noexcept;
/** The range of toDisplayDb (values[i] / divisor) over the values whose conversion is finite: {+inf, -inf}
    when none is. The conversion never decreases as its argument grows, so this is the conversion of the
    smallest and the largest such quotient: two logarithms for a spectrum instead of one per bin. */
[[nodiscard]] ValueRange getDisplayDbRange (const float* values, int count, float divisor) noexcept;
} // namespace LoudnessVisualizationMath
