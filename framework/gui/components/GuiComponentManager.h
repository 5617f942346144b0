#pragma once

#include "framework/gui/components/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>

/** The framework's base of every panel that builds its controls by name instead of by member: labels,
    group frames, text editors, text buttons, hyperlinks and list boxes are created on first request,
    kept by a string key, added as visible children in front of the others, and handed back unchanged
    on every later request with the same key. Layout code calls the factories on every relayout; the
    first pass creates, later passes only fetch.

    Keys: "text + id" for labels, groups, text editors and buttons (plain concatenation), the text alone
    for hyperlinks, the name alone for list boxes, the key argument for getTextButton. Each kind has its
    own map, so kinds may share keys. Components live in the map nodes: pointers stay valid until the
    manager is destroyed, and nothing is removed before that.

    The factories mark what they create with the component properties the look-and-feel reads
    ("themed", "symbolic"), and layoutGroupDividers decides which group frames draw a divider
    ("groupDivider"). Threads: [message], except createFont ([any]). */
class GuiComponentManager : public juce::Component
{
public:
    GuiComponentManager() = default;
    ~GuiComponentManager() override = default;

    /** A font of the framework's fancy face (the embedded "zem-fancy.ttf") at height - 2, from a new
        typeface made from the embedded bytes on every call (no cache of its own: the look-and-feel
        manager's getFancyFont caches it). [any] */
    [[nodiscard]] static juce::Font createFont (float height);

    /** The button of `key`; a new one is named `text`, has the tooltip `key`, the properties "themed"
        (and "symbolic" when `symbolic`) and the button text `text`. [message] */
    juce::TextButton* getTextButton (const juce::String& key, const juce::String& text, bool symbolic);
    /** Key text + id (UTF-8). A text starting with "<" shows its icon glyph and is symbolic. [message] */
    juce::TextButton* getButton (const char* text, const char* id);
    /** Key text + id (UTF-8); shows the glyph of `icon`, always symbolic. [message] */
    juce::TextButton* getIconButton (const char* text, const char* icon, const char* id);
    /** Key text + id. A new label shows `text` in getFont, justified left, not editable, "themed". [message]
     */
    juce::Label* getLabel (const char* text, const char* id);
    /** getLabel, then on every call: a width of exactly 0 becomes the text's measured width in the
        label's font + 4; the label's width is set to the width truncated (at least 0), keeping its
        position and height. The flex item carries the untruncated width. [message] */
    juce::FlexItem getSizedLabel (const char* text, const char* id, float width);
    /** Key text + id (UTF-8). A new frame has the title `text`, centred, styled with kind 0. [message] */
    juce::GroupComponent* getGroup (const std::string& text, const std::string& id);
    /** Key text + id. A new editor holds `text`, types in getFont, centred, styled with kind 1. [message] */
    PluginPlainTextEditor* getTextEditor (const char* text, const char* id);
    /** Key text. A new link opens `url`, styled with kind 2, underlined getFont, centred. [message] */
    juce::HyperlinkButton* getHyperlink (const char* text, const char* url);
    /** Key name. A new box uses `model` (ignored for an existing key), styled with kind 3. [message] */
    juce::ListBox* getListBox (const char* name, juce::ListBoxModel* model);

    /** Sets every managed list box's model to null, in key order. A subclass whose models are its own
        members calls it from its destructor. [message] */
    void clearListBoxModels();
    /** Recomputes "groupDivider" of every group frame: true when it is visible, titled and has a
        visible, titled frame to its left with a gap of 0 to 12 pixels that overlaps it vertically by
        more than half the smaller height. Only frames whose value changes are repainted. [message] */
    void layoutGroupDividers();

    /** Font of labels, text editors and hyperlinks; here createFont (13). [message] */
    [[nodiscard]] virtual juce::Font getFont() const;
    /** Themes a new component; kinds: 0 group frame, 1 text editor, 2 hyperlink, 3 list box. Nothing
        here. [message] */
    virtual void styleComponent (juce::Component* component, int kind);

    static constexpr int styleKindGroup = 0;
    static constexpr int styleKindTextEditor = 1;
    static constexpr int styleKindHyperlink = 2;
    static constexpr int styleKindListBox = 3;
    /** Widest gap between two group frames that still makes the right one a divider. */
    static constexpr int maxDividerGapPixels = 12;
    /** Height given to the framework font of the factories. */
    static constexpr float fontHeight = 13.0f;

    /** The managed components, by key (destroyed in reverse order: list boxes first). */
    std::map<std::string, juce::Label> labels;
    std::map<std::string, juce::GroupComponent> groups;
    std::map<std::string, PluginPlainTextEditor> textEditors;
    std::map<std::string, juce::TextButton> textButtons;
    std::map<std::string, juce::HyperlinkButton> hyperlinks;
    std::map<std::string, juce::ListBox> listBoxes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiComponentManager)
};
