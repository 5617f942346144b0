#pragma once

/** Where parameter changes of the theme reach the look-and-feel manager.

    The manager lives in the GUI framework, above the layers that own the parameter store (the
    engine). It implements this interface and the owner of the store hands it to the engine, which
    forwards the changes its parameter callbacks see.

    Threads: the calls arrive on the thread that changed the parameter; an implementation only
    records what changed and applies it on the message thread.
*/

class PluginParams;

class PluginThemeTarget
{
public:
    virtual ~PluginThemeTarget() = default;

    /** A float parameter changed; the theme colour components (floats 50 to 61) matter. [any] */
    virtual void floatParameterChanged (PluginParams& params, int index) = 0;
    /** A bool parameter changed; dark mode (bool 7) matters. [any] */
    virtual void boolParameterChanged (int index, bool value) = 0;
    /** Re-read every theme colour and the dark-mode switch. [any] */
    virtual void setColoursFromParameters (PluginParams& params) = 0;
};
