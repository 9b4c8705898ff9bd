// KEYBOARD: the raw keyboard driver. While it is on, its INT 9 handler reads every scan code
// (set 1) from the keyboard controller, keeps a table of the keys that are down with their
// press times and held times, and queues press and release events. The main line collects
// the events with KeyboardUpdateEvents, which hands them, with held-key events and the
// characters typed into the BIOS keyboard buffer, to the current event handler. Keystrokes
// still reach the BIOS handler by default, so the BIOS buffer fills as usual.
#pragma once

#include "common/types.hpp"

// Key codes are 8-bit: 0x01-0x7F the make code of scan code set 1, a code after the prefix
// byte 0xE0 with 0x80 added, and 0xDC for the Pause key.
inline constexpr T_byte8 KEY_CODE_LEFT_CTRL = 0x1D;
inline constexpr T_byte8 KEY_CODE_RIGHT_CTRL = 0x9D;
inline constexpr T_byte8 KEY_CODE_LEFT_SHIFT = 0x2A;
inline constexpr T_byte8 KEY_CODE_RIGHT_SHIFT = 0x36;
inline constexpr T_byte8 KEY_CODE_LEFT_ALT = 0x38;
inline constexpr T_byte8 KEY_CODE_RIGHT_ALT = 0xB8;
inline constexpr T_byte8 KEY_CODE_NUM_LOCK = 0x45;
inline constexpr T_byte8 KEY_CODE_F11 = 0x57;
inline constexpr T_byte8 KEY_CODE_F12 = 0x58;
inline constexpr T_byte8 KEY_CODE_PAUSE = 0xDC;
inline constexpr T_word16 KEY_CODE_COUNT = 256;

// The event ring: key code in bits 0-7, KEYBOARD_EVENT_RELEASED_BIT for a release. One slot
// always stays free, so the ring holds at most 127 events.
inline constexpr T_word16 KEYBOARD_EVENT_QUEUE_SIZE = 128;
inline constexpr T_word16 KEYBOARD_EVENT_QUEUE_MASK = KEYBOARD_EVENT_QUEUE_SIZE - 1;
inline constexpr T_word16 KEYBOARD_EVENT_RELEASED_BIT = 0x100;

// KeyboardDebounce gives up after this many ticks (3 seconds at the ticker's 70 a second).
inline constexpr T_word32 KEYBOARD_DEBOUNCE_TIMEOUT = 210;

enum T_keyboardEventType : T_byte8 {
    KEYBOARD_EVENT_PRESS = 1,         // the key code that went down
    KEYBOARD_EVENT_RELEASE = 2,       // the key code that went up
    KEYBOARD_EVENT_BUFFERED_KEY = 3,  // a character from the BIOS buffer (0 for an extended key)
    KEYBOARD_EVENT_HELD = 4,          // a key code that is down at the time of the update
};

// Called from the main line only (inside KeyboardUpdateEvents), never from the interrupt.
using T_keyboardEventHandler = void (*)(T_byte8 eventType, T_byte8 code);

// Installs the INT 9 handler with clear tables and an empty handler stack.
void KeyboardOn();
// Destroys the handler stack and puts the INT 9 vector back.
void KeyboardOff();

// The current handler; it survives KeyboardOff.
void KeyboardSetEventHandler(T_keyboardEventHandler handler);
// Saves the current handler on the stack and makes `handler` current (only while on).
void KeyboardPushEventHandler(T_keyboardEventHandler handler);
// Makes the most recently saved handler current again and takes it off the stack.
void KeyboardPopEventHandler();

// Delivers the queued press and release events, a held event for every key down, and the
// characters waiting in the BIOS buffer, in that order, to the current handler.
void KeyboardUpdateEvents();

// Waits until no key is held, or until more than KEYBOARD_DEBOUNCE_TIMEOUT ticks have passed.
void KeyboardDebounce();

// TRUE while the key is down. A value with a nonzero high byte is a pair of key codes that
// counts as pressed when either is down; either Ctrl, Shift or Alt code stands for both keys.
T_truth KeyboardGetScanCode(T_word16 scanCode);

// The ticks the key was down since the previous call for it.
T_word32 KeyboardGetHeldTimeAndClear(T_byte8 code);

// Whether keystrokes are passed on to the BIOS and typed characters become events; on at
// program start and turned on by F12.
void KeyboardBufferOn();
void KeyboardBufferOff();

// The next character from the console without echo, 0 when none waits or for an extended
// key (whose second byte is read and dropped).
T_byte8 KeyboardBufferGet();
