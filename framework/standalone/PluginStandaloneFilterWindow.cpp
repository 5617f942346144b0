/*
 * Runs a plug-in inside a desktop window: a holder owns the processor and the audio side, a
 * private content component owns the editor, and the window ties the two together. The content
 * refers to the holder and its editor to the processor, so teardown goes in one order: stop the
 * player, remove the content, then delete the plug-in or the holder. Size flows from the editor
 * through the content to the window, and back down when a resizable window is dragged. The
 * settings behind the holder are shared by the window position, the last state file and the stored
 * plug-in state.
 */
#include "framework/standalone/PluginStandaloneFilterWindow.h"

#include "framework/standalone/PluginStateFiles.h"

namespace
{
constexpr int optionsButtonX = 8;
constexpr int optionsButtonY = 6;
constexpr int optionsButtonWidth = 60;
constexpr int hostSampleRate = 44100;
constexpr int hostBlockSize = 512;
constexpr const char* lastStateFileKey = "lastStateFile";

// Pixels shared by two rectangles, 0 when they do not meet. One factor is widened before the
// multiplication so that the product is computed in 64 bits.
juce::int64 overlapArea (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const auto common = a.getIntersection (b);
    return static_cast<juce::int64> (common.getWidth()) * common.getHeight();
}
} // namespace

//==============================================================================
PluginStandalonePluginHolder::PluginStandalonePluginHolder (juce::PropertySet* settings)
    : juce::StandalonePluginHolder (settings, false, {}, nullptr, {}, false)
{}

PluginStandalonePluginHolder::~PluginStandalonePluginHolder()
{
    // JUCE's holder then stores "audioSetup" and "shouldMuteInput" as it shuts the devices down.
    pendingState.reset();
    hasPendingState = false;
}

// Serves re-creations: a virtual call made while JUCE's base constructor runs cannot reach this
// override. When creation yields no plug-in, the pending state is kept for a later attempt.
void PluginStandalonePluginHolder::createPlugin()
{
    // Set before the plug-in is constructed, so that a constructor asking which wrapper it runs in
    // already gets the standalone answer.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    processor = createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
    if (processor == nullptr)
        return;
    // The extra buses go first, so the rate, the block size and the state all meet the final bus
    // layout.
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (hostSampleRate, hostBlockSize);
    // Feedback needs both a way in and a way out: an instrument without inputs never raises the
    // mute notice.
    processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;

    // The state is applied once and then dropped, so the next re-creation starts from defaults
    // unless a caller sets it again.
    if (hasPendingState)
    {
        processor->setStateInformation (pendingState.getData(), static_cast<int> (pendingState.getSize()));
        pendingState.reset();
        hasPendingState = false;
    }
}

//==============================================================================
/** The editor (or JUCE's parameter editor when the plug-in has none), with the feedback notice
    above it while the input is muted; the window takes the content's size. */
class PluginStandaloneFilterWindow::Content : public juce::Component,
                                              private juce::ComponentListener,
                                              private juce::Value::Listener
{
public:
    static constexpr int notificationHeight = 30;

    // Needs a holder whose processor exists; updateContent checks this before constructing. The
    // holder must outlive this component.
    Content (PluginStandalonePluginHolder& holderToUse) : holder (holderToUse)
    {
        auto& processor = *holder.processor;
        // This component takes ownership of the editor in both cases. createEditorIfNeeded can
        // still return null, which is why later uses of the editor are guarded.
        editor.reset (processor.hasEditor() ? processor.createEditorIfNeeded()
                                            : new juce::GenericAudioProcessorEditor (processor));
        notice.setText (TRANS ("Audio input is muted to avoid feedback loop"), juce::dontSendNotification);
        notice.setColour (juce::Label::textColourId, juce::Colours::black);
        settingsButton.onClick = [this] { holder.showAudioSettingsDialog(); };
        addChildComponent (notice);
        addChildComponent (settingsButton);

        // Refers to the holder's own mute value, so a change made in the audio settings dialog
        // arrives in valueChanged. Adding a listener reports nothing by itself, hence the explicit
        // first reading below.
        muted.referTo (holder.getMuteInputValue());
        muted.addListener (this);
        showNotice = holder.getProcessorHasPotentialFeedbackLoop() && static_cast<bool> (muted.getValue());
        notice.setVisible (showNotice);
        settingsButton.setVisible (showNotice);

        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
        }
        fitToEditor();
    }

    ~Content() override
    {
        muted.removeListener (this);
        // The processor keeps a pointer to its active editor and must be told before the editor is
        // deleted. Otherwise it would hand out a dangling editor the next time one is asked for.
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            if (holder.processor != nullptr)
                holder.processor->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
    }

    [[nodiscard]] juce::Component* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override
    {
        if (showNotice)
        {
            auto area = getLocalBounds().removeFromTop (notificationHeight);
            g.setColour (juce::Colours::lightgoldenrodyellow);
            g.fillRect (area);
            g.setColour (juce::Colours::darkgoldenrod);
            g.fillRect (area.removeFromBottom (1));
        }
    }

    void resized() override
    {
        auto area = getLocalBounds();
        if (showNotice)
        {
            // The 30 pixel strip shrinks to a 20 pixel row. At a width of 600 the button takes x
            // 525 to 595 and the notice the 520 pixels from x 5.
            auto top = area.removeFromTop (notificationHeight).reduced (5);
            settingsButton.setBounds (top.removeFromRight (70));
            notice.setBounds (top);
        }
        if (editor == nullptr)
            return;
        // A resizable editor follows the window; a fixed one keeps its size (the window fits it).
        if (editor->isResizable())
            editor->setBounds (area);
        else
            editor->setTopLeftPosition (area.getTopLeft());
    }

private:
    // Derives the content size from the editor: a 600 by 400 editor gives 600 by 430 with the
    // notice and 600 by 400 without. The window follows because the content was set to resize it.
    void fitToEditor()
    {
        const int extra = showNotice ? notificationHeight : 0;
        if (editor != nullptr)
            setSize (editor->getWidth(), editor->getHeight() + extra);
        else
            setSize (400, 300 + extra);
    }

    // Handles an editor that changes its own size. The chain ends by itself: the content takes the
    // new size, resized gives the editor the bounds it already has, and unchanged bounds send no
    // further callback.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            fitToEditor();
    }

    void valueChanged (juce::Value&) override
    {
        showNotice = holder.getProcessorHasPotentialFeedbackLoop() && static_cast<bool> (muted.getValue());
        notice.setVisible (showNotice);
        settingsButton.setVisible (showNotice);
        // Fitting must come before the layout. If a 400 pixel high resizable editor were laid out
        // first when the notice appears, it would shrink to 370 and the window would not grow. The
        // explicit resized call covers the case where the size stays the same, for which JUCE
        // makes no such call.
        fitToEditor();
        resized();
    }

    PluginStandalonePluginHolder& holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Label notice;
    juce::TextButton settingsButton { TRANS ("Settings...") };
    juce::Value muted;
    bool showNotice = false;
};

//==============================================================================
PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (
    const juce::String& title,
    juce::Colour backgroundColour,
    std::unique_ptr<PluginStandalonePluginHolder> holderToUse,
    std::function<void()> onResetToUse,
    std::function<void()> onCloseToUse)
    : juce::DocumentWindow (
          title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      holder (std::move (holderToUse)),
      onReset (std::move (onResetToUse)),
      onClose (std::move (onCloseToUse))
{
    jassert (holder != nullptr);
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                                false);
    // The title bar has to be drawn by JUCE, since the Options button is a child component placed
    // over it.
    setUsingNativeTitleBar (false);

    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    // The qualified call is deliberate: ResizableWindow warns in debug builds about children added
    // directly instead of through the content component.
    juce::Component::addAndMakeVisible (optionsButton);

    updateContent();
    // Before the placement: the resize border changes the window's outer size.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getEditor()))
        setResizable (editor->isResizable(), false);

    // placeWindow treats the first area as the primary display, so that one is added ahead of the
    // others.
    std::vector<juce::Rectangle<int>> areas;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (const auto* primary = displays.getPrimaryDisplay())
        areas.push_back (primary->userArea);
    for (const auto& display : displays.displays)
        if (! display.isMain)
            areas.push_back (display.userArea);

    const auto position =
        placeWindow (readSavedPosition (holder->settings.get()), { getWidth(), getHeight() }, areas);
    setBounds (getBounds().withPosition (position));
}

// The content is cleared by hand because the holder is a member of this class and would be
// destroyed before the base class deletes its content, leaving the editor with a dead processor.
PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow()
{
    if (auto* settings = holder->settings.get())
    {
        settings->setValue (windowXKey, getX());
        settings->setValue (windowYKey, getY());
    }
    holder->stopPlaying();
    clearContentComponent();
    holder = nullptr;
}

juce::Point<int>
PluginStandaloneFilterWindow::placeWindow (std::optional<juce::Point<int>> saved,
                                           juce::Point<int> size,
                                           const std::vector<juce::Rectangle<int>>& userAreas)
{
    if (userAreas.empty())
        return {};

    // Centres by halves: a 600 by 400 window in an area of 1920 by 1040 at the origin opens at
    // (660, 320).
    const auto centredIn = [&size] (juce::Rectangle<int> area) {
        return juce::Point<int> (area.getCentreX() - size.x / 2, area.getCentreY() - size.y / 2);
    };
    if (! saved.has_value())
        return centredIn (userAreas.front());

    const juce::Rectangle<int> wanted (saved->x, saved->y, size.x, size.y);
    const juce::Rectangle<int>* best = nullptr;
    juce::int64 bestOverlap = 0;
    // The strict comparison gives a tie to the earlier area, so the primary display wins it, and
    // an overlap of 0 never counts. With displays meeting at x 1920, a 600 by 400 window saved at
    // (1700, 100) covers 220 columns of the first and 380 of the second, so the second is chosen.
    for (const auto& area : userAreas)
        if (const auto overlap = overlapArea (wanted, area); overlap > bestOverlap)
        {
            best = &area;
            bestOverlap = overlap;
        }
    // A position on no display (a monitor that is no longer there, or values edited by hand) would
    // only be pulled to a corner: the window opens centred instead.
    if (best == nullptr)
        return centredIn (userAreas.front());

    // In a 1920 by 1040 area at the origin, a 600 by 400 window saved at (1500, 900) moves to
    // (1320, 640). For a window larger than the area, the inner maximum keeps the upper limit from
    // falling below the lower one, so it aligns to the left or top edge.
    const auto x =
        juce::jlimit (best->getX(), juce::jmax (best->getX(), best->getRight() - size.x), saved->x);
    const auto y =
        juce::jlimit (best->getY(), juce::jmax (best->getY(), best->getBottom() - size.y), saved->y);
    return { x, y };
}

std::optional<juce::Point<int>> PluginStandaloneFilterWindow::readSavedPosition (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return std::nullopt;
    // Other negative values are valid, as a display left of or above the primary one has negative
    // coordinates.
    const auto x = settings->getIntValue (windowXKey, noSavedPosition);
    const auto y = settings->getIntValue (windowYKey, noSavedPosition);
    if (x == noSavedPosition || y == noSavedPosition)
        return std::nullopt;
    return juce::Point<int> (x, y);
}

juce::AudioProcessor* PluginStandaloneFilterWindow::getAudioProcessor() const noexcept
{
    return holder != nullptr ? holder->processor.get() : nullptr;
}

juce::Component* PluginStandaloneFilterWindow::getEditor() const noexcept
{
    if (auto* content = dynamic_cast<Content*> (getContentComponent()))
        return content->getEditor();
    return nullptr;
}

void PluginStandaloneFilterWindow::updateContent()
{
    if (holder->processor == nullptr)
        return;
    // The new content is built before setContentOwned could delete an old one, and
    // createEditorIfNeeded returns an editor that is still active. Callers must therefore have
    // cleared the previous content. The last argument makes the window follow the content's size.
    setContentOwned (new Content (*holder), true);
}

// The processor itself stays alive, so its state can still be read afterwards. resetToDefaultState
// repeats both steps without effect.
void PluginStandaloneFilterWindow::detachContent()
{
    holder->stopPlaying();
    clearContentComponent();
}

void PluginStandaloneFilterWindow::resetToDefaultState()
{
    holder->stopPlaying();
    clearContentComponent();
    holder->deletePlugin();
    // createPlugin takes its state from the pending block only, so removing this key affects what
    // a later holder restores, not the instance created below.
    if (auto* settings = holder->settings.get())
        settings->removeValue (filterStateKey);
    holder->createPlugin();
    updateContent();
    holder->startPlaying();
}

// The destructor later stores wherever the window then is, so the keys come back when the window
// is deleted.
void PluginStandaloneFilterWindow::forgetPositionAndCentre()
{
    if (auto* settings = holder->settings.get())
    {
        settings->removeValue (windowXKey);
        settings->removeValue (windowYKey);
    }
    centreWithSize (getWidth(), getHeight());
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    onClose();
}

void PluginStandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    layoutOptionsButton();
}

// The height follows the title bar: a bar of 26 pixels gives a button of 18. Raising it without
// taking focus keeps it above siblings added later, such as the content.
void PluginStandaloneFilterWindow::layoutOptionsButton()
{
    optionsButton.setBounds (optionsButtonX, optionsButtonY, optionsButtonWidth, getTitleBarHeight() - 8);
    optionsButton.toFront (false);
}

//==============================================================================
void PluginStandaloneFilterWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS ("Reset to defaults..."));

    // The menu returns at once and its callback may run after the window is gone; the safe pointer
    // then reads null. A dismissed menu reports 0, which is why the item ids start at 1.
    juce::Component::SafePointer<PluginStandaloneFilterWindow> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton), [safe] (int result) {
        if (safe != nullptr)
            safe->handleMenuResult (result);
    });
}

void PluginStandaloneFilterWindow::handleMenuResult (int result)
{
    juce::Component::SafePointer<PluginStandaloneFilterWindow> safe (this);
    switch (result)
    {
        case audioSettingsItem:
            holder->showAudioSettingsDialog();
            break;
        case saveStateItem:
            // The chooser is a member because it must stay alive until its callback has run. A
            // cancelled chooser yields a default File, which the callbacks skip.
            chooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), getLastStateFile());
            chooser->launchAsync (juce::FileBrowserComponent::saveMode |
                                      juce::FileBrowserComponent::canSelectFiles |
                                      juce::FileBrowserComponent::warnAboutOverwriting,
                                  [safe] (const juce::FileChooser& fc) {
                                      if (safe != nullptr && fc.getResult() != juce::File())
                                          safe->saveStateFile (fc.getResult());
                                  });
            break;
        case loadStateItem:
            chooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), getLastStateFile());
            chooser->launchAsync (juce::FileBrowserComponent::openMode |
                                      juce::FileBrowserComponent::canSelectFiles,
                                  [safe] (const juce::FileChooser& fc) {
                                      if (safe != nullptr && fc.getResult() != juce::File())
                                          safe->loadStateFile (fc.getResult());
                                  });
            break;
        case resetItem:
            if (onReset)
                onReset();
            break;
        default:
            break;
    }
}

void PluginStandaloneFilterWindow::saveStateFile (const juce::File& file)
{
    // Remembered before the attempt, so the next chooser opens at this file even when saving
    // fails.
    setLastStateFile (file);
    // The option functions return an error text ending in a line feed, or an empty one on success,
    // so each attempt also clears the previous error.
    lastStateFileError = saveStatePresetOption (getAudioProcessor(), file.getFullPathName()).trimEnd();
    if (lastStateFileError.isNotEmpty())
        showStateFileError (TRANS ("Error whilst saving"), lastStateFileError);
}

void PluginStandaloneFilterWindow::loadStateFile (const juce::File& file)
{
    setLastStateFile (file);
    // The same checks as "--loadPreset": a bounded read of the framing and the plug-in kind, so a
    // broken or foreign file never reaches the plug-in.
    lastStateFileError =
        loadStatePresetOption (getAudioProcessor(), file.getFullPathName(), stateLimits).trimEnd();
    if (lastStateFileError.isNotEmpty())
        showStateFileError (TRANS ("Error whilst loading"), lastStateFileError);
}

void PluginStandaloneFilterWindow::showStateFileError (const juce::String& title, const juce::String& error)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, error, {}, this);
}

juce::File PluginStandaloneFilterWindow::getLastStateFile() const
{
    // An absent, empty or relative value falls back to the documents folder, as juce::File expects
    // an absolute path.
    if (auto* settings = holder->settings.get())
        if (const auto path = settings->getValue (lastStateFileKey); juce::File::isAbsolutePath (path))
            return juce::File (path);
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void PluginStandaloneFilterWindow::setLastStateFile (const juce::File& file)
{
    if (auto* settings = holder->settings.get())
        settings->setValue (lastStateFileKey, file.getFullPathName());
}
