// screen_picture OUT.png CAPTURE [CAPTURE ...]: draws text screens as the VGA shows them
// and saves them as one PNG, the screens side by side. A capture is what
// `tmux capture-pane -p -e -N` prints for an 80x25 window (characters with their colours),
// read back into cells by the same decoder the end-to-end tests use; the cells are drawn
// with the VGA font of the window front end (code page 437, 9x16 pixels per cell).
// scripts/make-pictures.sh takes the guide's pictures with it.
#include <cstdio>
#include <string>
#include <vector>

#include "machine/devices/video/cp437.hpp"
#include "machine/window/text_image.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux_screen.hpp"
#include "tools/screen_picture/png_writer.hpp"

namespace {

using pc::window::kImageHeight;
using pc::window::kImageWidth;

constexpr int kGap = 8;                 // pixels between two screens side by side
constexpr std::uint8_t kGapColour = 7;  // VGA light grey

// The first code point of a UTF-8 character (the replacement character for bad bytes).
char32_t FirstCodePoint(const std::string& text) {
    if (text.empty()) return U' ';
    const auto byte = [&text](std::size_t at) {
        return static_cast<unsigned char>(at < text.size() ? text[at] : 0);
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) return (lead & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    if ((lead & 0xF0) == 0xE0) return (lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    if ((lead & 0xF8) == 0xF0) {
        return (lead & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    }
    return U'\uFFFD';
}

// The captured cells as the text page held them: code page 437 characters and attribute
// bytes, bright backgrounds instead of blinking, no cursor.
pc::video::Frame FrameOf(const testsupport::ScreenCapture& capture) {
    pc::video::Frame frame;
    frame.blink = false;
    frame.cursorVisible = false;
    for (int row = 0; row < pc::video::kRows; row++) {
        for (int column = 0; column < pc::video::kColumns; column++) {
            const testsupport::ScreenCell& cell = capture.cell(column, row);
            const auto character = pc::cp437::fromUnicode(FirstCodePoint(cell.character));
            frame.cells[static_cast<std::size_t>(row * pc::video::kColumns + column)] = {
                character.value_or(static_cast<std::uint8_t>('?')),
                static_cast<std::uint8_t>(cell.attribute())};
        }
    }
    return frame;
}

// The sixteen colours as the renderer draws them: a blank cell on each background.
std::array<std::uint32_t, 16> RendererPalette(const pc::window::VgaFont& font) {
    pc::video::Frame frame;
    frame.blink = false;
    frame.cursorVisible = false;
    for (int colour = 0; colour < 16; colour++) {
        frame.cells[static_cast<std::size_t>(colour)] = {' ', static_cast<std::uint8_t>(colour << 4)};
    }
    pc::window::TextImage image;
    image.drawFrame(font, frame);
    std::array<std::uint32_t, 16> palette{};
    for (int colour = 0; colour < 16; colour++)
        palette[colour] = image.pixel(colour * pc::window::kCellWidth, 0);
    return palette;
}

int PaletteIndex(const std::array<std::uint32_t, 16>& palette, std::uint32_t pixel) {
    for (int index = 0; index < 16; index++) {
        if (palette[index] == pixel) return index;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: screen_picture OUT.png CAPTURE [CAPTURE ...]\n");
        return 2;
    }
    std::string error;
    const auto font = pc::window::VgaFont::standard(error);
    if (!font) {
        std::fprintf(stderr, "screen_picture: %s\n", error.c_str());
        return 1;
    }
    const std::array<std::uint32_t, 16> palette = RendererPalette(*font);
    const int screens = argc - 2;
    const int width = kImageWidth * screens + kGap * (screens - 1);
    // Light grey between the screens, as a monitor's frame would be.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * kImageHeight, kGapColour);
    for (int screen = 0; screen < screens; screen++) {
        const std::string capture = testsupport::readFile(argv[2 + screen]);
        if (capture.empty()) {
            std::fprintf(stderr, "screen_picture: cannot read %s\n", argv[2 + screen]);
            return 1;
        }
        pc::window::TextImage image;
        image.drawFrame(*font, FrameOf(testsupport::ScreenCapture(capture)));
        for (int y = 0; y < kImageHeight; y++) {
            for (int x = 0; x < kImageWidth; x++) {
                pixels[static_cast<std::size_t>(y) * width + screen * (kImageWidth + kGap) + x] =
                    static_cast<std::uint8_t>(PaletteIndex(palette, image.pixel(x, y)));
            }
        }
    }
    const screenpicture::IndexedImage picture{width, kImageHeight, pixels, palette};
    if (!screenpicture::WritePng(argv[1], picture, error)) {
        std::fprintf(stderr, "screen_picture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
