// Font caches (keys, heights, faces, concurrent requests) and the icon table against the embedded
// symbolic font.

#include "framework/core/resources/PluginResources.h"
#include "framework/gui/components/GuiComponentManager.h"
#include "framework/gui/lookandfeel/PluginIconNames.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (Fonts, HeightsKeysAndFaces)
{
    PluginLookAndFeelManager manager;
    // Requested heights are adjusted, not used as they are: regular and fancy fonts come out 2
    // smaller, symbolic ones 2 larger. The uncached factory functions follow the same rule.
    EXPECT_FLOAT_EQ (manager.getRegularFont (13.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (manager.getFancyFont (13.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (manager.getSymbolicFont (13.0f).getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (GuiComponentManager::createFont (20.0f).getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (PluginLookAndFeelManager::createSymbolicFont (20.0f).getHeight(), 22.0f);

    struct KeyCase
    {
        float height;
        int key;
    };
    // The key is the height in hundredths, so 13.004 and 13.0 share key 1300 while 13.01 gets
    // 1301. A huge height is clamped to the largest int, because converting an out-of-range float
    // to int is undefined in C++.
    for (const auto& c : { KeyCase { 13.0f, 1300 },
                           KeyCase { 13.004f, 1300 },
                           KeyCase { 13.01f, 1301 },
                           KeyCase { 0.0f, 0 },
                           KeyCase { -1.5f, -150 },
                           KeyCase { 1.0e30f, std::numeric_limits<int>::max() } })
        EXPECT_EQ (PluginLookAndFeelManager::getFontKey (c.height), c.key) << c.height;

    // The first height of a key fixes the font for every height with that key.
    PluginLookAndFeelManager fresh;
    // A new manager is needed, as the first one already holds key 1300 from a request for exactly
    // 13.0. Here 13.004 comes first, so the later request for 13.0 also gets 11.004.
    const auto first = fresh.getRegularFont (13.004f);
    const auto second = fresh.getRegularFont (13.0f);
    EXPECT_FLOAT_EQ (second.getHeight(), first.getHeight());
    EXPECT_NEAR (second.getHeight(), 11.004f, 1e-5f);
    EXPECT_EQ (second.getTypefacePtr(), first.getTypefacePtr()) << "a copy of the cached font";
    EXPECT_EQ (fresh.getNumCachedFonts(), (std::array<int, 3> { 1, 0, 0 }));
    (void) fresh.getRegularFont (13.01f);
    (void) fresh.getSymbolicFont (13.0f);
    // 13.01 has a new key and adds a regular font. The symbolic request has key 1300 too, but
    // lands in a cache of its own.
    EXPECT_EQ (fresh.getNumCachedFonts(), (std::array<int, 3> { 2, 0, 1 }));

    // Faces: the regular and fancy fonts are one face, the symbolic font is the icon face.
    const auto regular = manager.getRegularFont (13.0f).getTypefacePtr();
    const auto fancy = manager.getFancyFont (13.0f).getTypefacePtr();
    const auto symbolic = manager.getSymbolicFont (13.0f).getTypefacePtr();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (symbolic, nullptr);
    // Names are compared and not pointers, since the two fonts come from separate requests and
    // what matters is that they show the same face.
    EXPECT_EQ (regular->getName(), fancy->getName());
    EXPECT_EQ (symbolic->getName(), "Material Icons");
    EXPECT_NE (regular->getName(), symbolic->getName());

    // The window-title face: one typeface for the process, any height.
    const auto title = PluginLookAndFeel::getAudiowideFont (13.0f);
    // This font keeps the requested height, without the 2 pixel adjustment of the others.
    EXPECT_FLOAT_EQ (title.getHeight(), 13.0f);
    // Pointer equality across two heights shows that the typeface is shared and not loaded again
    // for each size.
    EXPECT_EQ (PluginLookAndFeel::getAudiowideFont (20.0f).getTypefacePtr(), title.getTypefacePtr());
    EXPECT_NE (title.getTypefacePtr()->getName(), regular->getName());
}

TEST (Fonts, CachesServeSeveralThreadsAtOnce)
{
    // The message thread and the editor's OpenGL thread request fonts at the same time; without the
    // caches' lock the maps are corrupted. Several threads ask for overlapping heights.
    PluginLookAndFeelManager manager;
    constexpr int numThreads = 4, numHeights = 60;
    std::vector<std::thread> threads;
    // The threads just count mismatches; the assertion is made once, on the test's own thread,
    // after they have finished.
    std::atomic<int> wrongHeights { 0 };
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&manager, &wrongHeights, t] {
            for (int i = 0; i < numHeights; ++i)
            {
                // Heights run from 8 to 22.75 in steps of 0.25, so every one has its own key. Each
                // thread covers all 60 but starts 7 further along, which mixes first requests with
                // cache hits.
                const float height = 8.0f + 0.25f * (float) ((i + t * 7) % numHeights);
                if (std::abs (manager.getRegularFont (height).getHeight() - (height - 2.0f)) > 1e-4f)
                    ++wrongHeights;
                if (std::abs (manager.getSymbolicFont (height).getHeight() - (height + 2.0f)) > 1e-4f)
                    ++wrongHeights;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (wrongHeights.load(), 0);
    // 240 requests per font kind must leave 60 entries, one for each distinct height, whichever
    // thread asked first.
    EXPECT_EQ (manager.getNumCachedFonts(), (std::array<int, 3> { numHeights, 0, numHeights }));
}

TEST (Icons, TableLookupsAndUnknownTexts)
{
    const auto entries = PluginIconNames::getEntries();
    ASSERT_EQ (entries.size(), 35u);
    std::set<juce::String> tags;
    std::set<juce::juce_wchar> codePoints;
    for (const auto& entry : entries)
    {
        const auto text = PluginIconNames::getIconText (entry.tag);
        // Fatal, so that the character read on the next line exists.
        ASSERT_EQ (text.length(), 1) << entry.tag;
        EXPECT_EQ (text[0], entry.codePoint) << entry.tag;
        tags.insert (entry.tag);
        codePoints.insert (entry.codePoint);
    }
    EXPECT_EQ (tags.size(), 35u) << "tags are unique";
    // The pairs are <reset> with <restart> and <next> with <optimize>, which is why 35 tags give
    // 33 code points.
    EXPECT_EQ (codePoints.size(), 33u) << "two pairs share a glyph";

    struct Case
    {
        const char* text;
        juce::juce_wchar codePoint; // 0: returned unchanged
    };
    // The last six rows show that the whole text must match exactly: a missing bracket, a leading
    // space or other letter case leaves the text as it was.
    const Case cases[] = {
        { "<edit>", 0xe3c9 },
        { "<reset>", 0xf053 },
        { "<restart>", 0xf053 },
        { "<next>", 0xe5c8 },
        { "<optimize>", 0xe5c8 },
        { "<expand_less>", 0xe5cf },
        { "<expand_more>", 0xe5ce },
        { "<search>", 0xe8b6 },
        { "edit", 0 },
        { "<unknown_icon>", 0 },
        { "<edit", 0 },
        { "", 0 },
        { " <edit>", 0 },
        { "<EDIT>", 0 },
    };
    for (const auto& c : cases)
    {
        const auto text = PluginIconNames::getIconText (c.text);
        if (c.codePoint == 0)
            EXPECT_EQ (text, juce::String (c.text)) << c.text;
        else
            EXPECT_EQ (text, juce::String::charToString (c.codePoint)) << c.text;
    }
}

TEST (Icons, EveryCodePointHasAGlyphInTheEmbeddedSymbolicFont)
{
    const auto font = PluginResources::find ("zemsymbolic_ttf");
    ASSERT_TRUE (font.isValid());
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);
    FT_Face face = nullptr;
    // FreeType reads from the caller's memory and makes no copy, so the font data has to stay in
    // place until the face is released.
    ASSERT_EQ (
        FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (font.data), font.sizeBytes, 0, &face),
        0);
    EXPECT_STREQ (face->family_name, "Material Icons");
    // FreeType returns glyph index 0 when the font has no glyph for a character, so any other
    // value means the icon exists.
    for (const auto& entry : PluginIconNames::getEntries())
        EXPECT_NE (FT_Get_Char_Index (face, (FT_ULong) entry.codePoint), 0u)
            << entry.tag << " U+" << juce::String::toHexString ((int) entry.codePoint).toUpperCase();
    // A code point outside the icon range has no glyph: the check can fail.
    EXPECT_EQ (FT_Get_Char_Index (face, (FT_ULong) 0x4e00), 0u);
    // The face goes first, because releasing the library also destroys the faces that belong to
    // it.
    FT_Done_Face (face);
    FT_Done_FreeType (library);

    // The glyphs also reach JUCE's text drawing: each icon lays out as one glyph with an outline.
    PluginLookAndFeelManager manager;
    // A glyph in the font file is not enough: JUCE has to pick the same font and resolve the
    // character. An empty outline here would mean an invisible icon.
    const auto iconFont = manager.getSymbolicFont (24.0f);
    for (const auto& entry : PluginIconNames::getEntries())
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (iconFont, PluginIconNames::getIconText (entry.tag), 0.0f, 0.0f);
        ASSERT_EQ (glyphs.getNumGlyphs(), 1) << entry.tag;
        juce::Path outline;
        glyphs.createPath (outline);
        EXPECT_FALSE (outline.isEmpty()) << entry.tag;
    }
}
} // namespace MARIVANE_UNITY_ID
