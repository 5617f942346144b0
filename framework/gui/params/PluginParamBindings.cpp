/*
 * Collects relayed parameter changes as bits and applies them to the bindings later, in one pass.
 * The single-change callbacks go through delivered, which sets a bit in marks and, unless the
 * parameter is quiet, calls requestFlush; the all-changed callback goes through markAll. The
 * asynchronous update then reaches flush, directly or through the owner's hook, and flush hands
 * each taken mark to applyParameter. Staged edits go the other way, from the controls to the
 * store, in writeStaged.
 */
#include "framework/gui/params/PluginParamBindings.h"

#include <algorithm>

namespace PluginParamBindingsDetail
{
constexpr int countOf (PluginParamKind kind) noexcept
{
    switch (kind)
    {
        case PluginParamKind::floatParam:
            return numPluginParamFloats;
        case PluginParamKind::intParam:
            return numPluginParamInts;
        case PluginParamKind::boolParam:
            return numPluginParamBools;
    }
    return 0;
}

// The bitsets' test and set throw std::out_of_range past the end, so references are checked here
// first. The sign has to be tested before the cast to size_t, where -1 would become a huge
// position.
bool inRange (PluginParamRef ref) noexcept
{
    return ref.index >= 0 && ref.index < countOf (ref.kind);
}
} // namespace PluginParamBindingsDetail

bool PluginParamBindings::Marks::test (PluginParamRef ref) const
{
    if (! PluginParamBindingsDetail::inRange (ref))
        return false;
    const auto i = static_cast<std::size_t> (ref.index);
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            return floats.test (i);
        case PluginParamKind::intParam:
            return ints.test (i);
        case PluginParamKind::boolParam:
            return bools.test (i);
    }
    return false;
}

void PluginParamBindings::Marks::set (PluginParamRef ref)
{
    if (! PluginParamBindingsDetail::inRange (ref))
        return;
    const auto i = static_cast<std::size_t> (ref.index);
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            floats.set (i);
            return;
        case PluginParamKind::intParam:
            ints.set (i);
            return;
        case PluginParamKind::boolParam:
            bools.set (i);
            return;
    }
}

void PluginParamBindings::Marks::setAll()
{
    floats.set();
    ints.set();
    bools.set();
}

//==============================================================================
PluginParamBindings::PluginParamBindings (PluginParamsRelay& relay)
    : store (relay.getStore()),
      connection (relay, static_cast<PluginParamsRelayListener&> (*this))
{}

PluginParamBindings::~PluginParamBindings()
{
    // Disconnecting comes first, so no delivery can trigger another update after the cancel.
    connection.disconnect();
    cancelPendingUpdate();
}

PluginParamBinding& PluginParamBindings::add (std::unique_ptr<PluginParamBinding> binding)
{
    jassert (binding != nullptr);
    // Reads the set's onStagedEdit at each edit, so the owner may assign or replace it after
    // adding bindings.
    binding->onStagedEdit = [this] {
        if (onStagedEdit)
            onStagedEdit();
    };
    bindings.push_back (std::move (binding));
    return *bindings.back();
}

void PluginParamBindings::removeBindingsOf (const juce::Component& control)
{
    // Matches the control by address and keeps the order of the rest. Pointers obtained earlier
    // from find or add dangle for the dropped bindings.
    bindings.erase (std::remove_if (bindings.begin(),
                                    bindings.end(),
                                    [&control] (const auto& b) { return &b->getControl() == &control; }),
                    bindings.end());
}

std::vector<PluginParamBinding*> PluginParamBindings::find (PluginParamRef ref) const
{
    std::vector<PluginParamBinding*> found;
    for (const auto& b : bindings)
        if (b->getParameter() == ref)
            found.push_back (b.get());
    return found;
}

void PluginParamBindings::showAll()
{
    for (const auto& b : bindings)
        b->showValue (store);
    applyEnableRules();
}

void PluginParamBindings::applyEnableRules (const PluginParamRef* ref) const
{
    for (const auto& b : bindings)
        if (b->hasEnableRule() && (ref == nullptr || b->enableRuleReads (*ref)))
            b->applyEnableRule (store);
}

//==============================================================================
void PluginParamBindings::relayedFloatChanged (int index, float, bool)
{
    // The relayed value is dropped: if a float goes 0.1, 0.2, 0.3 before a flush without onApply,
    // its bindings are shown once, from the store as it is then.
    delivered (floatParam (index));
}

void PluginParamBindings::relayedIntChanged (int index, int, bool)
{
    delivered (intParam (index));
}

void PluginParamBindings::relayedBoolChanged (int index, bool, bool)
{
    delivered (boolParam (index));
}

void PluginParamBindings::relayedAllChanged()
{
    if (onAllDelivered)
        onAllDelivered();
    markAll();
}

void PluginParamBindings::delivered (PluginParamRef ref)
{
    if (! PluginParamBindingsDetail::inRange (ref))
        return;
    if (onDelivered)
        onDelivered (ref);
    // Marked after onDelivered, so a flush run inside that callback leaves this parameter for the
    // next one.
    marks.set (ref);
    if (! quiet.test (ref))
        requestFlush();
}

void PluginParamBindings::setQuiet (PluginParamRef ref, bool on)
{
    if (! PluginParamBindingsDetail::inRange (ref))
        return;
    // Marks::set can only switch a bit on, so the bitsets are written directly. Ending quiet asks
    // for no flush, even if the parameter is already marked.
    const auto i = static_cast<std::size_t> (ref.index);
    switch (ref.kind)
    {
        case PluginParamKind::floatParam:
            quiet.floats.set (i, on);
            return;
        case PluginParamKind::intParam:
            quiet.ints.set (i, on);
            return;
        case PluginParamKind::boolParam:
            quiet.bools.set (i, on);
            return;
    }
}

void PluginParamBindings::markAll()
{
    marks.setAll();
    requestFlush();
}

void PluginParamBindings::requestFlush()
{
    ++flushRequests;
    triggerAsyncUpdate();
}

void PluginParamBindings::handleAsyncUpdate()
{
    if (onFlushRequested)
        onFlushRequested();
    else
        flush();
}

PluginParamBindings::Marks PluginParamBindings::flush()
{
    // Cancelled before anything is applied: done later, it would also drop a request made by a
    // rule during this flush.
    cancelPendingUpdate();
    // Taken first: a rule that changes a parameter marks it again, for the next flush.
    const auto taken = marks;
    marks = {};
    // The loops test the copy, so if applying float 2 newly marks float 5, float 5 waits although
    // the loop has not reached it yet.
    for (int i = 0; i < numPluginParamFloats; ++i)
        if (taken.floats.test (static_cast<std::size_t> (i)))
            applyParameter (floatParam (i));
    for (int i = 0; i < numPluginParamInts; ++i)
        if (taken.ints.test (static_cast<std::size_t> (i)))
            applyParameter (intParam (i));
    for (int i = 0; i < numPluginParamBools; ++i)
        if (taken.bools.test (static_cast<std::size_t> (i)))
            applyParameter (boolParam (i));
    // Called even when no mark was taken, as after a bare requestFlush.
    if (onFlushed)
        onFlushed (taken);
    return taken;
}

void PluginParamBindings::applyAll()
{
    for (int i = 0; i < numPluginParamFloats; ++i)
        applyParameter (floatParam (i));
    for (int i = 0; i < numPluginParamInts; ++i)
        applyParameter (intParam (i));
    for (int i = 0; i < numPluginParamBools; ++i)
        applyParameter (boolParam (i));
}

void PluginParamBindings::applyParameter (PluginParamRef ref)
{
    // onApply replaces only the showing of values; the enable rules below run in both cases.
    if (onApply)
        onApply (ref);
    else
        for (auto* b : find (ref))
            b->showValue (store);
    applyEnableRules (&ref);
}

//==============================================================================
bool PluginParamBindings::anyStagedDiffers() const
{
    return std::any_of (bindings.begin(), bindings.end(), [this] (const auto& b) {
        return b->isStaged() && b->differs (store);
    });
}

void PluginParamBindings::writeStaged()
{
    // One pass per kind, and add order within a kind: staged bindings added as bool A, float B,
    // int C are written B, C, A.
    for (const auto kind :
         { PluginParamKind::floatParam, PluginParamKind::intParam, PluginParamKind::boolParam })
        for (const auto& b : bindings)
            if (b->isStaged() && b->getParameter().kind == kind)
                b->writeValue (store);
}

void PluginParamBindings::showStaged()
{
    for (const auto& b : bindings)
        if (b->isStaged())
            b->showValue (store);
}
