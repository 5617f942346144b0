/*
 * Runs an offline capture: a window set up from command-line arguments keeps a processor's editor
 * alive while an audio file passes through the processor, and can turn editor snapshots into video
 * frames. Both processing paths first apply the script words due at time 0, then give control to
 * audioFile, which calls back around the blocks. addAutomationParameters has to come before
 * checkArguments and processing, because they work on the parameter and range lists it fills.
 * Failures end in one shared error text, and the bool results tell callers to stop.
 */
#include "framework/standalone/capture/PluginCapture.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/params/PluginParams.h"
#include "framework/plugin/PluginAudioProcessor.h"
#include "framework/standalone/capture/PluginCaptureOutput.h"

#include <cmath>
#include <list>

namespace PluginCaptureDetail
{
/** Whether `id` names a parameter of the store (of any kind). */
bool isParameterId (const juce::String& id)
{
    // Floats, ints and bools are indexed separately, so each kind is searched in turn.
    for (int i = 0; i < PluginParams::numFloats; ++i)
        if (id == PluginParams::getFloatId (i))
            return true;
    for (int i = 0; i < PluginParams::numInts; ++i)
        if (id == PluginParams::getIntId (i))
            return true;
    for (int i = 0; i < PluginParams::numBools; ++i)
        if (id == PluginParams::getBoolId (i))
            return true;
    return false;
}
/** A whole number in full (a rate of 2822401 Hz, not 2.8224e+06), anything else as JUCE writes it. */
juce::String numberText (double value)
{
    // The bound of 1.0e15 keeps the cast inside the int64 range and below 2^53, up to which a
    // double holds every whole number exactly. 44100.0 becomes "44100", while 44100.5, NaN and
    // infinity take the line below.
    if (std::isfinite (value) && value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);
    return juce::String (value);
}
} // namespace PluginCaptureDetail

bool isCaptureRun()
{
    static const bool capture = hasCommandLineOption ("--capture") || hasCommandLineOption ("--captureName");
    return capture;
}

PluginCapture::PluginCapture (const juce::String& title)
    : PluginCapture (
          title, getProcessCliArguments().arguments.isEmpty() ? juce::StringArray() : [] {
              juce::StringArray list;
              for (const auto& argument : getProcessCliArguments().arguments)
                  list.add (argument.text);
              return list;
          }())
{}

// The final false keeps the window off the desktop during construction. The argument list gets an
// empty program name because the texts hold arguments only.
PluginCapture::PluginCapture (const juce::String& title, const juce::StringArray& argumentTexts)
    : juce::DocumentWindow (
          title,
          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::closeButton,
          false),
      arguments (juce::String(), argumentTexts)
{
    options.parse (arguments);
}

PluginCapture::~PluginCapture()
{
    // During destruction a virtual call no longer reaches a derived class, so editorClosing runs
    // here in its base form. A derived class that depends on its override has to call closeWindow
    // before this point, for example in its own destructor.
    closeWindow();
}

void PluginCapture::setSampleRate (float) {}

bool PluginCapture::fail (const juce::String& text)
{
    // The first text is kept, so a follow-up failure cannot hide the cause. The constant false
    // lets callers write "return fail (...)".
    if (error.isEmpty())
        error = text;
    return false;
}

juce::String PluginCapture::getCaptureName() const
{
    return getCliOptionValue (arguments, "--captureName");
}

juce::String PluginCapture::makeVideoName (const juce::ArgumentList& arguments)
{
    if (const auto given = getCliOptionValue (arguments, "--captureName"); given.isNotEmpty())
        return given;
    // Without a capture name the videos are named after the input, so two runs on different files do
    // not overwrite one "tmp..mkv". Only a plain, short file-name part survives: the name is joined
    // into a path and handed to the encoder.
    const auto input = getCliOptionValue (arguments, "--inputPath").trim();
    // "/music/My Song.v2.wav" gives the stem "My Song.v2" and in the end the name "My_Song_v2". A
    // path without a slash or a dot passes the respective step whole.
    const auto stem = input.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
    juce::String name;
    for (const auto c : stem)
    {
        if (name.length() >= 64)
            break;
        // Plain ASCII ranges, so an accented letter becomes "_" as well.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        name << juce::String::charToString (plain ? c : (juce::juce_wchar) '_');
    }
    return name.containsOnly ("_") ? juce::String ("capture") : name;
}

juce::AudioProcessorEditor* PluginCapture::showEditor (juce::AudioProcessorEditor* editor)
{
    if (editor == nullptr)
        return nullptr;
    const int w = editor->getWidth(), h = editor->getHeight();
    setResizable (true, false);
    // The editor's initial size becomes the minimum, so the window can grow but not shrink below
    // it.
    setResizeLimits (w, h, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2);
    setBounds (50, 50, w, h);
    setContentOwned (editor, false);
    // setBounds sized the whole window, title bar and border included, which leaves less than w by
    // h for the content. This call enlarges the window until the editor has its own size again.
    setContentComponentSize (w, h);
    setVisible (true);
    setTopLeftPosition (-w, -h);
    return editor;
}

bool PluginCapture::runWithEditor (const std::function<juce::AudioProcessorEditor*()>& createEditor,
                                   const std::function<void (juce::AudioProcessorEditor*)>& onEditor,
                                   const std::function<bool()>& process)
{
    auto* editor = showEditor (createEditor());
    if (editor == nullptr)
        return fail ("The processor has no editor to capture");
    onEditor (editor);
    // The result is held while the window closes, because closeWindow deletes the editor. Neither
    // callback may leave behind a pointer to it that is used later.
    const bool result = process();
    closeWindow();
    return result;
}

void PluginCapture::editorClosing (juce::AudioProcessorEditor&) {}

void PluginCapture::closeWindow()
{
    // Once the content is cleared this block is skipped, so a second call, such as the
    // destructor's after runWithEditor, does not announce the closing again.
    if (auto* content = getContentComponent())
    {
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (content))
            editorClosing (*editor);
        setVisible (false);
        clearContentComponent();
    }
    if (isOnDesktop())
        removeFromDesktop();
}

bool PluginCapture::processAudioFile (juce::AudioProcessor& processor,
                                      const PluginCaptureAudioFile::Prepare& prepare,
                                      const PluginCaptureAudioFile::OnBlock& onBlock,
                                      const PluginCaptureAudioFile::AfterBlock& afterBlock,
                                      const PluginCaptureAudioFile::OnFinished& onFinished)
{
    // Has to come before processFile, which is given the loopCount that an opening "loop" word may
    // change.
    if (! applyOpeningWords())
        return false;
    if (! audioFile.processFile (options, loopCount, processor, prepare, onBlock, afterBlock, onFinished))
        return fail (audioFile.getLastError());
    return true;
}

bool PluginCapture::processEditorFile (juce::AudioProcessor& processor,
                                       juce::AudioProcessorEditor& editor,
                                       const PluginCaptureAudioFile::Prepare& prepare,
                                       const PluginCaptureAudioFile::OnBlock& onBlock,
                                       const PluginCaptureAudioFile::AfterBlock& afterBlock,
                                       const PluginCaptureAudioFile::OnFinished& onFinished)
{
    if (! applyOpeningWords())
        return false;
    PluginCaptureOutput output (options);
    // The writers open before any audio is processed, so a problem in opening them ends the run at
    // once.
    if (const auto problem =
            output.openVideoWriters (makeVideoName (arguments), [] (CaptureType) { return juce::String(); });
        problem.isNotEmpty())
        return fail (problem);

    double inputRate = 0.0;
    int blockSize = 1;
    juce::Image frame;
    bool framesOk = true;
    // The input rate and block size are known only once the input has been prepared, so they are
    // picked up here for the frame timing in blockWrapper. An empty prepare passes on an empty
    // result.
    const auto inputWrapper = [&] (const PluginCaptureAudioFile::InputInfo& input) {
        auto info = prepare ? prepare (input) : std::optional<PluginCaptureAudioFile::ProcessingInfo>();
        if (info.has_value())
        {
            inputRate = input.sampleRate;
            blockSize = info->blockSize;
            // 96000 samples at 48000 Hz are 2 seconds, so twice framesPerSecond; a partial last
            // frame rounds up. A rate of 0 gives no frames instead of a division by zero.
            output.frameCount = input.sampleRate > 0.0
                                    ? (int) std::ceil ((double) input.numSamples / input.sampleRate *
                                                       PluginCaptureOutput::framesPerSecond)
                                    : 0;
        }
        return info;
    };
    const auto blockWrapper = [&] (const PluginCaptureAudioFile::BlockInfo& block) {
        // Runs before the snapshot, so what it changes in the editor can appear in the frame.
        // After a failed frame it still runs; only the rendering is skipped.
        if (afterBlock)
            afterBlock (block);
        if (! framesOk)
            return;
        // The time passed on is the end of the block: position 512 with a block size of 256 gives
        // 768. Casting before adding forms the sum in 64 bits.
        framesOk =
            output.advance ((std::uint64_t) block.position + (std::uint64_t) blockSize,
                            [&] {
                                // A scale of 1 gives one pixel per logical pixel of the editor.
                                // The image stays in the outer variable, from which the next
                                // callback returns it.
                                frame = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
                                return frame.isValid();
                            },
                            [&] (CaptureType) { return frame; },
                            inputRate);
    };
    // A failed frame stops the run at the next block.
    const auto blockGate = [&] (const PluginCaptureAudioFile::BlockInfo& block) {
        if (! framesOk)
        {
            // The reason goes along with the stop, because the branch for a failed processFile
            // takes its text from audioFile and not from output.
            audioFile.abortRun (output.getError());
            return false;
        }
        // A missing onBlock counts as consent to go on.
        return ! onBlock || onBlock (block);
    };

    const bool processed = audioFile.processFile (
        options, loopCount, processor, inputWrapper, blockGate, blockWrapper, onFinished);
    if (! processed)
        return fail (audioFile.getLastError());
    // The gate notices a failed frame only at the following block, so a failure in the last block
    // is caught here.
    if (! framesOk || ! output.closeWriters())
        return fail (output.getError());
    // Having no frames is an error only when video was asked for.
    if (output.frameIndex == 0 && options.video)
        return fail ("No capture frame was rendered");
    return true;
}

bool PluginCapture::applyOpeningWords()
{
    for (auto& range : parameters.ranges)
    {
        // Later words are left to processAutomation. Values that are not finite are skipped, since
        // converting NaN to an int is undefined and clamp would not remove it.
        if (range.kind != PluginCaptureAutomation::kindSpecial || range.start > 0.0f ||
            ! std::isfinite (range.value))
            continue;
        if (range.index == PluginCaptureAutomation::SPECIAL_LOOP)
        {
            // Marking the range as done keeps processAutomation from applying the same word a
            // second time.
            range.kind = PluginCaptureAutomation::kindDone;
            // Clamping before the cast keeps the value inside int: 5e9 becomes 1000000000 and -2
            // becomes 0.
            loopCount = (int) std::clamp (range.value, 0.0f, 1.0e9f);
        }
        else if (range.index == PluginCaptureAutomation::SPECIAL_SAMPLE_RATE)
        {
            range.kind = PluginCaptureAutomation::kindDone;
            if (! isSupportedSampleRate (range.value))
                return fail (describeUnsupportedRate (range.value));
            // Stored only after the check, so a refused rate leaves the old one in place, and
            // before the virtual call, so an override already sees the new value in getSampleRate.
            sampleRate = range.value;
            setSampleRate (range.value);
        }
    }
    return true;
}

void PluginCapture::setSupportedSampleRates (double lowestHz, double highestHz) noexcept
{
    // The bounds are stored as given; with the lower one above the upper one,
    // isSupportedSampleRate would refuse every rate.
    lowestSampleRate = lowestHz;
    highestSampleRate = highestHz;
}

bool PluginCapture::isSupportedSampleRate (double rateHz) const noexcept
{
    return std::isfinite (rateHz) && rateHz >= lowestSampleRate && rateHz <= highestSampleRate;
}

juce::String PluginCapture::describeUnsupportedRate (double rateHz) const
{
    return "Capture sample rate " + PluginCaptureDetail::numberText (rateHz) +
           " Hz is outside the supported rates (" + PluginCaptureDetail::numberText (lowestSampleRate) +
           " to " + PluginCaptureDetail::numberText (highestSampleRate) + " Hz)";
}

juce::String PluginCapture::checkArguments (const juce::StringArray& productOptions) const
{
    using Automation = PluginCaptureAutomation;
    for (const auto& argumentEntry : arguments.arguments)
    {
        const auto& argument = argumentEntry.text;
        // "--loop=3" gives the name "--loop"; an argument without "=" is its own name.
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        if (PluginCaptureOptions::isOptionName (name) || productOptions.contains (name))
            continue;

        bool automated = false;
        // Only parameters registered with this capture are found here. If addAutomationParameters
        // has not run, a valid parameter falls through to the "cannot automate" text further down.
        for (const auto& [kind, index] : parameters.automatable)
        {
            const char* id = kind == Automation::kindFloat ? PluginParams::getFloatId (index)
                             : kind == Automation::kindInt ? PluginParams::getIntId (index)
                                                           : PluginParams::getBoolId (index);
            automated = automated || name == "--" + juce::String (id);
        }
        if (automated && argument.containsChar ('='))
            continue;
        if (automated)
            return "Capture parameter without a value: " + argument;

        // A scratch list, so that trying out a word does not add it to the ranges of the run.
        // Reading the front relies on addSpecialRange having added an entry when it returns true.
        std::list<Automation::Range> word;
        if (Automation::addSpecialRange (word, argument))
        {
            const auto& range = word.front();
            // Tested before the general check for finite numbers, so a rate of NaN is reported as
            // an unsupported rate.
            if (range.index == Automation::SPECIAL_SAMPLE_RATE && ! isSupportedSampleRate (range.value))
                return describeUnsupportedRate (range.value) + ": " + argument;
            if (! std::isfinite (range.value) || ! std::isfinite (range.start) || ! std::isfinite (range.end))
                return "Script word with a value or time that is not a number: " + argument;
            continue;
        }

        // From here on the argument is already refused, and the remaining tests only choose the
        // most precise text. The "--" prefix is tested separately because "x--gain" would also
        // leave "gain".
        const auto bare = name.fromFirstOccurrenceOf ("--", false, false);
        if (name.startsWith ("--") && PluginCaptureDetail::isParameterId (bare))
            return "Capture cannot automate this parameter (it is not a host parameter): " + argument;
        // A word can be written by name or by number, so code 0 is also recognised as
        // "--special:0".
        for (int code = 0; code < Automation::NUM_SPECIALS; ++code)
            if (name == "--" + Automation::getSpecialName (code) ||
                name == "--special:" + juce::String (code))
                return "Script word without a value: " + argument;
        return "Unknown capture option or script word: " + argument;
    }
    return {};
}

void PluginCapture::addAutomationParameters (PluginAudioProcessor& processor,
                                             const std::function<bool (const juce::String&)>& unhandled)
{
    juce::StringArray texts;
    for (const auto& argument : arguments.arguments)
        texts.add (argument.text);
    parameters.addAutomationParameters (
        texts,
        [&processor] (int kind, int index) {
            // A null pointer means the parameter has no host counterpart, which keeps it from
            // becoming automatable.
            if (kind == PluginCaptureAutomation::kindFloat)
                return processor.getFloatParameter (index) != nullptr;
            if (kind == PluginCaptureAutomation::kindInt)
                return processor.getIntParameter (index) != nullptr;
            return processor.getBoolParameter (index) != nullptr;
        },
        unhandled);
}

bool PluginCapture::processAutomation (PluginAudioProcessor& processor,
                                       float time,
                                       bool handleSpecials,
                                       const PluginCaptureParameters::Handler& handler)
{
    auto& params = processor.getParams();
    // The lambdas give the automation its access to the store, one reading and one writing a
    // value, and the last one handles script words. Its false ends the run.
    return parameters.processAutomation (
        time,
        handleSpecials,
        [&params] (int kind, int index) {
            return PluginCaptureParameters::getStoreValue (params, kind, index);
        },
        [&params] (int kind, int index, float value) {
            PluginCaptureParameters::setStoreValue (params, kind, index, value);
        },
        [this, &handler] (PluginCaptureAutomation::Range& range, float at) {
            switch (range.index)
            {
                case PluginCaptureAutomation::SPECIAL_TERMINATE:
                    range.kind = PluginCaptureAutomation::kindDone;
                    // Returns false without calling fail, so getError stays empty and a requested
                    // stop can be told from a failure.
                    return false;
                case PluginCaptureAutomation::SPECIAL_SAMPLE_RATE:
                    range.kind = PluginCaptureAutomation::kindDone;
                    // The word is already marked as done, so a refused rate is reported once and
                    // not tried again.
                    if (! isSupportedSampleRate (range.value))
                        return fail (describeUnsupportedRate (range.value));
                    sampleRate = range.value;
                    setSampleRate (range.value);
                    return true;
                case PluginCaptureAutomation::SPECIAL_LOOP:
                    range.kind = PluginCaptureAutomation::kindDone;
                    loopCount = (int) std::clamp (range.value, 0.0f, 1.0e9f);
                    return true;
                default:
                    // The range keeps its kind here, so marking it as done is up to the handler.
                    // Without a handler the word is ignored and the run goes on.
                    return handler ? handler (range, at) : true;
            }
        });
}
