/*
 * Reduces a window of per-hop loudness values to a primary and a secondary level, and maps such a
 * level onto a target range. Values enter through the reader, which turns offsets into rows and
 * missing data into negative infinity. The exact statistic walks the whole window; the window
 * class keeps values, sums and a sorted list between calls and updates them. Its evaluate picks
 * the route: exact when the lists or the ring don't suit, otherwise a one-row step plus rewrites,
 * or a rebuild. Both routes share the percentile, trimmed-mean and trend formulas, but the other
 * modes are written out in each and must change together.
 */
#include "loudness/engine/LoudnessLookahead.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/engine/LoudnessTransferCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr float positiveInfinity = std::numeric_limits<float>::infinity();

// Bands of the percentile mode: the primary result averages 80-95 % of the sorted values, the
// secondary 5-20 %.
constexpr float upperBandLow = 0.8f;
constexpr float upperBandHigh = 0.95f;
constexpr float lowerBandLow = 0.05f;
constexpr float lowerBandHigh = 0.2f;
// The trimmed mean drops 10 % at each end.
constexpr double trimShare = 0.1;
// Below this the normal equations of the trend are singular (every x equal).
constexpr double singularDeterminant = 1e-12;

/** Mean of sorted[first .. last], summed in float in ascending order. */
float meanOfRange (const std::vector<float>& sorted, int first, int last) noexcept
{
    // The range must hold at least one value, because its length is the divisor; callers deal with
    // an empty list first.
    float total = 0.0f;
    for (int i = first; i <= last; ++i)
        total += sorted[(std::size_t) i];
    return total / (float) (last - first + 1);
}

/** Indices of a band of the sorted list: the products are formed in float and rounded half away
    from zero, clamped to the list and put in order. */
std::pair<int, int> bandOf (int last, float low, float high) noexcept
{
    // With 21 values last is 20, so the 80-95 % band covers indices 16 to 19 and the 5-20 % band 1
    // to 4. A single value gives 0 to 0 for both bands.
    int a = std::clamp ((int) std::lround ((float) last * low), 0, last);
    int b = std::clamp ((int) std::lround ((float) last * high), 0, last);
    if (b < a)
        std::swap (a, b);
    return { a, b };
}

LoudnessLookaheadResult percentileOf (const std::vector<float>& sorted) noexcept
{
    if (sorted.empty())
        return {};
    const int last = (int) sorted.size() - 1;
    const auto upper = bandOf (last, upperBandLow, upperBandHigh);
    const auto lower = bandOf (last, lowerBandLow, lowerBandHigh);
    return { meanOfRange (sorted, upper.first, upper.second),
             meanOfRange (sorted, lower.first, lower.second) };
}

float trimmedMeanOf (const std::vector<float>& sorted) noexcept
{
    const int n = (int) sorted.size();
    if (n == 0)
        return negativeInfinity;
    // 25 values lose 2 at each end and the mean covers indices 2 to 22. Fewer than 10 values lose
    // none, which makes this the plain mean.
    const int t = std::min ((int) std::floor (n * trimShare), (n - 1) / 2);
    return meanOfRange (sorted, t, n - 1 - t);
}

/** The least-squares line through (x, y) evaluated at x = k, kept inside [lowest, highest]. */
float trendOf (
    double m, double sx, double sxx, double sy, double sxy, float lowest, float highest, int k) noexcept
{
    // m counts the finite points. Without a point there is no level, and a single point has no
    // slope, so its own value, which is then the whole of sy, stands for the line.
    if (m <= 0.0)
        return negativeInfinity;
    if (m == 1.0)
        return (float) sy;
    const double determinant = m * sxx - sx * sx;
    if (std::abs (determinant) < singularDeterminant)
        return (float) (sy / m);
    // Values -20, -10, -10 at x = 0, 1, 2 give m 3, sx 3, sxx 5, sy -40 and sxy -30, hence a
    // determinant of 6, a slope of 5 and an intercept of about -18.33.
    const double slope = (m * sxy - sx * sy) / determinant;
    const double intercept = (sy - sx * slope) / m;
    auto value = (float) (intercept + k * slope);
    // The fitted line can overshoot the data at its end: the values above give about -8.33 at k =
    // 2, which is cut to the highest value seen, -10.
    if (std::isfinite (lowest) && std::isfinite (highest))
    {
        if (value < lowest)
            value = lowest;
        else if (value > highest)
            value = highest;
    }
    return value;
}

int wrapRow (int row, int length) noexcept
{
    // The remainder takes the sign of the dividend in C++, so row -1 of a ring of 8 gives -1 and
    // needs the length added to become 7.
    const int r = row % length;
    return r < 0 ? r + length : r;
}
} // namespace

//==============================================================================
int LoudnessLookaheadReader::rowOf (int offset) const noexcept
{
    // Also keeps a zero length away from the modulo below; read turns the -1 into negative
    // infinity.
    if (length <= 0)
        return -1;
    // The floor is compared with the unwrapped row, so it has to come before the wrap. With length
    // 8, base 2 and offset -3 the row is -1: a floor of 0 raises it to 0, while without one it
    // wraps to 7.
    int row = base + offset;
    if (hasFloor && row < floor)
        row = floor;
    return circular ? wrapRow (row, length) : std::clamp (row, 0, length - 1);
}

float LoudnessLookaheadReader::read (int offset) const noexcept
{
    const int row = rowOf (offset);
    if (row < 0 || source == nullptr || row >= source->getBlockCount() || entryValue < 0 || entryValue > 3)
        return negativeInfinity;
    const auto* entry = source->getMeasurement (row, loudnessType, channel);
    if (entry == nullptr)
        return negativeInfinity;
    const float value = entry->values[(std::size_t) entryValue];
    // A NaN would break the ordering that the sort and the binary searches rely on. Positive
    // infinity passes through unchanged, so callers must still test for finite values.
    return std::isnan (value) ? negativeInfinity : value;
}

//==============================================================================
bool gatherSortedWindow (const LoudnessLookaheadReader& reader, int blockCount, std::vector<float>& sorted)
{
    sorted.clear();
    const int s = blockCount >= 0 ? 1 : -1;
    const int n = std::abs (blockCount);
    // The end is inclusive: a block count of 0 still reads the current hop, and k reads |k| + 1
    // positions.
    for (int i = 0; i <= n; ++i)
    {
        const float value = reader.read (s * i);
        if (std::isfinite (value))
            sorted.push_back (value);
    }
    std::sort (sorted.begin(), sorted.end());
    return ! sorted.empty();
}

LoudnessLookaheadResult computeLookaheadStatistic (int mode,
                                                   int blockCount,
                                                   const LoudnessLookaheadReader& reader,
                                                   std::vector<float>& sorted)
{
    const int s = blockCount >= 0 ? 1 : -1;
    const int n = std::abs (blockCount);
    LoudnessLookaheadResult result;
    switch (mode)
    {
        case LOUDNESS_LOOKAHEAD_OFFSET:
            result.primary = reader.read (s * n);
            result.secondary = result.primary;
            break;
        case LOUDNESS_LOOKAHEAD_AVERAGE:
        {
            // A non-finite hop leaves both the total and the count, so -20, negative infinity and
            // -26 average to -23.
            float total = 0.0f;
            int count = 0;
            for (int i = 0; i <= n; ++i)
                if (const float v = reader.read (s * i); std::isfinite (v))
                {
                    total += v;
                    ++count;
                }
            result.primary = count > 0 ? total / (float) count : negativeInfinity;
            result.secondary = result.primary;
            break;
        }
        case LOUDNESS_LOOKAHEAD_PEAK:
        {
            // Missing positions read as negative infinity and can't win here, so they need no
            // filter. The secondary result carries the current hop for combineLookaheadResults.
            float maximum = negativeInfinity;
            for (int i = 0; i <= n; ++i)
                maximum = std::max (maximum, reader.read (s * i));
            result.primary = maximum;
            result.secondary = reader.read (0);
            break;
        }
        case LOUDNESS_LOOKAHEAD_FLOOR:
        {
            // The roles are swapped against the peak: the current hop is primary and the minimum
            // secondary. Nothing is filtered, so one missing position pulls the minimum to
            // negative infinity.
            float minimum = positiveInfinity;
            for (int i = 0; i <= n; ++i)
                minimum = std::min (minimum, reader.read (s * i));
            result.primary = reader.read (0);
            result.secondary = minimum;
            break;
        }
        case LOUDNESS_LOOKAHEAD_PERCENTILE:
            gatherSortedWindow (reader, blockCount, sorted);
            result = percentileOf (sorted);
            break;
        case LOUDNESS_LOOKAHEAD_TRIMMED_MEAN:
            gatherSortedWindow (reader, blockCount, sorted);
            result.primary = trimmedMeanOf (sorted);
            result.secondary = result.primary;
            break;
        case LOUDNESS_LOOKAHEAD_WEIGHTED_AVERAGE:
        {
            double weighted = 0.0, weights = 0.0;
            for (int i = 0; i <= n; ++i)
                if (const float v = reader.read (s * i); std::isfinite (v))
                {
                    // The weight grows with the row offset in both directions. For n = 2 a forward
                    // window weighs positions 0, 1, 2 with 1, 2, 3 and a backward one with 3, 2,
                    // 1, so backward windows favour the current hop. weightOf must give the same
                    // numbers.
                    const double w = s > 0 ? i + 1 : n + 1 - i;
                    weighted += w * v;
                    weights += w;
                }
            result.primary = weights > 0.0 ? (float) (weighted / weights) : negativeInfinity;
            result.secondary = result.primary;
            break;
        }
        case LOUDNESS_LOOKAHEAD_TREND:
        {
            double m = 0.0, sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
            float lowest = positiveInfinity, highest = negativeInfinity;
            for (int i = 0; i <= n; ++i)
                if (const float v = reader.read (s * i); std::isfinite (v))
                {
                    // x is the signed offset, so evaluating the line at blockCount lands on the
                    // far end for forward and backward windows alike.
                    const double x = s * i;
                    m += 1.0;
                    sx += x;
                    sxx += x * x;
                    sy += v;
                    sxy += x * v;
                    lowest = std::min (lowest, v);
                    highest = std::max (highest, v);
                }
            result.primary = trendOf (m, sx, sxx, sy, sxy, lowest, highest, blockCount);
            result.secondary = result.primary;
            break;
        }
        case LOUDNESS_LOOKAHEAD_OFF:
        default:
            result.primary = reader.read (0);
            result.secondary = result.primary;
            break;
    }
    return result;
}

LoudnessLookaheadResult combineLookaheadResults (int mode, LoudnessLookaheadResult result) noexcept
{
    if (mode == LOUDNESS_LOOKAHEAD_PEAK)
    {
        const float v = std::max (result.primary, result.secondary);
        return { v, v };
    }
    if (mode == LOUDNESS_LOOKAHEAD_FLOOR)
    {
        const float v = std::min (result.primary, result.secondary);
        return { v, v };
    }
    return result;
}

float mapLookaheadToTarget (float level,
                            float laneValue,
                            float sourceMin,
                            float sourceMax,
                            float targetMin,
                            float targetMax,
                            int lowLevelType,
                            float gainDb) noexcept
{
    // A level of -10 over a source maximum of -14 with a target maximum of -20 gives -16: the 4 dB
    // of excess are kept.
    if (level > sourceMax)
        return targetMax + (level - sourceMax);
    // Written as a negated comparison so that a NaN level also takes the low-level rule instead of
    // falling through to the lane value.
    if (! (level >= sourceMin))
    {
        switch (lowLevelType)
        {
            case LOUDNESS_LOW_LEVEL_BYPASS:
                return level;
            case LOUDNESS_LOW_LEVEL_GATE:
                return std::min (level, LoudnessTransferCurve::gateLevel);
            case LOUDNESS_LOW_LEVEL_HOLD:
                return level + gainDb;
            case LOUDNESS_LOW_LEVEL_MAKEUP:
            default:
                // A level of -60 under a source minimum of -50 with a target minimum of -40 gives
                // -50, still 10 below the range.
                return targetMin - (sourceMin - level);
        }
    }
    return laneValue;
}

//==============================================================================
void LoudnessLookaheadWindow::reserve (int maxPositions)
{
    // At least one slot, because at() takes positions modulo the size of this list.
    const auto n = (std::size_t) std::max (maxPositions, 1);
    values.assign (n, negativeInfinity);
    sorted.clear();
    sorted.reserve (n);
    // Refilling the values discards what the sums and head describe, so the old state must not be
    // stepped any further.
    valid = false;
}

float& LoudnessLookaheadWindow::at (int position) noexcept
{
    return values[(std::size_t) ((head + position) % (int) values.size())];
}

float LoudnessLookaheadWindow::at (int position) const noexcept
{
    return values[(std::size_t) ((head + position) % (int) values.size())];
}

double LoudnessLookaheadWindow::weightOf (int position) const noexcept
{
    // positions is |k| + 1, which makes this the weight used by the exact weighted average.
    return step_ > 0 ? position + 1 : positions - position;
}

double LoudnessLookaheadWindow::xOf (int position) const noexcept
{
    return (double) (step_ * position);
}

// Enters one value into everything kept over the window. Infinities are only counted, because one
// of them in a running sum could never be subtracted again.
void LoudnessLookaheadWindow::add (float value, int position) noexcept
{
    if (std::isfinite (value))
    {
        const double w = weightOf (position), x = xOf (position);
        sum += value;
        count += 1.0;
        weightedSum += w * value;
        weightSum += w;
        sumX += x;
        sumXX += x * x;
        sumXY += x * value;
        // Inserting behind equal values moves only the larger ones. The capacity tested in
        // evaluate keeps this from allocating.
        if (keepSorted)
            sorted.insert (std::upper_bound (sorted.begin(), sorted.end(), value), value);
    }
    else if (value > 0.0f)
        ++positiveInfinities;
    else
        ++negativeInfinities;
}

// Exact inverse of add: it needs the value that was added and the position it holds now, since
// weight and x are derived from the position. A mismatch would stay in the sums until the next
// rebuild.
void LoudnessLookaheadWindow::remove (float value, int position) noexcept
{
    if (std::isfinite (value))
    {
        const double w = weightOf (position), x = xOf (position);
        sum -= value;
        count -= 1.0;
        weightedSum -= w * value;
        weightSum -= w;
        sumX -= x;
        sumXX -= x * x;
        sumXY -= x * value;
        if (keepSorted)
        {
            // Equal values are interchangeable, so erasing the first one found keeps the right
            // number of duplicates.
            const auto it = std::lower_bound (sorted.begin(), sorted.end(), value);
            if (it != sorted.end() && *it == value)
                sorted.erase (it);
        }
    }
    else if (value > 0.0f)
        --positiveInfinities;
    else
        --negativeInfinities;
}

void LoudnessLookaheadWindow::shiftPositions() noexcept
{
    // Every remaining position moves one step away from the far end of a forward window (towards
    // it for a backward one): its weight drops by 1 and its x by 1 in both cases.
    weightedSum -= sum;
    weightSum -= count;
    // Uses sumX from before the shift, so sumX itself is updated last. For x = 1 and 2, with count
    // 2, sumX 3 and sumXX 5, this gives 1, which is 0 squared plus 1 squared.
    sumXX += count - 2.0 * sumX;
    sumXY -= sum;
    sumX -= count;
}

void LoudnessLookaheadWindow::clearState() noexcept
{
    head = 0;
    sorted.clear();
    negativeInfinities = positiveInfinities = 0;
    sum = count = weightedSum = weightSum = sumX = sumXX = sumXY = 0.0;
}

bool LoudnessLookaheadWindow::canStep (int newMode,
                                       int blockCount,
                                       const LoudnessLookaheadReader& reader,
                                       const LoudnessRingWriteLog& writes) const noexcept
{
    // The base may stand still or advance by one row, wrapping at the ring's end. The serial
    // difference is unsigned, so a log that restarted at a lower number gives a huge value and
    // forces a rebuild. Rings are compared by pointer only: a change of content that the log
    // doesn't note needs invalidate().
    return valid && newMode == mode && blockCount == k && reader.source == source &&
           reader.length == length && reader.loudnessType == loudnessType && reader.channel == channel &&
           reader.entryValue == entryValue && (reader.base == base || reader.base == (base + 1) % length) &&
           writes.serial - serial <= (std::uint64_t) LoudnessRingWriteLog::capacity &&
           stepsSinceRebuild < rebuildInterval;
}

void LoudnessLookaheadWindow::rebuild (int newMode,
                                       int blockCount,
                                       const LoudnessLookaheadReader& reader,
                                       const LoudnessRingWriteLog& writes) noexcept
{
    mode = newMode;
    k = blockCount;
    step_ = blockCount >= 0 ? 1 : -1;
    positions = std::abs (blockCount) + 1;
    source = reader.source;
    length = reader.length;
    loudnessType = reader.loudnessType;
    channel = reader.channel;
    entryValue = reader.entryValue;
    // Must name the same modes as needsSorted in evaluate, which checks the list's capacity before
    // this route is taken.
    keepSorted = mode == LOUDNESS_LOOKAHEAD_PEAK || mode == LOUDNESS_LOOKAHEAD_FLOOR ||
                 mode == LOUDNESS_LOOKAHEAD_PERCENTILE || mode == LOUDNESS_LOOKAHEAD_TRIMMED_MEAN ||
                 mode == LOUDNESS_LOOKAHEAD_TREND;
    clearState();
    for (int i = 0; i < positions; ++i)
    {
        const float v = reader.read (step_ * i);
        at (i) = v;
        add (v, i);
    }
    // All rows were just read, so writes logged up to here are already included and need no
    // replay. The base is stored by evaluate after this returns.
    serial = writes.serial;
    stepsSinceRebuild = 0;
    valid = true;
    ++rebuilds;
}

// Moves the window by one row. For k = 2 and a base going from 5 to 6, rows 5, 6, 7 become 6, 7,
// 8; for k = -2, rows 5, 4, 3 become 6, 5, 4.
void LoudnessLookaheadWindow::step (const LoudnessLookaheadReader& reader) noexcept
{
    const int capacity = (int) values.size();
    const int far = positions - 1;
    if (step_ > 0)
    {
        // The leaving value comes from the kept list and not from the ring, whose row may have
        // been overwritten since. It has to go before the shift, while its position still matches
        // its weight and x.
        remove (at (0), 0);
        head = (head + 1) % capacity;
        shiftPositions();
        const float v = reader.read (far);
        at (far) = v;
        add (v, far);
    }
    else
    {
        remove (at (far), far);
        shiftPositions();
        // Moving head back gives each remaining value the next higher position and frees position
        // 0 for the new hop.
        head = (head - 1 + capacity) % capacity;
        const float v = reader.read (0);
        at (0) = v;
        add (v, 0);
    }
}

void LoudnessLookaheadWindow::applyRewrites (const LoudnessLookaheadReader& reader,
                                             const LoudnessRingWriteLog& writes) noexcept
{
    // Replays the writes since the last evaluation. canStep has limited them to the log's
    // capacity, so none of these entries has been overwritten.
    for (auto n = serial; n < writes.serial; ++n)
    {
        const int row = writes.rows[(std::size_t) (n % LoudnessRingWriteLog::capacity)];
        // Turns a ring row into a window position. In a forward window with length 8 and base 6,
        // row 1 gives -5, which wraps to position 3. Rows outside the window land at or beyond
        // positions.
        const int position = wrapRow (step_ > 0 ? row - reader.base : reader.base - row, length);
        if (position >= positions)
            continue;
        const float fresh = reader.read (step_ * position);
        float& held = at (position);
        // A row that step has just read, or that stands in the log twice, is already up to date
        // and ends here.
        if (fresh == held || (std::isnan (fresh) && std::isnan (held)))
            continue;
        remove (held, position);
        held = fresh;
        add (fresh, position);
    }
}

LoudnessLookaheadResult LoudnessLookaheadWindow::result() const noexcept
{
    const int far = positions - 1;
    LoudnessLookaheadResult r;
    switch (mode)
    {
        case LOUDNESS_LOOKAHEAD_OFFSET:
            r.primary = r.secondary = at (far);
            break;
        case LOUDNESS_LOOKAHEAD_AVERAGE:
            r.primary = r.secondary = count > 0.0 ? (float) (sum / count) : negativeInfinity;
            break;
        case LOUDNESS_LOOKAHEAD_PEAK:
            // The infinities aren't in the sorted list, so their counters decide first; this gives
            // the same maximum as reading every position.
            r.primary = positiveInfinities > 0 ? positiveInfinity
                                               : (sorted.empty() ? negativeInfinity : sorted.back());
            r.secondary = at (0);
            break;
        case LOUDNESS_LOOKAHEAD_FLOOR:
            r.primary = at (0);
            // Same order as a true minimum: negative infinity, then the smallest finite value, and
            // positive infinity only when nothing else is in the window.
            if (negativeInfinities > 0)
                r.secondary = negativeInfinity;
            else if (! sorted.empty())
                r.secondary = sorted.front();
            else
                r.secondary = positiveInfinities > 0 ? positiveInfinity : negativeInfinity;
            break;
        case LOUDNESS_LOOKAHEAD_PERCENTILE:
            r = percentileOf (sorted);
            break;
        case LOUDNESS_LOOKAHEAD_TRIMMED_MEAN:
            r.primary = r.secondary = trimmedMeanOf (sorted);
            break;
        case LOUDNESS_LOOKAHEAD_WEIGHTED_AVERAGE:
            r.primary = r.secondary = count > 0.0 ? (float) (weightedSum / weightSum) : negativeInfinity;
            break;
        case LOUDNESS_LOOKAHEAD_TREND:
            // The ends of the sorted list serve as the lowest and highest value, because a running
            // minimum couldn't be undone when its value leaves.
            r.primary = r.secondary = trendOf (count,
                                               sumX,
                                               sumXX,
                                               sum,
                                               sumXY,
                                               sorted.empty() ? positiveInfinity : sorted.front(),
                                               sorted.empty() ? negativeInfinity : sorted.back(),
                                               k);
            break;
        case LOUDNESS_LOOKAHEAD_OFF:
        default:
            r.primary = r.secondary = at (0);
            break;
    }
    return r;
}

LoudnessLookaheadResult LoudnessLookaheadWindow::evaluate (int newMode,
                                                           int blockCount,
                                                           const LoudnessLookaheadReader& reader,
                                                           const LoudnessRingWriteLog& writes,
                                                           std::vector<float>& scratch) noexcept
{
    const int n = std::abs (blockCount);
    const bool needsSorted = newMode == LOUDNESS_LOOKAHEAD_PEAK || newMode == LOUDNESS_LOOKAHEAD_FLOOR ||
                             newMode == LOUDNESS_LOOKAHEAD_PERCENTILE ||
                             newMode == LOUDNESS_LOOKAHEAD_TRIMMED_MEAN ||
                             newMode == LOUDNESS_LOOKAHEAD_TREND;
    // Stepping needs a plain ring without a floor, a window no longer than the ring, and lists
    // that hold all n + 1 positions. Until reserve has run the value list is empty and every call
    // takes the exact route.
    const bool incremental = reader.circular && ! reader.hasFloor && reader.length > 0 && n < reader.length &&
                             n < (int) values.size() &&
                             (! needsSorted || (std::size_t) n < sorted.capacity());
    if (! incremental)
    {
        // The kept state misses this hop, so the next incremental call must start from a rebuild.
        valid = false;
        return computeLookaheadStatistic (newMode, blockCount, reader, scratch);
    }
    if (canStep (newMode, blockCount, reader, writes))
    {
        // The step comes before the rewrites, because applyRewrites computes positions from the
        // reader's base and the kept values must already be lined up with it.
        if (reader.base != base)
            step (reader);
        applyRewrites (reader, writes);
        serial = writes.serial;
        // Counts every evaluation that reuses the state, even with an unmoved base, since rewrites
        // add rounding to the sums too.
        ++stepsSinceRebuild;
    }
    else
        rebuild (newMode, blockCount, reader, writes);
    // Stored last, since canStep and the test for a step compare the reader with the previous
    // base.
    base = reader.base;
    return result();
}
