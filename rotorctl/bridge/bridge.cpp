#include "bridge.h"

#include "app_id.h"
#include "front_ends.h"
#include "id_file.h"
#include "idle_park.h"
#include "link_keeper.h"
#include "sysio.h"
#include "log.h"
#include "rotctld_session.h"
#include "results.h"
#include "sockets.h"
#include "serve_loop.h"
#include "station_core.h"
#include "station_port.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rotorctl {

namespace {

bool readable(sysio::Socket fd) {
    pollfd p{fd, POLLIN, 0};
    return poll_sockets(&p, 1, 0) > 0;
}

std::string id_file_path(const BridgeOptions &options) {
    return options.id_file.empty() ? default_id_file() : options.id_file;
}

// Holds the identifier file for the whole run, before anything reads it.
// False, with the line printed, while another bridge holds it; a lock that
// cannot be taken at all costs a log line and the bridge runs unlocked.
bool hold_id_file(const BridgeOptions &options, IdFileLock &lock) {
    const std::string path = id_file_path(options);
    if (options.app_id || path.empty()) return true;  // no file in use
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
azel_app_id bridge_identifier(const BridgeOptions &options, Rotorlink &link, std::string &where) {
    azel_app_id id{};
    if (options.app_id) {
        where = "given";
        return *options.app_id;
    }
    const std::string path = id_file_path(options);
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

// Opens the port and starts each front end on it; on a failure the ones
// started are stopped again and the reason printed. The exit status.
int start_threaded_front_ends(const std::vector<ThreadedFrontEnd *> &front_ends, StationQueue &port) {
    if (front_ends.empty()) return kExitOk;
    std::string why;
    if (!port.open(why)) {
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        return kExitInternal;
    }
    for (std::size_t k = 0; k < front_ends.size(); ++k) {
        const int status = front_ends[k]->start(port, why);
        if (status == kExitOk) continue;
        std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
        port.close();
        for (std::size_t j = 0; j < k; ++j) front_ends[j]->stop();
        return status;
    }
    return kExitOk;
}

// What the bridge listens on, opened before anything talks to the
// controller; the listener is closed with it.
struct Endpoints {
    sysio::Listener listener;
    std::vector<std::unique_ptr<FrontEnd>> front_ends;
    std::vector<std::string> lines;  // one per front end, where it listens
    sysio::SignalPipe stop;
    Endpoints() = default;
    Endpoints(const Endpoints &) = delete;
    Endpoints &operator=(const Endpoints &) = delete;
    ~Endpoints() { sysio::close_socket(listener.fd); }
};

// The exit status; the reason printed on a failure.
int open_endpoints(const BridgeOptions &options, Endpoints &at) {
    std::string why;
    const auto listener = sysio::open_listener(options.listen, {SOMAXCONN, true}, why);
    if (listener) at.listener = *listener;
    int status = kExitOk;
    if (!listener || !open_front_ends(options.front_ends, at.front_ends, at.lines, why))
        status = kExitListen;
    // Every signal that asks a process to end logs out first.
    else if (!at.stop.install(sysio::ending_signals(), why))
        status = kExitInternal;
    if (status != kExitOk) std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
    sysio::ignore_broken_pipes();
    return status;
}

// Where every front end listens, on stdout, and the identifier in the log.
void announce(const Endpoints &at, const BridgeParts &parts, const azel_app_id &id,
              const std::string &where) {
    std::printf("listening on %s\n", at.listener.address.c_str());
    for (const std::string &line : at.lines) std::printf("%s\n", line.c_str());
    for (const ThreadedFrontEnd *f : parts.threaded_front_ends) std::printf("%s\n", f->address().c_str());
    std::fflush(stdout);
    // The one line that shows the identifier, the controller's ownership token.
    log_line("listening on %s, identifier %s (%s)", at.listener.address.c_str(),
             app_id_text(id).c_str(), where.c_str());
}

// The rotctld listener and the front ends opened, served until a stop; the
// exit status.
int serve_front_ends(Endpoints &at, Station &station, StationQueue &port) {
    ServeSetup setup;
    setup.listener = at.listener.fd;
    setup.make_session = [] { return std::make_unique<RotctldSession>(); };
    setup.frontend = "rotctld";
    setup.stop_fd = at.stop.fd();
    for (auto &f : at.front_ends) setup.front_ends.push_back(std::move(f));
    try {
        serve(setup, station, port);
    } catch (const std::exception &e) {
        // A fault that ends the bridge still logs out after it.
        log_line("fatal: %s", e.what());
        port.close();
        return kExitInternal;
    }
    return kExitOk;
}

}  // namespace

int run_bridge(const BridgeOptions &options, Rotorlink &link, const BridgeParts &parts) {
    IdFileLock id_lock;
    if (!hold_id_file(options, id_lock)) return kExitIdFileBusy;
    Endpoints at;
    if (const int status = open_endpoints(options, at); status != kExitOk) return status;
    std::string where;
    const azel_app_id id = bridge_identifier(options, link, where);

    LinkKeeper keeper(link, options.link, id);
    keeper.set_interrupted([fd = at.stop.fd()] { return readable(fd); });
    Station station(keeper, options.park, options.pointing);
    station.hold_control(options.control_hold);
    for (StationObserver *o : parts.observers) station.observe(*o);
    // The station for front ends on threads of their own; its wake-up pipe
    // is made (port.open) only for a front end that uses it, so a bridge
    // without one needs no descriptors for it.
    StationQueue port(station);
    if (const int status = start_threaded_front_ends(parts.threaded_front_ends, port); status != kExitOk)
        return status;
    std::optional<IdlePark> idle;
    if (options.park_idle > 0) {
        std::string why;
        if (port.wake_fd() == sysio::kNoSocket && !port.open(why)) {
            std::fprintf(stderr, "rotorctl: serve: %s\n", why.c_str());
            for (ThreadedFrontEnd *f : parts.threaded_front_ends) f->stop();
            return kExitInternal;
        }
        idle.emplace(station, port, options.park_idle);
    }
    announce(at, parts, id, where);
    keeper.start();
    if (idle) idle->start();
    const int status = serve_front_ends(at, station, port);
    for (ThreadedFrontEnd *f : parts.threaded_front_ends) f->stop();
    if (idle) idle->stop();
    sysio::close_socket(at.listener.fd);
    at.listener.fd = sysio::kNoSocket;
    log_line("stopping");
    keeper.shutdown();
    return status;
}

}  // namespace rotorctl
