/*
 * Derives one block of interface pointers from an engine, a processor, an audio file and an
 * editor, and pushes it into observers. Broadcast and attachment use the same bracket:
 * interfacesChanging while the observer still holds its old pointers, the assignment, then
 * interfacesChanged with the new ones. The stored block is a snapshot, so a later change in the
 * engine's own block is not seen here until setInterfaces runs again.
 */
#include "loudness/processor/LoudnessInterfaceManager.h"

LoudnessInterfaceManager::LoudnessInterfaceManager (LoudnessGlobals* engine,
                                                    LoudnessAudioProcessor* processor,
                                                    LoudnessAudioFile* audioFile,
                                                    LoudnessAudioProcessorEditor* editor)
{
    // A derived class is not built yet: its getEditorParts cannot be asked.
    interfaces = derivePointers (engine, processor, audioFile, editor, false);
    // The qualified name spells out that this class's version runs: during construction no
    // override of a derived class could be reached.
    LoudnessInterfaceManager::interfacesChanged();
}

LoudnessInterfaceManager::~LoudnessInterfaceManager() = default;

LoudnessInterfacePointers LoudnessInterfaceManager::derivePointers (LoudnessGlobals* engine,
                                                                    LoudnessAudioProcessor* processor,
                                                                    LoudnessAudioFile* audioFile,
                                                                    LoudnessAudioProcessorEditor* editor,
                                                                    bool readEditorParts)
{
    LoudnessInterfacePointers block;
    if (engine != nullptr)
    {
        const auto& own = engine->interfaces;
        block.engine = own.engine;
        block.lookAndFeelManager = own.lookAndFeelManager;
        block.engineParams = own.engineParams;
    }
    block.processor = processor;
    block.audioFile = audioFile;
    block.editor = editor;
    // With the flag off, the editor still lands in the block while its three gui pointers keep
    // their defaults.
    if (editor != nullptr && readEditorParts)
    {
        const auto parts = getEditorParts (editor);
        block.guiStandard = parts.guiStandard;
        block.guiComponents = parts.guiComponents;
        block.guiRanges = parts.guiRanges;
    }
    return block;
}

void LoudnessInterfaceManager::setInterfaces (LoudnessGlobals* engine,
                                              LoudnessAudioProcessor* processor,
                                              LoudnessAudioFile* audioFile,
                                              LoudnessAudioProcessorEditor* editor)
{
    interfacesChanging();
    interfaces = derivePointers (engine, processor, audioFile, editor, true);
    // A virtual call: an override that does not pass on to this class's version leaves the
    // observers with the old block.
    interfacesChanged();
}

void LoudnessInterfaceManager::interfacesChanged()
{
    observers.call ([this] (LoudnessInterfaceObserver& observer) {
        observer.interfacesChanging();
        observer.interfaces = interfaces;
        observer.interfacesChanged();
    });
}

void LoudnessInterfaceManager::addObserver (LoudnessInterfaceObserver* observer)
{
    if (observer == nullptr)
        return;

    observer->interfacesChanging();
    observer->interfaces = interfaces;
    observer->interfacesChanged();
    observers.add (observer);
    observer->managerAttached (this);
    observerAdded (observer);
}

void LoudnessInterfaceManager::removeObserver (LoudnessInterfaceObserver* observer)
{
    if (observer == nullptr)
        return;

    // Runs while the observer is still listed and holds its pointers, so an override can use them
    // to undo registrations.
    observerRemoved (observer);
    observer->managerDetached (this);
    observers.remove (observer);
}
