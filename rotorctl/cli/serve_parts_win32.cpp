// The Windows build's serve parts: the web console; the position log is
// not part of it (the command line refuses --log).
#include "serve_parts.h"

#include "results.h"
#include "web_frontend.h"

namespace rotorctl {

int serve_with_parts(const BridgeOptions &options, const Invocation &inv, Rotorlink &link) {
    BridgeParts parts;
    std::unique_ptr<web::WebFrontEnd> console;
    if (const int status = add_web_console(inv, parts, console); status != kExitOk) return status;
    return run_bridge(options, link, parts);
}

}  // namespace rotorctl
