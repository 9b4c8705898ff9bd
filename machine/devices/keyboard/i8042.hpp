// The 8042 keyboard controller as the PC/AT wires it (data port 60h, status and command
// port 64h, the keyboard on IRQ 1), after Intel's 8042 data sheet and IBM's AT technical
// reference: scan code bytes from the keyboard pass one at a time through the output
// buffer, each raising IRQ 1. Internal.
#pragma once

#include <cstdint>
#include <span>

namespace pc::keyboard {

inline constexpr std::uint16_t kDataPort = 0x60;
inline constexpr std::uint16_t kStatusPort = 0x64;  // read: status; write: a command
inline constexpr int kIrq = 1;

// Status register (port 64h, read).
enum Status : std::uint8_t {
    kOutputBufferFull = 0x01,  // a byte waits in port 60h
    kInputBufferFull = 0x02,   // the controller has not yet taken a written byte
    kSystemFlag = 0x04,        // set once the self-test passed
    kCommandLast = 0x08,       // the last write went to port 64h
    kKeyboardEnabled = 0x10,   // the keyboard is not inhibited
};

// Commands (port 64h, write).
enum Command : std::uint8_t {
    kDisableKeyboard = 0xAD,  // bytes from the keyboard wait until enabled
    kEnableKeyboard = 0xAE,
};

// Attaches the ports and the end-of-interrupt hook (boot, main thread).
void install();

// The keyboard sends `bytes` (scan codes): they queue in the keyboard and pass through the
// output buffer one by one. One producer at a time: the terminal's key reader, or the test
// API in the main line. False when the keyboard's queue is full (the rest is dropped).
bool send(std::span<const std::uint8_t> bytes);

// Drops what the keyboard still holds and the byte in the output buffer (a hand-over).
void reset();

}  // namespace pc::keyboard
