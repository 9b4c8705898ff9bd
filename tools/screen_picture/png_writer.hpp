// A PNG file of a picture in at most sixteen colours: colour type 3 (a palette), four bits
// per pixel, rows unfiltered, the image data compressed with zlib. Screens of the VGA's
// sixteen text colours fit it exactly and stay small.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace screenpicture {

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;     // width x height palette indices (0-15), top row first
    std::array<std::uint32_t, 16> palette{};  // 0x00RRGGBB
};

// Writes the image as a PNG file; false (with the reason in `error`) when it cannot.
bool WritePng(const std::string& path, const IndexedImage& image, std::string& error);

}  // namespace screenpicture
