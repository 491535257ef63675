// Attacks on the web console of the real bridge (rotorctl serve over
// rotorsim), each with the bridge's memory read from /proc while it runs:
// over-long request lines, header lines, header blocks and bodies of either
// framing, a slow sender, event streams that never read, tokens guessed from
// one address and from many, pipelined requests and a burst of them; and
// token files the bridge must refuse at its start.
#include "http_client.h"
#include "raw_connection.h"
#include "served_bridge.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <ostream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using webtest::Client;
using webtest::kServeToken;
using webtest::Raw;
using webtest::statuses;
using webtest::Served;
using webtest::until;

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM", "Threads" as is); -1
// when it cannot be read.
long proc_status(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The bridge stays under 50 MB resident. Under AddressSanitizer its
// shadow memory, redzones and the quarantine of freed blocks (up to 256 MB)
// are resident too: there only growth beyond 200 MB counts, which still
// finds a request kept whole (three of 64 MB).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr long kRssLimitKb = 50 * 1024;
constexpr long kSanitizedGrowthKb = 200 * 1024;

std::string auth() { return "Authorization: Bearer " + kServeToken + "\r\n"; }

// Three connections at once each send up to 64 MB of what must be refused
// after its first kilobytes; each gets the status or is closed.
void flood_three(Served &s, const std::string &head, const std::string &piece, int status) {
    std::vector<std::thread> floods;
    std::vector<std::string> replies(3);
    for (int k = 0; k < 3; ++k) {
        floods.emplace_back([&, k] {
            Raw raw(s.http_port);
            ASSERT_TRUE(raw.connected());
            std::thread reader([&] { replies[k] = raw.read_for(30s); });
            const std::size_t sent = raw.flood(head, piece, std::size_t{64} << 20);
            reader.join();
            EXPECT_TRUE(raw.closed()) << "the connection is closed after " << sent << " bytes";
        });
    }
    for (auto &t : floods) t.join();
    for (const std::string &r : replies) {
        if (!r.empty()) {
            EXPECT_EQ(statuses(r), std::vector<int>{status}) << r.substr(0, 200);
        }
    }
}

// A header line every 200 ms: each read brings something, but the request
// never ends. How long until the bridge closes it (give_up at most).
Clock::duration slow_sender_lasts(Served &s, std::chrono::seconds give_up) {
    Raw raw(s.http_port);
    EXPECT_TRUE(raw.connected());
    const auto t0 = Clock::now();
    bool sending = raw.send_all("GET /api/position HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    while (sending && Clock::now() - t0 < give_up) {
        raw.read_for(200ms);
        if (raw.closed()) break;
        sending = raw.send_all("X-Slow: d\r\n");
    }
    return Clock::now() - t0;
}

// Each attack on a bridge of its own (the environment it is given, if
// any: ROTORCTL_HTTP_TIMEOUT shortens its 10 s), its resident size sampled
// from the start; after the attack the bridge has stayed small and serves
// the user.
class WebAttack : public ::testing::Test {
protected:
    bool start(std::vector<std::string> env = {}) {
        served_ = std::make_unique<Served>(std::vector<std::string>{}, true, std::move(env));
        if (!served_->ok()) return false;
        pid_ = served_->proc->pid();
        start_rss_ = proc_status(pid_, "VmRSS");
        peak_ = start_rss_;
        sampler_ = std::thread([this] {
            while (!done_) {
                peak_ = std::max<long>(peak_, proc_status(pid_, "VmRSS"));
                std::this_thread::sleep_for(10ms);
            }
        });
        return start_rss_ > 0;
    }

    void TearDown() override {
        if (!sampler_.joinable()) return;
        done_ = true;
        sampler_.join();
        const long hwm = proc_status(pid_, "VmHWM");
        if (kSanitized) {
            EXPECT_LT(hwm - start_rss_, kSanitizedGrowthKb) << "grew from " << start_rss_ << " kB";
        } else {
            EXPECT_LT(hwm, kRssLimitKb) << "peak resident kB (sampled: " << peak_ << ")";
        }
        RecordProperty("peak_rss_kb", std::to_string(hwm));
        std::printf("%s: resident %ld kB at the start, peak %ld kB\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->name(), start_rss_, hwm);
        // And the user is served after it.
        const auto after = served_->client()->Get("/api/position");
        ASSERT_TRUE(after) << "the bridge does not answer after the attack";
        EXPECT_EQ(after->status, 200);
        EXPECT_EQ(served_->stop_status(), 0) << served_->proc->err_text();
    }

    std::unique_ptr<Served> served_;

private:
    pid_t pid_ = -1;
    long start_rss_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<long> peak_{0};
    std::thread sampler_;
};

TEST_F(WebAttack, OverLongRequestLine) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    flood_three(s, "GET /", std::string(65536, 'a'), 431);
}

TEST_F(WebAttack, OverLongHeaderLine) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    flood_three(s, "GET /api/position HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ",
                std::string(65536, 'b'), 431);
}

TEST_F(WebAttack, TooManyHeaderBytes) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    std::string piece;
    while (piece.size() < 65536) piece += "X-Many: cc\r\n";
    flood_three(s, "GET /api/position HTTP/1.1\r\nHost: 127.0.0.1\r\n", piece, 431);
}

TEST_F(WebAttack, OversizedContentLengthBody) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    flood_three(s,
                "POST /api/target HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth() +
                    "Content-Type: application/json\r\nContent-Length: 300000000\r\n\r\n",
                std::string(65536, ' '), 413);
}

TEST_F(WebAttack, OversizedChunkedBody) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    flood_three(s,
                "POST /api/target HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth() +
                    "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
                "1000\r\n" + std::string(4096, ' ') + "\r\n", 413);
}

TEST_F(WebAttack, SlowSenderIsDropped) {
    ASSERT_TRUE(start({"ROTORCTL_HTTP_TIMEOUT=1.5"}));
    Served &s = *served_;
    const auto took = slow_sender_lasts(s, 20s);
    EXPECT_GE(took, 1400ms) << "dropped before its time";
    EXPECT_LT(took, 8s) << "still connected after the 1.5 s it was given";
}

TEST_F(WebAttack, SlowSenderHasTenSecondsByDefault) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    const auto took = slow_sender_lasts(s, 40s);
    EXPECT_GE(took, 9500ms);
    EXPECT_LT(took, 25s);
}

// 200 streams that never read, four from each of 50 addresses, while
// the rotor turns (8 events a second): each is closed once it has taken
// nothing for the time given, and the user's own stream gets in.
TEST_F(WebAttack, StreamsThatNeverReadLeaveRoomForTheUser) {
    ASSERT_TRUE(start({"ROTORCTL_HTTP_TIMEOUT=2"}));
    Served &s = *served_;
    // Half a turn from 0: the nearest way is a long one too.
    ASSERT_EQ(s.client()->Post("/api/target", R"({"az":180,"el":80})", "application/json")->status,
              200);
    std::vector<std::unique_ptr<Raw>> idle;
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth() + "\r\n";
    for (int k = 0; k < 200; ++k) {
        idle.push_back(std::make_unique<Raw>(s.http_port, "127.0.1." + std::to_string(1 + k / 4), 1));
        ASSERT_TRUE(idle.back()->connected() && idle.back()->send_all(request)) << k;
    }
    // A fifth from one address is refused at once.
    Raw fifth(s.http_port, "127.0.1.1");
    ASSERT_TRUE(fifth.send_all(request));
    EXPECT_EQ(statuses(fifth.read_for(5s)), std::vector<int>{429});

    std::atomic<std::size_t> events{0};
    const auto t0 = Clock::now();
    int last_status = -1;
    while (events == 0 && Clock::now() - t0 < 40s) {
        const auto c = s.client();
        std::string buf;
        const auto res = c->Get(
            "/api/events", {},
            [&](const webtest::Response &r) {
                last_status = r.status;
                return r.status == 200;
            },
            [&](const char *data, std::size_t n) {
                buf.append(data, n);
                if (buf.find("data: {") != std::string::npos) ++events;
                return events == 0;
            });
        if (events == 0) std::this_thread::sleep_for(500ms);
    }
    EXPECT_GT(events, 0u) << "the user's stream got no event in 40 s; last status " << last_status;
}

TEST_F(WebAttack, TheRightTokenIsServedWhileItsAddressIsShutOut) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    auto wrong = s.client("wrong-token");
    wrong->set_bind_address("127.0.0.7");
    auto right = s.client();
    right->set_bind_address("127.0.0.7");
    for (int k = 0; k < 6; ++k) EXPECT_EQ(wrong->Get("/api/position")->status, 401) << k;
    EXPECT_EQ(wrong->Get("/api/position")->status, 429);
    EXPECT_EQ(right->Get("/api/position")->status, 200);
    EXPECT_EQ(right->Post("/api/stop", "", "application/json")->status, 200);
    EXPECT_EQ(wrong->Get("/api/position")->status, 429) << "the user lifted the block";
}

// Four guesses from each of 100 addresses: each within its own free
// ones, but not all of them together.
TEST_F(WebAttack, WrongTokensAreLimitedInTotal) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    int refused = 0, wrong = 0;
    for (int k = 0; k < 100; ++k) {
        auto c = s.client("guess-" + std::to_string(k));
        c->set_bind_address("127.0.2." + std::to_string(1 + k));
        for (int n = 0; n < 4; ++n) {
            const int status = c->Get("/api/position")->status;
            refused += status == 429;
            wrong += status == 401;
        }
    }
    EXPECT_GT(refused, 300) << "wrong tokens answered: " << wrong;
    EXPECT_LE(wrong, 25);
    auto right = s.client();
    right->set_bind_address("127.0.2.200");
    EXPECT_EQ(right->Get("/api/position")->status, 200) << "the user still gets in";
}

// Three requests in one write, the last a POST with no body (as curl -X
// POST sends it): three replies in order.
TEST_F(WebAttack, PipelinedRequestsAreEachAnswered) {
    ASSERT_TRUE(start());
    Served &s = *served_;
    Raw raw(s.http_port);
    const std::string head = "Host: 127.0.0.1\r\n" + auth();
    ASSERT_TRUE(raw.send_all("GET /api/position HTTP/1.1\r\n" + head + "\r\n" +
                             "GET /api/config HTTP/1.1\r\n" + head + "\r\n" +
                             "POST /api/stop HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n"));
    const std::string replies = raw.read_for(10s);
    EXPECT_EQ(statuses(replies), (std::vector<int>{200, 200, 200})) << replies;
    EXPECT_NE(replies.find("\"presets\""), std::string::npos) << "the config came second";
    EXPECT_TRUE(raw.closed());
}

// A burst of requests at once: all answered, and no thread is left over.
TEST_F(WebAttack, ABurstLeavesNoThreadsBehind) {
    constexpr int kBurst = 250;
    ASSERT_TRUE(start());
    Served &s = *served_;
    const pid_t pid = s.proc->pid();
    EXPECT_EQ(s.client()->Get("/api/position")->status, 200);
    const long before = proc_status(pid, "Threads");
    std::atomic<int> served{0};
    std::vector<std::thread> burst;
    // 250: under the 264 connections the console holds open at once, which
    // a busy machine's slow answers would otherwise reach.
    for (int k = 0; k < kBurst; ++k) {
        burst.emplace_back([&, k] {
            auto c = s.client();
            c->set_bind_address("127.0.3." + std::to_string(1 + k % 100));
            c->set_read_timeout(30);
            const auto res = c->Get("/api/position");
            if (res && res->status == 200) ++served;
        });
    }
    for (auto &t : burst) t.join();
    EXPECT_EQ(served, kBurst);
    EXPECT_LE(proc_status(pid, "Threads"), before) << "threads were made for the burst";
}

// Token files someone else could read, swap or stall: the bridge ends at
// its start with status 3 and says why, without hanging on a FIFO.
struct BadTokenFile {
    const char *name;
    std::function<std::string(support::TempDir &)> make;  // the path to give
    const char *says;
};

std::string file_with(support::TempDir &dir, const std::string &name, const std::string &text,
                      mode_t mode) {
    const std::string path = dir.path(name);
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

const BadTokenFile kBadTokenFiles[] = {
    {"ShortToken", [](support::TempDir &d) { return file_with(d, "t", "abc123\n", 0600); },
     "fewer than the 128"},
    {"SymbolicLink",
     [](support::TempDir &d) {
         const std::string real = file_with(d, "real", kServeToken + "\n", 0600);
         symlink(real.c_str(), d.path("link").c_str());
         return d.path("link");
     },
     "symbolic link"},
    {"Fifo",
     [](support::TempDir &d) {
         mkfifo(d.path("fifo").c_str(), 0600);
         return d.path("fifo");
     },
     "not a regular file"},
    {"WorldReadable", [](support::TempDir &d) { return file_with(d, "t", kServeToken + "\n", 0644); },
     "chmod 600"},
    {"InAFolderOthersWrite",
     [](support::TempDir &d) {
         mkdir(d.path("open").c_str(), 0700);
         chmod(d.path("open").c_str(), 0777);
         return file_with(d, "open/t", kServeToken + "\n", 0600);
     },
     "a folder others may write to"},
};

void PrintTo(const BadTokenFile &b, std::ostream *os) { *os << b.name; }

class WebTokenFile : public ::testing::TestWithParam<BadTokenFile> {};

TEST_P(WebTokenFile, IsRefusedAtStart) {
    const BadTokenFile &b = GetParam();
    support::TempDir dir;
    const std::string path = b.make(dir);
    const auto t0 = Clock::now();
    const support::RunResult r =
        support::run({"env", "XDG_STATE_HOME=" + dir.path("state"), ROTORCTL_BIN, "serve", "--listen",
                      "127.0.0.1:0", "--tcp", "127.0.0.1:1", "--id-file", dir.path("app-id"), "--http",
                      "127.0.0.1:0", "--http-token-file", path},
                     10000);
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_NE(r.err.find(path + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_LT(Clock::now() - t0, 5s);
}

std::string file_name(const ::testing::TestParamInfo<BadTokenFile> &p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Table, WebTokenFile, ::testing::ValuesIn(kBadTokenFiles), file_name);

}  // namespace
