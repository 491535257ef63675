// The web console's rules without a server: presets, addresses, tokens,
// origins, failed-token limits, target bodies, the token file and the log.
#include "position_log.h"
#include "web_access.h"
#include "web_api.h"
#include "web_options.h"
#include "web_token.h"

#include "support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <sstream>

namespace {

using namespace rotorctl::web;
using rotorctl::PositionLog;
using namespace std::chrono_literals;
using nlohmann::json;

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WebPreset, ReadsNameAndTwoNumbers) {
    struct Case {
        const char *text;
        bool ok;
        const char *name = "";
        double az = 0, el = 0;
    } cases[] = {
        {"Home=180,20", true, "Home", 180, 20},
        {"Moon rise=-90.5,0.25", true, "Moon rise", -90.5, 0.25},
        {"a(1)/b+c_d.e-f=720,180", true, "a(1)/b+c_d.e-f", 720, 180},
        {"Low=-360,-90", true, "Low", -360, -90},
        {"=1,2", false},               // no name
        {"Home", false},               // no values
        {"Home=1", false},             // one value
        {"Home=1,2,3", false},         // three
        {"Home=1;2", false},           // no comma
        {"Home=721,0", false},         // outside what a target may be
        {"Home=0,180.5", false},
        {"Home=nan,0", false},
        {"Home=inf,0", false},
        {"Home=1.5e1,2", true, "Home", 15, 2},
        {" Home=1,2", false},          // space at an end of the name
        {"Ho<me=1,2", false},          // markup stays out of names
        {"Ho\"me=1,2", false},
        {"abcdefghijabcdefghijabcdefghijabc=1,2", false},  // 33 characters
    };
    for (const Case &c : cases) {
        Preset p;
        std::string why;
        EXPECT_EQ(parse_preset(c.text, p, why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(p.name, c.name);
        EXPECT_DOUBLE_EQ(p.az, c.az) << c.text;
        EXPECT_DOUBLE_EQ(p.el, c.el) << c.text;
    }
}

TEST(WebOptions, LoopbackAddressesAndTheTokenRule) {
    for (const char *host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(is_loopback_host(host)) << host;
    for (const char *host : {"0.0.0.0", "::", "192.168.1.2", "128.0.0.1", "example.org",
                             "localhost.example.org", "", "::ffff:127.0.0.1"})
        EXPECT_FALSE(is_loopback_host(host)) << host;

    std::string why;
    WebOptions o;
    o.at = {"0.0.0.0", 8080};
    EXPECT_FALSE(check_options(o, why));
    EXPECT_NE(why.find("token"), std::string::npos) << why;
    o.token = "a-long-enough-token";
    EXPECT_TRUE(check_options(o, why)) << why;
    o.tls_cert = "/x/cert.pem";
    EXPECT_FALSE(check_options(o, why));
    EXPECT_NE(why.find("--tls-key"), std::string::npos) << why;
    o.tls_key = "/x/key.pem";
    EXPECT_TRUE(check_options(o, why)) << why;
    o.at = {"127.0.0.1", 8080};
    o.token.clear();
    EXPECT_TRUE(check_options(o, why)) << why;
}

TEST(WebAccess, TokensCompareWhole) {
    EXPECT_TRUE(tokens_equal("s3cret-token", "s3cret-token"));
    for (const char *other : {"s3cret-toke", "s3cret-tokenn", "S3cret-token", "", "x"})
        EXPECT_FALSE(tokens_equal(other, "s3cret-token")) << other;
    // A NUL inside does not end the comparison.
    EXPECT_FALSE(tokens_equal(std::string_view("ab\0c", 4), std::string_view("ab\0d", 4)));
}

TEST(WebAccess, BearerHeader) {
    EXPECT_EQ(bearer_token("Bearer abc"), "abc");
    EXPECT_EQ(bearer_token("bearer abc"), "abc");
    EXPECT_EQ(bearer_token("Bearer   abc  "), "abc");
    for (const char *bad : {"", "Bearer", "Bearer ", "Basic YWJjOmRlZg==", "Bearerabc", "abc"})
        EXPECT_FALSE(bearer_token(bad)) << bad;
}

TEST(WebAccess, SameOriginComparesSchemeHostAndPort) {
    struct Case {
        const char *origin, *host;
        bool tls, same;
    } cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
        {"http://LOCALHOST:8080", "localhost:8080", false, true},
        {"http://[::1]:8080", "[::1]:8080", false, true},
        {"http://shack.example", "shack.example:80", false, true},   // default port
        {"https://shack.example", "shack.example", true, true},
        {"https://shack.example:443", "shack.example", true, true},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false, false},   // another port
        {"http://evil.example", "127.0.0.1:8080", false, false},
        {"https://127.0.0.1:8080", "127.0.0.1:8080", false, false},  // another scheme
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true, false},
        {"null", "127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080", "", false, false},                 // nothing to compare
        {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080@evil.example", "127.0.0.1:8080", false, false},
        {"http://[::1", "[::1]:8080", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(same_origin(c.origin, c.host, c.tls), c.same) << c.origin << " vs " << c.host;
}

TEST(WebAccess, LoopbackHostHeaders) {
    for (const char *h : {"localhost", "localhost:8080", "127.0.0.1:80", "127.9.9.9", "[::1]:8080",
                          "[::1]", "LOCALHOST:1"})
        EXPECT_TRUE(loopback_host_header(h)) << h;
    // A name that resolves to 127.0.0.1 elsewhere is still another site's.
    for (const char *h : {"evil.example:8080", "127.0.0.1.evil.example", "localhost.evil.example",
                          "[127.0.0.1]:80", "::1", "", ":8080", "127.0.0.1:80x", "192.168.1.1"})
        EXPECT_FALSE(loopback_host_header(h)) << h;
}

TEST(WebAccess, ClientKeysGroupAnIpv6Subnet) {
    EXPECT_EQ(client_key("192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(client_key("2001:db8:1:2:aaaa::1"), client_key("2001:db8:1:2:bbbb::9"));
    EXPECT_NE(client_key("2001:db8:1:2::1"), client_key("2001:db8:1:3::1"));
    EXPECT_EQ(client_key("::ffff:192.0.2.7"), "::ffff:192.0.2.7");
}

class FailedTokensTest : public ::testing::Test {
protected:
    FailedTokens::Clock::time_point t0 = FailedTokens::Clock::now();
    FailedTokens::Policy policy() {
        FailedTokens::Policy p;
        p.free_failures = 3;
        p.first_block = 1s;
        p.max_block = 8s;
        p.forget = 60s;
        p.max_clients = 4;
        p.total_free_failures = 10;
        return p;
    }
};

TEST_F(FailedTokensTest, BlocksDoubleUpToTheCap) {
    FailedTokens f(policy());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.blocked_for("a", t0), 0s);
        EXPECT_EQ(f.failed("a", t0), 0s) << k;
    }
    EXPECT_EQ(f.failed("a", t0), 1s);
    EXPECT_EQ(f.blocked_for("a", t0 + 500ms), 500ms);
    EXPECT_EQ(f.blocked_for("b", t0), 0s) << "another client is not held up";
    EXPECT_EQ(f.failed("a", t0 + 1s), 2s);
    EXPECT_EQ(f.failed("a", t0 + 3s), 4s);
    EXPECT_EQ(f.failed("a", t0 + 7s), 8s);
    EXPECT_EQ(f.failed("a", t0 + 15s), 8s) << "capped";
    EXPECT_GT(f.blocked_for("a", t0 + 22s), 0s);
    EXPECT_EQ(f.blocked_for("a", t0 + 23s), 0s);
}

TEST_F(FailedTokensTest, SuccessAndTimeForget) {
    FailedTokens f(policy());
    for (int k = 0; k < 3; ++k) f.failed("a", t0);
    f.succeeded("a", t0);
    EXPECT_EQ(f.failed("a", t0), 0s) << "a success clears the count";
    for (int k = 0; k < 2; ++k) f.failed("a", t0);
    EXPECT_EQ(f.failed("a", t0 + 61s), 0s) << "forgotten after a quiet minute";
}

TEST_F(FailedTokensTest, ManyClientsTogetherAreShutOutToo) {
    FailedTokens f(policy());
    // Each within its own free ones, but ten in all are the free ones of all.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(f.failed("c" + std::to_string(k % 5), t0), 0s) << k;
    EXPECT_EQ(f.failed("c9", t0), 1s);
    EXPECT_EQ(f.blocked_for("never-failed", t0 + 500ms), 500ms) << "everyone waits";
    EXPECT_EQ(f.blocked_for("never-failed", t0 + 1s), 0s);
    EXPECT_EQ(f.failed("c10", t0 + 1s), 2s) << "and twice as long the next time";
    EXPECT_EQ(f.failed("c11", t0 + 200s), 0s) << "forgotten after a quiet minute";
}

TEST_F(FailedTokensTest, ASuccessDoesNotLiftABlock) {
    FailedTokens f(policy());
    for (int k = 0; k < 4; ++k) f.failed("a", t0);
    f.succeeded("a", t0 + 100ms);  // the user, beside whoever guesses
    EXPECT_EQ(f.blocked_for("a", t0 + 500ms), 500ms);
    f.succeeded("a", t0 + 1s);
    EXPECT_EQ(f.failed("a", t0 + 1s), 0s) << "once over, a success clears the count";
}

TEST_F(FailedTokensTest, BoundedNumberOfClients) {
    FailedTokens f(policy());
    for (int k = 0; k < 100; ++k) f.failed("c" + std::to_string(k), t0 + std::chrono::seconds(k));
    EXPECT_LE(f.clients(), 4u);
    // The newest are kept.
    for (int k = 0; k < 3; ++k) f.failed("c99", t0 + 100s);
    EXPECT_GT(f.blocked_for("c99", t0 + 100s), 0s);
}

TEST(WebApi, TargetBodies) {
    struct Case {
        const char *body;
        const char *field;     // nullptr: taken
        double az = 0, el = 0;  // NaN: left out
    } cases[] = {
        {R"({"az":90,"el":30})", nullptr, 90, 30},
        {R"({"az":-360,"el":-90})", nullptr, -360, -90},
        {R"({"az":720,"el":180})", nullptr, 720, 180},
        {R"({"az":12.5})", nullptr, 12.5, NAN},
        {R"({"el":7, "comment":"ignored"})", nullptr, NAN, 7},
        {R"({"az":720.001,"el":0})", "az"},
        {R"({"az":-360.5,"el":0})", "az"},
        {R"({"az":0,"el":180.01})", "el"},
        {R"({"az":0,"el":-91})", "el"},
        {R"({"az":"90","el":0})", "az"},
        {R"({"az":null})", "az"},
        {R"({"az":true})", "az"},
        {R"({"az":[1]})", "az"},
        {R"({"az":1,"el":{}})", "el"},
        {R"({"az":1e999,"el":0})", "az"},   // too large for a double: not finite
        {R"({"az":0,"el":-1e400})", "el"},
        {R"({})", "az"},                    // neither axis
        {R"({"azimuth":1})", "az"},
        {R"({"az":NaN})", ""},              // not JSON at all
        {R"({"az":Infinity})", ""},
        {R"([90,30])", ""},
        {R"(90)", ""},
        {"", ""},
        {R"({"az":1)", ""},
    };
    for (const Case &c : cases) {
        double az = 0, el = 0;
        const auto err = parse_target(c.body, az, el);
        if (!c.field) {
            ASSERT_FALSE(err) << c.body << ": " << err->message;
            if (std::isnan(c.az)) {
                EXPECT_TRUE(std::isnan(az)) << c.body;
            } else {
                EXPECT_DOUBLE_EQ(az, c.az) << c.body;
            }
            if (std::isnan(c.el)) {
                EXPECT_TRUE(std::isnan(el)) << c.body;
            } else {
                EXPECT_DOUBLE_EQ(el, c.el) << c.body;
            }
            continue;
        }
        ASSERT_TRUE(err) << c.body;
        EXPECT_EQ(err->field, c.field) << c.body;
        if (*c.field) {
            EXPECT_EQ(err->message.rfind(c.field, 0), 0u) << err->message;
        }
        const json j = json::parse(error_json(*err));
        EXPECT_EQ(j.contains("field"), *c.field != 0) << c.body;
        EXPECT_FALSE(j["error"].get<std::string>().empty());
    }
}

TEST(WebApi, StatusNullsUntilKnownAndThreeDecimals) {
    rotorctl::StationStatus s;
    s.target_az = s.target_el = NAN;
    json j = json::parse(status_json(s, 1700000000123));
    for (const char *k : {"az", "el", "target_az", "target_el"}) EXPECT_TRUE(j[k].is_null()) << k;
    EXPECT_EQ(j["link"], "down");
    EXPECT_EQ(j["moving"], false);
    EXPECT_EQ(j["time"], 1700000000123);

    s.az = static_cast<double>(12.3f);  // 12.300000190734863
    s.el = -0.0004;
    s.target_az = 359.9996;
    s.target_el = 45;
    s.position_known = true;
    s.moving = true;
    s.link = rotorctl::LinkState::Reconnecting;
    const std::string text = status_json(s, 0);
    EXPECT_NE(text.find("\"az\":12.3,"), std::string::npos) << text;
    j = json::parse(text);
    EXPECT_DOUBLE_EQ(j["el"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(j["target_az"].get<double>(), 360);
    EXPECT_EQ(j["link"], "reconnecting");
    EXPECT_EQ(j["moving"], true);
}

TEST(WebApi, StationResultsBecomeStatuses) {
    struct Case {
        rotorctl::Outcome outcome;
        int rprt, status;
    } cases[] = {{rotorctl::Outcome::Done, 0, 200},      {rotorctl::Outcome::Invalid, -1, 400},
                 {rotorctl::Outcome::OutOfRange, -21, 422}, {rotorctl::Outcome::NoRotor, -11, 422},
                 {rotorctl::Outcome::LinkDown, -6, 503},  {rotorctl::Outcome::TimedOut, -5, 503},
                 {rotorctl::Outcome::NotLoggedOn, -9, 502}};
    for (const Case &c : cases) {
        const Reply r = reply_for(c.outcome);
        EXPECT_EQ(r.status, c.status) << c.rprt;
        const json j = json::parse(r.body);
        if (c.rprt == 0) {
            EXPECT_EQ(j["ok"], true);
        } else {
            EXPECT_EQ(j["rprt"], c.rprt);
            EXPECT_FALSE(j["error"].get<std::string>().empty());
        }
    }
}

TEST(WebToken, MadeOnceWithMode0600AndKept) {
    support::TempDir dir;
    const std::string path = dir.path("state/rotorctl/http-token");
    std::string token, why;
    bool made = false;
    ASSERT_TRUE(keep_token_file(path, token, made, why)) << why;
    EXPECT_TRUE(made);
    EXPECT_EQ(token.size(), 64u);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.path("state/rotorctl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(slurp(path), token + "\n");

    std::string again;
    ASSERT_TRUE(keep_token_file(path, again, made, why)) << why;
    EXPECT_FALSE(made);
    EXPECT_EQ(again, token);

    std::string other;
    const std::string second = dir.path("second");
    ASSERT_TRUE(keep_token_file(second, other, made, why)) << why;
    EXPECT_NE(other, token) << "each token is drawn anew";
}

// A file with text in it, mode 0600 unless told.
std::string token_file(support::TempDir &dir, const std::string &name, const std::string &text,
                       mode_t mode = 0600) {
    const std::string path = dir.path(name);
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

TEST(WebToken, FilesGivenByTheUser) {
    support::TempDir dir;
    const std::string hex32 = "0123456789abcdef0123456789abcdef";  // 128 bits
    struct Case {
        std::string text;
        bool ok;
        std::string token = "";
    } cases[] = {
        {hex32 + "\n", true, hex32},
        {"  padded-token-of-some-length-Xy9 \r\nsecond line\n", true, "padded-token-of-some-length-Xy9"},
        {"", false},
        {"\n\n", false},
        {"two words and some more to be long enough\n", false},
        {"tab\there-and-some-more-to-be-long-enough\n", false},
        {"abc123\n", false},                 // 31 bits
        {hex32.substr(1) + "\n", false},     // 124 bits
        {"my-own-token-01234567\n", false},   // 21 characters of 68 kinds: 127 bits
        {"my-own-token-012345678\n", true, "my-own-token-012345678"},
    };
    int k = 0;
    for (const Case &c : cases) {
        const std::string path = token_file(dir, "t" + std::to_string(k++), c.text);
        std::string token, why;
        EXPECT_EQ(read_token_file(path, token, why), c.ok) << c.text << ": " << why;
        if (c.ok) {
            EXPECT_EQ(token, c.token);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
    std::string token, why;
    ASSERT_FALSE(read_token_file(token_file(dir, "short", "abc123\n"), token, why));
    EXPECT_NE(why.find("128"), std::string::npos) << "says why: " << why;
    EXPECT_FALSE(read_token_file(dir.path("missing"), token, why));
    EXPECT_NE(why.find("open"), std::string::npos) << why;
    // An existing file is read, never replaced.
    const std::string mine = token_file(dir, "mine", hex32 + "\n");
    bool made = true;
    ASSERT_TRUE(keep_token_file(mine, token, made, why)) << why;
    EXPECT_FALSE(made);
    EXPECT_EQ(token, hex32);
}

// Files someone else could read or put in place are refused, each saying why.
TEST(WebToken, UnsafeFilesAreRefused) {
    support::TempDir dir;
    const std::string good = "0123456789abcdef0123456789abcdef\n";
    const std::string fine = token_file(dir, "fine", good);
    const std::string link = dir.path("link");
    ASSERT_EQ(symlink(fine.c_str(), link.c_str()), 0);
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string open_folder = dir.path("open");
    ASSERT_EQ(mkdir(open_folder.c_str(), 0700), 0);
    chmod(open_folder.c_str(), 0777);
    struct Case {
        std::string path;
        const char *says;
    } cases[] = {
        {link, "symbolic link"},
        {fifo, "not a regular file"},
        {dir.path("."), "not a regular file"},
        {token_file(dir, "world", good, 0644), "mode 0644"},
        {token_file(dir, "group", good, 0640), "mode 0640"},
        {token_file(dir, "group-writes", good, 0620), "mode 0620"},
        {token_file(dir, "open/token", good), "a folder others may write to"},
    };
    for (const Case &c : cases) {
        std::string token, why;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(read_token_file(c.path, token, why)) << c.path;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.path << ": " << why;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "a FIFO with no writer does not hang";
    }
    std::string token, why;
    EXPECT_TRUE(read_token_file(fine, token, why)) << why;
}

// XDG_STATE_HOME pointed at a scratch folder for one test.
class StateHome {
public:
    StateHome() {
        if (const char *old = std::getenv("XDG_STATE_HOME")) old_ = old;
        setenv("XDG_STATE_HOME", dir.path("state").c_str(), 1);
    }
    ~StateHome() {
        if (old_) setenv("XDG_STATE_HOME", old_->c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
    }
    support::TempDir dir;

private:
    std::optional<std::string> old_;
};

TEST(WebToken, ChosenByAddressAndFile) {
    StateHome home;
    std::string token, why;
    ASSERT_TRUE(choose_token("", "127.0.0.1", token, why)) << why;
    EXPECT_TRUE(token.empty()) << "loopback: none unless given";
    EXPECT_EQ(default_token_file(), home.dir.path("state/rotorctl/http-token"));

    // Off loopback one is made, and only its path is logged.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(choose_token("", "0.0.0.0", token, why)) << why;
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_NE(logged.find("made in " + default_token_file()), std::string::npos) << logged;
    EXPECT_EQ(logged.find(token), std::string::npos) << "the token itself is never logged";

    std::string again;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(choose_token("", "192.0.2.1", again, why)) << why;
    logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, token) << "kept between runs";
    EXPECT_NE(logged.find("from " + default_token_file()), std::string::npos) << logged;

    const std::string given = token_file(home.dir, "given", "given-token-0123456789abc\n");
    ASSERT_TRUE(choose_token(given, "127.0.0.1", token, why)) << why;
    EXPECT_EQ(token, "given-token-0123456789abc") << "a given file counts on loopback too";
    EXPECT_FALSE(choose_token(home.dir.path("missing"), "0.0.0.0", token, why));
    EXPECT_EQ(why.rfind(home.dir.path("missing") + ": open", 0), 0u) << why;
}

TEST(WebLog, LinesAreAppendedNeverTruncated) {
    support::TempDir dir;
    const std::string path = dir.path("pointing.jsonl");
    std::ofstream(path) << "{\"earlier\":true}\n";
    PositionLog log(path);
    std::string why;
    ASSERT_TRUE(log.check(why)) << why;

    rotorctl::StationStatus s;
    s.az = 10;
    s.el = 20;
    s.position_known = true;
    s.target_az = 90;
    s.target_el = 30;
    s.moving = true;
    log.target_sent(rotorctl::StationRequest::Target, {"http", "127.0.0.1:5000"}, s);
    const auto t = std::chrono::steady_clock::now();
    log.moving(s, t);
    log.moving(s, t + 500ms);   // within the second: not written
    log.moving(s, t + 1001ms);
    log.target_sent(rotorctl::StationRequest::Target, {"rotctld", "[::1]:4000 \"quoted\"\n"}, s);

    std::istringstream lines(slurp(path));
    std::vector<json> got;
    for (std::string line; std::getline(lines, line);) got.push_back(json::parse(line));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0]["earlier"], true);
    EXPECT_EQ(got[1]["event"], "target");
    EXPECT_EQ(got[1]["frontend"], "http");
    EXPECT_EQ(got[1]["client"], "127.0.0.1:5000");
    EXPECT_EQ(got[2]["event"], "moving");
    EXPECT_EQ(got[2]["client"], "127.0.0.1:5000") << "who set the target it moves to";
    EXPECT_EQ(got[3]["event"], "moving");
    EXPECT_EQ(got[4]["client"], "[::1]:4000 \"quoted\"\n");
    for (std::size_t k = 1; k < got.size(); ++k) {
        EXPECT_DOUBLE_EQ(got[k]["az"].get<double>(), 10);
        EXPECT_DOUBLE_EQ(got[k]["target_el"].get<double>(), 30);
        const std::string time = got[k]["time"];
        EXPECT_EQ(time.size(), 24u) << time;  // 2024-05-04T18:03:12.250Z
        EXPECT_EQ(time.back(), 'Z');
    }

    PositionLog nowhere(dir.path("no/such/folder/log"));
    EXPECT_FALSE(nowhere.check(why));
    EXPECT_FALSE(why.empty());
}

// What the station core tells: a park and a stop are events of their own
// (a stop's targets are null), and a reading makes a moving line only while
// the rotors move.
TEST(WebLog, EventsAsTheStationTellsThem) {
    support::TempDir dir;
    const std::string path = dir.path("log");
    PositionLog log(path);
    rotorctl::StationStatus s;
    s.position_known = true;
    s.target_az = 180;
    s.target_el = 0;
    log.position_read(s);  // still: nothing
    log.target_sent(rotorctl::StationRequest::Park, {"gs232", "/dev/ttyUSB1"}, s);
    s.moving = true;
    log.position_read(s);
    log.position_read(s);  // the same second: nothing
    s.target_az = s.target_el = NAN;
    s.moving = false;
    log.target_sent(rotorctl::StationRequest::Stop, {"rotctld", "127.0.0.1:4000"}, s);

    std::istringstream lines(slurp(path));
    std::vector<json> got;
    for (std::string line; std::getline(lines, line);) got.push_back(json::parse(line));
    ASSERT_EQ(got.size(), 3u) << slurp(path);
    EXPECT_EQ(got[0]["event"], "park");
    EXPECT_EQ(got[0]["frontend"], "gs232");
    EXPECT_EQ(got[1]["event"], "moving");
    EXPECT_EQ(got[1]["client"], "/dev/ttyUSB1");
    EXPECT_EQ(got[2]["event"], "stop");
    EXPECT_TRUE(got[2]["target_az"].is_null());
    EXPECT_TRUE(got[2]["target_el"].is_null());
}

TEST(WebLog, UtcTime) {
    rotorctl::StationStatus s;
    const json j = json::parse(PositionLog::line("target", 1714845792250, s, {"http", "x"}));
    EXPECT_EQ(j["time"], "2024-05-04T18:03:12.250Z");
    EXPECT_TRUE(j["az"].is_null());
}

// A client's text may be any bytes (a port path): the line stays JSON, the
// bytes that are no UTF-8 replaced, the rest kept.
TEST(WebLog, ClientTextThatIsNoUtf8StaysJson) {
    rotorctl::StationStatus s;
    s.position_known = true;
    s.az = 12.345;
    s.target_az = NAN;
    const std::string client = "\xff/dev/t\"ty\xc3 \xc3\xa9\xed\xa0\x80\xf0\x9f\x9b\xb0";
    const json j = json::parse(PositionLog::line("moving", 0, s, {"gs232", client}));
    EXPECT_EQ(j["client"], "\xef\xbf\xbd/dev/t\"ty\xef\xbf\xbd \xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x9b\xb0");
    EXPECT_DOUBLE_EQ(j["az"].get<double>(), 12.35);
    EXPECT_TRUE(j["target_az"].is_null());
}

}  // namespace
