// The interface hub: the order in which observers receive the pointer block on attach, broadcast and
// detach, double attachment, detaching an observer that is not attached, null engine and editor, the
// pointers derived from the engine's globals and the editor, and child observers attached from
// managerAttached.

#include "loudness/processor/LoudnessInterfaceManager.h"
#include "loudness/measurement/LoudnessParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Stand-ins for objects this layer cannot build: only their addresses are used, never dereferenced. */
template <typename T>
T* tag (int& storage)
{
    // The int is never read as a T; its address only serves as a non-null value that can be
    // compared. Two tags differ only if each gets an int of its own, and reading through one would
    // be undefined behaviour.
    return reinterpret_cast<T*> (&storage);
}

/** Records the calls it receives, and the pointers it holds when interfacesChanged arrives. */
class RecordingObserver : public LoudnessInterfaceObserver
{
public:
    RecordingObserver (const char* observerName, std::vector<std::string>& sharedLog)
        : LoudnessInterfaceObserver (observerName),
          log (sharedLog)
    {}

    // The block has not been replaced yet when this runs, so the copy taken here keeps the old
    // pointers, and the one taken in interfacesChanged keeps the new ones. Both are overwritten by
    // each broadcast, so a test sees only the last.
    void interfacesChanging() override
    {
        log.push_back (std::string (getName()) + ":changing");
        pointersAtChanging = interfaces;
    }
    void interfacesChanged() override
    {
        log.push_back (std::string (getName()) + ":changed");
        pointersAtChanged = interfaces;
    }
    void managerAttached (LoudnessInterfaceManager* manager) override
    {
        log.push_back (std::string (getName()) + ":attached");
        attachedTo = manager;
    }
    void managerDetached (LoudnessInterfaceManager* manager) override
    {
        log.push_back (std::string (getName()) + ":detached");
        detachedFrom = manager;
    }

    LoudnessInterfacePointers pointersAtChanging, pointersAtChanged;
    // Detaching does not reset this, so it tells which manager attached the observer last, not
    // whether it is still attached.
    LoudnessInterfaceManager* attachedTo = nullptr;
    LoudnessInterfaceManager* detachedFrom = nullptr;

private:
    // One vector is shared by reference between the observers and the manager, which makes the
    // order of calls across objects visible. It must be declared before them and outlive them.
    std::vector<std::string>& log;
};

/** A manager that records its own hooks and reads the editor's parts like the editor does. */
class RecordingManager : public LoudnessInterfaceManager
{
public:
    explicit RecordingManager (std::vector<std::string>& sharedLog) : log (sharedLog) {}

    void observerAdded (LoudnessInterfaceObserver* observer) override
    {
        log.push_back (std::string ("manager:added ") + observer->getName());
    }
    void observerRemoved (LoudnessInterfaceObserver* observer) override
    {
        log.push_back (std::string ("manager:removed ") + observer->getName());
    }

    LoudnessEditorParts parts;

protected:
    // The editor is a tag, so it is ignored rather than dereferenced. The parts come back even for
    // a null editor, so the null GUI pointers expected in NullEngineAndNullEditor have to come
    // from the manager, not from here.
    LoudnessEditorParts getEditorParts (LoudnessAudioProcessorEditor*) override { return parts; }

private:
    std::vector<std::string>& log;
};

// Compares addresses only. A pointer added to the block must be added here too, or the tests would
// treat two blocks that differ in it as equal.
bool samePointers (const LoudnessInterfacePointers& a, const LoudnessInterfacePointers& b)
{
    return a.engine == b.engine && a.lookAndFeelManager == b.lookAndFeelManager &&
           a.processor == b.processor && a.audioFile == b.audioFile && a.editor == b.editor &&
           a.guiStandard == b.guiStandard && a.guiComponents == b.guiComponents &&
           a.guiRanges == b.guiRanges && a.engineParams == b.engineParams;
}

/** An engine's globals with every engine-side pointer set, and the other objects, as tags. */
struct Objects
{
    // Members are initialised in the order of their declaration, not of this list: storage, params
    // and store must stay declared before globals, which takes the address or a reference of each.
    Objects()
        : store (juce::File(), "ZEM-settings-test-hub"),
          globals (tag<Loudness> (storage[0]), &params, store)
    {
        // The constructor of the globals is not given this pointer, so it is set by hand;
        // otherwise the look-and-feel checks would have no non-null value to find.
        globals.interfaces.lookAndFeelManager = tag<PluginLookAndFeelManager> (storage[1]);
    }

    // One int per tag: indices 0 to 7 are each used once, so no two tags share an address and a
    // mix-up of two pointers shows. The tags point into this object, so a copy would still refer
    // to the original's storage.
    std::array<int, 8> storage {};
    LoudnessParams params;
    PluginGlobals::SettingsStore store;
    LoudnessGlobals globals;
    LoudnessAudioProcessor* processor = tag<LoudnessAudioProcessor> (storage[2]);
    LoudnessAudioFile* audioFile = tag<LoudnessAudioFile> (storage[3]);
    LoudnessAudioProcessorEditor* editor = tag<LoudnessAudioProcessorEditor> (storage[4]);
    LoudnessEditorParts parts { tag<LoudnessGuiStandard> (storage[5]),
                                tag<LoudnessGuiComponents> (storage[6]),
                                tag<LoudnessGuiRanges> (storage[7]) };
};
} // namespace

TEST (LoudnessInterfaceManagerTest, AttachDeliversThePointersBeforeManagerAttached)
{
    std::vector<std::string> log;
    Objects objects;
    RecordingManager manager (log);
    manager.parts = objects.parts;
    // The block is set while nobody is attached, so the pointers the observer holds later can only
    // have come from addObserver.
    manager.setInterfaces (&objects.globals, objects.processor, objects.audioFile, objects.editor);

    RecordingObserver observer ("first", log);
    log.clear();
    manager.addObserver (&observer);

    // The block arrives before managerAttached, so an override of that may already use the
    // pointers. The manager's own hook comes last.
    EXPECT_EQ (log,
               (std::vector<std::string> {
                   "first:changing", "first:changed", "first:attached", "manager:added first" }));
    EXPECT_TRUE (samePointers (observer.pointersAtChanging, {}));
    EXPECT_TRUE (samePointers (observer.pointersAtChanged, manager.interfaces));
    EXPECT_EQ (observer.attachedTo, &manager);
    EXPECT_EQ (manager.getNumObservers(), 1);

    // The whole block, derived from the engine's globals and the editor.
    const auto& p = observer.interfaces;
    EXPECT_EQ (p.engine, tag<Loudness> (objects.storage[0]));
    EXPECT_EQ (p.lookAndFeelManager, objects.globals.interfaces.lookAndFeelManager);
    EXPECT_EQ (p.engineParams, &objects.params);
    EXPECT_EQ (p.processor, objects.processor);
    EXPECT_EQ (p.audioFile, objects.audioFile);
    EXPECT_EQ (p.editor, objects.editor);
    EXPECT_EQ (p.guiStandard, objects.parts.guiStandard);
    EXPECT_EQ (p.guiComponents, objects.parts.guiComponents);
    EXPECT_EQ (p.guiRanges, objects.parts.guiRanges);
    // Locals are destroyed in reverse order, so the observer goes before the manager. Detaching it
    // first leaves no pointer to a destroyed object in the manager's list.
    manager.removeObserver (&observer);
}

TEST (LoudnessInterfaceManagerTest, BroadcastReachesEveryObserverInAttachmentOrder)
{
    std::vector<std::string> log;
    Objects objects;
    RecordingManager manager (log);
    RecordingObserver a ("a", log), b ("b", log);
    manager.addObserver (&a);
    manager.addObserver (&b);
    log.clear();

    manager.setInterfaces (&objects.globals, objects.processor, nullptr, nullptr);
    // Each observer gets its pair of calls before the next one is reached. While "a" handles its
    // changed call, "b" therefore still holds the old block.
    EXPECT_EQ (log, (std::vector<std::string> { "a:changing", "a:changed", "b:changing", "b:changed" }));
    for (const auto* observer : { &a, &b })
    {
        EXPECT_EQ (observer->pointersAtChanging.engine, nullptr); // the old block until the copy
        EXPECT_TRUE (samePointers (observer->pointersAtChanged, manager.interfaces));
    }
    manager.removeObserver (&a);
    manager.removeObserver (&b);
}

TEST (LoudnessInterfaceManagerTest, DoubleAttachAndDetach)
{
    std::vector<std::string> log;
    RecordingManager manager (log);
    RecordingObserver twice ("twice", log), once ("once", log);
    manager.addObserver (&twice);
    manager.addObserver (&once);
    manager.addObserver (&twice);
    // Attaching does not look for duplicates: the list is now twice, once, twice, and the
    // broadcast below visits it in just that order.
    EXPECT_EQ (manager.getNumObservers(), 3);

    log.clear();
    manager.interfacesChanged();
    EXPECT_EQ (log,
               (std::vector<std::string> { "twice:changing",
                                           "twice:changed",
                                           "once:changing",
                                           "once:changed",
                                           "twice:changing",
                                           "twice:changed" }));

    log.clear();
    // A single call takes out both entries, 3 - 2 = 1, yet each detach hook runs once. The
    // manager's hook comes first here, whereas on attach it comes last.
    manager.removeObserver (&twice);
    EXPECT_EQ (log, (std::vector<std::string> { "manager:removed twice", "twice:detached" }));
    EXPECT_EQ (twice.detachedFrom, &manager);
    EXPECT_EQ (manager.getNumObservers(), 1);

    log.clear();
    manager.interfacesChanged();
    EXPECT_EQ (log, (std::vector<std::string> { "once:changing", "once:changed" }));
    manager.removeObserver (&once);
    EXPECT_EQ (manager.getNumObservers(), 0);
}

TEST (LoudnessInterfaceManagerTest, DetachingAnObserverThatIsNotAttached)
{
    std::vector<std::string> log;
    RecordingManager manager (log);
    RecordingObserver attached ("attached", log), stranger ("stranger", log);
    manager.addObserver (&attached);
    log.clear();

    // The hooks run even though nothing was removed, so a managerDetached override must cope with
    // a manager it was never attached to.
    manager.removeObserver (&stranger);
    EXPECT_EQ (log, (std::vector<std::string> { "manager:removed stranger", "stranger:detached" }));
    EXPECT_EQ (manager.getNumObservers(), 1);

    // Null is ignored in both directions: it takes no place in the list, so a broadcast has no
    // null entry to call.
    manager.addObserver (nullptr);
    manager.removeObserver (nullptr);
    EXPECT_EQ (manager.getNumObservers(), 1);
    manager.removeObserver (&attached);
}

// A null engine gives null pointers 1 and 2 (and no parameter view); a null editor null pointers 5 to
// 8. Detaching leaves an observer's pointers as they were.
TEST (LoudnessInterfaceManagerTest, NullEngineAndNullEditor)
{
    std::vector<std::string> log;
    Objects objects;
    RecordingManager manager (log);
    manager.parts = objects.parts;
    RecordingObserver observer ("observer", log);
    manager.addObserver (&observer);

    struct Case
    {
        const char* label;
        bool withEngine;
        bool withEditor;
    };
    // The order matters: "both" fills every pointer first, so a null in a later case shows that
    // the old value was cleared. "no engine" then follows "no editor" and shows the editor's
    // pointers coming back.
    for (const auto& c : std::vector<Case> { { "both", true, true },
                                             { "no editor", true, false },
                                             { "no engine", false, true },
                                             { "neither", false, false } })
    {
        SCOPED_TRACE (c.label);
        manager.setInterfaces (c.withEngine ? &objects.globals : nullptr,
                               objects.processor,
                               objects.audioFile,
                               c.withEditor ? objects.editor : nullptr);
        const auto& p = observer.interfaces;
        EXPECT_EQ (p.engine != nullptr, c.withEngine);
        EXPECT_EQ (p.lookAndFeelManager != nullptr, c.withEngine);
        EXPECT_EQ (p.engineParams != nullptr, c.withEngine);
        EXPECT_EQ (p.processor, objects.processor);
        EXPECT_EQ (p.audioFile, objects.audioFile);
        for (const bool set : { p.editor != nullptr,
                                p.guiStandard != nullptr,
                                p.guiComponents != nullptr,
                                p.guiRanges != nullptr })
            EXPECT_EQ (set, c.withEditor);
    }

    // The last case left the engine and editor pointers null. Filling the block again makes the
    // comparisons after the detach able to notice a pointer being cleared.
    manager.setInterfaces (&objects.globals, objects.processor, objects.audioFile, objects.editor);
    const auto before = observer.interfaces;
    manager.removeObserver (&observer);
    EXPECT_TRUE (samePointers (observer.interfaces, before));
    // The manager's block becomes all null here; the unchanged observer shows that broadcasts no
    // longer reach it.
    manager.setInterfaces (nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE (samePointers (observer.interfaces, before));
}

// The constructor derives the block from the four objects; the editor's parts need the finished
// manager (setInterfaces).
TEST (LoudnessInterfaceManagerTest, ConstructorDerivesTheBlock)
{
    Objects objects;
    // A virtual call made during construction does not reach an override in a derived class, so
    // getEditorParts of a subclass cannot supply the parts at this point.
    const LoudnessInterfaceManager manager (
        &objects.globals, objects.processor, objects.audioFile, objects.editor);
    EXPECT_EQ (manager.interfaces.engine, tag<Loudness> (objects.storage[0]));
    EXPECT_EQ (manager.interfaces.engineParams, &objects.params);
    EXPECT_EQ (manager.interfaces.editor, objects.editor);
    EXPECT_EQ (manager.interfaces.guiStandard, nullptr);

    const LoudnessInterfaceManager empty;
    EXPECT_TRUE (samePointers (empty.interfaces, {}));
}

// The content root attaches its children from managerAttached (the lock is not held there); children
// then receive broadcasts after their parent.
TEST (LoudnessInterfaceManagerTest, ObserversAttachChildrenFromManagerAttached)
{
    std::vector<std::string> log;
    struct Parent : RecordingObserver
    {
        using RecordingObserver::RecordingObserver;
        void managerAttached (LoudnessInterfaceManager* manager) override
        {
            // The base call comes first so that the parent's own entry and attachedTo are in place
            // before the child's attach calls start.
            RecordingObserver::managerAttached (manager);
            // This runs inside the parent's own addObserver call. The parent is already in the
            // list by then, which puts the child behind it in every later broadcast.
            manager->addObserver (child);
        }
        void managerDetached (LoudnessInterfaceManager* manager) override
        {
            RecordingObserver::managerDetached (manager);
            // Also nested, this time in removeObserver, so the list changes while the parent's
            // removal is still running. It is why one removal below takes the count from 2 to 0.
            manager->removeObserver (child);
        }
        RecordingObserver* child = nullptr;
    };

    RecordingManager manager (log);
    RecordingObserver child ("child", log);
    Parent parent ("parent", log);
    // Set before the parent is attached, because managerAttached reads it during that call; a null
    // child would simply be ignored by the manager.
    parent.child = &child;
    manager.addObserver (&parent);
    EXPECT_EQ (manager.getNumObservers(), 2);
    EXPECT_EQ (child.attachedTo, &manager);

    log.clear();
    manager.interfacesChanged();
    EXPECT_EQ (log,
               (std::vector<std::string> {
                   "parent:changing", "parent:changed", "child:changing", "child:changed" }));

    manager.removeObserver (&parent);
    EXPECT_EQ (manager.getNumObservers(), 0);
}

// The manager's destructor calls no observer (they detach themselves before it goes away).
TEST (LoudnessInterfaceManagerTest, DestructorCallsNoObserver)
{
    std::vector<std::string> log;
    RecordingObserver observer ("observer", log);
    {
        // The inner scope destroys the manager while the log and the observer are still alive, so
        // a call from the destructor could be recorded.
        auto manager = std::make_unique<RecordingManager> (log);
        manager->addObserver (&observer);
        // Drops the entries of the attach, so whatever is in the log afterwards was written during
        // destruction.
        log.clear();
    }
    EXPECT_TRUE (log.empty());
}
} // namespace MARIVANE_UNITY_ID
