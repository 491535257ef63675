#include "id_file.h"

#include "app_id.h"
#include "sysio.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rotorctl {

namespace {

// More than any identifier with the white space a hand may put around it.
constexpr std::size_t kMaxIdFile = 4096;

// Up to kMaxIdFile + 1 bytes, so a longer file shows as one.
bool read_some(int fd, std::string &text) {
    char buf[kMaxIdFile + 1];
    std::size_t got = 0;
    while (got < sizeof buf) {
        const ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.assign(buf, got);
    return true;
}

}  // namespace

std::string default_id_file() {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/rotorctl/app-id";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/rotorctl/app-id";
    return {};
}

IdFile read_id_file(const std::string &path, azel_app_id &id, std::string &why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return IdFile::Missing;
        why = sysio::call_error("open");
        return IdFile::Unreadable;
    }
    std::string text;
    const bool read_all = read_some(fd, text);
    const int err = errno;
    close(fd);
    if (!read_all) {
        why = sysio::call_error("read", err);
        return IdFile::Unreadable;
    }
    if (text.size() > kMaxIdFile || !parse_kept_app_id(text, id)) {
        why = "it holds no identifier WORD1,WORD2";
        return IdFile::Unusable;
    }
    return IdFile::Found;
}

bool write_id_file(const std::string &path, const azel_app_id &id, std::string &why) {
    if (!sysio::make_private_folders(sysio::folder_of(path), why)) return false;
    // Synced: the identifier must outlive a power cut.
    return sysio::replace_file(path, app_id_text(id) + "\n", true, why);
}

bool random_app_id(azel_app_id &id, std::string &why) {
    do {
        std::uint32_t words[2];
        ssize_t n;
        do n = getrandom(words, sizeof words, 0);
        while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof words)) {
            why = n < 0 ? sysio::call_error("getrandom") : "getrandom: too few bytes";
            return false;
        }
        id.word1 = words[0];
        id.word2 = words[1];
    } while (id.word1 == 0 && id.word2 == 0);  // 0,0 stands for none
    return true;
}

namespace {

// The holder's process id as the lock file has it, digits only.
std::string holder_of(int fd) {
    char buf[24];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    std::string pid;
    for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(buf[i])); ++i) pid += buf[i];
    return pid;
}

}  // namespace

IdFileLock::~IdFileLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));  // and with it the lock
}

IdFileLock::Result IdFileLock::acquire(const std::string &id_path, std::string &holder,
                                       std::string &why) {
    const std::string path = lock_path(id_path);
    if (!sysio::make_private_folders(sysio::folder_of(path), why)) return Result::Failed;
    // Nothing planted at the name is followed (O_NOFOLLOW), waited on (a
    // FIFO: O_NONBLOCK) or truncated (not a regular file).
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = sysio::call_error(("open " + path).c_str());
        return Result::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
        close(fd);
        return Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            holder = holder_of(fd);
            close(fd);
            return Result::Busy;
        }
        why = sysio::call_error(("flock " + path).c_str(), err);
        close(fd);
        return Result::Failed;
    }
    // For the bridge refused after us; without it, that one cannot name us,
    // but the lock holds all the same.
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool named = ftruncate(fd, 0) == 0 &&
                       pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    static_cast<void>(named);
    handle_ = fd;
    return Result::Held;
}

}  // namespace rotorctl
