#pragma once

/** Frozen copies of accumulated spectra, one per MeasurementType and channel, that the editor draws
    behind the live spectrum of the same panel.

    Per measurement type the store keeps a live view (pointers to the current spectra, not owned), the
    held snapshot (pointers into the store's own storage) and a capture bit per channel: a set bit makes
    the next live update of that channel also copy it into the held snapshot. Snapshots travel as a
    "Snapshots" value tree (a child of the host state, and the XML of snapshot files): "channelCount",
    an optional "measurementType", and one child per measurement type with "binCount" and, per held
    channel c, "channel_c_spectrum" (binCount floats, native byte order) and "channel_c_accum".

    Trees and files are untrusted input: the channel count is limited to the meter's 64 channels, the bin
    count to the largest FFT size, sizes are computed in 64 bits, and a tree whose sizes do not match its
    data (or that holds non-numeric counts or weights) is rejected whole, the store unchanged.

    Invariant: every non-null held spectrum of a type points at that channel's storage holding exactly the
    type's held bin count, so any reader may read held.binCount values from it.

    Threads: not synchronised; the engine's snapshot mutex guards the store (LoudnessLockOrder.h).
    Captures, resizing and the value-tree and file operations allocate; live updates without a capture do
    not.
*/

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>
#include <vector>

class LoudnessSnapshots
{
public:
    /** The meter's channel limit (the R128 state accepts 1 to 64 channels). */
    static constexpr int maxChannels = 64;
    /** The largest FFT size the product uses ("fftWindowSize" 9): no spectrum has more bins. */
    static constexpr int maxBinCount = 65536;
    /** Bytes of the largest spectrum: no binary attribute of a snapshot tree is larger, so untrusted XML
        that declares a larger one is refused before JUCE decodes it (PluginStateValues::isXmlWithin). */
    static constexpr juce::int64 maxSpectrumBytes = juce::int64 (maxBinCount) * (juce::int64) sizeof (float);
    /** Deepest element nesting a snapshot file may have (a valid one has two levels). */
    static constexpr int maxNestingDepth = 8;
    /** Largest snapshot file read: four types of 64 channels of maxBinCount floats in base64 (4 characters
        per 3 bytes) with 256 characters of markup each, and 64 KiB more. Anything larger cannot be a
        valid snapshot file. */
    static constexpr juce::int64 maxFileBytes =
        juce::int64 (4) * maxChannels * ((juce::int64 (maxBinCount) * 4 + 2) / 3 * 4 + 256) + 65536;

    struct MeasurementData
    {
        struct Snapshot
        {
            std::vector<const float*> spectra; // per channel: first bin, or null
            std::vector<float> accum;          // per channel: accumulation weight
            int binCount = 0;
        };

        std::vector<std::vector<float>> storage; // owned copies of the held spectra
        Snapshot live;
        Snapshot held;
        std::vector<bool> captureRequested;
    };

    LoudnessSnapshots() = default;
    virtual ~LoudnessSnapshots() = default;

    /** Every type gets exactly `channels` channels (negative: 0); kept channels keep their live and held
        spectra, new ones start empty. [message] */
    void resize (int channels);
    int getNumChannels() const noexcept { return (int) data[0].captureRequested.size(); }

    /** A live update (copy false): the live view of (type, channel) points at `spectrum`; when the channel's
        capture bit is set it is also copied. A copy (copy true) stores the spectrum into the held
        snapshot and clears the capture bit. A bin count that differs from the type's current one drops the
        other channels' spectra of that view (they no longer match it). Channels outside the store and
        negative or oversized bin counts are ignored. [render/message; a copy allocates] */
    void setSnapshot (
        int measurementType, int channel, int binCount, const float* spectrum, bool copy, float accum);

    /** Sets the capture bit of one channel (-1: every channel) of a type. */
    void requestCapture (int measurementType, int channel) noexcept;

    /** Copies every held spectrum of `from` into the held snapshot of `to` (nothing when equal). */
    void copySnapshot (int from, int to);

    /** Empties every held snapshot (spectra null, weights 0, bin count 0), the storage and the capture
        bits; the live views stay. */
    void clearHeld() noexcept;
    /** The same for one type (any other value: nothing). */
    void clearHeld (int measurementType) noexcept;

    /** The "Snapshots" tree of `channelCount` channels, of every type or of one. */
    juce::ValueTree toValueTree (int channelCount, std::optional<int> measurementType = {}) const;

    /** Reads a "Snapshots" tree. With a type: the tree's first child (whatever its name) goes into that
        type, for the channels the store and the tree both have. Without: the store is resized to the
        tree's channel count and each type reads its own child. False, and the store unchanged, for a tree
        of another type or one whose counts are out of range, non-numeric or do not match its data.
        [message] */
    [[nodiscard]] bool fromValueTree (const juce::ValueTree& tree, std::optional<int> measurementType = {});

    /** Writes one type's snapshot as XML (through a temporary file renamed over the target). False, and
        no file written, when the type holds no spectrum or writing failed. [message] */
    [[nodiscard]] bool exportToFile (int measurementType, const juce::File& file) const;

    /** Reads a snapshot file into one type. False, and the store unchanged, for a file that is too large,
        not XML, nested too deep or rejected by fromValueTree. [message] */
    [[nodiscard]] bool importFromFile (int measurementType, const juce::File& file);

    /** The tree of a snapshot file (no store involved, so it can run outside the snapshot mutex):
        nothing for a file that is missing, larger than maxFileBytes, nested deeper than maxNestingDepth,
        not XML, or holding binary data that declares a size no spectrum has. [message] */
    static std::optional<juce::ValueTree> readFile (const juce::File& file);
    /** Writes a tree as XML through a temporary file renamed over the target; false (no file) for a tree
        without a child or a failed write. [message] */
    [[nodiscard]] static bool writeFile (const juce::ValueTree& tree, const juce::File& file);

    const MeasurementData& getData (int measurementType) const noexcept;

    /** "Source", "Normal", "Target", "Output"; empty for anything else. */
    static const char* getMeasurementTypeName (int measurementType) noexcept;

private:
    struct StagedChannel
    {
        int channel = 0;
        const float* spectrum = nullptr;
        float accum = 0.0f;
    };

    struct StagedType
    {
        int binCount = 0;
        std::vector<StagedChannel> channels;
    };

    static bool stageChild (const juce::ValueTree& child, int fileChannels, StagedType& staged);
    void applyStaged (int measurementType, const StagedType& staged, int numChannels);

    std::array<MeasurementData, 4> data;
};
