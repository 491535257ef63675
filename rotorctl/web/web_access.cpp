#include "web_access.h"

#include "inet.h"
#include "web_options.h"
#include "web_platform.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rotorctl::web {

namespace {

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct HostPort {
    std::string host;  // lower case, an IPv6 address without brackets
    std::string port;  // empty: the scheme's default
};

// "name:port", "[v6]:port", "name"; nothing when malformed.
std::optional<HostPort> split_host(const std::string &text) {
    HostPort hp;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return std::nullopt;
        hp.host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        hp.host = text.substr(0, colon);
        if (colon != std::string::npos) rest = text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest[0] != ':' || rest.size() == 1) return std::nullopt;
        hp.port = rest.substr(1);
        if (!std::all_of(hp.port.begin(), hp.port.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        hp.port.erase(0, std::min(hp.port.find_first_not_of('0'), hp.port.size() - 1));
    }
    if (hp.host.empty()) return std::nullopt;
    hp.host = lower(hp.host);
    return hp;
}

}  // namespace

bool tokens_equal(std::string_view given, std::string_view wanted) {
    // Digests first, so the lengths take the same time to compare too.
    unsigned char a[32], b[32];
    if (!sha256(given, a) || !sha256(wanted, b)) return false;
    // Every byte compared, whichever differ.
    unsigned char differ = 0;
    for (std::size_t k = 0; k < sizeof a; ++k) differ = static_cast<unsigned char>(differ | (a[k] ^ b[k]));
    return differ == 0;
}

std::optional<std::string> bearer_token(const std::string &authorization) {
    const auto space = authorization.find(' ');
    if (space == std::string::npos || lower(authorization.substr(0, space)) != "bearer")
        return std::nullopt;
    const auto start = authorization.find_first_not_of(' ', space);
    if (start == std::string::npos) return std::nullopt;
    std::string token = authorization.substr(start);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
    if (token.empty()) return std::nullopt;
    return token;
}

bool same_origin(const std::string &origin, const std::string &host_header, bool tls) {
    const std::string scheme = tls ? "https://" : "http://";
    if (host_header.empty() || lower(origin.substr(0, scheme.size())) != scheme) return false;
    const auto o = split_host(origin.substr(scheme.size()));
    const auto h = split_host(host_header);
    if (!o || !h) return false;
    const std::string default_port = tls ? "443" : "80";
    const std::string op = o->port.empty() ? default_port : o->port;
    const std::string hp = h->port.empty() ? default_port : h->port;
    return o->host == h->host && op == hp;
}

bool loopback_host_header(const std::string &host_header) {
    const auto h = split_host(host_header);
    if (!h) return false;
    if (h->host == "localhost") return true;
    // A bracketed host must be an IPv6 address, a bare one an IPv4 address.
    if (!host_header.empty() && host_header[0] == '[') {
        in6_addr v6{};
        return inet_pton(AF_INET6, h->host.c_str(), &v6) == 1 && is_loopback_host(h->host);
    }
    in_addr v4{};
    return inet_pton(AF_INET, h->host.c_str(), &v4) == 1 && is_loopback_host(h->host);
}

std::string client_key(const std::string &address) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6)) return address;
    std::memset(v6.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

FailedTokens::Clock::duration FailedTokens::blocked_for(const std::string &client,
                                                        Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point until = total_.blocked_until;
    const auto it = entries_.find(client);
    if (it != entries_.end()) until = std::max(until, it->second.blocked_until);
    return until <= now ? Clock::duration::zero() : until - now;
}

// One more failure on e: its block, starting now, or zero while free.
FailedTokens::Clock::duration FailedTokens::count(Entry &e, int free, Clock::time_point now) const {
    if (e.failures > 0 && now - e.last > policy_.forget && e.blocked_until <= now) e = Entry{};
    e.failures++;
    e.last = now;
    const int over = e.failures - free;
    if (over <= 0) return Clock::duration::zero();
    Clock::duration block = policy_.first_block;
    for (int k = 1; k < over && block < policy_.max_block; ++k) block *= 2;
    block = std::min<Clock::duration>(block, policy_.max_block);
    e.blocked_until = std::max(e.blocked_until, now + block);
    return block;
}

FailedTokens::Clock::duration FailedTokens::failed(const std::string &client,
                                                   Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(client);
    if (it == entries_.end()) {
        make_room(now);
        it = entries_.emplace(client, Entry{}).first;
    }
    const auto alone = count(it->second, policy_.free_failures, now);
    const auto all = count(total_, policy_.total_free_failures, now);
    return std::max(alone, all);
}

void FailedTokens::succeeded(const std::string &client, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(client);
    // The user's success must not lift a block on whoever guesses beside it.
    if (it != entries_.end() && it->second.blocked_until <= now) entries_.erase(it);
}

std::size_t FailedTokens::clients() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// Forgotten clients go first; when all are fresh, the one whose last failure
// is oldest.
void FailedTokens::make_room(Clock::time_point now) {
    if (entries_.size() < policy_.max_clients) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->second.last > policy_.forget && it->second.blocked_until <= now)
            it = entries_.erase(it);
        else
            ++it;
    }
    if (entries_.size() < policy_.max_clients) return;
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.last < oldest->second.last) oldest = it;
    entries_.erase(oldest);
}

}  // namespace rotorctl::web
