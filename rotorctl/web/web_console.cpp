#include "web_console.h"

#include "event_feed.h"
#include "growing_pool.h"
#include "log.h"
#include "page_assets.h"
#include "web_access.h"
#include "web_api.h"

#include <httplib.h>

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

namespace rotorctl::web {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// httplib listens with a backlog of 5, too few for a room of pages that all
// reconnect at once; listen() again on the bound socket widens it.
template <class Base>
class Listening final : public Base {
public:
    using Base::Base;
    void widen_backlog() { ::listen(this->svr_sock_.load(), SOMAXCONN); }
};

// SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, which would let
// another program of the same user bind the port too and take connections.
void socket_options(socket_t fd) {
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Each event is one small write that should leave at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

constexpr const char *kJson = "application/json";

// No script, style or connection but the page's own; never framed (the rose
// takes clicks).
const httplib::Headers kPageHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

void send_json(Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, kJson);
}

void send_error(Response &res, int status, const std::string &message) {
    send_json(res, status, error_json({"", message}));
}

std::string regex_escaped(const std::string &path) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(path, special, R"(\$&)");
}

std::string client_of(const Request &req) {
    return rotorcommon::endpoint_text(
        {req.remote_addr, static_cast<std::uint16_t>(req.remote_port < 0 ? 0 : req.remote_port)});
}

bool starts_with(const std::string &text, const char *head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

}  // namespace

struct WebConsole::Impl {
    Impl(StationPort &station_, WebOptions options_)
        : station(station_), options(std::move(options_)), feed(station_) {}

    // ---- routes -------------------------------------------------------------

    using Handler = void (Impl::*)(const Request &, Response &);
    struct Route {
        bool post;
        const char *path;
        Handler handler;
    };
    static const Route kRoutes[6];

    void position(const Request &req, Response &res) {
        send_json(res, 200, status_json(read_status(station, who(req)), now_ms()));
    }

    void config(const Request &req, Response &res) {
        StationRequest ask;
        ask.kind = StationRequest::Limits;
        send_json(res, 200, config_json(options, station.call(ask, who(req)).limits));
    }

    void target(const Request &req, Response &res) {
        StationRequest ask;
        ask.kind = StationRequest::Target;
        if (const auto bad = parse_target(req.body, ask.az, ask.el)) {
            send_json(res, 400, error_json(*bad));
            return;
        }
        reply(res, station.call(ask, who(req)).rprt);
    }

    void stop_rotors(const Request &req, Response &res) { simple(StationRequest::Stop, req, res); }
    void park(const Request &req, Response &res) { simple(StationRequest::Park, req, res); }

    void events(const Request &, Response &res) {
        std::uint64_t seen = 0;
        if (!feed.join(options.max_streams, seen)) {
            send_error(res, 503, "too many event streams open");
            return;
        }
        // The release runs once, whichever way the stream ends.
        auto joined = std::make_shared<std::atomic<bool>>(true);
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](std::size_t, httplib::DataSink &sink) mutable {
                std::string json;
                switch (feed.next(seen, json, std::chrono::seconds(3))) {
                case EventFeed::Next::Stopped:
                    return false;
                case EventFeed::Next::Timeout: {
                    // The station is busy; a comment keeps the stream alive.
                    static const std::string ping = ": waiting\n\n";
                    return sink.write(ping.data(), ping.size());
                }
                case EventFeed::Next::Fresh:
                    break;
                }
                const std::string event = "data: " + json + "\n\n";
                return sink.write(event.data(), event.size());
            },
            [this, joined](bool) {
                if (joined->exchange(false)) feed.leave();
            });
    }

    void simple(StationRequest::Kind kind, const Request &req, Response &res) {
        StationRequest ask;
        ask.kind = kind;
        reply(res, station.call(ask, who(req)).rprt);
    }

    static void reply(Response &res, int rprt) {
        const Reply r = reply_for(rprt);
        send_json(res, r.status, r.body);
    }

    static Origin who(const Request &req) { return Origin{"http", client_of(req)}; }

    // ---- access -------------------------------------------------------------

    // Runs before routing; Handled means refused with res filled.
    HandlerResponse gate(const Request &req, Response &res) {
        // Without a token the Host must be this machine's: a page of another
        // site whose name it makes resolve to 127.0.0.1 sends its own name.
        if (options.token.empty() && req.has_header("Host") &&
            !loopback_host_header(req.get_header_value("Host"))) {
            send_error(res, 403, "this console answers to a loopback address or localhost only");
            return HandlerResponse::Handled;
        }
        if (!starts_with(req.path, "/api/")) return HandlerResponse::Unhandled;
        if (req.has_header("Origin") &&
            !same_origin(req.get_header_value("Origin"), req.get_header_value("Host"), tls())) {
            send_error(res, 403, "requests from another site's page are refused");
            return HandlerResponse::Handled;
        }
        // Browsers say so even where they send no Origin (a plain GET).
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        if (!site.empty() && site != "same-origin" && site != "none") {
            send_error(res, 403, "requests from another site's page are refused");
            return HandlerResponse::Handled;
        }
        if (options.token.empty()) return HandlerResponse::Unhandled;
        return check_token(req, res);
    }

    HandlerResponse check_token(const Request &req, Response &res) {
        const std::string key = client_key(req.remote_addr);
        const auto now = FailedTokens::Clock::now();
        if (const auto wait = failed.blocked_for(key, now); wait.count() > 0) {
            const auto secs = std::chrono::ceil<std::chrono::seconds>(wait).count();
            res.set_header("Retry-After", std::to_string(secs));
            send_error(res, 429, "too many wrong tokens; try again in " + std::to_string(secs) + " s");
            return HandlerResponse::Handled;
        }
        const auto token = bearer_token(req.get_header_value("Authorization"));
        if (token && tokens_equal(*token, options.token)) {
            failed.succeeded(key);
            return HandlerResponse::Unhandled;
        }
        res.set_header("WWW-Authenticate", "Bearer realm=\"rotorctl\"");
        if (!token) {
            send_error(res, 401, "a token is needed: Authorization: Bearer TOKEN");
            return HandlerResponse::Handled;
        }
        const auto block = failed.failed(key, now);
        if (block.count() > 0) {
            log_line("web console: wrong token from %s, refused for %lld s", key.c_str(),
                     static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(block).count()));
        }
        send_error(res, 401, "wrong token");
        return HandlerResponse::Handled;
    }

    bool tls() const { return !options.tls_cert.empty(); }

    // ---- set-up -------------------------------------------------------------

    template <class Server>
    bool listen_on(Server &server, std::string &why) {
        errno = 0;
        const auto &at = options.at;
        if (at.port == 0) {
            const int got = server.bind_to_any_port(at.host);
            bound_port = got > 0 ? static_cast<std::uint16_t>(got) : 0;
        } else if (server.bind_to_port(at.host, at.port)) {
            bound_port = at.port;
        }
        if (bound_port == 0) {
            listen_failed = true;
            why = "cannot listen on " + rotorcommon::endpoint_text(at) +
                  (errno ? ": " + std::string(std::strerror(errno)) : std::string());
            return false;
        }
        server.widen_backlog();
        return true;
    }

    void routes(httplib::Server &server) {
        const std::size_t max_threads = options.max_streams + 64;
        server.new_task_queue = [max_threads] { return new GrowingPool(max_threads); };
        server.set_socket_options(socket_options);
        server.set_keep_alive_timeout(2);
        server.set_read_timeout(5, 0);
        server.set_write_timeout(5, 0);
        server.set_payload_max_length(16 * 1024);
        server.set_default_headers(kPageHeaders);
        server.set_pre_routing_handler(
            [this](const Request &req, Response &res) { return gate(req, res); });
        for (const Route &r : kRoutes) {
            auto handler = [this, h = r.handler](const Request &req, Response &res) {
                (this->*h)(req, res);
            };
            if (r.post)
                server.Post(regex_escaped(r.path), handler);
            else
                server.Get(regex_escaped(r.path), handler);
        }
        for (std::size_t k = 0; k < kPageAssetCount; ++k) {
            const PageAsset &a = kPageAssets[k];
            server.Get(regex_escaped(a.path), [&a](const Request &, Response &res) {
                res.set_header("Cache-Control", "no-cache");
                res.set_content(reinterpret_cast<const char *>(a.data), a.size, a.type);
            });
        }
        // Statuses set by httplib itself (404, 413, ...) get a body too.
        server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request &req,
                                                                          Response &res) {
            if (!res.body.empty()) return HandlerResponse::Unhandled;
            const std::string text = res.status == 404 ? "no such page" : "request refused";
            if (starts_with(req.path, "/api/"))
                res.set_content(error_json({"", text}), kJson);
            else
                res.set_content(text + "\n", "text/plain");
            return HandlerResponse::Handled;
        }));
        server.set_exception_handler([](const Request &, Response &res, std::exception_ptr) {
            send_error(res, 500, "internal error");
        });
    }

    StationPort &station;
    const WebOptions options;
    EventFeed feed;
    FailedTokens failed;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::uint16_t bound_port = 0;
    bool listen_failed = false;
};

const WebConsole::Impl::Route WebConsole::Impl::kRoutes[6] = {
    {false, "/api/position", &Impl::position}, {false, "/api/config", &Impl::config},
    {false, "/api/events", &Impl::events},     {true, "/api/target", &Impl::target},
    {true, "/api/stop", &Impl::stop_rotors},   {true, "/api/park", &Impl::park},
};

WebConsole::WebConsole(StationPort &station, WebOptions options)
    : impl_(std::make_unique<Impl>(station, std::move(options))) {}

WebConsole::~WebConsole() { stop(); }

bool WebConsole::start(std::string &why) {
    Impl &m = *impl_;
    if (!check_options(m.options, why)) return false;
    if (m.tls()) {
        auto tls = std::make_unique<Listening<httplib::SSLServer>>(m.options.tls_cert.c_str(),
                                                                    m.options.tls_key.c_str());
        if (!tls->is_valid()) {
            why = "cannot use the certificate " + m.options.tls_cert + " with the key " +
                  m.options.tls_key;
            return false;
        }
        m.routes(*tls);
        if (!m.listen_on(*tls, why)) return false;
        m.http = std::move(tls);
    } else {
        auto plain = std::make_unique<Listening<httplib::Server>>();
        m.routes(*plain);
        if (!m.listen_on(*plain, why)) return false;
        m.http = std::move(plain);
    }
    m.feed.start();
    m.thread = std::thread([&m] { m.http->listen_after_bind(); });
    // httplib's stop() does nothing before its loop runs: wait for it, so a
    // stop right after the start is not lost.
    for (int k = 0; k < 2000 && !m.http->is_running(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebConsole::stop() {
    Impl &m = *impl_;
    if (!m.http) return;
    m.feed.stop();
    m.http->stop();
    if (m.thread.joinable()) m.thread.join();
    m.http.reset();
}

bool WebConsole::listen_failed() const { return impl_->listen_failed; }

std::uint16_t WebConsole::port() const { return impl_->bound_port; }

std::string WebConsole::url() const {
    return std::string(impl_->tls() ? "https://" : "http://") +
           rotorcommon::endpoint_text({impl_->options.at.host, impl_->bound_port}) + "/";
}

}  // namespace rotorctl::web
