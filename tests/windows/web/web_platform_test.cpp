// The console's rules as the real program keeps them, for both builds: the
// Linux rotorctl here (ctest), rotorctl.exe under Wine through rotorctl-wine
// (web_wine_test, beside the serve tests). Wrong tokens shut an address out
// while the user's right one passes; without a token only a loopback Host is
// answered; off loopback a build without HTTPS asks for --http-plain, and
// with it warns once that the token travels in clear.
#include "served_bridge.h"
#include "support/process.h"

#include "http_client.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using webtest::Result;
using webtest::Served;

int status_of(const Result &res) { return res ? res->status : -1; }

std::unique_ptr<webtest::Client> from(const Served &s, const char *address, const std::string &token) {
    auto c = s.client(token);
    c->set_bind_address(address);
    return c;
}

// Whether the program under test serves HTTPS, as its --help tells.
bool builds_tls() {
    const support::RunResult r = support::run({ROTORCTL_BIN, "--help"});
    return r.out.find("--tls-cert PATH") != std::string::npos;
}

std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The file a message names, readable here: a Windows path through Wine's
// own mapping.
std::string local_path(const std::string &path) {
    if (path.size() < 3 || path[1] != ':') return path;
    const support::RunResult r = support::run({"winepath", "-u", path});
    std::string unix_path = r.out.substr(0, r.out.find('\n'));
    return unix_path;
}

TEST(WebPlatform, WrongTokensShutTheAddressOutButNotTheUser) {
    Served s({});
    ASSERT_TRUE(s.ok());
    const auto wrong = from(s, "127.0.0.3", "x" + webtest::kServeToken);
    // Five wrong ones are free, the sixth shuts the address out for a second.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(status_of(wrong->Get("/api/position")), 401) << k;
    const auto shut = wrong->Get("/api/position");
    ASSERT_TRUE(shut);
    EXPECT_EQ(shut->status, 429);
    EXPECT_EQ(shut->get_header_value("Retry-After"), "1");
    EXPECT_EQ(status_of(from(s, "127.0.0.3", webtest::kServeToken)->Get("/api/position")), 200)
        << "the right token is never shut out";
    EXPECT_EQ(status_of(wrong->Get("/api/position")), 429);
    EXPECT_EQ(status_of(from(s, "127.0.0.4", webtest::kServeToken)->Get("/api/position")), 200)
        << "another address is not held up";
    EXPECT_EQ(s.stop_status(), 0);
}

// Without a token, a page of another site whose name resolves here sends its
// own name as the Host, and is refused; the page and the API alike.
TEST(WebPlatform, WithoutATokenOnlyALoopbackHostIsAnswered) {
    Served s({}, false);
    ASSERT_TRUE(s.ok());
    const std::string port = std::to_string(s.http_port);
    const auto c = s.client("");
    for (const char *path : {"/", "/api/position"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(status_of(c->Get(path, {{"Host", "evil.example:" + port}})), 403);
        EXPECT_EQ(status_of(c->Get(path, {{"Host", "localhost:" + port}})), 200);
        EXPECT_EQ(status_of(c->Get(path)), 200);
    }
    EXPECT_EQ(status_of(c->Get("/api/position", {{"Origin", "http://evil.example"}})), 403);
    EXPECT_EQ(s.stop_status(), 0);
}

// Off loopback: where no HTTPS is built, no console without --http-plain
// (exit 3, saying what to give, no token made, nothing listening); with it,
// or where HTTPS is built, it starts, a token is made and kept, and
// --http-plain adds one warning line. Only 127.0.0.1 is ever sent to; the
// console listens on every address for the second a run lasts, behind a
// token (Wine hangs in a network namespace, and from one this test could not
// reach the console).
TEST(WebPlatform, OffLoopbackPlainHttpIsAskedForWhereNoHttpsIsBuilt) {
    const bool tls = builds_tls();
    const struct Case {
        bool plain;
        bool starts;
    } cases[] = {{false, tls}, {true, true}};
    support::TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.plain ? "with --http-plain" : "without --http-plain");
        std::vector<std::string> argv = {"env",         "XDG_STATE_HOME=" + dir.path("state"),
                                         ROTORCTL_BIN,  "serve",
                                         "--listen",    "127.0.0.1:0",
                                         "--tcp",       "127.0.0.1:1",
                                         "--id-file",   dir.path("app-id"),
                                         "--http",      "0.0.0.0:0"};
        if (k.plain) argv.push_back("--http-plain");
        if (!k.starts) {
            const support::RunResult r = support::run(argv);
            EXPECT_EQ(r.exit_status, 3) << r.err;
            EXPECT_NE(r.err.find("give --http-plain"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("token made"), std::string::npos) << "refused before a token is made";
            EXPECT_EQ(r.out, "") << "nothing listens, so no address is printed";
            continue;
        }
        support::ChildProcess bridge(argv);
        std::string line;
        ASSERT_TRUE(bridge.wait_line(false, "^listening on ", &line)) << bridge.err_text();
        ASSERT_TRUE(bridge.wait_line(false, "", &line));
        ASSERT_TRUE(std::regex_match(line, std::regex("^http://0\\.0\\.0\\.0:[0-9]+/$"))) << line;
        const int port = std::stoi(line.substr(line.rfind(':') + 1));
        ASSERT_TRUE(bridge.wait_line(true, "token required"));
        std::smatch made;
        const std::string started = bridge.err_text();
        ASSERT_TRUE(std::regex_search(started, made, std::regex("web console token (made in|from) (\\S+)")))
            << started;
        std::ifstream kept(local_path(made[2]));
        std::string token;
        std::getline(kept, token);
        ASSERT_FALSE(token.empty()) << made[2];
        EXPECT_EQ(started.find(token), std::string::npos) << "the token itself is never logged";
        webtest::Client c("127.0.0.1", port);
        c.set_connection_timeout(2);
        c.set_read_timeout(5);
        EXPECT_EQ(status_of(c.Get("/api/position")), 401);
        c.set_bearer_token_auth(token);
        EXPECT_EQ(status_of(c.Get("/api/position")), 200);
        EXPECT_EQ(bridge.stop(SIGTERM), 0);
        const std::string err = bridge.err_text();
        EXPECT_EQ(count_of(err, "warning:"), k.plain ? 1u : 0u) << err;
        if (k.plain) {
            EXPECT_NE(err.find("in clear"), std::string::npos) << err;
        }
    }
}

}  // namespace
