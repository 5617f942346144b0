#include "framework/core/media/PluginSoxr.h"

#include <soxr.h>

#include <algorithm>

namespace
{
// Input handed to soxr per call in the one-shot form (its internal queues stay small).
constexpr std::size_t oneShotChunk = 4096;
} // namespace

namespace PluginSoxr
{
void* create (double inputRate, double outputRate) noexcept
{
    soxr_error_t error = nullptr;
    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    // Very high quality: linear phase, 28-bit precision (about 170 dB stop-band rejection).
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    // One thread: the caller's thread runs it, soxr must not start workers of its own.
    const auto runtime = soxr_runtime_spec (1);
    auto state = soxr_create (inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr)
    {
        soxr_delete (state);
        return nullptr;
    }
    return state;
}

void destroy (void* state) noexcept
{
    if (state != nullptr)
        soxr_delete (static_cast<soxr_t> (state));
}

bool resampleOneShot (const double* input,
                      std::size_t inputLength,
                      double inputRate,
                      double outputRate,
                      double* output,
                      std::size_t outputLength) noexcept
{
    auto* state = static_cast<soxr_t> (create (inputRate, outputRate));
    if (state == nullptr)
        return false;
    std::size_t fed = 0, produced = 0;
    bool ok = true;
    while (produced < outputLength)
    {
        const bool ending = fed >= inputLength;
        const auto chunk = ending ? std::size_t (0) : std::min (oneShotChunk, inputLength - fed);
        std::size_t used = 0, done = 0;
        // A null input tells soxr the input has ended: it then flushes what its filter holds.
        if (soxr_process (state,
                          ending ? nullptr : input + fed,
                          chunk,
                          &used,
                          output + produced,
                          outputLength - produced,
                          &done) != nullptr)
        {
            ok = false;
            break;
        }
        fed += used;
        produced += done;
        if (ending && done == 0)
            break;
    }
    destroy (state);
    if (ok)
        std::fill (output + produced, output + outputLength, 0.0);
    return ok;
}
} // namespace PluginSoxr
