#pragma once

/** The one libsoxr configuration of the framework, and a one-shot resampler on it.

    Every resampler of the product (the streaming audio-file source and the one-shot kernel
    resampling) uses the same recipe: double-precision samples, very high quality (linear phase,
    28-bit precision, about 170 dB stop-band rejection), one thread (soxr starts no workers of its
    own). soxr compensates its filter delay: output sample 0 lines up with input sample 0. */

#include <cstddef>

namespace PluginSoxr
{
/** A one-channel soxr state (a soxr_t) from `inputRate` to `outputRate` with the recipe above, or
    nullptr when soxr refuses the rates or memory ran out. Free with destroy. [message/worker:
    allocates] */
void* create (double inputRate, double outputRate) noexcept;

/** Frees a state from create; nullptr is ignored. [message/worker] */
void destroy (void* state) noexcept;

/** Resamples a whole finite signal in one go: feeds `inputLength` samples and the end of input, and
    writes exactly `outputLength` samples (zeros past what soxr delivers). False (output untouched)
    when a state cannot be made or soxr reports an error. [worker: allocates] */
[[nodiscard]] bool resampleOneShot (const double* input,
                                    std::size_t inputLength,
                                    double inputRate,
                                    double outputRate,
                                    double* output,
                                    std::size_t outputLength) noexcept;
} // namespace PluginSoxr
