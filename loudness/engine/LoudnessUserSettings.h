#pragma once

/** The per-user settings that belong to no processor instance: how presets load, how the editor
    renders and scales, which texture images it uses and where exported audio files go.

    One record per process (getInstance), shared by every engine, editor and window. It is stored with
    user scope in the framework's global settings file, beside "scaleFactor" and the preset and theme
    copies: LoudnessGlobals reads and writes it whenever the framework synchronises that file. A change
    made in one editor reaches the others on their next read; other processes see it after the next
    synchronisation.

    Threads: any thread but the audio thread. One std::mutex guards the whole record; it is a leaf
    lock, never held while another lock is taken.
*/

#include <juce_core/juce_core.h>

#include <array>
#include <mutex>

class LoudnessUserSettings
{
public:
    /** The sixteen settings, in the order they are stored, with their values at process start. */
    struct Values
    {
        /** Bits per colour component of the editor's offscreen targets (see getRenderTargetBits). */
        int renderBPP = 8;
        bool velocitySensitiveKnobs = false;
        /** Reset the parameters before an ordinary preset is loaded. */
        bool resetOnPresetLoad = false;
        /** Load the preset's theme and visual parameters. */
        bool loadPresetVisuals = true;
        /** Load the preset's range parameters. */
        bool loadPresetRanges = true;
        /** Scale of the visualisation's axis labels, for example "100%" (see getAxisScaleFactor). */
        juce::String scaleFactorAxis { "100%" };
        juce::String meterFilename;
        juce::String panelFilename;
        juce::String sliderFilename;
        juce::String backgroundFilename;
        /** Use the user image instead of the embedded texture. */
        bool meterExternal = false;
        bool panelExternal = false;
        bool sliderExternal = false;
        bool backgroundExternal = false;
        /** Folder offered for exported audio files; empty until the first load. */
        juce::String exportDirectory;
        /** Name pattern of exported audio files. */
        juce::String exportPattern { "%filename%-optimized" };
    };

    /** Settings keys, one per field, in storage order. */
    static constexpr const char* renderBppKey = "renderBPP";
    static constexpr const char* velocitySensitiveKnobsKey = "velocitySensitiveKnobs";
    static constexpr const char* resetOnPresetLoadKey = "resetOnPresetLoad";
    static constexpr const char* loadPresetVisualsKey = "loadPresetVisuals";
    static constexpr const char* loadPresetRangesKey = "loadPresetRanges";
    static constexpr const char* scaleFactorAxisKey = "scaleFactorAxis";
    static constexpr const char* meterFilenameKey = "meterFilename";
    static constexpr const char* panelFilenameKey = "panelFilename";
    static constexpr const char* sliderFilenameKey = "sliderFilename";
    static constexpr const char* backgroundFilenameKey = "backgroundFilename";
    static constexpr const char* meterExternalKey = "meterExternal";
    static constexpr const char* panelExternalKey = "panelExternal";
    static constexpr const char* sliderExternalKey = "sliderExternal";
    static constexpr const char* backgroundExternalKey = "backgroundExternal";
    static constexpr const char* exportDirectoryKey = "exportDirectory";
    static constexpr const char* exportPatternKey = "exportPattern";
    static constexpr int numKeys = 16;

    /** The keys above in storage order. */
    static const std::array<const char*, numKeys>& getKeys() noexcept;

    /** A record with the process-start values. Tests use their own; the product uses getInstance. */
    LoudnessUserSettings() = default;

    LoudnessUserSettings (const LoudnessUserSettings&) = delete;
    LoudnessUserSettings& operator= (const LoudnessUserSettings&) = delete;

    /** The process-wide record, alive until process exit. [any] */
    [[nodiscard]] static LoudnessUserSettings& getInstance();

    /** Reads every key; a missing key takes its load default: "renderBPP" 8, the flags false but
        "loadPresetVisuals" true and "loadPresetRanges" `loadPresetRangesDefault`, "scaleFactorAxis"
        "100%", file names empty, "exportDirectory" the user's music folder, "exportPattern"
        "%filename%-optimized". "resetOnPresetLoad" defaults to true only on a first start (see
        isFirstStart). Values of another form convert as juce::PropertySet converts them (a
        "renderBPP" that is no number reads 0). [message] */
    void load (juce::PropertySet& settings, bool loadPresetRangesDefault);

    /** Writes all sixteen keys in storage order: "renderBPP" as an integer, the flags as booleans, the
        rest as texts. [message] */
    void save (juce::PropertySet& settings) const;

    /** A copy of every value, taken under the mutex. [any] */
    [[nodiscard]] Values getValues() const;

    /** Runs `change (Values&)` under the mutex. The caller afterwards lets the framework synchronise
        the settings file. [message] */
    template <typename Change>
    void update (Change&& change)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        change (values);
    }

    /** The axis label scale: "scaleFactorAxis" without "%" signs, trimmed, read as a number; 70 to
        150 gives number / 100, anything else 1.0 (the rule of the interface scale). [any] */
    [[nodiscard]] float getAxisScaleFactor() const;

    /** A first start: `settings` is not backed by an existing settings file (a juce::PropertiesFile
        whose file exists) and holds neither "loadPresetVisuals" nor "loadPresetRanges". Settings saved
        before "resetOnPresetLoad" existed are no first start, so they load it as false. [any] */
    [[nodiscard]] static bool isFirstStart (juce::PropertySet& settings);

    /** Bits per colour component of the offscreen targets for a "renderBPP" value: 16 (half float)
        and 32 (float) as given, any other value 8 (8-bit integer). [any] */
    [[nodiscard]] static int getRenderTargetBits (int renderBPP) noexcept;

    /** The user's music folder (XDG_MUSIC_DIR, else "~/Music"): the load default of
        "exportDirectory". [any] */
    [[nodiscard]] static juce::String getDefaultExportDirectory();

    /** Descriptions of the three preset toggles, as the preset browser shows them. [any] */
    [[nodiscard]] static const char* getResetOnPresetLoadDescription() noexcept;
    [[nodiscard]] static const char* getLoadPresetVisualsDescription() noexcept;
    [[nodiscard]] static const char* getLoadPresetRangesDescription() noexcept;

private:
    mutable std::mutex mutex;
    Values values;
};
