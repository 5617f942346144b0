// The editor through the built VST3 module under minutes of use while the programme plays, as a user
// in a DAW would put it through: the editor opens, is hidden and shown again (a host hiding its window
// instead of closing the view), closes and opens again; the X pointer clicks, double-clicks, drags and
// scrolls all over it (every page, every control: the positions are random, the seed fixed unless
// MARIVANE_STRESS_SEED names another, so a run that found a fault can be replayed); the theme
// flips; the host automates parameters on the audio thread and from its own message thread, and saves
// and restores the state. A fault in any of it (a use after free, a double free, an overrun: the
// AddressSanitizer build of this test reports it where it happens) ends the process; the test also
// checks that every block's output stays finite and that the module keeps answering.
//
// The run lasts MARIVANE_STRESS_SECONDS seconds (default: the build's MARIVANE_STRESS_DEFAULT_SECONDS,
// short in CI); run it by hand for minutes:
//   MARIVANE_STRESS_SECONDS=600 build/tests/vst3host/vst3host_stress_tests

#include "tests/support/PlayingHead.h"
#include "tests/support/ScreenGrab.h"
#include "tests/vst3host/Vst3HostSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace vst3_host;
using Clock = std::chrono::steady_clock;

double stressSeconds()
{
    if (const char* text = std::getenv ("MARIVANE_STRESS_SECONDS"))
        if (const double seconds = std::atof (text); seconds > 0.0)
            return seconds;
    return MARIVANE_STRESS_DEFAULT_SECONDS;
}

/** MARIVANE_STRESS_SEED: another sequence of actions than the default one (0). */
unsigned int stressSeed()
{
    if (const char* text = std::getenv ("MARIVANE_STRESS_SEED"))
        return (unsigned int) std::strtoul (text, nullptr, 10);
    return 0;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The X pointer, moved and pressed through the XTest extension: the events reach whatever window lies
    under it, as a user's would. */
class FakePointer
{
public:
    FakePointer() : display (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        available = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }
    ~FakePointer()
    {
        if (display != nullptr)
        {
            for (unsigned int button = 1; button <= 3; ++button)
                XTestFakeButtonEvent (display, button, False, CurrentTime);
            XCloseDisplay (display);
        }
    }
    FakePointer (const FakePointer&) = delete;
    FakePointer& operator= (const FakePointer&) = delete;

    bool isAvailable() const noexcept { return available; }

    void moveTo (juce::Point<int> p)
    {
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XFlush (display);
    }
    void button (unsigned int which, bool down)
    {
        XTestFakeButtonEvent (display, which, down ? True : False, CurrentTime);
        XFlush (display);
    }

private:
    Display* display = nullptr;
    bool available = false;
};

/** A transport that plays from sample 0 on. */
/** The host parameters automation may move: every automatable one but the bypass (the stress wants
    the processing path) and the program (a preset over everything, which the state round trips cover). */
std::vector<juce::AudioProcessorParameter*> automatableParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
    {
        const auto name = parameter->getName (64);
        if (parameter->isAutomatable() && name != "Bypass" && name != "Program")
            result.push_back (parameter);
    }
    return result;
}
} // namespace

TEST_F (Vst3Host, EditorSurvivesUseHidingThemeFlipsAndAutomationWhileTheProgrammePlays)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "the X display has no XTest extension";
    // The test moves the one pointer of the display and raises windows: no screen grab meanwhile.
    const ScreenGrab::ScreenLock screenLock;

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    PlayingHead head (defaultRate);
    instance->setPlayHead (&head);
    instance->prepareToPlay (defaultRate, 512);
    auto* darkMode = parameterById (*instance, "preferDark");
    ASSERT_NE (darkMode, nullptr);
    const auto automatable = automatableParameters (*instance);
    ASSERT_GT (automatable.size(), 50u);

    const double seconds = stressSeconds();
    const unsigned int seed = stressSeed();
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));

    // The audio thread: a 1 kHz sine over noise in real time, a few host parameters moved before most
    // blocks (as a host's automation lanes reach the processor: on the audio thread, with the block),
    // the theme flipped every two seconds.
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, nonFinite { 0 }, automated { 0 };
    std::thread audio ([&] {
        std::mt19937 random (11u + 1000003u * seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (
            std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto period = std::chrono::duration<double> (512.0 / defaultRate);
        auto next = Clock::now();
        while (! stop)
        {
            buffer.clear();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v = (float) (0.2 * std::sin (phase)) + 0.05f * (unit (random) * 2.0f - 1.0f);
                phase += juce::MathConstants<double>::twoPi * 1000.0 / defaultRate;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            const long index = blocks.load();
            if (index % 188 == 0) // about every two seconds
                darkMode->setValue ((index / 188) % 2 == 0 ? 1.0f : 0.0f);
            if (unit (random) < 0.7f)
                for (int k = 0; k < 3; ++k)
                {
                    automatable[(size_t) (unit (random) * (float) (automatable.size() - 1))]->setValue (
                        unit (random));
                    ++automated;
                }
            instance->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    nonFinite += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
            head.samples += buffer.getNumSamples();
            ++blocks;
            next += std::chrono::duration_cast<Clock::duration> (period);
            if (next < Clock::now())
                next = Clock::now(); // a late block does not make the next ones run back to back
            std::this_thread::sleep_until (next);
        }
    });

    // The message thread: the editor's life, the pointer, the host's own changes and state round trips.
    std::mt19937 random (23u + 1000003u * seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int opens = 0, hides = 0, clicks = 0, drags = 0, states = 0;
    while (Clock::now() < deadline)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr) << "open " << opens;
        ++opens;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (false);
        pump (400);

        const auto area = editor->getScreenBounds();
        const auto randomPoint = [&] {
            return juce::Point<int> (area.getX() + (int) (unit (random) * (float) (area.getWidth() - 1)),
                                     area.getY() + (int) (unit (random) * (float) (area.getHeight() - 1)));
        };
        // A few seconds of use, then the window goes away one way or another; at least a few dozen
        // actions however long they take (under ThreadSanitizer a turn of the message loop with the
        // editor open takes a second and more).
        const auto useUntil =
            Clock::now() + std::chrono::milliseconds (2000 + (int) (unit (random) * 4000.0f));
        constexpr int minimumActionsPerOpen = 24;
        for (int action = 0;
             (Clock::now() < useUntil || action < minimumActionsPerOpen) && Clock::now() < deadline;
             ++action)
        {
            const float kind = unit (random);
            if (kind < 0.55f) // a click (sometimes a double click)
            {
                pointer.moveTo (randomPoint());
                pump (15);
                const int count = unit (random) < 0.15f ? 2 : 1;
                for (int k = 0; k < count; ++k)
                {
                    pointer.button (1, true);
                    pump (10);
                    pointer.button (1, false);
                    pump (10);
                }
                ++clicks;
            }
            else if (kind < 0.8f) // a drag across the editor
            {
                pointer.moveTo (randomPoint());
                pump (15);
                pointer.button (1, true);
                const auto from = randomPoint(), to = randomPoint();
                for (int step = 1; step <= 8; ++step)
                {
                    pointer.moveTo (from + (to - from) * step / 8);
                    pump (12);
                }
                pointer.button (1, false);
                ++drags;
            }
            else if (kind < 0.88f) // the wheel
            {
                pointer.moveTo (randomPoint());
                const unsigned int wheel = unit (random) < 0.5f ? 4u : 5u;
                pointer.button (wheel, true);
                pointer.button (wheel, false);
            }
            else if (kind < 0.94f) // the host's generic view moves a parameter on its thread
            {
                auto* parameter = automatable[(size_t) (unit (random) * (float) (automatable.size() - 1))];
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (unit (random));
                parameter->endChangeGesture();
            }
            else // the host saves the session and loads it back
            {
                const auto state = stateOf (*instance);
                ASSERT_GT (state.getSize(), 0u);
                instance->setStateInformation (state.getData(), (int) state.getSize());
                ++states;
            }
            pump (20);
        }

        // Away: hidden and shown again (as a host that hides the window instead of closing the view),
        // or closed at once.
        if (unit (random) < 0.5f)
        {
            editor->setVisible (false);
            ++hides;
            pump (300);
            editor->setVisible (true);
            pump (300);
            editor->setVisible (false);
            pump (100);
        }
        pointer.moveTo ({ area.getRight() + 20, area.getBottom() + 20 });
        editor.reset();
        pump (100);
    }

    stop = true;
    audio.join();
    std::printf (
        "stress: seed %u, %.0f s, %d opens, %d hides, %d clicks, %d drags, %d state round trips, %ld blocks, "
        "%ld automated values\n",
        seed,
        seconds,
        opens,
        hides,
        clicks,
        drags,
        states,
        blocks.load(),
        automated.load());

    EXPECT_EQ (nonFinite.load(), 0) << "non-finite output samples";
    EXPECT_GT (blocks.load(), 100) << "the audio thread made no progress";
    // The module still answers as it should after all of it.
    expectAllParametersInRange (*instance);
    const auto state = stateOf (*instance);
    EXPECT_NE (productStateOf (componentDataOf (state)), nullptr);
    instance->releaseResources();
    instance.reset();
}
