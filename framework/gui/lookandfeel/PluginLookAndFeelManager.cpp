// The manager's colour state: theme colours, the dark-mode derivation, the parameter coupling and the
// life cycle. Fonts, textures and the application of look-and-feels are in the files beside this one.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelDrawing.h"

#include <algorithm>

namespace
{
using PluginDrawing::lightThreshold;

/** Saturation and lightness of each slot in the dark-mode derivation (all slots take the hue of user
    colour 0): a saturated mid accent, a near-black background, a mid colour and light greyish text. */
struct DarkSlot
{
    float saturation;
    float lightness;
};
constexpr DarkSlot darkSlots[PluginLookAndFeelManager::numColourSlots] = {
    { 0.68720376f, 0.54f },
    { 0.017482759f, 0.105f },
    { 0.21290323f, 0.64f },
    { 0.10810811f, 0.68f },
};

int validSlot (int slot) noexcept
{
    return slot >= 0 && slot < PluginLookAndFeelManager::numColourSlots ? slot : 1;
}

bool isColourFloat (int index) noexcept
{
    return index >= PARAM_FLOAT_SOURCE_R && index <= PARAM_FLOAT_OUTPUT_B;
}

/** The message thread, or a thread that holds the message-manager lock: while it does the message
    thread is blocked, so message-thread state may be written. A VST3 host on Linux builds the editor so:
    on its own thread under the lock, before the plug-in's message thread moves to the host's. */
bool onMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace

PluginLookAndFeelManager::PluginLookAndFeelManager() = default;

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    detachRelay();
    // JUCE's default look-and-feel lives in its Desktop, which asking for it creates (on Linux that
    // starts a settings query program): a manager that never created a look-and-feel cannot have
    // given JUCE one as its default, so it leaves the Desktop alone (the standalone's command-line
    // modes run no other program).
    const bool created = std::any_of (lookAndFeels.begin(), lookAndFeels.end(), [] (const auto& lookAndFeel) {
        return lookAndFeel != nullptr;
    });
    if (created)
    {
        auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        for (const auto& lookAndFeel : lookAndFeels)
            if (lookAndFeel != nullptr && &defaultLookAndFeel == lookAndFeel.get())
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    for (auto& lookAndFeel : lookAndFeels)
        lookAndFeel.reset();
    {
        const std::scoped_lock lock (fontMutex);
        regularFonts.clear();
        fancyFonts.clear();
        symbolicFonts.clear();
    }
    const std::scoped_lock lock (textureMutex);
    for (auto& record : textures)
        record = {};
}

//==============================================================================
juce::Colour PluginLookAndFeelManager::getColour (int slot) const noexcept
{
    return juce::Colour (currentColours[(size_t) validSlot (slot)].load (std::memory_order_relaxed));
}

juce::Colour PluginLookAndFeelManager::getUserColour (int slot) const noexcept
{
    return juce::Colour (userColours[(size_t) validSlot (slot)].load (std::memory_order_relaxed));
}

juce::Colour PluginLookAndFeelManager::getBackgroundColour() const noexcept
{
    const auto colour = getColour (1);
    return colour.getBrightness() < lightThreshold ? colour : colour.brighter (1.0f);
}

void PluginLookAndFeelManager::updateColours (bool dark)
{
    darkMode.store (dark, std::memory_order_relaxed);
    std::array<juce::Colour, numColourSlots> user;
    for (int i = 0; i < numColourSlots; ++i)
        user[(size_t) i] = getUserColour (i);

    // The test is made on user colour 1 alone, so every slot takes the same branch.
    const bool derive = dark && user[1].getLightness() >= lightThreshold;
    const float hue = user[0].getHue();
    for (int i = 0; i < numColourSlots; ++i)
    {
        const auto& slot = darkSlots[i];
        const auto colour = derive
                                ? juce::Colour::fromHSL (
                                      hue, slot.saturation, slot.lightness, user[(size_t) i].getFloatAlpha())
                                : user[(size_t) i];
        currentColours[(size_t) i].store (colour.getARGB(), std::memory_order_relaxed);
    }
    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->updateColours();
}

void PluginLookAndFeelManager::setUserColours (const std::array<juce::Colour, numColourSlots>& colours,
                                               bool dark)
{
    for (int i = 0; i < numColourSlots; ++i)
        userColours[(size_t) i].store (colours[(size_t) i].getARGB(), std::memory_order_relaxed);
    updateColours (dark);
}

void PluginLookAndFeelManager::setColoursFromParameters (PluginParams& params)
{
    if (onMessageThread())
        applyTheme (params, params.isDarkMode(), false);
}

void PluginLookAndFeelManager::setColoursFromParameters (PluginParams& params, bool dark)
{
    applyTheme (params, dark, false);
}

void PluginLookAndFeelManager::applyTheme (PluginParams& params, bool dark, bool onlyWhenChanged)
{
    // The store reduces each component to the low 8 bits of its value truncated toward zero.
    const auto argb = params.getColours();
    std::array<juce::Colour, numColourSlots> colours;
    bool same = dark == isDarkMode();
    for (int i = 0; i < numColourSlots; ++i)
    {
        colours[(size_t) i] = juce::Colour (argb[(size_t) i]);
        same = same && argb[(size_t) i] == userColours[(size_t) i].load (std::memory_order_relaxed);
    }
    if (onlyWhenChanged && same)
        return;
    setUserColours (colours, dark);
}

void PluginLookAndFeelManager::floatParameterChanged (PluginParams& params, int index)
{
    // With a relay the change arrives once, from the relay.
    if (isColourFloat (index) && ! relayConnection.isConnected())
        setColoursFromParameters (params);
}

void PluginLookAndFeelManager::boolParameterChanged (int index, bool value)
{
    if (index == PARAM_BOOL_PREFER_DARK && ! relayConnection.isConnected() && onMessageThread())
        updateColours (value);
}

void PluginLookAndFeelManager::setColours (PluginParams& params)
{
    std::array<std::uint32_t, numColourSlots> argb {};
    for (int i = 0; i < numColourSlots; ++i)
    {
        argb[(size_t) i] = currentColours[(size_t) i].load (std::memory_order_relaxed);
        userColours[(size_t) i].store (argb[(size_t) i], std::memory_order_relaxed);
    }
    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->updateColours();
    params.setColours (argb, false);
}

//==============================================================================
void PluginLookAndFeelManager::attachRelay (PluginParamsRelay& newRelay)
{
    relayConnection = PluginParamsRelayConnection (newRelay, static_cast<PluginParamsRelayListener&> (*this));
}

void PluginLookAndFeelManager::detachRelay()
{
    relayConnection.disconnect();
}

void PluginLookAndFeelManager::applyPendingThemeChanges()
{
    // What the relay holds undelivered may be a theme change made off the message thread.
    if (auto* relay = relayConnection.getRelay();
        relay != nullptr && relay->hasPendingChanges() && onMessageThread())
        applyTheme (relay->getStore(), relay->getStore().isDarkMode(), true);
}

void PluginLookAndFeelManager::relayedFloatChanged (int index, float, bool)
{
    // One recomputation however many colour components changed together: the later ones find the
    // colours in step.
    if (auto* relay = relayConnection.getRelay(); relay != nullptr && isColourFloat (index))
        applyTheme (relay->getStore(), relay->getStore().isDarkMode(), true);
}

void PluginLookAndFeelManager::relayedBoolChanged (int index, bool value, bool)
{
    if (index == PARAM_BOOL_PREFER_DARK && value != isDarkMode())
        updateColours (value);
}

void PluginLookAndFeelManager::relayedAllChanged()
{
    if (auto* relay = relayConnection.getRelay())
        applyTheme (relay->getStore(), relay->getStore().isDarkMode(), true);
}
