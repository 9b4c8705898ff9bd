// setup, the configuration program of the game: run on the machine as a DOS program.
#include "machine/pc.hpp"
#include "setup/screens.hpp"

int main(int argc, char** argv) { return pc::run(argc, argv, SetupMain); }
