/*
 * Reads published levels without locking; only the clearing of the hold takes the engine mutex.
 */
#include "loudness/gui/model/LoudnessMeterFeed.h"

#include "loudness/engine/Loudness.h"

#include <mutex>

LoudnessMeterFeed::Values LoudnessMeterFeed::read() const noexcept
{
    // Positional: the order follows the fields of Values.
    return { engine.getOutputPeakDb(), engine.getOutputPeakHoldDb(), engine.getGainReductionDb() };
}

float LoudnessMeterFeed::resetOutputPeakHold()
{
    {
        const std::lock_guard lock (engine.getEngineMutex());
        engine.getHistory().getHistoryMaximum().clear();
    }
    return engine.getOutputPeakHoldDb();
}
