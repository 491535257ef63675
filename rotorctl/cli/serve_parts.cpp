#include "serve_parts.h"

#include "position_log.h"
#include "results.h"
#include "web_frontend.h"

#include <cstdio>
#include <memory>

namespace rotorctl {

int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link) {
    BridgeParts parts;
    std::unique_ptr<PositionLog> log;
    if (!inv.log.empty()) {
        std::string why;
        log = std::make_unique<PositionLog>(inv.log, inv.log_max_size);
        if (!log->check(why)) {
            std::fprintf(stderr, "rotorctl: serve: --log %s: %s\n", inv.log.c_str(), why.c_str());
            return kExitBadValue;
        }
        parts.observers.push_back(log.get());
    }
    std::unique_ptr<web::WebFrontEnd> console;
    if (const int status = add_web_console(inv, parts, console); status != kExitOk) return status;
    return run_bridge(options, link, parts);
}

}  // namespace rotorctl
