// WIREHOP: the callbacks that carry the game's frames. The game's frames go out on port 0
// unchanged; a received frame is handed over only when it passes the frame check.
#include "wirehop/serial_driver.hpp"

#include "common/debugbor.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/packet.hpp"

T_iniFile G_iniFile = INIFILE_BAD;

namespace {
constexpr char TRACE_MODULE[] = "WIREHOP";
}  // namespace

void SerialDriverReceive(T_byte8* p_data, T_word16 length) {
    TraceEnter("SerialDriverReceive", TRACE_MODULE, __LINE__);
    CommSetActivePortN(0);
    CommSendData(p_data, length);
    TraceLeave();
}

// The game is told 80, the size of a long frame; the frame's own header has its length.
void SerialDriverSend(T_byte8* p_data, T_byte8* p_length, T_byte8* p_packetReady) {
    TraceEnter("SerialDriverSend", TRACE_MODULE, __LINE__);
    CommSetActivePortN(0);
    if (PacketGet(reinterpret_cast<T_anyPacket*>(p_data)) == -1) {
        *p_length = 0;
        *p_packetReady = 0;
    } else {
        *p_length = PACKET_BUFFER_LENGTH;
        *p_packetReady = 1;
    }
    TraceLeave();
}
