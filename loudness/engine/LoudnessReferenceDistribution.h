#pragma once

/** The loudness distribution of one programme, per loudness type, and the statistics over it.

    Per type: the finite block values in ascending order, the values at the two source percentiles, and
    a scaled list that places every value between those bounds on 0..1. The engine keeps an analysis and
    a reference distribution; the histograms' distribution mapping ranks positions in the analysis one
    (distributionRank, through the engine's getAnalysisRank).

    Building: buildFromTimeline collects the values of an analysed engine's timeline; loadFromFile
    measures an audio file on an engine of its own and builds from that engine's timeline
    (LoudnessReferenceLoader.cpp).

    Threads: a plain record; the engine guards its distributions (the optimisation mutex). The queries
    allocate nothing.
*/

#include "framework/core/params/PluginParamTexts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

class Loudness;

struct LoudnessReferenceDistribution
{
    /** Bounds of a cleared type: the meters' floor and ceiling. */
    static constexpr float clearedMin = -160.0f;
    static constexpr float clearedMax = 40.0f;
    /** A percentile range narrower than this (dB) scales every value to the middle, 0.5. */
    static constexpr float flatRange = 1e-6f;

    /** Progress from 0 to 1; answering false cancels. */
    using Progress = std::function<bool (double progress)>;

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

    /** Takes over the other's 24 lists (the old ones are released), copies its flags and bounds,
        exchanges the two texts and empties scratchValues. [message/worker] */
    void moveFrom (LoudnessReferenceDistribution& other) noexcept;

    /** Whether the resolved type (13: selectedType) has a distribution with a non-empty scaled list;
        false above 11. */
    bool hasTypeDistribution (int loudnessType, int selectedType) const noexcept;

    /** With `allTypes`, whether every one of the 12 types has a distribution with a non-empty scaled
        list; otherwise the same for `loudnessType` alone (0..11; 13 is not resolved here). */
    bool hasAllTypeDistributions (bool allTypes, int loudnessType) const noexcept;

    /** Writes the percentile bounds of the resolved type; true when the type has a distribution, both
        bounds are finite and max >= min. Nothing is written for a type without one. */
    bool
    getPercentileBounds (int loudnessType, int selectedType, float* minimum, float* maximum) const noexcept;

    /** low + (high - low) x the scaled list's value at `fraction` when the resolved type has a
        distribution, else low + (high - low) x fraction clamped to 0..1. */
    float levelAtFraction (
        int loudnessType, int selectedType, float fraction, float low, float high) const noexcept;

    /** Builds one type's bounds and scaled list from an ascending list: the bounds are the values at the
        percentiles pMin and pMax (fractions, clamped to 0..1 and put in order), the scaled list holds
        every value from the lower to the upper percentile's index scaled onto 0..1 between the bounds
        (all 0.5 for a range narrower than flatRange). False for an empty list or bounds that are not
        finite or out of order; `output` is emptied first either way. [message/worker] */
    static bool buildScaledList (const std::vector<float>& sorted,
                                 float* lowerBound,
                                 float* upperBound,
                                 std::vector<float>& output,
                                 float pMin,
                                 float pMax);

    /** Rebuilds bounds and scaled lists from the sorted lists: every type whose list is not empty with
        `allTypes` (false when any type has an empty list or fails; the others are still rebuilt), else
        `loudnessType` alone (0..11). [message/worker] */
    bool rebuildScaledLists (bool allTypes, int loudnessType, float pMin, float pMax);

    /** Clears `target` and builds it from the timeline of `analysed` under its optimisation mutex: the
        types of `settings` ("analyzeAll": all twelve in the engine's order, else "loudnessTypeV2"),
        each from the finite Source values of every block and channel, with "sourceMinPercentile" and
        "sourceMaxPercentile" of `settings`. False, stopping there, when a type finds no block, no
        channel or no finite value, or its bounds cannot be formed. [message/worker] */
    static bool
    buildFromTimeline (Loudness& settings, Loudness& analysed, LoudnessReferenceDistribution& target);

    /** Replaces this distribution by the one of an audio file (WAV or FLAC, read through the product's
        file reader): the file is decoded into memory (progress 0 .. 0.5), measured block by block on an
        engine of its own configured like `settings` (0.5 .. 1), and built from that engine's timeline.
        False, with `error` saying why and this object unchanged, when the file cannot be read, the
        progress callback cancels, or no distribution results. The caller keeps other threads from
        reading the distribution while it is replaced. [message/worker, never audio] */
    bool
    loadFromFile (const juce::File& file, Loudness& settings, const Progress& progress, juce::String& error);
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
