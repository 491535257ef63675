#include "commands.h"

int main(int argc, char **argv) { return rotorctl::rotorctl_main(argc, argv); }
