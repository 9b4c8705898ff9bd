// linksetup, the game's set-up of serial and modem games: run on the machine as a DOS program.
#include "linksetup/link_screens.hpp"
#include "machine/pc.hpp"

int main(int argc, char** argv) { return pc::run(argc, argv, LinkSetupMain); }
