#pragma once

/** The processor's audio-file player: one LoudnessAudioFile and its playback state for the processor's
    whole life, reached by the processor through LoudnessFilePlayback (the layer below cannot name
    them). attach builds one and hands it to the processor, which owns it from then on. */

#include "loudness/files/player/LoudnessAudioFile.h"
#include "loudness/files/player/LoudnessAudioFilePlaybackState.h"
#include "loudness/processor/LoudnessFilePlayback.h"

class LoudnessAudioFilePlayer final : public LoudnessFilePlayback
{
public:
    explicit LoudnessAudioFilePlayer (LoudnessAudioProcessor& processor);
    ~LoudnessAudioFilePlayer() override;

    /** Builds a player for `processor` and hands it over; returns it (owned by the processor).
        [message, right after the processor's construction] */
    static LoudnessAudioFilePlayer& attach (LoudnessAudioProcessor& processor);

    LoudnessAudioFile& getFile() noexcept { return file; }
    LoudnessAudioFilePlaybackState& getPlaybackState() noexcept { return playbackState; }

    bool processFileBlock (juce::AudioBuffer<float>& buffer, std::int64_t position) noexcept override;
    bool processFileBlock (juce::AudioBuffer<double>& buffer, std::int64_t position) noexcept override;
    bool isFileOpen() const noexcept override { return file.isFileOpen(); }
    bool loadFiles (const juce::StringArray& paths) override;
    void closeFile (bool restoreParameters) override;
    bool optimize() override;
    bool exportFile (const juce::String& path, bool interactive) override;
    void outputChanged (const std::optional<juce::AudioChannelSet>& channelSet) override;
    void runPendingWork() override;
    bool hasPendingWork() const noexcept override;

private:
    LoudnessAudioProcessor& processor;
    LoudnessAudioFilePlaybackState playbackState;
    LoudnessAudioFile file;
    /** Where the export's next block should start when it follows the last one; -1 outside an export.
        [the rendering thread] */
    std::int64_t exportNextPosition = -1;
    /** Float blocks of a double-precision host, made once (up to 32 channels; longer blocks in parts). */
    juce::AudioBuffer<float> doubleHostScratch { 32, 2048 };
};
