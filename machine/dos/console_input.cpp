// Console input (DOS INT 21h functions 01h, 07h, 08h and 0Bh, and the runtime library's
// kbhit and getch on them): from the host's standard input, or, in screen mode, from the
// BIOS keyboard buffer through INT 16h.
#include "machine/dos/console_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "machine/bios/int10.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/core/session.hpp"
#include "machine/core/vectors.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr int kEndOfInputKey = 0x1A;  // what DOS reads at the end of redirected input
constexpr int kStandardInput = 0;

// The host-stdin path of console input: the one place that touches the host's stdin.
namespace hoststdin {

// True when a read would not block: a byte waits, or the input has ended.
bool ready() {
    pollfd request{.fd = kStandardInput, .events = POLLIN, .revents = 0};
    int result;
    do {
        result = ::poll(&request, 1, 0);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (request.revents & (POLLIN | POLLHUP)) != 0;
}

int readByte() {
    unsigned char byte = 0;
    ssize_t result;
    do {
        result = ::read(kStandardInput, &byte, 1);
    } while (result < 0 && errno == EINTR);
    return result == 1 ? byte : kEndOfInputKey;
}

}  // namespace hoststdin

enum ConsoleFunction : std::uint8_t {
    kReadWithEcho = 0x01,
    kReadRaw = 0x07,
    kRead = 0x08,
    kInputStatus = 0x0B,
};
constexpr std::uint8_t kKeyboardRead = 0x00;
constexpr std::uint8_t kKeyboardCheck = 0x01;
constexpr std::uint8_t kReady = 0xFF;

// The scan code of an extended key, which the next read returns after its 0.
std::optional<std::uint8_t> g_pendingScan;

bool keyWaiting() {
    if (g_pendingScan) return true;
    pc::Registers registers;
    registers.ah() = kKeyboardCheck;
    pc::int86(pc::vec::kKeyboardServices, registers);
    return (registers.flags & pc::Registers::kZeroFlag) == 0;
}

std::uint8_t readKey() {
    if (g_pendingScan) {
        const std::uint8_t scan = *g_pendingScan;
        g_pendingScan.reset();
        return scan;
    }
    pc::Registers registers;
    registers.ah() = kKeyboardRead;
    pc::int86(pc::vec::kKeyboardServices, registers);
    if (registers.al() == 0) g_pendingScan = registers.ah();
    return registers.al();
}

}  // namespace

void pc::console::dosConsole(Registers& registers) {
    video::noticeDrawing();
    const bool fromKeyboard = screen::active();
    switch (registers.ah()) {
        case kInputStatus:
            if (fromKeyboard) {
                registers.al() = keyWaiting() ? kReady : 0;
            } else {
                registers.al() = hoststdin::ready() ? kReady : 0;
                if (registers.al() == 0) session::idlePollingHostInput();
            }
            return;
        case kReadWithEcho:
        case kReadRaw:
        case kRead:
            registers.al() = fromKeyboard ? readKey() : static_cast<std::uint8_t>(hoststdin::readByte());
            if (registers.ah() == kReadWithEcho && fromKeyboard && registers.al() != 0) {
                bios::video::teletype(registers.al());
            }
            return;
        default: return;
    }
}

int dos::kbhit() {
    pc::Registers registers;
    registers.ah() = kInputStatus;
    pc::int86(pc::vec::kDos, registers);
    return registers.al() != 0;
}

int dos::getch() {
    pc::Registers registers;
    registers.ah() = kReadRaw;
    pc::int86(pc::vec::kDos, registers);
    return registers.al();
}
