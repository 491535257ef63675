// The web console as rotorctl serve runs it: the real program with --http
// on loopback in front of rotorsim. Every route reaches the controller, what
// must be refused is, a hundred event streams are served at once beside a
// rotctld tracker and end when the bridge stops, --log records the targets
// and motion of every front end (UDP headings among them), and the set-up's
// failures and the token made off loopback are as the command line promises.
#include "served_bridge.h"
#include "support/process.h"

#include "http_client.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using webtest::Client;
using webtest::Served;
using webtest::until;
using webtest::Headers;
using webtest::Result;

const std::string kToken = webtest::kServeToken;

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<json> json_lines(const std::string &path) {
    std::istringstream in(slurp(path));
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// A tracker on the rotctld port: one request, its reply.
std::string rotctld(int port, const std::string &request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) reply.assign(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

int status_of(const Result &res) { return res ? res->status : -1; }

Result post(Client &c, const char *path, const std::string &body = "",
                     const Headers &headers = {}) {
    return c.Post(path, headers, body, "application/json");
}

TEST(WebServe, EveryRouteReachesTheController) {
    Served s({"--preset", "South=180,20", "--preset", "Moon rise=95.5,10"});
    ASSERT_TRUE(s.ok());
    const auto c = s.client();

    const auto page = s.client("")->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("data-testid=\"compass\""), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);

    const auto config = c->Get("/api/config");
    ASSERT_EQ(status_of(config), 200);
    const json cfg = json::parse(config->body);
    ASSERT_EQ(cfg["presets"].size(), 2u);
    EXPECT_EQ(cfg["presets"][1]["name"], "Moon rise");
    EXPECT_DOUBLE_EQ(cfg["presets"][1]["az"].get<double>(), 95.5);
    // The controller's reach, as rotctld's dump_state tells it.
    EXPECT_DOUBLE_EQ(cfg["limits"]["min_az"].get<double>(), -180);
    EXPECT_DOUBLE_EQ(cfg["limits"]["max_az"].get<double>(), 540);
    // rotorsim's elevation reaches 195, but without --flip nothing above 90
    // is sent: the page is offered what the station takes.
    EXPECT_DOUBLE_EQ(cfg["limits"]["min_el"].get<double>(), -15);
    EXPECT_DOUBLE_EQ(cfg["limits"]["max_el"].get<double>(), 90);

    json p = json::parse(c->Get("/api/position")->body);
    EXPECT_EQ(p["link"], "up");
    EXPECT_NEAR(p["az"].get<double>(), s.state("rotor0_angle"), 0.01);
    EXPECT_TRUE(p["target_az"].is_null());

    ASSERT_EQ(status_of(post(*c, "/api/target", R"({"az":60,"el":20})")), 200);
    EXPECT_TRUE(until([&] { return s.state("rotor0_target") == 60 && s.state("rotor1_target") == 20; }));
    // While it turns, events come at least 5 times a second and follow it.
    ASSERT_TRUE(until([&] { return s.moving(); }, 2s));
    const auto events = webtest::read_events(*s.client(), 1000ms).events;
    EXPECT_GE(events.size(), 5u);
    ASSERT_GE(events.size(), 2u);
    EXPECT_GT(events.back()["az"].get<double>(), events.front()["az"].get<double>());
    EXPECT_EQ(events.back()["moving"], true);
    EXPECT_DOUBLE_EQ(events.back()["target_az"].get<double>(), 60);
    // A tracker on rotctld sees the same station.
    double az = 0, el = 0;
    ASSERT_EQ(std::sscanf(rotctld(s.rotctld_port, "p\n").c_str(), "%lf\n%lf", &az, &el), 2);
    EXPECT_GT(az, 0);

    ASSERT_EQ(status_of(post(*c, "/api/stop")), 200);
    EXPECT_TRUE(until([&] { return !s.moving(); }, 2s));
    const double stopped = s.state("rotor0_angle");
    EXPECT_LT(stopped, 59.5);
    p = json::parse(c->Get("/api/position")->body);
    EXPECT_TRUE(p["target_az"].is_null()) << "a stop leaves no target";

    ASSERT_EQ(status_of(post(*c, "/api/park")), 200);
    EXPECT_TRUE(until([&] { return s.state("rotor0_target") == 10 && s.state("rotor1_target") == 5; }));
    EXPECT_EQ(s.stop_status(), 0);
}

// What the console must refuse, refused by the real bridge, and nothing of
// it reaches the controller.
TEST(WebServe, RefusesWhatItMust) {
    Served s({});
    ASSERT_TRUE(s.ok());
    const std::string self = "http://127.0.0.1:" + std::to_string(s.http_port);
    const struct Case {
        const char *what;
        std::string token;
        const char *method, *path;
        Headers headers;
        std::string body;
        int status;
        const char *field;  // the field the error names; "" for none
    } cases[] = {
        {"no token", "", "GET", "/api/position", {}, "", 401, ""},
        {"no token", "", "GET", "/api/config", {}, "", 401, ""},
        {"no token", "", "GET", "/api/events", {}, "", 401, ""},
        {"no token", "", "POST", "/api/target", {}, R"({"az":1,"el":1})", 401, ""},
        {"no token", "", "POST", "/api/stop", {}, "", 401, ""},
        {"no token", "", "POST", "/api/park", {}, "", 401, ""},
        {"wrong token", "x" + kToken, "POST", "/api/target", {}, R"({"az":1,"el":1})", 401, ""},
        {"another site's page", kToken, "POST", "/api/target", {{"Origin", "http://evil.example"}},
         R"({"az":1,"el":1})", 403, ""},
        {"another port is another site", kToken, "POST", "/api/park",
         {{"Origin", "http://127.0.0.1:1"}}, "", 403, ""},
        {"a cross-site fetch", kToken, "GET", "/api/events", {{"Sec-Fetch-Site", "cross-site"}}, "",
         403, ""},
        {"az too large", kToken, "POST", "/api/target", {}, R"({"az":720.5,"el":0})", 400, "az"},
        {"el too low", kToken, "POST", "/api/target", {}, R"({"az":0,"el":-90.01})", 400, "el"},
        {"az not a number", kToken, "POST", "/api/target", {}, R"({"az":"10","el":0})", 400, "az"},
        {"el null", kToken, "POST", "/api/target", {}, R"({"az":10,"el":null})", 400, "el"},
        {"el infinite", kToken, "POST", "/api/target", {}, R"({"az":10,"el":1e999})", 400, "el"},
        {"no axis", kToken, "POST", "/api/target", {}, R"({})", 400, ""},
        {"not JSON", kToken, "POST", "/api/target", {}, "az=10&el=0", 400, ""},
        {"not an object", kToken, "POST", "/api/target", {}, "[10,0]", 400, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.what) + ": " + k.method + " " + k.path);
        const auto c = s.client(k.token);
        Result res = std::string(k.method) == "POST" ? post(*c, k.path, k.body, k.headers)
                                                              : c->Get(k.path, k.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status);
        const json error = json::parse(res->body);
        EXPECT_TRUE(error.contains("error")) << res->body;
        if (*k.field) {
            EXPECT_EQ(error.value("field", ""), k.field) << res->body;
        }
    }
    // Its own page's requests pass.
    EXPECT_EQ(status_of(post(*s.client(), "/api/stop", "", {{"Origin", self}})), 200);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(std::isnan(s.state("rotor0_target")) || s.state("rotor0_target") == 0)
        << "a refused target reached the controller: " << s.state("rotor0_target");
    EXPECT_EQ(s.stop_status(), 0);
}

// A hundred pages' streams at once: each gets its events, a tracker and the
// API are answered meanwhile, and the bridge still stops at once (and
// cleanly) with all of them open.
TEST(WebServe, AHundredEventStreamsAtOnce) {
    Served s({});
    ASSERT_TRUE(s.ok());
    constexpr int kStreams = 100;
    std::atomic<int> with_events{0}, ended{0};
    std::vector<std::size_t> counts(kStreams);
    std::vector<std::thread> readers;
    const auto t0 = Clock::now();
    for (int k = 0; k < kStreams; ++k) {
        readers.emplace_back([&, k] {
            webtest::EventSplitter splitter;
            std::size_t events = 0;
            // Four from each address, as many as one address may open.
            auto c = s.client();
            c->set_bind_address("127.0.0." + std::to_string(2 + k / 4));
            c->set_read_timeout(20);
            c->Get("/api/events", [&](const char *data, std::size_t n) {
                splitter.feed(data, n, [&](const std::string &) {
                    if (++events == 1) ++with_events;
                });
                return Clock::now() - t0 < 25s;  // open until the bridge ends it
            });
            counts[k] = events;
            ++ended;
        });
    }
    ASSERT_TRUE(until([&] { return with_events == kStreams; }, 15s)) << with_events;
    const auto c = s.client();
    auto asked = Clock::now();
    EXPECT_EQ(status_of(post(*c, "/api/target", R"({"az":30,"el":10})")), 200);
    EXPECT_EQ(status_of(c->Get("/api/position")), 200);
    EXPECT_LT(Clock::now() - asked, 2s);
    asked = Clock::now();
    EXPECT_EQ(rotctld(s.rotctld_port, "p\n").find("RPRT"), std::string::npos);
    EXPECT_LT(Clock::now() - asked, 1s) << "the tracker waits behind the pages";
    std::this_thread::sleep_for(1500ms);  // some motion, events for all

    const auto stopping = Clock::now();
    EXPECT_EQ(s.stop_status(), 0);
    EXPECT_LT(Clock::now() - stopping, 5s);
    EXPECT_TRUE(until([&] { return ended == kStreams; }, 5s)) << "streams left open: " << kStreams - ended;
    for (auto &t : readers) t.join();
    for (int k = 0; k < kStreams; ++k) EXPECT_GE(counts[k], 5u) << "stream " << k;
}

// --log: the station core records the targets of every front end with who
// set them, and follows the motion once a second even with nobody reading.
TEST(WebServe, TheLogRecordsEveryFrontEnd) {
    support::TempDir logs;
    const std::string path = logs.path("pointing.jsonl");
    std::ofstream(path) << "{\"earlier\":true}\n";
    Served s({"--log", path});
    ASSERT_TRUE(s.ok());
    // A tracker sets a target and goes; the same target again is no change.
    ASSERT_EQ(rotctld(s.rotctld_port, "P 20 5\n"), "RPRT 0\n");
    ASSERT_TRUE(until([&] { return s.state("rotor0_angle") == 20 && !s.moving(); }, 5s));
    ASSERT_EQ(rotctld(s.rotctld_port, "P 20 5\n"), "RPRT 0\n");
    // A page sets the next and closes: nobody reads the position meanwhile.
    ASSERT_EQ(status_of(post(*s.client(), "/api/target", R"({"az":80,"el":10})")), 200);
    std::this_thread::sleep_for(3200ms);
    ASSERT_EQ(rotctld(s.rotctld_port, "S\n"), "RPRT 0\n");
    ASSERT_EQ(status_of(post(*s.client(), "/api/park")), 200);
    EXPECT_EQ(s.stop_status(), 0);

    const std::vector<json> lines = json_lines(path);
    ASSERT_GE(lines.size(), 6u) << slurp(path);
    EXPECT_EQ(lines[0]["earlier"], true) << "appended, never truncated";
    EXPECT_EQ(lines[1]["event"], "target");
    EXPECT_EQ(lines[1]["frontend"], "rotctld");
    EXPECT_EQ(lines[1]["client"].get<std::string>().rfind("127.0.0.1:", 0), 0u) << lines[1];
    EXPECT_DOUBLE_EQ(lines[1]["target_az"].get<double>(), 20);
    std::size_t http_target = 0;
    for (std::size_t k = 2; k < lines.size() && !http_target; ++k)
        if (lines[k]["event"] == "target") http_target = k;
    ASSERT_GT(http_target, 0u) << slurp(path);
    EXPECT_EQ(lines[http_target]["frontend"], "http") << "one line for the target set twice";
    ASSERT_GT(http_target, 0u) << slurp(path);
    EXPECT_EQ(lines[http_target]["frontend"], "http");
    EXPECT_DOUBLE_EQ(lines[http_target]["target_az"].get<double>(), 80);
    std::size_t moving = 0;
    double last_az = 20;
    for (std::size_t k = http_target + 1; k < lines.size(); ++k) {
        const json &l = lines[k];
        if (l["event"] != "moving") continue;
        ++moving;
        EXPECT_EQ(l["client"], lines[http_target]["client"]) << "who set the target it moves to";
        EXPECT_GT(l["az"].get<double>(), last_az) << "it turns towards 80";
        last_az = l["az"].get<double>();
    }
    // 3.2 s of a turn at 20 degrees a second, read once a second.
    EXPECT_GE(moving, 2u) << slurp(path);
    EXPECT_LE(moving, 4u) << slurp(path);
    const json &stop = lines[lines.size() - 2];
    EXPECT_EQ(stop["event"], "stop");
    EXPECT_EQ(stop["frontend"], "rotctld");
    EXPECT_TRUE(stop["target_az"].is_null());
    EXPECT_EQ(lines.back()["event"], "park");
    EXPECT_EQ(lines.back()["frontend"], "http");
    EXPECT_DOUBLE_EQ(lines.back()["target_az"].get<double>(), 10);
}

// A front end of another protocol beside them: its line comes first, its
// targets show on the page's API and in the log under its own name.
TEST(WebServe, UdpHeadingsBesideTheConsole) {
    support::TempDir logs;
    const std::string path = logs.path("pointing.jsonl");
    Served s({"--udp", "127.0.0.1:0", "--log", path});
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.before_address.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s.before_address[0], m, std::regex("^udp on 127\\.0\\.0\\.1:([0-9]+)$")))
        << s.before_address[0];
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[1])));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string datagram = "<PST><AZIMUTH>85</AZIMUTH><ELEVATION>30</ELEVATION></PST>";
    ASSERT_EQ(sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
    close(fd);
    EXPECT_TRUE(until([&] { return s.state("rotor0_target") == 85; }, 5s));
    const json p = json::parse(s.client()->Get("/api/position")->body);
    EXPECT_DOUBLE_EQ(p["target_az"].get<double>(), 85);
    EXPECT_DOUBLE_EQ(p["target_el"].get<double>(), 30);
    EXPECT_EQ(s.stop_status(), 0);
    const std::vector<json> lines = json_lines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["event"], "target");
    EXPECT_EQ(lines[0]["frontend"], "udp");
    EXPECT_EQ(lines[0]["client"].get<std::string>().rfind("127.0.0.1:", 0), 0u) << lines[0];
}

// HTTPS with the given certificate; the address printed says so.
TEST(WebServe, ServesHttps) {
    support::TempDir certs;
    const std::string cert = certs.path("cert.pem"), key = certs.path("key.pem");
    const auto made = support::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                    "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                                    "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    Served s({"--tls-cert", cert, "--tls-key", key});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.url, "https://127.0.0.1:" + std::to_string(s.http_port) + "/");
    Client tls("127.0.0.1", s.http_port);
    tls.use_tls(cert);
    tls.set_connection_timeout(2);
    tls.set_read_timeout(5);
    tls.set_bearer_token_auth(kToken);
    const auto res = tls.Get("/api/position");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body)["link"], "up");
    EXPECT_EQ(s.stop_status(), 0);
}

// What cannot be used ends the bridge at its start with the status the
// command line documents, a line naming it, and no address on stdout.
TEST(WebServe, SetUpFailures) {
    support::TempDir dir;
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    std::ofstream(dir.path("junk.pem")) << "not a certificate\n";
    { std::ofstream empty(dir.path("empty-token")); }

    const struct Case {
        std::vector<std::string> options;
        int status;
        const char *says;
    } cases[] = {
        {{"--http", busy}, 5, "cannot listen on"},
        {{"--http", "0", "--tls-cert", dir.path("junk.pem"), "--tls-key", dir.path("junk.pem")}, 3,
         "certificate"},
        {{"--http", "0", "--http-token-file", dir.path("missing")}, 3, "missing"},
        {{"--http", "0", "--http-token-file", dir.path("empty-token")}, 3, "empty-token"},
        {{"--log", dir.path("no/such/folder/log")}, 3, "--log"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> argv = {"env", "XDG_STATE_HOME=" + dir.path("state"), ROTORCTL_BIN,
                                         "serve", "--listen", "127.0.0.1:0", "--tcp", "127.0.0.1:1",
                                         "--id-file", dir.path("app-id")};
        argv.insert(argv.end(), k.options.begin(), k.options.end());
        SCOPED_TRACE(k.options[0] + " " + k.options[1]);
        const support::RunResult r = support::run(argv, 10000);
        EXPECT_EQ(r.exit_status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing listens, so no address is printed";
    }
    close(taken);
}

// Off loopback a token is made at the first run, 0600 in the state folder,
// its path logged and never the token; the next run takes the same one. In
// a network namespace of the test's own, so 0.0.0.0 is no host's address.
TEST(WebServe, OffLoopbackATokenIsMadeAndKept) {
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and network namespaces here";
    support::TempDir dir;
    const std::string file = dir.path("state/rotorctl/http-token");
    std::string first_token;
    for (int run = 0; run < 2; ++run) {
        support::ChildProcess bridge({"unshare", "-rn", "env", "XDG_STATE_HOME=" + dir.path("state"),
                                      ROTORCTL_BIN, "serve", "--listen", "127.0.0.1:0", "--tcp",
                                      "127.0.0.1:1", "--id-file", dir.path("app-id"), "--http",
                                      "0.0.0.0:0"});
        std::string line;
        ASSERT_TRUE(bridge.wait_line(false, "^listening on ", &line)) << bridge.err_text();
        ASSERT_TRUE(bridge.wait_line(false, "", &line));
        EXPECT_TRUE(std::regex_match(line, std::regex("^http://0\\.0\\.0\\.0:[0-9]+/$"))) << line;
        ASSERT_TRUE(bridge.wait_line(true, "token required"));
        std::string token = slurp(file);
        ASSERT_FALSE(token.empty());
        token.pop_back();
        struct stat st{};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string err = bridge.err_text();
        EXPECT_NE(err.find((run == 0 ? "made in " : "from ") + file), std::string::npos) << err;
        EXPECT_EQ(err.find(token), std::string::npos) << "the token itself is never logged";
        if (run == 0) first_token = token;
        EXPECT_EQ(token, first_token) << "kept between runs";
        EXPECT_EQ(bridge.stop(SIGTERM), 0);
    }
}

}  // namespace
