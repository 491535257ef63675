#include "place.h"

#include "numbers.h"

#include <cctype>
#include <vector>

namespace rotorctl {

namespace {

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

bool parse_qth(const std::string &text, Place &out, std::string &why) {
    const std::vector<std::string> parts = split(text, ',');
    Place p;
    double *values[] = {&p.lat, &p.lon, &p.height_m};
    if (parts.size() < 2 || parts.size() > 3) {
        why = "not LAT,LON or LAT,LON,HEIGHT_M";
        return false;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (!parse_number(parts[k], *values[k], false)) {
            why = "not a number: \"" + parts[k] + "\"";
            return false;
        }
    }
    if (p.lat < -90 || p.lat > 90) {
        why = "the latitude is outside -90..90";
        return false;
    }
    if (p.lon < -180 || p.lon > 180) {
        why = "the longitude is outside -180..180 (east positive)";
        return false;
    }
    if (p.height_m < -500 || p.height_m > 10000) {
        why = "the height is outside -500..10000 m";
        return false;
    }
    out = p;
    return true;
}

bool parse_locator(const std::string &text, Place &out, std::string &why) {
    // Each pair splits the cell of the pair before it: 18 fields of 20 by
    // 10 degrees, then 10 squares, 24 subsquares, 10 extended squares.
    static const struct {
        char first;
        int count;
    } kPairs[] = {{'A', 18}, {'0', 10}, {'A', 24}, {'0', 10}};
    const std::size_t n = text.size();
    if (n != 4 && n != 6 && n != 8) {
        why = "a locator has 4, 6 or 8 characters";
        return false;
    }
    double lon = -180, lat = -90, width = 360, height = 180;
    for (std::size_t pair = 0; pair < n / 2; ++pair) {
        const auto &p = kPairs[pair];
        width /= p.count;
        height /= p.count;
        const int x = std::toupper(static_cast<unsigned char>(text[2 * pair])) - p.first;
        const int y = std::toupper(static_cast<unsigned char>(text[2 * pair + 1])) - p.first;
        if (x < 0 || x >= p.count || y < 0 || y >= p.count) {
            why = "not a Maidenhead locator (such as JN58td)";
            return false;
        }
        lon += x * width;
        lat += y * height;
    }
    out = Place{lat + height / 2, lon + width / 2, 0};
    return true;
}

}  // namespace rotorctl
