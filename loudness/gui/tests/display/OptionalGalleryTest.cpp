// The gallery sheet of the optional-feature components, light and dark, at 100 % and 150 %: the limiter
// chips (a selected type, a type switched off, "Compensation" lit), the equalizer's chips over its node
// editor (selected and hovered bands with their bandwidth, HP and LP on and off), and the guard meter
// idle, with its tail zone lit and emphasised, and with both zones and a hovered handle. Written to
// <build>/gallery/pages-optional-<theme>.png; every cell must draw something.

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/tests/TemporarySettings.h"
#include "loudness/gui/optional/GuardMeter.h"
#include "loudness/gui/optional/LoudnessEQComponent.h"
#include "loudness/gui/optional/LoudnessLimiterChipComponent.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"
#include "tests/support/ThemedGallery.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{
namespace
{
/** Several images side by side on one background. */
juce::Image besideEachOther (const std::vector<juce::Image>& images, juce::Colour background, int gap)
{
    // Each image adds its width plus one gap, so the last gap is one too many and comes off again
    // below. Three images of 44 px with a gap of 16 add up to 180, and the row is 164 px wide.
    int width = 0, height = 0;
    for (const auto& image : images)
    {
        width += image.getWidth() + gap;
        height = std::max (height, image.getHeight());
    }
    // The lower limit of 1 keeps the image valid when the list is empty, where the width would
    // otherwise be minus one gap.
    juce::Image row (juce::Image::RGB, std::max (width - gap, 1), std::max (height, 1), true);
    juce::Graphics g (row);
    g.fillAll (background);
    int x = 0;
    for (const auto& image : images)
    {
        // Images are aligned at the top, so a shorter one leaves the background colour showing
        // beneath it.
        g.drawImageAt (image, x, 0);
        x += image.getWidth() + gap;
    }
    return row;
}

// Builds a record with both zones present and a wavy history around the current value. The lit
// flags come straight from the arguments and are not worked out from the current value or the
// thresholds, so a caller can light either zone for any value.
GuardMeterData guardRecord (bool tailLit, bool transientLit, float current)
{
    GuardMeterData d;
    d.active = true;
    d.tailZone = true;
    d.transientZone = true;
    d.tailActive = tailLit ? 1 : 0;
    d.transientActive = transientLit ? 1 : 0;
    d.emphasis = tailLit || transientLit;
    // Emphasis and pulse follow either flag, so a record with neither zone lit gets no emphasis
    // and a pulse of 0.
    d.pulseB = tailLit || transientLit ? 2.0f : 0.0f;
    d.hasCurrent = true;
    d.current = current;
    d.tailThreshold = 20.0f;
    d.transientThreshold = 85.0f;
    // The capacity has to be set before the loop: a default-constructed circular buffer has
    // capacity 0, and push_back would then store nothing.
    d.history.set_capacity (48);
    // The wave swings 18 around the current value. For 30 it covers about 12 to 48 and dips below
    // the tail threshold of 20; for 60 it covers about 42 to 78 and stays under the transient
    // threshold of 85.
    for (int i = 0; i < 48; ++i)
        d.history.push_back (current + 18.0f * std::sin ((float) i * 0.35f));
    return d;
}
} // namespace

TEST (Gallery, OptionalComponentsSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // Everything from here on is built anew for each theme, so nothing set in the light pass
        // carries over to the dark one. The temporary home comes first and so outlives the
        // processor.
        ScopedTemporaryHome home;
        LoudnessAudioProcessor processor;
        PluginLookAndFeelManager manager;
        DialogTestSupport::applyTheme (manager, dark);
        const auto background = manager.getBackgroundColour();
        LoudnessInterfaceObserver owner ("GalleryOwner");
        // The observer is attached before its engineParams is dereferenced below; nothing else
        // here sets that pointer.
        processor.addObserver (&owner);
        owner.interfaces.lookAndFeelManager = &manager;
        auto& params = *owner.interfaces.engineParams;

        LoudnessLimiterChipComponent limiter (owner);
        limiter.setSize (620, 78);
        limiter.setFrameBounds ({ 2, 2, 616, 74 });
        limiter.setRows ({ 8, 8, 604, 28 }, { 8, 42, 300, 28 });
        limiter.setSelection (1);
        params.setBool (PARAM_BOOL_ENABLE_RMS, false, false, nullptr);
        params.setBool (PARAM_BOOL_ENABLE_SHORT_TERM, true, false, nullptr);
        params.setBool (PARAM_BOOL_COMPENSATION_LEARN, true, false, nullptr);

        LoudnessEQComponent eq (owner);
        eq.setSize (620, 300);
        eq.setVisible (true);
        eq.setRowBounds ({ 8, 8, 604, 28 }, { 8, 40, 302, 26 });
        eq.setGraphBounds ({ 8, 76, 604, 216 });
        const float frequencies[] = { 60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 9000.0f, 14000.0f };
        const float gains[] = { 4.0f, -3.0f, 2.0f, 6.0f, -6.0f, 1.0f, 3.0f, -2.0f };
        // Indices count from 0 and chip codes from 1, because code 0 is HP. Index 5, the one left
        // off, is therefore the caption's band 6.
        for (int band = 0; band < 8; ++band)
        {
            eq.setBandFrequency (band, frequencies[band]);
            eq.setBandGain (band, gains[band]);
            eq.setBandQ (band, 1.2f);
            eq.setBandEnabled (band, band != 5);
        }
        eq.setUtilityFrequency (LoudnessEQComponent::CODE_HP, 30.0f);
        eq.setUtilityQ (LoudnessEQComponent::CODE_HP, 1.0f);
        eq.setUtilityEnabled (LoudnessEQComponent::CODE_HP, true);
        eq.setUtilityFrequency (LoudnessEQComponent::CODE_LP, 16000.0f);
        eq.setUtilityQ (LoudnessEQComponent::CODE_LP, 2.0f);
        eq.setUtilityEnabled (LoudnessEQComponent::CODE_LP, false);
        // Code 4 is the band at index 3, the one at 1 kHz and +6 dB.
        eq.setSelectedChip (4);
        // A move without buttons, placed exactly on node 2 (index 1: 150 Hz, -3 dB), makes that
        // band the hovered one. It has to follow the graph bounds and band values, since the
        // node's position depends on them.
        eq.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                        eq.getNodePosition (2),
                                        {},
                                        0.0f,
                                        0.0f,
                                        0.0f,
                                        0.0f,
                                        0.0f,
                                        &eq,
                                        &eq,
                                        juce::Time(),
                                        eq.getNodePosition (2),
                                        juce::Time(),
                                        1,
                                        false));
        ASSERT_EQ (eq.getHoverNode(), 2);
        // The graph has a paint call of its own, so it is handed to paintScaled along with the
        // component for both equalizer cells.
        const auto eqUnder = [&] (juce::Graphics& g) { eq.paintGraph (g); };

        std::vector<std::unique_ptr<GuardMeter>> meters;
        std::vector<juce::Image> guard100, guard150;
        // State 0 gets no record and shows the idle meter, state 1 lights the tail zone at 30 and
        // state 2 the transient zone at 60.
        for (int state = 0; state < 3; ++state)
        {
            auto meter = std::make_unique<GuardMeter> (&processor);
            meter->interfaces.lookAndFeelManager = &manager;
            meter->setSize (44, 220);
            if (state > 0)
                meter->setData (guardRecord (state == 1, state == 2, state == 1 ? 30.0f : 60.0f));
            // setData only posts a record; without this refresh the pictures would still show the
            // meter without it.
            meter->refreshData();
            meters.push_back (std::move (meter));
            // The meter has been moved into the vector, so it is reached through back() from here
            // on.
            guard100.push_back (ThemedGallery::paintScaled (*meters.back(), 1.0f, background));
            guard150.push_back (ThemedGallery::paintScaled (*meters.back(), 1.5f, background));
        }

        // The images are painted while this list is being built, so all component and parameter
        // state must be final by now. The gap of 24 in the last cell is the 100 % gap of 16 scaled
        // by 1.5.
        const std::vector<GallerySheets::Cell> cells = {
            { "Limiter chips (Short term selected, RMS off, Compensation learning), 100 %",
              ThemedGallery::paintScaled (limiter, 1.0f, background) },
            { "Limiter chips, 150 %", ThemedGallery::paintScaled (limiter, 1.5f, background) },
            { "Equalizer chips and nodes (band 4 selected, band 2 hovered, band 6 and LP off), 100 %",
              ThemedGallery::paintScaled (eq, 1.0f, background, eqUnder) },
            { "Equalizer, 150 %", ThemedGallery::paintScaled (eq, 1.5f, background, eqUnder) },
            { "Guard meter: idle, tail lit and emphasised, transient lit; 100 %",
              besideEachOther (guard100, background, 16) },
            { "Guard meter, 150 %", besideEachOther (guard150, background, 24) },
        };
        const auto file =
            folder.getChildFile (juce::String ("pages-optional-") + (dark ? "dark" : "light") + ".png");
        const auto written = ThemedGallery::writeSheet (cells, manager, background, file);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        // The meters were built on the processor's address and go first. The owner must then be
        // detached, because it is declared after the processor and is destroyed before it.
        meters.clear();
        processor.removeObserver (&owner);
    }
}
} // namespace MARIVANE_UNITY_ID
