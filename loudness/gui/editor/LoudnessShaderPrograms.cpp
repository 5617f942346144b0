/*
 * Compiles the editor's shader programs from a JSON document and hands out each one with its
 * resolved uniform and attribute handles. The slot number ties it together: getSource turns it
 * into a document key and array element, build compiles that text, and the getters return what the
 * slot holds, or null when it is empty. load builds every slot at once, while prepare skips the
 * on-demand ones and keeps the context, document and version from which buildOnDemand builds them
 * later. Both begin with release, so programs of an earlier document never mix with new ones.
 */
#include "loudness/gui/editor/LoudnessShaderPrograms.h"

#include "loudness/engine/LoudnessGlobals.h"

#include <mutex>

using namespace juce::gl;

// Must stay in the order of ShaderUniforms::Index, because the setters use the enum value as the
// array index: MOUSE_POS is 12 and names[12] is "mousePos".
const std::array<const char*, ShaderUniforms::numUniforms> ShaderUniforms::names = {
    "resolution",  "hud",        "center",        "rectOverscan", "rectInner",        "rectOuter",
    "background",  "foreground", "sourceTexture", "panelTexture", "meterTexture",     "themeParam",
    "mousePos",    "bandBounds", "bandColor",     "traceParam",   "deltaFieldWeight", "deltaFieldParam",
    "shaderParam", "panelParam"
};

// ShaderAttributes::get reads the handles by fixed position, so swapping two names here would feed
// vertex data to the wrong attribute.
const std::array<const char*, ShaderAttributes::numAttributes> ShaderAttributes::names = {
    "position", "colorAttr", "texcoord", "rect", "textureRow", "bucketCount", "bucketOffset"
};

ShaderUniforms::ShaderUniforms (const juce::OpenGLShaderProgram& program)
{
    // OpenGL reports location -1 for a name that is not active in the linked program. Such an
    // entry stays null, which is what has and the setters test.
    for (size_t i = 0; i < names.size(); ++i)
        if (glGetUniformLocation (program.getProgramID(), names[i]) >= 0)
            uniforms[i] = std::make_unique<juce::OpenGLShaderProgram::Uniform> (program, names[i]);
}

// Writes to whichever program is in use, so the program these handles came from must be activated
// first. The other setters need the same.
void ShaderUniforms::set (Index index, float x) const noexcept
{
    if (auto* u = uniforms[(size_t) index].get())
        u->set (x);
}

void ShaderUniforms::set (Index index, float x, float y) const noexcept
{
    if (auto* u = uniforms[(size_t) index].get())
        u->set (x, y);
}

void ShaderUniforms::set (Index index, float x, float y, float z, float w) const noexcept
{
    if (auto* u = uniforms[(size_t) index].get())
        u->set (x, y, z, w);
}

void ShaderUniforms::setInt (Index index, int value) const noexcept
{
    if (auto* u = uniforms[(size_t) index].get())
        u->set ((GLint) value);
}

void ShaderUniforms::setCommon (const LoudnessUniformValues& v,
                                int sourceUnit,
                                int panelUnit,
                                int meterUnit) const noexcept
{
    // The six rect, band and trace uniforms are not touched by this method and keep the values the
    // program already had.
    const auto set4 = [this] (Index index, const LoudnessUniformValues::Vec4& x) {
        set (index, x[0], x[1], x[2], x[3]);
    };
    set4 (RESOLUTION, v.resolution);
    set4 (HUD, v.hud);
    set (CENTER, v.center[0], v.center[1]);
    set4 (THEME_PARAM, v.themeParam);
    set4 (BACKGROUND, v.background);
    set4 (FOREGROUND, v.foreground);
    // A sampler uniform takes the number of a texture unit, not a texture id, and has to be set as
    // an integer.
    setInt (SOURCE_TEXTURE, sourceUnit);
    setInt (PANEL_TEXTURE, panelUnit);
    setInt (METER_TEXTURE, meterUnit);
    set (DELTA_FIELD_WEIGHT, v.deltaFieldWeight);
    set4 (DELTA_FIELD_PARAM, v.deltaFieldParam);
    set4 (SHADER_PARAM, v.shaderParam);
    set4 (PANEL_PARAM, v.panelParam);
    set4 (MOUSE_POS, v.mousePos);
}

ShaderAttributes::ShaderAttributes (const juce::OpenGLShaderProgram& program)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (glGetAttribLocation (program.getProgramID(), names[i]) >= 0)
            attributes[i] = std::make_unique<juce::OpenGLShaderProgram::Attribute> (program, names[i]);
}

int ShaderAttributes::countPresent() const noexcept
{
    int n = 0;
    for (const auto& a : attributes)
        n += a != nullptr ? 1 : 0;
    return n;
}

//==============================================================================
LoudnessShaderPrograms::Source LoudnessShaderPrograms::getSource (int slot) noexcept
{
    // The index is the slot's distance from the start of its range. Slots 13 and 17 both give
    // "rasterShaders" element 2, so a plain program and its full twin share one source.
    if (slot >= SLOT_DELTA_FIRST && slot < SLOT_DELTA_FIRST + numDeltaPrograms)
        return { "deltaShaders", slot - SLOT_DELTA_FIRST };
    if (slot >= SLOT_RASTER_FIRST && slot < SLOT_RASTER_FIRST + numRasterPrograms)
        return { "rasterShaders", slot - SLOT_RASTER_FIRST };
    if (slot >= SLOT_RASTER_FULL_FIRST && slot < SLOT_RASTER_FULL_FIRST + numRasterPrograms)
        return { "rasterShaders", slot - SLOT_RASTER_FULL_FIRST };
    switch (slot)
    {
        case SLOT_NODELTA:
            return { "nodeltaShader", -1 };
        case SLOT_NULL:
            return { "nullShader", -1 };
        case SLOT_THRESHOLD:
            return { "thresholdShader", -1 };
        case SLOT_OVERLAY:
            return { "overlayShader", -1 };
        case SLOT_PANEL:
            return { "panelShader", -1 };
        // Slots 0 to 18 are all handled above, so only a number outside them arrives here; build
        // rejects it before looking at the key.
        default:
            return { nullptr, -1 };
    }
}

juce::var LoudnessShaderPrograms::getDocument()
{
    auto& data = LoudnessGlobals::getStaticData();
    juce::String embedded;
    {
        // The lock covers only the copies; parsing the embedded text happens after it is released,
        // so other users of the data do not wait for it.
        const std::lock_guard lock (data.mutex);
        const auto current = data.shaders[LoudnessGlobals::shadersKey];
        if (current.isObject())
            return current;
        embedded = data.shadersText;
    }
    // The globals load their documents with the first engine; before that the embedded text serves.
    return juce::JSON::parse (embedded)[LoudnessGlobals::shadersKey];
}

const juce::var& LoudnessShaderPrograms::getEmbeddedDocument()
{
    // A function-local static is initialised once even when threads race to it, so the returned
    // reference stays valid and later changes to the current document do not affect it.
    static const juce::var embedded = [] {
        auto& data = LoudnessGlobals::getStaticData();
        juce::String text;
        {
            const std::lock_guard lock (data.mutex);
            text = data.shadersText;
        }
        return juce::JSON::parse (text)[LoudnessGlobals::shadersKey];
    }();
    return embedded;
}

int LoudnessShaderPrograms::load (juce::OpenGLContext& context,
                                  const juce::var& document,
                                  float glVersionTimes10)
{
    release();
    int built = 0;
    const auto buildSlot = [&] (int slot) {
        const auto source = getSource (slot);
        // A slot that fails is left out of the count but does not stop the remaining ones.
        built += build (context, document, glVersionTimes10, slot, source.key, source.index) ? 1 : 0;
    };
    for (int i = 0; i < numDeltaPrograms; ++i)
        buildSlot (SLOT_DELTA_FIRST + i);
    for (int i = 0; i < numRasterPrograms; ++i)
        buildSlot (SLOT_RASTER_FIRST + i);
    for (int i = 0; i < numRasterPrograms; ++i)
        buildSlot (SLOT_RASTER_FULL_FIRST + i);
    for (const int slot :
         { (int) SLOT_NODELTA, (int) SLOT_NULL, (int) SLOT_THRESHOLD, (int) SLOT_OVERLAY, (int) SLOT_PANEL })
        buildSlot (slot);
    return built;
}

int LoudnessShaderPrograms::prepare (juce::OpenGLContext& context,
                                     const juce::var& document,
                                     float glVersionTimes10)
{
    release();
    int built = 0;
    for (int slot = 0; slot < numPrograms; ++slot)
    {
        // Leaves out slots 0 to 5 and 15 to 18, so the loop builds 6 to 14.
        if (isOnDemand (slot))
            continue;
        const auto source = getSource (slot);
        built += build (context, document, glVersionTimes10, slot, source.key, source.index) ? 1 : 0;
    }
    // Set after release, which clears them. The context is held by plain pointer and must outlive
    // any buildOnDemand call; after load it stays null, so buildOnDemand then only reports what
    // load built.
    preparedContext = &context;
    preparedDocument = document;
    preparedVersion = glVersionTimes10;
    return built;
}

bool LoudnessShaderPrograms::buildOnDemand (int slot)
{
    if (! isOnDemand (slot))
        return false;
    if (preparedContext != nullptr && ! triedOnDemand[(size_t) slot])
    {
        // Marked before the build, so a source that fails to compile is not compiled again on
        // every frame that asks for it.
        triedOnDemand[(size_t) slot] = true;
        const auto source = getSource (slot);
        (void) build (*preparedContext, preparedDocument, preparedVersion, slot, source.key, source.index);
    }
    return programs[(size_t) slot] != nullptr;
}

bool LoudnessShaderPrograms::build (juce::OpenGLContext& context,
                                    const juce::var& document,
                                    float glVersionTimes10,
                                    int slot,
                                    const char* key,
                                    int index)
{
    if (slot < 0 || slot >= numPrograms)
        return false;
    const auto s = (size_t) slot;
    // Empties the slot first, so a failure further down cannot leave handles of the previous
    // program behind.
    uniforms[s].reset();
    attributes[s].reset();
    factory[s] = false;
    programs[s] = std::make_unique<juce::OpenGLShaderProgram> (context);

    // OpenGL 3.0 and later take GLSL 3 sources; JUCE's translation adds the version line.
    constexpr float translateFromVersionTimes10 = 30.0f;
    // The version is scaled by ten: 3.2 arrives as 32 and is translated, 2.1 arrives as 21 and is
    // used as written.
    const bool translate = glVersionTimes10 >= translateFromVersionTimes10;
    const auto vertex = document["vertexShader"].toString();
    const auto entry = key != nullptr ? document[key] : juce::var();
    const auto source = (index >= 0 ? entry[index] : entry).toString();
    // The plain raster programs: the same source without the dotted trace, the newest dot and the band.
    const bool plainRaster = slot >= SLOT_RASTER_FIRST && slot < SLOT_RASTER_FIRST + numRasterPrograms;
    // An empty source stays empty instead of becoming a lone define line, so the check below still
    // reports it as missing.
    const auto fragment = plainRaster && source.isNotEmpty() ? "#define PLAIN_ITEM 1\n" + source : source;

    auto& program = *programs[s];
    // Each step runs only if the one before succeeded, so the program's error text belongs to the
    // first step that failed.
    bool ok = vertex.isNotEmpty() && fragment.isNotEmpty();
    if (ok)
        ok = program.addVertexShader (translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertex)
                                                : vertex);
    if (ok)
        ok = program.addFragmentShader (
            translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragment) : fragment);
    if (ok)
        ok = program.link();
    if (! ok)
    {
        // Has to be read before the reset, since program refers to the object that the reset
        // deletes. With an empty source for slot 13 the message is "rasterShaders[2]: no source".
        lastError = juce::String (key != nullptr ? key : "?") +
                    (index >= 0 ? "[" + juce::String (index) + "]" : "") + ": " +
                    (program.getLastError().isNotEmpty() ? program.getLastError() : "no source");
        programs[s].reset();
        return false;
    }
    // Describes the latest build only: within load or prepare a later success clears an earlier
    // message, and the returned count is what still shows the failure.
    lastError.clear();
    const auto& embedded = getEmbeddedDocument();
    const auto embeddedEntry = key != nullptr ? embedded[key] : juce::var();
    // Compares the source without the added define, so plain raster programs can count as factory
    // too. The shared vertex shader must match as well.
    factory[s] = vertex == embedded["vertexShader"].toString() &&
                 source == (index >= 0 ? embeddedEntry[index] : embeddedEntry).toString();
    // Looked up only now because locations exist only once the program has linked.
    attributes[s] = std::make_unique<ShaderAttributes> (program);
    uniforms[s] = std::make_unique<ShaderUniforms> (program);
    return true;
}

void LoudnessShaderPrograms::release()
{
    // With no prepared context, buildOnDemand builds nothing until the next prepare; clearing the
    // tried flags gives failed slots another attempt then.
    preparedContext = nullptr;
    preparedDocument = juce::var();
    triedOnDemand = {};
    for (size_t i = 0; i < (size_t) numPrograms; ++i)
    {
        attributes[i].reset();
        uniforms[i].reset();
        programs[i].reset();
        factory[i] = false;
    }
}

juce::OpenGLShaderProgram* LoudnessShaderPrograms::getProgram (int slot) const noexcept
{
    // A number outside 0 to 18, such as -1, gives null instead of reading past the array. The two
    // getters below do the same.
    return slot >= 0 && slot < numPrograms ? programs[(size_t) slot].get() : nullptr;
}

const ShaderUniforms* LoudnessShaderPrograms::getUniforms (int slot) const noexcept
{
    return slot >= 0 && slot < numPrograms ? uniforms[(size_t) slot].get() : nullptr;
}

const ShaderAttributes* LoudnessShaderPrograms::getAttributes (int slot) const noexcept
{
    return slot >= 0 && slot < numPrograms ? attributes[(size_t) slot].get() : nullptr;
}

// Includes programs built on demand, so the result can grow beyond what prepare returned.
int LoudnessShaderPrograms::countBuilt() const noexcept
{
    int n = 0;
    for (const auto& p : programs)
        n += p != nullptr ? 1 : 0;
    return n;
}
