// Hamlib's own rotctl backends for GS-232A (601), GS-232B (603), EasyComm
// II (202) and Rot2Prog (901), run against a front end's Session on a
// pseudo-terminal of ours: what each backend sends becomes the requests
// expected, and each reads our replies back as the position.
#include "easycomm.h"
#include "gs232.h"
#include "rot2prog.h"
#include "serial_port.h"
#include "sockets.h"
#include "session_driver.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using namespace rotorctl;
using namespace fetest;

namespace {

bool have_rotctl() { return std::system("command -v rotctl >/dev/null 2>&1") == 0; }

// Serves one session on a port made at a link, on a thread of its own, as
// the serve loop would (each request answered before the next is taken),
// with the fixed station behind it.
class PortServer {
public:
    PortServer(Session &session, const std::string &link) : session_(session) {
        std::string error;
        if (!port_.open(link, 9600, error)) ADD_FAILURE() << error;
        thread_ = std::thread([this] { run(); });
    }
    ~PortServer() {
        stop_ = true;
        thread_.join();
    }
    // What was asked once it is `expected` (the last command may still be
    // in the pty when rotctl has ended), or after two seconds.
    std::string asked(const std::string &expected) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (join(asked_) == expected) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return join(asked_);
    }

private:
    void run() {
        std::string in;
        while (!stop_) {
            pollfd p{port_.wait_fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[512];
            const long n = port_.read(buf, sizeof buf);
            if (n > 0) in.append(buf, static_cast<std::size_t>(n));
            for (;;) {
                StationRequest req;
                std::string out;
                const Session::Next next = session_.next(in, req, out);
                if (next == Session::Next::NeedMore) break;
                if (next == Session::Next::Ask) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        asked_.push_back(describe(req));
                    }
                    out = session_.reply(station_.answer(req));
                }
                for (std::size_t done = 0; done < out.size();) {
                    const long put = port_.write(out.data() + done, out.size() - done);
                    if (put < 0 && !would_block()) return;
                    if (put > 0) done += static_cast<std::size_t>(put);
                }
            }
        }
    }

    Session &session_;
    SerialPort port_;
    FixedStation station_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> asked_;
    std::thread thread_;
};

struct Backend {
    const char *name;
    const char *model;
    std::unique_ptr<Session> (*session)();
    std::vector<std::string> commands;  // rotctl's, after -m and -r
    const char *asked;                  // what they ask of the station
    const char *printed;                // rotctl's output
};

const Backend kBackends[] = {
    {"GS-232B", "603", [] { return std::unique_ptr<Session>(new Gs232Session(Gs232Variant::B)); },
     {"P", "45", "10", "p", "S"}, "target 45 10, position, stop", "123.00\n46.00\n"},
    {"GS-232A", "601", [] { return std::unique_ptr<Session>(new Gs232Session(Gs232Variant::A)); },
     {"P", "45", "10", "p", "S"}, "target 45 10, position, stop", "123.00\n46.00\n"},
    // Its move is a speed (answered by the port) and a turn.
    {"GS-232B move", "603", [] { return std::unique_ptr<Session>(new Gs232Session(Gs232Variant::B)); },
     {"M", "16", "50", "S"}, "limits, target 450 -, stop", ""},
    {"EasyComm II", "202", [] { return std::unique_ptr<Session>(new EasycommSession("1.0.0")); },
     {"P", "45", "10", "p", "S", "K"}, "target 45 10, position, stop, park", "123.40\n45.60\n"},
    // It reads the status first, for the pulses per degree its set uses;
    // a stop is answered with the position.
    {"Rot2Prog", "901", [] { return std::unique_ptr<Session>(new Rot2progSession()); },
     {"P", "45.5", "10.5", "p", "S"}, "position, target 45.5 10.5, position, stop, position", "123.40\n45.60\n"},
};

TEST(HamlibRotctl, EachBackendDrivesItsFrontEnd) {
    if (!have_rotctl()) GTEST_SKIP() << "rotctl (libhamlib-utils) is not installed";
    for (const Backend &b : kBackends) {
        support::TempDir dir;
        const std::string link = dir.path("rotator");
        std::unique_ptr<Session> session = b.session();
        PortServer server(*session, link);
        std::vector<std::string> argv = {"rotctl", "-m", b.model, "-r", link};
        argv.insert(argv.end(), b.commands.begin(), b.commands.end());
        const support::RunResult r = support::run(argv, 20000);
        EXPECT_EQ(r.exit_status, 0) << b.name << ": " << r.err;
        EXPECT_EQ(r.out, b.printed) << b.name << ": " << r.err;
        EXPECT_EQ(server.asked(b.asked), b.asked) << b.name;
    }
}

}  // namespace
