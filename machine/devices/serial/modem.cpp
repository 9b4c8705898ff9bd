// The modem's command interpreter and call states.
#include "machine/devices/serial/modem.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace pc::serial {

namespace {

constexpr const char* kResultWords[] = {"OK", "CONNECT",     "RING", "NO CARRIER", "ERROR",
                                        "",   "NO DIALTONE", "BUSY", "NO ANSWER"};
constexpr const char* kIdentification = "Hayes compatible modem on a TCP line";

// S-register defaults: auto-answer off, escape '+', CR, LF, BS, wait for carrier 50 s,
// escape guard time one second.
constexpr std::pair<int, std::uint8_t> kDefaultRegisters[] = {
    {0, 0}, {2, '+'}, {3, '\r'}, {4, '\n'}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {10, 14}, {12, 50}};

// The extended numeric codes of CONNECT at a known rate; other rates answer 1.
int connectCode(std::uint32_t rate) {
    constexpr std::pair<std::uint32_t, int> kCodes[] = {{1200, 5},   {2400, 10},  {4800, 11}, {9600, 12},
                                                        {14400, 13}, {19200, 14}, {57600, 18}};
    for (const auto& [known, code] : kCodes) {
        if (known == rate) return code;
    }
    return 1;
}

// A dial string as a phone book key: only digits and the letters that name a number.
std::string digitsOnly(const std::string& number) {
    std::string digits;
    for (char c : number) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') digits += c;
    }
    return digits;
}

// The digits at `at` as a number, reading past all of them. A number beyond every setting
// stops growing at kNumberCeiling, so a range check refuses it instead of seeing it wrap:
// ATS4294967296=1 must not reach S0.
int readNumber(const std::string& line, std::size_t& at) {
    constexpr int kNumberCeiling = 1'000'000;
    int value = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) {
        value = std::min(kNumberCeiling, value * 10 + (line[at++] - '0'));
    }
    return value;
}

}  // namespace

Modem::Modem(ModemSides& sides, std::map<std::string, std::string> phonebook)
    : sides_(sides), phonebook_(std::move(phonebook)) {
    // An entry is found by its digits too, as a dialled number is: 555-0009 answers 5550009.
    std::map<std::string, std::string> byDigits;
    for (const auto& [number, target] : phonebook_) {
        const std::string digits = digitsOnly(number);
        if (!digits.empty() && !phonebook_.contains(digits)) byDigits.emplace(digits, target);
    }
    phonebook_.merge(byDigits);
    resetSettings();
}

void Modem::resetSettings() {
    registers_.fill(0);
    for (const auto& [number, value] : kDefaultRegisters)
        registers_[static_cast<std::size_t>(number)] = value;
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    dtrMode_ = 2;
    carrierForced_ = false;
}

void Modem::start(Time now) {
    lastFromTerminal_ = now;
    sides_.setAcceptingCalls(true);
    updateLines();
}

std::string Modem::crlf() const { return std::string{static_cast<char>(reg(3)), static_cast<char>(reg(4))}; }

void Modem::sendResult(Result result) {
    if (quiet_) return;
    const int code = static_cast<int>(result);
    if (!verbose_) {
        const int number = result == Result::kConnect ? connectCode(terminalRate_) : code;
        say(std::to_string(number) + static_cast<char>(reg(3)));
        return;
    }
    std::string text = kResultWords[code];
    if (result == Result::kConnect) text += " " + std::to_string(terminalRate_);
    say(crlf() + text + crlf());
}

void Modem::sendInformation(const std::string& text) {
    say((verbose_ ? crlf() : std::string()) + text + crlf());
}

void Modem::say(std::string_view text) {
    if (holding_)
        held_ += text;
    else
        sides_.toTerminal(text);
}

void Modem::updateLines() {
    std::uint8_t lines = msr::kCts | msr::kDsr;
    if (carrierForced_ || state_ == State::kOnline || state_ == State::kOnlineCommand) lines |= msr::kDcd;
    if (ri_) lines |= msr::kRi;
    sides_.setTerminalLines(lines);
}

void Modem::fromTerminal(std::uint8_t byte, Time now) {
    if (state_ == State::kOnline) {
        // The escape: guard time of silence, three S2 characters each within the guard
        // time, guard time of silence again (checked by tick()). The bytes still go out.
        const auto quiet = now - lastFromTerminal_;
        const bool escapeCharacter = byte == reg(2) && reg(2) <= 127;
        if (escapeCharacter && escapeCount_ == 0 && quiet >= guardTime())
            escapeCount_ = 1;
        else if (escapeCharacter && escapeCount_ > 0 && escapeCount_ < 3 && quiet < guardTime())
            ++escapeCount_;
        else if (escapeCharacter && reg(12) == 0 && escapeCount_ < 3)
            ++escapeCount_;
        else
            escapeCount_ = 0;
        lastFromTerminal_ = now;
        sides_.toRemote(std::span(&byte, 1));
        if (escapeCount_ == 3 && reg(12) == 0) tick(now);
        return;
    }
    lastFromTerminal_ = now;
    if (releaseAt_) return;  // busy carrying out a command line
    if (state_ == State::kDialing) {
        // Any key aborts a call being set up.
        sides_.hangUp();
        state_ = State::kCommand;
        sides_.setAcceptingCalls(true);
        sendResult(Result::kNoCarrier);
        return;
    }
    const char c = static_cast<char>(byte);
    if (echo_) sides_.toTerminal(std::string_view(&c, 1));
    if (!inLine_) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (sawA_ && upper == 'T') {
            inLine_ = true;
            line_.clear();
        } else if (sawA_ && c == '/') {
            if (echo_) sides_.toTerminal(crlf());
            carryOut(lastLine_, now);
        }
        sawA_ = upper == 'A';
        return;
    }
    if (byte == reg(3)) {
        inLine_ = sawA_ = false;
        lastLine_ = line_;
        carryOut(line_, now);
    } else if (byte == reg(5)) {
        // A line past the limit stays refused: what it lost cannot be taken back.
        if (!line_.empty() && line_.size() <= kLineLimit) line_.pop_back();
    } else if (byte != reg(4) && line_.size() <= kLineLimit) {
        // One character past the limit is kept, so that the line is refused with ERROR; a
        // terminal that never ends its line cannot make the modem hold more.
        line_ += c;
    }
}

// Runs a line at once but holds its replies back for the time the modem takes. A line that
// starts or takes up a call (D, A, O) answers when the call does, so its replies go at once.
void Modem::carryOut(const std::string& line, Time now) {
    holding_ = true;
    resetDone_ = false;
    const bool callResult = executeLine(line, now);
    holding_ = false;
    if (callResult) {
        sides_.toTerminal(std::exchange(held_, ""));
        return;
    }
    releaseAt_ = now + (resetDone_ ? kResetTime : kCommandTime);
}

// True when a command with a result of its own (D, A, O) ended the line.
bool Modem::executeLine(const std::string& line, Time now) {
    if (line.size() > kLineLimit) {
        sendResult(Result::kError);
        return false;
    }
    std::string upper;
    for (char c : line) {
        if (c != ' ') upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::size_t at = 0;
    bool finalSent = false;
    while (at < upper.size()) {
        if (!executeCommand(upper, at, now, finalSent)) {
            sendResult(Result::kError);
            return false;
        }
        if (finalSent) return true;  // D, A and O end the line with their own result
    }
    sendResult(Result::kOk);
    return false;
}

// One command at `at`; false when it is not one. Commands with a result of their own set
// `finalSent` and end the line.
bool Modem::executeCommand(const std::string& line, std::size_t& at, Time now, bool& finalSent) {
    const char command = line[at++];
    const auto number = [&]() { return readNumber(line, at); };
    switch (command) {
        case 'E': echo_ = number() != 0; return true;
        case 'V': verbose_ = number() != 0; return true;
        case 'Q': quiet_ = number() != 0; return true;
        case 'X':
        case 'M':
        case 'L':
        case 'T':
        case 'P': number(); return true;  // accepted, no effect here
        case 'Z':
            number();
            if (state_ == State::kOnlineCommand) endCall(true);
            resetSettings();
            resetDone_ = true;
            updateLines();
            return true;
        case 'I':
            number();
            sendInformation(kIdentification);
            return true;
        case 'S': return setRegister(line, at);
        case '&': {
            if (at >= line.size()) return false;
            const char option = line[at++];
            const int value = number();
            if (option == 'F') {
                resetSettings();
                resetDone_ = true;
            } else if (option == 'C')
                carrierForced_ = value == 0;
            else if (option == 'D' && value <= 3)
                dtrMode_ = value;
            else if (option != 'K' && option != 'W' && option != 'V')
                return false;
            updateLines();
            return true;
        }
        case 'H':
            number();
            if (state_ == State::kOnlineCommand) endCall(true);
            return true;
        case 'O':
            number();
            if (state_ != State::kOnlineCommand) {
                sendResult(Result::kNoCarrier);
            } else {
                goOnline();
            }
            finalSent = true;
            return true;
        case 'A':
            answer(now);
            finalSent = true;
            return true;
        case 'D':
            dialString(line.substr(at), now);
            at = line.size();
            finalSent = true;
            return true;
        default: return false;
    }
}

bool Modem::setRegister(const std::string& line, std::size_t& at) {
    const int number = readNumber(line, at);  // no digits: S0
    if (number >= static_cast<int>(registers_.size()) || at >= line.size()) return false;
    if (line[at] == '?') {
        ++at;
        char text[4];
        std::snprintf(text, sizeof text, "%03d", reg(number));
        sendInformation(text);
        return true;
    }
    if (line[at] != '=') return false;
    ++at;
    const std::size_t start = at;
    const int value = readNumber(line, at);
    if (at == start || value > 255) return false;
    registers_[static_cast<std::size_t>(number)] = static_cast<std::uint8_t>(value);
    return true;
}

void Modem::dialString(std::string number, Time now) {
    if (state_ != State::kCommand) {
        sendResult(Result::kError);
        return;
    }
    if (!number.empty() && (number[0] == 'T' || number[0] == 'P')) number.erase(0, 1);
    while (!number.empty() && (number.back() == ';' || number.back() == ' ')) number.pop_back();
    std::string target;
    if (const auto entry = phonebook_.find(number); entry != phonebook_.end()) {
        target = entry->second;
    } else if (const auto digits = phonebook_.find(digitsOnly(number));
               digits != phonebook_.end() && !digitsOnly(number).empty()) {
        target = digits->second;
    } else if (number.find(':') != std::string::npos) {
        target = number;
    } else {
        sendResult(Result::kNoDialtone);  // no line leads to that number
        return;
    }
    state_ = State::kDialing;
    carrierDeadline_ = now + std::chrono::seconds(reg(7));
    sides_.setAcceptingCalls(false);
    sides_.dial(target);
}

void Modem::dialed(DialOutcome outcome, Time now) {
    if (state_ != State::kDialing) return;
    if (outcome == DialOutcome::kConnected) {
        lastFromTerminal_ = now;
        goOnline();
        return;
    }
    state_ = State::kCommand;
    sides_.setAcceptingCalls(true);
    sendResult(outcome == DialOutcome::kRefused ? Result::kBusy : Result::kNoCarrier);
}

void Modem::answer(Time now) {
    if (state_ != State::kRinging) {
        sendResult(Result::kNoCarrier);  // no caller: no carrier to be found
        return;
    }
    ri_ = false;
    if (!sides_.answerCall()) {
        // A caller who hung up at once (a port scan does): no carrier to be found, and the
        // modem waits for the next call as it does on a carrier lost before CONNECT.
        endCall(false);
        sendResult(Result::kNoCarrier);
        return;
    }
    lastFromTerminal_ = now;
    goOnline();
}

void Modem::goOnline() {
    state_ = State::kOnline;
    escapeCount_ = 0;
    updateLines();
    sendResult(Result::kConnect);
}

void Modem::endCall(bool tellRemote) {
    if (tellRemote) sides_.hangUp();
    state_ = State::kCommand;
    ri_ = false;
    registers_[1] = 0;
    inLine_ = sawA_ = false;
    sides_.setAcceptingCalls(true);
    updateLines();
}

void Modem::incomingCall(Time now) {
    if (state_ != State::kCommand) return;
    state_ = State::kRinging;
    registers_[1] = 0;
    nextRing_ = now;
    sides_.setAcceptingCalls(false);
    tick(now);
}

void Modem::remoteData(std::span<const std::uint8_t> bytes) {
    // Only a call in data mode passes bytes; in command state they are lost, as on a modem.
    if (state_ != State::kOnline) return;
    sides_.toTerminal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Modem::remoteClosed(Time) {
    if (state_ == State::kRinging) {
        endCall(false);  // the caller gave up
        return;
    }
    if (state_ != State::kOnline && state_ != State::kOnlineCommand) return;
    endCall(false);
    sendResult(Result::kNoCarrier);
}

void Modem::setDtr(bool on) {
    const bool dropped = dtr_ && !on;
    dtr_ = on;
    if (!dropped || (state_ != State::kOnline && state_ != State::kOnlineCommand)) return;
    switch (dtrMode_) {
        case 1:
            if (state_ == State::kOnline) {
                state_ = State::kOnlineCommand;
                sendResult(Result::kOk);
            }
            break;
        case 2:
        case 3:
            endCall(true);
            sendResult(Result::kNoCarrier);
            if (dtrMode_ == 3) resetSettings();
            break;
        default: break;
    }
}

void Modem::tick(Time now) {
    if (releaseAt_ && now >= *releaseAt_) {
        releaseAt_.reset();
        sides_.toTerminal(std::exchange(held_, ""));
    }
    if (state_ == State::kOnline && escapeCount_ == 3 &&
        (reg(12) == 0 || now - lastFromTerminal_ >= guardTime())) {
        escapeCount_ = 0;
        state_ = State::kOnlineCommand;
        sendResult(Result::kOk);
    }
    if (state_ == State::kDialing && now >= carrierDeadline_) {
        sides_.hangUp();
        state_ = State::kCommand;
        sides_.setAcceptingCalls(true);
        sendResult(Result::kNoAnswer);
    }
    if (state_ != State::kRinging) return;
    if (ri_ && now >= riOffAt_) {
        ri_ = false;
        updateLines();
    }
    if (now < nextRing_) return;
    nextRing_ = now + kRingPeriod;
    riOffAt_ = now + kRingOn;
    ri_ = true;
    registers_[1] = static_cast<std::uint8_t>(reg(1) + 1);
    updateLines();
    sendResult(Result::kRing);
    if (reg(0) > 0 && reg(1) >= reg(0)) answer(now);
}

std::optional<Time> Modem::nextDeadline() const {
    const std::optional<Time> callTimer = nextCallDeadline();
    if (!releaseAt_) return callTimer;
    if (!callTimer) return releaseAt_;
    return std::min(*releaseAt_, *callTimer);
}

std::optional<Time> Modem::nextCallDeadline() const {
    switch (state_) {
        case State::kOnline:
            if (escapeCount_ == 3) return lastFromTerminal_ + guardTime();
            return std::nullopt;
        case State::kDialing: return carrierDeadline_;
        case State::kRinging: return ri_ ? std::min(riOffAt_, nextRing_) : nextRing_;
        default: return std::nullopt;
    }
}

}  // namespace pc::serial
