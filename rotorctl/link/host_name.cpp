#include "host_name.h"

#include "inet.h"
#ifdef _WIN32
#include "win32_sockets.h"
#endif

namespace rotorctl {

std::string unresolved_name(const LinkSpec &link) {
    if (link.kind != LinkSpec::Tcp || link.target.empty()) return {};
#ifdef _WIN32
    std::string error;
    if (!rotorcommon::start_winsock(error)) return {};
#endif
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(link.target.c_str(), nullptr, &hints, &found);
    if (found) freeaddrinfo(found);
    if (rc == 0) return {};
    return "the name " + link.target + " does not resolve (" + gai_strerror(rc) + ")";
}

}  // namespace rotorctl
