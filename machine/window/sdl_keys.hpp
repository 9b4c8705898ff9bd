// The window's keys: SDL reports every physical key by its USB scan code as it goes down,
// repeats and comes up; this turns them into the scan code set 1 bytes a PC/AT keyboard
// sends (E0 for the grey keys, the Pause key's E1 sequence, Ctrl+Pause as Break, lone
// modifier keys, the system's key repeat as repeated makes). Keys still down when the
// window loses the focus are broken then, so no key sticks. Pure logic over SDL's codes.
#pragma once

#include <SDL_events.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/terminal/key_event.hpp"
#include "machine/terminal/scan_codes.hpp"

namespace pc::window {

// The PC key at SDL's scan code, if the PC keyboard has it.
std::optional<terminal::PcKey> pcKeyOf(SDL_Scancode code);

class WindowKeys {
public:
    enum class Outcome : std::uint8_t {
        keys,       // the bytes (if any) were appended
        hostChord,  // Ctrl+\: the user leaves the whole session
    };

    // What an event of the window means for the front end.
    enum class Action : std::uint8_t {
        none,    // nothing, or key bytes appended to `out`
        redraw,  // the window was exposed or resized: present everything again
        leave,   // the window was closed, or the host chord pressed: end the session
    };
    Action onEvent(const SDL_Event& event, std::vector<std::uint8_t>& out);

    // A key went down (`repeat`: held, repeated by the system) or came up.
    Outcome onKey(SDL_Scancode code, bool down, bool repeat, std::vector<std::uint8_t>& out);

    // Breaks every key that is down (the window lost the focus, or closes).
    void releaseAll(std::vector<std::uint8_t>& out);

private:
    bool ctrlDown() const { return leftCtrlDown_ || rightCtrlDown_; }

    terminal::ScanCodeSynthesiser synthesiser_;
    bool leftCtrlDown_ = false;
    bool rightCtrlDown_ = false;
};

}  // namespace pc::window
