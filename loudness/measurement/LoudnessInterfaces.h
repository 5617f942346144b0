#pragma once

/** Interface-pointer holders: how the parts of the product reach the engine, the processor, the
    audio-file object and the editor without owning them.

    The engine, the processor, the audio-file object and the editor are created at different times and
    the editor can close and reopen while the engine lives on. A part that needs them derives from
    `LoudnessInterfaces` and is handed a fresh set of pointers whenever the set changes (the manager,
    `LoudnessInterfaceManager`, lives with the processor). The holders only name the classes, so this
    header sits in the lowest product layer and every layer can derive from it; a part below the engine
    reaches the engine's parameters through `engineParams`, never through the incomplete `Loudness`.

    Threads: pointers change on the message thread (or in the processor's constructor); observers read
    them on the threads their own notes give.
*/

class Loudness;
class LoudnessParams;
class LoudnessAudioProcessor;
class LoudnessAudioFile;
class LoudnessAudioProcessorEditor;
class LoudnessGuiStandard;
class LoudnessGuiComponents;
class LoudnessGuiRanges;
class LoudnessInterfaceManager;
class PluginLookAndFeelManager;

/** The eight non-owning pointers a manager hands to its observers, copied as one block, plus the
    engine's parameter view (the same object as `engine`, typed for the layers below the engine). */
struct LoudnessInterfacePointers
{
    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;
    LoudnessAudioProcessor* processor = nullptr;
    LoudnessAudioFile* audioFile = nullptr;
    LoudnessAudioProcessorEditor* editor = nullptr;
    LoudnessGuiStandard* guiStandard = nullptr;
    LoudnessGuiComponents* guiComponents = nullptr;
    LoudnessGuiRanges* guiRanges = nullptr;
    LoudnessParams* engineParams = nullptr;
};

/** The polymorphic base of every interface holder. The flags name which interfaces a holder receives
    from a manager (processor, audio file, editor, and state serialisation); only the instance
    <true, true, true, false> (observers and managers) holds the pointer block. */
template <bool WithProcessor, bool WithAudioFile, bool WithEditor, bool ForState>
class LoudnessInterfaces
{
public:
    virtual ~LoudnessInterfaces() = default;

    /** Before the held pointers are replaced. [message] */
    virtual void interfacesChanging() {}
    /** After they were replaced. [message] */
    virtual void interfacesChanged() {}
};

template <>
class LoudnessInterfaces<true, true, true, false>
{
public:
    virtual ~LoudnessInterfaces() = default;

    /** Before the held pointers are replaced. [message] */
    virtual void interfacesChanging() {}
    /** After they were replaced. [message] */
    virtual void interfacesChanged() {}

    /** The current pointers; a manager writes them between the two notifications. */
    LoudnessInterfacePointers interfaces;
};

/** A named part that a manager hands the pointer block to. */
class LoudnessInterfaceObserver : public LoudnessInterfaces<true, true, true, false>
{
public:
    /** `name` is kept by pointer (a literal, by convention the class name). */
    explicit LoudnessInterfaceObserver (const char* observerName) noexcept : name (observerName) {}

    /** The engine (and its parameter view) set, the other pointers null. */
    LoudnessInterfaceObserver (Loudness* engine,
                               LoudnessParams* engineParams,
                               const char* observerName) noexcept
        : name (observerName)
    {
        interfaces.engine = engine;
        interfaces.engineParams = engineParams;
    }

    /** Attached to a manager (its pointers were delivered just before). [message] */
    virtual void managerAttached (LoudnessInterfaceManager* manager) { (void) manager; }
    /** Being detached from a manager. [message] */
    virtual void managerDetached (LoudnessInterfaceManager* manager) { (void) manager; }

    const char* getName() const noexcept { return name; }

private:
    const char* name;
};
