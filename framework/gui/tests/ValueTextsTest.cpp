// Value texts of sliders, clock times, JSON-safe doubles, parameter category names, and the small
// comparisons of the window utilities, as tables.

#include "framework/gui/components/PluginValueTexts.h"
#include "framework/gui/components/PluginWindowUtilities.h"

#include <gtest/gtest.h>

#include <limits>

namespace MARIVANE_UNITY_ID
{

TEST (ValueTexts, ValueToText)
{
    struct Case
    {
        // A plain function pointer lets one table cover several formatters, as long as they are
        // free functions taking one double.
        juce::String (*function) (double);
        double value;
        const char* text;
    };
    // The integer text truncates toward zero: 12.9 gives 12, -12.9 gives -12, and -0.7 gives 0
    // without a minus sign. NaN needs its own rule because converting it to an integer is
    // undefined in C++.
    const Case cases[] = {
        { integerValueText, 12.9, "12" },
        { integerValueText, -0.7, "0" },
        { integerValueText, 4096.9, "4096" },
        { integerValueText, -12.9, "-12" },
        { integerValueText, std::numeric_limits<double>::quiet_NaN(), "0" },
        { ratioToOneText, 2.5, "2.50:1" },
        { ratioToOneText, 1.0, "1.00:1" },
        { ratioToOneText, 3.14159, "3.14:1" },
        { oneToRatioText, 2.5, "1:2.50" },
        { oneToRatioText, 10.0, "1:10.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.function (c.value), juce::String (c.text)) << c.value;
}

TEST (ValueTexts, TextToValue)
{
    struct Case
    {
        double (*function) (const juce::String&);
        const char* text;
        double value;
    };
    // Ratios accept a bare number or the full form, and unreadable text gives 0. "1.5" must stay
    // 1.5 for parseOneToRatio, so the separator after the 1 has to be a real colon. Clock times
    // need three fields with at most two hour digits: 1:02:03 is 3600 + 120 + 3 = 3723, and
    // 99:59:59 is 359999.
    const Case cases[] = {
        { parseRatioToOne, "3:1", 3.0 },
        { parseRatioToOne, "3", 3.0 },
        { parseRatioToOne, "2.5:1", 2.5 },
        { parseRatioToOne, "1:2", 1.0 }, // the first pattern reads the 1
        { parseRatioToOne, "abc", 0.0 },
        { parseRatioToOne, "", 0.0 },
        { parseRatioToOne, "inf", 0.0 },
        { parseRatioToOne, "nan:1", 0.0 },
        { parseOneToRatio, "1:4", 4.0 },
        { parseOneToRatio, "4", 4.0 },
        { parseOneToRatio, "2.5", 2.5 },
        { parseOneToRatio, "1.5", 1.5 },
        { parseOneToRatio, "x", 0.0 },
        { parseClockTime, "01:02:03", 3723.0 },
        { parseClockTime, "1:2:3", 3723.0 },
        { parseClockTime, "1:2", 0.0 },
        { parseClockTime, "100:00:00", 0.0 },
        { parseClockTime, "99:59:59", 359999.0 },
        { parseClockTime, "", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.function (c.text), c.value) << c.text;
}

TEST (ValueTexts, ClockTimeRoundTripsBelowOneHundredHours)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Fractions of a second are dropped, so 3725.9 shows as 1 hour, 2 minutes and 5 seconds.
    // Negative and infinite input shows zero. 360000 seconds formats with three hour digits, a
    // text that parseClockTime turns into 0, which is why the round trip stops below 100 hours.
    const Case cases[] = {
        { 0.0, "00:00:00" },
        { 59.99, "00:00:59" },
        { 3725.9, "01:02:05" },
        { 360000.0, "100:00:00" },
        { 86399.0, "23:59:59" },
        { -5.0, "00:00:00" },
        { std::numeric_limits<double>::infinity(), "00:00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatClockTime (c.seconds), juce::String (c.text)) << c.seconds;
    // Whole seconds around the minute and hour carries, plus 45296 = 12:34:56 with six different
    // digits, which would reveal swapped fields. 359999 is the last value that can make the trip.
    for (const double seconds : { 0.0, 1.0, 61.0, 3599.0, 3600.0, 45296.0, 359999.0 })
        EXPECT_DOUBLE_EQ (parseClockTime (formatClockTime (seconds)), seconds);
}

TEST (ValueTexts, JsonNumbersAndCategoryNames)
{
    // JSON has no literal for NaN or the infinities, so they travel as text.
    EXPECT_EQ (toJsonNumber (std::numeric_limits<double>::quiet_NaN()), juce::var ("nan"));
    EXPECT_EQ (toJsonNumber (std::numeric_limits<double>::infinity()), juce::var ("inf"));
    EXPECT_EQ (toJsonNumber (-std::numeric_limits<double>::infinity()), juce::var ("-inf"));
    const double largest = std::numeric_limits<double>::max();
    // The largest finite double has to stay a number: a test for infinity that is too broad would
    // turn it into text.
    ASSERT_TRUE (toJsonNumber (largest).isDouble());
    EXPECT_EQ ((double) toJsonNumber (largest), largest);
    EXPECT_TRUE (toJsonNumber (-2.5).isDouble());
    EXPECT_FALSE (juce::JSON::toString (toJsonNumber (std::numeric_limits<double>::quiet_NaN()))
                      .containsIgnoreCase ("null"));

    using C = juce::AudioProcessorParameter::Category;
    struct Case
    {
        int value;
        const char* name;
    };
    // The values are JUCE's category numbers, with the group in the upper 16 bits and the member
    // in the lower ones. 0x20006 is one past the last meter listed, 0x1 a member the generic group
    // lacks, and -1 fits no group; these give a name instead of failing.
    const Case cases[] = {
        { 0x00000, "genericParameter" },
        { 0x10000, "inputGain" },
        { 0x10001, "outputGain" },
        { 0x20000, "inputMeter" },
        { 0x20001, "outputMeter" },
        { 0x20002, "compressorLimiterGainReductionMeter" },
        { 0x20003, "expanderGateGainReductionMeter" },
        { 0x20004, "analysisMeter" },
        { 0x20005, "otherMeter" },
        { 0x20006, "unknown" },
        { 0x1, "unknown" },
        { -1, "unknown" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getParameterCategoryName (static_cast<C> (c.value)), juce::String (c.name)) << c.value;
}

TEST (WindowUtilities, ChannelLayoutsMatch)
{
    using Set = juce::AudioChannelSet;
    using Optional = std::optional<Set>;
    // Holds the surround pair without left and right, a set that shares nothing with stereo but
    // two channels with 5.1.
    Set surrounds;
    surrounds.addChannel (Set::leftSurround);
    surrounds.addChannel (Set::rightSurround);
    struct Case
    {
        Optional a, b;
        bool matches;
        const char* label;
    };
    // Sharing one channel is enough for a match. Mono and stereo match in both orders although a
    // centre channel is in neither left nor right, so that pair is a rule of its own. A missing
    // layout or one without channels does not match.
    const Case cases[] = {
        { Set::mono(), Set::stereo(), true, "mono against stereo" },
        { Set::stereo(), Set::mono(), true, "stereo against mono" },
        { Set::mono(), Set::mono(), true, "shared centre" },
        { Set::stereo(), surrounds, false, "left-right against the surround pair" },
        { Set::create5point1(), Set::stereo(), true, "5.1 shares left and right" },
        { Set::create5point1(), surrounds, true, "5.1 shares the surrounds" },
        { std::nullopt, Set::stereo(), false, "empty first" },
        { Set::stereo(), std::nullopt, false, "empty second" },
        { Set::disabled(), Set::stereo(), false, "no channels" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginChannelLayout::matches (c.a, c.b), c.matches) << c.label;
}

TEST (WindowUtilities, IndexOfValue)
{
    // The 4 stands at both ends to show that the first index is returned. The -3 is really in the
    // list at index 1, so the -1 expected for it comes from the rule on negative values and not
    // from absence.
    const std::vector<int> values { 4, -3, 7, 4 };
    EXPECT_EQ (indexOfValue (values, 4), 0);
    EXPECT_EQ (indexOfValue (values, 7), 2);
    EXPECT_EQ (indexOfValue (values, -3), -1) << "negative values are never found";
    EXPECT_EQ (indexOfValue (values, 5), -1);
    EXPECT_EQ (indexOfValue ({}, 0), -1);
}

namespace
{
// The least an AudioProcessor must implement. It exists because an editor's constructor needs a
// processor; it has no editor of its own, and the test builds PlainEditor directly.
struct IdleProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "idle"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

struct PlainEditor : juce::AudioProcessorEditor
{
    // The starting size lies above the 512 x 288 minimum set in the test, so the limits do not
    // have to resize the editor.
    explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (640, 360); }
};
} // namespace

TEST (WindowUtilities, EditorResizableInsideAHost)
{
    // Declared before the editor, which refers to it, so that it is destroyed after it.
    IdleProcessor processor;
    PlainEditor editor (processor);
    // JUCE tells a standalone application from a plug-in by this pointer. Were it set, the test
    // would no longer describe an editor inside a host.
    ASSERT_EQ (juce::JUCEApplicationBase::createInstance, nullptr)
        << "a test process is no standalone application";
    setEditorResizable (editor, 512, 288);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_NE (editor.resizableCorner, nullptr) << "the corner resizer inside a host";
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 512);
    EXPECT_EQ (constrainer->getMinimumHeight(), 288);
    // A minimum is all that was asked for, so the maxima must stay at the largest int and leave
    // the host free to enlarge the editor.
    EXPECT_EQ (constrainer->getMaximumWidth(), std::numeric_limits<int>::max());
    EXPECT_EQ (constrainer->getMaximumHeight(), std::numeric_limits<int>::max());

    // Off the desktop the remembered size is left as it is.
    juce::Point<int> size { 1, 2 };
    getEditorNormalBounds (size, editor);
    EXPECT_EQ (size, juce::Point<int> (1, 2));
}
} // namespace MARIVANE_UNITY_ID
