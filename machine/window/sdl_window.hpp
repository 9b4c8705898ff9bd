// The window that shows the text screen: an SDL window whose surface holds the screen as
// the VGA draws it (a TextImage of 720x400 pixels), stretched by the largest whole number
// that fits the window, centred on black. Only the cells that changed since the last
// picture are drawn and copied, and only their rectangles are sent to the display, so a
// blinking cursor costs one cell; a picture is sent only when something visible changed
// (a cell, the cursor, a blink phase that shows). All calls on the one thread that opened it.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/devices/video/text_frame.hpp"
#include "machine/window/text_image.hpp"

namespace pc::window {

class WindowScreen {
public:
    // Opens the window, titled `title`, as large as a whole multiple of 720x400 that fits
    // the desktop. SDL's video must be initialised. Nothing, with the reason in `error`,
    // when SDL cannot.
    static std::unique_ptr<WindowScreen> open(const VgaFont& font, const std::string& title,
                                              std::string& error);
    ~WindowScreen();
    WindowScreen(const WindowScreen&) = delete;
    WindowScreen& operator=(const WindowScreen&) = delete;

    // Brings the window up to `frame` in the blink phase `phase`. True when a new picture
    // was sent; false when nothing visible changed.
    bool show(const video::Frame& frame, BlinkPhase phase);

    // The next show() draws and sends everything (the window was exposed or resized).
    void invalidate() { last_.reset(); }

    // The picture in the window (the screen's part, without the black bars), read back
    // from the window's surface as 0x00RRGGBB, `width` per row.
    std::vector<std::uint32_t> readBack(int& width, int& height);

    long picturesPresented() const { return presented_; }

private:
    // Where the screen stands in the window's surface.
    struct Placement {
        int scale = 1;
        int left = 0;
        int top = 0;
        int surfaceWidth = 0;
        int surfaceHeight = 0;
    };

    explicit WindowScreen(const VgaFont& font) : font_(font) {}
    bool cellChanged(const video::Frame& frame, BlinkPhase phase, int index) const;
    bool drawChanges(const video::Frame& frame, BlinkPhase phase, std::vector<SDL_Rect>& rows);
    void copyToWindow(SDL_Surface* surface, const std::vector<SDL_Rect>& rows, bool whole);
    void dumpPicture();

    const VgaFont& font_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* imageSurface_ = nullptr;  // the TextImage's pixels, as the source of copies
    TextImage image_;
    Placement placement_;
    std::optional<video::Frame> last_;
    BlinkPhase lastPhase_;
    long presented_ = 0;
    std::string dumpPath_;  // kDumpVariable: every picture is written there
};

// The environment variable of the test hook: a path to which every picture sent is
// written as a binary PPM (P6) file, replaced atomically.
inline constexpr const char* kDumpVariable = "VORRINDALE_WINDOW_DUMP";

}  // namespace pc::window
