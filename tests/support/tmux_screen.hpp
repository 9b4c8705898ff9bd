// Test support: a program run in a real terminal, tmux, as a user runs it. Keys go in with
// send-keys; the screen comes out with capture-pane (-p -e -N) and is decoded into cells of
// a character and the VGA colours it was drawn in.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    // Starts `command` in `directory` in a new tmux server of its own, in a window of the
    // given size, with escape-time 0.
    TmuxScreen(const std::filesystem::path& directory, const std::string& command, int columns = 80, int rows = 25);
    ~TmuxScreen();
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    // Keys by tmux's names ("Enter", "Escape", "Down", "Space", or literal characters).
    void sendKeys(const std::vector<std::string>& keys);

    ScreenCapture capture() const;

    // Captures until `done` holds for the screen; the last capture is kept either way.
    bool await(const std::function<bool(const ScreenCapture&)>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
    bool awaitText(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    const ScreenCapture& last() const { return last_; }

    // TRUE once the program in the window has ended; its exit status then.
    bool ended() const;
    int exitStatus() const;
    bool awaitEnd(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    std::string tmux(const std::vector<std::string>& arguments) const;

    std::string socket_;
    ScreenCapture last_;
};

}  // namespace testsupport
