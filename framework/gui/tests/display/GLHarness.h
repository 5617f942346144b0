#pragma once

// A small window with an OpenGL context for tests under Xvfb: runs a function once on the render
// thread with the context current, and another when the context closes; the test's thread pumps the
// message loop until the render has happened.

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

class GLHarness : public juce::Component, private juce::OpenGLRenderer
{
public:
    /** A 64 x 64 window on the desktop with an OpenGL 3.2 context attached (Mesa gives 4.5 core). */
    GLHarness()
    {
        setSize (64, 64);
        context.setRenderer (this);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        addToDesktop (0);
        setVisible (true);
        context.attachTo (*this);
    }

    ~GLHarness() override { context.detach(); }

    /** Pumps the message loop until the render function has run (true) or the time runs out. */
    bool waitForRender (int timeoutMs = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! rendered.load() && juce::Time::getMillisecondCounter() < end)
        {
            context.triggerRepaint();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return rendered.load();
    }

    /** Detaches the context (JUCE waits for the render thread, which runs onClosing). */
    void detach() { context.detach(); }

    juce::OpenGLContext context;
    /** Run once on the render thread, with the context current. */
    std::function<void()> onRender;
    /** Run on the render thread when the context closes. */
    std::function<void()> onClosing;
    std::atomic<bool> rendered { false };
    std::atomic<bool> closed { false };

private:
    void newOpenGLContextCreated() override {}

    void renderOpenGL() override
    {
        if (rendered.load())
            return;
        if (onRender)
            onRender();
        rendered.store (true);
    }

    void openGLContextClosing() override
    {
        if (onClosing)
            onClosing();
        closed.store (true);
    }
};
