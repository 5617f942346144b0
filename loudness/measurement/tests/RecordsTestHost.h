#pragma once

// A stand-in for the engine the measurement records reach through LoudnessRecordsHost: a parameter store
// at its defaults and 48 kHz, a settable channel count, an engine mutex, a history, and an analysis rank
// that tests can replace.

#include "loudness/measurement/LoudnessHistory.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessRecordsHost.h"

#include <algorithm>
#include <cmath>
#include <functional>

class RecordsTestHost : public LoudnessRecordsHost
{
public:
    static constexpr float sampleRate = 48000.0f;

    explicit RecordsTestHost (int channels = 2) : channelCount (channels)
    {
        params.resetParams (true, true, true);
        params.setSampleRate (sampleRate);
    }

    LoudnessParams& getParams() noexcept override { return params; }
    int getNumChannels() const noexcept override { return channelCount; }
    float getAnalysisRank (int loudnessType, float x) override
    {
        if (rank)
            return rank (loudnessType, x);
        return std::isnan (x) ? 0.0f : std::clamp (x, 0.0f, 1.0f);
    }
    LoudnessEngineMutex& getEngineMutex() noexcept override { return engineMutex; }
    LoudnessHistory& getHistory() noexcept override { return history; }

    LoudnessParams params;
    int channelCount;
    std::function<float (int, float)> rank;
    LoudnessEngineMutex engineMutex;
    LoudnessHistory history { this };
};
