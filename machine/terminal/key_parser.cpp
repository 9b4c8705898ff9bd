// The terminal key parser. Sequences follow ECMA-48 (CSI: parameter bytes 0x30-0x3F,
// intermediates 0x20-0x2F, a final byte 0x40-0x7E); xterm's tables give the special keys,
// and the kitty protocol's table its functional key numbers.
#include "machine/terminal/key_parser.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "machine/devices/video/cp437.hpp"

namespace pc::terminal {

namespace {

constexpr char kEsc = 0x1B;

// Bracketed paste: the terminal sends CSI 200 ~ before pasted text and CSI 201 ~ after it.
constexpr int kPasteStart = 200;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// A CSI's parameters: fields split by ';', each with sub-fields split by ':'.
struct Parameters {
    static constexpr int kFields = 4;
    static constexpr int kSubFields = 3;
    std::array<std::array<int, kSubFields>, kFields> values{};  // -1: absent
    char marker = 0;  // a private marker ('?', '>', '<', '=') before the parameters

    int get(int field, int subField, int absent) const {
        const int value = values[field][subField];
        return value < 0 ? absent : value;
    }
};

Parameters parseParameters(std::string_view text) {
    Parameters parameters;
    for (auto& field : parameters.values) field.fill(-1);
    if (!text.empty() && (text[0] == '?' || text[0] == '>' || text[0] == '<' || text[0] == '=')) {
        parameters.marker = text[0];
        text.remove_prefix(1);
    }
    int field = 0;
    int subField = 0;
    for (char byte : text) {
        if (byte == ';') {
            ++field;
            subField = 0;
        } else if (byte == ':') {
            ++subField;
        } else if (byte >= '0' && byte <= '9' && field < Parameters::kFields &&
                   subField < Parameters::kSubFields) {
            int& value = parameters.values[field][subField];
            value = (value < 0 ? 0 : value) * 10 + (byte - '0');
            if (value > 1'000'000) value = 1'000'000;
        }
    }
    return parameters;
}

// The keys of the letter-final sequences (CSI 1;m X and SS3 X).
PcKey letterKey(char final) {
    switch (final) {
        case 'A': return scan::kUp;
        case 'B': return scan::kDown;
        case 'C': return scan::kRight;
        case 'D': return scan::kLeft;
        case 'E': return scan::kKeypad5;  // with NumLock off
        case 'F': return scan::kEnd;
        case 'H': return scan::kHome;
        case 'P': return scan::functionKey(1);
        case 'Q': return scan::functionKey(2);
        case 'R': return scan::functionKey(3);
        case 'S': return scan::functionKey(4);
        default: return 0;
    }
}

// The keypad in application mode (SS3 X).
PcKey applicationKeypadKey(char final) {
    switch (final) {
        case 'M': return scan::kKeypadEnter;
        case 'j': return scan::kKeypadMultiply;
        case 'k': return scan::kKeypadPlus;
        case 'm': return scan::kKeypadMinus;
        case 'o': return scan::kKeypadDivide;
        case 'n': return scan::kKeypadPeriod;
        case 'X': return scan::kEquals;  // keypad =: the PC's keypad has none
        case 'p': return scan::kKeypad0;
        case 'q': return scan::kKeypad1;
        case 'r': return scan::kKeypad2;
        case 's': return scan::kKeypad3;
        case 't': return scan::kKeypad4;
        case 'u': return scan::kKeypad5;
        case 'v': return scan::kKeypad6;
        case 'w': return scan::kKeypad7;
        case 'x': return scan::kKeypad8;
        case 'y': return scan::kKeypad9;
        default: return letterKey(final);
    }
}

// The keys of the tilde sequences (CSI n;m ~).
PcKey tildeKey(int number) {
    switch (number) {
        case 1:
        case 7: return scan::kHome;
        case 2: return scan::kInsert;
        case 3: return scan::kDelete;
        case 4:
        case 8: return scan::kEnd;
        case 5: return scan::kPageUp;
        case 6: return scan::kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return scan::functionKey(number - 10);  // F1-F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return scan::functionKey(number - 11);  // F6-F10
        case 23: return scan::kF11;
        case 24: return scan::kF12;
        default: return 0;
    }
}

// The kitty protocol's functional keys that have a PC key, from 57358 on.
struct FunctionalKey {
    int code;
    PcKey key;
};
// clang-format off
constexpr FunctionalKey kFunctionalKeys[] = {
    {57358, scan::kCapsLock},      {57359, scan::kScrollLock},    {57360, scan::kNumLock},
    {57361, scan::kPrintScreen},   {57362, scan::kPause},         {57363, scan::kMenu},
    // The keypad: digits, operators, Enter, then its keys as cursor keys and Begin.
    {57399, scan::kKeypad0},       {57400, scan::kKeypad1},       {57401, scan::kKeypad2},
    {57402, scan::kKeypad3},       {57403, scan::kKeypad4},       {57404, scan::kKeypad5},
    {57405, scan::kKeypad6},       {57406, scan::kKeypad7},       {57407, scan::kKeypad8},
    {57408, scan::kKeypad9},       {57409, scan::kKeypadPeriod},  {57410, scan::kKeypadDivide},
    {57411, scan::kKeypadMultiply}, {57412, scan::kKeypadMinus},  {57413, scan::kKeypadPlus},
    {57414, scan::kKeypadEnter},   {57417, scan::kKeypad4},       {57418, scan::kKeypad6},
    {57419, scan::kKeypad8},       {57420, scan::kKeypad2},       {57421, scan::kKeypad9},
    {57422, scan::kKeypad3},       {57423, scan::kKeypad7},       {57424, scan::kKeypad1},
    {57425, scan::kKeypad0},       {57426, scan::kKeypadPeriod},  {57427, scan::kKeypad5},
    // The modifier keys themselves.
    {57441, scan::kLeftShift},     {57442, scan::kLeftCtrl},      {57443, scan::kLeftAlt},
    {57444, scan::kLeftWindows},   {57447, scan::kRightShift},    {57448, scan::kRightCtrl},
    {57449, scan::kRightAlt},      {57450, scan::kRightWindows},  {57453, scan::kRightAlt},
};
// clang-format on

// A kitty functional key's PC key; nothing for another code, or one the PC lacks.
std::optional<PcKey> functionalKey(int code) {
    for (const FunctionalKey& functional : kFunctionalKeys) {
        if (functional.code == code) return functional.key;
    }
    return std::nullopt;
}

// The key of a code point in a CSI u or modifyOtherKeys sequence, with the Shift that a
// shifted character implies.
std::optional<TypedKey> keyForCode(int code) {
    switch (code) {
        case 27: return TypedKey{scan::kEscape, 0};
        case 13: return TypedKey{scan::kEnter, 0};
        case 9: return TypedKey{scan::kTab, 0};
        case 8:
        case 127: return TypedKey{scan::kBackspace, 0};
        default: break;
    }
    if (const auto key = functionalKey(code)) return TypedKey{*key, 0};
    if (code >= 0x20 && code < 0x7F) return keyForCharacter(static_cast<char32_t>(code));
    return std::nullopt;
}

// The keypad keys of the digits 0-9, which the BIOS adds up into a character code while
// Alt is held.
constexpr std::array<PcKey, 10> kKeypadDigits = {
    scan::kKeypad0, scan::kKeypad1, scan::kKeypad2, scan::kKeypad3, scan::kKeypad4,
    scan::kKeypad5, scan::kKeypad6, scan::kKeypad7, scan::kKeypad8, scan::kKeypad9};

// A kitty key code is the key's unshifted character: Shift makes a Latin-1 small letter a
// capital (a German keyboard's Shift+ü), as the terminal would have typed it.
char32_t shiftedLetter(char32_t character, std::uint8_t modifiers) {
    const bool smallLetter = character >= 0xE0 && character <= 0xFE && character != 0xF7;
    return (modifiers & kModShift) && smallLetter ? character - 0x20 : character;
}

KeyAction actionOf(int eventType) {
    if (eventType == 2) return KeyAction::repeat;
    if (eventType == 3) return KeyAction::release;
    return KeyAction::press;
}

std::uint8_t modifiersOf(int parameter) { return static_cast<std::uint8_t>((parameter - 1) & kModifierMask); }

// A character outside ASCII, typed as a DOS user types it: Alt held while its code page 437
// code goes in on the keypad. The events carry their own releases, so Alt stays down
// across the digits. Nothing for a character code page 437 lacks.
void typeCodePageCharacter(char32_t character, std::vector<ParsedInput>& out) {
    const std::optional<std::uint8_t> code = character >= 0x80 ? cp437::fromUnicode(character) : std::nullopt;
    if (!code) return;  // no key of a PC types it
    const auto give = [&out](PcKey key, std::uint8_t modifiers, KeyAction action) {
        out.push_back(ParsedInput{ParsedInput::Kind::key, KeyEvent{key, modifiers, action, true}, 0});
    };
    give(scan::kLeftAlt, kModAlt, KeyAction::press);
    for (const unsigned place : {100U, 10U, 1U}) {  // codes 128-254: three digits
        const PcKey digit = kKeypadDigits[*code / place % 10];
        give(digit, kModAlt, KeyAction::press);
        give(digit, kModAlt, KeyAction::release);
    }
    give(scan::kLeftAlt, 0, KeyAction::release);
}

}  // namespace

void KeyParser::emit(PcKey key, std::uint8_t modifiers, KeyAction action,
                     std::vector<ParsedInput>& out) const {
    if (key == 0) return;
    out.push_back(ParsedInput{ParsedInput::Kind::key, KeyEvent{key, modifiers, action, false}, 0});
}

void KeyParser::feed(std::string_view bytes, Clock::time_point now, std::vector<ParsedInput>& out) {
    for (const char byte : bytes) feedByte(byte, out);
    if (waiting()) lastByte_ = now;
}

void KeyParser::feedByte(char byte, std::vector<ParsedInput>& out) {
    if (pasting_) {
        feedPasted(byte, out);
        return;
    }
    const auto value = static_cast<unsigned char>(byte);
    if (skipping_) {
        // The rest of an overlong sequence: its parameters and its final byte go; a control
        // byte breaks it off and counts on its own.
        if (value >= 0x20 && value <= 0x3F) return;
        skipping_ = false;
        if (value >= 0x40 && value <= 0x7E) return;
    }
    pending_.push_back(byte);
    std::string_view input = pending_;
    while (!input.empty()) {
        if (pasting_) {
            // A paste began: the bytes after its start mark are pasted text.
            const std::string rest(input);
            pending_.clear();
            for (const char pasted : rest) feedPasted(pasted, out);
            return;
        }
        const std::size_t used = parseOne(input, out);
        if (used == 0) break;
        input.remove_prefix(used);
    }
    pending_.erase(0, pending_.size() - input.size());
    if (pending_.size() >= kMaxSequence) {
        pending_.clear();
        skipping_ = true;
    }
}

// A byte of pasted text. An Esc in it may begin the end mark, so it waits for the mark's
// bytes; when they do not follow, the Esc is dropped (no key types it into a paste) and the
// bytes after it are text. The state stays a few bytes: the end mark or one character.
void KeyParser::feedPasted(char byte, std::vector<ParsedInput>& out) {
    if (!pending_.empty() && pending_[0] == kEsc) {
        pending_.push_back(byte);
        if (kPasteEnd.starts_with(pending_)) {
            if (pending_.size() == kPasteEnd.size()) {
                pending_.clear();
                pasting_ = false;
                pastedReturn_ = false;
            }
            return;
        }
        const std::string rest = pending_.substr(1);
        pending_.clear();
        for (const char pasted : rest) feedPasted(pasted, out);
        return;
    }
    if (byte == kEsc) {
        pending_.assign(1, kEsc);  // a character cut short by it is dropped
        pastedReturn_ = false;
        return;
    }
    pending_.push_back(byte);
    std::string_view input = pending_;
    while (!input.empty()) {
        const std::size_t used = parsePasted(input, out);
        if (used == 0) break;
        input.remove_prefix(used);
    }
    pending_.erase(0, pending_.size() - input.size());
}

// One pasted character: a line end is Enter (CR LF only once), a tab Tab; other control
// characters are dropped, as a paste holds text and no Ctrl or editing keys.
std::size_t KeyParser::parsePasted(std::string_view input, std::vector<ParsedInput>& out) {
    const auto lead = static_cast<unsigned char>(input[0]);
    const bool afterReturn = pastedReturn_;
    pastedReturn_ = lead == '\r';
    if (lead == '\r' || (lead == '\n' && !afterReturn)) {
        emit(scan::kEnter, 0, KeyAction::press, out);
        return 1;
    }
    if (lead == '\t') {
        emit(scan::kTab, 0, KeyAction::press, out);
        return 1;
    }
    if (lead < 0x20 || lead == 0x7F) return 1;
    const std::size_t used = parseCharacter(input, 0, out);
    if (used == 0) pastedReturn_ = afterReturn;  // the character is not complete yet
    return used;
}

std::optional<Clock::time_point> KeyParser::deadline() const {
    if (!waiting() || kitty_) return std::nullopt;
    return lastByte_ + escapeWait_;
}

void KeyParser::expire(Clock::time_point now, std::vector<ParsedInput>& out) {
    const std::optional<Clock::time_point> due = deadline();
    if (!due || now < *due) return;
    if (pasting_) {
        // An Esc or a character cut short inside a paste types nothing.
        pending_.clear();
        return;
    }
    if (pending_ == "\x1b") {
        emit(scan::kEscape, 0, KeyAction::press, out);
    } else if (pending_ == "\x1b[" || pending_ == "\x1bO") {
        parseCharacter(std::string_view(pending_).substr(1), kModAlt, out);
    } else if (pending_.size() >= 2 && pending_[0] == kEsc && pending_[1] == kEsc) {
        // Alt+Esc, or Esc pressed twice: the first counts as Alt.
        emit(scan::kEscape, kModAlt, KeyAction::press, out);
    }
    // An answer to a query (a CSI with a private marker) cut short: its rest is no key
    // either, so it is skipped while it keeps coming.
    const bool answer = pending_.size() >= 3 && pending_[1] == '[' &&
                        std::string_view("?<=>").find(pending_[2]) != std::string_view::npos;
    pending_.clear();
    skipping_ = answer;
    if (answer) lastByte_ = now;
}

std::size_t KeyParser::parseOne(std::string_view input, std::vector<ParsedInput>& out) {
    if (input[0] == kEsc) return parseEscape(input, out);
    return parseCharacter(input, 0, out);
}

std::size_t KeyParser::parseEscape(std::string_view input, std::vector<ParsedInput>& out) {
    if (input.size() < 2) return 0;
    if (input[1] != kEsc) return parseEscapeBody(input, out);
    // Esc Esc: Alt with a key that itself sends a sequence. One level only: a third Esc
    // makes the first two Alt+Esc and begins anew, so a flood of Esc keeps no more state.
    if (input.size() < 3) return 0;
    if (input[2] == kEsc) {
        emit(scan::kEscape, kModAlt, KeyAction::press, out);
        return 2;
    }
    const std::size_t before = out.size();
    const std::size_t used = parseEscapeBody(input.substr(1), out);
    if (used == 0) return 0;
    for (std::size_t index = before; index < out.size(); ++index) out[index].event.modifiers |= kModAlt;
    return used + 1;
}

// An Esc and what follows it, other than a second Esc.
std::size_t KeyParser::parseEscapeBody(std::string_view input, std::vector<ParsedInput>& out) {
    const char second = input[1];
    if (second == '[') {
        // The Linux console's F1-F5: ESC [ [ A-E.
        if (input.size() >= 3 && input[2] == '[') {
            if (input.size() < 4) return 0;
            if (input[3] >= 'A' && input[3] <= 'E')
                emit(scan::functionKey(input[3] - 'A' + 1), 0, KeyAction::press, out);
            return 4;
        }
        return parseCsi(input, out);
    }
    if (second == 'O') {
        if (input.size() < 3) return 0;
        const auto third = static_cast<unsigned char>(input[2]);
        if (third < 0x20 || third >= 0x7F) {
            // Not an SS3 sequence: Alt+O, and the byte after it counts on its own.
            parseCharacter("O", kModAlt, out);
            return 2;
        }
        emit(applicationKeypadKey(input[2]), 0, KeyAction::press, out);
        return 3;
    }
    const std::size_t used = parseCharacter(input.substr(1), kModAlt, out);
    return used == 0 ? 0 : used + 1;
}

std::size_t KeyParser::parseCsi(std::string_view input, std::vector<ParsedInput>& out) {
    std::size_t end = 2;
    while (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x20 &&
           static_cast<unsigned char>(input[end]) <= 0x3F) {
        ++end;
    }
    if (end == input.size()) return 0;
    const unsigned char final = static_cast<unsigned char>(input[end]);
    if (final < 0x40 || final > 0x7E) {
        // Broken off by a control byte: dropped up to it, or Alt+[ when nothing came between.
        if (end == 2) parseCharacter("[", kModAlt, out);
        return end;
    }
    const Parameters parameters = parseParameters(input.substr(2, end - 2));
    const std::size_t used = end + 1;
    const std::size_t before = out.size();

    if (parameters.marker == '?') {
        if (final == 'u')
            out.push_back(ParsedInput{ParsedInput::Kind::kittyFlags, {}, parameters.get(0, 0, 0)});
        if (final == 'c') out.push_back(ParsedInput{ParsedInput::Kind::deviceAttributes, {}, 0});
        return used;
    }
    if (parameters.marker != 0) return used;

    const std::uint8_t modifiers = modifiersOf(parameters.get(1, 0, 1));
    const KeyAction action = actionOf(parameters.get(1, 1, 1));
    if (final == 'u') {
        const int code = parameters.get(0, 0, 0);
        if (const auto typed = keyForCode(code)) {
            emit(typed->key, static_cast<std::uint8_t>(modifiers | typed->modifiers), action, out);
        } else if (action != KeyAction::release) {
            // The whole Alt and keypad sequence goes with the press (and each repeat).
            typeCodePageCharacter(shiftedLetter(static_cast<char32_t>(code), modifiers), out);
            return used;
        }
    } else if (final == '~') {
        const int number = parameters.get(0, 0, 0);
        if (number == 27) {
            // modifyOtherKeys: CSI 27 ; modifiers ; code ~
            const int code = parameters.get(2, 0, 0);
            if (const auto typed = keyForCode(code)) {
                emit(typed->key, static_cast<std::uint8_t>(modifiers | typed->modifiers), KeyAction::press,
                     out);
            } else {
                typeCodePageCharacter(static_cast<char32_t>(code), out);
                return used;
            }
        } else if (number == kPasteStart && action != KeyAction::release) {
            pasting_ = true;
            pastedReturn_ = false;
        } else if (const auto functional = functionalKey(number)) {
            emit(*functional, modifiers, action, out);  // kitty's keypad Begin: CSI 57427 ~
        } else {
            emit(tildeKey(number), modifiers, action, out);
        }
    } else if (final == 'Z') {
        emit(scan::kTab, kModShift, KeyAction::press, out);
    } else {
        emit(letterKey(static_cast<char>(final)), modifiers, action, out);
    }
    for (std::size_t index = before; index < out.size(); ++index) out[index].event.releaseReported = kitty_;
    return used;
}

std::size_t KeyParser::parseCharacter(std::string_view input, std::uint8_t modifiers,
                                      std::vector<ParsedInput>& out) {
    if (input.empty()) return 0;
    const auto lead = static_cast<unsigned char>(input[0]);
    char32_t character = lead;
    std::size_t length = 1;
    if (lead >= 0x80) {
        // UTF-8: the length from the lead byte.
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A byte that cannot continue the character ends it: the lead alone is dropped, and
        // that byte (an Esc, say) counts on its own.
        for (std::size_t index = 1; index < length && index < input.size(); ++index) {
            if ((static_cast<unsigned char>(input[index]) & 0xC0) != 0x80) return 1;
        }
        if (input.size() < length) return 0;
        character = length == 1 ? 0 : lead & (0x7F >> length);
        for (std::size_t index = 1; index < length; ++index) {
            character = (character << 6) | (static_cast<unsigned char>(input[index]) & 0x3F);
        }
    }
    if (const auto typed = keyForCharacter(character)) {
        emit(typed->key, static_cast<std::uint8_t>(modifiers | typed->modifiers), KeyAction::press, out);
    } else {
        typeCodePageCharacter(character, out);  // Alt with it (an Esc before it) adds nothing
    }
    return length;
}

}  // namespace pc::terminal
