#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/*  EBU R128 / ITU-R BS.1770 meter state: the measurement core of every loudness meter.

    One state measures one group of channels of one stream at one rate. Frames are scaled, cleaned of
    non-finite samples, weighted by one of five filters (WeightingFilter, K-weighting by default, exactly as
    BS.1770 defines it) and written into a ring; every 100 ms a 400 ms gating block is formed (EBU Tech 3341)
    and, once 3 s have been seen, a 3 s loudness-range block (EBU Tech 3342, every 100 ms). Blocks are kept as
    lists or as 1000-bin histograms (0.1 LU bins from -70 LUFS). Sample peaks and 4x (2x from 96 kHz)
    oversampled true peaks are tracked per channel. Optional running-sum windows (sliding sums of squared
    weighted samples, fed a whole step per channel at a time) make gating blocks, range blocks and
    momentary/short-term readouts cost one sum per channel.

    The state is a plain record with static operations returning integer result codes (Ebur128Result).
    Ownership: create returns a state the caller owns and releases with destroy.
    Threads: no lock; one thread at a time (normally its owner's audio thread) feeds and reads a state.
    create, destroy, changeParameters and setMaxHistory allocate or free; adding frames allocates nothing in
    histogram mode (list mode allocates one entry per block until the history limit is reached); a momentary
    or short-term readout allocates only when it asks for a longer window than any before. */

struct Ebur128StateInternal;

/** Channel weight of a designation in the channel sum (ITU-R BS.1770-4 Table 3): 1.41 for the
    channels at +-60 to +-110 degrees in the middle layer (the surround pair included), 2 for dual
    mono (one channel standing for a pair), 0 for an unused channel, 1 for every other position. [any] */
[[nodiscard]] double ebur128ChannelWeight (int designation) noexcept;

/** Designation a state gives channel `index` of `numChannels` until told otherwise: four channels
    L R Ls Rs; five channels L R C Ls Rs; otherwise L R C, the fourth (LFE) unused, Ls Rs, and every
    further channel unused. [any] */
[[nodiscard]] int ebur128DefaultDesignation (unsigned int numChannels, unsigned int index) noexcept;

/** Result codes of every fallible operation. */
enum Ebur128Result : int
{
    EBUR128_SUCCESS = 0,
    EBUR128_ERROR_NOMEM = 1,
    EBUR128_ERROR_INVALID_MODE = 2,
    EBUR128_ERROR_INVALID_CHANNEL_INDEX = 3,
    EBUR128_ERROR_NO_CHANGE = 4
};

/** Mode bits. Each named mode includes the bits it depends on. */
enum Ebur128Mode : int
{
    EBUR128_MODE_M = 0x01,
    EBUR128_MODE_S = 0x03,
    EBUR128_MODE_I = 0x05,
    EBUR128_MODE_LRA = 0x0B,
    EBUR128_MODE_SAMPLE_PEAK = 0x11,
    EBUR128_MODE_TRUE_PEAK = 0x31,
    EBUR128_MODE_HISTOGRAM = 0x40
};

/** Channel designations (ITU-R BS.2051 positions). */
enum Ebur128Channel : int
{
    EBUR128_UNUSED = 0,
    EBUR128_LEFT = 1,
    EBUR128_RIGHT = 2,
    EBUR128_CENTER = 3,
    EBUR128_LEFT_SURROUND = 4,
    EBUR128_RIGHT_SURROUND = 5,
    EBUR128_DUAL_MONO = 6,
    EBUR128_MP_SC = 7,
    EBUR128_MM_SC = 8,
    EBUR128_MP060 = 9,
    EBUR128_MM060 = 10,
    EBUR128_MP090 = 11,
    EBUR128_MM090 = 12,
    EBUR128_MP135 = 13,
    EBUR128_MM135 = 14,
    EBUR128_MP180 = 15,
    EBUR128_UP000 = 16,
    EBUR128_UP030 = 17,
    EBUR128_UM030 = 18,
    EBUR128_UP045 = 19,
    EBUR128_UM045 = 20,
    EBUR128_UP090 = 21,
    EBUR128_UM090 = 22,
    EBUR128_UP110 = 23,
    EBUR128_UM110 = 24,
    EBUR128_UP135 = 25,
    EBUR128_UM135 = 26,
    EBUR128_UP180 = 27,
    EBUR128_TP000 = 28,
    EBUR128_BP000 = 29,
    EBUR128_BP045 = 30,
    EBUR128_BM045 = 31
};

/** Where an interval's energy is read from: the ring of weighted samples or one of the running-sum
    windows (a window that does not exist falls back to the ring). */
enum Ebur128Window : int
{
    EBUR128_WINDOW_RING = 0,
    EBUR128_WINDOW_MOMENTARY = 1,
    EBUR128_WINDOW_SHORT_TERM = 2,
    EBUR128_WINDOW_GATING = 3,
    EBUR128_WINDOW_RANGE = 4
};

struct Ebur128State
{
    /** Current mode bits; the owner may switch the integrated, sample-peak and true-peak bits between
        calls. */
    int mode = 0;
    /** Channel count, 1 .. 64. */
    unsigned int channels = 0;
    /** Rate in Hz, 16 .. 2,822,400. */
    std::uint64_t sampleRate = 0;
    /** Index 0 .. 4 of the weighting filter in use (WeightingType); 0 (K-weighting) after creation. */
    int weighting = 0;
    /** Kept for the owner, never interpreted. */
    unsigned int tag = 0;
    /** 1: samples enter the ring and the windows unweighted. */
    int bypassWeighting = 0;
    std::unique_ptr<Ebur128StateInternal> internal;

    Ebur128State();
    ~Ebur128State();
    Ebur128State (const Ebur128State&) = delete;
    Ebur128State& operator= (const Ebur128State&) = delete;

    static constexpr unsigned int maxChannels = 64;
    static constexpr std::uint64_t minSampleRate = 16;
    static constexpr std::uint64_t maxSampleRate = 2822400;
    /** Selects the default readout length of loudnessMomentary / loudnessShortTerm. */
    static constexpr std::uint64_t defaultFrames = UINT64_MAX;

    // Creation and teardown ---------------------------------------------------------------------------

    /** A new state, or null for channels outside 1 .. 64, a rate outside 16 .. 2,822,400 Hz, a mode
        without the momentary bit or a failed allocation (nothing leaks). Running-sum windows exist only
        for a non-zero `primingCount`.

        `resolution` above 1 (and dividing the 100 ms step at this rate; otherwise it is 1) keeps the
        state's history as sums over blocks of that many frames instead of one value per frame: no
        ring of samples, and windows that read those sums. The owner promises that every interval it
        reads (window lengths, ring intervals, the frames since a restart) and every block it adds
        are whole multiples of it, and gets the same readings at a fraction of the memory; an
        interval that starts inside a block is read in proportion. [message/worker] */
    [[nodiscard]] static Ebur128State* create (unsigned int channels,
                                               std::uint64_t sampleRate,
                                               int mode,
                                               int primingCount,
                                               int tag,
                                               std::uint64_t resolution = 1) noexcept;

    /** The block resolution in frames (1: per-sample history). [any] */
    static std::uint64_t getResolution (const Ebur128State* state) noexcept;

    /** Releases the state and sets the owner's pointer to null. [message/worker] */
    static void destroy (Ebur128State*& state) noexcept;

    /** Returns the state to its freshly created condition (mode, weighting, channel map, peaks, blocks,
        histograms, history limit, windows, filters, interpolator) without reallocating. [audio] */
    static void reset (Ebur128State* state) noexcept;

    /** Maps every page of the state's ring and running-sum windows now, values unchanged. They are
        allocated as untouched zero pages (a state that is never fed costs nothing), so without this the
        feeding thread maps them page by page as it first writes them: call it when a state is built on
        one thread and fed on a real-time one. [message/worker] */
    static void touchMemory (Ebur128State* state) noexcept;

    /** Rebuilds for another channel count and/or rate: 1 for values out of range or a failed allocation
        (the state is then unchanged), 4 when both equal the current ones, else 0. Blocks, histograms,
        history, mode and weighting are kept; the ring, peaks (on a channel change), filters, interpolator
        and running-sum windows are rebuilt. [message/worker] */
    [[nodiscard]] static int
    changeParameters (Ebur128State* state, unsigned int channels, std::uint64_t sampleRate) noexcept;

    /** Stores 1, 2 and 6. [any] */
    static void getVersion (int* major, int* minor, int* patch) noexcept;

    // Configuration -----------------------------------------------------------------------------------

    /** Sets a channel's designation (Ebur128Channel). 3 for an index out of range or a designation
        outside 0 .. 31; the dual-mono designation only on the single channel of a one-channel state,
        otherwise "EBUR128_DUAL_MONO only works with mono files!" goes to standard error and the result
        is 3. [message/worker] */
    [[nodiscard]] static int setChannel (Ebur128State* state, unsigned int index, int designation) noexcept;

    /** Reads a channel's designation; 3 for an index out of range. [any] */
    [[nodiscard]] static int getChannel (const Ebur128State* state, unsigned int index, int* out) noexcept;

    /** Selects weighting filter 0 .. 4 (WeightingType); 2 (nothing changes) for another index. [any] */
    static int setWeighting (Ebur128State* state, int type) noexcept;

    /** Any non-zero flag stores 1 (samples enter unweighted), else 0. [any] */
    static int setWeightingBypass (Ebur128State* state, int flag) noexcept;

    /** Limits the kept history in ms (at least 3000 with the loudness-range bits, else 400); drops the
        oldest listed blocks beyond it. 4 when the clamped value equals the current one. [message/worker] */
    static int setMaxHistory (Ebur128State* state, std::uint64_t historyMs) noexcept;

    /** Re-primes each running-sum window from its latest primingCount samples. [audio] */
    static void resetWindows (Ebur128State* state) noexcept;

    /** Incremented for every gating block added and when setMaxHistory drops gating blocks; 0 for a
        null state. [any] */
    static std::uint64_t getGatingRevision (const Ebur128State* state) noexcept;

    // Feeding -----------------------------------------------------------------------------------------

    /** Adds interleaved frames (scale 1). [audio] */
    static int addFrames (Ebur128State* state, const float* source, std::uint64_t frames) noexcept;

    /** Adds interleaved frames, each sample divided by `scale`. Non-finite samples (NaN, infinities, or a
        zero scale) enter as silence, so they never reach sums, peaks or counts. 0, or 1 when a list entry
        cannot be allocated (the rest of the call is then skipped). [audio] */
    static int
    addFramesScaled (Ebur128State* state, const float* source, std::uint64_t frames, double scale) noexcept;

    // Readouts (LUFS, LU, or linear peak magnitudes through `out`; `out` is untouched on an error) -----

    /** Momentary loudness over `frames` frames (defaultFrames: 400 ms). 2 without the momentary bit or
        for more frames than the ring holds. The momentary window takes that length. [audio] */
    static int
    loudnessMomentary (Ebur128State* state, double* out, std::uint64_t frames = defaultFrames) noexcept;

    /** Short-term loudness over `frames` frames (defaultFrames: 3 s). 2 without the short-term bits or
        for more frames than the ring holds. The short-term window takes that length. [audio] */
    static int
    loudnessShortTerm (Ebur128State* state, double* out, std::uint64_t frames = defaultFrames) noexcept;

    /** Loudness of the last `frames` frames from the chosen source (windows keep their own lengths).
        2 when the interval is longer than the state keeps. [audio] */
    static int loudnessWindow (const Ebur128State* state,
                               std::uint64_t frames,
                               double* out,
                               Ebur128Window source = EBUR128_WINDOW_RING) noexcept;

    /** Mean weighted energy of the last `frames` frames, from the chosen window when it exists, else
        from the ring. 2 when `frames` is 0 or longer than the ring. [audio] */
    static int energyInInterval (const Ebur128State* state,
                                 std::uint64_t frames,
                                 Ebur128Window source,
                                 double* out) noexcept;

    /** Integrated (gated) loudness over `count` states (null entries skipped); -inf without blocks.
        2 when a state lacks the integrated bits. [audio] */
    static int gatedLoudness (const Ebur128State* const* states, std::size_t count, double* out) noexcept;
    static int gatedLoudness (const Ebur128State* state, double* out) noexcept;

    /** The relative gate in LUFS; -70 without blocks; 2 without the integrated bits. [audio] */
    static int relativeThreshold (const Ebur128State* state, double* out) noexcept;

    /** Loudness range (EBU Tech 3342) in LU over `count` states; 0 without blocks. 2 when a state lacks
        the loudness-range bits or the states mix list and histogram modes; 1 when the list collection
        cannot be allocated. [message/worker] */
    static int loudnessRange (const Ebur128State* const* states, std::size_t count, double* out) noexcept;
    static int loudnessRange (const Ebur128State* state, double* out) noexcept;

    /** Largest sample peak since creation or reset, and that of the last add call. [audio] */
    static int samplePeak (const Ebur128State* state, unsigned int channel, double* out) noexcept;
    static int lastSamplePeak (const Ebur128State* state, unsigned int channel, double* out) noexcept;

    /** Largest true peak (at least the sample peak of the same span). [audio] */
    static int truePeak (const Ebur128State* state, unsigned int channel, double* out) noexcept;
    static int lastTruePeak (const Ebur128State* state, unsigned int channel, double* out) noexcept;

    /** Largest last-call sample peak over all channels, at least 0. [audio] */
    static int maxSamplePeak (const Ebur128State* state, double* out) noexcept;
    /** Largest last-call true peak (or sample peak) over all channels, at least 0. [audio] */
    static int maxTruePeak (const Ebur128State* state, double* out) noexcept;
};
