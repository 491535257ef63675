// Link management exports.
#include "internal.h"

#include <atomic>

namespace rl {
namespace {

// Zero stands for no override. Both settings are atomic because their setters and getters take no
// busy flag and may run while an open call is under way.
std::atomic<int> g_probe_timeout_ms{0};
std::atomic<ProbeMode> g_probe_mode{ProbeMode::automatic};

}  // namespace

void set_probe_timeout_ms(int ms) { g_probe_timeout_ms.store(ms); }
int probe_timeout_ms() {
    // A single load keeps the value tested and the value returned the same if a setter runs in
    // between.
    const int ms = g_probe_timeout_ms.load();
    return ms > 0 ? ms : kProbeTimeoutMs;
}
void set_probe_mode(ProbeMode mode) { g_probe_mode.store(mode); }
ProbeMode probe_mode() { return g_probe_mode.load(); }

}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_com_init(const char *port_name, int32_t baud_rate) {
    try {
        BusyGuard guard;
        if (!guard.acquired()) return AZEL_BUSY;
        // Closing comes before the name check, so a null name or a failed open still ends the
        // previous link.
        replace_link(nullptr);
        if (!port_name) return AZEL_ERROR;
        bool opened = false;
        // The link is kept even when opened is false; later commands then give AZEL_SEND_FAILED.
        replace_link(open_serial(port_name, baud_rate, opened));
        return opened ? AZEL_OK : AZEL_PORT_NOT_OPEN;
    } catch (...) {
        return AZEL_ERROR;
    }
}

AZEL_API int32_t azel_eth_init(const char *host, int32_t tcp_port) {
    try {
        BusyGuard guard;
        if (!guard.acquired()) return AZEL_BUSY;
        // A refused port number or an unreachable host therefore leaves no link at all.
        replace_link(nullptr);
        if (tcp_port <= 0) return AZEL_BAD_PARAM;
        if (!host) return AZEL_ERROR;
        // An empty name is no host; Windows' resolver would take it for this
        // machine.
        if (!*host || !probe_host(host, tcp_port, probe_timeout_ms())) return AZEL_HOST_UNREACHABLE;
        // A connection that fails still leaves the link: the first command
        // then reports AZEL_SEND_FAILED.
        replace_link(connect_tcp(host, tcp_port, kConnectTimeoutMs));
        return AZEL_OK;
    } catch (...) {
        return AZEL_ERROR;
    }
}

AZEL_API int32_t azel_free(void) {
    try {
        BusyGuard guard;
        if (!guard.acquired()) return AZEL_BUSY;
        replace_link(nullptr);
        return AZEL_OK;
    } catch (...) {
        return AZEL_ERROR;
    }
}

AZEL_API int32_t azel_new_app_id(azel_app_id *id) {
    // No busy flag is taken, so this call works while a command is running.
    if (!id) return AZEL_BAD_PARAM;
    *id = app_id_now();
    return AZEL_OK;
}

}  // extern "C"
