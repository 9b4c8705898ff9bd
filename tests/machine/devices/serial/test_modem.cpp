// The Hayes modem as pure logic: command lines and results, dialling and its outcomes,
// answering a ring by hand or by S0, the +++ escape with and without its guard time, and
// hanging up from either end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/devices/serial/modem.hpp"

namespace {

using namespace pc::serial;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives the modem with typed characters and a clock that the tests move by hand, then checks what
// it did to the terminal, the remote end and the line. The modem's outgoing calls land in
// FakeSides, which only records them. ModemTest joins that record, the current time and one modem,
// and its helpers type, advance the clock and read back the answers. A dial connects nowhere, so
// the test itself reports the outcome through dialed().
class FakeSides final : public ModemSides {
public:
    void toTerminal(std::string_view bytes) override { terminal += bytes; }
    void setTerminalLines(std::uint8_t msrLines) override { lines = msrLines; }
    void dial(const std::string& hostAndPort) override { dialled.push_back(hostAndPort); }
    // The attempt is counted even when it fails; false tells the modem that nobody is left on the
    // line.
    bool answerCall() override {
        ++answered;
        return !callerGone;
    }
    void hangUp() override { ++hangUps; }
    void toRemote(std::span<const std::uint8_t> bytes) override { remote.append(bytes.begin(), bytes.end()); }
    void setAcceptingCalls(bool on) override { accepting = on; }

    std::string terminal;
    std::string remote;
    std::uint8_t lines = 0;
    std::vector<std::string> dialled;
    int answered = 0;
    int hangUps = 0;
    bool accepting = false;
    bool callerGone = false;
};

class ModemTest : public testing::Test {
protected:
    // The one phone book entry lets 5551234 be dialled by number; start() gets the same clock that
    // later calls use.
    ModemTest() : modem(sides, {{"5551234", "127.0.0.1:2323"}}) { modem.start(now); }

    // The clock stands still while typing, so the characters of one call arrive at the same
    // instant. Results that need time appear only after a wait().
    void type(const std::string& text) {
        for (char c : text) modem.fromTerminal(static_cast<std::uint8_t>(c), now);
    }
    // A command line and the time the modem takes to carry it out.
    void command(const std::string& line) {
        type(line);
        // The reset is the slowest command, so waiting that long covers the others too.
        wait(Modem::kResetTime);
    }
    // What the terminal got since the last call.
    std::string said() { return std::exchange(sides.terminal, ""); }
    // Time moves in a single jump followed by one tick, so the modem has to handle whatever fell
    // due within it.
    void wait(milliseconds duration) {
        now += duration;
        modem.tick(now);
    }
    // With echo off, later checks see results alone; the echo and the OK of this line are thrown
    // away.
    void quietCommandLine() {
        command("ATE0\r");
        said();
    }
    // Uses type() rather than command() because dialling starts as soon as the line ends. The
    // CONNECT text is dropped, so a test begins online with an empty record.
    void callUp() {
        quietCommandLine();
        type("ATDT5551234\r");
        modem.dialed(DialOutcome::kConnected, now);
        said();
    }

    // Declared before the modem, which is built on it, so it is constructed first and destroyed
    // last.
    FakeSides sides;
    Time now{seconds(500)};
    Modem modem;
};

TEST_F(ModemTest, CommandLinesAndTheirResults) {
    struct Case {
        const char* typed;
        const char* answer;
    };
    // The long numbers are picked to look legal if cut to 32 bits: 4294967303 is 2^32 + 7 and
    // would become S0=7, 4294967298 would become &D2, and register 4294967296 would become S0.
    const Case cases[] = {
        {"AT\r", "\r\nOK\r\n"},
        {"at\r", "\r\nOK\r\n"},
        {"noise AT\r", "\r\nOK\r\n"},
        {"ATH\r\n", "\r\nOK\r\n"},  // the line feed after the CR is no command
        {"ATS0?\r", "\r\n000\r\n\r\nOK\r\n"},
        {"ATS7=30 S7?\r", "\r\n030\r\n\r\nOK\r\n"},
        {"ATX4&K3M1L2&C1&D2\r", "\r\nOK\r\n"},
        {"ATV0\r", "0\r"},
        {"ATQ1\r", ""},
        {"ATEX\b0\r", "\r\nOK\r\n"},  // backspace takes the X back
        {"ATJ\r", "\r\nERROR\r\n"},
        {"ATS100=1\r", "\r\nERROR\r\n"},
        {"ATS0=256\r", "\r\nERROR\r\n"},
        // Numbers too long for any setting are refused, never wrapped into range.
        {"ATS99999999999=1\r", "\r\nERROR\r\n"},
        {"ATS2147483648?\r", "\r\nERROR\r\n"},
        {"ATS4294967296?\r", "\r\nERROR\r\n"},
        {"ATS0=4294967303\r", "\r\nERROR\r\n"},
        {"AT&D4294967298\r", "\r\nERROR\r\n"},
        {"ATE4294967296\r", "\r\nOK\r\n"},
        {"AT&\r", "\r\nERROR\r\n"},
        {"ATO\r", "\r\nNO CARRIER\r\n"},  // no call to go back to
        {"ATA\r", "\r\nNO CARRIER\r\n"},  // nobody rang
        {"ATDT5550000\r", "\r\nNO DIALTONE\r\n"},
        {"ATI\r", "\r\nHayes compatible modem on a TCP line\r\n\r\nOK\r\n"},
    };
    // A new modem for each case keeps settings such as V0 or Q1 from leaking into the next. Its
    // phone book is empty, which is why 5550000 has nowhere to go.
    for (const Case& c : cases) {
        FakeSides fresh;
        Modem modem(fresh, {});
        modem.start(now);
        const auto command = [&](const std::string& line, Time at) {
            for (char ch : line) modem.fromTerminal(static_cast<std::uint8_t>(ch), at);
            modem.tick(at + Modem::kResetTime);
        };
        command("ATE0\r", now);
        fresh.terminal.clear();
        command(c.typed, now + seconds(1));
        EXPECT_EQ(fresh.terminal, c.answer) << c.typed;
    }
}

// The modem holds at most one character past the longest line: a longer line, however long,
// is refused, and backspaces do not bring it back under the limit.
TEST_F(ModemTest, ALineLongerThanTheLimitIsRefused) {
    quietCommandLine();
    std::string longest = "AT";
    while (longest.size() < 2 + Modem::kLineLimit) longest += "E0";
    // The loop adds two characters at a time and may overshoot an odd limit, so the text is cut to
    // the exact length. The limit counts what follows AT.
    longest.resize(2 + Modem::kLineLimit);
    command(longest + "\r");
    EXPECT_EQ(said(), "\r\nOK\r\n");

    command("AT" + std::string(1'000'000, 'E') + "\r");
    EXPECT_EQ(said(), "\r\nERROR\r\n");
    // One character too many, then ten backspaces: a plain count would end nine below the limit,
    // yet the line must still be refused.
    command(longest + "E" + std::string(10, '\b') + "\r");
    EXPECT_EQ(said(), "\r\nERROR\r\n");
    // The refused line must leave nothing behind that spoils the next one.
    command("AT\r");
    EXPECT_EQ(said(), "\r\nOK\r\n");
}

TEST_F(ModemTest, EchoRepeatAndReset) {
    command("AT\r");
    EXPECT_EQ(said(), "AT\r\r\nOK\r\n") << "echo is on after power-on";
    command("ATE0S0=3\r");
    said();
    // A/ takes no carriage return.
    command("A/");
    EXPECT_EQ(said(), "\r\nOK\r\n") << "A/ runs the last line again";
    EXPECT_EQ(modem.reg(0), 3);
    command("ATZ\r");
    EXPECT_EQ(modem.reg(0), 0);
    // No echo of ATZ itself, because echo was still off while it was typed.
    EXPECT_EQ(said(), "\r\nOK\r\n");
    command("AT\r");
    EXPECT_EQ(said(), "AT\r\r\nOK\r\n") << "Z brought echo back";
}

// A driver that empties its receive buffer right after sending a line must not lose the
// result: it comes only when the modem has carried the line out, a reset taking longest.
TEST_F(ModemTest, ResultsComeWhenTheLineIsCarriedOut) {
    struct Case {
        const char* line;
        std::chrono::milliseconds takes;
    };
    const Case cases[] = {{"AT\r", Modem::kCommandTime},
                          {"ATJ\r", Modem::kCommandTime},
                          {"ATZ\r", Modem::kResetTime},
                          {"AT&F&C1\r", Modem::kResetTime}};
    // The cases share one modem with echo on; the resets among them leave it on as well.
    for (const Case& c : cases) {
        type(c.line);
        EXPECT_EQ(said(), c.line) << "only the echo comes at once";
        ASSERT_EQ(modem.nextDeadline(), now + c.takes) << c.line;
        // Typed while the first line is still being carried out, so it must give neither an echo
        // nor a second result.
        type("AT\r");
        // Stopping one millisecond short and then adding it pins the delay exactly: silence
        // before, the result on time.
        wait(c.takes - milliseconds(1));
        EXPECT_EQ(said(), "") << c.line;
        wait(milliseconds(1));
        // ATJ is the only line here with a J, and the only one the modem rejects.
        EXPECT_EQ(said(), std::string(c.line).find('J') != std::string::npos ? "\r\nERROR\r\n" : "\r\nOK\r\n")
            << "one result: what came while the modem was busy was not taken";
        // With the line done, nothing is left to schedule.
        EXPECT_EQ(modem.nextDeadline(), std::nullopt);
    }
}

TEST_F(ModemTest, DiallingThroughThePhoneBookOrAnAddress) {
    quietCommandLine();
    // The hyphen is dropped before the lookup, so 555-1234 finds the entry 5551234.
    type("ATDT555-1234\r");
    ASSERT_EQ(sides.dialled, std::vector<std::string>{"127.0.0.1:2323"});
    EXPECT_EQ(modem.state(), Modem::State::kDialing);
    EXPECT_FALSE(sides.accepting) << "off hook: callers hear busy";
    modem.dialed(DialOutcome::kConnected, now);
    EXPECT_EQ(said(), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(sides.lines & msr::kDcd, msr::kDcd);
    // Once online, typed bytes go to the remote end and are not echoed; the next said() returns
    // only the far end's text.
    type("hello");
    EXPECT_EQ(sides.remote, "hello");
    const std::string back = "there";
    modem.remoteData(std::span(reinterpret_cast<const std::uint8_t*>(back.data()), back.size()));
    EXPECT_EQ(said(), "there");

    modem.remoteClosed(now);
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n") << "the far end hung up";
    EXPECT_EQ(sides.lines & msr::kDcd, 0);
    EXPECT_TRUE(sides.accepting);
    // This is no phone book entry but already has the host:port form, so it is dialled as it
    // stands.
    type("ATDP127.0.0.1:4000\r");
    EXPECT_EQ(sides.dialled.back(), "127.0.0.1:4000");
}

// A phone book entry written with separators is reached by its digits, as a dialled number
// is reduced to its digits.
TEST(ModemPhoneBook, AnEntryWithSeparatorsAnswersItsDigits) {
    FakeSides sides;
    Time start{seconds(1)};
    Modem modem(sides, {{"555-0009", "127.0.0.1:2400"}, {"(01) 23", "127.0.0.1:2401"}});
    modem.start(start);
    start += Modem::kResetTime;
    modem.tick(start);
    for (const auto& [dialled, target] :
         {std::pair<std::string, std::string>{"ATDT5550009\r", "127.0.0.1:2400"},
          {"ATDT0123\r", "127.0.0.1:2401"},
          {"ATDT555-0009\r", "127.0.0.1:2400"}}) {
        for (char c : dialled) modem.fromTerminal(static_cast<std::uint8_t>(c), start);
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(sides.dialled.empty()) << dialled;
        EXPECT_EQ(sides.dialled.back(), target) << dialled;
        // Ending the call brings the modem back to reading commands; otherwise the next dial
        // string would not be taken as one.
        modem.dialed(DialOutcome::kRefused, start);
    }
}

TEST_F(ModemTest, DialOutcomesBusyNoCarrierNoAnswerAndAbort) {
    quietCommandLine();
    const std::pair<DialOutcome, const char*> outcomes[] = {{DialOutcome::kRefused, "\r\nBUSY\r\n"},
                                                            {DialOutcome::kFailed, "\r\nNO CARRIER\r\n"}};
    for (const auto& [outcome, text] : outcomes) {
        type("ATD5551234\r");
        modem.dialed(outcome, now);
        EXPECT_EQ(said(), text);
        EXPECT_EQ(modem.state(), Modem::State::kCommand);
    }
    // S7 is set earlier on the same line as the dial, so the new limit already applies to this
    // call: silent after 4 seconds, given up at 5.
    type("ATS7=5D5551234\r");
    wait(seconds(4));
    EXPECT_EQ(said(), "");
    wait(seconds(1));
    EXPECT_EQ(said(), "\r\nNO ANSWER\r\n") << "no carrier within S7 seconds";
    // A count of 1 also shows that the refused and failed calls above asked for no hang-up.
    EXPECT_EQ(sides.hangUps, 1);
    type("ATD5551234\r");
    type(" ");
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n") << "a key aborts the call being set up";
    EXPECT_EQ(sides.hangUps, 2);
}

TEST_F(ModemTest, RingUntilAnsweredWithRiToggling) {
    quietCommandLine();
    modem.incomingCall(now);
    EXPECT_EQ(said(), "\r\nRING\r\n");
    EXPECT_EQ(sides.lines & msr::kRi, msr::kRi);
    wait(Modem::kRingOn);
    EXPECT_EQ(sides.lines & msr::kRi, 0);
    // The rest of the period brings the second ring, one full period after the first.
    wait(Modem::kRingPeriod - Modem::kRingOn);
    EXPECT_EQ(said(), "\r\nRING\r\n");
    EXPECT_EQ(modem.reg(1), 2) << "S1 counts the rings";
    type("ATA\r");
    EXPECT_EQ(said(), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(sides.answered, 1);
    // The second ring had raised RI again, so this also checks that answering drops it.
    EXPECT_EQ(sides.lines & (msr::kDcd | msr::kRi), msr::kDcd);
}

TEST_F(ModemTest, AutoAnswerOnTheRingS0Names) {
    quietCommandLine();
    command("ATS0=2\r");
    said();
    modem.setTerminalRate(57600);
    modem.incomingCall(now);
    EXPECT_EQ(said(), "\r\nRING\r\n");
    // One tick at the second ring both reports it and answers, since S0 is 2; the first ring alone
    // must not connect.
    wait(Modem::kRingPeriod);
    EXPECT_EQ(said(), "\r\nRING\r\n\r\nCONNECT 57600\r\n");
    EXPECT_EQ(modem.state(), Modem::State::kOnline);
}

TEST_F(ModemTest, ACallerWhoGivesUpStopsTheRinging) {
    quietCommandLine();
    modem.incomingCall(now);
    modem.remoteClosed(now);
    EXPECT_EQ(modem.state(), Modem::State::kCommand);
    EXPECT_TRUE(sides.accepting);
    said();
    // Two whole periods would hold further rings if the ringing had not stopped.
    wait(Modem::kRingPeriod * 2);
    EXPECT_EQ(said(), "");
}

// A caller who hung up before the answer (a port scan) gets no CONNECT: the modem says NO
// CARRIER and waits for the next call, so an answering game never starts with nobody there.
TEST_F(ModemTest, AnAnswerToACallerWhoHungUpFindsNoCarrier) {
    quietCommandLine();
    modem.incomingCall(now);
    said();
    // Makes the fake's answerCall() return false while the modem still believes it is ringing.
    sides.callerGone = true;
    type("ATA\r");
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(modem.state(), Modem::State::kCommand);
    EXPECT_TRUE(sides.accepting) << "back to waiting for a call";
    EXPECT_EQ(sides.lines & msr::kDcd, 0);
}

TEST_F(ModemTest, EscapeNeedsItsGuardTimeBeforeAndAfter) {
    callUp();
    wait(milliseconds(1000));
    type("+++");
    // The guard is one second: at 999 ms the modem is still online, and the next millisecond
    // completes the escape.
    wait(milliseconds(999));
    EXPECT_EQ(modem.state(), Modem::State::kOnline);
    wait(milliseconds(1));
    EXPECT_EQ(said(), "\r\nOK\r\n");
    EXPECT_EQ(modem.state(), Modem::State::kOnlineCommand);
    EXPECT_EQ(sides.remote, "+++") << "the escape characters were sent on as data";
    type("ATO\r");
    EXPECT_EQ(said(), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(modem.state(), Modem::State::kOnline);

    // No silence before, a byte after, a pause between: each stays data.
    for (const char* attempt : {"x+++", "+++y", "++"}) {
        // 1500 ms is longer than the guard, so the silence around each attempt is long enough and
        // only the flaw within it can prevent the escape.
        wait(milliseconds(1500));
        type(attempt);
        wait(milliseconds(1500));
        if (std::string(attempt) == "++") {
            wait(milliseconds(1500));
            type("+");
            wait(milliseconds(1500));
        }
        EXPECT_EQ(modem.state(), Modem::State::kOnline) << attempt;
    }
    EXPECT_EQ(said(), "");
}

TEST_F(ModemTest, HangUpFromEitherEnd) {
    callUp();
    wait(seconds(2));
    type("+++");
    wait(seconds(2));
    command("ATH\r");
    // The first OK comes from the escape, the second from ATH.
    EXPECT_EQ(said(), "\r\nOK\r\n\r\nOK\r\n");
    EXPECT_EQ(sides.hangUps, 1);
    EXPECT_EQ(sides.lines & msr::kDcd, 0);
    EXPECT_TRUE(sides.accepting);

    // A second call on the same modem shows that the hang-up left it able to dial again.
    callUp();
    modem.setDtr(false);
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n") << "dropping DTR hangs up (&D2)";
    EXPECT_EQ(sides.hangUps, 2);
}

TEST_F(ModemTest, NumericResultsUseTheConnectCodeOfTheRate) {
    quietCommandLine();
    command("ATV0\r");
    said();
    const std::pair<std::uint32_t, const char*> rates[] = {{57600, "18\r"}, {9600, "12\r"}, {115200, "1\r"}};
    for (const auto& [rate, code] : rates) {
        modem.setTerminalRate(rate);
        type("ATD5551234\r");
        modem.dialed(DialOutcome::kConnected, now);
        EXPECT_EQ(said(), code);
        // Returns the modem to command state for the next rate; the numeric form of NO CARRIER is
        // 3.
        modem.remoteClosed(now);
        EXPECT_EQ(said(), "3\r");
    }
}

}  // namespace
