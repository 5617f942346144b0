// The editor's gallery sheet, light and dark: what the window shows (the OpenGL frame read back, which
// composes the controls over the plot itself), at the default size and in mini mode.
// Written to <build>/gallery/editor-<theme>.png for a person to look at; the test fails when the
// frame or a title-row control draws nothing.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/GallerySheets.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** One frame of the window as it looks: the read-back frame, controls included. */
juce::Image captureWindow (LoudnessAudioProcessorEditor& editor)
{
    auto& gl = editor.getGLRenderer();
    gl.requestWindowReadback();
    juce::Image frame;
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (! frame.isValid() && juce::Time::getMillisecondCounter() < end)
    {
        editor.getOpenGLContext().triggerRepaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        frame = gl.takeWindowReadback();
    }
    if (! frame.isValid())
        return {};
    juce::Image window (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (window);
    g.drawImage (frame, window.getBounds().toFloat());
    return window;
}
} // namespace

TEST (Gallery, EditorSheetsLightAndDark)
{
    const auto folder = GallerySheets::folder (MARIVANE_BINARY_DIR);
    ASSERT_TRUE (folder.isDirectory());
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        LoudnessAudioProcessor processor;
        LoudnessAudioProcessorEditor::install (processor);
        auto& params = processor.getParams();
        params.setBool (PARAM_BOOL_PREFER_DARK, dark, false, nullptr);
        params.setFloat (PARAM_FLOAT_PANEL_PARAM1, false, nullptr, 0.8f);
        params.setFloat (PARAM_FLOAT_PANEL_PARAM3, false, nullptr, 0.6f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        std::unique_ptr<LoudnessAudioProcessorEditor> editor (
            dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        // A plot area in the middle, as the visualisation sets it.
        editor->setPlotRect (60.0f, 60.0f, 904.0f, 440.0f);
        editor->setPlotCentre (512.0f, 280.0f);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto full = captureWindow (*editor);
        ASSERT_TRUE (full.isValid()) << "no frame read back";

        params.setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
        editor->handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
        const auto mini = captureWindow (*editor);
        ASSERT_TRUE (mini.isValid());

        // The frame draws the panel around the plot, and every title-row control draws something.
        EXPECT_GT (GallerySheets::variation (full, full.getBounds()), 0.01) << "the frame is flat";
        auto& gui = *editor->getContent();
        params.setBool (PARAM_BOOL_MINI_MODE, false, false, nullptr);
        editor->handleCommandMessage (LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &gui.getMiniModeButton(),
                                                                            &gui.getDarkModeButton(),
                                                                            &gui.getSlotButton (0),
                                                                            &gui.getSlotButton (1),
                                                                            &gui.getSlotButton (2),
                                                                            &gui.getCopyButton() })
        {
            SCOPED_TRACE (c->getName());
            const auto bounds = editor->getLocalArea (c, c->getLocalBounds());
            EXPECT_FALSE (bounds.isEmpty());
            EXPECT_TRUE (full.getBounds().contains (bounds)) << "inside the window";
            EXPECT_GT (GallerySheets::variation (full, bounds), 0.02) << "draws something";
        }

        const int gap = 20;
        juce::Image sheet (
            juce::Image::RGB, full.getWidth() + mini.getWidth() + 3 * gap, full.getHeight() + 2 * gap, true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colours::grey);
            g.drawImageAt (full, gap, gap);
            g.drawImageAt (mini, full.getWidth() + 2 * gap, gap);
        }
        const auto file = folder.getChildFile (juce::String ("editor-") + (dark ? "dark" : "light") + ".png");
        ASSERT_TRUE (GallerySheets::write (sheet, file).wasOk());
        editor.reset();
    }
}
} // namespace MARIVANE_UNITY_ID
