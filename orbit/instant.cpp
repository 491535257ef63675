/*
 * Converts between civil UTC dates, ISO 8601 text and the library's seconds counted from noon of
 * 2000-01-01, and gives the Earth's sidereal angle. Dates pass through a whole number of days
 * since 1970: parsing checks the fields and hands them to from_civil, which adds the time of day
 * to that count, while formatting splits a rounded count into days and a rest and rebuilds the
 * date. Nothing is kept between calls, so results depend on the arguments alone.
 */
#include "orbit/instant.h"

#include <cmath>
#include <cstdio>

#include "orbit/vec3.h"

namespace orbit {

namespace {

constexpr long long kDaysTo2000 = 10957;  // 1970-01-01 to 2000-01-01

struct Civil {
    int year, month, day;
};

// Shifts the count to start at 0000-03-01, so a leap day ends its counting year and 400-year eras
// of 146097 days repeat exactly. For z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which
// gives 1970-01-01; January and February belong to the next civil year.
Civil civil_from_days(long long z) {
    z += 719468;
    // Integer division truncates toward zero, so a negative count is lowered first to get the
    // floor: -1 lands in era -1, not 0.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at text[pos], advancing pos.
bool digits(std::string_view text, std::size_t &pos, int n, int &value) {
    // On failure pos stays where it was, though value may hold part of the number.
    if (pos + static_cast<std::size_t>(n) > text.size()) return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[pos + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(n);
    return true;
}

bool take(std::string_view text, std::size_t &pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

// The inverse of civil_from_days, its year also starting in March. 2000-01-01 becomes y = 1999,
// era 4, yoe 399, doy 306 and doe 146037, which gives 10957, the value of kDaysTo2000.
long long days_from_civil(int year, int month, int day) {
    const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Instant from_civil(int year, int month, int day, int hour, int minute, double sec) {
    const auto days = static_cast<double>(days_from_civil(year, month, day) - kDaysTo2000);
    // The day count runs from midnight but an Instant from noon, hence hour - 12: midnight of
    // 2000-01-01 is -43200.
    return days * kSecondsPerDay + (hour - 12) * 3600.0 + minute * 60.0 + sec;
}

std::optional<Instant> parse_iso8601(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double fraction = 0;
    if (!digits(text, pos, 4, year) || !take(text, pos, '-') || !digits(text, pos, 2, month) ||
        !take(text, pos, '-') || !digits(text, pos, 2, day))
        return std::nullopt;
    // The month is tested before days_in_month uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    int offset_minutes = 0;
    if (pos < text.size()) {
        if (!take(text, pos, 'T') && !take(text, pos, ' ')) return std::nullopt;
        if (!digits(text, pos, 2, hour) || !take(text, pos, ':') || !digits(text, pos, 2, minute))
            return std::nullopt;
        if (take(text, pos, ':')) {
            if (!digits(text, pos, 2, second)) return std::nullopt;
            if (take(text, pos, '.') || take(text, pos, ',')) {
                double scale = 0.1;
                const std::size_t first = pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    fraction += (text[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
                if (pos == first) return std::nullopt;
            }
        }
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (take(text, pos, 'Z')) {
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const int sign = text[pos++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!digits(text, pos, 2, oh)) return std::nullopt;
            take(text, pos, ':');
            if (!digits(text, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
            // A zone ahead of UTC has a positive offset, subtracted at the end: 07:41:27+02:00
            // gives 120 minutes and so 05:41:27Z.
            offset_minutes = sign * (oh * 60 + om);
        }
        if (pos != text.size()) return std::nullopt;
    }
    return from_civil(year, month, day, hour, minute, second + fraction) - offset_minutes * 60.0;
}

std::string format_iso8601(Instant t, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 6) decimals = 6;
    const double unit = std::pow(10.0, decimals);
    // Whole units since 1970, so rounding carries into the minute and the day.
    const double units = std::round(to_unix(t) * unit);
    const auto per_day = static_cast<long long>(kSecondsPerDay * unit);
    auto whole = static_cast<long long>(units);
    long long days = whole / per_day;
    long long rest = whole % per_day;
    // Before 1970 the remainder is negative; borrowing a day makes -1 s into day -1 and 86399 s,
    // 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += per_day;
        --days;
    }
    const Civil c = civil_from_days(days);
    const auto per_second = static_cast<long long>(unit);
    const long long secs = rest / per_second;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02lld:%02lld:%02lld", c.year, c.month, c.day,
                          secs / 3600, secs / 60 % 60, secs % 60);
    if (decimals > 0)
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%0*lld", decimals,
                           rest % per_second);
    std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "Z");
    return buf;
}

double gmst_radians(double jd_ut1) {
    const double t = (jd_ut1 - kJdJ2000) / 36525.0;
    double seconds =
        -6.2e-6 * t * t * t + 0.093104 * t * t + (876600.0 * 3600 + 8640184.812866) * t + 67310.54841;
    // 240 seconds of time make one degree (86400 / 360). fmod keeps the sign of its argument, so
    // dates well before 2000 need the turn added below.
    double angle = std::fmod(seconds * kDeg / 240.0, kTwoPi);
    if (angle < 0) angle += kTwoPi;
    return angle;
}

}  // namespace orbit
