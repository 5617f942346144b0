/*
 * Creates a panel's controls on first request and finds them again in one map per kind. A factory
 * builds the component inside its map node, sets it up once and adds it in front of its siblings;
 * a later call with the same key skips that setup, so its other arguments have no effect.
 * getSizedLabel differs in that it sets the label's width on each call. layoutGroupDividers works
 * from the current bounds of the group frames, so it has to run after the layout that places them.
 */
#include "framework/gui/components/GuiComponentManager.h"

#include "framework/gui/lookandfeel/PluginIconNames.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <cmath>

namespace
{
/** Adds a new component as a visible child in front of all others. */
void addInFront (juce::Component& parent, juce::Component& child)
{
    // Index -1 means the front, so a control created later covers earlier ones where they overlap.
    parent.addAndMakeVisible (child, -1);
}

// A property that was never set reads as false, so a new group frame counts as having no divider.
bool readFlag (const juce::Component& component, const char* name)
{
    return static_cast<bool> (component.getProperties().getWithDefault (name, false));
}

/** True when `left` (visible, titled) ends 0 to maxGap pixels left of `group` and overlaps it
    vertically by more than half the smaller height. */
bool isDividerNeighbour (const juce::GroupComponent& group, const juce::GroupComponent& left, int maxGap)
{
    if (! left.isVisible() || left.getText().isEmpty())
        return false;
    const auto g = group.getBounds();
    const auto o = left.getBounds();
    // A left frame ending at x 110 and a group starting at 118 give a gap of 8; frames that
    // overlap horizontally give a negative gap and are refused.
    const int gap = g.getX() - o.getRight();
    if (gap < 0 || gap > maxGap)
        return false;
    // Negative when the frames lie entirely above or below each other, which fails the test below.
    // With heights 100 and 60, an overlap of 31 passes (62 > 60) and 30 does not.
    const int overlap = juce::jmin (g.getBottom(), o.getBottom()) - juce::jmax (g.getY(), o.getY());
    return 2 * overlap > juce::jmin (o.getHeight(), g.getHeight());
}
} // namespace

// getButton and getIconButton both end here and share one map, so equal keys from either give the
// same button.
juce::TextButton*
GuiComponentManager::getTextButton (const juce::String& key, const juce::String& text, bool symbolic)
{
    const auto found = textButtons.find (key.toStdString());
    if (found != textButtons.end())
        return &found->second;
    // Constructed in place, since JUCE components cannot be copied or moved; the arguments are the
    // button's name and tooltip.
    auto& button = textButtons.try_emplace (key.toStdString(), text, key).first->second;
    button.getProperties().set (PluginStyleFlags::themed, true);
    if (symbolic)
        button.getProperties().set (PluginStyleFlags::symbolic, true);
    button.setButtonText (text);
    addInFront (*this, button);
    return &button;
}

juce::TextButton* GuiComponentManager::getButton (const char* text, const char* id)
{
    const auto key = juce::String::fromUTF8 (text) + juce::String::fromUTF8 (id);
    // An empty text reads its terminator here and is not symbolic.
    const bool symbolic = text[0] == '<';
    const auto shown = symbolic ? PluginIconNames::getIconText (juce::String::fromUTF8 (text))
                                : juce::String::fromUTF8 (text);
    return getTextButton (key, shown, symbolic);
}

juce::TextButton* GuiComponentManager::getIconButton (const char* text, const char* icon, const char* id)
{
    // The icon is not part of the key: asking again with another icon returns the button with its
    // first glyph.
    const auto key = juce::String::fromUTF8 (text) + juce::String::fromUTF8 (id);
    return getTextButton (key, PluginIconNames::getIconText (juce::String::fromUTF8 (icon)), true);
}

juce::Label* GuiComponentManager::getLabel (const char* text, const char* id)
{
    const auto key = std::string (text) + id;
    const auto found = labels.find (key);
    if (found != labels.end())
        return &found->second;
    auto& label = labels.try_emplace (key, juce::String (key), juce::String (text)).first->second;
    addInFront (*this, label);
    label.setFont (getFont());
    label.setJustificationType (juce::Justification::left);
    label.setEditable (false, false, false);
    label.getProperties().set (PluginStyleFlags::themed, true);
    return &label;
}

juce::FlexItem GuiComponentManager::getSizedLabel (const char* text, const char* id, float width)
{
    auto* label = getLabel (text, id);
    // Exactly 0 asks for the measured width: a text 41.6 wide gives 45.6, so the bounds become 45
    // while the flex item keeps 45.6.
    if (width == 0.0f)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (label->getFont(), juce::String (text), 0.0f, 0.0f);
        width = glyphs.getBoundingBox (0, -1, true).getWidth() + 4.0f;
    }
    label->setBounds (
        label->getX(), label->getY(), juce::jmax (0, static_cast<int> (width)), label->getHeight());
    return juce::FlexItem (*label).withWidth (width);
}

juce::GroupComponent* GuiComponentManager::getGroup (const std::string& text, const std::string& id)
{
    const auto key = text + id;
    const auto found = groups.find (key);
    if (found != groups.end())
        return &found->second;
    auto& group =
        groups.try_emplace (key, juce::String::fromUTF8 (key.c_str()), juce::String::fromUTF8 (text.c_str()))
            .first->second;
    styleComponent (&group, styleKindGroup);
    // Set after styleComponent, so the centred title wins over a position chosen by an override.
    group.setTextLabelPosition (juce::Justification::centred);
    addInFront (*this, group);
    return &group;
}

PluginPlainTextEditor* GuiComponentManager::getTextEditor (const char* text, const char* id)
{
    const auto key = std::string (text) + id;
    const auto found = textEditors.find (key);
    if (found != textEditors.end())
        return &found->second;
    auto& editor = textEditors.try_emplace (key, juce::String (key)).first->second;
    styleComponent (&editor, styleKindTextEditor);
    editor.setText (juce::String (text), true);
    editor.setFont (getFont());
    editor.setJustification (juce::Justification::centred);
    addInFront (*this, editor);
    return &editor;
}

juce::HyperlinkButton* GuiComponentManager::getHyperlink (const char* text, const char* url)
{
    // The URL is not part of the key, so a second link with the same text keeps the first URL.
    const std::string key (text);
    const auto found = hyperlinks.find (key);
    if (found != hyperlinks.end())
        return &found->second;
    auto& link =
        hyperlinks.try_emplace (key, juce::String (text), juce::URL (juce::String (url))).first->second;
    addInFront (*this, link);
    styleComponent (&link, styleKindHyperlink);
    // The font follows the styling, so an override cannot replace it while the link is being
    // created.
    link.setFont (
        getFont().withStyle (juce::Font::underlined), false, juce::Justification::horizontallyCentred);
    return &link;
}

juce::ListBox* GuiComponentManager::getListBox (const char* name, juce::ListBoxModel* model)
{
    const std::string key (name);
    const auto found = listBoxes.find (key);
    if (found != listBoxes.end())
        return &found->second;
    auto& box = listBoxes.try_emplace (key, juce::String (name), model).first->second;
    addInFront (*this, box);
    styleComponent (&box, styleKindListBox);
    return &box;
}

void GuiComponentManager::clearListBoxModels()
{
    // A subclass's members are destroyed before these maps, so boxes still holding such a model
    // would point to a dead object.
    for (auto& [key, box] : listBoxes)
        box.setModel (nullptr);
}

void GuiComponentManager::layoutGroupDividers()
{
    for (auto& [key, group] : groups)
    {
        bool divider = false;
        // Without the identity test a frame of width 0 would count as its own neighbour, with gap
        // 0 and full overlap.
        if (group.isVisible() && group.getText().isNotEmpty())
            for (const auto& [otherKey, other] : groups)
                if (&other != &group && isDividerNeighbour (group, other, maxDividerGapPixels))
                {
                    divider = true;
                    break;
                }
        // Comparing first avoids a repaint on each relayout that leaves the divider as it was.
        if (readFlag (group, PluginStyleFlags::groupDivider) != divider)
        {
            group.getProperties().set (PluginStyleFlags::groupDivider, divider);
            group.repaint();
        }
    }
}

juce::Font GuiComponentManager::getFont() const
{
    // Gives an 11-pixel font, as createFont takes 2 off the 13.
    return createFont (fontHeight);
}

void GuiComponentManager::styleComponent (juce::Component*, int) {}
