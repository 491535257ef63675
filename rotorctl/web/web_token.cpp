#include "web_token.h"

#include "log.h"
#include "web_options.h"
#include "web_platform.h"

#include <cctype>
#include <cmath>

namespace rotorctl::web {

namespace {

constexpr std::size_t kMaxToken = 512;
constexpr int kMinTokenBits = 128;

std::string trimmed_first_line(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

bool printable_word(const std::string &token) {
    for (unsigned char c : token)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

// What a guess must face: the characters the token draws from, as their
// kinds tell (hex digits alone count 4 bits each), to the token's length.
int token_bits(const std::string &token) {
    bool digit = false, lower = false, upper = false, other = false, hex = true;
    for (unsigned char c : token) {
        digit |= std::isdigit(c) != 0;
        lower |= std::islower(c) != 0;
        upper |= std::isupper(c) != 0;
        other |= std::isalnum(c) == 0;
        hex &= std::isxdigit(c) != 0;
    }
    const int alphabet = hex ? 16 : (digit ? 10 : 0) + (lower ? 26 : 0) + (upper ? 26 : 0) + (other ? 32 : 0);
    return static_cast<int>(static_cast<double>(token.size()) * std::log2(static_cast<double>(alphabet)));
}

std::string new_token(std::string &why) {
    unsigned char bytes[32];
    if (!random_bytes(bytes, sizeof bytes, why)) return {};
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

}  // namespace

bool read_token_file(const std::string &path, std::string &token, std::string &why) {
    std::string text;
    if (!read_private_file(path, 4 * kMaxToken, text, why)) return false;
    const std::string line = trimmed_first_line(text);
    if (line.empty()) {
        why = "the file holds no token";
        return false;
    }
    if (line.size() > kMaxToken || !printable_word(line)) {
        why = "a token is up to 512 printable characters without spaces";
        return false;
    }
    const int bits = token_bits(line);
    if (bits < kMinTokenBits) {
        why = "a token of " + std::to_string(line.size()) + " characters holds about " +
              std::to_string(bits) + " bits, fewer than the 128 a guess must face (" +
              "32 hex digits at least; `openssl rand -hex 32` makes one)";
        return false;
    }
    token = line;
    return true;
}

bool keep_token_file(const std::string &path, std::string &token, bool &made, std::string &why) {
    made = false;
    if (file_exists(path)) return read_token_file(path, token, why);
    const std::string fresh = new_token(why);
    if (fresh.empty()) return false;
    // Another bridge that made it first wins, and its token is read.
    bool exists = false;
    if (!create_private_file(path, fresh + "\n", exists, why))
        return exists && read_token_file(path, token, why);
    token = fresh;
    made = true;
    return true;
}

bool choose_token(const std::string &given_file, const std::string &host, std::string &token,
                  std::string &why, const std::string &default_file) {
    token.clear();
    if (!given_file.empty()) {
        if (read_token_file(given_file, token, why)) return true;
        why = given_file + ": " + why;
        return false;
    }
    if (is_loopback_host(host)) return true;
    const std::string path = default_file.empty() ? default_token_file() : default_file;
    if (path.empty()) {
        why = "a web console on " + host + " needs a token: give --http-token-file (" +
              kNoStateFolder + ")";
        return false;
    }
    bool made = false;
    if (!keep_token_file(path, token, made, why)) {
        why = path + ": " + why;
        return false;
    }
    log_line("web console token %s %s", made ? "made in" : "from", path.c_str());
    return true;
}

}  // namespace rotorctl::web
