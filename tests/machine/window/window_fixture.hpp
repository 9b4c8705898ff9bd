// What the window's drawing tests share: a font whose glyphs are known, and the VGA colours
// they check pixels against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/window/psf_font.hpp"
#include "tests/support/scratch.hpp"

namespace testsupport {

inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kBlue = 0x0000AA;
inline constexpr std::uint32_t kRed = 0xAA0000;
inline constexpr std::uint32_t kLightGrey = 0xAAAAAA;
inline constexpr std::uint32_t kBrightBlue = 0x5555FF;
inline constexpr std::uint32_t kYellow = 0xFFFF55;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// A font without Unicode table (written to the current directory) whose every glyph has
// only its leftmost and rightmost pixel columns set (10000001), except the blank characters.
inline pc::window::VgaFont edgesFont() {
    std::string content = {0x36, 0x04, 0x00, 0x10};
    content += std::string(256 * 16, static_cast<char>(0x81));
    writeFile("edges.psf", content);
    const std::vector<std::string> paths = {"edges.psf"};
    std::string error;
    std::optional<pc::window::VgaFont> font = pc::window::VgaFont::fromFiles(paths, error);
    EXPECT_TRUE(font) << error;
    return *font;
}

}  // namespace testsupport
