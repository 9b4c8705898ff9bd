// MAIN: linksetup, the front end for two-player games over a line: its menu, the serial and
// modem game screens built from setup's port and modem screens, and the hand-over to wirehop.
#pragma once

// The program: start-up, menu, save prompt. Returns the exit code.
int LinkSetupMain(int argc, char** argv);
