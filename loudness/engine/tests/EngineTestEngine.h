#pragma once

// The engine's records composed the way the engine composes them: the typed parameter store first, then
// the records base handed that store. Parameters at their defaults, 48 kHz.

#include "loudness/engine/LoudnessEngineRecords.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/measurement/LoudnessSpectrumJobRunner.h"

#include <mutex>

/** Runs the history's due spectrum jobs as the renderer's model does: each job taken and its window
    copied under the engine mutex, transformed with no lock held, handed back under the mutex again. */
inline void runDueSpectrumJobs (LoudnessEngineRecords& records, LoudnessSpectrumJobRunner& runner)
{
    if (runner.needsPrepare())
        (void) runner.prepare (runner.getWantedTransform(), 4);
    {
        const std::lock_guard lock (records.engineMutex);
        while (runner.take (records.history))
        {}
    }
    runner.transformAll();
    const std::lock_guard lock (records.engineMutex);
    while (runner.completeNext (records.history))
    {}
}

struct TestEngine : LoudnessParams, LoudnessEngineRecords
{
    static constexpr float sampleRate = 48000.0f;

    explicit TestEngine (int channels = 0) : LoudnessEngineRecords (static_cast<LoudnessParams&> (*this))
    {
        resetParams (true, true, true);
        setSampleRate (sampleRate);
        if (channels > 0)
            prepareRecords (channels);
    }

    /** What the engine's stream preparation does for the records. */
    void prepareRecords (int channels)
    {
        const std::lock_guard lock (engineMutex);
        reconfigureRecords (channels);
    }

    using LoudnessEngineRecords::getNumChannels;
    using LoudnessEngineRecords::getParams;
};
