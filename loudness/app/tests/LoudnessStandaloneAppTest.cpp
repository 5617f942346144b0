// The standalone application's command-line rules, usage text and option-handler dispatch, checked
// in-process without starting the application (no window, no message loop).

#include "loudness/app/LoudnessStandaloneFilterApp.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The list goes in as the options, with an empty executable name, so no entry of a test case is
// taken for the program itself.
juce::ArgumentList arguments (const juce::StringArray& list)
{
    return juce::ArgumentList (juce::String(), list);
}

/** The product application with two handlers: one that declines and one for "--mode". */
struct HandlerApp : LoudnessStandaloneFilterApp
{
    void registerStandaloneOptionHandlers (StandaloneOptionRegistry& registry) override
    {
        // Counts calls of this method; the dispatch test compares it after two runs.
        ++registrations;
        // Added before the "--mode" handler, so a run that reaches "--mode" has to pass this one
        // first. It captures this and may run only while the app object lives.
        registry.add ([this] (const juce::ArgumentList&, int&) {
            ++declined;
            return false;
        });
        registry.add ([] (const juce::ArgumentList& args, int& exitCode) {
            if (! hasCliOption (args, "--mode"))
                return false;
            // A bare "--mode" has an empty value, which getIntValue reads as 0.
            exitCode = getCliOptionValue (args, "--mode").getIntValue();
            return true;
        });
    }

    int registrations = 0;
    int declined = 0;
};
} // namespace

TEST (StandaloneApp, OptionRules)
{
    struct Case
    {
        // Presence and value are expected separately because an option can be there without a
        // value: "--help" and "--loadPreset=" both give true and an empty string.
        juce::StringArray args;
        const char* option;
        bool present;
        const char* value;
    };
    // The rows fix the matching rules: the name must match whole, with its two dashes, up to the
    // first "=", and the value is whatever follows that sign. So "--savePreset=a=b" gives "a=b",
    // and "--dump-param-traits-path=x.json" does not count as "--dump-param-traits".
    const Case cases[] = {
        { { "--help" }, "--help", true, "" },
        { { "--help=yes" }, "--help", true, "yes" },
        { { "-help", "help" }, "--help", false, "" },
        { { "--dump-param-traits-path=x.json" }, "--dump-param-traits", false, "" },
        { { "--dump-param-traits-path=x.json" }, "--dump-param-traits-path", true, "x.json" },
        { { "--savePreset", "file.xml" }, "--savePreset", true, "" },
        { { "--savePreset=a=b" }, "--savePreset", true, "a=b" },
        { { "--loadPreset=" }, "--loadPreset", true, "" },
        { {}, "--help", false, "" },
    };
    for (const auto& c : cases)
    {
        // Names the row in a failure message, since the rows share the same two checks.
        SCOPED_TRACE (c.args.joinIntoString (" ") + " / " + c.option);
        const auto args = arguments (c.args);
        EXPECT_EQ (hasCliOption (args, c.option), c.present);
        EXPECT_EQ (getCliOptionValue (args, c.option), juce::String (c.value));
    }
}

TEST (StandaloneApp, UsageAndOptionParsing)
{
    LoudnessStandaloneFilterApp app;
    const auto usage = app.printUsage();
    EXPECT_TRUE (usage.startsWith ("ZEM Marivane standalone CLI\n\nUsage:\n"));
    EXPECT_TRUE (usage.endsWithChar ('\n'));
    EXPECT_TRUE (usage.contains (
        "  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"));
    EXPECT_FALSE (usage.contains ("--dump-param-traits"))
        << "the product's usage does not list the traits dump";
    EXPECT_EQ (app.getApplicationName(), "ZEM Marivane");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());

    const auto options =
        app.parseOptions (arguments ({ "--help", "--loadPreset=in.xml", "--savePreset", "out.xml" }));
    EXPECT_TRUE (options.help);
    EXPECT_EQ (options.loadPreset, "in.xml");
    EXPECT_TRUE (options.savePreset.isEmpty()) << "a value given as a separate argument is not taken";

    // Starts at 5 rather than 0, so that a stray write of a success code would show.
    int exitCode = 5;
    EXPECT_FALSE (app.dumpParameterTraits (arguments ({ "--dump-param-traits-path=x.json" }), exitCode));
    EXPECT_EQ (exitCode, 5) << "without the option the exit code is left alone";
}

TEST (StandaloneApp, OptionHandlersRunInOrderAndRegisterOnce)
{
    // Trace: "--other" is declined by both handlers, so the result is false and the exit code
    // stays 0. "--mode=3" is declined once more by the first handler, then taken by the second,
    // which sets 3. That makes two declines from one registration.
    HandlerApp app;
    int exitCode = 0;
    EXPECT_FALSE (app.runOptionHandlers (arguments ({ "--other" }), exitCode));
    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (app.runOptionHandlers (arguments ({ "--mode=3" }), exitCode));
    EXPECT_EQ (exitCode, 3);
    EXPECT_EQ (app.registrations, 1);
    EXPECT_EQ (app.declined, 2);
}

TEST (StandaloneApp, PresetStepResetsThenLoadsThenSaves)
{
    // The random name gives this run a fresh folder; the check that "never.state" does not exist
    // relies on that.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zem-app-preset-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    LoudnessStandaloneFilterApp app;

    // A null processor is answered with an error text. The successful calls below return an empty
    // string instead.
    juce::AudioProcessor* none = nullptr;
    EXPECT_EQ (app.applyPresetOptionsTo (none, {}, false), "Failed to access the standalone processor.\n");

    LoudnessAudioProcessor processor (LoudnessAudioProcessor::processorIdentifier);
    // The first host parameter that takes a value far from its default.
    juce::AudioProcessorParameter* parameter = nullptr;
    // Both values outlive the loop: after the break they belong to the parameter that was
    // accepted, and the checks below compare against them.
    float defaultValue = 0.0f;
    float moved = 0.0f;
    for (auto* candidate : processor.getParameters())
    {
        defaultValue = candidate->getDefaultValue();
        // Picks the far side of the range, at least 0.4 from the default: 0.2 moves to 0.9, and
        // 0.5 moves to 0.1.
        moved = defaultValue < 0.5f ? 0.9f : 0.1f;
        candidate->setValueNotifyingHost (moved);
        // A parameter that snaps to steps may read back another value and is then passed over, as
        // the checks below need the same value back.
        if (std::abs (candidate->getValue() - moved) < 1.0e-4f)
        {
            parameter = candidate;
            break;
        }
    }
    ASSERT_NE (parameter, nullptr);

    // Saved with a moved parameter, then reset: the reset alone brings the default back.
    StandaloneOptions save;
    // The path goes into the options as text; the step itself creates the file.
    save.savePreset = folder.getChildFile ("moved.state").getFullPathName();
    ASSERT_EQ (app.applyPresetOptionsTo (&processor, save, false), "");
    // Saving must leave the live value alone, otherwise the reset check below would prove nothing.
    ASSERT_NEAR (parameter->getValue(), moved, 1.0e-4f);
    ASSERT_EQ (app.applyPresetOptionsTo (&processor, {}, true), "");
    EXPECT_NEAR (parameter->getValue(), defaultValue, 1.0e-4f);

    // Reset first, then the preset: the preset's value wins, and the save after it holds it.
    StandaloneOptions loadAndSave;
    // The processor is back at its default here, so the moved value can come only from the file.
    loadAndSave.loadPreset = save.savePreset;
    loadAndSave.savePreset = folder.getChildFile ("again.state").getFullPathName();
    ASSERT_EQ (app.applyPresetOptionsTo (&processor, loadAndSave, true), "");
    EXPECT_NEAR (parameter->getValue(), moved, 1.0e-4f);

    // A second processor has no memory of the first one's changes, so its value shows what the
    // file holds.
    LoudnessAudioProcessor reloaded (LoudnessAudioProcessor::processorIdentifier);
    StandaloneOptions load;
    load.loadPreset = loadAndSave.savePreset;
    ASSERT_EQ (app.applyPresetOptionsTo (&reloaded, load, false), "");
    // The parameter object belongs to the first processor, so its counterpart is found by index.
    EXPECT_NEAR (reloaded.getParameters()[parameter->getParameterIndex()]->getValue(), moved, 1.0e-4f);

    // A preset that fails stops the step before the save.
    StandaloneOptions failing;
    failing.loadPreset = folder.getChildFile ("missing.state").getFullPathName();
    failing.savePreset = folder.getChildFile ("never.state").getFullPathName();
    EXPECT_EQ (app.applyPresetOptionsTo (&processor, failing, false),
               "State file does not exist: " + failing.loadPreset + "\n");
    EXPECT_FALSE (juce::File (failing.savePreset).exists());
    folder.deleteRecursively();
}
} // namespace MARIVANE_UNITY_ID
