// Host states as a host hands them over: how long setStateInformation takes for the state the product
// writes and for hostile shapes (many unknown attributes, one huge value, the largest snapshots the
// bounds let through), as a ratio to the product's own state. A host must get an answer within a
// second for every one of them.

#include "loudness/processor/LoudnessAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace
{
juce::MemoryBlock binaryOf (const std::string& text)
{
    juce::MemoryBlock data;
    const auto length = static_cast<juce::uint32> (text.size());
    const juce::uint32 magic = 0x21324356;
    data.append (&magic, sizeof (magic));
    data.append (&length, sizeof (length));
    data.append (text.data(), text.size());
    data.append ("", 1);
    return data;
}

double secondsToLoad (LoudnessAudioProcessor& processor, const juce::MemoryBlock& state)
{
    constexpr int repeats = 3;
    double best = 1.0e9;
    for (int i = 0; i < repeats; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        best =
            std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::string attributes (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " u" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return text;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoudnessAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MemoryBlock own;
    processor.getStateInformation (own);

    // Spectra of the largest FFT size, as many as fit the largest state read (LoudnessState.h).
    const std::string spectrum = "262144." + std::string (349526, 'A');
    const int numSpectra = static_cast<int> (LoudnessStateSerialization::maxStateBytes / 349600) - 1;
    std::string snapshots = "<Snapshots channelCount=\"64\">";
    for (int type = 0, written = 0; type < 4; ++type)
    {
        snapshots += "<T" + std::to_string (type) + " binCount=\"65536\"";
        for (int channel = 0; channel < 64 && written < numSpectra; ++channel, ++written)
            snapshots += " base64:channel_" + std::to_string (channel) + "_spectrum=\"" + spectrum + "\"";
        snapshots += "/>";
    }
    snapshots += "</Snapshots>";

    const struct
    {
        const char* label;
        juce::MemoryBlock state;
    } shapes[] = {
        { "the product's own state", own },
        { "8,000 unknown attributes (within the bounds)",
          binaryOf ("<ZEMMarivane dryWet=\"40\"" + attributes (8000) + "/>") },
        { "100,000 unknown attributes (1.5 MB)",
          binaryOf ("<ZEMMarivane dryWet=\"40\"" + attributes (100000) + "/>") },
        { "one 64 MiB value",
          binaryOf ("<ZEMMarivane dryWet=\"40\" u=\"" + std::string (64 << 20, 'x') + "\"/>") },
        { "the largest snapshots the bounds allow",
          binaryOf ("<ZEMMarivane dryWet=\"40\">" + snapshots + "</ZEMMarivane>") },
    };
    const double reference = secondsToLoad (processor, own);
    std::printf ("setStateInformation, best of 3 (a host needs an answer within a second)\n");
    for (const auto& shape : shapes)
    {
        const double seconds = secondsToLoad (processor, shape.state);
        std::printf ("  %-50s %9.1f KB %9.3f s  %8.1f x the product's own state\n",
                     shape.label,
                     static_cast<double> (shape.state.getSize()) / 1024.0,
                     seconds,
                     seconds / reference);
    }
    return 0;
}
