// The web console over the real link keeper and a running rotorsim, as a
// program of its own for the browser test: prints the console's address on
// a line of its own and serves until SIGTERM or SIGINT.
//   web_console_harness --sim PORT [--token-file PATH] [--preset NAME=AZ,EL]...
//                       [--park AZ,EL] [--log PATH]
#include "keeper_station.h"
#include "position_log.h"
#include "rotor_common.h"
#include "web_console.h"
#include "web_token.h"

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int fail(const std::string &why) {
    std::fprintf(stderr, "web_console_harness: %s\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace rotorctl::web;
    int sim_port = 0;
    double park[2] = {0, 0};
    std::string token_file, log_path;
    WebOptions options;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (k + 1 >= argc) return fail("missing the value of " + arg);
        const std::string value = argv[++k];
        std::string why;
        if (arg == "--sim") {
            sim_port = std::atoi(value.c_str());
        } else if (arg == "--token-file") {
            token_file = value;
        } else if (arg == "--log") {
            log_path = value;
        } else if (arg == "--park") {
            if (std::sscanf(value.c_str(), "%lf,%lf", &park[0], &park[1]) != 2)
                return fail("--park AZ,EL");
        } else if (arg == "--preset") {
            Preset p;
            if (!parse_preset(value, p, why)) return fail(why);
            options.presets.push_back(p);
        } else {
            return fail("unknown option " + arg);
        }
    }
    if (sim_port <= 0) return fail("--sim PORT is needed");
    std::string why;
    if (!token_file.empty() && !read_token_file(token_file, options.token, why))
        return fail(token_file + ": " + why);

    rotorcommon::SignalPipe stop;
    if (!stop.install({SIGINT, SIGTERM}, why)) return fail(why);
    webtest::KeeperStation station(sim_port, park[0], park[1]);
    if (!station.wait_up()) return fail("rotorsim does not answer");

    std::unique_ptr<PositionLog> log;
    std::unique_ptr<LoggedStation> logged;
    rotorctl::StationPort *port = &station;
    if (!log_path.empty()) {
        log = std::make_unique<PositionLog>(log_path);
        if (!log->check(why)) return fail(log_path + ": " + why);
        logged = std::make_unique<LoggedStation>(station, *log);
        logged->start();
        port = logged.get();
    }
    WebConsole web(*port, options);
    if (!web.start(why)) return fail(why);
    std::printf("%s\n", web.url().c_str());
    std::fflush(stdout);

    pollfd p{stop.fd(), POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
    web.stop();
    if (logged) logged->stop();
    return 0;
}
