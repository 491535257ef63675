/*
 * Turns an application identifier into two comma-separated hexadecimal words and back. Both
 * readers return false on malformed text and leave id as it was, since its words are stored only
 * after both parts have parsed.
 */
#include "app_id.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::string app_id_text(const azel_app_id &id) {
    // Two words of 8 digits, the comma and the terminating null take 18 bytes.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08X,%08X", static_cast<unsigned>(id.word1), static_cast<unsigned>(id.word2));
    return buf;
}

bool parse_app_id(const std::string &text, azel_app_id &id) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return false;
    std::uint32_t words[2];
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::string &p = parts[i];
        if (p.empty() || p.size() > 8) return false;
        // strtoul() alone would also take a sign or leading blanks; a second comma fails here too.
        for (char c : p)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        words[i] = static_cast<std::uint32_t>(std::strtoul(p.c_str(), nullptr, 16));
    }
    id.word1 = words[0];
    id.word2 = words[1];
    return true;
}

bool parse_kept_app_id(const std::string &text, azel_app_id &id) {
    const char *blank = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string::npos) return false;
    const auto last = text.find_last_not_of(blank);
    return parse_app_id(text.substr(first, last - first + 1), id);
}
