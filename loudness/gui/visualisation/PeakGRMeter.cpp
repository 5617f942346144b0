/*
 * Draws a level meter from values that other threads may deliver. A new block is parked under the
 * mutex by setPending, moved to the displayed block by update if it differs enough, and drawn by
 * paint without a lock, which is why the displayed block belongs to the message thread. A click
 * bypasses that path and removes the held peak from both blocks directly. The LED count follows
 * from the height and sets the dB step used for the LEDs and the ceiling line, while the
 * right-edge strip scales with the height itself.
 */
#include "loudness/gui/visualisation/PeakGRMeter.h"

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <cmath>

namespace PeakGRMeterDetail
{
/** Layout of the meter, in pixels: LEDs start below the clip bar, 4 px apart, 2 px high; 4 px margins. */
constexpr int ledTop = 12, ledPitch = 4, ledHeight = 2, margin = 4, stripWidth = 2;
constexpr int clipBarY = 2, clipBarHeight = 6;
/** Lit LEDs from this level up are orange. */
constexpr float warningDb = -6.0f;

// Keeps the hue and saturation of the fixed colour but takes the theme's brightness, so the signal
// colours fit dark and light themes.
juce::Colour matchBrightness (juce::Colour colour, juce::Colour reference)
{
    return colour.withBrightness (reference.getBrightness()).withAlpha (1.0f);
}
} // namespace PeakGRMeterDetail

PeakGRMeter::PeakGRMeter (PluginLookAndFeelManager* m) : manager (m)
{
    // Opaque means that JUCE does not paint what lies behind, so paint has to cover the whole
    // area.
    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setName ("PeakGRMeter");
    applyTooltip (*this);
}

PeakGRMeter::~PeakGRMeter() = default;

juce::String PeakGRMeter::getTooltipText()
{
    juce::StringArray lines { "Peak / gain reduction meter",
                              "Main LEDs: output peak",
                              "Red hold: peak hold (click to reset)",
                              "Yellow strip: non-limiter gain delta" };
    if (limiterBuilt)
        lines.add ("Orange segment: gain reduction caused by the built-in limiter");
    lines.add ("Bright output line when shown: limiter ceiling");
    return lines.joinIntoString ("\n");
}

void PeakGRMeter::applyTooltip (juce::SettableTooltipClient& client)
{
    client.setTooltip (getTooltipText());
}

void PeakGRMeter::setPending (const MeterValues& values)
{
    auto v = values;
    // Written as a negation so that NaN becomes "none" too. This happens on a copy before locking,
    // which keeps the lock short.
    if (! (v.clipHold > 0.0f))
        v.clipHold = MeterValues::none;
    const std::lock_guard lock (meterMutex);
    pending = v;
    dirty = true;
}

PeakGRMeter::MeterValues PeakGRMeter::getPending() const
{
    const std::lock_guard lock (meterMutex);
    return pending;
}

bool PeakGRMeter::differs (const MeterValues& a, const MeterValues& b) noexcept
{
    const auto moved = [] (float x, float y) {
        // Without this test, two equal infinities would subtract to NaN and count as moved, so a
        // silent meter would repaint on every new block.
        if (x == y) // equal infinities included
            return false;
        const float d = std::abs (x - y);
        return ! (d < changeThresholdDb); // NaN counts as moved
    };
    return moved (a.peak, b.peak) || moved (a.clipHold, b.clipHold) || moved (a.ceiling, b.ceiling) ||
           moved (a.gainDelta, b.gainDelta) || moved (a.limiterReduction, b.limiterReduction);
}

bool PeakGRMeter::differsFromDisplayed (const MeterValues& values) const noexcept
{
    return differs (values, displayed);
}

bool PeakGRMeter::update()
{
    MeterValues next;
    {
        const std::lock_guard lock (meterMutex);
        if (! dirty)
            return false;
        dirty = false;
        next = pending;
    }
    // The comparison is with what is on screen, not with the previous block, so slow drift adds
    // up: steps of 0.004 dB trigger a repaint at the third, when 0.012 is reached.
    if (! differs (next, displayed))
        return false;
    displayed = next;
    repaint();
    return true;
}

int PeakGRMeter::getNumLeds (int height) noexcept
{
    using namespace PeakGRMeterDetail;
    constexpr int smallest = 3;
    // A height of 15 leaves 3 px and gives no LED, 16 gives one, and 172 gives 160 / 4 = 40.
    return height - ledTop > smallest ? (height - ledTop) / ledPitch : 0;
}

int PeakGRMeter::getNumLitLeds (int height, float peakDb) noexcept
{
    const int n = getNumLeds (height);
    if (n <= 0 || std::isnan (peakDb))
        return 0;
    const float dbPerLed = scaleDb / (float) n;
    int lit = 0;
    // LED 0 is the top one at 0 dB, and levels fall with the index. At a height of 172 each LED is
    // 1 dB, so a peak of -6 lights indices 6 to 39, which is 34 LEDs.
    for (int i = 0; i < n; ++i)
        if (! (peakDb < -(float) i * dbPerLed))
            ++lit;
    return lit;
}

void PeakGRMeter::paint (juce::Graphics& g)
{
    using namespace PeakGRMeterDetail;
    const int w = getWidth(), h = getHeight();
    const auto v = displayed;

    const auto src = manager != nullptr ? manager->getColour (0) : juce::Colour (0xff4fa3d9);
    const auto normal = manager != nullptr ? manager->getColour (1) : juce::Colour (0xff20242a);
    const auto out = manager != nullptr ? manager->getColour (3) : juce::Colour (0xffe8e8e8);
    const auto mid = normal.interpolatedWith (out, 0.5f);
    const auto orange = matchBrightness (juce::Colours::orange, src);
    const auto red = matchBrightness (juce::Colours::red, src);
    const auto yellow = matchBrightness (juce::Colours::yellow, src);

    g.fillAll (normal);
    g.setColour (out.interpolatedWith (normal, 0.9f));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 2.0f);

    if (std::isfinite (v.clipHold))
    {
        g.setColour (red);
        g.fillRect (margin, clipBarY, w - 2 * margin, clipBarHeight);
    }

    const int n = getNumLeds (h);
    // The division below needs at least one LED. A meter this low still shows its background,
    // frame and clip bar.
    if (n <= 0)
        return;
    const float dbPerLed = scaleDb / (float) n;
    for (int i = 0; i < n; ++i)
    {
        const float level = -(float) i * dbPerLed;
        // Must stay the same test as in getNumLitLeds, including NaN lighting nothing, so that
        // count and picture agree.
        const bool lit = ! std::isnan (v.peak) && ! (v.peak < level);
        g.setColour (! lit ? mid : level >= warningDb ? orange : src);
        g.fillRect (margin, ledTop + ledPitch * i, w - 2 * margin, ledHeight);
    }

    if (std::isfinite (v.ceiling) && v.ceiling > -scaleDb)
    {
        // With 40 LEDs of 1 dB, a ceiling of -10 lands at 12 + 10 * 4 = 52, and the LEDs above it
        // are darkened. A ceiling of 0 or more has nothing above it to darken.
        const float cy = (float) ledTop - v.ceiling * (float) ledPitch / dbPerLed;
        if (cy > (float) ledTop)
        {
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillRect (juce::Rectangle<float> (
                (float) margin, (float) ledTop, (float) (w - 2 * margin), cy - (float) ledTop));
        }
        g.setColour (out.brighter (0.2f));
        g.drawLine ((float) margin, cy, (float) (w - margin), cy, 2.0f);
    }

    // Right-edge strip: the limiter's reduction from the top, the rest of the gain change below it (a
    // reduction) or rising from the bottom (an increase).
    const int j = h - ledTop;
    const float reduction =
        std::isfinite (v.limiterReduction) ? juce::jlimit (0.0f, scaleDb, v.limiterReduction) : 0.0f;
    const float delta = std::isfinite (v.gainDelta) ? v.gainDelta : 0.0f;
    // The gain change is negative when reducing and the limiter's share is positive, so adding
    // them leaves what other stages did: -15 with a reduction of 10 gives -5.
    const float rest = juce::jlimit (-scaleDb, scaleDb, delta + reduction);
    const int grPx = (int) (reduction / scaleDb * (float) j);
    const int x = w - stripWidth;
    if (rest > 0.0f)
    {
        const int kPx = (int) (rest / scaleDb * (float) j);
        g.setColour (yellow);
        g.fillRect (x, h - margin - kPx, stripWidth, kPx);
    }
    if (grPx > 0)
    {
        g.setColour (orange);
        g.fillRect (x, clipBarY, stripWidth, grPx);
    }
    if (rest < 0.0f)
    {
        // Capped so that both segments together never exceed the strip's length: a full 40 dB of
        // limiter reduction leaves no pixels for the rest.
        const int kPx = std::min ((int) (-rest / scaleDb * (float) j), j - grPx);
        g.setColour (yellow);
        g.fillRect (x, clipBarY + grPx, stripWidth, kPx);
    }
}

void PeakGRMeter::mouseDown (const juce::MouseEvent&)
{
    // Called before the lock is taken: the mutex is not recursive, so a hook that calls setPending
    // or getPending would otherwise lock up.
    if (onResetPeakHold)
        onResetPeakHold();
    // The red hold goes at once; what the owner feeds next comes from the emptied windows.
    {
        const std::lock_guard lock (meterMutex);
        // The pending block has to lose the hold as well, or an update still due would bring the
        // old one back.
        pending.clipHold = MeterValues::none;
    }
    displayed.clipHold = MeterValues::none;
    repaint();
}
