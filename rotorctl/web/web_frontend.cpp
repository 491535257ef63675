#include "web_frontend.h"

#include "log.h"
#include "results.h"

namespace rotorctl::web {

int WebFrontEnd::start(StationPort &port, std::string &why) {
    console_ = std::make_unique<WebConsole>(port, options_);
    if (!console_->start(why)) {
        const int status = console_->listen_failed() ? kExitListen : kExitBadValue;
        console_.reset();
        why = "--http: " + why;
        return status;
    }
    log_line("web console on %s%s", console_->url().c_str(),
             options_.token.empty() ? "" : ", token required");
    if (options_.plain && clear_off_loopback(options_))
        log_line("warning: the web console on %s is plain HTTP: its token travels in clear",
                 options_.at.host.c_str());
    return kExitOk;
}

std::string WebFrontEnd::address() const { return console_ ? console_->url() : std::string(); }

void WebFrontEnd::stop() {
    if (console_) console_->stop();
}

}  // namespace rotorctl::web
