#include "loudness/processor/LoudnessLookAndFeelSlot.h"

#include "loudness/engine/Loudness.h"

LoudnessLookAndFeelSlot::~LoudnessLookAndFeelSlot()
{
    release();
}

void LoudnessLookAndFeelSlot::adopt (std::unique_ptr<PluginThemeTarget> newOwner,
                                     PluginLookAndFeelManager* newManager)
{
    release();
    owner = std::move (newOwner);
    manager = owner != nullptr ? newManager : nullptr;
    if (owner == nullptr)
        return;
    owner->setColoursFromParameters (engine);
    static_cast<LoudnessGlobals&> (engine).interfaces.lookAndFeelManager = manager;
    engine.setThemeTarget (owner.get());
}

void LoudnessLookAndFeelSlot::release()
{
    if (owner == nullptr)
        return;
    engine.setThemeTarget (nullptr);
    static_cast<LoudnessGlobals&> (engine).interfaces.lookAndFeelManager = nullptr;
    // A block running now may have been handed the manager's pointers through the engine's interface
    // block; it ends before the manager goes.
    engine.waitForRunningBlock();
    owner.reset();
    manager = nullptr;
}
