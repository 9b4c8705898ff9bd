// Starting programs: dos::spawnvp (a child that the parent waits for) and dos::execv (an
// overlay). A child of the session reaches the handlers of the program that started it
// through a call slot in the megabyte (machine/core/call_slot.hpp): it writes the call, the
// parent runs the handler on its main thread while it waits for the child, as a software
// interrupt would, and writes the registers back. A chain of programs deeper than the slots
// reach uses a socketpair the same way.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boot_internal.hpp"
#include "machine/core/call_slot.hpp"
#include "machine/core/fault.hpp"
#include "machine/core/interrupts_internal.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/core/session_header.hpp"
#include "machine/core/unique_fd.hpp"
#include "machine/dos.hpp"
#include "machine/dos/mcb.hpp"
#include "machine/dos/program_search.hpp"
#include "machine/dos/runtime.hpp"
#include "machine/programs_internal.hpp"

extern char** environ;

namespace pc::programs {

namespace {

// One message on a child's channel: a call going up, or its answer coming down.
enum class MessageKind : std::uint32_t { kCall = 1, kReturn = 2, kEndProcess = 3 };

struct Message {
    MessageKind kind;
    std::uint8_t vector;
    FarPtr target;
    Registers registers;
    std::int32_t exitCode;
};

int g_servingDepth = 0;

void sendMessage(int channel, const Message& message) {
    while (::send(channel, &message, sizeof message, MSG_NOSIGNAL) < 0) {
        if (errno != EINTR) return;  // the peer is gone; its end is seen by the reader
    }
}

// Returns false when the other side has closed its end.
bool receiveMessage(int channel, Message& message) {
    for (;;) {
        const ssize_t received = ::recv(channel, &message, sizeof message, 0);
        if (received == static_cast<ssize_t>(sizeof message)) return true;
        if (received < 0 && errno == EINTR) continue;
        return false;
    }
}

// Runs one call of the child; the answer to send back.
Message runCall(const Message& call) {
    Message answer{MessageKind::kReturn, call.vector, call.target, call.registers, 0};
    if (InterruptHandler handler = interrupts::localHandler(call.target)) {
        const bool wasEnabled = interruptsEnabled();
        ++g_servingDepth;
        try {
            interrupts::runHandler(handler, answer.registers);
        } catch (const ChildProcessEnd& end) {
            answer.kind = MessageKind::kEndProcess;
            answer.exitCode = end.code;
            if (wasEnabled) enable();
        }
        --g_servingDepth;
    } else {
        // A handler of a program further up, or of one that is gone.
        interrupts::dispatch(call.target, call.vector, answer.registers);
    }
    return answer;
}

// The slot on which this program serves its child: one deeper than the slot it calls its
// own parent on, -1 past the last slot.
int servedSlotIndex() {
    const int index = session::parentCallSlot() + 1;
    return index < call_slot::kSlotCount ? index : -1;
}

bool isCall(call_slot::State state) { return state == call_slot::State::kCallPosted; }
bool isAnswer(call_slot::State state) {
    return state == call_slot::State::kReturned || state == call_slot::State::kEndProcess;
}

bool childEnded(const void* context) {
    // WNOWAIT: the child stays to be reaped by waitForChild, which frees what it held.
    const pid_t child = *static_cast<const pid_t*>(context);
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == child;
}

bool parentEnded(const void*) { return ::getppid() != session::parentHostPid(); }

// Serves the child's calls on its slot until the child has ended.
void serveSlot(call_slot::Slot& slot, pid_t child) {
    while (call_slot::waitFor(slot, call_slot::Side::kParent, isCall, childEnded, &child)) {
        const Message call{MessageKind::kCall, slot.vector, slot.target, slot.registers, 0};
        const Message answer = runCall(call);
        slot.registers = answer.registers;
        slot.exitCode = answer.exitCode;
        call_slot::post(slot, call_slot::Side::kParent,
                        answer.kind == MessageKind::kEndProcess ? call_slot::State::kEndProcess
                                                                : call_slot::State::kReturned);
    }
}

// Serves the child's calls on the socket channel until the child closes its end.
void serveChannel(int channel) {
    Message call{};
    while (receiveMessage(channel, call)) {
        if (call.kind == MessageKind::kCall) sendMessage(channel, runCall(call));
    }
}

void callThroughSlot(int index, FarPtr target, std::uint8_t vector, Registers& registers) {
    call_slot::Slot& slot = call_slot::slot(index);
    slot.vector = vector;
    slot.target = target;
    slot.registers = registers;
    call_slot::post(slot, call_slot::Side::kChild, call_slot::State::kCallPosted);
    if (!call_slot::waitFor(slot, call_slot::Side::kChild, isAnswer, parentEnded, nullptr)) {
        fault::stop("the program serving INT 0x%02X has ended", vector);
    }
    if (slot.state.load(std::memory_order_acquire) ==
        static_cast<std::uint32_t>(call_slot::State::kEndProcess)) {
        lifecycle::endProcess(slot.exitCode, false);
    }
    registers = slot.registers;
}

void releaseEndedProgram(session::ProgramId program) {
    interrupts::giveBackVectors(program);
    mcb::releaseAllOwnedBy(program);
    session::unregisterProgram(program);
}

int waitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Whatever way the child ended, nothing it hooked or took may outlive it.
    session::forEachProgramOfProcess(child, releaseEndedProgram);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The environment of a program of this session: the host's, plus how to attach.
std::vector<std::string> sessionEnvironment(int channelFd, session::ProgramId parent, int callSlot) {
    std::vector<std::string> environment;
    const std::string prefix = std::string(session::kEnvironmentVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*entry);
    }
    environment.push_back(prefix + std::to_string(session::memoryFd()) + "," + std::to_string(channelFd) +
                          "," + std::to_string(parent) + "," + std::to_string(callSlot));
    return environment;
}

std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void flushEverything() {
    dos::runtime::flushAllStreams();
    std::fflush(nullptr);
}

// Stops this program's terminal front end for a child, and runs it again once the child
// has ended, whichever way spawnvp returns.
struct ScreenHandOver {
    ScreenHandOver() { screen::beforeHandOver(); }
    ~ScreenHandOver() { screen::afterChild(); }
    ScreenHandOver(const ScreenHandOver&) = delete;
    ScreenHandOver& operator=(const ScreenHandOver&) = delete;
};

}  // namespace

bool servingChild() { return g_servingDepth > 0; }

void watchCallSlots() {
    const int served = servedSlotIndex();
    const int called = session::parentCallSlot();
    call_slot::watch(served >= 0 ? &call_slot::slot(served) : nullptr,
                     called >= 0 ? &call_slot::slot(called) : nullptr);
}

void forwardToParent(FarPtr target, std::uint8_t vector, Registers& registers) {
    if (const int index = session::parentCallSlot(); index >= 0) {
        callThroughSlot(index, target, vector, registers);
        return;
    }
    const int channel = session::parentChannel();
    if (channel < 0) fault::stop("INT 0x%02X is aimed at another program, but none started this one", vector);
    Message call{MessageKind::kCall, vector, target, registers, 0};
    sendMessage(channel, call);
    Message answer{};
    if (!receiveMessage(channel, answer)) fault::stop("the program serving INT 0x%02X has ended", vector);
    if (answer.kind == MessageKind::kEndProcess) lifecycle::endProcess(answer.exitCode, false);
    registers = answer.registers;
}

}  // namespace pc::programs

namespace dos {

using namespace pc;

int spawnvp(int mode, const char* path, char* const argv[]) {
    if (mode != P_WAIT || path == nullptr) return runtime::fail(kErrorInvalidArgument);
    const programs::SearchResult found = programs::findProgram(path, true);
    if (!found.hostPath) return runtime::fail(found.error);
    if (mcb::largestFreeParagraphs() < lifecycle::kProgramDataParagraphs) {
        return runtime::fail(kErrorNotEnoughMemory);
    }

    // The channel to the child, and a pipe on which a failed exec sends its errno.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return runtime::fail(kErrorNotEnoughMemory);
    }
    UniqueFd channel(ends[0]);
    UniqueFd childChannel(ends[1]);
    if (::pipe2(ends, O_CLOEXEC) != 0) return runtime::fail(kErrorNotEnoughMemory);
    UniqueFd execFailure(ends[0]);
    UniqueFd execFailureSender(ends[1]);
    const int slotIndex = programs::servedSlotIndex();
    if (slotIndex >= 0) call_slot::reset(call_slot::slot(slotIndex));
    std::vector<std::string> environment =
        programs::sessionEnvironment(childChannel.get(), session::currentProgram(), slotIndex);
    std::vector<char*> environmentPointers = programs::pointersOf(environment);
    programs::flushEverything();

    // The child takes the terminal over while this program waits, and gives it back.
    const programs::ScreenHandOver screenHandOver;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec: the parent may have threads.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::fcntl(session::memoryFd(), F_SETFD, 0);
        ::fcntl(childChannel.get(), F_SETFD, 0);
        ::execve(found.hostPath->c_str(), argv, environmentPointers.data());
        const int error = errno;
        ssize_t ignored = ::write(execFailureSender.get(), &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    // The child's ends are the child's now: the reads below see its exec and its exit.
    childChannel.reset();
    execFailureSender.reset();
    if (child < 0) return runtime::fail(kErrorNotEnoughMemory);
    int execError = 0;
    ssize_t received;
    do {
        received = ::read(execFailure.get(), &execError, sizeof execError);
    } while (received < 0 && errno == EINTR);  // a timer interrupt may land while the child execs
    const bool execFailed = received == sizeof execError;
    execFailure.reset();
    if (execFailed) {
        channel.reset();
        programs::waitForChild(child);
        return runtime::fail(execError == ENOMEM ? kErrorNotEnoughMemory : kErrorFileNotFound);
    }

    if (slotIndex >= 0) {
        programs::serveSlot(call_slot::slot(slotIndex), child);
    } else {
        programs::serveChannel(channel.get());
    }
    channel.reset();
    return programs::waitForChild(child);
}

int execv(const char* path, char* const argv[]) {
    if (path == nullptr) return runtime::fail(kErrorInvalidArgument);
    const programs::SearchResult found = programs::findProgram(path, false);
    if (!found.hostPath) return runtime::fail(found.error);

    std::vector<std::string> environment = programs::sessionEnvironment(
        session::parentChannel(), session::parentProgram(), session::parentCallSlot());
    std::vector<char*> environmentPointers = programs::pointersOf(environment);
    programs::flushEverything();
    // The overlay keeps the session and the link to the parent; everything the program
    // held goes back first, as DOS frees an overlaid program's memory.
    screen::beforeHandOver();
    lifecycle::releaseProgram();
    ::fcntl(session::memoryFd(), F_SETFD, 0);
    if (session::parentChannel() >= 0) ::fcntl(session::parentChannel(), F_SETFD, 0);
    ::execve(found.hostPath->c_str(), argv, environmentPointers.data());
    fault::abandon("cannot overlay %s: %s", path, std::strerror(errno));
}

}  // namespace dos
