// The VGA font read from PSF files: both header versions, glyphs found through the Unicode
// table by code page 437 character, files merged in order, and files that are no 8x16 font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/window/psf_font.hpp"
#include "tests/support/scratch.hpp"

namespace {

using pc::window::Glyph;
using pc::window::VgaFont;

// A glyph whose every line is `value`, to tell glyphs apart.
std::string glyphBytes(std::uint8_t value) { return std::string(16, static_cast<char>(value)); }

void appendWord(std::string& out, std::uint32_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) out.push_back(static_cast<char>(value >> (8 * index)));
}

// A PSF1 font of 256 glyphs, glyph N filled with N, with a Unicode table that maps glyph
// N to `table[N]` when given.
std::string psf1(int height, bool withTable, const std::vector<std::pair<int, char16_t>>& table = {}) {
    std::string out = {0x36, 0x04, static_cast<char>(withTable ? 0x02 : 0x00), static_cast<char>(height)};
    for (int glyph = 0; glyph < 256; ++glyph)
        out += std::string(static_cast<std::size_t>(height), static_cast<char>(glyph));
    if (!withTable) return out;
    for (int glyph = 0; glyph < 256; ++glyph) {
        for (const auto& [index, codePoint] : table) {
            if (index == glyph) appendWord(out, codePoint, 2);
        }
        appendWord(out, 0xFFFF, 2);
    }
    return out;
}

// A PSF2 font of two glyphs: glyph 0 (lines 0x11) draws U+2500 and, in a sequence that
// must be ignored, U+00E9; glyph 1 (lines 0x22) draws 'A' and U+00E9.
std::string psf2() {
    std::string out = "\x72\xB5\x4A\x86";
    for (std::uint32_t field : {0u, 32u, 1u, 2u, 16u, 16u, 8u}) appendWord(out, field, 4);
    out += glyphBytes(0x11) + glyphBytes(0x22);
    out +=
        "\xE2\x94\x80\xFE"
        "e\xCC\x81\xFF";
    out += "A\xC3\xA9\xFF";
    return out;
}

std::optional<VgaFont> load(const std::string& content, std::string& error) {
    testsupport::writeFile("font.psf", content);
    const std::vector<std::string> paths = {"font.psf"};
    return VgaFont::fromFiles(paths, error);
}

Glyph filled(std::uint8_t value) {
    Glyph glyph;
    glyph.fill(value);
    return glyph;
}

TEST(VgaFont, AFontWithoutTableIsInCodePageOrder) {
    testsupport::ScratchDirectory scratch;
    std::string error;
    const auto font = load(psf1(16, false), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyph('A'), filled('A'));
    EXPECT_EQ(font->glyph(0xC4), filled(0xC4));
    // The three blank characters stay blank whatever the file draws for them
    EXPECT_EQ(font->glyph(0x00), Glyph{});
    EXPECT_EQ(font->glyph(0xFF), Glyph{});
    EXPECT_EQ(font->missingGlyphs(), 0);
}

TEST(VgaFont, GlyphsAreFoundByTheUnicodeOfTheirCharacter) {
    testsupport::ScratchDirectory scratch;
    std::string error;
    // Given a PSF1 font whose glyph 5 draws U+2500 (code page 437's C4h) and glyph 6 draws
    // U+25B6, the triangle that code page 437's 10h (U+25BA) is drawn with
    const auto font = load(psf1(16, true, {{5, u'\u2500'}, {6, u'\u25B6'}, {'A', u'A'}}), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyph(0xC4), filled(5));
    EXPECT_EQ(font->glyph(0x10), filled(6));
    EXPECT_EQ(font->glyph('A'), filled('A'));
    // A character the table does not name is a hollow box, and counted
    EXPECT_NE(font->glyph('B'), Glyph{});
    EXPECT_EQ(font->glyph('B'), font->glyph(0xB3));
    EXPECT_EQ(font->missingGlyphs(), 256 - 3 - 3);
}

TEST(VgaFont, Psf2TablesAreUtf8AndSequencesAreSkipped) {
    testsupport::ScratchDirectory scratch;
    std::string error;
    const auto font = load(psf2(), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyph(0xC4), filled(0x11));
    EXPECT_EQ(font->glyph('A'), filled(0x22));
    EXPECT_EQ(font->glyph(0x82), filled(0x22));  // U+00E9 alone is glyph 1's, not the sequence's
}

TEST(VgaFont, LaterFilesFillWhatEarlierOnesLack) {
    testsupport::ScratchDirectory scratch;
    testsupport::writeFile("first.psf", psf1(16, true, {{1, u'A'}}));
    testsupport::writeFile("second.psf", psf1(16, true, {{2, u'A'}, {3, u'B'}}));
    const std::vector<std::string> paths = {"first.psf", "second.psf"};
    std::string error;
    const auto font = VgaFont::fromFiles(paths, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyph('A'), filled(1));
    EXPECT_EQ(font->glyph('B'), filled(3));
}

// A file is read in pieces: in one of the largest size taken, glyphs at its very end are found.
TEST(VgaFont, AFileUpToTheSizeLimitIsReadWhole) {
    testsupport::ScratchDirectory scratch;
    std::string font = psf2();
    const std::string tail = font.substr(32);  // glyphs and table, placed at the file's end
    const std::string padding((1 << 20) - font.size(), '\0');
    font = font.substr(0, 8);
    appendWord(font, static_cast<std::uint32_t>(32 + padding.size()), 4);  // where the glyphs start
    font += psf2().substr(12, 20) + padding + tail;
    ASSERT_EQ(font.size(), 1u << 20);
    std::string error;
    const auto loaded = load(font, error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->glyph('A'), filled(0x22));
}

TEST(VgaFont, FilesThatAreNoVgaFontAreRefusedWithTheReason) {
    testsupport::ScratchDirectory scratch;
    const struct {
        std::string content;
        const char* reason;
    } cases[] = {
        {"just some text, long enough", "not a PSF font"},
        {psf1(14, false), "8x14, not 8x16"},
        {psf1(16, false).substr(0, 1000), "ends inside its glyphs"},
        {psf2().substr(0, 20), "ends inside its header"},
        {psf1(16, false) + std::string((1 << 20) + 1 - psf1(16, false).size(), '\0'),
         "too large for a console font"},
    };
    for (const auto& badCase : cases) {
        std::string error;
        EXPECT_FALSE(load(badCase.content, error));
        EXPECT_NE(error.find(badCase.reason), std::string::npos) << error;
    }
    std::string error;
    const std::vector<std::string> missing = {"no-such.psf.gz"};
    EXPECT_FALSE(VgaFont::fromFiles(missing, error));
    EXPECT_NE(error.find("no-such.psf.gz: cannot open"), std::string::npos) << error;
}

TEST(VgaFont, TheConsoleFontsCoverEveryCharacterOfCodePage437) {
    std::string error;
    if (VgaFont::standardFiles().empty()) GTEST_SKIP() << "no console fonts (console-setup-linux) installed";
    const auto font = VgaFont::standard(error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->missingGlyphs(), 0);
    // The full block fills all eight columns of every line; the light horizontal line
    // reaches both edges; a letter has pixels
    EXPECT_EQ(font->glyph(0xDB), filled(0xFF));
    int fullLines = 0;
    for (std::uint8_t line : font->glyph(0xC4)) fullLines += line == 0xFF;
    EXPECT_EQ(fullLines, 1);
    EXPECT_NE(font->glyph('A'), Glyph{});
    EXPECT_NE(font->glyph(0x03), font->glyph(0x04));
    // Double lines are not folded onto single ones
    EXPECT_NE(font->glyph(0xCD), font->glyph(0xC4));
    EXPECT_NE(font->glyph(0xC9), font->glyph(0xDA));
    EXPECT_NE(font->glyph(0xBA), font->glyph(0xB3));
}

}  // namespace
