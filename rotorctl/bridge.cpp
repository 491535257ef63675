#include "bridge.h"

#include "app_id.h"
#include "client_set.h"
#include "id_file.h"
#include "link_keeper.h"
#include "rotor_common.h"
#include "log.h"
#include "results.h"
#include "sockets.h"

#include <csignal>
#include <cstdio>
#include <vector>

namespace rotorctl {

namespace {

// Answers every get_pos of one turn from the same exchange: the first one
// asks the controller, the others of that turn share its answer. Nothing
// is kept past the turn.
class TurnPositions final : public Rotator {
public:
    explicit TurnPositions(Rotator &inner) : inner_(inner) {}
    void begin_turn() { have_ = false; }

    int get_position(double &az, double &el) override {
        if (!have_) {
            rprt_ = inner_.get_position(az_, el_);
            have_ = true;
        }
        az = az_;
        el = el_;
        return rprt_;
    }
    int set_position(double az, double el) override { return inner_.set_position(az, el); }
    int park() override { return inner_.park(); }
    int stop() override { return inner_.stop(); }
    std::string info() override { return inner_.info(); }
    RotatorLimits limits() override { return inner_.limits(); }

private:
    Rotator &inner_;
    bool have_ = false;
    int rprt_ = 0;
    double az_ = 0, el_ = 0;
};

bool readable(Socket fd) {
    pollfd p{fd, POLLIN, 0};
    return poll_sockets(&p, 1, 0) > 0;
}

// Serves the clients in turns, one request of each client that has one per
// turn, until the stop pipe becomes readable; it is looked at between
// requests, so a stop waits for one exchange at most.
void serve_clients(Socket listener, Socket stop_fd, Rotator &rotator) {
    ClientSet clients(stop_fd, listener);
    TurnPositions turn(rotator);
    std::string line;
    for (;;) {
        if (clients.poll(clients.has_requests() ? 0 : -1) < 0) {
            if (call_interrupted()) continue;
            return;
        }
        if (clients.stop_requested()) return;
        clients.accept_all();
        clients.transfer();
        turn.begin_turn();
        for (std::size_t k = 0; k < clients.size(); ++k) {
            const ClientSet::Take got = clients.take_line(k, line);
            if (got == ClientSet::Take::None) continue;
            if (got == ClientSet::Take::TooLong) {
                clients.send(k, reply_status(Request{}, kRprtInvalid));
                continue;
            }
            const Request req = parse_request(line);
            if (is_quit(req)) {
                clients.close_after_output(k);
                continue;
            }
            clients.send(k, answer(turn, req));
            if (readable(stop_fd)) return;
        }
        clients.reap();
    }
}

std::string id_file_path(const Invocation &inv) {
    return inv.id_file.empty() ? default_id_file() : inv.id_file;
}

// Holds the identifier file for the whole run, before anything reads it.
// False, with the line printed, while another bridge holds it; a lock that
// cannot be taken at all costs a log line and the bridge runs unlocked.
bool hold_id_file(const Invocation &inv, IdFileLock &lock) {
    const std::string path = id_file_path(inv);
    if (inv.app_id || path.empty()) return true;  // no file in use
    std::string holder, why;
    switch (lock.acquire(path, holder, why)) {
    case IdFileLock::Result::Held:
        return true;
    case IdFileLock::Result::Busy:
        std::fprintf(stderr,
                     "rotorctl: serve: %s is in use by the bridge of %s (locked through %s); "
                     "give each bridge its own --id-file\n",
                     path.c_str(), holder.empty() ? "another process" : ("process " + holder).c_str(),
                     IdFileLock::lock_path(path).c_str());
        return false;
    case IdFileLock::Result::Failed:
        log_line("cannot lock %s: %s; going on without the lock", path.c_str(), why.c_str());
        return true;
    }
    return true;
}

// Random, or from the clock when the system's random source fails.
void new_identifier(Rotorlink &link, azel_app_id &id) {
    std::string why;
    if (random_app_id(id, why)) return;
    log_line("%s; the new identifier comes from the clock", why.c_str());
    link.new_app_id(id);
}

// --app-id, else the one kept in the identifier file, else a new one kept
// there; where says which, for the start line.
azel_app_id bridge_identifier(const Invocation &inv, Rotorlink &link, std::string &where) {
    azel_app_id id{};
    if (inv.app_id) {
        where = "given";
        return *inv.app_id;
    }
    const std::string path = id_file_path(inv);
    std::string why;
    if (path.empty()) {
        log_line("neither XDG_STATE_HOME nor HOME is set: the identifier is not kept");
        new_identifier(link, id);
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
        new_identifier(link, id);
        where = "new, not kept";
        return id;
    case IdFile::Missing:
        break;
    }
    new_identifier(link, id);
    if (write_id_file(path, id, why)) {
        where = "new, kept in " + path;
    } else {
        log_line("cannot keep the identifier in %s: %s", path.c_str(), why.c_str());
        where = "new, not kept";
    }
    return id;
}

}  // namespace

int run_bridge(const Invocation &inv, Rotorlink &link) {
    std::string why;
    IdFileLock id_lock;
    if (!hold_id_file(inv, id_lock)) return kExitIdFileBusy;
    const auto listener = rotorcommon::open_listener(inv.listen, {SOMAXCONN, true}, why);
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
    const azel_app_id id = bridge_identifier(inv, link, where);
    std::printf("listening on %s\n", bound.c_str());
    std::fflush(stdout);
    // The one line that shows the identifier, the controller's ownership token.
    log_line("listening on %s, identifier %s (%s)", bound.c_str(), app_id_text(id).c_str(),
             where.c_str());

    LinkKeeper keeper(link, inv.link, id, inv.park);
    keeper.start();
    serve_clients(listener->fd, stop.fd(), keeper);
    close_socket(listener->fd);
    log_line("stopping");
    keeper.shutdown();
    return kExitOk;
}

}  // namespace rotorctl
