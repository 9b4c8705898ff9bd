// Fuzzes the terminal key reader with what a terminal (or a remote link posing as one) can
// send: legacy escapes, CSI u with every field, SS3, UTF-8, answers to the start-up queries,
// bracketed paste. The input's first byte chooses the kitty protocol and how the rest is
// split into reads. Beyond crashes it checks that the keys are the same however the bytes are
// split; that every byte is consumed once the escape wait has passed (without the kitty
// protocol, which waits for a sequence's bytes however slowly they come); that whatever was
// open is given up after a run of parameter bytes and a final byte; that a handful of bytes
// cannot make an unbounded number of keys; and that query answers come only from bytes that
// hold one. The same bytes are also pasted (between the bracketed paste marks): the keys of a
// paste are its text's, whatever it holds, and the paste ends at its end mark.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/terminal/key_parser.hpp"

namespace {

using pc::terminal::KeyAction;
using pc::terminal::KeyEvent;
using pc::terminal::KeyParser;
using pc::terminal::ParsedInput;
namespace t = pc::terminal;
namespace scan = pc::scan;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The vectors and strings of one input, kept between inputs: their allocations were much of
// a run's time.
struct Buffers {
    std::vector<ParsedInput> once, pieces, open, pasted, expected;
    std::string text, input;
};

// The keys of `bytes` fed in reads whose sizes come from `seed` into `out`.
void Parse(std::string_view bytes, bool kitty, std::uint32_t seed, KeyParser& parser,
           std::vector<ParsedInput>& out) {
    const pc::Clock::time_point start{};
    parser.setKittyProtocol(kitty);
    out.clear();
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t read =
            seed == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), 1 + (seed >> 16) % 7);
        parser.feed(bytes.substr(0, read), start, out);
        bytes.remove_prefix(read);
    }
}

// The keys a paste of ASCII `text` types, from the characters alone: an Esc types nothing
// (nor is it the start of a sequence), a line end is Enter (CR LF once), a tab Tab, other
// control characters nothing, and a printable character its key.
void PastedKeys(std::string_view text, std::vector<ParsedInput>& keys) {
    keys.clear();
    const auto press = [&keys](t::PcKey key, std::uint8_t modifiers) {
        keys.push_back(
            ParsedInput{ParsedInput::Kind::key, KeyEvent{key, modifiers, KeyAction::press, false}, 0});
    };
    char before = 0;
    for (const char character : text) {
        if (character == '\r' || (character == '\n' && before != '\r')) {
            press(scan::kEnter, 0);
        } else if (character == '\t') {
            press(scan::kTab, 0);
        } else if (character >= 0x20 && character < 0x7F) {
            const auto typed = t::keyForCharacter(static_cast<char32_t>(character));
            if (typed) press(typed->key, typed->modifiers);
        }
        before = character;
    }
}

// Pastes the bytes made ASCII, the text cut before any end mark it holds, between the paste
// marks in reads from `seed`, then an arrow key: the keys are the text's and the Up arrow's.
void CheckPaste(std::string_view bytes, bool kitty, std::uint32_t seed, Buffers& buffers) {
    std::string& text = buffers.text;
    text.assign(bytes);
    for (char& character : text) character = static_cast<char>(character & 0x7F);
    text.resize(std::min(text.size(), text.find(kPasteEnd)));
    KeyParser parser;
    std::string& input = buffers.input;
    input.assign(kPasteStart).append(text).append(kPasteEnd).append("\x1b[A");
    std::vector<ParsedInput>& keys = buffers.pasted;
    Parse(input, kitty, seed, parser, keys);
    std::vector<ParsedInput>& expected = buffers.expected;
    PastedKeys(text, expected);
    expected.push_back(
        ParsedInput{ParsedInput::Kind::key, KeyEvent{scan::kUp, 0, KeyAction::press, kitty}, 0});
    fuzzing::require(keys == expected, "a paste types its text's keys, and ends at its end mark");
    fuzzing::require(!parser.pasting() && !parser.waiting(), "nothing waits after a paste");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool kitty = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    static Buffers buffers;
    KeyParser whole;
    std::vector<ParsedInput>& once = buffers.once;
    Parse(bytes, kitty, 0, whole, once);
    KeyParser split;
    std::vector<ParsedInput>& pieces = buffers.pieces;
    Parse(bytes, kitty, data[0] >> 1 | 1, split, pieces);
    fuzzing::require(once == pieces, "the keys do not depend on how the bytes are split into reads");
    // Twice the wait: the rest of an answer cut short is skipped while it keeps coming.
    const pc::Clock::time_point later = pc::Clock::time_point{} + whole.escapeWait();
    for (const auto at : {later, later + whole.escapeWait()}) {
        whole.expire(at, once);
        split.expire(at, pieces);
    }
    fuzzing::require(once == pieces, "the keys after the wait do not depend on the reads");
    fuzzing::require(whole.waiting() == split.waiting(), "what waits does not depend on the reads");
    // With the kitty protocol a sequence waits for its bytes however slowly they come.
    if (!kitty) fuzzing::require(!whole.waiting(), "every byte is consumed once the wait has passed");

    // Eight key events per byte at most: a character typed with Alt and three keypad digits.
    fuzzing::require(once.size() <= 8 * bytes.size(), "no more keys than the bytes hold");
    const bool hasQuery = bytes.find("\x1b[?") != std::string_view::npos;
    for (const ParsedInput& input : once) {
        if (input.kind != ParsedInput::Kind::key)
            fuzzing::require(hasQuery, "an answer only from bytes that hold one");
    }

    // What waits is bounded: a run of parameter bytes and a final byte end whatever was open.
    KeyParser open;
    open.setKittyProtocol(kitty);
    std::vector<ParsedInput>& out = buffers.open;
    out.clear();
    open.feed(bytes, pc::Clock::time_point{}, out);
    static const std::string kEndless = std::string(300, '1') + "A";
    open.feed(kEndless, pc::Clock::time_point{}, out);
    fuzzing::require(!open.waiting(), "a sequence is given up after a bounded number of bytes");

    CheckPaste(bytes, kitty, data[0] >> 1, buffers);
    return 0;
}
