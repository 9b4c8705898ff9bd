// Booting a program on the machine, and every way it ends: return from main, dos::exit,
// dos::quick_exit, a fatal signal. Whatever the way, the vectors it hooked are given back.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "machine/bios/int14.hpp"
#include "machine/bios/services_bios.hpp"
#include "machine/boot_internal.hpp"
#include "machine/core/crash_stack.hpp"
#include "machine/core/fault.hpp"
#include "machine/core/interrupts_internal.hpp"
#include "machine/core/session_header.hpp"
#include "machine/devices/keyboard/i8042.hpp"
#include "machine/devices/pic.hpp"
#include "machine/devices/pit.hpp"
#include "machine/devices/serial/serial_port.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/dos.hpp"
#include "machine/dos/console_input.hpp"
#include "machine/dos/int21.hpp"
#include "machine/dos/mcb.hpp"
#include "machine/dos/program_clock.hpp"
#include "machine/dos/runtime.hpp"
#include "machine/ipx/ipx_service.hpp"
#include "machine/programs_internal.hpp"
#include "machine/screen_mode.hpp"

namespace pc {

namespace {

// Handlers of exit() and of quick_exit(), each run last registered first.
constexpr int kMaxExitHandlers = 32;
struct HandlerList {
    void (*handlers[kMaxExitHandlers])() = {};
    int count = 0;
};
HandlerList g_exitHandlers;
HandlerList g_quickExitHandlers;

bool g_booted = false;
std::uint16_t g_dataSegment = 0;
std::uint32_t g_dataUsed = 0;
constexpr std::uint32_t kDataHeaderBytes = 0x100;  // like a PSP, the block's first 256 bytes

// Every signal whose default action ends the process. The sanitizers report the faults
// themselves.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGABRT, SIGPIPE,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                 SIGXFSZ, SIGSYS,  SIGTRAP, SIGSTKFLT, SIGPWR,  SIGIO,
#if !defined(__SANITIZE_ADDRESS__)
                                 SIGSEGV, SIGBUS,  SIGFPE,  SIGILL
#endif
};

void onFatalSignal(int signalNumber) {
    // The vectors must not keep pointing into a program that is gone, nor the terminal
    // stay in screen mode.
    interrupts::giveBackVectors(session::currentProgram(), false);
    screen::fatalSignal();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void installFatalSignalHandlers() {
    // On the crash path's own stack, so that a stack overflow reaches the handler.
    crash::useAlternateStack();
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    // A signal the program was started with ignored (nohup) stays ignored.
    const auto take = [&action](int signalNumber) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
        ::sigaction(signalNumber, &action, nullptr);
    };
    for (int signalNumber : kFatalSignals) take(signalNumber);
    // The real-time signals end the process too (the 8259's delivery takes one later).
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) take(signalNumber);
}

int addHandler(HandlerList& list, void (*handler)()) {
    if (handler == nullptr || list.count == kMaxExitHandlers) return -1;
    list.handlers[list.count++] = handler;
    return 0;
}

void runHandlers(HandlerList& list) {
    while (list.count > 0) {
        void (*handler)() = list.handlers[--list.count];
        handler();
    }
}

void runExitHandlers() { runHandlers(g_exitHandlers); }

}  // namespace

void boot(const char* /*programName*/) {
    if (g_booted) return;
    fault::setProgramOutlets(
        {.quickExit = dos::quick_exit, .writeStandardError = [](const void* bytes, unsigned count) {
             return dos::write(2, bytes, count);
         }});
    const bool created = session::attachOrCreate();
    if (created) {
        // A new memfd reads as zeros: only what is not zero needs laying out.
        interrupts::initialiseVectorTable();
        bios::initialiseDataArea();
        video::initialiseSession();
        mcb::initialiseArena();
    }
    g_dataSegment =
        static_cast<std::uint16_t>(mcb::allocate(lifecycle::kProgramDataParagraphs, session::kMachine));
    if (g_dataSegment == 0) fault::abandon("not enough memory to start the program");
    mcb::setOwner(g_dataSegment, g_dataSegment);
    std::memset(hostPointer(MK_FP(g_dataSegment, 0)), 0, lifecycle::kProgramDataParagraphs * 16);
    g_dataUsed = kDataHeaderBytes;
    session::registerProgram(g_dataSegment);
    g_booted = true;
    installFatalSignalHandlers();
    program_clock::markStart();
    interrupts::setAncestorCall(programs::forwardToParent);
    programs::watchCallSlots();
    pic::install();
    pit::install();
    serial::install();
    bios::installSerialServices();
    keyboard::install();
    video::install();
    bios::installServices();
    doscalls::install();
    ipx::install();
    screen::install();
    screen::programStarted();
}

int run(int argc, char** argv, ProgramMain main) {
    boot(argc > 0 ? argv[0] : "");
    const int code = main(argc, argv);
    runExitHandlers();
    dos::runtime::flushAllStreams();
    screen::programEnding();
    lifecycle::releaseProgram();
    return code;
}

void* allocateStatic(std::size_t bytes, std::size_t alignment) {
    if (!g_booted) fault::stop("a conventional-memory static was used before the machine booted");
    std::uint32_t start = (g_dataUsed + static_cast<std::uint32_t>(alignment) - 1) &
                          ~(static_cast<std::uint32_t>(alignment) - 1);
    if (start + bytes > lifecycle::kProgramDataParagraphs * 16)
        fault::stop("the program's data block is full");
    g_dataUsed = start + static_cast<std::uint32_t>(bytes);
    return static_cast<std::uint8_t*>(hostPointer(MK_FP(g_dataSegment, 0))) + start;
}

void lifecycle::releaseProgram() {
    if (!g_booted) return;
    g_booted = false;
    const session::ProgramId self = session::currentProgram();
    pit::shutdown();
    serial::shutdown();
    ipx::shutdown();
    interrupts::giveBackVectors(self);
    mcb::releaseAllOwnedBy(self);
    session::unregisterProgram(self);
}

void lifecycle::endProcess(int code, bool runHandlers) {
    if (runHandlers) {
        runExitHandlers();
        dos::runtime::flushAllStreams();
    }
    std::fflush(nullptr);
    screen::programEnding();
    releaseProgram();
    ::_exit(code & 0xFF);
}

}  // namespace pc

namespace dos {

int atexit(void (*handler)()) { return pc::addHandler(pc::g_exitHandlers, handler); }

int at_quick_exit(void (*handler)()) { return pc::addHandler(pc::g_quickExitHandlers, handler); }

void exit(int code) {
    // Inside a handler run for the child, the current DOS process is the child.
    if (pc::programs::servingChild()) throw pc::programs::ChildProcessEnd{code};
    pc::lifecycle::endProcess(code, true);
}

void quick_exit(int code) {
    if (pc::programs::servingChild()) throw pc::programs::ChildProcessEnd{code};
    pc::runHandlers(pc::g_quickExitHandlers);
    pc::lifecycle::endProcess(code, false);
}

}  // namespace dos
