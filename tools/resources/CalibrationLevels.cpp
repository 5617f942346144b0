/*
 * Measures a mono calibration signal and prints the results as JSON text. For each weighting,
 * measure() runs the samples through two fresh meter states: measureLoop() plays them as a
 * repeating loop and averages the windowed readings, and measurePass() feeds them once for the
 * integrated level. Sample and true peak come from the first of those single passes, and RMS is
 * computed from the samples directly. The results land in a Levels whose array positions
 * writeDocument() later pairs with its key names, so the index order must stay the same on both
 * sides.
 */
#include "CalibrationLevels.h"

#include "loudness/measurement/Ebur128State.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace calibration_levels
{
namespace
{

/** Readings are taken every 100 ms (the R128 block step, EBU Tech 3341). */
constexpr double stepSeconds = 0.1;
/** The loop plays this long before readings start, so the 3 s short-term window is full. */
constexpr double prerollSeconds = 3.0;
/** Readings below the absolute gate of BS.1770 (a window over a pause) are left out of the means. */
constexpr double absoluteGateLufs = -70.0;

// Both measuring functions create their state with this one set, so it has to cover the windowed,
// integrated and true-peak readouts together.
constexpr int meterMode =
    EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

// Owns one meter state and destroys it on each return path of the measuring functions. Do not copy
// a guard: both copies would destroy the same state.
struct StateGuard
{
    Ebur128State* state = nullptr;
    ~StateGuard() { Ebur128State::destroy (state); }
};

// An amplitude of 0.1 gives -20 dB. Zero gives minus infinity, which measure() later turns into a
// failure.
double amplitudeToDb (double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10 (amplitude) : -std::numeric_limits<double>::infinity();
}

/** Momentary and short-term means over one loop, for one weighting. */
bool measureLoop (
    const std::vector<float>& samples, unsigned rate, int weighting, double& momentary, double& shortTerm)
{
    StateGuard guard { Ebur128State::create (1, rate, meterMode, 0, 0) };
    if (guard.state == nullptr || Ebur128State::setWeighting (guard.state, weighting) != EBUR128_SUCCESS)
        return false;

    const auto length = samples.size();
    // Samples per reading: 2400 at 24 kHz, 9600 at 96 kHz.
    const auto step = static_cast<std::size_t> (std::lround (stepSeconds * rate));
    const auto prerollSteps = static_cast<std::size_t> (std::ceil (prerollSeconds / stepSeconds));
    // Rounded up, so the readings span the whole loop even when it is no multiple of the step:
    // 253440 samples in steps of 2400 are 105.6 steps and give 106 readings.
    const auto measuredSteps = (length + step - 1) / step;

    std::vector<float> block (step);
    std::size_t position = 0;
    double momentarySum = 0, shortTermSum = 0;
    int momentaryCount = 0, shortTermCount = 0;
    for (std::size_t s = 0; s < prerollSteps + measuredSteps; ++s)
    {
        // The position carries over from block to block and wraps at the end, so the meter sees a
        // gapless loop. The modulo needs a non-empty signal, which measure() checks first.
        for (auto& sample : block)
        {
            sample = samples[position];
            position = (position + 1) % length;
        }
        Ebur128State::addFrames (guard.state, block.data(), step);
        // Preroll blocks have been fed to the meter by now; only their readings are skipped.
        if (s < prerollSteps)
            continue;
        double value = 0;
        if (Ebur128State::loudnessMomentary (guard.state, &value) != EBUR128_SUCCESS)
            return false;
        // A rejected reading is left out of the count as well as the sum, so pauses do not pull
        // the mean down. The mean is taken over the dB values, not over energies: -20 and -30
        // average to -25.
        if (std::isfinite (value) && value >= absoluteGateLufs)
            momentarySum += value, ++momentaryCount;
        if (Ebur128State::loudnessShortTerm (guard.state, &value) != EBUR128_SUCCESS)
            return false;
        if (std::isfinite (value) && value >= absoluteGateLufs)
            shortTermSum += value, ++shortTermCount;
    }
    // With no reading above the gate there is no mean; minus infinity makes measure() report
    // failure.
    const double missing = -std::numeric_limits<double>::infinity();
    momentary = momentaryCount > 0 ? momentarySum / momentaryCount : missing;
    shortTerm = shortTermCount > 0 ? shortTermSum / shortTermCount : missing;
    return true;
}

/** Integrated loudness of one pass for one weighting, and (for K-weighting) the pass's peaks. */
bool measurePass (const std::vector<float>& samples,
                  unsigned rate,
                  int weighting,
                  double& integrated,
                  double* samplePeak,
                  double* truePeak)
{
    // A new state, because one used for the loop would still hold the earlier repetitions in its
    // integrated loudness.
    StateGuard guard { Ebur128State::create (1, rate, meterMode, 0, 0) };
    if (guard.state == nullptr || Ebur128State::setWeighting (guard.state, weighting) != EBUR128_SUCCESS)
        return false;
    Ebur128State::addFrames (guard.state, samples.data(), samples.size());
    if (Ebur128State::gatedLoudness (guard.state, &integrated) != EBUR128_SUCCESS)
        return false;
    // Channel 0 is the only channel. A null pointer means the caller does not want that peak, and
    // it then counts as success.
    return (samplePeak == nullptr ||
            Ebur128State::samplePeak (guard.state, 0, samplePeak) == EBUR128_SUCCESS) &&
           (truePeak == nullptr || Ebur128State::truePeak (guard.state, 0, truePeak) == EBUR128_SUCCESS);
}

// Expects a finite value, since the text goes into the JSON unquoted. For example -23.456 becomes
// "-23.46".
void appendLevel (std::string& text, double value)
{
    char number[32];
    // Two decimals, as the document has always been written; -0.00 reads as 0.0.
    const double rounded = std::round (value * 100.0) / 100.0;
    std::snprintf (number, sizeof (number), "%.2f", rounded == 0.0 ? 0.0 : rounded);
    std::string formatted (number);
    // Trailing zeros dropped like a JSON writer would ("-9.50" -> "-9.5", "-20.00" -> "-20.0").
    while (formatted.size() > 1 && formatted.back() == '0' && formatted[formatted.size() - 2] != '.')
        formatted.pop_back();
    text += formatted;
}

} // namespace

bool measure (const std::vector<float>& samples, unsigned sampleRate, Levels& levels)
{
    if (samples.empty())
        return false;
    double samplePeak = 0, truePeak = 0;
    for (int w = 0; w < numWeightings; ++w)
    {
        // The loop index is both the weighting number given to the meter and the column in the
        // result, so the two numberings must agree.
        const auto weight = static_cast<std::size_t> (w);
        const bool first = w == 0;
        if (! measureLoop (samples, sampleRate, w, levels.windowed[0][weight], levels.windowed[1][weight]) ||
            ! measurePass (samples,
                           sampleRate,
                           w,
                           levels.windowed[2][weight],
                           first ? &samplePeak : nullptr,
                           first ? &truePeak : nullptr))
            return false;
    }
    double sumOfSquares = 0;
    for (float s : samples)
        sumOfSquares += static_cast<double> (s) * s;
    // The floor keeps the logarithm finite: silence gives -300 dB here, so it is the peaks and
    // loudness levels that make a silent signal fail.
    levels.rms = 10.0 * std::log10 (std::max (sumOfSquares / static_cast<double> (samples.size()), 1.0e-30));
    levels.peak = amplitudeToDb (samplePeak);
    levels.truePeak = amplitudeToDb (truePeak);

    // A level the document cannot hold as a number (a silent signal) is a failure, not a value.
    bool finite =
        std::isfinite (levels.rms) && std::isfinite (levels.peak) && std::isfinite (levels.truePeak);
    for (const auto& measurement : levels.windowed)
        for (double value : measurement)
            finite = finite && std::isfinite (value);
    return finite;
}

std::string writeDocument (std::vector<Entry> entries)
{
    // In the order of the first index of Levels::windowed; the weighting keys below follow its
    // second index.
    static constexpr std::array<const char*, 3> windowedKeys { "MOMENTARY", "SHORT_TERM", "INTEGRATED" };
    static constexpr std::array<const char*, numWeightings> weightingKeys {
        "K_WEIGHTING", "ECMA_418", "ITU_468", "A_WEIGHTING", "C_WEIGHTING"
    };
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        return a.fileName < b.fileName;
    });

    std::string text = "{\n    \"calibration\": {\n";
    for (std::size_t e = 0; e < entries.size(); ++e)
    {
        const auto& levels = entries[e].levels;
        // The name is inserted without escaping, so it must not contain quotes or backslashes.
        text += "        \"" + entries[e].fileName + "\": {\n";
        for (std::size_t m = 0; m < windowedKeys.size(); ++m)
        {
            text += std::string ("            \"") + windowedKeys[m] + "\": {\n";
            for (std::size_t w = 0; w < weightingKeys.size(); ++w)
            {
                text += std::string ("                \"") + weightingKeys[w] + "\": ";
                appendLevel (text, levels.windowed[m][w]);
                text += w + 1 < weightingKeys.size() ? ",\n" : "\n";
            }
            // The comma is unconditional because PEAK follows the last of these blocks.
            text += "            },\n";
        }
        text += "            \"PEAK\": ";
        appendLevel (text, levels.peak);
        text += ",\n            \"RMS\": ";
        appendLevel (text, levels.rms);
        text += ",\n            \"TRUE_PEAK\": ";
        appendLevel (text, levels.truePeak);
        text += e + 1 < entries.size() ? "\n        },\n" : "\n        }\n";
    }
    text += "    }\n}\n";
    return text;
}

} // namespace calibration_levels
