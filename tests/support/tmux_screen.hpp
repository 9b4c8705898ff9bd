// Test support: a program run in a real terminal, tmux, as a user runs it: a tmux server of
// its own with one window (escape-time 0, so Esc arrives at once). Keys go in with
// send-keys; the screen comes out with capture-pane (-p -e -N) and is decoded into cells of
// a character and the VGA colours it was drawn in, or handed over as it came to be fed to
// another terminal (libvterm) for exact colours.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"

namespace testsupport {

struct ScreenCell {
    std::string character;  // UTF-8
    int foreground = 7;     // VGA colour 0-15, the nearest to what the terminal shows
    int background = 0;
    // The VGA attribute byte with bright backgrounds: background in bits 4-7.
    int attribute() const { return background << 4 | foreground; }
};

class ScreenCapture {
public:
    ScreenCapture() = default;
    explicit ScreenCapture(const std::string& capturePaneOutput);

    const ScreenCell& cell(int column, int row) const;
    // A row's characters; trailing blanks removed.
    std::string rowText(int row) const;
    // The characters of `length` cells from (column, row).
    std::string textAt(int column, int row, int length) const;
    // The row that holds the text, -1 when none does.
    int rowOf(const std::string& text) const;
    // The column of the text in the row, -1 when it is not there.
    int columnOf(int row, const std::string& text) const;
    // TRUE when every cell of the text at (column, row) has the attribute.
    bool hasAttribute(int column, int row, int length, int attribute) const;
    int rows() const { return static_cast<int>(cells_.size()); }
    std::string text() const;

private:
    std::vector<std::vector<ScreenCell>> cells_;
};

class TmuxScreen {
public:
    // Starts `command` (a shell command line) in `directory` in a new tmux server of its own,
    // in a window of the given size, with escape-time 0, TERM=tmux-256color and
    // COLORTERM=truecolor. The window stays when the program ends, for its exit status.
    // Throws when tmux cannot make the window.
    TmuxScreen(const std::filesystem::path& directory, const std::string& command, int columns = 80,
               int rows = 25);
    ~TmuxScreen();
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    // Keys by tmux's names ("Enter", "Escape", "Down", "Space", "C-a", "F1", or literal
    // text), each sent on its own, in order.
    void sendKeys(const std::vector<std::string>& keys);

    ScreenCapture capture() const;
    // The pane as capture-pane prints it: the cells' text with their attributes as escape
    // sequences, one line per row (see captureAsTerminalInput).
    std::string rawCapture() const;
    // The pane's text, one line per row, trailing blanks removed.
    std::string text() const { return capture().text(); }

    // Captures until `done` holds for the screen; the last capture is kept either way.
    bool await(const std::function<bool(const ScreenCapture&)>& done,
               std::chrono::milliseconds deadline = kWaitLimit);
    bool awaitText(const std::string& text, std::chrono::milliseconds deadline = kWaitLimit);
    const ScreenCapture& last() const { return last_; }
    // For a failure's message: the last capture, and whether the program in the window still
    // runs or how it ended (a program that ended at once may leave a blank screen).
    std::string report() const;

    // TRUE once the program in the window has ended; its exit status then.
    bool ended() const;
    int exitStatus() const;
    bool awaitEnd(std::chrono::milliseconds deadline = kWaitLimit) const;

    // What the terminal in the window is doing now.
    bool alternateScreen() const;
    int cursorColumn() const;
    int cursorRow() const;
    bool cursorShown() const;
    // The pane's terminal device, e.g. to read its settings.
    std::string paneTty() const;

    // Gives the window a new size (the program gets SIGWINCH).
    void resize(int columns, int rows);

private:
    ProcessResult run(const std::vector<std::string>& arguments) const;
    std::string tmux(const std::vector<std::string>& arguments) const;
    std::string format(const std::string& variable) const;

    std::string socket_;
    ScreenCapture last_;
};

// A raw capture made into what a terminal would have been sent to draw it: the rows joined
// with carriage return and line feed.
std::string captureAsTerminalInput(const std::string& capture);

}  // namespace testsupport
