// Turns the bytes a terminal sends for keys into key events: plain characters and control
// codes, Alt as an Esc prefix, the xterm and Linux-console sequences of the special keys
// with their modifier parameter, xterm's modifyOtherKeys form (tmux's extended keys, also
// as CSI u), and the kitty keyboard protocol with repeat and release events and lone
// modifier keys. A character outside ASCII that code page 437 has is typed as a DOS user
// types it: Alt held while its code goes in on the keypad. Also recognises the answers to
// the queries the front end sends (the kitty flags and the primary device attributes).
// Pure logic: the time is passed in. It takes the bytes one at a time with a bounded state
// (one unfinished sequence of at most kMaxSequence bytes), so the keys do not depend on how
// the bytes were split between reads, only on the gaps between them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/core/clock.hpp"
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
    // How long an unfinished sequence (a lone Esc above all) waits for its next byte before
    // it is resolved: long enough for a remote link, as editors wait by default.
    static constexpr std::chrono::milliseconds kDefaultEscapeWait{100};
    // The longest sequence kept; the rest of a longer one is skipped up to its end.
    static constexpr std::size_t kMaxSequence = 64;

    void setEscapeWait(std::chrono::milliseconds wait) { escapeWait_ = wait; }
    std::chrono::milliseconds escapeWait() const { return escapeWait_; }

    // Whether the kitty keyboard protocol is on: its events then carry their releases, and
    // a lone Esc byte always begins a sequence (the Esc key is CSI 27 u), so an unfinished
    // sequence waits for its bytes however slowly they come.
    void setKittyProtocol(bool active) { kitty_ = active; }

    // Parses `bytes`, appending what they complete to `out`. An unfinished sequence at the
    // end waits for the next bytes or for expire().
    void feed(std::string_view bytes, Clock::time_point now, std::vector<ParsedInput>& out);

    // Resolves what has waited the escape wait since its last byte (never with the kitty
    // protocol): a lone Esc is the Esc key, "Esc [" and "Esc O" are Alt+[ and Alt+O,
    // "Esc Esc" is Alt+Esc, any other cut-short sequence is dropped (and the rest of a
    // cut-short answer skipped while it comes within the wait). Inside a paste what waits
    // is dropped, and the paste goes on.
    void expire(Clock::time_point now, std::vector<ParsedInput>& out);

    // Whether an unfinished sequence waits.
    bool waiting() const { return !pending_.empty() || skipping_; }
    // Whether a bracketed paste is under way (its end mark not yet seen).
    bool pasting() const { return pasting_; }
    // When expire() resolves what waits, if anything does and time can resolve it.
    std::optional<Clock::time_point> deadline() const;

private:
    void feedByte(char byte, std::vector<ParsedInput>& out);
    void feedPasted(char byte, std::vector<ParsedInput>& out);
    std::size_t parsePasted(std::string_view input, std::vector<ParsedInput>& out);
    // Parses one unit at the start of `input`; returns the bytes used, 0 when incomplete.
    // Emits only what a unit it used completes.
    std::size_t parseOne(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseEscape(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseEscapeBody(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseCsi(std::string_view input, std::vector<ParsedInput>& out);
    std::size_t parseCharacter(std::string_view input, std::uint8_t modifiers, std::vector<ParsedInput>& out);
    void emit(PcKey key, std::uint8_t modifiers, KeyAction action, std::vector<ParsedInput>& out) const;

    std::string pending_;           // the unfinished unit, at most kMaxSequence bytes
    bool skipping_ = false;         // skipping the rest of an overlong sequence
    Clock::time_point lastByte_{};  // when the unfinished unit last grew
    std::chrono::milliseconds escapeWait_ = kDefaultEscapeWait;
    bool kitty_ = false;
    bool pasting_ = false;       // inside a bracketed paste
    bool pastedReturn_ = false;  // the last pasted character was a carriage return
};

}  // namespace pc::terminal
