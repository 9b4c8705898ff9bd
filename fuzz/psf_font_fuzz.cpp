// Fuzzes the PSF font reader with any file given as [display] font: PSF 1 and 2 headers,
// glyph tables and Unicode tables, plain or gzip-compressed (the input's first byte chooses).
// Beyond crashes it checks that a file is either a font with every character drawn or
// refused with a clear message: one line naming the file and without control characters.
// An unbounded allocation fails the run through libFuzzer's memory limit.
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "machine/window/psf_font.hpp"

namespace {

constexpr char kPath[] = "fuzz-font.psf";

void WriteFont(const std::uint8_t* data, std::size_t size, bool compressed) {
    if (compressed) {
        gzFile file = ::gzopen(kPath, "wb1");
        if (file == nullptr) std::abort();
        if (size > 0 && ::gzwrite(file, data, static_cast<unsigned>(size)) != static_cast<int>(size))
            std::abort();
        ::gzclose(file);
        return;
    }
    std::FILE* file = std::fopen(kPath, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    WriteFont(data + 1, size - 1, (data[0] & 1) != 0);

    const std::string paths[] = {kPath};
    std::string error;
    const auto font = pc::window::VgaFont::fromFiles(paths, error);
    if (font) {
        fuzzing::require(font->missingGlyphs() >= 0 && font->missingGlyphs() <= 253,
                         "a count of missing glyphs");
        return 0;
    }
    fuzzing::require(error.starts_with(std::string(kPath) + ": "), "a refusal names the file");
    fuzzing::require(error.size() <= 200, "a refusal is short");
    for (const char c : error)
        fuzzing::require(!std::iscntrl(static_cast<unsigned char>(c)), "a refusal is plain text");
    return 0;
}
