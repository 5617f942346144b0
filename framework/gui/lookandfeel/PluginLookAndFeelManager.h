#pragma once

/** The theme record of the GUI framework: four theme colours and their dark-mode variant, one
    look-and-feel per colour slot, the font caches and the theme textures. One manager serves every
    window of a plug-in instance; it lives exactly as long as the product's engine (owned through the
    processor), and windows borrow it.

    Colour slots: 0 source (window and accent colour), 1 normal (background), 2 target, 3 output
    (text colour), stored in the float parameters 50 to 61 (R, G, B per slot) and the bool parameter 7
    ("preferDark") of the parameter store.

    Threads. Colours change on the message thread only (or on a thread holding the message-manager
    lock, which blocks it). A manager attached to a parameter relay hears theme parameter changes from
    the relay alone, on the message thread, once per change however it was made: the engine's theme hook
    (`PluginThemeTarget`, called on whatever thread changed a parameter: host automation on the audio
    thread; a VST3 host on Linux also builds the processor off the plug-in's message thread) then does
    nothing. Without a relay the hook applies a change made on the message thread at once and ignores
    one made on any other thread. An editor that opens before the relay delivered brings the theme up
    to the store's parameters itself (applyPendingThemeChanges, under the message-manager lock the host
    holds). So the look-and-feels' JUCE colour tables are written on the message thread only; a thread
    that paints outside it (JUCE's OpenGL component painting) holds the message-manager lock while it
    does, as JUCE's renderer does. `getColour`, `getUserColour` and `getBackgroundColour` read atomics
    and may be called from any thread.

    Wiring (the owner of the parameter store, on the message thread): hand the manager to the engine's
    theme hook and attach it to the store's parameter relay; before the manager goes, clear the hook
    (after the running block has ended) and destroy the manager before the relay or detach it.

    The font caches take a lock of their own (fonts are requested from the message thread and the
    editor's OpenGL thread). Text the OpenGL thread lays out and paints outside the message-manager
    lock goes through getRenderThreadFont only: a typeface loads its glyphs on first use into tables
    without a lock, over a FreeType face that is not thread-safe either, so one typeface measured on the
    message thread while the OpenGL thread paints with it corrupts both. The texture caches are guarded by
   `textureMutex`; OpenGL copies are made, used and released only on their context's thread. */

#include "framework/core/PluginThemeTarget.h"
#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/params/PluginParamsRelayConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class PluginLookAndFeel;
class PluginParams;

namespace juce
{
class OpenGLContext;
}

class PluginLookAndFeelManager : public PluginThemeTarget, private PluginParamsRelayListener
{
public:
    static constexpr int numColourSlots = 4;
    static constexpr int numTextures = 4;
    /** Texture indices. */
    enum TextureIndex : int
    {
        TEXTURE_BACKGROUND = 0,
        TEXTURE_PANEL = 1,
        TEXTURE_METER = 2,
        TEXTURE_SLIDER = 3
    };
    /** Texture shapes of `drawTexture`. */
    enum TextureShape : int
    {
        TEXTURE_SHAPE_RECTANGLE = 0,
        TEXTURE_SHAPE_ROUNDED = 1,
        TEXTURE_SHAPE_ELLIPSE = 2
    };
    /** The key of a texture that must be rebuilt whatever key is asked for next. */
    static constexpr const char* forceReloadKey = "<force>";

    /** One theme texture: a software image and one OpenGL copy per context. */
    struct TextureCache
    {
        /** Software copy, RGB without alpha. */
        juce::Image image;
        /** One OpenGL-backed copy per context, with the `version` it was made from. */
        std::map<juce::OpenGLContext*, std::pair<juce::Image, std::uint64_t>> openGLImages;
        /** Source of `image`: a file path, empty for the embedded image, `forceReloadKey` at first and
            after a forced release. */
        juce::String key { forceReloadKey };
        /** Raised whenever `image` is rebuilt or every copy is invalidated. */
        std::uint64_t version = 0;
        /** Why the file named by `key` was not used (empty when it was, or when none was named). */
        juce::String problem;
    };

    /** All colours transparent black, no look-and-feels, every texture to be built. [message] */
    PluginLookAndFeelManager();
    /** Detaches from the relay; resets JUCE's default look-and-feel when it is one of ours; deletes
        the look-and-feels (slot 0 first), then the font and texture caches. Components must stop using
        the look-and-feels first. [message] */
    ~PluginLookAndFeelManager() override;

    PluginLookAndFeelManager (const PluginLookAndFeelManager&) = delete;
    PluginLookAndFeelManager& operator= (const PluginLookAndFeelManager&) = delete;

    //==============================================================================
    // Theme colours.

    /** Current colour of slot 0..3; any other slot reads slot 1. [any] */
    [[nodiscard]] juce::Colour getColour (int slot) const noexcept;
    /** User colour of slot 0..3; any other slot reads slot 1. [any] */
    [[nodiscard]] juce::Colour getUserColour (int slot) const noexcept;
    /** Current colour 1 when its brightness is below 0.5, else that colour made brighter by 1.0. [any] */
    [[nodiscard]] juce::Colour getBackgroundColour() const noexcept;
    /** The dark-mode flag of the last colour update. [any] */
    [[nodiscard]] bool isDarkMode() const noexcept { return darkMode.load (std::memory_order_relaxed); }

    /** Recomputes the current colours from the user colours (the dark-mode derivation when `dark` is
        true and user colour 1 is light), then recomputes every existing look-and-feel in slot order.
        [message] */
    void updateColours (bool dark);
    /** Stores the four user colours, then updateColours (dark). [message] */
    void setUserColours (const std::array<juce::Colour, numColourSlots>& colours, bool dark);
    /** Reads the twelve colour parameters (low 8 bits of each value truncated toward zero) and the
        store's dark-mode switch, then as setUserColours. Off the message thread it does nothing (an
        attached relay delivers the change). [any] */
    void setColoursFromParameters (PluginParams& params) override;
    /** The same with the dark-mode flag given. [message] */
    void setColoursFromParameters (PluginParams& params, bool dark);
    /** The engine's hook. Attached to a relay: nothing (the relay delivers the change). Otherwise, on the
        message thread, for float 50 to 61 only: setColoursFromParameters (params); other indices and
        other threads are ignored. [any] */
    void floatParameterChanged (PluginParams& params, int index) override;
    /** The engine's hook, as floatParameterChanged: for bool 7 only, updateColours (value). [any] */
    void boolParameterChanged (int index, bool value) override;
    /** Makes the current colours the user colours, recomputes the look-and-feels and writes the four
        colours into the colour parameters (not silent). [message] */
    void setColours (PluginParams& params);

    /** Listens to `relay` for theme parameter changes (any change of floats 50 to 61, bool 7, or all)
        through a scoped connection; from then on the relay is the only road of theme changes. One relay
        at a time; the relay must outlive the attachment. [message] */
    void attachRelay (PluginParamsRelay& relay);
    /** Stops listening (nothing when not attached). [message] */
    void detachRelay();
    /** While the attached relay holds changes it has not delivered yet (made off the message thread: an
        editor opening before the relay delivered), brings the colours and dark mode up to its store now,
        when they differ; nothing without a relay, and nothing off the message thread (without the
        message-manager lock). [any] */
    void applyPendingThemeChanges();

    //==============================================================================
    // Fonts: cached per height key (height x 100, truncated); the first height that creates an entry
    // fixes the font for every height with the same key.

    /** The regular face ("zem.ttf") at height - 2. [any] */
    [[nodiscard]] juce::Font getRegularFont (float height);
    /** The fancy face ("zem-fancy.ttf") at height - 2. [any] */
    [[nodiscard]] juce::Font getFancyFont (float height);
    /** The symbolic (icon) face ("zem-symbolic.ttf") at height + 2. [any] */
    [[nodiscard]] juce::Font getSymbolicFont (float height);
    /** The regular face at height - 2 on a typeface of its own, which no other font of the manager
        shares: for the text the OpenGL thread measures and paints without the message-manager lock
        (the visualisation's HUD). Its typeface is made by the first call, which the editor makes on
        the message thread before the OpenGL thread runs, so the render thread never creates a
        FreeType face (face creation is not thread-safe either); later calls only make fonts of other
        heights on it. Use it on the render thread only. [message: the first call; render] */
    [[nodiscard]] juce::Font getRenderThreadFont (float height);
    /** A new regular font: a new typeface from the embedded bytes, height - 2. [any] */
    [[nodiscard]] static juce::Font createRegularFont (float height);
    /** A new symbolic font: a new typeface from the embedded bytes, height + 2. [any] */
    [[nodiscard]] static juce::Font createSymbolicFont (float height);
    /** The cache key of a height: height x 100 truncated toward zero. [any] */
    [[nodiscard]] static int getFontKey (float height) noexcept;
    /** Entries in the three caches (regular, fancy, symbolic). [any] */
    [[nodiscard]] std::array<int, 3> getNumCachedFonts() const;

    //==============================================================================
    // Theme textures (indices 0 background, 1 panel, 2 meter, 3 slider).

    /** Rebuilds what is stale: the software image when `key` differs from the texture's key or there is
        no image (the file at `key`, read through the bounded image reader and stretched over
        width x height, else the embedded `data` drawn unscaled; a file that cannot be used is named in
        getTextureProblem), and the copy for the OpenGL context current on this thread when it has
        none or an old one. Returns whether anything was rebuilt. An index outside 0..3 does nothing.
        [message] or [render] */
    bool
    updateTexture (int index, const juce::String& key, int width, int height, const void* data, int size);
    /** The OpenGL copy for the current context (`forOpenGL`, null when there is none or no context is
        current) or the software image (null before the first update). [any] */
    [[nodiscard]] juce::Image getTexture (int index, bool forOpenGL);
    /** The record's usable copy for `context`: null for a null context, no entry, an old version or an
        image not backed by a valid frame buffer. Call with `textureMutex` held. [render] */
    [[nodiscard]] static juce::Image getOpenGLImage (const TextureCache& record,
                                                     juce::OpenGLContext* context);
    /** True when a context is current and all four textures have a usable copy for it. [render] */
    [[nodiscard]] bool hasOpenGLImages();
    /** With a context current: drops that context's copies (on its own thread, where they must be
        released). Without one: marks every texture to be reloaded, which makes every copy stale. [any] */
    void releaseOpenGLImages();
    /** Removes and returns the copies of `context`, in index order, for the caller to release on that
        context's thread. [any] */
    [[nodiscard]] std::vector<juce::Image> takeOpenGLImages (juce::OpenGLContext* context);
    /** Fills `area` with texture `index` at `opacity` (0 rectangle, 2 ellipse, else a rounded rectangle
        of corner 5), covering the area centred (`cover`) or at pixel size from its top-left corner,
        mirrored when `flip`; in dark themes only. [message] or [render] */
    void drawTexture (juce::Graphics& g,
                      juce::Rectangle<float> area,
                      bool flip,
                      int index,
                      int shape,
                      float opacity,
                      bool cover);
    /** Why the file a texture names was not used, empty when it was or none was named. [any] */
    [[nodiscard]] juce::String getTextureProblem (int index) const;
    /** The texture's key and version. [any] */
    [[nodiscard]] juce::String getTextureKey (int index) const;
    [[nodiscard]] std::uint64_t getTextureVersion (int index) const;
    /** OpenGL copies held for `context` over all four textures (any context for null). [any] */
    [[nodiscard]] int getNumOpenGLImages (juce::OpenGLContext* context) const;

    //==============================================================================
    // Look-and-feels and their application.

    /** The slot's look-and-feel, created (and coloured) on first use; slots 0..3. [message] */
    PluginLookAndFeel* getLookAndFeel (int slot);
    /** getLookAndFeel, then that look-and-feel's updateColours; an existing instance stays. [message] */
    void recreateLookAndFeel (int slot);
    /** Gives `component` the look-and-feel and records slot and change counter in its properties
        "lookAndFeelKey" and "lookAndFeelChangeCounter"; nothing for a null component. [message] */
    void applyLookAndFeel (juce::Component* component,
                           PluginLookAndFeel* lookAndFeel,
                           int slot,
                           int changeCounter);
    /** Re-applies the look-and-feel of the component's "lookAndFeelKey" (1 when missing). [message] */
    void refreshLookAndFeel (juce::Component* component);
    /** The component's "lookAndFeelKey", or `fallback` for a null component or none. [message] */
    [[nodiscard]] static int getLookAndFeelKey (juce::Component* component, int fallback);
    /** Recolours the existing text of every text editor in the tree with its own text colour. [message] */
    static void refreshTextEditorColours (juce::Component* component);
    /** Gives a popup menu the look-and-feel; nothing for a null menu. [message] */
    static void applyLookAndFeelToWindow (juce::PopupMenu* menu, juce::LookAndFeel& lookAndFeel);

    /** A themed alert window owned by the caller: with `button2` text, `button1` returns 1 on Return and
        `button2` 0 on Escape; without, `button1` returns 0 on both keys. [message] */
    [[nodiscard]] std::unique_ptr<juce::AlertWindow> createAlertWindow (int slot,
                                                                        juce::MessageBoxIconType icon,
                                                                        const juce::String& title,
                                                                        const juce::String& message,
                                                                        const juce::String& button1,
                                                                        const juce::String& button2,
                                                                        juce::Component* associated);
    /** A one-button alert, run modally where nested modal loops are allowed (see areModalLoopsAllowed);
        inside a plug-in host it is shown as showMessageBoxAsync and returns at once. [message] */
    void showMessageBox (int slot,
                         juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& message,
                         const juce::String& button,
                         juce::Component* associated);
    /** A one-button alert shown modally without blocking, deleted when dismissed. [message] */
    void showMessageBoxAsync (int slot,
                              juce::MessageBoxIconType icon,
                              const juce::String& title,
                              const juce::String& message,
                              const juce::String& button,
                              juce::Component* associated);
    /** A two-button alert run modally; true when button 1 was chosen. Inside a plug-in host, where no
        nested modal loop may run, the alert is shown without blocking and the answer is false (editors
        ask with showAlertAsync). [message] */
    [[nodiscard]] bool showOkCancelBox (int slot,
                                        juce::MessageBoxIconType icon,
                                        const juce::String& title,
                                        const juce::String& message,
                                        const juce::String& button1,
                                        const juce::String& button2,
                                        juce::Component* associated);
    /** A two-button alert shown without blocking; `onButton1` runs once when button 1 was chosen and the
        associated component still exists (a deleted or null component drops it). [message] */
    void showAlertAsync (int slot,
                         juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& message,
                         const juce::String& button1,
                         const juce::String& button2,
                         juce::Component* associated,
                         std::function<void()> onButton1);
    /** True unless the process is a plug-in inside a host (whose editor may be pulled away while a
        nested modal loop runs). [any] */
    [[nodiscard]] static bool areModalLoopsAllowed() noexcept;

    /** The standard panel background: background colour, a top band of colour 0 fading out over
        min(height, 66) pixels, a line under the band and a 3-pixel bar on the left. [message] */
    void drawPanelBackground (juce::Graphics& g, juce::Rectangle<int> area) const;

private:
    using FontCache = std::map<int, std::unique_ptr<juce::Font>>;
    using FontFactory = juce::Font (*) (float height);

    juce::Font getCachedFont (FontCache& cache, FontFactory factory, float height);
    void applyTheme (PluginParams& params, bool dark, bool onlyWhenChanged);
    void buildSoftwareImage (
        TextureCache& record, const juce::String& key, int width, int height, const void* data, int size);

    // PluginParamsRelayListener [message]
    void relayedFloatChanged (int index, float value, bool silent) override;
    void relayedBoolChanged (int index, bool value, bool silent) override;
    void relayedAllChanged() override;

    // Written on the message thread only; atomics so that any thread may read them.
    std::array<std::atomic<std::uint32_t>, numColourSlots> currentColours {};
    std::array<std::atomic<std::uint32_t>, numColourSlots> userColours {};
    std::atomic<bool> darkMode { false };
    std::array<std::unique_ptr<PluginLookAndFeel>, numColourSlots> lookAndFeels;

    mutable std::mutex textureMutex;
    std::array<TextureCache, numTextures> textures;

    mutable std::mutex fontMutex;
    FontCache regularFonts, fancyFonts, symbolicFonts;
    /** The typeface of getRenderThreadFont (null until its first call) and its fonts. [fontMutex] */
    juce::Typeface::Ptr renderThreadTypeface;
    FontCache renderThreadFonts;

    /** The relay theme changes arrive from (not connected: none). [message] */
    PluginParamsRelayConnection relayConnection;
};
