// rotorsim: a rotator controller on TCP and a pseudo-terminal.
#include "options.h"
#include "server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char byte = 1;
    const ssize_t ignored = write(stop_pipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

int main(int argc, char **argv) {
    rotorsim::Options options;
    std::string error;
    if (!rotorsim::parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "rotorsim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(rotorsim::usage_text(), stdout);
        return 0;
    }

    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "rotorsim: cannot make a pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    rotorsim::Server server(options);
    if (!server.open(error)) {
        std::fprintf(stderr, "rotorsim: %s\n", error.c_str());
        return 1;
    }
    for (const std::string &line : server.start_lines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    server.run(stop_pipe[0]);
    return 0;
}
