#include "serve_loop.h"
#include "sysio.h"

#include "log.h"

#include <functional>

namespace rotorctl {

namespace {

bool readable(sysio::Socket fd) {
    pollfd p{fd, POLLIN, 0};
    return poll_sockets(&p, 1, 0) > 0;
}

class Loop {
public:
    Loop(ServeSetup &setup, Station &station, StationQueue &port)
        : setup_(setup), station_(station), port_(port),
          // ROTORCTL_IDLE_GRACE: the tests' crowds go idle sooner.
          clients_(setup.listener, setup.make_session, setup.frontend, kMaxClients,
                   sysio::wait_from_environment("ROTORCTL_IDLE_GRACE", kIdleGrace)),
          serving_{clients_, turn_} {}

    void run() {
        const sysio::Socket stop_fd = setup_.stop_fd;
        const std::function<bool()> interrupted = [stop_fd] { return readable(stop_fd); };
        for (auto &f : setup_.front_ends) f->start(serving_);
        for (;;) {
            if (!wait()) return;
            if (fds_[0].revents) return;  // the stop pipe
            clients_.accept_all();
            clients_.transfer();
            dispatch();
            station_.clients_connected(clients_.size() > 0);
            gather();
            if (!turn_.serve(station_, interrupted)) return;
            clients_.reap();
        }
    }

private:
    // Polls everything; false when polling fails for good.
    bool wait() {
        for (;;) {
            const int timeout = collect();
            int ready = poll_sockets(fds_.data(), fds_.size(), timeout);
            if (ready < 0 && !call_interrupted() && clients_.fit_descriptor_limit(clients_first_)) {
                collect();
                ready = poll_sockets(fds_.data(), fds_.size(), timeout);
            }
            if (ready >= 0) {
                clients_.polled(fds_);
                return true;
            }
            if (!call_interrupted()) {
                log_line("%s", socket_error("poll").c_str());
                return false;
            }
        }
    }

    // The poll array: the stop pipe, the port's wake-up, the front ends'
    // descriptors, then the client set's; the time poll may wait.
    int collect() {
        fds_.assign(1, pollfd{setup_.stop_fd, POLLIN, 0});
        owner_.assign(1, nullptr);
        if (port_.wake_fd() != sysio::kNoSocket) {
            fds_.push_back({port_.wake_fd(), POLLIN, 0});
            owner_.push_back(nullptr);
        }
        for (auto &f : setup_.front_ends) {
            f->descriptors(fds_);
            owner_.resize(fds_.size(), f.get());
        }
        clients_first_ = fds_.size();
        return clients_.descriptors(fds_, clients_.has_requests() ? 0 : -1);
    }

    void dispatch() {
        for (std::size_t i = 0; i < clients_first_; ++i) {
            if (!fds_[i].revents) continue;
            if (owner_[i]) owner_[i]->ready(fds_[i], serving_);
        }
    }

    // One request of each client that has one, and whatever waits on the
    // port, into the turn.
    void gather() {
        port_.take_into(turn_);
        StationRequest req;
        for (std::size_t k = 0; k < clients_.size(); ++k) {
            if (!clients_.take(k, req)) continue;
            // Who asked matters only where something is sent (and the peer's
            // address is looked up).
            const bool sends = req.kind == StationRequest::Target || req.kind == StationRequest::Park ||
                               req.kind == StationRequest::Move || req.kind == StationRequest::Stop ||
                               req.kind == StationRequest::Status;  // tells whether it has control
            turn_.add(req, [this, k](const StationResult &r) { clients_.reply(k, r); },
                      sends ? clients_.origin(k) : Origin{});
        }
    }

    ServeSetup &setup_;
    Station &station_;
    StationQueue &port_;
    ClientSet clients_;
    Turn turn_;
    Serving serving_;
    // The loop's poll array (see collect()).
    std::vector<pollfd> fds_;
    std::vector<FrontEnd *> owner_;  // of each entry before the client set's; nullptr: none
    std::size_t clients_first_ = 0;
};

}  // namespace

void serve(ServeSetup &setup, Station &station, StationQueue &port) {
    {
        Loop loop(setup, station, port);
        loop.run();
    }
    port.close();
}

}  // namespace rotorctl
