/*
 * Stores loudness measurements in one flat vector, block after block, with stride entries per
 * block: the channels of each algorithm, then one linked entry per algorithm. Entries past the
 * blocks in use are room and must stay at their default, because a block is taken from room
 * without writing it. at and atIndex may grow the storage, atWithinRoom only takes room, and
 * getMeasurement sees nothing beyond the blocks in use. Comparing, cropping and the CSV export
 * also work on those blocks alone.
 */
#include "loudness/measurement/LoudnessTimeline.h"

#include "framework/core/PluginFiles.h"
#include "framework/core/PluginLevelConversions.h"
#include "framework/core/params/PluginParamTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

namespace
{

// Values below these floors count as silence when timelines are compared with normalisation: -70 dBFS
// for the peak types (the level at which the peak readouts stop), the meters' -160 floor for the others.
constexpr float peakFloor = -70.0f;
constexpr float loudnessFloor = -160.0f;

std::int64_t strideFor (std::int64_t channels) noexcept
{
    // Two channels need three entries per algorithm, the third being the linked one. The sum is
    // made in 64 bits, so the largest int channel count does not overflow it.
    return (channels + 1) * numLoudnessAlgorithms;
}

float normalised (float value, float floor) noexcept
{
    // NaN and both infinities end up as the same silence as a value below the floor. A value
    // exactly at the floor is kept.
    return (! std::isfinite (value) || value < floor) ? negativeInfinity : value;
}

bool valuesMatch (float a, float b, float tolerance) noexcept
{
    // Equality comes first because two equal infinities subtract to NaN, which is below no
    // tolerance. It also lets equal values match with a tolerance of 0.
    return a == b || std::abs (a - b) < tolerance;
}

// Appends a value formatted like printf's "%f" in the C locale, whatever the process locale.
void appendFixed (std::string& line, double value)
{
    char buffer[400]; // the longest "%f" of a float is 39 digits + sign + 7
    // Negative infinity is written as "-inf", so a silent value still gives a field.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 6);
    line.append (buffer, result.ptr);
}
} // namespace

//==============================================================================
float LoudnessTimeline::Measurement::getMeasurement (int measurementType) const noexcept
{
    // A type out of range reads like silence instead of indexing past the array.
    if (measurementType < 0 || measurementType >= numMeasurementTypes)
        return negativeInfinity;
    return values[(std::size_t) measurementType];
}

bool LoudnessTimeline::Measurement::equals (const Measurement& other,
                                            int loudnessType,
                                            bool normalise,
                                            float tolerance) const noexcept
{
    const float floor = isPeakLoudnessType (loudnessType) ? peakFloor : loudnessFloor;
    for (std::size_t m = 0; m < values.size(); ++m)
    {
        float a = values[m], b = other.values[m];
        if (normalise)
        {
            // For a peak type, -75 and -90 both become negative infinity and match; without
            // normalising they differ by 15 and match only with a larger tolerance.
            a = normalised (a, floor);
            b = normalised (b, floor);
        }
        if (! valuesMatch (a, b, tolerance))
            return false;
    }
    return true;
}

//==============================================================================
bool LoudnessTimeline::initialize (int numChannels, int numBlocks)
{
    // Blocks without channels are refused, while a timeline with neither is valid.
    if (numChannels < 0 || numBlocks < 0 || (numChannels == 0 && numBlocks > 0))
        return false;
    const auto newStride = strideFor (numChannels);
    // The stride is tested alone first, so a huge channel count is refused before the product is
    // formed.
    if (newStride >= maxEntries || newStride * numBlocks >= maxEntries)
        return false;
    try
    {
        // Filled aside and then swapped in: when memory runs out, the old entries and the sizes
        // that describe them are still intact.
        std::vector<Measurement> fresh ((std::size_t) (newStride * numBlocks));
        entries.swap (fresh);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    stride = (int) newStride;
    channels = numChannels;
    blocks = numBlocks;
    return true;
}

void LoudnessTimeline::reset (int numChannels)
{
    if (numChannels == 0)
    {
        if (! initialize (0, 0))
            clear();
        return;
    }
    if (numChannels < 0)
    {
        clear();
        return;
    }
    // With an unchanged channel count the layout stays valid, so the storage is kept and only the
    // used blocks are reset.
    if (numChannels == channels)
    {
        // The blocks become room again; the room past them is negative infinity already.
        std::fill (entries.begin(), entries.begin() + (std::ptrdiff_t) getMeasurementCount(), Measurement {});
        blocks = 0;
    }
    else if (! initialize (numChannels, 0))
    {
        clear();
        return;
    }
    if ((std::int64_t) entries.capacity() < reservedEntries)
    {
        try
        {
            entries.reserve ((std::size_t) reservedEntries);
        }
        catch (const std::bad_alloc&)
        {
            // Appending then grows the storage as it goes.
        }
    }
    // Turns all capacity into room, whether or not the reserve worked, so that atWithinRoom can
    // take blocks from it.
    fillRoom();
}

void LoudnessTimeline::initializeSingleBlock (int numChannels)
{
    // Zero channels give an empty timeline; a negative count or a failed allocation ends in clear.
    const bool ok = numChannels > 0 ? initialize (numChannels, 1) : (numChannels == 0 && initialize (0, 0));
    if (! ok)
        clear();
}

void LoudnessTimeline::clear() noexcept
{
    // Swapping with an empty vector gives the memory back, which the vector's own clear would not
    // do. stride and channels stay, so at can still grow the timeline afterwards.
    std::vector<Measurement>().swap (entries);
    blocks = 0;
}

// Entries added here are default ones, as room requires; those already present are untouched.
void LoudnessTimeline::fillRoom() noexcept
{
    // Within the capacity the vector keeps its storage: no allocation, no exception.
    entries.resize (entries.capacity());
}

void LoudnessTimeline::reserveBlocks (int numBlocks)
{
    const auto wanted = (std::int64_t) numBlocks * stride;
    // A stride of 0 makes wanted 0 and also ends here.
    if (numBlocks <= 0 || wanted < 1 || wanted >= maxEntries)
        return;
    if ((std::int64_t) entries.capacity() < wanted)
    {
        try
        {
            entries.reserve ((std::size_t) wanted);
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
    }
    fillRoom();
}

bool LoudnessTimeline::assignWithinStorage (const LoudnessTimeline& other) noexcept
{
    if (&other == this)
        return true;
    const auto used = other.getMeasurements();
    // Refused before anything is changed, so this timeline keeps its old content on false.
    if (used.size() > entries.capacity())
        return false;
    // Within the capacity the vector keeps its storage: no allocation, no exception.
    entries.assign (used.begin(), used.end());
    // The vector now ends with the last used block: there is no room left until reserveBlocks or
    // reset makes some again.
    stride = other.stride;
    channels = other.channels;
    blocks = other.blocks;
    return true;
}

bool LoudnessTimeline::copyBlocksFrom (const LoudnessTimeline& other) noexcept
{
    // The other may have fewer blocks, and the block count here does not change: copying 3 blocks
    // over 5 leaves blocks 3 and 4 as they were.
    if (other.stride != stride || other.channels != channels || other.blocks > blocks)
        return false;
    const auto used = other.getMeasurements();
    std::copy (used.begin(), used.end(), entries.begin());
    return true;
}

bool LoudnessTimeline::takeBlocksIntoRoom (const LoudnessTimeline& other) noexcept
{
    const auto used = other.getMeasurements();
    // The limit is the vector's size, not its capacity, so the copy lands in existing entries and
    // the remaining room survives, unlike in assignWithinStorage.
    if (&other == this || other.stride != stride || other.channels != channels ||
        used.size() > entries.size())
        return false;
    std::copy (used.begin(), used.end(), entries.begin());
    // Blocks of this timeline past the other's go back to room.
    const auto end = entries.begin() + (std::ptrdiff_t) getMeasurementCount();
    // Going from 5 blocks to 3 resets blocks 3 and 4. Going from 3 to 5 resets nothing, as the
    // copy has filled the two blocks taken from room.
    if ((std::size_t) (end - entries.begin()) > used.size())
        std::fill (entries.begin() + (std::ptrdiff_t) used.size(), end, Measurement {});
    // Changed last, because the end computed above must still cover the old blocks.
    blocks = other.blocks;
    return true;
}

bool LoudnessTimeline::sameEntries (const LoudnessTimeline& other) const noexcept
{
    // Room is left out, so timelines with different amounts of storage can still be the same.
    const auto a = getMeasurements(), b = other.getMeasurements();
    return stride == other.stride && blocks == other.blocks &&
           std::equal (a.begin(), a.end(), b.begin(), b.end());
}

void LoudnessTimeline::swap (LoudnessTimeline& other) noexcept
{
    std::swap (stride, other.stride);
    std::swap (channels, other.channels);
    std::swap (blocks, other.blocks);
    entries.swap (other.entries);
}

int LoudnessTimeline::getChannelCount (int loudnessType) const noexcept
{
    return isLinkedLoudnessType (loudnessType) ? 1 : channels;
}

//==============================================================================
std::int64_t LoudnessTimeline::flatIndex (int block, int loudnessType, int channel) const noexcept
{
    // The block has no upper limit here; each caller compares the index with the range it allows.
    if (block < 0)
        return -1;
    // With 2 channels and N algorithms, block 1 starts at 3N. Algorithm 2 on channel 1 is then
    // entry 3N + 2 * 2 + 1 = 3N + 5, and its linked entry is 3N + 2N + 2. The channel is ignored
    // for linked types.
    const std::int64_t algorithm = getBaseLoudnessType (loudnessType);
    const std::int64_t start = (std::int64_t) block * stride;
    if (isLinkedLoudnessType (loudnessType))
        return start + (std::int64_t) channels * numLoudnessAlgorithms + algorithm;
    if (channel < 0 || channel >= channels)
        return -1;
    return start + algorithm * channels + channel;
}

bool LoudnessTimeline::growTo (int numBlocks) noexcept
{
    // Never shrinks: a smaller count succeeds and leaves the blocks alone.
    if (numBlocks <= blocks)
        return true;
    const auto size = (std::int64_t) numBlocks * stride;
    if (size >= maxEntries)
        return false;
    // When the room already covers the new blocks, only the count is raised.
    if (size > (std::int64_t) entries.size())
    {
        try
        {
            // The entries may move to new storage here, so pointers obtained from at, atIndex or
            // getMeasurement before this call must not be used after it.
            entries.resize ((std::size_t) size);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    blocks = numBlocks;
    return true;
}

LoudnessTimeline::Measurement* LoudnessTimeline::at (int block, int loudnessType, int channel) noexcept
{
    const auto index = flatIndex (block, loudnessType, channel);
    if (index < 0 || index >= maxEntries)
        return nullptr;
    // Blocks skipped on the way become used as well: asking for block 9 of a timeline with 5
    // blocks adds blocks 5 to 9, of which 5 to 8 hold default entries.
    if (block >= blocks && ! growTo (block + 1))
        return nullptr;
    return &entries[(std::size_t) index];
}

LoudnessTimeline::Measurement* LoudnessTimeline::at (int block, int channel) noexcept
{
    return at (block, LOUDNESS_TYPE_PEAK, channel);
}

LoudnessTimeline::Measurement* LoudnessTimeline::atIndex (std::int64_t index) noexcept
{
    // The stride check protects the division below.
    if (index < 0 || index >= maxEntries || stride <= 0)
        return nullptr;
    // With a stride of 15, index 47 lies in block 3, so the timeline grows to 4 blocks, or 60
    // entries.
    const auto block = index / stride;
    if (block >= blocks && ! growTo ((int) block + 1))
        return nullptr;
    return &entries[(std::size_t) index];
}

LoudnessTimeline::Measurement* LoudnessTimeline::atWithinRoom (std::int64_t index) noexcept
{
    if (index < 0 || stride <= 0 || index >= (std::int64_t) entries.size())
        return nullptr;
    // A block is taken only when it fits whole. With a stride of 15 and 50 entries, index 47 lies
    // in block 3, which would end at 60, so the answer is null and the count stays.
    const auto block = (int) (index / stride);
    // The room past the blocks holds negative infinities already: taking blocks writes nothing.
    if (block >= blocks && (std::int64_t) (block + 1) * stride <= (std::int64_t) entries.size())
        blocks = block + 1;
    return block < blocks ? &entries[(std::size_t) index] : nullptr;
}

const LoudnessTimeline::Measurement*
LoudnessTimeline::getMeasurement (int block, int loudnessType, int channel) const noexcept
{
    const auto index = flatIndex (block, loudnessType, channel);
    // Room counts as absent, so a reader never gets an entry of a block not yet taken.
    if (index < 0 || index >= (std::int64_t) getMeasurementCount())
        return nullptr;
    return &entries[(std::size_t) index];
}

LoudnessTimeline::Measurement*
LoudnessTimeline::getMeasurement (int block, int loudnessType, int channel) noexcept
{
    // The const overload does the lookup; casting its result is valid because this object is not
    // const here.
    return const_cast<Measurement*> (std::as_const (*this).getMeasurement (block, loudnessType, channel));
}

int LoudnessTimeline::indexOf (int block, int loudnessType, int channel) const noexcept
{
    const auto index = flatIndex (block, loudnessType, channel);
    // The block need not exist yet: the index may point past the used blocks, and atIndex then
    // grows to it.
    return (index < 0 || index >= maxEntries) ? -1 : (int) index;
}

void LoudnessTimeline::clearMeasurement (int loudnessType, int measurementType) noexcept
{
    if (measurementType < 0 || measurementType >= numMeasurementTypes)
        return;
    const int numChannels = getChannelCount (loudnessType);
    for (int block = 0; block < blocks; ++block)
        for (int c = 0; c < numChannels; ++c)
            if (auto* entry = getMeasurement (block, loudnessType, c))
                entry->values[(std::size_t) measurementType] = negativeInfinity;
}

bool LoudnessTimeline::crop (int firstBlock, int count)
{
    // Added in 64 bits, so that two large ints cannot wrap round and pass the check.
    if (firstBlock < 0 || count < 0 || (std::int64_t) firstBlock + count > blocks)
        return false;
    try
    {
        const auto begin = entries.begin() + (std::ptrdiff_t) ((std::int64_t) firstBlock * stride);
        // Copying the kept blocks aside leaves the timeline unchanged when memory runs out. The
        // room is given up, as the new vector holds exactly the kept blocks.
        std::vector<Measurement> kept (begin, begin + (std::ptrdiff_t) ((std::int64_t) count * stride));
        entries.swap (kept);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    blocks = count;
    return true;
}

bool LoudnessTimeline::eraseBlocks (int firstBlock, int count)
{
    if (firstBlock < 0 || count < 0 || (std::int64_t) firstBlock + count > blocks)
        return false;
    const auto begin = entries.begin() + (std::ptrdiff_t) ((std::int64_t) firstBlock * stride);
    // Later blocks and the room behind them move down in place, without allocating. Erasing 2
    // blocks at block 1 of 5 makes the old blocks 3 and 4 the new 1 and 2.
    entries.erase (begin, begin + (std::ptrdiff_t) ((std::int64_t) count * stride));
    blocks -= count;
    return true;
}

//==============================================================================
bool LoudnessTimeline::equal (const LoudnessTimeline& other,
                              int loudnessType,
                              float tolerance,
                              bool normalise) const noexcept
{
    if (blocks != other.blocks)
        return false;

    auto equalType = [&] (int type) {
        const int numChannels = getChannelCount (type);
        for (int c = 0; c < numChannels; ++c)
        {
            for (int block = 0; block < blocks; ++block)
            {
                const auto* a = getMeasurement (block, type, c);
                const auto* b = other.getMeasurement (block, type, c);
                // An entry the other timeline lacks, such as a channel it does not have, counts as
                // a difference.
                if (a == nullptr || b == nullptr || ! a->equals (*b, type, normalise, tolerance))
                    return false;
            }
        }
        return true;
    };

    // The automatic type has no entries compared under its own name; every type in its order list
    // must match.
    if (loudnessType == LOUDNESS_TYPE_AUTO)
        return std::all_of (loudnessTypeAutoOrder.begin(), loudnessTypeAutoOrder.end(), equalType);
    return equalType (loudnessType);
}

bool LoudnessTimeline::compareBlocks (int loudnessType, int channel, int blockA, int blockB) const noexcept
{
    // A missing entry sorts like silence, at the low end.
    auto source = [&] (int block) {
        const auto* entry = getMeasurement (block, loudnessType, channel);
        return entry != nullptr ? entry->values[MEASUREMENT_TYPE_SOURCE] : negativeInfinity;
    };
    const float a = source (blockA), b = source (blockB);
    if (a < b)
        return true;
    // Equal sources fall back on the block number, so sorting gives one fixed order: of blocks 2
    // and 4, both at -20, block 2 comes first.
    if (a == b)
        return blockA < blockB;
    return false;
}

bool LoudnessTimeline::writeCsv (const juce::File& file, int loudnessType) const
{
    // Renamed over the target only when every line is written; a leftover of a killed write is
    // removed by a later write in that folder or the next start of the program.
    PluginReplacementFile temporary (file);
    {
        // The stream lives in this inner scope so that the file is closed before commit puts it in
        // place of the target.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        std::string line;
        const int numChannels = getChannelCount (loudnessType);
        // All blocks of one channel come before the next channel. The block number starts again at
        // 0 there, and no field names the channel.
        for (int c = 0; c < numChannels; ++c)
        {
            for (int block = 0; block < blocks; ++block)
            {
                const auto* entry = getMeasurement (block, loudnessType, c);
                if (entry == nullptr)
                    return false;
                line.clear();
                line += std::to_string (block);
                for (int m : { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT })
                {
                    line += ',';
                    appendFixed (line, entry->values[(std::size_t) m]);
                }
                // Two constant fields close each line, six in all: block 3 with -23, -24 and
                // silence reads 3,-23.000000,-24.000000,-inf,0.000000,0.000000.
                line += ",0.000000,0.000000\n";
                if (! out.write (line.data(), line.size()))
                    return false;
            }
        }
        // Writes are buffered, so a full disk may show only after the flush; the status is
        // therefore read after it, and a failure returns before commit.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.commit();
}
