// A Hayes-compatible modem as a program on the COM port sees it: AT command lines, result
// codes in words or digits, S-registers, dialling and answering, RING with RI while a call
// waits, the +++ escape with its guard time, and DCD while a call is up. Like a real modem it
// takes time to carry out a command line: its result comes a moment after the carriage return
// (a reset takes longer), and what the terminal sends meanwhile is not taken. Calls are TCP
// connections, but this is pure logic: the network and the clock are passed in, so the
// whole dialogue is tested without sockets.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "machine/devices/serial/uart.hpp"

namespace pc::serial {

// What the modem asks of the world: the terminal (the UART) on one side, the network on
// the other. Results of network requests come back through Modem's methods.
class ModemSides {
public:
    virtual ~ModemSides() = default;
    virtual void toTerminal(std::string_view bytes) = 0;
    virtual void setTerminalLines(std::uint8_t msrLines) = 0;  // msr::kCts | kDsr | kRi | kDcd
    virtual void dial(const std::string& hostAndPort) = 0;     // answered by Modem::dialed()
    // Takes the caller that rang; false when the caller has hung up already.
    virtual bool answerCall() = 0;
    virtual void hangUp() = 0;  // end the call, or the attempt
    virtual void toRemote(std::span<const std::uint8_t> bytes) = 0;
    virtual void setAcceptingCalls(bool accepting) = 0;  // on hook and idle: callers ring
};

enum class DialOutcome {
    kConnected,
    kRefused,  // nobody takes calls there: BUSY
    kFailed,   // NO CARRIER
};

class Modem {
public:
    enum class State {
        kCommand,        // on hook, taking command lines
        kDialing,        // off hook, waiting for the far end
        kRinging,        // a caller waits; RING every few seconds
        kOnline,         // a call carries data
        kOnlineCommand,  // a call is up, but bytes from the terminal are commands (after +++)
    };

    static constexpr std::chrono::seconds kRingPeriod{3};
    static constexpr std::chrono::seconds kRingOn{1};  // RI stays on this long per ring
    static constexpr std::size_t kLineLimit = 255;
    // How long a command line takes before its result comes; Z and &F reset the modem, which
    // takes longer. A driver that sends a line and then empties its receive buffer before it
    // waits for the result relies on these times, as it did on a real modem.
    static constexpr std::chrono::milliseconds kCommandTime{100};
    static constexpr std::chrono::milliseconds kResetTime{700};

    Modem(ModemSides& sides, std::map<std::string, std::string> phonebook);

    void start(Time now);  // power on: lines up, calls accepted
    void fromTerminal(std::uint8_t byte, Time now);
    void setDtr(bool on);
    void setTerminalRate(std::uint32_t bitsPerSecond) { terminalRate_ = bitsPerSecond; }

    void incomingCall(Time now);  // a caller rang (only while accepting calls)
    void dialed(DialOutcome outcome, Time now);
    void remoteData(std::span<const std::uint8_t> bytes);
    void remoteClosed(Time now);

    // Timers: a command line's result, rings, the escape's guard time, the wait for carrier.
    void tick(Time now);
    std::optional<Time> nextDeadline() const;

    State state() const { return state_; }
    std::uint8_t reg(int number) const { return registers_[static_cast<std::size_t>(number)]; }

private:
    enum class Result {
        kOk = 0,
        kConnect = 1,
        kRing = 2,
        kNoCarrier = 3,
        kError = 4,
        kNoDialtone = 6,
        kBusy = 7,
        kNoAnswer = 8
    };

    void resetSettings();
    void carryOut(const std::string& line, Time now);
    bool executeLine(const std::string& line, Time now);
    bool executeCommand(const std::string& line, std::size_t& at, Time now, bool& finalSent);
    bool setRegister(const std::string& line, std::size_t& at);
    void dialString(std::string number, Time now);
    void answer(Time now);
    void goOnline();
    void endCall(bool tellRemote);
    void sendResult(Result result);
    void sendInformation(const std::string& text);
    void say(std::string_view text);  // to the terminal, or held back while a line is carried out
    void updateLines();
    std::optional<Time> nextCallDeadline() const;  // rings, escape, carrier
    std::chrono::milliseconds guardTime() const { return std::chrono::milliseconds(20 * reg(12)); }
    std::string crlf() const;

    ModemSides& sides_;
    std::map<std::string, std::string> phonebook_;
    State state_ = State::kCommand;
    std::array<std::uint8_t, 100> registers_{};
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int dtrMode_ = 2;             // &D: 0 ignore, 1 command state, 2 hang up, 3 reset
    bool carrierForced_ = false;  // &C0: DCD always on
    bool dtr_ = true;
    bool ri_ = false;
    std::uint32_t terminalRate_ = 9600;

    std::string line_;        // the command line after "AT"
    bool sawA_ = false;       // an 'A' came: a 'T' or '/' completes the prefix
    bool inLine_ = false;     // "AT" came: characters go into line_
    std::string lastLine_;    // for A/
    bool holding_ = false;    // a command line is being carried out: its replies wait in held_
    bool resetDone_ = false;  // the line being carried out reset the modem
    std::string held_;
    std::optional<Time> releaseAt_;  // when the replies in held_ go to the terminal

    Time lastFromTerminal_{};
    int escapeCount_ = 0;
    Time nextRing_{};
    Time riOffAt_{};
    Time carrierDeadline_{};
};

}  // namespace pc::serial
