#pragma once

/** The curves behind the contour response tables, in double precision.

    The build-time generator (tools/contour) samples these on the contour axes into the compiled-in
    tables and designs the FIR kernel bank from the tables; the tests compare the tables with them.

    - ISO 226:2003 and ISO 226:2023: the standards' formulas with their published parameters at the
      29 one-third-octave frequencies from 20 Hz to 12.5 kHz, interpolated linearly in log frequency.
      Neither edition defines values above 12.5 kHz: our extension follows the shape of the hearing
      threshold of ISO 389-7 (12.5, 16 and 18 kHz) and is pinned to fixed 20 kHz values per level.
    - Fletcher-Munson: no formula exists; ours is a parametric model (bass lift growing as the level
      falls, a presence bump near 3.5 kHz, a treble roll-off) pinned at 20 Hz, 99.92 Hz, 994.7 Hz and
      20 kHz for 20 and 120 phon, its parameters linear in level between.
    - ITU-R 468: the standard's closed form, held flat below 31.5 Hz and above 16 kHz (the ends of
      the standard's table).
    - A and C weighting: the IEC 61672-1 analogue formulas.
    - K weighting and ECMA-418: the product's own digital filters (WeightingFilter) at 48 kHz, K
      relative to 1 kHz, ECMA-418 as designed (0.09 dB above unity at 1 kHz).

    A phon contour's value is the negated equal-loudness contour relative to 1 kHz:
    -((Lp(f, L) - L) - (Lp(1 kHz, L) - L)). A weighting's value is its response in dB relative to
    1 kHz. All functions are pure. [any, not audio]
*/

namespace LoudnessContourModel
{
/** SPL in dB of equal loudness at `frequencyHz` (one of the 29 standard frequencies or between them;
    clamped to 20 .. 12500 Hz) for `phon`, by the ISO 226 formula of `edition` (2003 or 2023). */
double iso226Spl (int edition, double frequencyHz, double phon);

/** The value of contour type `type` (0 .. 8, LoudnessContourType) at a frequency (20 .. 20000 Hz)
    and, for the phon contours, a loudness level (20 .. 120 phon). */
double contourValueDb (int type, double frequencyHz, double phon);

/** The fixed 20 kHz values of the ISO extensions (dB, table values) at a level. */
double iso226TopValueDb (int edition, double phon);
} // namespace LoudnessContourModel
