#pragma once

/** What presets, themes and range presets need of the object whose parameters they set.

    Presets write the parameter store and read the product globals; besides that a load must hold off
    the audio processing while values change, a reset must go through the owner (which tells its
    listeners), and a range preset may set the source percentiles of a loudness type (which an engine
    follows by rebuilding its distribution). LoudnessEnginePresetTarget provides all of this for the
    engine (the processor's target); LoudnessStorePresetTarget provides it for a bare store with globals
    (tests).

    Threads: [message].
*/

#include "framework/core/params/PluginParams.h"

class Loudness;
class LoudnessGlobals;
class LoudnessParams;

class LoudnessPresetTarget
{
public:
    virtual ~LoudnessPresetTarget() = default;

    /** The store presets write. */
    [[nodiscard]] virtual LoudnessParams& getPresetParams() = 0;
    /** The product globals: the per-engine range documents and the settings file. */
    [[nodiscard]] virtual LoudnessGlobals& getPresetGlobals() = 0;

    /** Holds off block processing until the matching resumeProcessing (calls nest). */
    virtual void suspendProcessing() = 0;
    virtual void resumeProcessing() noexcept = 0;

    /** Resets the parameters (see PluginParams::resetParams; `filter` true keeps a parameter) and tells
        the owner's listeners. A reset of all groups clears the manual-visual-range mark unless the
        filter keeps bool "rangeAuto". */
    virtual void resetParameters (bool all, bool blockSize, bool silent, PluginParamResetFilter filter) = 0;

    /** Sets the source percentiles (fractions 0 to 1) of a loudness type (LOUDNESS_TYPE_SELECTED for
        the selected one): "sourceMaxPercentile" and then "sourceMinPercentile", in percent. */
    virtual void setSourcePercentiles (int loudnessType, float minFraction, float maxFraction) = 0;

    /** The preset last loaded forces its ranges (the engine then keeps its distribution caches). */
    virtual void setPresetForcesRanges (bool forces) = 0;
};

/** The target for a store with globals and no engine: processing needs no suspension, a reset is the
    store's own (which tells the store's listeners), the percentiles are plain parameters. */
class LoudnessStorePresetTarget : public LoudnessPresetTarget
{
public:
    /** Both outlive the target. */
    LoudnessStorePresetTarget (LoudnessParams& store, LoudnessGlobals& globals) noexcept;

    LoudnessParams& getPresetParams() override { return store; }
    LoudnessGlobals& getPresetGlobals() override { return globals; }
    void suspendProcessing() override {}
    void resumeProcessing() noexcept override {}
    void resetParameters (bool all, bool blockSize, bool silent, PluginParamResetFilter filter) override;
    void setSourcePercentiles (int loudnessType, float minFraction, float maxFraction) override;
    void setPresetForcesRanges (bool) override {}

private:
    LoudnessParams& store;
    LoudnessGlobals& globals;
};

/** The target of the processor: the engine, which is its own store and globals. A load suspends its
    block processing, a reset goes through Loudness::resetParameters (its listeners are told), and the
    forced-ranges mark goes into the engine, which then keeps its distribution caches. */
class LoudnessEnginePresetTarget : public LoudnessStorePresetTarget
{
public:
    /** The engine outlives the target. */
    explicit LoudnessEnginePresetTarget (Loudness& engine) noexcept;

    void suspendProcessing() override;
    void resumeProcessing() noexcept override;
    void resetParameters (bool all, bool blockSize, bool silent, PluginParamResetFilter filter) override;
    void setPresetForcesRanges (bool forces) override;

private:
    Loudness& engine;
};
