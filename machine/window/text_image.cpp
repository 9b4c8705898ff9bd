// Drawing text cells into pixels.
#include "machine/window/text_image.hpp"

#include <algorithm>

#include "machine/devices/video/palette.hpp"

namespace pc::window {

namespace {

// Turns character cells into 32-bit pixels in a buffer of fixed size. drawCell() takes the cell's
// two colours from its attribute, builds nine bits for each scan line from the glyph or the
// cursor, and writes one colour per bit. Each cell is drawn from the frame and phase alone, so
// cells may be redrawn singly and in any order.
constexpr std::uint8_t kBlinkOrBright = 0x80;  // attribute bit 7
constexpr std::uint8_t kFirstLineGraphic = 0xC0;
constexpr std::uint8_t kLastLineGraphic = 0xDF;
constexpr int kLastScanLine = kCellHeight - 1;

struct CellColours {
    std::uint32_t foreground;
    std::uint32_t background;
};

CellColours coloursOf(std::uint8_t attribute, bool blink, bool charactersShown) {
    // With attribute 9Eh the upper half is 9. Without blinking that is the background colour; with
    // blinking, bit 7 marks the character as blinking and the background is 9 & 7 = 1. A hidden
    // character is drawn in its background colour.
    int background = attribute >> 4;
    bool hidden = false;
    if (blink) {
        hidden = (attribute & kBlinkOrBright) != 0 && !charactersShown;
        background &= 7;
    }
    const std::uint32_t backgroundColour = video::kTextColours[static_cast<std::size_t>(background)];
    return {hidden ? backgroundColour : video::kTextColours[attribute & 0x0F], backgroundColour};
}

bool repeatsEighthColumn(std::uint8_t character, bool lineGraphics) {
    return lineGraphics && character >= kFirstLineGraphic && character <= kLastLineGraphic;
}

}  // namespace

CursorLines cursorLines(const video::Frame& frame) {
    int first = frame.cursorStart & 0x1F;
    int last = frame.cursorEnd & 0x1F;
    // Must come before the doubling, which would turn 6-7 into 12-15.
    if (first == 6 && last == 7) return {13, 14};
    if (first < 8 && last < 8) {
        first *= 2;
        last = last * 2 + 1;
    }
    return {first, std::min(last, kLastScanLine)};
}

TextImage::TextImage() : pixels_(static_cast<std::size_t>(kImageWidth * kImageHeight), 0) {}

void TextImage::drawCell(const VgaFont& font, const video::Frame& frame, int index, BlinkPhase phase) {
    const video::Cell cell = frame.cells[static_cast<std::size_t>(index)];
    const CellColours colours = coloursOf(cell.attribute, frame.blink, phase.charactersShown);
    const Glyph& glyph = font.glyph(cell.character);
    const bool ninthRepeats = repeatsEighthColumn(cell.character, frame.lineGraphics);
    const int column = index % video::kColumns;
    const int row = index / video::kColumns;
    const bool cursorHere =
        frame.cursorVisible && phase.cursorShown && frame.cursorColumn == column && frame.cursorRow == row;
    // The range 1 to 0 contains no line, so the loop needs no separate test for a missing cursor.
    const CursorLines cursor = cursorHere ? cursorLines(frame) : CursorLines{1, 0};
    // Index 81 is row 1, column 1, so it starts at pixel 1 * 16 * 720 + 9 = 11529.
    std::uint32_t* out = pixels_.data() + (row * kCellHeight * kImageWidth + column * kCellWidth);
    for (int line = 0; line < kCellHeight; ++line, out += kImageWidth) {
        const bool cursorLine = line >= cursor.first && line <= cursor.last;
        // The glyph's eight bits move up by one to leave bit 0 for the ninth column: FFh gives
        // 1FEh, or 1FFh when the eighth column repeats.
        const unsigned bits = cursorLine ? 0x1FFu
                                         : (glyph[static_cast<std::size_t>(line)] << 1 |
                                            (ninthRepeats ? glyph[static_cast<std::size_t>(line)] & 1 : 0));
        for (int x = 0; x < kCellWidth; ++x) {
            out[x] = (bits >> (kCellWidth - 1 - x)) & 1 ? colours.foreground : colours.background;
        }
    }
}

void TextImage::drawFrame(const VgaFont& font, const video::Frame& frame, BlinkPhase phase) {
    for (int index = 0; index < video::kCells; ++index) drawCell(font, frame, index, phase);
}

}  // namespace pc::window
