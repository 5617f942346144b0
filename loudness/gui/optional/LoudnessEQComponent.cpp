/*
 * Edits eight equalizer bands and the two utility filters HP and LP through draggable nodes on a
 * graph and the two chip rows of the base class. The values live in the engine parameters:
 * painting and hit testing read them afresh and map them to pixels, and the mouse handlers map
 * pixels back to values. Handlers go through the change methods, which limit a value, compare it
 * with the stored one and write it if it differs. A node and its chip share one code, so selection
 * and on state are common to both. A press must record the node and its anchor before a drag can
 * act; the release clears the node again.
 */
#include "loudness/gui/optional/LoudnessEQComponent.h"

#include "framework/core/dsp/PluginDsp.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "loudness/contour/LoudnessBiquad.h"
#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>

namespace eqcomponent_detail
{
// The codes double as indices into the texts of getChipText and as node codes: 0 is HP, 1 to 8 are
// the bands and 9 is LP. Parameter access counts bands from 0, hence the many code - 1.
const std::vector<int> eqRow0Codes { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
const std::vector<int> eqRow1Codes { 10, 11, 12, 13, 14 };
// getRowCodes returns a reference, so an unknown row needs a lasting empty vector to refer to.
const std::vector<int> eqNoCodes;

// The Q axis is logarithmic around 0.707 with its ends at 0.2 and 20: ln (20 / 0.707) and
// ln (0.707 / 0.2) are the two half-axes, 28.288542 and 0.28288543 their ratios.
constexpr float upperLogSpan = 3.3424568f;
constexpr float lowerLogSpan = 1.2627133f;
constexpr float upperRatio = 28.288542f;
constexpr float lowerRatio = 0.28288543f;

// Differences up to these tolerances (0.01 Hz, or 0.001 for gain and Q) count as no change, so a
// pointer that hardly moves neither writes a parameter nor reports a change.
constexpr float frequencyTolerance = 0.01f;
constexpr float valueTolerance = 0.001f;

float limitQ (float q) noexcept
{
    return std::clamp (q, LoudnessEQComponent::minQ, LoudnessEQComponent::maxQ);
}
float limitGain (float db) noexcept
{
    return std::clamp (db, LoudnessEQComponent::minGain, LoudnessEQComponent::maxGain);
}
} // namespace eqcomponent_detail
using namespace eqcomponent_detail;

LoudnessEQComponent::LoudnessEQComponent (LoudnessInterfaceObserver& ownerToUse,
                                          const LoudnessOptional::HostParameterLookup& lookupToUse)
    : owner (ownerToUse),
      lookup (lookupToUse)
{
    setInterceptsMouseClicks (true, true);
    // Needed for the grabKeyboardFocus call in mouseDown to give this component the focus.
    setWantsKeyboardFocus (true);
}

LoudnessEQComponent::~LoudnessEQComponent()
{
    onParametersChanged = nullptr;
}

const std::vector<int>& LoudnessEQComponent::getRowCodes (int row) const noexcept
{
    return row == 0 ? eqRow0Codes : (row == 1 ? eqRow1Codes : eqNoCodes);
}

juce::String LoudnessEQComponent::getChipText (int code) const
{
    static const juce::StringArray texts { "HP", "1",  "2",  "3",   "4",   "5",   "6",  "7",
                                           "8",  "LP", "WT", "SPL", "ADP", "A/R", "OUT" };
    // The validity test also guards the array index; the texts must stay in code order, with one
    // for each code of both rows.
    return isValidChip (code) ? texts[code] : juce::String();
}

bool LoudnessEQComponent::isChipOn (int code) const
{
    // Bands and utilities have a stored switch; the chips of row 1 (codes 10 to 14) fall through
    // and read as off.
    if (isBand (code))
        return isBandEnabled (code - 1);
    if (isUtility (code))
        return isUtilityEnabled (code);
    return false;
}

bool LoudnessEQComponent::setChipOn (int code, bool on)
{
    // Asking for the state a chip already has returns false without a write, so mouseDown can
    // switch a node on without checking first.
    if (! (isBand (code) || isUtility (code)) || isChipOn (code) == on)
        return false;
    if (isBand (code))
        setBandEnabled (code - 1, on);
    else
        setUtilityEnabled (code, on);
    return true;
}

//==============================================================================
float LoudnessEQComponent::getFloatParam (int index) const
{
    // The pointer is fetched from the owner at each access and tested for null, not kept in a
    // member. Without parameters reads give 0 and writes are dropped.
    const auto* params = owner.interfaces.engineParams;
    return params != nullptr ? params->getFloat (index) : 0.0f;
}

void LoudnessEQComponent::setFloatParam (int index, float value)
{
    if (auto* params = owner.interfaces.engineParams)
        params->setFloat (index, false, nullptr, value);
}

float LoudnessEQComponent::getHostDefault (int index) const
{
    // Without a processor (or a registered parameter) the current value stands, so a reset changes
    // nothing.
    const auto host = lookup.findFloat (owner.interfaces, index);
    return host ? host->defaultValue : getFloatParam (index);
}

bool LoudnessEQComponent::isBandEnabled (int band) const
{
    const auto* params = owner.interfaces.engineParams;
    // bandParameterIndex derives the parameter from the zero-based band and the band 1 identifier;
    // the frequency, gain and Q accessors below use the same scheme.
    return params != nullptr && params->getBool (bandParameterIndex (band, PARAM_BOOL_EQ_BAND1_ENABLED));
}

void LoudnessEQComponent::setBandEnabled (int band, bool on)
{
    if (auto* params = owner.interfaces.engineParams)
        params->setBool (bandParameterIndex (band, PARAM_BOOL_EQ_BAND1_ENABLED), on, false, nullptr);
}

float LoudnessEQComponent::getBandFrequency (int band) const
{
    return getFloatParam (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_FREQ));
}
float LoudnessEQComponent::getBandGain (int band) const
{
    return getFloatParam (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_GAIN));
}
float LoudnessEQComponent::getBandQ (int band) const
{
    return getFloatParam (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_Q));
}

void LoudnessEQComponent::setBandFrequency (int band, float hz)
{
    // The limits depend on the sample rate, so they are fetched for each write instead of being
    // held as constants.
    const auto range = getFrequencyRange();
    setFloatParam (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_FREQ), range.clipValue (hz));
}
void LoudnessEQComponent::setBandGain (int band, float db)
{
    setFloatParam (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_GAIN), limitGain (db));
}
void LoudnessEQComponent::setBandQ (int band, float q)
{
    setFloatParam (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_Q), limitQ (q));
}

bool LoudnessEQComponent::changeBandFrequency (int band, float hz)
{
    // The value is limited before the comparison. A band already at the top of the range that is
    // pushed further gives the same limited value, so the result is false and nobody is notified.
    const auto value = getFrequencyRange().clipValue (hz);
    if (std::abs (value - getBandFrequency (band)) <= frequencyTolerance)
        return false;
    setBandFrequency (band, value);
    return true;
}
bool LoudnessEQComponent::changeBandGain (int band, float db)
{
    const auto value = limitGain (db);
    if (std::abs (value - getBandGain (band)) <= valueTolerance)
        return false;
    setBandGain (band, value);
    return true;
}
bool LoudnessEQComponent::changeBandQ (int band, float q)
{
    const auto value = limitQ (q);
    if (std::abs (value - getBandQ (band)) <= valueTolerance)
        return false;
    setBandQ (band, value);
    return true;
}

bool LoudnessEQComponent::resetBand (int band)
{
    // A reset needs the processor and does nothing without it. It restores frequency, gain and Q
    // but leaves the band's switch alone; mouseDoubleClick turns that off separately.
    if (owner.interfaces.processor == nullptr)
        return false;
    bool changed =
        changeBandFrequency (band, getHostDefault (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_FREQ)));
    // The change call stands left of the || on purpose: with changed first, short-circuiting would
    // skip the gain reset once the frequency had changed. The same order is used wherever results
    // are combined below.
    changed = changeBandGain (band, getHostDefault (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_GAIN))) ||
              changed;
    changed =
        changeBandQ (band, getHostDefault (bandParameterIndex (band, PARAM_FLOAT_EQ_BAND1_Q))) || changed;
    return changed;
}

bool LoudnessEQComponent::isUtilityEnabled (int code) const
{
    const auto* params = owner.interfaces.engineParams;
    if (params == nullptr || ! isUtility (code))
        return false;
    return params->getBool (code == CODE_HP ? PARAM_BOOL_EQ_UTIL_HP_ENABLED : PARAM_BOOL_EQ_UTIL_LP_ENABLED);
}

void LoudnessEQComponent::setUtilityEnabled (int code, bool on)
{
    auto* params = owner.interfaces.engineParams;
    if (params != nullptr && isUtility (code))
        params->setBool (code == CODE_HP ? PARAM_BOOL_EQ_UTIL_HP_ENABLED : PARAM_BOOL_EQ_UTIL_LP_ENABLED,
                         on,
                         false,
                         nullptr);
}

float LoudnessEQComponent::getUtilityFrequency (int code) const
{
    if (! isUtility (code))
        return 1000.0f;
    return getFloatParam (code == CODE_HP ? PARAM_FLOAT_EQ_UTIL_HP_FREQ : PARAM_FLOAT_EQ_UTIL_LP_FREQ);
}
float LoudnessEQComponent::getUtilityQ (int code) const
{
    if (! isUtility (code))
        return centreQ;
    return getFloatParam (code == CODE_HP ? PARAM_FLOAT_EQ_UTIL_HP_Q : PARAM_FLOAT_EQ_UTIL_LP_Q);
}
int LoudnessEQComponent::getUtilitySlope (int code) const
{
    const auto* params = owner.interfaces.engineParams;
    if (params == nullptr || ! isUtility (code))
        return 0;
    return params->getInt (code == CODE_HP ? PARAM_INT_EQ_UTIL_HP_SLOPE : PARAM_INT_EQ_UTIL_LP_SLOPE);
}

void LoudnessEQComponent::setUtilityFrequency (int code, float hz)
{
    if (isUtility (code))
        setFloatParam (code == CODE_HP ? PARAM_FLOAT_EQ_UTIL_HP_FREQ : PARAM_FLOAT_EQ_UTIL_LP_FREQ,
                       getFrequencyRange().clipValue (hz));
}
void LoudnessEQComponent::setUtilityQ (int code, float q)
{
    if (isUtility (code))
        setFloatParam (code == CODE_HP ? PARAM_FLOAT_EQ_UTIL_HP_Q : PARAM_FLOAT_EQ_UTIL_LP_Q, limitQ (q));
}
void LoudnessEQComponent::setUtilitySlope (int code, int slope)
{
    auto* params = owner.interfaces.engineParams;
    if (params != nullptr && isUtility (code))
        params->setInt (code == CODE_HP ? PARAM_INT_EQ_UTIL_HP_SLOPE : PARAM_INT_EQ_UTIL_LP_SLOPE,
                        std::clamp (slope, 0, maxSlope),
                        false,
                        nullptr);
}

bool LoudnessEQComponent::changeUtilityFrequency (int code, float hz)
{
    const auto value = getFrequencyRange().clipValue (hz);
    if (! isUtility (code) || std::abs (value - getUtilityFrequency (code)) <= frequencyTolerance)
        return false;
    setUtilityFrequency (code, value);
    return true;
}
bool LoudnessEQComponent::changeUtilityQ (int code, float q)
{
    const auto value = limitQ (q);
    if (! isUtility (code) || std::abs (value - getUtilityQ (code)) <= valueTolerance)
        return false;
    setUtilityQ (code, value);
    return true;
}

bool LoudnessEQComponent::resetUtility (int code)
{
    // Frequency and Q return to their defaults; slope and switch keep their values.
    if (owner.interfaces.processor == nullptr || ! isUtility (code))
        return false;
    const bool hp = code == CODE_HP;
    bool changed = changeUtilityFrequency (
        code, getHostDefault (hp ? PARAM_FLOAT_EQ_UTIL_HP_FREQ : PARAM_FLOAT_EQ_UTIL_LP_FREQ));
    changed =
        changeUtilityQ (code, getHostDefault (hp ? PARAM_FLOAT_EQ_UTIL_HP_Q : PARAM_FLOAT_EQ_UTIL_LP_Q)) ||
        changed;
    return changed;
}

juce::Range<float> LoudnessEQComponent::getFrequencyRange() const
{
    // Both the frequency axis and the limits of the setters come from this range, so a node cannot
    // be set to a frequency the graph is unable to show. Without parameters a sample rate of 1.0
    // is passed on.
    auto* params = owner.interfaces.engineParams;
    const auto range =
        PluginDsp::getDisplayFrequencyRange (params != nullptr ? params->getSampleRate() : 1.0);
    return { range.low, range.high };
}

//==============================================================================
float LoudnessEQComponent::frequencyToPosition (float hz) const
{
    const auto range = getFrequencyRange();
    const auto* params = owner.interfaces.engineParams;
    // The axis scale is itself a parameter. positionToFrequency must read the same one, or a
    // dragged node would not land under the pointer.
    const int scale = params != nullptr ? params->getInt (PARAM_INT_FFT_SCALE_TYPE_V2) : 0;
    // Clipping first pins a frequency outside the range to the graph's edge; drawBandwidth relies
    // on this for strips that reach past either end.
    return PluginDsp::normaliseInRange ({ range.getStart(), range.getEnd() }, scale, range.clipValue (hz));
}

float LoudnessEQComponent::positionToFrequency (float position) const
{
    const auto range = getFrequencyRange();
    const auto* params = owner.interfaces.engineParams;
    const int scale = params != nullptr ? params->getInt (PARAM_INT_FFT_SCALE_TYPE_V2) : 0;
    return range.clipValue (PluginDsp::denormaliseInRange (
        { range.getStart(), range.getEnd() }, scale, std::clamp (position, 0.0f, 1.0f)));
}

float LoudnessEQComponent::xToFrequency (juce::Rectangle<float> g, float x) const
{
    // A graph without width has no usable division and yields the middle of the axis; a pointer
    // beyond either side yields the end of the range.
    const auto p = g.getWidth() > 0.0f ? std::clamp ((x - g.getX()) / g.getWidth(), 0.0f, 1.0f) : 0.5f;
    return positionToFrequency (p);
}

float LoudnessEQComponent::gainToY (juce::Rectangle<float> g, float db) noexcept
{
    // The axis runs linearly from -30 dB at the bottom to +30 dB at the top, so 0 dB lies on the
    // middle line. Anything below -30 keeps p at 0, the bottom edge.
    float p = 0.0f;
    if (db > 30.0f)
        p = 1.0f;
    else if (db >= -30.0f)
        p = std::clamp ((db + 30.0f) / 60.0f, 0.0f, 1.0f);
    return g.getBottom() - p * g.getHeight();
}

float LoudnessEQComponent::yToGain (juce::Rectangle<float> g, float y) noexcept
{
    // Written as a negated comparison so that a NaN height is rejected along with zero and
    // negative ones.
    if (! (g.getHeight() > 0.0f))
        return 0.0f;
    const auto p = (g.getBottom() - y) / g.getHeight();
    if (p < 0.0f)
        return minGain;
    if (p > 1.0f)
        return maxGain;
    // Inverse of gainToY: in a graph 300 px high, a point 75 px below the top gives p = 225 / 300
    // = 0.75 and so 15 dB.
    return limitGain (p * 60.0f - 30.0f);
}

float LoudnessEQComponent::qToY (juce::Rectangle<float> g, float q) noexcept
{
    const auto mid = g.getY() + g.getHeight() / 2.0f;
    // Returning early for values outside the limits also keeps zero and negative Q away from the
    // logarithms below.
    if (q < minQ)
        return g.getBottom();
    if (q > maxQ)
        return g.getY();
    if (q >= centreQ)
    {
        // Each half is scaled by its own span, so centreQ sits exactly on the middle line. A Q of
        // 1.414 gives ln 2 / 3.342, about 0.21 of the way from the middle to the top.
        const auto t = std::clamp (std::log (q / centreQ) / upperLogSpan, 0.0f, 1.0f);
        return mid + (g.getY() - mid) * t;
    }
    const auto t = std::clamp (std::log (centreQ / q) / lowerLogSpan, 0.0f, 1.0f);
    return mid + (g.getBottom() - mid) * t;
}

float LoudnessEQComponent::yToQ (juce::Rectangle<float> g, float y) noexcept
{
    const auto mid = g.getY() + g.getHeight() / 2.0f;
    float q = centreQ;
    if (y <= mid)
    {
        const auto half = mid - g.getY();
        // A half of 1 px or less is not divided by; the raw pixel distance serves instead, which
        // avoids a division by zero. The clamp holds a pointer outside the graph at the end of the
        // axis.
        const auto t = std::clamp (half > 1.0f ? (mid - y) / half : mid - y, 0.0f, 1.0f);
        // Halfway up the upper half t is 0.5 and Q is 0.707 times the root of 28.29, about 3.76;
        // halfway down the lower half it is about 0.376.
        q = centreQ * std::pow (upperRatio, t);
    }
    else
    {
        const auto half = g.getBottom() - mid;
        const auto t = std::clamp (half > 1.0f ? (y - mid) / half : y - mid, 0.0f, 1.0f);
        q = centreQ * std::pow (lowerRatio, t);
    }
    // Catches rounding in pow that could carry an end of the axis slightly past the limit.
    return limitQ (q);
}

juce::Point<float> LoudnessEQComponent::getUtilityNodePosition (int code, juce::Rectangle<float> g) const
{
    return { g.getX() + frequencyToPosition (getUtilityFrequency (code)) * g.getWidth(),
             qToY (g, getUtilityQ (code)) };
}

juce::Point<float> LoudnessEQComponent::getNodePosition (int code) const
{
    const auto g = graphBounds;
    // Utilities are placed by frequency and Q, bands by frequency and gain, so the same height
    // means different things for the two kinds. Other codes have no node and get the centre of the
    // graph.
    if (isUtility (code))
        return getUtilityNodePosition (code, g);
    if (isBand (code))
        return { g.getX() + frequencyToPosition (getBandFrequency (code - 1)) * g.getWidth(),
                 gainToY (g, getBandGain (code - 1)) };
    return g.getCentre();
}

int LoudnessEQComponent::nodeAt (juce::Point<float> point) const
{
    if (graphBounds.isEmpty() || ! graphBounds.contains (point))
        return -1;
    // Utility nodes are tested first with a 12 px radius (144 is its square), so they win over a
    // band beneath them, and HP wins over LP.
    for (const auto code : { (int) CODE_HP, (int) CODE_LP })
        if (getNodePosition (code).getDistanceSquaredFrom (point) <= 144.0f)
            return code;
    int best = -1;
    float bestDistance = 100.0f;
    for (int code = 1; code <= 8; ++code)
    {
        const auto d = getNodePosition (code).getDistanceSquaredFrom (point);
        // Bands have a 10 px radius and the nearest one wins. The best < 0 case lets a first
        // candidate at exactly 10 px count; after that a tie keeps the lower band.
        if (d <= bestDistance && (best < 0 || d < bestDistance))
        {
            best = code;
            bestDistance = d;
        }
    }
    return best;
}

//==============================================================================
void LoudnessEQComponent::paint (juce::Graphics& g)
{
    // Draws the chip rows alone; the graph is drawn by paintGraph, which uses the same accent
    // colour slot 3 for its nodes.
    paintChipRows (g,
                   LoudnessOptional::getThemeColour (owner.interfaces, 1),
                   LoudnessOptional::getThemeColour (owner.interfaces, 3));
}

void LoudnessEQComponent::paintGraph (juce::Graphics& g) const
{
    // paint does not lead here, so visibility is tested explicitly.
    if (! isVisible() || ! (graphBounds.getWidth() > 0.0f) || ! (graphBounds.getHeight() > 0.0f))
        return;
    const auto c = LoudnessOptional::getThemeColour (owner.interfaces, colourSlot);
    const auto o = LoudnessOptional::getThemeColour (owner.interfaces, 3);

    g.setColour (c.withAlpha (0.32f));
    g.drawRoundedRectangle (graphBounds, 8.0f, 1.2f);
    const auto mid = graphBounds.getY() + graphBounds.getHeight() / 2.0f;
    g.setColour (c.withAlpha (0.22f));
    // This line marks 0 dB for the bands and centreQ for the utilities, since both axes have their
    // centre there.
    g.drawLine (graphBounds.getX(), mid, graphBounds.getRight(), mid, 1.0f);

    // A hovered band takes precedence over the selected one. Hovering a utility falls back to the
    // selection, which may be a chip without a band and then shows no strip.
    const auto shown = isBand (hoverNode) ? hoverNode : getSelectedChip();
    if (isBand (shown))
        drawBandwidth (g, shown - 1, o);
    drawUtilityNode (g, CODE_HP, o);
    drawUtilityNode (g, CODE_LP, o);
    for (int band = 0; band < 8; ++band)
        drawBandNode (g, band, o);
}

void LoudnessEQComponent::drawBandwidth (juce::Graphics& g, int band, juce::Colour o) const
{
    if (! isBandEnabled (band))
        return;
    const auto* params = owner.interfaces.engineParams;
    const bool adaptive = params != nullptr && params->getBool (PARAM_BOOL_EQ_ADAPTIVE_Q);
    // The strip uses the Q that limitBandQ returns for the gain and the adaptive setting, not the
    // raw parameter.
    const auto q = LoudnessBiquad::limitBandQ (adaptive, getBandQ (band), getBandGain (band));
    // Half-width of the strip in octaves: Q 1 gives 0.5, so 1000 Hz is shaded from about 707 to
    // 1414 Hz. The limits keep Q 20 visible (0.025 becomes 0.06) and stop broad bands at 2 octaves
    // to each side.
    const auto width = q <= 0.2f ? 2.0f : std::clamp (0.5f / q, 0.06f, 2.0f);
    const auto f = getBandFrequency (band);
    const auto x1 = graphBounds.getX() + frequencyToPosition (f / std::exp2 (width)) * graphBounds.getWidth();
    const auto x2 = graphBounds.getX() + frequencyToPosition (f * std::exp2 (width)) * graphBounds.getWidth();
    g.setColour (o.withAlpha (0.08f));
    g.fillRect (x1, graphBounds.getY(), std::max (x2 - x1, 0.0f), graphBounds.getHeight());
}

void LoudnessEQComponent::drawUtilityNode (juce::Graphics& g, int code, juce::Colour o) const
{
    const auto p = getNodePosition (code);
    juce::Path triangle;
    // The tip of the triangle marks the exact position; the body hangs 10 px below it, while
    // nodeAt measures its distance from the tip.
    triangle.addTriangle (p.x, p.y, p.x - 8.0f, p.y + 10.0f, p.x + 8.0f, p.y + 10.0f);
    g.setColour (o.withAlpha (isUtilityEnabled (code) ? 0.8f : 0.3f));
    g.fillPath (triangle);
    if (getSelectedChip() == code || hoverNode == code)
    {
        g.setColour (o.withAlpha (0.3f));
        g.strokePath (triangle, juce::PathStrokeType (1.4f));
    }
}

void LoudnessEQComponent::drawBandNode (juce::Graphics& g, int band, juce::Colour o) const
{
    const auto code = band + 1;
    const auto p = getNodePosition (code);
    const bool on = isBandEnabled (band);
    const bool selectedNode = getSelectedChip() == code;
    const bool hovered = hoverNode == code;
    // Side of the square that holds the number, equal to the dot's diameter: 14 px for a selected
    // node and 12 px otherwise.
    float side = 12.0f;
    if (selectedNode || hovered)
    {
        const auto r = selectedNode ? 7.0f : 6.0f;
        side = 2.0f * r;
        g.setColour (o.withAlpha (on ? 0.95f : 0.5f));
        g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
        const auto ring = r + 3.0f;
        g.setColour (o.withAlpha (on ? 0.35f : 0.2f));
        g.drawEllipse (p.x - ring, p.y - ring, 2.0f * ring, 2.0f * ring, 1.0f);
    }
    else
    {
        g.setColour (o.withAlpha (on ? 0.8f : 0.32f));
        g.fillEllipse (p.x - 6.0f, p.y - 6.0f, 12.0f, 12.0f);
    }
    g.setColour (juce::Colours::black.withAlpha (on ? 0.55f : 0.4f));
    g.setFont (11.0f);
    g.drawText (juce::String (code),
                juce::Rectangle<float> (p.x - side / 2.0f, p.y - side / 2.0f, side, side),
                juce::Justification::centred,
                false);
}

//==============================================================================
bool LoudnessEQComponent::hitTest (int x, int y)
{
    // Until the graph has a size, the component takes no mouse events at all, chip rows included.
    if (! (graphBounds.getWidth() > 0.0f) || ! (graphBounds.getHeight() > 0.0f))
        return false;
    const juce::Point<float> point ((float) x, (float) y);
    if (isActive() && isNearRow (point))
        return true;
    // Empty graph areas report no hit, so clicks between the nodes reach whatever lies behind this
    // component.
    return nodeAt (point) >= 0;
}

void LoudnessEQComponent::mouseMove (const juce::MouseEvent& event)
{
    hoverNode = nodeAt (event.position);
}

void LoudnessEQComponent::mouseExit (const juce::MouseEvent&)
{
    hoverNode = -1;
}

void LoudnessEQComponent::mouseUp (const juce::MouseEvent&)
{
    dragMode = DRAG_NONE;
    dragNode = -1;
}

// Records the pointer and the node's present values as the start of a relative drag. dragNode must
// be set before the call, as it selects which values are read.
void LoudnessEQComponent::anchorDrag (juce::Point<float> position)
{
    downPosition = position;
    if (isUtility (dragNode))
    {
        startFrequency = getUtilityFrequency (dragNode);
        startQ = getUtilityQ (dragNode);
    }
    else if (isBand (dragNode))
    {
        startFrequency = getBandFrequency (dragNode - 1);
        startGain = getBandGain (dragNode - 1);
        startQ = getBandQ (dragNode - 1);
    }
}

void LoudnessEQComponent::mouseDown (const juce::MouseEvent& event)
{
    if (graphBounds.isEmpty() || event.mods.isRightButtonDown())
        return;
    // Chips are tried before nodes. A chip click ends here with dragNode still -1, so a following
    // drag is ignored.
    if (clickChip (event.position))
        return;
    dragMode = DRAG_NONE;
    dragNode = -1;
    downPosition = event.position;
    fine = event.mods.isAltDown();
    const auto code = nodeAt (event.position);
    if (code < 0)
        return;
    grabKeyboardFocus();
    // Grabbing a node switches its filter on, then selects it. Unlike a click on a chip label,
    // pressing a selected node does not clear the selection.
    setChipOn (code, true);
    selectChip (code);
    dragNode = code;
    anchorDrag (event.position);
    // Ctrl held at the press fixes Q dragging for the whole gesture. Ctrl or Shift pressed later
    // is read at each drag event instead, and applies while it is held.
    if (isUtility (code))
        dragMode = DRAG_UTILITY;
    else
        dragMode = event.mods.isCtrlDown() ? DRAG_BAND_Q : DRAG_BAND;
}

void LoudnessEQComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (dragNode < 0 || graphBounds.isEmpty())
        return;
    float k = 1.0f;
    if (event.mods.isAltDown())
    {
        k = 0.25f;
        // The first fine event re-anchors, so pressing Alt mid-drag never makes the node jump.
        if (! fine)
            anchorDrag (event.position);
        fine = true;
    }
    else
    {
        fine = false;
    }
    const auto pointer = event.position;
    // Q factor for vertical movement: 120 px upwards doubles Q and 120 px downwards halves it;
    // with Alt, k = 0.25 stretches that to 480 px.
    const auto v = std::exp2 (k * (downPosition.y - pointer.y) / 120.0f);
    // Fine mode moves a value a quarter of the way from its start to the pointer: from 1000 Hz
    // with the pointer at 2000 Hz it gives 1250 Hz.
    const auto blend = [k] (float start, float value) { return start + (value - start) * k; };
    bool changed = false;

    if (dragMode == DRAG_UTILITY)
    {
        auto frequency = xToFrequency (graphBounds, pointer.x);
        auto q = yToQ (graphBounds, pointer.y);
        if (fine)
        {
            frequency = blend (startFrequency, frequency);
            // The fine blend for Q works on ratios to suit its logarithmic axis: from 1 with the
            // pointer at 16 the result is 16 to the power 0.25, or 2. The max keeps the divisor
            // above zero.
            q = startQ * std::pow (q / std::max (startQ, minQ), k);
        }
        changed = changeUtilityFrequency (dragNode, frequency);
        changed = changeUtilityQ (dragNode, q) || changed;
    }
    else if (dragMode == DRAG_BAND)
    {
        const auto band = dragNode - 1;
        if (event.mods.isCtrlDown())
        {
            changed = changeBandQ (band, startQ * v);
        }
        else if (event.mods.isShiftDown())
        {
            // With Shift, horizontal movement sets the frequency and vertical movement scales Q,
            // while the gain stays as it is.
            auto frequency = xToFrequency (graphBounds, pointer.x);
            if (fine)
                frequency = blend (startFrequency, frequency);
            changed = changeBandFrequency (band, frequency);
            changed = changeBandQ (band, startQ * v) || changed;
        }
        else
        {
            auto frequency = xToFrequency (graphBounds, pointer.x);
            auto gain = yToGain (graphBounds, pointer.y);
            if (fine)
            {
                frequency = blend (startFrequency, frequency);
                gain = blend (startGain, gain);
            }
            changed = changeBandFrequency (band, frequency);
            changed = changeBandGain (band, gain) || changed;
        }
    }
    else if (dragMode == DRAG_BAND_Q)
    {
        changed = changeBandQ (dragNode - 1, startQ * v);
    }

    if (changed && onParametersChanged)
        onParametersChanged();
}

void LoudnessEQComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto code = nodeAt (event.position);
    if (code < 0)
        return;
    if (isUtility (code))
        resetUtility (code);
    else
        resetBand (code - 1);
    // The left-button presses of the double click have already switched the node on and selected
    // it, so both are undone here. The code found before the reset is used because the reset may
    // move the node away from the pointer.
    setChipOn (code, false);
    selectChip (-1);
}

void LoudnessEQComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto code = nodeAt (event.position);
    // The larger axis counts, because some systems deliver a Shift wheel as horizontal movement
    // and the Shift branch below would otherwise see no step.
    const auto step = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (code < 0 || step == 0.0f)
    {
        // Away from a node the event goes to the base class, which hands it to the parent, so
        // scrolling of an enclosing view still works.
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }
    // Just the direction matters; the wheel's speed does not change the step size.
    const bool up = step > 0.0f;
    if (isUtility (code))
    {
        // With Ctrl the wheel changes the utility's Q; otherwise it moves the slope by one step.
        if (event.mods.isCtrlDown())
            changeUtilityQ (code, up ? getUtilityQ (code) * 1.08f : getUtilityQ (code) / 1.08f);
        else
            setUtilitySlope (code, std::clamp (getUtilitySlope (code) + (up ? 1 : -1), 0, maxSlope));
        return;
    }
    const auto band = code - 1;
    if (getSelectedChip() != code)
        selectChip (code);
    bool changed = false;
    if (event.mods.isShiftDown())
        changed = changeBandGain (band, getBandGain (band) + (up ? 0.5f : -0.5f));
    else if (event.mods.isCtrlDown())
        changed = changeBandFrequency (
            band, up ? getBandFrequency (band) * 1.015f : getBandFrequency (band) / 1.015f);
    else
        changed = changeBandQ (band, up ? getBandQ (band) * 1.08f : getBandQ (band) / 1.08f);
    if (changed && onParametersChanged)
        onParametersChanged();
}
