// The library answers a TCP link to a host name that does not resolve as it
// answers a host that does not answer its probe (AZEL_HOST_UNREACHABLE);
// rotorctl tells the two apart when it reports the failure.
#ifndef ROTORCTL_HOST_NAME_H
#define ROTORCTL_HOST_NAME_H

#include "link_calls.h"

#include <string>

namespace rotorctl {

// "the name HOST does not resolve (<the resolver's reason>)" for a TCP link
// whose host does not resolve; empty for any other link.
std::string unresolved_name(const LinkSpec &link);

}  // namespace rotorctl

#endif
