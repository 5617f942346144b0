/*
 * Counts a reader into the engine's atomic demand counters on construction and out again, in
 * reverse order, on destruction.
 */
#include "loudness/engine/LoudnessPublicationReader.h"

#include "loudness/engine/Loudness.h"

LoudnessPublicationReader::LoudnessPublicationReader (Loudness& engineToRead, Needs what) noexcept
    : engine (engineToRead),
      needs (what)
{
    // Curve demand goes first, so whoever acquires the new publicationReaders count sees it too.
    if (needs == Needs::spectraAndCurves)
        engine.curveReaders.fetch_add (1, std::memory_order_acq_rel);
    engine.publicationReaders.fetch_add (1, std::memory_order_acq_rel);
}

LoudnessPublicationReader::~LoudnessPublicationReader()
{
    engine.publicationReaders.fetch_sub (1, std::memory_order_acq_rel);
    if (needs == Needs::spectraAndCurves)
        engine.curveReaders.fetch_sub (1, std::memory_order_acq_rel);
}
