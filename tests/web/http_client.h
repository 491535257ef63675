// A small blocking HTTP/1.1 client for the web console's tests: one
// connection per request, plain or TLS (OpenSSL, the server's certificate
// checked against a given one), from a chosen loopback address if asked,
// with time-outs so a hang fails a test instead of stopping it. Bodies come
// whole or, for event streams, piece by piece to a callback; the events of
// a stream are read out of those pieces here too.
#ifndef TESTS_WEB_HTTP_CLIENT_H
#define TESTS_WEB_HTTP_CLIENT_H

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace webtest {

struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const;
};
using Headers = std::multimap<std::string, std::string, NoCase>;

struct Response {
    int status = -1;
    Headers headers;
    std::string body;
    std::string get_header_value(const std::string &name) const;
};

// Nothing when the connection failed or the reply could not be read.
using Result = std::optional<Response>;

class Client {
public:
    Client(std::string host, int port) : host_(std::move(host)), port_(port) {}

    void set_connection_timeout(int seconds) { connect_timeout_ = std::chrono::seconds(seconds); }
    void set_read_timeout(int seconds) { read_timeout_ = std::chrono::seconds(seconds); }
    void set_bearer_token_auth(const std::string &token) { token_ = token; }
    // The local address to connect from (127.0.0.x stands for another host).
    void set_bind_address(const std::string &address) { bind_ = address; }
    // TLS, the server's certificate checked against the one in ca_file.
    void use_tls(const std::string &ca_file) { ca_file_ = ca_file; }

    Result Get(const std::string &path, const Headers &headers = {});
    // The body piece by piece; on_data returning false ends the request
    // there (the reply so far is returned).
    Result Get(const std::string &path, const Headers &headers,
               const std::function<bool(const Response &)> &on_response,
               const std::function<bool(const char *, std::size_t)> &on_data);
    Result Get(const std::string &path, const std::function<bool(const char *, std::size_t)> &on_data);
    Result Post(const std::string &path, const Headers &headers, const std::string &body,
                const std::string &content_type);
    Result Post(const std::string &path, const std::string &body, const std::string &content_type) {
        return Post(path, {}, body, content_type);
    }

private:
    Result run(const std::string &method, const std::string &path, const Headers &headers,
               const std::string *body, const std::string &content_type,
               const std::function<bool(const Response &)> &on_response,
               const std::function<bool(const char *, std::size_t)> &on_data);

    std::string host_;
    int port_;
    std::chrono::milliseconds connect_timeout_{2000}, read_timeout_{5000};
    std::string token_, bind_, ca_file_;
};

// The events of an event stream, split out of its pieces as they come: each
// "data: " block whole, its text after "data: " (comments and other fields
// are passed over).
class EventSplitter {
public:
    // Calls on_event for each block this piece completes.
    void feed(const char *data, std::size_t n, const std::function<void(const std::string &)> &on_event);

private:
    std::string buffered_;
};

// One stream of /api/events read for up to for_how_long, or until enough
// events came (0: no count): each event's JSON with the time it came, and
// the reply's headers that say how it came.
struct EventStream {
    std::vector<nlohmann::json> events;
    std::vector<std::chrono::steady_clock::time_point> times;
    std::string content_type, content_encoding;
};
EventStream read_events(Client &c, std::chrono::milliseconds for_how_long, std::size_t enough = 0,
                        const Headers &headers = {});

}  // namespace webtest

#endif
