// The terminal key parser: legacy bytes and sequences, xterm modifiers, tmux's extended
// keys, the kitty protocol with releases and lone modifiers, query answers, the same keys
// however the bytes are split between reads, the escape wait measured from the last byte,
// and floods that must keep the state bounded.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine/terminal/key_parser.hpp"

namespace {

using pc::terminal::KeyAction;
using pc::terminal::KeyEvent;
using pc::terminal::KeyParser;
using pc::terminal::ParsedInput;
namespace t = pc::terminal;
namespace scan = pc::scan;

using pc::Clock;

ParsedInput key(t::PcKey key, std::uint8_t modifiers = 0, KeyAction action = KeyAction::press,
                bool released = false) {
    return ParsedInput{ParsedInput::Kind::key, KeyEvent{key, modifiers, action, released}, 0};
}

struct ParseCase {
    const char* name;
    std::string bytes;
    bool kitty;
    std::vector<ParsedInput> expected;
};

void PrintTo(const ParseCase& given, std::ostream* out) { *out << given.name; }

class Parsing : public testing::TestWithParam<ParseCase> {};

// The bytes split at `splits` (sorted positions), all at the same time.
std::vector<ParsedInput> parseSplit(const ParseCase& given, const std::vector<std::size_t>& splits) {
    KeyParser parser;
    parser.setKittyProtocol(given.kitty);
    std::vector<ParsedInput> out;
    const Clock::time_point now = Clock::now();
    std::size_t from = 0;
    for (const std::size_t at : splits) {
        parser.feed(std::string_view(given.bytes).substr(from, at - from), now, out);
        from = at;
    }
    parser.feed(std::string_view(given.bytes).substr(from), now, out);
    EXPECT_FALSE(parser.waiting());
    return out;
}

TEST_P(Parsing, GivesTheKeysHoweverTheBytesAreSplit) {
    const ParseCase& given = GetParam();
    EXPECT_EQ(parseSplit(given, {}), given.expected);
    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < given.bytes.size(); ++at) {
        EXPECT_EQ(parseSplit(given, {at}), given.expected) << "split at " << at;
        everyByte.push_back(at);
    }
    EXPECT_EQ(parseSplit(given, everyByte), given.expected) << "one byte a read";
}

constexpr std::uint8_t kShift = t::kModShift;
constexpr std::uint8_t kCtrl = t::kModCtrl;
constexpr std::uint8_t kAlt = t::kModAlt;

INSTANTIATE_TEST_SUITE_P(
    Keys, Parsing,
    testing::Values(
        ParseCase{"Letters", "aZ", false, {key(0x1E), key(0x2C, kShift)}},
        ParseCase{"ShiftedPunctuation", "!?", false, {key(0x02, kShift), key(0x35, kShift)}},
        ParseCase{"ControlLetters", "\x01\x1a", false, {key(0x1E, kCtrl), key(0x2C, kCtrl)}},
        ParseCase{"EnterTabBackspaces",
                  "\r\t\x7f\x08",
                  false,
                  {key(scan::kEnter), key(scan::kTab), key(scan::kBackspace), key(scan::kBackspace)}},
        ParseCase{"AltAsEscPrefix", "\x1bx\x1b\r", false, {key(0x2D, kAlt), key(scan::kEnter, kAlt)}},
        ParseCase{"ArrowsBothModes",
                  "\x1b[A\x1bOB\x1b[C\x1bOD",
                  false,
                  {key(scan::kUp), key(scan::kDown), key(scan::kRight), key(scan::kLeft)}},
        ParseCase{"HomeEndForms",
                  "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                  false,
                  {key(scan::kHome), key(scan::kEnd), key(scan::kHome), key(scan::kEnd), key(scan::kHome),
                   key(scan::kEnd)}},
        ParseCase{"EditingKeys",
                  "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                  false,
                  {key(scan::kInsert), key(scan::kDelete), key(scan::kPageUp), key(scan::kPageDown)}},
        ParseCase{"FunctionKeys",
                  "\x1bOP\x1b[15~\x1b[21~\x1b[23~\x1b[24~\x1b[[A",
                  false,
                  {key(0x3B), key(0x3F), key(0x44), key(0x57), key(0x58), key(0x3B)}},
        ParseCase{"ModifierParameter",
                  "\x1b[1;5C\x1b[1;2A\x1b[15;2~\x1b[3;7~\x1b[1;3P",
                  false,
                  {key(scan::kRight, kCtrl), key(scan::kUp, kShift), key(0x3F, kShift),
                   key(scan::kDelete, kCtrl | kAlt), key(0x3B, kAlt)}},
        ParseCase{"BackTab", "\x1b[Z", false, {key(scan::kTab, kShift)}},
        ParseCase{"TmuxExtendedKeys",
                  "\x1b[27;5;105~\x1b[105;6u\x1b[27;6;65~",
                  false,
                  {key(0x17, kCtrl), key(0x17, kCtrl | kShift), key(0x1E, kCtrl | kShift)}},
        ParseCase{"KittyPressRepeatRelease",
                  "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u",
                  true,
                  {key(0x1E, 0, KeyAction::press, true), key(0x1E, 0, KeyAction::repeat, true),
                   key(0x1E, 0, KeyAction::release, true)}},
        ParseCase{
            "KittyLoneModifiersAndShiftedKey",
            "\x1b[57441;2u\x1b[97;2u\x1b[57441;1:3u",
            true,
            {key(scan::kLeftShift, kShift, KeyAction::press, true), key(0x1E, kShift, KeyAction::press, true),
             key(scan::kLeftShift, 0, KeyAction::release, true)}},
        ParseCase{
            "KittyFunctionalKeys",
            "\x1b[27u\x1b[13u\x1b[1;1:3A\x1b[57448u\x1b[57414u",
            true,
            {key(scan::kEscape, 0, KeyAction::press, true), key(scan::kEnter, 0, KeyAction::press, true),
             key(scan::kUp, 0, KeyAction::release, true), key(scan::kRightCtrl, 0, KeyAction::press, true),
             key(scan::kExtended | 0x1C, 0, KeyAction::press, true)}},
        ParseCase{"QueryAnswers",
                  "\x1b[?11u\x1b[?62;22c",
                  false,
                  {ParsedInput{ParsedInput::Kind::kittyFlags, {}, 11},
                   ParsedInput{ParsedInput::Kind::deviceAttributes, {}, 0}}},
        // é is 130 in code page 437: Alt down, keypad 1 3 0, Alt up, each with its release.
        ParseCase{
            "CharacterOutsideAsciiIsAltAndKeypadDigits",
            "\xc3\xa9",
            false,
            {key(scan::kLeftAlt, kAlt, KeyAction::press, true), key(0x4F, kAlt, KeyAction::press, true),
             key(0x4F, kAlt, KeyAction::release, true), key(0x51, kAlt, KeyAction::press, true),
             key(0x51, kAlt, KeyAction::release, true), key(0x52, kAlt, KeyAction::press, true),
             key(0x52, kAlt, KeyAction::release, true), key(scan::kLeftAlt, 0, KeyAction::release, true)}},
        // Kitty's Shift+ü is Ü (154); its release adds nothing.
        ParseCase{
            "KittyShiftedLetterOutsideAscii",
            "\x1b[252;2u\x1b[252;2:3u",
            true,
            {key(scan::kLeftAlt, kAlt, KeyAction::press, true), key(0x4F, kAlt, KeyAction::press, true),
             key(0x4F, kAlt, KeyAction::release, true), key(0x4C, kAlt, KeyAction::press, true),
             key(0x4C, kAlt, KeyAction::release, true), key(0x4B, kAlt, KeyAction::press, true),
             key(0x4B, kAlt, KeyAction::release, true), key(scan::kLeftAlt, 0, KeyAction::release, true)}},
        // The euro sign and a CJK character have no code page 437 form.
        ParseCase{"UnknownSequencesAndCharactersAreDropped",
                  "\x1b[99~\x1b[>1;2m\xe2\x82\xac\xe4\xb8\xadq\x1b[8364u",
                  false,
                  {key(0x10)}},
        // A pasted escape sequence is text: its Esc types nothing, the rest its characters.
        ParseCase{"PasteTypesItsTextNotItsSequences",
                  "\x1b[200~a\x1b[Bb\x1b[201~\x1b[A",
                  false,
                  {key(0x1E), key(0x1A), key(0x30, kShift), key(0x30), key(scan::kUp)}},
        ParseCase{"PastedLineEndsAreEnterAndControlsNothing",
                  "\x1b[200~1\r\n2\n3\r\x01\x7f\x08\t\x1b[201~",
                  false,
                  {key(0x02), key(scan::kEnter), key(0x03), key(scan::kEnter), key(0x04), key(scan::kEnter),
                   key(scan::kTab)}},
        // Only the whole end mark ends a paste; a start mark inside one is text.
        ParseCase{"PasteEndsOnlyAtItsWholeEndMark",
                  "\x1b[200~\x1b[201x\x1b[200~\x1b[201~q",
                  false,
                  {key(0x1A), key(0x03), key(0x0B), key(0x02), key(0x2D), key(0x1A), key(0x03), key(0x0B),
                   key(0x0B), key(0x29, kShift), key(0x10)}},
        // With the kitty protocol a paste is still plain text, its keys without releases.
        ParseCase{
            "KittyPaste",
            "\x1b[200~\xc3\xa9x\x1b[201~\x1b[97u",
            true,
            {key(scan::kLeftAlt, kAlt, KeyAction::press, true), key(0x4F, kAlt, KeyAction::press, true),
             key(0x4F, kAlt, KeyAction::release, true), key(0x51, kAlt, KeyAction::press, true),
             key(0x51, kAlt, KeyAction::release, true), key(0x52, kAlt, KeyAction::press, true),
             key(0x52, kAlt, KeyAction::release, true), key(scan::kLeftAlt, 0, KeyAction::release, true),
             key(0x2D), key(0x1E, 0, KeyAction::press, true)}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Bytes arriving at given times (milliseconds from the start), with the reader's polls at
// each deadline in between, and a last poll long after.
struct Arrival {
    int atMilliseconds;
    std::string bytes;
};

struct TimingCase {
    const char* name;
    std::vector<Arrival> arrivals;
    bool kitty;
    std::vector<ParsedInput> expected;
};

void PrintTo(const TimingCase& given, std::ostream* out) { *out << given.name; }

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, ResolvesWhatWaitsAtTheWaitAfterItsLastByte) {
    const TimingCase& given = GetParam();
    KeyParser parser;
    parser.setKittyProtocol(given.kitty);
    std::vector<ParsedInput> out;
    const Clock::time_point start = Clock::now();
    for (const Arrival& arrival : given.arrivals) {
        const Clock::time_point at = start + std::chrono::milliseconds(arrival.atMilliseconds);
        if (const auto due = parser.deadline(); due && *due <= at) parser.expire(*due, out);
        parser.feed(arrival.bytes, at, out);
        parser.expire(at, out);
    }
    parser.expire(start + std::chrono::hours(1), out);
    EXPECT_EQ(out, given.expected);
    if (!given.kitty) {
        EXPECT_FALSE(parser.waiting());  // only the kitty protocol's wait has no end
    }
}

// Each byte of `bytes` `gap` milliseconds after the one before.
std::vector<Arrival> spaced(std::string_view bytes, int gap) {
    std::vector<Arrival> arrivals;
    int at = 0;
    for (const char byte : bytes) {
        arrivals.push_back({at, std::string(1, byte)});
        at += gap;
    }
    return arrivals;
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, Timing,
    testing::Values(
        TimingCase{"LoneEscIsTheEscKey", {{0, "\x1b"}}, false, {key(scan::kEscape)}},
        TimingCase{"SequenceWhoseBytesKeepComingWithinTheWait",
                   spaced("\x1b[1;5D", 80),
                   false,
                   {key(scan::kLeft, kCtrl)}},
        TimingCase{"SequenceBrokenByAGapAboveTheWait",
                   spaced("\x1b[B", 120),
                   false,
                   {key(scan::kEscape), key(0x1A), key(0x30, kShift)}},
        TimingCase{"EscThenBracketCutShortIsAltBracket", {{0, "\x1b["}}, false, {key(0x1A, kAlt)}},
        TimingCase{"EscEscIsAltEsc", {{0, "\x1b\x1b"}}, false, {key(scan::kEscape, kAlt)}},
        TimingCase{"EscEscEscIsAltEscThenEsc",
                   {{0, "\x1b\x1b\x1b"}},
                   false,
                   {key(scan::kEscape, kAlt), key(scan::kEscape)}},
        TimingCase{
            "EscBeforeAnotherKeyWithinTheWaitIsAlt", {{0, "\x1b"}, {90, "x"}}, false, {key(0x2D, kAlt)}},
        TimingCase{"EscBeforeAnotherKeyAfterTheWaitIsEsc",
                   {{0, "\x1b"}, {110, "x"}},
                   false,
                   {key(scan::kEscape), key(0x2D)}},
        TimingCase{"KittySequenceWaitsForItsBytesHoweverSlow",
                   spaced("\x1b[27u", 500),
                   true,
                   {key(scan::kEscape, 0, KeyAction::press, true)}},
        TimingCase{"OverlongSequenceIsSkippedToItsEnd",
                   {{0, "\x1b[" + std::string(200, '1') + "Ax"}},
                   false,
                   {key(0x2D)}},
        TimingCase{"OverlongSequenceBrokenOffByAControlByte",
                   {{0, "\x1b[" + std::string(100, ';') + "\r"}},
                   false,
                   {key(scan::kEnter)}},
        TimingCase{"Utf8LeadBrokenOffByEsc", {{0, "\xc3\x1b[A"}}, false, {key(scan::kUp)}},
        TimingCase{"EscOBeforeAControlByteIsAltO",
                   {{0, "\x1bO\r"}},
                   false,
                   {key(0x18, kAlt | kShift), key(scan::kEnter)}},
        // A paste goes on over any gap until its end mark; an Esc left waiting in it is no key.
        TimingCase{"PasteOutlastsTheWait",
                   {{0, "\x1b[200~a\x1b"}, {3000, "b\x1b[201~"}, {3001, "\x1b[A"}},
                   false,
                   {key(0x1E), key(0x30), key(scan::kUp)}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// A megabyte of one pattern, in reads of 4 KiB: the state stays bounded (no stack or
// buffer grows with it), and what comes out is what the pattern means.
struct FloodCase {
    const char* name;
    std::string pattern;
    std::size_t expectedKeys;  // for 1 MiB of the pattern
};

void PrintTo(const FloodCase& given, std::ostream* out) { *out << given.name; }

class Flood : public testing::TestWithParam<FloodCase> {};

TEST_P(Flood, KeepsTheStateBounded) {
    const FloodCase& given = GetParam();
    constexpr std::size_t kTotal = 1 << 20;
    constexpr std::size_t kRead = 4096;
    std::string bytes;
    while (bytes.size() < kTotal) bytes += given.pattern;
    bytes.resize(kTotal);
    KeyParser parser;
    std::vector<ParsedInput> out;
    std::size_t keys = 0;
    const Clock::time_point now = Clock::now();
    for (std::size_t from = 0; from < bytes.size(); from += kRead) {
        parser.feed(std::string_view(bytes).substr(from, kRead), now, out);
        keys += out.size();
        out.clear();
    }
    parser.expire(now + parser.escapeWait(), out);
    keys += out.size();
    EXPECT_FALSE(parser.waiting());
    EXPECT_EQ(keys, given.expectedKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Megabyte, Flood,
    testing::Values(FloodCase{"Esc", "\x1b", (1 << 20) / 2},             // Alt+Esc for each pair
                    FloodCase{"CsiWithoutEnd", "\x1b[", (1 << 20) / 2},  // Alt+[ for each
                    FloodCase{"OneEndlessParameter", "\x1b[" + std::string(4094, '9'), 0},
                    FloodCase{"Utf8Leads", "\xf0", 0},
                    // The first start mark begins a paste; in it each later one is the
                    // five characters after its Esc, and the last, cut short, is dropped.
                    FloodCase{"StartMarksInAPaste", "\x1b[200~x", 1 + ((1 << 20) / 7 - 1) * 6}),
    [](const testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

}  // namespace
