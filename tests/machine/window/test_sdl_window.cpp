// The window's pictures, read back from the window's surface (SDL's offscreen video
// driver): cells in their glyph and colours, the cursor, and a new picture only when
// something visible changed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/window/sdl_window.hpp"
#include "tests/machine/window/sdl_fixture.hpp"
#include "tests/machine/window/window_fixture.hpp"
#include "tests/support/scratch.hpp"

namespace {

using pc::video::Cell;
using pc::video::Frame;
using pc::window::BlinkPhase;
using pc::window::VgaFont;
using pc::window::WindowScreen;

using namespace testsupport;

class WindowPictures : public testsupport::SdlVideoTest {
protected:
    void SetUp() override {
        SdlVideoTest::SetUp();
        if (IsSkipped()) return;
        std::string error;
        screen_ = WindowScreen::open(font_, "test", error);
        ASSERT_TRUE(screen_) << error;
        frame_.cells.fill(Cell{' ', 0x07});
        frame_.cursorVisible = false;
    }
    void TearDown() override {
        screen_.reset();
        SdlVideoTest::TearDown();
    }

    // The picture's pixel at (x, y) of the 720x400 screen, whatever the window's scale.
    std::uint32_t pixel(int x, int y) {
        if (pixels_.empty()) pixels_ = screen_->readBack(width_, height_);
        const int scale = width_ / 720;
        return pixels_[static_cast<std::size_t>((y * scale + scale / 2) * width_ + x * scale + scale / 2)] &
               0xFFFFFF;
    }

    testsupport::ScratchDirectory scratch_;
    VgaFont font_ = edgesFont();
    std::unique_ptr<WindowScreen> screen_;
    Frame frame_;
    std::vector<std::uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
};

TEST_F(WindowPictures, CellsShowTheirGlyphInTheirColoursAndTheCursorItsLines) {
    frame_.cells[1 * 80 + 2] = Cell{'X', 0x1E};
    frame_.cells[24 * 80 + 79] = Cell{0xC4, 0x4F};
    frame_.cursorVisible = true;
    frame_.cursorColumn = 79;
    frame_.cursorRow = 24;
    ASSERT_TRUE(screen_->show(frame_, BlinkPhase{}));

    int width = 0;
    int height = 0;
    screen_->readBack(width, height);
    EXPECT_EQ(width % 720, 0);
    EXPECT_EQ(width / 720, height / 400);  // whole-number scale, aspect kept
    // 'X' at column 2, row 1: its two pixel columns yellow, between them and the ninth blue
    const int left = 2 * 9;
    const int top = 16;
    EXPECT_EQ(pixel(left, top + 5), kYellow);
    EXPECT_EQ(pixel(left + 1, top + 5), kBlue);
    EXPECT_EQ(pixel(left + 7, top + 5), kYellow);
    EXPECT_EQ(pixel(left + 8, top + 5), kBlue);
    // The line-drawing character in the last cell repeats its eighth column; the cursor
    // covers lines 13 and 14 in white
    EXPECT_EQ(pixel(719, 399 - 10), kWhite);
    EXPECT_EQ(pixel(715, 399 - 10), kRed);
    EXPECT_EQ(pixel(715, 384 + 13), kWhite);
    EXPECT_EQ(pixel(715, 384 + 14), kWhite);
    EXPECT_EQ(pixel(715, 384 + 15), kRed);
}

TEST_F(WindowPictures, APictureIsPresentedOnlyWhenSomethingVisibleChanged) {
    ASSERT_TRUE(screen_->show(frame_, BlinkPhase{}));
    const long first = screen_->picturesPresented();
    // Nothing changed; phases that show nothing (no cursor, no blinking cell)
    EXPECT_FALSE(screen_->show(frame_, BlinkPhase{}));
    EXPECT_FALSE(screen_->show(frame_, BlinkPhase{false, false}));
    // A cell changes: one picture
    frame_.cells[500] = Cell{'A', 0x07};
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{false, false}));
    // The cursor shows, then blinks
    frame_.cursorVisible = true;
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{false, false}));
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{false, true}));
    EXPECT_FALSE(screen_->show(frame_, BlinkPhase{false, true}));
    // A blinking cell follows the characters' phase; with bright backgrounds it does not
    frame_.cells[0] = Cell{'B', 0x9E};
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{false, true}));
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{true, true}));
    frame_.blink = false;
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{true, true}));
    EXPECT_FALSE(screen_->show(frame_, BlinkPhase{false, true}));
    EXPECT_EQ(screen_->picturesPresented(), first + 6);
    // An exposed window gets everything again
    screen_->invalidate();
    EXPECT_TRUE(screen_->show(frame_, BlinkPhase{false, true}));
}

}  // namespace
