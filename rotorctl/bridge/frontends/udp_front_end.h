// PstRotator's and N1MM Logger's heading datagrams on a UDP socket (see
// headings.h). Each datagram's commands join the turn as requests of their
// own; a query is answered to the sender, and also, as PstRotator answers
// its clients, to the sender's address at our port + 1. A malformed
// datagram (neither format, nothing a rotator does, longer than
// kMaxHeadingDatagram) does nothing and costs one log line a minute at
// most, however many come.
//
// The socket is read on a thread of its own, all the time: every sender
// shares its one queue in the kernel, and a queue left unread while the
// controller answers a turn overflows in a flood and loses the queries
// with the headings. What is read waits for the next turn, a sender's
// headings that follow each other coalesced into its last (the turn would
// send only one), so a flood costs a turn no more than a few requests.
#ifndef ROTORCTL_FRONTENDS_UDP_FRONT_END_H
#define ROTORCTL_FRONTENDS_UDP_FRONT_END_H

#include "headings.h"
#include "sysio.h"
#include "serve_loop.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rotorctl {

// Commands waiting for a turn; past this many, new headings are dropped,
// past twice as many anything (a logger asks again).
constexpr std::size_t kMaxWaitingHeadings = 4096;

class UdpFrontEnd final : public FrontEnd {
public:
    explicit UdpFrontEnd(const sysio::DatagramSocket &socket);  // takes the socket over
    ~UdpFrontEnd() override;
    UdpFrontEnd(const UdpFrontEnd &) = delete;
    UdpFrontEnd &operator=(const UdpFrontEnd &) = delete;
    // Starts the reader; false with a reason when it cannot.
    bool open(std::string &error);
    void descriptors(std::vector<pollfd> &fds) override;
    void ready(const pollfd &fd, Serving &serving) override;

private:
    struct Waiting {
        HeadingCommand command;
        sockaddr_storage from;
    };
    void read_all();
    void take(const std::string &datagram, bool truncated, const sockaddr_storage &from);
    bool coalesce(const HeadingCommand &c, const sockaddr_storage &from);
    void answer(const std::string &text, const sockaddr_storage &to);
    void malformed(const sockaddr_storage &from);

    sysio::DatagramSocket socket_;
    sysio::WakePipe wake_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Waiting> waiting_;  // read, not yet in a turn
    unsigned long unlogged_ = 0;    // malformed ones since the last log line (reader)
    std::chrono::steady_clock::time_point quiet_until_{};
};

}  // namespace rotorctl

#endif
