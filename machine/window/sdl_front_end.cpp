// The window front end's thread: SDL's video, the window and its events live on one
// backend thread. About 60 times a second it takes the window's events (keys go to the
// keyboard controller at once) and compares the screen with the picture shown, presenting
// a new one only when something visible changed: the cells, the cursor, or a blink phase
// (the cursor blinks every 8 VGA frames, blinking characters every 16).
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/bios/screen_frame.hpp"
#include "machine/core/backend_thread.hpp"
#include "machine/core/clock.hpp"
#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/core/session.hpp"
#include "machine/devices/keyboard/i8042.hpp"
#include "machine/window/front_end.hpp"
#include "machine/window/sdl_keys.hpp"
#include "machine/window/sdl_window.hpp"

namespace pc::window {

namespace {

constexpr int kTickMilliseconds = 16;
constexpr long kVgaFramesPerSecond = 70;
constexpr long kCursorFrames = 8;      // the cursor shows for 8 frames, then hides for 8
constexpr long kCharacterFrames = 16;  // blinking characters likewise for 16

BackendThread g_thread;

BlinkPhase phaseAt(Clock::duration sinceOpen) {
    const long frames =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceOpen).count()) *
        kVgaFramesPerSecond / 1000;
    return BlinkPhase{(frames / kCharacterFrames) % 2 == 0, (frames / kCursorFrames) % 2 == 0};
}

// The font, read once per program: machine.conf [display] font, else the console fonts.
const VgaFont* font() {
    static std::optional<VgaFont> loaded;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string error;
        const std::optional<std::string> named = conf::current().find("display", "font");
        if (named) {
            const std::string paths[] = {*named};
            loaded = VgaFont::fromFiles(paths, error);
        } else {
            loaded = VgaFont::standard(error);
        }
        if (!loaded) fault::warn("window: %s", error.c_str());
    }
    return loaded ? &*loaded : nullptr;
}

class WindowLoop {
public:
    explicit WindowLoop(WindowScreen& screen) : screen_(screen) {}

    void run(int stopDescriptor) {
        const Clock::time_point opened = Clock::now();
        for (;;) {
            pollfd stop{stopDescriptor, POLLIN, 0};
            ::poll(&stop, 1, kTickMilliseconds);
            if (stop.revents != 0) break;
            SDL_Event event;
            while (SDL_PollEvent(&event)) handle(event);
            send();
            screen_.show(screen::currentFrame(), phaseAt(Clock::now() - opened));
        }
        keys_.releaseAll(bytes_);
        send();
    }

private:
    void handle(const SDL_Event& event) {
        switch (keys_.onEvent(event, bytes_)) {
            case WindowKeys::Action::none: break;
            case WindowKeys::Action::redraw: screen_.invalidate(); break;
            case WindowKeys::Action::leave: screen::leaveSession();
        }
    }

    void send() {
        if (bytes_.empty()) return;
        keyboard::send(bytes_);
        bytes_.clear();
        session::notifyActivity();
    }

    WindowScreen& screen_;
    WindowKeys keys_;
    std::vector<std::uint8_t> bytes_;
};

// SDL's video for the life of the thread. SDL installs no signal handlers: signals belong
// to the machine.
class SdlVideo {
public:
    SdlVideo() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window's surface straight in shared memory, not through an OpenGL texture:
        // the few changed cells are all that crosses, and no GL driver wakes up.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // A program waiting in a menu lets the desktop's screen saver start, and a window
        // leaves the compositor alone.
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_DEFAULT);
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0", SDL_HINT_DEFAULT);
        ok_ = SDL_Init(SDL_INIT_VIDEO) == 0;
        // Keys, not text: no input method may swallow a key as part of a composed character.
        if (ok_) SDL_StopTextInput();
    }
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// SDL falls back to its offscreen driver when it finds no display: a window nobody sees.
// That driver and the dummy one serve only when asked for by name (SDL_VIDEODRIVER, tests).
bool onVisibleDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible =
        driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    return !invisible || (requested != nullptr && *requested != '\0');
}

// Why SDL found no display: none was named, or the one named could not be reached.
std::string whyNoDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* name = std::getenv(variable);
        if (name != nullptr && *name != '\0')
            return std::string(variable) + " " + name + " cannot be reached";
    }
    return "DISPLAY and WAYLAND_DISPLAY are not set";
}

// The thread's body: tells `opened` "" once the window shows, or why it cannot.
void runWindow(int stopDescriptor, const VgaFont& font, std::promise<std::string>& opened) {
    SdlVideo video;
    if (!video.ok()) {
        opened.set_value(std::string("SDL cannot start its video: ") + SDL_GetError());
        return;
    }
    if (!onVisibleDisplay()) {
        opened.set_value("no display to open a window on (" + whyNoDisplay() + ")");
        return;
    }
    std::string error;
    std::unique_ptr<WindowScreen> screen = WindowScreen::open(font, program_invocation_short_name, error);
    if (!screen) {
        opened.set_value("the window cannot open: " + error);
        return;
    }
    opened.set_value("");
    WindowLoop(*screen).run(stopDescriptor);
}

}  // namespace

bool built() { return true; }

}  // namespace pc::window

#if defined(__SANITIZE_ADDRESS__)
// In the sanitizer build: SDL's video opens a D-Bus connection (screen saver, input methods)
// whose library keeps a buffer to the end; that one library's allocations are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace pc::window {

bool enter() {
    if (g_thread.running()) return true;
    const VgaFont* vgaFont = font();
    if (vgaFont == nullptr) return false;
    // Shared, as the thread may still be inside set_value() when get() returns.
    auto opened = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = opened->get_future();
    g_thread.start([vgaFont, opened](int stopDescriptor) { runWindow(stopDescriptor, *vgaFont, *opened); });
    const std::string problem = result.get();
    if (problem.empty()) return true;
    g_thread.stop();
    fault::warn("window: %s", problem.c_str());
    return false;
}

void suspend() { g_thread.stop(); }

}  // namespace pc::window
