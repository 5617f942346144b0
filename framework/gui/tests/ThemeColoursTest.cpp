// The look-and-feel manager's colour state: theme colours from the parameters, the dark-mode
// derivation, the parameter coupling, and theme changes made off the message thread reaching the
// colours only on it (through the parameter relay).

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Standard HSL to RGB (hue, saturation, lightness in 0..1), written out here so the derivation is
    checked against the formula rather than against the library the code calls. */
juce::Colour hslColour (float hue, float saturation, float lightness, float alpha)
{
    // Red, green and blue read one curve at three points a third of the hue circle apart: it
    // climbs from p to q over the first sixth, stays at q up to one half, falls back to p at two
    // thirds and stays there. The pieces meet at their borders, so it does not matter which side a
    // border value falls on.
    auto channel = [] (float p, float q, float t) {
        // Wraps the shifted hue into 0..1. At hue 0 the blue channel asks for -1/3, whose floor is
        // -1, so it becomes 2/3. Left negative, it would take the first branch and come out below
        // p.
        t -= std::floor (t);
        if (t < 1.0f / 6.0f)
            return p + (q - p) * 6.0f * t;
        if (t < 0.5f)
            return q;
        if (t < 2.0f / 3.0f)
            return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    };
    // Worked for slot 0 of a derived dark theme at hue 0: lightness 0.54 and saturation 0.687 give
    // q = 0.54 + 0.687 - 0.371 = 0.856, and p = 1.08 - 0.856 = 0.224. Red then reads q, about 218,
    // while green and blue read p, about 57.
    const float q =
        lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    const float p = 2.0f * lightness - q;
    return juce::Colour::fromFloatRGBA (
        channel (p, q, hue + 1.0f / 3.0f), channel (p, q, hue), channel (p, q, hue - 1.0f / 3.0f), alpha);
}

// The default tolerance is one 8-bit step per channel, because expected and actual colours reach 8
// bits through different float arithmetic. Channels are compared separately, so a failure shows
// which one is off and prints both colours.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance)
        << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance)
        << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance)
        << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance)
        << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
}

// The theme components have consecutive ids, three per slot in the order red, green, blue, so slot
// 1 starts three after PARAM_FLOAT_SOURCE_R. Reordering the ids would break this arithmetic as
// well as the tests that address a slot by its parameter name.
void setColourParams (PluginParams& store, int slot, float r, float g, float b, bool silent = true)
{
    store.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot, silent, nullptr, r);
    store.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 1, silent, nullptr, g);
    store.setFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + 2, silent, nullptr, b);
}

struct Theme
{
    std::array<juce::Colour, 4> colours;
    const char* label;
};

// Indexed by slot. In the derived theme saturation and lightness are these constants; the user's
// colours contribute the hue of slot 0 and each slot's own alpha. Slot 1, the background, is the
// dark one at lightness 0.105.
constexpr float darkSaturation[4] = { 0.68720376f, 0.017482759f, 0.21290323f, 0.10810811f };
constexpr float darkLightness[4] = { 0.54f, 0.105f, 0.64f, 0.68f };
} // namespace

TEST (ThemeColours, NewManagerIsTransparentAndOutOfRangeSlotsReadSlotOne)
{
    PluginLookAndFeelManager manager;
    // Runs from one before the first slot to one past the last, so a manager without colours is
    // read on both out-of-range sides too.
    for (int slot = -1; slot <= 4; ++slot)
    {
        EXPECT_EQ (manager.getColour (slot), juce::Colour()) << slot;
        EXPECT_EQ (manager.getUserColour (slot), juce::Colour()) << slot;
    }
    // Four different colours, so that a value read back identifies the slot it came from. With
    // equal colours the fallback to slot 1 could not be told from clamping to slot 0 or 3.
    manager.setUserColours ({ juce::Colour (0xff112233),
                              juce::Colour (0xff445566),
                              juce::Colour (0xff778899),
                              juce::Colour (0xffaabbcc) },
                            false);
    for (int slot : { -5, -1, 4, 7, 1000 })
    {
        EXPECT_EQ (manager.getColour (slot), juce::Colour (0xff445566)) << slot;
        EXPECT_EQ (manager.getUserColour (slot), juce::Colour (0xff445566)) << slot;
    }
    EXPECT_EQ (manager.getColour (3), juce::Colour (0xffaabbcc));
}

TEST (ThemeColours, DarkModeDerivationFollowsUserColourOneAndTheHueOfColourZero)
{
    // Slot 1 is light enough in these themes for the derivation to run, the darkest being 0x80
    // grey at 128 / 255 = 0.502. The third theme has a slot 0 without a hue, and the second has a
    // translucent slot 3 to show that alpha survives.
    const Theme themes[] = {
        { { juce::Colour (0xff3d6882),
            juce::Colours::white,
            juce::Colour (0xff728997),
            juce::Colour (0xff4a4f54) },
          "default-like, white background" },
        { { juce::Colour (0xff823d3d),
            juce::Colour (0xfff1f1f1),
            juce::Colour (0xff977272),
            juce::Colour (0x80544a4a) },
          "red, translucent text" },
        { { juce::Colour (0xff808080),
            juce::Colour (0xffc0c0c0),
            juce::Colours::black,
            juce::Colours::white },
          "grey colour 0: hue 0" },
        { { juce::Colour (0xff00ff00),
            juce::Colour (0xff808080),
            juce::Colour (0xff0000ff),
            juce::Colour (0xffff0000) },
          "lightness exactly 0.5 derives" },
    };
    for (const auto& theme : themes)
    {
        SCOPED_TRACE (theme.label);
        PluginLookAndFeelManager manager;
        manager.setUserColours (theme.colours, false);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (manager.getColour (i), theme.colours[(size_t) i])
                << "dark mode off: the user colours exactly";

        manager.updateColours (true);
        // One hue serves the four slots, and it comes from the user's colour 0, not from the slot
        // being derived. The blue slot 2 of the last theme must therefore turn green like its slot
        // 0.
        const float hue = theme.colours[0].getHue();
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (i);
            expectNear (
                manager.getColour (i),
                hslColour (
                    hue, darkSaturation[i], darkLightness[i], theme.colours[(size_t) i].getFloatAlpha()));
            EXPECT_EQ (manager.getUserColour (i), theme.colours[(size_t) i]) << "user colours are kept";
        }
        EXPECT_TRUE (manager.isDarkMode());
        EXPECT_LT (manager.getColour (1).getBrightness(), 0.2f) << "a near-black background";

        manager.updateColours (false);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (manager.getColour (i), theme.colours[(size_t) i])
                << "switching dark mode off restores them";
    }

    // A grey colour 0 gives a red-hued dark theme: the accent's red dominates.
    PluginLookAndFeelManager grey;
    grey.setUserColours (
        { juce::Colour (0xff808080), juce::Colours::white, juce::Colours::white, juce::Colours::white },
        true);
    const auto accent = grey.getColour (0);
    // With hue 0 the derived accent is about (218, 57, 57), so red leads by some 160 levels and
    // the margin of 100 is comfortable. Green and blue both read the lower end of the curve and
    // must be equal.
    EXPECT_GT (accent.getRed(), accent.getGreen() + 100);
    EXPECT_EQ (accent.getGreen(), accent.getBlue());
}

TEST (ThemeColours, AThemeThatIsAlreadyDarkIsUsedUnchanged)
{
    // The last background separates lightness from brightness: for 7e7e80 the lightness is (126 +
    // 128) / 2 / 255 = 0.498, below one half, while its brightness is 128 / 255 = 0.502. It must
    // count as dark, so lightness decides.
    const juce::uint32 backgrounds[] = { 0xff7f7f7f, 0xff000000, 0xff202020, 0xff7e7e80 }; // lightness < 0.5
    for (const auto background : backgrounds)
    {
        PluginLookAndFeelManager manager;
        const std::array<juce::Colour, 4> colours { juce::Colour (0xffabcdef),
                                                    juce::Colour (background),
                                                    juce::Colour (0xff123456),
                                                    juce::Colour (0xfffedcba) };
        manager.setUserColours (colours, true);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (manager.getColour (i), colours[(size_t) i])
                << juce::String::toHexString ((int) background);
    }
}

TEST (ThemeColours, ParametersGiveTheLowEightBitsOfTheTruncatedValue)
{
    PluginParams store;
    store.resetParams (true, true, true);
    PluginLookAndFeelManager manager;
    struct Case
    {
        float value;
        int component;
    };
    // 17.5, 0.9 and 254.999 tell truncation from rounding, which would give 18, 1 and 255.
    const Case cases[] = { { 255.9f, 255 }, { 0.9f, 0 }, { 128.0f, 128 }, { 17.5f, 17 }, { 254.999f, 254 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        store.storeFloat (PARAM_FLOAT_TARGET_G, true, c.value);
        manager.setColoursFromParameters (store, false);
        EXPECT_EQ (manager.getUserColour (2).getGreen(), c.component);
        EXPECT_EQ (manager.getUserColour (2).getAlpha(), 255) << "alpha is always 255";
    }
    // Out-of-range values: the store keeps values in the parameter's range; whatever arrives is reduced
    // to its low 8 bits, so no value can give a component outside 0..255.
    store.setFloat (PARAM_FLOAT_TARGET_B, true, nullptr, 300.0f);
    store.setFloat (PARAM_FLOAT_TARGET_R, true, nullptr, -20.0f);
    manager.setColoursFromParameters (store, false);
    // The expectation starts from what the store holds, not from 300 or -20, so it stands whatever
    // range the parameter has. Taken by themselves those values would give 300 & 0xff = 44 and -20
    // & 0xff = 236.
    EXPECT_EQ (manager.getUserColour (2).getBlue(), (int) store.getFloat (PARAM_FLOAT_TARGET_B) & 0xff);
    EXPECT_EQ (manager.getUserColour (2).getRed(), (int) store.getFloat (PARAM_FLOAT_TARGET_R) & 0xff);

    // The store's dark-mode switch is read by the one-argument form.
    store.setBool (PARAM_BOOL_PREFER_DARK, true, true, nullptr);
    // Slot 1 is made white so that the derivation has to run; an already dark background would be
    // used as it is, and the brightness check below would show nothing.
    setColourParams (store, 1, 255.0f, 255.0f, 255.0f);
    manager.setColoursFromParameters (store);
    EXPECT_TRUE (manager.isDarkMode());
    EXPECT_LT (manager.getColour (1).getBrightness(), 0.2f);
}

TEST (ThemeColours, OnlyTheThemeParametersMatter)
{
    PluginParams store;
    store.resetParams (true, true, true);
    // Here the value comes before the silent flag, whereas storeFloat takes the flag before the
    // value. Two bools swapped by mistake would still compile.
    store.storeBool (PARAM_BOOL_PREFER_DARK, false, true);
    PluginLookAndFeelManager manager;
    manager.setColoursFromParameters (store, false);
    const auto before = manager.getColour (0);
    auto* lookAndFeel = manager.getLookAndFeel (0);
    const int counter = lookAndFeel->changeCounter;

    // The new red is stored before the hooks are called, so a recomputation set off by a
    // neighbouring id would show up as a red of 5 as well as in the counter.
    store.storeFloat (PARAM_FLOAT_SOURCE_R, true, 5.0f);
    manager.floatParameterChanged (store, PARAM_FLOAT_SOURCE_R - 1); // 49
    manager.floatParameterChanged (store, PARAM_FLOAT_OUTPUT_B + 1); // 62
    manager.boolParameterChanged (PARAM_BOOL_PREFER_DARK - 1, true); // 6
    EXPECT_EQ (manager.getColour (0), before);
    EXPECT_EQ (lookAndFeel->changeCounter, counter) << "no recomputation";
    EXPECT_FALSE (manager.isDarkMode());

    // The id belongs to slot 3, yet slot 0's red is what changes: a theme id makes the manager
    // read the whole set again, not just the component named.
    manager.floatParameterChanged (store, PARAM_FLOAT_OUTPUT_B); // 61: re-reads all twelve
    EXPECT_EQ (manager.getColour (0).getRed(), 5);
    EXPECT_EQ (lookAndFeel->changeCounter, counter + 1);
    // The store still says false here, so the mode has to come from the hook's argument.
    manager.boolParameterChanged (PARAM_BOOL_PREFER_DARK, true);
    EXPECT_TRUE (manager.isDarkMode());
}

TEST (ThemeColours, SetColoursKeepsTheDerivedColoursWhenDarkModeGoesOff)
{
    PluginParams store;
    store.resetParams (true, true, true);
    PluginLookAndFeelManager manager;
    setColourParams (store, 0, 61.0f, 104.0f, 130.0f);
    setColourParams (store, 1, 241.0f, 241.0f, 241.0f);
    manager.setColoursFromParameters (store, true);
    std::array<juce::Colour, 4> derived;
    for (int i = 0; i < 4; ++i)
        derived[(size_t) i] = manager.getColour (i);
    // Guards the rest of the test: were the derived background equal to the user's 241 grey,
    // keeping the derived colours could not be told from restoring the user's.
    ASSERT_NE (derived[1], manager.getUserColour (1));

    // Makes the current, derived colours the user colours and writes them to the store. That is
    // why leaving dark mode on the next line no longer brings back the light theme.
    manager.setColours (store);
    manager.updateColours (false);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (manager.getUserColour (i), derived[(size_t) i]);
        EXPECT_EQ (manager.getColour (i), derived[(size_t) i]);
        // ... and they are in the parameters: reading them back gives the same colours (opaque).
        const auto fromParams = juce::Colour (store.getColours()[(size_t) i]);
        EXPECT_EQ (fromParams, derived[(size_t) i].withAlpha ((juce::uint8) 255));
    }
}

TEST (ThemeColours, BackgroundColourIsLiftedHalfwayToWhiteWhenLight)
{
    struct Case
    {
        juce::uint32 colour1;
        juce::uint32 background;
    };
    const Case cases[] = {
        { 0xff808080, 0xffbfbfbf }, // brightness 0.502: 255 - 127 / 2, truncated
        { 0xff7f7f7f, 0xff7f7f7f }, // brightness 0.498: unchanged
        { 0xffffffff, 0xffffffff },
        { 0xff102030, 0xff102030 },
    };
    for (const auto& c : cases)
    {
        PluginLookAndFeelManager manager;
        manager.setUserColours (
            { juce::Colours::red, juce::Colour (c.colour1), juce::Colours::red, juce::Colours::red }, false);
        EXPECT_EQ (manager.getBackgroundColour(), juce::Colour (c.background))
            << juce::String::toHexString ((int) c.colour1);
    }
}

//==============================================================================
// Theme changes off the message thread.

TEST (ThemeColours, ChangesOffTheMessageThreadAreAppliedOnlyWhenTheRelayDelivers)
{
    // Both halves of the test depend on this: the hooks must see the other thread as foreign, and
    // deliverPendingChanges further down must run on the message thread for the colours to be
    // applied.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    PluginParams store;
    store.resetParams (true, true, true);
    store.storeBool (PARAM_BOOL_PREFER_DARK, false, true);
    PluginParamsRelay relay (store);
    PluginLookAndFeelManager manager;
    manager.attachRelay (relay);
    manager.setColoursFromParameters (store, false);
    auto* lookAndFeel = manager.getLookAndFeel (1);
    const auto colourBefore = manager.getColour (0);
    // A widget colour is recorded as well as the theme colour, since the look-and-feel keeps its
    // own colour table that must stay untouched too.
    const auto textBefore = lookAndFeel->findColour (juce::Label::textColourId);
    const int counterBefore = lookAndFeel->changeCounter;

    // As the engine forwards host automation: the store changes on another thread and the hook is called
    // there. Nothing of the colour state may change on that thread.
    std::thread audio ([&] {
        store.storeFloat (PARAM_FLOAT_SOURCE_R, false, 200.0f);
        manager.floatParameterChanged (store, PARAM_FLOAT_SOURCE_R);
        store.storeFloat (PARAM_FLOAT_OUTPUT_G, false, 10.0f);
        manager.floatParameterChanged (store, PARAM_FLOAT_OUTPUT_G);
        store.storeBool (PARAM_BOOL_PREFER_DARK, true, false);
        manager.boolParameterChanged (PARAM_BOOL_PREFER_DARK, true);
        manager.setColoursFromParameters (store);
        manager.applyPendingThemeChanges(); // off the message thread: still only recorded
    });
    // Joining first means the reads below cannot race with the thread, so an unchanged value shows
    // that nothing was applied there.
    audio.join();
    EXPECT_EQ (manager.getColour (0), colourBefore);
    EXPECT_EQ (lookAndFeel->findColour (juce::Label::textColourId), textBefore);
    EXPECT_EQ (lookAndFeel->changeCounter, counterBefore);
    EXPECT_FALSE (manager.isDarkMode());

    relay.deliverPendingChanges();
    EXPECT_EQ (manager.getUserColour (0).getRed(), 200);
    EXPECT_EQ (manager.getUserColour (3).getGreen(), 10);
    EXPECT_TRUE (manager.isDarkMode());
    EXPECT_EQ (lookAndFeel->changeCounter, counterBefore + 1)
        << "applied once, however many changes were relayed";

    // A delivery with nothing new for the theme recomputes nothing.
    store.storeFloat (PARAM_FLOAT_BLOCK_SIZE, false, store.getFloat (PARAM_FLOAT_BLOCK_SIZE) + 1.0f);
    relay.deliverPendingChanges();
    EXPECT_EQ (lookAndFeel->changeCounter, counterBefore + 1);

    // Without the hook (a change the engine did not forward, e.g. a silent state restore) the relay
    // alone brings the colours up to the parameters.
    store.storeFloat (PARAM_FLOAT_NORMAL_B, true, 3.0f);
    relay.deliverPendingChanges();
    EXPECT_EQ (manager.getUserColour (1).getBlue(), 3);

    manager.detachRelay();
    store.storeFloat (PARAM_FLOAT_NORMAL_B, false, 4.0f);
    relay.deliverPendingChanges();
    // The store holds 4 by now, so a manager still listening would show it.
    EXPECT_EQ (manager.getUserColour (1).getBlue(), 3) << "a detached manager hears nothing";
}

TEST (ThemeColours, OnTheMessageThreadTheHookAppliesAtOnce)
{
    PluginParams store;
    store.resetParams (true, true, true);
    store.storeBool (PARAM_BOOL_PREFER_DARK, false, true);
    // No relay is attached, so the new colours can come from the hook call alone.
    PluginLookAndFeelManager manager;
    store.storeFloat (PARAM_FLOAT_TARGET_B, false, 77.0f);
    manager.floatParameterChanged (store, PARAM_FLOAT_TARGET_B);
    EXPECT_EQ (manager.getColour (2).getBlue(), 77);
    manager.boolParameterChanged (PARAM_BOOL_PREFER_DARK, true);
    EXPECT_TRUE (manager.isDarkMode());
    EXPECT_EQ (manager.getUserColour (2).getBlue(), 77) << "dark mode keeps the user colours";
    // Relies on the reset parameters giving a light slot 1, because a theme that is already dark
    // would be left unchanged and the two colours would be equal.
    EXPECT_NE (manager.getColour (1), manager.getUserColour (1)) << "and derives the current ones";
}
} // namespace MARIVANE_UNITY_ID
