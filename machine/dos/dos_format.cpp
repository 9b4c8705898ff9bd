// The printf engine of the DOS runtime: parses each directive and renders it into text.
#include "machine/dos/dos_format.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "machine/pc.hpp"

namespace pc::format {
namespace {

// The hand-over between the two halves: Parser fills it and the emit functions read it, so
// rendering never looks at the format text again. "%-8.3lx" becomes leftJustify, width 8,
// precision 3, size 'l' and conversion 'x'.
struct Directive {
    bool leftJustify = false;
    bool forceSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;  // none given
    char size = 0;       // 'h', 'l' or 0
    char conversion = 0;
};

// Lives for one directive. It works on the caller's argument list by reference, so a '*' it
// consumes is gone when the emit functions fetch the value that follows.
class Parser {
public:
    Parser(const char* cursor, std::va_list& arguments) : cursor_(cursor), arguments_(arguments) {}

    // Reads the directive after a '%'; false when the format ends inside it.
    bool parse(Directive& directive) {
        // The order is the grammar's: flags, width, precision, size, conversion. Flags must go
        // first so that the 0 of "%08d" is taken as zero padding and not as part of the width.
        parseFlags(directive);
        directive.width = parseCount();
        // Only a '*' argument can be negative here, since parseFlags has eaten any written minus.
        // It means left-justify: "%*d" with -5 acts as "%-5d".
        if (directive.width < 0) {
            directive.leftJustify = true;
            directive.width = -directive.width;
        }
        if (*cursor_ == '.') {
            ++cursor_;
            // A bare '.' gives precision 0, which differs from none given; a negative '*' argument
            // counts as none.
            directive.precision = parseCount();
            if (directive.precision < 0) directive.precision = -1;
        }
        parseSize(directive);
        // The cursor stays on the terminator, so the caller's loop ends after printing the
        // fragment.
        if (*cursor_ == '\0') return false;
        directive.conversion = *cursor_++;
        return true;
    }

    const char* cursor() const { return cursor_; }

private:
    void parseFlags(Directive& directive) {
        for (;; ++cursor_) {
            switch (*cursor_) {
                case '-': directive.leftJustify = true; break;
                case '+': directive.forceSign = true; break;
                case ' ': directive.spaceSign = true; break;
                case '#': directive.alternate = true; break;
                case '0': directive.zeroPad = true; break;
                default: return;
            }
        }
    }

    // A decimal count or '*' (taken from the arguments); 0 when absent.
    int parseCount() {
        if (*cursor_ == '*') {
            ++cursor_;
            return va_arg(arguments_, int);
        }
        int count = 0;
        while (*cursor_ >= '0' && *cursor_ <= '9') count = count * 10 + (*cursor_++ - '0');
        return count;
    }

    // h and l; the far and near pointer prefixes F and N mean nothing on a flat host.
    void parseSize(Directive& directive) {
        // strchr also finds the terminating null of its set, so without the second test the cursor
        // would run past the end of the format.
        while (std::strchr("hlLFN", *cursor_) != nullptr && *cursor_ != '\0') {
            // The last h or l wins, so "ll" counts as a single l; L, F and N are skipped without
            // effect.
            if (*cursor_ == 'h' || *cursor_ == 'l') directive.size = *cursor_;
            ++cursor_;
        }
    }

    const char* cursor_;
    std::va_list& arguments_;
};

// A count of zero or less adds nothing, so callers may pass a negative room when the text is wider
// than its field; the text is never cut.
void pad(std::string& out, int count, char filler) {
    if (count > 0) out.append(static_cast<std::size_t>(count), filler);
}

// Places `body` (with its sign or radix prefix) in the field width.
void emitField(std::string& out, const Directive& directive, std::string_view prefix, std::string_view body,
               bool zeroPadAllowed) {
    const int length = static_cast<int>(prefix.size() + body.size());
    const int room = directive.width - length;
    if (directive.leftJustify) {
        out.append(prefix).append(body);
        // Left-justified fields fill with spaces even when the 0 flag is set, because zeros on the
        // right would change the number.
        pad(out, room, ' ');
    } else if (directive.zeroPad && zeroPadAllowed) {
        // The prefix goes before the zeros: "%06d" of -42 gives "-00042".
        out.append(prefix);
        pad(out, room, '0');
        out.append(body);
    } else {
        pad(out, room, ' ');
        out.append(prefix).append(body);
    }
}

// Builds the digits from the lowest up, inserting each at the front, then fills with zeros to the
// precision: 255 in base 16 with precision 4 gives "00ff". Zero yields no digits in the loop; the
// default minimum of 1 turns it into "0", while precision 0 leaves it empty.
std::string digitsOf(std::uint64_t value, unsigned base, bool upperCase, int precision) {
    const char* digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    while (value != 0) {
        digits.insert(digits.begin(), digitSet[value % base]);
        value /= base;
    }
    const int minimum = precision < 0 ? 1 : precision;
    if (static_cast<int>(digits.size()) < minimum) digits.insert(0, minimum - digits.size(), '0');
    return digits;
}

void emitSigned(std::string& out, const Directive& directive, std::va_list& arguments) {
    std::int64_t value;
    if (directive.size == 'l') {
        // The argument is fetched as the host's long, which may be 64 bits, then narrowed to the
        // 32 bits of a DOS long.
        value = static_cast<std::int32_t>(va_arg(arguments, long));
    } else if (directive.size == 'h') {
        // A short arrives promoted to int; narrowing makes 40000 print as -25536.
        value = static_cast<short>(va_arg(arguments, int));
    } else {
        value = va_arg(arguments, int);
    }
    // Negating in unsigned arithmetic cannot overflow: -2147483648 gives 2147483648.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    const char* sign = value < 0 ? "-" : directive.forceSign ? "+" : directive.spaceSign ? " " : "";
    // An explicit precision switches zero padding off: "%08.3d" of 5 gives five spaces and "005".
    emitField(out, directive, sign, digitsOf(magnitude, 10, false, directive.precision),
              directive.precision < 0);
}

void emitUnsigned(std::string& out, const Directive& directive, std::va_list& arguments) {
    std::uint64_t value;
    if (directive.size == 'l') {
        // Narrowing keeps -1 passed as a long at eight hex digits, "ffffffff", on a host with a
        // wider long.
        value = static_cast<std::uint32_t>(va_arg(arguments, unsigned long));
    } else if (directive.size == 'h') {
        value = static_cast<unsigned short>(va_arg(arguments, unsigned));
    } else {
        value = va_arg(arguments, unsigned);
    }
    const char conversion = directive.conversion;
    const unsigned base = conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16;
    std::string digits = digitsOf(value, base, conversion == 'X', directive.precision);
    std::string_view prefix;
    // The octal zero joins the digits instead of the prefix because it counts towards the
    // precision: "%#.3o" of 8 is already "010" and gets no other.
    if (directive.alternate && base == 8 && digits.front() != '0') digits.insert(0, 1, '0');
    if (directive.alternate && base == 16 && value != 0) prefix = conversion == 'X' ? "0X" : "0x";
    emitField(out, directive, prefix, digits, directive.precision < 0);
}

void emitString(std::string& out, const Directive& directive, std::va_list& arguments) {
    const char* text = va_arg(arguments, const char*);
    if (text == nullptr) text = "(null)";
    std::size_t length = std::strlen(text);
    if (directive.precision >= 0) length = std::min(length, static_cast<std::size_t>(directive.precision));
    emitField(out, directive, "", std::string_view(text, length), false);
}

void emitCharacter(std::string& out, const Directive& directive, std::va_list& arguments) {
    const char character = static_cast<char>(va_arg(arguments, int));
    // The explicit length of 1 lets a zero character through as a real byte of the output.
    emitField(out, directive, "", std::string_view(&character, 1), false);
}

// A pointer into the megabyte prints as its normalised far pointer. Anything else (a host
// routine's address, say) has no segment: its low 32 bits print in the same shape.
void emitPointer(std::string& out, const Directive& directive, std::va_list& arguments) {
    const void* pointer = va_arg(arguments, void*);
    unsigned segment = 0;
    unsigned offset = 0;
    if (pointer != nullptr && pc::inMemory(pointer)) {
        const FarPtr far = pc::toFar(pointer);
        segment = far.segment;
        offset = far.offset;
    } else if (pointer != nullptr) {
        // For example, 0x7F1234567890 prints as 3456:7890. Null skips both branches and prints
        // 0000:0000.
        const auto address = reinterpret_cast<std::uintptr_t>(pointer);
        segment = static_cast<unsigned>((address >> 16) & 0xFFFF);
        offset = static_cast<unsigned>(address & 0xFFFF);
    }
    // Four digits, a colon, four digits and the terminator fill this exactly; both parts must stay
    // within 16 bits.
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
    emitField(out, directive, "", text, false);
}

void emitFloating(std::string& out, const Directive& directive, std::va_list& arguments) {
    const double value = va_arg(arguments, double);
    // Rebuilds the directive for the host's snprintf, with width and precision passed as '*'
    // arguments. The host does the padding, so emitField is not used.
    std::string specification = "%";
    if (directive.leftJustify) specification += '-';
    if (directive.forceSign) specification += '+';
    if (directive.spaceSign) specification += ' ';
    if (directive.alternate) specification += '#';
    if (directive.zeroPad) specification += '0';
    specification += "*.*";
    specification += directive.conversion;
    const int precision = directive.precision < 0 ? 6 : directive.precision;
    // The first call only measures; the second writes into a buffer with one extra byte for the
    // terminator, which the resize drops.
    const int length = std::snprintf(nullptr, 0, specification.c_str(), directive.width, precision, value);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), specification.c_str(), directive.width, precision, value);
    text.resize(static_cast<std::size_t>(length));
    out += text;
}

// Renders one directive; false for a conversion the library does not know.
bool emit(std::string& out, const Directive& directive, std::va_list& arguments) {
    switch (directive.conversion) {
        case 'd':
        case 'i': emitSigned(out, directive, arguments); return true;
        case 'u':
        case 'o':
        case 'x':
        case 'X': emitUnsigned(out, directive, arguments); return true;
        case 'c': emitCharacter(out, directive, arguments); return true;
        case 's': emitString(out, directive, arguments); return true;
        case 'p': emitPointer(out, directive, arguments); return true;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': emitFloating(out, directive, arguments); return true;
        case '%': out += '%'; return true;
        // The value argument is not consumed, so the next directive receives it: "%k %d" with 7
        // prints "%k 7".
        default: return false;
    }
}

}  // namespace

std::string formatted(const char* format, std::va_list arguments) {
    std::va_list remaining;
    // A local copy is needed because a va_list parameter may decay to a pointer, which could not
    // bind to the va_list& that Parser and the emit functions share.
    va_copy(remaining, arguments);
    std::string out;
    const char* cursor = format;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            out += *cursor++;
            continue;
        }
        const char* directiveStart = cursor++;
        Parser parser(cursor, remaining);
        Directive directive;
        const bool complete = parser.parse(directive);
        cursor = parser.cursor();
        // An unknown or cut-off directive is printed as written.
        if (!complete || !emit(out, directive, remaining)) out.append(directiveStart, cursor);
    }
    va_end(remaining);
    return out;
}

}  // namespace pc::format
