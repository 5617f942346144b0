#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

/*  Frequency weightings applied before loudness is measured.

    `WeightingFilter` holds one of two filter kinds in place: `KWeightingFilter` (ITU-R BS.1770 K-weighting,
    one 4th-order direct-form section) or `LoudnessContourIIR` (a cascade of second-order sections used for
    ECMA-418, ITU-R 468, A- and C-weighting). All arithmetic is double precision with per-channel delay
   states.

    Threads: a filter is owned and used by one thread at a time (its owner's audio or analysis thread); it has
    no lock. prepare/prepareType/redesign/clear allocate; process, reset and getMagnitude never allocate. */

/** The five weightings, by the index the R128 meter state selects them with. */
enum WeightingType : int
{
    WEIGHTING_TYPE_K = 0,
    WEIGHTING_TYPE_ECMA418 = 1,
    WEIGHTING_TYPE_ITU468 = 2,
    WEIGHTING_TYPE_A = 3,
    WEIGHTING_TYPE_C = 4,
    WEIGHTING_TYPE_COUNT = 5
};

/** ITU-R BS.1770 K-weighting: the pre-filter (high shelf) times the RLB high-pass as one 4th-order section.

    With `normalise` the numerator is scaled to gain 1 at 1 kHz; without it the filter is exactly BS.1770's
    (+0.698 dB at 1 kHz), which is what the R128 meter states use so that a 0 dBFS 997 Hz sine reads
    -3.01 LUFS. */
class KWeightingFilter
{
public:
    /** Unprepares, then designs for the rate when channels > 0 and sampleRate > 0. [message/worker] */
    void prepare (int numChannels, bool normalise, double sampleRateHz);

    /** Filters `count` samples of one channel; each input is divided by `scale` first. Writes nothing when
        unprepared, for a bad channel, null buffers, count 0 or scale 0. [audio] */
    template <typename In, typename Out>
    void process (int channel, const In* input, Out* output, std::size_t count, double scale) noexcept;

    /** Filters `frames` interleaved frames of all channels (same guards). [audio] */
    template <typename In, typename Out>
    void processInterleaved (const In* input, Out* output, std::size_t frames, double scale) noexcept;

    /** Zeroes every delay state; the design stays. [audio] */
    void reset() noexcept;

    /** Unprepares: channels and rate 0, coefficients 0, delay states removed. [message/worker] */
    void clear() noexcept;

    /** |H| at `frequencyHz` (limited to 0 .. rate / 2); 1 when unprepared. [any] */
    double getMagnitude (double frequencyHz) const noexcept;

    bool isPrepared() const noexcept { return channels > 0 && sampleRate > 0.0 && a[0] != 0.0; }
    int getNumChannels() const noexcept { return channels; }
    const std::array<double, 5>& getNumerator() const noexcept { return b; }
    const std::array<double, 5>& getDenominator() const noexcept { return a; }

private:
    int channels = 0;
    double sampleRate = 0.0;
    std::array<double, 5> b {};
    std::array<double, 5> a {};
    // The same response as its two second-order factors (pre-filter, RLB) and the normalisation gain:
    // evaluating the magnitude from the factors avoids the cancellation of the 4th-order polynomials near
    // DC at very high rates.
    std::array<double, 3> shelfB {}, shelfA {}, highPassB {}, highPassA {};
    double gain = 1.0;
    // Delay states s1 .. s4 per channel (s0 is the value being computed).
    std::vector<std::array<double, 4>> states;
};

/** A cascade of second-order direct-form-II sections: A-, C-, ITU-R 468 and ECMA-418 weighting. */
class LoudnessContourIIR
{
public:
    /** One second-order section; a0 is 1. */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** Delay state of one section in one channel. */
    struct State
    {
        double w1 = 0.0, w2 = 0.0;
    };

    /** Number of stored ITU-R 468 and ECMA-418 tables and their rates (Hz). */
    static constexpr int numTableRates = 8;
    static constexpr std::array<double, numTableRates> tableRatesHz { 22050.0, 32000.0, 44100.0,  48000.0,
                                                                      88200.0, 96000.0, 176400.0, 192000.0 };
    /** Sections per ECMA-418 table. */
    static constexpr int numEcma418Sections = 22;

    /** Index into tableRatesHz of the rate nearest to `sampleRateHz`; on a tie the lower rate. [any] */
    static int nearestTableRateIndex (double sampleRateHz) noexcept;

    /** Removes sections and states; when channels > 0 and rate > 0 stores them, copies the sections and
        gives every channel zeroed states. [message/worker] */
    void setSections (int numChannels, const std::vector<Section>& newSections, double sampleRateHz);

    /** A-weighting by the matched z-transform, gain 1 at 1 kHz. [message/worker] */
    void designAWeighting (int numChannels, double sampleRateHz);
    /** C-weighting by the matched z-transform, gain 1 at 1 kHz. [message/worker] */
    void designCWeighting (int numChannels, double sampleRateHz);
    /** ITU-R 468 from the stored analogue poles of the nearest table rate (bilinear transform). */
    void designItu468 (int numChannels, double sampleRateHz);
    /** ECMA-418 from the stored sections of the nearest table rate. [message/worker] */
    void designEcma418 (int numChannels, double sampleRateHz);

    /** Same forms and guards as KWeightingFilter::process. [audio] */
    template <typename In, typename Out>
    void process (int channel, const In* input, Out* output, std::size_t count, double scale) noexcept;

    template <typename In, typename Out>
    void processInterleaved (const In* input, Out* output, std::size_t frames, double scale) noexcept;

    void reset() noexcept;
    void clear() noexcept;

    /** Product of the sections' magnitudes at `frequencyHz` (limited to 0 .. rate / 2); 1 when unprepared
        or without sections; 0 when a section's denominator magnitude is below 1e-12. [any] */
    double getMagnitude (double frequencyHz) const noexcept;

    bool isPrepared() const noexcept { return channels > 0 && sampleRate > 0.0 && ! sections.empty(); }
    int getNumChannels() const noexcept { return channels; }
    const std::vector<Section>& getSections() const noexcept { return sections; }

    /** Rows of b0, b1, b2, a1, a2 of one stored ECMA-418 table. */
    using Ecma418Table = std::array<std::array<double, 5>, numEcma418Sections>;

    /** The stored ECMA-418 table for index 0 .. numTableRates - 1 (null for other indices). [any] */
    static const Ecma418Table* getEcma418Table (int tableIndex) noexcept;

private:
    template <typename In, typename Out>
    void processStrided (int channel,
                         const In* input,
                         Out* output,
                         std::size_t count,
                         std::size_t stride,
                         double scale) noexcept;

    int channels = 0;
    double sampleRate = 0.0;
    std::vector<Section> sections;
    // states[channel * sections.size() + section]
    std::vector<State> states;
};

/** One of the five weightings, selected by `WeightingType`, with a common interface. */
class WeightingFilter
{
public:
    /** Designs the filter of `type` for the channels and rate. Returns false (and leaves the filter
        unprepared) for channels <= 0, rate <= 0, a type outside 0 .. 4 or when the delay states cannot be
        allocated; never throws. `normalise` applies to
        K-weighting only (gain 1 at 1 kHz); the other weightings are always 0 dB at 1 kHz by design.
        [message/worker] */
    [[nodiscard]] bool prepare (int numChannels, int type, bool normalise, double sampleRateHz);

    /** Replaces the active filter by a fresh one of `type` (any type outside 1 .. 4 gives K-weighting) and
        designs it with the stored settings. Returns true. [message/worker] */
    bool prepareType (int type);

    /** Designs the active type again with the stored settings. [message/worker] */
    void redesign();

    /** Unprepares the active filter and sets channels and rate to 0. [message/worker] */
    void clear() noexcept;

    /** Zeroes the delay states of the active filter. [audio] */
    void reset() noexcept;

    /** The active filter's magnitude response at `frequencyHz`; 1 when unprepared. [any] */
    double getMagnitude (double frequencyHz) const noexcept;

    /** Filters `count` samples of one channel (not interleaved); inputs are divided by `scale` first.
        A non-finite input sample enters as 0, so it cannot poison the delay states.
        Writes nothing for a bad channel, null buffers, count 0, scale 0 or an unprepared filter. [audio] */
    template <typename In, typename Out>
    void process (int channel, const In* input, Out* output, std::size_t count, double scale) noexcept;

    /** Filters `frames` interleaved frames of all channels; same guards. [audio] */
    template <typename In, typename Out>
    void processInterleaved (const In* input, Out* output, std::size_t frames, double scale) noexcept;

    int getType() const noexcept { return type; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isNormalised() const noexcept { return normalise; }
    bool isPrepared() const noexcept;

private:
    std::variant<KWeightingFilter, LoudnessContourIIR> filter;
    std::int8_t type = WEIGHTING_TYPE_K;
    int channels = 0;
    double sampleRate = 0.0;
    bool normalise = false;
};
