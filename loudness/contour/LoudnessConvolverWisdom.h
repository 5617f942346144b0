#pragma once

/** FFTW wisdom fixed in the product for the partitioned convolver's usual transforms.

    FFTW's estimated plans run the transform sizes the 30 ms hop gives (2880 points at 44.1 and 48 kHz,
    5760 at 88.2 to 192 kHz, 1920 at 32 kHz, 1440 at 22.05 kHz) a fifth to a third slower than the plans
    its timed planner finds for them. Timed planning while the product runs would give each process a
    plan of its own, and so outputs that differ in rounding from one bounce to the next. The product
    carries the timed planner's answer for those sizes instead, made once on an x86-64 processor with AVX
    (bench_wisdom --make prints these texts): every process on a processor that runs the codelets it names
    plans alike. Where FFTW cannot use it (another processor family, another FFTW release, another size)
    the convolver plans by FFTW's estimate, as before.

    The convolver puts this wisdom in place of the process's only while it plans, and puts the process's
    own back afterwards (LoudnessPartitionedConvolver::prepare). */
struct LoudnessConvolverWisdom
{
    /** The transform sizes the texts cover. */
    static constexpr int sizes[] = { 1440, 1920, 2880, 5760 };

    /** FFTW's wisdom texts (fftwf_ and fftw_ export format) for the single- and double-precision
        convolvers. */
    static const char* const singlePrecision;
    static const char* const doublePrecision;
};
