// Adaptive SPL end to end with the real contour filter: the reference SPL follows the programme's
// look-ahead loudness with the attack and release the parameters set, and a quiet programme gets the
// bass and treble lift the equal-loudness tables predict.

#include "EngineTestSupport.h"
#include "framework/core/dsp/PluginFFT.h"
#include "loudness/contour/LoudnessContourType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** White noise of `seconds` at a gain, one channel copied to both. */
juce::AudioBuffer<float> noiseAt (double seconds, float gain, std::uint32_t seed)
{
    auto buffer = makeNoise (1, (int) (seconds * rate), 1.0f, seed);
    juce::AudioBuffer<float> stereo (2, buffer.getNumSamples());
    for (int c = 0; c < 2; ++c)
        stereo.copyFromWithRamp (c, 0, buffer.getReadPointer (0), buffer.getNumSamples(), gain, gain);
    return stereo;
}

/** Processes a signal block by block, calling `afterBlock (samplesDone)` after each. */
template <typename AfterBlock>
juce::AudioBuffer<float>
process (Loudness& engine, const juce::AudioBuffer<float>& input, AfterBlock&& afterBlock)
{
    // Cleared: a tail shorter than a block is never processed, and a new AudioBuffer holds whatever
    // its memory held before.
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    output.clear();
    juce::AudioBuffer<float> buffer (2, block);
    for (int done = 0; done + block <= input.getNumSamples(); done += block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, done, block);
        engine.process (2, 2, buffer, -1, false);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, done, buffer, c, 0, block);
        afterBlock (done + block);
    }
    return output;
}

const LoudnessContourFIR::ContourSettings& applied (Loudness& engine)
{
    return engine.getMainStream().state.contourFilter->getAppliedSettings (0);
}

/** Seconds after `from` until the reference level has covered 90 % of the way to `to`. */
double
timeTo90Percent (const std::vector<std::pair<double, float>>& trace, double stepTime, float from, float to)
{
    for (const auto& [t, level] : trace)
        if (t >= stepTime && std::abs (level - from) >= 0.9f * std::abs (to - from))
            return t - stepTime;
    return 1e9;
}
} // namespace

TEST (LoudnessAdaptiveSPLEngine, ReferenceFollowsALevelStepWithTheRampTimes)
{
    struct Case
    {
        float attackMs, releaseMs;
        double upMin, upMax, downMin, downMax;
        const char* label;
    };
    // The reference moves one hop (30 ms) fraction hop / ramp length of the way each hop; the
    // momentary measurement (100 ms) follows the step first.
    const Case cases[] = {
        { 30.0f, 120.0f, 0.12, 0.5, 0.0, 0.3, "attack 30 ms, release 120 ms (defaults)" },
        { 500.0f, 1000.0f, 1.7, 3.0, 0.8, 1.6, "attack 500 ms, release 1 s" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        keepContourKernels();
        Loudness engine;
        setFloatParam (engine, PARAM_FLOAT_ATTACK_MS, c.attackMs);
        setFloatParam (engine, PARAM_FLOAT_RELEASE_MS, c.releaseMs);
        setIntParam (engine, PARAM_INT_BALLISTICS_TYPE, 1); // no dither: a smooth trace
        ASSERT_TRUE (engine.prepareToPlay (block, 2, 2, rate));
        const float calibration = engine.getCalibrationLoudness();
        ASSERT_TRUE (std::isfinite (calibration));

        // -30 dBFS noise, 10 dB louder, back down: 4 s each.
        const float quiet = 0.0316f;
        const float tenDecibels = std::pow (10.0f, 0.5f);
        auto input = noiseAt (12.0, quiet, 1);
        for (int c2 = 0; c2 < 2; ++c2)
            input.applyGain (c2, (int) (4 * rate), (int) (4 * rate), tenDecibels);
        std::vector<std::pair<double, float>> trace;
        std::vector<float> loudness;
        (void) process (engine, input, [&] (int done) {
            trace.emplace_back (done / rate, applied (engine).referenceLevel);
            loudness.push_back (engine.getLastLookaheadLoudness());
        });
        const auto at = [&] (double seconds) {
            return trace[(std::size_t) (seconds * rate / block) - 1].second;
        };
        const auto loudnessAt = [&] (double seconds) {
            return loudness[(std::size_t) (seconds * rate / block) - 1];
        };

        // Steady: reference SPL + (look-ahead loudness - calibration loudness).
        for (const double t : { 3.9, 7.9, 11.9 })
            EXPECT_NEAR (at (t), 83.0f + loudnessAt (t) - calibration, 0.5f) << t;
        EXPECT_NEAR (at (7.9) - at (3.9), 10.0f, 0.5f);
        EXPECT_NEAR (at (11.9), at (3.9), 0.5f);

        const double up = timeTo90Percent (trace, 4.0, at (3.9), at (7.9));
        const double down = timeTo90Percent (trace, 8.0, at (7.9), at (11.9));
        EXPECT_GE (up, c.upMin);
        EXPECT_LE (up, c.upMax);
        EXPECT_GE (down, c.downMin);
        EXPECT_LE (down, c.downMax);
    }
}

TEST (LoudnessAdaptiveSPLEngine, QuietProgrammeGetsTheTablesLift)
{
    keepContourKernels();
    // Compensated AGC: the contour compensates between the target SPL and the level the adaptive SPL
    // says the programme is heard at. Short-term loudness (3 s) of stationary noise keeps it steady.
    const auto configure = [] (Loudness& engine) {
        setImmediateRamps (engine);
        setIntParam (engine, PARAM_INT_MARIVANE_MODE_V2, 1);
        setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM_LINKED);
        setIntParam (engine, PARAM_INT_PHASE_MODE, 1);
        EXPECT_TRUE (engine.prepareToPlay (block, 2, 2, rate));
    };

    // The noise's loudness at a gain of 1, as the engine measures it.
    float unityLoudness = 0.0f;
    {
        Loudness engine;
        configure (engine);
        (void) process (engine, noiseAt (5.0, 1.0f, 3), [] (int) {});
        unityLoudness = engine.getLastLookaheadLoudness();
    }
    ASSERT_TRUE (std::isfinite (unityLoudness));

    struct Response
    {
        std::vector<double> db; // per frequency below, relative to 1 kHz
        float levelOffset = 0.0f;
    };
    const std::vector<double> frequencies { 40,   63,   100,  160,  250,  400,   630,
                                            1000, 1600, 2500, 4000, 6300, 10000, 14000 };
    const auto measure = [&] (float loudnessLufs) {
        Loudness engine;
        configure (engine);
        const float gain = std::pow (10.0f, (loudnessLufs - unityLoudness) / 20.0f);
        const auto input = noiseAt (16.0, gain, 5);
        const auto output = process (engine, input, [] (int) {});
        Response response;
        response.levelOffset = applied (engine).levelOffset;

        // Welch transfer function over the last 10 s, the output aligned by the latency.
        constexpr int n = 16384;
        PluginFFT fft;
        EXPECT_TRUE (fft.prepare (n, 1, 0.0));
        const int latency = engine.getLatencySamples();
        const int start = (int) (5 * rate);
        std::vector<std::complex<double>> sxy (n / 2 + 1);
        std::vector<double> sxx (n / 2 + 1);
        std::vector<double> x (n), y (n);
        for (int segment = start; segment + n + latency <= output.getNumSamples(); segment += n / 2)
        {
            const auto* window = fft.getWindowTable();
            for (int i = 0; i < n; ++i)
            {
                x[(std::size_t) i] = input.getSample (0, segment + i) * window[i];
                y[(std::size_t) i] = output.getSample (0, segment + latency + i) * window[i];
            }
            fft.performForward (x.data(), x.data());
            fft.performForward (y.data(), y.data());
            for (int k = 1; k < n / 2; ++k)
            {
                const std::complex<double> X (x[(std::size_t) (2 * k)], x[(std::size_t) (2 * k + 1)]);
                const std::complex<double> Y (y[(std::size_t) (2 * k)], y[(std::size_t) (2 * k + 1)]);
                sxy[(std::size_t) k] += Y * std::conj (X);
                sxx[(std::size_t) k] += std::norm (X);
            }
        }
        const auto magnitudeDb = [&] (double f) {
            // A third of an octave around f.
            const int low = (int) std::floor (f / std::pow (2.0, 1.0 / 6.0) * n / rate);
            const int high = (int) std::ceil (f * std::pow (2.0, 1.0 / 6.0) * n / rate);
            double sum = 0.0;
            for (int k = low; k <= high; ++k)
                sum += 20.0 * std::log10 (std::abs (sxy[(std::size_t) k]) / sxx[(std::size_t) k]);
            return sum / (high - low + 1);
        };
        const double at1k = magnitudeDb (1000.0);
        for (const double f : frequencies)
            response.db.push_back (magnitudeDb (f) - at1k);
        return response;
    };

    const float calibration = [&] {
        Loudness engine;
        configure (engine);
        return engine.getCalibrationLoudness();
    }();
    const auto atReference = measure (calibration);
    const auto quiet = measure (-40.0f);
    EXPECT_NEAR (atReference.levelOffset, 0.0f, 0.5f) << "the reference level is heard as mastered";
    EXPECT_NEAR (quiet.levelOffset, -40.0f - calibration, 1.0f);

    // The quiet programme's response against the reference programme's follows the tables'
    // difference between the target SPL and the level it is heard at.
    const int type =
        splContourToLoudnessContourType (PluginParams::getIntDefault (PARAM_INT_SPL_CONTOUR_TYPE));
    const float heard = 83.0f + quiet.levelOffset;
    const auto tableDb = [&] (double f) {
        return (double) interpolateContourResponse (type, false, (float) f, 83.0f).first -
               (double) interpolateContourResponse (type, false, (float) f, heard).first;
    };
    for (std::size_t i = 0; i < frequencies.size(); ++i)
    {
        const double f = frequencies[i];
        const double measured = quiet.db[i] - atReference.db[i];
        const double expected = tableDb (f) - tableDb (1000.0);
        EXPECT_NEAR (measured, expected, 1.0) << f << " Hz";
    }
    const auto lift = [&] (double f) {
        const auto i =
            (std::size_t) (std::find (frequencies.begin(), frequencies.end(), f) - frequencies.begin());
        return quiet.db[i] - atReference.db[i];
    };
    EXPECT_GT (lift (40.0), 6.0) << "bass lift";
    EXPECT_GT (lift (14000.0), 0.5) << "treble lift";
}

// Adaptive SPL moves the reference level about once a hop. At the defaults (no Marivane gain) the
// kernel is the unit impulse at every level: nothing is installed. With a level difference the
// kernel moves, and no move costs a transform: the kernels go in from the partition spectra of the
// selected contour type. A contour type chosen later gets its spectra at once off the audio thread,
// or, when host automation changes it on the audio thread in real time, through the message
// thread's pending work; meanwhile kernels are transformed.
TEST (LoudnessAdaptiveSPLEngine, KernelMovesUseSpectraOfTheSelectedContourType)
{
    keepContourKernels();
    Loudness engine;
    ASSERT_TRUE (engine.prepareToPlay (block, 2, 2, rate));
    const auto programme = noiseAt (3.0, 0.05f, 3);
    {
        auto& filter = *engine.getMainStream().state.contourFilter;
        const auto builds = filter.getKernelBuildCount();
        (void) process (engine, programme, [] (int) {});
        EXPECT_NE (applied (engine).referenceLevel, 83.0f) << "the reference follows the programme";
        EXPECT_EQ (filter.getKernelBuildCount(), builds) << "the unit impulse stays in place";
    }

    engine.setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, -20.0f);
    auto& filter = *engine.getMainStream().state.contourFilter;
    const auto selected = [&] {
        return splContourToLoudnessContourType (engine.getInt (PARAM_INT_SPL_CONTOUR_TYPE));
    };
    ASSERT_TRUE (filter.hasSpectra (selected()));
    const auto builds = filter.getKernelBuildCount();
    const auto spectral = filter.getSpectralInstallCount();
    (void) process (engine, programme, [] (int) {});
    EXPECT_GT (filter.getKernelBuildCount() - builds, 20u);
    EXPECT_EQ (filter.getSpectralInstallCount() - spectral, filter.getKernelBuildCount() - builds);

    // Off the audio thread: the spectra of the new type are made before the setter returns.
    const int first = engine.getInt (PARAM_INT_SPL_CONTOUR_TYPE);
    engine.setInt (PARAM_INT_SPL_CONTOUR_TYPE, (first + 1) % 3, false, nullptr);
    EXPECT_TRUE (filter.hasSpectra (selected()));

    // Host automation on the audio thread in real time: the message thread makes them.
    engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
    engine.setInt (PARAM_INT_SPL_CONTOUR_TYPE, (first + 2) % 3, false, nullptr);
    ASSERT_FALSE (filter.hasSpectra (selected()));
    const auto spectralBefore = filter.getSpectralInstallCount();
    const auto buildsBefore = filter.getKernelBuildCount();
    (void) process (engine, noiseAt (1.0, 0.2f, 4), [] (int) {});
    EXPECT_GT (filter.getKernelBuildCount(), buildsBefore);
    EXPECT_EQ (filter.getSpectralInstallCount(), spectralBefore)
        << "transformed while the spectra are missing";
    EXPECT_TRUE (engine.hasPendingWork());
    engine.runPendingWork();
    EXPECT_TRUE (filter.hasSpectra (selected()));
    const auto afterHandOver = filter.getSpectralInstallCount();
    (void) process (engine, programme, [] (int) {});
    EXPECT_GT (filter.getSpectralInstallCount(), afterHandOver);
    engine.setPlaybackState (PLUGIN_PLAYBACK_NOT_RUNNING);
}

// The calibration signals (megabytes at the stream rate) exist only while calibration plays: made
// when it starts (at once off the audio thread, through the message thread's pending work for host
// automation in real time, silence meanwhile), kept through a rebuild while it plays, released when
// it stops.
TEST (LoudnessAdaptiveSPLEngine, CalibrationSignalsExistOnlyWhileTheyPlay)
{
    keepContourKernels();
    Loudness engine;
    ASSERT_TRUE (engine.prepareToPlay (block, 2, 2, rate));
    const auto installed = [&] { return engine.getAdaptiveSPL().getCalibrationSignals() != nullptr; };
    EXPECT_FALSE (installed());
    const auto loudestOutput = [&] {
        const auto out = process (engine, noiseAt (0.5, 0.0f, 1), [] (int) {});
        return out.getMagnitude (0, out.getNumSamples() / 2, out.getNumSamples() / 2);
    };

    engine.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true, false, nullptr);
    EXPECT_TRUE (installed());
    EXPECT_GT (loudestOutput(), 0.01f) << "the signal plays in place of the silent input";
    ASSERT_TRUE (engine.rebuildMainStream());
    EXPECT_TRUE (installed());
    engine.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, false, false, nullptr);
    EXPECT_FALSE (installed());
    ASSERT_TRUE (engine.rebuildMainStream());
    EXPECT_FALSE (installed());

    // Host automation on the audio thread in real time: silence until the message thread made them.
    (void) loudestOutput(); // the audio thread is this one now
    engine.setPlaybackState (PLUGIN_PLAYBACK_REAL_TIME);
    engine.setBool (PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true, false, nullptr);
    EXPECT_FALSE (installed());
    EXPECT_EQ (loudestOutput(), 0.0f);
    engine.runPendingWork();
    EXPECT_TRUE (installed());
    EXPECT_GT (loudestOutput(), 0.01f);
    engine.setPlaybackState (PLUGIN_PLAYBACK_NOT_RUNNING);
}
} // namespace MARIVANE_UNITY_ID
