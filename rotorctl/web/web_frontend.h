// The web console as a front end of rotorctl serve: started on the
// bridge's station port once it is open, stopped when the serve loop ends.
#ifndef ROTORCTL_WEB_FRONTEND_H
#define ROTORCTL_WEB_FRONTEND_H

#include "bridge.h"
#include "web_console.h"
#include "web_options.h"

#include <memory>
#include <string>

namespace rotorctl::web {

class WebFrontEnd final : public ThreadedFrontEnd {
public:
    explicit WebFrontEnd(WebOptions options) : options_(std::move(options)) {}

    // 0, kExitListen when the address cannot be listened on, kExitBadValue
    // for options or TLS files that cannot be used.
    int start(StationPort &port, std::string &why) override;
    std::string address() const override;
    void stop() override;

private:
    WebOptions options_;
    std::unique_ptr<WebConsole> console_;
};

}  // namespace rotorctl::web

#endif
