/*
 * Carries out the parameter resets, percentile writes and processing holds that preset loading
 * asks for. The store target works through two references, one to the parameters and one to the
 * globals; the engine target binds both to the same engine. It therefore inherits the percentile
 * writes unchanged and overrides only what the engine must handle itself.
 */
#include "loudness/processor/LoudnessPresetTarget.h"

#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/measurement/LoudnessParams.h"

namespace
{
constexpr float percentPerFraction = 100.0f;
}

LoudnessStorePresetTarget::LoudnessStorePresetTarget (LoudnessParams& storeToUse,
                                                      LoudnessGlobals& globalsToUse) noexcept
    : store (storeToUse),
      globals (globalsToUse)
{}

void LoudnessStorePresetTarget::resetParameters (bool all,
                                                 bool blockSize,
                                                 bool silent,
                                                 PluginParamResetFilter filter)
{
    store.resetParams (all, blockSize, silent, filter);
    // A null filter keeps nothing, so it is tested before the call through it.
    if (all && (filter == nullptr || ! filter (PARAM_RESET_KIND_BOOL, PARAM_BOOL_RANGE_AUTO)))
        globals.manualVisualRange = false;
}

void LoudnessStorePresetTarget::setSourcePercentiles (int, float minFraction, float maxFraction)
{
    // One pair of percentiles serves every loudness type; an engine also rebuilds the distribution.
    store.setFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, maxFraction * percentPerFraction);
    // A fraction of 0.95 is stored as 95.
    store.setFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, minFraction * percentPerFraction);
}

//==============================================================================
LoudnessEnginePresetTarget::LoudnessEnginePresetTarget (Loudness& engineToUse) noexcept
    : LoudnessStorePresetTarget (engineToUse, engineToUse),
      engine (engineToUse)
{}

void LoudnessEnginePresetTarget::suspendProcessing()
{
    // Calls can be two deep: loading "Full Reset" suspends, then applying the default preset
    // suspends again.
    engine.suspendProcessing();
}

void LoudnessEnginePresetTarget::resumeProcessing() noexcept
{
    engine.resumeProcessing();
}

void LoudnessEnginePresetTarget::resetParameters (bool all,
                                                  bool blockSize,
                                                  bool silent,
                                                  PluginParamResetFilter filter)
{
    // Replaces the base version without calling it, so the manualVisualRange step there does not
    // run on this path.
    engine.resetParameters (all, blockSize, silent, filter);
}

void LoudnessEnginePresetTarget::setPresetForcesRanges (bool forces)
{
    // A preset load sets this before it suspends processing; relaxed order makes the flag atomic
    // but does not order it against the parameter writes.
    engine.presetForcesRanges.store (forces, std::memory_order_relaxed);
}
