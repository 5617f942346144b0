/*
 * Owns the engine's records (history, timeline, snapshots, per-channel caches) and keeps them in
 * step with the channel count while other threads read them. Large replacements are built aside,
 * then swapped in under the locks, so that the swap itself stays short. Where locks nest, the
 * order is reconfiguration, engine, optimisation, publication, snapshot; new code must keep to it.
 * Slow work such as file access is done on copies taken under a lock. The distribution caches are
 * filled from the source cache, from the analysis or from the parameters, and hold the same
 * interval both as bounds and as centre and width.
 */
#include "loudness/engine/LoudnessEngineRecords.h"

#include "framework/core/dsp/PluginAlignedMemory.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
const juce::String snapshotPatterns ("*.xml");

// The name must be a single path component: "take1" passes, while "a/b", ".." and an empty name
// are refused.
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\") &&
           ! name.containsChar (0);
}
} // namespace

/** The engine as a history built aside sees it: the same parameters, the staged channel count. */
class LoudnessEngineRecords::StagingHost : public LoudnessRecordsHost
{
public:
    StagingHost (LoudnessEngineRecords& ownerIn, int channelsIn) : owner (ownerIn), channels (channelsIn) {}

    LoudnessParams& getParams() noexcept override { return owner.getParams(); }
    int getNumChannels() const noexcept override { return channels; }
    float getAnalysisRank (int loudnessType, float x) override
    {
        return owner.getAnalysisRank (loudnessType, x);
    }
    LoudnessEngineMutex& getEngineMutex() noexcept override { return owner.getEngineMutex(); }
    // This is the owner's live history, not the one being built through this host.
    LoudnessHistory& getHistory() noexcept override { return owner.getHistory(); }

private:
    LoudnessEngineRecords& owner;
    int channels;
};

LoudnessEngineRecords::LoudnessEngineRecords (LoudnessParams& paramsIn) : history (this), params (paramsIn) {}

LoudnessEngineRecords::~LoudnessEngineRecords()
{
    // The chooser's callbacks capture this object and use its snapshots and their mutex, so it is
    // destroyed while those members still exist.
    fileChooser.reset();
}

int LoudnessEngineRecords::resolveType (int loudnessType) const noexcept
{
    // Only the auto type is replaced, by the type selected in the parameters; other values pass
    // through unchecked.
    return loudnessType == LOUDNESS_TYPE_AUTO ? params.getLoudnessType() : loudnessType;
}

float LoudnessEngineRecords::getAnalysisRank (int loudnessType, float x)
{
    return distributionRank (analysisDistribution, loudnessType, params.getLoudnessType(), x);
}

//==============================================================================
std::unique_ptr<LoudnessEngineRecords::RecordsStaging> LoudnessEngineRecords::stageRecords (int channels)
{
    // A negative count is treated as no channels.
    channels = std::max (0, channels);
    try
    {
        auto staging = std::make_unique<RecordsStaging>();
        staging->channels = channels;
        // Its room is filled here, so the first appends after the swap write resident memory.
        staging->timeline.reset (channels);
        StagingHost host (*this, channels);
        staging->history = std::make_unique<LoudnessHistory> (&host);
        // Set before configure(), so that the new history is built with the same window choice as
        // the live one.
        staging->history->setWindowsWanted (history.areWindowsWanted());
        // A failed build does not stop the staging: the result is recorded in historyBuilt for the
        // caller to look at.
        staging->historyBuilt = staging->history->configure (true, true);
        // The host is a local of this block, so the history must let go of it before it is handed
        // out.
        staging->history->setEngine (nullptr);
        return staging;
    }
    catch (const std::bad_alloc&)
    {
        // Nothing live has been touched at this point, so the caller can go on with the old
        // records.
        return nullptr;
    }
}

void LoudnessEngineRecords::commitRecords (RecordsStaging& staging)
{
    // The caller must already hold the engine lock; the locks below nest inside it.
    jassert (LoudnessLockOrder::isHeld (LoudnessLockRank::LOUDNESS_LOCK_ENGINE));
    {
        const std::lock_guard optimisationLock (optimisationMutex);
        const std::lock_guard publicationLock (publicationMutex);
        // The count changes under the same locks as the timeline and history, so a reader holding
        // either of them never sees a count that disagrees with the storage.
        numChannels.store (staging.channels, std::memory_order_relaxed);
        {
            const std::lock_guard snapshotLock (snapshotMutex);
            snapshots.resize (staging.channels);
        }
        // Keeping the timeline is honoured only if its channel count still fits: a 2-channel
        // timeline is replaced when 6 channels are staged, whatever the flag says.
        if (! staging.keepTimeline || timeline.getNumChannels() != staging.channels)
            timeline.swap (staging.timeline);
        // After the swaps the staging holds the old storage, so the memory is freed when the
        // caller lets the staging go.
        if (staging.history != nullptr)
            history.swapStorage (*staging.history);
    }
    resizeChannelCaches (staging.channels);
    resizeChannelStatistics (channelStatistics, staging.channels);
}

void LoudnessEngineRecords::reconfigureRecords (int channels)
{
    auto staging = stageRecords (channels);
    // If staging ran out of memory the records stay at their old channel count. The engine lock
    // that commitRecords() asserts has to come from this method's caller.
    if (staging != nullptr)
        commitRecords (*staging);
}

bool LoudnessEngineRecords::configureHistory (bool full, bool clear)
{
    // rebuildHistory() drops the engine lock between its check and its swap; this mutex keeps a
    // second rebuild from slipping in between.
    const std::lock_guard lock (reconfigurationMutex);
    return rebuildHistory (full, clear);
}

// Tries to adjust the live history in place and otherwise builds a new one and swaps it in. The
// result is that of configure(), or false when memory ran out.
bool LoudnessEngineRecords::rebuildHistory (bool full, bool clear)
{
    jassert (LoudnessLockOrder::isHeld (LoudnessLockRank::LOUDNESS_LOCK_RECONFIGURATION));
    const int channels = getNumChannels();
    bool inPlace = false;
    {
        const std::lock_guard engineLock (engineMutex);
        // Sizes that need more windows than the pools lend are rebuilt aside too.
        inPlace = ! full && history.getNumChannels() == channels && history.canConfigureInPlace();
        if (inPlace)
        {
            // Shortening or lengthening the rings keeps what they hold and allocates little.
            const std::lock_guard publicationLock (publicationMutex);
            // Returning from here keeps both locks for the whole change, since the live rings
            // themselves are altered.
            return history.configure (false, clear);
        }
    }

    // A rebuild: pools, lanes and FFT plans are made aside, without any lock the audio thread takes.
    std::unique_ptr<LoudnessHistory> staged;
    bool built = false;
    try
    {
        StagingHost host (*this, channels);
        staged = std::make_unique<LoudnessHistory> (&host);
        staged->setWindowsWanted (history.areWindowsWanted());
        built = staged->configure (true, clear);
        // The staged history was built against a local host, which is gone after this block, so
        // the link is cut first.
        staged->setEngine (nullptr);
    }
    catch (const std::bad_alloc&)
    {
        // The live history has not been changed yet and stays in use.
        return false;
    }
    {
        const std::lock_guard engineLock (engineMutex);
        const std::lock_guard publicationLock (publicationMutex);
        // The swap happens whether or not configure() succeeded; the caller learns of a failure
        // from the return value. Both locks are held so that neither side sees half-exchanged
        // storage.
        history.swapStorage (*staged);
    }
    return built; // the replaced storage is freed here, outside the locks
}

void LoudnessEngineRecords::resetAnalysis()
{
    {
        const std::lock_guard lock (snapshotMutex);
        snapshots.clearHeld();
    }
    // Held snapshot values are cleared in any state, but the history is rebuilt only up to the
    // analysing state; later states keep it. The comparison relies on the numeric order of the
    // state constants.
    if (getOptimizationState() <= LOUDNESS_OPTIMIZATION_STATE_ANALYZING)
        (void) configureHistory (true, true);
}

//==============================================================================
bool LoudnessEngineRecords::writeTimelineCsv (const juce::String& name)
{
    if (! isPlainFileName (name))
        return false;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name + ".csv");
    // Writing from a copy keeps the optimisation mutex free while the disk is busy.
    LoudnessTimeline copy;
    if (! copyTimeline (copy))
        return false;
    return copy.writeCsv (file, params.getLoudnessType());
}

bool LoudnessEngineRecords::reserveTimelineBlocks (int blocks)
{
    int channels = 0, stride = 1;
    std::int64_t room = 0;
    {
        const std::lock_guard lock (optimisationMutex);
        channels = timeline.getNumChannels();
        stride = timeline.getStride();
        room = (std::int64_t) timeline.getRoomEntries();
    }
    // Room is counted in entries, stride entries to a block: 1000 blocks at a stride of 12 need
    // 12000. The product is made in 64 bits so that a large request cannot overflow int.
    const auto wanted = (std::int64_t) blocks * stride;
    // A request for zero or fewer blocks counts as met.
    if (blocks <= 0 || wanted <= room)
        return true;
    if (wanted >= LoudnessTimeline::maxEntries)
        return false;
    // The new storage and its room are made aside (filled, so resident): under the locks only the
    // recorded blocks are copied, and the audio road finds its room ready after the swap.
    LoudnessTimeline grown;
    if (! grown.initialize (channels, 0))
        return false;
    grown.reserveBlocks (blocks);
    // reserveBlocks() gives no result here, so the room it really made is checked before any lock
    // is taken.
    if ((std::int64_t) grown.getRoomEntries() < wanted)
        return false;
    {
        const std::lock_guard optimisationLock (optimisationMutex);
        const std::lock_guard publicationLock (publicationMutex);
        // The locks were released while the new storage was made. If the layout has changed since,
        // that storage no longer fits and the reservation fails without touching the timeline.
        if (timeline.getNumChannels() != channels || timeline.getStride() != stride)
            return false;
        // The timeline may have gained enough room in the meantime, in which case the new storage
        // is simply dropped.
        if ((std::int64_t) timeline.getRoomEntries() >= wanted)
            return true;
        if (! grown.takeBlocksIntoRoom (timeline))
            return false;
        timeline.swap (grown);
    }
    return true; // the old storage is freed here, outside the locks
}

bool LoudnessEngineRecords::copyTimeline (LoudnessTimeline& copy)
{
    // The timeline may grow between the size read and the copy: room for some more hops, and a few
    // tries (each of which allocates outside the lock only). The copy's storage is filled, so resident,
    // before the copy under the lock.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        int channels = 0, blocks = 0;
        {
            const std::lock_guard lock (optimisationMutex);
            channels = timeline.getNumChannels();
            blocks = timeline.getBlockCount();
        }
        if (! copy.initialize (channels, 0))
            return false;
        // The spare room grows with each try: for 1000 blocks the first makes room for 1256, and a
        // second with the same count for 1512.
        copy.reserveBlocks (blocks + 256 * (attempt + 1));
        const std::lock_guard lock (optimisationMutex);
        // This fails when the timeline has outgrown the prepared storage; the lock is then
        // released at the end of the pass, before the next try allocates.
        if (copy.assignWithinStorage (timeline))
            return true;
    }
    return false;
}

float LoudnessEngineRecords::getTimelineMaximum (int loudnessType, int measurementType)
{
    loudnessType = resolveType (loudnessType);
    // Also the result when the measurement type is out of range or no finite value is recorded, so
    // callers must expect minus infinity.
    float maximum = -std::numeric_limits<float>::infinity();
    if (measurementType < 0 || measurementType >= numMeasurementTypes)
        return maximum;
    // Held for the whole scan, because the entry pointers lead into storage that a timeline swap
    // would replace.
    const std::lock_guard lock (optimisationMutex);
    const int channels = timeline.getChannelCount (loudnessType);
    for (int block = 0; block < timeline.getBlockCount(); ++block)
        for (int c = 0; c < channels; ++c)
            if (const auto* entry = timeline.getMeasurement (block, loudnessType, c))
            {
                const float v = entry->values[(std::size_t) measurementType];
                // Infinities and NaN are left out, so one such entry cannot decide the maximum.
                if (std::isfinite (v))
                    maximum = std::max (maximum, v);
            }
    return maximum;
}

//==============================================================================
void LoudnessEngineRecords::resizeSnapshots (int channels)
{
    const std::lock_guard lock (snapshotMutex);
    snapshots.resize (channels);
}

void LoudnessEngineRecords::copySnapshot (int from, int to)
{
    // Done before the mutex is taken, so that whatever the parameter change sets off does not run
    // under it.
    params.setSnapshotEnabled (to, true);
    const std::lock_guard lock (snapshotMutex);
    snapshots.copySnapshot (from, to);
}

void LoudnessEngineRecords::launchSnapshotChooser (const char* title,
                                                   LoudnessFileChooser::Mode mode,
                                                   juce::Component* parent,
                                                   LoudnessFileChooser::Callback callback)
{
    // Without a chooser the request is dropped and the callback is never called.
    if (fileChooser == nullptr)
        return;
    LoudnessFileChooser::Request request;
    request.title = title;
    request.patterns = snapshotPatterns;
    request.mode = mode;
    request.parent = parent;
    fileChooser->launch (request, std::move (callback));
}

void LoudnessEngineRecords::importSnapshot (int measurementType, juce::Component* parent)
{
    launchSnapshotChooser (
        "Import snapshot...", LoudnessFileChooser::Mode::open, parent, [this, measurementType] (auto file) {
            // No file was chosen, so the parameter and the snapshots stay as they are.
            if (! file.has_value())
                return;
            params.setSnapshotEnabled (measurementType, true);
            // Read and parse outside the mutex: the renderer draws snapshots under it.
            const auto tree = LoudnessSnapshots::readFile (*file);
            if (! tree.has_value())
                return;
            const std::lock_guard lock (snapshotMutex);
            (void) snapshots.fromValueTree (*tree, measurementType);
        });
}

void LoudnessEngineRecords::exportSnapshot (int measurementType, juce::Component* parent)
{
    launchSnapshotChooser (
        "Export snapshot...", LoudnessFileChooser::Mode::save, parent, [this, measurementType] (auto file) {
            // The type is checked only once a file has been picked; with a bad type nothing is
            // written.
            if (! file.has_value() || measurementType < 0 || measurementType >= numMeasurementTypes)
                return;
            juce::ValueTree tree;
            {
                const std::lock_guard lock (snapshotMutex);
                // Only the tree is built under the mutex; the file is written after the lock is
                // gone.
                tree = snapshots.toValueTree (snapshots.getNumChannels(), measurementType);
            }
            (void) LoudnessSnapshots::writeFile (tree, *file);
        });
}

juce::ValueTree LoudnessEngineRecords::getSnapshotsState()
{
    const std::lock_guard lock (snapshotMutex);
    // The stream's channel count decides once there is one; before that it is 0 and the snapshots'
    // own count is used.
    const int channels = getNumChannels() > 0 ? getNumChannels() : snapshots.getNumChannels();
    return snapshots.toValueTree (channels);
}

bool LoudnessEngineRecords::restoreSnapshotsState (const juce::ValueTree& tree)
{
    const std::lock_guard lock (snapshotMutex);
    const bool restored = snapshots.fromValueTree (tree);
    const int streamChannels = getNumChannels();
    // A state saved with 2 channels and loaded into a 6-channel stream is resized to 6. With no
    // stream yet, the loaded count stands. The return value reports the restore alone, not this
    // resize.
    if (streamChannels > 0 && snapshots.getNumChannels() != streamChannels)
        snapshots.resize (streamChannels);
    return restored;
}

void LoudnessEngineRecords::setFileChooser (std::unique_ptr<LoudnessFileChooser> chooser)
{
    // Takes ownership and destroys the previous chooser; passing null turns snapshot import and
    // export into no-ops.
    fileChooser = std::move (chooser);
}

//==============================================================================
float LoudnessEngineRecords::getSourceCacheMin (int loudnessType, int channel) const
{
    // Each cache stores a pair per type and channel: minimum and maximum for the source and
    // distributionBounds caches, loudness and range for distributionShape. The getters below
    // differ only in the cache and the half they read.
    return getCacheFirst (Cache::source, resolveType (loudnessType), channel);
}

float LoudnessEngineRecords::getSourceCacheMax (int loudnessType, int channel) const
{
    return getCacheSecond (Cache::source, resolveType (loudnessType), channel);
}

float LoudnessEngineRecords::getDistributionCacheMin (int loudnessType, int channel) const
{
    return getCacheFirst (Cache::distributionBounds, resolveType (loudnessType), channel);
}

float LoudnessEngineRecords::getDistributionCacheMax (int loudnessType, int channel) const
{
    return getCacheSecond (Cache::distributionBounds, resolveType (loudnessType), channel);
}

float LoudnessEngineRecords::getDistributionCacheLoudness (int loudnessType, int channel) const
{
    return getCacheFirst (Cache::distributionShape, resolveType (loudnessType), channel);
}

float LoudnessEngineRecords::getDistributionCacheRange (int loudnessType, int channel) const
{
    return getCacheSecond (Cache::distributionShape, resolveType (loudnessType), channel);
}

// Recomputes the distribution interval of one type, or of all types in the auto order, from the
// cached source ranges. Outside the analysed and optimising states nothing is written.
void LoudnessEngineRecords::updateDistributionCache (int loudnessType, int channel)
{
    const int state = getOptimizationState();
    if (! canUpdateDistributionCache() ||
        (state != LOUDNESS_OPTIMIZATION_STATE_ANALYZED && state != LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING))
        return;

    // One copy serves all types, so the loop works on a single view of the source ranges.
    const auto source = copyCache (Cache::source);
    for (int t : loudnessTypeAutoOrder)
    {
        if (loudnessType != LOUDNESS_TYPE_AUTO && t != loudnessType)
            continue;
        // Linked types are read from channel 0 alone.
        const int count = isLinkedLoudnessType (t) ? 1 : getNumChannels();
        // The interval starts inside out, low end at the top default and high end at the bottom
        // one, so that including a channel pulls both ends to its range.
        float lo = LoudnessTypeRanges::defaultSecond, hi = LoudnessTypeRanges::defaultFirst;
        auto include = [&] (int c) {
            if (c >= 0 && c < (int) source.size())
            {
                lo = std::min (lo, source[(std::size_t) c].ranges[(std::size_t) t].first);
                hi = std::max (hi, source[(std::size_t) c].ranges[(std::size_t) t].second);
            }
            else
            {
                // A channel without a source entry counts as the full default range, which widens
                // the result rather than leaving the channel out.
                lo = std::min (lo, LoudnessTypeRanges::defaultFirst);
                hi = std::max (hi, LoudnessTypeRanges::defaultSecond);
            }
        };
        // Channel -1 stands for the union over all channels: ranges of -30 to -12 and -25 to -8
        // give -30 to -8.
        if (channel == -1)
            for (int c = 0; c < count; ++c)
                include (c);
        else
            include (channel);

        // The result goes to the shared entry at channel -1, even when a single channel was asked
        // for.
        setCacheFirst (Cache::distributionBounds, t, -1, lo);
        setCacheSecond (Cache::distributionBounds, t, -1, hi);
        setCacheFirst (Cache::distributionShape, t, -1, (hi + lo) * 0.5f);
        setCacheSecond (Cache::distributionShape, t, -1, hi - lo);
    }
}

void LoudnessEngineRecords::updateDistributionCacheFromAnalysis (int loudnessType)
{
    const int state = getOptimizationState();
    if (! canUpdateDistributionCache() ||
        (state != LOUDNESS_OPTIMIZATION_STATE_ANALYZED && state != LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING))
        return;
    for (const int t : loudnessTypeAutoOrder)
    {
        if (loudnessType != LOUDNESS_TYPE_AUTO && t != loudnessType)
            continue;
        float lo = 0.0f, hi = 0.0f;
        // A type for which the analysis gives no bounds keeps its cached values.
        if (! analysisDistribution.getPercentileBounds (t, t, &lo, &hi))
            continue;
        setDistributionCacheMin (t, lo);
        setDistributionCacheMax (t, hi);
        setDistributionCacheLoudness (t, -1, (lo + hi) * 0.5f);
        setDistributionCacheRange (t, -1, hi - lo);
    }
}

// Copies a changed distribution parameter into the caches of the selected loudness type. Minimum
// and maximum describe the same interval as loudness and range, so the pair that was changed is
// taken as given and the other is derived from it. Other parameter indices are ignored, and unlike
// the two updates above there is no check of the optimisation state.
void LoudnessEngineRecords::applyDistributionParameter (int floatIndex)
{
    const int type = params.getLoudnessType();
    if (floatIndex == PARAM_FLOAT_DISTRIBUTION_MIN || floatIndex == PARAM_FLOAT_DISTRIBUTION_MAX)
    {
        const float lo = params.getFloat (PARAM_FLOAT_DISTRIBUTION_MIN);
        const float hi = params.getFloat (PARAM_FLOAT_DISTRIBUTION_MAX);
        setDistributionCacheMin (type, lo);
        setDistributionCacheMax (type, hi);
        // A minimum of -40 and a maximum of -20 give a loudness of -30 and a range of 20.
        setDistributionCacheLoudness (type, -1, (lo + hi) * 0.5f);
        setDistributionCacheRange (type, -1, hi - lo);
    }
    else if (floatIndex == PARAM_FLOAT_DISTRIBUTION_LOUDNESS || floatIndex == PARAM_FLOAT_DISTRIBUTION_RANGE)
    {
        const float loudness = params.getFloat (PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
        const float range = params.getFloat (PARAM_FLOAT_DISTRIBUTION_RANGE);
        setDistributionCacheLoudness (type, -1, loudness);
        setDistributionCacheRange (type, -1, range);
        // The inverse of the case above: loudness -30 with range 20 gives back -40 and -20.
        setDistributionCacheMin (type, loudness - range * 0.5f);
        setDistributionCacheMax (type, loudness + range * 0.5f);
    }
}
