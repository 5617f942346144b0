#pragma once

// What the page tests share: a themed control surface built on a processor, in the plug-in or in the
// standalone application, with the helpers that show a page and find its controls; and a listener that
// records every change of the parameter store (what would reach the host). The fixture is a template
// over the scope that keeps the settings files away from the user's home, which the test file supplies
// (the engine's test helper; GUI headers include no engine header).

#include "DialogTestSupport.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <memory>
#include <vector>

namespace PagesTestSupport
{
/** A stand-in application: its factory being present is what makes the module the standalone one. */
inline juce::JUCEApplicationBase* createStandInApplication()
{
    return nullptr;
}

/** Makes the module read as the standalone application while it lives. */
struct ScopedStandalone
{
    explicit ScopedStandalone (bool on) : saved (juce::JUCEApplicationBase::createInstance)
    {
        juce::JUCEApplicationBase::createInstance = on ? &createStandInApplication : nullptr;
    }
    ~ScopedStandalone() { juce::JUCEApplicationBase::createInstance = saved; }
    ScopedStandalone (const ScopedStandalone&) = delete;
    ScopedStandalone& operator= (const ScopedStandalone&) = delete;
    juce::JUCEApplicationBase::CreateInstanceFunction saved;
};

/** Records the store's changes of each float, int and bool by index. */
struct StoreWrites : PluginParamsListener
{
    void floatChanged (int index, bool, float, float) override { floats.push_back (index); }
    void intChanged (int index, int, int, bool) override { ints.push_back (index); }
    void boolChanged (int index, bool, bool, bool) override { bools.push_back (index); }
    void allChanged() override {}
    std::vector<int> floats, ints, bools;
};

/** A processor with a themed surface (1024 x 576, the editor's minimum) built on it; `Home` is made
    before the processor and goes after it. */
template <typename Home>
struct SurfaceFixtureIn
{
    explicit SurfaceFixtureIn (bool standaloneApp = false, bool dark = false) : standalone (standaloneApp)
    {
        processor.getParams().setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        DialogTestSupport::applyTheme (manager, dark);
        surface = LoudnessGui::makeSurface (processor, &manager);
        surface->setSize (1024, 576);
        surface->setVisible (true);
        surface->build();
        synchronise();
    }
    ~SurfaceFixtureIn() { surface.reset(); }
    SurfaceFixtureIn (const SurfaceFixtureIn&) = delete;
    SurfaceFixtureIn& operator= (const SurfaceFixtureIn&) = delete;

    /** Delivers what the relays hold and lets the surface take the changed parameters. */
    void synchronise()
    {
        processor.getParamsRelay().deliverPendingChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
        surface->applyPendingParameterChanges();
        processor.getEngineEventRelay().deliverPendingEvents();
    }
    /** Shows main tab `tab` (-1: the limiter page) after the parameters changed. */
    void show (int tab)
    {
        synchronise();
        surface->getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, tab);
        surface->updateLayout();
    }
    LoudnessParams& params() { return processor.getParams(); }
    juce::Slider& slider (int index) { return *surface->getControls().sliders[(size_t) index]; }
    juce::ComboBox& combo (int index) { return *surface->getControls().comboBoxes[(size_t) index]; }
    juce::ToggleButton& toggle (int index) { return *surface->getControls().toggleButtons[(size_t) index]; }
    /** The surface's direct child of that name (null: none). */
    juce::Component* findNamed (const juce::String& name)
    {
        for (auto* c : surface->getChildren())
            if (c->getName() == name)
                return c;
        return nullptr;
    }
    /** Shown, with bounds inside the surface. */
    bool placed (juce::Component& c)
    {
        return c.isVisible() && ! c.getBounds().isEmpty() &&
               surface->getLocalBounds().contains (
                   surface->getLocalArea (c.getParentComponent(), c.getBounds()));
    }
    /** The named group frame is placed. */
    bool groupShown (const char* name) { return placed (*surface->getGroup (name, "")); }

    ScopedStandalone standalone;
    Home home;
    LoudnessAudioProcessor processor;
    PluginLookAndFeelManager manager;
    std::unique_ptr<LoudnessGuiStandard> surface;
};
} // namespace PagesTestSupport
