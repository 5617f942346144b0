#pragma once

// Design of one linear-phase compensation kernel of the bank from the response tables (build time).

#include <vector>

namespace ContourKernelDesign
{
struct Kernel
{
    float levelDb = 0.0f;    // v[0]: the makeup gain of the kernel (0 on the diagonal)
    std::vector<float> half; // taps 0 .. centre (the centre last)
};

/** Kernel of `taps` (odd) taps at `sampleRate` for phon contour `type` whose weighting-variant table
    is `table` (11 rows of 512), compensating listening at row a against a reference at row b: its
    magnitude in dB follows table(b) - table(a), held at the 20 Hz value below 20 Hz and faded to
    0 dB from 20 to 30 kHz. Frequency sampling on a grid of at least twice the length, a Kaiser
    window, and two passes that correct the windowed response toward the target. */
Kernel design (int type, const float* table, int a, int b, double sampleRate, int taps);
} // namespace ContourKernelDesign
