// WIREHOP: the serial link driver's DirectTalk callbacks and the modem dialogue. The game
// hands over complete frames, which go out unchanged on port 0, and is handed every received
// frame that passes the frame check; connect and disconnect speak to a Hayes modem.
#pragma once

#include "common/inifile.hpp"
#include "common/types.hpp"

// config.ini, open from the start to the end of the program for the [modem] settings.
extern T_iniFile G_iniFile;
// Set once a modem call is connected; never cleared, so a hang-up the game asked for is
// repeated at the end.
extern T_truth G_lineConnected;

// The station addresses: the calling side and the called side.
inline constexpr T_byte8 SERIAL_CALLER_ADDRESS[6] = {2, 2, 2, 2, 2, 2};
inline constexpr T_byte8 SERIAL_CALLED_ADDRESS[6] = {1, 1, 1, 1, 1, 1};

// The longest modem command with its carriage return and the terminating NUL.
inline constexpr T_word16 SERIAL_COMMAND_SIZE = 80;

void SerialDriverReceive(T_byte8* p_data, T_word16 length);
void SerialDriverSend(T_byte8* p_data, T_byte8* p_length, T_byte8* p_packetReady);
// p_data is the block's data area: a phone number, or "ANSWER" in any letter case, ended by a
// NUL or by the end of the area.
void SerialDriverConnect(T_byte8* p_data);
void SerialDriverDisconnect();
