#pragma once

// The two format readers behind PluginAudioFileReader::open; used by it only.

#include "framework/core/media/PluginAudioFileReader.h"

namespace PluginAudioFileReaderFormats
{
/** [any] A WAV (RIFF or RF64) reader, or null with `error` set. `source` is taken only on success. */
std::unique_ptr<PluginAudioFileReader> openWav (std::unique_ptr<PluginByteSource>& source,
                                                juce::String& error);

/** [any] A FLAC reader, or null with `error` set. `source` is taken only on success. */
std::unique_ptr<PluginAudioFileReader> openFlac (std::unique_ptr<PluginByteSource>& source,
                                                 juce::String& error);

/** Scale of JUCE's integer-to-float conversion, kept so readings match its readers exactly. */
inline constexpr float intToFloatScale = 1.0f / static_cast<float> (0x7fffffff);
} // namespace PluginAudioFileReaderFormats
