/*
 * Decides from the count of processed samples which video frames are due, has each one rendered
 * and passes the images on to the per-stream writers and the screenshot. The settings come first,
 * then openVideoWriters, then repeated calls of advance, and closeWriters at the end or from the
 * destructor. frameIndex carries the clock from call to call, so one call may produce no frame or
 * several. The first error text is kept and makes later calls of advance that have work to do
 * return false.
 */
#include "framework/standalone/capture/PluginCaptureOutput.h"

#include "framework/core/PluginFiles.h"

#include <cmath>
#include <cstdlib>

PluginCaptureOutput::PluginCaptureOutput (const PluginCaptureOptions& options)
{
    configure (options);
}

void PluginCaptureOutput::configure (const PluginCaptureOptions& options)
{
    video = options.video;
    videoWrite = options.videoWrite;
    streams = options.streams;
    screenshotPending = options.screenshot;
    backgroundDir = options.backgroundDir;
    backgroundFrameCount = options.backgroundFrameCount;
}

PluginCaptureOutput::~PluginCaptureOutput()
{
    closeWriters();
}

bool PluginCaptureOutput::fail (const juce::String& text)
{
    // The first failure is kept, since later ones are often its consequences. The constant false
    // lets callers write "return fail (...)".
    if (error.isEmpty())
        error = text;
    return false;
}

juce::File PluginCaptureOutput::getVideoDirectory()
{
    const char* value = std::getenv ("ZEM_TEMP_RUN");
    const auto path = juce::String::fromUTF8 (value != nullptr ? value : "").trim();
    // Unset or blank: the working directory (never the file-system root).
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String PluginCaptureOutput::checkFileNamePart (const juce::String& part, const juce::String& what)
{
    // The part becomes a piece of a file name inside the video folder, so a separator or ".."
    // could lead out of it.
    if (part.containsAnyOf ("/\\") || part.contains ("..") || part.containsChar (0))
        return what + " must be a plain file name (no \"/\", \"\\\" or \"..\"): \"" + part + "\"";
    return {};
}

std::uint64_t PluginCaptureOutput::getFramePosition (int frame, double sampleRate) noexcept
{
    // At 48000 Hz frame 1 is due at sample 800; at 22050 Hz it is due at 367, rounded down from
    // 367.5. Each position is computed from the frame number, so rounding never accumulates.
    return (std::uint64_t) std::floor ((double) frame * sampleRate / framesPerSecond);
}

juce::String PluginCaptureOutput::openVideoWriters (const juce::String& name, const SuffixFunction& suffix)
{
    if (! videoWrite || ! suffix)
        return {};
    if (auto problem = checkFileNamePart (name, "The capture name"); problem.isNotEmpty())
        return problem;
    const auto directory = getVideoDirectory();
    for (int stream = 0; stream < numStreams; ++stream)
    {
        // Streams that already have a writer are skipped, so a repeated call adds only what is
        // still missing.
        if (! streams[(size_t) stream] || writers[(size_t) stream] != nullptr)
            continue;
        const auto streamSuffix = suffix ((CaptureType) stream);
        if (auto problem = checkFileNamePart (streamSuffix, "A capture stream suffix"); problem.isNotEmpty())
            return problem;
        if (! directory.isDirectory())
            return "Capture video folder does not exist (ZEM_TEMP_RUN): " + directory.getFullPathName();
        writers[(size_t) stream] = std::make_unique<PluginCaptureVideoWriter> (directory, name, streamSuffix);
    }
    return {};
}

bool PluginCaptureOutput::advance (std::uint64_t processedSamples,
                                   const RenderFunction& render,
                                   const ImageFunction& image,
                                   double sampleRate)
{
    // Having nothing to render counts as success. The negated comparison also turns away a NaN
    // sample rate.
    if ((! video && ! screenshotPending) || ! (sampleRate > 0.0) || ! render || ! image)
        return true;
    if (error.isNotEmpty())
        return false;

    // Frames end with the input: the latency and block padding processed after it add none.
    while (processedSamples >= getFramePosition (frameIndex, sampleRate) &&
           (frameCount <= 0 || frameIndex < frameCount))
    {
        // Rendering happens even when no image is wanted afterwards, so a run without video
        // writing still exercises the editor.
        if (! render())
            return fail ("The editor did not render capture frame " + juce::String (frameIndex));

        if (videoWrite || screenshotPending)
        {
            for (int stream = 0; stream < numStreams; ++stream)
            {
                if (! streams[(size_t) stream])
                    continue;
                const auto frame = image ((CaptureType) stream);
                if (! frame.isValid())
                    continue;
                // A stream without a writer can still supply the screenshot.
                if (auto* writer = writers[(size_t) stream].get(); videoWrite && writer != nullptr)
                {
                    writer->writeFrame (frame);
                    // writeFrame returns nothing, and encoding goes on in another thread, so an
                    // error seen here may stem from an earlier frame.
                    if (const auto problem = writer->getError(); problem.isNotEmpty())
                        return fail (problem);
                }
                if (screenshotPending)
                {
                    // Only a valid image gets this far, so the screenshot stays pending until one
                    // arrives, and the first enabled stream that has one supplies it.
                    screenshotPending = false;
                    if (! saveScreenshot (frame))
                        return fail ("Cannot write the capture screenshot below " +
                                     juce::File::getCurrentWorkingDirectory().getFullPathName());
                }
            }
        }
        ++frameIndex;
    }
    return true;
}

bool PluginCaptureOutput::closeWriters()
{
    bool ok = true;
    for (auto& writer : writers)
    {
        if (writer == nullptr)
            continue;
        // The loop goes on after a failure so that the remaining encoders can still finish their
        // files.
        if (! writer->close())
        {
            fail (writer->getError());
            ok = false;
        }
    }
    return ok;
}

juce::File PluginCaptureOutput::getScreenshotFile()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("agents").getChildFile ("Marivane.png");
}

bool PluginCaptureOutput::saveScreenshot (const juce::Image& image)
{
    const auto target = getScreenshotFile();
    const auto directory = target.getParentDirectory();
    if (! directory.isDirectory() && ! directory.createDirectory().wasOk())
        return false;
    PluginReplacementFile temp (target);
    {
        // The inner scope closes the stream before commit puts the finished file in place. An
        // early return leaves commit uncalled.
        juce::FileOutputStream stream (temp.getFile(), 16384);
        if (! stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temp.commit();
}
