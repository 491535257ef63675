// The real bridge for the web console's tests: rotorsim, and rotorctl
// serve over it with its console and a token file, each on a loopback port
// of its own choosing.
#ifndef TESTS_WEB_SERVED_BRIDGE_H
#define TESTS_WEB_SERVED_BRIDGE_H

#include "http_client.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

inline const std::string kServeToken = "serve-test-token-4f1c9a";

// Polls pred until it holds or limit has passed.
template <typename F>
bool until(F pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// rotorsim at 20 degrees a second, and rotorctl serve over it (env: more
// NAME=VALUE for it) with its rotctld port and its console on ports of their
// own choosing.
class Served {
public:
    explicit Served(std::vector<std::string> extra, bool with_token = true,
                    std::vector<std::string> env = {})
        : sim({"--tcp", "127.0.0.1:0", "--speed", "20"}) {
        if (!sim.started()) {
            ADD_FAILURE() << "rotorsim: " << sim.error_text();
            return;
        }
        std::ofstream(dir.path("token")) << kServeToken << "\n";
        chmod(dir.path("token").c_str(), 0600);  // a token others can read is refused
        std::vector<std::string> argv = {"env", "XDG_STATE_HOME=" + dir.path("state")};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), {ROTORCTL_BIN, "serve", "--listen", "127.0.0.1:0", "--tcp",
                                 "127.0.0.1:" + std::to_string(sim.tcp_port()), "--http",
                                 "127.0.0.1:0", "--park", "10,5"});
        if (with_token) argv.insert(argv.end(), {"--http-token-file", dir.path("token")});
        argv.insert(argv.end(), extra.begin(), extra.end());
        proc = std::make_unique<support::ChildProcess>(argv);
        std::string line;
        if (!proc->wait_line(false, "^listening on 127\\.0\\.0\\.1:[0-9]+$", &line)) {
            ADD_FAILURE() << "no listening line: " << proc->err_text();
            return;
        }
        rotctld_port = std::stoi(line.substr(line.rfind(':') + 1));
        // The other front ends' lines, then the console's address.
        const std::regex address("^https?://127\\.0\\.0\\.1:[0-9]+/$");
        while (proc->wait_line(false, "", &line) && !std::regex_match(line, address))
            before_address.push_back(line);
        if (!std::regex_match(line, address)) {
            ADD_FAILURE() << "no console address after it: \"" << line << "\" " << proc->err_text();
            return;
        }
        url = line;
        http_port = std::stoi(line.substr(line.rfind(':') + 1));
        if (!proc->wait_line(true, "connected to")) ADD_FAILURE() << proc->err_text();
    }

    bool ok() const { return http_port > 0; }
    // SIGTERM; its exit status.
    int stop_status() { return proc ? proc->stop(SIGTERM) : -1; }

    std::unique_ptr<Client> client(const std::string &token = kServeToken) const {
        auto c = std::make_unique<Client>("127.0.0.1", http_port);
        c->set_connection_timeout(2);
        c->set_read_timeout(5);
        if (!token.empty()) c->set_bearer_token_auth(token);
        return c;
    }

    double state(const std::string &key) const {
        const auto s = sim.state();
        const auto it = s.find(key);
        return it == s.end() ? NAN : std::stod(it->second);
    }
    bool moving() const { return state("rotor0_moving") == 1 || state("rotor1_moving") == 1; }

    support::TempDir dir;
    support::SimProcess sim;
    std::unique_ptr<support::ChildProcess> proc;
    int rotctld_port = 0, http_port = 0;
    std::string url;
    std::vector<std::string> before_address;  // the lines between the listening line and it
};

}  // namespace webtest

#endif
