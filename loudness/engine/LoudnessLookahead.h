#pragma once

/** Per-type look-ahead loudness: one level that summarises a window of hop measurements.

    Once per hop and channel the block processing asks for the look-ahead loudness of the selected
    loudness type. The measurements come from a stream's ring of recent hops (a LoudnessTimeline used
    circularly, one row per hop) or, for analyses, from the engine's timeline. The window has |k| + 1
    positions starting at a base row and reaching forward (k >= 0: hops already measured but not yet
    output) or backward (k < 0); the look-ahead mode chooses the statistic.

    Two evaluations give the same results:
    - computeLookaheadStatistic reads every position of the window (exact, the reference; used for
      the engine timeline, the second lane and every case the incremental form does not cover);
    - LoudnessLookaheadWindow keeps running sums, a sorted list and the window's values between hops
      and updates them with the one row that enters, the one that leaves and the rows rewritten since
      the previous hop, so a window of a thousand hops costs a binary search and a short memory move
      per hop instead of a pass over the window.

    Values: a missing position and a non-finite value both read as negative infinity; averaging and
    sorting skip non-finite values.

    Threads: no locks; the caller (the block processing, under the stream's lock) serialises. Nothing
    allocates once the lists are reserved for the ring length.
*/

#include "loudness/measurement/LoudnessTimeline.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

/** The statistic over the window (int parameter "lookaheadModeV2"; texts getLookaheadModeText). */
enum LoudnessLookaheadMode : int
{
    LOUDNESS_LOOKAHEAD_OFF = 0,              ///< the current hop's value
    LOUDNESS_LOOKAHEAD_OFFSET = 1,           ///< the value at the far end of the window
    LOUDNESS_LOOKAHEAD_AVERAGE = 2,          ///< arithmetic mean
    LOUDNESS_LOOKAHEAD_PEAK = 3,             ///< maximum, never below the current hop
    LOUDNESS_LOOKAHEAD_FLOOR = 4,            ///< minimum, never above the current hop
    LOUDNESS_LOOKAHEAD_PERCENTILE = 5,       ///< mean of the 80-95 % band (secondary: the 5-20 % band)
    LOUDNESS_LOOKAHEAD_TRIMMED_MEAN = 6,     ///< mean after trimming 10 % at each end
    LOUDNESS_LOOKAHEAD_WEIGHTED_AVERAGE = 7, ///< mean weighted towards the far end (forward windows)
    LOUDNESS_LOOKAHEAD_TREND = 8             ///< least-squares line evaluated at the far end
};

inline constexpr int numLoudnessLookaheadModes = 9;

/** Primary and secondary result of a statistic. */
struct LoudnessLookaheadResult
{
    float primary = -std::numeric_limits<float>::infinity();
    float secondary = -std::numeric_limits<float>::infinity();
};

/** Reads the positions of a look-ahead window from a timeline. */
struct LoudnessLookaheadReader
{
    const LoudnessTimeline* source = nullptr;
    int base = 0;          ///< row of position 0
    int length = 0;        ///< rows of the source: the ring length, or the timeline's block count
    bool circular = true;  ///< rows wrap modulo the length (the ring); else they are clamped
    bool hasFloor = false; ///< rows below `floor` are raised to it (a backward window after a reset)
    int floor = 0;
    int loudnessType = 0; ///< 0 .. 11; linked types read the row's linked entry
    int channel = 0;      ///< channel of a per-channel type
    int entryValue = 0;   ///< which of the entry's four values (0 the main lane, 2 the second lane)

    /** The value at row base + offset: negative infinity when the source is empty, the row does not
        exist yet or the value is not a number. [any] */
    float read (int offset) const noexcept;
    /** The ring row that base + offset reads (the same wrapping, clamping and floor). [any] */
    int rowOf (int offset) const noexcept;
};

/** Fills `sorted` with the finite values of the |k| + 1 positions, ascending; false when it stays
    empty. Allocates only beyond the reserved capacity. [audio] */
bool gatherSortedWindow (const LoudnessLookaheadReader& reader, int blockCount, std::vector<float>& sorted);

/** The statistic of one lane by mode (values outside 0 .. 8 act as 0), read position by position.
    `sorted` is scratch. [audio] */
LoudnessLookaheadResult computeLookaheadStatistic (int mode,
                                                   int blockCount,
                                                   const LoudnessLookaheadReader& reader,
                                                   std::vector<float>& sorted);

/** How the engine combines the two results of a lane: max of both for Peak, min of both for Floor,
    otherwise unchanged. [any] */
LoudnessLookaheadResult combineLookaheadResults (int mode, LoudnessLookaheadResult result) noexcept;

/** Maps a look-ahead level onto the target range of the selected type. `level` is the main lane's
    value, `laneValue` the second lane's: above the source range the level keeps its distance to the
    target maximum; below it (or not comparable) the low-level rule decides (Makeup, and any other
    value: the distance to the target minimum; Hold: level + gain; Bypass: level; Gate: at most
    -160); inside the range the second lane's value is the result. [any] */
float mapLookaheadToTarget (float level,
                            float laneValue,
                            float sourceMin,
                            float sourceMax,
                            float targetMin,
                            float targetMax,
                            int lowLevelType,
                            float gainDb) noexcept;

//==============================================================================
/** The rows a ring received last, numbered, so an incremental window can tell what was rewritten
    since it last looked. */
struct LoudnessRingWriteLog
{
    static constexpr int capacity = 8;

    std::uint64_t serial = 0;          ///< writes so far
    std::array<int, capacity> rows {}; ///< row of write n at rows[n % capacity]

    void note (int row) noexcept
    {
        rows[(std::size_t) (serial % capacity)] = row;
        ++serial;
    }
};

/** The incremental form of computeLookaheadStatistic for the circular ring of a stream.

    Between two evaluations the window normally moves by one row: forward windows lose position 0
    and gain the new far end, backward windows lose the far end and gain a new position 0. The rows
    rewritten meanwhile (from the ring's write log) are re-read where they lie inside the window.
    Anything else (another mode, count, type, channel or ring, a jump of the base, more rewrites than
    the log holds, a backward window raised to its floor, a window as long as the ring) rebuilds the
    state from the ring, or evaluates exactly. Running sums are rebuilt every rebuildInterval hops, so
    rounding never accumulates. */
class LoudnessLookaheadWindow
{
public:
    /** Hops between two rebuilds of the running sums. */
    static constexpr std::uint64_t rebuildInterval = 1 << 16;

    /** Reserves the lists for windows of up to `maxPositions` positions. [message/worker] */
    void reserve (int maxPositions);

    /** The next evaluation rebuilds. [any] */
    void invalidate() noexcept { valid = false; }

    /** The statistic of the window `reader` describes (circular, as the ring is read). `writes` is
        the ring's write log; `scratch` serves the exact evaluation. [audio] */
    LoudnessLookaheadResult evaluate (int mode,
                                      int blockCount,
                                      const LoudnessLookaheadReader& reader,
                                      const LoudnessRingWriteLog& writes,
                                      std::vector<float>& scratch) noexcept;

    /** Evaluations since construction that rebuilt the state, for tests and benchmarks. [any] */
    std::uint64_t getRebuildCount() const noexcept { return rebuilds; }

private:
    bool canStep (int mode,
                  int blockCount,
                  const LoudnessLookaheadReader& reader,
                  const LoudnessRingWriteLog& writes) const noexcept;
    void rebuild (int mode,
                  int blockCount,
                  const LoudnessLookaheadReader& reader,
                  const LoudnessRingWriteLog& writes) noexcept;
    void step (const LoudnessLookaheadReader& reader) noexcept;
    void applyRewrites (const LoudnessLookaheadReader& reader, const LoudnessRingWriteLog& writes) noexcept;
    LoudnessLookaheadResult result() const noexcept;

    double weightOf (int position) const noexcept;
    double xOf (int position) const noexcept;
    void add (float value, int position) noexcept;
    void remove (float value, int position) noexcept;
    void shiftPositions() noexcept;
    float& at (int position) noexcept;
    float at (int position) const noexcept;
    void clearState() noexcept;

    // The configuration the state was built for.
    bool valid = false;
    int mode = 0;
    int k = 0;
    int positions = 0;
    int step_ = 1;
    int base = 0;
    int length = 0;
    int loudnessType = 0;
    int channel = 0;
    int entryValue = 0;
    const LoudnessTimeline* source = nullptr;
    std::uint64_t serial = 0;
    std::uint64_t stepsSinceRebuild = 0;
    std::uint64_t rebuilds = 0;
    bool keepSorted = false;

    // The window's values by position (a circular list) and what is kept over them.
    std::vector<float> values;
    int head = 0;
    std::vector<float> sorted; ///< finite values, ascending
    int negativeInfinities = 0;
    int positiveInfinities = 0;
    double sum = 0.0, count = 0.0;               ///< finite values
    double weightedSum = 0.0, weightSum = 0.0;   ///< mode 7
    double sumX = 0.0, sumXX = 0.0, sumXY = 0.0; ///< mode 8 (sum of y is `sum`, m is `count`)
};
