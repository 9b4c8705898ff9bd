// Buffered streams and formatted output: text mode, fgets, fopen modes, buffering of the
// standard streams, and the printf conversions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/dos.hpp"
#include "machine/dos/dos_format.hpp"
#include "machine/dos/runtime.hpp"
#include "machine/pc.hpp"
#include "tests/machine/devices/video/fresh_screen.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// A test that needs to see host output calls captureHostStream, which swaps a descriptor for a
// file in the scratch directory and notes the original in captured_. TearDown first flushes the
// emulated streams, while the swap still holds, and only then puts the descriptors back.
class DosStreams : public testing::Test {
protected:
    // Points a host standard stream at a file, so that what reaches it can be read. The
    // stream goes back where it was when the test ends, or the rest of the run (and the
    // test program's own report) would vanish into the scratch directory.
    void captureHostStream(int descriptor, const char* file) {
        // The descriptor is about to change under the host's own stdio. Text still in its buffers
        // would otherwise come out later, in the capture file.
        std::fflush(nullptr);
        const int target = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(target, 0);
        const int saved = ::dup(descriptor);
        ASSERT_GE(saved, 0);
        // Noted before the dup2, so that TearDown closes the saved copy even if the assertion on
        // the next line ends the function.
        captured_.push_back({descriptor, saved});
        ASSERT_EQ(::dup2(target, descriptor), descriptor);
        ::close(target);
    }

    // Standard output reaches the host only while screen mode is off.
    void SetUp() override { testsupport::freshScreen(); }

    void TearDown() override {
        // What a test left in the emulated streams' buffers belongs to its capture file.
        dos::runtime::flushAllStreams();
        // Last capture first: if one descriptor was captured twice, the second saved copy is the
        // first file, and only undoing them backwards ends at the original stream.
        for (auto it = captured_.rbegin(); it != captured_.rend(); ++it) {
            ::dup2(it->saved, it->descriptor);
            ::close(it->saved);
        }
        captured_.clear();
    }

    // The descriptor that was redirected, and a duplicate of what it pointed at before. The
    // duplicate stays open until TearDown restores and closes it.
    struct Capture {
        int descriptor;
        int saved;
    };
    std::vector<Capture> captured_;
    testsupport::ScratchDirectory scratch_;
};

TEST_F(DosStreams, FprintfWritesTextModeLinesAndFgetsReadsThemBack) {
    // Given a stream written in text mode
    dos::FILE* out = dos::fopen("config.ini", "w");
    ASSERT_NE(out, nullptr);
    dos::fprintf(out, "\n[%s]\n", "serial");
    dos::fprintf(out, "%s = %s\n", "comport", "COM2");
    ASSERT_EQ(dos::fclose(out), 0);

    // Then the disk has DOS line ends, and fgets gives each line with its LF
    EXPECT_EQ(readFile("config.ini"), "\r\n[serial]\r\ncomport = COM2\r\n");
    dos::FILE* in = dos::fopen("CONFIG.INI", "r");
    ASSERT_NE(in, nullptr);
    char line[160];
    const char* expected[] = {"\n", "[serial]\n", "comport = COM2\n"};
    for (const char* text : expected) {
        ASSERT_NE(dos::fgets(line, sizeof line, in), nullptr);
        EXPECT_STREQ(line, text);
    }
    // A null result alone does not tell the end of the file from a failure; feof set with ferror
    // clear does.
    EXPECT_EQ(dos::fgets(line, sizeof line, in), nullptr);
    EXPECT_NE(dos::feof(in), 0);
    EXPECT_EQ(dos::ferror(in), 0);
    dos::fclose(in);
}

TEST_F(DosStreams, FgetsCutsLongLinesAndKeepsALastLineWithoutLineEnd) {
    writeFile("f.txt", "abcdefgh\r\nlast");
    dos::FILE* in = dos::fopen("f.txt", "rt");
    char piece[4];
    std::string pieces;
    while (dos::fgets(piece, sizeof piece, in) != nullptr) pieces += std::string(piece) + "|";
    // Four bytes hold three characters and the terminating NUL. CR LF arrives as a single LF, so
    // "gh\n" just fills a piece, and the last line comes as "las" and "t" with no LF added.
    EXPECT_EQ(pieces, "abc|def|gh\n|las|t|");
    dos::fclose(in);
}

TEST_F(DosStreams, CtrlZEndsATextStream) {
    writeFile("z.txt", "line\r\n\x1Agarbage\r\n");
    dos::FILE* in = dos::fopen("z.txt", "r");
    char line[32];
    ASSERT_NE(dos::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "line\n");
    // The bytes after 1Ah are still in the file, but neither fgets nor fgetc gets past the mark.
    EXPECT_EQ(dos::fgets(line, sizeof line, in), nullptr);
    EXPECT_EQ(dos::fgetc(in), -1);
    dos::fclose(in);
}

TEST_F(DosStreams, OpenModesCreateTruncateAndAppend) {
    writeFile("log.txt", "old\r\n");
    dos::FILE* appended = dos::fopen("LOG.TXT", "a");
    dos::fputs("new\n", appended);
    dos::fclose(appended);
    EXPECT_EQ(readFile("log.txt"), "old\r\nnew\r\n");

    // "w" drops the old contents, and "b" leaves LF alone, so no CR appears, unlike in the append
    // above.
    dos::FILE* rewritten = dos::fopen("log.txt", "wb");
    dos::fputs("bin\n", rewritten);
    dos::fclose(rewritten);
    EXPECT_EQ(readFile("log.txt"), "bin\n");

    EXPECT_EQ(dos::fopen("missing.txt", "r"), nullptr);
    EXPECT_EQ(dos::lastError(), dos::kErrorFileNotFound);
    EXPECT_EQ(dos::fopen("log.txt", "x"), nullptr);
    EXPECT_EQ(dos::lastError(), dos::kErrorInvalidArgument);
    // A valid first letter is not enough: an unknown letter after it refuses the mode as well.
    EXPECT_EQ(dos::fopen("log.txt", "rq"), nullptr);
}

TEST_F(DosStreams, AnUpdateStreamWritesWhereReadingStopped) {
    // Given a text file read one line into an "r+" stream
    writeFile("u.txt", "first\r\nsecond\r\n");
    // "first\r\n" takes 7 bytes on disk, though fgets returns 6 characters. Writing must start at
    // offset 7, however far the buffer has read ahead; the six letters then replace "second" and
    // leave its CR LF.
    dos::FILE* stream = dos::fopen("u.txt", "r+");
    char line[32];
    ASSERT_NE(dos::fgets(line, sizeof line, stream), nullptr);

    // When the stream turns to writing
    dos::fputs("SECOND", stream);
    dos::fclose(stream);

    // Then the bytes land right after the line that was read
    EXPECT_EQ(readFile("u.txt"), "first\r\nSECOND\r\n");
}

TEST_F(DosStreams, BinaryReadAndWriteGoThroughTheBufferUnchanged) {
    std::string data;
    // As 7 and 256 share no factor, the low byte runs through all 256 values, among them CR, LF
    // and 1Ah, which text mode would treat specially.
    for (int index = 0; index < 3000; ++index) data += static_cast<char>(index * 7);
    dos::FILE* out = dos::fopen("b.bin", "wb");
    EXPECT_EQ(dos::fwrite(data.data(), 1, data.size(), out), data.size());
    dos::fclose(out);
    EXPECT_EQ(readFile("b.bin"), data);

    dos::FILE* in = dos::fopen("b.bin", "rb");
    std::string back(data.size() + 10, '\0');
    // The result counts whole items, not bytes: 31 items of 100 are asked for, the file has 3000
    // bytes, so 30 come back.
    EXPECT_EQ(dos::fread(back.data(), 100, 31, in), 30u);
    back.resize(data.size());
    EXPECT_EQ(back, data);
    dos::fclose(in);
}

TEST_F(DosStreams, StandardOutputIsFlushedAtEachLineEnd) {
    captureHostStream(1, "stdout.txt");
    dos::printf("partial");
    EXPECT_EQ(readFile("stdout.txt"), "");
    dos::printf(" line\nrest");
    // The LF sends out everything buffered, "rest" after it included, and the host gets a plain LF
    // without a CR.
    EXPECT_EQ(readFile("stdout.txt"), "partial line\nrest");
}

TEST_F(DosStreams, StandardErrorIsUnbuffered) {
    captureHostStream(2, "stderr.txt");
    dos::fputs("no line end", dos::err());
    EXPECT_EQ(readFile("stderr.txt"), "no line end");
}

TEST_F(DosStreams, FlushAllStreamsWritesPendingOutput) {
    dos::FILE* out = dos::fopen("pending.txt", "w");
    dos::fputs("held in the buffer\n", out);
    EXPECT_EQ(readFile("pending.txt"), "");
    dos::runtime::flushAllStreams();
    EXPECT_EQ(readFile("pending.txt"), "held in the buffer\r\n");
    dos::fclose(out);
}

TEST_F(DosStreams, WritingToAReadStreamIsAnError) {
    writeFile("r.txt", "x");
    dos::FILE* in = dos::fopen("r.txt", "r");
    // The refused character must show in three places: the -1 result, the stream's error flag and
    // the unchanged file.
    EXPECT_EQ(dos::fputc('y', in), -1);
    EXPECT_NE(dos::ferror(in), 0);
    dos::fclose(in);
    EXPECT_EQ(readFile("r.txt"), "x");
}

// The attribute lets the compiler check each literal format against its arguments, which is why
// the tests below keep odd formats in strings.
std::string render(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string render(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = pc::format::formatted(format, arguments);
    va_end(arguments);
    return text;
}

TEST(DosPrintf, IntegerConversionsWithFlagsWidthAndPrecision) {
    // The width counts the sign: %05d turns -42 into "-0042", with the zeros between sign and
    // digits.
    EXPECT_EQ(render("%d|%i|%5d|%-5d|%05d|%+d|% d", 42, -7, 42, 42, -42, 3, 3),
              "42|-7|   42|42   |-0042|+3| 3");
    // The # prefix is left out for a zero value, so the last %#x gives "0" and not "0x0".
    EXPECT_EQ(render("%u|%x|%X|%o|%#x|%#X|%#o|%#x", 65535u, 255u, 255u, 8u, 255u, 255u, 8u, 0u),
              "65535|ff|FF|10|0xff|0XFF|010|0");
    // Precision sets the least number of digits and width pads around them. Zero with precision 0
    // has no digits at all, so nothing follows the last bar.
    EXPECT_EQ(render("%.3d|%6.3d|%-6.3d|%.0d", 5, 5, 5, 0), "005|   005|005   |");
    // Formats the compiler would question are built at run time
    const std::string zeroFlagWithPrecision = "%06.3d";
    // A precision switches the 0 flag off, so the padding is spaces.
    EXPECT_EQ(render(zeroFlagWithPrecision.c_str(), 5), "   005");
    // A negative width taken from the arguments means left-justified: -4 acts as "-" with width 4.
    EXPECT_EQ(render("%*d|%-*d|%.*d|%*d", 4, 1, 4, 1, 3, 1, -4, 1), "   1|1   |001|1   ");
    // h keeps the low 16 bits: 70000 - 65536 = 4464, and 12345h becomes 2345h.
    EXPECT_EQ(render("%hd|%hu|%hx", 70000, 70000u, 0x12345u), "4464|4464|2345");
}

TEST(DosPrintf, LongConversionsWorkOnThirtyTwoBits) {
    EXPECT_EQ(render("%08lX", 0x1A2BL), "00001A2B");
    // Where the host's long has 64 bits, -1 would print sixteen F's if it were not cut to 32 bits
    // first.
    EXPECT_EQ(render("%08lX", -1L), "FFFFFFFF");
    EXPECT_EQ(render("%ld|%lu|%lx", -100000L, 4000000000UL, 0xDEADBEEFUL), "-100000|4000000000|deadbeef");
    EXPECT_EQ(render("%ld", 0x100000005L), "5") << "a host long beyond 32 bits is cut as a DOS long";
}

TEST(DosPrintf, CharactersStringsAndPercent) {
    EXPECT_EQ(render("%c%c|%3c|%-3c|", 'o', 'k', 'x', 'y'), "ok|  x|y  |");
    // Precision cuts a string and width pads it: "TaG" is shorter than 4, so %4.4s only adds a
    // space.
    EXPECT_EQ(render("%s|%8s|%-8s|%.2s|%4.4s|", "abc", "abc", "abc", "abc", "TaG"),
              "abc|     abc|abc     |ab| TaG|");
    const std::string string = "%s";
    EXPECT_EQ(render(string.c_str(), static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(render("100%% sure"), "100% sure");
}

TEST(DosPrintf, PointersPrintAsNormalisedFarPointers) {
    // Normalised means the offset is below 16: linear 12345h splits into segment 1234h and offset
    // 5.
    EXPECT_EQ(render("%p", pc::hostPointer(0x12345)), "1234:0005");
    // B800:0020 is linear B8020h, so the whole offset moves into the segment as B802:0000.
    EXPECT_EQ(render("%p", pc::hostPointer(pc::MK_FP(0xB800, 0x0020))), "B802:0000");
    EXPECT_EQ(render("%p", static_cast<void*>(nullptr)), "0000:0000");
    // The far pointer is always nine characters, so width 12 adds three spaces.
    EXPECT_EQ(render("[%12p]", pc::hostPointer(0x00400)), "[   0040:0000]");
}

TEST(DosPrintf, UnknownOrCutDirectivesArePrintedAsWritten) {
    std::string unknown = "a%qb";
    std::string cut = "end%-5";
    EXPECT_EQ(render(unknown.c_str(), 0), "a%qb");
    // The format ends before a conversion letter; the flag and width already scanned must still be
    // printed.
    EXPECT_EQ(render(cut.c_str(), 0), "end%-5");
}

TEST(DosPrintf, FloatingConversionsFollowTheHost) {
    EXPECT_EQ(render("%.2f|%6.1f|%e", 3.14159, 2.5, 1000.0), "3.14|   2.5|1.000000e+03");
}

}  // namespace
