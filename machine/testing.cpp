// The test API over the keyboard controller, the text page and the BIOS data area.
#include "machine/testing.hpp"

#include <vector>

#include "machine/bios/int10.hpp"
#include "machine/devices/keyboard/i8042.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/dos/program_clock.hpp"
#include "machine/screen_mode.hpp"
#include "machine/terminal/key_parser.hpp"
#include "machine/terminal/scan_codes.hpp"

namespace pc::testing {

void useHeadlessScreen() { screen::forceHeadless(); }

void typeScanCodes(std::span<const std::uint8_t> bytes) {
    screen::touch();
    keyboard::send(bytes);
}

void typeScanCodes(std::initializer_list<std::uint8_t> bytes) {
    typeScanCodes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// Parser and synthesiser live for one call only, so an escape sequence split over two calls is not
// joined. Time is only passed in as values; nothing here sleeps.
void typeTerminalBytes(std::string_view bytes) {
    terminal::KeyParser parser;
    terminal::ScanCodeSynthesiser synthesiser;
    std::vector<terminal::ParsedInput> inputs;
    const Clock::time_point now = Clock::now();
    parser.feed(bytes, now, inputs);
    // A lone "\x1b" could still begin a sequence after feed(). Pretending that the escape wait has
    // passed settles it as the Esc key.
    parser.expire(now + parser.escapeWait(), inputs);
    std::vector<std::uint8_t> scanCodes;
    for (const terminal::ParsedInput& input : inputs) {
        if (input.kind != terminal::ParsedInput::Kind::key) continue;
        synthesiser.onEvent(input.event, now, scanCodes);
        // Moving the synthesiser's time on by kHold releases this key before the next one is made,
        // so "aa" becomes two separate presses.
        synthesiser.onTime(now + terminal::ScanCodeSynthesiser::kHold, scanCodes);
    }
    typeScanCodes(scanCodes);
}

// The position is used unchecked, so the caller must keep it on the page. With 80 columns, column
// 5 of row 2 is index 165.
Cell cellAt(int column, int row) {
    const video::Cell cell = video::textPage()[row * video::kColumns + column];
    return Cell{cell.character, cell.attribute};
}

std::string textAt(int column, int row, int length) {
    std::string text;
    // Cells are taken in page order, so text runs on into the next row: column 78 with length 4
    // reads two cells there. At the page's end the result is shorter than asked; a length of zero
    // or less gives an empty string.
    for (int index = row * video::kColumns + column; length > 0 && index < video::kCells; --length, ++index) {
        text.push_back(static_cast<char>(video::textPage()[index].character));
    }
    return text;
}

std::string rowText(int row) {
    std::string text = textAt(0, row, video::kColumns);
    // In a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, which erases
    // everything. Only spaces are trimmed; a trailing character 0 stays.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

Cursor cursor() {
    const bios::video::CursorPosition position = bios::video::cursor();
    return Cursor{position.column, position.row, bios::video::cursorVisible()};
}

bool blinkEnabled() { return video::blinkEnabled(); }

bool lineGraphicsEnabled() {
    return video::attributeController().registers[video::kModeControlRegister] & video::kLineGraphics;
}

bool screenModeActive() { return screen::active(); }

void advanceClock(std::chrono::milliseconds time) { program_clock::moveBy(time); }

void moveClockThroughDelays(bool on) { program_clock::setDelaysMoveTheClock(on); }

}  // namespace pc::testing
