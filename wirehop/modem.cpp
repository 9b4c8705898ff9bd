// WIREHOP: the modem dialogue. Each step is a small blocking wait on the modem's replies that
// also gives up when the player presses a key (and, for a dialled call, at a deadline).
//
// The dialogue, with the modem's replies on the right:
//   wait 2 s, "+++", wait 2 s                       (back to command mode, if on line)
//   init string CR                                 -> ... "OK" (or "ERROR": give up)
//   answering: wait for "RING" -> "ATA" CR, again on every RING, until "CONNECT"
//   dialling:  dial prefix, number, CR             -> "CONNECT ..." or "BUSY"
// Hanging up: wait 2 s, "+++", wait 2 s, "ATH" CR LF, wait 2 s.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/config_schema.hpp"
#include "common/debugbor.hpp"
#include "ditalk/ditalk.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/serial_driver.hpp"

T_truth G_lineConnected = FALSE;

namespace {

constexpr char TRACE_MODULE[] = "WIREHOP";

constexpr unsigned SERIAL_GUARD_MILLISECONDS = 2000;
constexpr T_word32 SERIAL_DIAL_TICKS = 819;  // about 45 seconds at 18.2 ticks a second
constexpr char SERIAL_ESCAPE[] = "+++";
constexpr char SERIAL_ANSWER_COMMAND[] = "ATA\r";
constexpr char SERIAL_HANG_UP_COMMAND[] = "ATH\r\n";
constexpr char SERIAL_DEFAULT_INIT[] = "ATZ";
constexpr char SERIAL_DEFAULT_DIAL_PREFIX[] = "ATDT";
constexpr char SERIAL_EMPTY_SETTING[] = "NONE";

// The last characters received from the modem, to recognise its replies.
struct T_serialWindow {
    char text[5];
    T_word16 capacity;
};

void IWindowEmpty(T_serialWindow* p_window, T_word16 capacity) {
    std::memset(p_window->text, 0, sizeof p_window->text);
    p_window->capacity = capacity;
}

void IWindowPush(T_serialWindow* p_window, char character) {
    T_word16 length = static_cast<T_word16>(std::strlen(p_window->text));
    if (length == p_window->capacity) {
        std::memmove(p_window->text, p_window->text + 1, length);
        length--;
    }
    p_window->text[length] = character;
    p_window->text[length + 1] = '\0';
}

T_truth IWindowReads(const T_serialWindow* p_window, const char* p_reply) {
    return std::strcmp(p_window->text, p_reply) == 0 ? TRUE : FALSE;
}

// The callbacks may be entered with interrupts disabled (the game's INT); their waits need
// the UART's receive and transmit interrupts and the clock, so interrupts are on while they
// run and the flag is put back as it was on leaving.
class IInterruptsOn {
public:
    IInterruptsOn() : wasEnabled_(pc::interruptsEnabled()) { pc::enable(); }
    ~IInterruptsOn() {
        if (!wasEnabled_) pc::disable();
    }
    IInterruptsOn(const IInterruptsOn&) = delete;
    IInterruptsOn& operator=(const IInterruptsOn&) = delete;

private:
    bool wasEnabled_;
};

void ISendText(const char* p_text) {
    CommSendData(reinterpret_cast<const T_byte8*>(p_text), static_cast<T_word16>(std::strlen(p_text)));
}

// Reads one byte when one is there, prints it and returns it; -1 when none is there.
T_sword16 ITakeByte() {
    if (CommGetReadBufferLength() == 0) return -1;
    const T_sword16 byte = CommReadByte();
    if (byte != -1) dos::printf("%c", byte);
    return byte;
}

T_truth IKeyPressed() {
    if (dos::kbhit() == 0) return FALSE;
    DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_ABORTED);
    return TRUE;
}

T_truth ITimedOut(T_word32 deadline) {
    if (static_cast<T_word32>(dos::clock()) <= deadline) return FALSE;
    DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_TIMEOUT);
    return TRUE;
}

T_truth IEndOfLine(T_sword16 character) { return (character == '\n' || character == '\r') ? TRUE : FALSE; }

// Formats a command into p_command; FALSE, and a console line, when it does not fit.
T_truth IFormatCommand(char* p_command, const char* p_first, const char* p_second) {
    const int length = std::snprintf(p_command, SERIAL_COMMAND_SIZE, "%s%s\r", p_first, p_second);
    if (length < 0 || length >= static_cast<int>(SERIAL_COMMAND_SIZE)) {
        dos::printf("Modem command too long.\n");
        return FALSE;
    }
    return TRUE;
}

// setup stores "NONE" for a modem string the player left empty, and shows it as the default
// again. That word is no modem command: it counts as a missing key, so the default is sent.
const char* IModemSetting(const char* p_key, const char* p_default) {
    const char* p_value = INIFileGet(G_iniFile, SECTION_MODEM, p_key);
    return p_value != NULL && std::strcmp(p_value, SERIAL_EMPTY_SETTING) != 0 ? p_value : p_default;
}

void IBreakIntoCommandMode() {
    TraceEnter("IBreakIntoCommandMode", TRACE_MODULE, __LINE__);
    dos::printf("Breaking line ... ");
    dos::fflush(dos::out());
    CommSetActivePortN(0);
    dos::delay(SERIAL_GUARD_MILLISECONDS);
    ISendText(SERIAL_ESCAPE);
    dos::printf("+++\n");
    dos::delay(SERIAL_GUARD_MILLISECONDS);
    TraceLeave();
}

// Waits for a caller, answering every RING; FALSE when a key ended the wait.
T_truth IAnswerCall() {
    TraceEnter("IAnswerCall", TRACE_MODULE, __LINE__);
    dos::printf("Waiting for caller.\n");
    T_truth going = TRUE;
    while (going && CommGetReadBufferLength() != 0) {
        ITakeByte();
        going = !IKeyPressed();
    }
    T_serialWindow window;
    IWindowEmpty(&window, 4);
    while (going && !IWindowReads(&window, "CONN")) {
        const T_sword16 byte = ITakeByte();
        if (byte != -1) IWindowPush(&window, static_cast<char>(byte));
        going = !IKeyPressed();
        if (going && IWindowReads(&window, "RING")) {
            ISendText(SERIAL_ANSWER_COMMAND);
            IWindowEmpty(&window, 4);
        }
    }
    if (going) dos::printf("CONNECT\n");
    TraceLeave();
    return going;
}

// Reads up to the end of the modem's current reply line; FALSE at the deadline or a key.
T_truth IReadToEndOfLine(T_sword16* p_last, T_word32 deadline, T_truth keyFirst) {
    TraceEnter("IReadToEndOfLine", TRACE_MODULE, __LINE__);
    T_truth going = TRUE;
    while (going && !IEndOfLine(*p_last)) {
        const T_sword16 byte = ITakeByte();
        if (byte != -1) *p_last = byte;
        if (keyFirst) {
            going = !IKeyPressed() && !ITimedOut(deadline);
        } else {
            going = !ITimedOut(deadline) && !IKeyPressed();
        }
    }
    TraceLeave();
    return going;
}

// Reads replies into the window until it reads one of the two; FALSE at the deadline or a key.
T_truth IAwaitReply(T_serialWindow* p_window, T_sword16* p_last, T_word32 deadline, const char* p_first,
                    const char* p_second) {
    TraceEnter("IAwaitReply", TRACE_MODULE, __LINE__);
    T_truth going = TRUE;
    while (going && !IWindowReads(p_window, p_first) && !IWindowReads(p_window, p_second)) {
        const T_sword16 byte = ITakeByte();
        if (byte != -1) {
            *p_last = byte;
            IWindowPush(p_window, static_cast<char>(byte));
        }
        going = !ITimedOut(deadline) && !IKeyPressed();
    }
    TraceLeave();
    return going;
}

// Waits for the modem's answer to the init string; TRUE when it was OK.
T_truth IDialAwaitInit(T_word32 deadline, T_sword16* p_last) {
    TraceEnter("IDialAwaitInit", TRACE_MODULE, __LINE__);
    T_truth going = TRUE;
    while (going && CommGetReadBufferLength() != 0) {
        ITakeByte();
        going = !ITimedOut(deadline) && !IKeyPressed();
    }
    if (going) {
        DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_DIALING);
        T_serialWindow window;
        IWindowEmpty(&window, 2);
        going = IAwaitReply(&window, p_last, deadline, "OK", "ER");
        if (going && IWindowReads(&window, "ER")) {
            dos::printf("ERROR in init string\n");
            going = FALSE;
        }
    }
    if (going) {
        dos::printf("OK\n");
        going = IReadToEndOfLine(p_last, deadline, FALSE);
    }
    TraceLeave();
    return going;
}

// Dials and waits for CONNECT or BUSY; TRUE when connected.
T_truth IDialNumber(const char* p_number, T_word32 deadline, T_sword16* p_last) {
    TraceEnter("IDialNumber", TRACE_MODULE, __LINE__);
    dos::printf("Modem initialized.  Dialing now.\n");
    char command[SERIAL_COMMAND_SIZE];
    T_truth going =
        IFormatCommand(command, IModemSetting(KEY_DIAL_PREFIX, SERIAL_DEFAULT_DIAL_PREFIX), p_number);
    T_serialWindow window;
    IWindowEmpty(&window, 4);
    if (going) {
        ISendText(command);
        going = IAwaitReply(&window, p_last, deadline, "CONN", "BUSY") &&
                IReadToEndOfLine(p_last, deadline, TRUE);
    }
    if (going && IWindowReads(&window, "BUSY")) {
        dos::printf("SERIAL DRIVER: BUSY\n");
        DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_BUSY);
        going = FALSE;
    }
    TraceLeave();
    return going;
}

// Dials the number after the modem took the init string; TRUE when connected. The time
// allowed runs from here to the end of the dialling.
T_truth IDialCall(const char* p_number) {
    TraceEnter("IDialCall", TRACE_MODULE, __LINE__);
    dos::printf("Connecting to server.\n");
    const T_word32 deadline = static_cast<T_word32>(dos::clock()) + SERIAL_DIAL_TICKS;
    T_sword16 last = 0;
    const T_truth connected = IDialAwaitInit(deadline, &last) && IDialNumber(p_number, deadline, &last);
    TraceLeave();
    return connected;
}

T_truth IEqualIgnoringCase(const char* p_first, const char* p_second) {
    while (*p_first != '\0' && std::toupper(static_cast<unsigned char>(*p_first)) ==
                                   std::toupper(static_cast<unsigned char>(*p_second))) {
        p_first++;
        p_second++;
    }
    return (std::toupper(static_cast<unsigned char>(*p_first)) ==
            std::toupper(static_cast<unsigned char>(*p_second)))
               ? TRUE
               : FALSE;
}

// Initialises the modem, then answers or dials; TRUE when the line is connected.
T_truth IModemCall(const char* p_number) {
    TraceEnter("IModemCall", TRACE_MODULE, __LINE__);
    IBreakIntoCommandMode();
    char command[SERIAL_COMMAND_SIZE];
    T_truth connected = FALSE;
    if (!IFormatCommand(command, IModemSetting(KEY_INIT_STRING, SERIAL_DEFAULT_INIT), "")) {
        DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_DIALING);
    } else {
        dos::printf("%s\n", command);
        ISendText(command);
        connected = IEqualIgnoringCase(p_number, "ANSWER") ? IAnswerCall() : IDialCall(p_number);
    }
    TraceLeave();
    return connected;
}

}  // namespace

void SerialDriverConnect(T_byte8* p_data) {
    TraceEnter("SerialDriverConnect", TRACE_MODULE, __LINE__);
    IInterruptsOn interruptsOn;
    // The game's text ends at its NUL or at the end of the block's data area, whichever comes
    // first: nothing past the area is the game's.
    char number[DIRECT_TALK_DATA_SIZE + 1];
    const char* p_end = static_cast<const char*>(std::memchr(p_data, '\0', DIRECT_TALK_DATA_SIZE));
    const std::size_t length = p_end != NULL
                                   ? static_cast<std::size_t>(p_end - reinterpret_cast<const char*>(p_data))
                                   : DIRECT_TALK_DATA_SIZE;
    std::memcpy(number, p_data, length);
    number[length] = '\0';
    if (CommCheckClientAndServerExist() || IModemCall(number)) {
        dos::printf("SERIAL DRIVER: CONNECTED\n");
        DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_CONNECTED);
        G_lineConnected = TRUE;
    }
    TraceLeave();
}

void SerialDriverDisconnect() {
    TraceEnter("SerialDriverDisconnect", TRACE_MODULE, __LINE__);
    if (G_lineConnected == TRUE && !CommCheckClientAndServerExist()) {
        IInterruptsOn interruptsOn;
        dos::printf("Hanging up phone.\n");
        CommSetActivePortN(0);
        dos::delay(SERIAL_GUARD_MILLISECONDS);
        ISendText(SERIAL_ESCAPE);
        dos::printf("+++\n");
        dos::delay(SERIAL_GUARD_MILLISECONDS);
        ISendText(SERIAL_HANG_UP_COMMAND);
        dos::delay(SERIAL_GUARD_MILLISECONDS);
    }
    TraceLeave();
}
