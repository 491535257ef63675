// The application identifier: local time in milliseconds since 1899-12-30,
// its bytes shuffled into two words.
#include "internal.h"

#include <atomic>

namespace rl {
namespace {

std::atomic<ClockFn> g_clock{nullptr};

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

azel_app_id app_id_now() {
    const ClockFn clock = g_clock.load();
    return app_id_from(clock ? clock() : local_now());
}

}  // namespace rl
