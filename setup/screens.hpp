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

// The program: start-up, main menu, save prompt. Returns the exit code.
int SetupMain(int argc, char** argv);
