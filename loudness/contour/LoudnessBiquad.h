#pragma once

/*  The filter-design toolkit of the equalisers: second- and first-order sections after the bilinear
    transform (the audio-EQ cookbook forms), shelves with a slope guard, Butterworth section Qs, the
    cascaded low-cut and high-cut designer, the clamps that keep every design inside safe limits, and the
    two operations on a list of sections (running samples through it, evaluating its magnitude).

    Data flow: an equaliser designs sections into an `EqSectionList` (fixed capacity, no allocation) on
    its audio thread whenever its settings move, keeps one `EqSectionListState` per list and channel, and
    runs samples through `processSample` or `processBlock`. The detector equaliser uses the
    single-precision `FloatSection` with a `FloatSectionState` per section.

    Safety of every design: the frequency is clamped to 20 Hz .. 0.98 x Nyquist, Q to 0.2 .. 20, a shelf
    slope by its slope guard and a gain to +-60 dB. A design whose sample rate is not finite and positive,
    or whose frequency, Q, slope or gain is not a number, is rejected: it writes the identity section (the
    double forms keep the caller's `mixed` and `mix`). No design ever has a pole on or outside the unit
    circle; the float forms nudge a pole that rounding to float would push onto the circle back inside.

    Everything here is stateless, allocation-free and callable from any thread; the section lists and
    states belong to the one thread that runs them. */

#include <array>
#include <complex>
#include <cstddef>
#include <span>

/** One double-precision second-order section normalised to a0 = 1:
    y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. A `mixed` section is blended with its own input:
    output = x + (y - x) mix. The default section is the identity. A first-order section has b2 = a2 = 0. */
struct EqSection
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    bool mixed = false;
    double mix = 1.0;
};

/** The single-precision section of the detector equaliser; same normalisation and signs as EqSection. */
struct FloatSection
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

/** Up to 24 sections run in order. Appending to a full list does nothing (no error). */
class EqSectionList
{
public:
    static constexpr int capacity = 24;

    /** Empties the list: every section back to the identity, count 0. [any] */
    void clear() noexcept;

    /** Appends `section`; does nothing when the list already holds `capacity` sections. [any] */
    void append (const EqSection& section) noexcept;

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    bool isFull() const noexcept { return count >= capacity; }

    /** Section `index` (0 .. size() - 1; the caller checks the index). [any] */
    const EqSection& operator[] (int index) const noexcept
    {
        return sections[static_cast<std::size_t> (index)];
    }

    /** The sections in use, in processing order. [any] */
    std::span<const EqSection> used() const noexcept
    {
        return { sections.data(), static_cast<std::size_t> (count) };
    }

private:
    std::array<EqSection, capacity> sections {};
    int count = 0;
};

/** Filter state of one EqSectionList in one channel: the two transposed-direct-form-II state values of
    every section. Zero is the state after a reset. */
struct EqSectionListState
{
    std::array<std::array<double, 2>, EqSectionList::capacity> values {};

    /** Zeroes every state value. [audio] */
    void reset() noexcept { values = {}; }
};

/** Filter state of one FloatSection in one channel. */
struct FloatSectionState
{
    float s1 = 0.0f;
    float s2 = 0.0f;
};

/** One point of a frequency axis for magnitude evaluation: z^-1 = e^(-j w), z^-2 = e^(-j 2w) and the
    point's frequency in Hz. The default point is 0 Hz. */
struct EqResponsePoint
{
    std::complex<double> z1 { 1.0, 0.0 };
    std::complex<double> z2 { 1.0, 0.0 };
    float frequencyHz = 0.0f;
};

/** The second-order section Qs of a Butterworth filter, lowest Q first, and whether the filter needs a
    first-order section as well (odd orders). */
struct ButterworthSections
{
    static constexpr int maxSections = 4;
    std::array<float, maxSections> qs {};
    int count = 0;
    bool firstOrder = false;
};

/** Which cut filter `appendCutFilter` builds: a low cut (high pass) or a high cut (low pass). */
enum class EqCutFilter
{
    EQ_CUT_HIGH_PASS,
    EQ_CUT_LOW_PASS
};

namespace LoudnessBiquad
{
/** Every design frequency is at most this fraction of the Nyquist frequency. */
inline constexpr float designFrequencyFraction = 0.98f;
/** The highest fraction of Nyquist clampDesignFrequency accepts. */
inline constexpr float maxFrequencyFraction = 0.999f;
/** The lowest design frequency (the bottom of the audible range), unless the highest is lower. */
inline constexpr float minDesignFrequencyHz = 20.0f;
/** Range of a quality factor. */
inline constexpr float minQ = 0.2f;
inline constexpr float maxQ = 20.0f;
/** Range of an equaliser band's gain. */
inline constexpr float maxBandGainDb = 15.0f;
/** Range of a designed gain. Weighted and contour-corrected bands may exceed the band range; beyond this
    a section is of no use to an equaliser and its poles crowd the unit circle. */
inline constexpr float maxDesignGainDb = 60.0f;
/** The Q of a second-order Butterworth section, 1 / sqrt 2 in single precision. */
inline constexpr float butterworthQ = 0.70710677f;

//==============================================================================
// Clamps

/** `frequencyHz` clamped to lowest .. highest, where highest = fraction x sampleRate / 2 in single
    precision (fraction clamped to 0 .. 0.999; not-a-number reads as 0.98) and lowest = 20 Hz, or highest
    when that is below 20 Hz.
    Returns `frequencyHz` unchanged when the sample rate is not above 0 (or not a number); a frequency
    that is not a number stays so and is rejected by the designers. [any] */
float clampDesignFrequency (float frequencyHz, double sampleRateHz, float fraction) noexcept;

/** `q` clamped to 0.2 .. 20 (not-a-number stays so and is rejected by the designers). [any] */
float clampQ (float q) noexcept;

/** An equaliser band gain clamped to -15 .. 15 dB; not-a-number gives 0 dB. [any] */
float clampBandGain (float gainDb) noexcept;

/** The Q of an equaliser band: clampQ (q), and with `adaptive` raised with the gain so that strong boosts
    and cuts get narrower: clampQ (q) x 10^(|gain| / 26), never above 20 (a band at +-26 dB is ten times
    narrower than at 0 dB). A gain that is not a number counts as 0 dB. [any] */
float limitBandQ (bool adaptive, float q, float gainDb) noexcept;

/** Section Qs of a Butterworth filter of `order`: none for an order of 0 or below; order 1 is a
    first-order section only; an odd order is a first-order section and (order - 1) / 2 second-order
    ones; an even order is order / 2 second-order sections. Orders above 8 are designed as 8 (the
    product uses 1, 2, 3, 4, 6 and 8). [any] */
ButterworthSections butterworthSectionQs (int order) noexcept;

//==============================================================================
// Section designs. Each writes the five coefficients of one section at the clamped frequency; the
// EqSection forms leave `mixed` and `mix` as they were. Rejected inputs write the identity (see the top
// of this file). The FloatSection forms compute the double design and round it. [any]

/** First-order low pass (bilinear transform, prewarped at the corner). */
void designFirstOrderLowPass (EqSection& section, double sampleRateHz, float frequencyHz) noexcept;
void designFirstOrderLowPass (FloatSection& section, double sampleRateHz, float frequencyHz) noexcept;

/** First-order high pass. */
void designFirstOrderHighPass (EqSection& section, double sampleRateHz, float frequencyHz) noexcept;
void designFirstOrderHighPass (FloatSection& section, double sampleRateHz, float frequencyHz) noexcept;

/** Second-order low pass of quality factor `q`. */
void designLowPass (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;
void designLowPass (FloatSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;

/** Second-order high pass. */
void designHighPass (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;
void designHighPass (FloatSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;

/** Band pass with 0 dB gain at its centre. */
void designBandPass (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;
void designBandPass (FloatSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;

/** Notch (zero gain at the centre). */
void designNotch (EqSection& section, double sampleRateHz, float frequencyHz, float q) noexcept;

/** Peaking (bell) filter of `gainDb` at its centre. */
void designPeak (EqSection& section, double sampleRateHz, float frequencyHz, float q, float gainDb) noexcept;
void designPeak (
    FloatSection& section, double sampleRateHz, float frequencyHz, float q, float gainDb) noexcept;

/** Low shelf of `gainDb` below `frequencyHz` (half the gain there). `slope` is the shelf slope S: 1 is the
    steepest slope without overshoot; the slope guard limits it to 0.01 .. Smax, where Smax keeps the
    design's bandwidth term real (it corresponds to a Q of 20). */
void designLowShelf (
    EqSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept;
void designLowShelf (
    FloatSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept;

/** High shelf of `gainDb` above `frequencyHz`; same slope guard. */
void designHighShelf (
    EqSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept;
void designHighShelf (
    FloatSection& section, double sampleRateHz, float frequencyHz, float slope, float gainDb) noexcept;

/** The five coefficients of `section` rounded to float; a pole that the rounding would put on or outside
    the unit circle is moved back inside by the smallest float step. [any] */
FloatSection toFloatSection (const EqSection& section) noexcept;

/** True when both poles lie strictly inside the unit circle (|a2| < 1 and |a1| < 1 + a2) and every
    coefficient is finite. [any] */
bool isStable (const EqSection& section) noexcept;
bool isStable (const FloatSection& section) noexcept;

//==============================================================================
// Cascades

/** Appends a low cut (EQ_CUT_HIGH_PASS) or a high cut (EQ_CUT_LOW_PASS) to `list`: a Butterworth filter
    of the order of `slopeIndex` (0 .. 4, "12 dB/oct" .. "48 dB/oct": orders 2, 3, 4, 6, 8; other indices
    order 2) at the clamped frequency, its first-order section (odd orders) first. The requested `q`
    (clamped to 0.2 .. 20) scales the section Qs so that their product moves with it: with more than one
    second-order section each Q is multiplied by (q / 0.707)^(1 / count), then clamped; 0.707 keeps the
    filter Butterworth. Sections beyond the list's capacity are dropped. Rejected inputs (rate not finite
    and positive, frequency or q not a number) append nothing. [any] */
void appendCutFilter (EqSectionList& list,
                      EqCutFilter kind,
                      int slopeIndex,
                      double sampleRateHz,
                      float frequencyHz,
                      float q) noexcept;

//==============================================================================
// Processing

/** Runs one sample through the sections of `list` in order (transposed direct form II, double
    precision) and returns the result times `gain`, the owning filter set's linear gain. A sample that is
    not finite enters as 0, so it cannot poison the state. [audio] */
double processSample (const EqSectionList& list, EqSectionListState& state, double gain, double x) noexcept;

/** Runs `numSamples` samples (any count; 0 or less does nothing) from `input` through `list` into
    `output` (may be `input` itself when the types match; null runs the filter without writing).
    Processing is in double precision whatever the buffer types. [audio] */
template <typename In, typename Out>
void processBlock (const EqSectionList& list,
                   EqSectionListState& state,
                   double gain,
                   const In* input,
                   Out* output,
                   int numSamples) noexcept
{
    if (input == nullptr)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        const double y = processSample (list, state, gain, static_cast<double> (input[i]));
        if (output != nullptr)
            output[i] = static_cast<Out> (y);
    }
}

/** Runs one sample through one single-precision section (transposed direct form II). A sample that is
    not finite enters as 0. [audio] */
float processSample (const FloatSection& section, FloatSectionState& state, float x) noexcept;

/** Runs `numSamples` samples (any count) in place through one single-precision section. [audio] */
void processBlock (const FloatSection& section,
                   FloatSectionState& state,
                   float* samples,
                   int numSamples) noexcept;

//==============================================================================
// Responses

/** The axis point of angular frequency `omega` (radians per sample); its frequency is
    omega x sampleRate / 2 pi, or 0 when the rate is not above 0. [any] */
EqResponsePoint makeResponsePoint (double omega, double sampleRateHz) noexcept;

/** H(z) of one section at a point, (b0 + b1 z1 + b2 z2) / (1 + a1 z1 + a2 z2); 0 when the denominator's
    magnitude is at most 1e-12. A mixed section gives H mix + (1 - mix). [any] */
std::complex<double> sectionResponse (const EqSection& section, const EqResponsePoint& point) noexcept;
std::complex<double> sectionResponse (const FloatSection& section, const EqResponsePoint& point) noexcept;

/** |H| of the whole list at one point (the product of its sections; 1 for an empty list). The owning
    set's linear gain is not included. [any] */
float magnitudeAt (const EqSectionList& list, const EqResponsePoint& point) noexcept;

/** |H| of the list at every point of `axis`, written to `magnitudes` (as many points as both spans
    hold). [any] */
void magnitudeResponse (const EqSectionList& list,
                        std::span<const EqResponsePoint> axis,
                        std::span<float> magnitudes) noexcept;

/** log2 (max (x, 1e-6)) in single precision, finite for every input (not-a-number counts as 1e-6,
    infinity as the largest float); std::exp2 is its inverse. The detector equaliser ramps frequencies
    on this scale. [any] */
float safeLog2 (float x) noexcept;
} // namespace LoudnessBiquad
