#include "web_token.h"

#include "log.h"
#include "sysio.h"
#include "web_options.h"

#include <openssl/rand.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A token file only its owner may read, in a folder only its owner (or
// root) may change: otherwise someone else could read the token, or put a
// file of their own in its place.
bool safe_file(int fd, const std::string &path, std::string &why) {
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        why = sysio::call_error("fstat");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        why = std::string("others may read or write it (mode ") + mode + "); chmod 600 it";
        return false;
    }
    const std::string folder = sysio::folder_of(path);
    struct stat dir{};
    if (stat(folder.c_str(), &dir) != 0) {
        why = sysio::call_error("stat");
        return false;
    }
    if (dir.st_mode & (S_IWGRP | S_IWOTH)) {
        why = "it is in " + folder + ", a folder others may write to; keep it in a folder of your own";
        return false;
    }
    return true;
}

bool read_all(int fd, std::string &text, std::string &why) {
    char buf[1024];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = sysio::call_error("read");
            return false;
        }
        if (n == 0) return true;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 4 * kMaxToken) return true;
    }
}

std::string new_token(std::string &why) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        why = "no random bytes for a token";
        return {};
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

}  // namespace

std::string default_token_file() {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/rotorctl/http-token";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/rotorctl/http-token";
    return {};
}

bool read_token_file(const std::string &path, std::string &token, std::string &why) {
    // Not through a symbolic link, and not blocking on a FIFO or a device.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = errno == ELOOP ? std::string("a symbolic link; give the file itself")
                             : sysio::call_error("open");
        return false;
    }
    std::string text;
    const bool read_ok = safe_file(fd, path, why) && read_all(fd, text, why);
    close(fd);
    if (!read_ok) return false;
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
    if (access(path.c_str(), F_OK) == 0) return read_token_file(path, token, why);
    if (!sysio::make_private_folders(sysio::folder_of(path), why)) return false;
    const std::string fresh = new_token(why);
    if (fresh.empty()) return false;
    // O_EXCL: another bridge that made it first wins, and its token is read.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return read_token_file(path, token, why);
        why = sysio::call_error("open");
        return false;
    }
    const std::string line = fresh + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                         fsync(fd) == 0;
    if (!written) why = sysio::call_error("write");
    close(fd);
    if (!written) {
        unlink(path.c_str());
        return false;
    }
    token = fresh;
    made = true;
    return true;
}

bool choose_token(const std::string &given_file, const std::string &host, std::string &token,
                  std::string &why) {
    token.clear();
    if (!given_file.empty()) {
        if (read_token_file(given_file, token, why)) return true;
        why = given_file + ": " + why;
        return false;
    }
    if (is_loopback_host(host)) return true;
    const std::string path = default_token_file();
    if (path.empty()) {
        why = "a web console on " + host +
              " needs a token: give --http-token-file (neither XDG_STATE_HOME nor HOME is set)";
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
