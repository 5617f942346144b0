#pragma once

// What one block reads of the parameters, once, before its hops (the block processing's own record;
// included by the engine's processing sources only).

#include "loudness/engine/Loudness.h"

struct Loudness::BlockSettings
{
    bool publish = true;      ///< the block writes editor data
    bool offline = false;     ///< PluginPlaybackState::isOffline
    bool passThrough = false; ///< the caller asked for it, "outputType" Bypass, or "bypass"
    bool measure = true;      ///< "adaptiveSPL": the detector hops feed the meter
    bool calibration = false; ///< "playCalibrationSignal"
    int inputs = 0;           ///< channels measured and processed (at most the stream's)
    int outputs = 0;          ///< channels of output (at most the stream's)
    int hop = 1;              ///< the stream's hop in samples
    int loudnessType = 0;     ///< "loudnessTypeV2"
    int outputType = 0;       ///< "outputType": 0 Normal, 1 Bypass, 2 Delta
    int lookaheadMode = 0;    ///< "lookaheadModeV2"
    int blockCount = 0;       ///< whole hops of the look-ahead window
    float inputGain = 1.0f;   ///< "inputGainV2" as a gain
    float wet = 1.0f;         ///< "dryWet" as a fraction
};
