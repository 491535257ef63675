#include "bridge.h"

#include "app_id.h"
#include "client_set.h"
#include "id_file.h"
#include "link_keeper.h"
#include "rotor_common.h"
#include "log.h"
#include "protocol.h"
#include "results.h"
#include "sockets.h"
#include "station_core.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

namespace rotorctl {

namespace {

bool readable(Socket fd) {
    pollfd p{fd, POLLIN, 0};
    return poll_sockets(&p, 1, 0) > 0;
}

// One turn of the rotctld clients: a request of each client that has one,
// answered by the protocol itself or gathered for the station, which
// serves the turn's gathered requests together.
class RotctldTurn {
public:
    RotctldTurn(ClientSet &clients, Station &station) : clients_(clients), station_(station) {}

    // False when a stop ended the turn.
    bool run(const std::function<bool()> &interrupted) {
        asked_.clear();
        batch_.clear();
        for (std::size_t k = 0; k < clients_.size(); ++k) take(k);
        if (batch_.empty()) return true;
        if (!station_.serve(batch_, results_, interrupted)) return false;
        for (std::size_t i = 0; i < asked_.size(); ++i)
            clients_.send(asked_[i].client, station_reply(asked_[i].req, results_[i]));
        return true;
    }

private:
    struct Asked {
        std::size_t client;
        Request req;
    };

    void take(std::size_t k) {
        const ClientSet::Take got = clients_.take_line(k, line_);
        if (got == ClientSet::Take::None) return;
        if (got == ClientSet::Take::TooLong) {
            clients_.send(k, reply_status(Request{}, kRprtInvalid));
            return;
        }
        Request req = parse_request(line_);
        if (is_quit(req)) {
            clients_.close_after_output(k);
            return;
        }
        StationRequest q;
        std::string reply;
        if (!station_request(req, q, reply)) {
            clients_.send(k, reply);
            return;
        }
        asked_.push_back({k, std::move(req)});
        batch_.push_back(q);
    }

    ClientSet &clients_;
    Station &station_;
    std::string line_;
    std::vector<Asked> asked_;
    std::vector<StationRequest> batch_;
    std::vector<StationResult> results_;
};

// Serves the clients in turns, one request of each client that has one per
// turn, until the stop pipe becomes readable; it is looked at between
// exchanges, so a stop waits for one exchange at most.
void serve_clients(Socket listener, Socket stop_fd, Station &station, LinkKeeper &keeper) {
    ClientSet clients(stop_fd, listener);
    RotctldTurn turn(clients, station);
    const auto interrupted = [stop_fd] { return readable(stop_fd); };
    for (;;) {
        if (clients.poll(clients.has_requests() ? 0 : -1) < 0) {
            if (call_interrupted()) continue;
            return;
        }
        if (clients.stop_requested()) return;
        clients.accept_all();
        clients.transfer();
        keeper.watch(clients.size() > 0);
        if (!turn.run(interrupted)) return;
        clients.reap();
    }
}

// --app-id, else the one kept in the identifier file, else a new one kept
// there; where says which, for the start line.
azel_app_id bridge_identifier(const BridgeOptions &options, Rotorlink &link, std::string &where) {
    azel_app_id id{};
    if (options.app_id) {
        where = "given";
        return *options.app_id;
    }
    const std::string path = options.id_file.empty() ? default_id_file() : options.id_file;
    std::string why;
    if (path.empty()) {
        log_line("neither XDG_STATE_HOME nor HOME is set: the identifier is not kept");
        link.new_app_id(id);
        where = "new, not kept";
        return id;
    }
    switch (read_id_file(path, id, why)) {
    case IdFile::Found:
        where = "from " + path;
        return id;
    case IdFile::Unusable:
        log_line("%s: %s; making a new identifier", path.c_str(), why.c_str());
        break;
    case IdFile::Unreadable:
        log_line("%s: %s; using a new identifier, not kept there", path.c_str(), why.c_str());
        link.new_app_id(id);
        where = "new, not kept";
        return id;
    case IdFile::Missing:
        break;
    }
    link.new_app_id(id);
    if (write_id_file(path, id, why)) {
        where = "new, kept in " + path;
    } else {
        log_line("cannot keep the identifier in %s: %s", path.c_str(), why.c_str());
        where = "new, not kept";
    }
    return id;
}

}  // namespace

int run_bridge(const BridgeOptions &options, Rotorlink &link) {
    std::string why;
    const auto listener = rotorcommon::open_listener(options.listen, {SOMAXCONN, true}, why);
    if (!listener) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        return kExitListen;
    }
    rotorcommon::SignalPipe stop;
    if (!stop.install({SIGINT, SIGTERM}, why)) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        close_socket(listener->fd);
        return kExitInternal;
    }
    ignore_broken_pipes();
    const std::string &bound = listener->address;
    std::string where;
    const azel_app_id id = bridge_identifier(options, link, where);
    std::printf("listening on %s\n", bound.c_str());
    std::fflush(stdout);
    // The one line that shows the identifier, the controller's ownership token.
    log_line("listening on %s, identifier %s (%s)", bound.c_str(), app_id_text(id).c_str(),
             where.c_str());

    LinkKeeper keeper(link, options.link, id);
    keeper.set_interrupted([fd = stop.fd()] { return readable(fd); });
    keeper.start();
    Station station(keeper, options.park);
    serve_clients(listener->fd, stop.fd(), station, keeper);
    close_socket(listener->fd);
    log_line("stopping");
    keeper.shutdown();
    return kExitOk;
}

}  // namespace rotorctl
