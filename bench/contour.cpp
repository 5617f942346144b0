// Speed and memory of the FIR contour filter.
//
// Runs the filter the way the engine does (per hop of the block-size parameter and per channel:
// processChannel, then pushInput for the dry path) over one minute of stereo 48 kHz noise:
//   (a) default settings, steady level (the kernel is the unit impulse: no level difference);
//   (a') a steady compensation (listening 20 dB below the reference);
//   (b) the level ramping continuously, a kernel rebuild every hop, minimum phase;
//   (c) the same in linear phase;
//   (d) (b) with the convolution in double precision, as for a host that processes 64-bit audio;
// and times juce::dsp::Convolution with a kernel of the same length on the same audio and blocks.
// Prints real-time factors (audio seconds per processing second) and ratios against JUCE, then
// prepare time and memory per instance at 44.1, 48 and 192 kHz.

#include "bench/BenchContourSupport.h"
#include "loudness/contour/LoudnessContourFIR.h"
#include "loudness/measurement/LoudnessParams.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchSeconds = 60;

using BenchOwner = bench::BenchContourOwner;

double seconds (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct RunResult
{
    double realTime = 0.0;
    double buildsPerHop = 0.0;
};

// mode 0: steady defaults, 1: steady compensation, 2: ramping level.
RunResult runFilter (int phaseMode,
                     int mode,
                     const std::vector<std::vector<float>>& audio,
                     std::vector<float>* kernel,
                     bool doublePrecision = false)
{
    BenchOwner owner ((float) benchRate);
    owner.doublePrecision = doublePrecision;
    owner.params.setInt (PARAM_INT_PHASE_MODE, phaseMode, false, nullptr);
    if (mode >= 1)
        owner.params.setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, -20.0f);
    LoudnessContourFIR filter;
    filter.setOwner (&owner);
    if (! filter.prepare (2, juce::AudioChannelSet::stereo(), true, (float) benchRate))
        return {};
    if (kernel != nullptr)
    {
        filter.buildKernel (0);
        kernel->assign (filter.getKernelBuffer(), filter.getKernelBuffer() + filter.getKernelLength());
    }
    const int hop = filter.getBlockSize();
    const auto length = (int) audio[0].size();
    std::vector<float> out ((std::size_t) hop), dry ((std::size_t) hop);
    const auto buildsBefore = filter.getKernelBuildCount();
    int hops = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done + hop <= length; done += hop, ++hops)
    {
        if (mode == 2)
        {
            // A triangle sweep over the Marivane gain range (-24 .. 0 dB) in 4 s: the kernel moves every hop.
            const auto phase = std::fmod (done / (benchRate * 4.0), 1.0);
            const auto level = (float) (-24.0 + 48.0 * std::min (phase, 1.0 - phase));
            owner.params.setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, level);
        }
        for (int c = 0; c < 2; ++c)
        {
            filter.processChannel (c, audio[(std::size_t) c].data() + done, out.data(), hop, 1.0);
            filter.pushInput (c, audio[(std::size_t) c].data() + done, dry.data(), hop);
        }
        (void) filter.getMeanGain();
        ++owner.token;
    }
    const auto elapsed = seconds (start);
    return { hops * (double) hop / benchRate / elapsed,
             (double) (filter.getKernelBuildCount() - buildsBefore) / std::max (hops, 1) };
}

double runJuce (const std::vector<float>& kernel, const std::vector<std::vector<float>>& audio, int hop)
{
    juce::dsp::Convolution convolution;
    convolution.prepare ({ benchRate, (juce::uint32) hop, 2 });
    juce::AudioBuffer<float> impulse (1, (int) kernel.size());
    impulse.copyFrom (0, 0, kernel.data(), (int) kernel.size());
    convolution.loadImpulseResponse (std::move (impulse),
                                     benchRate,
                                     juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no,
                                     juce::dsp::Convolution::Normalise::no);
    juce::AudioBuffer<float> block (2, hop);
    // The kernel is loaded on JUCE's background thread; process until it is in use.
    for (int i = 0; i < 2000 && convolution.getCurrentIRSize() != (int) kernel.size(); ++i)
    {
        juce::dsp::AudioBlock<float> b (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (int i = 0; i < 200; ++i) // past JUCE's crossfade to the new kernel
    {
        juce::dsp::AudioBlock<float> b (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
    }
    const auto length = (int) audio[0].size();
    int hops = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done + hop <= length; done += hop, ++hops)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio[(std::size_t) c].data() + done, hop);
        juce::dsp::AudioBlock<float> b (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
    }
    return hops * (double) hop / benchRate / seconds (start);
}

void reportPrepare (double rate, int phaseMode)
{
    BenchOwner owner ((float) rate);
    owner.params.setInt (PARAM_INT_PHASE_MODE, phaseMode, false, nullptr);
    LoudnessContourFIR first, second;
    first.setOwner (&owner);
    second.setOwner (&owner);
    auto start = std::chrono::steady_clock::now();
    const bool ok1 = first.prepare (2, juce::AudioChannelSet::stereo(), true, (float) rate);
    const auto cold = seconds (start);
    start = std::chrono::steady_clock::now();
    const bool ok2 = second.prepare (2, juce::AudioChannelSet::stereo(), true, (float) rate);
    const auto warm = seconds (start);
    if (! ok1 || ! ok2)
    {
        std::printf ("prepare failed at %.0f Hz\n", rate);
        return;
    }
    std::printf ("%7.0f Hz %s phase: prepare first %7.1f ms, next %6.2f ms; instance %5.2f MB, shared "
                 "kernels %6.2f MB\n",
                 rate,
                 phaseMode == 0 ? "minimum" : "linear ",
                 cold * 1e3,
                 warm * 1e3,
                 (double) second.getInstanceMemoryBytes() / 1e6,
                 (double) second.getKernelSet()->getMemoryBytes() / 1e6);
}
} // namespace

int main()
{
    const auto audio = bench::makeStereoNoise ((int) benchRate * benchSeconds);
    BenchOwner probe ((float) benchRate);
    const int hop = probe.params.getBlockSize();
    std::printf ("Contour filter, %d s of stereo %.0f Hz noise in hops of %d samples (real-time factor: "
                 "audio s / processing s)\n",
                 benchSeconds,
                 benchRate,
                 hop);

    std::vector<float> kernel;
    const auto steadyDefault = runFilter (0, 0, audio, nullptr);
    const auto steadyCompensation = runFilter (0, 1, audio, &kernel);
    const auto rampMinimum = runFilter (0, 2, audio, nullptr);
    const auto rampLinear = runFilter (1, 2, audio, nullptr);
    const auto rampMinimumDouble = runFilter (0, 2, audio, nullptr, true);
    const auto juceFactor = runJuce (kernel, audio, hop);

    std::printf ("(a)  defaults, steady level        %8.1fx real time   %5.2fx juce::dsp::Convolution\n",
                 steadyDefault.realTime,
                 steadyDefault.realTime / juceFactor);
    std::printf ("(a') steady compensation (-20 dB)  %8.1fx real time   %5.2fx juce::dsp::Convolution\n",
                 steadyCompensation.realTime,
                 steadyCompensation.realTime / juceFactor);
    std::printf ("(b)  ramping level, minimum phase  %8.1fx real time   (%.2f kernel builds per hop)\n",
                 rampMinimum.realTime,
                 rampMinimum.buildsPerHop);
    std::printf ("(c)  ramping level, linear phase   %8.1fx real time   (%.2f kernel builds per hop)\n",
                 rampLinear.realTime,
                 rampLinear.buildsPerHop);
    std::printf ("(d)  as (b), convolving in double precision (a host's 64-bit audio) %8.1fx real time\n",
                 rampMinimumDouble.realTime);
    std::printf ("juce::dsp::Convolution, %zu taps  %8.1fx real time\n", kernel.size(), juceFactor);

    for (double rate : { 44100.0, 48000.0, 192000.0 })
        for (int phaseMode : { 0, 1 })
            reportPrepare (rate, phaseMode);
    return 0;
}
