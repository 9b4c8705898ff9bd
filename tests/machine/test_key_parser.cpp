// The terminal key parser: legacy bytes and sequences, xterm modifiers, tmux's extended
// keys, the kitty protocol with releases and lone modifiers, query answers, sequences split
// between reads, and the Esc timeout.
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

using Clock = KeyParser::Clock;

// Builds the key event a case expects; the trailing 0 is the value slot, which these tables fill
// only for the kitty flags answer. `released` does not mean that this event is a release: the
// tables set it on presses and repeats too, in the kitty cases and in the Alt and keypad runs,
// where releases are reported. Plain legacy keys leave it false, since their bytes say nothing of
// a release.
ParsedInput key(t::PcKey key, std::uint8_t modifiers = 0, KeyAction action = KeyAction::press, bool released = false) {
    return ParsedInput{ParsedInput::Kind::key, KeyEvent{key, modifiers, action, released}, 0};
}

// The name becomes the suffix of the generated test's name, so it must be unique in the suite and
// hold only characters GoogleTest accepts there. `bytes` is built from a C literal, so a NUL byte
// would cut the input short.
struct ParseCase {
    const char* name;
    std::string bytes;
    bool kitty;
    std::vector<ParsedInput> expected;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ParseCase; a failing case then prints its name instead of raw escape bytes.
void PrintTo(const ParseCase& given, std::ostream* out) { *out << given.name; }

class Parsing : public testing::TestWithParam<ParseCase> {};

// The whole input goes in with one feed and expire is not called, so each expected key must come
// from the bytes alone, without a timeout.
TEST_P(Parsing, GivesTheKeys) {
    const ParseCase& given = GetParam();
    KeyParser parser;
    parser.setKittyProtocol(given.kitty);
    std::vector<ParsedInput> out;
    parser.feed(given.bytes, Clock::now(), out);
    EXPECT_EQ(out, given.expected);
    // Catches input left pending: an unfinished sequence adds nothing to `out`, so the comparison
    // above could pass with bytes still held.
    EXPECT_FALSE(parser.waiting());
}

constexpr std::uint8_t kShift = t::kModShift;
constexpr std::uint8_t kCtrl = t::kModCtrl;
constexpr std::uint8_t kAlt = t::kModAlt;

// An xterm modifier parameter is 1 plus a mask of Shift 1, Alt 2 and Ctrl 4: in ESC [3;7~ the 7
// gives 6, so Alt and Ctrl. Tmux's forms carry a character code: 105 is 'i', scan code 0x17, and
// they must work with kitty off. Under kitty the number after the colon is the action, 2 for
// repeat and 3 for release; without one it is a press. A lone Shift has its own bit on its press
// but not on its release. The q among the dropped input shows that parsing picks up again.
INSTANTIATE_TEST_SUITE_P(
    Keys, Parsing,
    testing::Values(
        ParseCase{"Letters", "aZ", false, {key(0x1E), key(0x2C, kShift)}},
        ParseCase{"ShiftedPunctuation", "!?", false, {key(0x02, kShift), key(0x35, kShift)}},
        ParseCase{"ControlLetters", "\x01\x1a", false, {key(0x1E, kCtrl), key(0x2C, kCtrl)}},
        ParseCase{"EnterTabBackspaces", "\r\t\x7f\x08", false,
                  {key(t::kKeyEnter), key(t::kKeyTab), key(t::kKeyBackspace), key(t::kKeyBackspace)}},
        ParseCase{"AltAsEscPrefix", "\x1bx\x1b\r", false, {key(0x2D, kAlt), key(t::kKeyEnter, kAlt)}},
        ParseCase{"ArrowsBothModes", "\x1b[A\x1bOB\x1b[C\x1bOD", false,
                  {key(t::kKeyUp), key(t::kKeyDown), key(t::kKeyRight), key(t::kKeyLeft)}},
        ParseCase{"HomeEndForms", "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", false,
                  {key(t::kKeyHome), key(t::kKeyEnd), key(t::kKeyHome), key(t::kKeyEnd), key(t::kKeyHome),
                   key(t::kKeyEnd)}},
        ParseCase{"EditingKeys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false,
                  {key(t::kKeyInsert), key(t::kKeyDelete), key(t::kKeyPageUp), key(t::kKeyPageDown)}},
        ParseCase{"FunctionKeys", "\x1bOP\x1b[15~\x1b[21~\x1b[23~\x1b[24~\x1b[[A", false,
                  {key(0x3B), key(0x3F), key(0x44), key(0x57), key(0x58), key(0x3B)}},
        ParseCase{"ModifierParameter", "\x1b[1;5C\x1b[1;2A\x1b[15;2~\x1b[3;7~\x1b[1;3P", false,
                  {key(t::kKeyRight, kCtrl), key(t::kKeyUp, kShift), key(0x3F, kShift),
                   key(t::kKeyDelete, kCtrl | kAlt), key(0x3B, kAlt)}},
        ParseCase{"BackTab", "\x1b[Z", false, {key(t::kKeyTab, kShift)}},
        ParseCase{"TmuxExtendedKeys", "\x1b[27;5;105~\x1b[105;6u\x1b[27;6;65~", false,
                  {key(0x17, kCtrl), key(0x17, kCtrl | kShift), key(0x1E, kCtrl | kShift)}},
        ParseCase{"KittyPressRepeatRelease", "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u", true,
                  {key(0x1E, 0, KeyAction::press, true), key(0x1E, 0, KeyAction::repeat, true),
                   key(0x1E, 0, KeyAction::release, true)}},
        ParseCase{"KittyLoneModifiersAndShiftedKey", "\x1b[57441;2u\x1b[97;2u\x1b[57441;1:3u", true,
                  {key(t::kKeyLeftShift, kShift, KeyAction::press, true), key(0x1E, kShift, KeyAction::press, true),
                   key(t::kKeyLeftShift, 0, KeyAction::release, true)}},
        ParseCase{"KittyFunctionalKeys", "\x1b[27u\x1b[13u\x1b[1;1:3A\x1b[57448u\x1b[57414u", true,
                  {key(t::kKeyEscape, 0, KeyAction::press, true), key(t::kKeyEnter, 0, KeyAction::press, true),
                   key(t::kKeyUp, 0, KeyAction::release, true), key(t::kKeyRightCtrl, 0, KeyAction::press, true),
                   key(t::kExtended | 0x1C, 0, KeyAction::press, true)}},
        ParseCase{"QueryAnswers", "\x1b[?11u\x1b[?62;22c", false,
                  {ParsedInput{ParsedInput::Kind::kittyFlags, {}, 11},
                   ParsedInput{ParsedInput::Kind::deviceAttributes, {}, 0}}},
        // é is 130 in code page 437: Alt down, keypad 1 3 0, Alt up, each with its release.
        ParseCase{"CharacterOutsideAsciiIsAltAndKeypadDigits", "\xc3\xa9", false,
                  {key(t::kKeyLeftAlt, kAlt, KeyAction::press, true), key(0x4F, kAlt, KeyAction::press, true),
                   key(0x4F, kAlt, KeyAction::release, true), key(0x51, kAlt, KeyAction::press, true),
                   key(0x51, kAlt, KeyAction::release, true), key(0x52, kAlt, KeyAction::press, true),
                   key(0x52, kAlt, KeyAction::release, true), key(t::kKeyLeftAlt, 0, KeyAction::release, true)}},
        // Kitty's Shift+ü is Ü (154); its release adds nothing.
        ParseCase{"KittyShiftedLetterOutsideAscii", "\x1b[252;2u\x1b[252;2:3u", true,
                  {key(t::kKeyLeftAlt, kAlt, KeyAction::press, true), key(0x4F, kAlt, KeyAction::press, true),
                   key(0x4F, kAlt, KeyAction::release, true), key(0x4C, kAlt, KeyAction::press, true),
                   key(0x4C, kAlt, KeyAction::release, true), key(0x4B, kAlt, KeyAction::press, true),
                   key(0x4B, kAlt, KeyAction::release, true), key(t::kKeyLeftAlt, 0, KeyAction::release, true)}},
        // The euro sign and a CJK character have no code page 437 form.
        ParseCase{"UnknownSequencesAndCharactersAreDropped", "\x1b[99~\x1b[>1;2m\xe2\x82\xac\xe4\xb8\xadq\x1b[8364u",
                  false, {key(0x10)}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Times are passed in rather than waited for, so the result does not hang on the machine's speed.
// The pieces join to ESC [1;5D: D is Left, and 5 less 1 is 4, the Ctrl bit.
TEST(KeyParser, ASequenceSplitBetweenReadsIsOneKey) {
    KeyParser parser;
    std::vector<ParsedInput> out;
    const Clock::time_point start = Clock::now();
    parser.feed("\x1b", start, out);
    parser.feed("[1;", start + std::chrono::milliseconds(5), out);
    // Neither piece may give a key early: an Esc or Alt+[ reported here could not be taken back
    // when the rest arrives.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parser.waiting());
    parser.feed("5D", start + std::chrono::milliseconds(10), out);
    EXPECT_EQ(out, std::vector<ParsedInput>{key(t::kKeyLeft, kCtrl)});
}

// An ESC byte also begins every sequence, so only elapsed time can tell the key from a prefix.
// Feeding it yields nothing; the caller has to call expire to get the key.
TEST(KeyParser, ALoneEscIsTheEscKeyOnceItsTimeoutPassed) {
    KeyParser parser;
    std::vector<ParsedInput> out;
    const Clock::time_point start = Clock::now();
    parser.feed("\x1b", start, out);
    parser.expire(start + KeyParser::kEscapeTimeout / 2, out);
    EXPECT_TRUE(out.empty());
    // The deadline itself counts as passed, so a caller that sleeps until deadline() and then
    // calls expire gets the key at once.
    parser.expire(parser.deadline(), out);
    EXPECT_EQ(out, std::vector<ParsedInput>{key(t::kKeyEscape)});
    EXPECT_FALSE(parser.waiting());
}

// ESC [ opens a sequence but is also what Alt+[ sends, so the timeout folds both bytes into one
// key, scan code 0x1A with Alt, not an Esc followed by a bracket.
TEST(KeyParser, EscThenBracketCutShortIsAltBracket) {
    KeyParser parser;
    std::vector<ParsedInput> out;
    const Clock::time_point start = Clock::now();
    parser.feed("\x1b[", start, out);
    parser.expire(start + KeyParser::kEscapeTimeout, out);
    EXPECT_EQ(out, std::vector<ParsedInput>{key(0x1A, kAlt)});
}

}  // namespace
