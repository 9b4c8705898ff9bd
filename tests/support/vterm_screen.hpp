// Test support: a terminal decoded in memory by libvterm, so that what the renderer sends,
// or what tmux captures of a real program's screen, is read back cell by cell.
// Header-only: only the test programs that use it link libvterm.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// Bytes go in through feed, libvterm updates its screen, and the other methods read that screen as
// it stands after the last feed.
class VtermScreen {
public:
    struct Cell {
        char32_t character = 0;
        std::uint32_t foreground = 0;  // 0xRRGGBB
        std::uint32_t background = 0;
        // Stays -1 when the colour came as RGB; foreground and background are filled either way.
        int foregroundIndex = -1;  // the palette index when the colour was given as one
        int backgroundIndex = -1;
        bool blink = false;
    };

    VtermScreen(int rows, int columns) : terminal_(vterm_new(rows, columns)) {
        // Set before any input, since without it libvterm would take each byte of a multi-byte
        // character as a character of its own.
        vterm_set_utf8(terminal_, 1);
        screen_ = vterm_obtain_screen(terminal_);
        // A lambda without captures converts to the C function pointer libvterm wants, so the
        // object comes back through user.
        callbacks_.settermprop = [](VTermProp property, VTermValue* value, void* user) {
            if (property == VTERM_PROP_CURSORVISIBLE)
                static_cast<VtermScreen*>(user)->cursorVisible_ = value->boolean;
            return 1;
        };
        // libvterm keeps both pointers, so the object must stay at its address for the terminal's
        // life; this is why copying is deleted. The reset comes after, as the screen needs one
        // before use.
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    // Frees the screen too, which belongs to the terminal.
    ~VtermScreen() { vterm_free(terminal_); }
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(terminal_, bytes.data(), bytes.size()); }

    Cell cell(int row, int column) const {
        VTermScreenCell raw{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
        Cell cell;
        // A cell never written holds 0 and reads as a blank; of a character with combining marks
        // only the first code point is kept.
        cell.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
        cell.blink = raw.attrs.blink;
        cell.foregroundIndex = VTERM_COLOR_IS_INDEXED(&raw.fg) ? raw.fg.indexed.idx : -1;
        cell.backgroundIndex = VTERM_COLOR_IS_INDEXED(&raw.bg) ? raw.bg.indexed.idx : -1;
        cell.foreground = rgb(raw.fg);
        cell.background = rgb(raw.bg);
        return cell;
    }

    // A row's characters in UTF-8, trailing blanks removed.
    std::string rowText(int row, int columns = 80) const {
        std::string text;
        for (int column = 0; column < columns; ++column) appendUtf8(text, cell(row, column).character);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
        // goes.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    VTermPos cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
        return position;
    }
    bool cursorVisible() const { return cursorVisible_; }

    static void appendUtf8(std::string& out, char32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            // Codes from 0x800 to 0xFFFF take three bytes: 0x2592 becomes E2 96 92.
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

private:
    // Takes a copy because the conversion overwrites the colour in place.
    std::uint32_t rgb(VTermColor colour) const {
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return std::uint32_t{colour.rgb.red} << 16 | std::uint32_t{colour.rgb.green} << 8 | colour.rgb.blue;
    }

    VTerm* terminal_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    bool cursorVisible_ = true;
};

}  // namespace testsupport
