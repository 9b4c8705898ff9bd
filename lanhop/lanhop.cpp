// lanhop, the IPX network link driver: starts the IPX transport, installs the DirectTalk
// service, runs the game with the service's handle as its last argument, and carries the
// game's packets inside the game's calls until the game ends.

#include "common/debugbor.hpp"
#include "ditalk/ditalk.hpp"
#include "lanhop/ipx_transport.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr const char LANHOP_MODULE[] = "LANHOP";
constexpr const char LANHOP_BUILD_DATE[] = "Nov 14 1996";
constexpr T_byte8 LANHOP_PACKET_LENGTH = 80;

void IPXDriverReceive(T_byte8* p_data, T_word16 count) {
    TraceEnter("IPXDriverReceive", LANHOP_MODULE, __LINE__);
    SendPacket(p_data, static_cast<T_byte8>(count));
    TraceLeave();
}

void IPXDriverSend(T_byte8* p_data, T_byte8* p_length, T_byte8* p_packetReady) {
    TraceEnter("IPXDriverSend", LANHOP_MODULE, __LINE__);
    if (GetPacket(p_data)) {
        *p_length = LANHOP_PACKET_LENGTH;
        *p_packetReady = 1;
    } else {
        *p_length = 0;
        *p_packetReady = 0;
    }
    TraceLeave();
}

// The transport is up from the start; a connect after a disconnect starts it again. A
// started transport is kept: restarting it would re-post records that IPX still holds.
void IPXDriverConnect(T_byte8* /*p_data*/) {
    TraceEnter("IPXDriverConnect", LANHOP_MODULE, __LINE__);
    if (!IPXIsStarted()) IPXStart();
    dos::printf("IPX DRIVER: CONNECTED\n");
    DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_CONNECTED);
    TraceLeave();
}

void IPXDriverDisconnect() {
    TraceEnter("IPXDriverDisconnect", LANHOP_MODULE, __LINE__);
    IPXStop();
    TraceLeave();
}

int LanhopMain(int argc, char** argv) {
    TraceEnter("main (IPX Driver v1.0)", LANHOP_MODULE, __LINE__);
    dos::printf("Ostrel IPX Driver v1.01 (%s)\n", LANHOP_BUILD_DATE);
    dos::printf("----------------------------------\n");
    if (argc < 2) {
        dos::printf("usage: lanhop game.exe [game arguments ...]\n");
        TraceLeave();
        return 1;
    }
    if (!IPXStart()) {
        TraceLeave();
        return 1;
    }
    const T_directTalkHandle handle =
        DirectTalkInit(IPXDriverReceive, IPXDriverSend, IPXDriverConnect, IPXDriverDisconnect);
    const T_byte8* p_address = GetInternetAddress();
    DirectTalkSetLocalAddress(p_address + 4);
    dos::printf(".\n");
    DirectTalkSetLinkType(DIRECT_TALK_LINK_TYPE_IPX);
    DirectTalkSetBroadcast();
    DirectTalkPrintHandle(handle);

    // The game's arguments are lanhop's own after its name, then the handle.
    const T_directTalkGameCommand game(argv + 1, argv + argc, handle);
    if (dos::spawnvp(dos::P_WAIT, game.Name(), game.Arguments()) == -1) {
        if (dos::lastError() == dos::kErrorFileNotFound) {
            dos::printf("Driver Failure:  EXECUTABLE NOT FOUND\n");
            dos::fflush(dos::out());
        } else if (dos::lastError() == dos::kErrorNotEnoughMemory) {
            dos::printf("Driver Failure:  NOT ENOUGH MEMORY\n");
        }
    }

    DirectTalkFinish(handle);
    IPXDriverDisconnect();
    dos::printf("Done.\n");
    TraceLeave();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, LanhopMain); }
