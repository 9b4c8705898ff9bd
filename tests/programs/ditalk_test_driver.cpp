// A link driver for the DirectTalk tests: installs the service with callbacks that report
// each call on standard output, starts the game with the handle as its last argument, and
// takes the service down when the game has ended. Options shape the vector table before the
// service looks for a vector, the block's fields, and what the callbacks do.
//
//   ditalk_test_driver [options] GAME [game arguments]
//     --occupy V        point vector V at a handler of this driver (taken: no IRET)
//     --null V          clear vector V
//     --iret V          point vector V at an IRET byte of this driver (free, to be taken over)
//     --link-type N     --local-address HEX12     --broadcast
//     --line-status N   set the line status before the game starts
//     --loopback        frames handed over with command 0 come back with command 1
//     --deliver HEX     bytes that command 1 delivers (once each, before any loopback)
//     --fail-in NAME    recv, send, connect or disconnect: that callback fails an assertion
//     --stall-in NAME   that callback says "callback NAME stalls pid=P" and waits until a file
//                       named "release" appears in the current directory (a call in progress)
//     --no-finish       leave the vector to the exit handler
//     --no-memory       take every free paragraph of the far heap before installing
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/debugbor.hpp"
#include "ditalk/ditalk.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr char TRACE_MODULE[] = "TESTDRV";
constexpr T_byte8 READY_LENGTH = 80;

enum T_testCallback { CALLBACK_NONE, CALLBACK_RECV, CALLBACK_SEND, CALLBACK_CONNECT, CALLBACK_DISCONNECT };

struct T_driverOptions {
    std::vector<T_byte8> occupied, cleared, iret;
    int linkType = -1;
    std::vector<T_byte8> localAddress;
    bool broadcast = false;
    int lineStatus = -1;
    bool loopback = false;
    bool finish = true;
    bool takeAllMemory = false;
    int gameArgument = 0;
};

T_testCallback G_failingCallback = CALLBACK_NONE;
T_testCallback G_stallingCallback = CALLBACK_NONE;
bool G_loopback = false;
std::deque<std::vector<T_byte8>> G_deliveries;

void ITakenHandler(pc::Registers&) {}

std::string IHex(const T_byte8* p_bytes, std::size_t count) {
    std::string text;
    char digits[3];
    for (std::size_t index = 0; index < count; index++) {
        std::snprintf(digits, sizeof digits, "%02X", p_bytes[index]);
        text += digits;
    }
    return text;
}

std::vector<T_byte8> IBytes(const char* p_hex) {
    std::vector<T_byte8> bytes;
    for (std::size_t index = 0; p_hex[index] != '\0' && p_hex[index + 1] != '\0'; index += 2) {
        const char pair[3] = {p_hex[index], p_hex[index + 1], '\0'};
        bytes.push_back(static_cast<T_byte8>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

// Holds the game's call in the callback until the test lets it go.
void IStallIn(T_testCallback callback, const char* p_name) {
    if (callback != G_stallingCallback) return;
    dos::printf("callback %s stalls pid=%d\n", p_name, static_cast<int>(::getpid()));
    dos::fflush(dos::out());
    for (;;) {
        const int handle = dos::open("release", dos::kOpenReadOnly);
        if (handle >= 0) {
            dos::close(handle);
            return;
        }
        dos::delay(2);
    }
}

void TestDriverRecv(T_byte8* p_data, T_word16 length) {
    TraceEnter("TestDriverRecv", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_failingCallback != CALLBACK_RECV);
    IStallIn(CALLBACK_RECV, "recv");
    dos::printf("callback recv length=%u data=%s\n", length, IHex(p_data, length).c_str());
    if (G_loopback) G_deliveries.emplace_back(p_data, p_data + length);
    TraceLeave();
}

void TestDriverSend(T_byte8* p_data, T_byte8* p_length, T_byte8* p_packetReady) {
    TraceEnter("TestDriverSend", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_failingCallback != CALLBACK_SEND);
    if (G_deliveries.empty()) {
        *p_length = 0;
        *p_packetReady = 0;
    } else {
        std::memcpy(p_data, G_deliveries.front().data(), G_deliveries.front().size());
        G_deliveries.pop_front();
        *p_length = READY_LENGTH;
        *p_packetReady = 1;
    }
    dos::printf("callback send ready=%d\n", *p_packetReady);
    TraceLeave();
}

// "BUSY" answers as a busy line would; any other text connects.
void TestDriverConnect(T_byte8* p_data) {
    TraceEnter("TestDriverConnect", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_failingCallback != CALLBACK_CONNECT);
    const char* p_text = reinterpret_cast<const char*>(p_data);
    dos::printf("callback connect text=%s\n", p_text);
    const bool busy = std::strcmp(p_text, "BUSY") == 0;
    DirectTalkSetLineStatus(busy ? DIRECT_TALK_LINE_STATUS_BUSY : DIRECT_TALK_LINE_STATUS_CONNECTED);
    TraceLeave();
}

void TestDriverDisconnect() {
    TraceEnter("TestDriverDisconnect", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_failingCallback != CALLBACK_DISCONNECT);
    dos::printf("callback disconnect\n");
    TraceLeave();
}

T_testCallback ICallbackNamed(const char* p_name) {
    if (std::strcmp(p_name, "recv") == 0) return CALLBACK_RECV;
    if (std::strcmp(p_name, "send") == 0) return CALLBACK_SEND;
    if (std::strcmp(p_name, "connect") == 0) return CALLBACK_CONNECT;
    if (std::strcmp(p_name, "disconnect") == 0) return CALLBACK_DISCONNECT;
    return CALLBACK_NONE;
}

T_byte8 IVector(const char* p_text) { return static_cast<T_byte8>(std::strtoul(p_text, nullptr, 0)); }

// Reads the options; returns false when the line is not understood.
bool IReadOptions(int argc, char** argv, T_driverOptions* p_options) {
    int index = 1;
    for (; index < argc && std::strncmp(argv[index], "--", 2) == 0; index++) {
        const std::string name = argv[index];
        const char* p_value = index + 1 < argc ? argv[index + 1] : "";
        if (name == "--broadcast") {
            p_options->broadcast = true;
        } else if (name == "--loopback") {
            p_options->loopback = true;
        } else if (name == "--no-finish") {
            p_options->finish = false;
        } else if (name == "--no-memory") {
            p_options->takeAllMemory = true;
        } else {
            index++;
            if (name == "--occupy")
                p_options->occupied.push_back(IVector(p_value));
            else if (name == "--null")
                p_options->cleared.push_back(IVector(p_value));
            else if (name == "--iret")
                p_options->iret.push_back(IVector(p_value));
            else if (name == "--link-type")
                p_options->linkType = std::atoi(p_value);
            else if (name == "--local-address")
                p_options->localAddress = IBytes(p_value);
            else if (name == "--line-status")
                p_options->lineStatus = std::atoi(p_value);
            else if (name == "--deliver")
                G_deliveries.push_back(IBytes(p_value));
            else if (name == "--fail-in")
                G_failingCallback = ICallbackNamed(p_value);
            else if (name == "--stall-in")
                G_stallingCallback = ICallbackNamed(p_value);
            else
                return false;
        }
    }
    p_options->gameArgument = index;
    return index < argc;
}

void IPrepareVectors(const T_driverOptions& options) {
    for (T_byte8 vector : options.occupied) pc::setvect(vector, ITakenHandler);
    for (T_byte8 vector : options.cleared) pc::setvect(vector, pc::FarPtr{});
    for (T_byte8 vector : options.iret) {
        auto* p_iret = static_cast<T_byte8*>(dos::farmalloc(16));
        *p_iret = pc::kIretOpcode;
        pc::setvect(vector, pc::toFar(p_iret));
    }
}

void ITakeAllMemory() {
    for (unsigned long size = 0x10000; size > 0; size /= 2) {
        while (dos::farmalloc(size) != nullptr) {
        }
    }
}

void IPrintVectors(const char* p_when) {
    dos::printf("vectors %s:", p_when);
    for (T_word16 vector = DIRECT_TALK_FIRST_VECTOR; vector <= DIRECT_TALK_LAST_VECTOR; vector++) {
        const pc::FarPtr handler = pc::getvect(static_cast<T_byte8>(vector));
        dos::printf(" %02X=%04X:%04X", vector, handler.segment, handler.offset);
    }
    dos::printf("\n");
}

void ISetBlockFields(const T_driverOptions& options) {
    if (options.linkType >= 0) DirectTalkSetLinkType(static_cast<T_byte8>(options.linkType));
    if (options.localAddress.size() == DIRECT_TALK_ADDRESS_SIZE)
        DirectTalkSetLocalAddress(options.localAddress.data());
    if (options.broadcast) DirectTalkSetBroadcast();
    if (options.lineStatus >= 0) DirectTalkSetLineStatus(static_cast<T_byte8>(options.lineStatus));
}

void IRunGame(int argc, char** argv, int gameArgument, const char* p_handleText) {
    std::vector<char*> arguments(argv + gameArgument, argv + argc);
    arguments.push_back(const_cast<char*>(p_handleText));
    arguments.push_back(nullptr);
    const int exitCode = dos::spawnvp(dos::P_WAIT, arguments[0], arguments.data());
    if (exitCode == -1) {
        dos::printf("game not started: error %d\n", dos::lastError());
    } else {
        dos::printf("game exit code %d\n", exitCode);
    }
}

int TestDriverMain(int argc, char** argv) {
    TraceEnter("main (DirectTalk Test Driver)", TRACE_MODULE, __LINE__);
    T_driverOptions options;
    if (!IReadOptions(argc, argv, &options)) {
        dos::printf("usage: ditalk_test_driver [options] GAME [game arguments]\n");
        TraceLeave();
        return 2;
    }
    G_loopback = options.loopback;
    IPrepareVectors(options);
    IPrintVectors("before");
    if (options.takeAllMemory) ITakeAllMemory();

    const T_directTalkHandle handle =
        DirectTalkInit(TestDriverRecv, TestDriverSend, TestDriverConnect, TestDriverDisconnect);
    dos::printf("DirectTalk Handle 0x%08lX\n", static_cast<unsigned long>(handle));
    dos::fflush(dos::out());
    char handleText[9];
    std::snprintf(handleText, sizeof handleText, "%08lX", static_cast<unsigned long>(handle));
    ISetBlockFields(options);

    IRunGame(argc, argv, options.gameArgument, handleText);

    if (options.finish) {
        DirectTalkFinish(handle);
        IPrintVectors("after");
    }
    dos::printf("Done.\n");
    TraceLeave();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, TestDriverMain); }
