#pragma once

/** The editor's nineteen shader programs, built from the "shaders" document of the product's globals
    (all at once, or the six delta programs and the four full raster programs each when a frame first
    draws with it).

    Slots: 0 to 5 the delta programs (the background with the delta field, one per displacement rule),
    6 the no-delta background, 7 the null program (built, never drawn with), 8 threshold, 9 overlay,
    10 panel, 11 to 14 the plain raster programs, 15 to 18 the full raster programs (of each four, bit 0
    rotated, bit 1 mirrored). Both raster sets come from the same "rasterShaders" sources; the plain ones
    are compiled with PLAIN_ITEM, which leaves out the dotted trace, the newest sample's dot and the band,
    so an item with none of them runs none of their code. A software rasteriser runs every branch of a
    program for every fragment, whatever the uniforms say; the raster items cover much of the plot and
    draw every frame, and the plain programs take about a quarter less of their time. Each program comes with
    its uniform set (ShaderUniforms) and attribute set (ShaderAttributes); a handle the program does not
    declare (or that the linker dropped) is absent, and setting an absent handle does nothing.

    Building: the shared "vertexShader" with the slot's fragment source; both are translated to GLSL 3
    when the context is OpenGL 3.0 or later (JUCE translates for contexts from 3.2 on, which is what the
    editor asks for). A stage that does not compile or a program that does not link leaves its slot
    empty, and a pass or item with an empty slot draws nothing.

    Threads: everything on the OpenGL thread of `context`, with it current ([render]); the document is
    copied under the globals' mutex, which is held for nothing else. */

#include "loudness/gui/editor/LoudnessCommonUniforms.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>

/** The uniform handles of one program, by name; each null when the program has no such uniform. */
class ShaderUniforms
{
public:
    /** The twenty names, in slot order. */
    static constexpr int numUniforms = 20;
    static const std::array<const char*, numUniforms> names;
    enum Index : int
    {
        RESOLUTION = 0,
        HUD,
        CENTER,
        RECT_OVERSCAN,
        RECT_INNER,
        RECT_OUTER,
        BACKGROUND,
        FOREGROUND,
        SOURCE_TEXTURE,
        PANEL_TEXTURE,
        METER_TEXTURE,
        THEME_PARAM,
        MOUSE_POS,
        BAND_BOUNDS,
        BAND_COLOR,
        TRACE_PARAM,
        DELTA_FIELD_WEIGHT,
        DELTA_FIELD_PARAM,
        SHADER_PARAM,
        PANEL_PARAM
    };

    /** Looks up every name in the linked `program`. [render] */
    explicit ShaderUniforms (const juce::OpenGLShaderProgram& program);

    [[nodiscard]] bool has (Index index) const noexcept { return uniforms[(size_t) index] != nullptr; }
    /** Setters that do nothing for an absent uniform. [render] */
    void set (Index index, float x) const noexcept;
    void set (Index index, float x, float y) const noexcept;
    void set (Index index, float x, float y, float z, float w) const noexcept;
    void setInt (Index index, int value) const noexcept;
    /** The common uniforms of every draw, with the three texture units. [render] */
    void
    setCommon (const LoudnessUniformValues& v, int sourceUnit, int panelUnit, int meterUnit) const noexcept;

private:
    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Uniform>, numUniforms> uniforms;
};

/** The attribute handles of one program: the seven vertex attributes, each null when not active. */
class ShaderAttributes
{
public:
    static constexpr int numAttributes = 7;
    /** In vertex order: "position", "colorAttr", "texcoord", "rect", "textureRow", "bucketCount",
        "bucketOffset". */
    static const std::array<const char*, numAttributes> names;

    /** Looks up every name in the linked `program`. [render] */
    explicit ShaderAttributes (const juce::OpenGLShaderProgram& program);

    /** The handles as the vertex buffer feeds them. [render] */
    template <typename Attributes>
    [[nodiscard]] Attributes get() const noexcept
    {
        Attributes a;
        a.position = attributes[0].get();
        a.colour = attributes[1].get();
        a.texcoord = attributes[2].get();
        a.rect = attributes[3].get();
        a.textureRow = attributes[4].get();
        a.bucketCount = attributes[5].get();
        a.bucketOffset = attributes[6].get();
        return a;
    }
    [[nodiscard]] int countPresent() const noexcept;

private:
    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Attribute>, numAttributes> attributes;
};

class LoudnessShaderPrograms
{
public:
    static constexpr int numPrograms = 19;
    enum Slot : int
    {
        SLOT_DELTA_FIRST = 0,
        numDeltaPrograms = 6,
        SLOT_NODELTA = 6,
        SLOT_NULL = 7,
        SLOT_THRESHOLD = 8,
        SLOT_OVERLAY = 9,
        SLOT_PANEL = 10,
        SLOT_RASTER_FIRST = 11, ///< the plain raster programs
        numRasterPrograms = 4,
        SLOT_RASTER_FULL_FIRST = 15,
        /** Built when a frame first draws with them (buildOnDemand): the delta and full raster programs. */
        numOnDemandPrograms = numDeltaPrograms + numRasterPrograms
    };

    /** The document key and array index (-1: a plain string) of a slot's fragment source. [any] */
    struct Source
    {
        const char* key;
        int index;
    };
    [[nodiscard]] static Source getSource (int slot) noexcept;

    /** The "shaders" object of the current shaders document (the embedded one when the globals hold
        none yet), copied under the globals' mutex. [any] */
    [[nodiscard]] static juce::var getDocument();
    /** The "shaders" object of the embedded document, parsed once. [any] */
    [[nodiscard]] static const juce::var& getEmbeddedDocument();
    /** True when the slot's program was built from the embedded sources: the passes may then rely on
        what those programs write (a user's document may replace them with anything). [render] */
    [[nodiscard]] bool isFactoryProgram (int slot) const noexcept
    {
        return slot >= 0 && slot < numPrograms && factory[(size_t) slot];
    }

    /** Builds all nineteen programs from `document` for `context`: the delta programs, then the plain and
        full raster programs, then no-delta, null, threshold, overlay and panel. The number of programs
        built. [render] */
    int load (juce::OpenGLContext& context, const juce::var& document, float glVersionTimes10);
    /** Builds the nine programs every frame may draw with (plain raster, no-delta, null, threshold,
        overlay, panel) and keeps `document` for the six delta programs, which buildOnDemand builds when
        the delta field first shows a rule, and the four full raster programs, built when an item first
        asks for dots or a band: most sessions never show either, and each compile costs a new context's
        first frame tens of milliseconds on a software rasteriser. The number of programs built. [render] */
    int prepare (juce::OpenGLContext& context, const juce::var& document, float glVersionTimes10);
    /** Builds a delta or full raster slot from the prepared document the first time it is asked for; a
        slot that failed is not tried again before the next prepare or load. Whether the slot's program is
        there (false for any other slot). [render] */
    bool buildOnDemand (int slot);
    /** Whether `slot` is one that prepare leaves to buildOnDemand. [any] */
    [[nodiscard]] static bool isOnDemand (int slot) noexcept
    {
        return (slot >= SLOT_DELTA_FIRST && slot < SLOT_DELTA_FIRST + numDeltaPrograms) ||
               (slot >= SLOT_RASTER_FULL_FIRST && slot < SLOT_RASTER_FULL_FIRST + numRasterPrograms);
    }
    /** Builds one slot from the document's `key` (array element `index`, or -1). Returns whether it
        linked; on failure the slot and its sets are empty and getLastError says why. [render] */
    bool build (juce::OpenGLContext& context,
                const juce::var& document,
                float glVersionTimes10,
                int slot,
                const char* key,
                int index);
    /** Deletes every program and set (with the context current) and forgets a prepared document. [render] */
    void release();

    [[nodiscard]] juce::OpenGLShaderProgram* getProgram (int slot) const noexcept;
    [[nodiscard]] const ShaderUniforms* getUniforms (int slot) const noexcept;
    [[nodiscard]] const ShaderAttributes* getAttributes (int slot) const noexcept;
    /** Programs currently built. [render] */
    [[nodiscard]] int countBuilt() const noexcept;
    /** The compile or link log of the last failed build (empty after a success). [render] */
    [[nodiscard]] const juce::String& getLastError() const noexcept { return lastError; }

    /** The raster slot for an item: the plain set unless it has dots or a band (`plain` false), then 1
        when rotated, plus 2 when mirrored (not unmirrored). [any] */
    [[nodiscard]] static int getRasterSlot (bool rotated, bool unmirrored, bool plain = true) noexcept
    {
        return (plain ? SLOT_RASTER_FIRST : SLOT_RASTER_FULL_FIRST) + (rotated ? 1 : 0) +
               (unmirrored ? 0 : 2);
    }

private:
    juce::OpenGLContext* preparedContext = nullptr;
    juce::var preparedDocument;
    float preparedVersion = 0.0f;
    std::array<bool, numPrograms> triedOnDemand {};
    std::array<std::unique_ptr<juce::OpenGLShaderProgram>, numPrograms> programs;
    std::array<bool, numPrograms> factory {}; ///< built from the embedded sources
    std::array<std::unique_ptr<ShaderUniforms>, numPrograms> uniforms;
    std::array<std::unique_ptr<ShaderAttributes>, numPrograms> attributes;
    juce::String lastError;
};
