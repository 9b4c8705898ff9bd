// The front end's orchestration: entering and leaving screen mode, the renderer's thread
// (about 60 frames a second, only changed cells), and the terminal's signals: a resize
// repaints, a stop (SIGTSTP) gives the terminal back until the program continues.
#include "machine/terminal/front_end.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "machine/bios/screen_frame.hpp"
#include "machine/core/backend_thread.hpp"
#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/core/screen_state.hpp"
#include "machine/core/unique_fd.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/terminal/key_reader.hpp"
#include "machine/terminal/renderer.hpp"
#include "machine/terminal/terminal_control.hpp"

namespace pc::terminal {

namespace {

constexpr int kFrameMilliseconds = 16;

// Written by signal handlers (a resize, a continue) to make the renderer draw everything.
UniqueFd g_repaintEvent;
// Written when the program waits again after a key: the renderer draws the changes at once.
UniqueFd g_renderEvent;
BackendThread g_rendererThread;
KeyReader g_keyReader;
bool g_running = false;
// True from a stop's way back until the terminal is taken again: the renderer keeps its
// frames off the normal screen meanwhile (the repaint afterwards draws them).
std::atomic<bool> g_givenBack{false};

void requestRepaint() {
    const std::uint64_t one = 1;
    if (g_repaintEvent.valid()) {
        ssize_t ignored = ::write(g_repaintEvent.get(), &one, sizeof one);
        (void)ignored;
    }
}

void terminalSize(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(control::kOutput, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = video::kColumns;
        rows = video::kRows;
    }
}

void renderLoop(int stopDescriptor) {
    const control::Capabilities& terminal = control::capabilities();
    Renderer renderer(terminal.strings, terminal.depth);
    int columns = 0;
    int rows = 0;
    terminalSize(columns, rows);
    for (;;) {
        const std::string bytes = renderer.render(screen::currentFrame(), columns, rows);
        // Once the terminal was given back (the host chord, a fatal signal), nothing more.
        if (screen::mode() != screen::Mode::terminal) return;
        if (!bytes.empty() && !g_givenBack.load()) control::writeAll(bytes);
        // The next frame comes after the frame time while the program is busy, at once when
        // it waits again after a key.
        pollfd watched[3] = {
            {stopDescriptor, POLLIN, 0}, {g_repaintEvent.get(), POLLIN, 0}, {g_renderEvent.get(), POLLIN, 0}};
        ::poll(watched, 3, kFrameMilliseconds);
        if (watched[2].revents != 0) {
            std::uint64_t count = 0;
            ssize_t ignored = ::read(g_renderEvent.get(), &count, sizeof count);
            (void)ignored;
        }
        if (watched[0].revents != 0) {
            const std::string last = renderer.render(screen::currentFrame(), columns, rows);
            if (!last.empty()) control::writeAll(last);
            return;
        }
        if (watched[1].revents != 0) {
            std::uint64_t count = 0;
            ssize_t ignored = ::read(g_repaintEvent.get(), &count, sizeof count);
            (void)ignored;
            terminalSize(columns, rows);
            renderer.invalidate();
        }
    }
}

void onResize(int) { requestRepaint(); }

// Set by a continue: a stop that the system discarded (a process group that no shell
// controls) is not followed by one.
volatile sig_atomic_t g_continued = 0;

void onStop(int);

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &action, nullptr);
}

void takeTerminalAgain() {
    if (screen::mode() != screen::Mode::terminal) return;
    control::enterRawMode(false);
    control::writeAll(control::capabilities().enterAlternateScreen);
    control::writeAll(control::kBracketedPasteOn);
    g_givenBack.store(false);
    // The way back reset the key modes; the keys need them again.
    if (screen::state().kittyPushed.load())
        control::writeAll(control::kPushKittyFlags);
    else if (screen::state().otherKeysAsked.load())
        control::writeAll(control::kModifyOtherKeys);
    requestRepaint();
}

void onStop(int) {
    const int savedErrno = errno;
    if (screen::mode() == screen::Mode::terminal) {
        g_givenBack.store(true);
        control::restore(false);
    }
    g_continued = 0;
    // Stopped here, until a continue. The system drops the stop of a process group that no
    // shell controls (nobody could continue it): then the program goes on with its screen.
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    installStopHandler();
    if (g_continued == 0) takeTerminalAgain();
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    g_continued = 1;
    installStopHandler();
    takeTerminalAgain();
    errno = savedErrno;
}

void installSignalHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onResize;
    ::sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = onStop;
    ::sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = onContinue;
    ::sigaction(SIGCONT, &action, nullptr);
}

// machine.conf [display] escape-wait, said on standard error when it is not a number of
// milliseconds (at the session's first entry only).
std::chrono::milliseconds escapeWait(bool sayProblem) {
    const std::optional<std::string> value = conf::current().find("display", "escape-wait");
    if (!value) return KeyParser::kDefaultEscapeWait;
    if (const auto wait = parseEscapeWait(*value)) return *wait;
    if (sayProblem) {
        fault::warn("machine.conf [display] escape-wait = %s: expected milliseconds from 0 to %d; using %lld",
                    conf::shown(*value).c_str(), kMaxEscapeWait,
                    static_cast<long long>(KeyParser::kDefaultEscapeWait.count()));
    }
    return KeyParser::kDefaultEscapeWait;
}

void run(std::chrono::milliseconds wait, std::optional<Clock::time_point> queriesSent) {
    if (g_running) return;
    if (!g_repaintEvent.valid()) g_repaintEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!g_renderEvent.valid()) g_renderEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    installSignalHandlers();
    control::prepareRestore();
    g_rendererThread.start(renderLoop);
    g_keyReader.start(wait, queriesSent);
    g_running = true;
}

}  // namespace

bool available() { return ::isatty(control::kOutput) == 1; }

void enter() {
    control::capabilities();
    const std::chrono::milliseconds wait = escapeWait(true);
    control::enterRawMode(true);
    control::writeAll(control::capabilities().enterAlternateScreen);
    control::writeAll(control::kBracketedPasteOn);
    control::writeAll(control::kQueries);
    run(wait, Clock::now());
}

void resume() {
    control::capabilities();
    run(escapeWait(false), std::nullopt);
}

void suspend() {
    if (!g_running) return;
    g_keyReader.stop();
    g_rendererThread.stop();
    g_running = false;
}

void leave() {
    suspend();
    control::prepareRestore();
    control::restore(true);
}

void leaveFromSignal() { control::restore(true); }

void renderNow() {
    if (!g_running || !g_renderEvent.valid()) return;
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(g_renderEvent.get(), &one, sizeof one);
    (void)ignored;
}

}  // namespace pc::terminal
