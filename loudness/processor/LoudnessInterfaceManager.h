#pragma once

/** The interface hub: the current set of interface pointers and the observers it is pushed into.

    The engine, the processor, the audio-file object and the editor are created at different times and
    the editor can close and reopen while the engine lives on, so nothing in the user interface owns
    them. A manager holds the current block of pointers (LoudnessInterfacePointers) and a list of
    observers (LoudnessInterfaceObserver); whenever the set changes it hands every observer the whole
    block between interfacesChanging and interfacesChanged, and an observer attached later receives it
    at attachment. The editor is the main manager; the processor is one too and uses the two
    notifications to attach its own listeners to the engine.

    Deriving the block from the four given objects: the engine is given through its LoudnessGlobals
    base (every engine derives from it), whose own block already names the engine, its look-and-feel
    manager and its parameter view; the control page's three parts are read from the editor through
    getEditorParts, which the editor overrides. A null engine gives null pointers 1, 2 and the
    parameter view; a null editor null pointers 5 to 8.

    Threads: pointers change on the message thread (or in the processor's constructor). The observer
    list sits behind a reader-writer lock: a broadcast holds its read side while the observers'
    notifications run, so an observer must not attach or detach observers from interfacesChanging or
    interfacesChanged; attaching from managerAttached is fine (the lock is no longer held there). The
    manager never deletes an observer, and its destructor calls none: observers detach themselves
    before the manager goes away.
*/

#include "loudness/engine/LoudnessGlobals.h"
#include "loudness/engine/LoudnessListenerList.h"
#include "loudness/measurement/LoudnessInterfaces.h"

/** The control page's parts inside an editor (pointers 6 to 8 of the block). */
struct LoudnessEditorParts
{
    LoudnessGuiStandard* guiStandard = nullptr;
    LoudnessGuiComponents* guiComponents = nullptr;
    LoudnessGuiRanges* guiRanges = nullptr;
};

class LoudnessInterfaceManager : public LoudnessInterfaces<true, true, true, false>
{
public:
    /** A manager with an empty observer list and the block derived from the four objects (any may be
        null); ends with its own interfacesChanged, which reaches no observer yet. The editor's parts
        are read only once the manager is fully built (setInterfaces). [message] */
    explicit LoudnessInterfaceManager (LoudnessGlobals* engine = nullptr,
                                       LoudnessAudioProcessor* processor = nullptr,
                                       LoudnessAudioFile* audioFile = nullptr,
                                       LoudnessAudioProcessorEditor* editor = nullptr);

    /** Frees the list without calling any observer. */
    ~LoudnessInterfaceManager() override;

    LoudnessInterfaceManager (const LoudnessInterfaceManager&) = delete;
    LoudnessInterfaceManager& operator= (const LoudnessInterfaceManager&) = delete;

    /** After an observer was attached (its managerAttached has run). Empty by default. [message] */
    virtual void observerAdded (LoudnessInterfaceObserver* observer) { juce::ignoreUnused (observer); }
    /** Before an observer is detached. Empty by default; the processor unregisters the observer's
        engine listeners here. [message] */
    virtual void observerRemoved (LoudnessInterfaceObserver* observer) { juce::ignoreUnused (observer); }

    /** Calls this manager's interfacesChanging, stores the block derived from the four objects and
        calls its interfacesChanged (the broadcast). [message] */
    void setInterfaces (LoudnessGlobals* engine,
                        LoudnessAudioProcessor* processor,
                        LoudnessAudioFile* audioFile,
                        LoudnessAudioProcessorEditor* editor);

    /** The broadcast: under the list's read lock, each observer in attachment order receives
        interfacesChanging, the manager's whole block and interfacesChanged. [message] */
    void interfacesChanged() override;

    /** Attaches an observer: its interfacesChanging, the block, its interfacesChanged, then it is
        appended to the list (an observer may stand in it more than once), then its managerAttached
        with this manager, then observerAdded. Null is ignored. [message] */
    void addObserver (LoudnessInterfaceObserver* observer);

    /** Detaches an observer: observerRemoved, its managerDetached with this manager (also when it is
        not attached), then every entry of it leaves the list. Its pointers stay as they were. Null is
        ignored. [message] */
    void removeObserver (LoudnessInterfaceObserver* observer);

    /** Entries in the observer list (an observer attached twice counts twice). [any] */
    [[nodiscard]] int getNumObservers() { return observers.size(); }

protected:
    /** The control page's parts of an editor; none by default. The editor overrides this to read them
        from its content. Never called with a null editor. [message] */
    virtual LoudnessEditorParts getEditorParts (LoudnessAudioProcessorEditor* editor)
    {
        juce::ignoreUnused (editor);
        return {};
    }

private:
    LoudnessInterfacePointers derivePointers (LoudnessGlobals* engine,
                                              LoudnessAudioProcessor* processor,
                                              LoudnessAudioFile* audioFile,
                                              LoudnessAudioProcessorEditor* editor,
                                              bool readEditorParts);

    LoudnessListenerList<LoudnessInterfaceObserver> observers;
};
