// Link management exports and the application identifier.
#include "internal.h"

#include <atomic>

namespace rl {
namespace {

std::atomic<ClockFn> g_clock{nullptr};
std::atomic<int> g_probe_timeout_ms{0};
std::atomic<ProbeMode> g_probe_mode{ProbeMode::automatic};

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

void set_clock(ClockFn clock) { g_clock.store(clock); }
void set_probe_timeout_ms(int ms) { g_probe_timeout_ms.store(ms); }
int probe_timeout_ms() {
    const int ms = g_probe_timeout_ms.load();
    return ms > 0 ? ms : kProbeTimeoutMs;
}
void set_probe_mode(ProbeMode mode) { g_probe_mode.store(mode); }
ProbeMode probe_mode() { return g_probe_mode.load(); }

std::int64_t days_since_epoch(int year, int month, int day) {
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
           days_from_civil(1899, 12, 30);
}

azel_app_id app_id_from(const LocalTime &t) {
    const std::uint64_t ms_of_day =
        ((static_cast<std::uint64_t>(t.hour) * 60 + static_cast<std::uint64_t>(t.minute)) * 60 +
         static_cast<std::uint64_t>(t.second)) * 1000 + static_cast<std::uint64_t>(t.millisecond);
    const std::uint64_t n =
        static_cast<std::uint64_t>(days_since_epoch(t.year, t.month, t.day)) * 86400000u + ms_of_day;
    auto b = [n](int i) { return static_cast<std::uint32_t>((n >> (8 * i)) & 0xFF); };
    azel_app_id id;
    id.word1 = b(0) | b(7) << 8 | b(1) << 16 | b(3) << 24;
    id.word2 = b(5) | b(2) << 8 | b(4) << 16 | b(6) << 24;
    return id;
}

}  // namespace rl

using namespace rl;

extern "C" {

AZEL_API int32_t azel_com_init(const char *port_name, int32_t baud_rate) {
    try {
        BusyGuard guard;
        if (!guard.acquired()) return AZEL_BUSY;
        replace_link(nullptr);
        if (!port_name) return AZEL_ERROR;
        bool opened = false;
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
        replace_link(nullptr);
        if (tcp_port <= 0) return AZEL_BAD_PARAM;
        if (!host) return AZEL_ERROR;
        if (!probe_host(host, tcp_port, probe_timeout_ms())) return AZEL_HOST_UNREACHABLE;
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
    if (!id) return AZEL_BAD_PARAM;
    const ClockFn clock = g_clock.load();
    *id = app_id_from(clock ? clock() : local_now());
    return AZEL_OK;
}

}  // extern "C"
