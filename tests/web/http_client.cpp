/*
 * Sends HTTP/1.1 requests to a numeric address, under TLS when a CA file is set, and reads the
 * replies and event streams that come back. Each request goes through Client::run, which opens a
 * Wire of its own, writes the request and lets a Reader take first the head and then the body off
 * it. The Reader keeps bytes that arrive early in its buffer, so the head must be read before the
 * body and by the same Reader. Sockets do not block; waiting is done in poll against a deadline.
 * read_events puts an EventSplitter behind such a request to cut the stream into events.
 */
#include "http_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace webtest {

// An ordering that ignores case, so a map using it finds "content-length" under "Content-Length".
bool NoCase::operator()(const std::string &a, const std::string &b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// A missing header gives the same empty string as an empty one; Reader::body relies on this to see
// that no length was sent.
std::string Response::get_header_value(const std::string &name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

namespace {

using Clock = std::chrono::steady_clock;

// A connected socket, maybe under TLS, read and written with a deadline.
class Wire {
public:
    // The TLS session goes before its context and the socket last. SSL_set_fd leaves the
    // descriptor to its owner, so it is closed here, also after a connect_to that failed halfway.
    ~Wire() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) close(fd_);
    }

    // Takes an IPv4 or IPv6 address, not a name: "localhost" gives false, as nothing is looked up.
    bool connect_to(const std::string &host, int port, const std::string &bind_address,
                    std::chrono::milliseconds timeout) {
        sockaddr_storage to{};
        socklen_t len = 0;
        auto *v4 = reinterpret_cast<sockaddr_in *>(&to);
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&to);
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<std::uint16_t>(port));
            len = sizeof *v4;
        } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<std::uint16_t>(port));
            len = sizeof *v6;
        } else {
            return false;
        }
        fd_ = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The port stays 0, so the system picks one. The address bound is IPv4 and so goes with an
        // IPv4 host only.
        if (!bind_address.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, bind_address.c_str(), &from.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) return false;
        }
        // Set before connect, so that the timeout holds for connecting too and not just for the
        // reads and writes after it.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&to), len) != 0) {
            if (errno != EINPROGRESS || !wait_for(POLLOUT, Clock::now() + timeout)) return false;
            // Writable only means that the attempt is over. A refused connection wakes poll as
            // well, and SO_ERROR tells the two apart.
            int err = 0;
            socklen_t n = sizeof err;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &n);
            if (err != 0) return false;
        }
        return true;
    }

    // Needs the socket from connect_to. The server's certificate must lead back to ca_file, or the
    // handshake fails.
    bool start_tls(const std::string &ca_file, const std::string &host, Clock::time_point deadline) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr) != 1) return false;
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        // Clears any expected host name and asks for the address instead, so the certificate must
        // list the IP address connected to.
        X509_VERIFY_PARAM_set1_host(SSL_get0_param(ssl_), nullptr, 0);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
        // On a socket that does not block, the handshake takes several calls; each one goes on
        // where the last had to wait.
        for (;;) {
            const int r = SSL_connect(ssl_);
            if (r == 1) return true;
            if (!wait_ssl(r, deadline)) return false;
        }
    }

    // The deadline is for all the bytes together, not for each piece.
    bool write_all(const std::string &bytes, Clock::time_point deadline) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const char *at = bytes.data() + done;
            const std::size_t left = bytes.size() - done;
            if (ssl_) {
                // After a wait the loop comes back with the same pointer and length, since done
                // has not moved; OpenSSL by default demands this of a repeated SSL_write.
                const int r = SSL_write(ssl_, at, static_cast<int>(left));
                if (r > 0) {
                    done += static_cast<std::size_t>(r);
                } else if (!wait_ssl(r, deadline)) {
                    return false;
                }
                continue;
            }
            // With MSG_NOSIGNAL a connection closed by the server gives an error here instead of a
            // SIGPIPE that would end the test program.
            const ssize_t n = send(fd_, at, left, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!wait_for(POLLOUT, deadline)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Some bytes; 0 at the end of the stream, -1 on an error or the deadline.
    long read_some(char *buf, std::size_t size, Clock::time_point deadline) {
        // Reads first and waits only when nothing is there. Under TLS, bytes already decrypted lie
        // in the SSL object, where poll on the socket would not see them.
        for (;;) {
            if (ssl_) {
                const int r = SSL_read(ssl_, buf, static_cast<int>(size));
                if (r > 0) return r;
                // This is the peer's TLS closing message. A connection that just drops without it
                // ends in wait_ssl's default and gives -1.
                if (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN) return 0;
                if (!wait_ssl(r, deadline)) return -1;
                continue;
            }
            const ssize_t n = recv(fd_, buf, size, 0);
            if (n >= 0) return n;
            if ((errno != EAGAIN && errno != EINTR) || !wait_for(POLLIN, deadline)) return -1;
        }
    }

private:
    // Less than a millisecond left counts as past the deadline. An error or hang-up also makes
    // poll return 1, and the caller's next read or write then reports it.
    bool wait_for(short events, Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, events, 0};
        return poll(&p, 1, static_cast<int>(left.count())) == 1;
    }

    // r must come straight from the last call on ssl_. The direction to wait for is OpenSSL's
    // choice: a read may have to wait for writing and the other way round.
    bool wait_ssl(int r, Clock::time_point deadline) {
        switch (SSL_get_error(ssl_, r)) {
        case SSL_ERROR_WANT_READ:
            return wait_for(POLLIN, deadline);
        case SSL_ERROR_WANT_WRITE:
            return wait_for(POLLOUT, deadline);
        default:
            return false;
        }
    }

    int fd_ = -1;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
};

// Reads a reply off a wire: the head, then the body by its length, its
// chunks, or up to the end of the stream.
class Reader {
public:
    // Keeps a reference, so the wire must outlive the reader.
    Reader(Wire &wire, std::chrono::milliseconds timeout) : wire_(wire), timeout_(timeout) {}

    bool head(Response &res) {
        std::size_t end;
        // What follows the blank line may already be the start of the body; it stays in buf_ for
        // body().
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!more()) return false;
        const std::string text = buf_.substr(0, end);
        buf_.erase(0, end + 4);
        std::size_t line_end = text.find("\r\n");
        const std::string status_line = text.substr(0, line_end);
        // "HTTP/1.1 200" is 12 characters long, with the status at 9 to 11, so a shorter line has
        // no full status to cut out.
        if (status_line.rfind("HTTP/1.", 0) != 0 || status_line.size() < 12) return false;
        res.status = std::stoi(status_line.substr(9, 3));
        // The last header has no line end of its own in text, so it is taken up to the end and the
        // loop stops. With no headers at all, line_end is npos from the start and the loop is
        // skipped.
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = text.find("\r\n", start);
            const std::string line = text.substr(start, line_end == std::string::npos
                                                             ? std::string::npos
                                                             : line_end - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            res.headers.emplace(line.substr(0, colon), value);
        }
        return true;
    }

    // false when the reply could not be read whole (or was cut by on_data).
    bool body(const Response &res, const std::function<bool(const char *, std::size_t)> &on_data) {
        // Checked before the length, as chunked framing takes precedence over Content-Length in
        // HTTP.
        if (strcasecmp(res.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0) {
            for (;;) {
                std::size_t eol;
                while ((eol = buf_.find("\r\n")) == std::string::npos)
                    if (!more()) return false;
                // The size is hexadecimal, and stoul stops at the first other character: "1a;x=y"
                // gives 26.
                const std::size_t size = std::stoul(buf_.substr(0, eol), nullptr, 16);
                buf_.erase(0, eol + 2);
                // The 2 is for the line end after the data. Each chunk is gathered whole before
                // on_data sees it, however the network cut it.
                while (buf_.size() < size + 2)
                    if (!more()) return false;
                if (size == 0) return true;
                if (!on_data(buf_.data(), size)) return false;
                buf_.erase(0, size + 2);
            }
        }
        const std::string length = res.get_header_value("Content-Length");
        if (!length.empty()) {
            std::size_t left = std::stoul(length);
            for (;;) {
                const std::size_t n = std::min(left, buf_.size());
                if (n && !on_data(buf_.data(), n)) return false;
                buf_.erase(0, n);
                left -= n;
                // Tested before reading on, so a finished body does not wait for bytes that will
                // not come; a length of 0 ends here without a call to on_data.
                if (left == 0) return true;
                if (!more()) return false;
            }
        }
        // With neither chunks nor a length, the end of the stream ends the body. closed_ tells
        // that end from an error or a timeout.
        for (;;) {
            if (!buf_.empty() && !on_data(buf_.data(), buf_.size())) return false;
            buf_.clear();
            if (!more()) return closed_;
        }
    }

private:
    // The timeout starts anew with each read, so it limits the silence between pieces and not the
    // whole reply: a slow but steady stream may run far longer.
    bool more() {
        char chunk[16384];
        const long n = wire_.read_some(chunk, sizeof chunk, Clock::now() + timeout_);
        if (n <= 0) {
            closed_ = n == 0;
            return false;
        }
        buf_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    Wire &wire_;
    std::chrono::milliseconds timeout_;
    std::string buf_;
    bool closed_ = false;
};

}  // namespace

// Gives nullopt when connecting, the TLS start or reading the head fails, or when a body to be
// collected in res stays incomplete.
Result Client::run(const std::string &method, const std::string &path, const Headers &headers,
                   const std::string *body, const std::string &content_type,
                   const std::function<bool(const Response &)> &on_response,
                   const std::function<bool(const char *, std::size_t)> &on_data) {
    Wire wire;
    if (!wire.connect_to(host_, port_, bind_, connect_timeout_)) return std::nullopt;
    // The TLS start gets a fresh connect timeout, so both steps together may take up to twice that
    // long.
    if (!ca_file_.empty() && !wire.start_tls(ca_file_, host_, Clock::now() + connect_timeout_))
        return std::nullopt;
    // An IPv6 address goes in brackets in the Host header, as in [::1]:8080, to set its colons
    // apart from the port's.
    const bool v6 = host_.find(':') != std::string::npos;
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    if (headers.find("Host") == headers.end())
        request += "Host: " + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "\r\n";
    if (!token_.empty() && headers.find("Authorization") == headers.end())
        request += "Authorization: Bearer " + token_ + "\r\n";
    for (const auto &[name, value] : headers) request += name + ": " + value + "\r\n";
    // Goes by the pointer and not by the size, so a POST with an empty body still sends
    // Content-Length: 0.
    if (body) {
        request += "Content-Type: " + content_type + "\r\n";
        request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    }
    // No connection is used twice, so bytes left after the body, such as what follows the last
    // chunk, need not be read.
    request += "Connection: close\r\n\r\n";
    if (body) request += *body;
    // A refusal may come before the whole request has gone: read it anyway.
    wire.write_all(request, Clock::now() + read_timeout_);

    Reader reader(wire, read_timeout_);
    Response res;
    if (!reader.head(res)) return std::nullopt;
    // A false from on_response ends the request with the status and headers alone; the body stays
    // empty.
    if (on_response && !on_response(res)) return res;
    bool cut = false;
    const bool whole = reader.body(res, [&](const char *data, std::size_t n) {
        if (on_data) {
            if (!on_data(data, n)) {
                cut = true;
                return false;
            }
        } else {
            res.body.append(data, n);
        }
        return true;
    });
    // With on_data the bytes have already been handed on, so a stream that was cut or timed out
    // still returns its head. Without it, half a body counts as no reply.
    if (!whole && !cut && !on_data) return std::nullopt;
    return res;
}

Result Client::Get(const std::string &path, const Headers &headers) {
    return run("GET", path, headers, nullptr, "", {}, {});
}

Result Client::Get(const std::string &path, const Headers &headers,
                   const std::function<bool(const Response &)> &on_response,
                   const std::function<bool(const char *, std::size_t)> &on_data) {
    return run("GET", path, headers, nullptr, "", on_response, on_data);
}

Result Client::Get(const std::string &path, const std::function<bool(const char *, std::size_t)> &on_data) {
    return run("GET", path, {}, nullptr, "", {}, on_data);
}

Result Client::Post(const std::string &path, const Headers &headers, const std::string &body,
                    const std::string &content_type) {
    return run("POST", path, headers, &body, content_type, {}, {});
}

// Pieces may cut an event anywhere: "data: {" gives nothing yet, and "}" with a blank line after
// it then completes the event "{}".
void EventSplitter::feed(const char *data, std::size_t n,
                         const std::function<void(const std::string &)> &on_event) {
    buffered_.append(data, n);
    for (auto at = buffered_.find("\n\n"); at != std::string::npos; at = buffered_.find("\n\n")) {
        // 6 is the length of "data: ". The prefix holds no line break, so at is never below 6.
        // Blocks that start otherwise are dropped without a call.
        if (buffered_.rfind("data: ", 0) == 0) on_event(buffered_.substr(6, at - 6));
        buffered_.erase(0, at + 2);
    }
}

// Stops after for_how_long or once enough events are in; enough = 0 sets no such limit. If the
// connection fails, the result is just empty.
EventStream read_events(Client &c, std::chrono::milliseconds for_how_long, std::size_t enough,
                        const Headers &headers) {
    using Clock = std::chrono::steady_clock;
    EventStream got;
    EventSplitter splitter;
    const auto end = Clock::now() + for_how_long;
    c.Get(
        "/api/events", headers,
        [&](const Response &res) {
            got.content_type = res.get_header_value("Content-Type");
            got.content_encoding = res.get_header_value("Content-Encoding");
            return true;
        },
        [&](const char *data, std::size_t n) {
            splitter.feed(data, n, [&](const std::string &event) {
                got.events.push_back(nlohmann::json::parse(event));
                got.times.push_back(Clock::now());
            });
            // Asked only when bytes arrive, so a silent stream ends by the client's read timeout
            // instead. One piece may carry several events, so there can be more than enough.
            return Clock::now() < end && (enough == 0 || got.events.size() < enough);
        });
    return got;
}

}  // namespace webtest
