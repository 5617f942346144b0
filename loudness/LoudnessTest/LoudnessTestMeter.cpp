// The multi-channel meter: level conversions, adaptive window restarts on a drum loop, steady-sine
// readings, channel layouts and weights, held peaks and the peak-ratio meter type.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/params/PluginParamIds.h"
#include "loudness/measurement/LoudnessMeter.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace
{
using LoudnessTestShared::meterRate;
constexpr int sineLength = 288000; // 6 s at 48 kHz
} // namespace

void LoudnessTest::runLoudnessMeterTest()
{
    // The fixture must have this many channels, since the block callback below reads each of them
    // by index.
    constexpr int InputChannelCount = 2;
    constexpr float contourlessTargetDb = -18.0f;

    // Gain, dB and LUFS: the LUFS forms differ from the dB forms by exactly the 0.691 offset.
    for (const float loudness :
         { -60.0f, -50.0f, -40.0f, -30.0f, -20.0f, -10.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f })
    {
        // The reference gain is worked out here independently of the conversion functions: -20 dB
        // gives 10^-1 = 0.1.
        const float gain = std::pow (10.0f, 0.05f * loudness);
        for (const bool lufs : { false, true })
        {
            const float gainCur = levelToGain (lufs, loudness);
            const float loudnessCur = gainToLevel (lufs, gain);
            if (! lufs)
            {
                LOUDNESS_EXPECT (equal (gain, gainCur));
                LOUDNESS_EXPECT (equal (loudness, loudnessCur));
            }
            else
            {
                // With the LUFS flag the same gain reads 0.691 lower, so a gain of 0.1 is -20 dB
                // but -20.691 LUFS. Converting the level -20 back as LUFS therefore cannot give
                // 0.1 again.
                LOUDNESS_EXPECT (gain != gainCur);
                LOUDNESS_EXPECT (equal (loudness - loudnessCur, 0.691f));
            }
        }
        const float loudnessDb = gainToLevel (false, gain);
        const float loudnessLUFS = gainToLevel (true, gain);
        // Removing the offset turns a dB value into LUFS (-20 to -20.691) and adding it turns LUFS
        // back into dB. Swapping the two would leave an error of 1.382.
        const float loudnessDbLUFS = removeLufsOffset (true, loudnessDb);
        const float loudnessLUFSDb = addLufsOffset (true, loudnessLUFS);
        LOUDNESS_EXPECT (equal (loudnessDb, loudnessLUFSDb));
        LOUDNESS_EXPECT (equal (loudnessLUFS, loudnessDbLUFS));
    }
    for (const bool lufs : { false, true })
    {
        const float loudnessSilence = gainToLevel (lufs, 0.0f);
        // Silence has to be negative infinity itself, not a low floor value. Comparisons such as v
        // < -80 still work on it.
        LOUDNESS_EXPECT (loudnessSilence == -INFINITY);
    }

    // This first read has no block callback set here. It makes m_reader available, whose channel
    // count is checked next and whose sample rate the meters are prepared with. The same args are
    // used again in the loop with a callback.
    ReadFileArgs args;
    args.filename = drums_130_stereo;
    (void) readFile (args);
    LOUDNESS_EXPECT (m_reader != nullptr);
    LOUDNESS_EXPECT (m_reader->numChannels == InputChannelCount);

    // The drum loop in 1 ms blocks: meters without adaptive edges never read below -80, from the first
    // block on; with "Threshold" edges at -80 the readings follow the hits (16 falls below -80, 15 rises
    // above -20, ending below -80), for each loudness type, linked or per channel.
    for (const int type : { 6, 5, 7, 1, 0, 2 })
    {
        // A linked type has one combined reading at index 0, a per-channel type one reading for
        // each input.
        const int channels = PluginParams::isChannelLinked (type) ? 1 : 2;
        setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, type);
        setIntParam (PARAM_INT_DYNAMICS_TYPE, LOUDNESS_DYNAMICS_SOFT_LIMITING);
        // Peak types and loudness types have separate threshold parameters. The type has to be set
        // first, because getLoudnessType chooses between them.
        setFloatParam (isPeakLoudnessType (getLoudnessType()) ? PARAM_FLOAT_THRESHOLD_DBFS
                                                              : PARAM_FLOAT_THRESHOLD_LUFS,
                       -50.0f);
        setFloatParam (PARAM_FLOAT_KNEE, 0.0f);
        setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_BLOCK_SIZE_MS, 1.0f);
        setIntParam (PARAM_INT_RELEASE_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_RELEASE_MS, 0.0f);
        setIntParam (PARAM_INT_ATTACK_UNITS, LOUDNESS_TIME_UNIT_MS);
        setFloatParam (PARAM_FLOAT_ATTACK_MS, 0.0f);
        // Read after the unit and the length are set, since it depends on both; at 48 kHz, 1 ms is
        // 48 samples.
        const int blockSize = getBlockSize();

        // Meter 0 is prepared with block size 0 and has adaptive edges switched off, meter 1 has
        // the real block size and keeps its default edge setting, and meter 2 has the real block
        // size and threshold edges. All three get the same audio and the same window lengths.
        std::array<LoudnessMeter, 3> meters;
        for (std::size_t m = 0; m < meters.size(); ++m)
        {
            LOUDNESS_EXPECT (meters[m].prepare (
                InputChannelCount, type, m == 0 ? 0 : blockSize, true, std::nullopt, m_reader->sampleRate));
            meters[m].setRmsWindowMs (getFloat (PARAM_FLOAT_RMS_WINDOW_MS));
            meters[m].setMomentaryWindowMs (getFloat (PARAM_FLOAT_MOMENTARY_WINDOW_MS));
            meters[m].setShortTermWindowMs (getFloat (PARAM_FLOAT_SHORT_TERM_WINDOW_MS));
        }
        meters[0].setAdaptiveEdges (false);
        meters[2].setAdaptiveEdges (true);
        meters[2].setAdaptiveType (LoudnessMeter::ADAPTIVE_TYPE_THRESHOLD);
        meters[2].setAdaptiveThreshold (-80.0f);
        // Meter 2 alone starts with its channels flagged for a restart, the call that
        // runMeterPeakRatioTest uses to restart its held maximum.
        meters[2].setChannelFlags (true);

        // Each meter starts as high, so the first flip it can count is a fall. A meter that never
        // reads below -80 keeps its flag and a count of 0.
        std::array<bool, 3> isHigh { true, true, true };
        std::array<int, 3> flipCount { 0, 0, 0 };
        // The callback captures the meters and counters of this pass by reference, so it is set
        // anew for each type. It passes blockSize samples on to process, so each block must hold
        // at least that many.
        args.onBlock = [&] (int, juce::AudioBuffer<float>& block) {
            // Both channels reach all the meters before any reading is taken, since a linked
            // reading combines the channels.
            for (int c = 0; c < InputChannelCount; ++c)
                for (auto& meter : meters)
                    meter.process (c, block.getReadPointer (c), blockSize);
            for (int i = 0; i < channels; ++i)
                for (std::size_t m = 0; m < meters.size(); ++m)
                {
                    const float v = meters[m].getMeasurement (i, type, false);
                    // The gap between -80 and -20 is hysteresis: a reading of -50 leaves the flag
                    // as it is, so wavering around one level is not counted. The flag is shared by
                    // the channels, so a second channel crossing the same way in the same block
                    // adds no flip.
                    if (isHigh[m] && v < -80.0f)
                    {
                        isHigh[m] = false;
                        ++flipCount[m];
                    }
                    else if (! isHigh[m] && v > -20.0f)
                    {
                        isHigh[m] = true;
                        ++flipCount[m];
                    }
                }
        };
        const bool completed = readFile (args);
        LOUDNESS_EXPECT_TEXT (completed, "readFile(std::move(args))");
        LOUDNESS_EXPECT (isHigh[0] == true);
        LOUDNESS_EXPECT (flipCount[0] == 0);
        LOUDNESS_EXPECT (isHigh[1] == true);
        LOUDNESS_EXPECT (flipCount[1] == 0);
        // Starting high and ending low means one more fall than rises: 16 + 15 = 31.
        LOUDNESS_EXPECT (isHigh[2] == false);
        LOUDNESS_EXPECT (flipCount[2] == 31);
    }

    // A steady 100 Hz sine at -18 dB RMS: RMS and the unweighted integrated reading agree with it, per
    // channel and linked, at two block sizes; the A-weighted integrated reading lies well below.
    juce::AudioBuffer<float> sine (2, sineLength);
    // The peak of a sine is its RMS times the square root of 2: -18 dB is a gain of about 0.126,
    // which gives a peak of about 0.178.
    const float amplitude = levelToGain (false, -18.0f) * 1.41421354f;
    for (int i = 0; i < sineLength; ++i)
    {
        // One period of 100 Hz is 480 samples at 48 kHz, so a block of 480 holds exactly one cycle
        // and a block of 960 two. Block size alone therefore does not change the power of a block.
        const auto s = (float) std::sin (i * 2.0 * std::numbers::pi * 100.0 / meterRate) * amplitude;
        sine.setSample (0, i, s);
        sine.setSample (1, i, s);
    }
    struct Readings
    {
        // The second value of each pair means something only for per-channel types; the checks on
        // linked runs below use rms0 and integrated0 alone.
        float rms0, rms1, integrated0, integrated1;
    };
    // Runs the whole sine through a new meter, so nothing carries over between runs. The type
    // passed in decides whether the RMS and integrated readings are both linked or both per
    // channel.
    const auto measure = [&] (int type, bool contourless, int blockSize) {
        const bool linked = PluginParams::isChannelLinked (type);
        const int rmsType = linked ? LOUDNESS_TYPE_RMS_LINKED : LOUDNESS_TYPE_RMS;
        const int integratedType = linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;
        LoudnessMeter meter;
        LOUDNESS_EXPECT (meter.prepare (2, type, blockSize, true, std::nullopt, meterRate));
        // The source chosen here decides whether the integrated reading sees the A-weighting set
        // below. The checks rely on this: unweighted it must match the RMS level, weighted it must
        // fall well under it.
        meter.setLraSource (contourless ? LoudnessMeter::LRA_SOURCE_UNWEIGHTED
                                        : LoudnessMeter::LRA_SOURCE_WEIGHTED);
        // Both types are registered before any audio is fed, so that one pass over the sine yields
        // both readings.
        meter.addLoudnessType (rmsType);
        meter.addLoudnessType (integratedType);
        meter.setMode (3); // A-weighting
        meter.setRmsWindowMs (300.0f);
        meter.setMomentaryWindowMs (400.0f);
        meter.setShortTermWindowMs (3000.0f);
        meter.setAdaptiveEdges (false);
        // The sine length must be a multiple of the block size, as process is given a full block
        // each time: 288000 is 600 blocks of 480 or 300 of 960.
        for (int pos = 0; pos < sineLength; pos += blockSize)
        {
            meter.process (0, sine.getReadPointer (0, pos), blockSize);
            meter.process (1, sine.getReadPointer (1, pos), blockSize);
        }
        return Readings { meter.getMeasurement (0, rmsType, false),
                          meter.getMeasurement (1, rmsType, false),
                          meter.getMeasurement (0, integratedType, false),
                          meter.getMeasurement (1, integratedType, false) };
    };
    const auto linked480 = measure (LOUDNESS_TYPE_RMS_LINKED, true, 480);
    const auto linked960 = measure (LOUDNESS_TYPE_RMS_LINKED, true, 960);
    const auto split480 = measure (LOUDNESS_TYPE_RMS, true, 480);
    const auto split960 = measure (LOUDNESS_TYPE_RMS, true, 960);
    const auto weightedLinked480 = measure (LOUDNESS_TYPE_INTEGRATED_LINKED, false, 480);
    // The two channels are identical, and the linked reading is still expected at -18, not at the
    // -15 that adding their powers would give.
    LOUDNESS_EXPECT (std::abs (linked480.rms0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT (std::abs (linked480.integrated0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT (std::abs (linked480.rms0 - linked480.integrated0) < 0.05f);
    LOUDNESS_EXPECT (std::abs (linked960.rms0 - linked480.rms0) < 0.01f);
    LOUDNESS_EXPECT (std::abs (linked960.integrated0 - linked480.integrated0) < 0.01f);
    LOUDNESS_EXPECT (std::abs (split480.rms0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT (std::abs (split480.rms1 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT (std::abs (split480.integrated0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT (std::abs (split480.integrated1 - contourlessTargetDb) < 0.15f);
    // Identical input has to read the same in both channels, so this tolerance is far tighter than
    // the one against the target.
    LOUDNESS_EXPECT (std::abs (split480.rms0 - split480.rms1) < 0.001f);
    LOUDNESS_EXPECT (std::abs (split480.integrated0 - split480.integrated1) < 0.001f);
    LOUDNESS_EXPECT (std::abs (split960.rms0 - split480.rms0) < 0.01f);
    LOUDNESS_EXPECT (std::abs (split960.integrated0 - split480.integrated0) < 0.01f);
    LOUDNESS_EXPECT (std::abs (weightedLinked480.rms0 - contourlessTargetDb) < 0.15f);
    // A-weighting takes about 19 dB off at 100 Hz, so the margin of 5 dB is passed easily when the
    // weighting is applied and missed when it is not. The RMS reading stays at -18 in the same
    // run.
    LOUDNESS_EXPECT (weightedLinked480.integrated0 < weightedLinked480.rms0 - 5.0f);
}

//==============================================================================
void LoudnessTest::runLoudnessChannelLayoutTest()
{
    using Type = juce::AudioChannelSet::ChannelType;
    // The channel order JUCE gives a 7.1.4 layout. The rear surrounds come last, after the four
    // top channels, so indices must be looked up by type and not assumed from a 7.1 layout.
    const std::vector<Type> expectedChannelTypes {
        juce::AudioChannelSet::left,
        juce::AudioChannelSet::right,
        juce::AudioChannelSet::centre,
        juce::AudioChannelSet::LFE,
        juce::AudioChannelSet::leftSurroundSide,
        juce::AudioChannelSet::rightSurroundSide,
        juce::AudioChannelSet::topFrontLeft,
        juce::AudioChannelSet::topFrontRight,
        juce::AudioChannelSet::topRearLeft,
        juce::AudioChannelSet::topRearRight,
        juce::AudioChannelSet::leftSurroundRear,
        juce::AudioChannelSet::rightSurroundRear,
    };
    const auto channelSet714 = juce::AudioChannelSet::create7point1point4();
    const auto channelSet71 = juce::AudioChannelSet::create7point1();
    const bool gainCorrection = isEnableGainCorrection();

    LOUDNESS_EXPECT (channelSet714.size() == static_cast<int> (expectedChannelTypes.size()));
    for (int channel = 0; channel < channelSet714.size(); ++channel)
        LOUDNESS_EXPECT (channelSet714.getTypeOfChannel (channel) ==
                         expectedChannelTypes[static_cast<size_t> (channel)]);

    // One second of a 1 kHz sine at 0.1 in one channel of a layout, the others silent.
    const auto measureChannel = [gainCorrection] (const juce::AudioChannelSet& layout, int type, int index) {
        LoudnessMeter meter;
        const int count = layout.size();
        LOUDNESS_EXPECT (meter.prepare (count, type, 480, gainCorrection, layout, meterRate));
        juce::AudioBuffer<float> block (count, 480);
        // 100 blocks of 480 make the second of audio. The phase uses s + k, so the sine runs on
        // unbroken from block to block.
        for (int s = 0; s < 48000; s += 480)
        {
            block.clear();
            for (int k = 0; k < 480; ++k)
                block.setSample (index,
                                 k,
                                 (float) ((double) 0.1f *
                                          std::sin ((s + k) / meterRate * 2.0 * std::numbers::pi * 1000.0)));
            // The silent channels are fed too, so all channels of the meter advance by the same
            // number of samples.
            for (int c = 0; c < count; ++c)
                meter.process (c, block.getReadPointer (c), 480);
        }
        // A linked type is read at index 0 whichever channel carried the signal; a per-channel
        // type is read at that channel.
        return meter.getMeasurement (PluginParams::isChannelLinked (type) ? 0 : index, type, false);
    };

    {
        // Without a channel layout, both channels of a two-channel meter must count as used.
        LoudnessMeter stereoMeter;
        LOUDNESS_EXPECT (
            stereoMeter.prepare (2, LOUDNESS_TYPE_MOMENTARY, 480, gainCorrection, std::nullopt, meterRate));
        LOUDNESS_EXPECT (stereoMeter.channelIsUsed (0));
        LOUDNESS_EXPECT (stereoMeter.channelIsUsed (1));
    }
    {
        // Side surround channels carry the surround weight (+1.5 dB), rear ones weight 1.
        const int sideIndex = channelSet71.getChannelIndexForType (juce::AudioChannelSet::leftSurroundSide);
        const int rearIndex = channelSet71.getChannelIndexForType (juce::AudioChannelSet::leftSurroundRear);
        // This meter gets no audio; it only shows which channels the layout puts to use. The
        // levels come from the meters inside measureChannel.
        LoudnessMeter splitMeter;
        LOUDNESS_EXPECT (
            splitMeter.prepare (8, LOUDNESS_TYPE_MOMENTARY, 480, gainCorrection, channelSet71, meterRate));
        LOUDNESS_EXPECT (splitMeter.channelIsUsed (sideIndex));
        LOUDNESS_EXPECT (splitMeter.channelIsUsed (rearIndex));
        const float sideSplit = measureChannel (channelSet71, LOUDNESS_TYPE_MOMENTARY, sideIndex);
        const float rearSplit = measureChannel (channelSet71, LOUDNESS_TYPE_MOMENTARY, rearIndex);
        LOUDNESS_EXPECT (std::isfinite (sideSplit));
        LOUDNESS_EXPECT (std::isfinite (rearSplit));
        // Both channels carried the same sine, so the difference is the weight alone: a power
        // factor of 1.41 is 10 * log10(1.41), about 1.5 dB.
        LOUDNESS_EXPECT (std::abs ((sideSplit - rearSplit) - 1.5f) < 0.25f);
    }
    {
        // Heights read the same per channel and linked; a signal only in the LFE is silence.
        const int lfeIndex = channelSet714.getChannelIndexForType (juce::AudioChannelSet::LFE);
        const int topFrontLeftIndex =
            channelSet714.getChannelIndexForType (juce::AudioChannelSet::topFrontLeft);
        const int topRearLeftIndex =
            channelSet714.getChannelIndexForType (juce::AudioChannelSet::topRearLeft);
        LoudnessMeter splitMeter;
        LOUDNESS_EXPECT (
            splitMeter.prepare (12, LOUDNESS_TYPE_MOMENTARY, 480, gainCorrection, channelSet714, meterRate));
        // The LFE is left out of the measurement, which is why its readings below are infinite in
        // spite of the 0.1 sine, both on its own and linked with eleven silent channels.
        LOUDNESS_EXPECT (! splitMeter.channelIsUsed (lfeIndex));
        LOUDNESS_EXPECT (splitMeter.channelIsUsed (topFrontLeftIndex));
        LOUDNESS_EXPECT (splitMeter.channelIsUsed (topRearLeftIndex));
        const float topFrontSplit =
            measureChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY, topFrontLeftIndex);
        const float topFrontLinked =
            measureChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, topFrontLeftIndex);
        const float topRearSplit = measureChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY, topRearLeftIndex);
        const float topRearLinked =
            measureChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, topRearLeftIndex);
        const float lfeSplit = measureChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY, lfeIndex);
        const float lfeLinked = measureChannel (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, lfeIndex);
        LOUDNESS_EXPECT (std::isfinite (topFrontSplit));
        LOUDNESS_EXPECT (std::isfinite (topFrontLinked));
        LOUDNESS_EXPECT (std::isfinite (topRearSplit));
        LOUDNESS_EXPECT (std::isfinite (topRearLinked));
        // Only the height channel carries a signal, so the linked reading must not be pulled down
        // by the silent channels beside it.
        LOUDNESS_EXPECT (std::abs (topFrontSplit - topFrontLinked) < 0.25f);
        LOUDNESS_EXPECT (std::abs (topRearSplit - topRearLinked) < 0.25f);
        LOUDNESS_EXPECT (std::isinf (lfeSplit));
        LOUDNESS_EXPECT (std::isinf (lfeLinked));
    }
}

//==============================================================================
void LoudnessTest::runMeterPeakRatioTest()
{
    // A bare meter's held peaks: the last block, the maximum over the short-term window (1200 ms,
    // 120 blocks of 480) and over the RMS window (300 ms, 30 blocks), and the maximum since the last
    // restart. DC blocks, so sample and true peaks are known.
    LoudnessMeter meter;
    LOUDNESS_EXPECT (meter.prepare (1, LOUDNESS_TYPE_SHORT_TERM, 480, true, std::nullopt, meterRate));
    // Registered on top of the short-term type given to prepare, before any block is fed, so that
    // peaks are tracked from the first block on.
    for (const int type :
         { LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_PEAK })
        meter.addLoudnessType (type);
    meter.setRmsWindowMs (300.0f);
    meter.setShortTermWindowMs (1200.0f);
    meter.setChannelFlags (true);

    juce::AudioBuffer<float> block (1, 480);
    // Fills the block with one constant value and feeds it count times. Each call is 10 ms of
    // audio, so count is also the number of steps by which the windows move.
    const auto feed = [&] (float levelDb, int count) {
        for (int k = 0; k < 480; ++k)
            block.setSample (0, k, levelToGain (false, levelDb));
        for (int i = 0; i < count; ++i)
            meter.process (0, block.getReadPointer (0), 480);
    };
    // Modes in the order used below: 0 is the last block, 1 the short-term window, 2 the RMS
    // window and 3 the time since the last restart.
    const auto ext = [&] (int type, int mode) { return meter.getExtremum (0, type, mode); };
    constexpr int truePeak = LOUDNESS_TYPE_TRUE_PEAK, samplePeak = LOUDNESS_TYPE_PEAK;

    feed (-6.0f, 1);
    // The meter's own reading of the loud block serves as the reference. After a single block the
    // other modes have seen nothing else, so they must return the same value.
    const float measuredHighTruePeak = ext (truePeak, 0);
    const float measuredHighSamplePeak = ext (samplePeak, 0);
    LOUDNESS_EXPECT (std::isfinite (measuredHighTruePeak));
    LOUDNESS_EXPECT (std::isfinite (measuredHighSamplePeak));
    checkWithinTolerance ("Short-Term true peak high", ext (truePeak, 1), measuredHighTruePeak);
    checkWithinTolerance ("RMS sample peak high", ext (samplePeak, 2), measuredHighSamplePeak);
    checkWithinTolerance ("Integrated reset true peak high", ext (truePeak, 3), measuredHighTruePeak);

    feed (-30.0f, 1);
    // Only the sample peak of this block is used as a low reference later. The later checks for a
    // low true peak compare with the reading of the block just fed.
    const float measuredLowTruePeak = ext (truePeak, 0);
    const float measuredLowSamplePeak = ext (samplePeak, 0);
    LOUDNESS_EXPECT (std::isfinite (measuredLowTruePeak));
    LOUDNESS_EXPECT (std::isfinite (measuredLowSamplePeak));
    checkWithinTolerance ("Short-Term true peak before expiry", ext (truePeak, 1), measuredHighTruePeak);
    checkWithinTolerance ("RMS sample peak before expiry", ext (samplePeak, 2), measuredHighSamplePeak);

    // Now 30 quiet blocks have followed the loud one, which fills the 300 ms window exactly and
    // pushes the loud block out. The 120 blocks of the short-term window still include it.
    feed (-30.0f, 29);
    checkWithinTolerance ("RMS sample peak after expiry", ext (samplePeak, 2), measuredLowSamplePeak);
    checkWithinTolerance ("Short-Term true peak after RMS expiry", ext (truePeak, 1), measuredHighTruePeak);

    // That makes 121 quiet blocks, one more than the short-term window holds. Only the maximum
    // since the last restart still remembers the loud block.
    feed (-30.0f, 91);
    checkWithinTolerance ("Short-Term true peak after expiry", ext (truePeak, 1), ext (truePeak, 0));
    checkWithinTolerance ("Integrated reset true peak before reset", ext (truePeak, 3), measuredHighTruePeak);

    // The restart drops the held maximum, and the one block fed after it gives the new maximum its
    // first value.
    meter.setChannelFlags (true);
    feed (-30.0f, 1);
    checkWithinTolerance ("Integrated reset true peak after reset", ext (truePeak, 3), ext (truePeak, 0));

    // The peak-to-short-term ratio's names and unit.
    struct PeakRatioCase
    {
        // Describes one ratio meter: its type, its short and long names, and the loudness types of
        // its two halves.
        int meterType;
        const char* compactName;
        const char* fullName;
        int peakLoudnessType;
        int levelLoudnessType;
    };
    const PeakRatioCase peakRatioCase { METER_TYPE_PSR,
                                        "PSR",
                                        "PSR (True Peak - Short-Term)",
                                        makeLoudnessType (LOUDNESS_ALGORITHM_TRUE_PEAK, true),
                                        makeLoudnessType (LOUDNESS_ALGORITHM_SHORT_TERM, true) };
    // The level half of the ratio, linked short-term. It selects the unit text here and is the
    // type the engine is set to measure below.
    const int loudnessType = peakRatioCase.levelLoudnessType;
    LOUDNESS_EXPECT (LoudnessParams::isPeakRatioMeter (peakRatioCase.meterType));
    LOUDNESS_EXPECT (std::string (LoudnessParams::getMeterTypeStr (peakRatioCase.meterType, false)) ==
                     peakRatioCase.compactName);
    LOUDNESS_EXPECT (std::string (LoudnessParams::getMeterTypeStr (peakRatioCase.meterType, true)) ==
                     peakRatioCase.fullName);
    // The unit text carries its own leading space, so it can follow a number directly.
    LOUDNESS_EXPECT (
        std::string (LoudnessParams::getMeterTypeUnitsStr (peakRatioCase.meterType, loudnessType)) == " dB");

    // An engine set to short-term (linked) with the PSR meter type measures the level of the ratio on
    // its stream meter, through a burst that straddles two engine blocks over a quiet bed. (The engine
    // measures the active type alone; the peak half of the ratio is the editor's readout.)
    juce::AudioBuffer<float> sine (2, sineLength);
    for (int i = 0; i < sineLength; ++i)
    {
        const float t = (float) i / 48000.0f;
        // The burst is 480 samples long but starts one sample before a block boundary: 244799 is
        // the last sample of block 509, and the other 479 fall in block 510, which starts at 510 *
        // 480 = 244800.
        const float g = levelToGain (false, i >= 244799 && i <= 245278 ? -6.0f : -42.0f);
        sine.setSample (0, i, std::sin (6264.3359375f * t) * g);
        // The second channel has another frequency (about 1301 Hz against 997 Hz), a phase offset
        // and a slightly lower level, so the two channels are not copies of each other.
        sine.setSample (1, i, (g * 0.83f) * std::sin (8174.42431640625f * t + 0.37f));
    }
    // A separate instance with its own parameters, so the settings below do not touch the object
    // running this test.
    LoudnessTest engine (LOUDNESS_TEST_LOUDNESS_METER);
    engine.setSampleRate ((float) meterRate);
    engine.setIntParam (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    // Matches the 480 frames handed to processBlock below, so one call is one engine block.
    engine.setFloatParam (PARAM_FLOAT_BLOCK_SIZE, 480.0f);
    engine.setFloatParam (PARAM_FLOAT_RMS_WINDOW_MS, 300.0f);
    engine.setFloatParam (PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 1200.0f);
    engine.setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, loudnessType);
    engine.setIntParam (PARAM_INT_METER_TYPE_V2, peakRatioCase.meterType);
    engine.setBoolParam (PARAM_BOOL_SHOW_STATS, false);
    engine.setBoolParam (PARAM_BOOL_ADAPTIVE_STARTUP, false);
    // With adaptive edges on, a window restart after the burst could discard it before the level
    // is read at the end.
    engine.setBoolParam (PARAM_BOOL_ADAPTIVE_EDGES, false);
    engine.setBoolParam (PARAM_BOOL_LEARN_SOURCE, false);
    engine.setBoolParam (PARAM_BOOL_LEARN_TARGET, false);
    engine.setIntParam (PARAM_INT_LIMITER_MODE, 0);
    engine.setIntParam (PARAM_INT_LOOKAHEAD_MODE_V2, 0);
    engine.setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
    // Lookahead and attack budget are set to zero together with their units, so the values do not
    // depend on a unit left over from defaults.
    engine.setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 0.0f);
    engine.setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f);
    engine.setIntParam (PARAM_INT_ATTACK_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
    engine.setFloatParam (PARAM_FLOAT_ATTACK_BUDGET_MS, 0.0f);
    engine.setIntParam (PARAM_INT_OUTPUT_TYPE, 0);
    engine.setFloatParam (PARAM_FLOAT_INPUT_GAIN_V2, 0.0f);
    engine.setFloatParam (PARAM_FLOAT_OUTPUT_GAIN_V2, 0.0f);
    engine.setFloatParam (PARAM_FLOAT_DRY_WET, 0.0f);
    engine.setBoolParam (PARAM_BOOL_BYPASS, false);
    // The channel set and all the parameters are in place before prepareToPlay and setStreamLayout
    // run.
    engine.setChannelSet (juce::AudioChannelSet::stereo());
    (void) engine.prepareToPlay (480, 2, 2, meterRate);
    (void) engine.setStreamLayout (2, 2, true, meterRate);

    juce::AudioBuffer<float> engineBlock (2, 480);
    for (int start = 0; start < sineLength; start += 480)
    {
        // Both channels are refilled from the sine on each pass, because the same buffer is handed
        // over for all three buffer arguments and anything written to it must not become input.
        engineBlock.copyFrom (0, 0, sine, 0, start, 480);
        engineBlock.copyFrom (1, 0, sine, 1, start, 480);
        engine.processBlock (
            engine.getMainStream(), true, 2, 2, engineBlock, engineBlock, engineBlock, start, false);
    }
    // The meter belongs to the engine's processing state, so it is looked up and read under the
    // engine's mutex. The lock is declared after the engine and is therefore released before the
    // engine is destroyed.
    const std::lock_guard lock (engine.engineMutex);
    const auto* actualMeter = engine.getMainMeter();
    LOUDNESS_EXPECT (actualMeter != nullptr);
    // Checks that the engine registered the level half of the ratio on its meter; the reading
    // below depends on it.
    LOUDNESS_EXPECT (actualMeter->hasLoudnessType (peakRatioCase.levelLoudnessType));
    // 0.9 s after the burst the 1200 ms window still holds it: the level lies well above the bed's
    // (about -40 LUFS linked; with the burst about -25).
    const float level = actualMeter->getMeasurement (0, peakRatioCase.levelLoudnessType, false);
    LOUDNESS_EXPECT (std::isfinite (level));
    // The burst fills 480 of the window's 57600 samples, or 1/120, which is about -21 dB. Being 36
    // dB above the bed, it lifts the level by about 15 dB, from -40 to -25. The limit of -35 lies
    // between the two, so losing the burst would fail the check.
    LOUDNESS_EXPECT (level > -35.0f);
}
