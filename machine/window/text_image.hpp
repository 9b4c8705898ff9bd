// The text screen drawn off screen, as the VGA shows it: 80x25 cells of 9x16 pixels
// (720x400) in the sixteen VGA colours, glyphs from a VgaFont, the ninth pixel column of
// the line-drawing characters C0h-DFh repeating the eighth when line graphics are on,
// attribute bit 7 as blinking or as a bright background, and the cursor as lines of the
// cell in its foreground colour. No window and no SDL: the window front end uploads these
// pixels, and a script may save them as a picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/devices/video/text_frame.hpp"
#include "machine/window/psf_font.hpp"

namespace pc::window {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = kGlyphHeight;
inline constexpr int kImageWidth = video::kColumns * kCellWidth;  // 720
inline constexpr int kImageHeight = video::kRows * kCellHeight;   // 400

// Where the blinking things are in their cycle: blinking characters and the cursor are
// drawn while shown and left out while not.
struct BlinkPhase {
    bool charactersShown = true;
    bool cursorShown = true;
};

// The scan lines (0-15) the cursor covers; first > last when it covers none. The BIOS's
// shapes of an 8-line cell (both lines below 8) are doubled, and its underline 06h-07h is
// the VGA's 0Dh-0Eh.
struct CursorLines {
    int first;
    int last;
};
CursorLines cursorLines(const video::Frame& frame);

class TextImage {
public:
    TextImage();  // black

    // Pixels as 0x00RRGGBB, kImageWidth per row, top row first.
    std::span<const std::uint32_t> pixels() const { return pixels_; }
    std::uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y * kImageWidth + x)]; }

    // Draws one cell (index = row * 80 + column) of `frame`, with the cursor if it stands there.
    void drawCell(const VgaFont& font, const video::Frame& frame, int index, BlinkPhase phase);

    // Draws every cell of `frame`.
    void drawFrame(const VgaFont& font, const video::Frame& frame, BlinkPhase phase = {});

private:
    std::vector<std::uint32_t> pixels_;
};

}  // namespace pc::window
