// rotorsim: a rotator controller on TCP and a pseudo-terminal.
#include "options.h"
#include "server.h"

#include <signal.h>

#include <cstdio>

int main(int argc, char **argv) {
    rotorsim::Options options;
    std::string error;
    if (!rotorsim::parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "rotorsim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(rotorsim::usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("rotorsim %s\n", ROTORLINK_VERSION);
        return 0;
    }

    sysio::SignalPipe stop;
    if (!stop.install({SIGINT, SIGTERM, SIGUSR1}, error)) {
        std::fprintf(stderr, "rotorsim: %s\n", error.c_str());
        return 1;
    }
    sysio::ignore_broken_pipes();

    rotorsim::Server server(options);
    if (!server.open(error)) {
        std::fprintf(stderr, "rotorsim: %s\n", error.c_str());
        return 1;
    }
    for (const std::string &line : server.start_lines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    server.run(stop.fd());
    return 0;
}
