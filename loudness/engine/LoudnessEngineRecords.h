#pragma once

/** The engine's measurement records, their mutexes and the engine operations that rest on them.

    The engine (`Loudness`) derives from this class. It owns the loudness timeline, the history with its
    spectrum jobs, the snapshot store, the analysis distribution and the per-channel statistics, together
    with the mutexes that guard them; through its LoudnessOptimizationState base it holds the
    optimisation state and the range caches. It is also the LoudnessRecordsHost the records reach the
    engine through.

    Locks (LoudnessLockOrder.h gives the order and the rules):
    - reconfigurationMutex: one rebuild of the records (or of a stream) at a time. Whatever is large
      (the timeline's storage, the history's pools, lanes and FFT plans) is built aside under it alone
      and swapped in under the mutexes below, so the audio thread never waits for it;
    - engineMutex: the main stream context, the history and its spectrum jobs, the channel statistics;
    - optimisationMutex: the timeline and the analysis distribution;
    - publicationMutex: the editor's values; the history is reconfigured under it, inside engineMutex;
    - snapshotMutex: the snapshot store (innermost of the four; taken alone or inside the others).
    The members below are public so that the engine's stages and the editor can use them under those
    locks; each names its guard.

    Threads: [message] for the operations unless a note says otherwise; the import and export callbacks
    run on the message thread.
*/

#include "loudness/engine/LoudnessChannelStatistics.h"
#include "loudness/engine/LoudnessFileChooser.h"
#include "loudness/engine/LoudnessOptimizationState.h"
#include "loudness/engine/LoudnessReferenceDistribution.h"
#include "loudness/measurement/LoudnessHistory.h"
#include "loudness/measurement/LoudnessLockOrder.h"
#include "loudness/measurement/LoudnessRecordsHost.h"
#include "loudness/measurement/LoudnessSnapshots.h"
#include "loudness/measurement/LoudnessTimeline.h"

#include <atomic>
#include <memory>

class LoudnessParams;

class LoudnessEngineRecords : public LoudnessOptimizationState, public LoudnessRecordsHost
{
public:
    /** `params` is the engine's own parameter store (the engine passes itself); it outlives this. */
    explicit LoudnessEngineRecords (LoudnessParams& params);
    ~LoudnessEngineRecords() override;

    LoudnessEngineRecords (const LoudnessEngineRecords&) = delete;
    LoudnessEngineRecords& operator= (const LoudnessEngineRecords&) = delete;

    //==============================================================================
    // LoudnessRecordsHost

    LoudnessParams& getParams() noexcept override { return params; }
    int getNumChannels() const noexcept override { return numChannels.load (std::memory_order_relaxed); }
    /** distributionRank over the analysis distribution, the selected type ("loudnessTypeV2") standing for
        13. The caller holds the optimisation mutex or otherwise excludes changes of the distribution. */
    float getAnalysisRank (int loudnessType, float x) override;
    LoudnessEngineMutex& getEngineMutex() noexcept override { return engineMutex; }
    LoudnessHistory& getHistory() noexcept override { return history; }

    //==============================================================================
    // Stream and history.

    /** Records built aside for another channel count: the timeline's storage and a history
        configured in full, ready to be swapped in. */
    struct RecordsStaging
    {
        int channels = 0;
        LoudnessTimeline timeline;
        std::unique_ptr<LoudnessHistory> history;
        bool historyBuilt = false;
        /** Commit keeps the current timeline (the staged one is dropped): the stream keeps its shape. */
        bool keepTimeline = false;
    };

    /** Builds the records of a stream of `channels` channels aside: the timeline reset for them and
        a history configured in full and cleared. Null when memory ran out. [message/worker; takes no
        lock the audio thread takes] */
    [[nodiscard]] std::unique_ptr<RecordsStaging> stageRecords (int channels);

    /** Swaps staged records in: under the optimisation and publication mutexes the channel count,
        the timeline and the history (the snapshot store is sized under its mutex); then the caches and
        the channel statistics. The replaced storage ends up in `staging`, to be freed after the locks
        are released. [message; the caller holds engineMutex] */
    void commitRecords (RecordsStaging& staging);

    /** Sizes every record for a stream of `channels` channels: stageRecords, then commitRecords.
        [message; the caller holds engineMutex] */
    void reconfigureRecords (int channels);

    /** Reconfigures the history. A full rebuild (or one for another channel count) is built aside
        under the reconfiguration mutex and swapped in under the engine and publication mutexes;
        shortening or lengthening the rings (not full) runs under those two mutexes. False when the
        history could not be built (it then accumulates nothing). [message; the caller holds none
        of the engine's mutexes] */
    [[nodiscard]] bool configureHistory (bool full, bool clear);

    /** configureHistory for a caller that already holds the reconfiguration mutex (and nothing
        else). [message] */
    [[nodiscard]] bool rebuildHistory (bool full, bool clear);

    /** Forgets the analysis the editor shows: under the snapshot mutex every held snapshot, the snapshot
        storage and the capture bits are emptied; then, while no analysis result is kept (optimisation
        state ANALYZING or earlier), the history is rebuilt (configureHistory (true, true)). [message] */
    void resetAnalysis();

    //==============================================================================
    // Timeline (optimisation mutex).

    /** Writes the selected loudness type of the timeline as "<name>.csv" in the current working
        directory. The name must be a plain file name (no separator, not "." or ".."). The timeline is
        copied under the optimisation mutex and written outside it. False when the name is not plain or
        the file could not be written. */
    [[nodiscard]] bool writeTimelineCsv (const juce::String& name);

    /** Makes the timeline's room (LoudnessTimeline::reserveBlocks) reach at least `blocks` blocks
        without adding any. The larger storage is allocated and filled aside; under the optimisation and
        publication mutexes the recorded blocks are only copied into it and it is swapped in. False when
        the size is out of range, memory ran out or the timeline was replaced meanwhile. [message/worker;
        takes the optimisation mutex] */
    [[nodiscard]] bool reserveTimelineBlocks (int blocks);

    /** Copies the timeline into `copy`: its storage is allocated and made resident outside the
        optimisation mutex, so under it the entries are only copied (the audio road, which takes that
        mutex for every chunk, never waits for an allocation or page faults). False when memory ran
        out. [message/worker; takes the optimisation mutex] */
    [[nodiscard]] bool copyTimeline (LoudnessTimeline& copy);

    /** The largest finite value of one MeasurementType of a loudness type (13: the selected type) over
        every block; negative infinity when there is none. [any] */
    float getTimelineMaximum (int loudnessType, int measurementType);

    //==============================================================================
    // Snapshots (snapshot mutex).

    /** Sizes the snapshot store. */
    void resizeSnapshots (int channels);
    /** Enables the destination's snapshot, then copies the held snapshot of `from` into `to` (copying a
        type onto itself only enables it). */
    void copySnapshot (int from, int to);
    /** Asks for a snapshot file ("Import snapshot...", "*.xml") and reads it into one type; the type's
        snapshot is enabled first. A cancelled choice or a rejected file changes nothing else. */
    void importSnapshot (int measurementType, juce::Component* parent);
    /** Asks for a file ("Export snapshot...", "*.xml") and writes one type's snapshot into it (nothing is
        written when the type holds none). */
    void exportSnapshot (int measurementType, juce::Component* parent);
    /** The "Snapshots" tree of the host state: the stream's channels (the store's before the first
        stream). */
    juce::ValueTree getSnapshotsState();
    /** Restores snapshots from the host state's "Snapshots" tree. A rejected tree changes nothing. While
        a stream runs, the store is then sized to its channel count, so a state with fewer channels never
        leaves the stream's later writes outside the store. */
    [[nodiscard]] bool restoreSnapshotsState (const juce::ValueTree& tree);

    /** The chooser the import and export use (the GUI layer provides it; none: they do nothing). */
    void setFileChooser (std::unique_ptr<LoudnessFileChooser> chooser);

    //==============================================================================
    // Range caches. A type of 13 reads the selected type; channel -1 reads over every channel. [any]

    float getSourceCacheMin (int loudnessType, int channel = -1) const;
    float getSourceCacheMax (int loudnessType, int channel = -1) const;
    float getDistributionCacheMin (int loudnessType, int channel = -1) const;
    float getDistributionCacheMax (int loudnessType, int channel = -1) const;
    float getDistributionCacheLoudness (int loudnessType, int channel = -1) const;
    float getDistributionCacheRange (int loudnessType, int channel = -1) const;

    /** Derives the distribution caches of a type (13: every type) from the source cache over one channel
        or every channel (-1): bounds (min, max) and shape ((max + min) / 2, max - min), written into every
        record. A channel without a source record widens the bounds to -160 .. 40; no channel at all gives
        (40, -160). Only while the state is ANALYZED or OPTIMIZING and canUpdateDistributionCache. */
    void updateDistributionCache (int loudnessType, int channel);
    /** Sets the distribution caches of a type (13: every type) from the analysis distribution: bounds
        (percentileMin, percentileMax) and shape (centre, width) in every record, for each type whose
        distribution has a scaled list and finite bounds in order; other types keep theirs. Only while
        the state is ANALYZED or OPTIMIZING and canUpdateDistributionCache. [any; the caller holds the
        optimisation mutex] */
    void updateDistributionCacheFromAnalysis (int loudnessType);
    /** False while preset ranges must not be overwritten; the engine overrides it. */
    virtual bool canUpdateDistributionCache() const { return true; }
    /** Follows a change of "distributionMin", "distributionMax", "distributionLoudness" or
        "distributionRange" into the distribution caches of the selected type (every type for
        LOUDNESS_TYPE_AUTO); other indices are ignored. [any] */
    void applyDistributionParameter (int floatIndex);

    //==============================================================================
    LoudnessReconfigurationMutex reconfigurationMutex;
    LoudnessEngineMutex engineMutex;
    LoudnessOptimisationMutex optimisationMutex;
    LoudnessPublicationMutex publicationMutex;
    LoudnessSnapshotMutex snapshotMutex;

    LoudnessTimeline timeline;                          ///< optimisationMutex
    LoudnessReferenceDistribution analysisDistribution; ///< optimisationMutex
    LoudnessHistory history;                            ///< engineMutex
    LoudnessChannelStatistics channelStatistics;        ///< engineMutex
    LoudnessSnapshots snapshots;                        ///< snapshotMutex

protected:
    int resolveType (int loudnessType) const noexcept;

    LoudnessParams& params;
    std::atomic<int> numChannels { 0 };

private:
    class StagingHost;

    void launchSnapshotChooser (const char* title,
                                LoudnessFileChooser::Mode mode,
                                juce::Component* parent,
                                LoudnessFileChooser::Callback callback);

    // Declared last: destroyed first, so no chooser callback can reach a record being destroyed.
    std::unique_ptr<LoudnessFileChooser> fileChooser;
};
