#pragma once

/** Function clones for the hot loops of the contour filter, chosen when the program is loaded by what
    the processor runs.

    MARIVANE_SPECTRUM_CLONES: a clone for x86-64-v3 (AVX2 and fused multiply-adds) beside the default.
    MARIVANE_WIDE_CLONES: a clone with 256-bit vectors but no fused multiply-adds, so its results are
    those of the default clone to the bit (for loops whose output must not depend on the processor).

    Not under a sanitizer: the clones' resolver runs while the program is relocated, before the
    sanitizer's runtime exists, and its instrumented code crashes. */
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__) &&    \
    ! defined(__SANITIZE_ADDRESS__)
#define MARIVANE_SPECTRUM_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#define MARIVANE_WIDE_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define MARIVANE_SPECTRUM_CLONES
#define MARIVANE_WIDE_CLONES
#endif
