/*
 * Runs a program in a tmux server of its own and turns what tmux captures into cells of one
 * character with VGA colours. A TmuxScreen sends each request through a short-lived tmux client,
 * named by the socket that all its methods share. Captured text goes line by line through
 * DecodeLine, which hands colour sequences to ApplySgr, and the resulting ScreenCapture answers
 * questions about text and attributes. The awaiting methods capture again and again and keep the
 * latest capture, which report() shows later.
 */
#include "tests/support/tmux_screen.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"

namespace testsupport {

namespace {

// The parts are signed, so that differences between two colours can be negative.
struct Rgb {
    int red, green, blue;
};

// The VGA's sixteen text colours.
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The terminal's colour order (black, red, green, yellow, blue, magenta, cyan, white) in VGA
// numbers.
constexpr std::array<int, 8> kAnsiToVga = {0, 4, 2, 6, 1, 5, 3, 7};

// Picks the palette entry with the smallest squared distance. For {250, 250, 90}, entry 14 {255,
// 255, 85} is 25 + 25 + 25 = 75 away, nearer than all others, so the result is 14.
int NearestVga(Rgb colour) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; i++) {
        const long red = colour.red - kVgaPalette[i].red;
        const long green = colour.green - kVgaPalette[i].green;
        const long blue = colour.blue - kVgaPalette[i].blue;
        const long distance = red * red + green * green + blue * blue;
        // A negative distance means that nothing has been compared yet. On a tie the lower number
        // stays.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A colour of the 256-colour palette: the 16 system colours, a 6x6x6 cube, 24 greys.
int Vga256(int index) {
    if (index < 8) return kAnsiToVga[index];
    // The bright half repeats the order of the first eight: index 9 gives kAnsiToVga[1] + 8 = 12.
    if (index < 16) return kAnsiToVga[index - 8] + 8;
    if (index < 232) {
        static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        // Index 100 is cube position 84, with the steps 2, 2 and 0, so {135, 135, 0}; the nearest
        // VGA colour is 6.
        return NearestVga({kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]});
    }
    // The greys run from 8 to 238 in steps of 10. Index 244 gives 128, which is 42 from VGA colour
    // 7 and 43 from colour 8, so it becomes 7.
    const int grey = 8 + (index - 232) * 10;
    return NearestVga({grey, grey, grey});
}

// Applies one SGR sequence's parameters to the current colours.
void ApplySgr(const std::vector<int>& parameters, int& foreground, int& background) {
    // Parameters without a branch here, such as 1 for bold, change nothing: "1;31" gives
    // foreground 4, not 12.
    for (size_t i = 0; i < parameters.size(); i++) {
        const int p = parameters[i];
        int* target = nullptr;
        if (p == 0) {
            foreground = 7;
            background = 0;
        } else if (p >= 30 && p <= 37) {
            foreground = kAnsiToVga[p - 30];
        } else if (p >= 90 && p <= 97) {
            foreground = kAnsiToVga[p - 90] + 8;
        } else if (p >= 40 && p <= 47) {
            background = kAnsiToVga[p - 40];
        } else if (p >= 100 && p <= 107) {
            background = kAnsiToVga[p - 100] + 8;
        } else if (p == 39) {
            foreground = 7;
        } else if (p == 49) {
            background = 0;
        } else if (p == 38 || p == 48) {
            target = p == 38 ? &foreground : &background;
        }
        if (target == nullptr) continue;
        // The extended forms are 38;5;N and 38;2;R;G;B, with 48 for the background. The length
        // checks come first, so a sequence that is cut short leaves the colour as it was and never
        // reads past the end.
        if (i + 2 < parameters.size() && parameters[i + 1] == 5) {
            *target = Vga256(parameters[i + 2]);
            // Skips the values just used. Otherwise the 31 in "48;5;31" would be taken as a colour
            // parameter of its own and change the foreground.
            i += 2;
        } else if (i + 4 < parameters.size() && parameters[i + 1] == 2) {
            *target = NearestVga({parameters[i + 2], parameters[i + 3], parameters[i + 4]});
            i += 4;
        }
    }
}

// The colours come in and go out by reference, so the caller's next line starts with those this
// line ended with. Each character makes one cell, so an index into the result equals a screen
// column only while characters are one column wide.
std::vector<ScreenCell> DecodeLine(const std::string& line, int& foreground, int& background) {
    std::vector<ScreenCell> cells;
    for (size_t i = 0; i < line.size();) {
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        if (byte == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
            // A control sequence ends at its first byte from 0x40 to 0x7E. Only those ending in
            // 'm' set colours; the others are passed over and make no cells.
            size_t end = i + 2;
            while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) end++;
            if (end < line.size() && line[end] == 'm') {
                std::vector<int> parameters;
                std::stringstream stream(line.substr(i + 2, end - i - 2));
                std::string parameter;
                while (std::getline(stream, parameter, ';'))
                    parameters.push_back(parameter.empty() ? 0 : std::atoi(parameter.c_str()));
                // "ESC[m" has no parameters and means a reset, the same as "ESC[0m".
                if (parameters.empty()) parameters.push_back(0);
                ApplySgr(parameters, foreground, background);
            }
            // If the sequence never ends, `end` is the line's size, and this step ends the loop.
            i = end + 1;
            continue;
        }
        // The first byte of a UTF-8 character tells its length: U+2592 starts with 0xE2 and takes
        // three bytes, yet fills one cell.
        size_t length = 1;
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        cells.push_back(ScreenCell{line.substr(i, length), foreground, background});
        i += length;
    }
    return cells;
}

// A tmux client's limit only ends a hang. It was 10 s, and a client that a loaded host kept
// waiting longer was killed: a capture came back empty, and a new session may never have
// been made, which left the test looking at a blank screen for the whole of its wait.
constexpr std::chrono::seconds kClientLimit{60};

}  // namespace

ScreenCapture::ScreenCapture(const std::string& capturePaneOutput) {
    // The colours live outside the loop because they carry over from row to row: a row that sets
    // none continues with those of the row above.
    int foreground = 7;
    int background = 0;
    std::stringstream stream(capturePaneOutput);
    std::string line;
    while (std::getline(stream, line)) cells_.push_back(DecodeLine(line, foreground, background));
}

const ScreenCell& ScreenCapture::cell(int column, int row) const {
    // Static, because a reference to it is returned. Places outside the capture read as a light
    // grey on black blank, so callers may look past the end of a short row.
    static const ScreenCell kBlank{" ", 7, 0};
    if (row < 0 || row >= rows() || column < 0 || column >= static_cast<int>(cells_[row].size()))
        return kBlank;
    return cells_[row][column];
}

// `length` counts cells, not bytes: three cells that start with U+2592 give five bytes.
std::string ScreenCapture::textAt(int column, int row, int length) const {
    std::string text;
    for (int i = 0; i < length; i++) text += cell(column + i, row).character;
    return text;
}

std::string ScreenCapture::rowText(int row) const {
    std::string text = row < rows() ? textAt(0, row, static_cast<int>(cells_[row].size())) : "";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int ScreenCapture::rowOf(const std::string& text) const {
    // Rows are searched without their trailing blanks, so a text that ends in a space is found
    // only where something follows it.
    for (int row = 0; row < rows(); row++)
        if (rowText(row).find(text) != std::string::npos) return row;
    return -1;
}

int ScreenCapture::columnOf(int row, const std::string& text) const {
    if (row < 0 || row >= rows()) return -1;
    for (int column = 0; column < static_cast<int>(cells_[row].size()); column++) {
        std::string candidate;
        // Collects whole cells until there are at least as many bytes as in `text`. The result is
        // therefore a column and not a byte offset: in a row of U+2592 and "x", the "x" is at 1,
        // though three bytes come before it.
        for (int i = column; i < static_cast<int>(cells_[row].size()) && candidate.size() < text.size(); i++)
            candidate += cells_[row][i].character;
        if (candidate == text) return column;
    }
    return -1;
}

bool ScreenCapture::hasAttribute(int column, int row, int length, int attribute) const {
    for (int i = 0; i < length; i++)
        if (cell(column + i, row).attribute() != attribute) return false;
    return true;
}

std::string ScreenCapture::text() const {
    std::string all;
    for (int row = 0; row < rows(); row++) all += rowText(row) + "\n";
    return all;
}

TmuxScreen::TmuxScreen(const std::filesystem::path& directory, const std::string& command, int columns,
                       int rows) {
    // Together with the pid this makes each socket name unique, so screens that exist at the same
    // time have separate servers; atomic, so that threads may create them.
    static std::atomic<int> counter{0};
    socket_ = "test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // The options hold before the program starts: no status line (the window is all screen),
    // no wait after Esc, and the window kept when the program ends, for its exit status.
    const ProcessResult started = run({"-f",
                                       "/dev/null",
                                       "start-server",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "escape-time",
                                       "0",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "status",
                                       "off",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "remain-on-exit",
                                       "on",
                                       ";",
                                       "set-option",
                                       "-g",
                                       "default-terminal",
                                       "tmux-256color",
                                       ";",
                                       "new-session",
                                       "-d",
                                       "-x",
                                       std::to_string(columns),
                                       "-y",
                                       std::to_string(rows),
                                       "-c",
                                       directory.string(),
                                       "-e",
                                       "COLORTERM=truecolor",
                                       command});
    // The destructor does not run for an object whose constructor throws, so a server that did
    // start has to be ended here.
    if (started.exitCode != 0) {
        tmux({"kill-server"});
        throw std::runtime_error("tmux did not start the program's window: " + started.output);
    }
}

TmuxScreen::~TmuxScreen() { tmux({"kill-server"}); }

ProcessResult TmuxScreen::run(const std::vector<std::string>& arguments) const {
    // env looks tmux up on the PATH.
    std::vector<std::string> command = {"/usr/bin/env", "tmux", "-L", socket_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(std::filesystem::current_path(), command, {}, kClientLimit);
}

std::string TmuxScreen::tmux(const std::vector<std::string>& arguments) const {
    return run(arguments).output;
}

void TmuxScreen::sendKeys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) tmux({"send-keys", key});
}

ScreenCapture TmuxScreen::capture() const { return ScreenCapture(rawCapture()); }

std::string TmuxScreen::rawCapture() const {
    // When the program has ended, tmux scrolls its screen up one line to write the dead
    // pane's notice on the last: the capture takes that line back from the history and
    // leaves the notice out, so that it shows the screen as the program left it.
    if (ended() && std::atoi(format("history_size").c_str()) > 0) {
        // In a pane 25 rows high this is row 23. From -1, the newest line of the history, to 23
        // makes 25 rows again, without the notice on row 24.
        const int lastRow = std::atoi(format("pane_height").c_str()) - 2;
        return tmux({"capture-pane", "-p", "-e", "-N", "-S", "-1", "-E", std::to_string(lastRow)});
    }
    return tmux({"capture-pane", "-p", "-e", "-N"});
}

bool TmuxScreen::await(const std::function<bool(const ScreenCapture&)>& done,
                       std::chrono::milliseconds deadline) {
    return waitUntil(
        [&] {
            // Stored before the check, so after a timeout last_ holds the very capture that failed
            // it.
            last_ = capture();
            return done(last_);
        },
        deadline);
}

bool TmuxScreen::awaitText(const std::string& text, std::chrono::milliseconds deadline) {
    // The text must lie within one row; one that wraps onto the next is not found.
    return await([&text](const ScreenCapture& screen) { return screen.rowOf(text) != -1; }, deadline);
}

// The screen shown is the one from the last await, while the program's state is asked for now, so
// the state can be the newer of the two.
std::string TmuxScreen::report() const {
    const std::string dead = format("pane_dead");
    // Any answer other than 1 or 0 is put into the report as it came, since it may be tmux's own
    // error message.
    const std::string state = dead == "1"   ? "the program ended, exit status " + format("pane_dead_status")
                              : dead == "0" ? "the program still runs"
                                            : "tmux shows no window: " + dead;
    return last_.text() + "(" + state + ")\n";
}

// rfind from position 0 tests only the start of the answer, so the line end behind the "1" does no
// harm.
bool TmuxScreen::ended() const { return tmux({"display-message", "-p", "#{pane_dead}"}).rfind("1", 0) == 0; }

// An empty answer also becomes 0, so the value means something only once ended() is true; call
// awaitEnd() first.
int TmuxScreen::exitStatus() const {
    return std::atoi(tmux({"display-message", "-p", "#{pane_dead_status}"}).c_str());
}

// This relies on remain-on-exit, set in the constructor: without it the pane would vanish with the
// program and could not be asked.
bool TmuxScreen::awaitEnd(std::chrono::milliseconds deadline) const {
    return waitUntil([this] { return ended(); }, deadline);
}

// Asks tmux for one of its format variables: "cursor_x" is sent as #{cursor_x}. The line end is
// removed, since callers compare the value exactly.
std::string TmuxScreen::format(const std::string& variable) const {
    std::string value = tmux({"display-message", "-p", "#{" + variable + "}"});
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

bool TmuxScreen::alternateScreen() const { return format("alternate_on") == "1"; }
int TmuxScreen::cursorColumn() const { return std::atoi(format("cursor_x").c_str()); }
int TmuxScreen::cursorRow() const { return std::atoi(format("cursor_y").c_str()); }
bool TmuxScreen::cursorShown() const { return format("cursor_flag") == "1"; }
std::string TmuxScreen::paneTty() const { return format("pane_tty"); }

void TmuxScreen::resize(int columns, int rows) {
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string captureAsTerminalInput(const std::string& capture) {
    std::string input;
    std::size_t start = 0;
    while (start < capture.size()) {
        std::size_t end = capture.find('\n', start);
        if (end == std::string::npos) end = capture.size();
        // Rows are separated, not ended, by a line break, so the last row of a full screen does
        // not scroll the first one away. A row's own trailing blanks are kept.
        if (start != 0) input += "\r\n";
        input += capture.substr(start, end - start);
        start = end + 1;
    }
    return input;
}

}  // namespace testsupport
