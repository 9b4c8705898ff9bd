// The key reader's logic over a slow link: the terminal's answers to the start-up queries
// are never keys however they are split, keys split at every byte stay keys while the gaps
// stay below the escape wait, a terminal that never answers costs the answer wait once, and
// later answers are recognised wherever they fall.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine/terminal/terminal_input.hpp"

namespace {

namespace t = pc::terminal;
namespace scan = pc::scan;
using pc::Clock;
using std::chrono::milliseconds;
using t::KeyAction;
using t::KeyEvent;
using t::TerminalInput;

constexpr milliseconds kWait{100};

KeyEvent key(t::PcKey key, std::uint8_t modifiers = 0, KeyAction action = KeyAction::press,
             bool released = false) {
    return KeyEvent{key, modifiers, action, released};
}

// A terminal's bytes, each `gap` after the one before, from the start-up queries on; the
// reader polls at every deadline in between, and once more long after.
struct Result {
    std::vector<KeyEvent> keys;
    bool kittyPushed = false;
    bool modifiedKeysAsked = false;
    Clock::time_point answersDone{};  // when the answer wait ended
};

Result play(const std::vector<std::pair<milliseconds, std::string>>& chunks) {
    const Clock::time_point start = Clock::now();
    TerminalInput input({kWait, false, start});
    Result result;
    TerminalInput::Output out;
    const auto settle = [&](Clock::time_point until) {
        while (const auto due = input.deadline()) {
            if (*due > until) break;
            const bool awaiting = input.awaitingAnswers();
            input.onTime(*due, out);
            if (awaiting && !input.awaitingAnswers()) result.answersDone = *due;
        }
    };
    Clock::time_point at = start;
    for (const auto& [gap, bytes] : chunks) {
        at += gap;
        settle(at);
        const bool awaiting = input.awaitingAnswers();
        input.feed(bytes, at, out);
        if (awaiting && !input.awaitingAnswers()) result.answersDone = at;
    }
    settle(at + std::chrono::hours(1));
    result.keys = out.keys;
    result.kittyPushed = out.pushKittyFlags;
    result.modifiedKeysAsked = out.askModifiedKeys;
    result.answersDone -= start - Clock::time_point{};
    return result;
}

std::vector<std::pair<milliseconds, std::string>> everyByte(const std::string& bytes, milliseconds gap) {
    std::vector<std::pair<milliseconds, std::string>> chunks;
    for (const char byte : bytes) chunks.emplace_back(gap, std::string(1, byte));
    return chunks;
}

struct SlowLinkCase {
    const char* name;
    std::string answers;  // what the terminal answers to the queries
    std::string keys;     // then what the player types
    bool kitty;           // the terminal speaks the kitty protocol
    std::vector<KeyEvent> expected;
    // The keys when every byte comes later than the wait after the one before: as expected
    // when empty (the kitty protocol has no wait).
    std::vector<KeyEvent> expectedAboveTheWait;
};

void PrintTo(const SlowLinkCase& given, std::ostream* out) { *out << given.name; }

class SlowLink : public testing::TestWithParam<SlowLinkCase> {};

TEST_P(SlowLink, AnswersAreNeverKeysAndKeysStayKeys) {
    const SlowLinkCase& given = GetParam();
    for (const milliseconds gap : {milliseconds(1), milliseconds(80), milliseconds(140)}) {
        SCOPED_TRACE("gap " + std::to_string(gap.count()) + " ms");
        const Result result = play(everyByte(given.answers + given.keys, gap));
        // At 140 ms the answer's seven bytes still end within the answer wait (at 980 ms).
        const bool aboveTheWait = gap > kWait;
        const std::vector<KeyEvent>& expected =
            aboveTheWait && !given.expectedAboveTheWait.empty() ? given.expectedAboveTheWait : given.expected;
        EXPECT_EQ(result.keys, expected);
        EXPECT_EQ(result.kittyPushed, given.kitty);
        EXPECT_EQ(result.modifiedKeysAsked, !given.kitty);
    }
    // The answers in two reads, split at every byte, with a long gap between.
    const std::string all = given.answers + given.keys;
    for (std::size_t at = 1; at < given.answers.size(); ++at) {
        const Result result = play({{milliseconds(5), given.answers.substr(0, at)},
                                    {milliseconds(700), given.answers.substr(at)},
                                    {milliseconds(5), given.keys}});
        EXPECT_EQ(result.keys, given.expected) << "answers split at " << at;
    }
}

const std::string kTmuxAnswer = "\x1b[?1;2c";
const std::string kKittyAnswers = "\x1b[?0u\x1b[?62;22c";

INSTANTIATE_TEST_SUITE_P(
    Terminals, SlowLink,
    testing::Values(
        SlowLinkCase{"LegacyDownThenEsc",
                     kTmuxAnswer,
                     "\x1b[B\x1b",
                     false,
                     {key(scan::kDown), key(scan::kEscape)},
                     {key(scan::kEscape), key(0x1A), key(0x30, t::kModShift), key(scan::kEscape)}},
        SlowLinkCase{"LegacyLettersAndAnswerAgainBetweenThem",
                     kTmuxAnswer,
                     "a" + kTmuxAnswer + "b",
                     false,
                     {key(0x1E), key(0x30)},
                     {key(0x1E), key(scan::kEscape), key(0x1A), key(0x35, t::kModShift), key(0x02), key(0x27),
                      key(0x03), key(0x2E), key(0x30)}},
        SlowLinkCase{
            "KittyDownThenEsc",
            kKittyAnswers,
            "\x1b[B\x1b[1;1:3B\x1b[27u\x1b[27;1:3u",
            true,
            {key(scan::kDown, 0, KeyAction::press, true), key(scan::kDown, 0, KeyAction::release, true),
             key(scan::kEscape, 0, KeyAction::press, true), key(scan::kEscape, 0, KeyAction::release, true)},
            {}}),
    [](const testing::TestParamInfo<SlowLinkCase>& info) { return std::string(info.param.name); });

TEST(SlowLink, ATerminalThatNeverAnswersCostsTheAnswerWaitOnceThenRunsInLegacyMode) {
    // An Esc typed during the wait is held to its end; after it the escape wait applies.
    const Result result =
        play({{milliseconds(300), "\x1b"}, {milliseconds(1000), "\x1b"}, {milliseconds(50), "[B"}});
    EXPECT_EQ(result.keys, (std::vector<KeyEvent>{key(scan::kEscape), key(scan::kDown)}));
    EXPECT_EQ(result.answersDone.time_since_epoch(), TerminalInput::kAnswerWait);
    EXPECT_FALSE(result.kittyPushed);
    EXPECT_FALSE(result.modifiedKeysAsked);
}

TEST(SlowLink, AnAnswerStillComingWhenTheAnswerWaitEndsGivesNoKeys) {
    auto chunks = everyByte(kTmuxAnswer, milliseconds(150));  // its last byte at 1050 ms
    chunks.emplace_back(milliseconds(150), "a");
    const Result result = play(chunks);
    EXPECT_EQ(result.keys, (std::vector<KeyEvent>{key(0x1E)}));
}

TEST(SlowLink, AProgramAfterTheFirstAwaitsNoAnswers) {
    TerminalInput input({kWait, true, std::nullopt});
    EXPECT_FALSE(input.awaitingAnswers());
    TerminalInput::Output out;
    input.feed("\x1b[27u", Clock::now(), out);
    EXPECT_EQ(out.keys, (std::vector<KeyEvent>{key(scan::kEscape, 0, KeyAction::press, true)}));
    EXPECT_FALSE(out.pushKittyFlags);
}

TEST(EscapeWaitSetting, TakesWholeMillisecondsInRange) {
    EXPECT_EQ(t::parseEscapeWait("100"), milliseconds(100));
    EXPECT_EQ(t::parseEscapeWait(" 0 "), milliseconds(0));
    EXPECT_EQ(t::parseEscapeWait("5000"), milliseconds(5000));
    for (const char* bad : {"", "-1", "5001", "100ms", "1e3", "99999999999", "0x10"}) {
        EXPECT_EQ(t::parseEscapeWait(bad), std::nullopt) << bad;
    }
}

}  // namespace
