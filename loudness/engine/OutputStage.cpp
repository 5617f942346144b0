/*
 * Grows the three work buffers in step; a smaller n leaves them as they are.
 */
#include "loudness/engine/OutputStage.h"

void OutputStage::ensureBlockSize (int n)
{
    if (n < 1 || scaledInput.size() >= (std::size_t) n)
        return;
    scaledInput.resize ((std::size_t) n, 0.0f);
    processed.resize ((std::size_t) n, 0.0f);
    mixed.resize ((std::size_t) n, 0.0f);
}
