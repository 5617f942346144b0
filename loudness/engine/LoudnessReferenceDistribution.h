#pragma once

/** The loudness distribution of one programme, per loudness type, and the statistics over it.

    Per type: the finite block values in ascending order, the values at the two source percentiles, and
    a scaled list that places every value between those bounds on 0..1. The engine keeps an analysis and
    a reference distribution; the histograms' distribution mapping ranks positions in the analysis one
    (distributionRank, through the engine's getAnalysisRank).

    Threads: a plain record; the engine guards its distributions (the optimisation mutex). The queries
    allocate nothing.
*/

#include "framework/core/params/PluginParamTexts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

struct LoudnessReferenceDistribution
{
    /** Bounds of a cleared type: the meters' floor and ceiling. */
    static constexpr float clearedMin = -160.0f;
    static constexpr float clearedMax = 40.0f;

    std::array<std::vector<float>, numLoudnessTypes> sortedValues;
    std::array<std::vector<float>, numLoudnessTypes> scaledValues;
    std::array<bool, numLoudnessTypes> hasDistribution {};
    std::array<float, numLoudnessTypes> percentileMin {};
    std::array<float, numLoudnessTypes> percentileMax {};
    juce::String filePath;
    juce::String fileName;
    std::vector<float> scratchValues;

    LoudnessReferenceDistribution() { clear(); }

    /** Empties the 24 lists (keeping their storage), clears the flags, sets the bounds to -160 and 40 and
        empties both texts; scratchValues stays. [message/worker] */
    void clear();

    /** Whether the resolved type (13: selectedType) has a distribution with a non-empty scaled list. */
    bool hasTypeDistribution (int loudnessType, int selectedType) const noexcept;
};

/** The value at fraction p (clamped to 0..1) of an ascending list, interpolated linearly between
    neighbours; 0.5 for an empty list. [any] */
float percentileOfSorted (const std::vector<float>& sorted, float p) noexcept;

/** The rank of x (clamped to 0..1) among a type's scaled values: the share of values below it. The type
    13 stands for selectedType; without a distribution for the type the result is x clamped to 0..1. [any] */
float distributionRank (const LoudnessReferenceDistribution& distribution,
                        int loudnessType,
                        int selectedType,
                        float x) noexcept;
