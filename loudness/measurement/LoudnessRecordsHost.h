#pragma once

/** What the measurement records need of the engine that owns them, beyond its parameters.

    The records (history, histograms, guard windows) sit below the engine and cannot name it. The engine
    implements this interface (its records base, LoudnessEngineRecords, does) and hands itself to the
    records; tests hand them a small fake.
*/

#include "loudness/measurement/LoudnessLockOrder.h"

class LoudnessParams;
class LoudnessHistory;

class LoudnessRecordsHost
{
public:
    virtual ~LoudnessRecordsHost() = default;

    /** The engine's typed parameter store. [any] */
    virtual LoudnessParams& getParams() noexcept = 0;

    /** Channel count of the main stream (0 before the first preparation). [any] */
    virtual int getNumChannels() const noexcept = 0;

    /** Rank of x (clamped to 0..1) among the engine's analysis distribution of a loudness type
        (LOUDNESS_TYPE_AUTO: the selected type), or x clamped to 0..1 when there is no distribution for
        the type. The caller serialises this with changes of the analysis distribution. [any] */
    virtual float getAnalysisRank (int loudnessType, float x) = 0;

    /** The engine mutex, which guards the history. [any] */
    virtual LoudnessEngineMutex& getEngineMutex() noexcept = 0;

    /** The engine's history. [any; use under the engine mutex] */
    virtual LoudnessHistory& getHistory() noexcept = 0;
};
