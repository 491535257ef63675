#include "host_name.h"

#include "sysio.h"

namespace rotorctl {

std::string unresolved_name(const LinkSpec &link) {
    if (link.kind != LinkSpec::Tcp || link.target.empty()) return {};
    const std::string why = sysio::resolve_failure(link.target);
    if (why.empty()) return {};
    return "the name " + link.target + " does not resolve (" + why + ")";
}

}  // namespace rotorctl
