// The key reader's logic: the answers' wait, then keys.
#include "machine/terminal/terminal_input.hpp"

#include <algorithm>
#include <charconv>

namespace pc::terminal {

// The wait for answers runs from the moment the queries were sent, not from construction: built
// 300 ms after sending, the object waits 700 ms more. Without queriesSent nothing is awaited and
// keys expire normally at once.
TerminalInput::TerminalInput(const Setup& setup) : kittyOn_(setup.kittyOn) {
    parser_.setEscapeWait(setup.escapeWait);
    parser_.setKittyProtocol(setup.kittyOn);
    if (setup.queriesSent) answersDue_ = *setup.queriesSent + kAnswerWait;
}

void TerminalInput::feed(std::string_view bytes, Clock::time_point now, Output& out) {
    parser_.feed(bytes, now, parsed_);
    // Handled before onTime() so that a device attributes answer in these bytes ends the wait
    // first; onTime() may then expire an unfinished sequence in the same call.
    handle(out);
    onTime(now, out);
}

void TerminalInput::onTime(Clock::time_point now, Output& out) {
    if (answersDue_ && now >= *answersDue_) answersDue_.reset();  // no answer: legacy mode
    // While the answers are awaited, an unfinished sequence may be a piece of one.
    if (!answersDue_) parser_.expire(now, parsed_);
    handle(out);
}

std::optional<Clock::time_point> TerminalInput::deadline() const {
    const std::optional<Clock::time_point> parser = parser_.deadline();
    // The later of the two, because onTime() holds back the parser's expiry while answers are
    // awaited. With the parser due at 50 ms and the answers at 1000 ms, waking at 50 would achieve
    // nothing.
    if (answersDue_) return parser ? std::max(*parser, *answersDue_) : *answersDue_;
    return parser;
}

void TerminalInput::handle(Output& out) {
    for (const ParsedInput& input : parsed_) {
        switch (input.kind) {
            case ParsedInput::Kind::kittyFlags:
                if (!kittyOn_) {
                    kittyOn_ = true;
                    parser_.setKittyProtocol(true);
                    out.pushKittyFlags = true;
                }
                break;
            case ParsedInput::Kind::deviceAttributes:
                answersDue_.reset();
                // If the kitty answer came earlier, kittyOn_ is already true and xterm's keys are
                // not asked for. The second flag keeps a repeated answer from asking again.
                if (!kittyOn_ && !modifiedKeysAsked_) {
                    modifiedKeysAsked_ = true;
                    out.askModifiedKeys = true;
                }
                break;
            case ParsedInput::Kind::key: out.keys.push_back(input.event); break;
        }
    }
    // feed() reaches this function twice, so events left here would be delivered twice.
    parsed_.clear();
}

std::optional<std::chrono::milliseconds> parseEscapeWait(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    int milliseconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
    // from_chars stops at the first character that is no digit, so "50ms" yields 50 but ends early
    // and is refused; a number too large for int sets the error.
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    if (milliseconds < 0 || milliseconds > kMaxEscapeWait) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

}  // namespace pc::terminal
