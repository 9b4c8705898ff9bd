// Test support: a real terminal for a program's screen, a tmux server of its own with one
// 80x25 pane (escape-time 0, so Esc arrives at once). Keys go in with send-keys; the screen
// comes back with capture-pane, escapes and all, to be decoded cell by cell.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TmuxSession {
public:
    // Runs `command` (a shell command line) in `directory`.
    TmuxSession(const std::filesystem::path& directory, const std::string& command);
    ~TmuxSession();  // ends the server and what runs in it
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("a", "Up", "C-a", "Escape", "F1").
    void sendKeys(const std::vector<std::string>& keys);

    // The pane's cells with their attributes as escape sequences, one line per row.
    std::string capture();
    // The pane's text only.
    std::string text();
    // Waits until the pane's text holds `wanted`; false at the deadline.
    bool awaitText(const std::string& wanted, std::chrono::milliseconds deadline = std::chrono::seconds(10));

    bool alternateScreen();
    int cursorColumn();
    int cursorRow();
    bool cursorShown();
    // The pane's terminal device, e.g. to read its settings.
    std::string paneTty();

    // Gives the window a new size (the program gets SIGWINCH).
    void resize(int columns, int rows);

private:
    std::string run(const std::string& arguments);
    std::string format(const std::string& variable);

    std::string socket_;
};

// The pane's capture fed to an in-memory terminal gives the cells back: the rows joined
// with carriage return and line feed, as a terminal would have drawn them.
std::string captureAsTerminalInput(const std::string& capture);

}  // namespace testsupport
