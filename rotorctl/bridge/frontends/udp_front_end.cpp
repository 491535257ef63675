#include "udp_front_end.h"

#include "log.h"
#include "sockets.h"

#include <cstring>

namespace rotorctl {

namespace {

bool same_sender(const sockaddr_storage &a, const sockaddr_storage &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A heading (a target nobody waits an answer for), which the next one
// from the same sender makes pointless within a turn.
bool coalesces(const HeadingCommand &c) {
    return c.answer == HeadingCommand::None && c.request.kind == StationRequest::Target;
}

}  // namespace

UdpFrontEnd::UdpFrontEnd(const sysio::DatagramSocket &socket) : socket_(socket) {}

UdpFrontEnd::~UdpFrontEnd() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    sysio::close_socket(socket_.fd);
}

bool UdpFrontEnd::open(std::string &error) {
    if (!wake_.open(error)) return false;
    // Room for a burst while the reader is not scheduled.
    int size = 1 << 20;
    setsockopt(socket_.fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&size), sizeof size);
    reader_ = std::thread([this] { read_all(); });
    return true;
}

void UdpFrontEnd::descriptors(std::vector<pollfd> &fds) { fds.push_back({wake_.fd(), POLLIN, 0}); }

void UdpFrontEnd::read_all() {
    // One byte more than a datagram may hold tells a longer one.
    std::string buf(kMaxHeadingDatagram + 1, '\0');
    while (!stopping_) {
        pollfd p{socket_.fd, POLLIN, 0};
        // Looks at stopping_ a few times a second.
        if (poll_sockets(&p, 1, 100) <= 0) continue;
        while (!stopping_) {
            sockaddr_storage from{};
            bool truncated = false;
            const long n = sysio::receive_datagram(socket_.fd, buf.data(), buf.size(), from, truncated);
            if (n < 0) break;
            take(std::string(buf.data(), static_cast<std::size_t>(n)), truncated, from);
        }
    }
}

void UdpFrontEnd::take(const std::string &datagram, bool truncated, const sockaddr_storage &from) {
    const HeadingDatagram d = truncated ? HeadingDatagram{} : parse_heading_datagram(datagram);
    if (d.format == HeadingDatagram::Malformed) {
        malformed(from);
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake = waiting_.empty();
        for (const HeadingCommand &c : d.commands) {
            if (coalesces(c) && coalesce(c, from)) continue;
            // Headings give way first: a query or a stop still has room.
            if (waiting_.size() < (coalesces(c) ? kMaxWaitingHeadings : 2 * kMaxWaitingHeadings))
                waiting_.push_back({c, from});
        }
    }
    if (wake) wake_.wake();
}

// Under mutex_: the sender's last command, looked for among the last few,
// takes this heading's place when it is a heading too.
bool UdpFrontEnd::coalesce(const HeadingCommand &c, const sockaddr_storage &from) {
    constexpr std::size_t kLookBack = 16;  // a few senders interleaved
    for (std::size_t k = waiting_.size(), seen = 0; k-- > 0 && seen < kLookBack; ++seen) {
        Waiting &w = waiting_[k];
        if (!same_sender(w.from, from)) continue;
        if (!coalesces(w.command)) return false;
        w.command = c;
        return true;
    }
    return false;
}

void UdpFrontEnd::ready(const pollfd &fd, Serving &serving) {
    (void)fd;
    wake_.drain();
    std::vector<Waiting> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(waiting_);
    }
    for (const Waiting &w : taken) {
        // Who sent it, for the station's record of targets (--log).
        const Origin who{"udp", sysio::address_text(w.from)};
        if (w.command.answer == HeadingCommand::None) {
            serving.turn.add(w.command.request, [](const StationResult &) {}, who);
            continue;
        }
        serving.turn.add(
            w.command.request,
            [this, c = w.command, from = w.from](const StationResult &r) { answer(heading_answer(c, r), from); },
            who);
    }
}

void UdpFrontEnd::answer(const std::string &text, const sockaddr_storage &to) {
    if (text.empty()) return;
    sysio::send_datagram(socket_.fd, text.data(), text.size(), to);
    if (socket_.port == 65535) return;
    sockaddr_storage reply_port = to;
    sysio::set_port(reply_port, static_cast<std::uint16_t>(socket_.port + 1));
    if (sysio::address_text(reply_port) != sysio::address_text(to))
        sysio::send_datagram(socket_.fd, text.data(), text.size(), reply_port);
}

void UdpFrontEnd::malformed(const sockaddr_storage &from) {
    const auto now = std::chrono::steady_clock::now();
    if (now < quiet_until_) {
        ++unlogged_;
        return;
    }
    if (unlogged_ > 0)
        log_line("udp: ignored a malformed datagram from %s (and %lu more since the last such line)",
                 sysio::address_text(from).c_str(), unlogged_);
    else
        log_line("udp: ignored a malformed datagram from %s", sysio::address_text(from).c_str());
    unlogged_ = 0;
    quiet_until_ = now + std::chrono::minutes(1);
}

}  // namespace rotorctl
