/*
 * Holds spectrum snapshots per measurement type in two forms: live entries, which point at the
 * caller's memory, and held entries, which own copies in storage. Spectra reach held through
 * setSnapshot, be it a direct copy, a requested capture, copySnapshot or an import. Within a type
 * the channels of each form share one bin count, so a new count drops the others' spectra. Held
 * data is saved as a value tree in XML; on loading, the tree is checked into staged entries before
 * held data is touched.
 */
#include "loudness/measurement/LoudnessSnapshots.h"

#include "framework/core/PluginStateValues.h"
#include "framework/core/params/PluginParamTexts.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
const juce::Identifier rootType ("Snapshots");
const juce::Identifier channelCountId ("channelCount");
const juce::Identifier measurementTypeId ("measurementType");
const juce::Identifier binCountId ("binCount");
const juce::String channelPrefix ("channel_");
const juce::String spectrumSuffix ("_spectrum");
const juce::String accumSuffix ("_accum");
constexpr int bytesPerBin = (int) sizeof (float);

// A whole number within lo .. hi from a number or a text that is entirely one.
bool readCount (const juce::var& value, int lo, int hi, int& result)
{
    double number = 0.0;
    // A boolean is refused before the number reader sees it, so true cannot pass as 1.
    if (value.isBool() || ! PluginStateValues::readFiniteNumber (value, number))
        return false;
    // The range is tested before the cast, since converting a double outside the range of int is
    // undefined. 12.0 passes, 12.5 does not.
    if (number != std::floor (number) || number < lo || number > hi)
        return false;
    result = (int) number;
    return true;
}

// "channel_<decimal>_spectrum" or "channel_<decimal>_accum": the channel, or -1 for any other text.
int parseChannelProperty (const juce::String& name, bool& isSpectrum)
{
    const bool spectrum = name.endsWith (spectrumSuffix);
    if (! name.startsWith (channelPrefix) || ! (spectrum || name.endsWith (accumSuffix)))
        return -1;
    // For "channel_12_spectrum" this is substring (8, 10), giving "12". In "channel_accum" the
    // prefix and suffix share the underscore; substring (8, 7) is empty and the name is refused
    // below.
    const auto digits = name.substring (channelPrefix.length(),
                                        name.length() - (spectrum ? spectrumSuffix : accumSuffix).length());
    constexpr int maxDigits = 9; // far above any channel count, far below int overflow
    if (digits.isEmpty() || digits.length() > maxDigits || ! digits.containsOnly ("0123456789"))
        return -1;
    isSpectrum = spectrum;
    return digits.getIntValue();
}

} // namespace

const char* LoudnessSnapshots::getMeasurementTypeName (int measurementType) noexcept
{
    return isMeasurementType (measurementType) ? getSignalTypeName (measurementType) : "";
}

const LoudnessSnapshots::MeasurementData& LoudnessSnapshots::getData (int measurementType) const noexcept
{
    // An out-of-range type is clamped to the nearest valid one, so there is a reference to return.
    return data[(std::size_t) std::clamp (measurementType, 0, numMeasurementTypes - 1)];
}

//==============================================================================
void LoudnessSnapshots::resize (int channels)
{
    const auto n = (std::size_t) std::max (0, channels);
    for (auto& d : data)
    {
        // The per-channel lists change length together, so one channel index fits them all.
        // Remaining channels keep their data; new ones start without a spectrum or a request.
        d.captureRequested.resize (n, false);
        d.storage.resize (n);
        for (auto* snapshot : { &d.live, &d.held })
        {
            snapshot->spectra.resize (n, nullptr);
            snapshot->accum.resize (n, 0.0f);
        }
    }
}

// With copy false the pointer itself becomes the live entry, so its memory must outlast the use of
// that entry, and held is written only if a capture was requested. With copy true the live entry
// is left alone and held is written directly.
void LoudnessSnapshots::setSnapshot (
    int measurementType, int channel, int binCount, const float* spectrum, bool copy, float accum)
{
    if (! isMeasurementType (measurementType) || channel < 0 || channel >= getNumChannels() || binCount < 0 ||
        binCount > maxBinCount)
        return;
    auto& d = data[(std::size_t) measurementType];
    const auto c = (std::size_t) channel;

    if (! copy)
    {
        // Pointers to arrays of the former length are dropped before they could be read with the
        // new bin count.
        if (binCount != d.live.binCount)
            std::fill (d.live.spectra.begin(), d.live.spectra.end(), nullptr);
        d.live.spectra[c] = spectrum;
        d.live.accum[c] = accum;
        d.live.binCount = binCount;
        if (! d.captureRequested[c])
            return;
    }
    if (spectrum == nullptr && binCount > 0)
        return; // nothing to copy yet: a requested capture waits for a spectrum

    // With channels 0 and 1 held at 512 bins, a capture of channel 0 at 1024 empties both, and
    // channel 1 stays empty until its own spectrum arrives.
    if (binCount != d.held.binCount)
    {
        // Every held spectrum must hold the snapshot's bin count: the others are dropped.
        for (std::size_t other = 0; other < d.held.spectra.size(); ++other)
        {
            d.held.spectra[other] = nullptr;
            d.held.accum[other] = 0.0f;
            d.storage[other].clear();
        }
    }
    try
    {
        d.storage[c].assign (spectrum, spectrum + binCount);
    }
    catch (const std::bad_alloc&)
    {
        // The request flag is not cleared on this path, so a pending capture is tried again with
        // the next live spectrum.
        d.storage[c].clear();
        d.held.spectra[c] = nullptr;
        d.held.accum[c] = 0.0f;
        return;
    }
    // Renewed after each assign, which may move the buffer. Zero bins count as having no spectrum.
    d.held.spectra[c] = binCount > 0 ? d.storage[c].data() : nullptr;
    d.held.accum[c] = accum;
    d.held.binCount = binCount;
    d.captureRequested[c] = false;
}

// Only sets flags; the copy is made by the next setSnapshot that brings a spectrum for the
// channel. Channel -1 asks for all of them.
void LoudnessSnapshots::requestCapture (int measurementType, int channel) noexcept
{
    if (! isMeasurementType (measurementType))
        return;
    auto& bits = data[(std::size_t) measurementType].captureRequested;
    for (std::size_t c = 0; c < bits.size(); ++c)
        if (channel == -1 || (int) c == channel)
            bits[c] = true;
}

void LoudnessSnapshots::copySnapshot (int from, int to)
{
    // Equal types must stop here, because setSnapshot would otherwise assign a channel's storage
    // from itself.
    if (from == to || ! isMeasurementType (from) || ! isMeasurementType (to))
        return;
    const auto& source = data[(std::size_t) from].held;
    // Channels without a held spectrum are skipped, so the target keeps what it has there unless a
    // differing bin count clears it.
    for (int c = 0; c < getNumChannels(); ++c)
        if ((std::size_t) c < source.spectra.size() && source.spectra[(std::size_t) c] != nullptr)
            setSnapshot (
                to, c, source.binCount, source.spectra[(std::size_t) c], true, source.accum[(std::size_t) c]);
}

void LoudnessSnapshots::clearHeld() noexcept
{
    for (int m = 0; m < numMeasurementTypes; ++m)
        clearHeld (m);
}

void LoudnessSnapshots::clearHeld (int measurementType) noexcept
{
    if (measurementType < 0 || measurementType >= numMeasurementTypes)
        return;
    auto& d = data[(std::size_t) measurementType];
    std::fill (d.held.spectra.begin(), d.held.spectra.end(), nullptr);
    std::fill (d.held.accum.begin(), d.held.accum.end(), 0.0f);
    d.held.binCount = 0;
    for (auto& values : d.storage)
        values.clear();
    // Pending requests go too; otherwise the next live spectrum would refill what was just
    // cleared. The live entries stay.
    std::fill (d.captureRequested.begin(), d.captureRequested.end(), false);
}

//==============================================================================
juce::ValueTree LoudnessSnapshots::toValueTree (int channelCount, std::optional<int> measurementType) const
{
    channelCount = std::max (0, channelCount);
    juce::ValueTree root (rootType);
    root.setProperty (channelCountId, channelCount, nullptr);
    if (measurementType.has_value())
        root.setProperty (
            measurementTypeId, juce::String (getMeasurementTypeName (*measurementType)), nullptr);

    for (int m = 0; m < numMeasurementTypes; ++m)
    {
        if (measurementType.has_value() && *measurementType != m)
            continue;
        const auto& held = data[(std::size_t) m].held;
        juce::ValueTree child (getMeasurementTypeName (m));
        child.setProperty (binCountId, held.binCount, nullptr);
        // The root records the requested channel count even when fewer channels exist, so the loop
        // needs both bounds.
        for (int c = 0; c < channelCount && (std::size_t) c < held.spectra.size(); ++c)
        {
            const float* spectrum = held.spectra[(std::size_t) c];
            if (spectrum == nullptr)
                continue;
            const auto prefix = channelPrefix + juce::String (c);
            child.setProperty (prefix + spectrumSuffix,
                               juce::MemoryBlock (spectrum, (std::size_t) held.binCount * sizeof (float)),
                               nullptr);
            child.setProperty (prefix + accumSuffix, held.accum[(std::size_t) c], nullptr);
        }
        // The bin count is one property, so a total of 1 means that no channel had a spectrum and
        // the type is left out. writeFile then refuses a tree without children, so an empty
        // snapshot creates no file.
        if (child.getNumProperties() > 1)
            root.appendChild (child, nullptr);
    }
    return root;
}

// Checks one type's child without changing the held data. The staged spectra point into the tree's
// own binary data, so the tree must stay alive and unmodified until applyStaged has copied them.
bool LoudnessSnapshots::stageChild (const juce::ValueTree& child, int fileChannels, StagedType& staged)
{
    int binCount = 0;
    // A missing bin count is taken as 0, which makes any spectrum in this child invalid below.
    if (child.hasProperty (binCountId) && ! readCount (child[binCountId], 0, maxBinCount, binCount))
        return false;
    staged.binCount = binCount;

    // Finds or adds the channel's entry, so spectrum and accum may come in either order. The
    // reference points into a growing vector and holds only until the next call.
    auto entryFor = [&staged] (int channel) -> StagedChannel& {
        for (auto& entry : staged.channels)
            if (entry.channel == channel)
                return entry;
        return staged.channels.emplace_back (StagedChannel { channel, nullptr, 0.0f });
    };

    // Different property names can mean the same channel: channel_1_accum and channel_01_accum
    // both parse to 1. The second one is refused, as is a second spectrum.
    std::vector<int> accumSeen;
    for (int i = 0; i < child.getNumProperties(); ++i)
    {
        const auto name = child.getPropertyName (i).toString();
        if (name == binCountId.toString())
            continue;
        // A "base64:" name is binary data whose encoding did not decode: the data is damaged.
        if (name.startsWith ("base64:"))
            return false;
        if (! name.startsWith (channelPrefix))
            continue;

        bool isSpectrum = false;
        const int channel = parseChannelProperty (name, isSpectrum);
        if (channel < 0 || channel >= fileChannels)
            return false;
        const auto& value = child.getProperty (child.getPropertyName (i));
        if (isSpectrum)
        {
            const auto* block = value.getBinaryData();
            // The size has to match exactly, since applyStaged later reads binCount floats from
            // the block: 1024 bins need 4096 bytes.
            const auto expectedBytes = (juce::uint64) binCount * (juce::uint64) bytesPerBin;
            if (block == nullptr || binCount <= 0 || (juce::uint64) block->getSize() != expectedBytes)
                return false;
            auto& entry = entryFor (channel);
            if (entry.spectrum != nullptr)
                return false;
            entry.spectrum = static_cast<const float*> (block->getData());
        }
        else
        {
            // Read as a double and checked against the float range first, because the narrowing
            // cast below is undefined beyond it.
            double accum = 0.0;
            if (value.isBool() || ! PluginStateValues::readFiniteNumber (value, accum) ||
                std::abs (accum) > std::numeric_limits<float>::max() ||
                std::find (accumSeen.begin(), accumSeen.end(), channel) != accumSeen.end())
                return false;
            accumSeen.push_back (channel);
            entryFor (channel).accum = (float) accum;
        }
    }
    return true;
}

void LoudnessSnapshots::applyStaged (int measurementType, const StagedType& staged, int numChannels)
{
    // An accum that came without a spectrum is dropped here, and so are channels from numChannels
    // up.
    for (const auto& entry : staged.channels)
        if (entry.spectrum != nullptr && entry.channel < numChannels)
            setSnapshot (measurementType, entry.channel, staged.binCount, entry.spectrum, true, entry.accum);
}

bool LoudnessSnapshots::fromValueTree (const juce::ValueTree& tree, std::optional<int> measurementType)
{
    if (! tree.isValid() || ! tree.hasType (rootType))
        return false;
    int fileChannels = 0;
    if (tree.hasProperty (channelCountId) && ! readCount (tree[channelCountId], 0, maxChannels, fileChannels))
        return false;

    if (measurementType.has_value())
    {
        // The first child, whatever its name: a snapshot exported from one type can go into another.
        if (! isMeasurementType (*measurementType))
            return false;
        StagedType staged;
        const auto child = tree.getChild (0);
        if (child.isValid() && ! stageChild (child, fileChannels, staged))
            return false;
        // This path does not resize, so surplus channels are ignored: a tree of 8 channels read
        // into an object with 2 sets only channels 0 and 1.
        applyStaged (*measurementType, staged, std::min (getNumChannels(), fileChannels));
        return true;
    }

    // Every type is staged before resize runs, so a damaged last child still leaves the object as
    // it was.
    std::array<StagedType, numMeasurementTypes> staged;
    for (int m = 0; m < numMeasurementTypes; ++m)
    {
        const auto child = tree.getChildWithName (getMeasurementTypeName (m));
        if (child.isValid() && ! stageChild (child, fileChannels, staged[(std::size_t) m]))
            return false;
    }
    resize (fileChannels);
    for (int m = 0; m < numMeasurementTypes; ++m)
        applyStaged (m, staged[(std::size_t) m], fileChannels);
    return true;
}

//==============================================================================
bool LoudnessSnapshots::exportToFile (int measurementType, const juce::File& file) const
{
    return isMeasurementType (measurementType) &&
           writeFile (toValueTree (getNumChannels(), measurementType), file);
}

bool LoudnessSnapshots::importFromFile (int measurementType, const juce::File& file)
{
    if (! isMeasurementType (measurementType))
        return false;
    const auto tree = readFile (file);
    return tree.has_value() && fromValueTree (*tree, measurementType);
}

bool LoudnessSnapshots::writeFile (const juce::ValueTree& tree, const juce::File& file)
{
    if (tree.getNumChildren() == 0)
        return false;
    const auto xml = tree.createXml();
    return xml != nullptr && xml->writeTo (file);
}

std::optional<juce::ValueTree> LoudnessSnapshots::readFile (const juce::File& file)
{
    // The size is checked before loading, to keep a huge file out of memory, and again on the
    // loaded bytes, because the file can change in between.
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0 || (juce::int64) bytes.getSize() > maxFileBytes)
        return {};
    const auto* text = static_cast<const char*> (bytes.getData());
    // Screened in one pass before JUCE's parser sees it: a valid file has two levels, one element per
    // measurement type and two attributes per channel.
    PluginStateValues::XmlLimits limits;
    limits.maxDepth = maxNestingDepth;
    limits.maxElements = 64;
    limits.maxAttributes = 4 * (2 * maxChannels + 4) + 8;
    limits.maxBinaryBytes = maxSpectrumBytes;
    if (! PluginStateValues::isXmlWithin (text, bytes.getSize(), limits))
        return {};
    const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) bytes.getSize()));
    if (xml == nullptr)
        return {};
    // Only the XML form is settled at this point; fromValueTree decides whether the content is a
    // snapshot tree.
    return juce::ValueTree::fromXml (*xml);
}
