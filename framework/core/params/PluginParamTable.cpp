// Rows of the parameter table: identifiers, display names, labels, descriptions, defaults,
// reset groups and latency flags. Data only; lookups live in PluginParams.cpp.

#include "PluginParamTable.h"

// clang-format off

const std::array<PluginParamFloatRow, numPluginParamFloats> pluginParamFloatRows { {
    { "blockSize", "Blocksize (samples)", "samples",
      "Blocksize in samples. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage.",
      2048.0f, PluginParamGroup::resetBlockSize, true, true }, // 0
    { "blockSizeMs", "Blocksize (ms)", "ms",
      "Blocksize in milliseconds. Determines frequency of loudness evaluation when the blocksize unit is time.",
      30.0f, PluginParamGroup::resetBlockSize, true, true }, // 1
    { "blockSizeBeatsNum", "Blocksize (beats numerator)", "beats",
      "Blocksize beats numerator. Blocksize is this many beats divided by the denominator when the blocksize unit is beats.",
      1.0f, PluginParamGroup::resetBlockSize, true, true }, // 2
    { "blockSizeBeatsDen", "Blocksize (beats denominator)", "/ ",
      "Blocksize beats denominator. Divides the beats numerator when the blocksize unit is beats.",
      64.0f, PluginParamGroup::resetBlockSize, true, true }, // 3
    { "lookaheadBudget", "Look-ahead budget (samples)", "samples",
      "Look-ahead budget in samples. Sets the largest look-ahead the plugin reserves as latency.",
      256.0f, PluginParamGroup::resetA, true, true }, // 4
    { "lookaheadBudgetMs", "Look-ahead budget (ms)", "ms",
      "Look-ahead budget in milliseconds. Sets the largest look-ahead the plugin reserves as latency.",
      0.0f, PluginParamGroup::resetA, true, true }, // 5
    { "lookaheadBudgetBeatsNum", "Look-ahead budget (beats numerator)", "beats",
      "Look-ahead budget beats numerator. The budget is this many beats divided by the denominator.",
      1.0f, PluginParamGroup::resetA, true, true }, // 6
    { "lookaheadBudgetBeatsDen", "Look-ahead budget (beats denominator)", "/ ",
      "Look-ahead budget beats denominator. Divides the look-ahead budget beats numerator.",
      4.0f, PluginParamGroup::resetA, true, true }, // 7
    { "ditherStrength", "Dither strength", "Dither",
      "Dither strength. Determines the strength of the dithered ballistics types.",
      0.04f, PluginParamGroup::resetA, false, false }, // 8
    { "limiterLookaheadMs", "Limiter look-ahead (ms)", "ms",
      "Limiter look-ahead in milliseconds.",
      0.0f, PluginParamGroup::resetA, false, false }, // 9
    { "limiterThreshold", "Limiter threshold (dBFS)", "dBFS",
      "Limiter threshold in dBFS. Level above which the limiter reduces gain.",
      0.0f, PluginParamGroup::resetA, false, false }, // 10
    { "limiterCeiling", "Limiter ceiling (dBFS)", "dBFS",
      "Limiter ceiling in dBFS. Highest level the limiter lets through.",
      0.0f, PluginParamGroup::resetA, false, false }, // 11
    { "historyLength", "History time (samples)", "samples",
      "History time in samples. Determines how much history is kept for analysis and visualization.",
      16384.0f, PluginParamGroup::resetC, false, false }, // 12
    { "historyLengthSecs", "History time (seconds)", "s",
      "History time in seconds. Determines how much history is kept for analysis and visualization.",
      0.4f, PluginParamGroup::resetC, false, false }, // 13
    { "historyLengthMins", "History time (minutes)", "min",
      "History time in minutes. Determines how much history is kept for analysis and visualization.",
      1.0f, PluginParamGroup::resetC, false, false }, // 14
    { "historyLengthBeatsNum", "History time (beats numerator)", "beats",
      "History time beats numerator. History time is this many beats divided by the denominator.",
      4.0f, PluginParamGroup::resetC, false, false }, // 15
    { "historyLengthBeatsDen", "History time (beats denominator)", "/ ",
      "History time beats denominator. Divides the history time beats numerator.",
      1.0f, PluginParamGroup::resetC, false, false }, // 16
    { "attack", "Attack (samples)", "samples",
      "Attack time in samples. Determines how quickly gain reduction responds to rising loudness.",
      2048.0f, PluginParamGroup::resetA, false, false }, // 17
    { "attackMs", "Attack (ms)", "ms",
      "Attack time in milliseconds. Determines how quickly gain reduction responds to rising loudness.",
      30.0f, PluginParamGroup::resetA, false, false }, // 18
    { "attackBeatsNum", "Attack (beats numerator)", "beats",
      "Attack beats numerator. Attack time is this many beats divided by the denominator.",
      1.0f, PluginParamGroup::resetA, false, false }, // 19
    { "attackBeatsDen", "Attack (beats denominator)", "/ ",
      "Attack beats denominator. Divides the attack beats numerator.",
      16.0f, PluginParamGroup::resetA, false, false }, // 20
    { "attackLookaheadRatio", "Attack look-ahead V1", "%",
      "Legacy attack look-ahead ratio, superseded by the attack look-ahead percentage.",
      100.0f, PluginParamGroup::resetA, false, false }, // 21
    { "attackLookaheadPercent", "Attack look-ahead (%)", "%",
      "Attack look-ahead percentage. Attack time in milliseconds is this percentage of the current look-ahead duration.",
      100.0f, PluginParamGroup::resetA, false, false }, // 22
    { "release", "Release (samples)", "samples",
      "Release time in samples. Determines how quickly gain recovers as loudness falls.",
      2048.0f, PluginParamGroup::resetA, false, false }, // 23
    { "releaseMs", "Release (ms)", "ms",
      "Release time in milliseconds. Determines how quickly gain recovers as loudness falls.",
      120.0f, PluginParamGroup::resetA, false, false }, // 24
    { "releaseBeatsNum", "Release (beats numerator)", "beats",
      "Release beats numerator. Release time is this many beats divided by the denominator.",
      1.0f, PluginParamGroup::resetA, false, false }, // 25
    { "releaseBeatsDen", "Release (beats denominator)", "/ ",
      "Release beats denominator. Divides the release beats numerator.",
      16.0f, PluginParamGroup::resetA, false, false }, // 26
    { "releaseLookaheadRatio", "Release look-ahead V1", "%",
      "Legacy release look-ahead ratio, superseded by the release look-ahead percentage.",
      100.0f, PluginParamGroup::resetA, false, false }, // 27
    { "releaseLookaheadPercent", "Release look-ahead (%)", "%",
      "Release look-ahead percentage. Release time in milliseconds is this percentage of the current look-ahead duration.",
      100.0f, PluginParamGroup::resetA, false, false }, // 28
    { "sourceMinLUFS", "Source range min (LUFS)", "LUFS",
      "Source range. Determines the range of loudness values to compress or expand from. Ratio is defined as the target range divided by the source range.",
      -30.0f, PluginParamGroup::resetA, false, false }, // 29
    { "sourceMaxLUFS", "Source range max (LUFS)", "LUFS",
      "Source range max. Upper end of the range of loudness values to compress or expand from.",
      -10.0f, PluginParamGroup::resetA, false, false }, // 30
    { "targetMinLUFS", "Target range min (LUFS)", "LUFS",
      "Target range. Determines the range of loudness values to compress or expand the source range into. Ratio is defined as the target range divided by the source range.",
      -30.0f, PluginParamGroup::resetA, false, false }, // 31
    { "targetMaxLUFS", "Target range max (LUFS)", "LUFS",
      "Target range max. Upper end of the range of loudness values to compress or expand into.",
      -10.0f, PluginParamGroup::resetA, false, false }, // 32
    { "sourceMinDBFS", "Source range min (DBFS)", "dBFS",
      "Source range min for dBFS loudness types. Lower end of the range of levels to compress or expand from.",
      -40.0f, PluginParamGroup::resetA, false, false }, // 33
    { "sourceMaxDBFS", "Source range max (DBFS)", "dBFS",
      "Source range max for dBFS loudness types. Upper end of the range of levels to compress or expand from.",
      -3.0f, PluginParamGroup::resetA, false, false }, // 34
    { "targetMinDBFS", "Target range min (DBFS)", "dBFS",
      "Target range min for dBFS loudness types. Lower end of the range of levels to compress or expand into.",
      -40.0f, PluginParamGroup::resetA, false, false }, // 35
    { "targetMaxDBFS", "Target range max (DBFS)", "dBFS",
      "Target range max for dBFS loudness types. Upper end of the range of levels to compress or expand into.",
      -3.0f, PluginParamGroup::resetA, false, false }, // 36
    { "knee", "Knee size at source thresholds", "dB",
      "Knee size at source thresholds.",
      1.0f, PluginParamGroup::resetA, false, false }, // 37
    { "lookaheadMs", "Lookahead V1 (ms)", "ms",
      "Legacy look-ahead in milliseconds, superseded by the current look-ahead parameter.",
      0.0f, PluginParamGroup::resetA, false, false }, // 38
    { "lookaheadMsV2", "Lookahead (ms)", "ms",
      "Look-ahead in milliseconds",
      0.0f, PluginParamGroup::resetA, false, false }, // 39
    { "attackRate", "Attack Rate (dB/s)", "dB/s",
      "Fixed attack rate in dB/s",
      20.0f, PluginParamGroup::resetA, false, false }, // 40
    { "releaseRate", "Release Rate (dB/s)", "dB/s",
      "Fixed release rate in dB/s",
      20.0f, PluginParamGroup::resetA, false, false }, // 41
    { "attackHold", "Attack hold (samples)", "samples",
      "Attack hold time in samples.",
      0.0f, PluginParamGroup::resetA, false, false }, // 42
    { "attackHoldMs", "Attack hold (ms)", "ms",
      "Attack hold time in milliseconds.",
      0.0f, PluginParamGroup::resetA, false, false }, // 43
    { "attackHoldLookaheadRatio", "Attack hold look-ahead V1", "%",
      "Legacy attack hold look-ahead ratio, superseded by the attack hold look-ahead percentage.",
      0.0f, PluginParamGroup::resetA, false, false }, // 44
    { "attackHoldLookaheadPercent", "Attack hold look-ahead (%)", "%",
      "Attack hold look-ahead percentage. Attack hold time in milliseconds is this percentage of the current look-ahead duration.",
      0.0f, PluginParamGroup::resetA, false, false }, // 45
    { "releaseHold", "Release hold (samples)", "samples",
      "Release hold time in samples.",
      0.0f, PluginParamGroup::resetA, false, false }, // 46
    { "releaseHoldMs", "Release hold (ms)", "ms",
      "Release hold time in milliseconds.",
      0.0f, PluginParamGroup::resetA, false, false }, // 47
    { "releaseHoldLookaheadRatio", "Release hold look-ahead V1", "%",
      "Legacy release hold look-ahead ratio, superseded by the release hold look-ahead percentage.",
      0.0f, PluginParamGroup::resetA, false, false }, // 48
    { "releaseHoldLookaheadPercent", "Release hold look-ahead (%)", "%",
      "Release hold look-ahead percentage. Release hold time in milliseconds is this percentage of the current look-ahead duration.",
      0.0f, PluginParamGroup::resetA, false, false }, // 49
    { "sourceR", "Source Red color", "R",
      "Red component (0 to 255) of the source theme color.",
      61.0f, PluginParamGroup::resetC, false, false }, // 50
    { "sourceG", "Source Green color", "G",
      "Green component (0 to 255) of the source theme color.",
      104.0f, PluginParamGroup::resetC, false, false }, // 51
    { "sourceB", "Source Blue color", "B",
      "Blue component (0 to 255) of the source theme color.",
      130.0f, PluginParamGroup::resetC, false, false }, // 52
    { "normalR", "Normal Red color", "R",
      "Red component (0 to 255) of the normal theme color.",
      241.0f, PluginParamGroup::resetC, false, false }, // 53
    { "normalG", "Normal Green color", "G",
      "Green component (0 to 255) of the normal theme color.",
      241.0f, PluginParamGroup::resetC, false, false }, // 54
    { "normalB", "Normal Blue color", "B",
      "Blue component (0 to 255) of the normal theme color.",
      241.0f, PluginParamGroup::resetC, false, false }, // 55
    { "targetR", "Target Red color", "R",
      "Red component (0 to 255) of the target theme color.",
      114.0f, PluginParamGroup::resetC, false, false }, // 56
    { "targetG", "Target Green color", "G",
      "Green component (0 to 255) of the target theme color.",
      137.0f, PluginParamGroup::resetC, false, false }, // 57
    { "targetB", "Target Blue color", "B",
      "Blue component (0 to 255) of the target theme color.",
      151.0f, PluginParamGroup::resetC, false, false }, // 58
    { "outputR", "Output Red color", "R",
      "Red component (0 to 255) of the output theme color.",
      74.0f, PluginParamGroup::resetC, false, false }, // 59
    { "outputG", "Output Green color", "G",
      "Green component (0 to 255) of the output theme color.",
      79.0f, PluginParamGroup::resetC, false, false }, // 60
    { "outputB", "Output Blue color", "B",
      "Blue component (0 to 255) of the output theme color.",
      84.0f, PluginParamGroup::resetC, false, false }, // 61
    { "loudnessMin", "Visualizer loudness range min", "LUFS",
      "Visualizer loudness range min. Lower end of the loudness axis.",
      -90.0f, PluginParamGroup::resetC, false, false }, // 62
    { "loudnessMax", "Visualizer loudness range max", "LUFS",
      "Visualizer loudness range max. Upper end of the loudness axis.",
      40.0f, PluginParamGroup::resetC, false, false }, // 63
    { "deltaMin", "Visualizer delta range min", "LU",
      "Visualizer delta range min. Lower end of the delta axis.",
      -70.0f, PluginParamGroup::resetC, false, false }, // 64
    { "deltaMax", "Visualizer delta range max", "LU",
      "Visualizer delta range max. Upper end of the delta axis.",
      70.0f, PluginParamGroup::resetC, false, false }, // 65
    { "sampleMin", "Visualizer sample range min", "dBFS",
      "Visualizer sample range min. Lower end of the sample level axis.",
      -40.0f, PluginParamGroup::resetC, false, false }, // 66
    { "sampleMax", "Visualizer sample range max", "dBFS",
      "Visualizer sample range max. Upper end of the sample level axis.",
      -3.0f, PluginParamGroup::resetC, false, false }, // 67
    { "bucketCount", "Visualizer bucket count", "Buckets",
      "Visualizer bucket count. Number of buckets of the visualizer histogram.",
      -1.0f, PluginParamGroup::resetC, false, false }, // 68
    { "deltaX", "Visualizer delta field parameter X", "X",
      "Delta field parameter X. Shapes the delta field distortion of the background.",
      4.0f, PluginParamGroup::resetC, false, false }, // 69
    { "deltaY", "Visualizer delta field parameter Y", "Y",
      "Delta field parameter Y. Shapes the delta field distortion of the background.",
      4.0f, PluginParamGroup::resetC, false, false }, // 70
    { "deltaT", "Visualizer delta field parameter T", "T",
      "Delta field parameter T. Shapes the delta field distortion of the background.",
      4.0f, PluginParamGroup::resetC, false, false }, // 71
    { "inputGain", "Input gain V1", "dB",
      "Legacy input gain, superseded by the current input gain.",
      0.0f, PluginParamGroup::resetC, false, false }, // 72
    { "inputGainV2", "Input gain", "dB",
      "Input gain in dB applied before analysis and processing.",
      0.0f, PluginParamGroup::resetC, false, false }, // 73
    { "outputGain", "Output gain V1", "dB",
      "Legacy output gain, superseded by the current output gain.",
      0.0f, PluginParamGroup::resetC, false, false }, // 74
    { "outputGainV2", "Output gain", "dB",
      "Output gain in dB applied after processing.",
      0.0f, PluginParamGroup::resetC, false, false }, // 75
    { "chordGain", "Chord volume (dB)", "dB",
      "Chord volume in dB.",
      -18.0f, PluginParamGroup::resetC, false, false }, // 76
    { "marivane", "Marivane gain V1", "dB",
      "Legacy Marivane gain, superseded by the current Marivane gain.",
      0.0f, PluginParamGroup::resetC, false, false }, // 77
    { "marivaneV2", "Marivane gain V2", "dB",
      "Legacy Marivane gain (second version), superseded by the current Marivane gain.",
      0.0f, PluginParamGroup::resetC, false, false }, // 78
    { "marivaneV3", "Marivane gain", "dB",
      "Marivane gain. Loudness compensated gain applied to the audio signal. Compensation contour is relative to reference SPL.",
      0.0f, PluginParamGroup::resetC, false, false }, // 79
    { "marivaneMin", "Marivane gain min", "dB",
      "Marivane gain min. Lower bound of the Marivane gain.",
      -24.0f, PluginParamGroup::resetA, false, false }, // 80
    { "marivaneMax", "Marivane gain max", "dB",
      "Marivane gain max. Upper bound of the Marivane gain.",
      24.0f, PluginParamGroup::resetA, false, false }, // 81
    { "referenceOffsetMin", "Reference offset min", "dB",
      "Reference SPL offset min. Minimum offset applied to the reference SPL.",
      -48.0f, PluginParamGroup::resetA, false, false }, // 82
    { "referenceOffsetMax", "Reference offset max", "dB",
      "Reference SPL offset max. Maximum offset applied to the reference SPL.",
      48.0f, PluginParamGroup::resetA, false, false }, // 83
    { "dryWet", "Dry/Wet", "%",
      "Dry/Wet",
      100.0f, PluginParamGroup::resetC, false, false }, // 84
    { "thresholdLUFS", "Compression/expansion threshold (LUFS)", "LUFS",
      "Compression/expansion threshold for LUFS loudness types.",
      -30.0f, PluginParamGroup::resetA, false, false }, // 85
    { "thresholdDBFS", "Compression/expansion threshold (DBFS)", "dBFS",
      "Compression/expansion threshold for dBFS loudness types.",
      -40.0f, PluginParamGroup::resetA, false, false }, // 86
    { "ratioCompress", "Compression ratio", "Ratio",
      "Compression ratio. Determines how strongly loudness above the threshold is compressed.",
      1.0f, PluginParamGroup::resetA, false, false }, // 87
    { "ratioExpand", "Expansion ratio", "Ratio",
      "Expansion ratio. Determines how strongly loudness below the threshold is expanded.",
      1.0f, PluginParamGroup::resetA, false, false }, // 88
    { "bpm", "BPM", "BPM",
      "BPM. Tempo used for tempo-relative parameters while host BPM is disabled.",
      128.0f, PluginParamGroup::resetC, false, false }, // 89
    { "bucketSize", "Visualizer bucket size", "Bucket",
      "Visualizer bucket size. Width of each histogram bucket.",
      4.0f, PluginParamGroup::resetC, false, false }, // 90
    { "shaderParam1", "Shader param 1", "Shader 1",
      "Shader parameter 1. Tunes the visualization shader.",
      0.3f, PluginParamGroup::resetC, false, false }, // 91
    { "shaderParam2", "Shader param 2", "Shader 2",
      "Shader parameter 2. Tunes the visualization shader.",
      0.75f, PluginParamGroup::resetC, false, false }, // 92
    { "shaderParam3", "Shader param 3", "Shader 3",
      "Shader parameter 3. Tunes the visualization shader.",
      0.2f, PluginParamGroup::resetC, false, false }, // 93
    { "panelParam1", "Panel param 1", "Panel 1",
      "Panel parameter 1. Tunes the drawing of the visualization panels.",
      1.0f, PluginParamGroup::resetC, false, false }, // 94
    { "panelParam2", "Panel param 2", "Panel 2",
      "Panel parameter 2. Tunes the drawing of the visualization panels.",
      0.6f, PluginParamGroup::resetC, false, false }, // 95
    { "panelParam3", "Panel param 3", "Panel 3",
      "Panel parameter 3. Tunes the drawing of the visualization panels.",
      0.0f, PluginParamGroup::resetC, false, false }, // 96
    { "adaptiveThreshold", "Adaptive threshold", "dB",
      "Adaptive threshold. Edges are detected when loudness source crosses this boundary in either direction.",
      -160.0f, PluginParamGroup::resetA, false, false }, // 97
    { "sourceMinPercentile", "Source min percentile", "%",
      "Source range. Determines the percentile range of loudness values to optimize.",
      10.0f, PluginParamGroup::resetA, false, false }, // 98
    { "sourceMaxPercentile", "Source max percentile", "%",
      "Source range upper percentile. Determines the upper end of the percentile range of loudness values to optimize.",
      95.0f, PluginParamGroup::resetA, false, false }, // 99
    { "distributionSkew", "Distribution skew", "Skew",
      "Distribution skew. Determines the skew of the target loudness distribution.",
      0.0f, PluginParamGroup::resetA, false, false }, // 100
    { "gainReduction", "Gain reduction", "dB",
      "Gain reduction. Read-only parameter supported by some DAWs.",
      0.0f, PluginParamGroup::resetC, false, false }, // 101
    { "maxRangePositive", "Max range (positive)", "dB",
      "Max range. Determines the maximum range of gain amplification.",
      24.0f, PluginParamGroup::resetA, false, false }, // 102
    { "maxRangeNegative", "Max range (negative)", "dB",
      "Max range. Determines the maximum range of gain reduction.",
      -24.0f, PluginParamGroup::resetA, false, false }, // 103
    { "rmsWindowMs", "RMS window (ms)", "ms",
      "RMS window in milliseconds. Determines the window size for RMS loudness calculation.",
      150.0f, PluginParamGroup::resetC, false, false }, // 104
    { "momentaryWindowMs", "Momentary window (ms)", "ms",
      "Momentary window in milliseconds. Determines the window size for momentary loudness calculation.",
      100.0f, PluginParamGroup::resetC, false, false }, // 105
    { "shortTermWindowMs", "Short-term window (ms)", "ms",
      "Short-term window in milliseconds. Determines the window size for short-term loudness calculation.",
      3000.0f, PluginParamGroup::resetC, false, false }, // 106
    { "distributionMin", "Distribution min", "LUFS",
      "Distribution min. Determines the lower bound of target distribution.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 107
    { "distributionMax", "Distribution max", "LUFS",
      "Distribution max. Determines the upper bound of target distribution.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 108
    { "distributionLoudness", "Distribution loudness", "LUFS",
      "Distribution loudness. Determines the center of target distribution.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 109
    { "distributionRange", "Distribution range", "LU",
      "Distribution range. Determines the range of target distribution.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 110
    { "limiterLookaheadMomentary", "Limiter look-ahead (Momentary)", "ms",
      "Limiter look-ahead in milliseconds for momentary limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 111
    { "limiterLookaheadShortTerm", "Limiter look-ahead (Short term)", "ms",
      "Limiter look-ahead in milliseconds for short-term limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 112
    { "limiterLookaheadRMS", "Limiter look-ahead (RMS)", "ms",
      "Limiter look-ahead in milliseconds for RMS limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 113
    { "limiterLookaheadTruePeak", "Limiter look-ahead (True Peak)", "ms",
      "Limiter look-ahead in milliseconds for true peak limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 114
    { "limiterLookaheadPeak", "Limiter look-ahead (Peak)", "ms",
      "Limiter look-ahead in milliseconds for peak limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 115
    { "limiterLookaheadIntegrated", "Limiter look-ahead (Integrated)", "ms",
      "Limiter look-ahead in milliseconds for integrated limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 116
    { "limiterAttackMomentary", "Limiter attack (Momentary)", "ms",
      "Limiter attack time in milliseconds for momentary limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 117
    { "limiterAttackShortTerm", "Limiter attack (Short term)", "ms",
      "Limiter attack time in milliseconds for short-term limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 118
    { "limiterAttackRMS", "Limiter attack (RMS)", "ms",
      "Limiter attack time in milliseconds for RMS limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 119
    { "limiterAttackTruePeak", "Limiter attack (True Peak)", "ms",
      "Limiter attack time in milliseconds for true peak limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 120
    { "limiterAttackPeak", "Limiter attack (Peak)", "ms",
      "Limiter attack time in milliseconds for peak limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 121
    { "limiterAttackIntegrated", "Limiter attack (Integrated)", "ms",
      "Limiter attack time in milliseconds for integrated limiting.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 122
    { "limiterThresholdMomentary", "Limiter threshold (Momentary)", "dB",
      "Limiter threshold for momentary limiting. Gain is reduced above this level.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 123
    { "limiterThresholdShortTerm", "Limiter threshold (Short term)", "dB",
      "Limiter threshold for short-term limiting. Gain is reduced above this level.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 124
    { "limiterThresholdRMS", "Limiter threshold (RMS)", "dB",
      "Limiter threshold for RMS limiting. Gain is reduced above this level.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 125
    { "limiterThresholdTruePeak", "Limiter threshold (True Peak)", "dB",
      "Limiter threshold for true peak limiting. Gain is reduced above this level.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 126
    { "limiterThresholdPeak", "Limiter threshold (Peak)", "dB",
      "Limiter threshold for peak limiting. Gain is reduced above this level.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 127
    { "limiterThresholdIntegrated", "Limiter threshold (Integrated)", "dB",
      "Limiter threshold for integrated limiting. Gain is reduced above this level.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 128
    { "limiterCeilingMomentary", "Limiter ceiling (Momentary)", "dB",
      "Limiter ceiling for momentary limiting. Highest level let through.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 129
    { "limiterCeilingShortTerm", "Limiter ceiling (Short term)", "dB",
      "Limiter ceiling for short-term limiting. Highest level let through.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 130
    { "limiterCeilingRMS", "Limiter ceiling (RMS)", "dB",
      "Limiter ceiling for RMS limiting. Highest level let through.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 131
    { "limiterCeilingTruePeak", "Limiter ceiling (True Peak)", "dB",
      "Limiter ceiling for true peak limiting. Highest level let through.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 132
    { "limiterCeilingPeak", "Limiter ceiling (Peak)", "dB",
      "Limiter ceiling for peak limiting. Highest level let through.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 133
    { "limiterCeilingIntegrated", "Limiter ceiling (Integrated)", "dB",
      "Limiter ceiling for integrated limiting. Highest level let through.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 134
    { "attackBudget", "Attack budget (samples)", "samples",
      "Attack budget in samples. Determines the maximum attack time allowed for the limiter.",
      0.0f, PluginParamGroup::resetA, false, false }, // 135
    { "attackBudgetMs", "Attack budget (ms)", "ms",
      "Attack budget in milliseconds. Determines the maximum attack time allowed for the limiter.",
      0.0f, PluginParamGroup::resetA, false, false }, // 136
    { "attackBudgetBeatsNum", "Attack budget (beats numerator)", "beats",
      "Attack budget beats numerator. The attack budget is this many beats divided by the denominator.",
      0.0f, PluginParamGroup::resetA, false, false }, // 137
    { "attackBudgetBeatsDen", "Attack budget (beats denominator)", "/ ",
      "Attack budget beats denominator. Divides the attack budget beats numerator.",
      1.0f, PluginParamGroup::resetA, false, false }, // 138
    { "gateAttackMs", "Gate attack (ms)", "ms",
      "Attack time in milliseconds for gate to open.",
      50.0f, PluginParamGroup::resetA, false, false }, // 139
    { "gateReleaseMs", "Gate release (ms)", "ms",
      "Release time in milliseconds for gate to close.",
      50.0f, PluginParamGroup::resetA, false, false }, // 140
    { "gateAttackHoldMs", "Gate attack hold (ms)", "ms",
      "Gate attack hold time in milliseconds. Determines the transition time between gate attack and normal attack.",
      0.0f, PluginParamGroup::resetA, false, false }, // 141
    { "gateReleaseHoldMs", "Gate release hold (ms)", "ms",
      "Gate release hold time in milliseconds. Determines the transition time between gate release and normal release.",
      0.0f, PluginParamGroup::resetA, false, false }, // 142
    { "kaiserBeta", "Kaiser beta", "Kaiser \xce\xb2",
      "Kaiser beta. Shape of the Kaiser window used for spectral analysis.",
      6.0f, PluginParamGroup::resetC, false, false }, // 143
    { "referenceSPL", "Reference SPL", "dB SPL",
      "Reference SPL. Determines the reference sound pressure level at 1 kHz used (1 dB = 1 Phon).",
      83.0f, PluginParamGroup::resetC, false, false }, // 144
    { "targetSPL", "Target SPL", "dB SPL",
      "Target SPL. Determines the target sound pressure level at 1 kHz used (1 dB = 1 Phon).",
      83.0f, PluginParamGroup::resetC, false, false }, // 145
    { "contourWeight", "Contour weight", "Weight",
      "Contour weight. Adjusts the weight of the frequency response of the loudness contour.",
      30.0f, PluginParamGroup::resetC, false, false }, // 146
    { "calibrationOffset", "Calibration offset", "dB",
      "Calibration offset. Adjusts the offset in dB applied to the calibration signal.",
      -18.0f, PluginParamGroup::resetC, false, false }, // 147
    { "targetLoudness", "Target loudness V1", "LUFS",
      "Legacy target loudness, superseded by the current target loudness.",
      -16.0f, PluginParamGroup::resetA, false, false }, // 148
    { "targetLoudnessV2", "Target loudness", "LUFS",
      "Target loudness. Sets the target loudness the leveler will work toward.",
      -16.0f, PluginParamGroup::resetA, false, false }, // 149
    { "targetTolerance", "Target tolerance", "dB",
      "Target tolerance. Sets the +/- radius (in dB) around the target loudness.",
      1.5f, PluginParamGroup::resetA, false, false }, // 150
    { "lowLevelThreshold", "Low-Level threshold", "dB",
      "Low-Level threshold. Sets the threshold below which leveler processing applies the selected low-level type.",
      -60.0f, PluginParamGroup::resetA, false, false }, // 151
    { "lowLevelKnee", "Low-Level knee", "dB",
      "Low-Level knee. Sets the width of the soft transition below the low-level threshold.",
      1.0f, PluginParamGroup::resetA, false, false }, // 152
    { "sidechainThreshold", "Sidechain threshold", "dB",
      "Sidechain threshold. Sets the threshold for sidechain engagement.",
      -60.0f, PluginParamGroup::resetA, false, false }, // 153
    { "sidechainKnee", "Sidechain knee", "dB",
      "Sidechain knee. Sets the width of the soft transition below the sidechain threshold.",
      1.0f, PluginParamGroup::resetA, false, false }, // 154
    { "detectorEQLowPassFreq", "Detector EQ low-pass frequency (Hz)", "Hz",
      "Detector EQ low-pass cutoff frequency in Hz.",
      20000.0f, PluginParamGroup::resetC, false, false }, // 155
    { "detectorEQMidBandFreq", "Detector EQ mid band frequency (Hz)", "Hz",
      "Detector EQ mid band centre frequency in Hz.",
      1000.0f, PluginParamGroup::resetC, false, false }, // 156
    { "detectorEQHighPassFreq", "Detector EQ high-pass frequency (Hz)", "Hz",
      "Detector EQ high-pass cutoff frequency in Hz.",
      90.0f, PluginParamGroup::resetC, false, false }, // 157
    { "detectorEQMidBandGain", "Detector EQ mid band gain (dB)", "dB",
      "Detector EQ mid band gain in dB.",
      0.0f, PluginParamGroup::resetC, false, false }, // 158
    { "detectorEQMidBandQ", "Detector EQ mid band Q", "Q",
      "Detector EQ mid band Q. Higher values narrow the band.",
      0.707f, PluginParamGroup::resetC, false, false }, // 159
    { "detectorEQTrim", "Detector EQ trim (dB)", "dB",
      "Detector trim in dB applied to the detector signal.",
      0.0f, PluginParamGroup::resetC, false, false }, // 160
    { "detectorEQMix", "Detector EQ mix (%)", "%",
      "Detector EQ mix. Crossfades between dry and EQ'd detector signals.",
      100.0f, PluginParamGroup::resetC, false, false }, // 161
    { "EQWeight", "EQ weight", "Weight",
      "EQ weight. Scales or inverts the equalizer band gain response.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 162
    { "eqUtilLpFreq", "Equalizer utility low-pass frequency (Hz)", "Hz",
      "Equalizer utility low-pass cutoff frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 163
    { "eqUtilHpFreq", "Equalizer utility high-pass frequency (Hz)", "Hz",
      "Equalizer utility high-pass cutoff frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 164
    { "eqUtilLpQ", "Equalizer utility low-pass Q", "Q",
      "Equalizer utility low-pass Q.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 165
    { "eqUtilHpQ", "Equalizer utility high-pass Q", "Q",
      "Equalizer utility high-pass Q.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 166
    { "eqBand1Freq", "Equalizer band 1 frequency (Hz)", "Hz",
      "Equalizer band 1 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 167
    { "eqBand2Freq", "Equalizer band 2 frequency (Hz)", "Hz",
      "Equalizer band 2 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 168
    { "eqBand3Freq", "Equalizer band 3 frequency (Hz)", "Hz",
      "Equalizer band 3 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 169
    { "eqBand4Freq", "Equalizer band 4 frequency (Hz)", "Hz",
      "Equalizer band 4 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 170
    { "eqBand5Freq", "Equalizer band 5 frequency (Hz)", "Hz",
      "Equalizer band 5 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 171
    { "eqBand6Freq", "Equalizer band 6 frequency (Hz)", "Hz",
      "Equalizer band 6 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 172
    { "eqBand7Freq", "Equalizer band 7 frequency (Hz)", "Hz",
      "Equalizer band 7 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 173
    { "eqBand8Freq", "Equalizer band 8 frequency (Hz)", "Hz",
      "Equalizer band 8 frequency in Hz.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 174
    { "eqBand1Gain", "Equalizer band 1 gain (dB)", "dB",
      "Equalizer band 1 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 175
    { "eqBand2Gain", "Equalizer band 2 gain (dB)", "dB",
      "Equalizer band 2 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 176
    { "eqBand3Gain", "Equalizer band 3 gain (dB)", "dB",
      "Equalizer band 3 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 177
    { "eqBand4Gain", "Equalizer band 4 gain (dB)", "dB",
      "Equalizer band 4 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 178
    { "eqBand5Gain", "Equalizer band 5 gain (dB)", "dB",
      "Equalizer band 5 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 179
    { "eqBand6Gain", "Equalizer band 6 gain (dB)", "dB",
      "Equalizer band 6 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 180
    { "eqBand7Gain", "Equalizer band 7 gain (dB)", "dB",
      "Equalizer band 7 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 181
    { "eqBand8Gain", "Equalizer band 8 gain (dB)", "dB",
      "Equalizer band 8 gain in dB.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 182
    { "eqBand1Q", "Equalizer band 1 Q", "Q",
      "Equalizer band 1 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 183
    { "eqBand2Q", "Equalizer band 2 Q", "Q",
      "Equalizer band 2 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 184
    { "eqBand3Q", "Equalizer band 3 Q", "Q",
      "Equalizer band 3 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 185
    { "eqBand4Q", "Equalizer band 4 Q", "Q",
      "Equalizer band 4 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 186
    { "eqBand5Q", "Equalizer band 5 Q", "Q",
      "Equalizer band 5 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 187
    { "eqBand6Q", "Equalizer band 6 Q", "Q",
      "Equalizer band 6 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 188
    { "eqBand7Q", "Equalizer band 7 Q", "Q",
      "Equalizer band 7 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 189
    { "eqBand8Q", "Equalizer band 8 Q", "Q",
      "Equalizer band 8 Q. Higher values narrow the band.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 190
    { "lookaheadPercent", "Look-ahead (%)", "%",
      "Look-ahead amount as a percentage of the window duration",
      50.0f, PluginParamGroup::resetA, false, false }, // 191
    { "tailPercentile", "Tail Percentile (%)", "%",
      "Tail percentile. When current loudness falls below this rolling-histogram percentile, tail guard freezes or suppresses gain release using the current tail guard settings.",
      20.0f, PluginParamGroup::resetA, false, false }, // 192
    { "transientPercentile", "Transient Percentile (%)", "%",
      "Transient percentile. When current loudness rises above this rolling-histogram percentile, transient guard holds the current gain.",
      95.0f, PluginParamGroup::resetA, false, false }, // 193
    { "guardWindowMs", "Guard Window (ms)", "ms",
      "Guard window in milliseconds. Sets the rolling histogram duration used by percentile guard.",
      1250.0f, PluginParamGroup::resetA, false, false }, // 194
    { "tailSuppressionDb", "Tail Suppression (dB)", "dB",
      "Tail-only suppression in dB. When tail guard engages, the held gain is reduced by this amount without ratcheting further down while the guard remains active.",
      0.0f, PluginParamGroup::resetA, false, false }, // 195
    { "gainChangeWrite", "Gain change write", "dB",
      "Gain change write. Output-only automation parameter which publishes the latest signed gain change for host automation capture. Select a gain change write mode and record in Write/Touch mode when supported by the DAW.",
      0.0f, PluginParamGroup::resetC, false, false }, // 196
    { "compensationGainDeltaDb", "Compensation gain correction (dB)", "dB",
      "Compensation gain correction. Applies an additive gain delta in dB on top of the Leveler's normal rolling gain result.",
      0.0f, PluginParamGroup::resetA, false, false }, // 197
    { "compensationTargetLoudness", "Compensation target loudness", "LUFS",
      "Compensation target loudness. Sets the Limiter loudness target used by compensation learning.",
      -14.0f, PluginParamGroup::resetA, false, false }, // 198
    { "secondaryLoudness", "Secondary loudness", "LUFS",
      "Secondary loudness. Sets the shared alternate loudness used by the leveler's sidechain and low-level target modes.",
      -16.0f, PluginParamGroup::resetA, false, false }, // 199
    { "secondaryTolerance", "Secondary tolerance", "dB",
      "Secondary tolerance. Sets the +/- radius (in dB) around the shared alternate loudness.",
      1.5f, PluginParamGroup::resetA, false, false }, // 200
    { "programChangeProgram", "Program", "Program",
      "Program number to send as a MIDI Program Change message. Displayed as 1-128 and sent as 0-127.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 201
    { "programChangeBankMSB", "Bank MSB", "MSB",
      "Bank select MSB sent as MIDI controller 0 before the program change.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 202
    { "programChangeBankLSB", "Bank LSB", "LSB",
      "Bank select LSB sent as MIDI controller 32 before the program change.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 203
    { "programChangeChannel", "MIDI Channel", "Channel",
      "MIDI channel of the program change message.",
      0.0f, PluginParamGroup::resetNever, false, false }, // 204
    { "syncOffset", "Sync Offset", "dB",
      "Offset. Sets the target above or below the sidechain reference in all relationship modes.",
      0.0f, PluginParamGroup::resetC, false, false }, // 205
    { "syncAlignmentMs", "Sync Alignment", "ms",
      "Alignment. Shifts the response to the reference earlier (positive) or later (negative). Limited by the Timing mode and disabled with Low Latency.",
      0.0f, PluginParamGroup::resetC, false, false }, // 206
} };

// Each initializer is positional: identifier, display name, description, default, reset group,
// then two latency flags. Unlike the float and bool rows, there is no short label between name and
// description. The trailing number is the row's zero-based position, so the last row, 74, makes 75
// rows. Inserting a row midway shifts every later position. Too many rows for numPluginParamInts
// fails to compile, but too few compiles and leaves value-initialized rows at the end. Superseded
// rows keep their own slots, and version order need not follow row order: fftScaleTypeV2 is row
// 33, while fftScaleType is row 69. Only phaseMode sets the two flags differently.
const std::array<PluginParamIntRow, numPluginParamInts> pluginParamIntRows { {
    { "blockSizeUnits", "Blocksize Units",
      "Blocksize unit type. Allows you to configure block size relative to samples, milliseconds, or BPM. Note that BPM is evaluated at the time you press apply.",
      1, PluginParamGroup::resetBlockSize, true, true }, // 0
    { "lookaheadBudgetUnits", "Look-ahead Budget Units",
      "Look-ahead budget unit type. Allows you to configure look-ahead budget relative to samples, milliseconds, or BPM. Note that BPM is evaluated at the time you press apply.",
      1, PluginParamGroup::resetA, true, true }, // 1
    { "historyLengthUnits", "History Time Units V1",
      "Legacy history time units (samples, seconds or beats), superseded by the current history time units.",
      1, PluginParamGroup::resetC, false, false }, // 2
    { "historyLengthUnitsV2", "History Time Units",
      "History time units. Allows you to configure history time relative to samples, seconds, minutes, or BPM.",
      1, PluginParamGroup::resetC, false, false }, // 3
    { "attackUnits", "Attack Units",
      "Attack units. Allows you to configure attack time relative to samples, milliseconds, BPM, or percent of look-ahead duration.",
      1, PluginParamGroup::resetA, false, false }, // 4
    { "releaseUnits", "Release Units",
      "Release units. Allows you to configure release time relative to samples, milliseconds, BPM, or percent of look-ahead duration.",
      1, PluginParamGroup::resetA, false, false }, // 5
    { "rateMode", "Rate Mode",
      "Rate mode. Determines how linear attack/release rate are applied.",
      0, PluginParamGroup::resetA, false, false }, // 6
    { "lookaheadMode", "Look-ahead Mode V1",
      "Legacy look-ahead mode, superseded by the current look-ahead mode.",
      1, PluginParamGroup::resetA, false, false }, // 7
    { "lookaheadModeV2", "Look-ahead Mode",
      "Look-ahead mode. Determines look-ahead algorithm behavior. Note that look-ahead mode requires a look-ahead budget which can be configured in the settings tab. This allows real-time configuration of look-ahead time while maintaining delay compensation.",
      1, PluginParamGroup::resetA, false, false }, // 8
    { "loudnessType", "Loudness Type V1",
      "Legacy loudness type, superseded by the current loudness type.",
      5, PluginParamGroup::resetA, false, false }, // 9
    { "loudnessTypeV2", "Loudness Type",
      "Loudness type used to calculate gain envelope. Channel linked types integrate the input signal across all channels. Split processes each channel independently.",
      5, PluginParamGroup::resetA, false, false }, // 10
    { "distributionType", "Distribution Type",
      "Target distribution type",
      1, PluginParamGroup::resetA, false, false }, // 11
    { "rasterType", "Raster Type",
      "Raster effect type. Determines the drawing effects used for visualization.",
      1, PluginParamGroup::resetA, false, false }, // 12
    { "deltaFieldType", "Delta Field Type",
      "Delta field effect type. Determines the distortion function used to permute the user interface background.",
      1, PluginParamGroup::resetC, false, false }, // 13
    { "meterType", "Meter Type V1",
      "Legacy output meter type, superseded by the current meter type.",
      0, PluginParamGroup::resetNever, false, false }, // 14
    { "meterTypeV2", "Meter Type",
      "Output type. Determines the type of loudness analysis to use for output metering.",
      0, PluginParamGroup::resetNever, false, false }, // 15
    { "outputType", "Output Type",
      "Output type. Determines the type of output signal.",
      0, PluginParamGroup::resetA, false, false }, // 16
    { "dynamicsType", "Dynamics Type",
      "Dynamics type. Determines how the user controls the compression/expansion curve.",
      0, PluginParamGroup::resetA, false, false }, // 17
    { "lowLevelType", "Low-Level Type V1",
      "Legacy low-level type, superseded by the current low-level type.",
      0, PluginParamGroup::resetA, false, false }, // 18
    { "lowLevelTypeV2", "Low-Level Type V2",
      "Legacy low-level type (second version), superseded by the current low-level type.",
      0, PluginParamGroup::resetA, false, false }, // 19
    { "lowLevelTypeV3", "Low-Level Type",
      "Low-Level type. Determines the behavior of loudness levels below source min.",
      0, PluginParamGroup::resetA, false, false }, // 20
    { "layoutSourceMode", "Layout Source Mode",
      "Layout source mode. Determines which signal(s) to draw into the source visualization.",
      1, PluginParamGroup::resetA, false, false }, // 21
    { "layoutTargetMode", "Layout Target Mode",
      "Layout target mode. Determines which signal(s) to draw into the target visualization.",
      1, PluginParamGroup::resetA, false, false }, // 22
    { "layoutOutputMode", "Layout Output Mode",
      "Layout output mode. Determines which signal(s) to draw into the output visualization.",
      1, PluginParamGroup::resetA, false, false }, // 23
    { "adaptiveType", "Adaptive Type",
      "Adaptive type. Determines the type of pilot measurement used to drive adaptive edge detection.",
      0, PluginParamGroup::resetA, false, false }, // 24
    { "ballisticsType", "Ballistics Type",
      "Ballistics type. Determines the behavior of the ballistics filter.",
      0, PluginParamGroup::resetA, false, false }, // 25
    { "limiterMode", "Limiter Mode",
      "Limiter mode. Determines the behavior of the limiter.",
      0, PluginParamGroup::resetA, false, false }, // 26
    { "distributionRangeType", "Distribution Range Type",
      "Distribution range type. Determines the type of distribution range configuration (min/max or loudness/range).",
      1, PluginParamGroup::resetA, false, false }, // 27
    { "attackBudgetUnits", "Attack Budget Units",
      "Attack budget units. Allows you to configure attack budget relative to samples, milliseconds, BPM, or percent of look-ahead duration.",
      1, PluginParamGroup::resetA, false, false }, // 28
    { "gateAttackMode", "Gate Attack Mode",
      "Gate attack mode. Allows you to configure custom attack gate ballistics, or sync with normal attack time",
      0, PluginParamGroup::resetA, false, false }, // 29
    { "gateReleaseMode", "Gate Release Mode",
      "Gate release mode. Allows you to configure custom release gate ballistics, or sync with normal release time",
      0, PluginParamGroup::resetA, false, false }, // 30
    { "fftWindowSize", "FFT Window Size",
      "FFT window size. Determines the size of the FFT window used for spectral analysis.",
      6, PluginParamGroup::resetA, false, false }, // 31
    { "fftWindowType", "FFT Window Type",
      "FFT window type. Determines the type of FFT window used for spectral analysis.",
      1, PluginParamGroup::resetA, false, false }, // 32
    { "fftScaleTypeV2", "FFT Scale Type",
      "FFT scale type. Determines the scale of the FFT output used for spectral analysis.",
      1, PluginParamGroup::resetA, false, false }, // 33
    { "channelMode", "Channel Mode",
      "Channel mode. Channel-linked visualizes the average of all channels; channel-select visualizes the selected channel.",
      0, PluginParamGroup::resetC, false, false }, // 34
    { "channelIndex", "Channel Index",
      "Channel index. Determines the index of the channel to visualize.",
      0, PluginParamGroup::resetC, false, false }, // 35
    { "rasterOrientation", "Raster Orientation",
      "Raster orientation. Determines the orientation of the visualization.",
      0, PluginParamGroup::resetC, false, false }, // 36
    { "loudnessContourType", "Loudness Contour Type",
      "Loudness contour type. Determines the type of loudness contour.",
      3, PluginParamGroup::resetA, false, false }, // 37
    { "IIRContourType", "IIR Contour Type V1",
      "Legacy IIR contour type, superseded by the current IIR contour type.",
      0, PluginParamGroup::resetA, false, false }, // 38
    { "IIRContourTypeV2", "IIR Contour Type",
      "IIR contour type. Determines the type of IIR filter used for loudness contour.",
      0, PluginParamGroup::resetA, false, false }, // 39
    { "SPLContourType", "SPL Contour Type",
      "SPL contour type. Determines the type of loudness contour.",
      1, PluginParamGroup::resetA, false, false }, // 40
    { "phaseMode", "Phase Mode",
      "Phase mode. Determines the phase response of the loudness contour.",
      0, PluginParamGroup::resetA, true, false }, // 41
    { "calibrationSignalType", "Calibration Signal Type V1",
      "Legacy calibration signal type, superseded by the current calibration signal type.",
      0, PluginParamGroup::resetA, false, false }, // 42
    { "calibrationSignalTypeV2", "Calibration Signal Type",
      "Calibration signal type. Determines the type of calibration signal used for calibrating reference SPL.",
      0, PluginParamGroup::resetA, false, false }, // 43
    { "marivaneMode", "Marivane Mode V1",
      "Legacy Marivane mode, superseded by the current Marivane mode.",
      0, PluginParamGroup::resetA, false, false }, // 44
    { "marivaneModeV2", "Marivane Mode",
      "Marivane mode. Determines filter gain and frequency correction behavior.",
      0, PluginParamGroup::resetA, false, false }, // 45
    { "gainChangeWriteMode", "Gain Change Write Mode",
      "Gain change write mode. Disabled turns off gain change automation write. Native uses the format-native write path when available. Compatibility uses the generic host-notify write path.",
      0, PluginParamGroup::resetA, false, false }, // 46
    { "toleranceMode", "Tolerance Mode",
      "Tolerance mode. Chooses how the leveler uses target tolerance (Dead Zone leaves in-range output unchanged, LRA Scaling maps the learned LRA window into the tolerance band, Adaptive softly centers toward target loudness). Adaptive and LRA Scaling learn from the current history time window.",
      1, PluginParamGroup::resetA, false, false }, // 47
    { "sidechainMode", "Sidechain Mode V1",
      "Legacy sidechain mode, superseded by the current sidechain mode.",
      0, PluginParamGroup::resetA, false, false }, // 48
    { "sidechainModeV2", "Sidechain Mode",
      "Sidechain mode. Chooses how sidechain input influences leveling.",
      0, PluginParamGroup::resetA, false, false }, // 49
    { "detectorEQLowPassSlope", "Detector EQ Low-pass Slope",
      "Detector EQ low-pass slope. Determines the rolloff in dB/oct.",
      1, PluginParamGroup::resetA, false, false }, // 50
    { "detectorEQMidBandShape", "Detector EQ Mid Band Shape",
      "Detector EQ mid band shape. Selects bell, shelves, or band-pass.",
      0, PluginParamGroup::resetA, false, false }, // 51
    { "detectorEQHighPassSlope", "Detector EQ High-pass Slope",
      "Detector EQ high-pass slope. Determines the rolloff in dB/oct.",
      1, PluginParamGroup::resetA, false, false }, // 52
    { "detectorEQMonitorMode", "Detector EQ Monitor Mode",
      "Detector EQ monitor mode. Selects which detector signal to audition.",
      0, PluginParamGroup::resetA, false, false }, // 53
    { "eqUtilLpSlope", "Equalizer Utility Low-pass Slope",
      "Equalizer utility low-pass slope. Determines low-pass utility rolloff in dB/oct.",
      0, PluginParamGroup::resetNever, false, false }, // 54
    { "eqUtilHpSlope", "Equalizer Utility High-pass Slope",
      "Equalizer utility high-pass slope. Determines high-pass utility rolloff in dB/oct.",
      0, PluginParamGroup::resetNever, false, false }, // 55
    { "eqBand1Type", "Equalizer Band 1 Type",
      "Equalizer band 1 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 56
    { "eqBand2Type", "Equalizer Band 2 Type",
      "Equalizer band 2 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 57
    { "eqBand3Type", "Equalizer Band 3 Type",
      "Equalizer band 3 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 58
    { "eqBand4Type", "Equalizer Band 4 Type",
      "Equalizer band 4 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 59
    { "eqBand5Type", "Equalizer Band 5 Type",
      "Equalizer band 5 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 60
    { "eqBand6Type", "Equalizer Band 6 Type",
      "Equalizer band 6 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 61
    { "eqBand7Type", "Equalizer Band 7 Type",
      "Equalizer band 7 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 62
    { "eqBand8Type", "Equalizer Band 8 Type",
      "Equalizer band 8 type. Selects bell/shelf/notch/tilt behavior.",
      0, PluginParamGroup::resetNever, false, false }, // 63
    { "responseMode", "Response Mode",
      "Response mode. Chooses between auto response or manual attack/release control. Affects both leveler and low-level gate timing.",
      0, PluginParamGroup::resetA, false, false }, // 64
    { "timingMode", "Timing Mode V1",
      "Legacy timing mode, superseded by the current timing mode.",
      1, PluginParamGroup::resetA, false, false }, // 65
    { "timingModeV2", "Timing Mode V2",
      "Legacy timing mode (second version), superseded by the current timing mode.",
      1, PluginParamGroup::resetA, false, false }, // 66
    { "timingModeV3", "Timing Mode",
      "Timing mode. Selects how quickly loudness changes are detected and how much look-ahead is used.",
      2, PluginParamGroup::resetA, false, false }, // 67
    { "guardMode", "Guard Mode",
      "Guard mode. Selects the fast-event guard behavior for leveler processing.",
      1, PluginParamGroup::resetA, false, false }, // 68
    { "fftScaleType", "FFT Scale Type V1",
      "Legacy FFT scale type, superseded by the current FFT scale type.",
      1, PluginParamGroup::resetA, false, false }, // 69
    { "compensationMode", "Compensation Mode",
      "Compensation mode. Selects whether the Leveler compensation path follows global average output or integrated output.",
      1, PluginParamGroup::resetA, false, false }, // 70
    { "optimizerCompensationMode", "Compensation",
      "Compensation. Selects whether Optimizer export applies no compensation, average output compensation, or integrated output compensation.",
      0, PluginParamGroup::resetA, false, false }, // 71
    { "syncMode", "Relationship",
      "Relationship. Match follows the reference plus Offset. Ceiling allows only gain reduction; Floor allows only gain boost. All three modes use loudness measurements.",
      0, PluginParamGroup::resetC, false, false }, // 72
    { "syncThresholdMode", "Threshold Mode",
      "Threshold mode. Main reduces boost on quiet input; Reference treats the reference as quiet below the threshold, so Quiet reference applies. Both enables both protections.",
      3, PluginParamGroup::resetC, false, false }, // 73
    { "syncQuietReferenceMode", "Quiet Reference",
      "Quiet reference. Hold keeps the current gain correction while the reference is quiet; Release returns it to 0 dB at the release time. The reference is quiet when silent, or below the threshold with Reference protection.",
      0, PluginParamGroup::resetC, false, false }, // 74
} };

// These rows carry three adjacent text columns after the identifier: display name, short label and
// description. Swapping two of them still compiles and just puts the wrong text in each column, so
// check their order when adding a row. Positions run from 0 to 86, and a new row in the middle
// renumbers all that follow. Only delayCompensation sets the latency flags, and it sets both. The
// per-measurement channel-link and threshold-link defaults follow one pattern: on for momentary,
// short-term, RMS and integrated, off for true peak and peak. Rows 71 to 81, the equalizer
// switches, are the ones in resetNever.
const std::array<PluginParamBoolRow, numPluginParamBools> pluginParamBoolRows { {
    { "sidechain", "Sidechain", "Sidechain",
      "Sidechain enable/disable",
      false, PluginParamGroup::resetC, false, false }, // 0
    { "bypass", "Bypass", "Bypass",
      "Bypass enable/disable. If enabled, the input passes through unprocessed.",
      false, PluginParamGroup::resetA, false, false }, // 1
    { "delayCompensation", "Delay Compensation", "Delay Compensation",
      "Delay compensation enable/disable. If enabled, the plugin reports its latency to the host so the output stays aligned. Applied from the settings tab.",
      true, PluginParamGroup::resetC, true, true }, // 2
    { "deltaField", "Delta Field", "Delta Field",
      "Delta field enable/disable. If enabled, the user interface background is distorted by the selected delta field effect.",
      false, PluginParamGroup::resetC, false, false }, // 3
    { "histogramHold", "Histogram Hold", "Histogram Hold",
      "Histogram hold enable/disable. The histogram will continuously accumulate samples while hold is enabled. Otherwise, samples are cycled out according to the configured history time.",
      false, PluginParamGroup::resetC, false, false }, // 4
    { "rangeAuto", "Auto Range", "Auto Range",
      "Auto range enable/disable for visualization. If disabled, range can be configured manually using the range slider.",
      true, PluginParamGroup::resetC, false, false }, // 5
    { "rangePerPanel", "Range Per Panel", "Range Per Panel",
      "Range per panel enable/disable. If enabled, each panel will have its own range configuration. Otherwise, the range is shared across all panels.",
      true, PluginParamGroup::resetC, false, false }, // 6
    { "preferDark", "Dark Mode", "Dark Mode",
      "Dark mode enable/disable. When enabled, theme colors have their brightness inverted.",
      true, PluginParamGroup::resetC, false, false }, // 7
    { "miniMode", "Mini Mode", "Mini Mode",
      "Mini mode enable/disable. If enabled, the editor uses a compact layout.",
      false, PluginParamGroup::resetC, false, false }, // 8
    { "breath", "Breath Residual", "Breath Residual",
      "Enable \"breath\" effect which reflects the proportion of target envelope error by adjusting the magnitude of the delta field in proportion to the delta between target and actual gain reduction. This reflects the error introduced for example by relatively long attack/release settings. The direction of scaling represents attack vs release.",
      false, PluginParamGroup::resetA, false, false }, // 9
    { "showThresholds", "Show Thresholds", "Show Thresholds",
      "Show thresholds. Draws the source and target range thresholds over the visualization.",
      false, PluginParamGroup::resetA, false, false }, // 10
    { "showMeter", "Show Meter", "Show Meter",
      "Show meter. Draws the output loudness meter.",
      false, PluginParamGroup::resetA, false, false }, // 11
    { "showTransfer", "Show Transfer Function", "Show Transfer Function",
      "Show transfer function. Draws the compression/expansion curve.",
      false, PluginParamGroup::resetA, false, false }, // 12
    { "showContour", "Show Loudness Contour", "Show Loudness Contour",
      "Show loudness contour. Draws the frequency response of the loudness contour.",
      false, PluginParamGroup::resetA, false, false }, // 13
    { "showStats", "Show Stats", "Show Stats",
      "Show stats. Draws loudness statistics over the visualization.",
      false, PluginParamGroup::resetA, false, false }, // 14
    { "showAxis", "Show Axis", "Show Axis",
      "Show axis. Draws the loudness axis labels.",
      true, PluginParamGroup::resetA, false, false }, // 15
    { "showAxisLines", "Show Axis Lines", "Show Axis Lines",
      "Show axis lines. Draws grid lines along the loudness axis.",
      true, PluginParamGroup::resetA, false, false }, // 16
    { "showAltAxis", "Show Alt Axis", "Show Alt Axis",
      "Show alternate axis. Draws the alternate axis labels.",
      true, PluginParamGroup::resetA, false, false }, // 17
    { "showAltAxisLines", "Show Alt Axis Lines", "Show Alt Axis Lines",
      "Show alternate axis lines. Draws grid lines along the alternate axis.",
      true, PluginParamGroup::resetA, false, false }, // 18
    { "showPeakMeter", "Show Peak Meter", "Show Peak Meter",
      "Show peak meter. Draws the peak and gain reduction meter.",
      true, PluginParamGroup::resetA, false, false }, // 19
    { "showParamContext", "Show Param Context", "Show Param Context",
      "Show parameter context. Draws context for the parameter being edited over the visualization.",
      false, PluginParamGroup::resetA, false, false }, // 20
    { "vibeCheck", "Enable Vibe Check", "Enable Vibe Check",
      "Enable vibe check. If enabled, gain reduction will continuously cycle between attack and release phases.",
      false, PluginParamGroup::resetA, false, false }, // 21
    { "snapshotEnableSrc", "Enable Source Snapshot", "Enable Source Snapshot",
      "Enable source snapshot. If enabled, the source spectrum snapshot is captured.",
      false, PluginParamGroup::resetA, false, false }, // 22
    { "snapshotEnableTrg", "Enable Target Snapshot", "Enable Target Snapshot",
      "Enable target snapshot. If enabled, the target spectrum snapshot is captured.",
      false, PluginParamGroup::resetA, false, false }, // 23
    { "snapshotEnableOut", "Enable Output Snapshot", "Enable Output Snapshot",
      "Enable output snapshot. If enabled, the output spectrum snapshot is captured.",
      false, PluginParamGroup::resetA, false, false }, // 24
    { "snapshotFillSrc", "Fill Source Snapshot", "Fill Source Snapshot",
      "Fill source snapshot. If enabled, the source snapshot is drawn filled.",
      false, PluginParamGroup::resetA, false, false }, // 25
    { "snapshotFillTrg", "Fill Target Snapshot", "Fill Target Snapshot",
      "Fill target snapshot. If enabled, the target snapshot is drawn filled.",
      false, PluginParamGroup::resetA, false, false }, // 26
    { "snapshotFillOut", "Fill Output Snapshot", "Fill Output Snapshot",
      "Fill output snapshot. If enabled, the output snapshot is drawn filled.",
      false, PluginParamGroup::resetA, false, false }, // 27
    { "snapshotShowSrc", "Show Source Snapshot", "Show Source Snapshot",
      "Show source snapshot. If enabled, the source snapshot is drawn over the live spectrum.",
      true, PluginParamGroup::resetA, false, false }, // 28
    { "snapshotShowTrg", "Show Target Snapshot", "Show Target Snapshot",
      "Show target snapshot. If enabled, the target snapshot is drawn over the live spectrum.",
      true, PluginParamGroup::resetA, false, false }, // 29
    { "snapshotShowOut", "Show Output Snapshot", "Show Output Snapshot",
      "Show output snapshot. If enabled, the output snapshot is drawn over the live spectrum.",
      true, PluginParamGroup::resetA, false, false }, // 30
    { "learnSource", "Learn Source Range", "Learn Source Range",
      "Learn source range. If enabled, the plugin will learn the source range based on the input signal. Toggle off/on to reset.",
      false, PluginParamGroup::resetA, false, false }, // 31
    { "learnTarget", "Learn Target Range", "Learn Target Range",
      "Learn target range. If enabled, the plugin will actively learn the target range based on the input signal. Toggle off/on to reset.",
      false, PluginParamGroup::resetA, false, false }, // 32
    { "hostBPM", "Host BPM", "Host BPM",
      "Host BPM enable/disable. If enabled, the plugin will use host BPM to configure tempo-relative parameters. Otherwise, the BPM parameter will be used",
      true, PluginParamGroup::resetC, false, false }, // 33
    { "milkMode", "Milk Mode", "Milk Mode",
      "Milk mode enable/disable. Alternative drawing style of the visualization.",
      false, PluginParamGroup::resetC, false, false }, // 34
    { "adaptiveStartup", "Adaptive Startup", "Adaptive Startup",
      "Adaptive startup. If enabled, loudness windows will be adaptively sized at the start of playback, making them more initially responsive.",
      true, PluginParamGroup::resetA, false, false }, // 35
    { "adaptiveEdges", "Adaptive Edges", "Adaptive Edges",
      "Adaptive edges. If enabled, loudness windows will be adaptively sized at detected edges, making them more initially responsive.",
      false, PluginParamGroup::resetA, false, false }, // 36
    { "liveMonitoring", "Live Monitoring", "Live Monitoring",
      "Live monitoring. If enabled, the plugin will actively monitor the input signal for analysis. Otherwise, only during timeline/arrangement playback",
      true, PluginParamGroup::resetC, false, false }, // 37
    { "resetOnPlay", "Reset on Play", "Reset on Play",
      "Reset on play. If enabled, measurement state and visualization history will reset as if the reset button was pressed when host transport changes from stopped or paused to playing.",
      false, PluginParamGroup::resetC, false, false }, // 38
    { "playbackLoop", "Playback Loop", "Playback Loop",
      "Playback loop. If enabled, a loaded audio file restarts from the beginning when it ends.",
      false, PluginParamGroup::resetA, false, false }, // 39
    { "timingLowLatency", "Timing Low Latency", "Timing Low Latency",
      "Low-latency timing. If enabled, timing uses the selected loudness window with no real look-ahead budget.",
      false, PluginParamGroup::resetA, false, false }, // 40
    { "channelLink", "Channel-Link", "Channel-Link",
      "Channel-link. If enabled, loudness will be linked across channels.",
      true, PluginParamGroup::resetA, false, false }, // 41
    { "channelLinkMomentary", "Channel-Link (Momentary)", "Channel-Link (Momentary)",
      "Channel-link (Momentary). If enabled, momentary loudness will be linked across channels.",
      true, PluginParamGroup::resetA, false, false }, // 42
    { "channelLinkShortTerm", "Channel-Link (Short Term)", "Channel-Link (Short Term)",
      "Channel-link (Short term). If enabled, short-term loudness will be linked across channels.",
      true, PluginParamGroup::resetA, false, false }, // 43
    { "channelLinkRMS", "Channel-Link (RMS)", "Channel-Link (RMS)",
      "Channel-link (RMS). If enabled, RMS loudness will be linked across channels.",
      true, PluginParamGroup::resetA, false, false }, // 44
    { "channelLinkTruePeak", "Channel-Link (True Peak)", "Channel-Link (True Peak)",
      "Channel-link (True Peak). If enabled, true peak loudness will be linked across channels.",
      false, PluginParamGroup::resetA, false, false }, // 45
    { "channelLinkPeak", "Channel-Link (Peak)", "Channel-Link (Peak)",
      "Channel-link (Peak). If enabled, peak loudness will be linked across channels.",
      false, PluginParamGroup::resetA, false, false }, // 46
    { "channelLinkIntegrated", "Channel-Link (Integrated)", "Channel-Link (Integrated)",
      "Channel-link (Integrated). If enabled, integrated loudness will be linked across channels.",
      true, PluginParamGroup::resetA, false, false }, // 47
    { "thresholdLinkMomentary", "Threshold-Link (Momentary)", "Threshold-Link (Momentary)",
      "Threshold-link (Momentary). If enabled, momentary loudness threshold+ceiling will be linked.",
      true, PluginParamGroup::resetA, false, false }, // 48
    { "thresholdLinkShortTerm", "Threshold-Link (Short Term)", "Threshold-Link (Short Term)",
      "Threshold-link (Short term). If enabled, short-term loudness threshold+ceiling will be linked.",
      true, PluginParamGroup::resetA, false, false }, // 49
    { "thresholdLinkRMS", "Threshold-Link (RMS)", "Threshold-Link (RMS)",
      "Threshold-link (RMS). If enabled, RMS loudness threshold+ceiling will be linked.",
      true, PluginParamGroup::resetA, false, false }, // 50
    { "thresholdLinkTruePeak", "Threshold-Link (True Peak)", "Threshold-Link (True Peak)",
      "Threshold-link (True Peak). If enabled, true peak loudness threshold+ceiling will be linked.",
      false, PluginParamGroup::resetA, false, false }, // 51
    { "thresholdLinkPeak", "Threshold-Link (Peak)", "Threshold-Link (Peak)",
      "Threshold-link (Peak). If enabled, peak loudness threshold+ceiling will be linked.",
      false, PluginParamGroup::resetA, false, false }, // 52
    { "thresholdLinkIntegrated", "Threshold-Link (Integrated)", "Threshold-Link (Integrated)",
      "Threshold-link (Integrated). If enabled, integrated loudness threshold+ceiling will be linked.",
      true, PluginParamGroup::resetA, false, false }, // 53
    { "enableMomentary", "Enable Momentary", "Enable Momentary",
      "Enable momentary limiting. If enabled, the limiter acts on momentary loudness.",
      false, PluginParamGroup::resetA, false, false }, // 54
    { "enableShortTerm", "Enable Short Term", "Enable Short Term",
      "Enable short-term limiting. If enabled, the limiter acts on short-term loudness.",
      false, PluginParamGroup::resetA, false, false }, // 55
    { "enableRMS", "Enable RMS", "Enable RMS",
      "Enable RMS limiting. If enabled, the limiter acts on RMS loudness.",
      false, PluginParamGroup::resetA, false, false }, // 56
    { "enableTruePeak", "Enable True Peak", "Enable True Peak",
      "Enable true peak limiting. If enabled, the limiter acts on true peak loudness.",
      false, PluginParamGroup::resetA, false, false }, // 57
    { "enablePeak", "Enable Peak", "Enable Peak",
      "Enable peak limiting. If enabled, the limiter acts on peak loudness.",
      false, PluginParamGroup::resetA, false, false }, // 58
    { "enableIntegrated", "Enable Integrated", "Enable Integrated",
      "Enable integrated limiting. If enabled, the limiter acts on integrated loudness.",
      false, PluginParamGroup::resetA, false, false }, // 59
    { "enableGainCorrection", "Enable Gain Correction", "Enable Gain Correction",
      "Enable gain correction. If enabled, corrected gain behavior will be used. Provided for backwards compatibility.",
      true, PluginParamGroup::resetC, false, false }, // 60
    { "enableMakeupGain", "Enable Makeup Gain", "Enable Makeup Gain",
      "Enable makeup gain. If enabled, makeup gain will be applied to the output signal to compensate for filter response.",
      false, PluginParamGroup::resetC, false, false }, // 61
    { "applyGain", "Apply Gain", "Apply Gain",
      "Apply gain. If enabled, the loudness-compensated gain is applied as gain; otherwise only the frequency correction is applied.",
      true, PluginParamGroup::resetC, false, false }, // 62
    { "thresholdLink", "Threshold-Link", "Threshold-Link",
      "Threshold-link. If enabled, limiter threshold+ceiling will be linked.",
      true, PluginParamGroup::resetA, false, false }, // 63
    { "analyzeAll", "Analyze All", "Analyze All",
      "Analyze all. If enabled, all loudness types will be analyzed (slower). Otherwise, only the current loudness type will be analyzed (faster).",
      true, PluginParamGroup::resetC, false, false }, // 64
    { "playCalibrationSignal", "Play Calibration Signal", "Play Calibration Signal",
      "Play calibration signal. If enabled, the calibration signal will be played for calibrating Reference SPL.",
      false, PluginParamGroup::resetC, false, false }, // 65
    { "adaptiveSPL", "Adaptive SPL", "Adaptive SPL",
      "Adaptive SPL. If enabled, the reference SPL will be adaptively adjusted based on the measured loudness of the input signal. See loudness tab for more configuration.",
      true, PluginParamGroup::resetC, false, false }, // 66
    { "barMode", "Bar Mode", "Bar Mode",
      "Bar mode enable/disable. Alternative bar drawing of the visualization.",
      false, PluginParamGroup::resetC, false, false }, // 67
    { "detectorEQLowPassEnabled", "Detector EQ Low-pass Enabled", "",
      "Detector EQ low-pass enable/disable.",
      false, PluginParamGroup::resetA, false, false }, // 68
    { "detectorEQMidBandEnabled", "Detector EQ Mid Band Enabled", "",
      "Detector EQ mid band enable/disable.",
      false, PluginParamGroup::resetA, false, false }, // 69
    { "detectorEQHighPassEnabled", "Detector EQ High-pass Enabled", "",
      "Detector EQ high-pass enable/disable.",
      false, PluginParamGroup::resetA, false, false }, // 70
    { "eqUtilLpEnabled", "Equalizer Utility Low-pass Enabled", "",
      "Equalizer utility low-pass enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 71
    { "eqUtilHpEnabled", "Equalizer Utility High-pass Enabled", "",
      "Equalizer utility high-pass enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 72
    { "eqAdaptiveQ", "Equalizer Adaptive Q", "Equalizer Adaptive Q",
      "Adaptive Q. If enabled, equalizer band Q increases as boost or cut increases.",
      false, PluginParamGroup::resetNever, false, false }, // 73
    { "eqBand1Enabled", "Equalizer Band 1 Enabled", "",
      "Equalizer band 1 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 74
    { "eqBand2Enabled", "Equalizer Band 2 Enabled", "",
      "Equalizer band 2 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 75
    { "eqBand3Enabled", "Equalizer Band 3 Enabled", "",
      "Equalizer band 3 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 76
    { "eqBand4Enabled", "Equalizer Band 4 Enabled", "",
      "Equalizer band 4 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 77
    { "eqBand5Enabled", "Equalizer Band 5 Enabled", "",
      "Equalizer band 5 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 78
    { "eqBand6Enabled", "Equalizer Band 6 Enabled", "",
      "Equalizer band 6 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 79
    { "eqBand7Enabled", "Equalizer Band 7 Enabled", "",
      "Equalizer band 7 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 80
    { "eqBand8Enabled", "Equalizer Band 8 Enabled", "",
      "Equalizer band 8 enable/disable.",
      false, PluginParamGroup::resetNever, false, false }, // 81
    { "showDetectorEQ", "Show Detector EQ", "Show Detector EQ",
      "Show detector EQ. Draws the detector EQ response.",
      false, PluginParamGroup::resetA, false, false }, // 82
    { "showHistoryPeak", "Show History Peak", "Show History Peak",
      "Show history peak. Draws the peak trace of the loudness history.",
      false, PluginParamGroup::resetA, false, false }, // 83
    { "showSpectrumPeak", "Show Spectrum Peak", "Show Spectrum Peak",
      "Show spectrum peak. Draws the peak hold trace of the spectrum.",
      false, PluginParamGroup::resetA, false, false }, // 84
    { "showCompanion", "Show Companion", "Show Companion",
      "Show companion. Draws the other input (main or sidechain) as a thinner, lighter history trace while a sidechain is active.",
      true, PluginParamGroup::resetA, false, false }, // 85
    { "compensationLearn", "Learn Compensation", "Learn Compensation",
      "Learn compensation. If enabled, the Leveler updates an internal live compensation value from the selected compensation mode output meter. Toggling learn off commits that learned value into the stored compensation parameter.",
      false, PluginParamGroup::resetA, false, false }, // 86
} };

// clang-format on
