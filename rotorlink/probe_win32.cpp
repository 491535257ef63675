// Reachability probe on Windows: one echo request through the ICMP helper
// (IcmpSendEcho2, Icmp6SendEcho2); where the helper cannot be used, a TCP
// connection to the same host and port.
#include "internal.h"
#include "win32_net.h"

#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <string>

namespace rl {
namespace {

enum class EchoResult { answered, silent, unusable };

// Status codes of the ICMP helper (IP_REQ_TIMED_OUT, IP_DEST_HOST_UNREACHABLE
// and the rest) say the request went out and no echo came back; any other
// error (access denied, not implemented) says the helper cannot be used.
EchoResult failed_echo() {
    const DWORD err = ::GetLastError();
    return err >= IP_STATUS_BASE && err <= IP_STATUS_BASE + 999 ? EchoResult::silent : EchoResult::unusable;
}

class IcmpHandle {
public:
    explicit IcmpHandle(HANDLE h) : h_(h) {}
    ~IcmpHandle() {
        if (ok()) ::IcmpCloseHandle(h_);
    }
    IcmpHandle(const IcmpHandle &) = delete;
    IcmpHandle &operator=(const IcmpHandle &) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// The echo reply record of Icmp6SendEcho2, which the mingw-w64 headers lack:
// a packed address block, then the status.
#pragma pack(push, 1)
struct Ipv6AddressEx {
    USHORT port;
    ULONG flowinfo;
    USHORT addr[8];
    ULONG scope_id;
};
#pragma pack(pop)
struct Icmpv6EchoReply {
    Ipv6AddressEx address;
    ULONG status;
    unsigned int round_trip_time;
};

char g_payload[] = "rotorlink probe!";
constexpr DWORD kReplySize = sizeof(Icmpv6EchoReply) + sizeof(ICMP_ECHO_REPLY) + sizeof g_payload + 64;

EchoResult echo4(const sockaddr_in &to, Clock::time_point deadline) {
    const IcmpHandle h(::IcmpCreateFile());
    if (!h.ok()) return EchoResult::unusable;
    unsigned char reply[kReplySize];
    const DWORD n = ::IcmpSendEcho2(h.get(), nullptr, nullptr, nullptr, to.sin_addr.s_addr, g_payload,
                                    sizeof g_payload, nullptr, reply, sizeof reply,
                                    static_cast<DWORD>(remaining_ms(deadline)));
    if (n == 0) return failed_echo();
    ICMP_ECHO_REPLY first;
    std::memcpy(&first, reply, sizeof first);
    return first.Status == IP_SUCCESS ? EchoResult::answered : EchoResult::silent;
}

EchoResult echo6(const sockaddr_in6 &to, Clock::time_point deadline) {
    const IcmpHandle h(::Icmp6CreateFile());
    if (!h.ok()) return EchoResult::unusable;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    sockaddr_in6 dest = to;
    unsigned char reply[kReplySize];
    const DWORD n = ::Icmp6SendEcho2(h.get(), nullptr, nullptr, nullptr, &from, &dest, g_payload,
                                     sizeof g_payload, nullptr, reply, sizeof reply,
                                     static_cast<DWORD>(remaining_ms(deadline)));
    if (n == 0) return failed_echo();
    if (::Icmp6ParseReplies(reply, sizeof reply) == 0) return EchoResult::silent;
    Icmpv6EchoReply first;
    std::memcpy(&first, reply, sizeof first);
    return first.status == IP_SUCCESS ? EchoResult::answered : EchoResult::silent;
}

// Accepted or refused, a connection attempt shows the host answers.
bool connect_probe(const char *host, std::int32_t tcp_port, Clock::time_point deadline) {
    const std::string port = std::to_string(tcp_port);
    AddressList addresses(host, port.c_str());
    for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
        const Socket s(open_stream_socket(ai->ai_family));
        if (s.get() == INVALID_SOCKET) continue;
        const int err = connect_within(s.get(), ai, deadline);
        if (err == 0 || err == WSAECONNREFUSED) return true;
        if (Clock::now() >= deadline) return false;
    }
    return false;
}

}  // namespace

bool probe_host(const char *host, std::int32_t tcp_port, int timeout_ms) {
    const auto deadline = deadline_after(timeout_ms);
    const Winsock winsock;
    if (!winsock.started()) return false;
    if (probe_mode() == ProbeMode::automatic) {
        AddressList addresses(host, nullptr);
        if (!addresses.begin()) return false;  // the name does not resolve
        bool echo_sent = false;
        for (const addrinfo *ai = addresses.begin(); ai; ai = ai->ai_next) {
            EchoResult e = EchoResult::unusable;
            if (ai->ai_family == AF_INET)
                e = echo4(*reinterpret_cast<const sockaddr_in *>(ai->ai_addr), deadline);
            else if (ai->ai_family == AF_INET6)
                e = echo6(*reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr), deadline);
            if (e == EchoResult::answered) return true;
            echo_sent = echo_sent || e == EchoResult::silent;
            if (Clock::now() >= deadline) return false;
        }
        if (echo_sent) return false;
    }
    return connect_probe(host, tcp_port, deadline);
}

}  // namespace rl
