// Fuzzes the terminal key reader with what a terminal (or a remote link posing as one) can
// send: legacy escapes, CSI u with every field, SS3, UTF-8, answers to the start-up queries,
// bracketed paste. The input's first byte chooses the kitty protocol and how the rest is
// split into reads. Beyond crashes it checks that the keys are the same however the bytes are
// split; that every byte is consumed once the escape wait has passed (without the kitty
// protocol, which waits for a sequence's bytes however slowly they come); that whatever was
// open is given up after a run of parameter bytes and a final byte; that a handful of bytes
// cannot make an unbounded number of keys; and that query answers come only from bytes that
// hold one.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/terminal/key_parser.hpp"

namespace {

using pc::terminal::KeyParser;
using pc::terminal::ParsedInput;

// The keys of `bytes` fed in reads whose sizes come from `seed`, then resolved at the timeout.
std::vector<ParsedInput> Parse(std::string_view bytes, bool kitty, std::uint32_t seed, KeyParser& parser) {
    const KeyParser::Clock::time_point start{};
    parser.setKittyProtocol(kitty);
    std::vector<ParsedInput> out;
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t read = seed == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), 1 + (seed >> 16) % 7);
        parser.feed(bytes.substr(0, read), start, out);
        bytes.remove_prefix(read);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool kitty = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyParser whole;
    std::vector<ParsedInput> once = Parse(bytes, kitty, 0, whole);
    KeyParser split;
    std::vector<ParsedInput> pieces = Parse(bytes, kitty, data[0] >> 1 | 1, split);
    fuzzing::require(once == pieces, "the keys do not depend on how the bytes are split into reads");
    // Twice the wait: the rest of an answer cut short is skipped while it keeps coming.
    const KeyParser::Clock::time_point later = KeyParser::Clock::time_point{} + whole.escapeWait();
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
        if (input.kind != ParsedInput::Kind::key) fuzzing::require(hasQuery, "an answer only from bytes that hold one");
    }

    // What waits is bounded: a run of parameter bytes and a final byte end whatever was open.
    KeyParser open;
    open.setKittyProtocol(kitty);
    std::vector<ParsedInput> out;
    open.feed(bytes, KeyParser::Clock::time_point{}, out);
    open.feed(std::string(300, '1') + "A", KeyParser::Clock::time_point{}, out);
    fuzzing::require(!open.waiting(), "a sequence is given up after a bounded number of bytes");
    return 0;
}
