#include "bridge.h"

#include "app_id.h"
#include "client_set.h"
#include "link_keeper.h"
#include "rotor_common.h"
#include "log.h"
#include "results.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace rotorctl {

namespace {

// Serves the clients' requests one at a time, in the order they came, until
// the stop pipe becomes readable.
void serve_clients(int listener, int stop_fd, Rotator &rotator) {
    ClientSet clients;
    for (;;) {
        std::vector<pollfd> fds = {{stop_fd, POLLIN, 0}, {listener, POLLIN, 0}};
        clients.poll_entries(fds);
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) clients.accept(listener);
        for (std::size_t k = 2; k < fds.size(); ++k) clients.transfer(fds[k]);
        for (ClientLine l; clients.next(l);) {
            const Request req = parse_request(l.line);
            if (is_quit(req))
                clients.close_after_output(l.fd);
            else
                clients.send(l.fd, answer(rotator, req));
        }
        clients.reap();
    }
}

azel_app_id bridge_identifier(const Invocation &inv, Rotorlink &link) {
    azel_app_id id{};
    if (inv.app_id)
        id = *inv.app_id;
    else
        link.new_app_id(id);
    return id;
}

}  // namespace

int run_bridge(const Invocation &inv, Rotorlink &link) {
    std::string why;
    const auto listener = rotorcommon::open_listener(inv.listen, {}, why);
    if (!listener) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        return kExitListen;
    }
    rotorcommon::SignalPipe stop;
    if (!stop.install({SIGINT, SIGTERM}, why)) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        close(listener->fd);
        return kExitInternal;
    }
    // A client that hangs up mid-reply must not end the bridge.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string &bound = listener->address;
    const azel_app_id id = bridge_identifier(inv, link);
    std::printf("listening on %s\n", bound.c_str());
    std::fflush(stdout);
    log_line("listening on %s, identifier %s", bound.c_str(), app_id_text(id).c_str());

    LinkKeeper keeper(link, inv.link, id, inv.park);
    keeper.start();
    serve_clients(listener->fd, stop.fd(), keeper);
    close(listener->fd);
    log_line("stopping");
    keeper.shutdown();
    return kExitOk;
}

}  // namespace rotorctl
