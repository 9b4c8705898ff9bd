// KEYBOARD: the INT 9 handler that reads raw scan codes from the keyboard controller into
// the key tables and the event ring, and the main-line routines that hand the events to the
// current handler.
#include "ui/keyboard.hpp"

#include "common/dbllink.hpp"
#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "ui/ticker.hpp"

namespace {

constexpr char TRACE_MODULE[] = "KEYBOARD";

constexpr T_byte8 KEYBOARD_INTERRUPT = 0x09;

// The 8042 keyboard controller and the master 8259.
constexpr T_word16 KEYBOARD_DATA_PORT = 0x60;
constexpr T_word16 KEYBOARD_STATUS_PORT = 0x64;
constexpr T_byte8 KEYBOARD_STATUS_INPUT_FULL = 0x02;  // the controller has not taken the last write
constexpr T_byte8 KEYBOARD_COMMAND_DISABLE = 0xAD;    // hold further bytes back
constexpr T_byte8 KEYBOARD_COMMAND_ENABLE = 0xAE;

// Scan code set 1: a prefix for the grey keys, the Pause key's prefix, and the release bit.
constexpr T_byte8 SCAN_EXTENDED_PREFIX = 0xE0;
constexpr T_byte8 SCAN_PAUSE_PREFIX = 0xE1;
constexpr T_byte8 SCAN_RELEASE_BIT = 0x80;
constexpr T_byte8 KEY_CODE_EXTENDED = 0x80;  // added to a code that followed the prefix
constexpr T_byte8 KEY_CODE_NUM_LOCK_EXTENDED = KEY_CODE_NUM_LOCK + KEY_CODE_EXTENDED;
// The Pause key sends E1 1D 45 E1 9D C5: the first 45 comes after one E1, the C5 after two.
constexpr T_word16 PAUSE_SEQUENCE_PRESS = 1;
constexpr T_word16 PAUSE_SEQUENCE_RELEASE = 2;
constexpr T_word16 PAUSE_SEQUENCE_COMPLETE = 3;

// A saved handler is kept in the 32-bit list value as its number in this table, plus one,
// as a 16-bit program keeps a near routine address.
constexpr T_word16 KEYBOARD_MAX_HANDLERS = 16;

}  // namespace

static T_truth F_keyboardOn = FALSE;
static T_truth F_keyboardBufferOn = TRUE;
static T_keyboardEventHandler G_keyboardEventHandler = NULL;
static T_doubleLinkList G_eventStack = DOUBLE_LINK_LIST_BAD;
static pc::FarPtr G_oldKeyboardVector;
static T_keyboardEventHandler G_savedHandlers[KEYBOARD_MAX_HANDLERS];

// Shared with the interrupt handler, which runs between any two statements of the main line.
// The handler alone writes the ring, its write index, the key state, the press times, the
// number of keys held, the prefix flag and the Pause position; the main line alone writes the
// read index, and clears held times with interrupts disabled.
static volatile T_word16 G_eventQueue[KEYBOARD_EVENT_QUEUE_SIZE];
static volatile T_word16 G_eventQueueRead = 0;
static volatile T_word16 G_eventQueueWrite = 0;
static volatile T_truth G_keyState[KEY_CODE_COUNT];
static volatile T_word32 G_keyPressTime[KEY_CODE_COUNT];
static volatile T_word32 G_keyHeldTime[KEY_CODE_COUNT];
static volatile T_word16 G_keysHeld = 0;
static volatile T_truth F_extendedPrefix = FALSE;
static volatile T_word16 G_pauseSequence = 0;

static void IKeyboardCommand(T_byte8 command) {
    pc::InterruptGuard controllerAccess;
    while (pc::inp(KEYBOARD_STATUS_PORT) & KEYBOARD_STATUS_INPUT_FULL) {
    }
    pc::outp(KEYBOARD_STATUS_PORT, command);
}

// Leaves interrupts enabled: the handler processes the byte with the timer free to tick.
static T_byte8 IKeyboardReadByte() {
    pc::disable();
    while (pc::inp(KEYBOARD_STATUS_PORT) & KEYBOARD_STATUS_INPUT_FULL) {
    }
    const T_byte8 byte = pc::inp(KEYBOARD_DATA_PORT);
    pc::enable();
    return byte;
}

// Ends the program for the keyboard break. Runs on the main line: the interrupt handler
// only asks for it, as ending from inside the interrupt could re-enter DOS.
static void IKeyboardBreak() {
    TraceEnter("IKeyboardInterrupt -- Keyboard break", TRACE_MODULE, __LINE__);
    dos::exit(1);
}

// Queues the event and keeps the key tables. A full ring keeps the event in its unpublished
// slot, where the next one overwrites it.
static void IKeyboardRecord(T_byte8 code, T_truth pressed) {
    const T_word16 write = G_eventQueueWrite;
    G_eventQueue[write] = static_cast<T_word16>(code | (pressed ? 0 : KEYBOARD_EVENT_RELEASED_BIT));
    const T_word16 next = (write + 1) & KEYBOARD_EVENT_QUEUE_MASK;
    if (next != G_eventQueueRead) G_eventQueueWrite = next;

    if (G_keyState[code] == FALSE && pressed) {
        G_keysHeld = G_keysHeld + 1;
        G_keyPressTime[code] = TickerGetCount();
    } else if (G_keyState[code] == TRUE && !pressed) {
        G_keysHeld = G_keysHeld - 1;
        G_keyHeldTime[code] = G_keyHeldTime[code] + (TickerGetCount() - G_keyPressTime[code]);
    }
    G_keyState[code] = pressed;
}

static void IKeyboardInterrupt(pc::Registers& registers) {
    IKeyboardCommand(KEYBOARD_COMMAND_DISABLE);
    const T_byte8 byte = IKeyboardReadByte();
    if (byte == SCAN_EXTENDED_PREFIX) {
        F_extendedPrefix = TRUE;
    } else if (byte == SCAN_PAUSE_PREFIX) {
        G_pauseSequence = G_pauseSequence + 1;
    } else {
        T_truth pressed = (byte & SCAN_RELEASE_BIT) == 0 ? TRUE : FALSE;
        T_byte8 code = byte & static_cast<T_byte8>(~SCAN_RELEASE_BIT);
        if (F_extendedPrefix) {
            code = code + KEY_CODE_EXTENDED;
            F_extendedPrefix = FALSE;
        }
        if (code == KEY_CODE_NUM_LOCK || code == KEY_CODE_NUM_LOCK_EXTENDED) {
            if (G_pauseSequence == PAUSE_SEQUENCE_PRESS) {
                code = KEY_CODE_PAUSE;
                pressed = TRUE;
            } else if (G_pauseSequence == PAUSE_SEQUENCE_RELEASE) {
                code = KEY_CODE_PAUSE;
                pressed = FALSE;
                G_pauseSequence = PAUSE_SEQUENCE_COMPLETE;
            }
        }
        IKeyboardRecord(code, pressed);
    }
    IKeyboardCommand(KEYBOARD_COMMAND_ENABLE);

    // The BIOS handler reads the byte again, fills its buffer and ends the interrupt; none of
    // the Pause key's bytes reach it.
    if (F_keyboardBufferOn && G_pauseSequence == 0) {
        pc::chain(G_oldKeyboardVector, registers);
    } else {
        pc::outp(pc::pic::kCommandPort, pc::pic::kEndOfInterrupt);
    }
    if (G_pauseSequence == PAUSE_SEQUENCE_COMPLETE) G_pauseSequence = 0;

    if (G_keyState[KEY_CODE_F12]) F_keyboardBufferOn = TRUE;
    if (G_keyState[KEY_CODE_F12] && G_keyState[KEY_CODE_LEFT_CTRL]) pc::callFromMainLine(IKeyboardBreak);
    if (G_keyState[KEY_CODE_F11] && G_keyState[KEY_CODE_LEFT_CTRL]) TraceRequestBreak();
}

static T_truth IKeyboardKeyState(T_byte8 code) {
    switch (code) {
        case KEY_CODE_LEFT_CTRL:
        case KEY_CODE_RIGHT_CTRL:
            return G_keyState[KEY_CODE_LEFT_CTRL] || G_keyState[KEY_CODE_RIGHT_CTRL] ? TRUE : FALSE;
        case KEY_CODE_LEFT_SHIFT:
        case KEY_CODE_RIGHT_SHIFT:
            return G_keyState[KEY_CODE_LEFT_SHIFT] || G_keyState[KEY_CODE_RIGHT_SHIFT] ? TRUE : FALSE;
        case KEY_CODE_LEFT_ALT:
        case KEY_CODE_RIGHT_ALT:
            return G_keyState[KEY_CODE_LEFT_ALT] || G_keyState[KEY_CODE_RIGHT_ALT] ? TRUE : FALSE;
        default: return G_keyState[code];
    }
}

static void IKeyboardClear() {
    TraceEnter("IKeyboardClear", TRACE_MODULE, __LINE__);
    pc::InterruptGuard tablesInUse;
    for (T_word16 code = 0; code < KEY_CODE_COUNT; code++) {
        G_keyState[code] = FALSE;
        G_keyPressTime[code] = 0;
        G_keyHeldTime[code] = 0;
    }
    for (T_word16 slot = 0; slot < KEYBOARD_EVENT_QUEUE_SIZE; slot++) G_eventQueue[slot] = 0;
    G_eventQueueRead = 0;
    G_eventQueueWrite = 0;
    G_keysHeld = 0;
    TraceLeave();
}

static T_word32 IKeyboardHandlerNumber(T_keyboardEventHandler handler) {
    TraceEnter("IKeyboardHandlerNumber", TRACE_MODULE, __LINE__);
    T_word32 number = 0;
    if (handler != NULL) {
        while (number < KEYBOARD_MAX_HANDLERS && G_savedHandlers[number] != NULL &&
               G_savedHandlers[number] != handler)
            number++;
        TRACE_ASSERT(number < KEYBOARD_MAX_HANDLERS);
        G_savedHandlers[number] = handler;
        number++;
    }
    TraceLeave();
    return number;
}

static T_keyboardEventHandler IKeyboardHandler(T_word32 number) {
    return number != 0 ? G_savedHandlers[number - 1] : NULL;
}

void KeyboardOn() {
    TraceEnter("KeyboardOn", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_keyboardOn == FALSE);
    F_keyboardOn = TRUE;
    pc::disable();
    G_oldKeyboardVector = pc::getvect(KEYBOARD_INTERRUPT);
    pc::setvect(KEYBOARD_INTERRUPT, IKeyboardInterrupt);
    IKeyboardClear();
    pc::enable();
    G_eventStack = DoubleLinkListCreate();
    TRACE_ASSERT(G_eventStack != DOUBLE_LINK_LIST_BAD);
    TraceLeave();
}

void KeyboardOff() {
    TraceEnter("KeyboardOff", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_keyboardOn == TRUE);
    TRACE_ASSERT(G_eventStack != DOUBLE_LINK_LIST_BAD);
    DoubleLinkListDestroy(G_eventStack);
    G_eventStack = DOUBLE_LINK_LIST_BAD;
    pc::disable();
    pc::setvect(KEYBOARD_INTERRUPT, G_oldKeyboardVector);
    pc::enable();
    F_keyboardOn = FALSE;
    TraceLeave();
}

void KeyboardSetEventHandler(T_keyboardEventHandler handler) {
    TraceEnter("KeyboardSetEventHandler", TRACE_MODULE, __LINE__);
    G_keyboardEventHandler = handler;
    TraceLeave();
}

void KeyboardPushEventHandler(T_keyboardEventHandler handler) {
    TraceEnter("KeyboardPushEventHandler", TRACE_MODULE, __LINE__);
    DoubleLinkListAddElementAtFront(G_eventStack, IKeyboardHandlerNumber(G_keyboardEventHandler));
    G_keyboardEventHandler = handler;
    TraceLeave();
}

void KeyboardPopEventHandler() {
    TraceEnter("KeyboardPopEventHandler", TRACE_MODULE, __LINE__);
    const T_doubleLinkListElement first = DoubleLinkListGetFirst(G_eventStack);
    TRACE_ASSERT(first != DOUBLE_LINK_LIST_ELEMENT_BAD);
    G_keyboardEventHandler = IKeyboardHandler(DoubleLinkListRemoveElement(first));
    TraceLeave();
}

void KeyboardUpdateEvents() {
    TraceEnter("KeyboardUpdateEvents", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_keyboardOn == TRUE);
    TRACE_ASSERT(G_keyboardEventHandler != NULL);
    while (G_eventQueueRead != G_eventQueueWrite) {
        const T_word16 event = G_eventQueue[G_eventQueueRead];
        const T_byte8 code = static_cast<T_byte8>(event & 0xFF);
        G_keyboardEventHandler(
            (event & KEYBOARD_EVENT_RELEASED_BIT) ? KEYBOARD_EVENT_RELEASE : KEYBOARD_EVENT_PRESS, code);
        pc::InterruptGuard indexUpdate;
        G_eventQueueRead = (G_eventQueueRead + 1) & KEYBOARD_EVENT_QUEUE_MASK;
    }
    for (T_word16 code = 0; code < KEY_CODE_COUNT; code++) {
        if (G_keyState[code]) G_keyboardEventHandler(KEYBOARD_EVENT_HELD, static_cast<T_byte8>(code));
    }
    if (F_keyboardBufferOn) {
        while (dos::kbhit()) G_keyboardEventHandler(KEYBOARD_EVENT_BUFFERED_KEY, KeyboardBufferGet());
    }
    TraceLeave();
}

void KeyboardDebounce() {
    TraceEnter("KeyboardDebounce", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_keyboardOn == TRUE);
    const T_word32 start = TickerGetCount();
    while (G_keysHeld != 0) {
        if (static_cast<T_word32>(TickerGetCount() - start) > KEYBOARD_DEBOUNCE_TIMEOUT) break;
        // Sleeps until a key or a tick comes, instead of spinning on the count.
        pc::idle();
    }
    TraceLeave();
}

T_truth KeyboardGetScanCode(T_word16 scanCode) {
    TraceEnter("KeyboardGetScanCode", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_keyboardOn == TRUE);
    const T_byte8 low = static_cast<T_byte8>(scanCode & 0xFF);
    const T_byte8 high = static_cast<T_byte8>(scanCode >> 8);
    T_truth isPressed = IKeyboardKeyState(low);
    if (high != 0 && IKeyboardKeyState(high)) isPressed = TRUE;
    TRACE_ASSERT(isPressed < BOOLEAN_UNKNOWN);
    TraceLeave();
    return isPressed;
}

T_word32 KeyboardGetHeldTimeAndClear(T_byte8 code) {
    TraceEnter("KeyboardGetHeldTimeAndClear", TRACE_MODULE, __LINE__);
    T_word32 heldTime;
    {
        pc::InterruptGuard tablesInUse;
        heldTime = G_keyHeldTime[code];
        if (G_keyState[code]) {
            const T_word32 now = TickerGetCount();
            heldTime += now - G_keyPressTime[code];
            G_keyPressTime[code] = now;
        }
        G_keyHeldTime[code] = 0;
    }
    TraceLeave();
    return heldTime;
}

void KeyboardBufferOn() {
    TraceEnter("KeyboardBufferOn", TRACE_MODULE, __LINE__);
    F_keyboardBufferOn = TRUE;
    TraceLeave();
}

void KeyboardBufferOff() {
    TraceEnter("KeyboardBufferOff", TRACE_MODULE, __LINE__);
    F_keyboardBufferOn = FALSE;
    TraceLeave();
}

T_byte8 KeyboardBufferGet() {
    TraceEnter("KeyboardBufferGet", TRACE_MODULE, __LINE__);
    T_byte8 character = 0;
    if (dos::kbhit()) {
        character = static_cast<T_byte8>(dos::getch());
        // An extended key comes as 0 and then its scan code, which is dropped.
        if (character == 0) dos::getch();
    }
    TraceLeave();
    return character;
}
