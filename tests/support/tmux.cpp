// The tmux test terminal.
#include "tests/support/tmux.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

// A shell word: single-quoted, with embedded quotes closed and reopened.
std::string quoted(const std::string& text) {
    // Nothing is special to the shell inside single quotes except the quote itself: it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char character : text) {
        if (character == '\'') out += "'\\''";
        else out += character;
    }
    return out + "'";
}

// Tells apart the sessions of one process, as the pid in the socket name tells apart those of
// different processes.
int g_sessions = 0;

}  // namespace

TmuxSession::TmuxSession(const std::filesystem::path& directory, const std::string& command)
    : socket_("screen-test-" + std::to_string(::getpid()) + "-" + std::to_string(++g_sessions)) {
    // new-session also starts the server, so the options can only be set after it.
    run("new-session -d -x 80 -y 25 -c " + quoted(directory.string()) + " " + quoted(command));
    run("set-option -g escape-time 0");
    run("set-option -g status off");
}

TmuxSession::~TmuxSession() { run("kill-server"); }

// The line goes through a shell, so callers must pass free text through quoted().
std::string TmuxSession::run(const std::string& arguments) {
    // With -f /dev/null the user's tmux configuration has no influence. Error messages are
    // dropped, so a failed command looks like one with empty output.
    const std::string line = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        std::array<char, 4096> buffer;
        std::size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
        ::pclose(pipe);
    }
    return output;
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
    std::string arguments = "send-keys";
    for (const std::string& key : keys) arguments += " " + quoted(key);
    run(arguments);
}

// -e adds the colour escapes and -N keeps the blanks at the ends of rows.
std::string TmuxSession::capture() { return run("capture-pane -p -e -N"); }

std::string TmuxSession::text() { return run("capture-pane -p"); }

bool TmuxSession::awaitText(const std::string& wanted, std::chrono::milliseconds deadline) {
    // The steady clock keeps the deadline right when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (text().find(wanted) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string TmuxSession::format(const std::string& variable) {
    // Quoting matters here, since # and braces can mean something to the shell. The line end is
    // cut off so that callers can compare the value with "1" exactly.
    std::string value = run("display-message -p " + quoted("#{" + variable + "}"));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

bool TmuxSession::alternateScreen() { return format("alternate_on") == "1"; }
// atoi turns an empty answer into 0, the same as the first column.
int TmuxSession::cursorColumn() { return std::atoi(format("cursor_x").c_str()); }
int TmuxSession::cursorRow() { return std::atoi(format("cursor_y").c_str()); }
bool TmuxSession::cursorShown() { return format("cursor_flag") == "1"; }
std::string TmuxSession::paneTty() { return format("pane_tty"); }

void TmuxSession::resize(int columns, int rows) {
    run("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string captureAsTerminalInput(const std::string& capture) {
    std::string input;
    std::size_t start = 0;
    while (start < capture.size()) {
        std::size_t end = capture.find('\n', start);
        if (end == std::string::npos) end = capture.size();
        // The line break goes before every row but the first, so "a\nb\n" becomes "a\r\nb". One
        // after the last row would scroll a full screen up by a line.
        if (start != 0) input += "\r\n";
        input += capture.substr(start, end - start);
        start = end + 1;
    }
    return input;
}

}  // namespace testsupport
