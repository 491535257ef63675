#include "serve_parts.h"

#include "position_log.h"
#include "results.h"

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
    std::unique_ptr<ThreadedFrontEnd> console;
    if (const int status = make_web_console(inv, console); status != kExitOk) return status;
    if (console) parts.threaded_front_ends.push_back(console.get());
    return run_bridge(options, link, parts);
}

}  // namespace rotorctl
