#pragma once

/** Contour types and the response tables every curve is read from.

    Nine curves by which the effect judges how loud each frequency sounds: three families of
    equal-loudness contours that depend on the listening level (ISO 226:2003, ISO 226:2023 and our
    Fletcher-Munson model, eleven rows from 20 to 120 phon) and five level-independent weightings,
    plus a flat "none". Every curve is sampled on one logarithmic axis of 512 frequencies from 20 Hz
    to 20 kHz. The tables are generated at build time (tools/contour) from LoudnessContourModel and
    compiled in; this header reads them.

    A row of a phon contour is the negative of the equal-loudness contour relative to 1 kHz (the SPL
    of equal loudness minus the loudness level, negated): about 0 dB at 1 kHz and strongly negative at
    the low end for low levels. A weighting's curve is its response in dB relative to 1 kHz.

    Threads: everything here is constant data and pure functions, callable from any thread,
    including the audio thread.
*/

#include <utility>

/** The contour types, by their stored value. */
enum LoudnessContourType : int
{
    LOUDNESS_CONTOUR_NONE = 0,
    LOUDNESS_CONTOUR_K_WEIGHTING = 1,
    LOUDNESS_CONTOUR_ECMA418 = 2,
    LOUDNESS_CONTOUR_ISO226_2003 = 3,
    LOUDNESS_CONTOUR_ISO226_2023 = 4,
    LOUDNESS_CONTOUR_FLETCHER_MUNSON = 5,
    LOUDNESS_CONTOUR_ITU468 = 6,
    LOUDNESS_CONTOUR_A_WEIGHTING = 7,
    LOUDNESS_CONTOUR_C_WEIGHTING = 8,
    LOUDNESS_CONTOUR_COUNT = 9
};

/** Points of the frequency axis: 20 x 1000^(i / 511) Hz for i = 0 .. 511. */
inline constexpr int numContourFrequencies = 512;
/** Loudness levels of the phon contours: 20, 30, ... 120 phon. */
inline constexpr int numContourLevels = 11;
inline constexpr float contourLowestPhon = 20.0f;
inline constexpr float contourPhonStep = 10.0f;
inline constexpr float contourLowestFrequencyHz = 20.0f;
inline constexpr float contourHighestFrequencyHz = 20000.0f;

/** The 512 axis frequencies in Hz (float32). [any] */
const float* contourFrequencyAxis() noexcept;
/** The 11 loudness levels in phon. [any] */
const float* contourPhonAxis() noexcept;

/** Stable name ("none", "k-weighting", "ecma418", "iso226-2003", "iso226-2023", "fletcher-munson",
    "itu468", "a-weighting", "c-weighting"); any value outside 1 .. 8 gives "none". [any] */
const char* contourTypeName (int type) noexcept;

/** Parses a name: blanks at both ends are ignored, case is ignored and "_" reads as "-". Besides the
    nine names, "flat" and "off" give 0 and "ecma" and "ecma-418" give 2. On false `out` is left
    unchanged. [any, not audio: may allocate] */
bool parseContourType (const char* text, int& out);

/** True for the phon contours 3, 4 and 5 (eleven rows each). [any] */
constexpr bool isPhonContour (int type) noexcept
{
    return type == LOUDNESS_CONTOUR_ISO226_2003 || type == LOUDNESS_CONTOUR_ISO226_2023 ||
           type == LOUDNESS_CONTOUR_FLETCHER_MUNSON;
}

/** Values per table: 512 for a weighting, 11 rows of 512 for a phon contour. [any] */
constexpr int contourTableSize (int type) noexcept
{
    return isPhonContour (type) ? numContourLevels * numContourFrequencies : numContourFrequencies;
}

/** The first value of a type's table (row 0 for the phon contours). `alternate` selects the second
    stored variant, which this product keeps flat (0 dB): nothing reads it. Any type outside 0 .. 8
    gives the flat table. [any] */
const float* contourResponseTable (int type, bool alternate) noexcept;

/** The segment [axis[i], axis[i + 1]] to interpolate at x on an ascending axis of `count` values
    (count >= 2): 0 at or below the first value, count - 2 above the last. [any] */
int findContourSegment (const float* axis, int count, float x) noexcept;

/** Reads a curve of 512 values at a frequency (clamped to 20 .. 20000 Hz), linearly in the natural
    logarithm of frequency: (value in dB, fraction within the segment). [any] */
std::pair<float, float> interpolateContourFrequency (const float* curve, float frequencyHz) noexcept;

/** Reads `table` (laid out as contourResponseTable gives it) at a frequency and, for a phon contour,
    a level (clamped to 20 .. 120 phon, linear between rows): (value in dB, fraction). The fraction is
    the level fraction for a phon contour, the frequency fraction otherwise. [any] */
std::pair<float, float>
interpolateContourTable (int type, const float* table, float frequencyHz, float phon) noexcept;

/** interpolateContourTable of contourResponseTable (type, alternate). [any] */
std::pair<float, float>
interpolateContourResponse (int type, bool alternate, float frequencyHz, float phon) noexcept;

/** 10^(value / 20) of interpolateContourResponse. [any] */
float contourResponseGain (int type, bool alternate, float frequencyHz, float phon) noexcept;

/** The nearest of the eight standard rates 22050, 32000, 44100, 48000, 88200, 96000, 176400 and
    192000 Hz (indices 0 .. 7); on equal distance the lower rate; a rate that is not a number gives 0.
    [any] */
int nearestStandardRateIndex (double sampleRate) noexcept;
