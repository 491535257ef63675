#include "web_console.h"

#include "event_feed.h"
#include "log.h"
#include "page_assets.h"
#include "web_access.h"
#include "web_api.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#if ROTORCTL_WEB_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace rotorctl::web {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Every part of a request is bounded before it is kept: the request line
// and headers together, and the body however it is framed.
constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 16 * 1024;
// Bytes read ahead of the request being parsed (pipelined ones).
constexpr std::size_t kReadAhead = kHeaderLimit + kBodyLimit + 1024;
// Connections open at once beyond the event streams, and from one address.
constexpr std::size_t kMoreConnections = 64;
constexpr std::size_t kConnectionsPerClient = 64;
// The threads that wait on the station for requests; one more serves HTTP.
constexpr std::size_t kCallThreads = 4;
// A stream with no reading for this long gets a comment (the station is busy).
constexpr auto kPingAfter = std::chrono::seconds(3);

constexpr const char *kJson = "application/json";

// No script, style or connection but the page's own; never framed (the rose
// takes clicks).
const std::pair<const char *, const char *> kPageHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

bool starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

std::string header(const Request &req, http::field name) {
    const auto it = req.find(name);
    return it == req.end() ? std::string() : std::string(it->value());
}

std::string header(const Request &req, const char *name) {
    const auto it = req.find(name);
    return it == req.end() ? std::string() : std::string(it->value());
}

// The path without its query.
std::string_view path_of(const Request &req) {
    const std::string_view target(req.target().data(), req.target().size());
    return target.substr(0, target.find('?'));
}

// A reply for req: the page's headers, keep-alive as the client asked.
Response reply(const Request &req, int status, std::string body, const char *type) {
    Response res{static_cast<http::status>(status), req.version()};
    for (const auto &[name, value] : kPageHeaders) res.set(name, value);
    res.set(http::field::content_type, type);
    res.body() = std::move(body);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
}

Response json_reply(const Request &req, int status, std::string body) {
    Response res = reply(req, status, std::move(body), kJson);
    res.set(http::field::cache_control, "no-store");
    return res;
}

Response error_reply(const Request &req, int status, const std::string &message) {
    return json_reply(req, status, error_json({"", message}));
}

// What a request that cannot be parsed gets: no keep-alive, as its end is
// not known.
Response refusal(int status) {
    Request none;
    none.keep_alive(false);
    return reply(none, status, "request refused\n", "text/plain");
}

std::string gzipped(const unsigned char *data, std::size_t size) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&z, static_cast<uLong>(size)), '\0');
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : std::string();
}

bool takes_gzip(const Request &req) {
    return header(req, http::field::accept_encoding).find("gzip") != std::string::npos;
}

struct Peer {
    std::string address;  // as the socket tells it
    std::uint16_t port = 0;
    std::string key;      // failures and streams are counted under it
};

// How one request is answered: at once, after a call to the station (on a
// call thread, as it waits for the serve loop's turn), or as an event stream.
struct Answer {
    Response res;
    std::function<Response()> call;
    bool stream = false;
};

}  // namespace

// What the server holds of each open connection.
class Connection {
public:
    virtual ~Connection() = default;
    // Ends it now: closed, and off the server's lists.
    virtual void end() = 0;
    // An event stream: write the feed's latest reading if it is idle.
    virtual void offer() = 0;
    virtual void ping_if_quiet(std::chrono::steady_clock::time_point now) = 0;
};

struct WebConsole::Impl {
    Impl(StationPort &station_, WebOptions options_)
        : station(station_), options(std::move(options_)), feed(station_) {
        for (std::size_t k = 0; k < kPageAssetCount; ++k)
            assets_gz.push_back(gzipped(kPageAssets[k].data, kPageAssets[k].size));
    }

    // ---- routes -------------------------------------------------------------

    using Handler = Answer (Impl::*)(const Request &, const Peer &);
    struct Route {
        http::verb method;
        const char *path;
        Handler handler;
    };
    static const Route kRoutes[8];

    // A route that asks the station what; answer makes the reply of its result.
    Answer ask(const Peer &peer, StationRequest what,
               std::function<Response(const StationResult &)> answer) {
        Answer a;
        a.call = [this, what, who = who(peer), answer = std::move(answer)] {
            return answer(station.call(what, who));
        };
        return a;
    }

    Answer position(const Request &req, const Peer &peer) {
        Answer a;
        a.call = [this, req_head = head_of(req), who = who(peer)] {
            return json_reply(req_head, 200, status_json(read_status(station, who), now_ms()));
        };
        return a;
    }

    Answer config(const Request &req, const Peer &peer) {
        StationRequest what;
        what.kind = StationRequest::Limits;
        return ask(peer, what, [this, head = head_of(req)](const StationResult &r) {
            return json_reply(head, 200, config_json(options, r.limits));
        });
    }

    Answer target(const Request &req, const Peer &peer) {
        StationRequest what;
        what.kind = StationRequest::Target;
        if (const auto bad = parse_target(req.body(), what.az, what.el))
            return {json_reply(req, 400, error_json(*bad)), {}, false};
        return simple(what, req, peer);
    }

    Answer stop_rotors(const Request &req, const Peer &peer) {
        StationRequest what;
        what.kind = StationRequest::Stop;
        return simple(what, req, peer);
    }

    Answer park(const Request &req, const Peer &peer) {
        StationRequest what;
        what.kind = StationRequest::Park;
        return simple(what, req, peer);
    }

    // The tracker's, when serve has one.
    Answer passes(const Request &req, const Peer &) {
        if (!options.passes_json) return {error_reply(req, 404, "no built-in tracker (serve --track)"), {}, false};
        Answer a;
        a.call = [this, head = head_of(req)] { return json_reply(head, 200, options.passes_json()); };
        return a;
    }

    Answer resume_tracking(const Request &req, const Peer &) {
        if (!options.resume_tracking) return {error_reply(req, 404, "no built-in tracker (serve --track)"), {}, false};
        options.resume_tracking();
        const Reply rep = reply_for(Outcome::Done);
        return {json_reply(req, rep.status, rep.body), {}, false};
    }

    Answer events(const Request &, const Peer &) {
        Answer a;
        a.stream = true;
        return a;
    }

    Answer simple(const StationRequest &what, const Request &req, const Peer &peer) {
        return ask(peer, what, [head = head_of(req)](const StationResult &r) {
            const Reply rep = reply_for(r.outcome);
            return json_reply(head, rep.status, rep.body);
        });
    }

    // What a reply needs of its request, without the body.
    static Request head_of(const Request &req) {
        Request head{req.method(), req.target(), req.version()};
        head.keep_alive(req.keep_alive());
        return head;
    }

    // A browser sends its requests on whichever connection it has free, so
    // its pass goes on from one connection to the next.
    static Origin who(const Peer &peer) {
        return Origin{"http", sysio::endpoint_text({peer.address, peer.port}), peer.address};
    }

    Answer route(const Request &req, const Peer &peer) {
        if (auto refused = gate(req, peer)) return {std::move(*refused), {}, false};
        const std::string_view path = path_of(req);
        const bool head = req.method() == http::verb::head;
        for (const Route &r : kRoutes)
            if (path == r.path && (req.method() == r.method || (head && r.method == http::verb::get)))
                return (this->*r.handler)(req, peer);
        if (req.method() == http::verb::get || head) {
            for (std::size_t k = 0; k < kPageAssetCount; ++k) {
                const PageAsset &a = kPageAssets[k];
                if (path != a.path) continue;
                const bool gz = takes_gzip(req) && !assets_gz[k].empty();
                Response res = gz ? reply(req, 200, assets_gz[k], a.type)
                                  : reply(req, 200,
                                          std::string(reinterpret_cast<const char *>(a.data), a.size),
                                          a.type);
                res.set(http::field::cache_control, "no-cache");
                res.set(http::field::vary, "Accept-Encoding");
                if (gz) res.set(http::field::content_encoding, "gzip");
                return {std::move(res), {}, false};
            }
        }
        if (starts_with(path, "/api/")) return {error_reply(req, 404, "no such page"), {}, false};
        return {reply(req, 404, "no such page\n", "text/plain"), {}, false};
    }

    // ---- access -------------------------------------------------------------

    // Runs before routing: the refusal, or nothing when the request may pass.
    std::optional<Response> gate(const Request &req, const Peer &peer) {
        // Without a token the Host must be this machine's: a page of another
        // site whose name it makes resolve to 127.0.0.1 sends its own name.
        if (options.token.empty() && req.find(http::field::host) != req.end() &&
            !loopback_host_header(header(req, http::field::host)))
            return error_reply(req, 403, "this console answers to a loopback address or localhost only");
        if (!starts_with(path_of(req), "/api/")) return std::nullopt;
        if (req.find(http::field::origin) != req.end() &&
            !same_origin(header(req, http::field::origin), header(req, http::field::host), tls()))
            return error_reply(req, 403, "requests from another site's page are refused");
        // Browsers say so even where they send no Origin (a plain GET).
        const std::string site = header(req, "Sec-Fetch-Site");
        if (!site.empty() && site != "same-origin" && site != "none")
            return error_reply(req, 403, "requests from another site's page are refused");
        if (options.token.empty()) return std::nullopt;
        return check_token(req, peer);
    }

    // The right token is served whatever the count of wrong ones, so whoever
    // guesses from the user's address (or from many) cannot shut the user
    // out; at 128 bits or more a guess at any rate does not find it.
    std::optional<Response> check_token(const Request &req, const Peer &peer) {
        const auto token = bearer_token(header(req, http::field::authorization));
        if (token && tokens_equal(*token, options.token)) {
            failed.succeeded(peer.key, FailedTokens::Clock::now());
            return std::nullopt;
        }
        if (!token) {
            Response res = error_reply(req, 401, "a token is needed: Authorization: Bearer TOKEN");
            res.set(http::field::www_authenticate, "Bearer realm=\"rotorctl\"");
            return res;
        }
        const auto now = FailedTokens::Clock::now();
        if (const auto wait = failed.blocked_for(peer.key, now); wait.count() > 0) {
            const auto secs = std::chrono::ceil<std::chrono::seconds>(wait).count();
            Response res = error_reply(
                req, 429, "too many wrong tokens; try again in " + std::to_string(secs) + " s");
            res.set(http::field::retry_after, std::to_string(secs));
            return res;
        }
        const auto block = failed.failed(peer.key, now);
        if (block.count() > 0) {
            log_line("web console: wrong token from %s, refused for %lld s", peer.key.c_str(),
                     static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(block).count()));
        }
        Response res = error_reply(req, 401, "wrong token");
        res.set(http::field::www_authenticate, "Bearer realm=\"rotorctl\"");
        return res;
    }

    bool tls() const { return !options.tls_cert.empty(); }

    // ---- connections (all on the serving thread) ----------------------------

    void accept();
    void adopt(tcp::socket socket, Peer peer);
    void shutdown();
    void offer_all() {
        for (auto &[raw, weak] : streams)
            if (auto s = weak.lock()) s->offer();
    }
    void tick();

    // A connection's place: counted under its client, closed at stop.
    void opened(Connection *c, const std::shared_ptr<Connection> &shared, const std::string &key) {
        open[c] = shared;
        ++per_client[key];
    }
    void closed(Connection *c, const std::string &key) {
        open.erase(c);
        streams.erase(c);
        if (--per_client[key] == 0) per_client.erase(key);
    }
    // A stream joins, or the refusal it gets.
    std::optional<std::pair<int, std::string>> join_stream(Connection *c,
                                                           const std::shared_ptr<Connection> &shared,
                                                           const std::string &key,
                                                           std::uint64_t &seen) {
        if (streams_of[key] >= options.streams_per_client)
            return std::make_pair(429, std::string("too many event streams from one address"));
        if (!feed.join(options.max_streams, seen))
            return std::make_pair(503, std::string("too many event streams open"));
        ++streams_of[key];
        streams[c] = shared;
        return std::nullopt;
    }
    void leave_stream(Connection *c, const std::string &key) {
        if (!streams.erase(c)) return;
        feed.leave();
        if (--streams_of[key] == 0) streams_of.erase(key);
    }

    StationPort &station;
    const WebOptions options;
    EventFeed feed;
    FailedTokens failed;
    std::vector<std::string> assets_gz;
    std::uint16_t bound_port = 0;
    bool listen_failed = false;
    bool stopping = false;

    net::io_context io;
    // Held here while open: an idle event stream has no operation pending
    // that would keep it. After io, so none outlives it.
    std::map<Connection *, std::shared_ptr<Connection>> open;
    std::map<Connection *, std::weak_ptr<Connection>> streams;
    std::map<std::string, std::size_t> per_client, streams_of;
#if ROTORCTL_WEB_TLS
    std::optional<net::ssl::context> tls_context;
#endif
    tcp::acceptor acceptor{io};
    net::steady_timer retry{io}, ticker{io};
    std::optional<net::thread_pool> calls;
    std::thread thread;
};

const WebConsole::Impl::Route WebConsole::Impl::kRoutes[8] = {
    {http::verb::get, "/api/position", &Impl::position},
    {http::verb::get, "/api/config", &Impl::config},
    {http::verb::get, "/api/events", &Impl::events},
    {http::verb::post, "/api/target", &Impl::target},
    {http::verb::post, "/api/stop", &Impl::stop_rotors},
    {http::verb::post, "/api/park", &Impl::park},
    {http::verb::get, "/api/passes", &Impl::passes},
    {http::verb::post, "/api/track", &Impl::resume_tracking},
};

namespace {

using Clock = std::chrono::steady_clock;

// One connection, plain or TLS: requests read one at a time within their
// limits and deadline, each answered in turn (pipelined ones too), until the
// client ends, a request cannot be parsed, or it becomes an event stream.
template <class Stream>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(WebConsole::Impl &server, Stream stream, Peer peer)
        : server_(server), stream_(std::move(stream)), peer_(std::move(peer)),
          buffer_(kReadAhead) {}

    void start() {
        server_.opened(this, this->shared_from_this(), peer_.key);
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read_request();
        } else {
#if ROTORCTL_WEB_TLS
            lowest().expires_after(server_.options.timeout);
            stream_.async_handshake(net::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec) return self->finish();
                                        self->read_request();
                                    });
#endif
        }
    }

    void end() override { finish(); }

    void offer() override {
        if (!streaming_ || writing_ || done_) return;
        std::string json;
        if (!server_.feed.take(seen_, json)) return;
        write_chunk("data: " + json + "\n\n");
    }

    void ping_if_quiet(Clock::time_point now) override {
        if (!streaming_ || writing_ || done_ || now - last_write_ < kPingAfter) return;
        write_chunk(": waiting\n\n");
    }

private:
    void close() {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    auto &lowest() { return beast::get_lowest_layer(stream_); }

    void read_request() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        lowest().expires_after(server_.options.timeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_read(ec);
                         });
    }

    void on_read(beast::error_code ec) {
        if (done_) return;  // ended meanwhile (the console stopping)
        if (ec) {
            // A client that ends between requests, or is too slow, or the
            // server stopping: nothing to answer.
            if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
                ec == net::error::operation_aborted || server_.stopping || !parser_->got_some())
                return finish();
            head_only_ = false;
            int status = 400;
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow) status = 431;
            if (ec == http::error::body_limit) status = 413;
            refused_ = true;
            return write(refusal(status));
        }
        Request req = parser_->release();
        head_only_ = req.method() == http::verb::head;
        Answer a = server_.route(req, peer_);
        if (a.stream) return begin_stream(req);
        if (!a.call) return write(std::move(a.res));
        // The station's answer comes back on the serving thread; the guard
        // keeps that thread running until it has.
        net::post(*server_.calls, [self = this->shared_from_this(), call = std::move(a.call),
                                   guard = net::make_work_guard(server_.io)]() mutable {
            Response res;
            try {
                res = call();
            } catch (const std::exception &) {
                Request none;
                res = error_reply(none, 500, "internal error");
            }
            const auto io = guard.get_executor();
            net::post(io, [self = std::move(self), res = std::move(res),
                           guard = std::move(guard)]() mutable { self->write(std::move(res)); });
        });
    }

    void write(Response res) {
        if (done_) return;
        auto owned = std::make_shared<Response>(std::move(res));
        if (head_only_) {
            // The length of what a GET would get, no body.
            const auto size = owned->body().size();
            owned->body().clear();
            owned->content_length(size);
            owned->set(http::field::content_length, std::to_string(size));
        }
        lowest().expires_after(server_.options.timeout);
        http::async_write(stream_, *owned,
                          [self = this->shared_from_this(), owned](beast::error_code ec, std::size_t) {
                              if (!ec && self->refused_) return self->drain();
                              if (ec || !owned->keep_alive()) return self->finish();
                              self->read_request();
                          });
    }

    // After a refusal the rest of what the client sends is read and thrown
    // away for a while, so closing with it unread does not reset the
    // connection before the client has read why.
    void drain() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            lowest().expires_after(std::chrono::seconds(1));
            buffer_.clear();
            drain_more();
        } else {
            finish();
        }
    }

    void drain_more() {
        lowest().async_read_some(buffer_.prepare(4096),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) return self->finish();
                                     self->drain_more();
                                 });
    }

    void begin_stream(const Request &req) {
        if (const auto refused = server_.join_stream(this, this->shared_from_this(), peer_.key, seen_))
            return write(error_reply(req, refused->first, refused->second));
        streaming_ = true;
        // Events are small: a small send buffer fills soon when the page
        // reads nothing, so the write deadline finds it.
        beast::error_code ignored;
        lowest().socket().set_option(net::socket_base::send_buffer_size(8192), ignored);
        http::response<http::empty_body> res{http::status::ok, req.version()};
        for (const auto &[name, value] : kPageHeaders) res.set(name, value);
        res.set(http::field::content_type, "text/event-stream");
        res.set(http::field::cache_control, "no-store");
        res.set("X-Accel-Buffering", "no");
        res.keep_alive(false);
        res.chunked(true);
        std::ostringstream text;
        text << res.base();
        write_raw(text.str());
    }

    // One event as an HTTP chunk.
    void write_chunk(const std::string &event) {
        std::ostringstream size;
        size << std::hex << event.size();
        write_raw(size.str() + "\r\n" + event + "\r\n");
    }

    // A write the client must take within the deadline, or it is closed:
    // a page that reads nothing does not keep its stream.
    void write_raw(std::string bytes) {
        writing_ = true;
        auto owned = std::make_shared<std::string>(std::move(bytes));
        lowest().expires_after(server_.options.timeout);
        net::async_write(stream_, net::buffer(*owned),
                         [self = this->shared_from_this(), owned](beast::error_code ec, std::size_t) {
                             self->writing_ = false;
                             if (ec) return self->finish();
                             self->lowest().expires_never();
                             self->last_write_ = Clock::now();
                             self->offer();
                         });
    }

    void finish() {
        if (done_) return;
        done_ = true;
        const auto keep = this->shared_from_this();  // the server lets go of it here
        if (streaming_) server_.leave_stream(this, peer_.key);
        server_.closed(this, peer_.key);
        close();
    }

    WebConsole::Impl &server_;
    Stream stream_;
    const Peer peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool streaming_ = false, writing_ = false, done_ = false, head_only_ = false, refused_ = false;
    std::uint64_t seen_ = 0;
    Clock::time_point last_write_ = Clock::now();
};

}  // namespace

void WebConsole::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || stopping) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](beast::error_code wait) {
                if (!wait && !stopping) accept();
            });
            return;
        }
        beast::error_code ignored;
        const auto remote = socket.remote_endpoint(ignored);
        Peer peer{remote.address().to_string(), remote.port(), {}};
        peer.key = client_key(peer.address);
        socket.set_option(tcp::no_delay(true), ignored);
        adopt(std::move(socket), std::move(peer));
        accept();
    });
}

void WebConsole::Impl::adopt(tcp::socket socket, Peer peer) {
    // Beyond the caps a connection is closed unanswered.
    if (open.size() >= options.max_streams + kMoreConnections ||
        per_client[peer.key] >= kConnectionsPerClient) {
        if (per_client[peer.key] == 0) per_client.erase(peer.key);
        return;
    }
#if ROTORCTL_WEB_TLS
    if (tls_context) {
        std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
            *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls_context),
            std::move(peer))
            ->start();
        return;
    }
#endif
    std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)),
                                                 std::move(peer))
        ->start();
}

// Once a second: the streams that have been quiet get a comment.
void WebConsole::Impl::tick() {
    ticker.expires_after(std::chrono::seconds(1));
    ticker.async_wait([this](beast::error_code ec) {
        if (ec || stopping) return;
        const auto now = Clock::now();
        for (auto &[raw, weak] : streams)
            if (auto s = weak.lock()) s->ping_if_quiet(now);
        tick();
    });
}

void WebConsole::Impl::shutdown() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    ticker.cancel();
    // Each takes itself off the list as it ends; an idle event stream has
    // nothing pending that would end it later.
    std::vector<std::shared_ptr<Connection>> all;
    for (auto &[raw, c] : open) all.push_back(c);
    for (auto &c : all) c->end();
}

WebConsole::WebConsole(StationPort &station, WebOptions options)
    : impl_(std::make_unique<Impl>(station, std::move(options))) {}

WebConsole::~WebConsole() { stop(); }

namespace {

#ifdef _WIN32
// SO_EXCLUSIVEADDRUSE, as an Asio socket option.
struct ExclusiveAddress {
    int value = 1;
    template <class Protocol> int level(const Protocol &) const { return SOL_SOCKET; }
    template <class Protocol> int name(const Protocol &) const { return SO_EXCLUSIVEADDRUSE; }
    template <class Protocol> const void *data(const Protocol &) const { return &value; }
    template <class Protocol> std::size_t size(const Protocol &) const { return sizeof value; }
};
#endif

// The address to bind: a literal, or the first the name resolves to.
std::optional<tcp::endpoint> endpoint_of(net::io_context &io, const sysio::Endpoint &at,
                                         beast::error_code &ec) {
    const auto address = net::ip::make_address(at.host, ec);
    if (!ec) return tcp::endpoint(address, at.port);
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(at.host, std::to_string(at.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) return std::nullopt;
    return found.begin()->endpoint();
}

}  // namespace

bool WebConsole::start(std::string &why) {
    Impl &m = *impl_;
    if (!check_options(m.options, why)) return false;
#if ROTORCTL_WEB_TLS
    if (m.tls()) {
        beast::error_code ec;
        m.tls_context.emplace(net::ssl::context::tls_server);
        auto &c = *m.tls_context;
        c.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                      net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                      net::ssl::context::no_tlsv1_1);
        c.use_certificate_chain_file(m.options.tls_cert, ec);
        if (!ec) c.use_private_key_file(m.options.tls_key, net::ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(c.native_handle()) != 1) {
            m.tls_context.reset();
            why = "cannot use the certificate " + m.options.tls_cert + " with the key " +
                  m.options.tls_key;
            return false;
        }
    }
#endif
    beast::error_code ec;
    const auto at = endpoint_of(m.io, m.options.at, ec);
    if (at) {
        m.acceptor.open(at->protocol(), ec);
        if (!ec && at->protocol() == tcp::v6()) m.acceptor.set_option(net::ip::v6_only(true), ec);
#ifdef _WIN32
        // There SO_REUSEADDR would let another program bind the port too
        // and take connections: the port is held exclusively instead.
        if (!ec) m.acceptor.set_option(ExclusiveAddress{}, ec);
#else
        // SO_REUSEADDR only: never SO_REUSEPORT, which would let another
        // program of the same user bind the port too and take connections.
        if (!ec) m.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
        if (!ec) m.acceptor.bind(*at, ec);
        // A room of pages that all reconnect at once.
        if (!ec) m.acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (!at || ec) {
        m.listen_failed = true;
        why = "cannot listen on " + sysio::endpoint_text(m.options.at) +
              (ec ? ": " + ec.message() : std::string());
        beast::error_code ignored;
        m.acceptor.close(ignored);
        return false;
    }
    m.bound_port = m.acceptor.local_endpoint(ec).port();
    m.feed.on_fresh = [&m] { net::post(m.io, [&m] { m.offer_all(); }); };
    m.feed.start();
    m.calls.emplace(kCallThreads);
    m.accept();
    m.tick();
    m.thread = std::thread([&m] { m.io.run(); });
    return true;
}

void WebConsole::serve_connected(sysio::Socket fd, const std::string &peer) {
    Impl &m = *impl_;
    net::post(m.io, [&m, fd, peer] {
        tcp::socket socket(m.io);
        beast::error_code ec;
        socket.assign(tcp::v4(), static_cast<tcp::socket::native_handle_type>(fd), ec);
        if (ec || m.stopping) {
            sysio::close_socket(fd);
            return;
        }
        m.adopt(std::move(socket), Peer{peer, 0, client_key(peer)});
    });
}

void WebConsole::stop() {
    Impl &m = *impl_;
    if (!m.thread.joinable()) return;
    m.feed.stop();
    net::post(m.io, [&m] { m.shutdown(); });
    m.thread.join();
    m.calls->join();
}

bool WebConsole::listen_failed() const { return impl_->listen_failed; }

std::uint16_t WebConsole::port() const { return impl_->bound_port; }

std::string WebConsole::url() const {
    return std::string(impl_->tls() ? "https://" : "http://") +
           sysio::endpoint_text({impl_->options.at.host, impl_->bound_port}) + "/";
}

}  // namespace rotorctl::web
