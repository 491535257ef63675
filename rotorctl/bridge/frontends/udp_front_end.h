// PstRotator's and N1MM Logger's heading datagrams on a UDP socket (see
// headings.h). Each datagram's commands join the turn as requests of their
// own; a query is answered to the sender, and also, as PstRotator answers
// its clients, to the sender's address at our port + 1. A malformed
// datagram (neither format, nothing a rotator does, longer than
// kMaxHeadingDatagram) does nothing and costs one log line a minute at
// most, however many come.
#ifndef ROTORCTL_FRONTENDS_UDP_FRONT_END_H
#define ROTORCTL_FRONTENDS_UDP_FRONT_END_H

#include "sysio.h"
#include "serve_loop.h"

#include <chrono>
#include <string>
#include <vector>

namespace rotorctl {

// Datagrams taken in one turn; more wait for the next. Every sender shares
// the socket's one queue, so a turn takes many, enough to keep the queue
// short under a flood (one sender's query is not lost behind another's
// thousand headings), and few enough that a flood costs every turn the
// same bounded time; the station serves them as one batch.
constexpr int kDatagramsPerTurn = 256;

class UdpFrontEnd final : public FrontEnd {
public:
    explicit UdpFrontEnd(const rotorcommon::DatagramSocket &socket);  // takes the socket over
    ~UdpFrontEnd() override;
    UdpFrontEnd(const UdpFrontEnd &) = delete;
    UdpFrontEnd &operator=(const UdpFrontEnd &) = delete;
    void descriptors(std::vector<pollfd> &fds) override;
    void ready(const pollfd &fd, Serving &serving) override;

private:
    void take(const std::string &datagram, bool truncated, const sockaddr_storage &from, Serving &serving);
    void answer(const std::string &text, const sockaddr_storage &to);
    void malformed(const sockaddr_storage &from);

    rotorcommon::DatagramSocket socket_;
    unsigned long unlogged_ = 0;  // malformed ones since the last log line
    std::chrono::steady_clock::time_point quiet_until_{};
};

}  // namespace rotorctl

#endif
