// Code page 437, the character set of the VGA's text-mode font, mapped to Unicode: what
// each of the 256 glyphs looks like, so a terminal shows box drawing, shades and the
// control-range pictures as the PC draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pc::cp437 {

// The Unicode code point drawn for a character code. 0x00 and 0xFF draw blank cells.
char32_t toUnicode(std::uint8_t character);

// The UTF-8 bytes of the glyph, written to `out` (room for 4 bytes); returns how many.
std::size_t toUtf8(std::uint8_t character, char* out);

// The character code of a code point the font can draw, if any (text typed on the host).
std::optional<std::uint8_t> fromUnicode(char32_t codePoint);

}  // namespace pc::cp437
