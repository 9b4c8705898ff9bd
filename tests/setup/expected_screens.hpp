// What setup's tests expect, shared by the headless screen tests and the end-to-end ones: the
// demo-like configuration they start from and the main menu as it must look.
#pragma once

#include <string>

namespace testsupport {

inline constexpr char TEST_KEYS[] =
    "[keyboard]\r\nkeys1 = C8D0CBCD382A2D391DC9D1CF2E0E02030405060708090A0017121F1832211E312414\r\n"
    "keys2 = 10193B3C3D3E3F404142434457580F132F230C0DC71A1B202200\r\n";
// In the written form of the store, so that a save that changes nothing writes it back the same.
inline const std::string TEST_CONFIG =
    std::string("\r\n[install]\r\nsoundSetup = yes\r\n\r\n[options]\r\nmusicType = 0\r\nboboff = 0\r\n\r\n") +
    TEST_KEYS + "\r\n\r\n";

// The main menu's select items, from "Sound setup" down.
enum MenuItem { SOUND, KEYBOARD, OPTIONS, NETWORK, MODEM, SERIAL, README, SAVE_AND_RUN, EXIT };

// The main menu's item rows with "Sound setup" selected: text from column 22.
struct MenuRow {
    int row;
    const char* text;
    int attribute;
};
inline constexpr int MENU_TEXT_COLUMN = 22;
inline constexpr MenuRow MAIN_MENU_ROWS[] = {
    {5, "Welcome to the Vorrindale", 0x1F},
    {6, "setup program.  Choose an option:", 0x1F},
    {8, "Sound setup", 0x21},
    {9, "Configure keyboard", 0x1A},
    {10, "Additional options", 0x1A},
    {11, "Network game", 0x1A},
    {12, "Modem game", 0x1A},
    {13, "Serial game", 0x1A},
    {14, "Read update information", 0x1A},
    {15, "Save and run", 0x1A},
    {16, "Exit", 0x1A},
    {18, "Press ESC to exit", 0x1F},
};

}  // namespace testsupport
