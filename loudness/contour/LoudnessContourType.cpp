/*
 * Holds the axes that the response tables are sampled on, turns contour types into names and back,
 * and reads a table between its points. For a phon contour, interpolateContourTable picks two
 * level rows and blends the values that interpolateContourFrequency finds within each; a weighting
 * goes straight to the latter. Both find their segment through findContourSegment. The axes are
 * built on first use and stay constant, so the functions share no changing state.
 */
#include "loudness/contour/LoudnessContourType.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

namespace
{
// The index is the stored type value, so the order must follow LoudnessContourType. Parsing
// lower-cases its input first, so these names must stay in lower case.
constexpr std::array<const char*, LOUDNESS_CONTOUR_COUNT> contourNames {
    "none",   "k-weighting", "ecma418",    "iso226-2003", "iso226-2023", "fletcher-munson",
    "itu468", "a-weighting", "c-weighting"
};

constexpr std::array<double, 8> standardRatesHz { 22050.0, 32000.0, 44100.0,  48000.0,
                                                  88200.0, 96000.0, 176400.0, 192000.0 };

struct Axes
{
    std::array<float, numContourFrequencies> frequencies {};
    std::array<float, numContourLevels> levels {};

    Axes()
    {
        // Equal ratios from 20 Hz to 20 kHz: three decades over 511 steps.
        for (int i = 0; i < numContourFrequencies; ++i)
            frequencies[(std::size_t) i] =
                (float) (contourLowestFrequencyHz *
                         std::pow (1000.0, (double) i / (numContourFrequencies - 1)));
        // Set outright so that the last point equals the upper clamp limit exactly, however the
        // power above rounds.
        frequencies.back() = contourHighestFrequencyHz;
        for (int r = 0; r < numContourLevels; ++r)
            levels[(std::size_t) r] = contourLowestPhon + contourPhonStep * (float) r;
    }
};

const Axes& axes() noexcept
{
    // The language runs this initialisation once even when several threads arrive together.
    static const Axes instance;
    return instance;
}
} // namespace

const float* contourFrequencyAxis() noexcept
{
    return axes().frequencies.data();
}

const float* contourPhonAxis() noexcept
{
    return axes().levels.data();
}

const char* contourTypeName (int type) noexcept
{
    return (type >= 1 && type < LOUDNESS_CONTOUR_COUNT) ? contourNames[(std::size_t) type] : contourNames[0];
}

bool parseContourType (const char* text, int& out)
{
    if (text == nullptr)
        return false;
    std::string name (text);
    const auto isBlank = [] (unsigned char c) { return std::isspace (c) != 0; };
    while (! name.empty() && isBlank ((unsigned char) name.back()))
        name.pop_back();
    std::size_t start = 0;
    while (start < name.size() && isBlank ((unsigned char) name[start]))
        ++start;
    name.erase (0, start);
    // " ISO226_2003 " arrives here without its blanks and leaves as "iso226-2003", which matches
    // index 3.
    for (auto& c : name)
    {
        c = (char) std::tolower ((unsigned char) c);
        if (c == '_')
            c = '-';
    }

    for (int type = 0; type < LOUDNESS_CONTOUR_COUNT; ++type)
        if (name == contourNames[(std::size_t) type])
        {
            out = type;
            return true;
        }
    if (name == "flat" || name == "off")
    {
        out = LOUDNESS_CONTOUR_NONE;
        return true;
    }
    if (name == "ecma" || name == "ecma-418")
    {
        out = LOUDNESS_CONTOUR_ECMA418;
        return true;
    }
    return false;
}

// A value equal to an axis point gives the segment that ends there, so the caller's fraction is 1:
// on the phon axis, 40 gives segment 1 (30 to 40). Results stay within 0 .. count - 2, so reading
// axis[i + 1] is in range.
int findContourSegment (const float* axis, int count, float x) noexcept
{
    const auto* end = axis + count;
    const auto* p = std::lower_bound (axis, end, x);
    if (p == axis)
        return 0;
    if (p == end)
        return count - 2;
    return (int) (p - axis) - 1;
}

std::pair<float, float> interpolateContourFrequency (const float* curve, float frequencyHz) noexcept
{
    const auto* axis = contourFrequencyAxis();
    const auto f = std::clamp (frequencyHz, contourLowestFrequencyHz, contourHighestFrequencyHz);
    const auto a = findContourSegment (axis, numContourFrequencies, f);
    const auto b = a + 1;
    const auto logA = std::log (axis[a]);
    const auto logB = std::log (axis[b]);
    float t = 0.0f;
    if (logA < logB)
        t = std::clamp ((std::log (f) - logA) / (logB - logA), 0.0f, 1.0f);
    return { curve[a] + (curve[b] - curve[a]) * t, t };
}

std::pair<float, float>
interpolateContourTable (int type, const float* table, float frequencyHz, float phon) noexcept
{
    if (! isPhonContour (type))
        return interpolateContourFrequency (table, frequencyHz);

    // At 65 phon, r is 4 (60 to 70) and t is 0.5, so the result lies halfway between the values of
    // rows 4 and 5 at this frequency.
    const auto* levels = contourPhonAxis();
    const auto level = std::clamp (phon, levels[0], levels[numContourLevels - 1]);
    const auto r = findContourSegment (levels, numContourLevels, level);
    const auto span = levels[r + 1] - levels[r];
    const auto t = span > 0.0f ? std::clamp ((level - levels[r]) / span, 0.0f, 1.0f) : 0.0f;
    const auto low = interpolateContourFrequency (table + r * numContourFrequencies, frequencyHz).first;
    const auto high =
        interpolateContourFrequency (table + (r + 1) * numContourFrequencies, frequencyHz).first;
    return { low + (high - low) * t, t };
}

int nearestStandardRateIndex (double sampleRate) noexcept
{
    if (std::isnan (sampleRate))
        return 0;
    int best = 0;
    // The strict comparison keeps the earlier, lower rate on a tie: 46050 Hz is 1950 Hz from both
    // 44100 and 48000 and gives index 2.
    for (int i = 1; i < (int) standardRatesHz.size(); ++i)
        if (std::abs (sampleRate - standardRatesHz[(std::size_t) i]) <
            std::abs (sampleRate - standardRatesHz[(std::size_t) best]))
            best = i;
    return best;
}
