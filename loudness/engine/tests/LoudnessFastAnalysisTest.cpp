// Fast analysis: spectra and frame counts of a whole buffer, the timeline measured as the block
// processing measures it, any worker count giving the same result bit for bit, and every way a run
// can end without completing (cancelled, the state changed meanwhile, no worker, no stream), none of
// which hangs or is shown as analysed.

#include "EngineTestSupport.h"
#include "loudness/engine/LoudnessPublicationReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;

/** A prepared stereo engine at 48 kHz with the given hop and FFT size index (128 x 2^k). */
void prepare (Loudness& engine, int hop, int fftSizeIndex, int channels = 2)
{
    keepContourKernels();
    // Hop and FFT size are set before prepareToPlay, so that the stream is built with them. The
    // hop is also passed as the block size.
    setHopSamples (engine, hop);
    setIntParam (engine, PARAM_INT_FFT_WINDOW_SIZE, fftSizeIndex);
    // A failed ASSERT_TRUE ends this helper only, not the test that called it.
    ASSERT_TRUE (engine.prepareToPlay (hop, channels, channels, rate));
}

/** The Source sums, weights and peaks of every channel. */
struct Spectra
{
    std::vector<std::vector<float>> sums, peaks;
    std::vector<float> weights;
    int bins = 0;

    explicit Spectra (Loudness& engine)
    {
        // Everything is copied while engineMutex is held, because the history hands out pointers
        // into its own storage. Later comparisons then need no lock.
        const std::lock_guard lock (engine.engineMutex);
        auto& history = engine.history;
        bins = history.getFft (MEASUREMENT_TYPE_SOURCE).getNumBins();
        for (int c = 0; c < history.getNumChannels(); ++c)
        {
            const float* sum = history.getSum (c, MEASUREMENT_TYPE_SOURCE);
            const float* peak = history.getPeak (c, MEASUREMENT_TYPE_SOURCE);
            sums.emplace_back (sum, sum + bins);
            peaks.emplace_back (peak, peak + bins);
            weights.push_back (history.getWeight (c, MEASUREMENT_TYPE_SOURCE));
        }
    }

    // Sums and peaks are compared as bytes, which is stricter than float equality: 0.0 and -0.0
    // would differ. Weights are compared by value.
    bool operator== (const Spectra& other) const
    {
        const auto same = [] (const auto& a, const auto& b) {
            // The sizes are checked first, so memcmp does not read past the shorter vector.
            return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
        };
        if (weights != other.weights || sums.size() != other.sums.size())
            return false;
        for (std::size_t c = 0; c < sums.size(); ++c)
            if (! same (sums[c], other.sums[c]) || ! same (peaks[c], other.peaks[c]))
                return false;
        return true;
    }
};

LoudnessTimeline copyTimeline (Loudness& engine)
{
    const std::lock_guard lock (engine.optimisationMutex);
    // The copy is complete before the lock is released, since the return value is built before the
    // guard is destroyed.
    return engine.timeline;
}

bool sameEntries (const LoudnessTimeline& a, const LoudnessTimeline& b)
{
    const auto& x = a.getMeasurements();
    const auto& y = b.getMeasurements();
    // memcmp runs over the shorter of the two lengths and the size check follows, so vectors of
    // different length are neither overread nor reported equal.
    return a.getBlockCount() == b.getBlockCount() && a.getStride() == b.getStride() &&
           std::memcmp (x.data(), y.data(), std::min (x.size(), y.size()) * sizeof (x[0])) == 0 &&
           x.size() == y.size();
}

/** A programme with level changes, so every type moves: noise under a slow envelope. */
juce::AudioBuffer<float> makeProgramme (int channels, int length)
{
    auto buffer = makeNoise (channels, length, 0.5f, 4321);
    for (int i = 0; i < length; ++i)
    {
        // The envelope swings between -35 and -5 dB around -20 dB, so the gain starts at 0.1 and
        // moves between about 0.018 and 0.56. One full cycle takes 2 pi times 3 s, nearly 19 s.
        const auto gain = (float) std::pow (10.0, (-20.0 + 15.0 * std::sin (i / (rate * 3.0))) / 20.0);
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, buffer.getSample (c, i) * gain);
    }
    return buffer;
}
} // namespace

TEST (LoudnessFastAnalysis, FramesSpectraAndPeaks)
{
    constexpr int hop = 1024;
    constexpr int bin = 32; // 1500 Hz at the centre of bin 32 of a 1024-point FFT at 48 kHz
    // Ten and a half hops, 10752 samples, so an eleventh block exists but is only half filled.
    const int length = 10 * hop + hop / 2;
    for (const bool peaks : { false, true })
    {
        SCOPED_TRACE (peaks ? "showSpectrumPeak on" : "showSpectrumPeak off");
        Loudness engine;
        const LoudnessPublicationReader reader (
            engine, LoudnessPublicationReader::Needs::spectra); // the history keeps its spectra
        setBoolParam (engine, PARAM_BOOL_SHOW_SPECTRUM_PEAK, peaks);
        // Index 3 gives 128 x 8 = 1024 points, the same as the hop, and so the 513 bins expected
        // below.
        prepare (engine, hop, 3);
        // Taken before the analysis because the weights need not start at zero; the frame count is
        // checked as a difference.
        const Spectra before (engine);
        ASSERT_EQ (before.bins, 513);

        auto buffer = makeSine (2, length, bin * rate / 1024.0, rate, 0.5);
        // Clearing the second channel lets one run test both the sine and pure silence.
        buffer.clear (1, 0, length);
        ASSERT_TRUE (engine.fastAnalyze (buffer));
        EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_ANALYZED);

        const Spectra after (engine);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (after.weights[(std::size_t) c] - before.weights[(std::size_t) c], 11.0f)
                << "one frame per block, the partial last block included";
        // Ten blocks of the sine at full magnitude 0.5, the last (partial) block as silence.
        EXPECT_NEAR (after.sums[0][bin] / after.weights[0], 0.5f * 10.0f / 11.0f, 1e-3f);
        // Eight bins away from the sine, leakage has to be negligible, which places the energy in
        // bin 32 and not merely somewhere in the spectrum.
        EXPECT_LT (after.sums[0][bin + 8] / after.weights[0], 1e-3f);
        EXPECT_EQ (*std::max_element (after.sums[1].begin(), after.sums[1].end()), 0.0f)
            << "a silent channel";
        if (peaks)
        {
            // A peak cannot lie below the mean of the same bin; here the mean is about 0.4545
            // because of the silent last frame.
            EXPECT_GE (after.peaks[0][bin], after.sums[0][bin] / after.weights[0]);
        }
        else
        {
            // With the option off, the peak arrays must be left exactly as the preparation made
            // them.
            EXPECT_EQ (after.peaks, before.peaks);
        }

        const auto timeline = copyTimeline (engine);
        EXPECT_EQ (timeline.getBlockCount(), 11);
    }
}

TEST (LoudnessFastAnalysis, TimelineMatchesTheBlockProcessing)
{
    constexpr int hop = 1024;
    // 47 whole hops and 300 samples make 48 blocks, and the padded copy supplies the missing 724
    // samples as zeros.
    const int length = 47 * hop + 300;
    const auto programme = makeProgramme (2, length);
    // The block processing, positions from 0, the last hop completed with silence.
    juce::AudioBuffer<float> padded (2, 48 * hop);
    padded.clear();
    for (int c = 0; c < 2; ++c)
        padded.copyFrom (c, 0, programme, c, 0, length);
    // Both paths are configured by the same lambda, so a difference in the timelines can only come
    // from how they measure.
    const auto configure = [] (Loudness& engine, int type, bool everyType) {
        setFloatParam (engine, PARAM_FLOAT_INPUT_GAIN_V2, -6.0f);
        setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, type);
        setBoolParam (engine, PARAM_BOOL_ANALYZE_ALL, everyType);
        prepare (engine, hop, 2);
    };
    // Plays the padded programme in calls of 512, 700 and 700 samples in turn. None of these
    // equals the hop, so blocks have to be assembled across calls.
    const auto processedTimeline = [&] (int type) {
        Loudness processed;
        configure (processed, type, false);
        (void) runBlocks (
            processed, padded, 2, [] (int i) { return i % 3 == 0 ? 512 : 700; }, 0);
        return copyTimeline (processed);
    };
    LoudnessFastAnalysisOptions options;
    // Only the timeline is compared here, so the spectra are left out of the run.
    options.spectra = false;

    // "analyzeAll" off: the selected type alone, as the block processing measures it.
    {
        Loudness analysed;
        configure (analysed, LOUDNESS_TYPE_SHORT_TERM, false);
        ASSERT_TRUE (analysed.fastAnalyze (programme, {}, options));
        const auto a = processedTimeline (LOUDNESS_TYPE_SHORT_TERM);
        ASSERT_EQ (a.getBlockCount(), 48);
        EXPECT_TRUE (sameEntries (a, copyTimeline (analysed)));
    }

    // "analyzeAll" on: every type, each as the block processing measures it when it is selected.
    Loudness analysed;
    configure (analysed, LOUDNESS_TYPE_SHORT_TERM, true);
    ASSERT_TRUE (analysed.fastAnalyze (programme, {}, options));
    const auto b = copyTimeline (analysed);
    ASSERT_EQ (b.getBlockCount(), 48);
    // The block processing measures only the selected type with analyzeAll off, so each type needs
    // its own processed engine, while the fast analysis delivered them all in one run.
    for (const int type : loudnessTypeAutoOrder)
    {
        SCOPED_TRACE (type);
        const auto a = processedTimeline (type);
        int finite = 0;
        for (int block = 0; block < 48; ++block)
            for (int c = 0; c < b.getChannelCount (type); ++c)
            {
                const auto& entry = *b.getMeasurement (block, type, c);
                // Exact equality on purpose: the two paths must agree in every value, not just
                // within a tolerance.
                EXPECT_EQ (*a.getMeasurement (block, type, c), entry) << block;
                // Counts real measurements, because two timelines holding nothing but negative
                // infinity would also match.
                finite += std::isfinite (entry.values[MEASUREMENT_TYPE_SOURCE]) ? 1 : 0;
            }
        EXPECT_GT (finite, 0);
    }
}

TEST (LoudnessFastAnalysis, AnyWorkerCountGivesTheSameResult)
{
    // Four segments of 30 s (the last shorter), spectra with peaks and the timeline.
    const int length = (int) (95.5 * rate);
    const auto programme = makeProgramme (2, length);
    Loudness alone, together;
    for (auto* engine : { &alone, &together })
    {
        setBoolParam (*engine, PARAM_BOOL_SHOW_SPECTRUM_PEAK, true);
        prepare (*engine, 1024, 4);
    }
    LoudnessFastAnalysisOptions one;
    // One worker gives the reference result; the other run keeps the default options.
    one.maxWorkers = 1;
    std::vector<float> progress;
    ASSERT_TRUE (alone.fastAnalyze (programme, {}, one));
    // The callback appends to a vector that has no lock, so this relies on progress not being
    // reported by two threads at once.
    ASSERT_TRUE (together.fastAnalyze (programme, [&] (float p) {
        progress.push_back (p);
        return true;
    }));
    // Float addition depends on its order, so equal bits require partial results to be combined in
    // the same way, whichever worker finishes first.
    EXPECT_TRUE (Spectra (alone) == Spectra (together));
    EXPECT_TRUE (sameEntries (copyTimeline (alone), copyTimeline (together)));
    // Progress may repeat a value but must not go backwards, even when segments finish out of
    // order.
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    for (const float p : progress)
        EXPECT_TRUE (p >= 0.0f && p <= 1.0f) << p;
}

TEST (LoudnessFastAnalysis, MonoBufferFeedsBothChannels)
{
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    prepare (engine, 1024, 3);
    ASSERT_TRUE (engine.fastAnalyze (makeProgramme (1, 20 * 1024)));
    const Spectra spectra (engine);
    EXPECT_EQ (spectra.sums[0], spectra.sums[1]);
    // Identical sums alone would also hold for two channels that were never analysed, so the
    // weight must have grown above zero.
    EXPECT_GT (spectra.weights[1], 0.0f);
    const auto timeline = copyTimeline (engine);
    EXPECT_EQ (timeline.getMeasurement (10, LOUDNESS_TYPE_MOMENTARY, 0)->values[0],
               timeline.getMeasurement (10, LOUDNESS_TYPE_MOMENTARY, 1)->values[0]);
}

TEST (LoudnessFastAnalysis, EmptyAndShortBuffers)
{
    Loudness engine;
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    prepare (engine, 1024, 3);
    const Spectra before (engine);
    // A buffer without samples is a completed run: it returns true and reaches ANALYZED, with
    // spectra unchanged and no blocks in the timeline.
    ASSERT_TRUE (engine.fastAnalyze (juce::AudioBuffer<float> (2, 0)));
    EXPECT_TRUE (Spectra (engine) == before) << "nothing to do";
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 0);
    EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_ANALYZED);

    // Shorter than a block: one block, analysed as silence for the spectra, measured padded.
    ASSERT_TRUE (engine.fastAnalyze (makeNoise (2, 100)));
    const Spectra after (engine);
    // The short block still counts as a frame, so the weight grows by one although its sums stay
    // zero.
    EXPECT_EQ (after.weights[0], before.weights[0] + 1.0f);
    EXPECT_EQ (*std::max_element (after.sums[0].begin(), after.sums[0].end()), 0.0f);
    EXPECT_EQ (copyTimeline (engine).getBlockCount(), 1);
}

// Each case ends the run in a different way, and all must return false, leave the state at NONE
// and come back at all.
TEST (LoudnessFastAnalysis, RunsThatDoNotCompleteEndAndSaySo)
{
    enum class Stop
    {
        cancelAtFirstCall,
        resetMeanwhile,
        resetByAnotherThread,
        noWorker,
        notPrepared
    };
    const std::pair<Stop, const char*> cases[] = {
        { Stop::cancelAtFirstCall, "cancelled from the first callback" },
        { Stop::resetMeanwhile, "the state leaves ANALYZING meanwhile" },
        { Stop::resetByAnotherThread, "another thread resets while nobody polls a callback" },
        { Stop::noWorker, "no worker can start" },
        { Stop::notPrepared, "an engine without a stream" },
    };
    // Two minutes are 5,760,000 samples or 5625 blocks, which gives the run time to be
    // interrupted.
    const auto programme = makeProgramme (2, (int) (120 * rate));
    for (const auto& [stop, label] : cases)
    {
        SCOPED_TRACE (label);
        Loudness engine;
        if (stop != Stop::notPrepared)
            prepare (engine, 1024, 6);
        {
            // Touching block 4 gives the timeline contents before the run, even in the engine
            // without a stream. A failed run that replaced or cleared them would then change the
            // block count.
            const std::lock_guard lock (engine.optimisationMutex);
            (void) engine.timeline.at (4, LOUDNESS_TYPE_PEAK_LINKED, 0);
        }
        const int blocksBefore = copyTimeline (engine).getBlockCount();
        RecordingListener listener;
        const ScopedEngineListener registration (engine, listener);
        LoudnessFastAnalysisOptions options;
        options.threadStartFailsForTesting = stop == Stop::noWorker;
        int calls = 0;
        Loudness::Progress progress = [&] (float) {
            ++calls;
            // The callback asks to continue, so only the changed state can end this run. The reset
            // has to work while fastAnalyze is still in progress.
            if (stop == Stop::resetMeanwhile)
            {
                engine.resetOptimization(); // as another thread would
                return true;
            }
            return stop != Stop::cancelAtFirstCall;
        };
        std::thread resetter;
        if (stop == Stop::resetByAnotherThread)
        {
            // No callback that could cancel; one worker keeps the run long enough to be reset.
            progress = nullptr;
            options.maxWorkers = 1;
            resetter = std::thread ([&engine] {
                // Waits for the run to begin; a reset before that would find nothing to stop, and
                // the analysis would complete.
                while (engine.getOptimizationState() != LOUDNESS_OPTIMIZATION_STATE_ANALYZING)
                    std::this_thread::yield();
                engine.resetOptimization();
            });
        }
        const bool completed = engine.fastAnalyze (programme, progress, options);
        // In the other cases no thread was started, and joining an empty std::thread throws.
        if (resetter.joinable())
            resetter.join();
        EXPECT_FALSE (completed);
        EXPECT_EQ (engine.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE)
            << "never shown as analysed";
        // (The reset itself passes through ANALYZED on its way to NONE.)
        if (stop != Stop::resetMeanwhile && stop != Stop::resetByAnotherThread)
        {
            // Checks the whole path and not just the final state, since ANALYZED shown briefly and
            // then withdrawn would also end at NONE.
            for (const auto& change : listener.optimizationChanges)
                EXPECT_NE (change.second, LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
            EXPECT_EQ (copyTimeline (engine).getBlockCount(), blocksBefore) << "no timeline published";
        }
        if (stop == Stop::cancelAtFirstCall)
        {
            // After the first refusal the callback must not be called again, although most of the
            // programme is still to come.
            EXPECT_EQ (calls, 1);
        }
    }
}
// A player analyses a file with the file's channel set and then gives the engine the host's set back:
// the analysed programme outlives a new channel set of the same shape only. A rebuild for other
// channels, another hop or another rate, a preparation and a forced reconfiguration start empty.
TEST (LoudnessFastAnalysis, AnalysedProgrammeOutlivesANewChannelSetOfTheSameShapeOnly)
{
    struct Case
    {
        const char* name;
        std::function<void (Loudness&)> change;
        // True when the timeline must come through the change with the same entries, false when it
        // must be empty afterwards.
        bool kept;
    };
    // The rate and hop cases end with the same setChannelSet (nullopt) that keeps the programme in
    // the second case, so only the changed shape can explain the loss. In the last case the force
    // flag is off, which leaves the channel count as the sole reason.
    const std::vector<Case> cases {
        { "the same set again",
          [] (Loudness& e) { e.setChannelSet (juce::AudioChannelSet::stereo()); },
          true },
        { "no set", [] (Loudness& e) { e.setChannelSet (std::nullopt); }, true },
        { "another set of the same width",
          [] (Loudness& e) { e.setChannelSet (juce::AudioChannelSet::canonicalChannelSet (2)); },
          true },
        { "a set after the rate changed",
          [] (Loudness& e) {
              e.setSampleRate (44100.0f);
              e.setChannelSet (std::nullopt);
          },
          false },
        { "a set after the hop changed",
          [] (Loudness& e) {
              setHopSamples (e, 512);
              e.setChannelSet (std::nullopt);
          },
          false },
        { "a preparation of the same shape",
          [] (Loudness& e) { (void) e.prepareToPlay (1024, 2, 2, rate); },
          false },
        { "a forced reconfiguration",
          [] (Loudness& e) { (void) e.setStreamLayout (2, 2, true, rate); },
          false },
        { "a reconfiguration for one channel",
          [] (Loudness& e) { (void) e.setStreamLayout (1, 1, false, rate); },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh engine for each case, so that one change cannot influence the next.
        Loudness engine;
        prepare (engine, 1024, 3);
        // The set is applied before the analysis, so that the first case really repeats a set
        // already in place.
        engine.setChannelSet (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (engine.fastAnalyze (makeProgramme (2, 20 * 1024)));
        const auto analysed = copyTimeline (engine);
        // 20 x 1024 samples fill exactly 20 blocks. This confirms there is something to lose
        // before the change is applied.
        ASSERT_EQ (analysed.getBlockCount(), 20);
        c.change (engine);
        const auto after = copyTimeline (engine);
        if (c.kept)
            EXPECT_TRUE (sameEntries (after, analysed));
        else
            EXPECT_EQ (after.getBlockCount(), 0);
    }
}
} // namespace MARIVANE_UNITY_ID
