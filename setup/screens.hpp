// MAIN: the screens of setup, each the action of a main-menu item, and the program's main
// routine. Another front end may link them and build its own menu from them.
#pragma once

#include "common/types.hpp"
#include "ui/form.hpp"

// The five pages of key assignments.
void ConfigureKeyboard(T_form* p_form, T_word16 index, T_word32 extraData);

// Runs the sound tool setsound.exe from the current directory and waits for it; an error box
// when it cannot be started. main calls it with null arguments.
void SoundSetup(T_form* p_form, T_word16 index, T_word32 extraData);
// The "Setup sound" screen: the music type and the sound tool.
void PreSoundSetup(T_form* p_form, T_word16 index, T_word32 extraData);
// The "Configure Options" screen: head bobbing.
void ConfigureOptions(T_form* p_form, T_word16 index, T_word32 extraData);

// The pages of readme.txt.
void ReadInfo(T_form* p_form, T_word16 index, T_word32 extraData);

// Save everything and hand over to a link driver; back here only when it cannot be started.
void NetworkGame(T_form* p_form, T_word16 index, T_word32 extraData);
// extraData is the connection type, an index into G_connectionNames.
void PlaySerialGame(T_form* p_form, T_word16 index, T_word32 extraData);
void SaveAndRun(T_form* p_form, T_word16 index, T_word32 extraData);
// The message boxes of the two-player games over a line.
void ModemGame(T_form* p_form, T_word16 index, T_word32 extraData);
void SerialGame(T_form* p_form, T_word16 index, T_word32 extraData);

// The serial port items and their choosers. AddPortToForm appends four items (COM port, port
// speed, UART address, IRQ) to a form being built, writing the defaults of missing keys into
// the store; each chooser relies on that order.
void AddPortToForm(T_form* p_form);
void COMPortSelect(T_form* p_form, T_word16 index, T_word32 extraData);
void BaudSelect(T_form* p_form, T_word16 index, T_word32 extraData);
void UARTPortSelect(T_form* p_form, T_word16 index, T_word32 extraData);
void IRQSelect(T_form* p_form, T_word16 index, T_word32 extraData);

// The modem strings form: the modem chosen from modem.txt, the initialisation, hang-up and
// dial strings of [modem].
void SetupModemStrings();
// The modem chooser, opened from the modem strings form (p_form), and its items.
void ChooseModemType(T_form* p_form, T_word16 index, T_word32 extraData);
void ModemNextPage(T_form* p_form, T_word16 index, T_word32 extraData);
void ModemPrevPage(T_form* p_form, T_word16 index, T_word32 extraData);
void ModemSelect(T_form* p_form, T_word16 index, T_word32 extraData);

// Start-up shared by the front ends: bright backgrounds, config.ini opened into G_iniFile
// (a box says so when the file was too large to be read whole).
void SetupOpenConfiguration();
// The exit step shared by the front ends: the save prompt when something changed. TRUE when
// the program may end, FALSE when the save failed and the menu should come back.
T_truth SetupExitStep();

// The program: start-up, main menu, save prompt. Returns the exit code.
int SetupMain(int argc, char** argv);
