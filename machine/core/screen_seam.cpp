// The session's screen mode and the front end's hooks.
#include "machine/core/screen_seam.hpp"

#include <signal.h>
#include <unistd.h>

#include "machine/core/memory_map.hpp"
#include "machine/core/screen_state.hpp"
#include "machine/core/session_header.hpp"
#include "machine/pc.hpp"

namespace pc::screen {

namespace {

// Lives in this process, while the mode lives in the shared megabyte, so a freshly executed
// program has null hooks until it installs its own.
FrontEndHooks g_hooks;

}  // namespace

ScreenState& state() { return *static_cast<ScreenState*>(hostPointer(map::kScreenState)); }

Mode mode() { return static_cast<Mode>(state().mode.load()); }

void setMode(Mode mode) { state().mode.store(static_cast<std::uint8_t>(mode)); }

void installFrontEnd(const FrontEndHooks& hooks) { g_hooks = hooks; }

void touch() {
    if (active()) return;
    if (g_hooks.start != nullptr) {
        // The start hook has to set the mode itself: while it stays off, each later touch calls
        // the hook again.
        g_hooks.start();
    } else {
        setMode(Mode::headless);
    }
}

void programWaits() {
    if (g_hooks.programWaits != nullptr) g_hooks.programWaits();
}

void noteTerminalOutput(int descriptor, const std::uint8_t* bytes, unsigned count) {
    if (mode() != Mode::off || count == 0 || ::isatty(descriptor) != 1) return;
    unsigned lines = state().linesBefore.load();
    // The record holds lines plus one, so the first output "a\nb\n" stores 3. Counting stops at
    // 255, as 256 would wrap to 0 in the byte and read as none.
    if (lines == 0) lines = 1;
    for (unsigned index = 0; index < count && lines < 255; ++index) lines += bytes[index] == '\n';
    state().linesBefore.store(static_cast<std::uint8_t>(lines));
}

void beforeHandOver() {
    if (g_hooks.beforeHandOver != nullptr) g_hooks.beforeHandOver();
}

void afterChild() {
    if (g_hooks.afterChild != nullptr) g_hooks.afterChild();
}

void leaveSession() {
    const Mode was = mode();
    setMode(Mode::off);
    if (was == Mode::terminal && g_hooks.giveBackTerminal != nullptr) g_hooks.giveBackTerminal();
    const pid_t self = ::getpid();
    for (const session::ProgramEntry& entry : session::header().programs) {
        // A pid of 0 or below would make kill signal a whole process group. This process is left
        // for last, so the others are signalled first.
        if (entry.id != 0 && entry.hostPid != self && entry.hostPid > 0) ::kill(entry.hostPid, SIGTERM);
    }
    ::kill(self, SIGTERM);
    // Keeps the noreturn promise if kill returns before the signal ends the process.
    for (;;) ::pause();
}

}  // namespace pc::screen
