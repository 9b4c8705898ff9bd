// screen_picture, which draws the guide's pictures: captures of two screens in, one PNG out,
// read back here chunk by chunk (checksums, header, palette) and pixel by pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; i++) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The PNG's chunks by type (IDAT parts joined); a chunk whose checksum is wrong fails the test.
std::map<std::string, std::string> Chunks(const std::string& png) {
    std::map<std::string, std::string> chunks;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = BigEndian(png, at);
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        EXPECT_EQ(BigEndian(png, at + 8 + length), crc) << type;
        chunks[type] += data;
        at += 12 + length;
    }
    return chunks;
}

TEST(ScreenPicture, TwoCapturedScreensBecomeOnePictureInTheVgaColours) {
    testsupport::ScratchDirectory scratch;
    // Screen one: "A" yellow on blue at the top left, the rest default; screen two: blank.
    testsupport::writeFile(scratch.path() / "one.txt",
                           "\x1b[38;2;255;255;85m\x1b[48;2;0;0;170mA\x1b[0m" + std::string(79, ' ') + "\n");
    testsupport::writeFile(scratch.path() / "two.txt", std::string(80, ' ') + "\n");
    const auto run = testsupport::runProgram(
        scratch.path(),
        {testsupport::programPath("screen_picture").string(), "out.png", "one.txt", "two.txt"});
    if (run.exitCode == 1 && run.output.find("no VGA console font") != std::string::npos) {
        GTEST_SKIP() << run.output;
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;

    auto chunks = Chunks(testsupport::readFile(scratch.path() / "out.png"));
    const std::string& header = chunks["IHDR"];
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(BigEndian(header, 0), 720u * 2 + 8);  // two screens and the gap between them
    EXPECT_EQ(BigEndian(header, 4), 400u);
    EXPECT_EQ(header.substr(8, 2), std::string("\x04\x03", 2));  // 4 bits, palette
    const std::string& palette = chunks["PLTE"];
    ASSERT_EQ(palette.size(), 48u);
    EXPECT_EQ(palette.substr(1 * 3, 3), std::string("\x00\x00\xAA", 3));
    EXPECT_EQ(palette.substr(14 * 3, 3), std::string("\xFF\xFF\x55", 3));

    const std::size_t rowBytes = 1 + (720 * 2 + 8 + 1) / 2;
    std::vector<Bytef> rows(rowBytes * 400);
    uLongf size = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(chunks["IDAT"].data()),
                         chunks["IDAT"].size()),
              Z_OK);
    ASSERT_EQ(size, rows.size());
    const auto pixel = [&rows, rowBytes](int x, int y) {
        const Bytef packed =
            rows[static_cast<std::size_t>(y) * rowBytes + 1 + static_cast<std::size_t>(x) / 2];
        return x % 2 == 0 ? packed >> 4 : packed & 0x0F;
    };
    // The "A" cell: blue behind, some yellow strokes; the next cell black; the gap grey.
    int yellow = 0;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 9; x++) {
            const int colour = pixel(x, y);
            EXPECT_TRUE(colour == 1 || colour == 14) << x << "," << y;
            yellow += colour == 14;
        }
    }
    EXPECT_GT(yellow, 10);
    EXPECT_EQ(pixel(9, 0), 0);
    EXPECT_EQ(pixel(720, 200), 7);
    EXPECT_EQ(pixel(728, 0), 0);
}

}  // namespace
