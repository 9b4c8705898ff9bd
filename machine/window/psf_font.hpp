// The VGA's 8x16 text-mode font, taken from a PC Screen Font (PSF version 1 or 2, as the
// Linux console uses them, gzip-compressed or plain) read at run time. Glyphs are found
// through the font's Unicode table by the code page 437 character they draw, so any
// Debian console font that covers code page 437 serves; a font without a Unicode table is
// taken as ordered by code page 437, as VGA ROM font dumps are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pc::window {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// One glyph: a byte per pixel line, top line first; bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

class VgaFont {
public:
    // The font made of `paths` in order: each character takes its glyph from the first file
    // that has one. Fails (saying why in `error`) when a file cannot be read or is no 8x16
    // PSF font.
    static std::optional<VgaFont> fromFiles(std::span<const std::string> paths, std::string& error);

    // The VGA-style console fonts of the Linux console (Debian's console-setup-linux, kbd
    // elsewhere) found in the usual folders.
    static std::optional<VgaFont> standard(std::string& error);

    // The files standard() uses, those that exist, in order.
    static std::vector<std::string> standardFiles();

    const Glyph& glyph(std::uint8_t character) const { return glyphs_[character]; }

    // How many of the 256 characters no file draws (they show as a hollow box).
    int missingGlyphs() const { return missing_; }

private:
    std::array<Glyph, 256> glyphs_{};
    int missing_ = 0;
};

}  // namespace pc::window
