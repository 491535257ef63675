#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace rotorctl {

bool parse_number(const std::string &text, double &value, bool allow_comma) {
    std::string t = text;
    if (allow_comma) {
        const auto comma = t.find(',');
        if (comma != std::string::npos) {
            if (t.find('.') != std::string::npos || t.find(',', comma + 1) != std::string::npos)
                return false;
            t[comma] = '.';
        }
    }
    if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
    // Only plain decimal notation: no hexadecimal floats, no inf or nan words.
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
            c != 'e' && c != 'E')
            return false;
    errno = 0;
    char *end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(d)) return false;
    value = d;
    return true;
}

bool parse_unsigned(const std::string &text, unsigned long max, unsigned long &value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    if (n > max) return false;
    value = static_cast<unsigned long>(n);
    return true;
}

bool to_float(double value, float &out) {
    // Checked first: converting a double beyond the float range is undefined.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
    const float f = static_cast<float>(value);
    if (value != 0 && !std::isnormal(f)) return false;
    out = f;
    return true;
}

std::string format_float(float value) {
    char buf[64];
    // Plain decimals where they read back exactly ("-180", "0.09375"),
    // exponent form only for very large or very small values.
    if (std::fabs(value) < 1e9f) {
        for (int precision = 0; precision <= 9; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*f", precision, static_cast<double>(value));
            if (std::strtof(buf, nullptr) == value) {
                if (std::strcmp(buf, "-0") == 0) return "0";
                return buf;
            }
        }
    }
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(buf, nullptr) == value) break;
    }
    return buf;
}

std::string format_fixed(double value, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return buf;
}

}  // namespace rotorctl
