// The web console: one page and a small JSON API over HTTP or HTTPS, served
// by one thread of its own (a few more wait on the station for requests),
// reaching the station only through a StationPort. Every part of a request
// is bounded before it is kept, and a client too slow to send a request or
// to take a reply is dropped.
//   GET  /                the page (and its script, style and icon)
//   GET  /api/position    az, el, target_az, target_el, moving, link, time
//   GET  /api/config      presets, the target limits, the station's place
//   GET  /api/events      the same as /api/position, pushed (server-sent events)
//   POST /api/target      {"az": N, "el": N}, either may be left out
//   POST /api/stop, /api/park
#ifndef ROTORCTL_WEB_CONSOLE_H
#define ROTORCTL_WEB_CONSOLE_H

#include "station.h"
#include "web_options.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rotorctl::web {

class WebConsole {
public:
    WebConsole(StationPort &station, WebOptions options);
    ~WebConsole();
    WebConsole(const WebConsole &) = delete;
    WebConsole &operator=(const WebConsole &) = delete;

    // Loads the TLS files, listens and starts serving. On failure a one-line
    // reason, and listen_failed() says whether listening was what failed.
    bool start(std::string &why);
    bool listen_failed() const;
    // Ends the event streams, stops listening and waits for the requests
    // being served.
    void stop();

    // Serves a connected stream socket (one end of a socket pair, say) as
    // if accepted from the address peer; the console owns it from here.
    void serve_connected(sysio::Socket fd, const std::string &peer);

    std::uint16_t port() const;
    // "http://127.0.0.1:8080/", "https://[::1]:8443/"
    std::string url() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rotorctl::web

#endif
