// Reading PSF fonts: the two header versions, the glyph bitmaps and the Unicode table.
#include "machine/window/psf_font.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "machine/devices/video/cp437.hpp"

namespace pc::window {

namespace {

// Larger than any console font; a bigger file is not a font.
constexpr std::size_t kMaxFileSize = 1 << 20;

constexpr std::uint8_t kPsf1Magic[] = {0x36, 0x04};
enum Psf1Mode : std::uint8_t {
    kPsf1Has512 = 0x01,        // 512 glyphs instead of 256
    kPsf1HasTable = 0x02,      // a Unicode table follows the glyphs
    kPsf1HasSequences = 0x04,  // the table has sequences (0xFFFE starts one)
};
constexpr std::uint16_t kPsf1Separator = 0xFFFF;  // ends one glyph's entries
constexpr std::uint16_t kPsf1StartSequence = 0xFFFE;

constexpr std::uint8_t kPsf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t kPsf2HasTable = 0x01;  // flags: a UTF-8 Unicode table follows
constexpr std::uint8_t kPsf2Separator = 0xFF;
constexpr std::uint8_t kPsf2StartSequence = 0xFE;

struct Psf2Header {
    std::uint8_t magic[4];
    std::uint32_t version;
    std::uint32_t headerSize;
    std::uint32_t flags;
    std::uint32_t glyphCount;
    std::uint32_t bytesPerGlyph;
    std::uint32_t height;
    std::uint32_t width;
};
static_assert(sizeof(Psf2Header) == 32);

// Code points that some console fonts draw under another name.
constexpr std::pair<char32_t, char32_t> kAliases[] = {
    {U'\u25BA', U'\u25B6'},  // black right-pointing pointer, triangle
    {U'\u25C4', U'\u25C0'},  // black left-pointing pointer, triangle
    {U'\u00C5', U'\u212B'},  // A with ring above, angstrom sign
    {U'\u00B5', U'\u03BC'},  // micro sign, Greek mu
    {U'\u03B2', U'\u00DF'},  // Greek beta, sharp s
};

// A hollow box: what a character no font draws looks like.
constexpr Glyph kMissingGlyph = {0x00, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42,
                                 0x42, 0x42, 0x42, 0x7E, 0x00, 0x00, 0x00, 0x00};

// One font file: its glyphs and which glyph draws each code point.
struct PsfFile {
    std::vector<Glyph> glyphs;
    std::unordered_map<char32_t, std::size_t> glyphOf;
    bool hasTable = false;
};

std::optional<std::string> readFile(const std::string& path, std::string& error) {
    gzFile file = ::gzopen(path.c_str(), "rb");  // reads a plain file as it is
    if (file == nullptr) {
        error = path + ": cannot open (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    // Read in pieces up to one byte past the limit: a console font takes a few kilobytes, and
    // a buffer of the limit's size for each would be cleared for nothing.
    constexpr std::size_t kPiece = 16 * 1024;
    std::string content;
    int got = 0;
    do {
        const std::size_t start = content.size();
        content.resize(std::min(start + kPiece, kMaxFileSize + 1));
        got = ::gzread(file, content.data() + start, static_cast<unsigned>(content.size() - start));
        content.resize(start + static_cast<std::size_t>(std::max(got, 0)));
    } while (got > 0 && content.size() <= kMaxFileSize);
    ::gzclose(file);
    if (got < 0) {
        error = path + ": cannot read (not gzip data?)";
        return std::nullopt;
    }
    if (content.size() > kMaxFileSize) {
        error = path + ": too large for a console font";
        return std::nullopt;
    }
    return content;
}

void addMapping(PsfFile& font, char32_t codePoint, std::size_t glyph) {
    font.glyphOf.emplace(codePoint, glyph);
}

// The glyphs of `count` bitmaps of 16 one-byte lines from `bytes`.
bool readGlyphs(std::string_view bytes, std::size_t count, std::size_t bytesPerGlyph, PsfFile& font) {
    if (bytes.size() < count * bytesPerGlyph) return false;
    font.glyphs.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::memcpy(font.glyphs[index].data(), bytes.data() + index * bytesPerGlyph, kGlyphHeight);
    }
    return true;
}

void readPsf1Table(std::string_view table, std::size_t count, PsfFile& font) {
    std::size_t glyph = 0;
    bool inSequence = false;
    for (std::size_t at = 0; at + 1 < table.size() && glyph < count; at += 2) {
        const auto value = static_cast<std::uint16_t>(static_cast<std::uint8_t>(table[at]) |
                                                      static_cast<std::uint8_t>(table[at + 1]) << 8);
        if (value == kPsf1Separator) {
            ++glyph;
            inSequence = false;
        } else if (value == kPsf1StartSequence) {
            inSequence = true;
        } else if (!inSequence) {
            addMapping(font, value, glyph);
        }
    }
}

// Decodes one UTF-8 character at `at`, moving past it; nothing for a malformed one.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at++]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0x80 && more == 0) return std::nullopt;
    char32_t value = more == 0 ? lead : lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (at >= text.size()) return std::nullopt;
        const auto next = static_cast<std::uint8_t>(text[at]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = value << 6 | (next & 0x3F);
        ++at;
    }
    return value;
}

void readPsf2Table(std::string_view table, std::size_t count, PsfFile& font) {
    std::size_t glyph = 0;
    bool inSequence = false;
    for (std::size_t at = 0; at < table.size() && glyph < count;) {
        const auto byte = static_cast<std::uint8_t>(table[at]);
        if (byte == kPsf2Separator || byte == kPsf2StartSequence) {
            if (byte == kPsf2Separator) ++glyph;
            inSequence = byte == kPsf2StartSequence;
            ++at;
            continue;
        }
        const std::optional<char32_t> codePoint = decodeUtf8(table, at);
        if (codePoint && !inSequence) addMapping(font, *codePoint, glyph);
    }
}

std::optional<PsfFile> parsePsf1(std::string_view bytes, std::string& error) {
    PsfFile font;
    const auto mode = static_cast<std::uint8_t>(bytes[2]);
    const auto height = static_cast<std::uint8_t>(bytes[3]);
    if (height != kGlyphHeight) {
        error = "glyphs are 8x" + std::to_string(height) + ", not 8x16";
        return std::nullopt;
    }
    const std::size_t count = (mode & kPsf1Has512) ? 512 : 256;
    if (!readGlyphs(bytes.substr(4), count, kGlyphHeight, font)) {
        error = "the file ends inside its glyphs";
        return std::nullopt;
    }
    font.hasTable = (mode & (kPsf1HasTable | kPsf1HasSequences)) != 0;
    if (font.hasTable) readPsf1Table(bytes.substr(4 + count * kGlyphHeight), count, font);
    return font;
}

std::optional<PsfFile> parsePsf2(std::string_view bytes, std::string& error) {
    PsfFile font;
    Psf2Header header{};
    if (bytes.size() < sizeof header) {
        error = "the file ends inside its header";
        return std::nullopt;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.width != kGlyphWidth || header.height != kGlyphHeight ||
        header.bytesPerGlyph != kGlyphHeight) {
        error =
            "glyphs are " + std::to_string(header.width) + "x" + std::to_string(header.height) + ", not 8x16";
        return std::nullopt;
    }
    if (header.headerSize > bytes.size() || header.glyphCount > 4096 ||
        !readGlyphs(bytes.substr(header.headerSize), header.glyphCount, kGlyphHeight, font)) {
        error = "the file ends inside its glyphs";
        return std::nullopt;
    }
    font.hasTable = (header.flags & kPsf2HasTable) != 0;
    if (font.hasTable) {
        readPsf2Table(bytes.substr(header.headerSize + header.glyphCount * kGlyphHeight), header.glyphCount,
                      font);
    }
    return font;
}

std::optional<PsfFile> loadFile(const std::string& path, std::string& error) {
    const std::optional<std::string> content = readFile(path, error);
    if (!content) return std::nullopt;
    const std::string_view bytes = *content;
    std::optional<PsfFile> font;
    std::string problem;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf2Magic, 4) == 0) {
        font = parsePsf2(bytes, problem);
    } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf1Magic, 2) == 0) {
        font = parsePsf1(bytes, problem);
    } else {
        problem = "not a PSF font";
    }
    if (!font) error = path + ": " + problem;
    return font;
}

// The glyph `font` draws for a code page 437 character, if it has one.
const Glyph* findGlyph(const PsfFile& font, std::uint8_t character) {
    if (!font.hasTable) return character < font.glyphs.size() ? &font.glyphs[character] : nullptr;
    const char32_t codePoint = cp437::toUnicode(character);
    auto found = font.glyphOf.find(codePoint);
    for (const auto& [wanted, alias] : kAliases) {
        if (found == font.glyphOf.end() && wanted == codePoint) found = font.glyphOf.find(alias);
    }
    return found == font.glyphOf.end() ? nullptr : &font.glyphs[found->second];
}

bool isBlank(std::uint8_t character) { return character == 0x00 || character == 0x20 || character == 0xFF; }

}  // namespace

std::optional<VgaFont> VgaFont::fromFiles(std::span<const std::string> paths, std::string& error) {
    std::vector<PsfFile> files;
    for (const std::string& path : paths) {
        std::optional<PsfFile> file = loadFile(path, error);
        if (!file) return std::nullopt;
        files.push_back(std::move(*file));
    }
    if (files.empty()) {
        error = "no font file";
        return std::nullopt;
    }
    VgaFont font;
    for (int character = 0; character < 256; ++character) {
        const auto code = static_cast<std::uint8_t>(character);
        if (isBlank(code)) continue;  // the VGA draws these three as empty cells
        const Glyph* glyph = nullptr;
        for (const PsfFile& file : files) {
            if (glyph == nullptr) glyph = findGlyph(file, code);
        }
        if (glyph == nullptr) ++font.missing_;
        font.glyphs_[code] = glyph != nullptr ? *glyph : kMissingGlyph;
    }
    return font;
}

std::vector<std::string> VgaFont::standardFiles() {
    // Debian's console-setup-linux, then kbd's folders on other distributions.
    constexpr const char* kFolders[] = {"/usr/share/consolefonts/", "/usr/share/kbd/consolefonts/",
                                        "/usr/lib/kbd/consolefonts/"};
    // The VGA ROM font's shapes under several Unicode tables. The first two draw the double
    // box-drawing lines as such (the 256- and 512-glyph fonts of other sets fold them onto
    // single lines); the third adds the few accented letters they lack.
    constexpr const char* kNames[] = {"FullGreek-VGA16.psf.gz", "FullCyrSlav-VGA16.psf.gz",
                                      "Uni2-VGA16.psf.gz", "default8x16.psf.gz"};
    std::vector<std::string> found;
    for (const char* name : kNames) {
        for (const char* folder : kFolders) {
            const std::string path = std::string(folder) + name;
            if (::access(path.c_str(), R_OK) == 0) {
                found.push_back(path);
                break;
            }
        }
    }
    return found;
}

std::optional<VgaFont> VgaFont::standard(std::string& error) {
    const std::vector<std::string> files = standardFiles();
    if (files.empty()) {
        error =
            "no VGA console font found (install console-setup-linux, or name one in machine.conf [display] "
            "font)";
        return std::nullopt;
    }
    return fromFiles(files, error);
}

}  // namespace pc::window
