#include "log_file.h"

#include "sysio.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rotorctl {

namespace {

// The file to append to, made with mode 0640. -1 with the reason in why.
int open_log(const std::string &path, int extra_flags, std::string &why) {
    // O_NONBLOCK: opening a pipe for writing would wait for a reader.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extra_flags, 0640);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        const bool there = lstat(path.c_str(), &st) == 0;
        if (err == ELOOP || (there && S_ISLNK(st.st_mode)))
            why = "is a symbolic link (not followed)";
        else if (there && !S_ISREG(st.st_mode))
            why = "is not a regular file";
        else
            why = sysio::call_error("open", err);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

// Writes what it can of text: the bytes written, with the error of the
// write that stopped short.
std::size_t write_all(int fd, const std::string &text, int &err) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The write after a short one says why (ENOSPC, EFBIG, EIO).
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

bool log_file_check(const std::string &path, std::string &why) {
    // A file size limit then makes a write short (EFBIG), which is cut
    // back and said, rather than ending the bridge.
    std::signal(SIGXFSZ, SIG_IGN);
    const int fd = open_log(path, 0, why);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool log_file_append(const std::string &path, const std::string &text, std::uint64_t max_size,
                     std::string &why) {
    int fd = open_log(path, 0, why);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    off_t start = st.st_size;
    if (max_size > 0 && start > 0 && static_cast<std::uint64_t>(start) + text.size() > max_size) {
        close(fd);
        const std::string old = path + ".1";
        if (std::rename(path.c_str(), old.c_str()) != 0) {
            const int err = errno;
            why = sysio::call_error(("rename to " + old).c_str(), err);
            return false;
        }
        // A new file, not one put in its place since the rename.
        fd = open_log(path, O_EXCL, why);
        if (fd < 0) return false;
        start = 0;
    }
    int err = 0;
    const std::size_t done = write_all(fd, text, err);
    const bool whole = done == text.size();
    if (!whole) {
        why = sysio::call_error("write", err);
        if (done > 0 && ftruncate(fd, start) != 0) {
            const int cut = errno;
            why += ", and cutting the part written back: " + sysio::call_error("ftruncate", cut);
        }
    }
    close(fd);
    return whole;
}

std::tm utc_time(std::time_t secs) {
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

}  // namespace rotorctl
