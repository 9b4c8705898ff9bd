// Terminfo, raw input and the way back for the terminal front end.
#include "machine/terminal/terminal_control.hpp"

#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/core/screen_state.hpp"
#include "machine/devices/video/cp437.hpp"
#include "machine/devices/video/vga_text.hpp"

namespace pc::terminal::control {

namespace {

// A terminfo string, or `fallback` (xterm's) when the entry has none.
std::string stringCapability(const char* name, const char* fallback) {
    const char* value = ::tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return fallback;
    return value;
}

bool flagCapability(const char* name) { return ::tigetflag(name) > 0; }

ColourDepth colourDepth(bool terminfoLoaded) {
    const char* colourTerm = std::getenv("COLORTERM");
    if (colourTerm != nullptr && (std::strstr(colourTerm, "truecolor") || std::strstr(colourTerm, "24bit"))) {
        return ColourDepth::truecolor;
    }
    if (!terminfoLoaded) return ColourDepth::ansi16;
    if (flagCapability("RGB") || flagCapability("Tc")) return ColourDepth::truecolor;
    return ::tigetnum("colors") >= 256 ? ColourDepth::palette256 : ColourDepth::ansi16;
}

Capabilities load() {
    int error = 0;
    const bool loaded = ::setupterm(nullptr, kOutput, &error) == 0;
    Capabilities capabilities;
    const auto get = [loaded](const char* name, const char* fallback) {
        return loaded ? stringCapability(name, fallback) : std::string(fallback);
    };
    capabilities.strings.clearScreen = get("clear", "\x1b[H\x1b[2J");
    capabilities.strings.cursorAddress = get("cup", "\x1b[%i%p1%d;%p2%dH");
    capabilities.strings.hideCursor = get("civis", "\x1b[?25l");
    capabilities.strings.showCursor = get("cnorm", "\x1b[?25h");
    capabilities.enterAlternateScreen = get("smcup", "\x1b[?1049h");
    capabilities.leaveAlternateScreen = get("rmcup", "\x1b[?1049l");
    capabilities.depth = colourDepth(loaded);
    return capabilities;
}

// The way back, built in advance for signal handlers.
char g_restore[256];
std::atomic<std::size_t> g_restoreLength{0};

// The last screen's text: 25 rows of up to 80 glyphs of 3 bytes, and line ends.
char g_screenText[video::kRows * (video::kColumns * 3 + 2)];

bool blankCharacter(std::uint8_t character) {
    return character == 0x20 || character == 0x00 || character == 0xFF;
}

std::size_t lastScreenText() {
    const video::Cell* page = video::textPage();
    std::size_t length = 0;
    std::size_t lengthAtLastText = 0;
    for (int row = 0; row < video::kRows; ++row) {
        int end = video::kColumns;
        while (end > 0 && blankCharacter(page[row * video::kColumns + end - 1].character)) --end;
        for (int column = 0; column < end; ++column) {
            length += cp437::toUtf8(page[row * video::kColumns + column].character, g_screenText + length);
        }
        if (end > 0) lengthAtLastText = length + 1;
        g_screenText[length++] = '\n';
    }
    return lengthAtLastText;
}

// The session's console lines from before screen mode, which the last screen replaces (it
// holds them as far as a DOS screen would): the cursor goes back to the first of them and
// everything below goes. With async-signal-safe calls only.
void eraseLinesBefore() {
    const unsigned counted = screen::state().linesBefore.exchange(0);
    if (counted == 0) return;
    char sequence[16] = "\r";
    std::size_t length = 1;
    if (const unsigned up = counted - 1; up > 0) {
        // CSI up A, written out by hand: no snprintf in a signal handler.
        sequence[length++] = '\x1b';
        sequence[length++] = '[';
        if (up >= 100) sequence[length++] = static_cast<char>('0' + up / 100);
        if (up >= 10) sequence[length++] = static_cast<char>('0' + up / 10 % 10);
        sequence[length++] = static_cast<char>('0' + up % 10);
        sequence[length++] = 'A';
    }
    sequence[length++] = '\x1b';
    sequence[length++] = '[';
    sequence[length++] = 'J';
    writeAll(sequence, length);
}

}  // namespace

const Capabilities& capabilities() {
    static const Capabilities loaded = load();
    return loaded;
}

void enterRawMode(bool saveSettings) {
    termios settings{};
    if (::tcgetattr(kOutput, &settings) != 0) return;
    if (saveSettings) screen::state().saved = settings;
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(kOutput, TCSANOW, &settings);
}

void prepareRestore() {
    const Capabilities& terminal = capabilities();
    std::string sequence;
    if (screen::state().kittyPushed.load()) sequence += kPopKittyFlags;
    sequence += kResetModifyOtherKeys;
    sequence += kBracketedPasteOff;
    sequence += "\x1b[0m";
    sequence += terminal.strings.showCursor;
    sequence += terminal.leaveAlternateScreen;
    g_restoreLength.store(0);
    const std::size_t length = std::min(sequence.size(), sizeof g_restore);
    std::memcpy(g_restore, sequence.data(), length);
    g_restoreLength.store(length);
}

void restore(bool leaveText) {
    writeAll(g_restore, g_restoreLength.load());
    ::tcsetattr(kOutput, TCSADRAIN, &screen::state().saved);
    if (!leaveText) return;
    eraseLinesBefore();
    writeAll(g_screenText, lastScreenText());
}

void writeAll(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(kOutput, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace pc::terminal::control
