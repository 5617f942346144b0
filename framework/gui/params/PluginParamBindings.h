#pragma once

/** A set of control bindings (PluginParamBinding) and the one road a parameter change takes to them.

    The set registers on the parameter relay through a scoped connection and hears every change on the
    message thread. A delivery does two things:
    1. at once, `onDelivered` (the owner's immediate step: a host parameter's attachment moving its
       control, which must follow the host without waiting);
    2. it marks the parameter and, for the first mark since the last flush, asks for one flush on the
       message thread (an AsyncUpdater): any number of deliveries between two flushes cost one flush.
       A quiet parameter (setQuiet) is marked without asking.

    A flush takes the marks (marks made while it runs wait for the next flush), then for every marked
    parameter in the order floats, ints, bools and by index: `onApply` (the owner's rule for that
    parameter; without one, every binding of the parameter shows its value), then the enable rule of
    every binding whose rule reads that parameter. Last `onFlushed` with the marks it took. The owner may
    flush at any time (a flush it runs itself cancels the asynchronous one), and may route the
    asynchronous flush through its own synchronisation (`onFlushRequested`).

    Staging: the staged bindings hold edits until writeStaged writes them or showStaged sets them back;
    every staged edit calls `onStagedEdit`.

    The set owns its bindings; each binding's control must outlive the set (the owner declares the set
    after the controls, so it goes first). Threads: [message] throughout. */

#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/params/PluginParamBinding.h"
#include "framework/gui/params/PluginParamsRelayConnection.h"

#include <juce_events/juce_events.h>

#include <bitset>
#include <functional>
#include <memory>
#include <vector>

class PluginParamBindings : private PluginParamsRelayListener, private juce::AsyncUpdater
{
public:
    /** The parameters marked since the last flush. */
    struct Marks
    {
        std::bitset<numPluginParamFloats> floats;
        std::bitset<numPluginParamInts> ints;
        std::bitset<numPluginParamBools> bools;

        [[nodiscard]] bool test (PluginParamRef ref) const;
        void set (PluginParamRef ref);
        void setAll();
        [[nodiscard]] bool none() const noexcept { return floats.none() && ints.none() && bools.none(); }
    };

    /** Listens to `relay` (whose store the bindings write) until destroyed. [message] */
    explicit PluginParamBindings (PluginParamsRelay& relay);
    ~PluginParamBindings() override;

    PluginParamBindings (const PluginParamBindings&) = delete;
    PluginParamBindings& operator= (const PluginParamBindings&) = delete;

    //==============================================================================
    // Bindings. [message]

    /** Takes a binding (a parameter may have several); returns it. */
    PluginParamBinding& add (std::unique_ptr<PluginParamBinding> binding);
    /** Drops every binding of `ref`'s control `control` (a control replaced). */
    void removeBindingsOf (const juce::Component& control);
    /** The bindings of a parameter, in the order they were added. */
    [[nodiscard]] std::vector<PluginParamBinding*> find (PluginParamRef ref) const;
    /** Every binding, in the order they were added. */
    [[nodiscard]] const std::vector<std::unique_ptr<PluginParamBinding>>& getAll() const noexcept
    {
        return bindings;
    }
    /** Every binding shows its parameter's value, then every enable rule is applied. */
    void showAll();
    /** The enable rules of every binding whose rule reads `ref` (all rules for none). */
    void applyEnableRules (const PluginParamRef* ref = nullptr) const;

    //==============================================================================
    // Deliveries and flushes. [message]

    /** Marked and waiting for a flush. */
    [[nodiscard]] bool isMarked (PluginParamRef ref) const { return marks.test (ref); }
    /** Marks every parameter and asks for a flush (the store's "everything changed"). */
    void markAll();
    /** Asks for a flush without marking anything (the owner's synchronisation runs; a flush already
        asked for counts for this request too). */
    void requestFlush();
    /** Applies every marked parameter (see the class comment); returns the marks it took. */
    Marks flush();
    /** Applies every parameter as a flush would (onApply and the enable rules), leaving the marks for
        the next flush (a surface being built). */
    void applyAll();
    /** A quiet parameter is marked at its deliveries but asks for no flush: it is applied by the next
        flush something else asks for (values that change all the time, such as meters). */
    void setQuiet (PluginParamRef ref, bool quiet);
    /** Whether an asynchronous flush is pending. */
    [[nodiscard]] bool isFlushPending() const noexcept { return isUpdatePending(); }
    /** Flushes asked for so far (each request counted, coalesced or not). */
    [[nodiscard]] int getNumFlushRequests() const noexcept { return flushRequests; }

    /** At each delivery, before the mark. */
    std::function<void (PluginParamRef)> onDelivered;
    /** At a delivery of the store's "everything changed", before the marks. */
    std::function<void()> onAllDelivered;
    /** For each marked parameter in a flush (null: every binding of it shows its value). */
    std::function<void (PluginParamRef)> onApply;
    /** After a flush, with the marks it applied. */
    std::function<void (const Marks&)> onFlushed;
    /** Runs the asynchronous flush (null: flush). The owner's synchronisation calls flush itself. */
    std::function<void()> onFlushRequested;

    //==============================================================================
    // Staging. [message]

    /** Some staged control holds a value other than its parameter's. */
    [[nodiscard]] bool anyStagedDiffers() const;
    /** Writes every staged control's value to its parameter: floats, then ints, then bools. */
    void writeStaged();
    /** Sets every staged control back to its parameter's value, without notification. */
    void showStaged();
    /** After each user edit of a staged control. */
    std::function<void()> onStagedEdit;

    /** The store the relay reports. */
    [[nodiscard]] PluginParams& getStore() const noexcept { return store; }

private:
    void relayedFloatChanged (int index, float value, bool silent) override;
    void relayedIntChanged (int index, int value, bool silent) override;
    void relayedBoolChanged (int index, bool value, bool silent) override;
    void relayedAllChanged() override;
    void handleAsyncUpdate() override;
    void delivered (PluginParamRef ref);
    void applyParameter (PluginParamRef ref);

    PluginParams& store;
    std::vector<std::unique_ptr<PluginParamBinding>> bindings;
    Marks marks;
    Marks quiet;
    int flushRequests = 0;
    /** Last: the relay stops delivering before anything else goes. */
    PluginParamsRelayConnection connection;
};
