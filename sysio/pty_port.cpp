#include "pty_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sysio {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::string link_target(const std::string &link) {
    char target[256];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

bool stale_link(const std::string &link, const std::string &our_pty) {
    struct stat st {};
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    const std::string to = link_target(link);
    if (to.empty()) return false;
    if (to == our_pty) return true;
    return to.rfind("/dev/pts/", 0) == 0 && stat(link.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

PtyPort::~PtyPort() { close(); }

bool PtyPort::open(const std::string &link, std::string &error) {
    const int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        error = "cannot open a pseudo-terminal: " + errno_text(errno);
        if (m >= 0) ::close(m);
        return false;
    }
    master_ = m;
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    char name[256];
    if (ptsname_r(m, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal: " + errno_text(errno);
        return false;
    }
    slave_path_ = name;
    slave_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_keep_ < 0) {
        error = "cannot open " + slave_path_ + ": " + errno_text(errno);
        return false;
    }
    // Raw bytes both ways; above all no echo, which would feed our own
    // replies back to us as requests.
    termios t{};
    if (tcgetattr(slave_keep_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave_keep_, TCSANOW, &t);
    }
    if (!link.empty()) {
        if (symlink(slave_path_.c_str(), link.c_str()) != 0) {
            const int err = errno;
            // A link left behind by a program that was killed points at a
            // terminal that is gone (or, renumbered, at ours): take it over.
            if (err != EEXIST || !stale_link(link, slave_path_) || unlink(link.c_str()) != 0 ||
                symlink(slave_path_.c_str(), link.c_str()) != 0) {
                error = "cannot create link " + link + ": " + errno_text(err);
                return false;
            }
        }
        link_ = link;
    }
    return true;
}

void PtyPort::close() {
    if (!link_.empty()) {
        if (link_target(link_) == slave_path_) unlink(link_.c_str());
        link_.clear();
    }
    if (slave_keep_ >= 0) ::close(slave_keep_);
    slave_keep_ = -1;
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

}  // namespace sysio
