// The key reader's logic: what the terminal's bytes mean over the life of a program, apart
// from reading them. Right after the front end sent its queries, everything up to the
// answer to the primary device attributes query (which every terminal gives) is taken as
// answers however it is split: no wait turns a piece of an answer into a key. That wait is
// bounded: a terminal that never answers costs kAnswerWait once, then runs in legacy mode.
// Later answers are recognised wherever they fall in the input, and the kitty answer turns
// the protocol on whenever it comes. Pure logic: the time is passed in, and what the
// terminal must be sent is handed back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/terminal/key_parser.hpp"

namespace pc::terminal {

class TerminalInput {
public:
    // The longest wait for the answers to the queries.
    static constexpr std::chrono::milliseconds kAnswerWait{1000};

    struct Setup {
        std::chrono::milliseconds escapeWait = KeyParser::kDefaultEscapeWait;
        bool kittyOn = false;  // the session has pushed the kitty flags already
        // The queries were sent at this time (the session's first entry); none otherwise.
        std::optional<Clock::time_point> queriesSent;
    };

    // What the bytes and the time gave: keys, and what to send to the terminal.
    struct Output {
        std::vector<KeyEvent> keys;
        bool pushKittyFlags = false;   // the terminal speaks the kitty protocol: turn it on
        bool askModifiedKeys = false;  // the terminal answered without it: ask for xterm's
    };

    explicit TerminalInput(const Setup& setup);

    void feed(std::string_view bytes, Clock::time_point now, Output& out);
    void onTime(Clock::time_point now, Output& out);

    // When onTime() has something to do, if ever.
    std::optional<Clock::time_point> deadline() const;

    // Whether the answers to the start-up queries are still awaited.
    bool awaitingAnswers() const { return answersDue_.has_value(); }

private:
    void handle(Output& out);

    KeyParser parser_;
    std::vector<ParsedInput> parsed_;
    std::optional<Clock::time_point> answersDue_;
    bool kittyOn_ = false;
    bool modifiedKeysAsked_ = false;
};

// The value of machine.conf [display] escape-wait: whole milliseconds from 0 to
// kMaxEscapeWait; nothing when the value is not one.
inline constexpr int kMaxEscapeWait = 5000;
std::optional<std::chrono::milliseconds> parseEscapeWait(std::string_view value);

}  // namespace pc::terminal
