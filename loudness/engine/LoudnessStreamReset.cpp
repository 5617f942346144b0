// Resets of a stream's meter and look-ahead, and the look-ahead loudness the output stage asks for.
//
// A reset builds the new meter and ring aside under the reconfiguration mutex and swaps them into
// the stream under its lock (commitStreamReset), as the rebuilds do.

#include "framework/core/PluginLevelConversions.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessEngineInternals.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace
{
} // namespace

// Restarts a stream's loudness measurement and evaluates loudness over a window of hops around the
// one being output. The resets copy the stream's shape under its lock, do the slow building with
// only the reconfiguration mutex held, then lock again to commit. The queries go the other way:
// ringReader describes where the hops lie, an incremental window or computeLookaheadStatistic
// evaluates them, and combineLookaheadResults reduces the result. The queries share the scratch
// and request fields of the look-ahead state, so calls on one state must not overlap.
void Loudness::commitStreamReset (LoudnessStreamState& target, LoudnessStreamState& aside) noexcept
{
    std::swap (target.meter, aside.meter);
    auto& to = target.lookahead;
    auto& from = aside.lookahead;
    to.ring.swap (from.ring);
    std::swap (to.ringRows, from.ringRows);
    to.sortedWindow.swap (from.sortedWindow);
    to.rowBlocks.swap (from.rowBlocks);
    to.windows.swap (from.windows);
    // The log describes writes to the ring that just came over, and the incremental windows are
    // evaluated from it, so ring, windows and log have to change together.
    to.writeLog = from.writeLog;
    to.timelinePosition = -1;
    // The new ring may have fewer rows than the old one. Going from 9 rows to 5, row 7 would lie
    // outside and becomes 0, while row 3 stays.
    if (to.writeRow >= to.ringRows)
        to.writeRow = 0;
    if (to.outputRow >= to.ringRows)
        to.outputRow = 0;
    // Zero makes the next block apply the engine settings to the meter that was swapped in.
    target.settingsCounterApplied = 0;
    target.resetFlag = aside.resetFlag;
}

// Resets the main stream's meter and look-ahead, rebuilds the history, and then clears the
// published peaks and gain reduction. FIFOs and hop counters are left alone here;
// syncStreamContext is the variant that restarts those too.
void Loudness::resetMeters()
{
    {
        const std::lock_guard reconfigure (reconfigurationMutex);
        // Declared outside the engine lock's scopes: after the swap it holds the old meter and
        // ring, which are then freed without the engine mutex held.
        LoudnessStreamState aside;
        {
            const std::lock_guard lock (engineMutex);
            applyShape (shapeOf (mainStream.state), aside);
        }
        // If the reset aside fails, the stream keeps its present meter and ring, and the history
        // and published values are still reset below.
        if (resetStream (aside, makeMeter (aside.inputChannels, aside.hop)))
        {
            const std::lock_guard lock (engineMutex);
            commitStreamReset (mainStream.state, aside);
        }
        history.setWindowsWanted (isPublicationWanted());
        (void) rebuildHistory (true, true);
    }
    {
        const std::lock_guard lock (publicationMutex);
        // Minus infinity is the decibel value of silence, so any finite peak that follows replaces
        // it; a gain reduction of 0 dB means no change.
        setPublicationValue (PUBLICATION_OUTPUT_PEAK, negativeInfinity);
        setPublicationValue (PUBLICATION_OUTPUT_PEAK_HOLD, negativeInfinity);
        setPublicationValue (PUBLICATION_GAIN_REDUCTION, 0.0f);
    }
    setFloat (PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, 0.0f);
}

// Replaces only the meter of the main stream and leaves the ring with its measurements in place.
// It does nothing when there is no meter or when the meter already reads exactly.
void Loudness::rebuildMainMeter()
{
    const std::lock_guard reconfigure (reconfigurationMutex);
    int channels = 0, hop = 0;
    {
        const std::lock_guard lock (engineMutex);
        const auto& state = mainStream.state;
        if (state.meter == nullptr || state.meter->readsExactly())
            return;
        channels = state.inputChannels;
        hop = state.hop;
    }
    // Built and warmed up aside; swapped in under the engine mutex, the old one freed after it.
    auto meter = makeMeter (channels, hop);
    if (isAdaptiveStartup())
        meter->setChannelFlags (true);
    // Declared after the meter pointer, so it is destroyed first: the mutex is released before the
    // old meter is freed.
    const std::lock_guard lock (engineMutex);
    auto& state = mainStream.state;
    // The engine mutex was free during the build. If channels or hop have changed since they were
    // read, the new meter no longer fits and is dropped.
    if (state.inputChannels != channels || state.hop != hop)
        return;
    std::swap (state.meter, meter);
    state.settingsCounterApplied = 0;
}

void Loudness::resetTypeStatistics()
{
    resetAnalysis();
}

// Restarts one context, main or secondary, with a new meter, ring and empty FIFOs. The main
// context is recognised by its address and relies on the engine mutex alone, while a secondary one
// also needs its own mutex, taken after the engine mutex. False means a build step failed before
// the commit, so the context's meter, ring and FIFOs are unchanged.
bool Loudness::syncStreamContext (LoudnessStreamContext& context)
{
    const bool isMain = &context == &mainStream;
    if (! isMain)
        syncStreamSettingsLocked (context);

    const std::lock_guard reconfigure (reconfigurationMutex);
    LoudnessStreamState aside;
    {
        const std::lock_guard engineLock (engineMutex);
        std::unique_lock streamLock (context.mutex, std::defer_lock);
        if (! isMain)
            streamLock.lock();
        applyShape (shapeOf (context.state), aside);
    }
    // Every stream restarts with empty FIFOs: samples left over from before the restart would
    // otherwise start its first hop, so the hop boundaries (and with them every measurement) would
    // depend on how many samples the host blocks had pushed before.
    if (! resizeStreamFifos (aside, aside.hop))
        return false;
    if (! resetStream (aside, makeMeter (aside.inputChannels, aside.hop)))
        return false;

    // Both locks are declared after the state built aside, so they are released before the
    // replaced buffers in it are freed.
    const std::lock_guard engineLock (engineMutex);
    std::unique_lock streamLock (context.mutex, std::defer_lock);
    if (! isMain)
        streamLock.lock();
    auto& state = context.state;
    commitStreamReset (state, aside);
    // The FIFOs aside were sized for the hop read earlier, so they are taken only if the stream
    // still has that hop.
    if (aside.hop == state.hop)
    {
        std::swap (state.inputFifo, aside.inputFifo);
        std::swap (state.detectorFifo, aside.detectorFifo);
        std::swap (state.outputFifo, aside.outputFifo);
        std::swap (state.inputFifoDouble, aside.inputFifoDouble);
        std::swap (state.detectorFifoDouble, aside.detectorFifoDouble);
        std::swap (state.outputFifoDouble, aside.outputFifoDouble);
        // commitStreamReset only brings the rows back into range. With empty FIFOs the stream
        // starts over, so rows and counters must return to zero along with them; a hop count of 0
        // also keeps backward windows from reaching rows before the restart.
        state.lookahead.writeRow = state.lookahead.outputRow = 0;
        state.lookahead.hopsWritten = 0;
        state.blockCounter = 0;
        state.secondBlockCounter = 0;
    }
    return true;
}

//==============================================================================
LoudnessLookaheadReader Loudness::ringReader (const LoudnessLookaheadState& state,
                                              int loudnessType,
                                              int channel,
                                              int blockCount,
                                              int entryValue) const noexcept
{
    LoudnessLookaheadReader reader;
    reader.loudnessType = loudnessType;
    reader.channel = channel;
    reader.entryValue = entryValue;
    // A position of 0 or more selects the engine timeline, which is read linearly by block number;
    // otherwise the stream's own ring is read circularly from the output row.
    if (state.timelinePosition >= 0)
    {
        reader.source = &timeline;
        reader.base = state.timelinePosition;
        reader.length = timeline.getBlockCount();
        reader.circular = false;
        // A negative block count looks backward. At position 3 a count of -10 would reach before
        // the first block, so the floor stops it at block 0.
        if (blockCount < 0 && state.timelinePosition < std::abs (blockCount))
        {
            reader.hasFloor = true;
            reader.floor = 0;
        }
        return reader;
    }
    reader.source = &state.ring;
    reader.base = state.outputRow;
    reader.length = state.ringRows;
    reader.circular = true;
    // A backward window never reads rows older than the first hop written since the reset.
    if (blockCount < 0 && state.hopsWritten < std::abs (blockCount))
    {
        reader.hasFloor = true;
        // The floor is a row number before wrapping and may be negative: output row 2 with 5 hops
        // written gives -3. The cast loses nothing, since the hop count is below the window length
        // here.
        reader.floor = state.outputRow - (int) state.hopsWritten;
    }
    return reader;
}

// Records the request in the state, then evaluates entry 0, using the cached incremental windows
// where possible and a full evaluation otherwise.
LoudnessLookaheadResult Loudness::getLookaheadLoudness (LoudnessLookaheadState& state,
                                                        int loudnessType,
                                                        int channel,
                                                        int blockCount) noexcept
{
    state.loudnessType = loudnessType;
    state.channel = channel;
    state.blockCount = blockCount;
    const int mode = getLookaheadMode();
    const auto reader = ringReader (state, loudnessType, channel, blockCount, 0);
    // The linked entry is the last window: two ring channels give three windows, and linked types
    // use index 2. With no windows the subtraction wraps to a huge index, which is why emptiness
    // is tested before any access.
    const std::size_t window =
        isLinkedLoudnessType (loudnessType) ? state.windows.size() - 1 : (std::size_t) channel;
    LoudnessLookaheadResult result;
    // The windows follow the ring through its write log, so they cannot answer for a timeline
    // position; that case takes the full evaluation.
    if (state.timelinePosition < 0 && ! state.windows.empty() && window < state.windows.size())
        result =
            state.windows[window].evaluate (mode, blockCount, reader, state.writeLog, state.sortedWindow);
    else
        result = computeLookaheadStatistic (mode, blockCount, reader, state.sortedWindow);
    return combineLookaheadResults (mode, result);
}

// Evaluates any entry of a row, not just entry 0, and therefore goes through the whole window on
// each call instead of using the incremental windows.
LoudnessLookaheadResult Loudness::getLookaheadLoudnessField (
    LoudnessLookaheadState& state, int loudnessType, int channel, int blockCount, int entryValue)
{
    state.loudnessType = loudnessType;
    state.channel = channel;
    state.blockCount = blockCount;
    const int mode = getLookaheadMode();
    const auto reader = ringReader (state, loudnessType, channel, blockCount, entryValue);
    return combineLookaheadResults (mode,
                                    computeLookaheadStatistic (mode, blockCount, reader, state.sortedWindow));
}

LoudnessLookaheadResult Loudness::getLookaheadLoudnessDefaultBlocks (LoudnessLookaheadState& state,
                                                                     int loudnessType,
                                                                     int channel,
                                                                     int entryValue)
{
    return getLookaheadLoudnessField (state, loudnessType, channel, getLookaheadBlocks().first, entryValue);
}

// Evaluates entries 0 and 2 over the same window and maps the pair to a target with the source and
// target ranges of the resolved type. Unlike the other queries on a stream's state, it does not
// record its arguments there.
float Loudness::getLookaheadTargetLoudness (
    LoudnessLookaheadState& state, int loudnessType, int channel, float gainDb, float* level)
{
    const int type = transferCurve.resolveLoudnessType (loudnessType);
    const int blockCount = getLookaheadBlocks().first;
    const int mode = getLookaheadMode();
    const auto main = combineLookaheadResults (
        mode,
        computeLookaheadStatistic (
            mode, blockCount, ringReader (state, type, channel, blockCount, 0), state.sortedWindow));
    const auto lane = combineLookaheadResults (
        mode,
        computeLookaheadStatistic (
            mode, blockCount, ringReader (state, type, channel, blockCount, 2), state.sortedWindow));
    // The optional output receives the entry 0 loudness before the mapping.
    if (level != nullptr)
        *level = main.primary;
    return mapLookaheadToTarget (main.primary,
                                 lane.primary,
                                 transferCurve.getSourceMin (type),
                                 transferCurve.getSourceMax (type),
                                 transferCurve.getTargetMin (type),
                                 transferCurve.getTargetMax (type),
                                 getInt (PARAM_INT_LOW_LEVEL_TYPE_V3),
                                 gainDb);
}

// Evaluates a window around any block of a given timeline without touching a stream. The caller
// supplies the scratch vector, which must not be shared between simultaneous calls.
LoudnessLookaheadResult Loudness::evaluateLookaheadOnTimeline (const LoudnessTimeline& source,
                                                               int position,
                                                               int loudnessType,
                                                               int channel,
                                                               int blockCount,
                                                               std::vector<float>& scratch) const
{
    LoudnessLookaheadReader reader;
    reader.source = &source;
    reader.base = position;
    reader.length = source.getBlockCount();
    reader.circular = false;
    reader.loudnessType = loudnessType;
    reader.channel = channel;
    if (blockCount < 0 && position < std::abs (blockCount))
    {
        reader.hasFloor = true;
        reader.floor = 0;
    }
    const int mode = getLookaheadMode();
    return combineLookaheadResults (mode, computeLookaheadStatistic (mode, blockCount, reader, scratch));
}
