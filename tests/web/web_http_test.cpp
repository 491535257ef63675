// The web console's HTTP rules through a real HTTP client: the token on
// every API route, failed tokens slowed down, other sites' pages refused,
// values checked, the page and its files, the event stream, TLS.
#include "raw_connection.h"
#include "web_harness.h"

#include "support/process.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>
#include <thread>

namespace {

using namespace webtest;
using namespace std::chrono_literals;
using nlohmann::json;
using rotorctl::StationRequest;

const std::string kToken = "test-token-0123456789abcdef";

struct Route {
    const char *method, *path;
};
const Route kApiRoutes[] = {
    {"GET", "/api/position"}, {"GET", "/api/config"}, {"GET", "/api/events"},
    {"POST", "/api/target"},  {"POST", "/api/stop"},  {"POST", "/api/park"},
};

// What came back: an event stream is read up to its first event only (the
// client cuts it there), any other body whole.
struct Got {
    int status = -1;
    std::string body;
    Headers headers;
    std::string header(const std::string &name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

Got request(Client &c, const Route &r, const Headers &headers = {},
            const std::string &body = R"({"az":10,"el":5})") {
    Got got;
    if (std::string(r.method) == "POST") {
        const auto res = c.Post(r.path, headers, body, "application/json");
        if (res) got = {res->status, res->body, res->headers};
        return got;
    }
    c.Get(
        r.path, headers,
        [&](const Response &res) {
            got.status = res.status;
            got.headers = res.headers;
            return true;
        },
        [&](const char *data, std::size_t n) {
            got.body.append(data, n);
            return got.status != 200 || std::string(r.path) != "/api/events";
        });
    return got;
}

int status_of(const Result &res) { return res ? res->status : -1; }

TEST(WebHttp, EveryApiRouteWantsTheToken) {
    FakeStation station;
    Console web(station, loopback_options(kToken));
    ASSERT_TRUE(web.started());
    const auto anyone = web.client();
    const auto wrong = web.client("not-the-token");
    for (const Route &r : kApiRoutes) {
        const Got res = request(*anyone, r);
        EXPECT_EQ(res.status, 401) << r.path;
        EXPECT_EQ(res.header("WWW-Authenticate").rfind("Bearer", 0), 0u) << r.path;
        EXPECT_EQ(res.header("Content-Type"), kJsonType) << r.path;
        EXPECT_TRUE(json::parse(res.body).contains("error")) << r.path;
        // Also a Basic header or a bare word: never taken for the token.
        for (const std::string &header : {"Basic " + kToken, kToken})
            EXPECT_EQ(request(*anyone, r, {{"Authorization", header}}).status, 401)
                << r.path << " " << header;
    }
    EXPECT_TRUE(station.asked().empty()) << "a refused request never reaches the station";
    for (const Route &r : {kApiRoutes[0], kApiRoutes[3]})
        EXPECT_EQ(request(*wrong, r).status, 401) << r.path;
    // Near misses: the whole token counts, not a part of it.
    std::string last_changed = kToken;
    last_changed.back() = 'x';
    for (const std::string &near : {kToken + "f", kToken.substr(0, kToken.size() - 1), last_changed})
        EXPECT_EQ(request(*anyone, kApiRoutes[0], {{"Authorization", "Bearer " + near}}).status, 401)
            << near;
    EXPECT_TRUE(station.asked().empty());

    const auto right = web.client(kToken);
    for (const Route &r : kApiRoutes) {
        const Got res = request(*right, r);
        EXPECT_EQ(res.status, 200) << r.path;
        if (std::string(r.path) == "/api/events") {
            EXPECT_EQ(res.body.rfind("data: {", 0), 0u) << res.body;
        }
    }
    EXPECT_EQ(station.asked().size(), 5u);  // the stream's readings are the feed's
    // The scheme's name in any case, as HTTP has it.
    EXPECT_EQ(status_of(anyone->Get("/api/position", {{"Authorization", "bearer " + kToken}})), 200);
    // The page itself holds nothing secret: it asks for the token.
    EXPECT_EQ(status_of(anyone->Get("/")), 200);
}

// A client bound to another loopback address, to stand for another host.
std::unique_ptr<Client> client_from(const Console &web, const char *address,
                                             const std::string &token) {
    auto c = web.client(token);
    c->set_bind_address(address);
    return c;
}

TEST(WebHttp, WrongTokensShutTheClientOutForAWhile) {
    FakeStation station;
    Console web(station, loopback_options(kToken));
    ASSERT_TRUE(web.started());
    const auto wrong = client_from(web, "127.0.0.3", "guess");
    const auto right = client_from(web, "127.0.0.3", kToken);
    const auto elsewhere = client_from(web, "127.0.0.4", kToken);
    // Five wrong ones are free, the sixth shuts the client out for a second.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(status_of(wrong->Get("/api/position")), 401) << k;
    const auto t0 = std::chrono::steady_clock::now();
    const auto shut = wrong->Get("/api/position");
    ASSERT_TRUE(shut);
    EXPECT_EQ(shut->status, 429);
    EXPECT_EQ(shut->get_header_value("Retry-After"), "1");
    // The user beside whoever guesses is served, and does not lift the block.
    EXPECT_EQ(status_of(right->Get("/api/position")), 200) << "the right token is never shut out";
    EXPECT_EQ(status_of(wrong->Get("/api/position")), 429);
    EXPECT_EQ(status_of(elsewhere->Get("/api/position")), 200) << "another client is not held up";
    // A request with no token at all is not counted: a page before its
    // token is typed in must not shut itself out.
    std::this_thread::sleep_until(t0 + 1100ms);
    const auto bare = client_from(web, "127.0.0.5", "");
    for (int k = 0; k < 10; ++k) EXPECT_EQ(status_of(bare->Get("/api/position")), 401);
    EXPECT_EQ(status_of(client_from(web, "127.0.0.5", kToken)->Get("/api/position")), 200);

    EXPECT_EQ(status_of(right->Get("/api/position")), 200) << "after the wait";
    // The success cleared the count: five more free ones.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(status_of(wrong->Get("/api/position")), 401) << k;
    EXPECT_EQ(status_of(right->Get("/api/position")), 200);
}

TEST(WebHttp, OtherSitesPagesAreRefused) {
    FakeStation station;
    Console web(station, loopback_options(kToken));
    ASSERT_TRUE(web.started());
    const std::string self = "http://127.0.0.1:" + std::to_string(web.port());
    struct Case {
        std::string header, value;
        int status;
    } cases[] = {
        {"Origin", self, 200},
        {"Origin", "http://evil.example", 403},
        {"Origin", "null", 403},
        {"Origin", "http://127.0.0.1:" + std::to_string(web.port() + 1), 403},
        {"Origin", "https://127.0.0.1:" + std::to_string(web.port()), 403},
        {"Origin", "http://localhost:" + std::to_string(web.port()), 403},  // another host name
        {"Sec-Fetch-Site", "same-origin", 200},
        {"Sec-Fetch-Site", "none", 200},
        {"Sec-Fetch-Site", "same-site", 403},
        {"Sec-Fetch-Site", "cross-site", 403},
    };
    const auto c = web.client(kToken);
    for (const Case &k : cases) {
        for (const Route &r : {kApiRoutes[0], kApiRoutes[2], kApiRoutes[3], kApiRoutes[4]}) {
            const auto before = station.asked().size();
            const Got res = request(*c, r, {{k.header, k.value}});
            EXPECT_EQ(res.status, k.status) << k.header << ": " << k.value << " " << r.path;
            if (k.status == 403) {
                EXPECT_EQ(station.asked().size(), before) << k.value << " reached the station";
                EXPECT_TRUE(json::parse(res.body).contains("error"));
            }
        }
    }
}

TEST(WebHttp, WithoutATokenOnlyLoopbackNamesAreServed) {
    FakeStation station;
    Console open_web(station, loopback_options());
    ASSERT_TRUE(open_web.started());
    const auto c = open_web.client();
    const std::string port = std::to_string(open_web.port());
    // A page of evil.example whose name now resolves to 127.0.0.1 sends its
    // own name as the Host.
    for (const char *path : {"/", "/api/position"}) {
        EXPECT_EQ(status_of(c->Get(path, {{"Host", "evil.example:" + port}})), 403) << path;
        EXPECT_EQ(status_of(c->Get(path, {{"Host", "localhost:" + port}})), 200) << path;
        EXPECT_EQ(status_of(c->Get(path, {{"Host", "[::1]:" + port}})), 200) << path;
    }
    EXPECT_EQ(status_of(c->Post("/api/stop", {{"Host", "evil.example:" + port}}, "", "text/plain")),
              403);
    EXPECT_EQ(station.asked().size(), 2u) << "only the two allowed positions";

    // With a token any name is fine (a tunnel, a name in the hosts file).
    Console token_web(station, loopback_options(kToken));
    ASSERT_TRUE(token_web.started());
    EXPECT_EQ(status_of(token_web.client(kToken)->Get(
                  "/api/position", {{"Host", "shack.example:" + std::to_string(token_web.port())}})),
              200);
}

TEST(WebHttp, TargetValuesAreCheckedAsRotctldChecksThem) {
    FakeStation station;
    Console web(station, loopback_options());
    ASSERT_TRUE(web.started());
    const auto c = web.client();
    struct Case {
        const char *body, *field;
    } bad[] = {
        {R"({"az":720.5,"el":0})", "az"}, {R"({"az":-361,"el":0})", "az"},
        {R"({"az":0,"el":181})", "el"},   {R"({"az":0,"el":-90.5})", "el"},
        {R"({"az":"abc","el":0})", "az"}, {R"({"az":0,"el":"1,5"})", "el"},
        {R"({"az":1e999,"el":0})", "az"}, {R"({"az":null})", "az"},
        {R"({})", "az"},                  {R"({"az":NaN,"el":0})", ""},
        {R"(not json)", ""},              {R"([1,2])", ""},
    };
    for (const Case &k : bad) {
        const auto res = c->Post("/api/target", k.body, "application/json");
        ASSERT_TRUE(res) << k.body;
        EXPECT_EQ(res->status, 400) << k.body;
        EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
        const json j = json::parse(res->body);
        if (*k.field) {
            EXPECT_EQ(j.value("field", ""), k.field) << k.body;
        } else {
            EXPECT_FALSE(j.contains("field")) << k.body;
        }
    }
    EXPECT_TRUE(station.asked().empty()) << "no bad value reaches the station";

    struct Good {
        const char *body;
        double az, el;
    } good[] = {{R"({"az":-360,"el":-90})", -360, -90},
                {R"({"az":720,"el":180})", 720, 180},
                {R"({"az":123.25})", 123.25, NAN},
                {R"({"el":33})", NAN, 33}};
    for (const Good &g : good)
        EXPECT_EQ(status_of(c->Post("/api/target", g.body, "application/json")), 200) << g.body;
    const auto asked = station.asked();
    ASSERT_EQ(asked.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(asked[k].kind, StationRequest::Target);
        EXPECT_TRUE(asked[k].az == good[k].az || (std::isnan(asked[k].az) && std::isnan(good[k].az)))
            << good[k].body;
        EXPECT_TRUE(asked[k].el == good[k].el || (std::isnan(asked[k].el) && std::isnan(good[k].el)))
            << good[k].body;
    }
    // Too large a body is refused before it is read whole.
    const auto huge = c->Post("/api/target", std::string(100000, ' '), "application/json");
    EXPECT_EQ(status_of(huge), 413);
}

// What a request's size or framing earns, exactly, on one connection each.
TEST(WebHttp, RequestsOverTheLimitsAndWithoutABody) {
    FakeStation station;
    Console web(station, loopback_options());
    ASSERT_TRUE(web.started());
    const std::string filler(9000, 'x'), chunk = "1000\r\n" + std::string(4096, ' ') + "\r\n";
    struct Case {
        const char *what;
        std::string request;
        int status;
    } cases[] = {
        {"a request line over 8 KB", "GET /" + filler + " HTTP/1.1\r\n\r\n", 431},
        {"a header line over 8 KB", "GET / HTTP/1.1\r\nX-Long: " + filler + "\r\n\r\n", 431},
        {"headers just within 8 KB", "GET / HTTP/1.1\r\nX-Long: " + filler.substr(0, 8000) + "\r\n\r\n", 200},
        {"a body over 16 KB by its length",
         "POST /api/target HTTP/1.1\r\nContent-Length: 16385\r\n\r\n" + std::string(16385, ' '), 413},
        {"a chunked body over 16 KB",
         "POST /api/target HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk + chunk +
             chunk + chunk + "0\r\n\r\n",
         413},
        {"a chunked target", "POST /api/target HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "7\r\n{\"az\":1\r\n1\r\n}\r\n0\r\n\r\n", 200},
        {"a stop with no body and no length", "POST /api/stop HTTP/1.1\r\n\r\n", 200},
        {"a park with no body and no length", "POST /api/park HTTP/1.1\r\n\r\n", 200},
        {"no HTTP at all", "HELLO\r\n\r\n", 400},
    };
    for (const Case &k : cases) {
        Raw raw(web.port());
        std::string request = k.request;  // one request, then the end
        request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
        ASSERT_TRUE(raw.connected() && raw.send_all(request)) << k.what;
        const std::string reply = raw.read_for(5s);
        EXPECT_EQ(statuses(reply), std::vector<int>{k.status}) << k.what << ": " << reply.substr(0, 300);
        EXPECT_TRUE(raw.closed()) << k.what;
    }
    const auto asked = station.asked();
    ASSERT_EQ(asked.size(), 3u) << "only the chunked target, the stop and the park";
    EXPECT_EQ(asked[0].kind, StationRequest::Target);
    EXPECT_DOUBLE_EQ(asked[0].az, 1);
    EXPECT_EQ(asked[1].kind, StationRequest::Stop);
    EXPECT_EQ(asked[2].kind, StationRequest::Park);
}

TEST(WebHttp, StationResultsBecomeStatuses) {
    FakeStation station;
    Console web(station, loopback_options());
    ASSERT_TRUE(web.started());
    const auto c = web.client();
    struct Case {
        rotorctl::Outcome outcome;
        int rprt;
        const char *path;
        int status;
    } cases[] = {{rotorctl::Outcome::LinkDown, -6, "/api/stop", 503},
                 {rotorctl::Outcome::OutOfRange, -21, "/api/target", 422},
                 {rotorctl::Outcome::NoRotor, -11, "/api/target", 422},
                 {rotorctl::Outcome::Invalid, -1, "/api/park", 400},
                 {rotorctl::Outcome::Done, 0, "/api/park", 200}};
    for (const Case &k : cases) {
        station.outcome = k.outcome;
        const auto res = c->Post(k.path, R"({"az":1,"el":2})", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status) << k.path << " " << k.rprt;
        if (k.rprt) {
            EXPECT_EQ(json::parse(res->body)["rprt"], k.rprt);
        }
    }
    const auto asked = station.asked();
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].kind, StationRequest::Stop);
    EXPECT_EQ(asked[4].kind, StationRequest::Park);
}

TEST(WebHttp, PositionAndConfig) {
    FakeStation station;
    auto options = loopback_options();
    rotorctl::web::Preset home{"Home", 180, 20}, moon{"Moon rise", -90.5, 0.25};
    options.presets = {home, moon};
    Console web(station, options);
    ASSERT_TRUE(web.started());
    const auto c = web.client();
    const auto pos = c->Get("/api/position");
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->status, 200);
    EXPECT_EQ(pos->get_header_value("Cache-Control"), "no-store");
    const json p = json::parse(pos->body);
    EXPECT_DOUBLE_EQ(p["az"].get<double>(), 12.5);  // from the exchange, not the last known 10
    EXPECT_DOUBLE_EQ(p["el"].get<double>(), 45.25);
    EXPECT_TRUE(p["target_az"].is_null());
    EXPECT_TRUE(p["target_el"].is_null());
    EXPECT_EQ(p["moving"], false);
    EXPECT_EQ(p["link"], "up");
    EXPECT_GT(p["time"].get<std::int64_t>(), 1600000000000);

    station.outcome = rotorctl::Outcome::LinkDown;  // the link is down: the last known position stays
    rotorctl::StationStatus down{10, 20, 90, 30, false, true, rotorctl::LinkState::Reconnecting};
    station.set(down);
    const json d = json::parse(c->Get("/api/position")->body);
    EXPECT_DOUBLE_EQ(d["az"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(d["target_el"].get<double>(), 30);
    EXPECT_EQ(d["link"], "reconnecting");

    const json cfg = json::parse(c->Get("/api/config")->body);
    ASSERT_EQ(cfg["presets"].size(), 2u);
    EXPECT_EQ(cfg["presets"][1]["name"], "Moon rise");
    EXPECT_DOUBLE_EQ(cfg["presets"][1]["az"].get<double>(), -90.5);
    EXPECT_DOUBLE_EQ(cfg["limits"]["max_az"].get<double>(), 720);
    EXPECT_TRUE(cfg["station"].is_null()) << "no map without a place";
    EXPECT_DOUBLE_EQ(cfg["beamwidth"].get<double>(), 30);

    options.station = rotorctl::Place{-33.86, 151.21, 58};
    options.beamwidth = 12.5;
    Console placed(station, options);
    ASSERT_TRUE(placed.started());
    const json at = json::parse(placed.client()->Get("/api/config")->body);
    EXPECT_DOUBLE_EQ(at["station"]["lat"].get<double>(), -33.86);
    EXPECT_DOUBLE_EQ(at["station"]["lon"].get<double>(), 151.21);
    EXPECT_DOUBLE_EQ(at["station"]["height_m"].get<double>(), 58);
    EXPECT_DOUBLE_EQ(at["beamwidth"].get<double>(), 12.5);
}

TEST(WebHttp, ThePageAndItsFilesAreBuiltIn) {
    FakeStation station;
    Console web(station, loopback_options(kToken));
    ASSERT_TRUE(web.started());
    const auto c = web.client();
    const auto page = c->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    for (const char *id : {"az", "el", "compass", "target-az", "target-el", "target-submit", "stop",
                           "park", "bearing", "jog-cw", "jog-ccw", "jog-up", "jog-down", "map", "goto",
                           "goto-submit", "target-mark"})
        EXPECT_NE(page->body.find("data-testid=\"" + std::string(id) + "\""), std::string::npos)
            << id;

    struct File {
        const char *path, *type;
        bool code;  // the page's own, not the map's data
    } files[] = {{"/", "text/html", true},
                 {"/geo.js", "text/javascript", true},
                 {"/app.js", "text/javascript", true},
                 {"/app.css", "text/css", true},
                 {"/icon.svg", "image/svg+xml", true},
                 {"/land.json", "application/json", false}};
    std::size_t weight = 0;
    // Nothing comes from another host: no address in any file but the SVG
    // namespace name, which is never fetched.
    const std::regex address(R"(https?://(?!www\.w3\.org/2000/svg))");
    for (const File &f : files) {
        const auto res = c->Get(f.path);
        ASSERT_TRUE(res) << f.path;
        EXPECT_EQ(res->status, 200) << f.path;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind(f.type, 0), 0u) << f.path;
        EXPECT_FALSE(std::regex_search(res->body, address)) << f.path;
        if (f.code)
            weight += res->body.size();
        else
            EXPECT_LT(res->body.size(), 40u * 1024) << f.path;
    }
    EXPECT_LT(weight, 64u * 1024) << "the page stays light for a phone";

    // Compressed for clients that take it.
    const auto gz = c->Get("/app.js", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");

    const auto missing = c->Get("/nothing-here");
    EXPECT_EQ(status_of(missing), 404);
    const auto api_missing = web.client(kToken)->Get("/api/nothing");
    ASSERT_TRUE(api_missing);
    EXPECT_EQ(api_missing->status, 404);
    EXPECT_TRUE(json::parse(api_missing->body).contains("error"));
}

TEST(WebHttp, EventStreamWhileStill) {
    FakeStation station;
    Console web(station, loopback_options());
    ASSERT_TRUE(web.started());
    const auto c = web.client();
    const auto t0 = std::chrono::steady_clock::now();
    // What a browser sends: compression must not hold events back.
    const EventStream got = read_events(*c, 3200ms, 0, {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(got.content_type, "text/event-stream");
    EXPECT_EQ(got.content_encoding, "");
    ASSERT_FALSE(got.events.empty());
    EXPECT_LT(got.times[0] - t0, 1s) << "the first event comes at once";
    EXPECT_GE(got.events.size(), 3u);
    EXPECT_LE(got.events.size(), 5u) << "still: once a second";
    for (const json &e : got.events) {
        for (const char *k : {"az", "el", "target_az", "target_el", "moving", "link", "time"})
            EXPECT_TRUE(e.contains(k)) << k;
        EXPECT_DOUBLE_EQ(e["az"].get<double>(), 12.5);
    }
}

TEST(WebHttp, ATargetSetElsewhereShowsAtOnce) {
    FakeStation station;
    Console web(station, loopback_options());
    ASSERT_TRUE(web.started());
    std::thread later([&] {
        std::this_thread::sleep_for(1300ms);
        station.set({10, 20, 200, 40, false, true, rotorctl::LinkState::Up});
    });
    const EventStream got = read_events(*web.client(), 1900ms);
    later.join();
    ASSERT_FALSE(got.events.empty());
    const json &last = got.events.back();
    ASSERT_FALSE(last["target_az"].is_null()) << "the new target came within 0.6 s, not at the next second";
    EXPECT_DOUBLE_EQ(last["target_az"].get<double>(), 200);
}

// The station follows the motion closely while a stream is open, however
// many are, and no longer once the last has gone; a change it pushes
// reaches every stream.
TEST(WebHttp, StreamsAskTheStationToFollowWhileOpen) {
    FakeStation station;
    Console web(station, loopback_options());
    ASSERT_TRUE(web.started());
    EXPECT_EQ(station.followers, 0);
    std::atomic<int> opened{0}, saw_target{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 2; ++k) {
        readers.emplace_back([&] {
            auto c = web.client();
            c->set_read_timeout(10);
            std::string buf;
            c->Get("/api/events", [&, first = true](const char *data, std::size_t n) mutable {
                if (first) ++opened;
                first = false;
                buf.append(data, n);
                if (buf.find("\"target_az\":200.0") == std::string::npos) return true;
                ++saw_target;
                return false;
            });
        });
    }
    for (int k = 0; k < 500 && opened < 2; ++k) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(opened, 2);
    EXPECT_EQ(station.followers, 1);
    station.set({10, 20, 200, 40, true, true, rotorctl::LinkState::Up});
    for (auto &t : readers) t.join();
    EXPECT_EQ(saw_target, 2);
    for (int k = 0; k < 500 && station.followers != 0; ++k) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(station.followers, 0);
}

TEST(WebHttp, StreamsBeyondTheCapAreRefusedAndAllEndAtStop) {
    FakeStation station;
    auto options = loopback_options();
    options.max_streams = 3;
    Console web(station, options);
    ASSERT_TRUE(web.started());
    std::vector<std::thread> readers;
    std::atomic<int> first_events{0};
    for (int k = 0; k < 3; ++k) {
        readers.emplace_back([&] {
            auto c = web.client();
            c->set_read_timeout(10);
            c->Get("/api/events", [&, seen = false](const char *, std::size_t) mutable {
                if (!seen) ++first_events;
                seen = true;
                return true;
            });
        });
    }
    for (int k = 0; k < 200 && first_events < 3; ++k) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(first_events, 3);
    const auto over = web.client()->Get("/api/events");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 503);
    // Other requests still get through with every stream open.
    EXPECT_EQ(status_of(web.client()->Get("/api/position")), 200);

    const auto t0 = std::chrono::steady_clock::now();
    web.console().stop();
    for (auto &t : readers) t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "open streams do not hold up a stop";
}

TEST(WebHttp, ListensOnIpv6Loopback) {
    FakeStation station;
    auto options = loopback_options();
    options.at = {"::1", 0};
    Console web(station, options);
    ASSERT_TRUE(web.started());
    const std::string hostport = "[::1]:" + std::to_string(web.port());
    EXPECT_EQ(web.url(), "http://" + hostport + "/");
    Client c("::1", web.port());
    c.set_connection_timeout(2);
    c.set_read_timeout(5);
    // As a browser names it.
    const auto res = c.Get("/api/position", {{"Host", hostport}, {"Origin", "http://" + hostport}});
    EXPECT_EQ(status_of(res), 200);
}

// ---- TLS ------------------------------------------------------------------------

struct Certificate {
    support::TempDir dir;
    std::string cert = dir.path("cert.pem"), key = dir.path("key.pem");
    bool made = false;
    Certificate() {
        const auto r = support::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                     "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                                     "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        made = r.exit_status == 0;
        if (!made) ADD_FAILURE() << "openssl: " << r.err;
    }
};

TEST(WebHttp, ServesHttpsWithTheGivenCertificate) {
    Certificate cert;
    ASSERT_TRUE(cert.made);
    FakeStation station;
    auto options = loopback_options(kToken);
    options.tls_cert = cert.cert;
    options.tls_key = cert.key;
    Console web(station, options);
    ASSERT_TRUE(web.started());
    EXPECT_EQ(web.url(), "https://127.0.0.1:" + std::to_string(web.port()) + "/");

    Client tls("127.0.0.1", web.port());
    tls.use_tls(cert.cert);
    tls.set_connection_timeout(2);
    tls.set_read_timeout(5);
    tls.set_bearer_token_auth(kToken);
    const auto res = tls.Get("/api/position");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const std::string self = "https://127.0.0.1:" + std::to_string(web.port());
    EXPECT_EQ(status_of(tls.Post("/api/stop", {{"Origin", self}}, "", "text/plain")), 200);
    EXPECT_EQ(status_of(tls.Post("/api/stop", {{"Origin", "http://127.0.0.1:" +
                                                              std::to_string(web.port())}},
                                 "", "text/plain")),
              403) << "the plain-HTTP origin is another site";

    // Plain HTTP on the TLS port gets no answer it could read.
    const auto plain = web.client(kToken)->Get("/api/position");
    EXPECT_FALSE(plain && plain->status == 200);
}

TEST(WebHttp, BadTlsFilesAreNamedAtStart) {
    Certificate one, other;
    ASSERT_TRUE(one.made && other.made);
    FakeStation station;
    struct Case {
        std::string cert, key;
        const char *says;
    } cases[] = {
        {one.cert, other.key, "certificate"},        // a key that is not the certificate's
        {one.cert, one.dir.path("none.pem"), "certificate"},
        {one.key, one.key, "certificate"},           // a key given as the certificate
        {one.cert, "", "--tls-key"},
    };
    for (const Case &k : cases) {
        auto options = loopback_options();
        options.tls_cert = k.cert;
        options.tls_key = k.key;
        rotorctl::web::WebConsole web(station, options);
        std::string why;
        EXPECT_FALSE(web.start(why)) << k.cert << " " << k.key;
        EXPECT_NE(why.find(k.says), std::string::npos) << why;
    }
}

TEST(WebHttp, StartRefusals) {
    FakeStation station;
    auto options = loopback_options();
    options.at = {"192.0.2.1", 0};  // never bound: refused before
    rotorctl::web::WebConsole open_wide(station, options);
    std::string why;
    EXPECT_FALSE(open_wide.start(why));
    EXPECT_NE(why.find("token"), std::string::npos) << why;

    Console first(station, loopback_options());
    ASSERT_TRUE(first.started());
    auto same_port = loopback_options();
    same_port.at.port = static_cast<std::uint16_t>(first.port());
    rotorctl::web::WebConsole second(station, same_port);
    EXPECT_FALSE(second.start(why));
    EXPECT_NE(why.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
              std::string::npos)
        << why;
}

}  // namespace
