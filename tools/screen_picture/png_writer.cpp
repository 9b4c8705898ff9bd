/*
 * Builds a complete PNG in memory, then writes it out in one go. WritePng checks the picture's
 * size first, because PackedRows indexes the pixels unchecked; the header, palette and compressed
 * rows each become a byte vector that PutChunk frames and appends. The output file is opened last,
 * so a wrong size or a zlib failure leaves an existing file untouched.
 */
#include "tools/screen_picture/png_writer.hpp"

#include <zlib.h>

#include <fstream>
#include <vector>

namespace screenpicture {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kColourTypePalette = 3;
constexpr std::uint8_t kBitsPerPixel = 4;
constexpr std::uint8_t kFilterNone = 0;

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Most significant byte first: 640 (0x00000280) becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The CRC starts here, which leaves out the length just written and the chunks before it.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

// The rows as PNG wants them: a filter byte, then two pixels to a byte, the left one high.
std::vector<std::uint8_t> PackedRows(const IndexedImage& image) {
    std::vector<std::uint8_t> rows;
    // Rounds up for an odd width: 5 pixels take 3 bytes, the last one ending in four zero bits.
    const int rowBytes = (image.width + 1) / 2;
    rows.reserve(static_cast<std::size_t>(image.height) * (rowBytes + 1));
    for (int y = 0; y < image.height; y++) {
        rows.push_back(kFilterNone);
        for (int x = 0; x < image.width; x += 2) {
            const std::size_t at = static_cast<std::size_t>(y) * image.width + x;
            const std::uint8_t left = image.pixels[at] & 0x0F;
            const std::uint8_t right = x + 1 < image.width ? image.pixels[at + 1] & 0x0F : 0;
            rows.push_back(static_cast<std::uint8_t>(left << 4 | right));
        }
    }
    return rows;
}

}  // namespace

bool WritePng(const std::string& path, const IndexedImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        error = "the picture has no pixels or not as many as its size";
        return false;
    }
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(image.width));
    PutBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(),
                  {kBitsPerPixel, kColourTypePalette, 0, 0, 0});  // deflate, adaptive, no interlace

    std::vector<std::uint8_t> palette;
    // All sixteen entries are written, 48 bytes, so each four-bit index has a colour.
    for (const std::uint32_t colour : image.palette) {
        palette.insert(palette.end(),
                       {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                        static_cast<std::uint8_t>(colour)});
    }

    const std::vector<std::uint8_t> rows = PackedRows(image);
    // Starts as the worst case; compress2 replaces it with the real size. The vector must then be
    // cut to it, as PutChunk takes the chunk length from the vector.
    uLongf compressedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, rows.data(), static_cast<uLong>(rows.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        error = "zlib could not compress the picture";
        return false;
    }
    compressed.resize(compressedSize);

    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    PutChunk(file, "IHDR", header);
    PutChunk(file, "PLTE", palette);
    PutChunk(file, "IDAT", compressed);
    PutChunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open leaves the stream failed, so this one test covers opening, writing and
    // flushing.
    if (!out.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace screenpicture
