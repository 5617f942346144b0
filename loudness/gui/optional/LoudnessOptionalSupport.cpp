/*
 * Supplies theme colours and host parameter data through the interface pointers, with a fallback
 * palette or an empty optional when the manager, the processor or the parameter is absent.
 */
#include "loudness/gui/optional/LoudnessOptionalSupport.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "framework/plugin/PluginAudioParameterFloat.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <array>

namespace LoudnessOptional
{
juce::Colour getThemeColour (const LoudnessInterfacePointers& interfaces, int slot) noexcept
{
    if (interfaces.lookAndFeelManager != nullptr)
        return interfaces.lookAndFeelManager->getColour (slot);
    static constexpr std::array<juce::uint32, 4> defaults { 0xff3d6882, 0xfff1f1f1, 0xff728997, 0xff4a4f54 };
    // The slot is clamped before indexing, so -1 reads entry 0 and 7 reads entry 3.
    return juce::Colour (defaults[(size_t) juce::jlimit (0, 3, slot)]);
}

std::optional<HostFloat> HostParameterLookup::findFloat (const LoudnessInterfacePointers& interfaces,
                                                         int index) const
{
    if (interfaces.processor == nullptr)
        return std::nullopt;
    const auto* parameter = interfaces.processor->getFloatParameter (index);
    if (parameter == nullptr)
        return std::nullopt;
    return HostFloat { parameter->getNormalisableRange(),
                       interfaces.processor->getFloatDefault (index, parameter->get()) };
}

const HostParameterLookup& getProcessorLookup() noexcept
{
    // Built on the first call and kept until the program ends, so components such as
    // LoudnessEQComponent can hold a reference to it.
    static const HostParameterLookup lookup;
    return lookup;
}
} // namespace LoudnessOptional
