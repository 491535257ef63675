// The Windows build has no web console yet: the command line refuses its
// options.
#include "serve_parts.h"

#include "results.h"

namespace rotorctl {

bool check_preset(const std::string &, std::string &why) {
    why = "not part of the Windows build";
    return false;
}

int make_web_console(const Invocation &, std::unique_ptr<ThreadedFrontEnd> &) { return kExitOk; }

}  // namespace rotorctl
