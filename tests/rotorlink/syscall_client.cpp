// Runs a number of get-angle commands through rotorlink.so and nothing else,
// so that the system calls counted around it are the library's.
// Usage: rotorlink_syscall_client tcp PORT COUNT | pty PATH COUNT
// Exit status 0 when every command returned AZEL_OK.
#include "support/library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 4 || (std::strcmp(argv[1], "tcp") != 0 && std::strcmp(argv[1], "pty") != 0)) {
        std::fprintf(stderr, "usage: %s tcp PORT COUNT | pty PATH COUNT\n", argv[0]);
        return 2;
    }
    support::Library lib;
    const bool tcp = std::strcmp(argv[1], "tcp") == 0;
    const std::int32_t opened = tcp ? lib.eth_init("127.0.0.1", std::atoi(argv[2])) : lib.com_init(argv[2], 115200);
    if (opened != AZEL_OK) {
        std::fprintf(stderr, "open: result %d\n", opened);
        return 1;
    }
    const long count = std::atol(argv[3]);
    for (long i = 0; i < count; ++i) {
        azel_angle_args a{1, 1, 1, 0.0f, 0};
        const std::int32_t r = lib.get_rotor_angle(&a);
        if (r != AZEL_OK) {
            std::fprintf(stderr, "command %ld: result %d\n", i, r);
            return 1;
        }
    }
    lib.free();
    return 0;
}
