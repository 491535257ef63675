#include "bridge.h"

#include "app_id.h"
#include "id_file.h"
#include "link_keeper.h"
#include "rotor_common.h"
#include "log.h"
#include "rotctld_session.h"
#include "results.h"
#include "sockets.h"
#include "serve_loop.h"
#include "station_core.h"
#include "station_port.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace rotorctl {

namespace {

bool readable(Socket fd) {
    pollfd p{fd, POLLIN, 0};
    return poll_sockets(&p, 1, 0) > 0;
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
    // The station for front ends on threads of their own; its wake-up pipe
    // is made (port.open) only for a front end that uses it, so a bridge
    // without one needs no descriptors for it.
    StationQueue port(station);

    // The front ends: the rotctld listener, and those added here.
    ServeSetup setup;
    setup.listener = listener->fd;
    setup.make_session = [] { return std::make_unique<RotctldSession>(); };
    setup.frontend = "rotctld";
    setup.stop_fd = stop.fd();
    serve(setup, station, port);
    close_socket(listener->fd);
    log_line("stopping");
    keeper.shutdown();
    return kExitOk;
}

}  // namespace rotorctl
