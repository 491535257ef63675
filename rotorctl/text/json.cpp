#include "json.h"

#include "numbers.h"

#include <cmath>
#include <cstdio>

namespace rotorctl {

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string json_number(float value) { return std::isfinite(value) ? format_float(value) : "null"; }

}  // namespace rotorctl
