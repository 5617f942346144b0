// The cases that drive a whole processor with its audio-file player: built and destroyed on the message
// thread (its timers and message pump belong there), driven from the worker.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <sstream>

LoudnessTest::ProcessorFixture::ProcessorFixture (const juce::String& name)
{
    PluginTests::runOnMessageThread ([this, name] {
        processor = std::make_unique<LoudnessAudioProcessor> (name);
        player = &LoudnessAudioFilePlayer::attach (*processor);
    });
}

LoudnessTest::ProcessorFixture::~ProcessorFixture()
{
    const auto release = [this] {
        player = nullptr;
        processor.reset();
    };
    try
    {
        PluginTests::runOnMessageThread (release);
    }
    catch (...)
    {
        // The message thread refused (it waits for the run): nothing else uses the processor any more.
        release();
    }
}

LoudnessAudioFile& LoudnessTest::ProcessorFixture::file() noexcept
{
    return player->getFile();
}

LoudnessAudioFilePlaybackState& LoudnessTest::ProcessorFixture::playbackState() noexcept
{
    return player->getPlaybackState();
}

Loudness& LoudnessTest::ProcessorFixture::engine() noexcept
{
    return processor->getEngine();
}

//==============================================================================

void LoudnessTest::runPlaybackStreamLengthTest()
{
    ProcessorFixture fixture ("ZEMTest");
    auto& engine = fixture.engine();
    auto& file = fixture.file();
    auto& playbackState = fixture.playbackState();

    openFixture (drums_130);
    LOUDNESS_EXPECT (m_reader != nullptr);
    const double rate = m_reader->sampleRate;
    const int channels = (int) m_reader->numChannels;
    const int length = (int) m_reader->lengthInSamples;

    fixture.processor->setRateAndBufferSizeDetails (rate, 1024);
    engine.setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS, false, nullptr);

    // Laid out at half the file's rate first: the block size in milliseconds, and with it the latency,
    // differs from the one at the file's rate.
    (void) engine.setStreamLayout (channels, channels, true, rate * 0.5);
    const int latencyBefore = engine.getProcessingLatency();

    LOUDNESS_EXPECT (file.setSource (*m_reader));
    file.configurePlayback (playbackState);
    file.updateStreamLength (playbackState);
    const int latencyAfter = engine.getProcessingLatency();
    const juce::int64 end = (juce::int64) length + latencyAfter;
    const juce::int64 total = playbackState.getTotalLength();

    playbackState.setNextReadPosition (end - 1);
    const bool finishedEarly = total <= playbackState.getNextReadPosition();
    playbackState.setNextReadPosition (end);
    const bool atEnd = total <= playbackState.getNextReadPosition();

    std::ostringstream message;
    message << "Playback stream ends at the input plus the prepared latency: input=" << length << ", latency "
            << latencyBefore << " to " << latencyAfter << ", finished early=" << finishedEarly
            << ", at end=" << atEnd;
    LOUDNESS_EXPECT_TEXT (latencyBefore != latencyAfter && ! finishedEarly && atEnd, message.str());

    m_reader.reset();
}
