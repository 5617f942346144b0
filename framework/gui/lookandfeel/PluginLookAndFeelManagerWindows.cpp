// Applying the slots' look-and-feels to components, themed alert windows and the panel background.
// Everything here runs on the message thread.

#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginStyleFlags.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The slot a component was last given, kept in the component's own properties, so that
// refreshLookAndFeel and getLookAndFeelKey can find it later without the caller naming it.
const juce::Identifier lookAndFeelKeyProperty { "lookAndFeelKey" };
// The look-and-feel's changeCounter at the time the component last took its colours. A different
// value now means that the component still shows old ones.
const juce::Identifier changeCounterProperty { "lookAndFeelChangeCounter" };
// refreshLookAndFeel assumes this slot for a component that has none recorded.
constexpr int defaultSlot = 1;
// The top band of a panel fades out over at most this many pixels.
constexpr int panelBandPixels = 66;
// Width of the accent bar down a panel's left edge; the line under the top band starts to its
// right.
constexpr int panelBarPixels = 3;

/** An alert's text editors take the text colour; its buttons are marked "themed", so that dark themes
    draw them in the look-and-feel's own style (JUCE's default button would be drawn in the dark
    control colour, which equals the background, and vanish). */
void refreshAlertChildren (juce::Component& component)
{
    // Other components fall through untouched, so the callers can pass in whatever component they
    // have just themed.
    if (auto* alert = dynamic_cast<juce::AlertWindow*> (&component))
        for (auto* child : alert->getChildren())
        {
            // Recurses into the child, so an editor nested inside a custom component is recoloured
            // too. The "themed" mark below goes to direct children only.
            PluginLookAndFeelManager::refreshTextEditorColours (child);
            if (dynamic_cast<juce::Button*> (child) != nullptr)
                child->getProperties().set (PluginStyleFlags::themed, true);
        }
}
} // namespace

// Builds the slot's look-and-feel on first request and returns the same object from then on. The
// manager keeps ownership. A slot outside 0 to numColourSlots - 1 gives nullptr, which callers
// must expect.
PluginLookAndFeel* PluginLookAndFeelManager::getLookAndFeel (int slot)
{
    if (slot < 0 || slot >= numColourSlots)
        return nullptr;
    auto& entry = lookAndFeels[(size_t) slot];
    if (entry == nullptr)
    {
        // The entry is stored before its colours are computed, so a call back into getLookAndFeel
        // for this slot would find it instead of building a second one.
        entry = std::make_unique<PluginLookAndFeel> (*this, slot);
        entry->updateColours();
    }
    return entry.get();
}

// Recomputes the colours in place instead of replacing the object, because components hold
// pointers to it. They take the new colours once refreshLookAndFeel finds their stored counter out
// of date.
void PluginLookAndFeelManager::recreateLookAndFeel (int slot)
{
    if (auto* lookAndFeel = getLookAndFeel (slot))
        lookAndFeel->updateColours();
}

// Puts a component on a slot's look-and-feel, or tells it that the colours of the one it already
// uses have changed. With a stored counter of 3, a call with 4 notifies the component and stores
// 4; a second call with 4 notifies nobody.
void PluginLookAndFeelManager::applyLookAndFeel (juce::Component* component,
                                                 PluginLookAndFeel* lookAndFeel,
                                                 int slot,
                                                 int changeCounter)
{
    if (component == nullptr)
        return;
    auto& properties = component->getProperties();
    // getLookAndFeel also returns one inherited from a parent, so a component that merely inherits
    // this look-and-feel takes this branch and gets no slot recorded here.
    if (lookAndFeel != nullptr && &component->getLookAndFeel() == lookAndFeel)
    {
        if ((int) properties.getWithDefault (changeCounterProperty, 0) != changeCounter)
        {
            properties.set (changeCounterProperty, changeCounter);
            // Only the component itself: its children keep their own counters.
            component->lookAndFeelChanged();
        }
    }
    else
    {
        // Both properties are written before setLookAndFeel, which calls the component's change
        // handlers at once; a handler that reads them must find the new values.
        properties.set (lookAndFeelKeyProperty, slot);
        properties.set (changeCounterProperty, changeCounter);
        component->setLookAndFeel (lookAndFeel);
    }
    // Runs even when nothing changed above, since an alert may have gained buttons or editors
    // after an earlier call.
    refreshAlertChildren (*component);
}

// Brings a component up to date with its recorded slot. Unlike applyLookAndFeel, it passes a
// colour change on to the children as well.
void PluginLookAndFeelManager::refreshLookAndFeel (juce::Component* component)
{
    if (component == nullptr)
        return;
    auto& properties = component->getProperties();
    const int slot = properties.getWithDefault (lookAndFeelKeyProperty, defaultSlot);
    // Null for a slot out of range; the counter is then 0 and setLookAndFeel (nullptr) lets the
    // component inherit from its parent.
    auto* lookAndFeel = getLookAndFeel (slot);
    const int counter = lookAndFeel != nullptr ? lookAndFeel->changeCounter : 0;
    const bool inPlace = lookAndFeel != nullptr && &component->getLookAndFeel() == lookAndFeel;
    // Layout passes refresh every themed component: one that already shows the current colours of
    // its look-and-feel is left alone (no repaint of its tree, no recolouring of its text).
    if (inPlace && properties.contains (lookAndFeelKeyProperty) &&
        (int) properties.getWithDefault (changeCounterProperty, 0) == counter)
        return;
    properties.set (lookAndFeelKeyProperty, slot);
    // Stored before the change is sent: a handler that calls refreshLookAndFeel on this component
    // again then returns early instead of recursing without end.
    properties.set (changeCounterProperty, counter);
    // setLookAndFeel does nothing when given the pointer it already holds, so a colour change in
    // place has to be sent explicitly.
    if (inPlace)
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel (lookAndFeel);
    refreshAlertChildren (*component);
}

// Returns the fallback both for a null component and for one that has no slot recorded.
int PluginLookAndFeelManager::getLookAndFeelKey (juce::Component* component, int fallback)
{
    if (component == nullptr)
        return fallback;
    const auto* value = component->getProperties().getVarPointer (lookAndFeelKeyProperty);
    return value != nullptr ? (int) *value : fallback;
}

// Walks the whole tree below the component, itself included.
void PluginLookAndFeelManager::refreshTextEditorColours (juce::Component* component)
{
    if (component == nullptr)
        return;
    // A TextEditor stores a colour with each stretch of text, so existing text does not follow a
    // theme change by itself. The last argument keeps the colour from being set on the editor as
    // its own, which would override later themes.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId, false), false);
    for (auto* child : component->getChildren())
        refreshTextEditorColours (child);
}

// The menu only refers to the look-and-feel; ownership stays with the caller's side.
void PluginLookAndFeelManager::applyLookAndFeelToWindow (juce::PopupMenu* menu,
                                                         juce::LookAndFeel& lookAndFeel)
{
    if (menu != nullptr)
        menu->setLookAndFeel (&lookAndFeel);
}

//==============================================================================
std::unique_ptr<juce::AlertWindow> PluginLookAndFeelManager::createAlertWindow (int slot,
                                                                                juce::MessageBoxIconType icon,
                                                                                const juce::String& title,
                                                                                const juce::String& message,
                                                                                const juce::String& button1,
                                                                                const juce::String& button2,
                                                                                juce::Component* associated)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, icon, associated);
    auto* lookAndFeel = getLookAndFeel (slot);
    // Done before the buttons are added, because AlertWindow asks its look-and-feel for their
    // sizes.
    applyLookAndFeel (
        window.get(), lookAndFeel, slot, lookAndFeel != nullptr ? lookAndFeel->changeCounter : 0);
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);
    // With two buttons, button1 or Return gives 1 and button2 or Escape gives 0. showOkCancelBox
    // and showAlertAsync rely on this by testing for a result other than 0.
    if (button2.isNotEmpty())
    {
        window->addButton (button1, 1, returnKey);
        window->addButton (button2, 0, escapeKey);
    }
    else
    {
        // A single button answers both keys and gives 0, so it can't be told from a cancel.
        window->addButton (button1, 0, returnKey, escapeKey);
    }
    // The call inside applyLookAndFeel ran while the window had no buttons yet; this one marks
    // them.
    refreshAlertChildren (*window);
    return window;
}

bool PluginLookAndFeelManager::areModalLoopsAllowed() noexcept
{
    // Inside a host the editor can be closed (and deleted) while a nested loop runs under it.
    const auto wrapper = juce::PluginHostType::getPluginLoadedAs();
    // Undefined is what JUCE reports when no plug-in wrapper has set a type, as in an ordinary
    // application.
    return wrapper == juce::AudioProcessor::wrapperType_Undefined ||
           wrapper == juce::AudioProcessor::wrapperType_Standalone;
}

// Returns after the box is dismissed where modal loops are allowed, but at once inside a host, so
// callers can't take a return to mean that the message was read.
void PluginLookAndFeelManager::showMessageBox (int slot,
                                               juce::MessageBoxIconType icon,
                                               const juce::String& title,
                                               const juce::String& message,
                                               const juce::String& button,
                                               juce::Component* associated)
{
    if (! areModalLoopsAllowed())
    {
        showMessageBoxAsync (slot, icon, title, message, button, associated);
        return;
    }
    auto window = createAlertWindow (slot, icon, title, message, button, {}, associated);
    window->runModalLoop();
}

void PluginLookAndFeelManager::showMessageBoxAsync (int slot,
                                                    juce::MessageBoxIconType icon,
                                                    const juce::String& title,
                                                    const juce::String& message,
                                                    const juce::String& button,
                                                    juce::Component* associated)
{
    auto window = createAlertWindow (slot, icon, title, message, button, {}, associated);
    // The last argument makes JUCE delete the window when it is dismissed, hence the release of
    // ownership.
    window.release()->enterModalState (true, nullptr, true);
}

// True for button1, false for button2 or Escape. Where modal loops are not allowed it returns
// false before the user has answered, and the empty callback drops the later answer.
bool PluginLookAndFeelManager::showOkCancelBox (int slot,
                                                juce::MessageBoxIconType icon,
                                                const juce::String& title,
                                                const juce::String& message,
                                                const juce::String& button1,
                                                const juce::String& button2,
                                                juce::Component* associated)
{
    if (! areModalLoopsAllowed())
    {
        // A blocking question cannot be asked here; an editor asks with showAlertAsync.
        jassertfalse;
        showAlertAsync (slot, icon, title, message, button1, button2, associated, {});
        return false;
    }
    auto window = createAlertWindow (slot, icon, title, message, button1, button2, associated);
    return window->runModalLoop() != 0;
}

void PluginLookAndFeelManager::showAlertAsync (int slot,
                                               juce::MessageBoxIconType icon,
                                               const juce::String& title,
                                               const juce::String& message,
                                               const juce::String& button1,
                                               const juce::String& button2,
                                               juce::Component* associated,
                                               std::function<void()> onButton1)
{
    auto window = createAlertWindow (slot, icon, title, message, button1, button2, associated);
    // The safe pointer turns null when the component is deleted while the alert is open, and
    // onButton1 is then skipped. A null associated component has the same effect, so a caller that
    // needs the callback must pass one.
    auto callback = [target = juce::Component::SafePointer<juce::Component> (associated),
                     onButton1 = std::move (onButton1)] (int result) {
        if (result != 0 && target != nullptr && onButton1)
            onButton1();
    };
    window.release()->enterModalState (
        true, juce::ModalCallbackFunction::create (std::move (callback)), true);
}

//==============================================================================
void PluginLookAndFeelManager::drawPanelBackground (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // A panel 200 pixels high gets a band of 66 with its line in row 65; one 40 high gets a band
    // of 40 with the line in its last row.
    const int band = juce::jmin (h, panelBandPixels);
    const auto accent = getColour (0);
    g.setColour (getBackgroundColour());
    g.fillRect (area);
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.085f),
                                             (float) x,
                                             (float) y,
                                             accent.withAlpha (0.012f),
                                             (float) x,
                                             (float) (y + band),
                                             false));
    g.fillRect (x, y, w, band);
    g.setColour (accent.withAlpha (0.22f));
    // Starts beside the bar, because both are translucent and would blend where they overlap. The
    // limit of 0 covers panels narrower than the bar.
    g.fillRect (x + panelBarPixels, y + band - 1, juce::jmax (0, w - panelBarPixels), 1);
    g.setColour (accent.withAlpha (0.72f));
    g.fillRect (x, y, panelBarPixels, h);
}
