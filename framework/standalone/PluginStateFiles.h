#pragma once

/** State files of the standalone program: one complete plug-in state per file.

    A state file holds exactly the bytes of the plug-in's getStateInformation, nothing before or
    after them (for the product: the state tree as XML in JUCE's binary framing). The window's
    "Save current state..." and "Load a saved state..." commands, "--savePreset" and "--loadPreset"
    and the processor-state test all use these functions, so a file written by one loads in the
    others.

    Every function returns an error text: empty on success, else one line without a line feed
    naming the file. Nothing is thrown or shown. Threads: the file functions may run on any thread;
    the processor functions on the thread that may call the processor's state methods ([message]). */

#include "framework/core/PluginStateValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Largest state file read: far above any state the product writes (a few megabytes at most). */
inline constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;

/** Reads the whole file into `destination` (replaced). Errors: "State file does not exist: " + path
    when the path is not an existing regular file (a folder counts as missing); "State file is empty: "
    + path for a file of no bytes; "State file is too large: " + path past maxStateFileBytes; "Failed to read
   state file: " + path when reading fails or yields fewer bytes than the file holds. [any] */
[[nodiscard]] juce::String readStateFile (const juce::File& file, juce::MemoryBlock& destination);

/** Replaces the file with `bytes` as a whole: they go to a replacement file beside the target
    (PluginReplacementFile), which then takes the target's place, so a failed write leaves an existing
    file unchanged and an interrupted one is cleaned up by a later run. Errors: "Refusing to write an
    empty state file: " + path when there are no bytes; "State file path is a folder: " + path (a
    folder, empty or not, is never replaced); "State file path is not a regular file: " + path (a
    device, pipe or socket); "State file directory does not exist: " + parent when the parent is not an
    existing folder (no folder is created); "Failed to write state file: " + path when writing or
    replacing fails. [any] */
[[nodiscard]] juce::String writeStateFile (const juce::File& file, const juce::MemoryBlock& bytes);

/** Reads the file (errors of readStateFile) and hands its bytes to the processor's
    setStateInformation. [message] */
[[nodiscard]] juce::String loadStateFileIntoProcessor (juce::AudioProcessor& processor,
                                                       const juce::File& file);

/** Writes the processor's getStateInformation bytes (errors of writeStateFile). [message] */
[[nodiscard]] juce::String saveProcessorStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** "--loadPreset=<path>": checks that the file (resolved against the working directory unless it
    starts with "/" or "~") is a state in JUCE's binary XML framing within `limits`, and that its root
    tag matches the processor's current state (ignoring letter case; a current state that does not
    decode accepts any root), then loads it. Errors, each ending with a line feed: "Missing value for
    --loadPreset.", "Failed to access the standalone processor." (null processor), those of
    readStateFile, "Preset file is not a valid standalone state file: " + path, "Preset file is not
    compatible with this standalone app: " + path. A failure leaves the processor as it was. [message] */
[[nodiscard]] juce::String loadStatePresetOption (juce::AudioProcessor* processor,
                                                  const juce::String& pathText,
                                                  const PluginStateValues::XmlLimits& limits);

/** "--savePreset=<path>": writes the processor's state to the file (resolved as above) with
    writeStateFile. Errors, each ending with a line feed: "Missing value for --savePreset.", "Failed to
    access the standalone processor.", those of writeStateFile. [message] */
[[nodiscard]] juce::String saveStatePresetOption (juce::AudioProcessor* processor,
                                                  const juce::String& pathText);
