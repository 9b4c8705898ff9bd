// A small screen program that the screen tests run, in a test or in a real terminal under
// tmux: it draws boxes straight into video memory and reads keys through the BIOS.
//   draw         draws a box and prints "drawn" (a child on its parent's screen)
//   interactive  draws a frame with blinking off, shows each key's word and the last scan
//                codes its own INT 09h handler saw, until Esc; 'f' ends as a failure stop
//                (exit code 3), 'c' runs itself as a child that waits for keys, then shows
//                how the child ended, 'o' overflows its stack
//   child        draws "child running" and shows keys until Esc
#include <cstdio>
#include <cstring>

#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr std::uint16_t kTextSegment = 0xB800;
constexpr int kColumns = 80;

void putCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    const auto offset = static_cast<std::uint16_t>((row * kColumns + column) * 2);
    pc::pokeb(kTextSegment, offset, character);
    pc::pokeb(kTextSegment, static_cast<std::uint16_t>(offset + 1), attribute);
}

void putText(int column, int row, const char* text, std::uint8_t attribute) {
    for (; *text != '\0'; ++text) putCell(column++, row, static_cast<std::uint8_t>(*text), attribute);
}

void fill(int left, int top, int right, int bottom, std::uint8_t character, std::uint8_t attribute) {
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) putCell(column, row, character, attribute);
    }
}

void drawBox(int left, int top, int right, int bottom, std::uint8_t attribute) {
    for (int column = left; column <= right; ++column) {
        putCell(column, top, 0xC4, attribute);
        putCell(column, bottom, 0xC4, attribute);
    }
    for (int row = top; row <= bottom; ++row) {
        putCell(left, row, 0xB3, attribute);
        putCell(right, row, 0xB3, attribute);
    }
    putCell(left, top, 0xDA, attribute);
    putCell(right, top, 0xBF, attribute);
    putCell(left, bottom, 0xC0, attribute);
    putCell(right, bottom, 0xD9, attribute);
}

void setCursor(int column, int row) {
    pc::Registers registers;
    registers.ah() = 0x02;
    registers.dh() = static_cast<std::uint8_t>(row);
    registers.dl() = static_cast<std::uint8_t>(column);
    pc::int86(0x10, registers);
}

void disableBlink() {
    pc::inp(0x3DA);
    pc::outp(0x3C0, 0x30);
    const std::uint8_t mode = pc::inp(0x3C1);
    pc::outp(0x3C0, static_cast<std::uint8_t>((mode | 0x04) & ~0x08));
}

// The scan codes the program's INT 09h handler saw, the last few of them.
constexpr int kScanHistory = 12;
volatile std::uint8_t g_scanCodes[kScanHistory];
volatile int g_scanCount = 0;
pc::FarPtr g_biosKeyboard;

void keyboardInterrupt(pc::Registers& registers) {
    g_scanCodes[g_scanCount % kScanHistory] = pc::inp(0x60);
    g_scanCount = g_scanCount + 1;
    pc::chain(g_biosKeyboard, registers);
}

void showScanCodes() {
    static int shown = 0;
    if (shown == g_scanCount) return;
    shown = g_scanCount;
    char line[8 + kScanHistory * 3] = "scan";
    int length = 4;
    const int first = shown > kScanHistory ? shown - kScanHistory : 0;
    for (int index = first; index < shown; ++index) {
        length +=
            std::snprintf(line + length, sizeof line - length, " %02X", g_scanCodes[index % kScanHistory]);
    }
    fill(12, 10, 48, 10, ' ', 0x1E);
    putText(12, 10, line, 0x1E);
}

std::uint16_t readKey() {
    // Poll as the form engine does: DOS input status, then the BIOS read.
    while (!dos::kbhit()) {
        if (g_biosKeyboard.segment != 0) showScanCodes();
    }
    pc::Registers registers;
    registers.ah() = 0x00;
    pc::int86(0x16, registers);
    return registers.ax;
}

void showKey(int row, std::uint16_t word) {
    char line[32];
    std::snprintf(line, sizeof line, "key %04X", word);
    putText(12, row, line, 0x1F);
    setCursor(12 + static_cast<int>(std::strlen(line)), row);
}

// The keyboard hook is given back while the child runs: the child's keys reach its own
// keyboard controller, which a handler of this program could not read.
int runChild(const char* self) {
    const pc::FarPtr hook = pc::getvect(0x09);
    pc::setvect(0x09, g_biosKeyboard);
    struct Rehook {
        pc::FarPtr hook;
        ~Rehook() { pc::setvect(0x09, hook); }
    } rehook{hook};
    char name[64];
    std::snprintf(name, sizeof name, "%s", self);
    char mode[] = "child";
    char* argv[] = {name, mode, nullptr};
    return dos::spawnvp(dos::P_WAIT, self, argv);
}

// Recurses until the stack runs out (the crash path must still give the terminal back).
int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the recursion only ends with the stack
    return overflowStack(depth + 1) + frame[0];
}

int interactive(const char* self) {
    g_biosKeyboard = pc::getvect(0x09);
    pc::setvect(0x09, keyboardInterrupt);
    disableBlink();
    fill(0, 0, 79, 0, ' ', 0x79);
    putText(13, 0, "Screen test", 0x71);
    fill(0, 1, 79, 23, 0xB1, 0x08);
    fill(0, 24, 79, 24, ' ', 0x79);
    fill(11, 6, 49, 10, ' ', 0x1E);
    drawBox(10, 5, 50, 11, 0x1E);
    putText(12, 7, "Bright \x01 background", 0xE0);
    putText(12, 8, "ready", 0x1F);
    setCursor(12, 8);
    for (;;) {
        const std::uint16_t word = readKey();
        if ((word & 0xFF) == 0x1B) return 0;
        if ((word & 0xFF) == 'f') {
            dos::fputs("Failure: pressed f\n", dos::err());
            dos::quick_exit(3);
        }
        if ((word & 0xFF) == 'o') return overflowStack(0);
        if ((word & 0xFF) == 'c') {
            char line[32];
            std::snprintf(line, sizeof line, "child ended %d", runChild(self));
            putText(12, 9, line, 0x1F);
            continue;
        }
        showKey(8, word);
    }
}

int child() {
    fill(11, 14, 49, 16, ' ', 0x2F);
    putText(12, 15, "child running", 0x2F);
    setCursor(12, 15);
    for (;;) {
        const std::uint16_t word = readKey();
        if ((word & 0xFF) == 0x1B) return 7;
        showKey(16, word);
    }
}

int screenMain(int argc, char** argv) {
    if (argc < 2) return 100;
    if (std::strcmp(argv[1], "draw") == 0) {
        drawBox(2, 1, 20, 5, 0x1E);
        dos::printf("drawn\n");
        return 0;
    }
    if (std::strcmp(argv[1], "interactive") == 0) return interactive(argv[0]);
    if (std::strcmp(argv[1], "child") == 0) return child();
    return 100;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, screenMain); }
