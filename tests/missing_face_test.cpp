// On a machine with the board's own face and no other (the test's fontconfig file names
// Open Sans alone), a text of another script shows replacement characters, and the
// program says once a script which package would draw it, or that none in Debian would.
#include "glyphs/font_warning_filter.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "marquee_probe.h"
#include "standard_error.h"

#include <QString>

namespace glimm {
namespace {

using namespace glimm::testing;

class MissingFace : public EmptyRun {
protected:
    // As a marquee does before it renders: Qt's warnings of faces without shaping tables
    // for a script stay off standard error.
    void SetUp() override
    {
        EmptyRun::SetUp();
        prepareRendering();
    }
};

TEST_F(MissingFace, IsSaidOnceAScriptWithThePackageThatDrawsIt)
{
    const QByteArray said = standardErrorOf([] {
        GlyphRenderer renderer(64);
        // Devanagari in two clusters and twice; Han, Hangul; an emoji; a code point no face
        // could have, which is owed no line; Kawi, which no face in Debian draws.
        for (const QString& text :
             {u"\u0915\u093F \u0916"_qs, u"\u0915"_qs, u"\u4E2D\u6587"_qs, u"\uD55C"_qs,
              u"\U0001F600"_qs, u"\uE000"_qs, u"\U00011F04"_qs}) {
            for (const GlyphKey& key : GlyphKeysOf(text, false)) {
                (void)renderer.glyph(key);
            }
        }
    });
    EXPECT_EQ(said.toStdString(),
              "glimm: no installed face draws Devanagari text, shown as replacement characters; "
              "install fonts-noto-core\n"
              "glimm: no installed face draws Han text, shown as replacement characters; "
              "install fonts-noto-cjk\n"
              "glimm: no installed face draws Hangul text, shown as replacement characters; "
              "install fonts-noto-cjk\n"
              "glimm: no installed face draws emoji text, shown as replacement characters; "
              "install fonts-noto-color-emoji\n"
              "glimm: no installed face has U+11F04 (Kawi); it shows as the replacement "
              "character\n");
}

TEST_F(MissingFace, ShowsTheReplacementCharacter)
{
    GlyphRenderer renderer(64);
    const TFontData replacement = renderer.glyph(char16_t{0xFFFD});
    EXPECT_EQ(renderer.glyph(GlyphKeysOf(u"\u4E2D"_qs, false).front()).piece(0), replacement);
    EXPECT_EQ(renderer.glyph(GlyphKeysOf(u"\u0915\u093F"_qs, false).front()).piece(0), replacement);
}

} // namespace
} // namespace glimm
