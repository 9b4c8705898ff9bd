// Turns the bytes a terminal sends for keys into key events: plain characters and control
// codes, Alt as an Esc prefix, the xterm and Linux-console sequences of the special keys
// with their modifier parameter, xterm's modifyOtherKeys form (tmux's extended keys, also
// as CSI u), and the kitty keyboard protocol with repeat and release events and lone
// modifier keys. A character outside ASCII that code page 437 has is typed as a DOS user
// types it: Alt held while its code goes in on the keypad. Also recognises the answers to the queries the front end sends (the kitty
// flags and the primary device attributes). Pure logic: the time is passed in.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "machine/terminal/key_event.hpp"

namespace pc::terminal {

struct ParsedInput {
    enum class Kind : std::uint8_t {
        key,               // `event` is a key
        kittyFlags,        // the answer to the kitty flags query; `value` holds the flags
        deviceAttributes,  // the answer to the primary device attributes query
    };
    Kind kind = Kind::key;
    KeyEvent event{};
    int value = 0;
    friend bool operator==(const ParsedInput&, const ParsedInput&) = default;
};

class KeyParser {
public:
    using Clock = std::chrono::steady_clock;
    // How long a lone Esc (or a sequence cut short) waits for the rest before it counts as
    // the Esc key: long enough for the rest of a sequence split between two reads.
    static constexpr std::chrono::milliseconds kEscapeTimeout{40};

    // Whether the kitty keyboard protocol is on: its events then carry their releases.
    void setKittyProtocol(bool active) { kitty_ = active; }

    // Parses `bytes`, appending what they complete to `out`. An incomplete sequence at the
    // end waits for the next bytes or for expire().
    void feed(std::string_view bytes, Clock::time_point now, std::vector<ParsedInput>& out);

    // Resolves what waits longer than the timeout: a lone Esc is the Esc key, "Esc [" and
    // "Esc O" are Alt+[ and Alt+O, any other cut-short sequence is dropped.
    void expire(Clock::time_point now, std::vector<ParsedInput>& out);

    // When expire() has something to resolve, if anything waits.
    bool waiting() const { return !pending_.empty(); }
    Clock::time_point deadline() const { return pendingSince_ + kEscapeTimeout; }

private:
    // Parses one unit at the start of `input`; returns the bytes used, 0 when incomplete.
    std::size_t parseOne(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseEscape(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseCsi(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseCharacter(std::string_view input, std::uint8_t modifiers, std::vector<ParsedInput>& out);
    void emit(PcKey key, std::uint8_t modifiers, KeyAction action, std::vector<ParsedInput>& out) const;

    std::string pending_;
    Clock::time_point pendingSince_{};
    bool kitty_ = false;
};

}  // namespace pc::terminal
