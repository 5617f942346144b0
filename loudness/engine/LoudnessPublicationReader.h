#pragma once

/** A reader of the data the engine publishes for an editor (spectra, peaks, the contour's response
    curves), registered for as long as it lives.

    The blocks do publishing work only while a reader lives: the history keeps its spectrum windows and
    the blocks queue spectra and publish peaks; with none, the audio thread skips all of it and the
    windows are freed (the message thread's pending work follows the demand; Loudness::
    updatePublicationStorage). The contour filter keeps its response curves up to date while a reader
    that wants them lives. The renderer's model (loudness/gui/model/LoudnessEngineModel) holds one for
    every open editor; the product's test suites and the benchmarks hold one to read spectra without an
    editor.

    Lifetime: the engine outlives its readers. Threads: construct and destroy on any thread. */

class Loudness;

class LoudnessPublicationReader
{
public:
    /** What the reader reads. */
    enum class Needs
    {
        spectra,         ///< spectra and peaks
        spectraAndCurves ///< also the contour filter's response curves
    };

    /** Registers with `engine`, which outlives the reader. [any] */
    LoudnessPublicationReader (Loudness& engine, Needs needs) noexcept;
    /** Unregisters. [any] */
    ~LoudnessPublicationReader();

    LoudnessPublicationReader (const LoudnessPublicationReader&) = delete;
    LoudnessPublicationReader& operator= (const LoudnessPublicationReader&) = delete;

    [[nodiscard]] Needs getNeeds() const noexcept { return needs; }

private:
    Loudness& engine;
    const Needs needs;
};
