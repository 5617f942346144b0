#pragma once

/** The editor's content: the control surface (LoudnessGuiStandard) filling it, and the title row at
    its top right, in front of the surface:
    the mini-mode button, the light/dark switch ("preferDark"), the A/B/C comparison-slot buttons, the
    copy button ("A › B" with A active, "A ‹ B" with B, disabled with C) and the colour labels
    "Source", "Target" and "Output" in the theme's source, target and output colours.

    The root is where the editor's content is put together: it builds the surface on the processor
    (through the surface's host, LoudnessProcessorHost) with the pages and control rules installed
    (makeSurface), and follows each of the surface's synchronisations with its title row. The row's
    buttons are borrowed from the surface: the mini-mode button is the icon button "Mini mode" of its
    named-component store, the slot buttons its buttons "A", "B" and "C" and the copy button its
    button keyed "A › B"; the light/dark switch is the parameter control of "preferDark" (with its
    binding) among the surface's controls.

    The comparison slots live in the processor (LoudnessABSlots); the root keeps no copy. Button
    handlers run on the message thread and write parameters through the store's setters. Asynchronous
    clicks (the copy action triggers the other slot's button) run through the button's own message and
    find the root alive or not called at all.

    Threads: [message] throughout. */

#include "framework/gui/components/PluginButtonRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessGuiStandard;
class PluginLookAndFeelManager;

class LoudnessGui : public juce::Component, private juce::Button::Listener
{
public:
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 420;

    /** Builds the title row on `processor`'s slots and parameters, themed by `manager` (null: JUCE's
        default look). [message] */
    LoudnessGui (LoudnessAudioProcessor& processor, PluginLookAndFeelManager* manager);

    /** A control surface on `processor` with this product's pages and control rules, not yet built.
        [message] */
    [[nodiscard]] static std::unique_ptr<LoudnessGuiStandard> makeSurface (LoudnessAudioProcessor& processor,
                                                                           PluginLookAndFeelManager* manager);
    ~LoudnessGui() override;

    /** The editor's refresh commands: label colours and title-row visibility again; the surface applies
        pending parameter changes (0) or lays itself out (1). [message] */
    void handleCommandMessage (int commandId) override;
    void resized() override;
    void paint (juce::Graphics&) override {}

    /** Copy-button text and state from the active slot. [message] */
    void updateABButtons();
    /** The title row is hidden in mini mode. [message] */
    void updateTitleRowVisibility();
    /** After the processor captured every slot: the slot buttons follow the active slot, the sub-tab
        bars go back to their first selections and the surface lays itself out again. [message] */
    void refreshABSlots();

    /** The visualisation takes the whole surface. [message] */
    [[nodiscard]] bool isVisualizationMaximized() const noexcept;
    /** The control surface. [message] */
    LoudnessGuiStandard& getSurface() noexcept { return *surface; }

    juce::TextButton& getSlotButton (int slot) noexcept { return *slotButtons[(size_t) slot]; }
    juce::TextButton& getCopyButton() noexcept { return *copyButton; }
    juce::Button& getMiniModeButton() noexcept { return *miniModeButton; }
    juce::ToggleButton& getDarkModeButton() noexcept { return *darkModeButton; }
    const PluginButtonRow& getTitleRow() const noexcept { return titleRow; }

private:
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button* button) override;
    void copySlot();
    void applyLabelColours();
    /** After each of the surface's synchronisations: label colours, the light/dark switch, the title
        row's visibility. */
    void surfaceSynchronised();

    LoudnessAudioProcessor& processor;
    PluginLookAndFeelManager* const manager;
    std::unique_ptr<LoudnessGuiStandard> surface;

    juce::Label sourceLabel, targetLabel, outputLabel;
    /** Borrowed from the surface (its named-component store; its parameter controls). */
    juce::TextButton* miniModeButton = nullptr;
    juce::ToggleButton* darkModeButton = nullptr;
    std::array<juce::TextButton*, 3> slotButtons {}; ///< "A", "B", "C"
    juce::TextButton* copyButton = nullptr;          ///< keyed by its forward text
    PluginButtonRow titleRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGui)
};
