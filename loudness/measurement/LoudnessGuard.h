#pragma once

/** The percentile guard: two rolling level windows and a small state machine on the first one.

    The guard compares the current level with the levels at a low and a high percentile of its first
    window (LoudnessRollingLanes feeding the Normal histograms of a LoudnessHistograms object). While the
    level stays below the low percentile level the low ("tail") guard holds the output at most at the
    guard level minus the release; while it stays above the high percentile level the high
    ("transient") guard holds the output at the guard level. The guard mode belongs to an optional feature
    that the product compiles disabled; the windows and the logic are complete all the same.

    Threads: no locking inside; the owner serialises every call (under the engine mutex in the engine).
*/

#include "loudness/measurement/LoudnessHistograms.h"
#include "loudness/measurement/LoudnessRollingLanes.h"

#include <limits>

class LoudnessRecordsHost;

/** One guard window: its loudness type (LOUDNESS_TYPE_AUTO: all types), lanes, histograms and length. */
struct LoudnessGuardWindow
{
    int loudnessType = LOUDNESS_TYPE_AUTO;
    LoudnessRollingLanes lanes;
    LoudnessHistograms histograms;
    int length = 0;
};

struct LoudnessGuardWindowPair
{
    LoudnessGuardWindow first;
    LoudnessGuardWindow second;
};

/** What the guard judges. The guard is off unless count is positive and a side is enabled. */
struct LoudnessGuardConfig
{
    bool lowEnabled = false;
    bool highEnabled = false;
    int count = 0;
    float lowPercent = 0.0f;
    float highPercent = 0.0f;
    float release = 0.0f;
    int loudnessType = LOUDNESS_TYPE_AUTO; ///< LOUDNESS_TYPE_AUTO switches the guard off
    float guardLevel = 0.0f;
    float level = -std::numeric_limits<float>::infinity(); ///< the current level to judge
};

enum LoudnessGuardStateValue : int
{
    LOUDNESS_GUARD_IDLE = 0,
    LOUDNESS_GUARD_LOW = 1,
    LOUDNESS_GUARD_HIGH = 2
};

struct LoudnessGuardState
{
    int state = LOUDNESS_GUARD_IDLE;
    float held = 0.0f;
};

struct LoudnessGuardResult
{
    float rank = 0.0f; ///< percentile rank of the level, 0..100
    bool lowActive = false;
    bool highActive = false;
    bool rankValid = false;
    float input = 0.0f;
    float output = 0.0f;
};

class LoudnessGuard
{
public:
    /** Levels the guard windows' histograms count: -160 to 40 in bins of 0.01 (20002 bins). */
    static constexpr float histogramMinimum = -160.0f;
    static constexpr float histogramMaximum = 40.0f;
    static constexpr float histogramBinWidth = 0.01f;
    /** Margin by which a level must pass a threshold to trigger or release a side. */
    static constexpr float thresholdMargin = 1.0e-6f;

    explicit LoudnessGuard (LoudnessRecordsHost* engine = nullptr) noexcept : engine (engine) {}

    void setEngine (LoudnessRecordsHost* newEngine) noexcept { engine = newEngine; }
    /** The lengths (in levels) the windows of a pair are kept at. */
    void setWindowLengths (int firstLength, int secondLength) noexcept;
    /** The pair whose histograms reconfigureGuardWindows restores from (their saved state). */
    void setSavedWindows (LoudnessGuardWindowPair* pair) noexcept { savedWindows = pair; }

    /** With lanesToo: type, lanes for the engine's channels and L, length. With histogramsToo: the
        histograms for the type (all types for LOUDNESS_TYPE_AUTO), Normal only. [message/worker] */
    void configureGuardWindow (
        LoudnessGuardWindow& window, int loudnessType, int length, bool lanesToo, bool histogramsToo);
    /** configureGuardWindow; then, unless both flags are set, every channel's ring is trimmed below L
        (dropped levels leave the histogram) and set to exactly L levels. */
    void setGuardWindowLength (
        LoudnessGuardWindow& window, int loudnessType, int length, bool lanesToo, bool histogramsToo);
    /** Remembers the pair and brings each window whose length differs to its length (selected type). */
    void syncGuardWindows (LoudnessGuardWindowPair& pair);
    /** Both windows rebuilt (lanes and histograms) at their lengths for the selected type. */
    void rebuildGuardWindows (LoudnessGuardWindowPair& pair);
    /** Both windows' lanes rebuilt, histograms kept, then restored from the saved pair when compatible. */
    void reconfigureGuardWindows (LoudnessGuardWindowPair& pair);
    /** A level of (channel, type) enters the window (reconfigured first when the type changed): the
        histogram takes it, the ring drops what falls out of the last L levels, the level is pushed. */
    void pushGuardLevel (LoudnessGuardWindow& window, int length, int channel, int loudnessType, float level);
    /** Resets the window's rolling histograms, then its lanes. [any] */
    static void resetGuardWindow (LoudnessGuardWindow& window) noexcept;

    /** Judges the configuration's level against the first window of the remembered pair and steps the
        state machine; the output is the input unless a side is active. [any] */
    LoudnessGuardResult evaluateGuard (const LoudnessGuardConfig& config,
                                       LoudnessGuardState& state,
                                       int channel,
                                       float input) const noexcept;

private:
    int selectedType() const noexcept;
    int numChannels() const noexcept;

    LoudnessRecordsHost* engine = nullptr;
    int firstLength = 1;
    int secondLength = 1;
    LoudnessGuardWindowPair* windows = nullptr;
    LoudnessGuardWindowPair* savedWindows = nullptr;
};
