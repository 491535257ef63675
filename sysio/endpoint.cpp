#include "sysio.h"

#include "inet.h"

#include <algorithm>

namespace sysio {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint16_t> read_port(std::string_view text, std::string &error) {
    if (text.empty()) {
        error = "empty port";
        return std::nullopt;
    }
    if (!all_digits(text)) {
        error = "port is not a number: '" + std::string(text) + "'";
        return std::nullopt;
    }
    // More than five digits cannot be in range; this also keeps the sum small.
    unsigned long v = 0;
    for (char c : text.substr(0, 6)) v = v * 10 + static_cast<unsigned long>(c - '0');
    if (text.size() > 5 || v > 65535) {
        error = "port out of range, 0 to 65535";
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

std::optional<Endpoint> with_default_port(std::string host, const EndpointDefaults &defaults,
                                          std::string &error) {
    if (!defaults.port) {
        error = "no port: give HOST:PORT";
        return std::nullopt;
    }
    return Endpoint{std::move(host), *defaults.port};
}

std::optional<Endpoint> bracketed(std::string_view text, const EndpointDefaults &defaults, std::string &error) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
        error = "no ']' after the IPv6 address";
        return std::nullopt;
    }
    const std::string host(text.substr(1, close - 1));
    if (host.empty()) {
        error = "empty host";
        return std::nullopt;
    }
    if (host.find(':') == std::string::npos || host.find_first_of("[]") != std::string::npos) {
        error = "brackets hold an IPv6 address only";
        return std::nullopt;
    }
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return with_default_port(host, defaults, error);
    if (rest[0] != ':') {
        error = "after ']' comes ':PORT'";
        return std::nullopt;
    }
    const std::optional<std::uint16_t> port = read_port(rest.substr(1), error);
    if (!port) return std::nullopt;
    return Endpoint{host, *port};
}

}  // namespace

std::optional<Endpoint> parse_endpoint(std::string_view text, const EndpointDefaults &defaults,
                                       std::string &error) {
    if (text.empty()) {
        error = "empty address";
        return std::nullopt;
    }
    if (text[0] == '[') return bracketed(text, defaults, error);
    if (text.find_first_of("[]") != std::string_view::npos) {
        error = "brackets go around the whole IPv6 address: [ADDRESS]:PORT";
        return std::nullopt;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (!all_digits(text)) return with_default_port(std::string(text), defaults, error);
        const std::optional<std::uint16_t> port = read_port(text, error);
        if (!port) return std::nullopt;
        return Endpoint{defaults.host, *port};
    }
    if (text.find(':', colon + 1) != std::string_view::npos) {
        error = "an IPv6 address goes in brackets: [ADDRESS]:PORT";
        return std::nullopt;
    }
    if (colon == 0) {
        error = "empty host";
        return std::nullopt;
    }
    const std::optional<std::uint16_t> port = read_port(text.substr(colon + 1), error);
    if (!port) return std::nullopt;
    return Endpoint{std::string(text.substr(0, colon)), *port};
}

std::string endpoint_text(const Endpoint &e) {
    const std::string port = std::to_string(e.port);
    return e.host.find(':') != std::string::npos ? "[" + e.host + "]:" + port : e.host + ":" + port;
}

std::string address_text(const sockaddr_storage &ss) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (ss.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&ss);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        return endpoint_text({host, ntohs(in->sin_port)});
    }
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&ss);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return endpoint_text({host, ntohs(in6->sin6_port)});
}

std::uint16_t port_of(const sockaddr_storage &ss) {
    return ntohs(ss.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in *>(&ss)->sin_port
                                         : reinterpret_cast<const sockaddr_in6 *>(&ss)->sin6_port);
}

void set_port(sockaddr_storage &address, std::uint16_t port) {
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(address).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in &>(address).sin_port = htons(port);
}

addrinfo *passive_addresses(const Endpoint &at, int socktype, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socktype;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(at.host.c_str(), std::to_string(at.port).c_str(), &hints, &found);
    if (rc == 0) return found;
    error = "cannot resolve " + at.host + ": " + resolver_text(rc);
    return nullptr;
}

}  // namespace sysio
