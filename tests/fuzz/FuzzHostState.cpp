// Fuzz target: the state a host hands the product's processor (setStateInformation), through the
// processor's public AudioProcessor interface only: the state is loaded, saved again, and a few
// blocks are processed with whatever parameters it set.
//
// With MARIVANE_WRITE_SEEDS=<folder> in the environment the target instead writes seed states (the
// default state and variants) into that folder and exits; tests/fuzz/make_seeds.py uses this.

#include "loudness/processor/LoudnessAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 256;

struct Host
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor = std::make_unique<LoudnessAudioProcessor>();
    juce::AudioBuffer<float> buffer { 4, blockFrames };
    juce::MidiBuffer midi;

    Host() { processor->prepareToPlay (sampleRate, blockFrames); }
};

Host& host()
{
    static Host instance;
    return instance;
}

void writeSeeds (const juce::File& folder)
{
    (void) folder.createDirectory();
    auto& processor = *host().processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    (void) folder.getChildFile ("default.state").replaceWithData (state.getData(), state.getSize());

    // The same state with every parameter moved, so the seeds reach the non-default paths.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (1.0f - parameter->getDefaultValue());
    processor.getStateInformation (state);
    (void) folder.getChildFile ("moved.state").replaceWithData (state.getData(), state.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const auto* folder = std::getenv ("MARIVANE_WRITE_SEEDS"))
    {
        writeSeeds (juce::File (juce::String::fromUTF8 (folder)));
        std::exit (0);
    }
    (void) host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;
    auto& h = host();
    h.processor->setStateInformation (data, static_cast<int> (size));
    juce::MemoryBlock saved;
    h.processor->getStateInformation (saved);
    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < h.buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockFrames; ++i)
                h.buffer.setSample (
                    c, i, 0.25f * std::sin (0.05f * static_cast<float> (i + block * blockFrames + c)));
        h.processor->processBlock (h.buffer, h.midi);
    }
    return 0;
}
