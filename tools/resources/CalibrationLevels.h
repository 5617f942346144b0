#pragma once

// Measures the levels the calibration document stores for a calibration signal, with the product's
// R128 meter state (Ebur128State, compiled into the resource generator directly: the generator runs
// before any library of the product exists).
//
// What each level is, for a mono signal played as a loop:
// - MOMENTARY / SHORT_TERM (per weighting): the mean, in LUFS, of the momentary (400 ms) or short-term
//   (3 s) readings taken every 100 ms over one loop, after 3 s of the loop have filled the windows,
//   leaving out readings below the absolute gate of -70 LUFS (windows over a pause);
// - INTEGRATED (per weighting): the gated integrated loudness of one pass of the signal (BS.1770);
// - RMS: 20 log10 of the RMS of one pass (dBFS; a full-scale sine reads -3.01);
// - PEAK / TRUE_PEAK: the largest sample and true peak of one pass in dBFS.
// The engine tests read the shipped signals with the product's meter (LoudnessMeter) the same way and
// compare with the document.

#include <array>
#include <string>
#include <vector>

namespace calibration_levels
{

inline constexpr int numWeightings = 5;

struct Levels
{
    /** [measurement: momentary, short-term, integrated][weighting: K, ECMA-418, ITU-R 468, A, C] */
    std::array<std::array<double, numWeightings>, 3> windowed {};
    double rms = 0, peak = 0, truePeak = 0;
};

/** The levels of `samples` (one loop of a mono signal) at `sampleRate`; false when the meter state cannot
    be created or a readout fails. */
bool measure (const std::vector<float>& samples, unsigned sampleRate, Levels& levels);

/** One signal's entry of the calibration document: its file name and levels. */
struct Entry
{
    std::string fileName;
    Levels levels;
};

/** The calibration document text ({"calibration": {file name: levels, ...}}, levels rounded to 0.01 dB,
    four-space indents, LF line ends), entries sorted by file name. */
std::string writeDocument (std::vector<Entry> entries);

} // namespace calibration_levels
