#pragma once

// Fixtures of the audio-file player tests: a prepared processor with its player attached, headless task
// callbacks that record the status line, and drivers that run the processor's block entry.

#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/files/tests/LoudnessFileCheckFixtures.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

class AudioFilePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<LoudnessAudioProcessor>();
        player = &LoudnessAudioFilePlayer::attach (*processor);
        prepareProcessor (*processor, 48000.0, 512);
        // The engine's block (hop); it follows the rate, so tests read it again after loading a file.
        blockSize = processor->getEngine().getBlockSize();
        callbacks.setStatus = [this] (const juce::String& status) { statuses.add (status); };
        callbacks.shouldExit = [this] {
            return cancelAfterProgress >= 0 && ++progressCalls > cancelAfterProgress;
        };
        file().setProgressCallbacks (&callbacks);
        // Fades change the first and last 150 ms; the comparisons here are of the programme itself.
        file().fadesEnabled = false;
    }

    void TearDown() override { processor.reset(); }

    LoudnessAudioFile& file() { return player->getFile(); }
    LoudnessAudioFilePlaybackState& state() { return player->getPlaybackState(); }
    Loudness& engine() { return processor->getEngine(); }

    /** Runs `numBlocks` blocks of `size` through the processor's block entry, serving the message
        thread's work after each, and returns the first two channels of all of them in a row. */
    juce::AudioBuffer<float> render (int numBlocks, int size)
    {
        const int channels = std::max (2, blockChannels (*processor));
        juce::AudioBuffer<float> out (2, numBlocks * size);
        juce::AudioBuffer<float> block (channels, size);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            block.clear();
            processor->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * size, block, ch, 0, size);
            processor->runMessageThreadWork();
        }
        return out;
    }

    /** A stereo 48 kHz programme whose level moves (two sines and a slow amplitude change). */
    static LoudnessFileCheckFixtures::SignalFunction movingProgramme (double rate)
    {
        return [rate] (int channel, juce::int64 frame) {
            const double t = (double) frame / rate;
            const double envelope =
                0.05 + 0.25 * (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t));
            return (float) (envelope * std::sin (2.0 * juce::MathConstants<double>::pi *
                                                 (220.0 + 110.0 * channel) * t) +
                            0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t));
        };
    }

    /** Reads a whole audio file (null when it cannot be read). */
    static std::unique_ptr<juce::AudioBuffer<float>> readAll (const juce::File& f, double* rate = nullptr)
    {
        juce::String error;
        auto reader = PluginAudioFileReader::openAnyFormat (f, error);
        if (reader == nullptr)
            return nullptr;
        auto buffer = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels,
                                                                  (int) reader->lengthInSamples);
        if (! reader->read (buffer.get(), 0, (int) reader->lengthInSamples, 0, true, true))
            return nullptr;
        if (rate != nullptr)
            *rate = reader->sampleRate;
        return buffer;
    }

    LoudnessFileCheckFixtures::TemporaryFolder folder;
    std::unique_ptr<LoudnessAudioProcessor> processor;
    LoudnessAudioFilePlayer* player = nullptr;
    LoudnessTaskCallbacks callbacks;
    juce::StringArray statuses;
    int cancelAfterProgress = -1;
    int progressCalls = 0;
    int blockSize = 512;
};
