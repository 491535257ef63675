#include "commands.h"
#include "locked_link.h"

int main(int argc, char **argv) {
    rotorctl::LockedLink link;
    return rotorctl::rotorctl_main(argc, argv, link);
}
