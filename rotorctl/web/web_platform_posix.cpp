#include "web_platform.h"

#include "sysio.h"
#include "web_token.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rotorctl::web {

namespace {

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

bool read_all(int fd, std::size_t limit, std::string &text, std::string &why) {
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
        if (text.size() > limit) return true;
    }
}

}  // namespace

const char *const kNoStateFolder = "neither XDG_STATE_HOME nor HOME is set";

std::string default_token_file() {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/rotorctl/http-token";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/rotorctl/http-token";
    return {};
}

bool random_bytes(unsigned char *out, std::size_t size, std::string &why) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) {
        why = "no random bytes for a token";
        return false;
    }
    return true;
}

bool sha256(std::string_view text, unsigned char (&digest)[32]) {
    unsigned int n = 0;
    return EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr) == 1 &&
           n == sizeof digest;
}

bool read_private_file(const std::string &path, std::size_t limit, std::string &text, std::string &why) {
    // Not through a symbolic link, and not blocking on a FIFO or a device.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = errno == ELOOP ? std::string("a symbolic link; give the file itself")
                             : sysio::call_error("open");
        return false;
    }
    const bool read_ok = safe_file(fd, path, why) && read_all(fd, limit, text, why);
    close(fd);
    return read_ok;
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

bool create_private_file(const std::string &path, const std::string &text, bool &exists,
                         std::string &why) {
    exists = false;
    if (!sysio::make_private_folders(sysio::folder_of(path), why)) return false;
    // O_EXCL: a file made meanwhile is never written over.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        exists = errno == EEXIST;
        why = sysio::call_error("open");
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         fsync(fd) == 0;
    if (!written) why = sysio::call_error("write");
    close(fd);
    if (!written) unlink(path.c_str());
    return written;
}

}  // namespace rotorctl::web
