#pragma once

/** Rolling level windows: per channel the last L measured levels of one loudness type.

    Levels go into a ring per channel (with its running maximum and minimum), into windowed sums
    (PluginRunningStatistics), a sliding maximum bank and a sliding minimum per channel; the window
    operations also enter each level into a LoudnessHistograms object and take every level that leaves
    the ring out of it again, so the histogram describes exactly the window.

    Threads: not synchronised; the owner serialises every call (the guard's windows are used under the
    engine mutex). configure, setLaneLength and lane growth allocate; pushes and trims do not.
*/

#include "framework/core/dsp/PluginRunningStatistics.h"
#include "loudness/measurement/RunningExtremum.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <vector>

class LoudnessHistograms;

class LoudnessRollingLanes
{
public:
    struct Lane
    {
        boost::circular_buffer<float> ring;
        std::int64_t pushes = 0;
        float maximum = -std::numeric_limits<float>::infinity();
        float minimum = std::numeric_limits<float>::infinity();
    };

    /** `channels` lanes of capacity L (at least 1); when the lanes exist with that capacity, only reset.
        [message/worker] */
    void configure (int channels, int length);

    /** Empties every lane, the statistics, the maximum bank and the minimum lanes; capacities stay. [any] */
    void reset() noexcept;

    /** Makes the channel's ring exactly L levels (missing ones are negative infinity on the oldest side,
        surplus oldest ones dropped), then sets L as the length of the statistics, the maximum bank and
        the minimum lanes. [message/worker] */
    void setLaneLength (int channel, int length);

    /** Appends a level (the oldest is overwritten when the ring is full) and feeds the statistics, the
        maximum bank and the channel's minimum; a finite level also updates the lane's extremes. [any] */
    void push (int channel, float level) noexcept;

    /** Pushes into the maximum bank only, and only while trackMaximum is set. [any] */
    void pushMaximum (int channel, float level) noexcept;

    /** Removes and returns the oldest level (negative infinity from an empty ring). [any] */
    float popOldest (int channel) noexcept;

    /** The lane's maximum and minimum back to negative and positive infinity. [any] */
    void resetExtremes (int channel) noexcept;
    void resetExtremes() noexcept;

    /** While the ring holds `keep` or more levels the oldest is removed, and also taken out of the
        histogram of (channel, type, measurement) while that histogram's rolling flag is set and the
        types are valid; once they are not, the excess is dropped without touching the histogram. [any] */
    void trim (LoudnessHistograms& histograms,
               int channel,
               int loudnessType,
               int measurementType,
               int keep) noexcept;

    /** The histogram takes the level, the ring is trimmed to make room for it (unless skipTrim) and the
        level is pushed: with keep = L the window holds the last L levels, in the ring and the histogram. */
    void pushWithHistogram (LoudnessHistograms& histograms,
                            int channel,
                            int loudnessType,
                            int measurementType,
                            float level,
                            int keep,
                            bool skipTrim) noexcept;

    void setTrackMaximum (bool shouldTrack) noexcept { trackMaximum = shouldTrack; }
    int getNumChannels() const noexcept { return (int) lanes.size(); }
    int getLength() const noexcept { return length; }
    /** The channel's lane, or nullptr outside the lanes. */
    const Lane* getLane (int channel) const noexcept;
    const PluginRunningStatistics& getStatistics() const noexcept { return statistics; }
    const RunningMaximumBank& getMaximumBank() const noexcept { return maximumBank; }
    /** The channel's sliding minimum (positive infinity outside the lanes). */
    float getWindowMinimum (int channel) const noexcept;

private:
    bool validChannel (int channel) const noexcept { return channel >= 0 && channel < (int) lanes.size(); }

    std::vector<Lane> lanes;
    PluginRunningStatistics statistics;
    bool trackMaximum = false;
    RunningMaximumBank maximumBank;
    int length = 0;
    std::vector<RunningMinimum> minimumLanes;
};
