// Who may use the web console: the bearer token, compared in constant time;
// failed tokens slowed down per client address; requests another site's page
// makes refused by their Origin; and, with no token, Host names that are not
// this machine's refused, so a page of another site that has its name
// resolve to 127.0.0.1 reaches nothing.
#ifndef ROTORCTL_WEB_ACCESS_H
#define ROTORCTL_WEB_ACCESS_H

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rotorctl::web {

// Equal texts, in a time that does not depend on where they differ.
bool tokens_equal(std::string_view given, std::string_view wanted);

// The token of an "Authorization: Bearer TOKEN" value; nothing for any
// other scheme or an empty token.
std::optional<std::string> bearer_token(const std::string &authorization);

// An Origin header names the site the console is served as (its scheme, and
// the host and port of the request's Host header). "null" and any other
// site do not; neither does anything when there is no Host to compare.
bool same_origin(const std::string &origin, const std::string &host_header, bool tls);

// A Host header value ("localhost:8080", "[::1]:80", "127.0.0.2") names this
// machine by a loopback address or "localhost".
bool loopback_host_header(const std::string &host_header);

// The key failures are counted under: the address, an IPv6 one by its /64
// (one machine usually has a whole /64 to pick from).
std::string client_key(const std::string &address);

// Failed tokens per client: a few are free, then each one shuts the client
// out for twice as long as the one before (up to max_block); the same for
// all clients together, so many addresses guess no faster than one. A
// client that is shut out gets no answer to a wrong token but the wait (the
// right token is the caller's to serve whatever this says). A success while
// not shut out, or forget without a failure, clears the client's count.
class FailedTokens {
public:
    using Clock = std::chrono::steady_clock;
    struct Policy {
        int free_failures = 5;
        int total_free_failures = 20;  // from all clients within forget
        std::chrono::milliseconds first_block{1000};
        std::chrono::milliseconds max_block{300000};
        std::chrono::milliseconds forget{900000};
        std::size_t max_clients = 4096;
    };

    FailedTokens() : FailedTokens(Policy{}) {}
    explicit FailedTokens(Policy policy) : policy_(policy) {}

    // How long the client must still wait, alone or with everyone; zero
    // when its token may be tried.
    Clock::duration blocked_for(const std::string &client, Clock::time_point now);
    // Counts a wrong token; returns the block it starts (zero while free).
    Clock::duration failed(const std::string &client, Clock::time_point now);
    void succeeded(const std::string &client, Clock::time_point now);
    std::size_t clients();

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last{};
        Clock::time_point blocked_until{};
    };
    void make_room(Clock::time_point now);
    Clock::duration count(Entry &e, int free, Clock::time_point now) const;

    const Policy policy_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    Entry total_;
};

}  // namespace rotorctl::web

#endif
