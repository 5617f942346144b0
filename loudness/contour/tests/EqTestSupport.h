#pragma once

// Shared by the equaliser tests: a measured frequency response (the DFT of an impulse response at one
// frequency), parameter helpers for the output equaliser's bands and a prepared equaliser with its fake
// engine.

#include "loudness/contour/LoudnessEQ.h"
#include "loudness/contour/tests/ContourTestSupport.h"

#include <complex>
#include <functional>
#include <numbers>
#include <vector>

namespace eq_test
{
/** The DFT of `impulseResponse` at `frequencyHz`: the realised response when the response has died
    away within its length. */
inline std::complex<double>
responseAt (const std::vector<double>& impulseResponse, double frequencyHz, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    std::complex<double> h {};
    for (std::size_t n = 0; n < impulseResponse.size(); ++n)
        h += impulseResponse[n] * std::polar (1.0, -w * (double) n);
    return h;
}

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

/** Sets band `band` (0 .. 7) through the parameters. */
inline void
setBand (FakeContourOwner& owner, int band, int type, float frequency, float gain, float q = 0.707f)
{
    owner.setBool (PARAM_BOOL_EQ_BAND1_ENABLED + band, true);
    owner.setInt (PARAM_INT_EQ_BAND1_TYPE + band, type);
    owner.setFloat (PARAM_FLOAT_EQ_BAND1_FREQ + band, frequency);
    owner.setFloat (PARAM_FLOAT_EQ_BAND1_GAIN + band, gain);
    owner.setFloat (PARAM_FLOAT_EQ_BAND1_Q + band, q);
}

/** Switches the low cut on through the parameters. */
inline void setLowCut (FakeContourOwner& owner, float frequency, float q = 0.707f, int slope = 0)
{
    owner.setBool (PARAM_BOOL_EQ_UTIL_HP_ENABLED, true);
    owner.setInt (PARAM_INT_EQ_UTIL_HP_SLOPE, slope);
    owner.setFloat (PARAM_FLOAT_EQ_UTIL_HP_FREQ, frequency);
    owner.setFloat (PARAM_FLOAT_EQ_UTIL_HP_Q, q);
}

/** An output equaliser on a fake engine: update period `block` samples, immediate settings (no ramps,
    no dither), band weight 1, no contour correction. */
struct EqRig
{
    FakeContourOwner owner;
    LoudnessEQ eq;
    int channels;
    double rate;
    int block;

    explicit EqRig (int numChannels = 1, double sampleRate = 48000.0, int blockSamples = 64)
        : owner ((float) sampleRate),
          channels (numChannels),
          rate (sampleRate),
          block (blockSamples)
    {
        setBlockSamples (owner, blockSamples);
        setImmediate (owner);
        owner.setFloat (PARAM_FLOAT_EQ_WEIGHT, 100.0f);
        owner.setFloat (PARAM_FLOAT_CONTOUR_WEIGHT, 0.0f);
        eq.setOwner (&owner);
    }

    bool prepare()
    {
        PluginProcessSpec spec;
        spec.sampleRate = rate;
        spec.maximumBlockSize = block;
        spec.numChannels = channels;
        return eq.prepare (spec);
    }

    /** Runs `x` through one channel in calls of one update period, advancing the block token. */
    std::vector<double> run (const std::vector<double>& x, int channel = 0, double divisor = 1.0)
    {
        std::vector<double> y (x.size());
        for (std::size_t done = 0; done < x.size(); done += (std::size_t) block)
        {
            const int n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - done);
            eq.processChannel (channel, x.data() + done, y.data() + done, n, divisor);
            owner.nextBlock();
        }
        return y;
    }

    /** The impulse response of channel 0 over `length` samples. */
    std::vector<double> impulseResponse (int length)
    {
        std::vector<double> x ((std::size_t) length, 0.0);
        x[0] = 1.0;
        return run (x);
    }
};
} // namespace eq_test
