// Turns key events into the scan code set 1 bytes a PC keyboard sends: make and break
// codes, the E0 prefix of grey keys, the Pause key's sequence, and the modifier keys made
// before and broken after a key whose event says they were held but that were not pressed
// on their own (Ctrl-A from a terminal gives 1D 1E 9E 9D). A terminal that reports no
// releases gets them after a short hold; its auto-repeat extends the hold with repeated
// makes, as a held PC key repeats. Pure logic: the time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/core/clock.hpp"
#include "machine/terminal/key_event.hpp"

namespace pc::terminal {

class ScanCodeSynthesiser {
public:
    // About two timer ticks: long enough for a program that polls the key's state (or its
    // own INT 9 handler) to see it down.
    static constexpr std::chrono::milliseconds kHold{110};

    // Appends the bytes of `event` to `out`.
    void onEvent(const KeyEvent& event, Clock::time_point now, std::vector<std::uint8_t>& out);

    // Appends the break of a held key whose hold has ended by `now`.
    void onTime(Clock::time_point now, std::vector<std::uint8_t>& out);

    // When onTime() has a break to send, if a key is held.
    std::optional<Clock::time_point> deadline() const;

    // Breaks every key it made and has not broken (leaving screen mode, a hand-over).
    void releaseAll(std::vector<std::uint8_t>& out);

private:
    struct Held {
        PcKey key;
        std::uint8_t impliedModifiers;
        Clock::time_point until;
    };

    void press(PcKey key, std::uint8_t implied, std::vector<std::uint8_t>& out);
    void release(PcKey key, std::uint8_t implied, std::vector<std::uint8_t>& out);
    std::uint8_t modifiersDown() const;
    void setDown(PcKey key, bool down);

    std::optional<Held> held_;         // the key of a terminal without releases
    std::vector<PcKey> reportedDown_;  // keys whose release the terminal will report
    std::vector<std::pair<PcKey, std::uint8_t>> impliedOfReported_;
};

// The make bytes of one key (without modifiers), and its break bytes.
void appendMake(PcKey key, std::vector<std::uint8_t>& out);
void appendBreak(PcKey key, std::vector<std::uint8_t>& out);

}  // namespace pc::terminal
