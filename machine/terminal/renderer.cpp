// The renderer's frame differencing and colour choice.
#include "machine/terminal/renderer.hpp"

#include <term.h>

#include <algorithm>
#include <cstdio>

#include "machine/devices/video/cp437.hpp"
#include "machine/devices/video/palette.hpp"

namespace pc::terminal {

namespace {

// VGA colour order is blue, green, red; ANSI's is red, green, blue.
constexpr int kAnsiOfVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// With blink on, this bit turns into SGR 5 and drops out of the background; with blink off, it
// stays as the top bit of a background index of 0-15.
constexpr std::uint8_t kBit7 = 0x80;

// The colour of xterm's 256-colour palette entry 16-255 (the 6x6x6 cube, then greys).
std::uint32_t paletteColour(int entry) {
    if (entry >= 232) {
        // Greys step by 10 from entry 232 (8, or 0x080808) to entry 255 (238, or 0xEEEEEE).
        const std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(entry - 232);
        return grey << 16 | grey << 8 | grey;
    }
    constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int cube = entry - 16;
    // Red is the most significant base-6 digit. Entry 196 gives cube 180, so the digits are 5, 0,
    // 0 and the colour is 0xFF0000.
    return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

// The palette entry nearest to the VGA colour; entries 0-15 are skipped, as terminals
// change them.
int nearestPaletteEntry(int vga) {
    const std::uint32_t wanted = video::kTextColours[vga];
    int best = 16;
    // A negative distance means nothing has been measured yet, so the first entry is taken
    // whatever its distance. The strict comparison below keeps the lowest entry on a tie.
    long bestDistance = -1;
    for (int entry = 16; entry < 256; ++entry) {
        const std::uint32_t colour = paletteColour(entry);
        long distance = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            // Both channels become signed before the subtraction, since an unsigned difference
            // below zero would wrap round.
            const long difference =
                static_cast<long>((wanted >> shift) & 0xFF) - static_cast<long>((colour >> shift) & 0xFF);
            distance += difference * difference;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
}

// Adds only the SGR parameters, without the introducer or the final m, so that the caller can join
// foreground and background in one sequence. `vga` must already be 0-15, because it indexes the
// colour table unmasked.
void appendColour(std::string& out, int vga, bool background, ColourDepth depth) {
    char text[32];
    switch (depth) {
        case ColourDepth::truecolor: {
            const std::uint32_t colour = video::kTextColours[vga];
            std::snprintf(text, sizeof text, "%d;2;%u;%u;%u", background ? 48 : 38, colour >> 16,
                          (colour >> 8) & 0xFF, colour & 0xFF);
            break;
        }
        case ColourDepth::palette256:
            std::snprintf(text, sizeof text, "%d;5;%d", background ? 48 : 38, nearestPaletteEntry(vga));
            break;
        case ColourDepth::ansi16: {
            // The bright half has its own bases. Foreground 12 takes 90 and kAnsiOfVga[4], which
            // is 1, giving 91; background 1 takes 40 and 4, giving 44.
            const int base = vga >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
            std::snprintf(text, sizeof text, "%d", base + kAnsiOfVga[vga & 7]);
            break;
        }
    }
    out += text;
}

}  // namespace

// The mask keeps an index outside 0-15 inside the table: 16 reads entry 0.
std::uint32_t vgaColour(int index) { return video::kTextColours[index & 15]; }

std::string attributeSequence(std::uint8_t attribute, bool blink, ColourDepth depth) {
    // The leading 0 resets everything first, so a blink set by an earlier attribute cannot linger
    // and each sequence stands alone. Attribute 0x1E without blink, in 16 colours, gives ESC
    // [0;93;44m.
    std::string out = "\x1b[0;";
    int background = attribute >> 4;
    if (blink) {
        if (attribute & kBit7) out += "5;";
        // With blink on only eight backgrounds remain: 0x9F has background 9, which becomes 1, and
        // the blink parameter carries the rest.
        background &= 7;
    }
    appendColour(out, attribute & 0x0F, false, depth);
    out += ';';
    appendColour(out, background, true, depth);
    out += 'm';
    return out;
}

// Forgets everything assumed about the terminal's state. An empty last_ is what makes render()
// clear and redraw; the other resets force the colours, position and cursor visibility to be sent
// again.
void Renderer::invalidate() {
    last_.reset();
    pen_ = -1;
    cursorIndex_.reset();
    cursorShown_.reset();
}

void Renderer::moveTo(std::string& out, int row, int column) {
    // Row and column count from zero here; the cup string itself adds the one that the terminal
    // expects.
    out += ::tiparm(strings_.cursorAddress.c_str(), row, column);
    cursorIndex_ = row * video::kColumns + column;
}

void Renderer::drawCell(std::string& out, const Frame& frame, int index) {
    // An empty cursorIndex_ differs from every index, so an unknown position always leads to a
    // move.
    if (cursorIndex_ != index) moveTo(out, index / video::kColumns, index % video::kColumns);
    const video::Cell cell = frame.cells[index];
    if (pen_ != cell.attribute) {
        out += attributeSequence(cell.attribute, frame.blink, depth_);
        pen_ = cell.attribute;
    }
    // The glyph has no terminator: the length that toUtf8 returns tells append how many bytes to
    // take.
    char glyph[4];
    out.append(glyph, cp437::toUtf8(cell.character, glyph));
    // After the last column the terminal waits to wrap: where it stands is not certain.
    if ((index + 1) % video::kColumns == 0)
        cursorIndex_.reset();
    else
        cursorIndex_ = index + 1;
}

void Renderer::placeCursor(std::string& out, const Frame& frame) {
    if (frame.cursorVisible) {
        const int index = frame.cursorRow * video::kColumns + frame.cursorColumn;
        // Drawing cells leaves the cursor after the last one drawn, so a visible cursor is put
        // back here. A hidden one can stay where it is.
        if (cursorIndex_ != index) moveTo(out, frame.cursorRow, frame.cursorColumn);
    }
    if (cursorShown_ != frame.cursorVisible) {
        out += frame.cursorVisible ? strings_.showCursor : strings_.hideCursor;
        cursorShown_ = frame.cursorVisible;
    }
}

std::string Renderer::render(const Frame& frame, int terminalColumns, int terminalRows) {
    std::string out;
    if (terminalColumns < video::kColumns || terminalRows < video::kRows) {
        // The notice for this very size is already on the terminal, so repeated frames send
        // nothing.
        if (noticeShown_ && noticeColumns_ == terminalColumns && noticeRows_ == terminalRows) return out;
        invalidate();
        noticeShown_ = true;
        noticeColumns_ = terminalColumns;
        noticeRows_ = terminalRows;
        char notice[96];
        std::snprintf(notice, sizeof notice, "Make the terminal at least 80x25 (it is %dx%d).",
                      terminalColumns, terminalRows);
        out += "\x1b[0m" + strings_.clearScreen + strings_.hideCursor;
        // Stopping one column short keeps the notice off the last column, where the terminal might
        // wrap. The max() matters for a width of 0, where -1 cast to size_t would become a huge
        // length.
        out += std::string(notice).substr(0, static_cast<std::size_t>(std::max(terminalColumns - 1, 0)));
        cursorShown_ = false;
        return out;
    }
    if (noticeShown_) {
        // Clearing the flag lets a later shrink to the same size show the notice again.
        noticeShown_ = false;
        invalidate();
    }
    const bool full = !last_;
    if (full) {
        out += "\x1b[0m" + strings_.clearScreen;
        pen_ = -1;
        // Clearing the screen also homes the cursor, so cell 0 needs no move.
        cursorIndex_ = 0;
    }
    // `full` is tested first here and in the loop, because last_ holds no frame to compare with on
    // a full draw.
    const bool blinkChanged = !full && last_->blink != frame.blink;
    for (int index = 0; index < video::kCells; ++index) {
        const video::Cell cell = frame.cells[index];
        const bool changed =
            full || !(cell == last_->cells[index]) || (blinkChanged && (cell.attribute & kBit7));
        if (changed) drawCell(out, frame, index);
    }
    // This has to follow the cell loop, which moves the cursor as it draws.
    placeCursor(out, frame);
    // From here on the frame counts as shown, so the caller must send the returned bytes; dropping
    // them would leave later differences based on a screen the terminal never got.
    last_ = frame;
    return out;
}

}  // namespace pc::terminal
