/*
 * Assembles the editor's content from a control surface and a title row whose buttons belong to
 * that surface. The constructor fetches and sets up the buttons, attaches the row and only then
 * builds the surface. A slot click arrives in buttonStateChanged, which switches the processor;
 * copying ends in a click on the other slot's button and so takes the same path. Resizing, refresh
 * commands and the surface's synchronisations all work out the row's visibility again. The
 * processor holds the active slot, and the buttons merely reflect it.
 */
#include "loudness/gui/content/LoudnessGui.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "loudness/gui/content/LoudnessProcessorHost.h"
#include "loudness/gui/pages/LoudnessPages.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

namespace
{
constexpr int rowHeight = 18;
constexpr float titleFontHeight = 13.0f;
/** The copy texts, with single angle quotation marks (U+203A, U+2039). */
constexpr const char* copyForwardUtf8 = "A \xe2\x80\xba B";
// Decoded with fromUTF8 because juce::String's plain const char* constructor expects ASCII. The
// undecoded text is kept as well, since it is the key under which the surface hands out the copy
// button.
const juce::String copyForwardText = juce::String::fromUTF8 (copyForwardUtf8);
const juce::String copyBackwardText = juce::String::fromUTF8 ("A \xe2\x80\xb9 B");
constexpr int slotRadioGroup = 1;
} // namespace

std::unique_ptr<LoudnessGuiStandard> LoudnessGui::makeSurface (LoudnessAudioProcessor& processor,
                                                               PluginLookAndFeelManager* manager)
{
    return std::make_unique<LoudnessGuiStandard> (
        std::make_unique<LoudnessProcessorHost> (processor), manager, &LoudnessPages::installAll);
}

LoudnessGui::LoudnessGui (LoudnessAudioProcessor& processorToUse, PluginLookAndFeelManager* managerToUse)
    : processor (processorToUse),
      manager (managerToUse),
      surface (makeSurface (processorToUse, managerToUse))
{
    addAndMakeVisible (*surface);
    const std::pair<juce::Label*, const char*> labels[] = { { &sourceLabel, "Source" },
                                                            { &targetLabel, "Target" },
                                                            { &outputLabel, "Output" } };
    for (auto [label, text] : labels)
    {
        label->setName (juce::String (text) + " label");
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setBorderSize ({ 0, 0, 0, 0 });
        // Without a manager the labels keep JUCE's default font.
        if (manager != nullptr)
            label->setFont (manager->getFancyFont (titleFontHeight));
        label->setSize (50, rowHeight);
    }

    miniModeButton = surface->getIconButton ("Mini mode", "<fullscreen_exit>", "");
    miniModeButton->setName ("Mini mode");
    miniModeButton->setTooltip ("switch to mini mode");
    miniModeButton->setSize (28, rowHeight);
    miniModeButton->onClick = [this] {
        processor.getParams().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
    };

    // The parameter control of "preferDark": its binding writes the store and follows it.
    darkModeButton = surface->getControls().toggleButtons[PARAM_BOOL_PREFER_DARK].get();
    jassert (darkModeButton != nullptr);
    darkModeButton->setName ("Dark mode");
    darkModeButton->setButtonText ("Dark mode");
    darkModeButton->setTooltip ("switch between light/dark mode");
    darkModeButton->setSize (100, rowHeight);

    // The slot and copy buttons are the surface's named buttons, found again by the same keys.
    const char* slotNames[] = { "A", "B", "C" };
    for (size_t i = 0; i < slotButtons.size(); ++i)
    {
        slotButtons[i] = surface->getButton (slotNames[i], "");
        auto& b = *slotButtons[i];
        b.setName (slotNames[i]);
        // The shared group makes JUCE turn the other slot buttons off when one goes on, so at most
        // one stays lit.
        b.setRadioGroupId (slotRadioGroup, juce::dontSendNotification);
        b.setClickingTogglesState (true);
        b.setSize (25, rowHeight);
        // Set without notification, because the processor is already on this slot and nothing has
        // to be switched.
        b.setToggleState ((int) i == processor.getActiveState(), juce::dontSendNotification);
        b.setTooltip ({});
        b.removeListener (this); // once, should the surface hand the same button out again
        b.addListener (this);
    }

    copyButton = surface->getButton (copyForwardUtf8, "");
    copyButton->setName ("Copy");
    copyButton->setButtonText (copyForwardText);
    copyButton->setTooltip ({});
    copyButton->setSize (50, rowHeight);
    copyButton->onClick = [this] { copySlot(); };

    titleRow.parent = this;
    titleRow.buttons = { miniModeButton, darkModeButton, nullptr,     slotButtons[0],
                         slotButtons[1], slotButtons[2], copyButton,  nullptr,
                         &sourceLabel,   &targetLabel,   &outputLabel };
    // setSize calls resized() at once, which uses both the surface and the title row, so the row's
    // parent and buttons have to be filled in before.
    setSize (defaultWidth, defaultHeight);
    titleRow.attach();
    updateABButtons();
    applyLabelColours();
    if (manager != nullptr)
        manager->applyLookAndFeel (this, manager->getLookAndFeel (1), 1, 0);
    surface->setBounds (getLocalBounds());
    // Assigned before build(), so that a synchronisation during building already finds its
    // handler.
    surface->onSynchronised = [this] { surfaceSynchronised(); };
    surface->build();
    updateTitleRowVisibility();
}

LoudnessGui::~LoudnessGui()
{
    // Has to happen while the surface, and with it the buttons, still exists.
    for (auto* b : slotButtons)
        b->removeListener (this);
    // The title row's borrowed controls go back to the surface that owns them, then the surface goes.
    for (juce::Component* c : { (juce::Component*) miniModeButton,
                                (juce::Component*) darkModeButton,
                                (juce::Component*) slotButtons[0],
                                (juce::Component*) slotButtons[1],
                                (juce::Component*) slotButtons[2],
                                (juce::Component*) copyButton })
        if (c != nullptr)
            removeChildComponent (c);
    // The borrowed button pointers are no longer valid after this, so it stays the last step.
    surface.reset();
}

bool LoudnessGui::isVisualizationMaximized() const noexcept
{
    return surface != nullptr && surface->isFullSizeVisualization();
}

void LoudnessGui::applyLabelColours()
{
    if (manager == nullptr)
        return;
    sourceLabel.setColour (juce::Label::textColourId, manager->getColour (0));
    targetLabel.setColour (juce::Label::textColourId, manager->getColour (2));
    outputLabel.setColour (juce::Label::textColourId, manager->getColour (3));
}

// Every command other than COMMAND_SETTINGS_CHANGED is passed on as 0. The title row is then
// updated directly, whether or not the surface reports a synchronisation.
void LoudnessGui::handleCommandMessage (int commandId)
{
    if (surface != nullptr)
        surface->handleCommandMessage (commandId == LoudnessEditorSet::COMMAND_SETTINGS_CHANGED ? 1 : 0);
    surfaceSynchronised();
}

void LoudnessGui::surfaceSynchronised()
{
    applyLabelColours();
    updateTitleRowVisibility();
}

void LoudnessGui::resized()
{
    if (surface != nullptr)
        surface->setBounds (getLocalBounds());
    updateTitleRowVisibility();
    titleRow.layout();
}

// With slot C the copy button keeps its last text and is only disabled, as there is no counterpart
// to copy to.
void LoudnessGui::updateABButtons()
{
    const int active = processor.getActiveState();
    if (active == LoudnessABSlots::SLOT_A)
        copyButton->setButtonText (copyForwardText);
    else if (active == LoudnessABSlots::SLOT_B)
        copyButton->setButtonText (copyBackwardText);
    copyButton->setEnabled (active != LoudnessABSlots::SLOT_C);
}

void LoudnessGui::updateTitleRowVisibility()
{
    const bool visible =
        ! processor.getParams().getBool (PARAM_BOOL_MINI_MODE) && ! isVisualizationMaximized();
    titleRow.setButtonsVisible (visible);
}

// The processor has already changed, so the buttons follow silently; a notification would treat
// this as a user's click.
void LoudnessGui::refreshABSlots()
{
    const int active = processor.getActiveState();
    for (size_t i = 0; i < slotButtons.size(); ++i)
        slotButtons[i]->setToggleState ((int) i == active, juce::dontSendNotification);
    updateABButtons();
    if (surface != nullptr)
        surface->resetSubTabs();
}

void LoudnessGui::buttonStateChanged (juce::Button*)
{
    // The first slot whose button is on, A to C.
    int chosen = -1;
    for (size_t i = 0; i < slotButtons.size() && chosen < 0; ++i)
        if (slotButtons[i]->getToggleState())
            chosen = (int) i;
    // JUCE also reports hovering and pressing here, and during a change of slot there can be a
    // moment with no button on. Both cases end here, so the processor switches only for a really
    // different slot.
    if (chosen < 0 || chosen == processor.getActiveState())
        return;
    processor.switchSlot (chosen);
    updateABButtons();
}

void LoudnessGui::copySlot()
{
    const int active = processor.getActiveState();
    if (active == LoudnessABSlots::SLOT_C)
        return;
    // The copy comes before the click, which JUCE delivers later as a message. With B active (1),
    // button 0 is clicked, buttonStateChanged finds 0 instead of 1 and switches to A.
    processor.copySlot();
    // The other slot becomes active through its button, so the parameters stay as they are.
    slotButtons[active == LoudnessABSlots::SLOT_A ? 1 : 0]->triggerClick();
}
