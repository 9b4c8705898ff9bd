// Fuzzes the emulated modem's command interpreter with what a program on the COM port and
// the far end can do, on a simulated clock: command lines (S-registers, dial strings, A/),
// the +++ escape with its guard times, DTR drops, calls that ring (a caller may hang up before
// the answer), connect, fail or end, and
// data from the far end. Beyond crashes it checks that every reply the modem makes (all it
// says to the terminal besides the echo and the call's data) is made of result words,
// information texts, numbers and the line-end characters S3 and S4 (of the reply's moment,
// which may be one within a command line); and that the calls it
// asks for follow from what happened (a dial only from a command line, an answer only while
// a caller rings).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/devices/serial/modem.hpp"

namespace {

using pc::serial::Modem;

class Sides final : public pc::serial::ModemSides {
public:
    void toTerminal(std::string_view bytes) override { terminal += bytes; }
    void setTerminalLines(std::uint8_t) override {}
    void dial(const std::string& hostAndPort) override {
        fuzzing::require(!hostAndPort.empty(), "a dial names a target");
        ++dials;
    }
    bool answerCall() override {
        ++answers;
        return callerWaits;
    }
    void hangUp() override {}
    void toRemote(std::span<const std::uint8_t> bytes) override { remote += bytes.size(); }
    void setAcceptingCalls(bool accepting) override { acceptingCalls = accepting; }

    std::string terminal;
    std::size_t remote = 0;
    int dials = 0;
    int answers = 0;
    bool acceptingCalls = false;
    bool callerWaits = true;  // false: the caller hung up before the answer
};

// The texts a reply may hold, longest first so that "NO CARRIER" is taken before "OK".
const std::vector<std::string> kTexts = {"Hayes compatible modem on a TCP line",
                                         "NO DIALTONE",
                                         "NO CARRIER",
                                         "NO ANSWER",
                                         "CONNECT",
                                         "ERROR",
                                         "RING",
                                         "BUSY",
                                         "OK",
                                         " "};

// The byte values a reply may end its lines with.
using LineEnds = std::bitset<256>;

// Checks that `reply` holds only known texts, digits and the line-end characters in `ends`.
void CheckReply(std::string reply, const LineEnds& ends) {
    if (reply.empty()) return;  // most typed characters: nothing but their echo
    for (const std::string& text : kTexts) {
        for (auto at = reply.find(text); at != std::string::npos; at = reply.find(text))
            reply.erase(at, text.size());
    }
    for (const char c : reply) {
        fuzzing::require(std::isdigit(static_cast<unsigned char>(c)) || ends[static_cast<unsigned char>(c)],
                         "a reply holds only result words, information, numbers and line ends");
    }
}

// Notes the values the command line `line` gives S3 and S4 (`Sn=v`, spaces left out): the
// replies of a line end their lines with the values of their moment, which a later command
// of the same line (Z, &F, another Sn=) may change again before the line's end.
void NoteLineEnds(const std::string& line, LineEnds& ends) {
    std::string text;
    for (const char c : line) {
        if (c != ' ') text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto readNumber = [&](std::size_t& at) {
        int value = 0;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
            value = std::min(value * 10 + (text[at] - '0'), 1000);
        return value;
    };
    for (std::size_t at = text.find('S'); at != std::string::npos; at = text.find('S', at + 1)) {
        std::size_t next = at + 1;
        const int reg = readNumber(next);
        if ((reg != 3 && reg != 4) || next >= text.size() || text[next] != '=') continue;
        const std::size_t start = ++next;
        const int value = readNumber(next);
        if (next > start && value <= 255) ends.set(static_cast<std::size_t>(value));
    }
}

// Whether typed bytes are command line characters: on hook, while a caller rings (ATA
// answers) and after the escape from a call.
bool TakesCommands(Modem::State state) {
    return state == Modem::State::kCommand || state == Modem::State::kRinging ||
           state == Modem::State::kOnlineCommand;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    Sides sides;
    Modem modem(sides, {{"5551234", "127.0.0.1:2323"}, {"7", "far.example:23"}});
    pc::serial::Time now{};
    modem.start(now);
    // Every value S3 and S4 held: a reply ends its lines with the values of its moment.
    LineEnds ends;
    ends.set('\r').set('\n');
    const auto noteEnds = [&] {
        ends.set(modem.reg(3));
        ends.set(modem.reg(4));
    };
    // The command line as typed so far, edited as the modem edits it; it may hold more than
    // the modem's (what came before AT, or while a line was being carried out), never less.
    std::string line;

    while (provider.remaining_bytes() > 0) {
        const Modem::State before = modem.state();
        const int dials = sides.dials;
        const int answers = sides.answers;
        sides.terminal.clear();
        bool replyOnly = true;  // nothing but replies may reach the terminal in this step
        const int action = provider.ConsumeIntegralInRange(0, 9);
        switch (action) {
            case 0:
            case 1:
            case 2: {  // a run of typed characters, most often a command line
                const std::string typed = provider.ConsumeRandomLengthString(300);
                for (const char c : typed) {
                    const bool takesCommands = TakesCommands(modem.state());
                    const std::size_t said = sides.terminal.size();
                    const auto byte = static_cast<std::uint8_t>(c);
                    if (takesCommands) {
                        if (byte == modem.reg(3)) {
                            NoteLineEnds(line, ends);
                            line.clear();
                        } else if (byte == modem.reg(5)) {
                            if (!line.empty()) line.pop_back();
                        } else if (byte != modem.reg(4)) {
                            line += c;
                        }
                    }
                    modem.fromTerminal(byte, now);
                    // The echo of a command line character comes first; a line that ends
                    // with a call command answers at once.
                    if (takesCommands) {
                        std::string reply = sides.terminal.substr(said);
                        if (!reply.empty() && reply[0] == c) reply.erase(0, 1);
                        noteEnds();
                        CheckReply(reply, ends);
                    }
                }
                replyOnly = false;
                break;
            }
            case 3:
                now += std::chrono::milliseconds(provider.ConsumeIntegralInRange(0, 70000));
                modem.tick(now);
                break;
            case 4:
                if (const auto deadline = modem.nextDeadline()) {
                    fuzzing::require(*deadline <= now + std::chrono::seconds(256),
                                     "a deadline within the timers");
                    now = std::max(now, *deadline);
                    modem.tick(now);
                }
                break;
            case 5: modem.setDtr(provider.ConsumeBool()); break;
            case 6:
                sides.callerWaits = provider.ConsumeBool();
                if (sides.acceptingCalls) modem.incomingCall(now);
                break;
            case 7:
                modem.dialed(static_cast<pc::serial::DialOutcome>(provider.ConsumeIntegralInRange(0, 2)),
                             now);
                break;
            case 8: {
                const std::vector<std::uint8_t> bytes =
                    provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange(0, 64));
                modem.remoteData(bytes);
                replyOnly = before != Modem::State::kOnline;
                break;
            }
            case 9: modem.remoteClosed(now); break;
        }
        noteEnds();
        if (replyOnly) CheckReply(sides.terminal, ends);
        if (sides.dials != dials) fuzzing::require(!replyOnly, "a dial only from a command line");
        if (sides.answers != answers)
            // A caller rings first; with S0 = 1 the modem answers its first ring at once.
            fuzzing::require(before == Modem::State::kRinging || action == 6, "an answer only to a ring");
    }
    return 0;
}
