#pragma once

/** The product's process-wide settings and embedded documents.

    Every engine carries one LoudnessGlobals as a base. It holds three kinds of data:
    - per engine: the parsed source, target and visual range documents, the reference and target SPL
      documents and the calibration document (index = RangePresetKind, calibration last), the range
      presets last matched and the manual-visual-range flag;
    - per process, in one StaticData record shared by every engine: the embedded presets, themes,
      shaders and parameter-migration documents merged with the user's copies in the global settings
      file, and the user's default preset;
    - per process, the user settings (LoudnessUserSettings).
    All of it is loaded and saved through the framework's global settings file: the framework calls
    loadSettings and saveSettings whenever it synchronises the file (PluginGlobals::syncSettings). The
    engine synchronises in its constructor (loading mode) and destructor (when values changed).

    The embedded factory documents always win over the user's copies for factory entries; a user
    entry survives only with "user": true and a name no factory entry has. The user's copies are
    untrusted text, read by the product's strict JSON reader within userDocumentLimits. A stored copy
    over the limits, that does not parse or has the wrong shape is refused whole: the factory document
    (or, for the per-engine documents, the previous value) stays in use and the refusal is reported by
    getSettingsProblems.

    Threads: loadSettings and saveSettings run on the thread that synchronises the settings (the
    message thread or the engine's construction and destruction thread). StaticData's mutex guards
    the static record and is a leaf lock, held only to copy or replace a value; the user settings'
    mutex is taken first and released before it, never both at once. The per-engine documents are
    read without a lock on the message thread; they change only in loadSettings.
*/

#include "framework/core/PluginJsonReader.h"
#include "framework/core/settings/PluginGlobals.h"
#include "loudness/engine/LoudnessUserSettings.h"
#include "loudness/measurement/LoudnessInterfaces.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

/** The five lists of range and SPL presets. */
enum RangePresetKind : int
{
    RANGE_PRESET_KIND_SOURCE = 0,
    RANGE_PRESET_KIND_TARGET = 1,
    RANGE_PRESET_KIND_VISUAL = 2,
    RANGE_PRESET_KIND_REFERENCE_SPL = 3,
    RANGE_PRESET_KIND_TARGET_SPL = 4
};

inline constexpr int numRangePresetKinds = 5;

class LoudnessGlobals : public PluginGlobals, public LoudnessInterfaceObserver
{
public:
    /** A document: its JSON text and its parsed value (void until the first loadSettings). */
    struct Document
    {
        juce::String text;
        juce::var value;
    };

    /** Document slots: the five RangePresetKind values, then the calibration levels. */
    static constexpr int calibrationDocument = numRangePresetKinds;
    static constexpr int numDocuments = numRangePresetKinds + 1;

    /** Top-level keys of the process-wide documents, which are also their settings keys. */
    static constexpr const char* defaultPresetKey = "defaultPreset";
    static constexpr const char* presetsKey = "presets";
    static constexpr const char* themesKey = "themes";
    static constexpr const char* shadersKey = "shaders";
    static constexpr const char* paramsMigrationKey = "paramsMigration";
    static constexpr const char* calibrationKey = "calibration";

    /** Limits of a user's copy of a document in the settings file: the presets document of a thousand
        user presets takes about 12 MB, and no document nests more than five levels or names more than
        a few hundred keys. */
    static constexpr size_t maximumUserDocumentBytes = 32 * 1024 * 1024;
    static constexpr int maximumUserDocumentDepth = 32;
    static constexpr int maximumUserDocumentKeys = 4096;
    /** The limits above, for PluginJsonReader. [any] */
    [[nodiscard]] static PluginJsonReader::Limits userDocumentLimits();

    /** The settings key (and top-level key) of each range document: "source", "target", "visual",
        "spl", "spl". [any] */
    [[nodiscard]] static const char* getRangePresetKey (int kind) noexcept;

    /** The process-wide record. Callers lock `mutex` for every access and copy the var they need. */
    struct StaticData
    {
        std::mutex mutex;

        /** The embedded texts, unchanged for the life of the process. */
        juce::String presetsText, themesText, shadersText, paramsMigrationText;
        /** "factoryDefaultPreset" of the embedded presets, as text (empty when absent). */
        juce::String factoryDefaultPreset;

        /** The user's default preset object, void when none. */
        juce::var defaultPreset;
        /** The current documents: embedded text merged with the user's settings copy; void until the
            first loadSettings. */
        juce::var presets, themes, shaders, paramsMigration;
        /** "parametersInt", "parametersFloat" and "parametersBool" of paramsMigration, as texts. */
        std::vector<juce::String> intParameterNames, floatParameterNames, boolParameterNames;

        /** Replace the list under "presets" / "themes" / "shaders" of the current document by the
            embedded one (a current document that is not an object becomes an object first); nothing
            else of the document changes. The caller holds `mutex`. */
        void restoreFactoryPresets();
        void restoreFactoryThemes();
        void restoreFactoryShaders();

        /** Refills the three name lists from paramsMigration. The caller holds `mutex`. */
        void loadParamsMigration();

        /** Merges the settings' copies into the current documents (see mergeUserDocument) and refills
            the name lists; refusals are appended to `problems`. Takes `mutex` itself, only to replace
            the documents (the caller must not hold it). */
        void mergeUserSettings (juce::PropertySet& settings, juce::StringArray& problems);

    private:
        friend class LoudnessGlobals;
        StaticData();
    };

    /** The static record, built on first use from the embedded documents. [any] */
    [[nodiscard]] static StaticData& getStaticData();

    /** Globals of an engine on the process-wide settings store. `engine` and `engineParams` are the
        owning engine (the same object; null in tests) and become interface pointers 1 and 9; the
        other interface pointers start null. The six documents hold their embedded texts, unparsed.
        Nothing is synchronised here. [message] */
    LoudnessGlobals (Loudness* engine, LoudnessParams* engineParams);

    /** The same on a store the caller keeps alive (tests). [message] */
    LoudnessGlobals (Loudness* engine, LoudnessParams* engineParams, SettingsStore& storeToUse);

    ~LoudnessGlobals() override = default;

    /** Loads the user settings (with "loadPresetRanges" defaulting to false), merges the process-wide
        documents with their settings copies and parses the six per-engine documents from the settings
        keys "source", "target", "visual", "spl", "spl" and "calibration" (each document's embedded
        text when its key is absent). A per-engine copy that does not parse, or parses to something
        other than an object with a list under its key (for calibration: an object of signals), is
        refused: the document keeps its previous value, or takes the embedded one at the first load.
        An empty copy leaves the document void (an empty list). [message] */
    void loadSettings (juce::PropertySet& settings) override;

    /** Saves the user settings and writes "defaultPreset", "presets", "themes" and "paramsMigration"
        as JSON text (empty for a void value). The shaders, range, SPL and calibration documents are
        never written. [message] */
    void saveSettings (juce::PropertySet& settings) override;

    /** The refusals of the last loadSettings, one clear sentence each (which key of the settings file,
        what is wrong with it, what is used instead). Empty when everything loaded. [message] */
    [[nodiscard]] juce::StringArray getSettingsProblems() const { return settingsProblems; }

    /** A copy of the first entry of the current themes whose "name" equals `name` (UTF-8), or void.
        [any] */
    [[nodiscard]] juce::var findTheme (const std::string& name);

    /** Sets or clears the user's default preset, then pushes the change to the settings file. A value
        that is not an object clears it. [message] */
    void setDefaultPreset (const juce::var& preset);
    void clearDefaultPreset();

    /** A copy of the user's default preset (void when none). [any] */
    [[nodiscard]] static juce::var getDefaultPreset();

    /** Merges the settings' copy under `key` with an embedded document:
        - no embedded text: the copy as parsed (void when absent or unparsable);
        - a copy that does not parse: the embedded document;
        - a bare array copy of a document whose list sits under `key` is wrapped as {key: array};
        - when either is not an object or either list is not an array: the embedded document;
        - otherwise the copy with its list replaced by every embedded entry, in order, followed by each
          copy entry that has "user": true and a name no embedded entry has.
        Refusals (a copy that does not parse or is not a document of this kind) are appended to
        `problems` when given. [any] */
    [[nodiscard]] static juce::var mergeUserDocument (juce::PropertySet& settings,
                                                      const juce::String& key,
                                                      const juce::String& factoryText,
                                                      juce::StringArray* problems = nullptr);

    /** A per-engine document (index 0 .. numDocuments - 1). [message] */
    [[nodiscard]] const Document& getDocument (int index) const;

    /** The process-wide user settings. [any] */
    [[nodiscard]] static LoudnessUserSettings& getUserSettings()
    {
        return LoudnessUserSettings::getInstance();
    }

    /** Per RangePresetKind, the 1-based id of the list entry last matched (0 = none). */
    std::array<int, numRangePresetKinds> selectedRangePreset {};
    /** The visual range was last set by a "manual" entry. */
    bool manualVisualRange = false;

private:
    void initialiseDocuments();
    void loadDocument (juce::PropertySet& settings, int index, juce::StringArray& problems);

    std::array<Document, numDocuments> documents;
    /** Whether a document has been loaded once (a loaded document may be void: an empty copy). */
    std::array<bool, numDocuments> documentLoaded {};
    juce::StringArray settingsProblems;
};
