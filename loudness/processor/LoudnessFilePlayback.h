#pragma once

/** What the processor needs of its audio-file player, which lives in the layer above it
    (loudness/files): the player registers itself with the processor once, right after the processor is
    built (LoudnessAudioFilePlayer::attach), and the processor owns it from then on.

    The one road of file audio: while a file is loading or loaded, every block of the processor's block
    entry is the file's playback (LoudnessAudioFile::processPlayback): silence while it is stopped, the
    file processed by the engine at the file's own rate and resampled to the processor's while it plays.
    The export drives the same block entry block by block, so an export is the processed programme.
*/

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

class LoudnessFilePlayback
{
public:
    virtual ~LoudnessFilePlayback() = default;

    /** While a file is loading or loaded, fills the block with the file's playback and answers true;
        otherwise answers false and leaves the block alone. `position` is the block's first sample on the
        caller's timeline; only an export's position (the block's start in the file) is followed. Allocates
        nothing and throws nothing; it only tries the playback's source lock (silence when another thread
        holds it) and runs the engine's block processing on the file's stream, which holds the engine's
        mutexes for the block as the host's blocks do. [audio; the export's thread] */
    virtual bool processFileBlock (juce::AudioBuffer<float>& buffer, std::int64_t position) noexcept = 0;
    /** The same for a double-precision host (rendered in float and converted). */
    virtual bool processFileBlock (juce::AudioBuffer<double>& buffer, std::int64_t position) noexcept = 0;

    /** True while a file is loading or loaded: the engine keeps the configuration the player gave it.
        [any] */
    [[nodiscard]] virtual bool isFileOpen() const noexcept = 0;

    /** Loads and analyses the first of `paths`, which become the input list. [message; the caller holds
        the processor's state mutex] */
    virtual bool loadFiles (const juce::StringArray& paths) = 0;
    /** Closes the loaded file (nothing when none is), restoring the view parameters when asked.
        [message; the caller holds the processor's state mutex] */
    virtual void closeFile (bool restoreParameters) = 0;
    /** Optimises the loaded file; false when none is loaded or the optimiser did not publish. [message] */
    virtual bool optimize() = 0;
    /** Exports the loaded file to `path` (see LoudnessAudioFile::exportFile). [message] */
    virtual bool exportFile (const juce::String& path, bool interactive) = 0;
    /** The processor's channel set, rate or block size changed: the playback source is rebuilt for it.
        [message] */
    virtual void outputChanged (const std::optional<juce::AudioChannelSet>& channelSet) = 0;
    /** Work the audio thread left to the message thread (stream restarts after a jump, source rebuilds,
        the end-of-file notice), marked by the rendering thread. The processor's round of its message pump
        calls it. [message] */
    virtual void runPendingWork() = 0;
    /** True while runPendingWork has something to do: a request the rendering thread marked (through a
        mailbox, whose mark rings the message pumps' doorbell) or a stream restart still to be retried.
        With nothing pending the processor's message pump may sleep. [any] */
    [[nodiscard]] virtual bool hasPendingWork() const noexcept = 0;
};
