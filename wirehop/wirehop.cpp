// wirehop, the serial link driver: opens its port from config.ini and the connection word,
// installs the DirectTalk service, sets up the link (at once for a null-modem cable and for
// single player, by the modem dialogue for a call), runs the game with the service's handle
// as its last argument, and carries the game's frames inside the game's calls.

#include "common/config_schema.hpp"
#include "common/debugbor.hpp"
#include "common/inifile.hpp"
#include "ditalk/ditalk.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/serial_driver.hpp"

namespace {

constexpr const char TRACE_MODULE[] = "WIREHOP";
constexpr const char WIREHOP_BUILD_DATE[] = "Nov 14 1996";

// Sets up the link the connection word asked for; the line status tells how it went.
void IEstablishLink(char* p_phoneNumber) {
    TraceEnter("IEstablishLink", TRACE_MODULE, __LINE__);
    switch (CommGetConnectionType()) {
        case COMM_CONNECTION_DIRECT_MASTER:
            DirectTalkSetLocalAddress(SERIAL_CALLER_ADDRESS);
            DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_CONNECTED);
            break;
        case COMM_CONNECTION_DIRECT_SLAVE:
            DirectTalkSetLocalAddress(SERIAL_CALLED_ADDRESS);
            DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_CONNECTED);
            break;
        case COMM_CONNECTION_DIAL:
            DirectTalkSetLocalAddress(SERIAL_CALLER_ADDRESS);
            SerialDriverConnect(reinterpret_cast<T_byte8*>(p_phoneNumber));
            break;
        case COMM_CONNECTION_ANSWER: {
            DirectTalkSetLocalAddress(SERIAL_CALLED_ADDRESS);
            char answer[] = "ANSWER";
            SerialDriverConnect(reinterpret_cast<T_byte8*>(answer));
            break;
        }
        default: DirectTalkSetLineStatus(DIRECT_TALK_LINE_STATUS_CONNECTED); break;
    }
    TraceLeave();
}

void IRunGame(const T_directTalkGameCommand& game) {
    TraceEnter("IRunGame", TRACE_MODULE, __LINE__);
    if (dos::spawnvp(dos::P_WAIT, game.Name(), game.Arguments()) != -1) {
        TraceLeave();
        return;
    }
    switch (dos::lastError()) {
        case dos::kErrorFileNotFound:
            dos::printf("Driver Failure:  EXECUTABLE NOT FOUND\n");
            dos::fflush(dos::out());
            break;
        case dos::kErrorPathNotFound: dos::printf("Driver Failure:  PATH NOT FOUND\n"); break;
        case dos::kErrorNotEnoughMemory: dos::printf("Driver Failure:  NOT ENOUGH MEMORY\n"); break;
        default: dos::printf("Driver Failure:  UNKNOWN ERROR %d\n", dos::lastError()); break;
    }
    TraceLeave();
}

int WirehopMain(int argc, char** argv) {
    TraceEnter("main (Serial Driver v1.0)", TRACE_MODULE, __LINE__);
    G_iniFile = INIFileOpen(CONFIG_FILE_NAME);
    dos::printf("Ostrel Serial Driver v1.03 (%s)\n", WIREHOP_BUILD_DATE);
    dos::printf("-------------------------------------\n");
    if (argc < 3) {
        dos::fprintf(
            dos::err(),
            "usage: wirehop directmaster|directslave|dial|answer|single game.exe [game arguments ...]\n");
        INIFileClose(CONFIG_FILE_NAME, G_iniFile);
        TraceLeave();
        return 1;
    }

    char phoneNumber[COMM_PHONE_NUMBER_SIZE];
    if (CommReadConfigFile(argv[1], phoneNumber) == 0) {
        INIFileClose(CONFIG_FILE_NAME, G_iniFile);
        TraceLeave();
        return 1;
    }
    const T_directTalkHandle handle =
        DirectTalkInit(SerialDriverReceive, SerialDriverSend, SerialDriverConnect, SerialDriverDisconnect);
    DirectTalkPrintHandle(handle);

    // The game's arguments are wirehop's own from the game's name on, then the handle.
    const T_directTalkGameCommand game(argv + 2, argv + argc, handle);

    DirectTalkSetLinkType(CommCheckClientAndServerExist() ? DIRECT_TALK_LINK_TYPE_SINGLE
                                                          : DIRECT_TALK_LINK_TYPE_SERIAL);
    IEstablishLink(phoneNumber);
    if (DirectTalkGetLineStatus() == DIRECT_TALK_LINE_STATUS_CONNECTED) {
        IRunGame(game);
    } else {
        dos::printf("NO CONNECTION.\n");
    }

    DirectTalkFinish(handle);
    SerialDriverDisconnect();
    INIFileClose(CONFIG_FILE_NAME, G_iniFile);
    dos::printf("Done.\n");
    TraceLeave();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, WirehopMain); }
