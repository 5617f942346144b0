// The editor's shader programs under Xvfb with Mesa llvmpipe: every program of the embedded document
// compiles and links on the core profile and declares exactly the uniforms its slot needs; the
// fragment programs' maths is checked pixel by pixel in small framebuffers with flat textures.

#include "framework/gui/opengl/PluginGLVertexBuffer.h"
#include "framework/gui/tests/display/GLHarness.h"
#include "loudness/gui/editor/LoudnessCommonUniforms.h"
#include "loudness/gui/editor/LoudnessShaderPrograms.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <vector>

namespace MARIVANE_UNITY_ID
{

using namespace juce::gl;

namespace
{
using Rgba = std::array<float, 4>;

/** An RGBA8 framebuffer of w x h read back as floats 0..1, rows from the bottom. */
struct TestTarget
{
    // The framebuffer stays bound and the viewport takes its size, so draws after construction
    // land here without further setup. The texture also stays bound to GL_TEXTURE_2D of whichever
    // unit was active, replacing what that unit held.
    TestTarget (int width, int height) : w (width), h (height)
    {
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        // A null pointer allocates the storage without filling it: the contents are undefined
        // until a clear or a draw covers them.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers (1, &frameBuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport (0, 0, w, h);
    }
    // The context that made the objects must be current. The default framebuffer is bound again,
    // but the viewport keeps this target's size, so a test that goes on with a target of another
    // size has to set it.
    ~TestTarget()
    {
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers (1, &frameBuffer);
        glDeleteTextures (1, &texture);
    }
    // Binding first also makes this target the one that following draws write to, which matters
    // once two targets are alive. The viewport is neither changed here nor a limit to what glClear
    // fills.
    void clear (Rgba c)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glClearColor (c[0], c[1], c[2], c[3]);
        glClear (GL_COLOR_BUFFER_BIT);
    }
    // Takes a snapshot into `bytes`: later draws do not change what at() returns until read() runs
    // again. A second read() overwrites the first, so a test that compares two pictures copies
    // `bytes` in between.
    void read()
    {
        bytes.resize ((size_t) (w * h * 4));
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        // Rows are stored without padding, as the index in at() assumes.
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    }
    // Needs an earlier read() and a pixel inside the target; neither is checked. In a target 64
    // wide, pixel (2, 2) starts at byte (2 * 64 + 2) * 4 = 520.
    Rgba at (int x, int y) const
    {
        const auto* p = bytes.data() + (size_t) ((y * w + x) * 4);
        return { p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f };
    }
    int w, h;
    GLuint texture = 0, frameBuffer = 0;
    std::vector<juce::uint8> bytes;
};

/** A w x h RGBA8 texture of `pixels` (rows from the bottom), read through `filter` (GL_NEAREST or
    GL_LINEAR); left bound to GL_TEXTURE_2D of the active unit. */
GLuint textureOf (const juce::uint8* pixels, int w, int h, GLint filter)
{
    GLuint t = 0;
    glGenTextures (1, &t);
    glBindTexture (GL_TEXTURE_2D, t);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // One level is uploaded and the default minifying filter expects mipmaps, without which the
    // texture is incomplete and cannot be sampled; a filter without mipmaps is therefore set here.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    return t;
}

/** A 4 x 4 texture of one colour. */
GLuint flatTexture (Rgba c)
{
    // Sixteen pixels of four bytes. A component is rounded to 8 bits, so 0.5 is stored as 128 and
    // sampled as 128 / 255 = 0.502; brightness() rounds the same way to predict what a shader
    // sees.
    std::array<juce::uint8, 64> pixels {};
    for (size_t i = 0; i < 16; ++i)
        for (size_t k = 0; k < 4; ++k)
            pixels[i * 4 + k] = (juce::uint8) juce::roundToInt (c[k] * 255.0f);
    return textureOf (pixels.data(), 4, 4, GL_NEAREST);
}

// The same formula as GLSL's mix(): `a` at t = 0, `b` at t = 1, with no clamping of t.
float mixf (float a, float b, float t)
{
    return a + (b - a) * t;
}

// Alpha is mixed like the colours, so callers overwrite component 3 where the program under test
// sets alpha by another rule.
Rgba mix4 (Rgba a, Rgba b, float t)
{
    return { mixf (a[0], b[0], t), mixf (a[1], b[1], t), mixf (a[2], b[2], t), mixf (a[3], b[3], t) };
}

// The CPU copy of the brightness by which the programs weigh a sampled texture; alpha does not
// count. The weight is 0.333 and not a third, so white gives 0.999, and a grey of 0.5 gives 3 *
// 128 / 255 * 0.333 = 0.5015.
float brightness (Rgba c)
{
    // 8-bit textures hold the quantised colour.
    float sum = 0.0f;
    for (size_t k = 0; k < 3; ++k)
        sum += (float) juce::roundToInt (c[k] * 255.0f) / 255.0f;
    return 0.333f * sum;
}

// Compares component by component, so a failure names the one that is off. Pass withAlpha = false
// where the test makes no claim about the program's alpha.
void expectColour (Rgba actual, Rgba expected, float tolerance, const char* what, bool withAlpha = true)
{
    for (size_t k = 0; k < (withAlpha ? 4u : 3u); ++k)
        EXPECT_NEAR (actual[k], expected[k], tolerance) << what << " component " << k;
}

// The channels differ within both colours and between them, so swapped channels or a swapped pair
// change the expected values.
const Rgba backgroundColour { 0.10f, 0.20f, 0.30f, 1.0f };
const Rgba foregroundColour { 0.90f, 0.70f, 0.50f, 1.0f };

/** Uniform inputs for a w x h pass: plot rectangle (x, y from the top, width, height), foreground =
    theme colour 3 (panelParam2 0.9 picks it), no time. */
LoudnessUniformInputs inputsFor (int w, int h, std::array<float, 4> plot)
{
    LoudnessUniformInputs in;
    // The render target has the size of the view, so no scale factor enters the expected pixel
    // positions.
    in.width = in.renderTargetWidth = w;
    in.height = in.renderTargetHeight = h;
    in.plotRect = plot;
    // Computed once from the rectangle given: { 16, 8, 32, 20 } gives the centre (32, 18). A test
    // that changes plotRect afterwards keeps this centre unless it sets it too.
    in.plotCentre = { plot[0] + plot[2] / 2, plot[1] + plot[3] / 2 };
    // With one colour in all the theme slots, the expected values hold whichever slot a program's
    // foreground comes from.
    for (auto& c : in.themeColours)
        c = { foregroundColour[0], foregroundColour[1], foregroundColour[2] };
    in.backgroundColour = { backgroundColour[0], backgroundColour[1], backgroundColour[2] };
    in.panelParam2 = 0.9f;
    // Full fade-in. At 0 the delta programs are expected to show the panel colour in place of the
    // previous frame.
    in.fadeIn = 1.0f;
    return in;
}

/** Draws one full-target quad (or `rect`) with the slot's program and the given inputs. */
struct Drawer
{
    // The core profile draws nothing without a bound vertex array object, so one is bound here and
    // stays bound for the Drawer's life. A current context is needed, here and in the destructor.
    Drawer()
    {
        glGenVertexArrays (1, &vao);
        glBindVertexArray (vao);
        glGenBuffers (1, &vbo);
        glGenBuffers (1, &ibo);
    }
    ~Drawer()
    {
        glBindVertexArray (0);
        glDeleteBuffers (1, &vbo);
        glDeleteBuffers (1, &ibo);
        glDeleteVertexArrays (1, &vao);
    }
    // Draws into whatever framebuffer and viewport are current, with the textures the caller has
    // bound. `extra` runs after the common uniforms are set and so can override them; `geometry`
    // replaces the full-target quad with its own rectangles.
    void draw (const LoudnessShaderPrograms& programs,
               int slot,
               const LoudnessUniformInputs& in,
               const std::function<void (const ShaderUniforms&)>& extra = {},
               const std::function<void (PluginGLVertexBuffer&)>& geometry = {})
    {
        auto* program = programs.getProgram (slot);
        // A fatal assertion leaves this function but not the test: the caller goes on to read a
        // target that was not drawn to, and further expectations may fail after this one.
        ASSERT_NE (program, nullptr);
        // Uniform values go to the program in use, so this has to come before setCommon() and
        // `extra`.
        program->use();
        // The numbers 0, 1 and 2 are the texture units that bindUnits() fills: the source, the
        // panel and the meter texture.
        programs.getUniforms (slot)->setCommon (LoudnessCommonUniforms::compute (in), 0, 1, 2);
        if (extra)
            extra (*programs.getUniforms (slot));
        // The size is refreshed on each draw because one Drawer may serve inputs of different
        // sizes.
        quads.width = in.width;
        quads.height = in.height;
        if (geometry)
        {
            // Starts without the full-target quad, so the rectangles the callback adds are the
            // whole geometry.
            quads.reset (false);
            geometry (quads);
        }
        else
        {
            quads.reset (true);
        }
        quads.draw (vbo,
                    ibo,
                    vboBytes,
                    iboBytes,
                    programs.getAttributes (slot)->get<PluginGLVertexBuffer::Attributes>());
    }
    GLuint vao = 0, vbo = 0, ibo = 0;
    // These sizes belong to vbo and ibo and are passed along with them on each draw, so they have
    // to live as long as the buffers do.
    GLsizeiptr vboBytes = 0, iboBytes = 0;
    PluginGLVertexBuffer quads;
};

// Works down from unit 2 so that unit 0 is left active: a texture bound afterwards without
// choosing a unit replaces the source texture and leaves the panel and the meter alone.
void bindUnits (GLuint unit0, GLuint unit1, GLuint unit2)
{
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, unit2);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, unit1);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, unit0);
}

/** The uniforms a source declares. */
std::set<std::string> declaredUniforms (const juce::String& source)
{
    std::set<std::string> names;
    // The match iterators point into this string, so it needs a name that outlives the loop.
    const std::string text = source.toStdString();
    // Matches one plain declaration of the form "uniform type name;". A list of names, an array or
    // a precision qualifier would not match, while a declaration in a comment or a disabled
    // preprocessor branch would. The set folds repeated names into one.
    const std::regex declaration (R"(uniform\s+\w+\s+(\w+)\s*;)");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), declaration); it != std::sregex_iterator();
         ++it)
        names.insert ((*it)[1].str());
    return names;
}

/** Runs `body` on the render thread of a fresh context with all programs built. */
void withPrograms (const std::function<void (LoudnessShaderPrograms&, juce::OpenGLContext&)>& body)
{
    // The harness outlives the callback's work because this function does not return before
    // waitForRender() does, which is what lets the lambda capture by reference.
    GLHarness harness;
    harness.onRender = [&] {
        // Made inside the callback, where the context is current. The result of load() is dropped
        // here; the test that counts the built programs checks it, and other tests meet a missing
        // program in Drawer::draw().
        LoudnessShaderPrograms programs;
        (void) programs.load (harness.context, LoudnessShaderPrograms::getDocument(), 45.0f);
        // A fatal assertion inside `body` returns from `body` alone, so the release below still
        // runs while the context is current.
        body (programs, harness.context);
        programs.release();
    };
    ASSERT_TRUE (harness.waitForRender()) << "no frame rendered (is a display with GLX there?)";
}
} // namespace

// Follows one set through prepare(), buildOnDemand(), a document with a broken rule and release(),
// with the fully loaded set of withPrograms() as the yardstick for the programs built later.
TEST (ShaderPrograms, APreparedSetLeavesEachDeltaAndFullRasterProgramUntilAFrameAsksAndTriesAFailedOneOnce)
{
    withPrograms ([] (LoudnessShaderPrograms& loaded, juce::OpenGLContext& context) {
        using P = LoudnessShaderPrograms;
        LoudnessShaderPrograms programs;
        // The nine are the no-delta program, the four plain raster programs and the null,
        // threshold, overlay and panel programs. The six delta rules and the four full raster
        // programs are left for later.
        const int prepared = P::numPrograms - P::numOnDemandPrograms;
        EXPECT_EQ (prepared, 9);
        EXPECT_EQ (programs.prepare (context, P::getDocument(), 45.0f), prepared) << programs.getLastError();
        // The slot order matters here: the prepared slots form one unbroken run, from SLOT_NODELTA
        // up to just before the first full raster slot, and those on either side must still be
        // empty.
        for (int slot = 0; slot < P::numPrograms; ++slot)
            EXPECT_EQ (programs.getProgram (slot) != nullptr,
                       slot >= P::SLOT_NODELTA && slot < P::SLOT_RASTER_FULL_FIRST)
                << slot;

        // A delta rule or full raster program asked for is built as a full load builds it; asking again
        // builds nothing.
        int built = prepared;
        // One slot of each kind that is built on demand, neither of them the first of its range,
        // so a mistake in the offset within the range shows.
        for (const int slot : { P::SLOT_DELTA_FIRST + 3, P::SLOT_RASTER_FULL_FIRST + 2 })
        {
            SCOPED_TRACE (slot);
            EXPECT_TRUE (programs.buildOnDemand (slot)) << programs.getLastError();
            // The second call reports success as well, and the count below rises by one for the
            // two calls together.
            EXPECT_TRUE (programs.buildOnDemand (slot));
            EXPECT_EQ (programs.countBuilt(), ++built);
            EXPECT_TRUE (programs.isFactoryProgram (slot));
            EXPECT_EQ (programs.isFactoryProgram (slot), loaded.isFactoryProgram (slot));
            EXPECT_EQ (programs.getAttributes (slot)->countPresent(),
                       loaded.getAttributes (slot)->countPresent());
        }
        // A refused slot gives false even where its program exists, as it does for the panel and
        // the plain raster slot. The last two calls try the slot just past the delta range and the
        // number just past the last slot.
        EXPECT_FALSE (programs.buildOnDemand (P::SLOT_PANEL)) << "only delta and full raster slots";
        EXPECT_FALSE (programs.buildOnDemand (P::SLOT_RASTER_FIRST));
        EXPECT_FALSE (programs.buildOnDemand (P::SLOT_DELTA_FIRST + P::numDeltaPrograms));
        EXPECT_FALSE (programs.buildOnDemand (P::numPrograms));
        EXPECT_TRUE (programs.isFactoryProgram (P::SLOT_RASTER_FIRST))
            << "a plain raster program is built from the embedded source, with its switch";

        // A rule that does not compile fails once and says why; a second ask compiles nothing.
        auto document = juce::JSON::parse (juce::JSON::toString (P::getDocument()));
        // The document was copied through its JSON text because copies of a juce::var share the
        // object they hold; the edit below therefore stays out of the embedded document and of the
        // tests that read it.
        auto rules = document["deltaShaders"];
        ASSERT_TRUE (rules.isArray());
        // Rule 1 is broken and rule 0 left intact, so the test can tell a failed rule from a
        // failed document.
        rules.getArray()->set (1, "void main() { this is not GLSL }");
        document.getDynamicObject()->setProperty ("deltaShaders", rules);
        // The delta rules are not compiled by prepare(), so the broken one does not lower the
        // count.
        EXPECT_EQ (programs.prepare (context, document, 45.0f), prepared);
        EXPECT_FALSE (programs.buildOnDemand (P::SLOT_DELTA_FIRST + 1));
        EXPECT_TRUE (programs.getLastError().contains ("deltaShaders[1]")) << programs.getLastError();
        (void) programs.build (context, document, 45.0f, P::SLOT_NULL, "nullShader", -1); // clears the error
        // With the error text cleared by the build above, another attempt to compile rule 1 would
        // fill it again. False with an empty text therefore means the failure was remembered.
        EXPECT_FALSE (programs.buildOnDemand (P::SLOT_DELTA_FIRST + 1));
        EXPECT_TRUE (programs.getLastError().isEmpty()) << "the failed rule was compiled again";
        EXPECT_TRUE (programs.buildOnDemand (P::SLOT_DELTA_FIRST)) << "the other rules still build";
        programs.release();
        EXPECT_EQ (programs.countBuilt(), 0);
        EXPECT_FALSE (programs.buildOnDemand (P::SLOT_DELTA_FIRST)) << "a released set builds nothing";
        // GL keeps an error flag until it is asked for, so this one query also catches an error
        // raised by an earlier call in the test.
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
    });
}

// Loads the whole set and then looks at what the linker kept. A uniform that a program declares
// but does not use has no location, which is how the plain and the full raster programs are told
// apart.
TEST (ShaderPrograms, AllNineteenCompileAndLinkOnTheCoreProfile)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext& context) {
        EXPECT_EQ (programs.countBuilt(), LoudnessShaderPrograms::numPrograms) << programs.getLastError();
        for (int slot = 0; slot < LoudnessShaderPrograms::numPrograms; ++slot)
        {
            SCOPED_TRACE (slot);
            // Fatal on purpose in effect: an empty slot also has null uniforms, and the checks
            // after the loop dereference them.
            ASSERT_NE (programs.getProgram (slot), nullptr);
            EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
            // Every program draws a quad: its position attribute is live.
            EXPECT_GE (programs.getAttributes (slot)->countPresent(), 1);
        }
        // The raster programs read their vertex attributes and their item's rectangles; the full ones
        // the band and the newest dot's switch too, which the plain ones leave out.
        const auto* full = programs.getUniforms (LoudnessShaderPrograms::SLOT_RASTER_FULL_FIRST);
        const auto* plain = programs.getUniforms (LoudnessShaderPrograms::SLOT_RASTER_FIRST);
        for (auto index : { ShaderUniforms::RECT_OVERSCAN,
                            ShaderUniforms::RECT_INNER,
                            ShaderUniforms::RECT_OUTER,
                            ShaderUniforms::MOUSE_POS })
        {
            EXPECT_TRUE (full->has (index)) << ShaderUniforms::names[(size_t) index];
            EXPECT_TRUE (plain->has (index)) << ShaderUniforms::names[(size_t) index];
        }
        for (auto index :
             { ShaderUniforms::BAND_BOUNDS, ShaderUniforms::BAND_COLOR, ShaderUniforms::TRACE_PARAM })
        {
            EXPECT_TRUE (full->has (index)) << ShaderUniforms::names[(size_t) index];
            EXPECT_FALSE (plain->has (index)) << ShaderUniforms::names[(size_t) index];
        }
        for (auto slot :
             { LoudnessShaderPrograms::SLOT_RASTER_FIRST, LoudnessShaderPrograms::SLOT_RASTER_FULL_FIRST })
            EXPECT_EQ (programs.getAttributes (slot)->countPresent(), 5)
                << "all but the rectangle and the texcoords (the item's texture coordinates come from the "
                   "fragment's position, so a part of its quad draws what the whole would)";

        // A broken source leaves its slot empty and says why.
        auto broken = juce::JSON::parse (R"({"vertexShader": "void main() { gl_Position = vec4 (0.0); }",
                                             "nullShader": "void main() { this is not GLSL }"})");
        // A set of its own keeps the failed build away from the loaded programs. The index -1 says
        // that the entry is a single source and not an element of an array.
        LoudnessShaderPrograms other;
        EXPECT_FALSE (
            other.build (context, broken, 45.0f, LoudnessShaderPrograms::SLOT_NULL, "nullShader", -1));
        EXPECT_EQ (other.getProgram (LoudnessShaderPrograms::SLOT_NULL), nullptr);
        EXPECT_EQ (other.getUniforms (LoudnessShaderPrograms::SLOT_NULL), nullptr);
        EXPECT_TRUE (other.getLastError().contains ("nullShader"));
    });
}

// Works on the text of the embedded document alone, so it needs no context and no display.
// Declared is not the same as used: the plain raster programs declare bandBounds too, though the
// linker drops it.
TEST (ShaderPrograms, EachSourceDeclaresExactlyItsSlotsUniforms)
{
    const auto document = LoudnessShaderPrograms::getDocument();
    ASSERT_TRUE (document.isObject());
    const std::set<std::string> background { "resolution",    "center",       "background",
                                             "foreground",    "hud",          "themeParam",
                                             "sourceTexture", "panelTexture", "meterTexture" };
    // The delta rules share the inputs of the no-delta program and add four, so a uniform added to
    // the background set is expected of both.
    auto delta = background;
    delta.insert ({ "deltaFieldWeight", "deltaFieldParam", "shaderParam", "panelParam" });
    const std::map<std::string, std::set<std::string>> expected {
        { "deltaShaders", delta },
        { "nodeltaShader", background },
        { "rasterShaders",
          { "resolution",
            "center",
            "rectOverscan",
            "rectInner",
            "rectOuter",
            "bandBounds",
            "bandColor",
            "traceParam",
            "background",
            "foreground",
            "hud",
            "shaderParam",
            "themeParam",
            "mousePos",
            "sourceBuffer",
            "meterTexture",
            "panelTexture" } },
        { "nullShader", { "resolution", "sourceTexture" } },
        { "thresholdShader", { "resolution", "background", "hud", "themeParam", "meterTexture" } },
        { "overlayShader", { "resolution", "background", "foreground", "hud", "panelTexture" } },
        { "panelShader",
          { "resolution",
            "background",
            "foreground",
            "hud",
            "panelParam",
            "themeParam",
            "sourceTexture",
            "panelTexture" } },
    };
    for (int slot = 0; slot < LoudnessShaderPrograms::numPrograms; ++slot)
    {
        // Several slots can share a key, told apart by the index; a negative index means that the
        // entry itself is the source. A slot with a key the table lacks makes expected.at() throw,
        // so a new kind of program fails here until it is listed.
        const auto source = LoudnessShaderPrograms::getSource (slot);
        SCOPED_TRACE (source.key);
        const auto entry = document[source.key];
        const auto text = (source.index >= 0 ? entry[source.index] : entry).toString();
        ASSERT_TRUE (text.isNotEmpty());
        EXPECT_EQ (declaredUniforms (text), expected.at (source.key));
    }
    EXPECT_EQ (declaredUniforms (document["vertexShader"].toString()),
               std::set<std::string> { "resolution" });
    // The loop above sees just the entries that slots refer to; the two sizes also catch an array
    // entry that no slot uses.
    EXPECT_EQ (document["deltaShaders"].size(), 6);
    EXPECT_EQ (document["rasterShaders"].size(), 4);
}

// Runs the four programs without a history or item data over flat textures, so one pixel inside
// the plot and one outside stand for their regions. The textures have different colours, so
// sampling the wrong unit changes the result.
TEST (ShaderPrograms, FlatProgramsDrawTheirTexturesAndPlotArea)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext&) {
        constexpr int w = 64, h = 36;
        const Rgba source { 0.2f, 0.4f, 0.6f, 1.0f }, panel { 0.5f, 0.5f, 0.5f, 1.0f },
            meter { 0.8f, 0.6f, 0.4f, 1.0f };
        const GLuint sourceTexture = flatTexture (source), panelTexture = flatTexture (panel),
                     meterTexture = flatTexture (meter);
        TestTarget target (w, h);
        Drawer drawer;
        // Without blending, the fragment's colour and alpha land in the target unchanged and can
        // be compared directly.
        glDisable (GL_BLEND);
        // Plot: x 16..48 across, 8..28 from the top, so rows 8..28 from the bottom too.
        const auto in = inputsFor (w, h, { 16.0f, 8.0f, 32.0f, 20.0f });
        const int insideX = 32, insideY = 18, outsideX = 2, outsideY = 2;

        bindUnits (sourceTexture, panelTexture, meterTexture);
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_NULL, in);
        target.read();
        expectColour (target.at (5, 30), source, 0.01f, "null: the source texture");

        // The meter colour now sits on unit 1. Finding it in the result shows that the overlay
        // samples the panel unit and passes the colour on untinted.
        bindUnits (sourceTexture, meterTexture, panelTexture);
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_OVERLAY, in);
        target.read();
        expectColour (target.at (40, 3), meter, 0.01f, "overlay: the layer bound as panel sampler");

        bindUnits (sourceTexture, panelTexture, meterTexture);
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_NODELTA, in);
        target.read();
        // The panel's brightness mixes the foreground into the background, and 90% of the
        // background is mixed back in. For red: 0.10 + 0.80 * 0.5015 = 0.501, then 0.10 + 0.401 *
        // 0.1 = 0.14.
        const auto panelColour = mix4 (backgroundColour, foregroundColour, brightness (panel));
        expectColour (target.at (insideX, insideY),
                      mix4 (panelColour, backgroundColour, 0.9f),
                      0.01f,
                      "no-delta inside the plot");
        expectColour (target.at (outsideX, outsideY),
                      { backgroundColour[0], backgroundColour[1], backgroundColour[2], 0.0f },
                      0.01f,
                      "no-delta outside");

        // Threshold: a quad of the vertex colour over the whole target.
        const auto vertex = juce::Colour::fromFloatRGBA (0.9f, 0.1f, 0.1f, 0.6f);
        bindUnits (meterTexture, panelTexture, meterTexture);
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_THRESHOLD, in, {}, [&] (PluginGLVertexBuffer& q) {
            q.addRect ({ 0.0f, 0.0f, (float) w, (float) h }, vertex, 0, 0.0f, 0.0f);
        });
        target.read();
        // Read back from the juce::Colour because it stores 8 bits per component: 0.9 does not
        // survive exactly.
        const Rgba vertexRgba {
            vertex.getFloatRed(), vertex.getFloatGreen(), vertex.getFloatBlue(), vertex.getFloatAlpha()
        };
        // The meter's brightness is (0.8 + 0.6 + 0.4) * 0.333 = 0.5994, so the result lies about
        // 60% of the way from the background to the vertex colour.
        auto expectedThreshold = mix4 (backgroundColour, vertexRgba, brightness (meter));
        // The mix would give an alpha of about 0.76, but the program hands on the vertex alpha of
        // 0.6.
        expectedThreshold[3] = vertexRgba[3];
        expectColour (target.at (insideX, insideY), expectedThreshold, 0.01f, "threshold inside");
        EXPECT_NEAR (target.at (outsideX, outsideY)[3], 0.0f, 0.01f) << "threshold outside is transparent";

        glDeleteTextures (1, &sourceTexture);
        glDeleteTextures (1, &panelTexture);
        glDeleteTextures (1, &meterTexture);
    });
}

// Draws the panel twice, with a plot area and with one of zero width, which takes a different
// path: the whole target is then covered, with a weaker panel colour.
TEST (ShaderPrograms, PanelFadesAroundThePlotAndCapsItsAlpha)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext&) {
        constexpr int w = 64, h = 36;
        const Rgba panel { 0.6f, 0.6f, 0.6f, 1.0f };
        const GLuint panelTexture = flatTexture (panel), other = flatTexture ({ 0, 0, 0, 1 });
        TestTarget target (w, h);
        Drawer drawer;
        glDisable (GL_BLEND);
        // Black on units 0 and 2 leaves the panel texture as the one source of brightness.
        bindUnits (other, panelTexture, other);
        const auto p = mix4 (backgroundColour, foregroundColour, brightness (panel));

        auto in = inputsFor (w, h, { 16.0f, 8.0f, 32.0f, 20.0f });
        in.panelParam1 = 0.7f;
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_PANEL, in);
        target.read();
        // A quarter of the background is mixed in. For red: the panel colour is 0.10 + 0.80 *
        // 0.5994 = 0.58, and a quarter of the way back to 0.10 gives 0.46.
        auto far = mix4 (p, backgroundColour, 0.25f);
        far[3] = 0.7f;
        expectColour (target.at (2, 2), far, 0.01f, "far from the plot: panel colour, alpha capped");
        EXPECT_NEAR (target.at (32, 18)[3], 0.0f, 0.01f) << "the plot itself stays clear";

        // Width 0 with the height unchanged: one missing side is enough to count as no plot area.
        // The centre stays at (32, 18), the pixel that was clear a moment ago and is now expected
        // to be drawn.
        in.plotRect = { 16.0f, 8.0f, 0.0f, 20.0f };
        in.panelParam1 = 0.4f;
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_PANEL, in);
        target.read();
        // Half of the brightness 0.5994 weighs the foreground in: red is 0.10 + 0.80 * 0.2997 =
        // 0.34. The alpha follows the new panelParam1 of 0.4.
        auto flat = mix4 (backgroundColour, foregroundColour, 0.5f * brightness (panel));
        flat[3] = 0.4f;
        expectColour (target.at (32, 18), flat, 0.01f, "no plot area: half-weight panel colour");

        glDeleteTextures (1, &panelTexture);
        glDeleteTextures (1, &other);
    });
}

// shaderParam1 sets how far a frame is pulled from the previous picture toward the panel colour.
// The two ends, 0 and 1, are checked for each rule with the displacement at rest, so the rules
// should agree here.
TEST (ShaderPrograms, DeltaFieldKeepsThePreviousFrameOrPullsItTowardThePanel)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext&) {
        constexpr int w = 64, h = 36;
        const Rgba previous { 0.7f, 0.3f, 0.5f, 1.0f }, panel { 0.4f, 0.4f, 0.4f, 1.0f };
        const GLuint previousTexture = flatTexture (previous), panelTexture = flatTexture (panel),
                     meterTexture = flatTexture ({ 0.5f, 0.5f, 0.5f, 1.0f });
        TestTarget target (w, h);
        Drawer drawer;
        glDisable (GL_BLEND);
        bindUnits (previousTexture, panelTexture, meterTexture);
        auto in = inputsFor (w, h, { 8.0f, 4.0f, 48.0f, 28.0f });
        in.deltaField = true;
        in.deltaT = 0.0f; // no displacement: every rule keeps the picture in place
        // What the plot settles to: red is 0.10 + 0.80 * 0.3996 = 0.42, then 85% of the way back
        // to the background gives 0.148. Outside the plot the share is 95%, which gives 0.116.
        const auto base =
            mix4 (mix4 (backgroundColour, foregroundColour, brightness (panel)), backgroundColour, 0.85f);
        const auto outsideBase =
            mix4 (mix4 (backgroundColour, foregroundColour, brightness (panel)), backgroundColour, 0.95f);
        // The centre pixel sits where the vignette is 1; noise and grain move it by at most 0.035.
        for (int rule = 0; rule < LoudnessShaderPrograms::numDeltaPrograms; ++rule)
        {
            SCOPED_TRACE (rule);
            in.shaderParam1 = 0.0f;
            drawer.draw (programs, LoudnessShaderPrograms::SLOT_DELTA_FIRST + rule, in);
            target.read();
            // The previous red of 0.7 and the settled 0.148 lie far more than the tolerance apart,
            // so the two outcomes cannot be mistaken for each other. Alpha is left out of the
            // comparison.
            expectColour (target.at (32, 18), previous, 0.04f, "persists", false);
            expectColour (target.at (1, 1), outsideBase, 0.01f, "outside: the panel colour", false);

            in.shaderParam1 = 1.0f;
            drawer.draw (programs, LoudnessShaderPrograms::SLOT_DELTA_FIRST + rule, in);
            target.read();
            expectColour (target.at (32, 18), base, 0.03f, "pulled all the way to the panel colour", false);
        }
        // With the fade at 0 the field shows only the panel colour, whatever the previous frame holds.
        in.shaderParam1 = 0.0f;
        // shaderParam1 is back at 0, which would keep the previous frame, so the panel colour
        // found below can come from the fade alone.
        in.fadeIn = 0.0f;
        drawer.draw (programs, LoudnessShaderPrograms::SLOT_DELTA_FIRST, in);
        target.read();
        expectColour (target.at (32, 18), base, 0.02f, "faded out", false);

        glDeleteTextures (1, &previousTexture);
        glDeleteTextures (1, &panelTexture);
        glDeleteTextures (1, &meterTexture);
    });
}

namespace
{
/** A raster item's data: `n` texels of (0, first, second, alpha). */
std::vector<float> flatData (int n, float first, float second, float alpha)
{
    // The layout of one bucket as the raster programs fetch it, four floats to a texel. The fourth
    // switches the second value's trace on where it is above 0.
    std::vector<float> data;
    for (int i = 0; i < n; ++i)
        data.insert (data.end(), { 0.0f, first, second, alpha });
    return data;
}

/** Draws one raster item through raster program `slot` (unrotated, unmirrored unless given) into
    `target` (cleared to magenta first). */
void drawItem (LoudnessShaderPrograms& programs,
               Drawer& drawer,
               TestTarget& target,
               const std::vector<float>& data,
               LoudnessUniformInputs in,
               std::array<float, 4> inner,
               const std::function<void (const ShaderUniforms&)>& extra = {},
               int slot = LoudnessShaderPrograms::getRasterSlot (false, true, false))
{
    // Four floats make one bucket. The count goes to the program with the quad's vertices further
    // down, since the buffer is usually longer than the data.
    const int n = (int) data.size() / 4;
    GLuint buffer = 0, texture = 0;
    glGenBuffers (1, &buffer);
    glBindBuffer (GL_TEXTURE_BUFFER, buffer);
    // The row is as wide as the target and padded with zeros: 8 buckets on a target 1024 wide fill
    // 32 of 4096 floats.
    std::vector<float> row ((size_t) target.w * 4, 0.0f);
    // The data must not hold more buckets than the target has columns, or this copies past the end
    // of the row; the caller has to see to that.
    std::copy (data.begin(), data.end(), row.begin());
    glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) (row.size() * sizeof (float)), row.data(), GL_STATIC_DRAW);
    glGenTextures (1, &texture);
    // A buffer texture has a binding point of its own on the unit, so the GL_TEXTURE_2D binding of
    // unit 0 is kept.
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, texture);
    glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, buffer);

    // Magenta marks what the program leaves alone. With blending off a pixel drawn as transparent
    // reads alpha 0, while a skipped one keeps alpha 1. The clear also binds the target for the
    // draw.
    target.clear ({ 1.0f, 0.0f, 1.0f, 1.0f });
    drawer.draw (
        programs,
        slot,
        in,
        [&] (const ShaderUniforms& u) {
            u.set (ShaderUniforms::RECT_OVERSCAN, 0.0f, 0.0f, (float) target.w, (float) target.h);
            u.set (ShaderUniforms::RECT_INNER, inner[0], inner[1], inner[2], inner[3]);
            // An outer rectangle equal to the inner one means no split edges.
            u.set (ShaderUniforms::RECT_OUTER, inner[0], inner[1], inner[2], inner[3]);
            // A program keeps its uniform values between draws, so the band and the trace switch
            // are zeroed for each item; otherwise one test item would show the band of the item
            // before it.
            u.set (ShaderUniforms::BAND_BOUNDS, 0.0f, 0.0f, 0.0f, 0.0f);
            u.set (ShaderUniforms::BAND_COLOR, 0.0f, 0.0f, 0.0f, 0.0f);
            u.set (ShaderUniforms::TRACE_PARAM, 0.0f, 0.0f, 0.0f, 0.0f);
            // Runs last, so the caller's values win over the defaults above.
            if (extra)
                extra (u);
        },
        [&] (PluginGLVertexBuffer& q) {
            q.addRect ({ 0.0f, 0.0f, (float) target.w, (float) target.h },
                       juce::Colour::fromFloatRGBA (0.2f, 0.8f, 0.4f, 1.0f),
                       0,
                       (float) n,
                       0.0f);
        });
    // Read here, so the caller finds the finished picture in target.bytes.
    target.read();
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glDeleteTextures (1, &texture);
    glDeleteBuffers (1, &buffer);
}
} // namespace

// Each item is drawn onto a freshly cleared target and probed at single pixels. The rows follow
// from value * 64 and the columns are design pixels, so the expected positions can be worked out
// by hand.
TEST (ShaderPrograms, RasterDrawsTraceFillDotsAndBand)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext&) {
        // 1024 wide: one design pixel per pixel across, so the dots fall every 7 pixels.
        constexpr int w = 1024, h = 64;
        TestTarget target (w, h);
        Drawer drawer;
        glDisable (GL_BLEND);
        const GLuint meterTexture = flatTexture ({ 0.5f, 0.5f, 0.5f, 1.0f });
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, meterTexture);
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, meterTexture);
        auto in = inputsFor (w, h, { 0.0f, 0.0f, (float) w, (float) h });
        in.shaderParam2 = 1.0f; // fill opacity
        const std::array<float, 4> whole { 0.0f, 0.0f, (float) w, (float) h };

        // A stripe: one trace across the middle (value 0.5 of 64 rows: row 32), nothing far from it.
        drawItem (programs, drawer, target, flatData (64, 0.5f, 0.5f, 0.0f), in, whole);
        // The line at 0.5 * 64 = 32 runs along the border between rows 31 and 32, so both have to
        // be covered.
        EXPECT_GT (target.at (500, 32)[3], 0.99f) << "on the trace";
        EXPECT_GT (target.at (500, 31)[3], 0.99f);
        EXPECT_LT (target.at (500, 50)[3], 0.01f) << "far from it";
        EXPECT_LT (target.at (500, 10)[3], 0.01f);

        // A band of fill between 0.25 and 0.75 (rows 16 to 48): alpha 0.72 + 0.24 light in its middle.
        drawItem (programs, drawer, target, flatData (64, 0.25f, 0.75f, 0.0f), in, whole);
        // The centre of row 32 is 16.5 rows into a fill 32 high, or 0.5156 of the way. The light
        // there is 1 - 0.03125 = 0.96875, which gives an alpha of 0.72 + 0.2325 = 0.9525.
        EXPECT_NEAR (
            target.at (500, 32)[3], 0.72f + 0.24f * (1.0f - std::abs (2.0f * (16.5f / 32.0f) - 1.0f)), 0.01f);
        EXPECT_LT (target.at (500, 58)[3], 0.01f) << "outside the fill";
        EXPECT_GT (target.at (500, 16)[3], 0.99f) << "the first value's trace";
        EXPECT_LT (target.at (500, 48)[3], 0.99f) << "no trace on the second value while alpha is 0";
        drawItem (programs, drawer, target, flatData (64, 0.25f, 0.75f, 1.0f), in, whole);
        EXPECT_GT (target.at (500, 48)[3], 0.99f) << "a second trace where alpha is above 0";

        // Only the inner rectangle's extent along the bucket axis is drawn: the rest keeps the clear colour.
        drawItem (
            programs, drawer, target, flatData (64, 0.5f, 0.5f, 0.0f), in, { 100.0f, 0.0f, 800.0f, 64.0f });
        // Row 40 is away from the trace, so alpha tells the cases apart: 1 from the clear colour
        // where nothing was drawn, 0 inside. The inner rectangle covers columns 100 to 899.
        expectColour (target.at (50, 40), { 1.0f, 0.0f, 1.0f, 1.0f }, 0.01f, "left of the inner rectangle");
        expectColour (target.at (950, 40), { 1.0f, 0.0f, 1.0f, 1.0f }, 0.01f, "right of it");
        EXPECT_LT (target.at (500, 40)[3], 0.01f) << "inside it, drawn (transparent)";

        // Dotted: along the trace, dots every 7 pixels from the inner start.
        in.dottedFlag = 1.0f;
        // Without fill the gaps between the dots are empty and their alpha can be tested against
        // 0.
        in.shaderParam2 = 0.0f;
        drawItem (programs, drawer, target, flatData (64, 0.5f, 0.5f, 0.0f), in, whole);
        // Dots 10 to 19 lie at pixels 70 to 133. The gap is probed three pixels on, close to
        // halfway to the next dot.
        for (int k = 10; k < 20; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_GT (target.at (7 * k, 32)[3], 0.9f) << "a dot";
            EXPECT_LT (target.at (7 * k + 3, 32)[3], 0.05f) << "between dots";
        }
        // The inputs are reused for the next item, so the flag must go back; the fill stays off
        // and adds nothing to the band's alpha.
        in.dottedFlag = 0.0f;

        // A band across x from 300 to 500, band colour alpha 0.5: base and pattern alphas 0.28 and 0.34.
        drawItem (programs,
                  drawer,
                  target,
                  flatData (64, 0.5f, 0.5f, 0.0f),
                  in,
                  whole,
                  [] (const ShaderUniforms& u) {
                      // The higher end is given first, and the band must still cover 300 to 500.
                      u.set (ShaderUniforms::BAND_BOUNDS, 500.0f, 300.0f, 1.0f, 1.0f);
                      u.set (ShaderUniforms::BAND_COLOR, 1.0f, 0.5f, 0.0f, 0.5f);
                  });
        // The pattern's 0.92 * 0.34 = 0.313 and the base's 0.92 * 0.28 = 0.258 differ by more than
        // the tolerance, so this pixel shows that the pattern was drawn.
        EXPECT_NEAR (target.at (400, 5)[3], 0.92f * 0.34f, 0.01f) << "inside the band, away from the trace";
        EXPECT_LT (target.at (100, 5)[3], 0.01f) << "outside the band";
        glDeleteTextures (1, &meterTexture);
    });
}

// Draws the same random items with two sets of programs and asks for equal bytes, with no
// tolerance: limiting the buckets a fragment visits, or leaving out the dots and the band, must
// not change a pixel.
TEST (ShaderPrograms, RasterReachAndPlainProgramsDrawWhatVisitingEveryBucketWithTheFullSourceDraws)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext& context) {
        // The same raster sources with every bucket around the fragment visited, as before the reach.
        const auto document = LoudnessShaderPrograms::getDocument();
        auto everyBucket = juce::var (new juce::DynamicObject());
        everyBucket.getDynamicObject()->setProperty ("vertexShader", document["vertexShader"]);
        juce::Array<juce::var> sources;
        // The define goes in front of the source text, so the shader picks its exhaustive loop
        // while the rest of the code stays the same.
        for (int k = 0; k < document["rasterShaders"].size(); ++k)
            sources.add ("#define VISIT_EVERY_BUCKET 1\n" + document["rasterShaders"][k].toString());
        everyBucket.getDynamicObject()->setProperty ("rasterShaders", sources);
        LoudnessShaderPrograms reference;
        // Source k fills both a plain and a full slot, so an item can be drawn by the reference
        // through the very slot that the loaded set uses.
        for (int k = 0; k < 4; ++k)
            for (const int first : { LoudnessShaderPrograms::SLOT_RASTER_FIRST,
                                     LoudnessShaderPrograms::SLOT_RASTER_FULL_FIRST })
                ASSERT_TRUE (reference.build (context, everyBucket, 45.0f, first + k, "rasterShaders", k))
                    << reference.getLastError();

        // A meter texture that is not flat, so the fill's and the line's colours vary.
        std::array<juce::uint8, 64> pixels {};
        // A fixed seed repeats the same texture and items on each run, so a failing case can be
        // reproduced.
        std::mt19937 random (11);
        for (auto& p : pixels)
            p = (juce::uint8) (random() & 0xff);
        const GLuint meter = textureOf (pixels.data(), 4, 4, GL_LINEAR);
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, meter);
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, meter);
        glDisable (GL_BLEND);

        // The numbers go straight into the inputs: `bar` and `dotted` are the flags, `fill`
        // becomes shaderParam2 and `width` shaderParam3.
        struct Case
        {
            const char* what;
            int buckets, w, h;
            bool rotated, unmirrored;
            float bar, dotted, fill, width;
            bool band, newestDot;
        };
        // The bucket counts run from 8, each many pixels wide, to 1024 on 1024 columns, so the
        // reach is tried with few and with many buckets near a fragment. Rotated cases have their
        // buckets along the height.
        const Case cases[] = {
            { "wide buckets, line and fill", 45, 1024, 64, false, true, 0, 0, 1.0f, 0.0f, false, false },
            { "narrow buckets, a wide trace", 300, 1024, 64, false, true, 0, 0, 0.6f, 0.3f, false, false },
            { "a bucket a pixel, dotted", 1024, 1024, 64, false, true, 0, 1, 0.0f, 0.0f, false, false },
            { "a bucket a pixel, bars", 1024, 1024, 64, false, true, 1, 0, 1.0f, 0.1f, false, false },
            { "few buckets, dotted bars", 8, 1024, 64, false, true, 1, 1, 0.5f, 0.0f, false, false },
            { "a band and the newest dot", 150, 1024, 64, false, true, 0, 0, 1.0f, 0.05f, true, true },
            { "rotated and mirrored", 100, 128, 256, true, false, 0, 0, 1.0f, 0.2f, false, false },
            { "rotated bars", 20, 128, 256, true, true, 1, 0, 0.8f, 0.1f, false, false },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The limit that drawItem() relies on. It is the width for rotated items as well,
            // though their buckets run along the height: 100 buckets fit in 128.
            ASSERT_LE (c.buckets, c.w) << "a data row is the target's width";
            TestTarget target (c.w, c.h);
            Drawer drawer;
            std::vector<float> data;
            // The range passes both ends of 0..1, so traces that leave the plot are compared too.
            std::uniform_real_distribution<float> value (-0.1f, 1.1f);
            // The fourth number is 0 or 1 at random, which switches the second trace on and off
            // from bucket to bucket. The elements of a braced list are evaluated from left to
            // right, so the random sequence is used in a fixed order.
            for (int i = 0; i < c.buckets; ++i)
                data.insert (data.end(), { 0.0f, value (random), value (random), (float) (random() % 2) });
            auto in = inputsFor (c.w, c.h, { 0.0f, 0.0f, (float) c.w, (float) c.h });
            in.barFlag = c.bar;
            in.dottedFlag = c.dotted;
            in.shaderParam2 = c.fill;
            in.shaderParam3 = c.width;
            // Set in by three pixels at either end, so the item's own borders fall inside the
            // target.
            const std::array<float, 4> inner { 3.0f, 0.0f, (float) c.w - 6.0f, (float) c.h };
            const auto extra = [&] (const ShaderUniforms& u) {
                if (c.band)
                {
                    u.set (ShaderUniforms::BAND_BOUNDS, 200.0f, 500.0f, 1.0f, 1.0f);
                    u.set (ShaderUniforms::BAND_COLOR, 1.0f, 0.5f, 0.0f, 0.5f);
                }
                if (c.newestDot)
                    u.set (ShaderUniforms::TRACE_PARAM, 1.0f, 0.0f, 0.0f, 0.0f);
            };
            // Items without dots or a band take the plain programs, which must draw what the full ones do.
            const bool plain = c.dotted == 0.0f && ! c.band && ! c.newestDot;
            const int slot = LoudnessShaderPrograms::getRasterSlot (c.rotated, c.unmirrored, plain);
            drawItem (reference, drawer, target, data, in, inner, extra, slot);
            // A copy, because the next draw reads into the same target.
            const auto expected = target.bytes;
            // Counts a pixel as differing if one of its four bytes does. It looks at target.bytes
            // when called, so it serves both comparisons below.
            const auto countDiffering = [&] {
                int differing = 0;
                for (size_t i = 0; i < expected.size(); i += 4)
                    differing += std::equal (expected.begin() + (long) i,
                                             expected.begin() + (long) i + 4,
                                             target.bytes.begin() + (long) i)
                                     ? 0
                                     : 1;
                return differing;
            };
            drawItem (programs, drawer, target, data, in, inner, extra, slot);
            // Two empty pictures would also be equal. Neither the clear colour (alpha 255) nor a
            // transparent pixel (alpha 0) counts, so a positive number proves that the item left a
            // visible, partly transparent mark.
            int drawn = 0;
            for (size_t i = 0; i < expected.size(); i += 4)
                drawn += expected[i + 3] > 0 && expected[i + 3] < 255 ? 1 : 0;
            EXPECT_EQ (countDiffering(), 0) << "of " << expected.size() / 4 << " pixels";
            EXPECT_GT (drawn, 0) << "the case draws something translucent";
            if (plain)
            {
                // The same item through the full program, compared with the picture of the plain
                // reference: the choice of program may affect the cost but not the result.
                drawItem (programs,
                          drawer,
                          target,
                          data,
                          in,
                          inner,
                          extra,
                          LoudnessShaderPrograms::getRasterSlot (c.rotated, c.unmirrored, false));
                EXPECT_EQ (countDiffering(), 0) << "the full program draws a plain item otherwise";
            }
        }
        // The last case left the viewport at 128 x 256.
        glViewport (0, 0, 1024, 64);
        // withPrograms() releases its own set but knows nothing of this one, which has to go while
        // the context is still current.
        reference.release();
        glDeleteTextures (1, &meter);
    });
}

// The previous frame has two colours with the border at the middle, so the colour found at a pixel
// tells which side the program sampled and hence whether, and which way, it moved.
TEST (ShaderPrograms, DeltaFieldDisplacesThePreviousFrameByItsRule)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext&) {
        constexpr int w = 64, h = 36;
        // The previous frame: a stripe, left half one colour, right half another (4 texels, nearest).
        const Rgba left { 0.9f, 0.1f, 0.1f, 1.0f }, right { 0.1f, 0.1f, 0.9f, 1.0f };
        std::array<juce::uint8, 64> pixels {};
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < 4; ++x)
                for (size_t k = 0; k < 4; ++k)
                    pixels[(y * 4 + x) * 4 + k] =
                        (juce::uint8) juce::roundToInt ((x < 2 ? left : right)[k] * 255.0f);
        const GLuint stripe = textureOf (pixels.data(), 4, 4, GL_NEAREST);
        const GLuint panelTexture = flatTexture ({ 0.4f, 0.4f, 0.4f, 1.0f });
        TestTarget target (w, h);
        Drawer drawer;
        glDisable (GL_BLEND);
        bindUnits (stripe, panelTexture, panelTexture);
        auto in = inputsFor (w, h, { 2.0f, 2.0f, 60.0f, 32.0f });
        in.deltaField = true;
        // One design unit is w / 1024 pixels across and h / 576 up: a shift of `pixels` pixels.
        const float unitX = (float) w / LoudnessCommonUniforms::designWidth;
        const float unitY = (float) h / LoudnessCommonUniforms::designHeight;
        struct Case
        {
            int rule;
            float shiftX, shiftY; ///< pixels: the offset each program adds where it samples
            int x, y;
            Rgba expected;
        };
        // Rules 2 and 4 shift by (deltaFieldParam.xy - 1) when the strength k is 0; rule 0 never moves.
        const Case cases[] = {
            { 0, 16.0f, 0.0f, 20, 18, left },  { 2, 0.0f, 0.0f, 20, 18, left },
            { 2, 16.0f, 0.0f, 20, 18, right }, { 2, -16.0f, 0.0f, 44, 18, left },
            { 4, 16.0f, 0.0f, 20, 18, right }, { 2, 0.0f, 10.0f, 20, 18, left },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("rule " + std::to_string (c.rule) + " shift " + std::to_string (c.shiftX));
            drawer.draw (programs,
                         LoudnessShaderPrograms::SLOT_DELTA_FIRST + c.rule,
                         in,
                         [&] (const ShaderUniforms& u) {
                             // Set after the common uniforms, so it replaces the parameter
                             // computed from the inputs. The 1 added here cancels the 1 that the
                             // rules subtract.
                             u.set (ShaderUniforms::DELTA_FIELD_PARAM,
                                    1.0f + c.shiftX / unitX,
                                    1.0f + c.shiftY / unitY,
                                    0.0f,
                                    1.0f);
                         });
            target.read();
            // The vignette and the grain move a pixel of the plot by at most 0.04.
            expectColour (target.at (c.x, c.y), c.expected, 0.05f, "the sampled side of the stripe", false);
        }
        // A strength (fourth component) of 0 switches the displacement off.
        drawer.draw (
            programs, LoudnessShaderPrograms::SLOT_DELTA_FIRST + 2, in, [&] (const ShaderUniforms& u) {
                // The same 16 pixel shift that brought the right colour to pixel 20 above; with
                // the strength at 0 the pixel must stay on the left.
                u.set (ShaderUniforms::DELTA_FIELD_PARAM, 1.0f + 16.0f / unitX, 1.0f, 0.0f, 0.0f);
            });
        target.read();
        expectColour (target.at (20, 18), left, 0.05f, "no strength, no shift", false);
        glDeleteTextures (1, &stripe);
        glDeleteTextures (1, &panelTexture);
    });
}

// Three checks that share a target: bars against lines, the fade at split edges, and the rotated
// and mirrored programs. Most compare two draws of one item, so flags and viewport have to be put
// back between them.
TEST (ShaderPrograms, RasterBarStyleSplitEdgesAndRotatedMirroredPrograms)
{
    withPrograms ([] (LoudnessShaderPrograms& programs, juce::OpenGLContext&) {
        constexpr int w = 1024, h = 64;
        TestTarget target (w, h);
        Drawer drawer;
        glDisable (GL_BLEND);
        const GLuint flatMeter = flatTexture ({ 0.5f, 0.5f, 0.5f, 1.0f });
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, flatMeter);
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, flatMeter);
        auto in = inputsFor (w, h, { 0.0f, 0.0f, (float) w, (float) h });
        const std::array<float, 4> whole { 0.0f, 0.0f, (float) w, (float) h };

        // Steps: 8 buckets of 128 pixels alternating 0.25 and 0.75 (rows 16 and 48). A line joins the
        // bucket values (the middle of bucket 2 lies on row 32); bars hold each bucket's value flat.
        std::vector<float> steps;
        for (int i = 0; i < 8; ++i)
            steps.insert (steps.end(), { 0.0f, i % 2 == 0 ? 0.25f : 0.75f, 0.0f, 0.0f });
        // Column 320. A line is halfway between 0.25 and 0.75 there, 0.5 * 64 = row 32, while a
        // bar stays at the bucket's own 0.25, row 16.
        const int middleOfBucket2 = 2 * 128 + 64;
        drawItem (programs, drawer, target, steps, in, whole);
        EXPECT_GT (target.at (middleOfBucket2, 32)[3], 0.99f) << "line: halfway between the bucket values";
        EXPECT_LT (target.at (middleOfBucket2, 16)[3], 0.01f);
        in.barFlag = 1.0f;
        drawItem (programs, drawer, target, steps, in, whole);
        EXPECT_GT (target.at (middleOfBucket2, 16)[3], 0.99f) << "bar: the bucket's own value";
        EXPECT_LT (target.at (middleOfBucket2, 32)[3], 0.01f);
        EXPECT_GT (target.at (3 * 128 + 64, 48)[3], 0.99f) << "the next bar at its own value";
        // The split-edge items below expect line style again.
        in.barFlag = 0.0f;

        // Split edges: an inner side inside the outer rectangle fades the colour toward the darkened
        // background; a side on the outer rectangle does not. The reference is the same
        // item with the outer rectangle equal to the inner one (no split).
        const std::array<float, 4> inner { 100.0f, 0.0f, 800.0f, 64.0f };
        // The background darkened by 35%: (0.065, 0.13, 0.195).
        const Rgba darkened = mix4 (backgroundColour, { 0.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        const auto item = flatData (8, 0.5f, 0.5f, 0.0f);
        drawItem (programs, drawer, target, item, in, inner);
        // The copy outlives the next draw, which overwrites target.bytes; referenceAt() indexes it
        // as TestTarget::at() does.
        const auto referenceBytes = target.bytes;
        const auto referenceAt = [&] (int x, int y) {
            const auto* p = referenceBytes.data() + (size_t) ((y * w + x) * 4);
            return Rgba { p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f };
        };
        drawItem (programs, drawer, target, item, in, inner, [&] (const ShaderUniforms& u) {
            // Left and right of the inner rectangle now lie inside the outer one and fade. Its top
            // and bottom still coincide with the outer sides, so rows 5 and 60 should show the
            // horizontal fade alone.
            u.set (ShaderUniforms::RECT_OUTER, 0.0f, 0.0f, (float) w, (float) h);
        });
        struct EdgeCase
        {
            int x;
            float edge; ///< the fade at the pixel centre
        };
        // The fade is 4 design pixels at the smaller of the two scales (64 / 576 here): one pixel wide,
        // so a side's first pixel (centre half a pixel in) is faded by half.
        const EdgeCase edges[] = {
            { 100, 0.5f }, { 101, 0.0f }, { 110, 0.0f }, { 899, 0.5f }, { 898, 0.0f },
        };
        for (const auto& e : edges)
        {
            SCOPED_TRACE ("x " + std::to_string (e.x));
            // At the first column the colour moves 0.65 * 0.5 = 32.5% toward the darkened
            // background; where the fade is 0 it must equal the reference.
            for (const int y : { 5, 60 })
                expectColour (target.at (e.x, y),
                              mix4 (referenceAt (e.x, y), darkened, 0.65f * e.edge),
                              0.01f,
                              "faded toward the darkened background",
                              false);
        }
        // Without this, a reference that already resembled the darkened background would satisfy
        // the loop with no fade at all.
        EXPECT_GT (referenceAt (100, 60)[1] - target.at (100, 60)[1], 0.1f) << "the fade is visible";

        // Rotated: the bucket axis runs up, values across: a 0.5 stripe is the column at x 512.
        TestTarget square (64, 64);
        // In this 64 x 64 target the value 0.5 falls at x 32, between columns 31 and 32. It is its
        // own mirror image, so both programs must draw the same column.
        auto squareIn = inputsFor (64, 64, { 0.0f, 0.0f, 64.0f, 64.0f });
        const std::array<float, 4> wholeSquare { 0.0f, 0.0f, 64.0f, 64.0f };
        for (const bool unmirrored : { true, false })
        {
            SCOPED_TRACE (unmirrored ? "rotated" : "rotated, mirrored");
            drawItem (programs,
                      drawer,
                      square,
                      flatData (8, 0.5f, 0.5f, 0.0f),
                      squareIn,
                      wholeSquare,
                      {},
                      LoudnessShaderPrograms::getRasterSlot (true, unmirrored));
            EXPECT_GT (square.at (32, 40)[3], 0.99f) << "on the column";
            EXPECT_GT (square.at (31, 10)[3], 0.99f);
            EXPECT_LT (square.at (10, 40)[3], 0.01f) << "far from it";
            EXPECT_LT (square.at (54, 10)[3], 0.01f);
        }
        glViewport (0, 0, w, h); // the square target took the viewport

        // Mirrored: the meter texture (bright at one end, dark at the other) is read the other way
        // round across the values, so the fill's colour at a row is the unmirrored fill's at the
        // mirrored row, and differs from it at the same row.
        std::array<juce::uint8, 8> halves { 255, 255, 255, 255, 0, 0, 0, 255 };
        // One column of two texels: white in the lower half, black in the upper, with no blending
        // between them. It is bound to unit 2 alone; unit 1 keeps the flat texture.
        const GLuint meter = textureOf (halves.data(), 1, 2, GL_NEAREST);
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, meter);
        in.shaderParam2 = 1.0f;
        // A fill from 0 to 1 covers the full height, so both probed rows lie in it.
        const auto fill = flatData (64, 0.0f, 1.0f, 0.0f);
        drawItem (programs,
                  drawer,
                  target,
                  fill,
                  in,
                  whole,
                  {},
                  LoudnessShaderPrograms::getRasterSlot (false, true));
        // Rows 12 and 51 are each other's mirror image in 64 rows, since 12 + 51 = 63.
        const auto plainLow = target.at (500, 12), plainHigh = target.at (500, 51);
        drawItem (programs,
                  drawer,
                  target,
                  fill,
                  in,
                  whole,
                  {},
                  LoudnessShaderPrograms::getRasterSlot (false, false));
        const auto mirroredLow = target.at (500, 12), mirroredHigh = target.at (500, 51);
        expectColour (mirroredLow, plainHigh, 0.03f, "mirrored low = plain high", false);
        expectColour (mirroredHigh, plainLow, 0.03f, "mirrored high = plain low", false);
        // Guards the two comparisons above: with a meter that had no effect on the fill, they
        // would hold even if the mirrored program did not mirror.
        EXPECT_GT (std::abs (plainLow[1] - mirroredLow[1]), 0.08f)
            << "the texture's halves make a difference";
        glDeleteTextures (1, &meter);
        glDeleteTextures (1, &flatMeter);
    });
}
} // namespace MARIVANE_UNITY_ID
