#pragma once

// The engine's own records, included by its sources only: what one block reads of the parameters
// before its hops, and the shape of a stream that a rebuild derives from the parameters, the layout
// and the rate.

#include "loudness/engine/Loudness.h"

struct Loudness::BlockSettings
{
    bool publish = true;      ///< the block writes editor data (the caller asked and something reads)
    bool advanceClock = true; ///< the caller asked to publish: the engine clock follows the block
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

struct Loudness::StreamShape
{
    int inputs = 0;
    int outputs = 0;
    double rate = 0.0;
    int hop = 0;              ///< m: getBlockSize, at least 32
    int lookaheadLatency = 0; ///< L: 0 without budgets, else m x ceil((B + m) / m)
    int hopAlignedDelay = 0;  ///< D: L with budgets, else m
    int ringRows = 1;         ///< getLookaheadBlockCount + 1
};
