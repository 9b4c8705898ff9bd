// The window's drawing: changed cells into the image, their rows onto the window.
#include "machine/window/sdl_window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pc::window {

namespace {

// Keeps an SDL window in step with the text screen by comparing each new frame with the last one
// shown. show() works out the scale and position when the surface's size changes, drawChanges()
// redraws the differing cells into the TextImage, and copyToWindow() stretches the touched
// rectangles onto the window's surface. An empty `last_` means that nothing on the window can be
// relied on, so everything is drawn, bars included. The image surface borrows the TextImage's
// pixels, so drawing a cell changes the source of the next copy directly.
constexpr std::uint8_t kBlinkOrBright = 0x80;  // attribute bit 7
// 720 pixels of 4 bytes make 2880 bytes per row, with no padding between rows.
constexpr int kImagePitch = kImageWidth * static_cast<int>(sizeof(std::uint32_t));

// The largest whole multiple of the screen that fills at most nine tenths of the desktop.
int startingScale() {
    SDL_Rect desktop{};
    if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) return 1;
    // The integer division rounds down to a whole scale: a desktop of 1920x1080 gives 1728 / 720 =
    // 2 and 972 / 400 = 2, so the window opens at 1440x800. On a smaller desktop the result may be
    // 0, which the max() below lifts to 1.
    const int across = desktop.w * 9 / 10 / kImageWidth;
    const int down = desktop.h * 9 / 10 / kImageHeight;
    return std::max(1, std::min(across, down));
}

// Tells only where the cursor stands, not whether it is visible; cellChanged() compares visibility
// itself.
bool cursorAt(const video::Frame& frame, int index) {
    return frame.cursorRow * video::kColumns + frame.cursorColumn == index;
}

}  // namespace

std::unique_ptr<WindowScreen> WindowScreen::open(const VgaFont& font, const std::string& title,
                                                 std::string& error) {
    // The constructor is private, so make_unique cannot be used. From here on the pointer owns
    // everything, and an early return frees whatever was created so far.
    std::unique_ptr<WindowScreen> screen(new WindowScreen(font));
    const int scale = startingScale();
    screen->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       kImageWidth * scale, kImageHeight * scale, SDL_WINDOW_RESIZABLE);
    // SDL only reads the image's pixels: they are the source of every copy.
    auto* pixels = const_cast<std::uint32_t*>(screen->image_.pixels().data());
    // SDL does not copy or free these pixels, so the TextImage's buffer must stay at the same
    // address as long as this surface lives.
    screen->imageSurface_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels, kImageWidth, kImageHeight, 32,
                                                               kImagePitch, SDL_PIXELFORMAT_RGB888);
    // The window's surface is fetched once here so that a failure is reported on opening and not
    // at the first picture. The null test on the window comes first, as the last call needs a
    // window.
    if (screen->window_ == nullptr || screen->imageSurface_ == nullptr ||
        SDL_GetWindowSurface(screen->window_) == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(screen->window_, kImageWidth, kImageHeight);
    // Read once, on opening. Without the variable the path stays empty, which turns the dump off
    // in show().
    if (const char* dump = std::getenv(kDumpVariable)) screen->dumpPath_ = dump;
    return screen;
}

WindowScreen::~WindowScreen() {
    // Either pointer may be null when open() gave up halfway. The window's own surface is not
    // freed here, since it belongs to the window.
    if (imageSurface_ != nullptr) SDL_FreeSurface(imageSurface_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool WindowScreen::cellChanged(const video::Frame& frame, BlinkPhase phase, int index) const {
    // `last_` must hold a frame; drawChanges() checks that before calling.
    const video::Frame& last = *last_;
    const auto cell = static_cast<std::size_t>(index);
    if (!(frame.cells[cell] == last.cells[cell])) return true;
    // These two settings change how a character or attribute is drawn, so a switch redraws every
    // cell.
    if (frame.blink != last.blink || frame.lineGraphics != last.lineGraphics) return true;
    if (frame.blink && (frame.cells[cell].attribute & kBlinkOrBright) &&
        phase.charactersShown != lastPhase_.charactersShown) {
        return true;
    }
    // A cursor that moves touches two cells: the one it left, found through `last`, and the one it
    // reached, found through `frame`. Other cells need no cursor comparison.
    if (!cursorAt(frame, index) && !cursorAt(last, index)) return false;
    return frame.cursorColumn != last.cursorColumn || frame.cursorRow != last.cursorRow ||
           frame.cursorVisible != last.cursorVisible || frame.cursorStart != last.cursorStart ||
           frame.cursorEnd != last.cursorEnd ||
           (frame.cursorVisible && phase.cursorShown != lastPhase_.cursorShown);
}

// Draws the changed cells into the image; `rows` gets, per row with changes, the image's
// rectangle from its first to its last changed cell. True when anything changed.
bool WindowScreen::drawChanges(const video::Frame& frame, BlinkPhase phase, std::vector<SDL_Rect>& rows) {
    for (int row = 0; row < video::kRows; ++row) {
        int first = -1;
        int last = -1;
        for (int column = 0; column < video::kColumns; ++column) {
            const int index = row * video::kColumns + column;
            if (last_ && !cellChanged(frame, phase, index)) continue;
            image_.drawCell(font_, frame, index, phase);
            if (first < 0) first = column;
            last = column;
        }
        // Changes in columns 3 and 10 give x = 27 and a width of 8 * 9 = 72. The unchanged cells
        // between them are copied too, which does no harm because the image still holds them.
        if (first >= 0)
            rows.push_back(SDL_Rect{first * kCellWidth, row * kCellHeight, (last - first + 1) * kCellWidth,
                                    kCellHeight});
    }
    return !rows.empty();
}

// Copies the image's `rows` to the window, stretched, and sends those rectangles (the
// whole window, black bars included, when `whole`).
void WindowScreen::copyToWindow(SDL_Surface* surface, const std::vector<SDL_Rect>& rows, bool whole) {
    // The bars lie outside every row's rectangle, so they are painted only here, before the
    // picture is copied over the black.
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    std::vector<SDL_Rect> sent;
    for (SDL_Rect source : rows) {
        // With scale 2 and the picture at left 240, a source x of 27 and width of 72 become 294
        // and 144.
        SDL_Rect target{placement_.left + source.x * placement_.scale,
                        placement_.top + source.y * placement_.scale, source.w * placement_.scale,
                        source.h * placement_.scale};
        SDL_BlitScaled(imageSurface_, &source, surface, &target);
        sent.push_back(target);
    }
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else {
        SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
    }
}

bool WindowScreen::show(const video::Frame& frame, BlinkPhase phase) {
    // The pointer is fetched on each call and never kept, because a resize makes the old surface
    // invalid.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (surface == nullptr) return false;
    // The stored size starts as 0x0, so the first call always works out a placement.
    if (surface->w != placement_.surfaceWidth || surface->h != placement_.surfaceHeight) {
        const int scale = std::max(1, std::min(surface->w / kImageWidth, surface->h / kImageHeight));
        placement_ = Placement{scale, (surface->w - kImageWidth * scale) / 2,
                               (surface->h - kImageHeight * scale) / 2, surface->w, surface->h};
        last_.reset();
    }
    // Must be read before `last_` is set below, or a full redraw would never be noticed.
    const bool whole = !last_;
    std::vector<SDL_Rect> rows;
    const bool changed = drawChanges(frame, phase, rows);
    // Stored even when nothing is sent, so that the next call compares with the newest phase and
    // not with an older one.
    last_ = frame;
    lastPhase_ = phase;
    if (!changed) return false;
    copyToWindow(surface, rows, whole);
    ++presented_;
    if (!dumpPath_.empty()) dumpPicture();
    return true;
}

std::vector<std::uint32_t> WindowScreen::readBack(int& width, int& height) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // The size comes from the placement that the latest show() worked out.
    width = kImageWidth * placement_.scale;
    height = kImageHeight * placement_.scale;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (surface == nullptr || SDL_LockSurface(surface) != 0) {
        width = height = 0;
        return {};
    }
    // Rows are stepped by the surface's pitch, which may be larger than its visible width, to
    // reach the first pixel inside the black bars.
    const auto* start = static_cast<const std::uint8_t*>(surface->pixels) + placement_.top * surface->pitch +
                        placement_.left * surface->format->BytesPerPixel;
    SDL_ConvertPixels(width, height, surface->format->format, start, surface->pitch, SDL_PIXELFORMAT_RGB888,
                      pixels.data(), width * static_cast<int>(sizeof(std::uint32_t)));
    SDL_UnlockSurface(surface);
    return pixels;
}

void WindowScreen::dumpPicture() {
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> pixels = readBack(width, height);
    const std::string partial = dumpPath_ + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    // A dump that cannot be written is skipped, and the window carries on.
    if (file == nullptr) return;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    std::vector<unsigned char> bytes;
    bytes.reserve(pixels.size() * 3);
    for (std::uint32_t pixel : pixels) {
        // The casts keep the low eight bits: 0x00123456 is written as 12, 34, 56, the red, green,
        // blue order of a P6 file.
        bytes.push_back(static_cast<unsigned char>(pixel >> 16));
        bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        bytes.push_back(static_cast<unsigned char>(pixel));
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // The rename must follow fclose(), which flushes the last bytes; a reader of the final path
    // then does not meet a half-written picture.
    std::rename(partial.c_str(), dumpPath_.c_str());
}

}  // namespace pc::window
