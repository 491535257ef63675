// The web console's HTTP front end fed arbitrary bytes: each input is what
// one client sends on one connection (one end of a socket pair the console
// serves as if accepted from 127.0.0.1), to a console of its own with a
// token and a station that answers at once. Beyond the sanitizers, the
// checks: the console ends the connection once the client has sent all and
// closed its side; what it sends back is a row of whole HTTP replies with
// statuses it may give; and nothing reaches the station unless the token
// was sent.
#include "station.h"
#include "web_console.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

const std::string kToken = "fuzz-token-0123456789abcdef";

class CountingStation final : public rotorctl::StationPort {
public:
    rotorctl::StationResult call(const rotorctl::StationRequest &, const rotorctl::Origin &) override {
        ++calls;
        rotorctl::StationResult r;
        r.limits = rotorctl::kAnyTarget;
        return r;
    }
    rotorctl::StationStatus status() override { return {}; }
    void observe(rotorctl::StationObserver &) override {}
    void forget(rotorctl::StationObserver &) override {}
    void follow(bool) override {}
    std::atomic<int> calls{0};
};

[[noreturn]] void fail(const char *why, const std::string &detail = {}) {
    std::fprintf(stderr, "http_fuzz: %s\n%s\n", why, detail.substr(0, 2000).c_str());
    std::abort();
}

// Writes input into fd while reading what comes back, then closes the
// writing side and reads to the end. Gives up (a finding) when the console
// has not closed after 30 s of waiting from the last byte (it drops a silent
// client after 5 s). The wait is counted in slices of 100 ms, each counted
// at most 200 ms long, so a machine that stalls the whole process for a
// while is not taken for a console that hangs.
std::string exchange(int fd, std::string_view input) {
    using std::chrono::milliseconds;
    std::string out;
    std::size_t sent = 0;
    bool shut = false;
    milliseconds waited{0};
    for (;;) {
        if (sent == input.size() && !shut) {
            shutdown(fd, SHUT_WR);
            shut = true;
            waited = milliseconds(0);
        }
        if (waited > std::chrono::seconds(30))
            fail(("the console did not end the connection (" + std::to_string(sent) + " of " +
                  std::to_string(input.size()) + " bytes sent" + (shut ? ", then closed)" : ")"))
                     .c_str(),
                 out);
        pollfd p{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
        const auto t0 = Clock::now();
        const int ready = poll(&p, 1, 100);
        waited += std::min(std::chrono::duration_cast<milliseconds>(Clock::now() - t0), milliseconds(200));
        if (ready <= 0) continue;
        if (p.revents & POLLOUT) {
            const ssize_t n = send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (errno != EAGAIN) sent = input.size();  // the console closed: the rest cannot go
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[16384];
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return out;
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        }
    }
}

bool known_status(unsigned status) {
    for (unsigned s : {200u, 400u, 401u, 403u, 404u, 413u, 422u, 429u, 431u, 502u, 503u})
        if (status == s) return true;
    return false;
}

// What came back must be whole replies, one after another.
void check_replies(const std::string &out, bool first_only) {
    boost::beast::flat_buffer buf;
    auto room = buf.prepare(out.size());
    std::copy(out.begin(), out.end(), static_cast<char *>(room.data()));
    buf.commit(out.size());
    while (buf.size() > 0) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        boost::beast::error_code ec;
        while (!parser.is_done()) {
            const std::size_t used = parser.put(buf.data(), ec);
            buf.consume(used);
            if (first_only && parser.is_header_done() && (!ec || ec == http::error::need_more)) break;
            if (!ec && used == 0 && buf.size() == 0) {
                // A body that runs to the end of the stream.
                parser.put_eof(ec);
                if (ec) fail("a reply is cut short", out);
                break;
            }
            if (ec == http::error::need_more) fail("a reply is cut short", out);
            if (ec) fail(("a reply cannot be parsed: " + ec.message()).c_str(), out);
        }
        if (!known_status(parser.get().result_int()))
            fail(("a status the console never gives: " + std::to_string(parser.get().result_int())).c_str(), out);
        if (!parser.is_done() || first_only) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    CountingStation station;
    rotorctl::web::WebOptions options;
    options.at = {"127.0.0.1", 0};
    options.token = kToken;
    options.max_streams = 0;  // a stream would never end: /api/events gets 503
    options.timeout = std::chrono::seconds(5);
    rotorctl::web::WebConsole console(station, options);
    std::string why;
    if (!console.start(why)) fail("the console did not start", why);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("no socket pair");
    console.serve_connected(pair[0], "127.0.0.1");
    const std::string out = exchange(pair[1], input);
    close(pair[1]);
    console.stop();
    // A reply to HEAD has a length and no body, which a parser that does not
    // know the request cannot follow: there only the first reply is read.
    check_replies(out, input.find("HEAD") != std::string_view::npos);
    if (station.calls > 0 && input.find(kToken) == std::string_view::npos)
        fail("the station was reached without the token", std::string(input));
    return 0;
}
