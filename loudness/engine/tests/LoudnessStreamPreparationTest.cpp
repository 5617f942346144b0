// Stream preparation: the latency table, FIFO sizes and priming, rebuild conditions, refused
// preparations, pass-through while reconfiguring, the block counts and the channel set.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Holds an engine that is not yet prepared to play: the constructor only calls
// keepContourKernels(), and each test calls prepareToPlay itself with its own layout and rate.
struct PreparedEngine
{
    Loudness engine;
    PreparedEngine() { keepContourKernels(); }
};
} // namespace

TEST (LoudnessStreamPreparation, LatencyTable)
{
    struct Case
    {
        double rate;
        int hopSamples; // 0: the default 30 ms hop
        int budget;     // look-ahead budget in samples
        bool compensation;
        int phaseMode;
        // In samples: the delay rounded up to whole hops, the part of it owed to a look-ahead
        // budget (0 without one), and the latency told to the host.
        int hopAligned, lookaheadLatency, reported;
        const char* label;
    };
    // Minimum phase has no contour latency; linear phase at 48 kHz 4096 (kernels of 8193 taps).
    const Case cases[] = {
        { 48000, 0, 0, true, 0, 1440, 0, 1440, "defaults: 30 ms hop at 48 kHz" },
        { 44100, 0, 0, true, 0, 1323, 0, 1323, "defaults at 44.1 kHz" },
        { 48000, 512, 0, true, 0, 512, 0, 512, "hop 512 without budgets" },
        { 48000, 512, 0, false, 0, 512, 0, 0, "delay compensation off reports 0" },
        { 48000, 512, 1000, true, 0, 1536, 1536, 1536, "budget 1000: 512 x ceil(1512 / 512)" },
        { 48000, 512, 1024, true, 0, 1536, 1536, 1536, "budget of whole hops" },
        { 48000, 0, 0, true, 1, 1440, 0, 1440 + 4096, "linear phase adds the contour latency" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PreparedEngine prepared;
        auto& engine = prepared.engine;
        // A hop of 0 must skip the setter, so that the default stays a time and follows the rate:
        // 0.03 x 48000 = 1440, but 0.03 x 44100 = 1323.
        if (c.hopSamples > 0)
            setHopSamples (engine, c.hopSamples);
        setLookaheadBudgetSamples (engine, c.budget);
        setBoolParam (engine, PARAM_BOOL_DELAY_COMPENSATION, c.compensation);
        setIntParam (engine, PARAM_INT_PHASE_MODE, c.phaseMode);
        ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, c.rate));
        const auto& state = engine.getMainStream().state;
        EXPECT_EQ (state.hopAlignedDelay, c.hopAligned);
        EXPECT_EQ (state.lookaheadLatency, c.lookaheadLatency);
        EXPECT_EQ (engine.getLatencySamples(), c.reported);
        // The processing latency ignores delay compensation: in the row that reports 0 it is still
        // 512.
        EXPECT_EQ (engine.getProcessingLatency(), c.hopAligned + state.contourLatency);
        // A symmetric kernel of 8193 taps delays by its centre tap, (8193 - 1) / 2 = 4096.
        EXPECT_EQ (state.contourLatency, c.phaseMode == 1 ? 4096 : 0);
        // Every output channel starts with the hop-aligned delay in zeros, whatever is reported.
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (state.outputFifo.available (ch), c.hopAligned);
            EXPECT_EQ (state.outputFifoDouble.available (ch), c.hopAligned);
            // The priming zeros come from no input sample, so their position reads -1.
            EXPECT_EQ (state.outputFifo.oldestPosition (ch), -1);
        }
    }
}

TEST (LoudnessStreamPreparation, FifoReservesFollowTheLatencyAndBlockSize)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    setHopSamples (engine, 512);
    setLookaheadBudgetSamples (engine, 1000);
    // The block is shorter than the hop and the output count differs from the input count, so a
    // FIFO sized from the wrong one shows up below.
    ASSERT_TRUE (engine.prepareToPlay (480, 2, 3, 48000.0));
    const auto& state = engine.getMainStream().state;
    EXPECT_EQ (state.inputFifo.getNumChannels(), 2);
    EXPECT_EQ (state.detectorFifo.getNumChannels(), 2);
    EXPECT_EQ (state.outputFifo.getNumChannels(), 3);
    EXPECT_EQ (state.inputFifo.getHop(), 512);
    // Room for the largest block plus the look-ahead depth (twice, for the compaction).
    EXPECT_GE (state.inputFifo.getChannel (0).samples.capacity(), (std::size_t) (480 + 1536));
    // The output side needs one finished hop, the primed delay and one block: 512 + 1536 + 480 =
    // 2528 samples.
    EXPECT_GE (state.outputFifo.getChannel (0).samples.capacity(), (std::size_t) (512 + 1536 + 480));
    EXPECT_EQ (state.lookahead.ringRows, 5); // 2 x ceil (1000 / 512) + 1
    EXPECT_EQ (engine.getLookaheadBlockCount(), 2);
    EXPECT_EQ (engine.getLookaheadWindowBlocks(), 5);
    // 1000 samples touch ceil (1000 / 512) = 2 hops, and the last of them, counted from 0, sits at
    // offset 999 - 512 = 487 in the second.
    EXPECT_EQ (engine.getBudgetBlocks(), std::make_pair (2, 999 % 512));
}

TEST (LoudnessStreamPreparation, RebuildsOnlyWhatChanged)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    RecordingListener listener;
    // Declared after the engine and the listener, so it is destroyed before either of them.
    const ScopedEngineListener registration (engine, listener);
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    EXPECT_EQ (listener.events, (std::vector<std::string> { "latencyChanged", "streamPrepared" }));
    EXPECT_EQ (listener.latencies, std::vector<int> { 1440 });

    const auto rebuilds = engine.getRebuildCount();
    listener.clear();
    ASSERT_TRUE (engine.setStreamLayout (2, 2, false, 48000.0));
    // The third argument is the force flag. Without it an unchanged layout skips the rebuild, yet
    // listeners still hear that the stream is prepared.
    EXPECT_EQ (listener.events, std::vector<std::string> { "streamPrepared" }) << "nothing changed";
    EXPECT_EQ (engine.getRebuildCount(), rebuilds);

    listener.clear();
    ASSERT_TRUE (engine.setStreamLayout (2, 4, false, 48000.0));
    // The latency event accompanies the rebuild even though only the number of outputs changed.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "latencyChanged", "streamPrepared" }));
    EXPECT_EQ (engine.getNumOutputChannels(), 4);
    EXPECT_EQ (engine.getRebuildCount(), rebuilds + 1);

    // A timing parameter rebuilds through the parameter callback; the configuration counter rises.
    const auto configuration = engine.getMainStream().state.configurationCounter;
    listener.clear();
    setHopSamples (engine, 256);
    EXPECT_GE (listener.count ("latencyChanged"), 1);
    EXPECT_EQ (engine.getLatencySamples(), 256);
    EXPECT_GT (engine.getMainStream().state.configurationCounter, configuration);
    // Delay compensation forces a rebuild and changes only what is reported.
    setBoolParam (engine, PARAM_BOOL_DELAY_COMPENSATION, false);
    EXPECT_EQ (engine.getLatencySamples(), 0);
    EXPECT_EQ (engine.getProcessingLatency(), 256);
}

TEST (LoudnessStreamPreparation, RefusedPreparationsLeaveTheStreamAsItWas)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    // Registered after the successful preparation, so any recorded event must come from a refused
    // call.
    RecordingListener listener;
    const ScopedEngineListener registration (engine, listener);
    const auto rebuilds = engine.getRebuildCount();
    struct Case
    {
        int block, inputs, outputs;
        double rate;
        const char* label;
    };
    const Case cases[] = {
        { 512, 2, 2, 0.0, "rate 0" },
        { 512, 2, 2, -44100.0, "negative rate" },
        { 512, 2, 2, std::numeric_limits<double>::quiet_NaN(), "rate NaN" },
        { 512, 2, 2, std::numeric_limits<double>::infinity(), "infinite rate" },
        { 0, 2, 2, 48000.0, "block size 0" },
        { 512, -1, 2, 48000.0, "negative channels" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_FALSE (engine.prepareToPlay (c.block, c.inputs, c.outputs, c.rate));
        EXPECT_EQ (engine.getSampleRate(), 48000.0f);
        EXPECT_EQ (engine.getMaximumBlockSize(), 512);
        EXPECT_EQ (engine.getNumInputChannels(), 2);
        EXPECT_EQ (engine.getLatencySamples(), 1440);
        // setStreamLayout takes no block size. For the row with block size 0 the remaining
        // arguments are valid, so that call would not be refused.
        if (c.block > 0)
        {
            // Forced, so that the false result comes from the bad arguments and not from an
            // unchanged layout.
            EXPECT_FALSE (engine.setStreamLayout (c.inputs, c.outputs, true, c.rate));
        }
    }
    EXPECT_EQ (engine.getRebuildCount(), rebuilds);
    EXPECT_TRUE (listener.events.empty());

    // Before any preparation a timing change rebuilds nothing (the stream is never prepared at the
    // store's placeholder rate of 1 Hz).
    Loudness fresh;
    setHopSamples (fresh, 256);
    EXPECT_EQ (fresh.getRebuildCount(), 0u);
    EXPECT_EQ (fresh.getSampleRate(), 1.0f);
}

TEST (LoudnessStreamPreparation, BlocksPassThroughWhileReconfiguring)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    ASSERT_TRUE (engine.prepareToPlay (64, 2, 4, 48000.0));
    const juce::AudioBuffer<float> input = makeNoise (2, 64);
    juce::AudioBuffer<float> output (4, 64);
    // Fills the output with a value that is neither the input noise nor silence, so a channel that
    // is left unwritten is noticed.
    const auto fillOutput = [&] {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 64; ++i)
                output.setSample (c, i, 9.0f);
    };
    fillOutput();
    // False tells the caller that the block was not handled and has to be processed normally.
    EXPECT_FALSE (engine.passThroughWhileReconfiguring (2, 4, input, output)) << "not reconfiguring";

    // A rebuild waits for a running optimisation once its flag is up: hold one open.
    std::promise<bool> optimisation;
    // The future and the state must both be in place before the thread starts. Otherwise the
    // rebuild could finish at once, and the loop waiting for isReconfiguring() might miss the flag
    // and spin forever.
    engine.setOptimizationFuture (optimisation.get_future().share());
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
    // The layout equals the current one, so only the force flag makes this a rebuild.
    std::thread rebuilder ([&] { (void) engine.setStreamLayout (2, 4, true, 48000.0); });
    while (! engine.isReconfiguring())
        std::this_thread::yield();

    const auto hops = engine.getHopsWritten();
    const auto counter = engine.getBlockCounter();
    // Runs while the other thread is held inside its rebuild. The two inputs are copied to the
    // first two outputs, and the two outputs without an input are silenced.
    engine.process (2, 4, input, input, output, 0, false);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (output.getSample (c, i), c < 2 ? input.getSample (c, i) : 0.0f) << c << " " << i;
    // A passed-through block counts neither as a hop nor as a block, so the stream's counters
    // stand still.
    EXPECT_EQ (engine.getHopsWritten(), hops);
    EXPECT_EQ (engine.getBlockCounter(), counter);

    // Must come before join(): the rebuild waits for this value, and joining first would deadlock.
    optimisation.set_value (true);
    rebuilder.join();
    EXPECT_FALSE (engine.isReconfiguring());
    fillOutput();
    EXPECT_FALSE (engine.passThroughWhileReconfiguring (2, 4, input, output));
}

TEST (LoudnessStreamPreparation, BlockCounts)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 44100.0));
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
    setLookaheadBudgetSamples (engine, 200);
    // 10 ms at 44.1 kHz is 441 samples. The budget caps it at 200 here, while a budget of 1000
    // leaves it whole.
    EXPECT_EQ (engine.getLookahead(), 200);
    setLookaheadBudgetSamples (engine, 1000);
    EXPECT_EQ (engine.getLookahead(), 441);
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_MS_V2, -10.0f);
    EXPECT_EQ (engine.getLookahead(), -441);

    setHopSamples (engine, 100);
    // Takes samples and drops the fraction, but gives at least one hop: 250 / 100 = 2.5 becomes 2,
    // and 10 / 100 becomes 1.
    EXPECT_EQ (engine.getHopCount (250.0f), 2);
    EXPECT_EQ (engine.getHopCount (10.0f), 1);
    EXPECT_EQ (engine.samplesToBlocks (-1), 0);
    // Unlike getHopCount, this rounds to the nearest block with halves going up: 2.5 gives 3 and
    // 2.49 gives 2.
    EXPECT_EQ (engine.samplesToBlocks (250), 3);
    EXPECT_EQ (engine.samplesToBlocks (249), 2);
    // Look-ahead of min (latency, look-ahead) in hops: 1000 samples of budget give 1100 of latency.
    setFloatParam (engine, PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
    // 100 x ceil ((1000 + 100) / 100) = 1100, the budget plus one hop.
    EXPECT_EQ (engine.getLookaheadLatency(), 1100);
    const auto blocks = engine.getLookaheadBlocks();
    // min (1100, 441) = 441 samples are 4.41 hops; the pair holds the whole hops and the exact
    // quotient.
    EXPECT_EQ (blocks.first, 4);
    EXPECT_FLOAT_EQ (blocks.second, 4.41f);
    EXPECT_EQ (engine.getLookaheadBlocksWithoutBudget(), 0) << "a budget is set";
    setLookaheadBudgetSamples (engine, 0);
    // With no budget to cap it, the look-ahead of 441 samples counts again as 4 whole hops, until
    // the mode switches it off.
    EXPECT_EQ (engine.getLookaheadBlocksWithoutBudget(), 4);
    setIntParam (engine, PARAM_INT_LOOKAHEAD_MODE_V2, LOUDNESS_LOOKAHEAD_OFF);
    EXPECT_EQ (engine.getLookaheadBlocksWithoutBudget(), 0);
}

TEST (LoudnessStreamPreparation, ChannelSet)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    RecordingListener listener;
    const ScopedEngineListener registration (engine, listener);
    const auto rebuilds = engine.getRebuildCount();
    engine.setChannelSet (juce::AudioChannelSet::stereo());
    EXPECT_EQ (engine.getChannelName (0), "Left");
    EXPECT_EQ (engine.getChannelName (1), "Right");
    // An index past the end of the set gives an empty name, as does any index once the set is
    // removed.
    EXPECT_EQ (engine.getChannelName (2), "");
    engine.setChannelSet (std::nullopt);
    EXPECT_FALSE (engine.getChannelSet().has_value());
    EXPECT_EQ (engine.getChannelName (0), "");
    // Both calls rebuild although the stream keeps two channels throughout.
    EXPECT_EQ (engine.getRebuildCount(), rebuilds + 2);
    ASSERT_EQ (listener.channelSets.size(), 2u);
    EXPECT_EQ (listener.channelSets[0], std::optional (juce::AudioChannelSet::stereo()));
    EXPECT_FALSE (listener.channelSets[1].has_value());
}

// The stream's meter is fed whole hops and keeps block sums dividing the hop and its windows (one
// millisecond at 48 kHz): any whole-millisecond window reads exactly. A window that is not whole
// blocks has the message thread prepare a meter for it.
TEST (LoudnessStreamPreparation, MeterKeepsBlockSumsForItsHopsAndWindows)
{
    PreparedEngine prepared;
    auto& engine = prepared.engine;
    ASSERT_TRUE (engine.prepareToPlay (512, 2, 2, 48000.0));
    // Fetches the pointer anew each time, because pending work can replace the meter.
    const auto meterOf = [&] { return engine.getMainStream().state.meter.get(); };
    ASSERT_NE (meterOf(), nullptr);
    // 48 samples are 1 ms, and the default hop of 1440 is 30 such blocks.
    EXPECT_EQ (meterOf()->getResolution(), 48);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // 8 x 512 = 4096 samples complete at least two hops of 1440, enough for the stream to take up
    // a changed window.
    const auto processSome = [&] {
        for (int i = 0; i < 8; ++i)
            engine.process (2, 2, block, -1, false);
    };
    engine.setFloat (PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, nullptr, 250.0f);
    processSome();
    // 250 ms are 12000 samples, or 250 blocks of 48, so the present meter serves and pending work
    // must leave it in place.
    EXPECT_TRUE (meterOf()->readsExactly());
    const auto* kept = meterOf();
    engine.runPendingWork();
    EXPECT_EQ (meterOf(), kept);

    engine.setFloat (PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, nullptr, 100.5f); // 4824 samples
    processSome();
    // 4824 / 48 = 100.5 blocks. Processing goes on with the old meter, which cannot read this
    // window exactly, and leaves the replacement as pending work.
    EXPECT_FALSE (meterOf()->readsExactly());
    ASSERT_TRUE (engine.hasPendingWork());
    // Kept for comparison only; the old meter may be gone after runPendingWork(), so it must not
    // be dereferenced.
    const auto* before = meterOf();
    engine.runPendingWork();
    EXPECT_NE (meterOf(), before);
    EXPECT_TRUE (meterOf()->readsExactly());
    // 24 divides both the window (201 x 24 = 4824) and the hop (60 x 24 = 1440).
    EXPECT_EQ (meterOf()->getResolution(), 24);
    processSome();
    // Checked after more blocks have run, to show that the stream goes on with the new meter at
    // the requested window.
    EXPECT_EQ (meterOf()->getMomentaryWindow(), 4824);
}
} // namespace MARIVANE_UNITY_ID
