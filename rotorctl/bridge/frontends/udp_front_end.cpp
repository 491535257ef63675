#include "udp_front_end.h"

#include "headings.h"
#include "log.h"
#include "sockets.h"

namespace rotorctl {

UdpFrontEnd::UdpFrontEnd(const rotorcommon::DatagramSocket &socket) : socket_(socket) {}

UdpFrontEnd::~UdpFrontEnd() { close_socket(socket_.fd); }

void UdpFrontEnd::descriptors(std::vector<pollfd> &fds) { fds.push_back({socket_.fd, POLLIN, 0}); }

void UdpFrontEnd::ready(const pollfd &fd, Serving &serving) {
    (void)fd;
    // One byte more than a datagram may hold tells a longer one.
    std::string buf(kMaxHeadingDatagram + 1, '\0');
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        sockaddr_storage from{};
        bool truncated = false;
        const long n = rotorcommon::receive_datagram(socket_.fd, buf.data(), buf.size(), from, truncated);
        if (n < 0) return;
        take(buf.substr(0, static_cast<std::size_t>(n)), truncated, from, serving);
    }
}

void UdpFrontEnd::take(const std::string &datagram, bool truncated, const sockaddr_storage &from,
                       Serving &serving) {
    const HeadingDatagram d = truncated ? HeadingDatagram{} : parse_heading_datagram(datagram);
    if (d.format == HeadingDatagram::Malformed) {
        malformed(from);
        return;
    }
    // Who sent it, for the station's record of targets (--log).
    const Origin who{"udp", rotorcommon::address_text(from)};
    for (const HeadingCommand &c : d.commands) {
        if (c.answer == HeadingCommand::None) {
            serving.turn.add(c.request, [](const StationResult &) {}, who);
            continue;
        }
        serving.turn.add(c.request, [this, c, from](const StationResult &r) { answer(heading_answer(c, r), from); },
                         who);
    }
}

void UdpFrontEnd::answer(const std::string &text, const sockaddr_storage &to) {
    if (text.empty()) return;
    rotorcommon::send_datagram(socket_.fd, text.data(), text.size(), to);
    if (socket_.port == 65535) return;
    sockaddr_storage reply_port = to;
    rotorcommon::set_port(reply_port, static_cast<std::uint16_t>(socket_.port + 1));
    if (rotorcommon::address_text(reply_port) != rotorcommon::address_text(to))
        rotorcommon::send_datagram(socket_.fd, text.data(), text.size(), reply_port);
}

void UdpFrontEnd::malformed(const sockaddr_storage &from) {
    const auto now = std::chrono::steady_clock::now();
    if (now < quiet_until_) {
        ++unlogged_;
        return;
    }
    if (unlogged_ > 0)
        log_line("udp: ignored a malformed datagram from %s (and %lu more since the last such line)",
                 rotorcommon::address_text(from).c_str(), unlogged_);
    else
        log_line("udp: ignored a malformed datagram from %s", rotorcommon::address_text(from).c_str());
    unlogged_ = 0;
    quiet_until_ = now + std::chrono::minutes(1);
}

}  // namespace rotorctl
