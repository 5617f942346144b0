// The module's processing as a host drives it: the latency it reports is the delay an impulse takes
// through it (at 44.1, 48 and 96 kHz, after a change of the host's block size and after a look-ahead
// change); a quiet programme comes out with the low-frequency lift the equal-loudness contours predict;
// automation of every host parameter with random and extreme values at varying block sizes never gives
// a non-finite sample or a parameter outside its range; a state saved by one instance and loaded into
// a fresh one reproduces every value and the same output for the same input.

#include "framework/core/params/PluginParamTexts.h"
#include "loudness/contour/LoudnessContourType.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PlayingHead.h"
#include "tests/vst3host/ExpectedHostParameters.h"
#include "tests/vst3host/Vst3HostSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace
{
using namespace vst3_host;
using expected_host_parameters::ExpectedKind;
using expected_host_parameters::rows;

/** Runs the host's message loop for a while (the module's restart requests arrive there). */
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The latency the host sees once the module's latency notifications have arrived and it stays put. */
int settledLatency (juce::AudioPluginInstance& instance, int above = 0)
{
    // The latency reaches the host from the message thread once the engine has prepared its filters,
    // which on a loaded machine can take seconds: a latency counts as settled only once it is above
    // `above` (a new latency, or any reported one) and unchanged for eight turns. The bound (30 s) only
    // guards against a hang.
    int last = instance.getLatencySamples();
    for (int stable = 0, rounds = 0; stable < 8 && rounds < 1500; ++rounds)
    {
        pump (20);
        const int now = instance.getLatencySamples();
        stable = now == last && now > above ? stable + 1 : 0;
        last = now;
    }
    return last;
}

/** Sets a host parameter to a value in its own units (ints and floats with a linear range). */
void setHostValue (juce::AudioPluginInstance& instance, const char* id, double value, double min, double max)
{
    if (auto* parameter = parameterById (instance, id))
        parameter->setValueNotifyingHost ((float) ((value - min) / (max - min)));
}

/** Runs `input` (main input channels; the sidechain gets silence) through the instance in blocks whose
    sizes `nextBlock` gives; returns the main output. */
juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance,
                                  const juce::AudioBuffer<float>& input,
                                  const std::function<int (int)>& nextBlock)
{
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const int outputs = instance.getMainBusNumOutputChannels();
    juce::AudioBuffer<float> output (outputs, input.getNumSamples());
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    for (int done = 0, index = 0; done < input.getNumSamples(); ++index)
    {
        const int n = std::min (nextBlock (index), input.getNumSamples() - done);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int c = 0; c < std::min (input.getNumChannels(), channels); ++c)
            buffer.copyFrom (c, 0, input, c, done, n);
        instance.processBlock (buffer, midi);
        for (int c = 0; c < outputs; ++c)
            output.copyFrom (c, done, buffer, c, 0, n);
        done += n;
    }
    return output;
}

std::function<int (int)> fixedBlocks (int size)
{
    return [size] (int) { return size; };
}

/** The reported latency against the delay of an impulse, through the delayed dry path (dry/wet 0: the
    exact delay) and through the filter (nothing may come out before the reported latency, and the
    impulse's main part arrives exactly then). */
void expectLatencyIsTheImpulseDelay (juce::AudioPluginInstance& instance,
                                     double rate,
                                     const std::function<int (int)>& blocks)
{
    const int latency = settledLatency (instance);
    ASSERT_GT (latency, 0);
    const int at = (int) rate; // after a second of silence
    juce::AudioBuffer<float> impulse (2, at + latency + (int) rate / 2);
    impulse.clear();
    for (int c = 0; c < 2; ++c)
        impulse.setSample (c, at, 0.5f);

    for (const double dryWet : { 0.0, 100.0 })
    {
        SCOPED_TRACE (dryWet == 0.0 ? "dry path" : "filtered path");
        setHostValue (instance, "dryWet", dryWet, 0.0, 100.0);
        const auto output = process (instance, impulse, blocks);
        for (int c = 0; c < 2; ++c)
        {
            float before = 0.0f;
            for (int i = 0; i < at + latency; ++i)
                before = std::max (before, std::abs (output.getSample (c, i)));
            EXPECT_LT (before, 1.0e-6f) << "channel " << c << ": output before the reported latency";
            const float arrival = output.getSample (c, at + latency);
            if (dryWet == 0.0)
            {
                EXPECT_FLOAT_EQ (arrival, 0.5f) << "channel " << c;
            }
            else
            {
                EXPECT_GT (std::abs (arrival), 0.1f) << "channel " << c;
            }
        }
    }
}
} // namespace

TEST_F (Vst3Host, ReportedLatencyIsTheDelayOfAnImpulse)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto instance = createInstance (rate, 512);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, 512);
        expectLatencyIsTheImpulseDelay (*instance, rate, fixedBlocks (512));

        // The host changes its block size: odd blocks up to the new maximum.
        instance->releaseResources();
        instance->prepareToPlay (rate, 2048);
        expectLatencyIsTheImpulseDelay (*instance, rate, [] (int i) { return 1 + (i * 977) % 2048; });

        // A look-ahead budget (from a state: a host cannot automate it) lengthens the latency.
        const int before = settledLatency (*instance);
        auto product = productStateOf (componentDataOf (stateOf (*instance)));
        ASSERT_NE (product, nullptr);
        product->setAttribute ("lookaheadBudgetMs", 100.0);
        product->setAttribute ("lookaheadMsV2", 50.0);
        const auto state = hostStateOfProductState (*product);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_GT (settledLatency (*instance, before), before);
        expectLatencyIsTheImpulseDelay (*instance, rate, fixedBlocks (2048));
        instance->releaseResources();
    }
}

TEST_F (Vst3Host, QuietProgrammeGetsTheContourLift)
{
    constexpr double rate = 48000.0;
    auto instance = createInstance (rate, 512);
    ASSERT_NE (instance, nullptr);
    // Compensated AGC on short-term loudness in linear phase: a programme far below the calibration
    // level is heard at the reference SPL lowered by the largest Marivane gain (24 dB), and the contour
    // filter lifts what the ear loses at that level.
    setHostValue (*instance, "marivaneModeV2", 1, 0, 3);
    setHostValue (*instance, "loudnessTypeV2", 6, 0, 11);
    setHostValue (*instance, "phaseMode", 1, 0, 1);
    instance->prepareToPlay (rate, 512);
    const int latency = settledLatency (*instance);

    // White noise at about -60 dBFS, 16 s.
    const int length = (int) (16 * rate);
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (21);
    for (int i = 0; i < length; ++i)
    {
        const float v = 0.001f * (random.nextFloat() * 2.0f - 1.0f) * 1.7f;
        input.setSample (0, i, v);
        input.setSample (1, i, v);
    }
    const auto output = process (*instance, input, fixedBlocks (512));

    // Welch transfer function over the last 10 s, the output aligned by the reported latency.
    constexpr int order = 14;
    constexpr int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> window (n);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (
        window.data(), n, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<std::complex<double>> sxy (n / 2 + 1);
    std::vector<double> sxx (n / 2 + 1);
    std::vector<std::complex<float>> x (n), y (n), fx (n), fy (n);
    for (int segment = (int) (5 * rate); segment + n + latency <= length; segment += n / 2)
    {
        for (int i = 0; i < n; ++i)
        {
            x[(size_t) i] = input.getSample (0, segment + i) * window[(size_t) i];
            y[(size_t) i] = output.getSample (0, segment + latency + i) * window[(size_t) i];
        }
        fft.perform (x.data(), fx.data(), false);
        fft.perform (y.data(), fy.data(), false);
        for (int k = 1; k < n / 2; ++k)
        {
            sxy[(size_t) k] +=
                std::complex<double> (fy[(size_t) k]) * std::conj (std::complex<double> (fx[(size_t) k]));
            sxx[(size_t) k] += std::norm (std::complex<double> (fx[(size_t) k]));
        }
    }
    const auto responseDb = [&] (double f) {
        // Averaged over a third of an octave around f.
        const int low = (int) std::floor (f / std::pow (2.0, 1.0 / 6.0) * n / rate);
        const int high = (int) std::ceil (f * std::pow (2.0, 1.0 / 6.0) * n / rate);
        double sum = 0.0;
        for (int k = low; k <= high; ++k)
            sum += 20.0 * std::log10 (std::abs (sxy[(size_t) k]) / sxx[(size_t) k]);
        return sum / (high - low + 1);
    };

    // The contours' difference between the reference SPL (83 dB) and the level the programme is heard
    // at (83 - 24 dB), relative to 1 kHz.
    const int type = splContourToLoudnessContourType (1); // "SPLContourType" at its default
    const auto predicted = [type] (double f) {
        const auto at = [type] (double frequency) {
            return (double) interpolateContourResponse (type, false, (float) frequency, 83.0f).first -
                   (double) interpolateContourResponse (type, false, (float) frequency, 59.0f).first;
        };
        return at (f) - at (1000.0);
    };
    const double at1k = responseDb (1000.0);
    for (const double f : { 40.0, 63.0, 100.0, 160.0 })
    {
        SCOPED_TRACE (f);
        EXPECT_NEAR (responseDb (f) - at1k, predicted (f), 1.5);
    }
    EXPECT_GT (responseDb (40.0) - at1k, 6.0) << "a clear low-frequency lift";
}

TEST_F (Vst3Host, AutomationOfEveryParameterAtAnyBlockSizeStaysFiniteAndInRange)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 2048;
    auto instance = createInstance (rate, maxBlock);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, maxBlock);
    const auto& allParameters = instance->getParameters();
    // The product's parameters; the wrapper's program-change parameter after them loads whole presets
    // and is left out of the automation.
    ASSERT_EQ (allParameters.size(), (int) rows.size() + 1);
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (int i = 0; i < (int) rows.size(); ++i)
        parameters.add (allParameters[i]);

    juce::Random random (1234);
    juce::AudioBuffer<float> input (2, maxBlock);
    const int channels =
        std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    for (int block = 0; block < 600; ++block)
    {
        // A sweep of every parameter to its extremes now and then; random values in between.
        for (int k = 0; k < 6; ++k)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            const float choices[] = { 0.0f, 1.0f, random.nextFloat(), random.nextFloat() };
            parameter->setValueNotifyingHost (choices[random.nextInt (4)]);
        }
        if (block % 150 == 0)
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (block % 300 == 0 ? 1.0f : 0.0f);

        const int size = block % 11 == 0 ? 1 : 1 + random.nextInt (maxBlock);
        buffer.setSize (channels, size, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < size; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        instance->processBlock (buffer, midi);
        for (int c = 0; c < instance->getMainBusNumOutputChannels(); ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)))
                    << "block " << block << " channel " << c;
        if (block % 50 == 0)
            pump (5);
    }
    pump (100);

    // Every parameter holds a legal value: a proportion in 0..1 that reads as a value of its range (the
    // look-ahead's range ends at the budget, never beyond its own end).
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        auto* parameter = parameters[(int) i];
        SCOPED_TRACE (row.id);
        const float proportion = parameter->getValue();
        ASSERT_TRUE (std::isfinite (proportion) && proportion >= 0.0f && proportion <= 1.0f) << proportion;
        // A switch or a list (their texts are names) holds a step whatever its proportion.
        if (row.kind != ExpectedKind::Float)
            continue;
        const double value = parameter->getText (proportion, 64).getDoubleValue();
        const double end = parameter->getText (1.0f, 64).getDoubleValue();
        const double tolerance = std::max (row.interval, 1.0e-3);
        EXPECT_GE (value, row.min - tolerance);
        EXPECT_LE (value, end + tolerance);
        EXPECT_LE (end, row.max + tolerance);
    }
}

TEST_F (Vst3Host, StateSavedByOneInstanceGivesAFreshOneTheSameValuesAndOutput)
{
    constexpr double rate = 48000.0;
    auto first = createInstance (rate, 512);
    auto second = createInstance (rate, 512);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->prepareToPlay (rate, 512);
    second->prepareToPlay (rate, 512);

    // Random values everywhere a host reaches, then the settings a host cannot automate from a state.
    juce::Random random (8);
    for (auto* parameter : first->getParameters())
        if (parameter->getName (64) != "Program") // a program change loads a whole preset
            parameter->setValueNotifyingHost (random.nextFloat());
    setHostValue (*first, "bypass", 0, 0, 1);
    setHostValue (*first, "outputType", 0, 0, 2);
    auto product = productStateOf (componentDataOf (stateOf (*first)));
    ASSERT_NE (product, nullptr);
    product->setAttribute ("lookaheadBudgetMs", 80.0);
    product->setAttribute ("blockSizeMs", 20.0);
    product->setAttribute ("dynamicsType", 3);
    const auto edited = hostStateOfProductState (*product);
    first->setStateInformation (edited.getData(), (int) edited.getSize());
    pump (50);

    // Saved by the first, loaded into the second; the first reloads it too, so both start from the
    // state just loaded (and the host reads back what the first really holds).
    const auto state = stateOf (*first);
    second->setStateInformation (state.getData(), (int) state.getSize());
    first->setStateInformation (state.getData(), (int) state.getSize());

    // A state's lookahead budget reaches the lookahead parameters' bounds through the message thread:
    // the host's view settles once that work has run (at most 10 s on a loaded machine).
    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    const auto allEqual = [&] {
        for (int i = 0; i < a.size(); ++i)
            if (a[i]->getName (64) != "Program" && b[i]->getValue() != a[i]->getValue())
                return false;
        return true;
    };
    for (int waited = 0; waited < 10000 && (waited < 50 || ! allEqual()); waited += 10)
        pump (10);
    for (int i = 0; i < a.size(); ++i)
    {
        if (a[i]->getName (64) != "Program") // the host's view of the preset list, not saved state
        {
            EXPECT_EQ (b[i]->getValue(), a[i]->getValue()) << a[i]->getName (64);
        }
    }
    const auto reloaded = productStateOf (componentDataOf (stateOf (*second)));
    ASSERT_NE (reloaded, nullptr);
    for (const char* id : { "lookaheadBudgetMs", "blockSizeMs", "dynamicsType" })
        EXPECT_EQ (reloaded->getDoubleAttribute (id), product->getDoubleAttribute (id)) << id;
    EXPECT_EQ (settledLatency (*second), settledLatency (*first));

    // The same programme gives the same output.
    juce::AudioBuffer<float> programme (2, (int) (3 * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < programme.getNumSamples(); ++i)
            programme.setSample (c,
                                 i,
                                 0.3f * std::sin (0.01f * (float) i * (float) (c + 1)) +
                                     0.05f * (random.nextFloat() - 0.5f));
    const auto outA = process (*first, programme, fixedBlocks (512));
    const auto outB = process (*second, programme, fixedBlocks (512));
    float difference = 0.0f, level = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < programme.getNumSamples(); ++i)
        {
            difference = std::max (difference, std::abs (outA.getSample (c, i) - outB.getSample (c, i)));
            level = std::max (level, std::abs (outA.getSample (c, i)));
        }
    EXPECT_GT (level, 0.0f);
    EXPECT_LE (difference, 1.0e-6f);
}

// The native gain-change write (mode 1) sets the output parameter "gainChangeWrite" with host
// notification on the audio thread, inside the module's block. Through the built module, with a
// transport that plays and a Marivane gain that the host moves, the blocks of mode 1 allocate exactly
// what the blocks of mode 0 (no write) allocate: the write itself adds nothing on the audio thread. The
// counter sees the module's own allocations (a state save inside it is counted). JUCE 7.0.5's VST3
// wrapper allocates on its own in every block (it copies each input bus's channel mapping while it
// sets up the block's buffer), so the comparison is with the same block path without the write. (JUCE's
// host keeps the module's outgoing parameter changes from the host parameter's value, so the written
// values themselves are checked in the processor's own test of the native write.)
TEST_F (Vst3Host, NativeGainChangeWriteAddsNoAllocationOnTheAudioThread)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int blocksPerPhase = 300;
    auto instance = createInstance (rate, block);
    ASSERT_NE (instance, nullptr);
    PlayingHead head (rate);
    instance->setPlayHead (&head);
    instance->prepareToPlay (rate, block);
    pump (50);
    auto* written = parameterById (*instance, "gainChangeWrite");
    ASSERT_NE (written, nullptr);

    const int channels =
        std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    juce::Random random (7);
    // One phase of blocks: the Marivane gain (the gain the contour filter applies) steps between -12 and
    // -3 dB every 20 blocks, so the gain change keeps moving; only the blocks after the mode has arrived
    // are counted (the host delivers a parameter change inside the next block).
    const auto runBlock = [&] (int i) {
        if (i % 20 == 0)
            setHostValue (*instance, "marivaneV3", (i / 20) % 2 == 0 ? -12.0 : -3.0, -48.0, 48.0);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < block; ++k)
                buffer.setSample (c, k, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        std::size_t allocations = 0;
        {
            const allocation_counter::ScopedCount count;
            instance->processBlock (buffer, midi);
            allocations = count.allocations();
        }
        head.samples += block;
        pump (2);
        return allocations;
    };
    const auto runPhase = [&] (double mode) {
        setHostValue (*instance, "gainChangeWriteMode", mode, 0.0, 2.0);
        for (int i = 0; i < 5; ++i)
            (void) runBlock (1);
        // The blocks that carry the host's change of the gain are left out of the count: there the store's
        // message-thread relay is woken from the audio thread, with the write or without it.
        std::size_t allocations = 0;
        for (int i = 0; i < blocksPerPhase; ++i)
            if (const auto n = runBlock (i); i % 20 != 0)
                allocations += n;
        return allocations;
    };
    (void) runPhase (0.0); // the stream, the meters and the parameters settle
    const auto without = runPhase (0.0);
    const auto with = runPhase (1.0);

    {
        const allocation_counter::ScopedCount control;
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        EXPECT_GT (control.allocations(), 0u) << "the counter does not see the module's allocations";
    }
    EXPECT_EQ (with, without) << "mode 1 blocks allocated " << with << " times, mode 0 blocks " << without;
    instance->releaseResources();
}
